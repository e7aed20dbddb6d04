import QtQuick
import QtTest
import Velmora

Item {
    id: root
    width: 600
    height: 800

    Component {
        id: card
        GroupCard {
            property int rowCount: 1
            width: 500
            Repeater {
                model: rowCount
                NavRow { title: "Hàng " + index; icon: "person_outline" }
            }
        }
    }

    Component { id: errorView; ErrorView { width: 400; height: 300 } }
    Component { id: syncDot; SyncDot {} }
    Component { id: detailRow; DetailRow { width: 300 } }
    Component { id: navRow; NavRow { width: 300; title: "Tiêu đề" } }

    TestCase {
        name: "SharedListViews"
        when: windowShown

        function visibleHairlines(item) {
            let count = 0
            const walk = node => {
                for (let i = 0; i < node.children.length; ++i) {
                    const child = node.children[i]
                    if (child.objectName === "hairline" && child.visible)
                        ++count
                    walk(child)
                }
            }
            walk(item)
            return count
        }

        function test_hairlinesOnlyBetweenRows_data() {
            return [ { tag: "one row", rows: 1, lines: 0 }, { tag: "three rows", rows: 3, lines: 2 } ]
        }

        function test_hairlinesOnlyBetweenRows(data) {
            const item = createTemporaryObject(card, root, { rowCount: data.rows })
            waitForRendering(item)
            compare(visibleHairlines(item), data.lines)
        }

        function test_errorViewShowsRetryOnlyWithAnAction() {
            const without = createTemporaryObject(errorView, root, { message: "Lỗi: hỏng" })
            verify(!findChild(without, "retryButton").visible)
            let retried = false
            const withRetry = createTemporaryObject(errorView, root,
                                                    { message: "Lỗi: hỏng", retryAction: () => { retried = true } })
            const button = findChild(withRetry, "retryButton")
            verify(button.visible)
            compare(button.text, "Thử lại")
            mouseClick(button)
            verify(retried)
        }

        function test_syncedDotTakesNoSpace() {
            const synced = createTemporaryObject(syncDot, root, { synced: true })
            compare(synced.width, 0)
            verify(!synced.visible)
            const unsynced = createTemporaryObject(syncDot, root, { synced: false })
            compare(unsynced.width, 9)
            compare(unsynced.color, AppTheme.warning)
        }

        function test_detailRowCapitalisesTheFirstLetter_data() {
            return [
                { tag: "nam", value: "nam", shown: "Nam" },
                { tag: "đường", value: "đường", shown: "Đường" },
                { tag: "digit", value: "1a", shown: "1a" },
                { tag: "empty", value: "", shown: "" },
            ]
        }

        function test_detailRowCapitalisesTheFirstLetter(data) {
            const row = createTemporaryObject(detailRow, root, { label: "Giới tính", value: data.value })
            compare(findChild(row, "detailValue").text, data.shown)
        }

        function test_navRowWithoutActionIgnoresTaps() {
            const row = createTemporaryObject(navRow, root)
            let taps = 0
            row.tapped.connect(() => ++taps)
            mouseClick(row)
            compare(taps, 0)
            row.tappable = true
            mouseClick(row)
            compare(taps, 1)
        }
    }
}
