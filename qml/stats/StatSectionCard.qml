import QtQuick
import Velmora

// One breakdown of the statistics: its title in capitals, then a line per label with
// its count (and share), a thin bar behind each line scaled to the card's largest
// count; the age bands also read as a small column chart above their lines.
Rectangle {
    id: card

    property string title
    property var lines: []
    property string emptyText
    property bool chart: false

    implicitHeight: column.implicitHeight + 32
    radius: 14
    color: AppTheme.surface
    border.width: 1
    border.color: AppTheme.alpha(AppTheme.divider, 0.6)

    SoftShadow { radius: card.radius }

    Column {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 6

        Text {
            objectName: "cardTitle"
            width: parent.width
            bottomPadding: 6
            text: ListText.upper(card.title)
            color: AppTheme.textPrimary
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(12.5)
            font.weight: Font.Bold
            font.letterSpacing: 0.4
            elide: Text.ElideRight
        }

        // Columns of the age bands, tallest = largest count.
        Row {
            id: columns
            objectName: "ageChart"
            visible: card.chart && card.lines.length > 0
            width: parent.width
            height: visible ? 96 : 0
            spacing: 6
            readonly property real barWidth: card.lines.length > 0
                ? (width - (card.lines.length - 1) * spacing) / card.lines.length : 0
            Repeater {
                model: card.chart ? card.lines : []
                Item {
                    required property var modelData
                    width: columns.barWidth
                    height: columns.height
                    Rectangle {
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 18
                        width: parent.width
                        height: Math.max(modelData.count > 0 ? 2 : 0,
                                         (parent.height - 34) * modelData.proportion)
                        radius: 4
                        color: AppTheme.alpha(AppTheme.primary, 0.75)
                    }
                    Text {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: modelData.count
                        color: AppTheme.textMuted
                        font.family: AppTheme.textFont
                        font.pointSize: AppTheme.pt(10.5)
                        elide: Text.ElideRight
                    }
                }
            }
        }

        Text {
            objectName: "emptyText"
            visible: card.emptyText.length > 0
            width: parent.width
            text: card.emptyText
            color: AppTheme.textMuted
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(13)
            font.italic: true
        }

        Repeater {
            model: card.lines
            Item {
                id: line
                objectName: "statLine"
                required property var modelData
                width: column.width
                height: 28

                Rectangle {
                    objectName: "statBar"
                    anchors.verticalCenter: parent.verticalCenter
                    width: line.width * line.modelData.proportion
                    height: parent.height - 4
                    radius: 6
                    color: AppTheme.alpha(AppTheme.primary, AppTheme.dark ? 0.22 : 0.12)
                }
                Text {
                    id: count
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: line.modelData.share.length > 0
                          ? line.modelData.count + "  ·  " + line.modelData.share
                          : line.modelData.count
                    color: AppTheme.textPrimary
                    font.family: AppTheme.textFont
                    font.pointSize: AppTheme.pt(13)
                    font.weight: Font.DemiBold
                }
                Text {
                    anchors.left: parent.left
                    anchors.leftMargin: 8
                    anchors.right: count.left
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: line.modelData.label
                    color: AppTheme.textSecondary
                    font.family: AppTheme.textFont
                    font.pointSize: AppTheme.pt(13)
                    elide: Text.ElideRight
                }
            }
        }
    }
}
