import QtQuick
import QtQuick.Controls
import Velmora

// The pane's "Excel" menu button: the items the table offers, then the chooser, the save
// dialog, progress and notices, all decided by RecordExcelViewModel.
Item {
    id: root

    property string table
    property string title
    property RecordRows rows

    signal imported()

    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight
    visible: viewModel.available

    RecordExcelViewModel {
        id: viewModel
        table: root.table
        title: root.title
        rows: root.rows
        onImported: root.imported()
        onProgressVisibleChanged: progressVisible ? progress.open() : progress.close()
    }

    IconButton {
        id: button
        objectName: "excelMenuButton"
        iconName: "grid_on"
        tooltip: "Excel"
        enabled: !viewModel.busy
        activeFocusOnTab: true
        onClicked: menu.open()
        Keys.onReturnPressed: menu.open()
        Keys.onEnterPressed: menu.open()
    }

    Menu {
        id: menu
        objectName: "excelMenu"
        y: button.height

        Repeater {
            model: viewModel.menuItems
            MenuItem {
                required property var modelData
                objectName: "excel_" + modelData.value
                text: modelData.text
                font.family: AppTheme.textFont
                font.pointSize: AppTheme.pt(14)
                onTriggered: viewModel.trigger(modelData.value)
            }
        }
    }

    ProgressDialog {
        id: progress
        objectName: "excelProgress"
        title: viewModel.progressTitle
        done: viewModel.progressDone
        total: viewModel.progressTotal
        running: viewModel.busy
        onCancelRequested: viewModel.cancel()
    }
}
