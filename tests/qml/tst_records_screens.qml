import QtQuick
import QtQuick.Controls
import QtTest
import Velmora

// The management screen and its panes offscreen against the real record store.
Item {
    id: root
    width: 1200
    height: 720

    Component {
        id: screenComponent
        DesktopQuanLyScreen { anchors.fill: parent }
    }

    TestCase {
        name: "RecordsScreens"
        when: windowShown

        function openScreen() {
            const screen = createTemporaryObject(screenComponent, root)
            verify(screen)
            return screen
        }

        function headerOf(pane) {
            return findChild(pane, "headerText").text
        }

        // The pane shown by the current tab once its listing arrived.
        function loadedPane(screen) {
            let pane = null
            tryVerify(() => {
                const content = screen.currentContent
                pane = content && content.objectName === "nhanKhauPane" ? content.pane : content
                return pane && pane.vm && !pane.vm._loading
            }, 10000)
            return pane
        }

        function chooseTab(screen, index) {
            mouseClick(findChild(screen, "tab_" + index))
            tryCompare(screen, "currentIndex", index)
        }

        function test_residentTabOpensOnThuongTru() {
            testSupport.insertRecord("nk_thuong_tru", { "Họ Tên": "Nguyễn Văn An" })
            const screen = openScreen()
            compare(screen.currentIndex, 0)
            compare(findChild(screen, "tab_0").text, "Nhân khẩu")
            compare(findChild(screen, "tab_4").text, "Biên bản")
            const pane = loadedPane(screen)
            compare(headerOf(pane), "Thường trú (" + testSupport.liveRecordCount("nk_thuong_tru") + ")")
            verify(screen.currentContent.sheetIndex === 0)
        }

        function test_switchingSheetsReloads() {
            const stayId = testSupport.insertRecord("nk_tam_tru", { "Họ tên": "Trần Thị Bình" })
            const screen = openScreen()
            const sheets = screen.currentContent
            mouseClick(findChild(sheets, "chip_nk_tam_tru"))
            let pane = loadedPane(screen)
            compare(pane.table, "nk_tam_tru")
            compare(headerOf(pane), "Tạm trú (" + testSupport.liveRecordCount("nk_tam_tru") + ")")
            pane.vm._selectRow(stayId)
            compare(pane.vm._mode, "view")

            // A record written elsewhere meanwhile shows after coming back, nothing open.
            mouseClick(findChild(sheets, "chip_nk_thuong_tru"))
            tryCompare(loadedPane(screen), "table", "nk_thuong_tru")
            testSupport.insertRecord("nk_tam_tru", { "Họ tên": "Lê Văn Cường" })
            mouseClick(findChild(sheets, "chip_nk_tam_tru"))
            pane = loadedPane(screen)
            compare(pane.vm._mode, "empty")
            compare(headerOf(pane), "Tạm trú (" + testSupport.liveRecordCount("nk_tam_tru") + ")")
        }

        function test_deleteAsksFirst_data() {
            return [
                { tag: "Huỷ bỏ keeps the record", answer: "cancel", kept: true },
                { tag: "Escape keeps the record", answer: "escape", kept: true },
                { tag: "Xoá deletes it", answer: "delete", kept: false },
            ]
        }

        function test_deleteAsksFirst(data) {
            const id = testSupport.insertRecord("doi_tuong", { "Họ và tên": "Phạm Văn Dũng" })
            const screen = openScreen()
            chooseTab(screen, 1)
            const pane = loadedPane(screen)
            compare(pane.title, "Đối tượng")
            const before = testSupport.liveRecordCount("doi_tuong")

            pane.requestDelete(id)
            const dialog = pane.deleteDialog
            tryVerify(() => dialog.opened)
            compare(dialog.title, "Xoá bản ghi?")
            compare(dialog.message, "Hành động này không thể hoàn tác.")
            if (data.answer === "escape")
                keyClick(Qt.Key_Escape)
            else
                mouseClick(findChild(dialog, data.answer === "cancel" ? "cancelButton" : "actionButton"))
            tryVerify(() => !dialog.visible)

            compare(testSupport.storedRecord("doi_tuong", id)["is_deleted"], data.kept ? 0 : 1)
            compare(pane.vm._mode, data.kept ? "view" : "empty")
            tryVerify(() => !pane.vm._loading)
            compare(headerOf(pane), "Đối tượng (" + (data.kept ? before : before - 1) + ")")
        }

        function test_escapeClosesTheRightSide() {
            const id = testSupport.insertRecord("co_so", { "Tên cơ sở": "Quán cà phê Hoa Sen" })
            const screen = openScreen()
            chooseTab(screen, 2)
            const pane = loadedPane(screen)
            pane.vm._selectRow(id)
            pane.vm._startEdit()
            pane.forceActiveFocus()
            keyClick(Qt.Key_Escape)
            compare(pane.vm._mode, "view")
            verify(findChild(pane, "rightSide").visible)
            keyClick(Qt.Key_Escape)
            compare(pane.vm._mode, "empty")
            verify(!findChild(pane, "rightSide").visible)
        }

        function test_unknownRecordSaysSo() {
            const screen = openScreen()
            const pane = loadedPane(screen)
            pane.vm._selectRow("khong-co")
            tryVerify(() => findChild(pane, "notFound") !== null)
            compare(findChild(pane, "notFound").message, "Không tìm thấy bản ghi.")
        }

        function test_leavingATabDropsWhatWasOpen() {
            const id = testSupport.insertRecord("doi_tuong", { "Họ và tên": "Võ Thị Hà" })
            const screen = openScreen()
            chooseTab(screen, 1)
            loadedPane(screen).vm._selectRow(id)
            chooseTab(screen, 3)
            chooseTab(screen, 1)
            compare(loadedPane(screen).vm._mode, "empty")
        }

        function test_addButtonOpensANewForm() {
            const screen = openScreen()
            const pane = loadedPane(screen)
            const add = findChild(pane, "addButton")
            add.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(pane.vm._mode, "add")
            compare(pane.vm.rightKey, "add")
        }
    }
}
