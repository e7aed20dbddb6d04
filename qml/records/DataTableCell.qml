import QtQuick
import Velmora

// One grid cell: one line, cut with an ellipsis, 13 pt; semi-bold primaryStrong on the
// selected row.
Text {
    property bool selected: false

    height: parent ? parent.height : 40
    verticalAlignment: Text.AlignVCenter
    elide: Text.ElideRight
    maximumLineCount: 1
    color: selected ? AppTheme.primaryStrong : AppTheme.textPrimary
    font.family: AppTheme.textFont
    font.pointSize: AppTheme.pt(13)
    font.weight: selected ? Font.DemiBold : Font.Normal
}
