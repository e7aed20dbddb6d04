#!/usr/bin/python3
"""Builds the two built-in official-record templates in assets/bien_ban/doi_tuong/.

Run with Debian's interpreter (it has python-docx): /usr/bin/python3 tools/make_bien_ban_templates.py
Every fill-in place is a «Key» placeholder of the built-in field list, each typed in a
run of its own so the filler finds it whole. A4, Times New Roman 13 pt (titles 14 pt).
"""

import datetime
import pathlib
import sys

from docx import Document
from docx.enum.table import WD_TABLE_ALIGNMENT
from docx.enum.text import WD_ALIGN_PARAGRAPH, WD_TAB_ALIGNMENT, WD_TAB_LEADER
from docx.oxml import OxmlElement
from docx.oxml.ns import qn
from docx.shared import Mm, Pt

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT_DIR = ROOT / "assets" / "bien_ban" / "doi_tuong"
FONT = "Times New Roman"
BODY_PT = 13
TITLE_PT = 14


def set_run_font(run, size=BODY_PT, bold=False, italic=False, caps=False, underline=False):
    run.font.name = FONT
    run.font.size = Pt(size)
    run.bold = bold
    run.italic = italic
    run.font.all_caps = caps
    run.underline = underline
    rpr = run._element.get_or_add_rPr()
    fonts = rpr.find(qn("w:rFonts"))
    if fonts is None:
        fonts = OxmlElement("w:rFonts")
        rpr.insert(0, fonts)
    for attr in ("w:ascii", "w:hAnsi", "w:cs", "w:eastAsia"):
        fonts.set(qn(attr), FONT)


def paragraph(container, parts, align=WD_ALIGN_PARAGRAPH.JUSTIFY, size=BODY_PT, before=0,
              after=3, indent_first=None, keep_next=False, bold=False, italic=False):
    """parts: list of texts; a text "«Key»" becomes a run of its own. A tuple
    (text, dict) gives a run with its own formatting."""
    p = container.add_paragraph()
    p.alignment = align
    fmt = p.paragraph_format
    fmt.space_before = Pt(before)
    fmt.space_after = Pt(after)
    fmt.line_spacing = 1.15
    if indent_first is not None:
        fmt.first_line_indent = Mm(indent_first)
    fmt.keep_with_next = keep_next
    for part in parts:
        options = {}
        if isinstance(part, tuple):
            part, options = part
        run = p.add_run(part)
        set_run_font(run, size=options.get("size", size), bold=options.get("bold", bold),
                     italic=options.get("italic", italic), caps=options.get("caps", False),
                     underline=options.get("underline", False))
    return p


def first_paragraph(cell, parts, **kwargs):
    """Fills the empty paragraph every new cell holds, then adds the others."""
    p = paragraph(cell, parts, **kwargs)
    empty = cell.paragraphs[0]
    if not empty.runs and empty is not p:
        empty._element.getparent().remove(empty._element)
    return p


def no_borders(table):
    tbl_pr = table._tbl.tblPr
    borders = OxmlElement("w:tblBorders")
    for edge in ("top", "left", "bottom", "right", "insideH", "insideV"):
        element = OxmlElement(f"w:{edge}")
        element.set(qn("w:val"), "nil")
        borders.append(element)
    tbl_pr.append(borders)


def set_widths(table, widths_mm):
    table.autofit = False
    grid = table._tbl.tblGrid
    for col, width in zip(grid.findall(qn("w:gridCol")), widths_mm):
        col.set(qn("w:w"), str(int(Mm(width).twips)))
    for row in table.rows:
        for cell, width in zip(row.cells, widths_mm):
            cell.width = Mm(width)


