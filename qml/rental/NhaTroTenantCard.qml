import QtQuick
import QtQuick.Layouts
import Velmora

// One tenant renting the room: the name, the card number, and the contract's period.
// Click, Enter or Space opens the tenant's detail.
FocusScope {
    id: card

    property string name
    property string idLine
    property string periodLine

    signal openRequested()

    width: parent ? parent.width : implicitWidth
    implicitWidth: 320
    implicitHeight: layout.implicitHeight + 24
    activeFocusOnTab: true

    Keys.onReturnPressed: card.openRequested()
    Keys.onEnterPressed: card.openRequested()
    Keys.onSpacePressed: card.openRequested()

    Rectangle {
        anchors.fill: parent
        color: AppTheme.surfaceMuted
        visible: mouse.containsMouse
    }
    FocusRing { control: card; anchors.margins: 2; shapeRadius: 8 }

    RowLayout {
        id: layout
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 12

        Rectangle {
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            Layout.alignment: Qt.AlignTop
            radius: 8
            color: AppTheme.alpha(AppTheme.primary, 0.14)
            Icon {
                anchors.centerIn: parent
                name: "person"
                size: 19
                color: AppTheme.primary
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                objectName: "tenantName"
                Layout.fillWidth: true
                text: card.name
                color: AppTheme.textPrimary
                elide: Text.ElideRight
                font.family: AppTheme.textFont
                font.pointSize: AppTheme.pt(15.5)
                font.weight: Font.Medium
            }
            Text {
                objectName: "tenantIdLine"
                Layout.fillWidth: true
                text: card.idLine
                color: AppTheme.textMuted
                elide: Text.ElideRight
                font.family: AppTheme.textFont
                font.pointSize: AppTheme.pt(12.5)
            }
            Text {
                objectName: "tenantPeriodLine"
                Layout.fillWidth: true
                text: card.periodLine
                color: AppTheme.textMuted
                elide: Text.ElideRight
                font.family: AppTheme.textFont
                font.pointSize: AppTheme.pt(12.5)
            }
        }
        Icon {
            name: "chevron_right"
            size: 22
            color: AppTheme.borderStrong
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: card.openRequested()
    }
}
