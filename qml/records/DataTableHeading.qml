import QtQuick
import Velmora

// A grid heading: upper-case 13 pt bold, letter spacing 0.4, textSecondary; a sortable
// one reacts to presses (and, reached with Tab, to Enter and Space) and carries the sort
// arrow while it is the sorted column.
Item {
    id: heading

    property string text
    property bool sortable: false
    property bool sorted: false
    property bool ascending: true

    signal pressed()

    height: parent ? parent.height : 38
    activeFocusOnTab: sortable

    Accessible.role: Accessible.ColumnHeader
    Accessible.name: text
    Accessible.onPressAction: if (sortable) heading.pressed()

    Keys.onPressed: (event) => {
        if (!heading.sortable)
            return
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            event.accepted = true
            heading.pressed()
        }
    }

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

    FocusRing {
        objectName: "headingFocusRing"
        control: heading
        anchors.margins: -2
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        shapeRadius: 4
    }

    MouseArea {
        anchors.fill: parent
        enabled: heading.sortable
        cursorShape: heading.sortable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: heading.pressed()
    }
}
