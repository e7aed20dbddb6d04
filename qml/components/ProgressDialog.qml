import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// Progress of long work: the title, "n / total", a bar and "Huỷ". Escape is "Huỷ" too.
// The owner opens and closes it; while running, closing it any other way asks to cancel.
AppDialog {
    id: dialog

    property int done: 0
    property int total: 0
    property bool running: true

    signal cancelRequested()

    closePolicy: Popup.CloseOnEscape
    onClosed: if (running) dialog.cancelRequested()

    contentItem: ColumnLayout {
        spacing: 12
        Text {
            objectName: "progressCount"
            Layout.fillWidth: true
            text: dialog.total > 0 ? dialog.done + " / " + dialog.total : ""
            color: AppTheme.textSecondary
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(14)
        }
        ProgressBar {
            objectName: "progressBar"
            Layout.fillWidth: true
            from: 0
            to: Math.max(1, dialog.total)
            value: dialog.done
            indeterminate: dialog.total <= 0
        }
    }

    footer: RowLayout {
        Item { Layout.fillWidth: true }
        AppTextButton {
            objectName: "cancelButton"
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            text: "Huỷ"
            focus: true
            onClicked: dialog.cancelRequested()
            Keys.onReturnPressed: dialog.cancelRequested()
            Keys.onEnterPressed: dialog.cancelRequested()
        }
    }
}
