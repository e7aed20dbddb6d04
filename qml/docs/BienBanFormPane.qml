import QtQuick
import Velmora

// The right-hand pane of the library: the selection's title on one line with the close
// button "Đóng", and below it the record form for the chosen templates. A new key makes
// a fresh form (typed values are not carried over), switched in with the pane animation.
FocusScope {
    id: pane
    objectName: "bienBanFormPane"

    // "template-" + id or "folder-" + id; empty while nothing is selected.
    property string key
    property string title
    property var templateIds: []
    readonly property Item form: switcher.item ? switcher.item.item : null

    signal closeRequested()

    onKeyChanged: {
        switcher.sourceComponent = null
        if (key.length > 0)
            switcher.sourceComponent = formComponent
    }
    Component.onCompleted: if (key.length > 0) switcher.sourceComponent = formComponent

    Rectangle {
        anchors.fill: parent
        color: AppTheme.background
    }

    Rectangle {
        id: header
        width: parent.width
        height: 56
        color: AppTheme.surface

        Text {
            objectName: "formPaneTitle"
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.right: closeButton.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: pane.title
            maximumLineCount: 1
            elide: Text.ElideRight
            color: AppTheme.textPrimary
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(16)
            font.weight: Font.Bold
        }
        IconButton {
            id: closeButton
            objectName: "formPaneClose"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            iconName: "close"
            tooltip: "Đóng"
            onClicked: pane.closeRequested()
            Keys.onReturnPressed: pane.closeRequested()
            Keys.onEnterPressed: pane.closeRequested()
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: AppTheme.divider
        }
    }

    PaneSwitch {
        id: switcher
        objectName: "formSwitch"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        focus: true
    }

    Component {
        id: formComponent
        MasterDetailSlot {
            typeName: "BienBanFormScreen"
            placeholderTitle: pane.title
            properties: ({ templateIds: pane.templateIds, title: pane.title })
        }
    }
}
