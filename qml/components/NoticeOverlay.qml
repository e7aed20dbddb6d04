import QtQuick
import Velmora

// The floating notice at the bottom of the window: textPrimary background, text in
// the background colour, corner radius 10, shown by NoticeService.
Item {
    id: overlay

    anchors.fill: parent
    z: 1000

    Rectangle {
        id: notice
        objectName: "notice"
        anchors.horizontalCenter: parent.horizontalCenter
        y: overlay.height - height - (NoticeService.shown ? 24 : 8)
        width: Math.min(label.implicitWidth + 40, overlay.width - 48)
        height: label.implicitHeight + 28
        radius: 10
        color: AppTheme.textPrimary
        opacity: NoticeService.shown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
        Behavior on y { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }

        Text {
            id: label
            objectName: "noticeText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, overlay.width - 88)
            text: NoticeService.text
            color: AppTheme.background
            wrapMode: Text.Wrap
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(14)
        }
        MouseArea {
            anchors.fill: parent
            onClicked: NoticeService.hide()
        }
    }
}
