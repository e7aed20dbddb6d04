import QtQuick
import Velmora

// One label/value line: the label in capitals (11 px semi-bold, textMuted), 4 px
// below it the value (15 px, line height 1.35) with its first letter capitalised.
Item {
    id: row

    property string label
    property string value

    width: parent ? parent.width : implicitWidth
    implicitWidth: 320
    implicitHeight: column.implicitHeight + 24

    Column {
        id: column
        x: 16
        y: 12
        width: row.width - 32
        spacing: 4
        Text {
            width: parent.width
            text: ListText.upper(row.label)
            color: AppTheme.textMuted
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(11)
            font.weight: Font.DemiBold
            font.letterSpacing: 0.3
            elide: Text.ElideRight
        }
        Text {
            objectName: "detailValue"
            width: parent.width
            text: ListText.capitalizeFirst(row.value)
            color: AppTheme.textPrimary
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(15)
            lineHeight: 1.35
            wrapMode: Text.Wrap
        }
    }
}
