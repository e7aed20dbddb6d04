import QtQuick
import QtQuick.Layouts
import Velmora

// A page's title bar: surface background, title left-aligned in 19 px bold textPrimary,
// an optional back arrow and the page's actions on the right.
Rectangle {
    id: bar

    property string title
    property bool showBack: false
    default property alias actions: actionRow.data
    signal back()

    implicitHeight: 60
    color: AppTheme.surface

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: bar.showBack ? 8 : 20
        anchors.rightMargin: 12
        spacing: 4

        IconButton {
            visible: bar.showBack
            iconName: "arrow_back"
            iconColor: AppTheme.textPrimary
            tooltip: "Quay lại"
            onClicked: bar.back()
        }
        Text {
            Layout.fillWidth: true
            text: bar.title
            color: AppTheme.textPrimary
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(19)
            font.weight: Font.Bold
            elide: Text.ElideRight
        }
        Row {
            id: actionRow
            spacing: 4
        }
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: AppTheme.border
    }
}
