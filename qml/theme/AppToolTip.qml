import QtQuick
import QtQuick.Templates as T
import Velmora

// The tooltip of every control: an opaque surface card with a border outline and
// textPrimary text, readable in light and dark (the stock one is a translucent grey).
// Use it as a child: AppToolTip { text: "…"; visible: control.hovered }.
T.ToolTip {
    id: tip

    delay: 500
    x: parent ? (parent.width - implicitWidth) / 2 : 0
    y: -implicitHeight - 6
    margins: 6
    padding: 0
    leftPadding: 10
    rightPadding: 10
    topPadding: 6
    bottomPadding: 6
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent

    implicitWidth: Math.min(360, contentItem.implicitWidth + leftPadding + rightPadding)
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding

    contentItem: Text {
        text: tip.text
        color: AppTheme.textPrimary
        wrapMode: Text.Wrap
        font.family: AppTheme.textFont
        font.pointSize: AppTheme.pt(12.5)
    }

    background: Rectangle {
        radius: 6
        color: AppTheme.surface
        border.width: 1
        border.color: AppTheme.borderStrong
    }
}
