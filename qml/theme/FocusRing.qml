import QtQuick
import QtQuick.Templates as T
import Velmora

// The keyboard focus mark of every interactive control: a 2 px ring in the primary role
// just outside the control's shape, shown only while focus came from the keyboard (a
// click does not light it up). Place it inside the control's background.
Rectangle {
    id: ring

    // The control whose focus the ring shows.
    property Item control: parent
    // The corner radius of the shape the ring follows.
    property real shapeRadius: 8
    readonly property bool shown: control
                                  ? (control instanceof T.Control ? control.visualFocus : control.activeFocus)
                                  : false

    anchors.fill: parent
    anchors.margins: -3
    radius: shapeRadius + 3
    color: "transparent"
    border.width: 2
    border.color: AppTheme.primary
    visible: shown
    z: 10
}
