import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// Adding a room (the code and three fields, "Thêm") or editing one (the three fields
// filled, "Lưu"; the code cannot change). The first field is focused on opening; Enter
// in a field submits, Escape closes. The owner decides: submit(...) answers an error text
// for the code, or "" to close.
AppDialog {
    id: dialog

    property bool editing: false
    property string roomId
    // Answers "" when done, otherwise the code field's message (the dialog stays open).
    property var submitHandler: null

    readonly property alias codeField: code
    readonly property alias zoneField: zone
    readonly property alias numberField: number
    readonly property alias noteField: note

    function openForAdd() {
        editing = false
        roomId = ""
        title = "Thêm phòng mới"
        code.text = ""
        zone.text = ""
        number.text = ""
        note.text = ""
        code.error = false
        codeError.text = ""
        open()
    }
    function openForEdit(id, values) {
        editing = true
        roomId = id
        title = "Sửa phòng " + values.code
        zone.text = values.zone
        number.text = values.number
        note.text = values.note
        open()
    }
    function submit() {
        const message = submitHandler ? submitHandler(code.text, zone.text, number.text, note.text) : ""
        codeError.text = message
        code.error = message.length > 0
        if (message.length > 0)
            code.forceActiveFocus()
        else
            close()
    }

    width: Math.min(460, (parent ? parent.width : 460) - 48)
    onOpened: (editing ? zone : code).forceActiveFocus()

    contentItem: ColumnLayout {
        spacing: 10
        AppTextField {
            id: code
            objectName: "roomCodeField"
            visible: !dialog.editing
            Layout.fillWidth: true
            label: "Mã phòng * (vd: R103)"
            // A "required" mark goes once the field holds something.
            onTextChanged: if (text.trim().length > 0) { codeError.text = ""; error = false }
            Keys.onReturnPressed: dialog.submit()
            Keys.onEnterPressed: dialog.submit()
        }
        Text {
            id: codeError
            objectName: "roomCodeError"
            visible: !dialog.editing && text.length > 0
            Layout.leftMargin: 14
            color: AppTheme.danger
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(12)
        }
        AppTextField {
            id: zone
            objectName: "roomZoneField"
            Layout.fillWidth: true
            label: "Khu (A/B/C...)"
            Keys.onReturnPressed: dialog.submit()
            Keys.onEnterPressed: dialog.submit()
        }
        AppTextField {
            id: number
            objectName: "roomNumberField"
            Layout.fillWidth: true
            label: "Số phòng"
            Keys.onReturnPressed: dialog.submit()
            Keys.onEnterPressed: dialog.submit()
        }
        AppTextField {
            id: note
            objectName: "roomNoteField"
            Layout.fillWidth: true
            label: "Ghi chú"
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
            text: dialog.editing ? "Lưu" : "Thêm"
            onClicked: dialog.submit()
        }
    }
}
