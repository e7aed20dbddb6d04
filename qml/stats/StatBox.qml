import QtQuick
import Velmora

// One figure of section I: its caption in capitals above the value in large type.
Rectangle {
    id: box

    property string caption
    property int value

    implicitWidth: 160
    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: AppTheme.dark ? AppTheme.surfaceMuted : "#F8FAFC"
    border.width: 1
    border.color: AppTheme.border

    Column {
        id: column
        x: 14
        y: 12
        width: box.width - 28
        spacing: 4
        Text {
            objectName: "statCaption"
            width: parent.width
            text: ListText.upper(box.caption)
            color: AppTheme.textMuted
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(11.5)
            font.weight: Font.DemiBold
            font.letterSpacing: 0.4
            elide: Text.ElideRight
        }
        Text {
            objectName: "statValue"
            width: parent.width
            text: box.value
            color: AppTheme.textPrimary
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(26)
            font.weight: Font.Bold
            elide: Text.ElideRight
        }
    }
}
