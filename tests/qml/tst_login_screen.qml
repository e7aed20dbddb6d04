import QtQuick
import QtQuick.Controls
import QtTest
import Velmora

Item {
    id: root
    width: 900
    height: 700

    Component {
        id: signedOut
        StackView {
            anchors.fill: parent
            initialItem: LoginScreen {}
        }
    }

    TestCase {
        name: "LoginScreen"
        when: windowShown

        function typeText(text) {
            for (const c of text)
                keyClick(c)
        }

        function init() { testSupport.signOut() }

        function test_wrongPasswordShowsTheBanner() {
            const stack = createTemporaryObject(signedOut, root)
            const screen = stack.currentItem
            const banner = findChild(screen, "errorBanner")
            verify(!banner.visible)

            const user = findChild(screen, "usernameField")
            tryVerify(() => user.activeFocus) // focused on opening
            typeText("admin")
            const password = findChild(screen, "passwordField")
            mouseClick(password)
            typeText("sai-mat-khau")
            compare(password.displayText, "••••••••••••")
            keyClick(Qt.Key_Return)

            const button = findChild(screen, "loginButton")
            tryVerify(() => banner.visible, 30000)
            compare(findChild(screen, "bannerText").text, "Tên tài khoản hoặc mật khẩu sai")
            tryVerify(() => button.enabled)
            verify(!testSupport.signedIn())
        }

        function test_emptyUserNameIsRefusedAndTheButtonComesBack() {
            const stack = createTemporaryObject(signedOut, root)
            const screen = stack.currentItem
            const button = findChild(screen, "loginButton")
            mouseClick(button)
            tryVerify(() => findChild(screen, "errorBanner").visible, 5000)
            compare(findChild(screen, "bannerText").text, "Tên tài khoản không được để trống")
            verify(button.enabled)
        }

        function test_registerLinkOpensTheSetupScreen() {
            const stack = createTemporaryObject(signedOut, root)
            mouseClick(findChild(stack.currentItem, "registerLink"))
            tryVerify(() => stack.depth === 2 && !stack.busy)
            compare(stack.currentItem.objectName, "setupAccountScreen")
            compare(findChild(stack.currentItem, "cardTitle").text, "Tạo tài khoản mới")
        }
    }
}
