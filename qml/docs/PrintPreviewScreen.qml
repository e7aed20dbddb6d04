import QtQuick
import QtQuick.Controls
import Velmora

// The pages a filled document prints as: converted off the UI thread (a spinner
// meanwhile), then shown page after page with zoom and the page count; a failure, such
// as LibreOffice missing, is said in words with "Thử lại". The pages are rendered by the
// view-model's own renderer only as they come near the view, so closing the screen while
// a page renders is safe. PageUp/PageDown/Home/End scroll, Ctrl+plus/minus zoom, Escape
// goes back.
Page {
    id: page
    objectName: "printPreviewScreen"

    // The filled DOCX and the name it is known by.
    property alias docxBytes: vm.docxBytes
    property alias documentTitle: vm.documentTitle
    property alias viewModel: vm

    title: "Xem bản in"
    focus: true
    background: Rectangle { color: AppTheme.surfaceMuted }

    PrintPreviewViewModel {
        id: vm
    }
    Component.onCompleted: vm.start()
    StackView.onActivated: pages.forceActiveFocus()

    header: AppTitleBar {
        title: page.title
        showBack: true
        onBack: PageNavigator.back()

        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 360)
            rightPadding: 12
            text: vm.documentTitle
            elide: Text.ElideRight
            color: AppTheme.textMuted
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(14)
        }
        Text {
            objectName: "pageText"
            anchors.verticalCenter: parent.verticalCenter
            visible: vm.showsPages
            rightPadding: 12
            text: vm.showsPages ? vm.pageText(pages.currentPage) : ""
            color: AppTheme.textSecondary
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(14)
        }
        IconButton {
            objectName: "zoomOutButton"
            focusPolicy: Qt.TabFocus // a click leaves the keys with the pages
            enabled: vm.showsPages && vm.canZoomOut
            iconName: "zoom_out"
            tooltip: "Thu nhỏ"
            onClicked: vm.zoomOut()
        }
        Text {
            objectName: "zoomText"
            anchors.verticalCenter: parent.verticalCenter
            width: 56
            horizontalAlignment: Text.AlignHCenter
            text: vm.zoomText
            color: AppTheme.textSecondary
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(14)
        }
        IconButton {
            objectName: "zoomInButton"
            focusPolicy: Qt.TabFocus
            enabled: vm.showsPages && vm.canZoomIn
            iconName: "zoom_in"
            tooltip: "Phóng to"
            onClicked: vm.zoomIn()
        }
        IconButton {
            objectName: "fitWidthButton"
            focusPolicy: Qt.TabFocus
            enabled: vm.showsPages
            iconName: "zoom_out_map"
            tooltip: "Vừa chiều rộng"
            onClicked: vm.fitWidth(pages.width)
        }
    }

    Keys.onEscapePressed: PageNavigator.back()
    Shortcut {
        sequences: [StandardKey.ZoomIn, "Ctrl+="]
        enabled: vm.showsPages
        onActivated: vm.zoomIn()
    }
    Shortcut {
        sequences: [StandardKey.ZoomOut]
        enabled: vm.showsPages
        onActivated: vm.zoomOut()
    }
    Shortcut {
        sequence: "Ctrl+0"
        enabled: vm.showsPages
        onActivated: vm.resetZoom()
    }

    ListView {
        id: pages
        objectName: "pdfPages"

        // The page in the middle of the view (zero-based).
        readonly property int currentPage: {
            const found = indexAt(contentX + width / 2, contentY + height / 2)
            return found >= 0 ? found : 0
        }
        readonly property real pageGap: 24

        function scrollBy(distance) {
            const bottom = Math.max(originY, originY + contentHeight - height)
            contentY = Math.max(originY, Math.min(bottom, contentY + distance))
        }

        anchors.fill: parent
        visible: vm.showsPages
        focus: true
        // In the Tab round with the title bar's buttons, so Tab leaves the pages and comes back.
        activeFocusOnTab: true
        Accessible.name: vm.documentTitle
        clip: true
        model: vm.showsPages ? vm.pageCount : 0
        // Pages a screen beyond the view are made (and rendered) ahead of the scroll.
        cacheBuffer: Math.max(0, height)
        contentWidth: Math.max(width, vm.widestPage + 2 * pageGap)
        flickableDirection: Flickable.AutoFlickIfNeeded
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: false
        topMargin: pageGap
        bottomMargin: pageGap
        onCurrentPageChanged: vm.setCurrentPage(currentPage)

        ScrollBar.vertical: ScrollBar { }
        ScrollBar.horizontal: ScrollBar { }

        delegate: Item {
            required property int index
            // The view hands its current page the keyboard; the keys belong to the view
            // itself (it scrolls and zooms), so Tab lands on the pages, not on one page.
            onFocusChanged: if (focus) focus = false
            readonly property var pageSize: vm.pageSizes[index] !== undefined
                                             ? vm.pageSizes[index] : Qt.size(0, 0)
            width: Math.max(pages.width, pageSize.width + 2 * pages.pageGap)
            height: pageSize.height + pages.pageGap

            Rectangle {
                x: (parent.width - width) / 2
                width: pageSize.width
                height: pageSize.height
                color: "white"
                SoftShadow { radius: 0 }

                PdfPageImage {
                    objectName: "pageImage"
                    anchors.fill: parent
                    renderer: vm.renderer
                    page: index
                }
            }
        }

        Keys.onPressed: (event) => {
            const step = height - 48
            if (event.key === Qt.Key_PageDown || event.key === Qt.Key_Space)
                scrollBy(step)
            else if (event.key === Qt.Key_PageUp)
                scrollBy(-step)
            else if (event.key === Qt.Key_Down)
                scrollBy(48)
            else if (event.key === Qt.Key_Up)
                scrollBy(-48)
            else if (event.key === Qt.Key_Home)
                positionViewAtBeginning()
            else if (event.key === Qt.Key_End)
                positionViewAtEnd()
            else
                return
            event.accepted = true
        }
    }

    Column {
        objectName: "convertingIndicator"
        anchors.centerIn: parent
        visible: vm.converting
        spacing: 14
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: vm.converting
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Đang dựng bản in…"
            color: AppTheme.textSecondary
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(14)
        }
    }

    ErrorView {
        objectName: "previewErrorView"
        anchors.fill: parent
        visible: vm.errorText.length > 0
        message: vm.errorText
        retryAction: function() { vm.start() }
    }
}
