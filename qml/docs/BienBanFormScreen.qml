import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmora

// The official-record form: find a person to fill the blanks, type the rest in a live
// preview of the document, and make the DOCX (or a ZIP for a folder). Embedded by the
// template library's pane; opened alone as a page it carries its own title bar.
Page {
    id: screen
    objectName: "bienBanFormScreen"

    // Template ids, in order: one for a single template, several for a folder.
    property var templateIds: []
    // title: the Page's own, the template's label or the folder's name.
    readonly property alias viewModel: formVm
    readonly property bool onStack: StackView.view !== null

    background: Rectangle { color: AppTheme.background }

    BienBanFormViewModel {
        id: formVm
        templateIds: screen.templateIds
        title: screen.title
        onProgressVisibleChanged: progressVisible ? progress.open() : progress.close()
        onLoadingChanged: if (!loading) Qt.callLater(screen.focusSearch)
    }

    function focusSearch() { searchField.forceActiveFocus() }

    header: AppTitleBar {
        visible: screen.onStack
        height: visible ? implicitHeight : 0
        title: screen.title
        showBack: true
        onBack: PageNavigator.back()
    }

    Keys.onEscapePressed: (event) => {
        if (screen.onStack)
            PageNavigator.back()
        else
            event.accepted = false
    }
    Component.onCompleted: focusSearch()
    StackView.onActivated: focusSearch()

    BusyIndicator {
        anchors.centerIn: parent
        running: formVm.loading
        visible: running
    }

    ErrorView {
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 420)
        visible: !formVm.loading && formVm.loadError.length > 0
        message: formVm.loadError
    }

    ScrollView {
        id: scroll
        objectName: "formScroll"
        anchors.fill: parent
        visible: !formVm.loading && formVm.loadError.length === 0
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: scroll.availableWidth
            spacing: 0

            GroupHeader { Layout.fillWidth: true; title: "Tìm người để tự điền" }
            AppTextField {
                id: searchField
                objectName: "searchField"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                hint: "Tên, số CCCD, số điện thoại..."
                placeholderText: hint
                leftPadding: 44
                rightPadding: 44
                text: formVm.searchText
                onTextEdited: formVm.searchText = text
                Keys.onReturnPressed: formVm.applyResult(0)
                Keys.onEnterPressed: formVm.applyResult(0)
                Icon {
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    name: "search"
                    size: 20
                    color: AppTheme.textMuted
                }
                BusyIndicator {
                    objectName: "searchSpinner"
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    padding: 0
                    running: formVm.searching
                    visible: running
                }
            }

            GroupCard {
                Layout.fillWidth: true
                Layout.topMargin: 8
                visible: formVm.results.length > 0
                Repeater {
                    model: formVm.results
                    NavRow {
                        required property var modelData
                        required property int index
                        icon: "person"
                        title: modelData.label
                        subtitle: modelData.source
                        tappable: true
                        onTapped: formVm.applyResult(index)
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                visible: formVm.hasDerivedKeys
                spacing: 0
                GroupHeader { Layout.fillWidth: true; title: "Đơn vị lập hồ sơ" }
                AppTextField {
                    id: unitField
                    objectName: "unitField"
                    readonly property var value: formVm.hasDerivedKeys ? formVm.field("DonViLapHoSo") : null
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    hint: "VD: Công an phường Bình Phú"
                    placeholderText: hint
                    text: value ? value.text : ""
                    onTextEdited: if (value) value.text = text
                    Keys.onReturnPressed: formVm.generate()
                    Keys.onEnterPressed: formVm.generate()
                }
                Text {
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    Layout.topMargin: 6
                    text: "Gõ 1 lần — tự viết hoa/thường đúng từng chỗ (tên cơ quan, chức danh ký, địa danh)."
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: AppTheme.textMuted
                    font.family: AppTheme.textFont
                    font.pointSize: AppTheme.pt(12.5)
                }
            }

            GroupHeader { Layout.fillWidth: true; title: formVm.previewHeading }

            // One template: its preview on a sheet.
            Rectangle {
                visible: !formVm.multi && formVm.entryCount === 1
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.bottomMargin: 16
                implicitHeight: singleView.implicitHeight + 48
                radius: 14
                color: AppTheme.surface
                border.width: 1
                border.color: AppTheme.alpha(AppTheme.divider, 0.6)
                DocFlowView {
                    id: singleView
                    objectName: "docFlowView"
                    x: 24
                    y: 24
                    width: parent.width - 48
                    vm: !formVm.loading && !formVm.multi && formVm.entryCount === 1 ? formVm : null
                    entryId: formVm.entryIds.length > 0 ? formVm.entryIds[0] : ""
                }
            }

            // Several templates: one panel each, one open at a time.
            Repeater {
                model: formVm.multi ? formVm.entryCount : 0
                BienBanEntryPanel {
                    required property int index
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.bottomMargin: 10
                    vm: formVm
                    entryId: formVm.entryIds[index] ?? ""
                    entry: formVm.entries[index] ?? ({})
                }
            }

            Item { Layout.preferredHeight: 16 }
        }
    }

    footer: Rectangle {
        visible: !formVm.loading
        height: visible ? 48 + 24 : 0
        color: AppTheme.surface
        Rectangle { width: parent.width; height: 1; color: AppTheme.divider }
        RowLayout {
            anchors.fill: parent
            anchors.margins: 12
            spacing: 8
            AppTextButton {
                objectName: "printPreviewButton"
                text: "Xem bản in"
                enabled: formVm.printPreviewAvailable && !formVm.generating
                onClicked: formVm.openPrintPreview()
                Keys.onReturnPressed: formVm.openPrintPreview()
                Keys.onEnterPressed: formVm.openPrintPreview()
            }
            AppButton {
                id: generateButton
                objectName: "generateButton"
                Layout.fillWidth: true
                Layout.preferredHeight: 48
                text: formVm.buttonText
                busy: formVm.generating
                enabled: !formVm.generating && formVm.loadError.length === 0
                onClicked: formVm.generate()
                Keys.onReturnPressed: formVm.generate()
                Keys.onEnterPressed: formVm.generate()
                contentItem: RowLayout {
                    spacing: 8
                    Item { Layout.fillWidth: true }
                    Icon {
                        visible: !formVm.generating
                        name: "download"
                        size: 20
                        color: "#FFFFFF"
                    }
                    BusyIndicator {
                        visible: formVm.generating
                        running: visible
                        Layout.preferredWidth: 18
                        Layout.preferredHeight: 18
                        padding: 0
                        Material.accent: "#FFFFFF"
                    }
                    Text {
                        objectName: "generateButtonText"
                        text: formVm.buttonText
                        font: generateButton.font
                        color: "#FFFFFF"
                    }
                    Item { Layout.fillWidth: true }
                }
            }
        }
    }

    ProgressDialog {
        id: progress
        objectName: "bulkProgress"
        title: formVm.buttonText
        running: formVm.generating
        onCancelRequested: formVm.cancelGeneration()
    }
}
