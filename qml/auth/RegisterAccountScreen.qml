import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// An administrator creates an account with a chosen role. Enter does not submit here.
Page {
    id: screen
    objectName: "registerAccountScreen"

    signal created()

    background: Rectangle { color: AppTheme.background }

    RegisterAccountViewModel {
        id: vm
        onSucceeded: {
            screen.created()
            screen.StackView.view.pop()
        }
    }

    header: AppTitleBar {
        title: "Tạo tài khoản"
        showBack: true
        onBack: screen.StackView.view.pop()
    }

    Flickable {
        id: scroller
        KeepInView { flickable: scroller }
        anchors.fill: parent
        contentWidth: width
        contentHeight: form.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: form
            x: (parent.width - width) / 2
            y: 24
            width: Math.min(380, parent.width - 48)
            spacing: 12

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
            }
            AppComboBox {
                id: role
                objectName: "roleField"
                Layout.fillWidth: true
                Layout.preferredHeight: 58
                label: "Vai trò"
                model: vm.roleOptions
                textRole: "label"
                valueRole: "value"
                currentIndex: vm.roleIndex
                onActivated: vm.role = currentValue
            }
            AppButton {
                Layout.fillWidth: true
                Layout.topMargin: 4
                text: "Tạo tài khoản"
                busy: vm.busy
                onClicked: vm.submit(username.text, password.text, confirm.text)
            }
        }
    }

    StackView.onActivated: username.forceActiveFocus()
    Component.onCompleted: username.forceActiveFocus()
    Keys.onEscapePressed: screen.StackView.view.pop()
}
