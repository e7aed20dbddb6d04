import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// "Hướng dẫn tạo file mẫu": how placeholders are written and where each key is filled
// from. The window width less 64 px, at most 480 px; the text scrolls; "Đóng" closes.
AppDialog {
    id: dialog
    objectName: "helpDialog"

    // A key as a code chip inside rich text.
    function chip(text) {
        return "<span style=\"font-family:'DejaVu Sans Mono',monospace; background-color:"
                + AppTheme.surfaceMuted + "; color:" + AppTheme.primaryStrong + ";\">&nbsp;"
                + text + "&nbsp;</span>"
    }
    function chips(keys) {
        return keys.map(chip).join(", ")
    }

    readonly property var rows: [
        { keys: ["HoTen", "NgaySinh", "GioiTinh", "CCCD", "SoDT"], source: "Nhân khẩu / Đối tượng / Nhà trọ" },
        { keys: ["NoiDKTT", "ChoOHienNay", "NgheNghiep"], source: "Như trên" },
        { keys: ["Ngay", "Thang", "Nam", "GioLapBienBan", "PhutLapBienBan"], source: "⏱ Thời điểm mở biên bản (ẩn)" },
        { keys: ["GioKetThuc", "PhutKetThuc"], source: "⏱ Thời điểm nhấn Tải (ẩn)" },
        { keys: ["CapBac1..3", "HoVaTen1..3", "ChucVu1..3", "CoQuan1..3"], source: "Nhập tay (mục Cán bộ thực hiện, tối đa 3 hàng)" },
        { keys: ["NoiDungViPham", "YeuCauCamKet", "YKienNguoiDuocCamHoa"], source: "Textarea (nhập tay)" },
        { keys: ["Tên khác bất kỳ"], source: "Hiện ô nhập tay" }
    ]

    title: "Hướng dẫn tạo file mẫu"
    width: Math.min(480, (parent ? parent.width : 480) - 64)
    height: Math.min(implicitHeight, (parent ? parent.height : 640) - 48)
    topPadding: 12
    bottomPadding: 8

    onOpened: closeButton.forceActiveFocus()

    contentItem: Flickable {
        id: scroller
        objectName: "helpScroller"
        clip: true
        implicitHeight: body.implicitHeight
        contentWidth: width
        contentHeight: body.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }

        Column {
            id: body
            // Room on the right for the scroll bar.
            width: scroller.width - 14
            spacing: 12

            Text {
                objectName: "helpSyntax"
                width: parent.width
                textFormat: Text.RichText
                wrapMode: Text.Wrap
                color: AppTheme.textSecondary
                font.family: AppTheme.textFont
                font.pointSize: AppTheme.pt(14)
                text: "<b>Cú pháp placeholder: </b>Đặt tên trường trong dấu «» — ví dụ: "
                      + dialog.chips(["«HoTen»", "«NgaySinh»", "«DiaDiem»"]) + "."
            }
            Text {
                objectName: "helpNote"
                width: parent.width
                textFormat: Text.RichText
                wrapMode: Text.Wrap
                color: AppTheme.textSecondary
                font.family: AppTheme.textFont
                font.pointSize: AppTheme.pt(14)
                text: "<b>Lưu ý: </b>Tên trường không có dấu cách, dùng camelCase. Cùng tên → app điền tất cả chỗ xuất hiện."
            }

            Rectangle {
                width: parent.width
                height: table.implicitHeight
                radius: 10
                color: "transparent"
                border.width: 1
                border.color: AppTheme.border
                clip: true

                Column {
                    id: table
                    objectName: "helpTable"
                    width: parent.width

                    Rectangle {
                        width: parent.width
                        height: headerRow.implicitHeight
                        color: AppTheme.background
                        radius: 10
                        RowLayout {
                            id: headerRow
                            width: parent.width
                            spacing: 0
                            Text {
                                Layout.preferredWidth: table.width * 0.5
                                padding: 8
                                text: "Tên trường"
                                color: AppTheme.textPrimary
                                font.family: AppTheme.textFont
                                font.pointSize: AppTheme.pt(13)
                                font.weight: Font.Bold
                            }
                            Text {
                                Layout.fillWidth: true
                                padding: 8
                                text: "Nguồn điền tự động"
                                color: AppTheme.textPrimary
                                font.family: AppTheme.textFont
                                font.pointSize: AppTheme.pt(13)
                                font.weight: Font.Bold
                            }
                        }
                    }
                    Repeater {
                        model: dialog.rows
                        Column {
                            required property var modelData
                            width: table.width
                            Rectangle { width: parent.width; height: 1; color: AppTheme.border }
                            RowLayout {
                                width: parent.width
                                spacing: 0
                                Text {
                                    Layout.preferredWidth: table.width * 0.5
                                    Layout.alignment: Qt.AlignTop
                                    padding: 8
                                    textFormat: Text.RichText
                                    wrapMode: Text.Wrap
                                    lineHeight: 1.25
                                    text: dialog.chips(modelData.keys)
                                    color: AppTheme.textPrimary
                                    font.family: AppTheme.textFont
                                    font.pointSize: AppTheme.pt(12.5)
                                }
                                Text {
                                    Layout.fillWidth: true
                                    Layout.alignment: Qt.AlignTop
                                    padding: 8
                                    wrapMode: Text.Wrap
                                    text: modelData.source
                                    color: AppTheme.textSecondary
                                    font.family: AppTheme.textFont
                                    font.pointSize: AppTheme.pt(13)
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    footer: RowLayout {
        Item { Layout.fillWidth: true }
        AppTextButton {
            id: closeButton
            objectName: "closeButton"
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            text: "Đóng"
            onClicked: dialog.close()
            Keys.onReturnPressed: dialog.close()
            Keys.onEnterPressed: dialog.close()
        }
    }
}
