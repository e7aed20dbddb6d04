import QtQuick
import QtQuick.Layouts
import Velmora

// The first start without an installation password: the system administrator's
// password, typed twice, before anything else.
AuthCardScaffold {
    id: screen
    objectName: "firstRunScreen"

    required property AuthGateViewModel gate

    title: "Thiết lập tài khoản quản trị"
    subtitle: "Đặt mật khẩu cho tài khoản quản trị hệ thống \"admin\" trước khi sử dụng Velmora."

    FirstRunViewModel {
        id: vm
        gate: screen.gate
    }

    function submit() { vm.submit(password.text, confirm.text) }

    AuthErrorBanner { message: vm.errorText }
    AppTextField {
        id: password
        Layout.fillWidth: true
        label: "Mật khẩu quản trị"
        hint: "≥ 8 ký tự"
        password: true
        focus: true
    }
    AppTextField {
        id: confirm
        Layout.fillWidth: true
        label: "Nhập lại mật khẩu"
        password: true
        onAccepted: screen.submit()
    }
    AppButton {
        Layout.fillWidth: true
        Layout.topMargin: 4
        text: "Tạo tài khoản quản trị"
        busy: vm.busy
        onClicked: screen.submit()
    }

    Component.onCompleted: password.forceActiveFocus()
}
