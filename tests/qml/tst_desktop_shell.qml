import QtQuick
import QtQuick.Controls
import QtTest
import Velmora

Item {
    id: root
    width: 1100
    height: 720

    Component {
        id: shellComponent
        DesktopShell { anchors.fill: parent }
    }

    TestCase {
        name: "DesktopShell"
        when: windowShown

        function cleanup() { testSupport.signOut() }

        function menuLabels(menu) {
            const labels = []
            for (let i = 0; i < menu.count; ++i)
                labels.push(menu.itemAt(i).text)
            return labels
        }

        function test_menuEntriesFollowTheRole_data() {
            return [
                { tag: "ordinary user", user: "canbo.ha", labels: ["Đổi mật khẩu", "Đăng xuất"] },
                { tag: "administrator", user: "admin",
                  labels: ["Đổi mật khẩu", "Quản lý tài khoản", "Sao lưu dữ liệu", "Đăng xuất"] },
            ]
        }

        function test_menuEntriesFollowTheRole(data) {
            compare(testSupport.signInAs(data.user), "")
            const shell = createTemporaryObject(shellComponent, root)
            const menu = shell.accountBlock.menu
            mouseClick(findChild(shell.accountBlock, "accountButton"))
            tryVerify(() => menu.opened)
            compare(menuLabels(menu), data.labels)
            menu.close()
        }

        function test_cancellingSignOutKeepsTheShell_data() {
            return [ { tag: "Huỷ bỏ", escape: false }, { tag: "Escape", escape: true } ]
        }

        function test_cancellingSignOutKeepsTheShell(data) {
            compare(testSupport.signInAs("canbo.ha"), "")
            const shell = createTemporaryObject(shellComponent, root)
            const dialog = shell.signOutDialog
            shell.choose("logout")
            tryVerify(() => dialog.opened)
            compare(dialog.title, "Đăng xuất?")
            if (data.escape)
                keyClick(Qt.Key_Escape)
            else
                mouseClick(findChild(dialog.footer, "cancelButton"))
            tryVerify(() => !dialog.visible)
            verify(testSupport.signedIn())
            compare(shell.depth, 1)
            compare(shell.viewModel.selectedIndex, 0)
        }

        function test_confirmingSignOutSignsOut() {
            compare(testSupport.signInAs("canbo.ha"), "")
            const shell = createTemporaryObject(shellComponent, root)
            shell.choose("logout")
            tryVerify(() => shell.signOutDialog.opened)
            mouseClick(findChild(shell.signOutDialog.footer, "actionButton"))
            tryVerify(() => !testSupport.signedIn())
        }

        function test_sectionsFadeOnlyWhenTheyChange() {
            compare(testSupport.signInAs("canbo.ha"), "")
            const shell = createTemporaryObject(shellComponent, root)
            const pages = findChild(shell, "shellPages")
            mouseClick(findChild(shell, "section_0")) // already shown
            compare(pages.opacity, 1)
            mouseClick(findChild(shell, "section_3"))
            compare(pages.opacity, 0) // the new page starts hidden, then fades in
            compare(shell.viewModel.selectedIndex, 3)
            tryVerify(() => pages.opacity === 1, 2000)
            verify(findChild(shell, "page_3").visible)
            verify(!findChild(shell, "page_0").visible)
            verify(findChild(shell, "page_0").item !== null) // hidden pages stay alive
        }

        function test_longNamesAreCutWithAnEllipsis() {
            compare(testSupport.signInAs("canbo.ha"), "")
            const shell = createTemporaryObject(shellComponent, root)
            const name = findChild(shell.accountBlock, "accountName")
            compare(name.elide, Text.ElideRight)
            verify(name.width < 240)
        }
    }
}
