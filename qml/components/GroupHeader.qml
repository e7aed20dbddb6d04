import QtQuick
import Velmora

// A section heading above a GroupCard: the title in capitals, 12.5 px semi-bold,
// letter spacing 0.4, textMuted; 20 px left and right, 22 px above, 8 px below.
Item {
    id: header

    property string title

    implicitWidth: label.implicitWidth + 40
    implicitHeight: label.implicitHeight + 30

    Text {
        id: label
        x: 20
        y: 22
        width: header.width - 40
        text: ListText.upper(header.title)
        color: AppTheme.textMuted
        font.family: AppTheme.textFont
        font.pointSize: AppTheme.pt(12.5)
        font.weight: Font.DemiBold
        font.letterSpacing: 0.4
        elide: Text.ElideRight
    }
}
