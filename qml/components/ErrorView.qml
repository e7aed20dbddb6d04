import QtQuick
import Velmora

// A failed load: a cloud-off icon, the message and, when a retry action is given,
// the filled button "Thử lại" that runs it.
Item {
    id: view

    property string message
    // A function to run on "Thử lại"; no button without one.
    property var retryAction: null

    implicitWidth: column.implicitWidth + 64
    implicitHeight: column.implicitHeight + 64

    Column {
        id: column
        anchors.centerIn: parent
        width: Math.min(Math.max(0, view.width - 64), 560)
        spacing: 16
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "cloud_off"
            size: 56
            color: "#64748B"
        }
        Text {
            objectName: "errorMessage"
            width: parent.width
            text: view.message
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: AppTheme.dark ? AppTheme.textSecondary : "#475569"
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(14)
        }
        AppButton {
            objectName: "retryButton"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: typeof view.retryAction === "function"
            text: "Thử lại"
            onClicked: view.retryAction()
        }
    }
}
