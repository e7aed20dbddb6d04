import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmora

// Documents for one managed subject: the template choice, its fields pre-filled from the
// record as an ordinary form, and at the bottom generation with saving and the print
// preview. The first field has the focus once the fields are in; Enter generates, Escape
// goes back.
Page {
    id: page
    objectName: "docGenDoiTuongScreen"

    // The subject's record id (_id).
    property string recordId
    property alias viewModel: vm

    title: "Tạo văn bản"
    focus: true
    background: Rectangle { color: AppTheme.background }

    header: AppTitleBar {
        title: page.title
        showBack: true
        onBack: PageNavigator.back()
    }
    Keys.onEscapePressed: PageNavigator.back()

    DocGenDoiTuongViewModel {
        id: vm
        recordId: page.recordId
        onFieldsReady: Qt.callLater(page.focusFirstFieldUnlessChoosing)
    }
    Component.onCompleted: vm._loadTemplates()

    // Whether the keyboard is on the template choice, where a new choice must not pull
    // the focus away.
    property bool choosingTemplate: false

    function firstInput() {
        for (let i = 0; i < fieldRows.count; ++i) {
            const item = fieldRows.itemAt(i)
            if (item && item.input)
                return item.input
        }
        return null
    }
    function focusFirstFieldUnlessChoosing() {
        if (page.choosingTemplate)
            return
        const input = firstInput()
        if (input)
            input.forceActiveFocus()
    }
    // Keeps the focused item in sight when Tab moves past the visible part.
    function reveal(item) {
        const top = item.mapToItem(form, 0, 0).y - 12
        const bottom = top + item.height + 24
        if (top < scroller.contentY)
            scroller.contentY = Math.max(0, top)
        else if (bottom > scroller.contentY + scroller.height)
            scroller.contentY = Math.min(bottom - scroller.height,
                                         Math.max(0, scroller.contentHeight - scroller.height))
    }

    BusyIndicator {
        objectName: "loadingSpinner"
        anchors.centerIn: parent
        running: vm.loading
        visible: running
    }

    ErrorView {
        objectName: "docGenErrorView"
        anchors.fill: parent
        visible: vm.showsErrorView
        message: vm.errorViewText
        retryAction: vm.canRetry ? function() { vm._loadTemplates() } : null
    }

    Flickable {
        id: scroller
        KeepInView { flickable: scroller }
        objectName: "docGenScroller"
        anchors.fill: parent
        visible: vm.showsForm
        contentHeight: form.implicitHeight + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: form
            // A readable measure on a wide window.
            width: Math.min(scroller.width, 820)
            x: (scroller.width - width) / 2

            GroupHeader {
                width: form.width
                title: "Mẫu văn bản"
            }
            GroupCard {
                width: form.width
                Repeater {
                    id: templateRows
                    objectName: "templateRows"
                    model: vm.templates
                    DocGenTemplateRow {
                        required property var modelData
                        title: modelData.label
                        selected: modelData.key === vm.selectedKey
                        onChosen: vm.chooseTemplate(modelData.key)
                        onActiveFocusChanged: {
                            page.choosingTemplate = activeFocus
                            if (activeFocus)
                                page.reveal(this)
                        }
                    }
                }
            }

            Item {
                width: form.width
                height: 96
                visible: vm.fieldsLoading
                BusyIndicator {
                    objectName: "fieldsSpinner"
                    anchors.centerIn: parent
                    running: vm.fieldsLoading
                }
            }

            Repeater {
                id: fieldRows
                objectName: "fieldRows"
                model: vm.fieldsLoading ? null : vm.fields

                Item {
                    id: line
                    required property string kind
                    required property string key
                    required property string label
                    required property bool multiline
                    required property string value
                    readonly property Item input: entry.item ? entry.item.input : null
                    width: form.width
                    implicitHeight: kind === "section" ? heading.implicitHeight
                                  : kind === "sub" ? subHeading.implicitHeight + 14
                                  : (entry.item ? entry.item.implicitHeight : 0) + 10

                    GroupHeader {
                        id: heading
                        visible: line.kind === "section"
                        width: line.width
                        title: line.label
                    }
                    Text {
                        id: subHeading
                        visible: line.kind === "sub"
                        x: 20
                        y: 10
                        width: line.width - 40
                        text: line.label
                        color: AppTheme.primary
                        font.family: AppTheme.textFont
                        font.pointSize: AppTheme.pt(12.5)
                        font.weight: Font.Bold
                        elide: Text.ElideRight
                    }
                    Loader {
                        id: entry
                        active: line.kind === "field"
                        x: 16
                        width: line.width - 32
                        sourceComponent: DocGenTextField {
                            objectName: "field_" + line.key
                            label: line.label
                            maxLines: line.multiline ? 6 : 2
                            text: line.value
                            onEdited: text => vm.setValue(line.key, text)
                            onSubmitted: vm._generate()
                            onActiveFocusChanged: if (activeFocus) page.reveal(line)
                        }
                    }
                }
            }
        }
    }

    footer: Rectangle {
        visible: vm.showsForm
        implicitHeight: visible ? 76 : 0
        color: AppTheme.surface

        Rectangle {
            width: parent.width
            height: 1
            color: AppTheme.border
        }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 14
            anchors.bottomMargin: 14
            spacing: 12

            AppButton {
                id: generateButton
                objectName: "generateButton"
                Layout.fillWidth: true
                Layout.preferredHeight: 48
                text: vm.generateText
                enabled: vm.canGenerate
                onClicked: vm._generate()
                contentItem: Item {
                    implicitWidth: buttonRow.implicitWidth
                    implicitHeight: 20
                    Row {
                        id: buttonRow
                        anchors.centerIn: parent
                        spacing: 10
                        BusyIndicator {
                            objectName: "generatingSpinner"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: vm.generating
                            running: vm.generating
                            width: 18
                            height: 18
                            padding: 0
                            Material.accent: "#FFFFFF"
                        }
                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: !vm.generating
                            name: "description"
                            size: 20
                            color: "#FFFFFF"
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: generateButton.text
                            font: generateButton.font
                            color: "#FFFFFF"
                        }
                    }
                }
            }
            AppTextButton {
                objectName: "previewButton"
                Layout.preferredHeight: 48
                text: "Xem bản in"
                enabled: vm.canGenerate
                opacity: enabled ? 1 : 0.5
                onClicked: vm.preview()
            }
        }
    }
}