def header(doc):
    table = doc.add_table(rows=1, cols=2)
    no_borders(table)
    set_widths(table, [62, 103])
    table.alignment = WD_TABLE_ALIGNMENT.CENTER
    left, right = table.rows[0].cells
    C = WD_ALIGN_PARAGRAPH.CENTER
    first_paragraph(left, [("«CoQuan1»", {"bold": True, "caps": True})], align=C, size=BODY_PT,
                    after=0)
    paragraph(left, ["──────────"], align=C, after=0, size=10)
    paragraph(left, ["Số: ........./BB"], align=C, before=4, after=0)
    first_paragraph(right, ["CỘNG HÒA XÃ HỘI CHỦ NGHĨA VIỆT NAM"], align=C, size=12,
                    bold=True, after=0)
    paragraph(right, [("Độc lập - Tự do - Hạnh phúc", {"bold": True, "size": TITLE_PT,
                                                          "underline": True})],
              align=C, after=0)


def title(doc, first, second):
    C = WD_ALIGN_PARAGRAPH.CENTER
    paragraph(doc, [first], align=C, size=TITLE_PT + 1, bold=True, before=18, after=0)
    paragraph(doc, [second], align=C, size=TITLE_PT, bold=True, after=12)


def opening(doc):
    paragraph(doc, ["Hôm nay, vào hồi ", "«GioLapBienBan»", " giờ ", "«PhutLapBienBan»",
                    " phút, ngày ", "«Ngay»", " tháng ", "«Thang»", " năm ", "«Nam»",
                    ", tại ", "«DiaDiem»", "."], indent_first=10)
    paragraph(doc, [("Chúng tôi gồm:", {"bold": True})], indent_first=10, keep_next=True)
    officers = [
        ["1. Đồng chí: ", "«HoVaTen1»", "; cấp bậc: ", "«CapBac1»", "; chức vụ: ", "«ChucVu1»",
         "; đơn vị: ", "«CoQuan1»", "."],
        ["2. Đồng chí: ", "«HoVaTen2»", "; cấp bậc: ", "«CapBac2»", "; chức vụ: ", "«ChucVu2»",
         "; đơn vị: ", "«CoQuan2»", "."],
        ["3. Đồng chí: ", "«HoVaTen3»", "; cấp bậc: ", "«CapBac3»", "; chức vụ: ", "«ChucVu3»",
         "."],
    ]
    for parts in officers:
        paragraph(doc, parts, indent_first=10)


def particulars(doc, lead):
    paragraph(doc, [(lead, {"bold": True})], indent_first=10, keep_next=True, before=3)
    rows = [
        ["Họ và tên: ", ("«HoTen»", {"bold": True}), "; giới tính: ", "«GioiTinh»", "."],
        ["Tên gọi khác: ", "«TenGoiKhac»", "."],
        ["Sinh ngày: ", "«NgaySinh»", "; nơi sinh: ", "«NoiSinh»", "."],
        ["Quốc tịch: ", "«QuocTich»", "; dân tộc: ", "«DanToc»", "; tôn giáo: ", "«TonGiao»",
         "."],
        ["Trình độ học vấn: ", "«TrinhDoHocVan»", "; nghề nghiệp, nơi làm việc: ",
         "«NgheNghiep»", "."],
        ["Số CCCD/Hộ chiếu: ", "«CCCD»", "; cấp ngày: ", "«NgayCapCCCD»", "; nơi cấp: ",
         "«NoiCapCCCD»", "."],
        ["Quê quán: ", "«QueQuan»", "."],
        ["Nơi đăng ký thường trú: ", "«NoiDKTT»", "."],
        ["Chỗ ở hiện nay: ", "«ChoOHienNay»", "."],
    ]
    for parts in rows:
        paragraph(doc, parts, indent_first=10)


def labelled_block(doc, label, key):
    """A numbered heading of the content, with the typed text on the lines below."""
    paragraph(doc, [(label, {"bold": True})], indent_first=10, keep_next=True)
    paragraph(doc, [key], indent_first=10)


def closing(doc, copies_to):
    paragraph(doc, ["Buổi làm việc kết thúc vào hồi ", "«GioKetThuc»", " giờ ", "«PhutKetThuc»",
                    " phút cùng ngày. Biên bản được lập thành 02 bản có giá trị như nhau, ",
                    copies_to, "; đã đọc lại cho những người có tên trên cùng nghe, công nhận "
                    "đúng nội dung và cùng ký tên dưới đây."], indent_first=10, before=3)


