import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Templates as T
import Velmora

// The record form: every column of the table as a free-text field, the title column
// required. Enter in a one-line field saves, Escape cancels; the first field has the focus
// once the record is read. Editing a subject shows its photo box first.
FocusScope {
    id: view
    objectName: "formView"

    property string table
    property string title
    // Empty for a new record.
    property string recordId
    property alias viewModel: vm

    signal saved(string id)
    signal cancelled()

    RecordFormViewModel {
        id: vm
        table: view.table
        title: view.title
        recordId: view.recordId
        onSaved: id => view.saved(id)
        onLoadingChanged: if (!loading) Qt.callLater(view.focusFirstField)
    }

    function save() {
        if (!vm.save())
            focusFirstError()
    }
    function fieldAt(index) {
        const item = fields.itemAt(index)
        return item ? item.input : null
    }
    function focusFirstField() {
        const first = fieldAt(0)
        // Run a turn after the read: by then the officer may already have picked a field or
        // be answering the question on leaving, and the keyboard is not pulled from there.
        if (first && !discardDialog.visible && !fieldHoldsKeyboard())
            first.forceActiveFocus()
    }
    function fieldHoldsKeyboard() {
        for (let i = 0; i < fields.count; ++i) {
            const input = fieldAt(i)
            if (input && input.activeFocus)
                return true
        }
        return false
    }
    function focusFirstError() {
        for (let i = 0; i < fields.count; ++i) {
            const item = fields.itemAt(i)
            if (item && item.errorText.length > 0) {
                item.input.forceActiveFocus()
                return
            }
        }
    }
    // Escape and "Huỷ" leave the form; typing not yet saved is thrown away only on a yes.
    function leave() {
        if (!vm.dirty) {
            view.cancelled()
            return
        }
        discardDialog.returnTo = view.Window.activeFocusItem
        discardDialog.open()
    }

    Keys.onEscapePressed: view.leave()

    Rectangle {
        anchors.fill: parent
        color: AppTheme.surface
    }

    // A three-line field in the look of AppTextField: label above, text wrapping, and a
    // scroll of its own past three lines.
    component AreaField: FocusScope {
        id: areaField
        property alias text: area.text
        property string label
        property bool error: false
        readonly property alias input: area
        readonly property real lineHeight: fontMetrics.lineSpacing
        signal focusedIn()

        implicitHeight: 26 + 3 * lineHeight + 12
        activeFocusOnTab: false

        FontMetrics {
            id: fontMetrics
            font: area.font
        }
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: AppTheme.surfaceMuted
            border.width: area.activeFocus ? 1.5 : 1
            border.color: areaField.error ? AppTheme.danger
                                          : (area.activeFocus ? AppTheme.primary : AppTheme.border)
        }
        Text {
            x: 14
            y: 8
            width: parent.width - 28
            text: areaField.label
            elide: Text.ElideRight
            color: areaField.error ? AppTheme.danger
                                   : (area.activeFocus ? AppTheme.primary : AppTheme.textMuted)
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(12)
            font.weight: area.activeFocus ? Font.DemiBold : Font.Normal
        }
        Flickable {
            id: areaScroll
            x: 14
            y: 26
            width: parent.width - 28
            height: parent.height - 26 - 10
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            T.TextArea.flickable: T.TextArea {
                id: area
                padding: 0
                wrapMode: TextEdit.Wrap
                selectByMouse: true
                focus: true
                font.family: AppTheme.textFont
                font.pointSize: AppTheme.pt(15)
                color: AppTheme.textPrimary
                selectionColor: AppTheme.primary
                selectedTextColor: "#FFFFFF"
                onActiveFocusChanged: if (activeFocus) areaField.focusedIn()
                // Tab moves on to the next field instead of typing a tab.
                Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus()
                Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus()
            }
        }
    }

    Item {
        id: header
        width: view.width
        height: 64

        Text {
            objectName: "heading"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - x - buttons.width - 24
            text: vm.heading
            color: AppTheme.textPrimary
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(15)
            font.weight: Font.Bold
            elide: Text.ElideRight
        }
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            AppTextButton {
                objectName: "cancelButton"
                anchors.verticalCenter: parent.verticalCenter
                text: "Huỷ"
                Accessible.name: text
                onClicked: view.leave()
            }
            AppButton {
                id: saveButton
                objectName: "saveButton"
                anchors.verticalCenter: parent.verticalCenter
                implicitHeight: 40
                topPadding: 8
                bottomPadding: 8
                text: "Lưu"
                Accessible.name: text
                busy: vm.saving
                onClicked: view.save()
                // The label gives way to a 16 px white ring while the record is written.
                contentItem: Item {
                    implicitWidth: saveLabel.implicitWidth
                    implicitHeight: Math.max(saveLabel.implicitHeight, 16)
                    Text {
                        id: saveLabel
                        anchors.centerIn: parent
                        visible: !saveButton.busy
                        text: saveButton.text
                        font: saveButton.font
                        color: "#FFFFFF"
                    }
                    BusyIndicator {
                        objectName: "savingRing"
                        anchors.centerIn: parent
                        visible: saveButton.busy
                        running: saveButton.busy
                        width: 16
                        height: 16
                        padding: 0
                        Material.accent: "#FFFFFF"
                    }
                }
            }
        }
        Rectangle {
            x: 16
            width: parent.width - 32
            height: 1
            anchors.bottom: parent.bottom
            color: AppTheme.divider
        }
    }

    BusyIndicator {
        anchors.centerIn: scroller
        running: vm.loading
        visible: running
    }

    Flickable {
        id: scroller
        objectName: "formScroller"
        // A field is shown whole, with its label and error line, not only its input.
        KeepInView { id: keeper; flickable: scroller; followFocus: false }
        y: header.height
        width: view.width
        height: view.height - header.height
        contentHeight: form.implicitHeight + 24
        clip: true
        visible: !vm.loading
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: form
            x: 16
            y: 16
            width: scroller.width - 32
            spacing: 12

            RecordPhotoBox {
                width: form.width
                visible: vm.showsPhotoBox
                table: "doi_tuong"
                recordId: vm.showsPhotoBox ? view.recordId : ""
                editable: true
            }

            Repeater {
                id: fields
                objectName: "fields"
                model: vm

                Column {
                    id: field
                    required property int index
                    required property string column
                    required property string label
                    required property bool multiline
                    required property string value
                    required property string error
                    readonly property string errorText: error
                    readonly property Item input: multiline ? (areaLoader.item ? areaLoader.item.input : null) : line
                    width: form.width
                    spacing: 4

                    AppTextField {
                        id: line
                        visible: !field.multiline
                        width: field.width
                        label: field.label
                        text: field.value
                        error: field.error.length > 0
                        activeFocusOnTab: !field.multiline
                        onTextChanged: vm.setValue(field.index, text)
                        onAccepted: view.save()
                        onActiveFocusChanged: if (activeFocus) keeper.reveal(field)
                    }
                    Loader {
                        id: areaLoader
                        active: field.multiline
                        visible: active
                        width: field.width
                        sourceComponent: AreaField {
                            label: field.label
                            text: field.value
                            error: field.error.length > 0
                            onTextChanged: vm.setValue(field.index, text)
                            onFocusedIn: keeper.reveal(field)
                        }
                    }
                    Text {
                        objectName: "fieldError"
                        visible: field.error.length > 0
                        x: 14
                        text: field.error
                        color: AppTheme.danger
                        font.family: AppTheme.textFont
                        font.pointSize: AppTheme.pt(12)
                    }
                }
            }
        }
    }

    ConfirmDialog {
        id: discardDialog
        objectName: "discardDialog"
        // The field that held the keyboard, given it back when the answer is no.
        property Item returnTo: null
        parent: Overlay.overlay
        title: "Bỏ các thay đổi chưa lưu?"
        message: "Những gì vừa nhập vào biểu mẫu sẽ mất."
        actionText: "Bỏ thay đổi"
        onAccepted: view.cancelled()
        onClosed: if (result !== Dialog.Accepted && returnTo) returnTo.forceActiveFocus()
    }
}
