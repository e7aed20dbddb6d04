import QtQuick
import QtQuick.Controls.Material
import QtQuick.Templates as T
import Velmora

// A text button: primaryStrong, semi-bold, a faint tint while hovered.
T.Button {
    id: control

    property color textColor: colors.primaryStrong
    readonly property var colors: AppTheme.dark && Material.theme === Material.Light
                                  ? AppTheme.lightRoles : AppTheme

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    leftPadding: 12
    rightPadding: 12
    topPadding: 8
    bottomPadding: 8
    font.family: AppTheme.textFont
    font.pointSize: AppTheme.pt(14)
    font.weight: Font.DemiBold
    font.capitalization: Font.MixedCase

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.textColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: 8
        color: control.hovered ? AppTheme.alpha(control.colors.primary, control.down ? 0.14 : 0.07)
                               : "transparent"
        FocusRing { control: control; shapeRadius: 8 }
    }

    // Enter presses a focused button as Space does (dialogs and forms are answered from
    // the keyboard); taken here so that a screen's own Enter handler is not run twice.
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            control.clicked()
        }
    }
}
