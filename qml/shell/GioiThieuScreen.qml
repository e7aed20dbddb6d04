import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// About the application: the icon, the version and what the program does.
Page {
    id: screen
    objectName: "gioiThieuScreen"

    // The page's fixed colours are the light roles; in the dark they follow the roles
    // so the text stays readable on the dark page.
    background: Rectangle { color: AppTheme.background }
    header: AppTitleBar { title: "Giới thiệu" }

    component AboutSection: ColumnLayout {
        id: section
        property string icon
        property string title
        default property alias body: bodyHolder.data
        Layout.fillWidth: true
        Layout.bottomMargin: 24
        spacing: 10
        Row {
            spacing: 8
            Icon {
                name: section.icon
                size: 16
                color: AppTheme.primary
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: ListText.upper(section.title)
                color: AppTheme.textPrimary
                font.family: AppTheme.textFont
                font.pointSize: AppTheme.pt(12.5)
                font.weight: Font.Bold
                font.letterSpacing: 0.4
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Item {
            id: bodyHolder
            Layout.fillWidth: true
            implicitHeight: childrenRect.height
        }
    }

    component BodyText: Text {
        width: parent ? parent.width : 0
        color: AppTheme.textSecondary
        wrapMode: Text.Wrap
        // 1.6 × the 13.5 px size (the proportional mode would multiply the font's own,
        // already looser, line spacing).
        lineHeightMode: Text.FixedHeight
        lineHeight: 13.5 * 1.6
        font.family: AppTheme.textFont
        font.pointSize: AppTheme.pt(13.5)
    }

    component ModChip: Rectangle {
        id: chip
        property string icon
        property string label
        implicitWidth: chipRow.implicitWidth + 24
        implicitHeight: chipRow.implicitHeight + 18
        radius: 10
        color: AppTheme.dark ? AppTheme.surfaceMuted : "#F8FAFC"
        border.width: 1
        border.color: AppTheme.border
        Row {
            id: chipRow
            anchors.centerIn: parent
            spacing: 6
            Icon {
                name: chip.icon
                size: 15
                color: AppTheme.primary
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: chip.label
                color: AppTheme.textPrimary
                font.family: AppTheme.textFont
                font.pointSize: AppTheme.pt(12.5)
                font.weight: Font.DemiBold
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    Flickable {
        id: flick
        KeepInView { flickable: flick }
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 40
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            // A comfortable reading width on wide screens, centred.
            width: Math.min(flick.width - 40, 760)
            x: (flick.width - width) / 2
            y: 20
            spacing: 0

            Image {
                objectName: "appIcon"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 72
                Layout.preferredHeight: 72
                source: "qrc:/icon/velmora.png"
                sourceSize: Qt.size(144, 144)
                smooth: true
                mipmap: true
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 12
                text: "Velmora"
                color: AppTheme.textPrimary
                font.family: AppTheme.textFont
                font.pointSize: AppTheme.pt(18)
                font.weight: Font.Bold
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 2
                Layout.bottomMargin: 28
                text: "Phiên bản " + Qt.application.version + " · Desktop"
                color: AppTheme.textMuted
                font.family: AppTheme.textFont
                font.pointSize: AppTheme.pt(12.5)
            }

            AboutSection {
                icon: "info_outline"
                title: "Giới thiệu"
                BodyText {
                    text: "\"Velmora\" là ứng dụng hỗ trợ cán bộ khu vực quản lý dữ liệu hành chính hằng ngày: nhân khẩu, đối tượng quản lý, cơ sở, nhà trọ và lập biên bản — chạy ngay trên máy cá nhân, dữ liệu lưu trực tiếp trong cơ sở dữ liệu cục bộ (SQLite), không cần cài đặt máy chủ hay cơ sở dữ liệu phức tạp."
                }
            }
            AboutSection {
                icon: "apps"
                title: "Các module chính"
                Flow {
                    width: parent.width
                    spacing: 10
                    ModChip { icon: "people"; label: "Nhân khẩu" }
                    ModChip { icon: "person_search"; label: "Đối tượng" }
                    ModChip { icon: "storefront"; label: "Cơ sở" }
                    ModChip { icon: "house"; label: "Nhà trọ" }
                    ModChip { icon: "description"; label: "Biên bản" }
                    ModChip { icon: "phone_android"; label: "Kết nối điện thoại" }
                }
            }
            AboutSection {
                icon: "phone_android"
                title: "Kết nối điện thoại"
                BodyText {
                    text: "Máy tính đóng vai trò máy chủ để điện thoại ghép nối (quét mã QR) và đồng bộ dữ liệu 2 chiều khi cùng mạng Wi-Fi/LAN — theo cơ chế \"bản sửa sau cùng thắng\" (Last-Write-Wins) để tránh xung đột giữa 2 thiết bị."
                }
            }
        }
    }
}
