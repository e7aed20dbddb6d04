import QtQuick
import Velmora

// A card of filled-in values: one column, or two of equal width 24 px apart once the card
// is 480 px wide and holds more than one cell (first, third, … on the left).
Rectangle {
    id: card

    // [{key, value}] in order.
    property var cells: []
    readonly property var columns: DetailLayout.columns(cells, width)

    implicitHeight: row.implicitHeight + 8
    radius: 10
    color: AppTheme.surface
    border.color: AppTheme.border
    border.width: 1

    Row {
        id: row
        objectName: "cardColumns"
        x: 16
        y: 4
        width: card.width - 32
        spacing: 24

        Repeater {
            model: card.columns
            Column {
                id: cellColumn
                required property var modelData
                width: (row.width - row.spacing * (card.columns.length - 1)) / card.columns.length
                Repeater {
                    model: cellColumn.modelData
                    DetailFieldCell {
                        required property var modelData
                        width: cellColumn.width
                        key: modelData.key
                        value: modelData.value
                    }
                }
            }
        }
    }
}
