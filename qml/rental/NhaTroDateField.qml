import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Velmora

// A date of the tenant form in the filled field look: the label above, the date as
// dd/MM/yyyy or the text for none below. Click, Enter or Space asks for a date.
T.AbstractButton {
    id: field

    property string label
    // "yyyy-MM-dd", or "" for none.
    property string date
    // What is shown: the date for display, or the text for none.
    property string shownText

    implicitWidth: 200
    implicitHeight: 58
    focusPolicy: Qt.StrongFocus
    leftPadding: 14
    rightPadding: 40

    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Column {
        spacing: 2
        Text {
            width: parent.width
            text: field.label
            color: field.activeFocus ? AppTheme.primary : AppTheme.textMuted
            elide: Text.ElideRight
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(12)
            font.weight: field.activeFocus ? Font.DemiBold : Font.Normal
        }
        Text {
            objectName: "dateText"
            width: parent.width
            text: field.shownText
            color: field.date.length > 0 ? AppTheme.textPrimary : AppTheme.textMuted
            elide: Text.ElideRight
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(15)
        }
    }

    Icon {
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        name: "calendar_today"
        size: 18
        color: AppTheme.textMuted
    }

    background: Rectangle {
        radius: 10
        color: field.hovered ? Qt.darker(AppTheme.surfaceMuted, 1.03) : AppTheme.surfaceMuted
        border.width: field.activeFocus ? 1.5 : 1
        border.color: field.activeFocus ? AppTheme.primary : AppTheme.border
        FocusRing { control: field; shapeRadius: 10 }
    }
}
