import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// One template of a bulk form: a header with its label and how many blanks remain, and
// its preview while open.
Rectangle {
    id: panel

    property var vm: null
    // Fixed for the panel's life; `entry` is refreshed on every keystroke.
    property string entryId
    // {id, label, missing, missingText, complete} from the form.
    property var entry: ({})
    readonly property bool open: vm !== null && vm.expandedEntry === entryId

    implicitHeight: column.implicitHeight
    radius: 14
    color: AppTheme.surface
    border.width: 1
    border.color: AppTheme.alpha(AppTheme.divider, 0.6)
    clip: true

    Column {
        id: column
        width: parent.width

        ItemDelegate {
            id: header
            objectName: "panelHeader"
            width: parent.width
            height: 52
            focusPolicy: Qt.StrongFocus
            onClicked: panel.vm.toggleEntry(panel.entryId)
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            background: Rectangle {
                radius: 14
                color: header.hovered ? AppTheme.surfaceMuted : "transparent"
                FocusRing { control: header; shapeRadius: 14 }
            }
            contentItem: RowLayout {
                spacing: 8
                Icon {
                    name: panel.open ? "expand_more" : "chevron_right"
                    size: 22
                    color: AppTheme.textSecondary
                }
                Text {
                    Layout.fillWidth: true
                    text: panel.entry.label ?? ""
                    elide: Text.ElideRight
                    color: AppTheme.textPrimary
                    font.family: AppTheme.textFont
                    font.pointSize: AppTheme.pt(15)
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "missingText"
                    text: panel.entry.missingText ?? ""
                    color: panel.entry.complete ? AppTheme.success : AppTheme.textMuted
                    font.family: AppTheme.textFont
                    font.pointSize: AppTheme.pt(13)
                    font.weight: panel.entry.complete ? Font.DemiBold : Font.Normal
                }
            }
        }

        Loader {
            width: parent.width
            active: panel.open
            visible: active
            sourceComponent: Item {
                implicitHeight: flowView.implicitHeight + 32
                DocFlowView {
                    id: flowView
                    x: 20
                    y: 8
                    width: parent.width - 40
                    vm: panel.vm
                    entryId: panel.entryId
                }
            }
        }
    }
}
