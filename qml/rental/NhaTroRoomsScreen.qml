import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// The rooms of one house: the three figures, the contracts running out soon, the room
// and tenant searches, the grid of rooms, the room dialogs and the "Excel" menu. Opened
// on a stack; a room's detail opens on the same stack and coming back reloads.
FocusScope {
    id: screen
    objectName: "nhaTroRoomsScreen"

    property string houseSlug
    property string houseName
    readonly property alias viewModel: vm
    property bool leftOnce: false

    NhaTroRoomsViewModel {
        id: vm
        houseSlug: screen.houseSlug
        onProgressVisibleChanged: progressVisible ? progress.open() : progress.close()
    }

    function goBack() {
        if (screen.StackView.view && screen.StackView.index > 0)
            screen.StackView.view.pop()
    }
    function openRoom(roomRecordId, code) {
        const properties = { houseSlug: screen.houseSlug, roomRecordId: roomRecordId, roomId: code }
        if (screen.StackView.view)
            screen.StackView.view.push(detailPage, properties)
        else
            PageNavigator.open("NhaTroRoomDetailScreen", properties, "Phòng " + code)
    }

    StackView.onActivated: {
        if (leftOnce)
            vm.reload()
        roomSearch.forceActiveFocus()
    }
    StackView.onDeactivated: leftOnce = true
    Keys.onEscapePressed: goBack()
    Keys.onPressed: event => {
        if (event.key === Qt.Key_F5) {
            vm.reload()
            event.accepted = true
        }
    }

    Rectangle {
        anchors.fill: parent
        color: AppTheme.background
    }

    AppTitleBar {
        id: titleBar
        objectName: "roomsTitleBar"
        anchors.left: parent.left
        anchors.right: parent.right
        title: screen.houseName
        showBack: screen.StackView.view !== null && screen.StackView.index > 0
        onBack: screen.goBack()

        IconButton {
            id: excelButton
            objectName: "excelMenuButton"
            iconName: "grid_on"
            tooltip: "Excel"
            enabled: !vm.busy
            focusPolicy: Qt.StrongFocus
            onClicked: excelMenu.open()
            Keys.onReturnPressed: excelMenu.open()
            Keys.onEnterPressed: excelMenu.open()

            Menu {
                id: excelMenu
                objectName: "excelMenu"
                y: excelButton.height
                MenuItem {
                    objectName: "excel_template"
                    text: "Tải mẫu nhập"
                    font.family: AppTheme.textFont
                    font.pointSize: AppTheme.pt(14)
                    onTriggered: vm.downloadTemplate()
                }
                MenuItem {
                    objectName: "excel_import"
                    text: "Nhập từ Excel"
                    font.family: AppTheme.textFont
                    font.pointSize: AppTheme.pt(14)
                    onTriggered: vm.importExcel()
                }
            }
        }
        IconButton {
            objectName: "addRoomButton"
            iconName: "add"
            tooltip: "Thêm phòng"
            focusPolicy: Qt.StrongFocus
            onClicked: roomDialog.openForAdd()
            Keys.onReturnPressed: roomDialog.openForAdd()
            Keys.onEnterPressed: roomDialog.openForAdd()
        }
    }

    Item {
        id: body
        anchors.top: titleBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        BusyIndicator {
            anchors.centerIn: parent
            running: vm.loading && !vm.hasRooms
            visible: running
        }

        EmptyState {
            objectName: "roomsEmpty"
            anchors.fill: parent
            visible: !vm.loading && !vm.hasRooms
            icon: "meeting_room"
            message: "Chưa có phòng nào.\nBấm nút \"+\" ở góc trên để bắt đầu."
        }

        Flickable {
            id: scroller
            KeepInView { flickable: scroller }
            objectName: "roomsScroller"
            anchors.fill: parent
            visible: vm.hasRooms
            clip: true
            contentWidth: width
            contentHeight: content.implicitHeight + 32
            boundsBehavior: Flickable.DragOverBounds
            onDragEnded: if (contentY < -64) vm.reload()
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: content
                x: 16
                y: 16
                width: scroller.width - 32
                spacing: 14

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    NhaTroStatPill {
                        objectName: "totalPill"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        value: vm.total
                        caption: "Tổng"
                        tint: AppTheme.primary
                    }
                    NhaTroStatPill {
                        objectName: "letPill"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        value: vm.letCount
                        caption: vm.letCaption
                        tint: AppTheme.warning
                    }
                    NhaTroStatPill {
                        objectName: "freePill"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        value: vm.freeCount
                        caption: "Còn trống"
                        tint: AppTheme.success
                    }
                }

                Rectangle {
                    objectName: "expiringPanel"
                    Layout.fillWidth: true
                    visible: vm.expiringTitle.length > 0
                    implicitHeight: expiring.implicitHeight + 24
                    radius: 14
                    color: AppTheme.warningSoft
                    border.width: 1
                    border.color: AppTheme.alpha(AppTheme.warning, 0.35)
                    Column {
                        id: expiring
                        x: 14
                        y: 12
                        width: parent.width - 28
                        spacing: 4
                        Row {
                            spacing: 8
                            Icon {
                                name: "schedule"
                                size: 18
                                color: AppTheme.warning
                            }
                            Text {
                                objectName: "expiringTitle"
                                text: vm.expiringTitle
                                color: AppTheme.warning
                                font.family: AppTheme.textFont
                                font.pointSize: AppTheme.pt(14)
                                font.weight: Font.Bold
                            }
                        }
                        Repeater {
                            model: vm.expiringLines
                            Text {
                                required property string modelData
                                width: expiring.width
                                leftPadding: 26
                                text: modelData
                                color: AppTheme.textPrimary
                                elide: Text.ElideRight
                                font.family: AppTheme.textFont
                                font.pointSize: AppTheme.pt(13.5)
                            }
                        }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    AppTextField {
                        id: roomSearch
                        objectName: "roomSearch"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        hint: "Tìm phòng theo mã, khu, số phòng..."
                        placeholderText: hint
                        onTextEdited: vm.setRoomQuery(text)
                    }
                    AppTextField {
                        id: tenantSearch
                        objectName: "tenantSearch"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        hint: "Tìm khách thuê theo tên, CCCD, SĐT..."
                        placeholderText: hint
                        onTextEdited: vm.setTenantQuery(text)
                    }
                }

                // The tenant results while the tenant query is not empty.
                GroupCard {
                    objectName: "tenantResults"
                    Layout.fillWidth: true
                    margin: 0
                    visible: vm.showTenantResults && vm.tenantHits.length > 0
                    Repeater {
                        model: vm.showTenantResults ? vm.tenantHits : []
                        NavRow {
                            required property var modelData
                            objectName: "tenantHit"
                            icon: "person"
                            iconColor: AppTheme.primary
                            title: modelData.name
                            subtitle: modelData.line
                            tappable: modelData.roomRecordId.length > 0
                            activeFocusOnTab: tappable
                            Keys.onReturnPressed: if (tappable) tapped()
                            Keys.onEnterPressed: if (tappable) tapped()
                            onTapped: screen.openRoom(modelData.roomRecordId, modelData.roomCode)
                            FocusRing { anchors.margins: 2; shapeRadius: 6 }
                        }
                    }
                }
                EmptyState {
                    objectName: "tenantResultsEmpty"
                    Layout.fillWidth: true
                    visible: vm.showTenantResults && vm.tenantHits.length === 0
                    icon: "person_search"
                    message: "Không tìm thấy khách phù hợp."
                }

                GridLayout {
                    id: grid
                    objectName: "roomGrid"
                    Layout.fillWidth: true
                    visible: !vm.showTenantResults
                    columns: 2
                    columnSpacing: 12
                    rowSpacing: 12
                    Repeater {
                        model: vm.showTenantResults ? [] : vm.rooms
                        NhaTroRoomCard {
                            required property var modelData
                            objectName: "roomCard_" + modelData.code
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            roomId: modelData.id
                            code: modelData.code
                            title: modelData.title
                            detail: modelData.detail
                            occupied: modelData.let
                            synced: modelData.synced
                            onOpenRequested: screen.openRoom(roomId, code)
                            onEditRequested: roomDialog.openForEdit(roomId, vm.roomValues(roomId))
                            onDeleteRequested: {
                                deleteDialog.roomId = roomId
                                deleteDialog.code = code
                                deleteDialog.message = vm.deleteRoomText(code)
                                deleteDialog.open()
                            }
                        }
                    }
                }
                EmptyState {
                    objectName: "roomsNoMatch"
                    Layout.fillWidth: true
                    visible: !vm.showTenantResults && vm.rooms.length === 0
                    icon: "meeting_room"
                    message: "Không tìm thấy phòng phù hợp."
                }
            }
        }
    }

    NhaTroRoomDialog {
        id: roomDialog
        objectName: "roomDialog"
        onClosed: Qt.callLater(() => roomSearch.forceActiveFocus())
        submitHandler: (code, zone, number, note) => {
            if (editing) {
                vm.editRoom(roomId, zone, number, note)
                return ""
            }
            return vm.addRoom(code, zone, number, note)
        }
    }

    ConfirmDialog {
        id: deleteDialog
        objectName: "deleteRoomDialog"
        property string roomId
        property string code
        title: "Xoá phòng?"
        onClosed: Qt.callLater(() => roomSearch.forceActiveFocus())
        actionText: "Xoá"
        onAccepted: vm.deleteRoom(roomId, code)
    }

    ProgressDialog {
        id: progress
        objectName: "importProgress"
        title: "Nhập từ Excel"
        done: vm.progressDone
        total: vm.progressTotal
        running: vm.busy
        onCancelRequested: vm.cancelImport()
    }

    Component {
        id: detailPage
        NhaTroRoomDetailScreen {}
    }
}
