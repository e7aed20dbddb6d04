import QtQuick
import QtTest
import Velmora

// The phone connection page as drawn: with the phone server not started here, the
// server row and the no-address text; the paired phones and forgetting one, by mouse
// and by keyboard.
Item {
    id: root
    width: 1000
    height: 900

    Component {
        id: screenComponent
        KetNoiDienThoaiScreen { anchors.fill: parent }
    }

    TestCase {
        name: "PhoneScreen"
        when: windowShown

        function init() {
            testSupport.forgetAllPhones()
        }

        function rowTexts(screen) {
            const texts = []
            for (let i = 0; i < 10; ++i) {
                const row = findChild(screen, "device_" + i)
                if (row)
                    texts.push(row.title + " | " + row.subtitle)
            }
            return texts
        }

        function test_serverNotStartedAndNoPhones() {
            const screen = createTemporaryObject(screenComponent, root)
            waitForRendering(screen)
            const server = findChild(screen, "serverRow")
            compare(server.title, "Chưa khởi động được")
            compare(server.subtitle, "")
            verify(findChild(screen, "noAddressText").visible)
            verify(!findChild(screen, "qrImage").visible)
            verify(findChild(screen, "noDevicesText").visible)
            verify(!findChild(screen, "deviceCard").visible)
            // The keyboard lands on the one action of the page when the page gets it.
            screen.forceActiveFocus()
            verify(findChild(screen, "refreshQrButton").activeFocus)
            verify(screen.viewModel.active)
        }

        function test_pairedPhonesAreListed() {
            testSupport.pairPhone("iPhone của Hà", true)
            testSupport.pairPhone("Samsung Galaxy A54", false)
            const screen = createTemporaryObject(screenComponent, root)
            waitForRendering(screen)
            verify(!findChild(screen, "noDevicesText").visible)
            const texts = rowTexts(screen)
            compare(texts.length, 2)
            compare(texts[0], "Samsung Galaxy A54 | Chưa đồng bộ lần nào")
            verify(texts[1].startsWith("iPhone của Hà | Đồng bộ gần nhất: "), texts[1])
        }

        function test_forgetAsksAndCancelKeepsThePhone() {
            testSupport.pairPhone("Samsung Galaxy A54", false)
            const screen = createTemporaryObject(screenComponent, root)
            waitForRendering(screen)
            const dialog = screen.forgetDialog
            mouseClick(findChild(findChild(screen, "device_0"), "forgetButton"))
            tryVerify(() => dialog.opened)
            compare(dialog.title, "Huỷ ghép nối thiết bị?")
            compare(dialog.message, "\"Samsung Galaxy A54\" sẽ không đồng bộ được nữa cho tới khi ghép nối lại bằng mã QR mới.")
            mouseClick(findChild(dialog, "cancelButton"))
            tryVerify(() => !dialog.visible)
            compare(testSupport.deviceCount(), 1)
            compare(rowTexts(screen).length, 1)

            // Escape is a no as well.
            mouseClick(findChild(findChild(screen, "device_0"), "forgetButton"))
            tryVerify(() => dialog.opened)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !dialog.visible)
            compare(testSupport.deviceCount(), 1)
            verify(!screen.viewModel.forgetAsking)

            mouseClick(findChild(findChild(screen, "device_0"), "forgetButton"))
            tryVerify(() => dialog.opened)
            compare(findChild(dialog, "actionButton").text, "Huỷ ghép nối")
            mouseClick(findChild(dialog, "actionButton"))
            tryVerify(() => !dialog.visible)
            compare(testSupport.deviceCount(), 0)
            tryVerify(() => findChild(screen, "noDevicesText").visible)
        }

        function test_forgetByKeyboard() {
            testSupport.pairPhone("iPhone của Hà", true)
            const screen = createTemporaryObject(screenComponent, root)
            waitForRendering(screen)
            const forget = findChild(findChild(screen, "device_0"), "forgetButton")
            forget.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            tryVerify(() => screen.forgetDialog.opened)
            compare(screen.viewModel.forgetText.indexOf("\"iPhone của Hà\""), 0)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !screen.forgetDialog.visible)
            compare(testSupport.deviceCount(), 1)
        }

        function test_hiddenPageDoesNotCountDown() {
            const screen = createTemporaryObject(screenComponent, root)
            verify(screen.viewModel.active)
            screen.visible = false
            verify(!screen.viewModel.active)
        }
    }
}
