import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// A dialog asking for one text: the field is focused on opening, Enter is the action,
// Escape or "Huỷ" closes it with nothing done. The text goes out trimmed, even empty: the
// one who asked decides what an empty answer means.
AppDialog {
    id: dialog

    property string label
    property string actionText: "Thêm"
    readonly property alias field: field

    signal submitted(string text)

    function openEmpty() {
        field.text = ""
        open()
    }
    function submit() {
        const text = field.text.trim()
        close()
        submitted(text)
    }

    onOpened: field.forceActiveFocus()

    contentItem: ColumnLayout {
        AppTextField {
            id: field
            objectName: "nameField"
            Layout.fillWidth: true
            label: dialog.label
            Keys.onReturnPressed: dialog.submit()
            Keys.onEnterPressed: dialog.submit()
        }
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        AppTextButton {
            objectName: "cancelButton"
            Layout.bottomMargin: 20
            text: "Huỷ"
            onClicked: dialog.close()
        }
        AppButton {
            objectName: "actionButton"
            Layout.rightMargin: 24
            Layout.bottomMargin: 20
            text: dialog.actionText
            onClicked: dialog.submit()
        }
    }
}
