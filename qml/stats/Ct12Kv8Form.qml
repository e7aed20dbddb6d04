import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Templates as T
import Velmora

// One report form in its tab: the period, then the input cells under their section
// headings, and "Xuất nhanh" / "Lưu & Xuất" fixed at the bottom. The texts live in the
// form model; this view only shows and edits them.
FocusScope {
    id: view

    property Ct12Kv8FormModel form
    property bool busy: false
    signal saveAndExport()
    signal quickExport()

    function focusFirst() { periodField.forceActiveFocus(Qt.TabFocusReason) }

    // Keeps the field that took the keyboard focus inside the visible part of the list.
    function reveal(item) {
        const top = item.mapToItem(list.contentItem, 0, 0).y
        if (top < list.contentY + 8)
            list.contentY = Math.max(0, top - 40)
        else if (top + item.height > list.contentY + list.height - 8)
            list.contentY = Math.min(list.contentHeight - list.height, top + item.height - list.height + 16)
    }

    component OutlinedButton: T.Button {
        id: outlined
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: 48
        leftPadding: 20
        rightPadding: 20
        font.family: AppTheme.textFont
        font.pointSize: AppTheme.pt(15)
        font.weight: Font.DemiBold
        font.capitalization: Font.MixedCase
        opacity: enabled ? 1 : 0.5
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        contentItem: Text {
            text: outlined.text
            font: outlined.font
            color: AppTheme.primary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 10
            color: outlined.hovered ? AppTheme.alpha(AppTheme.primary, outlined.down ? 0.14 : 0.07)
                                    : "transparent"
            border.width: 1.5
            border.color: AppTheme.primary
            FocusRing { control: outlined; shapeRadius: 10 }
        }
    }

    Flickable {
        id: list
        objectName: "formList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: bar.top
        contentWidth: width
        contentHeight: fields.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: fields
            x: Math.max(16, (list.width - 760) / 2)
            y: 16
            width: Math.min(list.width - 32, 760)
            spacing: 10

            AppTextField {
                id: periodField
                objectName: "periodField"
                width: parent.width
                label: "Kỳ báo cáo (mm/yyyy)"
                text: view.form ? view.form.period : ""
                onTextEdited: view.form.period = text
                onActiveFocusChanged: if (activeFocus) view.reveal(periodField)
                Keys.onReturnPressed: view.saveAndExport()
                Keys.onEnterPressed: view.saveAndExport()
            }
            Text {
                objectName: "savedAtText"
                visible: text.length > 0
                leftPadding: 14
                text: view.form ? view.form.savedAtText : ""
                color: AppTheme.textMuted
                font.family: AppTheme.textFont
                font.pointSize: AppTheme.pt(12)
            }

            Repeater {
                model: view.form
                Column {
                    id: entry
                    required property int index
                    required property string cell
                    required property string label
                    required property string heading
                    required property bool autoComputed
                    required property string value
                    required property string error
                    width: fields.width
                    spacing: 4

                    GroupHeader {
                        visible: entry.heading.length > 0
                        width: parent.width
                        x: -20
                        title: entry.heading
                    }
                    Text {
                        width: parent.width
                        leftPadding: 4
                        text: entry.label
                        wrapMode: Text.Wrap
                        color: AppTheme.textSecondary
                        font.family: AppTheme.textFont
                        font.pointSize: AppTheme.pt(12.5)
                    }
                    AppTextField {
                        id: field
                        objectName: "field_" + entry.cell
                        width: parent.width
                        implicitHeight: 46
                        // Taken once: the model follows the field, not the other way round
                        // (a reload builds the fields afresh).
                        Component.onCompleted: text = entry.value
                        readOnly: entry.autoComputed
                        rightPadding: entry.autoComputed ? suffix.implicitWidth + 24 : 14
                        inputMethodHints: Qt.ImhFormattedNumbersOnly
                        Accessible.name: entry.label
                        error: entry.error.length > 0
                        // A refused text (a letter) is taken back at once; the reason shows below.
                        onTextEdited: {
                            if (!view.form.setValue(entry.index, text)) {
                                const at = Math.max(0, cursorPosition - 1)
                                text = view.form.value(entry.index)
                                cursorPosition = Math.min(at, text.length)
                            }
                        }
                        onActiveFocusChanged: if (activeFocus) view.reveal(entry)
                        Keys.onReturnPressed: view.saveAndExport()
                        Keys.onEnterPressed: view.saveAndExport()
                        Text {
                            id: suffix
                            objectName: "autoSuffix"
                            visible: entry.autoComputed
                            anchors.right: parent.right
                            anchors.rightMargin: 14
                            anchors.verticalCenter: parent.verticalCenter
                            text: "tự tính"
                            color: AppTheme.textMuted
                            font.family: AppTheme.textFont
                            font.pointSize: AppTheme.pt(12.5)
                            font.italic: true
                        }
                    }
                    Text {
                        objectName: "fieldError"
                        visible: entry.error.length > 0
                        leftPadding: 14
                        text: entry.error
                        color: AppTheme.danger
                        font.family: AppTheme.textFont
                        font.pointSize: AppTheme.pt(12)
                    }
                }
            }
        }
    }

    Rectangle {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 76
        color: AppTheme.surface
        Rectangle {
            width: parent.width
            height: 1
            color: AppTheme.border
        }
        Row {
            anchors.centerIn: parent
            spacing: 12
            OutlinedButton {
                objectName: "quickExportButton"
                width: 200
                text: "Xuất nhanh"
                enabled: !view.busy
                onClicked: view.quickExport()
            }
            AppButton {
                objectName: "saveExportButton"
                width: 200
                text: "Lưu & Xuất"
                busy: view.busy
                onClicked: view.saveAndExport()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
        }
    }
}
