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

    width: 1200
    height: 780
    minimumWidth: 900
    minimumHeight: 600
    visible: true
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