def signatures(doc, person_title):
    table = doc.add_table(rows=2, cols=3)
    no_borders(table)
    set_widths(table, [55, 55, 55])
    table.alignment = WD_TABLE_ALIGNMENT.CENTER
    C = WD_ALIGN_PARAGRAPH.CENTER
    columns = [
        (person_title, "«HoTen»"),
        ("CÁN BỘ LẬP BIÊN BẢN", "«HoVaTen2»"),
        ("ĐẠI DIỆN CÔNG AN", "«HoVaTen1»"),
    ]
    headings, names = table.rows
    for top, bottom, (heading, name) in zip(headings.cells, names.cells, columns):
        first_paragraph(top, [heading], align=C, bold=True, size=12, before=12, after=0,
                        keep_next=True)
        paragraph(top, ["(Ký, ghi rõ họ tên)"], align=C, italic=True, size=12, after=0,
                  keep_next=True)
        first_paragraph(bottom, [(name, {"bold": True})], align=C, size=BODY_PT, before=66,
                        after=0)
    # The signature block is never split over two pages.
    for row in table.rows:
        row._tr.get_or_add_trPr().append(OxmlElement("w:cantSplit"))


def new_document(subject):
    doc = Document()
    section = doc.sections[0]
    section.page_width = Mm(210)
    section.page_height = Mm(297)
    section.top_margin = Mm(20)
    section.bottom_margin = Mm(20)
    section.left_margin = Mm(30)
    section.right_margin = Mm(15)
    section.header_distance = Mm(10)
    section.footer_distance = Mm(10)
    normal = doc.styles["Normal"]
    normal.font.name = FONT
    normal.font.size = Pt(BODY_PT)
    rpr = normal.element.get_or_add_rPr()
    fonts = rpr.find(qn("w:rFonts"))
    if fonts is None:
        fonts = OxmlElement("w:rFonts")
        rpr.insert(0, fonts)
    for attr in ("w:ascii", "w:hAnsi", "w:cs", "w:eastAsia"):
        fonts.set(qn(attr), FONT)
    lang = OxmlElement("w:lang")
    lang.set(qn("w:val"), "vi-VN")
    rpr.append(lang)
    props = doc.core_properties
    props.title = subject
    props.author = "Velmora"
    props.last_modified_by = "Velmora"
    props.created = datetime.datetime(2025, 1, 1)
    props.modified = datetime.datetime(2025, 1, 1)
    props.revision = 1
    return doc


def cam_hoa():
    doc = new_document("Biên bản cảm hóa giáo dục")
    header(doc)
    title(doc, "BIÊN BẢN", "Về việc cảm hóa, giáo dục đối tượng")
    opening(doc)
    particulars(doc, "Tiến hành làm việc, cảm hóa, giáo dục đối với:")
    paragraph(doc, [("NỘI DUNG LÀM VIỆC", {"bold": True})], align=WD_ALIGN_PARAGRAPH.CENTER,
              before=6, keep_next=True)
    labelled_block(doc, "1. Tình hình chấp hành pháp luật, vi phạm, tiền án, tiền sự:",
                   "«NoiDungViPham»")
    paragraph(doc, [("2. Nội dung cảm hóa, giáo dục: ", {"bold": True}),
                    "Cán bộ Công an đã phổ biến, giải thích các quy định của pháp luật có liên "
                    "quan; phân tích tác hại, hậu quả của hành vi vi phạm đối với bản thân, gia "
                    "đình và xã hội; động viên, giúp đỡ người được cảm hóa, giáo dục nhận thức "
                    "đúng sai, sửa chữa khuyết điểm, tu dưỡng, rèn luyện, làm ăn lương thiện và "
                    "chấp hành nghiêm các quy định của địa phương nơi cư trú."], indent_first=10)
    labelled_block(doc, "3. Yêu cầu cam kết:", "«YeuCauCamKet»")
    labelled_block(doc, "4. Ý kiến của người được cảm hóa, giáo dục:", "«YKienNguoiDuocCamHoa»")
    closing(doc, "01 bản lưu hồ sơ, 01 bản giao người được cảm hóa, giáo dục")
    signatures(doc, "NGƯỜI ĐƯỢC CẢM HÓA, GIÁO DỤC")
    return doc


