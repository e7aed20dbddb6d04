#!/usr/bin/python3
"""Builds the CT12 / KV8 report template workbook shipped with the application.

    /usr/bin/python3 tools/make_ct12_kv8_template.py [output.xlsx]

The report service finds the cells to fill by reading the workbook itself: the CT12
input rows and the KV8 rows below each numbering row, labelled by the headings in the
seven rows above. The layout below keeps every table's headings out of the next table's
reach, and check_labels() proves it before the file is written.
"""

import datetime
import os
import re
import sys

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
from openpyxl.utils import get_column_letter

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.join(HERE, "..", "assets", "nhan_khau", "Mau - CT12 - KV8.xlsx")

FONT = "Times New Roman"
YELLOW = PatternFill("solid", fgColor="FFFFFF00")
GREY = PatternFill("solid", fgColor="FFD9D9D9")
HEAD = PatternFill("solid", fgColor="FFDDEBF7")
BAND = PatternFill("solid", fgColor="FFF2F2F2")
THIN = Side(style="thin", color="FF808080")
BOX = Border(left=THIN, right=THIN, top=THIN, bottom=THIN)
CENTER = Alignment(horizontal="center", vertical="center", wrap_text=True)
LEFT = Alignment(horizontal="left", vertical="center", wrap_text=True)

LAST_COL = 12  # A..L: fits A4 landscape at about 75 %


def font(size=11, bold=False, italic=False):
    return Font(name=FONT, size=size, bold=bold, italic=italic)


def put(ws, ref, value, *, size=11, bold=False, italic=False, align=CENTER, fill=None,
        border=False):
    cell = ws[ref]
    cell.value = value
    cell.font = font(size, bold, italic)
    cell.alignment = align
    if fill is not None:
        cell.fill = fill
    if border:
        cell.border = BOX
    return cell


def box_range(ws, first_row, last_row, first_col, last_col, fill=None):
    for r in range(first_row, last_row + 1):
        for c in range(first_col, last_col + 1):
            cell = ws.cell(row=r, column=c)
            cell.border = BOX
            if fill is not None:
                cell.fill = fill
            if cell.font is None or cell.font.name != FONT:
                cell.font = font()


def merge(ws, first_row, first_col, last_row, last_col):
    if (first_row, first_col) != (last_row, last_col):
        ws.merge_cells(start_row=first_row, start_column=first_col, end_row=last_row,
                       end_column=last_col)


def band(ws, row, text, *, fill=BAND, size=11):
    """A section title across the form; only column A holds text."""
    put(ws, f"A{row}", text, bold=True, size=size, align=LEFT, fill=fill)
    merge(ws, row, 1, row, LAST_COL)


def letterhead(ws, form_name, title, subtitle, period_line):
    put(ws, "A1", "CÔNG AN PHƯỜNG/XÃ ....................", bold=True)
    merge(ws, 1, 1, 1, 5)
    put(ws, "A2", "CÔNG AN KHU VỰC ....................", bold=True)
    merge(ws, 2, 1, 2, 5)
    put(ws, "G1", "CỘNG HÒA XÃ HỘI CHỦ NGHĨA VIỆT NAM", bold=True)
    merge(ws, 1, 7, 1, LAST_COL)
    put(ws, "G2", "Độc lập - Tự do - Hạnh phúc", bold=True)
    merge(ws, 2, 7, 2, LAST_COL)
    put(ws, "G3", "............, ngày ...... tháng ...... năm 20......", italic=True)
    merge(ws, 3, 7, 3, LAST_COL)
    put(ws, "A3", form_name, bold=True, align=LEFT)
    merge(ws, 3, 1, 3, 5)
    put(ws, "A4", title, size=14, bold=True)
    merge(ws, 4, 1, 4, LAST_COL)
    put(ws, "A5", subtitle, italic=True)
    merge(ws, 5, 1, 5, LAST_COL)
    put(ws, "A6", period_line, bold=True)
    merge(ws, 6, 1, 6, LAST_COL)
    ws.row_dimensions[4].height = 24


