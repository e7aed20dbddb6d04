import QtQuick
import Velmora

// Another area's component found by its type name and made with the given properties, or
// a quiet note in its place while this build does not carry it yet.
Item {
    id: slot

    property string typeName
    property string placeholderTitle
    property var properties: ({})
    readonly property bool available: ScreenCatalog.has(typeName)
    // The component once made; null while the note stands in, so bindings to it stay idle.
    readonly property Item item: available ? loader.item : null

    implicitWidth: loader.implicitWidth
    implicitHeight: loader.implicitHeight

    Loader {
        id: loader
        anchors.fill: parent
        focus: true
        // What the slot holds gets the keyboard whenever the slot is given it.
        onLoaded: item.focus = true
        Component.onCompleted: {
            if (slot.available)
                setSource(ScreenCatalog.urlFor(slot.typeName), slot.properties)
            else
                sourceComponent = note
        }
    }

    Component {
        id: note
        MasterDetailPlaceholder { title: slot.placeholderTitle }
    }
}
