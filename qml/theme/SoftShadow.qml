import QtQuick
import Velmora

// The one card shadow (AppShadows.soft), drawn as soft rings around the parent's
// rounded rectangle: Qt 6.4 has no blur effect without the compatibility module.
Item {
    id: shadow

    property real radius: 14
    property color color: AppShadows.soft.color
    readonly property int blur: AppShadows.soft.blurRadius
    readonly property int steps: 8

    anchors.fill: parent
    anchors.topMargin: AppShadows.soft.offsetY
    anchors.bottomMargin: -AppShadows.soft.offsetY
    z: -1

    Repeater {
        model: shadow.steps
        Rectangle {
            required property int index
            readonly property real spread: shadow.blur * (index + 1) / shadow.steps / 2
            x: -spread
            y: -spread
            width: shadow.width + 2 * spread
            height: shadow.height + 2 * spread
            radius: shadow.radius + spread
            color: Qt.rgba(shadow.color.r, shadow.color.g, shadow.color.b,
                           shadow.color.a * 2.2 / shadow.steps)
        }
    }
}