def page_setup(ws, print_rows):
    ws.page_setup.orientation = "landscape"
    ws.page_setup.paperSize = ws.PAPERSIZE_A4
    ws.page_setup.fitToWidth = 1
    ws.page_setup.fitToHeight = 0
    ws.sheet_properties.pageSetUpPr.fitToPage = True
    ws.page_margins.left = ws.page_margins.right = 0.4
    ws.page_margins.top = ws.page_margins.bottom = 0.5
    ws.print_options.horizontalCentered = True
    ws.print_area = f"A1:{get_column_letter(LAST_COL)}{print_rows}"
    ws.column_dimensions["A"].width = 30
    for c in range(2, LAST_COL + 1):
        ws.column_dimensions[get_column_letter(c)].width = 12.5
    ws.sheet_view.showGridLines = False


# ----------------------------------------------------------------------------- CT12
#
# Each "kỳ trước / kỳ này" block: a title band, two heading rows (each heading merged
# over both), a row of column numbers, the previous period, the change (formulas) and
# this period. Columns are (heading, formula or None); a formula uses {r} for its row.

CT12_PERIOD_BLOCKS = [
    (8, "I. HỘ, NHÂN KHẨU HIỆN ĐANG CƯ TRÚ TRÊN ĐỊA BÀN", None, [
        ("Tổng số hộ", None),
        ("Tổng số nhân khẩu", None),
        ("Nhân khẩu nữ", None),
        ("Từ 14 tuổi trở lên", None),
        ("Dưới 14 tuổi (tự tính)", "=C{r}-E{r}"),
        ("Người dân tộc thiểu số", None),
        ("Người có tôn giáo", None),
        ("Người nước ngoài", None),
    ]),
    (17, "1. Thực tế cư trú chưa đăng ký thường trú / đã ĐKTT nhưng không thực tế cư trú",
     (16, "II. TÌNH HÌNH THỰC TẾ CƯ TRÚ"), [
        ("Hộ thực tế cư trú chưa ĐKTT", None),
        ("Nhân khẩu thực tế cư trú chưa ĐKTT", None),
        ("Hộ ĐKTT nhưng không thực tế cư trú", None),
        ("Nhân khẩu ĐKTT nhưng không thực tế cư trú", None),
        ("Nhân khẩu đi khỏi nơi cư trú không rõ lý do", None),
        ("Tổng số nhân khẩu cần xác minh (tự tính)", "=C{r}+E{r}+F{r}"),
    ]),
    (26, "2. Lưu trú, tạm trú, tạm vắng, đối tượng quản lý", None, [
        ("Người lưu trú", None),
        ("Hộ tạm trú", None),
        ("Nhân khẩu tạm trú", None),
        ("Người tạm vắng", None),
        ("Đối tượng quản lý", None),
        ("Người nước ngoài tạm trú", None),
        ("Cộng lưu trú, tạm trú, tạm vắng (tự tính)", "=B{r}+D{r}+E{r}"),
    ]),
    (34, "III. CÁC LOẠI HỘ, NHÂN KHẨU", None, [
        ("Hộ gia đình", None),
        ("Hộ tập thể", None),
        ("Hộ ghép", None),
        ("Tổng số hộ (tự tính)", "=B{r}+C{r}+D{r}"),
        ("Nhân khẩu trong hộ gia đình", None),
        ("Nhân khẩu tập thể", None),
        ("Nhân khẩu hộ ghép", None),
        ("Tổng số nhân khẩu (tự tính)", "=F{r}+G{r}+H{r}"),
    ]),
]

