import QtQuick
import QtQuick.Controls
import Velmora

// A section whose screen this build does not carry yet: its title bar and a quiet note.
Page {
    id: page
    objectName: "sectionPlaceholder"

    background: Rectangle { color: AppTheme.background }
    header: AppTitleBar { title: page.title }

    EmptyState {
        anchors.fill: parent
        icon: "construction"
        message: page.title
    }
}
