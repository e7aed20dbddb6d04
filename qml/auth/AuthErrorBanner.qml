import QtQuick
import QtQuick.Layouts
import Velmora

// The error box at the top of a form: pale red, a light red 1 px border, corner radius
// 8, dark red 13 px text, 14 px of space below it.
Item {
    id: banner

    property string message

    visible: message.length > 0
    Layout.fillWidth: true
    implicitWidth: 300
    // The column's own 12 px spacing plus this margin make the 14 px below the box.
    implicitHeight: visible ? box.height : 0
    Layout.bottomMargin: visible ? 2 : 0

    Rectangle {
        id: box
        width: banner.width
        height: label.implicitHeight + 24
        radius: 8
        color: "#FEF2F2"
        border.width: 1
        border.color: "#FECACA"
        Text {
            id: label
            objectName: "bannerText"
            x: 12
            y: 12
            width: box.width - 24
            text: banner.message
            color: "#991B1B"
            wrapMode: Text.Wrap
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(13)
        }
    }
}
