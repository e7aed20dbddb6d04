import QtQuick
import QtQuick.Templates as T
import Velmora

// _InlineField: a blank of the document typed in place. One-line and borderless with only
// an underline; its width follows what it holds (the label while empty), 56…260 px. It
// shows and edits the key's one value, so every place the key occurs changes together.
T.TextField {
    id: control

    // The key's BienBanFieldValue.
    property var value: null
    property string label: value ? value.label : ""
    readonly property bool filled: text.length > 0
    signal submitted()

    text: value ? value.text : ""
    onTextEdited: if (value) value.text = text
    Keys.onReturnPressed: control.submitted()
    Keys.onEnterPressed: control.submitted()

    width: Math.max(56, Math.min(260, (filled ? text.length : label.length) * 7.5 + 16))
    implicitHeight: Math.max(contentHeight, hint.implicitHeight) + topPadding + bottomPadding
    leftPadding: 4
    rightPadding: 4
    topPadding: 1
    bottomPadding: 3
    selectByMouse: true
    verticalAlignment: TextInput.AlignVCenter
    font.family: AppTheme.textFont
    font.pointSize: AppTheme.pt(14)
    font.weight: Font.DemiBold
    color: filled ? "#2563EB" : "#64748B"
    selectionColor: "#2563EB"
    selectedTextColor: "#FFFFFF"

    Text {
        id: hint
        x: control.leftPadding
        width: control.width - control.leftPadding - control.rightPadding
        anchors.verticalCenter: parent.verticalCenter
        visible: !control.filled
        text: control.label
        color: "#64748B"
        font.family: AppTheme.textFont
        font.pointSize: AppTheme.pt(12.5)
        elide: Text.ElideRight
    }

    background: Item {
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: control.activeFocus ? 1.6 : 1
            color: control.activeFocus || control.filled ? "#2563EB" : "#64748B"
        }
        FocusRing { control: control; shapeRadius: 4 }
    }
}
