import QtQuick
import Velmora

// One section of the sidebar: an 18 px icon and the 13 px medium label. Selected: white,
// a #2563EB gradient from 25 % to 5 % and a 3 px #60A5FA left border; otherwise #CBD5E1,
// lightened by white at 4 % under the mouse. Changes between the looks take 140 ms.
Item {
    id: item

    property string icon
    property string label
    property bool selected: false
    signal clicked()

    implicitHeight: row.implicitHeight + 20
    height: implicitHeight

    // Reachable with Tab; Enter or Space opens the section, the arrows move between them.
    activeFocusOnTab: true
    Keys.onReturnPressed: item.clicked()
    Keys.onEnterPressed: item.clicked()
    Keys.onSpacePressed: item.clicked()
    Keys.onDownPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
    Keys.onUpPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
    Accessible.role: Accessible.PageTab
    Accessible.name: label

    property color foreground: selected ? "#FFFFFF" : "#CBD5E1"
    Behavior on foreground { ColorAnimation { duration: 140; easing.type: Easing.OutCubic } }

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Qt.rgba(1, 1, 1, mouse.containsMouse && !item.selected ? 0.04 : 0)
        Behavior on color { ColorAnimation { duration: 140; easing.type: Easing.OutCubic } }
    }

    Rectangle {
        id: selection
        anchors.fill: parent
        radius: 8
        clip: true
        opacity: item.selected ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 140; easing.type: Easing.OutCubic } }
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Qt.rgba(0x25 / 255, 0x63 / 255, 0xEB / 255, 0.25) }
            GradientStop { position: 1; color: Qt.rgba(0x25 / 255, 0x63 / 255, 0xEB / 255, 0.05) }
        }
        Rectangle {
            width: 3
            height: parent.height
            color: "#60A5FA"
        }
    }

    Row {
        id: row
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        Icon {
            name: item.icon
            size: 18
            color: item.foreground
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: item.label
            color: item.foreground
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(13)
            font.weight: Font.Medium
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    FocusRing {
        control: item
        shapeRadius: 8
        anchors.margins: -1
        border.color: "#60A5FA"
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: item.clicked()
    }
}
