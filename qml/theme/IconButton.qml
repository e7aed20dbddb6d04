import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Velmora

// A round icon button with a tooltip (also shown while it holds keyboard focus).
T.ToolButton {
    id: control

    property string iconName
    property color iconColor: AppTheme.textSecondary
    property real iconSize: 22
    property string tooltip

    // The icon says nothing to a screen reader: the tooltip is the button's name.
    Accessible.name: tooltip
    implicitWidth: 40
    implicitHeight: 40
    padding: 0

    contentItem: Icon {
        name: control.iconName
        size: control.iconSize
        color: control.iconColor
    }

    background: Rectangle {
        radius: width / 2
        color: control.hovered ? AppTheme.alpha(AppTheme.textPrimary, control.down ? 0.12 : 0.06)
                               : "transparent"
        FocusRing { control: control; shapeRadius: width / 2 }
    }

    AppToolTip {
        text: control.tooltip
        visible: (control.hovered || control.visualFocus) && control.tooltip.length > 0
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
