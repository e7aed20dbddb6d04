import QtQuick
import Velmora

// A card of rows: surface, corner radius 14, a 1 px divider outline at 60 %, the rows
// stacked at full width, and between two rows (never after the last) a hairline (0.7 px,
// at least one device pixel) that starts 56 px in, after a leading icon.
Item {
    id: card

    default property alias rows: column.data
    property real margin: 16
    // The rows that take space (a Repeater among them takes none).
    readonly property var shownRows: {
        const rows = []
        for (let i = 0; i < column.visibleChildren.length; ++i) {
            const row = column.visibleChildren[i]
            if (row.height > 0)
                rows.push(row)
        }
        return rows
    }
    readonly property int hairlineCount: Math.max(0, shownRows.length - 1)

    implicitHeight: column.implicitHeight

    Rectangle {
        id: frame
        x: card.margin
        width: card.width - 2 * card.margin
        height: column.implicitHeight
        radius: 14
        color: AppTheme.surface
        clip: true

        Column {
            id: column
            width: parent.width
        }

        Repeater {
            model: card.hairlineCount
            Rectangle {
                objectName: "hairline"
                required property int index
                readonly property Item above: card.shownRows[index] ?? null
                // The 0.7 px line, but never thinner than one device pixel and on a pixel
                // row, or it rounds away at 100 % scale.
                readonly property real ratio: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
                x: 56
                y: above ? Math.round((above.y + above.height - height / 2) * ratio) / ratio : 0
                width: frame.width - 56
                height: Math.max(1, Math.round(0.7 * ratio)) / ratio
                color: AppTheme.divider
            }
        }

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "transparent"
            border.width: 1
            border.color: AppTheme.alpha(AppTheme.divider, 0.6)
        }
    }
}
