import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// A tenant at a glance: its values, the history of its contracts (a grey history mark
// for an ended one, a green check otherwise), and "Xoá", "Sửa", "Đóng". "Đóng" has the
// focus on opening; Escape closes.
AppDialog {
    id: dialog

    property string tenantRecordId
    property var detail: ({})

    signal editRequested(string tenantRecordId)
    signal deleteRequested(string tenantRecordId, string fullName)

    function openWith(recordId, values) {
        tenantRecordId = recordId
        detail = values
        title = values.title !== undefined ? values.title : ""
        open()
    }

    width: Math.min(520, (parent ? parent.width : 520) - 48)
    height: Math.min(implicitHeight, (parent ? parent.height : 720) - 48)
    onOpened: closeButton.forceActiveFocus()

    contentItem: Flickable {
        id: scroller
        KeepInView { flickable: scroller }
        implicitHeight: column.implicitHeight
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: scroller.width
            spacing: 0

            GroupCard {
                Layout.fillWidth: true
                margin: 0
                Repeater {
                    model: dialog.detail.rows !== undefined ? dialog.detail.rows : []
                    DetailRow {
                        required property var modelData
                        label: modelData.label
                        value: modelData.value
                    }
                }
            }
            GroupHeader {
                Layout.fillWidth: true
                Layout.leftMargin: -20
                title: "LỊCH SỬ HỢP ĐỒNG"
            }
            Repeater {
                model: dialog.detail.history !== undefined ? dialog.detail.history : []
                RowLayout {
                    required property var modelData
                    objectName: "historyLine"
                    Layout.fillWidth: true
                    Layout.bottomMargin: 6
                    spacing: 10
                    Icon {
                        objectName: "historyMark"
                        name: modelData.ended ? "history" : "check_circle"
                        size: 20
                        color: modelData.ended ? AppTheme.textMuted : AppTheme.success
                    }
                    Text {
                        Layout.fillWidth: true
                        text: modelData.text
                        color: AppTheme.textPrimary
                        wrapMode: Text.Wrap
                        font.family: AppTheme.textFont
                        font.pointSize: AppTheme.pt(14)
                    }
                }
            }
        }
    }

    footer: RowLayout {
        spacing: 8
        AppTextButton {
            objectName: "deleteTenantButton"
            Layout.leftMargin: 12
            Layout.bottomMargin: 20
            Layout.topMargin: 8
            text: "Xoá"
            textColor: AppTheme.danger
            onClicked: dialog.deleteRequested(dialog.tenantRecordId, dialog.title)
        }
        Item { Layout.fillWidth: true }
        AppTextButton {
            objectName: "editTenantButton"
            Layout.bottomMargin: 20
            Layout.topMargin: 8
            text: "Sửa"
            onClicked: {
                dialog.close()
                dialog.editRequested(dialog.tenantRecordId)
            }
        }
        AppButton {
            id: closeButton
            objectName: "closeButton"
            Layout.rightMargin: 24
            Layout.bottomMargin: 20
            Layout.topMargin: 8
            text: "Đóng"
            onClicked: dialog.close()
            Keys.onReturnPressed: dialog.close()
            Keys.onEnterPressed: dialog.close()
        }
    }
}
