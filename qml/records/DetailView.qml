import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Templates as T
import Velmora

// One record read-only: its heading and actions, then its filled-in values in titled
// groups of field cards (subjects first show their photo). Holds no state of its own:
// the pane hands it the record again after every reload.
FocusScope {
    id: view
    objectName: "detailView"

    property string table
    property string title
    property var record: ({})
    property alias viewModel: vm

    signal editRequested()
    signal deleteRequested()
    signal toggleLapHoSoXoaRequested()
    signal closeRequested()

    RecordDetailViewModel {
        id: vm
        table: view.table
        title: view.title
        record: view.record
    }

    // A compact button of the header: an icon and a label, filled or outlined.
    component ActionButton: T.Button {
        id: action
        property string iconName
        property color fill: "transparent"
        property color outline: "transparent"
        property color foreground: AppTheme.textPrimary

        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: 36
        leftPadding: 12
        rightPadding: 14
        font.family: AppTheme.textFont
        font.pointSize: AppTheme.pt(13)
        font.weight: Font.DemiBold
        font.capitalization: Font.MixedCase

        contentItem: Row {
            spacing: 6
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: action.iconName
                size: 18
                color: action.foreground
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: action.text
                font: action.font
                color: action.foreground
            }
        }
        background: Rectangle {
            radius: 10
            color: action.down ? Qt.darker(action.fill.a > 0 ? action.fill : AppTheme.surfaceMuted, 1.08)
                               : (action.hovered && action.fill.a === 0 ? AppTheme.surfaceMuted : action.fill)
            border.width: action.visualFocus ? 2 : (action.outline.a > 0 ? 1 : 0)
            border.color: action.visualFocus ? AppTheme.primary : action.outline
        }
        Accessible.name: text
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
    }

    Item {
        id: header
        x: 16
        width: view.width - 32
        height: Math.max(headingText.implicitHeight, actions.height) + 24

        Text {
            id: headingText
            objectName: "heading"
            y: 12 + (36 - implicitHeight) / 2
            width: header.width - actions.width - closeButton.width - 20
            text: vm.heading
            color: AppTheme.textPrimary
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(15)
            font.weight: Font.Bold
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        // The buttons keep to the right end and wrap into right-aligned runs when the pane
        // is narrow; the heading keeps at least its own width or 40 % of the row.
        Item {
            id: actions
            objectName: "actions"
            readonly property var buttons: [documentsButton, lapHoSoXoaButton, editButton, deleteButton]
            readonly property var layout: DetailLayout.wrapEnd(
                buttons.map(button => button.visible ? button.implicitWidth : 0),
                header.width - closeButton.width - 8
                - Math.min(headingText.implicitWidth, header.width * 0.4) - 12, 36, 8)
            x: closeButton.x - 8 - width
            y: 12
            width: layout.width
            height: layout.height

            ActionButton {
                id: documentsButton
                objectName: "documentsButton"
                x: actions.layout.positions[0].x
                y: actions.layout.positions[0].y
                visible: vm.offersDocuments
                text: "Tạo văn bản"
                iconName: "description"
                fill: AppTheme.primarySoft
                foreground: AppTheme.primaryStrong
                onClicked: PageNavigator.open("DocGenDoiTuongScreen", { "recordId": vm.recordId }, "Tạo văn bản")
            }
            ActionButton {
                id: lapHoSoXoaButton
                objectName: "lapHoSoXoaButton"
                x: actions.layout.positions[1].x
                y: actions.layout.positions[1].y
                visible: vm.offersLapHoSoXoa
                text: vm.marked ? "Đã lập hồ sơ xoá" : "Lập hồ sơ xoá"
                iconName: vm.marked ? "flag" : "outlined_flag"
                outline: vm.marked ? AppTheme.warning : AppTheme.borderStrong
                foreground: vm.marked ? AppTheme.warning : AppTheme.textPrimary
                onClicked: view.toggleLapHoSoXoaRequested()
            }
            ActionButton {
                id: editButton
                objectName: "editButton"
                x: actions.layout.positions[2].x
                y: actions.layout.positions[2].y
                text: "Sửa"
                iconName: "edit"
                outline: AppTheme.borderStrong
                onClicked: view.editRequested()
            }
            ActionButton {
                id: deleteButton
                objectName: "deleteButton"
                x: actions.layout.positions[3].x
                y: actions.layout.positions[3].y
                text: "Xoá"
                iconName: "delete"
                fill: AppTheme.danger
                foreground: "#FFFFFF"
                onClicked: view.deleteRequested()
            }
        }
    }

    // Closes the pane, as Escape does, and gives the grid its whole width back.
    IconButton {
        id: closeButton
        objectName: "closeButton"
        parent: header
        x: header.width - width + 4
        y: 12 + (36 - height) / 2
        iconName: "close"
        tooltip: "Đóng"
        onClicked: view.closeRequested()
    }

    Flickable {
        id: body
        objectName: "detailBody"
        y: header.height
        width: view.width
        height: view.height - header.height
        contentHeight: content.implicitHeight + 16
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: content
            width: body.width

            Item {
                width: content.width
                height: photo.height + 8
                visible: vm.showsPhotoBox
                RecordPhotoBox {
                    id: photo
                    x: 16
                    y: 4
                    width: parent.width - 32
                    table: "doi_tuong"
                    recordId: vm.showsPhotoBox ? vm.recordId : ""
                    editable: false
                }
            }

            Repeater {
                objectName: "groups"
                model: vm.groups
                Column {
                    id: group
                    required property var modelData
                    width: content.width
                    GroupHeader {
                        width: group.width
                        title: group.modelData.title
                    }
                    DetailFieldCard {
                        x: 16
                        width: group.width - 32
                        cells: group.modelData.cells
                    }
                    Item { width: 1; height: 12 }
                }
            }
        }
    }
}
