import QtQuick
import Velmora

// The right-hand pane of the library: the selection's title on one line with the close
// button "Đóng", and below it the record form for the chosen templates. A new key makes
// a fresh form (typed values are not carried over), switched in with the pane animation.
FocusScope {
    id: pane
    objectName: "bienBanFormPane"

    // The selection as one value: {key, title, templateIds}. key is "template-" + id or
    // "folder-" + id, empty while nothing is selected. The form is made from the three at
    // once: taken one by one, the key's change made the form while the title and the
    // template ids still held the click before, so the form filled the previous template.
    property var selection: ({ key: "", title: "", templateIds: [] })
    readonly property string key: selection.key ?? ""
    readonly property string title: selection.title ?? ""
    readonly property var templateIds: selection.templateIds ?? []
    readonly property Item form: switcher.item ? switcher.item.item : null
    // The key of the form now made; a selection told again with the same key keeps it.
    property string shownKey

    signal closeRequested()

    function showSelection() {
        const wanted = selection.key ?? ""
        if (wanted === shownKey)
            return
        shownKey = wanted
        switcher.sourceComponent = null
        if (wanted.length > 0)
            switcher.sourceComponent = formComponent
    }
    onSelectionChanged: showSelection()
    Component.onCompleted: showSelection()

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
            text: pane.selection.title ?? ""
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
            placeholderTitle: pane.selection.title ?? ""
            properties: ({ templateIds: pane.selection.templateIds ?? [],
                           title: pane.selection.title ?? "" })
        }
    }
}