# Event blocks of the period: (first heading row, input row, caption, columns). The
# headings of a column are one cell merged from the first heading row to the row above
# the input, so no text of one block reaches the next block's labels.
CT12_EVENT_BLOCKS = [
    (42, 45, "1. Đăng ký thường trú, tách hộ, xóa đăng ký thường trú", [
        ("Đăng ký thường trú — số hộ", None),
        ("Đăng ký thường trú — số nhân khẩu", None),
        ("Tách hộ — số hộ", None),
        ("Tách hộ — số nhân khẩu", None),
        ("Xóa đăng ký thường trú — số hộ", None),
        ("Xóa đăng ký thường trú — số nhân khẩu", None),
        ("Tổng số nhân khẩu biến động (tự tính)", "=C{r}+E{r}+G{r}"),
    ]),
    (46, 50, "2. Không cư trú nơi ĐKTT, lưu trú, tạm vắng, đối tượng quản lý", [
        ("Không cư trú nơi ĐKTT — số hộ", None),
        ("Không cư trú nơi ĐKTT — số người", None),
        ("Tiếp nhận thông báo lưu trú", None),
        ("Khai báo tạm vắng", None),
        ("Đối tượng quản lý mới", None),
        ("Đối tượng đưa ra khỏi diện quản lý", None),
        ("Tổng số lượt (tự tính)", "=SUM(B{r}:G{r})"),
    ]),
    (51, 55, "3. Khai báo cư trú, điều chỉnh, xác nhận thông tin, khai báo tạm vắng", [
        ("Khai báo thông tin cư trú", None),
        ("Điều chỉnh thông tin trong CSDL về cư trú", None),
        ("Xác nhận thông tin về cư trú", None),
        ("Khai báo tạm vắng", None),
        ("Gia hạn tạm trú", None),
        ("Đăng ký tạm trú mới", None),
        ("Tổng số hồ sơ giải quyết (tự tính)", "=SUM(B{r}:G{r})"),
    ]),
    (57, 62, "Số liệu kỳ báo cáo", [
        ("Số lượt kiểm tra cư trú", None),
        ("Số hộ được kiểm tra", None),
        ("Số người được kiểm tra", None),
        ("Số vụ vi phạm phát hiện", None),
        ("Xử lý — cảnh cáo (vụ)", None),
        ("Xử lý — phạt tiền (vụ)", None),
        ("Số tiền phạt (nghìn đồng)", None),
        ("Khiếu nại, tố cáo đã giải quyết", None),
        ("Tổng số vụ đã xử lý (tự tính)", "=F{r}+G{r}"),
    ]),
    (64, 69, "Số liệu kỳ báo cáo", [
        ("Hồ sơ hộ khẩu đầu kỳ", None),
        ("Hồ sơ nhận mới trong kỳ", None),
        ("Hồ sơ chuyển đi", None),
        ("Hồ sơ hủy, đưa vào lưu trữ", None),
        ("Hồ sơ bổ sung, chỉnh lý", None),
        ("Hồ sơ đang quản lý cuối kỳ (tự tính)", "=B{r}+C{r}-D{r}-E{r}"),
    ]),
]


