import QtQuick
import QtTest
import Velmora

Item {
    id: root
    width: 1366
    height: 768

    Component {
        id: gridComponent
        DesktopDataTable {
            width: 1300
            height: 700
            table: "nk_thuong_tru"
            showLapHoSoXoa: true
        }
    }
    Component { id: pickerComponent; DatePickerDialog {} }

    SignalSpy { id: editSpy; signalName: "editRequested" }
    SignalSpy { id: pickedSpy; signalName: "picked" }
    SignalSpy { id: cancelledSpy; signalName: "cancelled" }

    TestCase {
        id: testCase
        name: "DesktopDataTable"
        when: windowShown

        function residents(count, extra) {
            const records = []
            for (let i = 1; i <= count; ++i) {
                const record = { "Họ Tên": "Người " + (i < 10 ? "0" : "") + i,
                                 "Khu phố": i % 2 ? "KP1" : "KP2" }
                if (extra && extra[i]) Object.assign(record, extra[i])
                records.push(record)
            }
            return records
        }

        function makeGrid(records) {
            const grid = createTemporaryObject(gridComponent, root,
                                               { rows: testSupport.recordRows("nk_thuong_tru", records),
                                                 focus: true })
            verify(grid)
            return grid
        }

        function shownRows(grid) {
            const list = findChild(grid, "tableRows")
            return list.visible ? list.count : 0
        }

        function typeText(text) {
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function cleanup() { testSupport.useRealDatePicker() }

        function test_searchNarrowsThePage() {
            const grid = makeGrid(residents(8, { 3: { "Dân tộc": "Tày" }, 6: { "Dân tộc": "Tày" } }))
            compare(shownRows(grid), 5)
            const search = findChild(grid, "tableSearch")
            verify(search.activeFocus)
            typeText("TAY")
            tryCompare(grid.model, "visibleCount", 0) // "tay" is not "tày"
            keyClick(Qt.Key_Backspace); keyClick(Qt.Key_Backspace); keyClick(Qt.Key_Backspace)
            search.text = "Tày"
            search.textEdited()
            compare(shownRows(grid), 2)
            compare(findChild(grid, "pagerLabel").visible, false)
            search.text = "không có"
            search.textEdited()
            compare(shownRows(grid), 0)
            const empty = findChild(grid, "tableEmpty")
            verify(empty.visible)
            compare(empty.message, "Không tìm thấy kết quả phù hợp.")
        }

        // The first page's cells fit their columns as soon as the grid is made with its rows,
        // before any page change or later listing measures them again.
        function test_columnsFitTheFirstPageAtOnce() {
            const grid = makeGrid(residents(3, {
                2: { "Họ Tên": "Nguyễn Thị Phương Thảo", "Số Căn Cước/Số ĐDCN": "079078900123",
                     "Địa chỉ thường trú": "123/45 Đường Lê Văn Sỹ, Phường 13" } }))
            const list = findChild(grid, "tableRows")
            tryVerify(() => list.itemAtIndex(1) !== null)
            const row = list.itemAtIndex(1)
            for (const name of ["cell_0", "cell_2", "cell_3"]) {
                const cell = findChild(row, name)
                verify(cell, name)
                verify(cell.text.length > 0, name)
                verify(cell.implicitWidth <= cell.width + 0.5,
                       name + ": " + cell.text + " needs " + cell.implicitWidth + ", has " + cell.width)
                verify(!cell.truncated, name)
            }
        }

        function test_emptyTable() {
            const grid = makeGrid([])
            compare(findChild(grid, "tableEmpty").message, "Chưa có bản ghi nào.")
            compare(findChild(grid, "nextPage").visible, false)
        }

        function test_filterBadgeCounts() {
            const grid = makeGrid(residents(6, { 1: { "Ngày sinh": "15/06/1990" } }))
            const badge = findChild(grid, "filterBadge")
            compare(badge.visible, false)
            mouseClick(findChild(grid, "filterButton"))
            tryCompare(grid.filterPanel, "opened", true)
            const panel = grid.filterPanel.contentItem
            const combo = findChild(panel, "filter:Khu phố")
            verify(combo)
            compare(combo.model[0], "Tất cả")
            combo.forceActiveFocus()
            keyClick(Qt.Key_Down) // KP1
            compare(grid.model.activeFilterCount, 1)
            compare(grid.model.visibleCount, 3)
            verify(badge.visible)

            testSupport.answerDatePicker("1990-06-15")
            mouseClick(findChild(panel, "dobFrom"))
            compare(grid.model.dobFromText, "15/06/1990")
            compare(grid.model.activeFilterCount, 2)
            compare(grid.model.visibleCount, 1)

            // A cancelled picker keeps the bound.
            testSupport.answerDatePicker("")
            mouseClick(findChild(panel, "dobFrom"))
            compare(grid.model.dobFromText, "15/06/1990")

            mouseClick(findChild(panel, "clearAllFilters"))
            compare(grid.model.activeFilterCount, 0)
            compare(badge.visible, false)
            compare(grid.model.visibleCount, 6)
        }

        function test_pager() {
            const grid = makeGrid(residents(11))
            const label = findChild(grid, "pagerLabel")
            compare(label.text, "Trang 1/3 (11 bản ghi)")
            compare(findChild(grid, "firstPage").enabled, false)
            compare(findChild(grid, "previousPage").enabled, false)
            mouseClick(findChild(grid, "nextPage"))
            compare(label.text, "Trang 2/3 (11 bản ghi)")
            mouseClick(findChild(grid, "lastPage"))
            compare(label.text, "Trang 3/3 (11 bản ghi)")
            compare(shownRows(grid), 1)
            compare(findChild(grid, "nextPage").enabled, false)
            mouseClick(findChild(grid, "previousPage"))
            mouseClick(findChild(grid, "firstPage"))
            compare(label.text, "Trang 1/3 (11 bản ghi)")

            const pageSize = findChild(grid, "pageSize")
            pageSize.forceActiveFocus()
            keyClick(Qt.Key_End) // "Tất cả"
            compare(shownRows(grid), 11)
            compare(label.visible, false)
        }

        function test_rowActions() {
            const grid = makeGrid(residents(2, { 2: { "Lập hồ sơ xoá": "X" } }))
            editSpy.target = grid
            editSpy.clear()
            const list = findChild(grid, "tableRows")
            tryVerify(() => list.itemAtIndex(1) !== null)
            const second = list.itemAtIndex(1)
            const mark = findChild(second, "mark")
            verify(mark.visible)
            compare(mark.tooltip, "Bỏ đánh dấu lập hồ sơ xoá")
            compare(findChild(list.itemAtIndex(0), "mark").tooltip, "Đánh dấu lập hồ sơ xoá")
            mouseClick(findChild(second, "edit"))
            compare(editSpy.count, 1)
            compare(editSpy.signalArguments[0][0], second.rowId)
        }

        // The calendar popup itself: arrows move the day, Enter picks, Escape cancels.
        function test_datePickerDialogKeys() {
            const picker = createTemporaryObject(pickerComponent, root)
            pickedSpy.target = picker
            cancelledSpy.target = picker
            pickedSpy.clear()
            cancelledSpy.clear()

            picker.openFor("1900-01-01", "2026-12-15", "2000-01-01")
            tryCompare(picker, "opened", true)
            keyClick(Qt.Key_Right)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_PageDown)
            keyClick(Qt.Key_Return)
            compare(pickedSpy.count, 1)
            compare(Array.from(pickedSpy.signalArguments[0]), [2000, 2, 9])
            compare(cancelledSpy.count, 0)

            // Never before the first date.
            picker.openFor("1900-01-01", "2026-12-15", "1900-01-03")
            tryCompare(picker, "opened", true)
            keyClick(Qt.Key_Up)
            keyClick(Qt.Key_Enter)
            compare(Array.from(pickedSpy.signalArguments[1]), [1900, 1, 1])

            picker.openFor("1900-01-01", "2026-12-15", "2000-01-01")
            tryCompare(picker, "opened", true)
            keyClick(Qt.Key_Escape)
            compare(cancelledSpy.count, 1)
            compare(pickedSpy.count, 2)
        }
    }
}
