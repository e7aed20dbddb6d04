import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmora

// The sign-in look: a dark vertical gradient over the whole page and, centred on it in
// a scrollable area with 24 px margin, a white 380 px card with corner radius 14 and a
// soft dark shadow holding the title, the subtitle, the body and the footer. A focus
// scope, so a stack that focuses the card as a whole keeps the field focused inside it.
FocusScope {
    id: scaffold

    property string title
    property string subtitle
    default property alias body: bodyColumn.data
    property alias footer: footerRow.data
    // The field that takes the keyboard whenever the card is shown: on creation and each
    // time the card becomes the top of its stack again (coming back from a pushed card).
    property Item initialFocus

    function focusInitial() {
        if (initialFocus)
            initialFocus.forceActiveFocus()
    }
    StackView.onActivated: focusInitial()
    Component.onCompleted: focusInitial()
    // A card pushed over another goes back with Escape, as its back link does.
    Keys.onEscapePressed: event => {
        if (StackView.view && StackView.index > 0)
            StackView.view.pop()
        else
            event.accepted = false
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: "#0F172A" }
            GradientStop { position: 1; color: "#1E293B" }
        }
    }

    Flickable {
        id: flick
        KeepInView { flickable: flick }
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, card.height + 48)
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Rectangle {
            id: card
            // The card is white in both brightnesses; its fields take the light roles.
            Material.theme: Material.Light
            anchors.centerIn: parent
            width: Math.min(380, flick.width - 48)
            height: content.implicitHeight + 56
            radius: 14
            color: "#FFFFFF"

            SoftShadow {
                radius: card.radius
                color: Qt.rgba(0, 0, 0, 0.35)
            }

            ColumnLayout {
                id: content
                x: 28
                y: 28
                width: card.width - 56
                spacing: 0

                Text {
                    objectName: "cardTitle"
                    Layout.fillWidth: true
                    text: scaffold.title
                    color: "#0F172A"
                    wrapMode: Text.Wrap
                    font.family: AppTheme.textFont
                    font.pointSize: AppTheme.pt(18)
                    font.weight: Font.Bold
                }
                Text {
                    objectName: "cardSubtitle"
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    Layout.bottomMargin: 20
                    text: scaffold.subtitle
                    color: "#64748B"
                    wrapMode: Text.Wrap
                    font.family: AppTheme.textFont
                    font.pointSize: AppTheme.pt(13)
                }
                ColumnLayout {
                    id: bodyColumn
                    Layout.fillWidth: true
                    spacing: 12
                }
                Row {
                    id: footerRow
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 12
                }
            }
        }
    }
}
