import QtQuick
import QtTest
import QtQuick.Pdf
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
            compare(pages.document.status, PdfDocument.Ready)
            compare(pages.document.pageCount, 3)
            // The view resets its scale when the document opens; the zoom still reaches it.
            mouseClick(findChild(screen, "zoomInButton"))
            compare(findChild(screen, "zoomText").text, "125 %")
            compare(pages.renderScale, 1.25)
            keyClick(Qt.Key_Minus, Qt.ControlModifier)
            compare(pages.renderScale, 1)
            // Qt 6.4 renders the pages on a thread of its own that reads the document; let the
            // renders of both scales finish before the screen and its document are destroyed.
            wait(500)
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