def ct12_sheet(wb):
    ws = wb.active
    ws.title = "CT12"
    letterhead(ws, "Mẫu CT12",
               "BÁO CÁO KẾT QUẢ CÔNG TÁC ĐĂNG KÝ, QUẢN LÝ CƯ TRÚ",
               "(Dùng cho Công an khu vực — đơn vị tính: hộ, người)",
               "Báo cáo: tháng ...... / 20......")

    for title_row, title, upper_band, columns in CT12_PERIOD_BLOCKS:
        if upper_band:
            band(ws, upper_band[0], upper_band[1])
        band(ws, title_row, title)
        head1, head2, numbers = title_row + 1, title_row + 2, title_row + 3
        previous, change, current = title_row + 4, title_row + 5, title_row + 6
        last = 1 + len(columns)
        put(ws, f"A{head1}", "Chỉ tiêu", bold=True, fill=HEAD)
        merge(ws, head1, 1, head2, 1)
        for i, (heading, formula) in enumerate(columns):
            col = 2 + i
            put(ws, f"{get_column_letter(col)}{head1}", heading, bold=True, fill=HEAD)
            merge(ws, head1, col, head2, col)
            put(ws, f"{get_column_letter(col)}{numbers}", i + 1, italic=True, size=9)
            for row in (previous, current):
                cell = ws.cell(row=row, column=col)
                if formula:
                    cell.value = formula.format(r=row)
                    cell.fill = GREY
            ws.cell(row=change, column=col).value = (
                f"={get_column_letter(col)}{current}-{get_column_letter(col)}{previous}")
            ws.cell(row=change, column=col).fill = GREY
        box_range(ws, head1, current, 1, last)
        for r in (head1, head2):
            for c in range(1, last + 1):
                ws.cell(row=r, column=c).fill = HEAD
        put(ws, f"A{previous}", "Kỳ trước", align=LEFT, border=True)
        put(ws, f"A{change}", "Tăng (+), giảm (−) so với kỳ trước", italic=True, align=LEFT,
            border=True, fill=GREY)
        put(ws, f"A{current}", "Kỳ này", bold=True, align=LEFT, border=True)
        ws.row_dimensions[head1].height = 33
        ws.row_dimensions[head2].height = 33

    band(ws, 41, "IV. KẾT QUẢ ĐĂNG KÝ, QUẢN LÝ CƯ TRÚ TRONG KỲ")
    band(ws, 56, "V. KIỂM TRA CƯ TRÚ, XỬ LÝ VI PHẠM, GIẢI QUYẾT KHIẾU NẠI TỐ CÁO")
    band(ws, 63, "VI. TÀNG THƯ HỒ SƠ CƯ TRÚ")
    for first, row, caption, columns in CT12_EVENT_BLOCKS:
        last = 1 + len(columns)
        put(ws, f"A{first}", caption, bold=True, align=LEFT, fill=HEAD)
        merge(ws, first, 1, row - 1, 1)
        for i, (heading, formula) in enumerate(columns):
            col = 2 + i
            put(ws, f"{get_column_letter(col)}{first}", heading, bold=True, fill=HEAD)
            merge(ws, first, col, row - 1, col)
            cell = ws.cell(row=row, column=col)
            if formula:
                cell.value = formula.format(r=row)
                cell.fill = GREY
            else:
                cell.fill = YELLOW
        box_range(ws, first, row, 1, last)
        for r in range(first, row):
            for c in range(1, last + 1):
                ws.cell(row=r, column=c).fill = HEAD
        put(ws, f"A{row}", "Số lượng trong kỳ", align=LEFT, border=True)
        rows = row - first
        for r in range(first, row):
            ws.row_dimensions[r].height = max(16, 70 / rows)

    put(ws, "A71", "Quy ước:", bold=True, align=LEFT)
    put(ws, "B71", None, fill=YELLOW, border=True)
    put(ws, "C71", "ô màu vàng = ô nhập dữ liệu sự kiện kỳ này", align=LEFT)
    merge(ws, 71, 3, 71, LAST_COL)
    put(ws, "B72", None, fill=GREY, border=True)
    put(ws, "C72", "ô màu xám = công thức tự tính (giữ nguyên)", align=LEFT)
    merge(ws, 72, 3, 72, LAST_COL)
    put(ws, "A73", "Mục I \"Kỳ này\" được tự tổng hợp từ Thường trú; Kỳ trước tự lấy từ "
        "\"Kỳ này\" của lần lưu trước.", italic=True, align=LEFT)
    merge(ws, 73, 1, 73, LAST_COL)
    put(ws, "H75", "CÁN BỘ LẬP BÁO CÁO", bold=True)
    merge(ws, 75, 8, 75, LAST_COL)
    put(ws, "H76", "(Ký, ghi rõ họ tên)", italic=True)
    merge(ws, 76, 8, 76, LAST_COL)
    page_setup(ws, 80)
    return ws


