import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Velmora

// Pairing a phone with this computer: the server's state and address, the pairing QR
// code with the time it has left, and the paired phones, each of which can be forgotten.
Page {
    id: screen
    objectName: "ketNoiDienThoaiScreen"

    property alias viewModel: vm
    property alias forgetDialog: forgetDialog

    background: Rectangle { color: AppTheme.background }
    header: AppTitleBar { title: "Kết nối điện thoại" }

    KetNoiDienThoaiViewModel {
        id: vm
        active: screen.visible
    }

    // The grey of the explanatory texts, fixed because they sit on the fixed white card.
    readonly property color hintGrey: "#64748B"

    // An outlined button with a leading icon.
    component OutlinedButton: T.Button {
        id: control
        property string iconName
        implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
        implicitHeight: Math.max(40, contentItem.implicitHeight + topPadding + bottomPadding)
        leftPadding: 16
        rightPadding: 18
        topPadding: 9
        bottomPadding: 9
        font.family: AppTheme.textFont
        font.pointSize: AppTheme.pt(14)
        font.weight: Font.DemiBold
        font.capitalization: Font.MixedCase
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        contentItem: Row {
            spacing: 8
            Icon {
                name: control.iconName
                size: 18
                color: "#2563EB"
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: control.text
                font: control.font
                color: "#2563EB"
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        background: Rectangle {
            radius: 10
            color: control.down ? Qt.rgba(0.145, 0.388, 0.922, 0.14)
                                : (control.hovered ? Qt.rgba(0.145, 0.388, 0.922, 0.07) : "transparent")
            border.width: 1
            border.color: Qt.rgba(0.145, 0.388, 0.922, 0.55)
            FocusRing { control: control; shapeRadius: 10 }
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: vm.loading
        running: vm.loading
    }

    Flickable {
        id: scroller
        objectName: "phoneScroller"
        anchors.fill: parent
        visible: !vm.loading
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            y: 16
            width: scroller.width
            spacing: 0

            GroupHeader {
                Layout.fillWidth: true
                title: "Máy chủ"
            }
            GroupCard {
                Layout.fillWidth: true
                NavRow {
                    objectName: "serverRow"
                    icon: "dns"
                    iconColor: "#2563EB"
                    title: vm.serverTitle
                    subtitle: vm.serverSubtitle
                }
            }

            GroupHeader {
                Layout.fillWidth: true
                title: "Mã QR ghép nối"
            }
            Rectangle {
                objectName: "qrCard"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                implicitHeight: qrColumn.implicitHeight + 40
                radius: 14
                color: "#FFFFFF"
                border.width: 1
                border.color: Qt.rgba(0xE5 / 255, 0xE5 / 255, 0xEA / 255, 0.6)

                ColumnLayout {
                    id: qrColumn
                    x: 20
                    y: 20
                    width: parent.width - 40
                    spacing: 0

                    Text {
                        objectName: "noAddressText"
                        visible: !vm.hasQr
                        Layout.fillWidth: true
                        Layout.margins: 24
                        text: "Không tìm thấy địa chỉ mạng LAN — kiểm tra máy đã kết nối Wi-Fi/mạng dây chưa."
                        color: screen.hintGrey
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        font.family: AppTheme.textFont
                        font.pointSize: AppTheme.pt(14)
                    }
                    Image {
                        objectName: "qrImage"
                        visible: vm.hasQr
                        Layout.alignment: Qt.AlignHCenter
                        Layout.preferredWidth: 220
                        Layout.preferredHeight: 220
                        source: vm.qrSource
                        sourceSize: Qt.size(220, 220)
                        smooth: false
                        cache: false
                        Accessible.role: Accessible.Graphic
                        Accessible.name: "qr code"
                    }
                    Text {
                        objectName: "timeLeftText"
                        visible: vm.hasQr
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: 6
                        text: vm.timeLeftText
                        color: vm.secondsLeft > 0 && vm.secondsLeft <= 30 ? "#B45309" : "#0F172A"
                        font.family: AppTheme.textFont
                        font.pointSize: AppTheme.pt(13)
                        font.weight: Font.DemiBold
                    }
                    Text {
                        Layout.fillWidth: true
                        Layout.topMargin: 12
                        text: "Mã có hiệu lực 5 phút, dùng 1 lần. Mở app điện thoại → Cá nhân → Ghép nối với máy tính → quét mã này."
                        color: screen.hintGrey
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        font.family: AppTheme.textFont
                        font.pointSize: AppTheme.pt(12.5)
                    }
                    OutlinedButton {
                        id: refreshButton
                        objectName: "refreshQrButton"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: 12
                        iconName: "refresh"
                        text: "Làm mới mã QR"
                        focus: true
                        onClicked: vm.refreshQr()
                    }
                }
            }

            GroupHeader {
                Layout.fillWidth: true
                title: "Thiết bị đã ghép nối"
            }
            Text {
                objectName: "noDevicesText"
                visible: vm.devices.length === 0
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                text: "Chưa có thiết bị nào."
                color: AppTheme.dark ? AppTheme.textMuted : screen.hintGrey
                font.family: AppTheme.textFont
                font.pointSize: AppTheme.pt(14)
            }
            GroupCard {
                objectName: "deviceCard"
                visible: vm.devices.length > 0
                Layout.fillWidth: true
                Repeater {
                    model: vm.devices
                    NavRow {
                        id: deviceRow
                        required property var modelData
                        required property int index
                        objectName: "device_" + index
                        icon: "smartphone"
                        iconColor: "#16A34A"
                        title: modelData.name
                        subtitle: modelData.subtitle
                        trailing: Component {
                            IconButton {
                                objectName: "forgetButton"
                                iconName: "link_off"
                                iconSize: 18
                                iconColor: "#DC2626"
                                tooltip: "Huỷ ghép nối"
                                Keys.onReturnPressed: clicked()
                                Keys.onEnterPressed: clicked()
                                onClicked: vm.requestForget(deviceRow.modelData.id)
                            }
                        }
                    }
                }
            }
        }
    }

    Connections {
        target: vm
        function onForgetChanged() {
            if (vm.forgetAsking)
                forgetDialog.open()
        }
    }

    ConfirmDialog {
        id: forgetDialog
        objectName: "forgetDialog"
        title: "Huỷ ghép nối thiết bị?"
        message: vm.forgetText
        actionText: "Huỷ ghép nối"
        onAccepted: vm.confirmForget()
        // Any other way out (the cancel button, Escape, a click outside) keeps the phone.
        onClosed: vm.cancelForget()
    }
}
