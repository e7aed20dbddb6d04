import QtQuick
import Velmora

// One template in the library: a list row with the document icon, highlighted while its
// form is open; uploads carry "Chuyển vào thư mục" and "Xoá mẫu". A click, Enter or Space
// opens its form.
Item {
    id: templateRow

    // One template of a "card" item of the library's rows.
    property var entry: ({})
    property bool selected: false
    readonly property string key: entry.key ?? ""
    readonly property bool libraryRow: true

    signal chosen()
    signal moveRequested()
    signal deleteRequested()

    objectName: "templateRow_" + (entry.label ?? "")
    width: parent ? parent.width : implicitWidth
    implicitWidth: navRow.implicitWidth
    implicitHeight: navRow.implicitHeight
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: entry.label ?? ""

    Keys.onReturnPressed: chosen()
    Keys.onEnterPressed: chosen()
    Keys.onSpacePressed: chosen()
    Keys.onDeletePressed: if (!entry.builtin) deleteRequested()

    Rectangle {
        anchors.fill: parent
        color: AppTheme.primarySoft
        visible: templateRow.selected
    }

    NavRow {
        id: navRow
        width: templateRow.width
        icon: "description"
        iconColor: AppTheme.primary
        title: templateRow.entry.label ?? ""
        titleColor: templateRow.selected ? AppTheme.primaryStrong : AppTheme.textPrimary
        subtitle: templateRow.entry.subtitle ?? ""
        tappable: true
        trailing: templateRow.entry.builtin ? null : actions
        onTapped: templateRow.chosen()
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: 2
        radius: 8
        color: "transparent"
        border.width: 2
        border.color: AppTheme.primary
        visible: templateRow.activeFocus
    }

    Component {
        id: actions
        Row {
            spacing: 0
            IconButton {
                objectName: "moveButton"
                iconName: "drive_file_move"
                iconSize: 20
                implicitWidth: 36
                implicitHeight: 36
                tooltip: "Chuyển vào thư mục"
                onClicked: templateRow.moveRequested()
                Keys.onReturnPressed: templateRow.moveRequested()
                Keys.onEnterPressed: templateRow.moveRequested()
            }
            IconButton {
                objectName: "deleteButton"
                iconName: "delete_outline"
                iconColor: AppTheme.danger
                iconSize: 20
                implicitWidth: 36
                implicitHeight: 36
                tooltip: "Xoá mẫu"
                onClicked: templateRow.deleteRequested()
                Keys.onReturnPressed: templateRow.deleteRequested()
                Keys.onEnterPressed: templateRow.deleteRequested()
            }
        }
    }
}
