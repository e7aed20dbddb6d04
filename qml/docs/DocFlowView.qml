import QtQuick
import Velmora

// _DocFlowView: one template drawn as its lines and table rows, each blank an editor of
// the key's one value. Built once when the form has loaded; typing changes only the
// editors bound to the key.
Item {
    id: view

    property var vm: null
    property string entryId
    property var nodes: []
    property string shownId
    // Nodes made before the form is first shown: more than a window's height of lines.
    property int eagerNodes: 40
    // How many nodes are made; all of them once `complete` (the later ones come between
    // frames).
    property int madeNodes: 0
    readonly property bool complete: madeNodes >= nodes.length

    // The flow is read once per entry: a keystroke changes values, never the nodes.
    function rebuild() {
        const id = vm ? entryId : ""
        if (id === shownId)
            return
        shownId = id
        madeNodes = 0
        nodes = id.length > 0 ? vm.flowOf(id) : []
    }
    onVmChanged: rebuild()
    onEntryIdChanged: rebuild()
    Component.onCompleted: rebuild()

    implicitHeight: nodes.length === 0 ? empty.implicitHeight : column.implicitHeight

    Text {
        id: empty
        visible: view.nodes.length === 0
        width: view.width
        text: "Mẫu không có nội dung."
        color: AppTheme.textMuted
        font.family: AppTheme.textFont
        font.pointSize: AppTheme.pt(14)
        horizontalAlignment: Text.AlignHCenter
    }

    Column {
        id: column
        width: view.width
        spacing: 4
        Repeater {
            model: view.nodes
            delegate: Loader {
                required property var modelData
                required property int index
                width: column.width
                // The first screenful is made at once; the rest of a long template is
                // made between frames, so the form shows without waiting for it.
                asynchronous: index >= view.eagerNodes
                sourceComponent: modelData.table ? rowNode : paragraphNode
                onLoaded: ++view.madeNodes
            }
        }
    }

    Component {
        id: paragraphNode
        FlowParagraphView {
            width: parent.width
            vm: view.vm
            paragraph: parent.modelData
        }
    }

    Component {
        id: rowNode
        // Cells side by side at one height, each as wide as its share of the table.
        Row {
            id: cells
            width: parent.width
            readonly property var cellList: parent.modelData.cells
            readonly property real totalFlex: {
                let sum = 0
                for (let i = 0; i < cellList.length; ++i)
                    sum += cellList[i].flex
                return Math.max(1, sum)
            }
            readonly property real rowHeight: {
                let tallest = 0
                for (let i = 0; i < children.length; ++i)
                    tallest = Math.max(tallest, children[i].implicitHeight)
                return tallest
            }
            height: rowHeight
            Repeater {
                model: cells.cellList
                delegate: Item {
                    required property var modelData
                    width: cells.width * modelData.flex / cells.totalFlex
                    height: cells.rowHeight
                    implicitHeight: cellColumn.implicitHeight + 8
                    Column {
                        id: cellColumn
                        x: 6
                        y: 4
                        width: parent.width - 12
                        spacing: 2
                        Repeater {
                            model: modelData.paragraphs
                            delegate: FlowParagraphView {
                                required property var modelData
                                width: cellColumn.width
                                vm: view.vm
                                paragraph: modelData
                            }
                        }
                    }
                }
            }
        }
    }
}
