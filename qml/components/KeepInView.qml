import QtQuick

// Keeps what has the keyboard in sight inside a Flickable: when Tab reaches an item above
// or below the visible part, the content scrolls just enough to show it, with a margin.
// Put it inside the Flickable. A screen that wants more than the focused item shown (a
// field with its label and error line) turns followFocus off and calls reveal() itself.
Item {
    id: keeper

    required property Flickable flickable
    property bool followFocus: true
    property real margin: 12

    function reveal(item) {
        const view = keeper.flickable
        const top = item.mapToItem(view.contentItem, 0, 0).y - keeper.margin
        const bottom = top + item.height + 2 * keeper.margin
        if (top < view.contentY)
            view.contentY = Math.max(0, top)
        else if (bottom > view.contentY + view.height)
            view.contentY = Math.min(bottom - view.height,
                                     Math.max(0, view.contentHeight - view.height))
    }

    Connections {
        target: keeper.followFocus ? keeper.Window.window : null
        function onActiveFocusItemChanged() {
            const item = keeper.Window.activeFocusItem
            for (let up = item; up; up = up.parent) {
                if (up === keeper.flickable.contentItem) {
                    keeper.reveal(item)
                    return
                }
            }
        }
    }
}
