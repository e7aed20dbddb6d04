import QtQuick
import QtQuick.Controls
import Velmora

// A section whose screen this build does not carry yet: its title bar and a quiet note.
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
        message: page.title
    }
}
