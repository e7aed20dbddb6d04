import QtQuick
import QtQuick.Controls
import QtTest
import Velmora

// The template library screen offscreen against the real library of the test data folder.
Item {
    id: root
    width: 1366
    height: 768

    Component {
        id: screenComponent
        BienBanScreen { anchors.fill: parent }
    }

    TestCase {
        name: "BienBanLibrary"
        when: windowShown

        function openScreen() {
            const screen = createTemporaryObject(screenComponent, root)
            verify(screen)
            tryVerify(() => !screen.vm.loading, 5000)
            return screen
        }

        function folderHeader(screen, name) {
            return findChild(screen, "folderHeader_" + name)
        }

        // A folder made the way the officer makes one: the button, the name, Enter.
        function makeFolder(screen, name) {
            if (!screen.nameDialog.opened)
                mouseClick(findChild(screen, "newFolderButton"))
            tryCompare(screen.nameDialog, "opened", true)
            for (const ch of name)
                keyClick(ch)
            keyClick(Qt.Key_Return)
            tryCompare(screen.nameDialog, "visible", false)
            tryVerify(() => folderHeader(screen, name) !== null, 3000)
            return folderHeader(screen, name)
        }

        function test_opensWithHeadingAndBuiltins() {
            const screen = openScreen()
            compare(findChild(screen, "libraryHeading").text, "MẪU VĂN BẢN")
            compare(findChild(screen, "newFolderButton").text, "Thư mục mới")
            compare(findChild(screen, "uploadButton").text, "Tải mẫu riêng")
            compare(findChild(screen, "helpButton").tooltip, "Hướng dẫn tạo file mẫu")
            compare(screen.vm.rows[0].text, "MẪU CÓ SẴN")
            for (const label of ["Biên bản cảm hóa giáo dục", "Biên bản xét nghiệm ma túy"]) {
                const row = findChild(screen, "templateRow_" + label)
                verify(row, label)
                verify(row.visible)
            }
            verify(!screen.vm.paneOpen)
            verify(!findChild(screen, "bienBanFormPane").visible)
        }

        function test_createFolderThroughDialog() {
            const screen = openScreen()
            mouseClick(findChild(screen, "newFolderButton"))
            tryCompare(screen.nameDialog, "opened", true)
            compare(screen.nameDialog.title, "Thư mục mới")
            compare(screen.nameDialog.hint, "Tên thư mục")
            verify(screen.nameDialog.field.activeFocus)

            const header = makeFolder(screen, "To dan pho 5")
            compare(findChild(header, "folderTitle").text, "TO DAN PHO 5 (0)")
            compare(findChild(header, "chevron").name, "expand_more") // a new folder is open
            verify(findChild(screen, "emptyFolderText"))
        }

        function test_nameDialogEscapeMakesNothing() {
            const screen = openScreen()
            const before = screen.vm.rows.length
            mouseClick(findChild(screen, "newFolderButton"))
            tryCompare(screen.nameDialog, "opened", true)
            keyClick("X")
            keyClick(Qt.Key_Escape)
            tryCompare(screen.nameDialog, "visible", false)
            compare(screen.vm.dialog.kind, "")
            compare(screen.vm.rows.length, before)
        }

        function test_deleteAsksAndCancelKeeps_data() {
            return [
                { tag: "Huỷ bỏ", name: "Giu lai A", escape: false },
                { tag: "Escape", name: "Giu lai B", escape: true }
            ]
        }
        function test_deleteAsksAndCancelKeeps(data) {
            const screen = openScreen()
            const header = makeFolder(screen, data.name)
            mouseClick(findChild(header, "folderMenuButton"))
            const menu = findChild(header, "folderMenu")
            tryCompare(menu, "opened", true)
            let deleteItem = null
            for (let i = 0; i < menu.count; ++i) {
                if (menu.itemAt(i).objectName === "folderMenu_delete")
                    deleteItem = menu.itemAt(i)
            }
            verify(deleteItem)
            compare(deleteItem.text, "Xoá thư mục")
            mouseClick(deleteItem)

            const dialog = screen.confirmDialog
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "Xoá thư mục?")
            compare(dialog.message, "\"" + data.name + "\" sẽ bị xoá. Các mẫu bên trong KHÔNG bị xoá — chuyển về mục \"Chưa phân loại\".")
            if (data.escape)
                keyClick(Qt.Key_Escape)
            else
                mouseClick(findChild(dialog.footer, "cancelButton"))
            tryCompare(dialog, "visible", false)
            tryVerify(() => screen.vm.dialog.kind === "")
            screen.vm.reload()
            verify(folderHeader(screen, data.name), "the folder is kept")
        }

        function test_deleteConfirmedRemovesTheFolder() {
            const screen = openScreen()
            const header = makeFolder(screen, "Se xoa")
            screen.vm.folderAction(header.entry.id, "delete")
            tryCompare(screen.confirmDialog, "opened", true)
            mouseClick(findChild(screen.confirmDialog.footer, "actionButton"))
            tryVerify(() => folderHeader(screen, "Se xoa") === null, 3000)
        }

        function test_keyboardTogglesAndKeepsFocus() {
            const screen = openScreen()
            const name = "Ban phim"
            makeFolder(screen, name)
            folderHeader(screen, name).forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            tryVerify(() => {
                const header = folderHeader(screen, name)
                return header && header.entry.collapsed && header.activeFocus
            }, 3000)
            keyClick(Qt.Key_Return)
            tryVerify(() => {
                const header = folderHeader(screen, name)
                return header && !header.entry.collapsed && header.activeFocus
            }, 3000)

            // Enter on a template row opens its form; Escape closes it again.
            const row = findChild(screen, "templateRow_Biên bản cảm hóa giáo dục")
            row.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            compare(screen.vm.paneKey, "template-builtin_cam_hoa")
            tryCompare(findChild(screen, "bienBanFormPane"), "visible", true)
            compare(findChild(screen, "formPaneTitle").text, "Biên bản cảm hóa giáo dục")
            keyClick(Qt.Key_Escape)
            compare(screen.vm.paneOpen, false)
        }

        // Each click opens the form of the template clicked, never the one before: one
        // template, the other, then the first again.
        function test_eachClickOpensThatTemplatesForm() {
            const screen = openScreen()
            const ids = []
            for (const label of ["Biên bản cảm hóa giáo dục", "Biên bản xét nghiệm ma túy",
                                 "Biên bản cảm hóa giáo dục"]) {
                findChild(screen, "templateRow_" + label).forceActiveFocus(Qt.TabFocusReason)
                keyClick(Qt.Key_Return)
                const id = screen.vm.selectedTemplateId
                verify(id.length > 0, label)
                ids.push(id)
                tryVerify(() => screen.formPane.form !== null, 3000)
                compare(screen.formPane.form.templateIds.length, 1, label)
                compare(screen.formPane.form.templateIds[0], id, label)
                compare(screen.formPane.form.title, label)
                compare(findChild(screen, "formPaneTitle").text, label)
                tryVerify(() => !screen.formPane.form.viewModel.loading, 5000)
            }
            verify(ids[0] !== ids[1])
            compare(ids[2], ids[0])
        }

        function test_helpDialogFitsTheWindow() {
            const screen = openScreen()
            mouseClick(findChild(screen, "helpButton"))
            const help = screen.helpDialog
            tryCompare(help, "opened", true)
            compare(help.title, "Hướng dẫn tạo file mẫu")
            compare(help.width, 480)
            verify(help.height <= root.height)
            verify(findChild(help.contentItem, "helpSyntax").text.indexOf("Cú pháp placeholder: ") >= 0)
            keyClick(Qt.Key_Escape)
            tryCompare(help, "visible", false)
        }
    }
}
