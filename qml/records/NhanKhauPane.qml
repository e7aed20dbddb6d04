import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Velmora

// The resident tab: one pane switched between the three resident registers by chips;
// each sheet gets a fresh pane (fresh listing, nothing open), animated in.
FocusScope {
    id: root
    objectName: "nhanKhauPane"

    readonly property var sheets: [
        { table: "nk_thuong_tru", label: "Thường trú" },
        { table: "nk_tam_tru", label: "Tạm trú" },
        { table: "nk_khai_bao", label: "Khai báo nơi ở" }
    ]
    property int sheetIndex: 0
    readonly property string table: sheets[sheetIndex].table
    readonly property Item pane: paneSwitch.item

    Row {
        id: chips
        objectName: "sheetChips"
        x: 16
        y: 12
        spacing: 8

        Repeater {
            model: root.sheets
            T.AbstractButton {
                id: chip
                required property var modelData
                required property int index
                objectName: "chip_" + modelData.table
                readonly property bool selected: root.sheetIndex === index
                text: modelData.label
                focusPolicy: Qt.StrongFocus
                leftPadding: 14
                rightPadding: 14
                implicitWidth: label.implicitWidth + leftPadding + rightPadding
                implicitHeight: 34
                onClicked: root.sheetIndex = index
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()

                contentItem: Text {
                    id: label
                    text: chip.text
                    verticalAlignment: Text.AlignVCenter
                    horizontalAlignment: Text.AlignHCenter
                    color: chip.selected ? AppTheme.primaryStrong : AppTheme.textSecondary
                    font.family: AppTheme.textFont
                    font.pointSize: AppTheme.pt(12.5)
                    font.weight: Font.DemiBold
                }
                background: Rectangle {
                    radius: 8
                    color: chip.selected ? AppTheme.primarySoft : AppTheme.surfaceMuted
                    border.width: chip.visualFocus ? 2 : 1
                    border.color: chip.visualFocus ? AppTheme.primary
                                  : chip.selected ? AppTheme.alpha(AppTheme.primary, 0.4)
                                                  : AppTheme.borderStrong
                }
            }
        }
    }

    IconButton {
        objectName: "statsButton"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: chips.verticalCenter
        iconName: "bar_chart"
        tooltip: "Thống kê Nhân khẩu"
        focusPolicy: Qt.StrongFocus
        onClicked: PageNavigator.open("NhanKhauStatsDesktopScreen", {}, "Thống kê Nhân khẩu")
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
    }

    PaneSwitch {
        id: paneSwitch
        objectName: "sheetSwitch"
        anchors.top: chips.bottom
        anchors.topMargin: 4
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        focus: true
        readonly property string key: root.table
        onKeyChanged: {
            sourceComponent = null
            sourceComponent = sheetPane
        }
        Component.onCompleted: sourceComponent = sheetPane
    }

    Component {
        id: sheetPane
        DesktopMasterDetailPane {
            table: root.table
            title: root.sheets[root.sheetIndex].label
        }
    }
}
