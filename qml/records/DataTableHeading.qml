import QtQuick
import Velmora

// A grid heading: upper-case 13 pt bold, letter spacing 0.4, textSecondary; a sortable
// one reacts to presses and carries the sort arrow while it is the sorted column.
Item {
    id: heading

    property string text
    property bool sortable: false
    property bool sorted: false
    property bool ascending: true

    signal pressed()

    height: parent ? parent.height : 38

    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Text {
            id: label
            width: Math.min(implicitWidth, heading.width - (arrow.visible ? arrow.width + 4 : 0))
            text: heading.text
            elide: Text.ElideRight
            color: AppTheme.textSecondary
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(13)
            font.bold: true
            font.letterSpacing: 0.4
        }
        Icon {
            id: arrow
            anchors.verticalCenter: parent.verticalCenter
            visible: heading.sorted
            name: heading.ascending ? "arrow_upward" : "arrow_downward"
            size: 14
            color: AppTheme.textSecondary
        }
    }

    MouseArea {
        anchors.fill: parent
        enabled: heading.sortable
        cursorShape: heading.sortable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: heading.pressed()
    }
}
