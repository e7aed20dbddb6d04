import QtQuick
import QtQuick.Templates as T
import Velmora

// A date bound in the filter panel: 168 px, its label above the date (or nothing), a
// calendar icon; tinted while set. A press asks for the date.
T.Button {
    id: control

    property string label
    property string value

    readonly property bool tinted: value.length > 0

    // Known by its label, with the date when one is set.
    Accessible.name: value.length > 0 ? label + ": " + value : label
    implicitWidth: 168
    implicitHeight: 52
    leftPadding: 12
    rightPadding: 36

    contentItem: Column {
        spacing: 1
        Text {
            width: parent.width
            text: control.label
            elide: Text.ElideRight
            color: control.tinted || control.activeFocus ? AppTheme.primary : AppTheme.textMuted
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(11.5)
            font.weight: control.tinted || control.activeFocus ? Font.DemiBold : Font.Normal
        }
        Text {
            width: parent.width
            text: control.value
            color: AppTheme.primaryStrong
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(13.5)
        }
    }

    Icon {
        x: control.width - width - 10
        anchors.verticalCenter: parent.verticalCenter
        name: "calendar_today"
        size: 18
        color: control.tinted ? AppTheme.primary : AppTheme.textMuted
    }

    background: Rectangle {
        radius: 10
        color: control.tinted ? AppTheme.primarySoft : AppTheme.surfaceMuted
        border.width: control.activeFocus ? 1.5 : 1
        border.color: control.activeFocus || control.tinted ? AppTheme.primary : AppTheme.border
    }
}
