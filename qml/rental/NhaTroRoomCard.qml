import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// One room in the grid: a door (amber when let, green when free), the unsynced dot, the
// options menu, the code in large type, zone and number, and the let/free chip. Click,
// Enter or Space opens it; the menu holds "Sửa phòng" and "Xoá phòng".
FocusScope {
    id: card

    property string roomId
    property string code
    property string title
    property string detail
    property bool occupied: false
    property bool synced: true

    signal openRequested()
    signal editRequested()
    signal deleteRequested()

    implicitHeight: 132
    activeFocusOnTab: true

    Keys.onReturnPressed: card.openRequested()
    Keys.onEnterPressed: card.openRequested()
    Keys.onSpacePressed: card.openRequested()

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: mouse.containsMouse ? AppTheme.surfaceMuted : AppTheme.surface
        border.width: 1
        border.color: AppTheme.border

        FocusRing { control: card; shapeRadius: 14 }

        MouseArea {
            id: mouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: card.openRequested()
        }

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 14
            anchors.rightMargin: 6
            spacing: 4

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Rectangle {
                    Layout.preferredWidth: 34
                    Layout.preferredHeight: 34
                    radius: 9
                    color: AppTheme.alpha(card.occupied ? AppTheme.warning : AppTheme.success, 0.14)
                    Icon {
                        objectName: "roomDoor"
                        anchors.centerIn: parent
                        name: "meeting_room"
                        size: 20
                        color: card.occupied ? AppTheme.warning : AppTheme.success
                    }
                }
                SyncDot { synced: card.synced }
                Item { Layout.fillWidth: true }
                IconButton {
                    id: menuButton
                    objectName: "roomMenuButton"
                    iconName: "more_vert"
                    tooltip: "Tuỳ chọn"
                    focusPolicy: Qt.StrongFocus
                    onClicked: menu.open()
                    Keys.onReturnPressed: menu.open()
                    Keys.onEnterPressed: menu.open()
                }
            }
            Text {
                objectName: "roomTitle"
                Layout.fillWidth: true
                text: card.title
                color: card.code.length > 0 ? AppTheme.textPrimary : AppTheme.textMuted
                font.family: AppTheme.textFont
                font.pointSize: AppTheme.pt(20)
                font.weight: Font.Bold
                elide: Text.ElideRight
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Text {
                    Layout.fillWidth: true
                    text: card.detail
                    color: AppTheme.textMuted
                    font.family: AppTheme.textFont
                    font.pointSize: AppTheme.pt(13)
                    elide: Text.ElideRight
                }
                NhaTroStatusChip {
                    Layout.rightMargin: 8
                    occupied: card.occupied
                }
            }
        }
    }

    Menu {
        id: menu
        objectName: "roomMenu"
        x: card.width - width - 8
        y: 48
        MenuItem {
            objectName: "editRoomItem"
            text: "Sửa phòng"
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(14)
            onTriggered: card.editRequested()
        }
        MenuItem {
            objectName: "deleteRoomItem"
            text: "Xoá phòng"
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(14)
            onTriggered: card.deleteRequested()
        }
    }
}
