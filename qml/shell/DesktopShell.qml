import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// The main window while someone is signed in: the dark sidebar with the sections and
// the account block, and the section pages stacked on the right, all created at once
// and kept alive. Account screens open on top of it.
StackView {
    id: stack
    objectName: "desktopShell"

    property alias viewModel: vm
    property alias signOutDialog: signOutDialog
    property alias accountBlock: accountBlock

    DesktopShellViewModel { id: vm }

    function choose(value) {
        if (value === "change_password")
            stack.push(changePassword)
        else if (value === "manage_accounts")
            stack.push(manageAccounts)
        else if (value === "backup")
            PageNavigator.open("BackupScreen", {}, "Sao lưu dữ liệu")
        else if (value === "logout")
            signOutDialog.open()
    }

    popEnter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 160 } }
    popExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 160 } }
    pushEnter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 160 } }
    pushExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 160 } }

    // A focus scope: the stack focuses the item it shows, and inside it the first section
    // keeps the keyboard.
    initialItem: FocusScope {
        objectName: "shellMain"

        Rectangle {
            id: sidebar
            width: 240
            height: parent.height
            gradient: Gradient {
                GradientStop { position: 0; color: "#0F172A" }
                GradientStop { position: 1; color: "#1E293B" }
            }

            Text {
                x: 22
                y: 22
                text: "VELMORA"
                color: "#FFFFFF"
                font.family: AppTheme.textFont
                font.pointSize: AppTheme.pt(15)
                font.weight: Font.Bold
                font.letterSpacing: 0.5
            }
            Rectangle {
                id: headingLine
                x: 22
                y: 22 + 20 + 18
                width: sidebar.width - 44
                height: 1
                color: Qt.rgba(1, 1, 1, 0.08)
            }
            Flickable {
                x: 10
                y: headingLine.y + 1 + 14
                width: sidebar.width - 20
                height: accountBlock.y - y
                contentHeight: items.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                Column {
                    id: items
                    width: parent.width
                    spacing: 2
                    Repeater {
                        model: vm.sections
                        SidebarItem {
                            required property var modelData
                            required property int index
                            objectName: "section_" + index
                            width: items.width
                            icon: modelData.icon
                            label: modelData.label
                            selected: vm.selectedIndex === index
                            onClicked: {
                                if (vm.selectTab(index))
                                    content.fadeIn()
                            }
                        }
                    }
                }
            }
            SidebarAccountBlock {
                id: accountBlock
                viewModel: vm
                width: sidebar.width
                y: sidebar.height - height
                onChosen: value => stack.choose(value)
            }
        }

        Rectangle {
            id: content
            objectName: "shellContent"
            x: sidebar.width
            width: parent.width - sidebar.width
            height: parent.height
            color: AppTheme.background

            property bool fadePending: false
            // One state change hides the new page; the frame after, it fades in.
            function fadeIn() {
                fade.stop()
                pages.opacity = 0
                fadePending = true
            }

            Connections {
                target: stack.Window.window
                enabled: content.fadePending
                function onFrameSwapped() {
                    content.fadePending = false
                    if (stack.visible)
                        fade.start()
                }
            }

            // While the data file is damaged: what happened and the ways out, above every page.
            Rectangle {
                id: damageBanner
                objectName: "damageBanner"
                visible: DataIntegrity.damaged || DataIntegrity.readOnlyFolder
                width: parent.width
                height: visible ? bannerRow.implicitHeight + 20 : 0
                color: AppTheme.dangerSoft
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: AppTheme.danger
                    opacity: 0.4
                }
                RowLayout {
                    id: bannerRow
                    x: 20
                    y: 10
                    width: parent.width - 32
                    spacing: 8
                    Icon {
                        name: "error_outline"
                        size: 22
                        color: AppTheme.danger
                    }
                    Text {
                        objectName: "damageBannerText"
                        Layout.fillWidth: true
                        text: DataIntegrity.bannerText
                        color: AppTheme.textPrimary
                        wrapMode: Text.Wrap
                        font.family: AppTheme.textFont
                        font.pointSize: AppTheme.pt(13.5)
                    }
                    AppTextButton {
                        objectName: "damageBackupButton"
                        visible: !DataIntegrity.readOnlyFolder
                        text: "Sao lưu ngay"
                        onClicked: PageNavigator.open("BackupScreen", {}, "Sao lưu dữ liệu")
                    }
                    AppTextButton {
                        objectName: "damageRestoreButton"
                        visible: !DataIntegrity.readOnlyFolder
                        text: "Khôi phục từ bản sao lưu"
                        onClicked: PageNavigator.open("BackupScreen", { startWithRestore: true },
                                                      "Sao lưu dữ liệu")
                    }
                    AppTextButton {
                        objectName: "damageContinueButton"
                        visible: DataIntegrity.writesHeld && !DataIntegrity.readOnlyFolder
                        text: "Vẫn ghi tiếp"
                        textColor: AppTheme.danger
                        onClicked: continueDialog.open()
                    }
                }
            }

            Item {
                id: pages
                objectName: "shellPages"
                y: damageBanner.height
                width: parent.width
                height: parent.height - damageBanner.height
                NumberAnimation on opacity {
                    id: fade
                    running: false
                    to: 1
                    duration: 140
                    easing.type: Easing.OutCubic
                }
                Repeater {
                    model: vm.sections.length
                    Loader {
                        required property int index
                        objectName: "page_" + index
                        anchors.fill: parent
                        visible: vm.selectedIndex === index
                        // The keyboard starts in the first section (its own first field); choosing
                        // another section from the sidebar leaves the keyboard in the sidebar.
                        focus: index === 0
                        // The page itself is not focused in its loader unless told.
                        onLoaded: item.focus = true
                        Component.onCompleted: setSource(vm.pageUrl(index), vm.pageProperties(index))
                    }
                }
            }
        }
    }

    ConfirmDialog {
        id: signOutDialog
        objectName: "signOutDialog"
        parent: Overlay.overlay
        title: "Đăng xuất?"
        actionText: "Đăng xuất"
        onAccepted: vm.logout()
    }

    ConfirmDialog {
        id: continueDialog
        objectName: "continueWritingDialog"
        parent: Overlay.overlay
        title: "Vẫn ghi vào tệp dữ liệu bị hỏng?"
        message: "Ghi tiếp có thể làm hỏng thêm dữ liệu. Nên sao lưu ngay trước khi tiếp tục."
        actionText: "Vẫn ghi tiếp"
        onAccepted: DataIntegrity.allowWrites()
    }

    // Pages opened from deep inside the sections (a record's documents, the statistics).
    Connections {
        target: PageNavigator
        function onOpenRequested(url, properties) { stack.push(url, properties) }
        function onBackRequested() {
            if (stack.depth > 1)
                stack.pop()
        }
    }

    Component {
        id: changePassword
        ChangePasswordScreen {}
    }
    Component {
        id: manageAccounts
        ManageAccountsScreen {}
    }

    function openRequested() {
        switch (ScreenRoute.requested) {
        case "change-password": stack.push(changePassword, {}, StackView.Immediate); break
        case "manage-accounts":
        case "register-account": stack.push(manageAccounts, {}, StackView.Immediate); break
        case "privacy": vm.selectTab(2); break
        case "about": vm.selectTab(3); break
        }
    }
    Component.onCompleted: Qt.callLater(openRequested)
}
