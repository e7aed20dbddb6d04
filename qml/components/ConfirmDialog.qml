import QtQuick
import QtQuick.Layouts
import Velmora

// The question before a destructive action: a title ending in "?", an optional
// message, "Huỷ bỏ" and the red action button. Only the action button answers yes.
AppDialog {
    id: dialog

    property string actionText

    topPadding: message.length > 0 ? 20 : 4
    bottomPadding: message.length > 0 ? 24 : 4

    contentItem: Text {
        text: dialog.message
        visible: dialog.message.length > 0
        color: AppTheme.textSecondary
        wrapMode: Text.Wrap
        font.family: AppTheme.textFont
        font.pointSize: AppTheme.pt(14.5)
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        AppTextButton {
            objectName: "cancelButton"
            Layout.bottomMargin: 20
            Layout.topMargin: 4
            text: "Huỷ bỏ"
            onClicked: dialog.reject()
        }
        AppButton {
            objectName: "actionButton"
            Layout.rightMargin: 24
            Layout.bottomMargin: 20
            Layout.topMargin: 4
            destructive: true
            text: dialog.actionText
            onClicked: dialog.accept()
        }
    }
}
