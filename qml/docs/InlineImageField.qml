import QtQuick
import QtQuick.Templates as T
import Velmora

// _InlineImageField: a picture blank. Empty: a grey outlined box "Chọn ảnh (label)";
// filled: a blue outlined box with the thumbnail and a small close mark that empties it.
// A press (or Enter / Space) opens the file chooser for images.
T.AbstractButton {
    id: control

    // The key's BienBanImageValue and the form that chooses for it.
    property var holder: null
    property var vm: null
    readonly property bool hasImage: holder ? holder.hasImage : false

    focusPolicy: Qt.StrongFocus
    padding: 4
    implicitWidth: hasImage ? 72 : emptyRow.implicitWidth + 16
    implicitHeight: hasImage ? 72 : emptyRow.implicitHeight + 10
    onClicked: if (vm && holder) vm.chooseImage(holder.key)
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()
    // The close mark is for the mouse; the keyboard empties the blank with Delete.
    Keys.onDeletePressed: if (vm && holder) vm.clearImage(holder.key)

    contentItem: Item {
        Row {
            id: emptyRow
            anchors.centerIn: parent
            visible: !control.hasImage
            spacing: 4
            Icon { name: "image"; size: 16; color: "#64748B"; anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: "Chọn ảnh (" + (control.holder ? control.holder.label : "") + ")"
                color: "#64748B"
                font.family: AppTheme.textFont
                font.pointSize: AppTheme.pt(12.5)
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Rectangle {
            anchors.fill: parent
            visible: control.hasImage
            radius: 3
            clip: true
            color: "transparent"
            Image {
                anchors.fill: parent
                source: control.hasImage ? control.holder.thumbnailUrl : ""
                fillMode: Image.PreserveAspectCrop
                sourceSize.width: 128
                sourceSize.height: 128
                asynchronous: true
            }
        }
        Rectangle {
            visible: control.hasImage
            anchors.right: parent.right
            anchors.top: parent.top
            width: 18
            height: 18
            radius: 9
            color: "#FFFFFF"
            border.color: "#2563EB"
            Icon { anchors.centerIn: parent; name: "close"; size: 13; color: "#2563EB" }
            MouseArea {
                anchors.fill: parent
                anchors.margins: -4
                onClicked: if (control.vm && control.holder) control.vm.clearImage(control.holder.key)
            }
        }
    }

    background: Rectangle {
        radius: 6
        color: "transparent"
        border.width: 1
        border.color: control.hasImage ? "#2563EB" : "#64748B"
        FocusRing { control: control; shapeRadius: 6 }
    }
}
