import QtQuick
import Velmora

// The animated switch of a pane's content: the incoming content fades in while it
// slides up from 2 % of its height below; the outgoing content is dropped at once.
FocusScope {
    id: pane

    property alias sourceComponent: loader.sourceComponent
    property alias source: loader.source
    readonly property alias item: loader.item
    property int duration: 220

    clip: true

    Loader {
        id: loader
        width: pane.width
        height: pane.height
        // The content gets the keyboard whenever the switch itself is given it (a loaded
        // item is not focused in its loader unless told).
        focus: true
        onLoaded: {
            item.focus = true
            switchIn.restart()
        }
    }

    ParallelAnimation {
        id: switchIn
        NumberAnimation {
            target: loader
            property: "opacity"
            from: 0
            to: 1
            duration: pane.duration
            easing.type: Easing.OutCubic
        }
        NumberAnimation {
            target: loader
            property: "y"
            from: pane.height * 0.02
            to: 0
            duration: pane.duration
            easing.type: Easing.OutCubic
        }
    }
}
