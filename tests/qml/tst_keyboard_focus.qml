import QtQuick
import QtQuick.Controls
import QtTest
import Velmora

// The keyboard alone must get through the account screens: a field focused whenever a
// screen opens (also when coming back to it), Escape going back like the back button,
// Enter submitting dialogs, and the sidebar reachable with Tab.
Item {
    id: root
    width: 1100
    height: 720

    Component {
        id: signedOut
        StackView {
            anchors.fill: parent
            initialItem: LoginScreen {}
        }
    }
    // As the sign-in gate holds it: focused, so its stack hands focus to pushed pages.
    Component {
        id: shellComponent
        DesktopShell { anchors.fill: parent; focus: true }
    }

    TestCase {
        name: "KeyboardFocus"
        when: windowShown

        function cleanup() { testSupport.signOut() }

        function settled(stack) { return !stack.busy }

        function test_setupCardFocusedAndEscapeReturnsToAFocusedSignIn() {
            const stack = createTemporaryObject(signedOut, root)
            const login = stack.currentItem
            tryVerify(() => findChild(login, "usernameField").activeFocus)
            mouseClick(findChild(login, "registerLink"))
            tryVerify(() => stack.depth === 2 && settled(stack))
            tryVerify(() => findChild(stack.currentItem, "usernameField").activeFocus)

            keyClick(Qt.Key_Escape)
            tryVerify(() => stack.depth === 1 && settled(stack))
            tryVerify(() => findChild(login, "usernameField").activeFocus)
        }

        function test_accountPagesFocusedAndEscapeGoesBack_data() {
            return [
                { tag: "Đổi mật khẩu", user: "canbo.ha", entry: "change_password",
                  screen: "changePasswordScreen", field: "currentPasswordField" },
                { tag: "Quản lý tài khoản", user: "admin", entry: "manage_accounts",
                  screen: "manageAccountsScreen", field: "" },
            ]
        }

        function test_accountPagesFocusedAndEscapeGoesBack(data) {
            compare(testSupport.signInAs(data.user), "")
            const shell = createTemporaryObject(shellComponent, root)
            shell.choose(data.entry)
            tryVerify(() => shell.depth === 2 && settled(shell))
            const page = shell.currentItem
            compare(page.objectName, data.screen)
            const focused = () => data.field.length > 0 ? findChild(page, data.field).activeFocus
                                                        : page.activeFocus
            tryVerify(focused)
            wait(200) // nothing takes the keyboard back once the page has settled
            verify(focused())
            keyClick(Qt.Key_Escape)
            tryVerify(() => shell.depth === 1 && settled(shell))
        }

        function test_accountMenuHandsTheKeyboardToTheOpenedScreen() {
            compare(testSupport.signInAs("canbo.ha"), "")
            const shell = createTemporaryObject(shellComponent, root)
            const menu = shell.accountBlock.menu
            mouseClick(findChild(shell.accountBlock, "accountButton"))
            tryVerify(() => menu.opened)
            mouseClick(findChild(menu.contentItem, "menu_change_password"))
            tryVerify(() => shell.depth === 2 && settled(shell) && !menu.visible)
            tryVerify(() => findChild(shell.currentItem, "currentPasswordField").activeFocus)
            wait(300) // nothing takes it back once the menu has gone
            verify(findChild(shell.currentItem, "currentPasswordField").activeFocus)
        }

        function test_registerAccountFocusedAndEscapeGoesBack() {
            compare(testSupport.signInAs("admin"), "")
            const shell = createTemporaryObject(shellComponent, root)
            shell.choose("manage_accounts")
            tryVerify(() => shell.depth === 2 && settled(shell))
            mouseClick(findChild(shell.currentItem, "addAccountButton"))
            tryVerify(() => shell.depth === 3 && settled(shell))
            compare(shell.currentItem.objectName, "registerAccountScreen")
            tryVerify(() => findChild(shell.currentItem, "usernameField").activeFocus)
            keyClick(Qt.Key_Escape)
            tryVerify(() => shell.depth === 2 && settled(shell))
            tryVerify(() => shell.currentItem.activeFocus)
        }

        function test_enterSubmitsTheResetDialog() {
            compare(testSupport.signInAs("admin"), "")
            const shell = createTemporaryObject(shellComponent, root)
            shell.choose("manage_accounts")
            tryVerify(() => shell.depth === 2 && settled(shell))
            const page = shell.currentItem
            const dialog = findChild(page, "resetDialog")
            let accepted = false
            dialog.accepted.connect(() => { accepted = true })
            dialog.openFor("canbo.ha")
            tryVerify(() => dialog.opened)
            tryVerify(() => findChild(page, "resetPasswordField").activeFocus)
            keyClick(Qt.Key_Return)
            tryVerify(() => accepted)
        }

        function test_sidebarSectionsReachableByTab() {
            compare(testSupport.signInAs("canbo.ha"), "")
            const shell = createTemporaryObject(shellComponent, root)
            const first = findChild(shell, "section_0")
            const second = findChild(shell, "section_1")
            first.forceActiveFocus(Qt.TabFocusReason)
            verify(first.activeFocus)
            keyClick(Qt.Key_Tab)
            verify(second.activeFocus)
            keyClick(Qt.Key_Space)
            compare(shell.viewModel.selectedIndex, 1)
            keyClick(Qt.Key_Up)
            verify(first.activeFocus)
            keyClick(Qt.Key_Return)
            compare(shell.viewModel.selectedIndex, 0)
        }
    }
}
