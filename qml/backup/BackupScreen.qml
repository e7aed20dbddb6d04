import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// "Sao lưu dữ liệu", the administrator's: one file with the records and the support files,
// optionally locked with a password; and restoring such a file (checked whole, shown for
// confirmation, then put in place by a restart).
AuthCardScaffold {
    id: screen
    objectName: "backupScreen"

    // Open with the restore asked for (the damaged-file banner's second button).
    property bool startWithRestore: false

    title: "Sao lưu dữ liệu"
    subtitle: "Tạo một tệp chứa toàn bộ hồ sơ, ảnh, mẫu biên bản và trạng thái báo cáo để "
              + "chép sang USB hoặc nơi lưu trữ an toàn. Mật khẩu bảo vệ không bắt buộc; "
              + "nếu quên, không mở lại được bản sao lưu."
    initialFocus: password

    BackupViewModel {
        id: vm
        onRestoreFileRead: {
            restorePassword.text = ""
            restoreDialog.open()
        }
        onRestoreStaged: {
            progress.close()
            summaryDialog.open()
        }
        onBackupFinished: {
            password.text = ""
            confirm.text = ""
        }
    }

    function submit() { vm.startBackup(password.text, confirm.text) }
    function chooseRestore() { vm.chooseRestoreFile() }

    AuthErrorBanner { objectName: "backupError"; message: vm.errorText }
    AuthErrorBanner {
        objectName: "backupAdminOnly"
        message: vm.canBackup ? "" : "Chỉ quản trị viên được sao lưu hoặc khôi phục dữ liệu."
    }
    AppTextField {
        id: password
        enabled: vm.canBackup
        objectName: "backupPasswordField"
        Layout.fillWidth: true
        label: "Mật khẩu bảo vệ (không bắt buộc)"
        password: true
        focus: true
        onAccepted: confirm.forceActiveFocus()
    }
    AppTextField {
        id: confirm
        objectName: "backupConfirmField"
        Layout.fillWidth: true
        label: "Nhập lại mật khẩu"
        enabled: vm.canBackup
        password: true
        onAccepted: screen.submit()
    }
    AppButton {
        objectName: "backupButton"
        Layout.fillWidth: true
        Layout.topMargin: 4
        text: "Sao lưu…"
        enabled: vm.canBackup
        busy: vm.busy
        onClicked: screen.submit()
    }
    AppTextButton {
        objectName: "restoreButton"
        Layout.alignment: Qt.AlignHCenter
        visible: vm.canRestore
        text: "Khôi phục từ bản sao lưu…"
        enabled: !vm.busy
        onClicked: screen.chooseRestore()
    }

    footer: AppTextButton {
        text: "← Quay lại"
        onClicked: screen.StackView.view.pop()
    }

    Component.onCompleted: if (startWithRestore) Qt.callLater(screen.chooseRestore)

    ProgressDialog {
        id: progress
        objectName: "backupProgress"
        parent: Overlay.overlay
        title: vm.busyTitle
        done: vm.progress
        total: 100
        running: vm.busy
        visible: vm.busy
        onCancelRequested: vm.cancel()
    }

    AppDialog {
        id: restoreDialog
        objectName: "restoreDialog"
        parent: Overlay.overlay
        title: "Khôi phục dữ liệu?"
        onOpened: vm.restoreNeedsPassword ? restorePassword.forceActiveFocus() : restoreAction.forceActiveFocus()
        contentItem: ColumnLayout {
            spacing: 12
            Text {
                Layout.fillWidth: true
                text: "Dữ liệu hiện tại sẽ được thay bằng bản sao lưu \"" + vm.restoreFileName
                      + "\" sau khi kiểm tra đầy đủ. Dữ liệu hiện tại vẫn được giữ lại trong "
                      + "thư mục dữ liệu. Ứng dụng sẽ khởi động lại."
                color: AppTheme.textSecondary
                wrapMode: Text.Wrap
                font.family: AppTheme.textFont
                font.pointSize: AppTheme.pt(14)
            }
            AppTextField {
                id: restorePassword
                objectName: "restorePasswordField"
                Layout.fillWidth: true
                visible: vm.restoreNeedsPassword
                label: "Mật khẩu của bản sao lưu"
                password: true
                onAccepted: restoreDialog.accept()
            }
        }
        footer: RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true }
            AppTextButton {
                Layout.bottomMargin: 20
                text: "Huỷ bỏ"
                onClicked: restoreDialog.reject()
            }
            AppButton {
                id: restoreAction
                objectName: "restoreAction"
                Layout.rightMargin: 24
                Layout.bottomMargin: 20
                destructive: true
                text: "Khôi phục"
                onClicked: restoreDialog.accept()
                Keys.onReturnPressed: restoreDialog.accept()
                Keys.onEnterPressed: restoreDialog.accept()
            }
        }
        onAccepted: vm.startRestore(restorePassword.text)
    }

    AppDialog {
        id: summaryDialog
        objectName: "restoreSummaryDialog"
        parent: Overlay.overlay
        title: "Khôi phục bản sao lưu này?"
        onOpened: summaryAction.forceActiveFocus()
        contentItem: Text {
            objectName: "restoreSummaryText"
            text: vm.restoreSummary
            color: AppTheme.textSecondary
            wrapMode: Text.Wrap
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(14)
        }
        footer: RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true }
            AppTextButton {
                Layout.bottomMargin: 20
                text: "Huỷ bỏ"
                onClicked: summaryDialog.reject()
            }
            AppButton {
                id: summaryAction
                objectName: "restoreConfirmAction"
                Layout.rightMargin: 24
                Layout.bottomMargin: 20
                destructive: true
                text: "Khôi phục"
                onClicked: summaryDialog.accept()
                Keys.onReturnPressed: summaryDialog.accept()
                Keys.onEnterPressed: summaryDialog.accept()
            }
        }
        onAccepted: vm.confirmRestore()
        onRejected: vm.discardRestore()
    }
}
