import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Velmora

// A square 28 px row action: plain (surface fill, borderStrong outline, textSecondary
// icon) or filled with `fill` and a white icon.
T.Button {
    id: control

    property string iconName
    property string tooltip
    property color fill: "transparent"
    property bool filled: false

    implicitWidth: 28
    implicitHeight: 28
    padding: 0

    contentItem: Icon {
        name: control.iconName
        size: 15
        color: control.filled ? "#FFFFFF" : AppTheme.textSecondary
    }

    background: Rectangle {
        radius: 6
        color: control.filled ? control.fill : AppTheme.surface
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus ? AppTheme.primary
                                          : (control.filled ? control.fill : AppTheme.borderStrong)
        opacity: control.down ? 0.8 : 1
    }

    ToolTip.visible: (hovered || visualFocus) && tooltip.length > 0
    ToolTip.delay: 400
    ToolTip.text: tooltip

    Accessible.name: control.tooltip
    // Enter presses a focused button as Space does (dialogs and forms are answered from
    // the keyboard); taken here so that a screen's own Enter handler is not run twice.
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            control.clicked()
        }
    }
}
