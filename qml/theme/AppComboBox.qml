import QtQuick
import QtQuick.Controls.Material
import QtQuick.Templates as T
import Velmora

// A drop-down in the filled look of AppTextField: surfaceMuted fill, corner radius 10,
// border outline, a small label above the value, primary outline while focused. Tinted
// (primarySoft fill, primary outline) while `tinted` says a value is chosen. Opens with
// Space, Enter or Alt+Down; the arrow keys change the value.
T.ComboBox {
    id: control

    property string label
    property bool tinted: false
    readonly property bool compact: label.length === 0

    implicitWidth: 176
    implicitHeight: compact ? 40 : 52
    leftPadding: 12
    rightPadding: 34
    font.family: AppTheme.textFont
    font.pointSize: AppTheme.pt(13.5)

    Keys.onReturnPressed: if (!popup.visible) popup.open()
    Keys.onEnterPressed: if (!popup.visible) popup.open()

    contentItem: Item {
        implicitHeight: column.implicitHeight
        Column {
            id: column
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            Text {
                visible: !control.compact
                width: parent.width
                text: control.label
                elide: Text.ElideRight
                color: control.activeFocus || control.tinted ? AppTheme.primary : AppTheme.textMuted
                font.family: AppTheme.textFont
                font.pointSize: AppTheme.pt(11.5)
                font.weight: control.activeFocus || control.tinted ? Font.DemiBold : Font.Normal
            }
            Text {
                width: parent.width
                text: control.displayText
                elide: Text.ElideRight
                color: control.tinted ? AppTheme.primaryStrong : AppTheme.textPrimary
                font: control.font
            }
        }
    }

    indicator: Icon {
        x: control.width - width - 8
        y: (control.height - height) / 2
        name: "arrow_drop_down"
        size: 22
        color: control.tinted ? AppTheme.primary : AppTheme.textMuted
    }

    background: Rectangle {
        radius: 10
        color: control.tinted ? AppTheme.primarySoft : AppTheme.surfaceMuted
        border.width: control.activeFocus ? 1.5 : 1
        border.color: control.activeFocus || control.tinted ? AppTheme.primary : AppTheme.border
    }

    delegate: T.ItemDelegate {
        id: item
        required property int index
        required property var modelData
        width: ListView.view ? ListView.view.width : implicitWidth
        implicitHeight: 36
        leftPadding: 12
        rightPadding: 12
        highlighted: control.highlightedIndex === index
        contentItem: Text {
            text: item.modelData
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            color: control.currentIndex === item.index ? AppTheme.primaryStrong : AppTheme.textPrimary
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(13.5)
            font.weight: control.currentIndex === item.index ? Font.DemiBold : Font.Normal
        }
        background: Rectangle {
            color: item.highlighted || item.hovered ? AppTheme.surfaceMuted : "transparent"
        }
    }

    popup: T.Popup {
        y: control.height + 4
        width: Math.max(control.width, 160)
        implicitHeight: Math.min(contentItem.implicitHeight + 12, 320)
        padding: 6
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            boundsBehavior: Flickable.StopAtBounds
            T.ScrollIndicator.vertical: ScrollIndicator {}
        }
        background: Rectangle {
            radius: 10
            color: AppTheme.surface
            border.color: AppTheme.border
            SoftShadow { radius: 10 }
        }
    }
}
