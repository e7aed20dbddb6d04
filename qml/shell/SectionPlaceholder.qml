import QtQuick
import QtQuick.Controls
import Velmora

// A section or page whose screen this build does not carry yet: its title bar and a
// short note that it is being prepared.
Page {
    id: page
    objectName: "sectionPlaceholder"

    background: Rectangle { color: AppTheme.background }
    // Set when the page was opened over the main window rather than as a section.
    property bool showBack: false
    focus: showBack

    header: AppTitleBar {
        title: page.title
        showBack: page.showBack
        onBack: PageNavigator.back()
    }
    Keys.onEscapePressed: if (page.showBack) PageNavigator.back()

    EmptyState {
        anchors.fill: parent
        icon: "construction"
        message: "Phần này đang được chuẩn bị."
    }
}
