import QtQuick
import Velmora

// Whether a room is let: "Đang thuê" in amber or "Còn trống" in green, as a chip.
Rectangle {
    id: chip

    property bool occupied: false

    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 8
    radius: 20
    color: occupied ? AppTheme.warningSoft : AppTheme.successSoft
    border.width: 1
    border.color: AppTheme.alpha(occupied ? AppTheme.warning : AppTheme.success, 0.35)

    Text {
        id: label
        objectName: "chipText"
        anchors.centerIn: parent
        text: chip.occupied ? "Đang thuê" : "Còn trống"
        color: chip.occupied ? AppTheme.warning : AppTheme.success
        font.family: AppTheme.textFont
        font.pointSize: AppTheme.pt(12.5)
        font.weight: Font.DemiBold
    }
}
