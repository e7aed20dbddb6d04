import QtQuick
import QtQuick.Layouts
import Velmora

// A list row: an optional icon badge, the title with an optional subtitle, an optional
// value text and trailing component, and, when it can be tapped, a chevron.
Item {
    id: row

    property string icon
    property color iconColor: AppTheme.textMuted
    property string title
    property color titleColor: AppTheme.textPrimary
    property string subtitle
    property string value
    property Component trailing
    property bool tappable: false
    signal tapped()

    Accessible.role: tappable ? Accessible.Button : Accessible.StaticText
    Accessible.name: title
    width: parent ? parent.width : implicitWidth
    implicitWidth: 320
    implicitHeight: Math.max(layout.implicitHeight + 22, 54)

    Rectangle {
        anchors.fill: parent
        color: AppTheme.surfaceMuted
        visible: row.tappable && (mouse.containsMouse || mouse.pressed)
    }

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 11
        anchors.bottomMargin: 11
        spacing: 0

        Rectangle {
            visible: row.icon.length > 0
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            Layout.rightMargin: 12
            radius: 8
            color: AppTheme.alpha(row.iconColor, 0.14)
            Icon {
                anchors.centerIn: parent
                name: row.icon
                size: 19
                color: row.iconColor
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            Text {
                Layout.fillWidth: true
                text: row.title
                color: row.titleColor
                font.family: AppTheme.textFont
                font.pointSize: AppTheme.pt(15.5)
                font.weight: Font.Medium
                elide: Text.ElideRight
            }
            Text {
                Layout.fillWidth: true
                visible: row.subtitle.length > 0
                text: row.subtitle
                color: AppTheme.textMuted
                font.family: AppTheme.textFont
                font.pointSize: AppTheme.pt(12.5)
                elide: Text.ElideRight
            }
        }
        Text {
            visible: row.value.length > 0
            Layout.rightMargin: 6
            text: row.value
            color: AppTheme.textMuted
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(15)
        }
        Loader {
            active: row.trailing !== null
            visible: active
            sourceComponent: row.trailing
        }
        Icon {
            visible: row.tappable
            name: "chevron_right"
            size: 22
            color: AppTheme.borderStrong
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        enabled: row.tappable
        hoverEnabled: row.tappable
        cursorShape: row.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: row.tapped()
        z: -1
    }
}
