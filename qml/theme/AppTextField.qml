import QtQuick
import QtQuick.Controls.Material
import QtQuick.Templates as T
import Velmora

// A filled text field: surfaceMuted fill, corner radius 10, border outline (primary
// 1.5 px when focused, danger on error), a label that floats up in primary semi-bold
// when the field is focused or filled, and the hint shown while it is empty.
T.TextField {
    id: control

    property string label
    property string hint
    property bool error: false
    property bool password: false
    // The white sign-in card keeps the light roles in both brightnesses.
    readonly property var colors: AppTheme.dark && Material.theme === Material.Light
                                  ? AppTheme.lightRoles : AppTheme
    readonly property bool floated: activeFocus || text.length > 0

    // A screen reader (and a journey) knows the field by its label, else by its hint.
    Accessible.name: label.length > 0 ? label : hint.length > 0 ? hint : placeholderText
    implicitWidth: 280
    implicitHeight: 58
    leftPadding: 14
    rightPadding: 14
    topPadding: label.length > 0 ? 26 : 14
    bottomPadding: label.length > 0 ? 10 : 14
    verticalAlignment: TextInput.AlignVCenter
    echoMode: password ? TextInput.Password : TextInput.Normal
    passwordCharacter: "•"
    selectByMouse: true
    font.family: AppTheme.textFont
    font.pointSize: AppTheme.pt(15)
    color: colors.textPrimary
    selectionColor: colors.primary
    selectedTextColor: "#FFFFFF"
    placeholderText: floated ? hint : ""
    placeholderTextColor: colors.textMuted

    Text {
        x: control.leftPadding
        y: control.topPadding
        width: control.width - control.leftPadding - control.rightPadding
        height: control.height - control.topPadding - control.bottomPadding
        verticalAlignment: Text.AlignVCenter
        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        visible: control.text.length === 0 && control.placeholderText.length > 0
        elide: Text.ElideRight
    }

    Text {
        id: floating
        x: control.leftPadding
        y: control.floated ? 8 : (control.height - height) / 2
        text: control.label
        color: control.error ? control.colors.danger
                             : (control.activeFocus ? control.colors.primary : control.colors.textMuted)
        font.family: AppTheme.textFont
        font.pointSize: AppTheme.pt(control.floated ? 12 : 15)
        font.weight: control.floated && control.activeFocus ? Font.DemiBold : Font.Normal
        Behavior on y { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
    }

    background: Rectangle {
        radius: 10
        color: control.colors.surfaceMuted
        border.width: control.activeFocus ? 1.5 : 1
        border.color: control.error ? control.colors.danger
                                    : (control.activeFocus ? control.colors.primary : control.colors.border)
    }
}
