import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// One room: its code and let/free chip, zone, number and note, and the tenants renting
// it now; from here tenants and their contracts are added, edited and deleted.
FocusScope {
    id: screen
    objectName: "nhaTroRoomDetailScreen"

    property string houseSlug
    property string roomRecordId
    property string roomId
    readonly property alias viewModel: vm
    readonly property alias tenantForm: tenantForm
    readonly property alias tenantDetail: tenantDetail

    NhaTroRoomDetailViewModel {
        id: vm
        houseSlug: screen.houseSlug
        roomRecordId: screen.roomRecordId
        roomCode: screen.roomId
    }

    Component.onCompleted: vm.reload()
    StackView.onActivated: addTenantButton.forceActiveFocus()
    Keys.onEscapePressed: goBack()

    function goBack() {
        if (screen.StackView.view && screen.StackView.index > 0)
            screen.StackView.view.pop()
    }
    // The tenant form: empty for a new tenant, else that tenant's values.
    function openTenantForm(recordId) {
        tenantForm.openFor(recordId)
    }
    // Back on the screen once a dialog has closed and handed focus back.
    function refocus() {
        Qt.callLater(() => {
            if (!tenantForm.visible && !tenantDetail.visible && !deleteDialog.visible)
                addTenantButton.forceActiveFocus()
        })
    }
    function showTenant(recordId) {
        tenantDetail.openWith(recordId, vm.tenantDetail(recordId))
    }

    Rectangle {
        anchors.fill: parent
        color: AppTheme.background
    }

    AppTitleBar {
        id: titleBar
        objectName: "roomTitleBar"
        anchors.left: parent.left
        anchors.right: parent.right
        title: vm.title
        showBack: screen.StackView.view !== null && screen.StackView.index > 0
        onBack: screen.goBack()
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: vm.loading
        visible: running
    }

    Flickable {
        id: scroller
        KeepInView { flickable: scroller }
        objectName: "roomScroller"
        anchors.top: titleBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: !vm.loading
        clip: true
        contentWidth: width
        contentHeight: content.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            width: Math.min(scroller.width, 760)
            x: (scroller.width - width) / 2
            y: 16
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.bottomMargin: 14
                spacing: 12
                Text {
                    objectName: "roomHeading"
                    text: vm.title
                    color: AppTheme.textPrimary
                    font.family: AppTheme.textFont
                    font.pointSize: AppTheme.pt(22)
                    font.weight: Font.Bold
                }
                NhaTroStatusChip {
                    objectName: "roomStatusChip"
                    occupied: vm.occupied
                }
                Item { Layout.fillWidth: true }
            }

            GroupCard {
                Layout.fillWidth: true
                Repeater {
                    model: vm.roomRows
                    DetailRow {
                        required property var modelData
                        label: modelData.label
                        value: modelData.value
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.rightMargin: 16
                GroupHeader {
                    Layout.fillWidth: true
                    title: "KHÁCH ĐANG THUÊ"
                }
                PaneAddButton {
                    id: addTenantButton
                    objectName: "addTenantButton"
                    Layout.topMargin: 12
                    text: "Thêm khách"
                    focus: true
                    onClicked: tenantForm.openFor("")
                }
            }

            EmptyState {
                objectName: "noTenants"
                Layout.fillWidth: true
                visible: vm.tenants.length === 0
                icon: "person_off"
                message: "Chưa có khách thuê."
            }

            GroupCard {
                objectName: "tenantCards"
                Layout.fillWidth: true
                visible: vm.tenants.length > 0
                Repeater {
                    model: vm.tenants
                    NhaTroTenantCard {
                        required property var modelData
                        objectName: "tenantRow"
                        name: modelData.name
                        idLine: modelData.idLine
                        periodLine: modelData.periodLine
                        onOpenRequested: screen.showTenant(modelData.recordId)
                    }
                }
            }
        }
    }

    NhaTroTenantDetailDialog {
        id: tenantDetail
        objectName: "tenantDetailDialog"
        onClosed: screen.refocus()
        onEditRequested: recordId => tenantForm.openFor(recordId)
        onDeleteRequested: (recordId, fullName) => {
            deleteDialog.tenantRecordId = recordId
            deleteDialog.message = vm.deleteTenantText(fullName)
            deleteDialog.open()
        }
    }

    NhaTroTenantFormDialog {
        id: tenantForm
        objectName: "tenantFormDialog"
        vm: screen.viewModel
        onClosed: screen.refocus()
    }

    ConfirmDialog {
        id: deleteDialog
        objectName: "deleteTenantDialog"
        property string tenantRecordId
        title: "Xoá khách thuê?"
        onClosed: screen.refocus()
        actionText: "Xoá"
        onAccepted: {
            tenantDetail.close()
            vm.deleteTenant(tenantRecordId)
        }
    }

    DatePickerDialog {
        id: datePicker
        onPicked: (year, month, day) => vm.datePopups.accept(year, month, day)
        onCancelled: vm.datePopups.cancel()
    }
    Connections {
        target: vm.datePopups
        function onRequested(owner, first, last, initial) {
            if (owner === vm)
                datePicker.openFor(first, last, initial)
        }
    }
}
