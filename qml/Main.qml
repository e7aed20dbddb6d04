import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmora

// The root window: shows whatever the sign-in gate decides. The sign-in screens and
// the shell take the places of the placeholders below.
ApplicationWindow {
    id: window

    required property AuthGateViewModel gate

    width: 1200
    height: 780
    minimumWidth: 900
    minimumHeight: 600
    visible: true
    title: "Velmora"

    Loader {
        anchors.fill: parent
        sourceComponent: {
            switch (window.gate.state) {
            case AuthGateViewModel.Loading: return loading
            case AuthGateViewModel.Failed: return failed
            default: return placeholder
            }
        }
    }

    Component {
        id: loading
        Item {
            objectName: "loadingPage"
            BusyIndicator {
                anchors.centerIn: parent
                running: true
            }
        }
    }

    Component {
        id: failed
        Item {
            objectName: "errorPage"
            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 520)
                spacing: 16
                Label {
                    Layout.fillWidth: true
                    text: window.gate.errorMessage
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                Button {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Thử lại"
                    onClicked: window.gate.init()
                }
            }
        }
    }

    Component {
        id: placeholder
        Item {
            objectName: "statePlaceholder"
            Label {
                anchors.centerIn: parent
                text: {
                    switch (window.gate.state) {
                    case AuthGateViewModel.FirstRun: return "Thiết lập mật khẩu quản trị"
                    case AuthGateViewModel.SignedIn: return "Velmora"
                    default: return "Đăng nhập"
                    }
                }
                font.pixelSize: 22
            }
        }
    }
}
