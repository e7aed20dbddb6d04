import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velmora

// The figures of the area's residents: section I with the report buttons, then the
// breakdown cards in one to four columns. Pull down (or press F5, or the refresh
// button) to count again.
Page {
    id: screen
    objectName: "nhanKhauStatsDesktopScreen"
    title: "Thống kê Nhân khẩu"

    property alias viewModel: vm
    // Opened over the main window: a back arrow, and Escape goes back.
    readonly property bool showBack: StackView.index > 0

    background: Rectangle { color: AppTheme.background }
    focus: true

    NhanKhauStatsViewModel { id: vm }

    function focusFirst() {
        if (vm.templateAvailable)
            sectionI.firstButton.forceActiveFocus(Qt.TabFocusReason)
        else
            refreshButton.forceActiveFocus(Qt.TabFocusReason)
    }

    Component.onCompleted: vm.refresh()
    StackView.onActivated: {
        vm.pageShownAgain()
        focusFirst()
    }
    Connections {
        target: vm
        // Nothing of the page holds the focus after a load (the figures were hidden while
        // counting): give it back to the first control.
        function onLoaded() {
            if (screen.visible && (!screen.activeFocus || screen.Window.activeFocusItem === screen))
                Qt.callLater(screen.focusFirst)
        }
    }

    Keys.onEscapePressed: if (showBack) PageNavigator.back()
    Shortcut {
        sequence: StandardKey.Refresh
        enabled: screen.visible && !vm.loading
        onActivated: vm.refresh()
    }

    header: AppTitleBar {
        title: screen.title
        showBack: screen.showBack
        onBack: PageNavigator.back()
        IconButton {
            id: refreshButton
            objectName: "refreshButton"
            iconName: "refresh"
            tooltip: "Làm mới"
            enabled: !vm.loading
            onClicked: vm.refresh()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
    }

    BusyIndicator {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        running: vm.loading
        visible: vm.loading
    }

    ErrorView {
        anchors.fill: parent
        visible: !vm.loading && vm.loadError.length > 0
        message: "Lỗi: " + vm.loadError
        retryAction: function() { vm.refresh() }
    }

    Flickable {
        id: flick
        KeepInView { flickable: flick }
        objectName: "statsPage"
        anchors.fill: parent
        visible: !vm.loading && vm.loadError.length === 0
        contentWidth: width
        contentHeight: content.implicitHeight + 48
        clip: true
        ScrollBar.vertical: ScrollBar {}

        readonly property real pullThreshold: 72
        onDragEnded: if (contentY < -pullThreshold) vm.refresh()

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            y: flick.contentY / 2 - height / 2
            visible: flick.contentY < -8
            text: flick.contentY < -flick.pullThreshold ? "Thả để làm mới" : "Kéo xuống để làm mới"
            color: AppTheme.textMuted
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(12)
        }

        Column {
            id: content
            x: 24
            y: 24
            width: flick.width - 48
            spacing: 16

            SectionICard {
                id: sectionI
                width: parent.width
                viewModel: vm
            }

            Flow {
                id: cards
                objectName: "statCards"
                width: parent.width
                spacing: 16
                readonly property real cardWidth: vm.cardWidth(width)
                readonly property int columns: vm.columnCount(width)
                Repeater {
                    model: vm.cards
                    StatSectionCard {
                        required property var modelData
                        objectName: "card_" + modelData.key
                        width: cards.cardWidth
                        title: modelData.title
                        lines: modelData.lines
                        emptyText: modelData.emptyText
                        chart: modelData.chart
                    }
                }
            }
        }
    }
}
