import QtQuick
import QtQuick.Controls
import QtQuick.Pdf
import Velmora

// The pages a filled document prints as: converted off the UI thread (a spinner
// meanwhile), then shown page after page with zoom and the page count; a failure, such
// as LibreOffice missing, is said in words with "Thử lại". Escape goes back.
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
            enabled: vm.showsPages && vm.canZoomIn
            iconName: "zoom_in"
            tooltip: "Phóng to"
            onClicked: vm.zoomIn()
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

    PdfDocument {
        id: pdfDocument
        source: vm.pdfUrl
        onStatusChanged: vm.documentStatusChanged(status, pageCount)
    }

    PdfMultiPageView {
        id: pages
        objectName: "pdfPages"
        anchors.fill: parent
        visible: vm.showsPages
        document: pdfDocument
    }
    // The view resets its own scale when a document opens, which would end a plain
    // binding: the zoom is written to it whenever it changes instead.
    Binding {
        target: pages
        property: "renderScale"
        value: vm.zoom
        restoreMode: Binding.RestoreNone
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
