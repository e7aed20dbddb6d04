import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Velmora

// A labelled entry of the subject-documents form in the look of AppTextField: the text
// wraps and the field grows to maxLines lines, then scrolls. Enter in a field of up to two
// lines submits instead of breaking the line; a multi-line field submits on Ctrl+Enter.
FocusScope {
    id: field

    property alias text: area.text
    property string label
    property int maxLines: 2
    readonly property alias input: area
    readonly property bool multiline: maxLines > 2
    signal submitted()
    signal edited(string text)

    implicitWidth: 320
    implicitHeight: 26 + Math.min(Math.max(1, area.lineCount), maxLines) * metrics.lineSpacing + 12

    FontMetrics {
        id: metrics
        font: area.font
    }
    Rectangle {
        anchors.fill: parent
        radius: 10
        color: AppTheme.surfaceMuted
        border.width: area.activeFocus ? 1.5 : 1
        border.color: area.activeFocus ? AppTheme.primary : AppTheme.border
    }
    Text {
        x: 14
        y: 8
        width: parent.width - 28
        text: field.label
        elide: Text.ElideRight
        color: area.activeFocus ? AppTheme.primary : AppTheme.textMuted
        font.family: AppTheme.textFont
        font.pointSize: AppTheme.pt(12)
        font.weight: area.activeFocus ? Font.DemiBold : Font.Normal
    }
    Flickable {
        id: scroll
        x: 14
        y: 26
        width: parent.width - 28
        height: parent.height - 26 - 10
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        T.TextArea.flickable: T.TextArea {
            id: area
            objectName: "docGenInput"
            padding: 0
            wrapMode: TextEdit.Wrap
            selectByMouse: true
            focus: true
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(15)
            color: AppTheme.textPrimary
            selectionColor: AppTheme.primary
            selectedTextColor: "#FFFFFF"
            onTextChanged: field.edited(text)
            Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
            Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
            Keys.onReturnPressed: event => field.handleEnter(event)
            Keys.onEnterPressed: event => field.handleEnter(event)
        }
    }

    function handleEnter(event) {
        if (!field.multiline || (event.modifiers & Qt.ControlModifier))
            field.submitted()
        else
            event.accepted = false
    }
}
