import QtQuick
import Velmora

// Nothing to show: a faint 56 px icon and the message, centred with 32 px around.
Item {
    id: state

    property string icon: "inbox"
    property string message

    implicitWidth: column.implicitWidth + 64
    implicitHeight: column.implicitHeight + 64

    Column {
        id: column
        anchors.centerIn: parent
        width: Math.max(0, state.width - 64)
        spacing: 16
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: state.icon
            size: 56
            color: AppTheme.alpha(AppTheme.textMuted, 0.4)
        }
        Text {
            width: parent.width
            text: state.message
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: AppTheme.textMuted
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(14.5)
        }
    }
}
