import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// What happens to the user's data, in four numbered sections.
Page {
    id: screen
    objectName: "quyenRiengTuScreen"

    background: Rectangle { color: AppTheme.background }
    header: AppTitleBar { title: "Quyền riêng tư" }

    component PrivacySection: ColumnLayout {
        id: section
        property string number
        property string title
        property string body
        Layout.fillWidth: true
        Layout.bottomMargin: 20
        spacing: 6
        Text {
            Layout.fillWidth: true
            text: section.number + ". " + section.title
            color: AppTheme.textPrimary
            wrapMode: Text.Wrap
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(14.5)
            font.weight: Font.Bold
        }
        Text {
            Layout.fillWidth: true
            text: section.body
            color: AppTheme.textSecondary
            wrapMode: Text.Wrap
            // 1.65 × the 13.5 px size; the proportional mode would multiply the font's
            // own line spacing, which is already looser than the size.
            lineHeightMode: Text.FixedHeight
            lineHeight: 13.5 * 1.65
            font.family: AppTheme.textFont
            font.pointSize: AppTheme.pt(13.5)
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

            PrivacySection {
                number: "1"
                title: "Dữ liệu lưu ở đâu"
                body: "Toàn bộ dữ liệu (nhân khẩu, đối tượng quản lý, cơ sở, nhà trọ, biên bản...) được lưu trực tiếp trong cơ sở dữ liệu cục bộ (SQLite) ngay trên máy tính đang chạy ứng dụng. Ứng dụng không gửi dữ liệu này lên bất kỳ máy chủ hay dịch vụ đám mây nào của nhà phát triển."
            }
            PrivacySection {
                number: "2"
                title: "Kết nối điện thoại"
                body: "Khi dùng tính năng \"Kết nối điện thoại\", máy tính đóng vai trò máy chủ cho điện thoại ghép nối và đồng bộ dữ liệu — CHỈ hoạt động khi 2 thiết bị cùng một mạng Wi-Fi/LAN nội bộ, dữ liệu đi thẳng giữa 2 máy (mã hoá HTTPS, điện thoại chỉ tin đúng chứng chỉ trong mã QR ghép nối), không qua máy chủ trung gian nào của nhà phát triển. Máy tính chỉ phục vụ điện thoại khi đã đăng nhập, và thiết bị không đồng bộ quá 90 ngày sẽ phải ghép nối lại."
            }
            PrivacySection {
                number: "3"
                title: "Mật khẩu & đăng nhập"
                body: "Mật khẩu đăng nhập được băm một chiều (PBKDF2-HMAC-SHA256) ngay trên máy, không lưu dạng chữ thường, không đồng bộ đi đâu khác."
            }
            PrivacySection {
                number: "4"
                title: "Trách nhiệm người dùng"
                body: "Ứng dụng chỉ là công cụ hỗ trợ lưu trữ/tổng hợp — người dùng tự chịu trách nhiệm bảo quản máy, đặt mật khẩu đủ mạnh và tuân thủ quy định nội bộ về bảo mật dữ liệu khi xử lý thông tin nhạy cảm (đối tượng quản lý...). Nên sao lưu định kỳ (mục \"Sao lưu dữ liệu\" trong menu tài khoản hoặc nút bên dưới) sang nơi lưu trữ an toàn theo quy định của đơn vị."
            }
            AppButton {
                objectName: "privacyBackupButton"
                text: "Sao lưu dữ liệu"
                onClicked: PageNavigator.open("BackupScreen", {}, "Sao lưu dữ liệu")
            }
        }
    }
}
