import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// The rental houses: a list of cards with the add and delete dialogs, and a stack over it
// on which a house's rooms and a room's detail open. Embedded in the management screen's
// tab it has no title bar of its own; alone it shows one.
FocusScope {
    id: screen
    objectName: "nhaTroHousesScreen"

    property bool embedded: false
    readonly property alias stack: stack
    readonly property alias viewModel: vm

    NhaTroHousesViewModel { id: vm }

    // A house's rooms on top of the list.
    function openHouse(slug, name) {
        stack.push(roomsPage, { houseSlug: slug, houseName: name })
    }

    Rectangle {
        anchors.fill: parent
        color: AppTheme.background
    }

    StackView {
        id: stack
        objectName: "nhaTroStack"
        anchors.fill: parent
        focus: true
        initialItem: housesPage

        // The theme's pane switch: the incoming page fades in while it slides up from 2 %
        // of its height; the outgoing one is dropped at once.
        pushEnter: paneIn
        popEnter: paneIn
        replaceEnter: paneIn
        pushExit: dropAtOnce
        popExit: dropAtOnce
        replaceExit: dropAtOnce
    }

    Transition {
        id: paneIn
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 220; easing.type: Easing.OutCubic }
            NumberAnimation { property: "y"; from: stack.height * 0.02; to: 0; duration: 220; easing.type: Easing.OutCubic }
        }
    }
    Transition {
        id: dropAtOnce
        PropertyAction { property: "opacity"; value: 0 }
    }

    Component {
        id: housesPage

        FocusScope {
            id: page
            objectName: "nhaTroHousesPage"

            property bool leftOnce: false

            Component.onCompleted: vm.reload()
            // Coming back from a house's rooms reloads the list.
            StackView.onActivated: {
                if (leftOnce)
                    vm.reload()
                addButton.forceActiveFocus()
            }
            StackView.onDeactivated: leftOnce = true
            Keys.onPressed: event => {
                if (event.key === Qt.Key_F5) {
                    vm.reload()
                    event.accepted = true
                }
            }

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                AppTitleBar {
                    Layout.fillWidth: true
                    visible: !screen.embedded
                    title: "Nhà trọ"
                }

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 64
                    color: AppTheme.surface

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 20
                        anchors.rightMargin: 16
                        Text {
                            objectName: "housesHeader"
                            Layout.fillWidth: true
                            text: vm.headerText
                            color: AppTheme.textPrimary
                            font.family: AppTheme.textFont
                            font.pointSize: AppTheme.pt(17)
                            font.weight: Font.Bold
                            elide: Text.ElideRight
                        }
                        PaneAddButton {
                            id: addButton
                            objectName: "addHouseButton"
                            text: "Thêm mới"
                            focus: true
                            onClicked: addDialog.openEmpty()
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

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    BusyIndicator {
                        anchors.centerIn: parent
                        running: vm.loading && vm.houses.length === 0
                        visible: running
                    }

                    EmptyState {
                        objectName: "housesEmpty"
                        anchors.fill: parent
                        visible: !vm.loading && vm.houses.length === 0
                        icon: "house"
                        message: vm.emptyText()
                    }

                    ListView {
                        id: list
                        objectName: "housesList"
                        anchors.fill: parent
                        visible: vm.houses.length > 0
                        clip: true
                        topMargin: 16
                        bottomMargin: 16
                        spacing: 10
                        model: vm.houses
                        keyNavigationEnabled: true
                        // Pulled down past its top and let go: the list reloads.
                        onDragEnded: if (contentY < -topMargin - 64) vm.reload()
                        delegate: NhaTroHouseCard {
                            required property var modelData
                            objectName: "houseCard_" + modelData.name
                            width: list.width
                            slug: modelData.slug
                            name: modelData.name
                            synced: modelData.synced
                            onOpenRequested: screen.openHouse(slug, name)
                            onDeleteRequested: {
                                deleteDialog.slug = slug
                                deleteDialog.message = vm.deleteDialogText(name)
                                deleteDialog.open()
                            }
                        }
                        ScrollBar.vertical: ScrollBar {}
                    }
                }
            }

            NhaTroNameDialog {
                id: addDialog
                objectName: "addHouseDialog"
                title: "Thêm nhà trọ mới"
                label: "Tên nhà trọ *"
                actionText: "Thêm"
                onSubmitted: text => vm.addHouse(text)
                onClosed: Qt.callLater(() => addButton.forceActiveFocus())
            }

            ConfirmDialog {
                id: deleteDialog
                objectName: "deleteHouseDialog"
                property string slug
                title: "Xoá nhà trọ?"
                actionText: "Xoá"
                onAccepted: vm.deleteHouse(slug)
                onClosed: Qt.callLater(() => addButton.forceActiveFocus())
            }
        }
    }

    Component {
        id: roomsPage
        NhaTroRoomsScreen {}
    }
}
