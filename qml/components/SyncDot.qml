import QtQuick
import Velmora

// The mark of a record changed here and not yet written back by a phone sync: a 9 px
// warning dot, and nothing at all (no space either) for a synced record.
Rectangle {
    property bool synced: true

    visible: !synced
    implicitWidth: synced ? 0 : 9
    implicitHeight: synced ? 0 : 9
    width: implicitWidth
    height: implicitHeight
    radius: 4.5
    color: AppTheme.warning
}
