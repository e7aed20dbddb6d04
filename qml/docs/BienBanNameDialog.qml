import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// The name question of the library: a title, one field focused and pre-filled, "Huỷ"
// and "Lưu". Enter saves; Escape, "Huỷ" or a click outside answer nothing.
AppDialog {
    id: dialog
    objectName: "nameDialog"

    property string hint
    property bool answered: false
    readonly property alias field: field

    signal submitted(string text)
    signal dismissed()

    function ask(title, hint, text) {
        dialog.title = title.length > 0 ? title : "Tên mẫu"
        dialog.hint = hint
        field.text = text
        answered = false
        open()
    }

    function save() {
        answered = true
        const text = field.text
        close()
        submitted(text)
    }

    onOpened: {
        field.forceActiveFocus()
        field.selectAll()
    }
    onClosed: if (!answered) dismissed()

    contentItem: AppTextField {
        id: field
        objectName: "nameField"
        hint: dialog.hint
        placeholderText: dialog.hint
        focus: true
        Keys.onReturnPressed: dialog.save()
        Keys.onEnterPressed: dialog.save()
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
            objectName: "saveButton"
            Layout.rightMargin: 24
            Layout.bottomMargin: 20
            text: "Lưu"
            onClicked: dialog.save()
        }
    }
}
