import QtQuick
import QtQuick.Controls
import QtTest
import Velmora

// What an officer meets using the screens from the keyboard and through dialogs: typing
// is not thrown away unasked, dialog buttons answer Enter and Space, Tab reaches what is
// on screen (the grid's headings included, not its rows out of sight), the calendar shows
// where the keyboard is, notices are seen over open dialogs, and dialogs stay readable.
Item {
    id: root
    width: 1366
    height: 768

    Component {
        id: formComponent
        FormView { anchors.fill: parent; table: "co_so"; title: "Cơ sở" }
    }
    Component {
        id: gridComponent
        DesktopDataTable { width: 900; height: 420; table: "nk_thuong_tru" }
    }
    Component {
        id: paneComponent
        DesktopMasterDetailPane { anchors.fill: parent; table: "co_so"; title: "Cơ sở" }
    }
    Component {
        id: screenComponent
        DesktopQuanLyScreen { anchors.fill: parent; focus: true }
    }
    Component {
        id: shellComponent
        DesktopShell { anchors.fill: parent; focus: true }
    }
    Component {
        id: previewStack
        StackView {
            anchors.fill: parent
            focus: true
            initialItem: PrintPreviewScreen { docxBytes: "PK"; documentTitle: "Giấy mời" }
        }
    }
    Component { id: pickerComponent; DatePickerDialog {} }
    Component {
        id: confirmComponent
        ConfirmDialog { title: "Xoá bản ghi?"; actionText: "Xoá" }
    }
    Component {
        id: noticeUnderDialog
        Item {
            anchors.fill: parent
            property alias dialog: dialog
            property alias notices: notices
            NoticeOverlay { id: notices }
            AppDialog { id: dialog; title: "Thêm khách thuê"; height: 300 }
        }
    }
    // A progress dialog declared inside a small menu button, as the Excel menu has it.
    Component {
        id: smallOwner
        Item {
            width: 40
            height: 40
            property alias progress: progress
            ProgressDialog { id: progress; title: "Xuất Excel"; done: 3; total: 10 }
        }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    TestCase {
        name: "KeyboardAndDialogs"
        when: windowShown

        function cleanup() {
            testSupport.signOut()
            testSupport.useRealPrintPreview()
            NoticeService.hide()
        }

        // Every item under item (depth first) with this object name.
        function collect(item, name) {
            let found = item.objectName === name ? [item] : []
            for (let i = 0; i < item.children.length; ++i)
                found = found.concat(collect(item.children[i], name))
            return found
        }

        function spy(target, signalName) {
            return createTemporaryObject(spyComponent, root, { target: target, signalName: signalName })
        }

        function field(form, column) {
            const fields = findChild(form, "fields")
            for (let i = 0; i < fields.count; ++i)
                if (fields.itemAt(i).column === column)
                    return fields.itemAt(i)
            return null
        }

        function openForm() {
            const form = createTemporaryObject(formComponent, root)
            tryVerify(() => !form.viewModel.loading)
            return form
        }

        // Escape (or "Huỷ") on a form with typing asks with the house question; "Huỷ bỏ"
        // keeps the typing, the red action throws it away. An untouched form just closes.
        function test_leavingAFormWithTypingAsksFirst() {
            let form = openForm()
            let cancelled = spy(form, "cancelled")
            tryVerify(() => field(form, "ID").input.activeFocus)
            keyClick(Qt.Key_Escape)
            compare(cancelled.count, 1)

            form = openForm()
            cancelled = spy(form, "cancelled")
            const name = field(form, "Tên cơ sở").input
            name.forceActiveFocus()
            keyClick("A")
            keyClick(Qt.Key_Escape)
            const dialog = findChild(form, "discardDialog")
            tryVerify(() => dialog.opened)
            verify(dialog.title.endsWith("?"))
            compare(findChild(dialog.footer, "cancelButton").text, "Huỷ bỏ")
            verify(findChild(dialog.footer, "actionButton").destructive)
            mouseClick(findChild(dialog.footer, "cancelButton"))
            tryVerify(() => !dialog.visible && name.activeFocus)
            compare(name.text, "A")
            compare(cancelled.count, 0)

            mouseClick(findChild(form, "cancelButton"))
            tryVerify(() => dialog.opened)
            mouseClick(findChild(dialog.footer, "actionButton"))
            compare(cancelled.count, 1)
        }

        // The "required" mark goes as soon as the field holds something.
        function test_aFilledFieldLosesItsRequiredMark() {
            const form = openForm()
            const name = field(form, "Tên cơ sở")
            mouseClick(findChild(form, "saveButton"))
            const message = findChild(name, "fieldError")
            verify(message.visible)
            tryVerify(() => name.input.activeFocus)
            keyClick("Q")
            verify(!message.visible)
        }

        // Tab, then Enter or Space, answers a dialog from the keyboard.
        function test_dialogButtonsAnswerEnterAndSpace_data() {
            return [
                { tag: "Enter on the action", tabs: 2, key: Qt.Key_Return, accepted: true },
                { tag: "Space on the action", tabs: 2, key: Qt.Key_Space, accepted: true },
                { tag: "Enter on Huỷ bỏ", tabs: 1, key: Qt.Key_Return, accepted: false },
                { tag: "Space on Huỷ bỏ", tabs: 1, key: Qt.Key_Space, accepted: false },
            ]
        }
        function test_dialogButtonsAnswerEnterAndSpace(data) {
            const dialog = createTemporaryObject(confirmComponent, root)
            const accepted = spy(dialog, "accepted")
            const rejected = spy(dialog, "rejected")
            dialog.open()
            tryVerify(() => dialog.opened)
            const target = findChild(dialog.footer, data.accepted ? "actionButton" : "cancelButton")
            for (let i = 0; i < data.tabs; ++i)
                keyClick(Qt.Key_Tab)
            verify(target.activeFocus)
            keyClick(data.key)
            tryVerify(() => !dialog.visible)
            compare(accepted.count, data.accepted ? 1 : 0)
            compare(rejected.count, data.accepted ? 0 : 1)
        }

        // Enter on the account block opens its menu, and Enter on an entry chooses it.
        function test_accountBlockOpensWithEnter() {
            compare(testSupport.signInAs("admin"), "")
            const shell = createTemporaryObject(shellComponent, root)
            const button = findChild(shell.accountBlock, "accountButton")
            button.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            const menu = shell.accountBlock.menu
            tryVerify(() => menu.opened)
            const entry = findChild(menu.contentItem, "menu_manage_accounts")
            entry.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            tryVerify(() => shell.depth === 2 && !shell.busy)
            compare(shell.currentItem.objectName, "manageAccountsScreen")
        }

        // The management screen opens with the keyboard in the search field.
        function test_recordsScreenFocusesItsSearch() {
            const screen = createTemporaryObject(screenComponent, root)
            let search = null
            tryVerify(() => {
                search = findChild(screen, "tableSearch")
                return search && search.activeFocus
            }, 10000)
            keyClick("A")
            compare(search.text, "A")
        }

        // Tab walks the grid's headings (Enter sorts) and the buttons of rows on screen,
        // never the buttons of rows made ahead of the scroll but out of sight.
        function test_tabReachesHeadingsAndOnlyVisibleRows() {
            const records = []
            for (let i = 1; i <= 40; ++i)
                records.push({ "Họ Tên": "Người " + (i < 10 ? "0" : "") + i })
            const grid = createTemporaryObject(gridComponent, root,
                                               { rows: testSupport.recordRows("nk_thuong_tru", records),
                                                 focus: true })
            grid.model.pageSizeIndex = grid.model.pageSizeItems.length - 1 // everything on one page
            const list = findChild(grid, "tableRows")
            tryVerify(() => list.count === 40)
            const search = findChild(grid, "tableSearch")
            search.forceActiveFocus(Qt.TabFocusReason)

            let headings = 0
            let buttons = 0
            for (let step = 0; step < 400; ++step) {
                keyClick(Qt.Key_Tab)
                const item = grid.Window.activeFocusItem
                if (!item || item === search)
                    break
                if (item.objectName.startsWith("header:"))
                    ++headings
                if (["view", "edit", "delete"].indexOf(item.objectName) >= 0) {
                    ++buttons
                    const at = item.mapToItem(list, 0, item.height / 2)
                    verify(at.y > 38 && at.y < list.height,
                           "a row button out of sight took the keyboard at y " + at.y)
                    const x = item.mapToItem(list, 0, 0).x
                    verify(x >= 0 && x + item.width <= list.width, "a row button off to the side")
                }
            }
            verify(headings >= grid.model.headers.length, "headings reached: " + headings)
            verify(buttons > 0 && buttons < 40 * 3, "row buttons reached: " + buttons)

            // Down goes on to the rows out of sight, each brought into view.
            list.positionViewAtBeginning()
            list.itemAtIndex(0).actionButton("edit").forceActiveFocus(Qt.TabFocusReason)
            for (let i = 0; i < 20; ++i)
                keyClick(Qt.Key_Down)
            const edit = grid.Window.activeFocusItem
            compare(edit.objectName, "edit")
            compare(edit.parent.parent.parent.index, 20)
            const at = edit.mapToItem(list, 0, edit.height / 2)
            verify(at.y > 38 && at.y < list.height, "row 21 out of sight at y " + at.y)

            const heading = findChild(grid, "header:0")
            heading.forceActiveFocus(Qt.TabFocusReason)
            verify(findChild(heading, "headingFocusRing").visible)
            keyClick(Qt.Key_Return)
            compare(grid.model.sortColumnIndex, 1)
            keyClick(Qt.Key_Space)
            compare(grid.model.sortAscending, false)
        }

        // The calendar rings the day the arrow keys move.
        function test_datePickerShowsTheKeyboardDay() {
            const picker = createTemporaryObject(pickerComponent, root)
            picker.openFor("1900-01-01", "2026-12-15", "2000-01-10")
            tryCompare(picker, "opened", true)
            const rings = () => collect(picker.contentItem, "dayFocusRing")
                                .filter(ring => ring.visible).map(ring => ring.parent.model.day)
            tryVerify(() => rings().length === 1)
            compare(rings()[0], 10)
            keyClick(Qt.Key_Right)
            tryVerify(() => rings().length === 1 && rings()[0] === 11)
            keyClick(Qt.Key_Escape)
        }

        // Tab in the print preview goes round the zoom buttons and the pages, not only
        // the back arrow.
        function test_printPreviewTabCycles() {
            compare(testSupport.signInAs("canbo.ha"), "")
            testSupport.answerPrintPreview(2, "")
            const stack = createTemporaryObject(previewStack, root)
            const screen = stack.currentItem
            tryVerify(() => screen.viewModel.showsPages, 10000)
            tryVerify(() => findChild(screen, "pdfPages").activeFocus)
            const reached = {}
            for (let i = 0; i < 8; ++i) {
                keyClick(Qt.Key_Tab)
                const item = screen.Window.activeFocusItem
                reached[item ? (item.objectName || item.toString()) : "none"] = true
            }
            verify(reached["zoomInButton"], JSON.stringify(Object.keys(reached)))
            verify(reached["zoomOutButton"], JSON.stringify(Object.keys(reached)))
            verify(reached["pdfPages"], JSON.stringify(Object.keys(reached)))
        }

        // The record shown on the right can be closed with its own button.
        function test_detailPaneCloses() {
            const id = testSupport.insertRecord("co_so", { "Tên cơ sở": "Tiệm vàng Kim Long" })
            const pane = createTemporaryObject(paneComponent, root)
            tryVerify(() => !pane.vm._loading, 10000)
            pane.vm._selectRow(id)
            let close = null
            tryVerify(() => {
                close = findChild(pane, "closeButton")
                return close && close.visible
            })
            compare(close.Accessible.name, "Đóng")
            mouseClick(close)
            tryVerify(() => !pane.rightOpen)
        }

        // A notice raised while a dialog is open is drawn over the dialog's dimming.
        function test_noticeShowsAboveAnOpenDialog() {
            const scene = createTemporaryObject(noticeUnderDialog, root)
            scene.dialog.open()
            tryVerify(() => scene.dialog.opened)
            NoticeService.show("Không đọc được dữ liệu từ mã QR này.", 60000)
            const notice = findChild(scene.notices, "notice")
            verify(notice)
            tryVerify(() => notice.opacity === 1 && notice.y === notice.parent.height - notice.height - 24)
            wait(50)
            const corner = notice.mapToItem(root, 4, notice.height / 2)
            const image = grabImage(root)
            const seen = image.pixel(corner.x, corner.y)
            const drawn = AppTheme.textPrimary
            fuzzyCompare(seen.r, drawn.r, 0.02)
            fuzzyCompare(seen.g, drawn.g, 0.02)
            fuzzyCompare(seen.b, drawn.b, 0.02)
        }

        // A dialog takes its width from the window, not from the small item declaring it.
        function test_progressDialogKeepsItsWidth() {
            const owner = createTemporaryObject(smallOwner, root)
            owner.progress.open()
            tryVerify(() => owner.progress.opened)
            verify(owner.progress.width >= 400, "width " + owner.progress.width)
            const count = findChild(owner.progress.contentItem, "progressCount")
            compare(count.text, "3 / 10")
            verify(count.width <= owner.progress.availableWidth)
            owner.progress.running = false
            owner.progress.close()
        }
    }
}