def result_table(doc):
    substances = [
        ("1", "Heroin, Morphin (MOP)"),
        ("2", "Methamphetamine (MET) – ma túy đá"),
        ("3", "Amphetamine (AMP)"),
        ("4", "MDMA – thuốc lắc"),
        ("5", "Cần sa (THC)"),
        ("6", "Ketamine (KET)"),
    ]
    table = doc.add_table(rows=1 + len(substances), cols=4)
    table.style = doc.styles["Table Grid"]
    set_widths(table, [14, 85, 33, 33])
    table.alignment = WD_TABLE_ALIGNMENT.CENTER
    C = WD_ALIGN_PARAGRAPH.CENTER
    for cell, text in zip(table.rows[0].cells, ["STT", "Chất ma túy xét nghiệm", "Dương tính",
                                                "Âm tính"]):
        first_paragraph(cell, [text], align=C, bold=True, size=12, before=2, after=2)
    for row, (number, name) in zip(table.rows[1:], substances):
        cells = row.cells
        first_paragraph(cells[0], [number], align=C, size=12, before=2, after=2)
        first_paragraph(cells[1], [name], align=WD_ALIGN_PARAGRAPH.LEFT, size=12, before=2,
                        after=2)
        first_paragraph(cells[2], [""], align=C, size=12, before=2, after=2)
        first_paragraph(cells[3], [""], align=C, size=12, before=2, after=2)
    return table


def ma_tuy():
    doc = new_document("Biên bản xét nghiệm ma túy")
    header(doc)
    title(doc, "BIÊN BẢN", "Xét nghiệm chất ma túy trong cơ thể")
    opening(doc)
    particulars(doc, "Tiến hành xét nghiệm chất ma túy trong cơ thể đối với:")
    paragraph(doc, [("NỘI DUNG XÉT NGHIỆM", {"bold": True})], align=WD_ALIGN_PARAGRAPH.CENTER,
              before=6, keep_next=True)
    labelled_block(doc, "1. Lý do xét nghiệm, nội dung vi phạm:", "«NoiDungViPham»")
    paragraph(doc, [("2. Phương pháp xét nghiệm: ", {"bold": True}),
                    "Sử dụng que thử nhanh phát hiện chất ma túy trong nước tiểu. Mẫu nước tiểu "
                    "do người được xét nghiệm tự lấy dưới sự chứng kiến của cán bộ Công an, đựng "
                    "trong cốc sạch, được tiến hành thử ngay tại chỗ và đọc kết quả sau 05 phút."],
              indent_first=10)
    paragraph(doc, [("3. Kết quả xét nghiệm", {"bold": True}),
                    " (đánh dấu X vào ô tương ứng):"], indent_first=10, keep_next=True)
    result_table(doc)
    conclusion = paragraph(doc, ["Kết luận:\t"], align=WD_ALIGN_PARAGRAPH.LEFT,
                           indent_first=10, before=6)
    conclusion.paragraph_format.tab_stops.add_tab_stop(Mm(165), WD_TAB_ALIGNMENT.RIGHT,
                                                       WD_TAB_LEADER.DOTS)
    labelled_block(doc, "4. Yêu cầu, cam kết:", "«YeuCauCamKet»")
    labelled_block(doc, "5. Ý kiến của người được xét nghiệm:", "«YKienNguoiDuocCamHoa»")
    closing(doc, "01 bản lưu hồ sơ, 01 bản giao người được xét nghiệm")
    signatures(doc, "NGƯỜI ĐƯỢC XÉT NGHIỆM")
    return doc


def main(out_dir=OUT_DIR):
    out_dir = pathlib.Path(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    cam_hoa().save(out_dir / "Mau - Bien ban cam hoa giao duc.docx")
    ma_tuy().save(out_dir / "Mau - Bien ban xet nghiem ma tuy.docx")


if __name__ == "__main__":
    main(*sys.argv[1:])
