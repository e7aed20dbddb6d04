import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// The sign-in card. On success the gate replaces it with the shell.
AuthCardScaffold {
    id: screen
    objectName: "loginScreen"

    title: "Velmora"
    subtitle: "Nhập tên tài khoản và mật khẩu để đăng nhập."

    LoginViewModel { id: vm }
    initialFocus: username

    function submit() { vm.submit(username.text, password.text) }

    AuthErrorBanner {
        objectName: "errorBanner"
        message: vm.errorText
    }
    AppTextField {
        id: username
        objectName: "usernameField"
        Layout.fillWidth: true
        label: "Tên tài khoản"
        focus: true
        onAccepted: screen.submit()
    }
    AppTextField {
        id: password
        objectName: "passwordField"
        Layout.fillWidth: true
        label: "Mật khẩu"
        password: true
        onAccepted: screen.submit()
    }
    AppButton {
        objectName: "loginButton"
        Layout.fillWidth: true
        Layout.topMargin: 4
        text: "Đăng nhập"
        busy: vm.busy
        onClicked: screen.submit()
    }

    footer: AppTextButton {
        objectName: "registerLink"
        text: "Chưa có tài khoản? Tạo tài khoản mới"
        onClicked: screen.StackView.view.push(setupScreen)
    }

    Component {
        id: setupScreen
        SetupAccountScreen {}
    }

    Component.onCompleted: {
        if (ScreenRoute.requested === "setup")
            Qt.callLater(() => screen.StackView.view.push(setupScreen, {}, StackView.Immediate))
    }
}
