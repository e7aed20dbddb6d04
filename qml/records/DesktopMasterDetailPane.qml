import QtQuick
import QtQuick.Controls
import Velmora

// One record table: on the left the header with the live count, the Excel menu and
// "Thêm mới" above the grid; on the right, when a record is open, its details or a form,
// switched with the pane animation. The view-model decides; this file draws and forwards.
FocusScope {
    id: pane

    property string table
    property string title

    readonly property alias vm: vm
    readonly property alias deleteDialog: deleteDialog
    readonly property bool rightOpen: vm._mode !== "empty"

    // The grid's and the detail view's delete: open the record, then ask.
    function requestDelete(id) {
        if (id !== undefined && id.length > 0)
            vm._selectRow(id)
        deleteDialog.open()
    }

    DesktopMasterDetailPaneViewModel {
        id: vm
        table: pane.table
        title: pane.title
    }

    Keys.onEscapePressed: (event) => {
        event.accepted = pane.rightOpen
        if (pane.rightOpen)
            vm._back()
    }

    Item {
        id: listSide
        objectName: "listSide"
        x: 0
        width: pane.rightOpen ? Math.round((pane.width - 1) * 3 / 5) : pane.width
        height: pane.height

        Item {
            id: headerBar
            width: parent.width
            height: 64

            Text {
                objectName: "headerText"
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.right: headerActions.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: vm.headerText
                elide: Text.ElideRight
                color: AppTheme.textPrimary
                font.family: AppTheme.textFont
                font.pointSize: AppTheme.pt(15)
                font.weight: Font.Bold
            }

            Row {
                id: headerActions
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8

                // The workbook menu comes with the spreadsheet screens; until then it is left out.
                Loader {
                    id: excelMenu
                    objectName: "excelMenuLoader"
                    anchors.verticalCenter: parent.verticalCenter
                    active: vm.showExcelMenu && ScreenCatalog.has("RecordExcelMenu")
                    Component.onCompleted: if (active) setSource(ScreenCatalog.urlFor("RecordExcelMenu"),
                                                                 { table: pane.table, title: pane.title,
                                                                   rows: vm.rows })
                }
                // After an import the count and the open record are read again. Named by id:
                // inside a Connections "parent" is not the loader but the pane's own parent,
                // so the menu's signal was never heard and the screen kept the old rows.
                Connections {
                    target: excelMenu.item
                    ignoreUnknownSignals: true
                    function onImported() { vm._reload(vm._selectedId) }
                }

                PaneAddButton {
                    objectName: "addButton"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Thêm mới"
                    onClicked: vm._startAdd()
                }
            }
        }

        Rectangle {
            id: separator
            anchors.top: headerBar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            height: 1
            color: AppTheme.divider
        }

        Item {
            anchors.top: separator.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom

            BusyIndicator {
                objectName: "loadingIndicator"
                anchors.centerIn: parent
                running: vm._loading
                visible: vm._loading
            }

            // Made afresh after every listing: the grid's search, filters and page start over.
            Loader {
                id: gridLoader
                objectName: "gridLoader"
                anchors.fill: parent
                // The grid keeps the pane's 16 px sides, like the header above it.
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                anchors.topMargin: 12
                anchors.bottomMargin: 8
                active: !vm._loading
                focus: true
                sourceComponent: MasterDetailSlot {
                    id: grid
                    typeName: "DesktopDataTable"
                    placeholderTitle: pane.title
                    properties: ({ table: pane.table, rows: vm.rows, selectedId: vm._selectedId,
                                   showLapHoSoXoa: vm.showLapHoSoXoa })

                    Binding {
                        target: grid.item
                        when: grid.item !== null
                        property: "selectedId"
                        value: vm._selectedId
                    }
                    Connections {
                        target: grid.item
                        ignoreUnknownSignals: true
                        function onSelectRequested(id) { vm._selectRow(id) }
                        function onEditRequested(id) { vm._selectRow(id); vm._startEdit() }
                        function onDeleteRequested(id) { pane.requestDelete(id) }
                        function onToggleLapHoSoXoaRequested(id) { vm._selectRow(id); vm._toggleLapHoSoXoa() }
                    }
                }
            }
        }
    }

    Rectangle {
        objectName: "splitLine"
        x: listSide.width
        width: 1
        height: pane.height
        visible: pane.rightOpen
        color: AppTheme.divider
    }

    FocusScope {
        id: rightSide
        objectName: "rightSide"
        x: listSide.width + 1
        width: pane.width - x
        height: pane.height
        visible: pane.rightOpen

        PaneSwitch {
            id: rightSwitch
            objectName: "rightSwitch"
            anchors.fill: parent
            focus: true
            readonly property string key: vm.rightKey
            onKeyChanged: pane.showRight()
        }
    }

    // A new identity starts a fresh detail view or form, animated in.
    function showRight() {
        rightSwitch.sourceComponent = null
        switch (vm._mode) {
        case "view": rightSwitch.sourceComponent = vm.selectedFound ? detailComponent : notFoundComponent; break
        case "edit":
        case "add": rightSwitch.sourceComponent = formComponent; rightSide.forceActiveFocus(); break
        }
    }

    Component {
        id: detailComponent
        MasterDetailSlot {
            id: detail
            typeName: "DetailView"
            placeholderTitle: pane.title
            properties: ({ table: pane.table, title: pane.title, record: vm.selectedRecord })

            Binding {
                target: detail.item
                when: detail.item !== null
                property: "record"
                value: vm.selectedRecord
            }
            Connections {
                target: detail.item
                ignoreUnknownSignals: true
                function onEditRequested() { vm._startEdit() }
                function onDeleteRequested() { pane.requestDelete("") }
                function onToggleLapHoSoXoaRequested() { vm._toggleLapHoSoXoa() }
                function onCloseRequested() { vm._back() }
            }
        }
    }

    Component {
        id: notFoundComponent
        EmptyState {
            objectName: "notFound"
            icon: "error_outline"
            message: "Không tìm thấy bản ghi."
        }
    }

    Component {
        id: formComponent
        MasterDetailSlot {
            id: form
            typeName: "FormView"
            placeholderTitle: pane.title
            properties: ({ table: pane.table, title: pane.title,
                           recordId: vm._mode === "edit" ? vm._selectedId : "" })

            Connections {
                target: form.item
                ignoreUnknownSignals: true
                function onSaved(id) { vm._reload(id) }
                function onCancelled() { vm._back() }
            }
        }
    }

    ConfirmDialog {
        id: deleteDialog
        objectName: "deleteDialog"
        parent: Overlay.overlay
        title: "Xoá bản ghi?"
        message: "Hành động này không thể hoàn tác."
        actionText: "Xoá"
        onAccepted: vm._delete()
    }
}
