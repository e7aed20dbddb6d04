import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// Changing the signed-in user's password, opened on top of the shell.
AuthCardScaffold {
    id: screen
    objectName: "changePasswordScreen"

    title: "Đổi mật khẩu"
    initialFocus: current
    subtitle: vm.subtitle

    ChangePasswordViewModel {
        id: vm
        onSucceeded: screen.StackView.view.pop()
    }

    function submit() { vm.submit(current.text, newPassword.text, confirm.text) }

    AuthErrorBanner { message: vm.errorText }
    AppTextField {
        id: current
        objectName: "currentPasswordField"
        Layout.fillWidth: true
        label: "Mật khẩu hiện tại"
        password: true
        focus: true
    }
    AppTextField {
        id: newPassword
        Layout.fillWidth: true
        label: "Mật khẩu mới"
        hint: "≥ 8 ký tự"
        password: true
    }
    AppTextField {
        id: confirm
        Layout.fillWidth: true
        label: "Nhập lại mật khẩu mới"
        password: true
        onAccepted: screen.submit()
    }
    AppButton {
        Layout.fillWidth: true
        Layout.topMargin: 4
        text: "Đổi mật khẩu"
        busy: vm.busy
        onClicked: screen.submit()
    }

    footer: AppTextButton {
        text: "← Quay lại"
        onClicked: screen.StackView.view.pop()
    }
}
