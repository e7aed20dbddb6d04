/*
 * Holds the fixed data behind the built-in records: which document files exist, which fields a
 * form shows with what starting values, and which subject column fills a field. A template is
 * found by its key, either as a pointer that may be null or as a reference with an exception for
 * an unknown key. The field list and the column map are joined by field key, so a key renamed in
 * one must be renamed in the other. The tables are built on first use and never change afterwards.
 */
#include "bien_ban_dt_config.h"

#include "bien_ban_template_repository.h"

namespace velmora::bien_ban_dt
{

// A local static is built once, on the first call, even if several threads arrive together. It
// then lives until the program ends, so callers may keep references and pointers to its rows.
const QList<BienBanDtTemplate>& dtTemplates()
{
    static const QList<BienBanDtTemplate> table{
        {QStringLiteral("cam_hoa"), QStringLiteral("Biên bản cảm hóa giáo dục"),
         QStringLiteral("assets/bien_ban/doi_tuong/Mau - Bien ban cam hoa giao duc.docx"),
         QStringLiteral("BienBan_CamHoaGiaoDuc")},
        {QStringLiteral("ma_tuy"), QStringLiteral("Biên bản xét nghiệm ma túy"),
         QStringLiteral("assets/bien_ban/doi_tuong/Mau - Bien ban xet nghiem ma tuy.docx"),
         QStringLiteral("BienBan_XetNghiemMaTuy")},
    };
    return table;
}

// Walks the table in order and compares keys exactly, capitals included: "ma_tuy" finds the second
// row, "Ma_Tuy" finds nothing.
const BienBanDtTemplate* findDtTemplate(const QString& key)
{
    // The loop variable must stay a reference: its address is returned, and the address of a copy
    // would dangle once the loop moved on.
    for (const BienBanDtTemplate& row : dtTemplates()) {
        if (row.key == key)
            return &row;
    }
    return nullptr;
}

// For callers that cannot go on without a template. It shares the search with findDtTemplate(), so
// both agree on which keys exist; use that one where an unknown key is an ordinary case.
const BienBanDtTemplate& dtTemplateByKey(const QString& key)
{
    if (const BienBanDtTemplate* row = findDtTemplate(key))
        return *row;
    // The error type is not declared in this module's own header, which is why the template
    // repository's header is included above. The message is Vietnamese text saying that the
    // template was not found.
    throw BienBanStateError(QStringLiteral("Không tìm thấy mẫu."));
}

// Sections and fields keep the order written here. The shared list is const, so a form that lets
// the user edit values has to work on its own copy.
const QList<DocSection>& builtinFieldList()
{
    // Each row is key, label, type, starting value, in that order; all four are strings, so the
    // compiler will not notice two of them swapped. The "__sub__" rows share one key, so a search
    // or map by key must leave them out with isSubHeading(). Times are split into text fields,
    // which keeps leading zeros: the defaults "08", "30" and "09", "15" stand for 08:30 to 09:15.
    // "Nam" occurs twice with different meanings: as a key it is the year, as the value of
    // GioiTinh it is the gender.
    static const QList<DocSection> sections{
        {QStringLiteral("Thông tin biên bản"),
         {
             {QStringLiteral("GioLapBienBan"), QStringLiteral("Giờ lập biên bản"),
              QStringLiteral("text"), QStringLiteral("08")},
             {QStringLiteral("PhutLapBienBan"), QStringLiteral("Phút lập biên bản"),
              QStringLiteral("text"), QStringLiteral("30")},
             {QStringLiteral("Ngay"), QStringLiteral("Ngày"), QStringLiteral("text"), QString()},
             {QStringLiteral("Thang"), QStringLiteral("Tháng"), QStringLiteral("text"), QString()},
             {QStringLiteral("Nam"), QStringLiteral("Năm"), QStringLiteral("text"), QString()},
             {QStringLiteral("DiaDiem"), QStringLiteral("Địa điểm lập biên bản"),
              QStringLiteral("text"), QStringLiteral("Công an Phường Bình Phú")},
             {QStringLiteral("GioKetThuc"), QStringLiteral("Giờ kết thúc"), QStringLiteral("text"),
              QStringLiteral("09")},
             {QStringLiteral("PhutKetThuc"), QStringLiteral("Phút kết thúc"),
              QStringLiteral("text"), QStringLiteral("15")},
         }},
        {QStringLiteral("Thông tin Công an (cán bộ tham gia)"),
         {
             {QStringLiteral("CapBac1"), QStringLiteral("Cấp bậc 1"), QStringLiteral("text"),
              QString()},
             {QStringLiteral("HoVaTen1"), QStringLiteral("Họ và tên 1"), QStringLiteral("text"),
              QString()},
             {QStringLiteral("ChucVu1"), QStringLiteral("Chức vụ 1"), QStringLiteral("text"),
              QString()},
             {QStringLiteral("CoQuan1"), QStringLiteral("Cơ quan 1"), QStringLiteral("text"),
              QString()},
             {QStringLiteral("CapBac2"), QStringLiteral("Cấp bậc 2"), QStringLiteral("text"),
              QString()},
             {QStringLiteral("HoVaTen2"), QStringLiteral("Họ và tên 2"), QStringLiteral("text"),
              QString()},
             {QStringLiteral("ChucVu2"), QStringLiteral("Chức vụ 2"), QStringLiteral("text"),
              QStringLiteral("Cán bộ CSKV")},
             {QStringLiteral("CoQuan2"), QStringLiteral("Cơ quan 2"), QStringLiteral("text"),
              QString()},
             {QStringLiteral("CapBac3"), QStringLiteral("Cấp bậc 3"), QStringLiteral("text"),
              QString()},
             {QStringLiteral("HoVaTen3"), QStringLiteral("Họ và tên 3"), QStringLiteral("text"),
              QString()},
             {QStringLiteral("ChucVu3"), QStringLiteral("Chức vụ 3"), QStringLiteral("text"),
              QString()},
         }},
        {QStringLiteral("Thông tin người được mời làm việc"),
         {
             {QStringLiteral("__sub__"), QStringLiteral("Nhân thân"), QStringLiteral("__sub__"),
              QString()},
             {QStringLiteral("HoTen"), QStringLiteral("Họ và tên"), QStringLiteral("text"),
              QString()},
             {QStringLiteral("GioiTinh"), QStringLiteral("Giới tính"), QStringLiteral("text"),
              QStringLiteral("Nam")},
             {QStringLiteral("TenGoiKhac"), QStringLiteral("Tên gọi khác"), QStringLiteral("text"),
              QStringLiteral("Không có")},
             {QStringLiteral("NgaySinh"), QStringLiteral("Ngày sinh (dd/mm/yyyy)"),
              QStringLiteral("text"), QString()},
             {QStringLiteral("NoiSinh"), QStringLiteral("Nơi sinh"), QStringLiteral("text"),
              QString()},
             {QStringLiteral("QuocTich"), QStringLiteral("Quốc tịch"), QStringLiteral("text"),
              QStringLiteral("Việt Nam")},
             {QStringLiteral("DanToc"), QStringLiteral("Dân tộc"), QStringLiteral("text"),
              QStringLiteral("Kinh")},
             {QStringLiteral("TonGiao"), QStringLiteral("Tôn giáo"), QStringLiteral("text"),
              QStringLiteral("Không")},
             {QStringLiteral("TrinhDoHocVan"), QStringLiteral("Trình độ học vấn"),
              QStringLiteral("text"), QString()},
             {QStringLiteral("NgheNghiep"), QStringLiteral("Nghề nghiệp / nơi làm việc"),
              QStringLiteral("text"), QString()},
             {QStringLiteral("__sub__"), QStringLiteral("Giấy tờ tuỳ thân"),
              QStringLiteral("__sub__"), QString()},
             {QStringLiteral("CCCD"), QStringLiteral("Số CCCD/Hộ chiếu"), QStringLiteral("text"),
              QString()},
             {QStringLiteral("NgayCapCCCD"), QStringLiteral("Ngày cấp CCCD"),
              QStringLiteral("text"), QString()},
             {QStringLiteral("NoiCapCCCD"), QStringLiteral("Nơi cấp CCCD"), QStringLiteral("text"),
              QStringLiteral("Cục CSQLHC về TTXH")},
             {QStringLiteral("__sub__"), QStringLiteral("Địa chỉ"), QStringLiteral("__sub__"),
              QString()},
             {QStringLiteral("QueQuan"), QStringLiteral("Quê quán"), QStringLiteral("text"),
              QString()},
             {QStringLiteral("NoiDKTT"), QStringLiteral("Nơi đăng ký thường trú"),
              QStringLiteral("text"), QString()},
             {QStringLiteral("ChoOHienNay"), QStringLiteral("Chỗ ở hiện nay"),
              QStringLiteral("text"), QString()},
         }},
        {QStringLiteral("Nội dung làm việc"),
         {
             {QStringLiteral("NoiDungViPham"), QStringLiteral("Nội dung vi phạm"),
              QStringLiteral("textarea"), QString()},
             {QStringLiteral("YeuCauCamKet"), QStringLiteral("Yêu cầu cam kết"),
              QStringLiteral("textarea"), QString()},
             {QStringLiteral("YKienNguoiDuocCamHoa"), QStringLiteral("Ý kiến người được cảm hóa"),
              QStringLiteral("textarea"), QString()},
         }},
    };
    return sections;
}

// Only fields with an entry here have a pre-fill column; NoiSinh, for one, has none. This map
// names a single column per field, while placeholderColumns() lists several candidates for some of
// the same keys.
const QHash<QString, QString>& builtinPrefillColumns()
{
    // The right-hand side is the column's name, not the field's label, and the two can differ:
    // CCCD is labelled "Số CCCD/Hộ chiếu" but reads "ĐDCN", and NoiDKTT reads "HKTT". The last
    // name is two adjacent literals joined by the compiler, so the space after "hình" belongs to
    // it.
    static const QHash<QString, QString> columns{
        {QStringLiteral("HoTen"), QStringLiteral("Họ và tên")},
        {QStringLiteral("TenGoiKhac"), QStringLiteral("Tên gọi khác")},
        {QStringLiteral("CCCD"), QStringLiteral("ĐDCN")},
        {QStringLiteral("NgaySinh"), QStringLiteral("Ngày sinh")},
        {QStringLiteral("GioiTinh"), QStringLiteral("Giới tính")},
        {QStringLiteral("NoiDKTT"), QStringLiteral("HKTT")},
        {QStringLiteral("ChoOHienNay"), QStringLiteral("Nơi ở hiện nay")},
        {QStringLiteral("NgheNghiep"), QStringLiteral("Nghề nghiệp")},
        {QStringLiteral("NoiDungViPham"),
         QStringLiteral("Tiền án, tiền sự (Tội danh, hành vi vi phạm, cơ quan xử lý, hình "
                        "thức xử lý)")},
    };
    return columns;
}

} // namespace velmora::bien_ban_dt
