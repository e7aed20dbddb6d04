import QtQuick
import QtTest
import Velmora

Item {
    id: root
    width: 1000
    height: 720

    Component {
        id: docGenComponent
        DocGenDoiTuongScreen { anchors.fill: parent }
    }
    Component {
        id: previewComponent
        PrintPreviewScreen { anchors.fill: parent }
    }

    TestCase {
        name: "DocGenScreens"
        when: windowShown

        function cleanup() {
            testSupport.useRealPrintPreview()
        }

        function fieldRow(screen, key) {
            const rows = findChild(screen, "fieldRows")
            for (let i = 0; i < rows.count; ++i) {
                const row = rows.itemAt(i)
                if (row && row.kind === "field" && row.key === key)
                    return row
            }
            return null
        }

        function test_theSubjectsFieldsOpenWithTheFirstFocused() {
            const id = testSupport.insertRecord("doi_tuong", { "Họ và tên": "Đinh Thị Thu", "ĐDCN": "001302009876" })
            const screen = createTemporaryObject(docGenComponent, root, { recordId: id })
            tryVerify(() => screen.viewModel.showsForm && !screen.viewModel.fieldsLoading)
            // The two built-ins, and whatever other cases uploaded into the shared library.
            verify(findChild(screen, "templateRows").count >= 2)
            tryVerify(() => fieldRow(screen, "GioLapBienBan").input.activeFocus)
            compare(fieldRow(screen, "HoTen").input.text, "Đinh Thị Thu")
            compare(fieldRow(screen, "CCCD").input.text, "001302009876")
            compare(findChild(screen, "generateButton").text, "Tạo văn bản & Chia sẻ")
            verify(findChild(screen, "generateButton").enabled)
            verify(findChild(screen, "previewButton").enabled)

            // Typing reaches the view-model; a one-line field takes no line break.
            const place = fieldRow(screen, "NoiSinh").input
            place.forceActiveFocus()
            keyClick(Qt.Key_H)
            keyClick(Qt.Key_U)
            compare(screen.viewModel.value("NoiSinh"), "hu")
            compare(place.text.indexOf("\n"), -1)
        }

        function test_aMissingSubjectShowsTheErrorWithRetry() {
            const screen = createTemporaryObject(docGenComponent, root, { recordId: "khong-co" })
            const error = findChild(screen, "docGenErrorView")
            tryVerify(() => error.visible)
            compare(findChild(error, "errorMessage").text, "Không tìm thấy hồ sơ.")
            verify(findChild(error, "retryButton").visible)
            verify(!findChild(screen, "generateButton").visible)
        }

        function pageImage(screen, page) {
            const list = findChild(screen, "pdfPages")
            const item = list.itemAtIndex(page)
            return item ? findChild(item, "pageImage") : null
        }

        function test_pagesAreShownAndZoomed() {
            testSupport.answerPrintPreview(3, "")
            const screen = createTemporaryObject(previewComponent, root,
                                                 { docxBytes: "PK", documentTitle: "Giấy mời" })
            const vm = screen.viewModel
            tryVerify(() => vm.showsPages || vm.errorText.length > 0, 10000)
            compare(vm.errorText, "")
            compare(vm.pageCount, 3)
            compare(findChild(screen, "pageText").text, "Trang 1/3")
            const pages = findChild(screen, "pdfPages")
            verify(pages.visible)
            compare(pages.count, 3)
            tryVerify(() => pageImage(screen, 0) && pageImage(screen, 0).ready, 10000)
            fuzzyCompare(pageImage(screen, 0).width, 794, 1) // A4 at 96 pixels per inch

            // Zoom by button and by keyboard resizes the pages, which render again.
            mouseClick(findChild(screen, "zoomInButton"))
            compare(findChild(screen, "zoomText").text, "125 %")
            fuzzyCompare(pageImage(screen, 0).width, 992, 1)
            keyClick(Qt.Key_Minus, Qt.ControlModifier)
            compare(findChild(screen, "zoomText").text, "100 %")
            keyClick(Qt.Key_Plus, Qt.ControlModifier)
            compare(findChild(screen, "zoomText").text, "125 %")
            mouseClick(findChild(screen, "fitWidthButton"))
            verify(pageImage(screen, 0).width <= pages.width - 48)

            // The keyboard scrolls through the pages (the stack focuses an opened page).
            screen.forceActiveFocus()
            verify(pages.activeFocus)
            keyClick(Qt.Key_End)
            tryVerify(() => findChild(screen, "pageText").text === "Trang 3/3")
            keyClick(Qt.Key_Home)
            tryVerify(() => findChild(screen, "pageText").text === "Trang 1/3")
            const top = pages.contentY
            keyClick(Qt.Key_PageDown)
            verify(pages.contentY > top)
            keyClick(Qt.Key_PageUp)
            compare(pages.contentY, top)
            // The screen goes with renders of the new sizes still running.
        }

        // The screen closed while its pages render, at once or a little later, must not
        // take the document from under the renders.
        function test_closingWhilePagesRenderIsSafe() {
            testSupport.answerPrintPreview(30, "")
            const delays = [0, 10, 50]
            for (let round = 0; round < 21; ++round) {
                const screen = previewComponent.createObject(root, { docxBytes: "PK" })
                if (round % 2)
                    tryVerify(() => screen.viewModel.showsPages, 10000)
                if (round % 4 === 1)
                    screen.viewModel.zoomIn()
                wait(delays[round % 3])
                screen.destroy()
                wait(0)
            }
            // Still alive, and a preview opened now works.
            const screen = createTemporaryObject(previewComponent, root, { docxBytes: "PK" })
            tryVerify(() => screen.viewModel.showsPages, 10000)
            tryVerify(() => pageImage(screen, 0) && pageImage(screen, 0).ready, 10000)
        }

        function test_noLibreOfficeIsSaidInsteadOfPages() {
            testSupport.answerPrintPreview(0, "Máy này chưa cài LibreOffice nên chưa xem được bản in.")
            const screen = createTemporaryObject(previewComponent, root, { docxBytes: "PK" })
            const error = findChild(screen, "previewErrorView")
            tryVerify(() => error.visible)
            compare(findChild(error, "errorMessage").text, "Máy này chưa cài LibreOffice nên chưa xem được bản in.")
            verify(!findChild(screen, "convertingIndicator").visible)
            verify(!findChild(screen, "pdfPages").visible)
        }
    }
}