# ----------------------------------------------------------------------------- KV8
#
# Tables: (input row, heading rows, columns). Two heading rows give a group row and a
# sub-heading row; a column is (group, heading, width in columns, formula or None). A
# group spans the following columns whose group is "" (merged), a heading whose group is
# None is merged over all heading rows.

def col(group, heading, formula=None, width=1):
    return (group, heading, width, formula)


KV8_BANDS = [
    (8, "I. TÌNH HÌNH AN NINH, TRẬT TỰ TRÊN ĐỊA BÀN"),
    (14, "II. CÔNG VIỆC ĐÃ THỰC HIỆN TRONG KỲ"),
    (25, "III. KẾT QUẢ CỤ THỂ — 1. Công tác nắm tình hình, giải quyết vụ việc"),
    (30, "2. Tham gia giải quyết mâu thuẫn nội bộ nhân dân"),
    (37, "Hòa giải ở cơ sở"),
    (42, "3. Công tác quản lý cư trú (tự tính từ CT12)"),
    (48, "Kiểm tra, xử lý vi phạm và tàng thư (tự tính từ CT12)"),
    (54, "4. Công tác quản lý, giáo dục đối tượng"),
    (55, "a) Đối tượng đang quản lý"),
    (61, "b) Người được giáo dục, cải tạo tại cộng đồng"),
    (67, "c) Kết quả giáo dục, giúp đỡ"),
    (73, "d) Theo dõi đối tượng có biểu hiện nghi vấn"),
    (80, "5. Công tác nghiệp vụ cơ bản"),
    (86, "6. Quản lý ngành, nghề kinh doanh có điều kiện về ANTT"),
    (92, "Kiểm tra, xử lý vi phạm"),
    (97, "7. Quản lý vũ khí, vật liệu nổ, công cụ hỗ trợ và pháo"),
    (98, "a) Tuyên truyền, vận động thu hồi"),
    (104, "b) Kiểm tra, phát hiện, xử lý"),
    (109, "8. Phong trào toàn dân bảo vệ an ninh Tổ quốc"),
    (117, "IV. Ý KIẾN ĐỀ XUẤT, KIẾN NGHỊ"),
]

