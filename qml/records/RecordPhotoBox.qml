import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velmora

// The photo box of a record: a 64 px thumbnail and "Ảnh"; where editable, "Chọn ảnh" and,
// when a photo exists, a red "Xoá". Both are disabled while a photo is written or removed.
Rectangle {
    id: box
    objectName: "recordPhotoBox"

    property string table
    property string recordId
    property bool editable: false
    property alias viewModel: vm

    implicitHeight: 64 + 2 * 12
    radius: 10
    color: AppTheme.surface
    border.color: AppTheme.border
    border.width: 1

    RecordPhotoBoxViewModel {
        id: vm
        table: box.table
        recordId: box.recordId
    }

    Row {
        x: 12
        y: 12
        width: box.width - 24
        spacing: 12

        Rectangle {
            id: thumbnail
            width: 64
            height: 64
            radius: 8
            color: AppTheme.surfaceMuted

            BusyIndicator {
                anchors.centerIn: parent
                width: 24
                height: 24
                padding: 0
                running: vm.loading || vm.busy
                visible: running
            }
            Icon {
                anchors.centerIn: parent
                name: "person"
                size: 32
                color: AppTheme.textMuted
                visible: !vm.loading && !vm.busy && !vm.hasPhoto
            }
            Image {
                objectName: "photo"
                anchors.fill: parent
                visible: vm.hasPhoto && !vm.busy
                source: vm.photoUrl
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                cache: false
                sourceSize.width: 128
                sourceSize.height: 128
            }
            // Rounds the picture's corners: a frame in the card's colour whose inner edge
            // is the thumbnail's 8 px curve.
            Rectangle {
                x: -4
                y: -4
                width: parent.width + 8
                height: parent.height + 8
                radius: 12
                color: "transparent"
                border.width: 4
                border.color: box.color
            }
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Ảnh"
            color: AppTheme.textPrimary
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(13)
            font.weight: Font.DemiBold
        }
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        visible: box.editable

        AppTextButton {
            objectName: "pickPhotoButton"
            text: "Chọn ảnh"
            enabled: !vm.busy
            opacity: enabled ? 1 : 0.5
            onClicked: vm.pick()
        }
        AppTextButton {
            objectName: "removePhotoButton"
            text: "Xoá"
            visible: vm.hasPhoto
            enabled: !vm.busy
            opacity: enabled ? 1 : 0.5
            textColor: AppTheme.danger
            onClicked: vm.remove()
        }
    }
}
