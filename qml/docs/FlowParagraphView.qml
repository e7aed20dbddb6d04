import QtQuick
import Velmora

// One line of the document preview. A line without blanks is one styled text with the
// paragraph's alignment; a line with blanks is laid out word by word around its editors,
// so typing re-lays only this line.
Item {
    id: line

    // {align, editable, html | pieces} as the form's flowOf() gives it.
    property var paragraph: ({})
    property var vm: null
    readonly property bool editable: paragraph.editable === true
    readonly property int align: paragraph.align ?? Text.AlignLeft

    implicitHeight: editable ? words.height : plain.implicitHeight

    Text {
        id: plain
        visible: !line.editable
        width: line.width
        text: line.editable ? "" : (line.paragraph.html ?? "")
        textFormat: Text.StyledText
        wrapMode: Text.Wrap
        horizontalAlignment: line.align
        color: AppTheme.textPrimary
        font.family: AppTheme.textFont
        font.pointSize: AppTheme.pt(14)
        lineHeight: 1.25
    }

    Flow {
        id: words
        visible: line.editable
        // Centred and right-aligned lines keep their alignment while they fit on one line.
        readonly property real natural: {
            let sum = 0
            for (let i = 0; i < children.length; ++i)
                sum += children[i].width
            return sum
        }
        width: line.align === Text.AlignHCenter || line.align === Text.AlignRight
               ? Math.min(line.width, natural + 1) : line.width
        x: line.align === Text.AlignHCenter ? (line.width - width) / 2
                                             : (line.align === Text.AlignRight ? line.width - width : 0)

        Repeater {
            model: line.editable ? line.paragraph.pieces : []
            delegate: Loader {
                required property var modelData
                sourceComponent: {
                    switch (modelData.kind) {
                    case 0: return wordPiece
                    case 1: return clockPiece
                    case 2: return fieldPiece
                    case 3: return derivedPiece
                    default: return imagePiece
                    }
                }
            }
        }
    }

    Component {
        id: wordPiece
        Text {
            text: parent.modelData.text
            color: AppTheme.textPrimary
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(14)
            lineHeight: 1.25
            height: 28
            verticalAlignment: Text.AlignVCenter
        }
    }
    Component {
        id: clockPiece
        Text {
            text: parent.modelData.text
            color: "#64748B"
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(14)
            font.weight: Font.DemiBold
            height: 28
            verticalAlignment: Text.AlignVCenter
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
            height: 28
            verticalAlignment: Text.AlignVCenter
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
