import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Templates as T
import Velmora

// The account block at the foot of the sidebar: the signed-in user's name and a menu
// with the entries the view-model gives for the user's role.
Item {
    id: block

    required property DesktopShellViewModel viewModel
    signal chosen(string value)
    property alias menu: menu
    // The entry picked, announced once the menu has closed: a closing menu hands the
    // keyboard back to the account button, which would take it from the screen the
    // entry opens.
    property string picked

    implicitHeight: button.implicitHeight + 11

    Rectangle {
        width: parent.width
        height: 1
        color: Qt.rgba(1, 1, 1, 0.08)
    }

    T.Button {
        id: button
        objectName: "accountButton"
        x: 10
        y: 1
        width: block.width - 20
        implicitHeight: 52
        onClicked: menu.opened ? menu.close() : menu.open()
        Accessible.name: "Tài khoản " + block.viewModel.username
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()

        AppToolTip {
            text: "Tài khoản"
            visible: (button.hovered || button.visualFocus) && !menu.opened
        }

        background: Rectangle {
            radius: 8
            color: Qt.rgba(1, 1, 1, button.hovered ? 0.04 : 0)
            FocusRing {
                control: button
                anchors.margins: -1
                border.color: "#60A5FA"
            }
        }
        contentItem: Row {
            leftPadding: 4
            spacing: 10
            Icon {
                name: "account_circle"
                size: 20
                color: "#CBD5E1"
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "accountName"
                width: button.width - 20 - 10 - 16 - 10 - 12
                text: block.viewModel.username
                color: "#FFFFFF"
                elide: Text.ElideRight
                font.family: AppTheme.textFont
                font.pointSize: AppTheme.pt(13)
                font.weight: Font.Medium
                anchors.verticalCenter: parent.verticalCenter
            }
            Icon {
                name: menu.opened ? "expand_more" : "expand_less"
                size: 16
                color: "#CBD5E1"
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        Menu {
            id: menu
            objectName: "accountMenu"
            y: -height - 8
            width: button.width
            Material.theme: Material.Light
            Material.background: "#FFFFFF"
            topPadding: 6
            bottomPadding: 6
            onClosed: {
                const value = block.picked
                block.picked = ""
                if (value.length > 0)
                    block.chosen(value)
            }
            background: Rectangle {
                implicitWidth: 200
                radius: 8
                color: "#FFFFFF"
                border.width: 1
                border.color: "#E2E8F0"
            }

            Repeater {
                model: block.viewModel.menuEntries
                MenuItem {
                    required property var modelData
                    objectName: "menu_" + modelData.value
                    text: modelData.label
                    topPadding: modelData.dividerBefore ? 13 : 0
                    font.family: AppTheme.textFont
                    font.pointSize: AppTheme.pt(14)
                    onTriggered: block.picked = modelData.value
                    Accessible.name: text
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    contentItem: Text {
                        leftPadding: 16
                        text: parent.text
                        font: parent.font
                        color: "#0F172A"
                        verticalAlignment: Text.AlignVCenter
                    }
                    Rectangle {
                        visible: modelData.dividerBefore
                        y: 6
                        width: parent.width
                        height: 1
                        color: "#E2E8F0"
                    }
                }
            }
        }
    }
}
