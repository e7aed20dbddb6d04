import QtQuick
import QtQuick.Controls.Material
import QtQuick.Templates as T
import Velmora

// An outlined button with a leading icon: borderStrong outline, primaryStrong label and
// icon, a faint tint while hovered; Enter or Space presses it.
T.Button {
    id: control

    property string iconName

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: 36
    leftPadding: 12
    rightPadding: 14
    focusPolicy: Qt.StrongFocus
    font.family: AppTheme.textFont
    font.pointSize: AppTheme.pt(13.5)
    font.weight: Font.DemiBold
    font.capitalization: Font.MixedCase

    contentItem: Row {
        spacing: 6
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: control.iconName
            size: 18
            color: AppTheme.primaryStrong
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font: control.font
            color: AppTheme.primaryStrong
        }
    }

    background: Rectangle {
        radius: 10
        color: control.hovered ? AppTheme.alpha(AppTheme.primary, control.down ? 0.14 : 0.07)
                               : "transparent"
        border.width: 1
        border.color: AppTheme.borderStrong
        FocusRing { control: control; shapeRadius: 10 }
    }

    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
}
