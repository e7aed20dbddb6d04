import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Velmora

// The floating filter panel of the record grid, opened from the filter button (its parent):
// its top-right corner 8 px below the button's bottom-right corner. A press outside it and
// outside the button closes it, so the button itself can toggle it.
T.Popup {
    id: panel

    required property DesktopDataTableModel vm
    property real windowWidth: 800

    x: parent ? parent.width - width : 0
    y: parent ? parent.height + 8 : 0
    width: Math.max(240, Math.min(420, windowWidth - 32))
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    padding: 14
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
    focus: true

    background: Rectangle {
        radius: 10
        color: AppTheme.surface
        border.color: AppTheme.border
        SoftShadow { radius: 10 }
    }

    contentItem: ColumnLayout {
        spacing: 10

        Flow {
            Layout.fillWidth: true
            spacing: 10

            Row {
                visible: panel.vm.hasDobRange
                spacing: 10
                DataTableDateField {
                    objectName: "dobFrom"
                    label: "Từ ngày sinh"
                    value: panel.vm.dobFromText
                    onClicked: panel.vm.pickDobFrom()
                }
                DataTableDateField {
                    objectName: "dobTo"
                    label: "Đến ngày sinh"
                    value: panel.vm.dobToText
                    onClicked: panel.vm.pickDobTo()
                }
                IconButton {
                    objectName: "clearDob"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: panel.vm.dobFromText.length > 0 || panel.vm.dobToText.length > 0
                    implicitWidth: 28
                    implicitHeight: 28
                    iconName: "close"
                    iconSize: 18
                    iconColor: AppTheme.textMuted
                    tooltip: "Bỏ lọc ngày sinh"
                    onClicked: panel.vm.clearDob()
                }
            }

            Repeater {
                model: panel.vm.filterFields
                AppComboBox {
                    required property var modelData
                    objectName: "filter:" + modelData.key
                    width: 176
                    label: modelData.label
                    model: modelData.items
                    currentIndex: panel.vm.filterSelection[modelData.key] || 0
                    tinted: currentIndex > 0
                    onActivated: (index) => panel.vm.setFilterIndex(modelData.key, index)
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            visible: panel.vm.activeFilterCount > 0
            height: 1
            color: AppTheme.divider
        }

        AppTextButton {
            objectName: "clearAllFilters"
            Layout.alignment: Qt.AlignRight
            visible: panel.vm.activeFilterCount > 0
            text: "Bỏ tất cả bộ lọc"
            onClicked: panel.vm.clearAllFilters()
        }
    }
}
