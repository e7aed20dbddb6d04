import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Templates as T
import Velmora

// Section I of the statistics: the eight figure boxes and, when the report template is
// there, the report buttons and the template's colour legend.
Rectangle {
    id: card
    objectName: "sectionICard"

    property NhanKhauStatsViewModel viewModel
    readonly property bool busy: viewModel ? viewModel.busy : false
    readonly property alias firstButton: ct12Button

    implicitHeight: column.implicitHeight + 40
    radius: 14
    color: AppTheme.surface
    border.width: 1
    border.color: AppTheme.alpha(AppTheme.divider, 0.6)

    SoftShadow { radius: card.radius }

    // An outlined button with an icon; a spinner takes the icon's place while busy.
    component ReportButton: T.Button {
        id: button
        property string iconName
        property bool busy: false

        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: 40
        leftPadding: 12
        rightPadding: 14
        font.family: AppTheme.textFont
        font.pointSize: AppTheme.pt(13)
        font.weight: Font.DemiBold
        font.capitalization: Font.MixedCase
        opacity: enabled ? 1 : 0.55
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()

        contentItem: Row {
            spacing: 8
            Item {
                width: 18
                height: 18
                anchors.verticalCenter: parent.verticalCenter
                Icon {
                    anchors.centerIn: parent
                    visible: !button.busy
                    name: button.iconName
                    size: 18
                    color: AppTheme.primary
                }
                BusyIndicator {
                    objectName: "busySpinner"
                    anchors.fill: parent
                    padding: 0
                    visible: button.busy
                    running: button.busy
                    Material.accent: AppTheme.primary
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                font: button.font
                color: AppTheme.textPrimary
            }
        }
        background: Rectangle {
            radius: 10
            color: button.hovered ? AppTheme.alpha(AppTheme.primary, button.down ? 0.14 : 0.07)
                                  : "transparent"
            border.width: 1
            border.color: AppTheme.border
            FocusRing { control: button; shapeRadius: 10 }
        }
    }

    Column {
        id: column
        x: 20
        y: 20
        width: card.width - 40
        spacing: 16

        Text {
            width: parent.width
            text: ListText.upper(card.viewModel ? card.viewModel.sectionITitle : "")
            color: AppTheme.textPrimary
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(13.5)
            font.weight: Font.Bold
            font.letterSpacing: 0.4
            elide: Text.ElideRight
        }

        Grid {
            id: boxes
            objectName: "statBoxes"
            width: parent.width
            readonly property int perRow: width >= 880 ? 4 : (width >= 420 ? 2 : 1)
            columns: perRow
            spacing: 12
            Repeater {
                model: card.viewModel ? card.viewModel.sectionI : []
                StatBox {
                    required property var modelData
                    width: (boxes.width - (boxes.perRow - 1) * boxes.spacing) / boxes.perRow
                    caption: modelData.caption
                    value: modelData.value
                }
            }
        }

        Flow {
            objectName: "reportButtons"
            width: parent.width
            spacing: 10
            visible: card.viewModel && card.viewModel.templateAvailable
            ReportButton {
                id: ct12Button
                objectName: "ct12Button"
                text: "Nhập CT12"
                iconName: "edit_note"
                enabled: !card.busy
                onClicked: card.viewModel.openCt12()
            }
            ReportButton {
                objectName: "kv8Button"
                text: "Nhập KV8"
                iconName: "edit_note"
                enabled: !card.busy
                onClicked: card.viewModel.openKv8()
            }
            ReportButton {
                objectName: "quickExportButton"
                text: "Xuất nhanh (giá trị đã lưu)"
                iconName: "bolt"
                busy: card.busy
                enabled: !card.busy
                onClicked: card.viewModel.quickExport()
            }
            ReportButton {
                objectName: "blankFormButton"
                text: "Tải biểu mẫu trống"
                iconName: "download"
                enabled: !card.busy
                onClicked: card.viewModel.downloadTemplate()
            }
        }

        Text {
            objectName: "legend"
            width: parent.width
            visible: card.viewModel && card.viewModel.templateAvailable
            text: card.viewModel ? card.viewModel.legendHtml : ""
            textFormat: Text.RichText
            wrapMode: Text.Wrap
            color: AppTheme.textSecondary
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(12.5)
            lineHeight: 1.25
        }
    }
}
