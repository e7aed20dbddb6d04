import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Templates as T
import Velmora

// A filled button: primary (or danger) with white text, 20 px by 14 px inner space,
// corner radius 10, 15 px semi-bold; while busy it is disabled and shows an 18 px
// circular progress indicator instead of its label.
T.Button {
    id: control

    property bool busy: false
    property bool destructive: false
    readonly property var colors: AppTheme.dark && Material.theme === Material.Light
                                  ? AppTheme.lightRoles : AppTheme

    enabled: !busy
    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(48, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 20
    rightPadding: 20
    topPadding: 14
    bottomPadding: 14
    font.family: AppTheme.textFont
    font.pointSize: AppTheme.pt(15)
    font.weight: Font.DemiBold
    font.capitalization: Font.MixedCase

    contentItem: Item {
        implicitWidth: label.implicitWidth
        implicitHeight: Math.max(label.implicitHeight, 18)
        Text {
            id: label
            anchors.centerIn: parent
            visible: !control.busy
            text: control.text
            font: control.font
            color: "#FFFFFF"
        }
        BusyIndicator {
            anchors.centerIn: parent
            visible: control.busy
            running: control.busy
            width: 18
            height: 18
            padding: 0
            Material.accent: "#FFFFFF"
        }
    }

    background: Rectangle {
        implicitWidth: 64
        radius: 10
        readonly property color base: control.destructive ? control.colors.danger : control.colors.primary
        color: control.down ? Qt.darker(base, 1.12) : (control.hovered ? Qt.lighter(base, 1.06) : base)
        opacity: control.enabled || control.busy ? 1 : 0.5
        FocusRing { control: control; shapeRadius: 10 }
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
