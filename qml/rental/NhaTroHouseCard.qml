import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// One house in the list: house icon, display name, the unsynced dot, the bin button and a
// chevron. Click, Enter or Space opens it; Delete asks to delete it.
FocusScope {
    id: card

    property string slug
    property string name
    property bool synced: true

    signal openRequested()
    signal deleteRequested()

    implicitHeight: 64
    activeFocusOnTab: true

    Keys.onReturnPressed: card.openRequested()
    Keys.onEnterPressed: card.openRequested()
    Keys.onSpacePressed: card.openRequested()
    Keys.onDeletePressed: card.deleteRequested()

    Rectangle {
        id: frame
        x: 16
        width: card.width - 32
        height: card.height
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

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.rightMargin: 10
            spacing: 12

            Rectangle {
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                radius: 10
                color: AppTheme.primarySoft
                Icon {
                    anchors.centerIn: parent
                    name: "house"
                    size: 22
                    color: AppTheme.primary
                }
            }
            Text {
                objectName: "houseName"
                Layout.maximumWidth: Math.max(0, frame.width - 200)
                text: card.name
                color: AppTheme.textPrimary
                font.family: AppTheme.textFont
                font.pointSize: AppTheme.pt(16)
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            SyncDot {
                objectName: "houseSyncDot"
                synced: card.synced
            }
            Item { Layout.fillWidth: true }
            IconButton {
                objectName: "deleteHouseButton"
                iconName: "delete_outline"
                iconColor: AppTheme.danger
                tooltip: "Xoá nhà trọ"
                focusPolicy: Qt.StrongFocus
                onClicked: card.deleteRequested()
                Keys.onReturnPressed: card.deleteRequested()
                Keys.onEnterPressed: card.deleteRequested()
            }
            Icon {
                name: "chevron_right"
                size: 22
                color: AppTheme.borderStrong
            }
        }
    }
}
