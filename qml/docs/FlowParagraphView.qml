import QtQuick
import Velmora

// One line of the document preview, as one text with the paragraph's alignment so it
// wraps like the page. A line with blanks keeps, at each blank, an empty object the size
// of its editor, and the editor is laid over it; a keystroke that resizes an editor
// re-lays only this line.
Loader {
    id: line

    // {align, editable, html | parts + pieces} as the form's flowOf() gives it.
    property var paragraph: ({})
    property var vm: null
    readonly property bool editable: paragraph.editable === true
    readonly property int align: paragraph.align ?? Text.AlignLeft

    sourceComponent: editable ? editableLine : plainLine

    Component {
        id: plainLine
        Text {
            width: line.width
            text: line.paragraph.html ?? ""
            textFormat: Text.StyledText
            wrapMode: Text.Wrap
            horizontalAlignment: line.align
            color: AppTheme.textPrimary
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(14)
            lineHeight: 1.25
        }
    }

    Component {
        id: editableLine
        Item {
            id: holder

            readonly property var parts: line.paragraph.parts ?? [""]
            readonly property var pieces: line.paragraph.pieces ?? []
            // The object under an editor: a transparent pixel drawn at the editor's size (an
            // object without a picture would be looked up relative to this file).
            readonly property string blank: "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAAC0lEQVR4nGNgAAIAAAUAAXpeqz8AAAAASUVORK5CYII="
            // Editors resized while the line is being made are laid out once, at the end.
            property bool ready: false

            width: line.width
            implicitHeight: rich.contentHeight

            // How far an editor reaches above the text's baseline: to its own baseline
            // for texts, its whole height for boxes.
            function rise(editor) {
                return editor.baselineOffset > 0 ? editor.baselineOffset : editor.height
            }

            function relayout() {
                if (!ready)
                    return
                let html = "<p style=\"line-height:125%; white-space:pre-wrap\">" + parts[0]
                for (let i = 0; i < pieces.length; ++i) {
                    const slot = editors.itemAt(i)
                    const editor = slot ? slot.item : null
                    const width = editor ? Math.max(1, Math.ceil(editor.width)) : 1
                    const height = editor ? Math.max(1, Math.ceil(rise(editor))) : 1
                    html += "<img src=\"" + blank + "\" width=\"" + width + "\" height=\"" + height + "\">" + parts[i + 1]
                }
                html += "</p>"
                rich.text = html
                place()
            }

            function place() {
                if (!ready)
                    return
                for (let i = 0; i < pieces.length; ++i) {
                    const slot = editors.itemAt(i)
                    if (!slot || !slot.item)
                        continue
                    const box = rich.positionToRectangle(pieces[i].at)
                    slot.x = box.x
                    slot.y = box.y + box.height - metrics.descent - rise(slot.item)
                }
            }

            Component.onCompleted: {
                ready = true
                relayout()
            }

            FontMetrics {
                id: metrics
                font: rich.font
            }

            TextEdit {
                id: rich
                width: holder.width
                readOnly: true
                selectByMouse: false
                activeFocusOnPress: false
                textFormat: TextEdit.RichText
                wrapMode: TextEdit.Wrap
                horizontalAlignment: line.align
                color: AppTheme.textPrimary
                font.family: AppTheme.textFont
                font.pointSize: AppTheme.pt(14)
                onWidthChanged: holder.place()
                onContentHeightChanged: holder.place()
            }

            Repeater {
                id: editors
                model: holder.pieces
                delegate: Loader {
                    required property var modelData
                    sourceComponent: {
                        switch (modelData.kind) {
                        case 2: return fieldPiece
                        case 3: return derivedPiece
                        default: return imagePiece
                        }
                    }
                    onWidthChanged: holder.relayout()
                    onHeightChanged: holder.relayout()
                }
            }
        }
    }

    Component {
        id: fieldPiece
        InlineField {
            objectName: "inlineField_" + parent.modelData.key
            value: line.vm ? line.vm.field(parent.modelData.key) : null
            onSubmitted: if (line.vm) line.vm.generate()
        }
    }
    Component {
        id: derivedPiece
        DerivedText {
            vm: line.vm
            key: parent.modelData.key
            label: parent.modelData.text
        }
    }
    Component {
        id: imagePiece
        InlineImageField {
            vm: line.vm
            holder: line.vm ? line.vm.image(parent.modelData.key) : null
        }
    }
}