KV8_TABLES = [
    (12, 2, [
        col("Phạm pháp hình sự", "Số vụ xảy ra"), col("", "Đã điều tra làm rõ"),
        col("", "Số đối tượng"),
        col("Tai nạn, sự cố", "Tai nạn giao thông (vụ)"), col("", "Cháy, nổ (vụ)"),
        col("Tệ nạn xã hội", "Ma túy (vụ)"), col("", "Cờ bạc, mại dâm (vụ)"),
        col("Vi phạm hành chính", "Số vụ"), col("", "Số người vi phạm"),
        col(None, "Đơn thư, tin báo tiếp nhận"),
        col(None, "Tổng số vụ việc (tự tính)", "=B{r}+E{r}+F{r}+G{r}+H{r}+I{r}"),
    ]),
    (18, 2, [
        col(None, "Số buổi tuần tra, kiểm soát"), col(None, "Số lượt kiểm tra cư trú"),
        col(None, "Số buổi họp tổ dân phố"), col(None, "Số buổi tuyên truyền pháp luật"),
        col(None, "Số lượt người dự tuyên truyền"), col(None, "Số tin, nguồn tin thu thập"),
        col(None, "Số văn bản, kế hoạch tham mưu"), col(None, "Số ngày trực ban, trực chiến"),
    ]),
    (29, 2, [
        col("Nắm tình hình", "Số tin báo, tố giác tiếp nhận"), col("", "Số tin đã xác minh"),
        col("", "Số tin chuyển cơ quan chức năng"),
        col("Giải quyết vụ việc", "Số vụ việc tiếp nhận"), col("", "Số vụ việc đã giải quyết"),
        col("", "Số vụ việc còn tồn (tự tính)", "=MAX(0,E{r}-F{r})"),
        col(None, "Số đối tượng bị phát hiện, bắt giữ"),
    ]),
    (35, 2, [
        col("Mâu thuẫn phát sinh", "Số vụ"), col("", "Số người liên quan"),
        col("Kết quả giải quyết", "Hòa giải thành"), col("", "Chuyển cơ quan chức năng"),
        col("", "Đang giải quyết"),
        col(None, "Số vụ có nguy cơ phức tạp"),
        col(None, "Tỷ lệ hòa giải thành, % (tự tính)", "=IF(B{r}=0,0,ROUND(D{r}/B{r}*100,1))"),
    ]),
    (41, 2, [
        col(None, "Số tổ hòa giải tham gia"), col(None, "Số buổi hòa giải"),
        col(None, "Số lượt người được hòa giải"), col(None, "Số vụ hòa giải thành"),
    ]),
    (47, 2, [
        col("Thường trú", "Số hộ", "='CT12'!B14"), col("", "Số nhân khẩu", "='CT12'!C14"),
        col("Tạm trú, tạm vắng, lưu trú", "Nhân khẩu tạm trú", "='CT12'!D32"),
        col("", "Người tạm vắng", "='CT12'!E32"), col("", "Người lưu trú", "='CT12'!B32"),
        col("Biến động trong kỳ", "Đăng ký thường trú (người)", "='CT12'!C45"),
        col("", "Xóa đăng ký thường trú (người)", "='CT12'!G45"),
        col(None, "Hồ sơ cư trú đã giải quyết", "='CT12'!H55"),
    ]),
    (53, 2, [
        col(None, "Lượt kiểm tra cư trú", "='CT12'!B62"),
        col(None, "Vụ vi phạm phát hiện", "='CT12'!E62"),
        col(None, "Vụ đã xử lý", "='CT12'!J62"),
        col(None, "Số tiền phạt (nghìn đồng)", "='CT12'!H62"),
        col(None, "Hồ sơ cư trú đang quản lý", "='CT12'!G69"),
    ]),
    (59, 2, [
        col("Số đối tượng đang quản lý", "Hình sự"), col("", "Ma túy"),
        col("", "Chấp hành xong án phạt tù"), col("", "Khác"),
        col(None, "Tổng số (tự tính)", "=SUM(B{r}:E{r})"),
        col(None, "Đối tượng mới đưa vào quản lý"),
        col(None, "Đối tượng đưa ra khỏi diện quản lý"),
    ]),
    (65, 2, [
        col("Giáo dục tại xã, phường", "Số người"), col("", "Số cuộc kiểm điểm"),
        col("Án treo, cải tạo không giam giữ", "Số người"), col("", "Số lần làm việc"),
        col(None, "Người sau cai nghiện"), col(None, "Người mới ra tù về địa phương"),
    ]),
    (71, 2, [
        col(None, "Số buổi gặp gỡ, giáo dục"), col(None, "Số người được giúp đỡ việc làm"),
        col(None, "Số người tái phạm"), col(None, "Số người vi phạm nghĩa vụ"),
        col(None, "Số trường hợp đề xuất xử lý"),
    ]),
    (78, 3, [
        col("Đối tượng nghi vấn", "Phát hiện mới"), col("", "Đang theo dõi"),
        col("", "Đã làm rõ"),
        col(None, "Số tin báo về đối tượng"), col(None, "Đề xuất lập hồ sơ"),
    ]),
    (84, 2, [
        col(None, "Số tin thu thập qua quần chúng"),
        col(None, "Số hộ được rà soát, nắm tình hình"), col(None, "Hồ sơ nghiệp vụ lập mới"),
        col(None, "Hồ sơ được bổ sung"), col(None, "Số báo cáo chuyên đề"),
    ]),
    (90, 2, [
        col("Cơ sở đang hoạt động", "Lưu trú"), col("", "Cầm đồ"),
        col("", "Karaoke, vũ trường"), col("", "Ngành nghề khác"),
        col(None, "Tổng số cơ sở (tự tính)", "=SUM(B{r}:E{r})"),
        col(None, "Số lượt kiểm tra"), col(None, "Số cơ sở vi phạm"),
    ]),
    (96, 2, [
        col(None, "Số cơ sở bị xử phạt"), col(None, "Số tiền phạt (nghìn đồng)"),
        col(None, "Đề nghị thu hồi giấy chứng nhận"),
    ]),
    (102, 2, [
        col(None, "Số buổi tuyên truyền"), col(None, "Vũ khí thu hồi (khẩu)"),
        col(None, "Vật liệu nổ thu hồi (kg)"), col(None, "Công cụ hỗ trợ thu hồi"),
        col(None, "Pháo thu hồi (kg)"),
    ]),
    (108, 2, [
        col(None, "Số lượt kiểm tra"), col(None, "Số vụ vi phạm phát hiện"),
        col(None, "Số đối tượng vi phạm"), col(None, "Số vụ đã xử lý"),
    ]),
    (114, 2, [
        col(None, "Tổ tự quản, an ninh cơ sở"), col(None, "Số buổi sinh hoạt, họp dân"),
        col(None, "Số tin báo của quần chúng"), col(None, "Mô hình, điển hình được nhân rộng"),
        col(None, "Tập thể, cá nhân được khen thưởng"),
    ]),
    (120, 1, [
        col(None, "Đề xuất với cấp trên", width=4),
        col(None, "Kiến nghị với chính quyền địa phương", width=4),
        col(None, "Ghi chú", width=3),
    ]),
]


