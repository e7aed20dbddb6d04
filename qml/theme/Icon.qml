import QtQuick
import Velmora

// One Material icon, drawn from the embedded icon font by its ligature name.
Text {
    property string name
    property real size: 24

    text: name
    width: size
    height: size
    font.family: AppTheme.iconFont
    font.pixelSize: Math.round(size)
    color: AppTheme.textSecondary
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
}
