import QtQuick
import QtQuick.Controls
import Velmora

// The sheet that moves an upload: "Chưa phân loại" first, then every folder of the tree
// in depth-first order, indented by depth. Arrows move, Enter chooses, Escape closes.
Popup {
    id: sheet
    objectName: "moveSheet"

    property string title
    property var entries: []
    property bool answered: false

    signal chosen(string folderId)
    signal dismissed()

    function choose(folderId) {
        answered = true
        close()
        chosen(folderId)
    }

    parent: Overlay.overlay
    modal: true
    focus: true
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? parent.height - height : 0
    width: parent ? Math.min(560, parent.width) : 560
    height: parent ? Math.min(column.implicitHeight + 16, parent.height * 0.7) : 400
    padding: 0
    topPadding: 8
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    Overlay.modal: Rectangle { color: AppTheme.scrim }

    onAboutToShow: {
        answered = false
        list.currentIndex = 0
    }
    onOpened: list.forceActiveFocus()
    onClosed: if (!answered) dismissed()

    enter: Transition { NumberAnimation { property: "y"; from: sheet.parent ? sheet.parent.height : 0; duration: 200; easing.type: Easing.OutCubic } }

    background: Rectangle {
        color: AppTheme.surface
        radius: 16
        border.width: AppTheme.dark ? 1 : 0
        border.color: AppTheme.border
        // Square lower corners: the sheet sits on the window's bottom edge.
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 16
            color: AppTheme.surface
        }
    }

    contentItem: Column {
        id: column

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 4
            radius: 2
            color: AppTheme.borderStrong
        }
        Text {
            objectName: "moveSheetTitle"
            width: parent.width
            leftPadding: 16
            topPadding: 12
            bottomPadding: 8
            text: sheet.title
            color: AppTheme.textPrimary
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(17)
            font.weight: Font.Bold
        }
        ListView {
            id: list
            objectName: "moveList"
            width: parent.width
            height: Math.min(contentHeight, (sheet.parent ? sheet.parent.height * 0.7 : 400) - 60)
            clip: true
            model: sheet.entries
            // The arrows work as soon as the sheet opens.
            focus: true
            keyNavigationEnabled: true
            boundsBehavior: Flickable.StopAtBounds
            Keys.onReturnPressed: sheet.choose(sheet.entries[currentIndex].id)
            Keys.onEnterPressed: sheet.choose(sheet.entries[currentIndex].id)

            delegate: Item {
                id: option
                required property var modelData
                required property int index
                readonly property bool current: ListView.isCurrentItem
                objectName: "moveEntry_" + modelData.name
                width: list.width
                height: 48

                Rectangle {
                    anchors.fill: parent
                    color: optionMouse.containsMouse ? AppTheme.surfaceMuted : "transparent"
                }
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 3
                    radius: 8
                    color: "transparent"
                    border.width: 2
                    border.color: AppTheme.primary
                    visible: option.current && list.activeFocus
                }
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    x: option.modelData.indent
                    spacing: 12
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: option.modelData.root ? "inbox" : "folder"
                        size: 22
                        color: option.modelData.root ? AppTheme.textMuted : AppTheme.primary
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: option.modelData.name
                        color: AppTheme.textPrimary
                        font.family: AppTheme.textFont
                        font.pointSize: AppTheme.pt(15)
                    }
                }
                MouseArea {
                    id: optionMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: sheet.choose(option.modelData.id)
                }
            }
        }
    }
}
