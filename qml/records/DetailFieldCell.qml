import QtQuick
import Velmora

// One value of a detail card: the column in capitals above the value, which can be
// selected and copied; a divider line under it.
Item {
    id: cell

    property string key
    property string value

    implicitHeight: column.implicitHeight + 20 + 1

    Column {
        id: column
        y: 10
        width: cell.width
        spacing: 4

        Text {
            width: parent.width
            text: ListText.upper(cell.key)
            color: AppTheme.textMuted
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(11)
            font.weight: Font.Bold
            font.letterSpacing: 0.4
            wrapMode: Text.Wrap
        }
        TextEdit {
            objectName: "cellValue"
            width: parent.width
            text: cell.value
            readOnly: true
            selectByMouse: true
            selectByKeyboard: true
            activeFocusOnPress: true
            wrapMode: TextEdit.Wrap
            color: AppTheme.textPrimary
            selectionColor: AppTheme.primary
            selectedTextColor: "#FFFFFF"
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(14)
            // TextEdit has no line height: 1.3 × the font's line is reached with spacing.
            topPadding: 0.15 * font.pixelSize
            bottomPadding: 0.15 * font.pixelSize
        }
    }

    Rectangle {
        width: cell.width
        height: 1
        y: cell.height - 1
        color: AppTheme.divider
    }
}
