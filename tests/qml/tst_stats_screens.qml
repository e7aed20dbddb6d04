import QtQuick
import QtQuick.Controls
import QtTest
import Velmora

// The statistics screen and the CT12 / KV8 report screen offscreen, on the real store
// and the shipped report template.
Item {
    id: root
    width: 1366
    height: 720

    Component {
        id: statsComponent
        NhanKhauStatsDesktopScreen { anchors.fill: parent }
    }
    Component {
        id: reportComponent
        NhanKhauCt12Kv8Screen { anchors.fill: parent }
    }

    SignalSpy {
        id: pageSpy
        target: PageNavigator
        signalName: "openRequested"
    }

    TestCase {
        name: "StatsScreens"
        when: windowShown

        function loadedStats() {
            const screen = createTemporaryObject(statsComponent, root)
            verify(screen)
            tryCompare(screen.viewModel, "loading", false, 10000)
            return screen
        }

        function test_openingShowsSectionI() {
            testSupport.insertRecord("nk_thuong_tru", { "Giới tính": "Nữ", "Khu phố": "3" })
            const screen = loadedStats()
            const card = findChild(screen, "sectionICard")
            verify(card.visible)
            const boxes = findChild(card, "statBoxes")
            let captions = []
            for (let i = 0; i < boxes.children.length; ++i) {
                const caption = findChild(boxes.children[i], "statCaption")
                if (caption)
                    captions.push(caption.text)
            }
            compare(captions, ["TỔNG SỐ HỘ", "TỔNG SỐ NHÂN KHẨU", "NHÂN KHẨU NỮ", "NHÂN KHẨU NAM",
                               "TỪ 14 TUỔI TRỞ LÊN", "TẠM TRÚ", "TT CÒN THỜI HẠN", "KHAI BÁO NƠI Ở"])
            // The template ships with the application: buttons and legend are there.
            verify(findChild(card, "reportButtons").visible)
            verify(findChild(card, "legend").visible)
            verify(findChild(screen, "card_neighbourhood"))
            verify(findChild(screen, "card_age"))
            // The first report button holds the keyboard focus.
            tryVerify(() => findChild(card, "ct12Button").activeFocus)
        }

        function test_cardsFollowTheColumnRule() {
            const screen = loadedStats()
            const cards = findChild(screen, "statCards")
            compare(cards.columns, screen.viewModel.columnCount(cards.width))
            const first = findChild(screen, "card_neighbourhood")
            fuzzyCompare(first.width, screen.viewModel.cardWidth(cards.width), 0.01)
        }

        function test_reportButtonsOpenTheReportScreen_data() {
            return [
                { tag: "CT12", button: "ct12Button", tab: 0 },
                { tag: "KV8", button: "kv8Button", tab: 1 },
            ]
        }
        function test_reportButtonsOpenTheReportScreen(data) {
            const screen = loadedStats()
            pageSpy.clear()
            const button = findChild(screen, data.button)
            button.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(pageSpy.count, 1)
            verify(String(pageSpy.signalArguments[0][0]).endsWith("NhanKhauCt12Kv8Screen.qml"))
            compare(pageSpy.signalArguments[0][1].initialTab, data.tab)
        }

        function test_reportTabsSwitch() {
            const screen = createTemporaryObject(reportComponent, root, { initialTab: 1 })
            verify(screen)
            tryCompare(screen.viewModel, "loading", false, 10000)
            compare(screen.viewModel.loadError, "")
            compare(findChild(screen, "reportTabs").currentIndex, 1)
            const kv8Period = findChild(findChild(screen, "kv8Form"), "periodField")
            tryVerify(() => kv8Period.activeFocus)

            mouseClick(findChild(screen, "tab_CT12"))
            compare(screen.viewModel.currentTab, 0)
            compare(findChild(screen, "reportTabs").currentIndex, 0)
            const ct12 = findChild(screen, "ct12Form")
            compare(findChild(ct12, "periodField").label, "Kỳ báo cáo (mm/yyyy)")
            // The computed cells are read-only and say so.
            const b14 = findChild(ct12, "field_B14")
            verify(b14.readOnly)
            compare(findChild(b14, "autoSuffix").text, "tự tính")
            verify(!findChild(ct12, "field_C23").readOnly)

            const kv8Tab = findChild(screen, "tab_KV8")
            kv8Tab.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(screen.viewModel.currentTab, 1)
        }

        function test_typingGoesToTheForm() {
            const screen = createTemporaryObject(reportComponent, root)
            tryCompare(screen.viewModel, "loading", false, 10000)
            const ct12 = findChild(screen, "ct12Form")
            // Opening puts the keyboard in the period field first.
            tryVerify(() => findChild(ct12, "periodField").activeFocus)
            const field = findChild(ct12, "field_C23")
            field.forceActiveFocus()
            keyClick(Qt.Key_4)
            keyClick(Qt.Key_2)
            const form = screen.viewModel.ct12
            compare(form.value(form.rowOf("C23")), "42")

            // A letter is refused where it is typed, with the reason under the field.
            keyClick(Qt.Key_A)
            compare(field.text, "42")
            compare(form.value(form.rowOf("C23")), "42")
            const reason = findChild(field.parent, "fieldError")
            verify(reason.visible)
            compare(reason.text, "Chỉ được nhập số.")
            keyClick(Qt.Key_1)
            compare(field.text, "421")
            verify(!reason.visible)
        }
    }
}
