import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtQuick.Templates as T
import Velmora

// The CT12 and KV8 report forms as two tabs: the officer types the period's figures,
// saves them and gets the filled workbook.
Page {
    id: screen
    objectName: "nhanKhauCt12Kv8Screen"
    title: "CT12 / KV8"

    // 0 opens on CT12, 1 on KV8.
    property int initialTab: 0
    property alias viewModel: vm
    readonly property bool showBack: StackView.index > 0

    background: Rectangle { color: AppTheme.background }
    focus: true

    Ct12Kv8ViewModel {
        id: vm
        currentTab: screen.initialTab
    }

    function currentForm() { return vm.currentTab === 1 ? kv8Form : ct12Form }
    function focusFirst() {
        if (!vm.loading && vm.loadError.length === 0)
            currentForm().focusFirst()
    }

    Component.onCompleted: {
        vm.load()
        Qt.callLater(focusFirst)
    }
    StackView.onActivated: focusFirst()
    Connections {
        target: vm
        function onLoaded() { Qt.callLater(screen.focusFirst) }
    }
    Keys.onEscapePressed: if (showBack) PageNavigator.back()

    header: AppTitleBar {
        title: screen.title
        showBack: screen.showBack
        onBack: PageNavigator.back()
        IconButton {
            objectName: "blankFormButton"
            iconName: "download"
            tooltip: "Tải biểu mẫu trống"
            enabled: !vm.busy
            onClicked: vm.downloadTemplate()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
    }

    Rectangle {
        id: band
        width: parent.width
        height: 48
        color: AppTheme.surface
        Row {
            x: 12
            height: parent.height
            Repeater {
                model: vm.tabTitles
                T.TabButton {
                    id: tab
                    required property string modelData
                    required property int index
                    objectName: "tab_" + modelData
                    text: modelData
                    checked: vm.currentTab === index
                    height: parent.height
                    leftPadding: 20
                    rightPadding: 20
                    implicitWidth: label.implicitWidth + leftPadding + rightPadding
                    focusPolicy: Qt.StrongFocus
                    onClicked: vm.currentTab = index
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    contentItem: Text {
                        id: label
                        text: tab.text
                        verticalAlignment: Text.AlignVCenter
                        horizontalAlignment: Text.AlignHCenter
                        color: tab.checked ? AppTheme.primary : AppTheme.textSecondary
                        font.family: AppTheme.textFont
                        font.pointSize: AppTheme.pt(14)
                        font.weight: Font.DemiBold
                    }
                    background: Item {
                        Rectangle {
                            anchors.bottom: parent.bottom
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: label.implicitWidth + 8
                            height: 3
                            radius: 1.5
                            visible: tab.checked
                            color: AppTheme.primary
                        }
                        FocusRing { control: tab; shapeRadius: 8; anchors.margins: 4 }
                    }
                }
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: AppTheme.border
        }
    }

    StackLayout {
        id: tabs
        objectName: "reportTabs"
        anchors.top: band.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        currentIndex: vm.currentTab
        visible: !vm.loading && vm.loadError.length === 0

        Ct12Kv8Form {
            id: ct12Form
            objectName: "ct12Form"
            form: vm.ct12
            busy: vm.busy
            onSaveAndExport: vm.saveAndExport(0)
            onQuickExport: vm.quickExport(0)
        }
        Ct12Kv8Form {
            id: kv8Form
            objectName: "kv8Form"
            form: vm.kv8
            busy: vm.busy
            onSaveAndExport: vm.saveAndExport(1)
            onQuickExport: vm.quickExport(1)
        }
    }

    BusyIndicator {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        running: vm.loading
        visible: vm.loading
    }

    ErrorView {
        anchors.top: band.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: !vm.loading && vm.loadError.length > 0
        message: "Lỗi: " + vm.loadError
        retryAction: function() { vm.load() }
    }
}