def kv8_table(ws, row, heading_rows, columns):
    first_head = row - 1 - heading_rows
    number_row = row - 1
    c = 2
    number = 0
    spans = []
    for group, heading, width, formula in columns:
        last = c + width - 1
        letter = get_column_letter(c)
        if group is None:
            put(ws, f"{letter}{first_head}", heading, bold=True, fill=HEAD)
            merge(ws, first_head, c, number_row - 1, last)
        else:
            if group:
                spans.append([c, last, group])
            elif spans:
                spans[-1][1] = last
            put(ws, f"{letter}{number_row - 1}", heading, bold=True, fill=HEAD)
            merge(ws, number_row - 1, c, number_row - 1, last)
        number += 1
        put(ws, f"{letter}{number_row}", number, italic=True, size=9)
        merge(ws, number_row, c, number_row, last)
        cell = ws.cell(row=row, column=c)
        if formula:
            cell.value = formula.format(r=row)
            cell.fill = GREY
        merge(ws, row, c, row, last)
        c = last + 1
    for start, end, group in spans:
        put(ws, f"{get_column_letter(start)}{first_head}", group, bold=True, fill=HEAD)
        merge(ws, first_head, start, number_row - 2, end)
    box_range(ws, first_head, row, 1, c - 1)
    for r in range(first_head, number_row):
        for cc in range(1, c):
            ws.cell(row=r, column=cc).fill = HEAD
    put(ws, f"A{first_head}", "Nội dung", bold=True, fill=HEAD, border=True)
    merge(ws, first_head, 1, number_row, 1)
    put(ws, f"A{row}", "Kết quả trong kỳ", align=LEFT, border=True)
    for r in range(first_head, number_row):
        ws.row_dimensions[r].height = 42 if heading_rows == 1 else (44 if r == number_row - 1 else 20)
    if any(width > 1 for _, _, width, _ in columns):
        ws.row_dimensions[row].height = 60
        for cc in range(2, c):
            ws.cell(row=row, column=cc).alignment = Alignment(vertical="top", wrap_text=True)


