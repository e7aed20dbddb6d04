import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// The official-record template library: on the left the built-in templates, the folder
// tree and the uncategorised uploads with their actions; on the right, while a template
// or a folder is chosen, its record form. BienBanLibraryViewModel decides everything;
// this file draws its flat list of rows and asks its questions.
FocusScope {
    id: screen
    objectName: "bienBanScreen"

    readonly property alias vm: vm
    readonly property alias nameDialog: nameDialog
    readonly property alias confirmDialog: confirmDialog
    readonly property alias moveSheet: moveSheet
    readonly property alias helpDialog: helpDialog
    readonly property alias formPane: formPane
    // The row that had the keyboard before the list was drawn again, focused again after.
    property string focusKey

    BienBanLibraryViewModel {
        id: vm
        onDialogChanged: screen.showDialog()
        Component.onCompleted: reload()
    }

    function showDialog() {
        switch (vm.dialog.kind) {
        case "name": nameDialog.ask(vm.dialog.title, vm.dialog.hint, vm.dialog.text); break
        case "confirm":
            confirmDialog.title = vm.dialog.title
            confirmDialog.message = vm.dialog.message
            confirmDialog.actionText = vm.dialog.actionText
            confirmDialog.open()
            break
        case "move":
            moveSheet.title = vm.dialog.title
            moveSheet.entries = vm.dialog.entries
            moveSheet.open()
            break
        }
    }

    function openHelp() { helpDialog.open() }

    // Arrow keys step from row to row, past the buttons between them.
    function stepFrom(item, forward) {
        let next = item.nextItemInFocusChain(forward)
        while (next && next !== item && !next.libraryRow)
            next = next.nextItemInFocusChain(forward)
        if (next && next.libraryRow)
            next.forceActiveFocus(Qt.TabFocusReason)
    }

    // Keeps the focused row in sight when the keyboard moves past the visible part.
    function reveal(item) {
        const top = item.mapToItem(list.contentItem, 0, 0).y
        if (top < list.contentY)
            list.contentY = Math.max(0, top - 8)
        else if (top + item.height > list.contentY + list.height)
            list.contentY = Math.min(list.contentHeight - list.height, top + item.height - list.height + 8)
    }

    function rowFocused(item) {
        focusKey = item.key
        reveal(item)
    }

    function rowCreated(item) {
        if (item.key.length > 0 && item.key === focusKey && listScope.activeFocus)
            item.forceActiveFocus(Qt.TabFocusReason)
    }

    Keys.onEscapePressed: (event) => {
        event.accepted = vm.paneOpen
        if (vm.paneOpen) {
            vm.closePane()
            listScope.forceActiveFocus()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: AppTheme.background
    }

    BusyIndicator {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        running: vm.loading
        visible: vm.loading
    }

    FocusScope {
        id: listSide
        objectName: "listSide"
        width: vm.paneOpen ? Math.round((screen.width - 1) * 3 / 7) : screen.width
        height: screen.height
        visible: !vm.loading
        focus: true

        RowLayout {
            id: toolbar
            x: 16
            width: parent.width - 32
            height: 64
            spacing: 8

            Text {
                objectName: "libraryHeading"
                Layout.fillWidth: true
                text: "MẪU VĂN BẢN"
                elide: Text.ElideRight
                color: AppTheme.textPrimary
                font.family: AppTheme.textFont
                font.pointSize: AppTheme.pt(15)
                font.weight: Font.Bold
                font.letterSpacing: 0.4
            }
            BienBanOutlinedButton {
                id: newFolderButton
                objectName: "newFolderButton"
                text: "Thư mục mới"
                iconName: "create_new_folder"
                focus: true
                onClicked: vm.newFolder()
            }
            BienBanOutlinedButton {
                objectName: "uploadButton"
                text: "Tải mẫu riêng"
                iconName: "upload_file"
                enabled: !vm.busy
                onClicked: vm.upload()
            }
            IconButton {
                objectName: "helpButton"
                iconName: "help_outline"
                tooltip: "Hướng dẫn tạo file mẫu"
                onClicked: screen.openHelp()
                Keys.onReturnPressed: screen.openHelp()
                Keys.onEnterPressed: screen.openHelp()
            }
        }

        Rectangle {
            id: separator
            anchors.top: toolbar.bottom
            x: 16
            width: parent.width - 32
            height: 1
            color: AppTheme.divider
        }

        Flickable {
            id: list
            objectName: "libraryList"
            anchors.top: separator.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            clip: true
            contentWidth: width
            contentHeight: listScope.implicitHeight + 24
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            FocusScope {
                id: listScope
                objectName: "listScope"
                width: list.width
                implicitHeight: rowsColumn.implicitHeight

                Column {
                    id: rowsColumn
                    width: parent.width
                    topPadding: 4

                    Repeater {
                        model: vm.rows
                        delegate: Loader {
                            id: entry
                            required property var modelData
                            width: rowsColumn.width
                            sourceComponent: {
                                switch (modelData.kind) {
                                case "heading": return headingComponent
                                case "folder": return folderComponent
                                case "card": return cardComponent
                                default: return emptyComponent
                                }
                            }
                        }
                    }
                }
            }
        }

        EmptyState {
            anchors.centerIn: list
            width: list.width
            visible: vm.rows.length === 0 && !vm.loading
            icon: "description"
            message: "Chưa có mẫu nào."
        }
    }

    Component {
        id: headingComponent
        GroupHeader {
            readonly property var entry: parent ? parent.modelData : ({})
            title: entry.text ?? ""
        }
    }

    Component {
        id: folderComponent
        Item {
            readonly property var entry: parent ? parent.modelData : ({})
            implicitHeight: header.implicitHeight + 4
            BienBanFolderHeader {
                id: header
                y: 2
                x: 8
                width: parent.width - 16
                entry: parent.entry
                menuItems: vm.folderMenuItems
                onToggled: vm.toggleFolder(entry.id)
                onMenuChosen: (value) => vm.folderAction(entry.id, value)
                onActiveFocusChanged: if (activeFocus) screen.rowFocused(header)
                Keys.onDownPressed: screen.stepFrom(header, true)
                Keys.onUpPressed: screen.stepFrom(header, false)
                Keys.onRightPressed: if (entry.collapsed) vm.toggleFolder(entry.id)
                Keys.onLeftPressed: if (!entry.collapsed) vm.toggleFolder(entry.id)
                Component.onCompleted: screen.rowCreated(header)
            }
        }
    }

    Component {
        id: cardComponent
        Item {
            id: cardItem
            readonly property var entry: parent ? parent.modelData : ({})
            implicitHeight: card.implicitHeight + 8
            GroupCard {
                id: card
                x: cardItem.entry.indent ?? 0
                y: 4
                width: parent.width - x
                Repeater {
                    model: cardItem.entry.templates ?? []
                    BienBanTemplateRow {
                        id: templateRow
                        required property var modelData
                        entry: modelData
                        selected: vm.selectedTemplateId === modelData.id
                        onChosen: vm.selectTemplate(modelData.id)
                        onMoveRequested: vm.moveTemplate(modelData.id)
                        onDeleteRequested: vm.deleteTemplate(modelData.id)
                        onActiveFocusChanged: if (activeFocus) screen.rowFocused(templateRow)
                        Keys.onDownPressed: screen.stepFrom(templateRow, true)
                        Keys.onUpPressed: screen.stepFrom(templateRow, false)
                        Component.onCompleted: screen.rowCreated(templateRow)
                    }
                }
            }
        }
    }

    Component {
        id: emptyComponent
        Text {
            readonly property var entry: parent ? parent.modelData : ({})
            objectName: "emptyFolderText"
            leftPadding: (entry.indent ?? 0) + 24
            rightPadding: 16
            topPadding: 6
            bottomPadding: 10
            wrapMode: Text.Wrap
            text: entry.text ?? ""
            color: AppTheme.textMuted
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(13.5)
            font.italic: true
        }
    }

    Rectangle {
        objectName: "splitLine"
        x: listSide.width
        width: 1
        height: screen.height
        visible: vm.paneOpen
        color: AppTheme.divider
    }

    BienBanFormPane {
        id: formPane
        x: listSide.width + 1
        width: screen.width - x
        height: screen.height
        visible: vm.paneOpen
        // One binding for the three, re-read together on each change of the selection.
        selection: ({ key: vm.paneKey, title: vm.paneTitle, templateIds: vm.paneTemplateIds })
        onCloseRequested: {
            vm.closePane()
            listScope.forceActiveFocus()
        }
    }

    BienBanNameDialog {
        id: nameDialog
        parent: Overlay.overlay
        onSubmitted: (text) => vm.submitName(text)
        onDismissed: vm.cancelDialog()
    }

    ConfirmDialog {
        id: confirmDialog
        objectName: "confirmDialog"
        parent: Overlay.overlay
        property bool answered: false
        onAboutToShow: answered = false
        onAccepted: {
            answered = true
            vm.confirm()
        }
        // Closed any other way is no; the answer, when there was one, came first.
        onClosed: Qt.callLater(() => { if (!confirmDialog.answered) vm.cancelDialog() })
    }

    BienBanMoveSheet {
        id: moveSheet
        onChosen: (folderId) => vm.chooseMoveTarget(folderId)
        onDismissed: vm.cancelDialog()
    }

    BienBanHelpDialog {
        id: helpDialog
        parent: Overlay.overlay
    }
}
