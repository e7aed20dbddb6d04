import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velmora

// The application root (VelmoraApp): titled "Velmora", Material style in the light or
// dark role set following the system, the sign-in gate as its content and the
// floating notices above everything.
ApplicationWindow {
    id: window

    required property AuthGateViewModel gate

    // Placed once, before it is first shown: fits the screen it opens on (a 1366×768
    // laptop is shorter than the preferred height), centred, never below the minimum.
    // Later changes of the screen's area leave the user's own size alone.
    Component.onCompleted: {
        const area = WindowGeometry.initialOnPrimaryScreen()
        x = area.x
        y = area.y
        width = area.width
        height = area.height
        visible = true
    }
    minimumWidth: 900
    minimumHeight: 600
    title: "Velmora"
    color: AppTheme.background
    font.family: AppTheme.textFont

    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Material.accent: AppTheme.primary
    Material.primary: AppTheme.primary
    Material.background: AppTheme.surface
    Material.foreground: AppTheme.textPrimary

    AuthGate {
        anchors.fill: parent
        gate: window.gate
    }

    NoticeOverlay {}
}
