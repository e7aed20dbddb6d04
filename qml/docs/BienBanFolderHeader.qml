import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// One folder's header row in the library: chevron, folder icon, the name in capitals
// with its own template count, and the folder menu. A click, Enter or Space opens or
// closes the folder.
Item {
    id: header

    // One "folder" item of the library's rows.
    property var entry: ({})
    property var menuItems: []
    readonly property string key: entry.key ?? ""
    readonly property bool libraryRow: true

    signal toggled()
    signal menuChosen(string value)

    objectName: "folderHeader_" + (entry.name ?? "")
    implicitHeight: 44
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: entry.title ?? ""

    Keys.onReturnPressed: toggled()
    Keys.onEnterPressed: toggled()
    Keys.onSpacePressed: toggled()
    Keys.onMenuPressed: menu.open()

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: header.entry.indent ?? 0
        radius: 8
        color: mouse.containsMouse ? AppTheme.surfaceMuted : "transparent"
        FocusRing { control: header; shapeRadius: 8; anchors.margins: 1 }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: header.toggled()
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: header.entry.indent ?? 0
        anchors.rightMargin: 4
        spacing: 6

        Icon {
            objectName: "chevron"
            name: header.entry.collapsed ? "chevron_right" : "expand_more"
            size: 20
            color: AppTheme.textMuted
        }
        Icon {
            name: header.entry.collapsed ? "folder" : "folder_open"
            size: 20
            color: AppTheme.primary
        }
        Text {
            objectName: "folderTitle"
            Layout.fillWidth: true
            text: header.entry.title ?? ""
            elide: Text.ElideRight
            color: AppTheme.textSecondary
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(13)
            font.weight: Font.DemiBold
            font.letterSpacing: 0.4
        }
        IconButton {
            id: menuButton
            objectName: "folderMenuButton"
            iconName: "more_vert"
            iconSize: 20
            implicitWidth: 36
            implicitHeight: 36
            tooltip: "Tuỳ chọn thư mục"
            onClicked: menu.open()
            Keys.onReturnPressed: menu.open()
            Keys.onEnterPressed: menu.open()
        }
    }

    Menu {
        id: menu
        objectName: "folderMenu"
        parent: menuButton
        y: menuButton.height

        Repeater {
            model: header.menuItems
            MenuItem {
                required property var modelData
                objectName: "folderMenu_" + modelData.value
                text: modelData.text
                font.family: AppTheme.textFont
                font.pointSize: AppTheme.pt(14)
                onTriggered: header.menuChosen(modelData.value)
            }
        }
    }
}
