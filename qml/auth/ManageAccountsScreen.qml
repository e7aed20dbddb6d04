import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// The administrator's list of accounts, with password reset and deletion.
Page {
    id: screen
    objectName: "manageAccountsScreen"

    background: Rectangle { color: AppTheme.background }

    AccountListModel { id: accounts }

    header: AppTitleBar {
        title: "Quản lý tài khoản"
        showBack: true
        onBack: screen.StackView.view.pop()
        IconButton {
            objectName: "addAccountButton"
            iconName: "person_add"
            iconColor: AppTheme.textPrimary
            tooltip: "Tạo tài khoản"
            onClicked: screen.StackView.view.push(registerScreen)
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: accounts.loading
        visible: running
    }

    Flickable {
        id: scroller
        KeepInView { flickable: scroller }
        anchors.fill: parent
        visible: !accounts.loading
        contentWidth: width
        contentHeight: card.height + 32
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        GroupCard {
            id: card
            objectName: "accountCard"
            y: 16
            width: parent.width
            margin: 16

            Repeater {
                model: accounts
                NavRow {
                    id: accountRow
                    required property string username
                    required property bool canDelete
                    required subtitle
                    required icon
                    required iconColor

                    objectName: "account_" + username
                    title: username
                    trailing: Component {
                        Row {
                            spacing: 0
                            IconButton {
                                objectName: "resetButton"
                                iconName: "lock_reset"
                                tooltip: "Đặt lại mật khẩu"
                                onClicked: resetDialog.openFor(accountRow.username)
                            }
                            IconButton {
                                objectName: "deleteButton"
                                visible: accountRow.canDelete
                                iconName: "delete_outline"
                                iconColor: "#DC2626"
                                tooltip: "Xoá"
                                onClicked: deleteDialog.openFor(accountRow.username)
                            }
                        }
                    }
                }
            }
        }
    }

    AppDialog {
        id: resetDialog
        objectName: "resetDialog"
        property string username
        function openFor(name) {
            username = name
            title = accounts.resetDialogTitle(name)
            resetField.text = ""
            open()
        }
        onOpened: resetField.forceActiveFocus()
        onAccepted: accounts.resetPassword(username, resetField.text)

        contentItem: AppTextField {
            id: resetField
            objectName: "resetPasswordField"
            label: "Mật khẩu mới"
            hint: "≥ 8 ký tự"
            password: true
            onAccepted: resetDialog.accept()
        }
        footer: RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true }
            AppTextButton {
                Layout.bottomMargin: 20
                Layout.topMargin: 4
                text: "Huỷ"
                onClicked: resetDialog.reject()
            }
            AppButton {
                Layout.rightMargin: 24
                Layout.bottomMargin: 20
                Layout.topMargin: 4
                text: "Đặt lại"
                onClicked: resetDialog.accept()
            }
        }
    }

    ConfirmDialog {
        id: deleteDialog
        property string username
        function openFor(name) {
            username = name
            message = accounts.deleteDialogText(name)
            open()
        }
        title: "Xoá tài khoản?"
        actionText: "Xoá"
        onAccepted: accounts.deleteAccount(username)
    }

    Component {
        id: registerScreen
        RegisterAccountScreen {
            onCreated: accounts.reload()
        }
    }

    // The page holds the keyboard so that Escape goes back as the back arrow does.
    focus: true
    StackView.onActivated: screen.forceActiveFocus()
    Keys.onEscapePressed: screen.StackView.view.pop()

    Component.onCompleted: {
        accounts.reload()
        if (ScreenRoute.requested === "register-account")
            Qt.callLater(() => screen.StackView.view.push(registerScreen, {}, StackView.Immediate))
    }
}