def kv8_sheet(wb):
    ws = wb.create_sheet("KV8")
    letterhead(ws, "Mẫu KV8", "BÁO CÁO KẾT QUẢ CÔNG TÁC CỦA CÔNG AN KHU VỰC",
               "(Báo cáo định kỳ của cán bộ Công an khu vực)",
               "Kỳ báo cáo: từ ngày ...../...../20..... đến ngày ...../...../20.....")
    for row, text in KV8_BANDS:
        major = text[0].isdigit() or ROMAN.match(text)
        band(ws, row, text, fill=BAND if major else None)
    for line, text in ((20, "Đánh giá chung về tình hình an ninh, trật tự trong kỳ:"),
                       (21, "........................................................................"
                            "........................................................................"),
                       (22, "........................................................................"
                            "........................................................................")):
        put(ws, f"A{line}", text, align=LEFT, italic=line == 20)
        merge(ws, line, 1, line, LAST_COL)
    for row, heading_rows, columns in KV8_TABLES:
        kv8_table(ws, row, heading_rows, columns)
    put(ws, "B122", "CHỈ HUY CÔNG AN PHƯỜNG/XÃ", bold=True)
    merge(ws, 122, 2, 122, 5)
    put(ws, "I122", "NGƯỜI BÁO CÁO", bold=True)
    merge(ws, 122, 9, 122, LAST_COL)
    put(ws, "B123", "(Ký, ghi rõ họ tên)", italic=True)
    merge(ws, 123, 2, 123, 5)
    put(ws, "I123", "(Ký, ghi rõ họ tên)", italic=True)
    merge(ws, 123, 9, 123, LAST_COL)
    page_setup(ws, 126)
    ws.column_dimensions["A"].width = 20
    return ws


# ----------------------------------------------------------------------------- checks

ROMAN = re.compile(r"^(I|II|III|IV|V|VI|VII|VIII|IX|X)\.\s")


def label_parts(ws, row, column):
    """The headings the report service will join into the cell's label, top to bottom."""
    found = []
    for r in range(row - 1, max(1, row - 7) - 1, -1):
        value = ws.cell(row=r, column=column).value
        if value is None or (isinstance(value, str) and value.startswith("=")):
            continue
        text = str(value).strip()
        if not text or text.isdigit() or ROMAN.match(text) or text in found:
            continue
        found.append(text)
    return list(reversed(found[:4]))


def check_labels(ct12, kv8):
    """Every input's label must come from its own table's headings."""
    for first_row, _, _, columns in CT12_PERIOD_BLOCKS:
        for offset in (4, 6):
            for i, (heading, formula) in enumerate(columns):
                if formula:
                    continue
                parts = label_parts(ct12, first_row + offset, 2 + i)
                assert parts == [heading], (first_row + offset, i, parts)
    for first, row, _, columns in CT12_EVENT_BLOCKS:
        for i, (heading, formula) in enumerate(columns):
            assert formula or label_parts(ct12, row, 2 + i) == [heading], (row, i)
    for row, heading_rows, columns in KV8_TABLES:
        first_head = row - 1 - heading_rows
        c = 2
        for group, heading, width, formula in columns:
            parts = label_parts(kv8, row, c)
            if formula:
                assert str(kv8.cell(row=row, column=c).value).startswith("="), (row, c)
            else:
                own = {kv8.cell(row=r, column=c).value for r in range(first_head, row - 1)}
                assert heading in parts and set(parts) <= own, (row, c, parts)
            c += width


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT
    wb = Workbook()
    ct12 = ct12_sheet(wb)
    kv8 = kv8_sheet(wb)
    check_labels(ct12, kv8)
    fixed = datetime.datetime(2024, 1, 1)
    wb.properties.creator = "Velmora"
    wb.properties.created = fixed
    wb.properties.modified = fixed
    wb.properties.lastModifiedBy = "Velmora"
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    wb.save(out)
    print(out)


if __name__ == "__main__":
    main()
