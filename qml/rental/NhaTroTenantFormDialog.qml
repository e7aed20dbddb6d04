import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// The tenant form: the card's QR text (pasted, or read from a picture), the photo of an
// existing tenant, the tenant's own values and the terms of its contract for this room.
// "Họ và tên *" is focused on opening; Enter in a one-line field saves, Escape closes.
// Everything it decides comes from the room's view-model.
AppDialog {
    id: dialog

    property NhaTroRoomDetailViewModel vm
    // Empty for a new tenant.
    property string tenantRecordId
    // The form's dates, "yyyy-MM-dd" or "" for none.
    property string dob
    property string startDate
    property string endDate
    // The stored values of the three drop-downs, in the order offered.
    readonly property var genderValues: vm ? vm.genderValues() : []
    readonly property var relationshipValues: vm ? vm.relationshipValues() : []
    readonly property var cycleValues: vm ? vm.paymentCycleValues() : []

    readonly property alias qrField: qrField
    readonly property alias fullNameField: fullName
    readonly property alias idNumberField: idNumber
    readonly property alias phoneField: phone
    readonly property alias addressField: address
    readonly property alias genderBox: gender
    readonly property alias relationshipBox: relationship
    readonly property alias cycleBox: cycle

    function openFor(recordId) {
        tenantRecordId = recordId
        load(vm.formValues(recordId))
        qrField.text = ""
        fullName.error = false
        idNumber.error = false
        fullNameError.text = ""
        idNumberError.text = ""
        open()
    }
    function load(values) {
        title = values.title !== undefined ? values.title : title
        fullName.text = values.fullName
        idNumber.text = values.idNumber
        phone.text = values.phone
        address.text = values.homeAddress
        dob = values.dob !== undefined ? values.dob : ""
        gender.currentIndex = Math.max(0, genderValues.indexOf(values.gender))
        relationship.currentIndex = Math.max(0, relationshipValues.indexOf(values.relationship))
        startDate = values.startDate !== undefined ? values.startDate : startDate
        endDate = values.endDate !== undefined ? values.endDate : ""
        cycle.currentIndex = Math.max(0, cycleValues.indexOf(values.paymentCycle))
    }
    function currentValues() {
        return {
            fullName: fullName.text,
            idNumber: idNumber.text,
            phone: phone.text,
            homeAddress: address.text,
            dob: dob.length > 0 ? dob : undefined,
            gender: genderValues[gender.currentIndex],
            relationship: relationshipValues[relationship.currentIndex],
            startDate: startDate,
            endDate: endDate.length > 0 ? endDate : undefined,
            paymentCycle: cycleValues[cycle.currentIndex]
        }
    }
    function filled(values) {
        load(values)
        qrField.text = ""
    }
    function fillFromQr() {
        const values = vm.applyQrText(qrField.text, currentValues())
        if (values.ok)
            filled(values)
    }
    function save() {
        const errors = vm.saveTenant(tenantRecordId, currentValues())
        fullNameError.text = errors.fullName !== undefined ? errors.fullName : ""
        idNumberError.text = errors.idNumber !== undefined ? errors.idNumber : ""
        fullName.error = fullNameError.text.length > 0
        idNumber.error = idNumberError.text.length > 0
        if (fullName.error)
            fullName.forceActiveFocus()
        else if (idNumber.error)
            idNumber.forceActiveFocus()
        else
            close()
    }

    width: Math.min(560, (parent ? parent.width : 560) - 48)
    height: Math.min(implicitHeight, (parent ? parent.height : 720) - 48)
    onOpened: fullName.forceActiveFocus()

    Connections {
        target: dialog.vm
        function onDatePicked(field, date) {
            if (!dialog.visible)
                return
            if (field === "dob")
                dialog.dob = date
            else if (field === "startDate")
                dialog.startDate = date
            else if (field === "endDate")
                dialog.endDate = date
        }
        function onQrPictureApplied(values) {
            if (dialog.visible)
                dialog.filled(values)
        }
    }

    contentItem: Flickable {
        id: scroller
        KeepInView { flickable: scroller }
        implicitHeight: form.implicitHeight
        contentHeight: form.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: form
            width: scroller.width
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                spacing: 4
                AppTextField {
                    id: qrField
                    objectName: "qrField"
                    Layout.fillWidth: true
                    label: "Dán mã QR mặt sau CCCD (tuỳ chọn)"
                    Keys.onReturnPressed: dialog.fillFromQr()
                    Keys.onEnterPressed: dialog.fillFromQr()
                }
                IconButton {
                    objectName: "qrFillButton"
                    iconName: "auto_fix_high"
                    iconColor: AppTheme.primary
                    tooltip: "Điền tự động từ QR"
                    focusPolicy: Qt.StrongFocus
                    onClicked: dialog.fillFromQr()
                    Keys.onReturnPressed: dialog.fillFromQr()
                    Keys.onEnterPressed: dialog.fillFromQr()
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Text {
                    Layout.fillWidth: true
                    Layout.leftMargin: 14
                    text: "Quét bằng app QR trên điện thoại rồi dán vào đây"
                    color: AppTheme.textMuted
                    wrapMode: Text.Wrap
                    font.family: AppTheme.textFont
                    font.pointSize: AppTheme.pt(12)
                }
                AppTextButton {
                    objectName: "qrPictureButton"
                    text: "Đọc mã QR từ ảnh"
                    enabled: !dialog.vm.readingPicture
                    opacity: enabled ? 1 : 0.5
                    onClicked: dialog.vm.applyQrPicture(dialog.currentValues())
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                }
            }

            // The photo of a tenant already stored; written and removed at once.
            RowLayout {
                objectName: "tenantPhotoRow"
                Layout.fillWidth: true
                visible: dialog.tenantRecordId.length > 0
                spacing: 12
                RecordPhotoBoxViewModel {
                    id: photo
                    table: "nt_tenants"
                    recordId: dialog.tenantRecordId
                }
                Rectangle {
                    Layout.preferredWidth: 56
                    Layout.preferredHeight: 56
                    radius: 10
                    color: AppTheme.surfaceMuted
                    clip: true
                    Icon {
                        anchors.centerIn: parent
                        name: "person"
                        size: 30
                        color: AppTheme.textMuted
                        visible: !photo.hasPhoto
                    }
                    Image {
                        anchors.fill: parent
                        visible: photo.hasPhoto
                        source: photo.hasPhoto ? photo.photoUrl : ""
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        cache: false
                        sourceSize.width: 112
                        sourceSize.height: 112
                    }
                }
                AppTextButton {
                    objectName: "pickTenantPhoto"
                    text: "Chọn ảnh"
                    enabled: !photo.busy
                    onClicked: photo.pick()
                }
                AppTextButton {
                    objectName: "removeTenantPhoto"
                    text: "Xoá"
                    visible: photo.hasPhoto
                    enabled: !photo.busy
                    textColor: AppTheme.danger
                    onClicked: photo.remove()
                }
                Item { Layout.fillWidth: true }
            }

            AppTextField {
                id: fullName
                objectName: "fullNameField"
                Layout.fillWidth: true
                // A "required" mark goes once the field holds something.
                onTextChanged: if (text.trim().length > 0) { fullNameError.text = ""; error = false }
                label: "Họ và tên *"
                Keys.onReturnPressed: dialog.save()
                Keys.onEnterPressed: dialog.save()
            }
            Text {
                id: fullNameError
                objectName: "fullNameError"
                visible: text.length > 0
                Layout.leftMargin: 14
                color: AppTheme.danger
                font.family: AppTheme.textFont
                font.pointSize: AppTheme.pt(12)
            }
            AppTextField {
                id: idNumber
                objectName: "idNumberField"
                Layout.fillWidth: true
                // A "required" mark goes once the field holds something.
                onTextChanged: if (text.trim().length > 0) { idNumberError.text = ""; error = false }
                label: "Số CCCD/CMND *"
                Keys.onReturnPressed: dialog.save()
                Keys.onEnterPressed: dialog.save()
            }
            Text {
                id: idNumberError
                objectName: "idNumberError"
                visible: text.length > 0
                Layout.leftMargin: 14
                color: AppTheme.danger
                font.family: AppTheme.textFont
                font.pointSize: AppTheme.pt(12)
            }
            NhaTroDateField {
                objectName: "dobField"
                Layout.fillWidth: true
                label: "Ngày sinh"
                date: dialog.dob
                shownText: dialog.vm.dateText(dialog.dob, "Chưa chọn")
                onClicked: dialog.vm.pickDate("dob", dialog.dob)
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                AppComboBox {
                    id: gender
                    objectName: "genderBox"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    label: "Giới tính"
                    model: dialog.genderValues.map(value => dialog.vm.choiceLabel(value))
                }
                AppComboBox {
                    id: relationship
                    objectName: "relationshipBox"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    label: "Mối quan hệ"
                    model: dialog.relationshipValues.map(value => dialog.vm.choiceLabel(value))
                }
            }
            AppTextField {
                id: phone
                objectName: "phoneField"
                Layout.fillWidth: true
                label: "Số điện thoại"
                Keys.onReturnPressed: dialog.save()
                Keys.onEnterPressed: dialog.save()
            }
            AppTextField {
                id: address
                objectName: "addressField"
                Layout.fillWidth: true
                label: "Địa chỉ thường trú"
                Keys.onReturnPressed: dialog.save()
                Keys.onEnterPressed: dialog.save()
            }

            GroupHeader {
                Layout.fillWidth: true
                Layout.leftMargin: -20
                title: "HỢP ĐỒNG THUÊ PHÒNG"
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                NhaTroDateField {
                    objectName: "startDateField"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    label: "Ngày bắt đầu thuê *"
                    date: dialog.startDate
                    shownText: dialog.vm.dateText(dialog.startDate, "")
                    onClicked: dialog.vm.pickDate("startDate", dialog.startDate)
                }
                NhaTroDateField {
                    objectName: "endDateField"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    label: "Ngày kết thúc (nếu có)"
                    date: dialog.endDate
                    shownText: dialog.vm.dateText(dialog.endDate, "Không thời hạn")
                    onClicked: dialog.vm.pickDate("endDate", dialog.endDate)
                }
            }
            AppComboBox {
                id: cycle
                objectName: "cycleBox"
                Layout.fillWidth: true
                label: "Chu kỳ thanh toán"
                model: dialog.cycleValues.map(value => dialog.vm.paymentCycleLabel(value))
            }
        }
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        AppTextButton {
            objectName: "cancelButton"
            Layout.bottomMargin: 20
            Layout.topMargin: 8
            text: "Huỷ"
            onClicked: dialog.close()
        }
        AppButton {
            objectName: "saveButton"
            Layout.rightMargin: 24
            Layout.bottomMargin: 20
            Layout.topMargin: 8
            text: "Lưu"
            onClicked: dialog.save()
        }
    }
}
