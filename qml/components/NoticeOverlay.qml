import QtQuick
import QtQuick.Templates as T
import Velmora

// The floating notice at the bottom of the window: textPrimary background, text in
// the background colour, corner radius 10, shown by NoticeService. It lives in the
// window's popup layer, above every dialog and its dimming: a notice raised while a
// dialog is open (a failure of the action the dialog started) is seen, not hidden.
Item {
    id: overlay
    objectName: "noticeLayer"

    parent: T.Overlay.overlay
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
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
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
