import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// Registration of an ordinary user, opened on top of the sign-in card.
AuthCardScaffold {
    id: screen
    objectName: "setupAccountScreen"

    title: "Tạo tài khoản mới"
    initialFocus: username
    subtitle: "Đăng ký tài khoản để sử dụng Velmora."

    SetupAccountViewModel {
        id: vm
        onSucceeded: screen.StackView.view.pop()
    }

    function submit() { vm.submit(username.text, password.text, confirm.text) }

    AuthErrorBanner { message: vm.errorText }
    AppTextField {
        id: username
        objectName: "usernameField"
        Layout.fillWidth: true
        label: "Tên tài khoản"
        hint: "≥ 3 ký tự"
        focus: true
    }
    AppTextField {
        id: password
        Layout.fillWidth: true
        label: "Mật khẩu"
        hint: "≥ 8 ký tự"
        password: true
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
        text: "Tạo tài khoản"
        busy: vm.busy
        onClicked: screen.submit()
    }

    footer: AppTextButton {
        text: "← Đã có tài khoản? Đăng nhập"
        onClicked: screen.StackView.view.pop()
    }
}
