import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmora

// A modal dialog in the application's look: surface, corner radius 16, the title in
// 18 px bold textPrimary. Closing it any way but its action counts as no.
Dialog {
    id: dialog

    property string message

    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    // Sized by the window, not by whatever small item declares it (a menu button's
    // progress dialog would otherwise shrink to nothing and its text spill over the page).
    width: Math.min(420, (Overlay.overlay ? Overlay.overlay.width : 468) - 48)
    padding: 24
    topPadding: 20
    Material.background: AppTheme.surface

    Overlay.modal: Rectangle { color: AppTheme.scrim }

    background: Rectangle {
        radius: 16
        color: AppTheme.surface
        border.width: AppTheme.dark ? 1 : 0
        border.color: AppTheme.border
    }

    header: Text {
        topPadding: 24
        leftPadding: 24
        rightPadding: 24
        text: dialog.title
        visible: dialog.title.length > 0
        color: AppTheme.textPrimary
        wrapMode: Text.Wrap
        font.family: AppTheme.textFont
        font.pointSize: AppTheme.pt(18)
        font.weight: Font.Bold
    }
}
