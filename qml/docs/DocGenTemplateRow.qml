import QtQuick
import Velmora

// A template of the subject-documents screen: document icon, label and a radio mark,
// filled and blue for the selected one. Tab reaches it; Space or Enter chooses it.
NavRow {
    id: row

    property bool selected: false
    signal chosen()

    icon: "description"
    iconColor: AppTheme.primary
    tappable: false
    activeFocusOnTab: true
    trailing: Component {
        Icon {
            objectName: "radioMark"
            name: row.selected ? "radio_button_checked" : "radio_button_unchecked"
            size: 22
            color: row.selected ? AppTheme.primary : AppTheme.borderStrong
        }
    }

    Keys.onSpacePressed: row.chosen()
    Keys.onReturnPressed: row.chosen()
    Keys.onEnterPressed: row.chosen()

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: row.chosen()
    }
    FocusRing {
        control: row
        shapeRadius: 6
        anchors.margins: 2
    }
}
