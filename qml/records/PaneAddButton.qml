import QtQuick
import QtQuick.Controls
import Velmora

// The pane's filled "Thêm mới" button with its plus icon; Enter or Space presses it.
AppButton {
    id: button

    leftPadding: 14
    rightPadding: 16
    topPadding: 8
    bottomPadding: 8
    implicitHeight: 40
    font.pointSize: AppTheme.pt(14)
    focusPolicy: Qt.StrongFocus

    contentItem: Row {
        spacing: 6
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "add"
            size: 20
            color: "#FFFFFF"
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            font: button.font
            color: "#FFFFFF"
        }
    }

    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
}
