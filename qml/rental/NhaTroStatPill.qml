import QtQuick
import QtQuick.Layouts
import Velmora

// One of the rooms screen's figures: a large value over a small caption, both in the
// figure's colour, on a pale tint of it.
Rectangle {
    id: pill

    property string value
    property string caption
    property color tint: AppTheme.primary

    implicitHeight: column.implicitHeight + 24
    radius: 14
    color: AppTheme.alpha(tint, 0.1)
    border.width: 1
    border.color: AppTheme.alpha(tint, 0.25)

    Column {
        id: column
        x: 14
        y: 12
        width: pill.width - 28
        spacing: 2
        Text {
            objectName: "pillValue"
            width: parent.width
            text: pill.value
            color: pill.tint
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(24)
            font.weight: Font.Bold
        }
        Text {
            objectName: "pillCaption"
            width: parent.width
            text: pill.caption
            color: pill.tint
            elide: Text.ElideRight
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(12.5)
            font.weight: Font.DemiBold
        }
    }
}
