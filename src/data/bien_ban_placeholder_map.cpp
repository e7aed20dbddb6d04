/*
 * Describes the placeholders that document templates may contain: the data columns that can supply
 * a value, the label shown for a key, and the groups of keys that belong together. Everything
 * hangs on the key's exact spelling, which ties a row in one table to rows in the others and to
 * the field list in bien_ban_dt_config. The tables are function-local statics, built when first
 * asked for and constant from then on; some are built from others, as the officer set is from the
 * officer list. Two further lists hold the opening words of place and police unit names.
 */
#include "bien_ban_placeholder_map.h"

#include <QHash>

namespace velmora::placeholders
{

// Maps a key to the column names under which its value may be found. One key can have several
// because the same fact goes by different names: HoTen lists Vietnamese headings as well as
// "full_name". A key without a row, such as YeuCauCamKet, has no column to be read from.
const QList<PlaceholderColumns>& placeholderColumns()
{
    // Names that look alike are separate strings and all count: "Họ Tên" and "Họ tên" differ only
    // in a capital, "Giới tính" and "Giới tinh" only in an accent. Do not tidy or merge them, or a
    // lookup by exact name would miss the column that is spelled that way. The names stay in the
    // order written, so a reader that tries them in turn meets "room_id" before "room_number".
    // Each key listed here also has a label in placeholderLabels().
    static const QList<PlaceholderColumns> table{
        {QStringLiteral("HoTen"),
         {QStringLiteral("Họ Tên"), QStringLiteral("Họ và tên"), QStringLiteral("full_name"),
          QStringLiteral("Họ tên")}},
        {QStringLiteral("TenGoiKhac"), {QStringLiteral("Tên gọi khác")}},
        {QStringLiteral("NgaySinh"),
         {QStringLiteral("Ngày sinh"), QStringLiteral("Ngày Sinh"), QStringLiteral("Năm sinh"),
          QStringLiteral("dob")}},
        {QStringLiteral("GioiTinh"),
         {QStringLiteral("Giới tính"), QStringLiteral("Giới tinh"), QStringLiteral("gender")}},
        {QStringLiteral("CCCD"),
         {QStringLiteral("Số Căn Cước/Số ĐDCN"), QStringLiteral("ĐDCN"), QStringLiteral("Số CMND"),
          QStringLiteral("id_number"), QStringLiteral("Số đinh danh cá nhân")}},
        {QStringLiteral("NoiSinh"), {QStringLiteral("Nơi sinh")}},
        {QStringLiteral("QuocTich"), {QStringLiteral("Quốc tịch")}},
        {QStringLiteral("DanToc"), {QStringLiteral("Dân tộc")}},
        {QStringLiteral("TonGiao"), {QStringLiteral("Tôn giáo")}},
        {QStringLiteral("TrinhDoHocVan"), {QStringLiteral("Trình độ học vấn")}},
        {QStringLiteral("NgheNghiep"),
         {QStringLiteral("Nghề nghiệp"), QStringLiteral("Nghề nghiệp / nơi làm việc")}},
        {QStringLiteral("QueQuan"), {QStringLiteral("Quê quán")}},
        {QStringLiteral("NoiDKTT"),
         {QStringLiteral("Địa chỉ thường trú"), QStringLiteral("HKTT"),
          QStringLiteral("Nơi thường trú")}},
        {QStringLiteral("ChoOHienNay"),
         {QStringLiteral("Nơi ở hiện tại"), QStringLiteral("Nơi ở hiện nay")}},
        {QStringLiteral("SoDT"), {QStringLiteral("Số điện thoại"), QStringLiteral("phone")}},
        {QStringLiteral("KhuPho"), {QStringLiteral("Khu phố")}},
        {QStringLiteral("Dien"), {QStringLiteral("Diện"), QStringLiteral("Diện quản lý")}},
        {QStringLiteral("LoaiDoiTuong"), {QStringLiteral("Loại đối tượng")}},
        {QStringLiteral("OKhuVuc"), {QStringLiteral("Ô khu vực")}},
        {QStringLiteral("TrangThai"), {QStringLiteral("Trạng thái")}},
        {QStringLiteral("NgayCapCCCD"), {QStringLiteral("Ngày cấp CCCD")}},
        {QStringLiteral("NoiCapCCCD"), {QStringLiteral("Nơi cấp CCCD")}},
        {QStringLiteral("NoiDungViPham"),
         {QStringLiteral(
             "Tiền án, tiền sự (Tội danh, hành vi vi phạm, cơ quan xử lý, hình thức xử lý)")}},
        {QStringLiteral("PhongSo"), {QStringLiteral("room_id"), QStringLiteral("room_number")}},
        {QStringLiteral("Khu"), {QStringLiteral("zone")}},
        {QStringLiteral("MoiQuanHe"),
         {QStringLiteral("relationship"), QStringLiteral("Mối quan hệ với chủ hộ")}},
    };
    return table;
}

// A list rather than a map, so that the rows can be shown in the order written; placeholderLabel()
// builds its own hash for lookups by key. A key added to a template needs a row here, or it
// appears under its raw name.
const QList<PlaceholderLabel>& placeholderLabels()
{
    // These labels are kept apart from those in builtinFieldList(), and the wording differs in
    // places: NoiDungViPham is "Nội dung vi phạm / tiền án tiền sự" here and "Nội dung vi phạm"
    // there. Changing one does not change the other. Where a label contains "VD:", the example is
    // part of the text shown, not a default value.
    static const QList<PlaceholderLabel> table{
        {QStringLiteral("HoTen"), QStringLiteral("Họ và tên")},
        {QStringLiteral("TenGoiKhac"), QStringLiteral("Tên gọi khác")},
        {QStringLiteral("NgaySinh"), QStringLiteral("Ngày sinh")},
        {QStringLiteral("GioiTinh"), QStringLiteral("Giới tính")},
        {QStringLiteral("CCCD"), QStringLiteral("Số CCCD / Hộ chiếu")},
        {QStringLiteral("NoiSinh"), QStringLiteral("Nơi sinh")},
        {QStringLiteral("QuocTich"), QStringLiteral("Quốc tịch")},
        {QStringLiteral("DanToc"), QStringLiteral("Dân tộc")},
        {QStringLiteral("TonGiao"), QStringLiteral("Tôn giáo")},
        {QStringLiteral("TrinhDoHocVan"), QStringLiteral("Trình độ học vấn")},
        {QStringLiteral("NgheNghiep"), QStringLiteral("Nghề nghiệp / nơi làm việc")},
        {QStringLiteral("QueQuan"), QStringLiteral("Quê quán")},
        {QStringLiteral("NoiDKTT"), QStringLiteral("Nơi đăng ký thường trú")},
        {QStringLiteral("ChoOHienNay"), QStringLiteral("Chỗ ở hiện nay")},
        {QStringLiteral("SoDT"), QStringLiteral("Số điện thoại")},
        {QStringLiteral("KhuPho"), QStringLiteral("Khu phố")},
        {QStringLiteral("Dien"), QStringLiteral("Diện quản lý")},
        {QStringLiteral("LoaiDoiTuong"), QStringLiteral("Loại đối tượng")},
        {QStringLiteral("OKhuVuc"), QStringLiteral("Ô khu vực")},
        {QStringLiteral("TrangThai"), QStringLiteral("Trạng thái")},
        {QStringLiteral("NgayCapCCCD"), QStringLiteral("Ngày cấp CCCD")},
        {QStringLiteral("NoiCapCCCD"), QStringLiteral("Nơi cấp CCCD")},
        {QStringLiteral("NoiDungViPham"), QStringLiteral("Nội dung vi phạm / tiền án tiền sự")},
        {QStringLiteral("YeuCauCamKet"), QStringLiteral("Yêu cầu cam kết")},
        {QStringLiteral("YKienNguoiDuocCamHoa"), QStringLiteral("Ý kiến người được cảm hoá")},
        {QStringLiteral("GioLapBienBan"), QStringLiteral("Giờ lập biên bản")},
        {QStringLiteral("PhutLapBienBan"), QStringLiteral("Phút lập biên bản")},
        {QStringLiteral("Ngay"), QStringLiteral("Ngày")},
        {QStringLiteral("Thang"), QStringLiteral("Tháng")},
        {QStringLiteral("Nam"), QStringLiteral("Năm")},
        {QStringLiteral("DiaDiem"), QStringLiteral("Địa điểm lập biên bản")},
        {QStringLiteral("GioKetThuc"), QStringLiteral("Giờ kết thúc")},
        {QStringLiteral("PhutKetThuc"), QStringLiteral("Phút kết thúc")},
        {QStringLiteral("CapBac1"), QStringLiteral("Cấp bậc 1")},
        {QStringLiteral("HoVaTen1"), QStringLiteral("Họ và tên 1")},
        {QStringLiteral("ChucVu1"), QStringLiteral("Chức vụ 1")},
        {QStringLiteral("CoQuan1"), QStringLiteral("Cơ quan 1")},
        {QStringLiteral("CapBac2"), QStringLiteral("Cấp bậc 2")},
        {QStringLiteral("HoVaTen2"), QStringLiteral("Họ và tên 2")},
        {QStringLiteral("ChucVu2"), QStringLiteral("Chức vụ 2")},
        {QStringLiteral("CoQuan2"), QStringLiteral("Cơ quan 2")},
        {QStringLiteral("CapBac3"), QStringLiteral("Cấp bậc 3")},
        {QStringLiteral("HoVaTen3"), QStringLiteral("Họ và tên 3")},
        {QStringLiteral("ChucVu3"), QStringLiteral("Chức vụ 3")},
        {QStringLiteral("CoQuan3"), QStringLiteral("Cơ quan 3")},
        {QStringLiteral("PhongSo"), QStringLiteral("Số phòng")},
        {QStringLiteral("Khu"), QStringLiteral("Khu")},
        {QStringLiteral("MoiQuanHe"), QStringLiteral("Mối quan hệ")},
        {QStringLiteral("DonViLapHoSo"), QStringLiteral("Đơn vị lập hồ sơ")},
        {QStringLiteral("DiaDanh"), QStringLiteral("Địa danh (dòng ngày tháng)")},
        {QStringLiteral("DonViQuanLy"), QStringLiteral("Cơ quan quản lý")},
        {QStringLiteral("DieuTriThayThe"), QStringLiteral("Điều trị thay thế bằng thuốc")},
        {QStringLiteral("HoTenNguoiVietDon"), QStringLiteral("Họ và tên người viết đơn")},
        {QStringLiteral("NgaySinhNguoiVietDon"), QStringLiteral("Ngày sinh người viết đơn")},
        {QStringLiteral("GioiTinhNguoiVietDon"), QStringLiteral("Giới tính người viết đơn")},
        {QStringLiteral("CCCDNguoiVietDon"), QStringLiteral("Số CCCD người viết đơn")},
        {QStringLiteral("NgayCapCCCDNguoiVietDon"), QStringLiteral("Ngày cấp CCCD người viết đơn")},
        {QStringLiteral("NoiCapCCCDNguoiVietDon"), QStringLiteral("Nơi cấp CCCD người viết đơn")},
        {QStringLiteral("NoiCuTruNguoiVietDon"), QStringLiteral("Nơi cư trú người viết đơn")},
        {QStringLiteral("SoDTNguoiVietDon"), QStringLiteral("Số điện thoại người viết đơn")},
        {QStringLiteral("QuanHeVoiNguoiCaiNghien"), QStringLiteral("Quan hệ với người cai nghiện")},
        {QStringLiteral("DiaChiCatConGiaDinh"), QStringLiteral("Địa chỉ cắt cơn tại gia đình")},
        {QStringLiteral("DiaChiCatConCoSo"), QStringLiteral("Địa chỉ cắt cơn tại cơ sở")},
        {QStringLiteral("DiaChiPhucHoiGiaDinh"), QStringLiteral("Địa chỉ phục hồi tại gia đình")},
        {QStringLiteral("DiaChiPhucHoiCoSo"), QStringLiteral("Địa chỉ phục hồi tại cơ sở")},
        {QStringLiteral("DiaChiLaoDongGiaDinh"),
         QStringLiteral("Địa chỉ lao động, học nghề tại gia đình")},
        {QStringLiteral("DiaChiLaoDongCoSo"),
         QStringLiteral("Địa chỉ lao động, học nghề tại cơ sở")},
        {QStringLiteral("DiaDiemHocNghe"), QStringLiteral("Địa điểm học nghề")},
        {QStringLiteral("SoQuyetDinh"), QStringLiteral("Số quyết định")},
        {QStringLiteral("NguoiDeNghi"),
         QStringLiteral("Người/bộ phận đề nghị ban hành quyết định")},
        {QStringLiteral("NgayBatDauCaiNghien"), QStringLiteral("Ngày bắt đầu cai nghiện")},
        {QStringLiteral("NgayKetThucCaiNghien"), QStringLiteral("Ngày kết thúc cai nghiện")},
        {QStringLiteral("DiaDiemCaiNghien"), QStringLiteral("Địa điểm cai nghiện")},
        {QStringLiteral("NoiLamViecHocTap"), QStringLiteral("Nơi làm việc / học tập")},
        {QStringLiteral("NoiDungTuongTrinh"), QStringLiteral("Nội dung tường trình")},
        {QStringLiteral("QuanHeVoiNguoiBiDeNghi"), QStringLiteral("Quan hệ với người bị đề nghị")},
        {QStringLiteral("BienPhapCaiNghienDaThucHien"),
         QStringLiteral("Biện pháp cai nghiện đã thực hiện")},
        {QStringLiteral("ChiTietBienPhapCaiNghien"),
         QStringLiteral("Chi tiết biện pháp cai nghiện")},
        {QStringLiteral("ThoiDiemChamDutDieuTri"), QStringLiteral("Thời điểm chấm dứt điều trị")},
        {QStringLiteral("HoTenNguoiDaiDien"), QStringLiteral("Họ và tên người đại diện hợp pháp")},
        {QStringLiteral("NgaySinhNguoiDaiDien"),
         QStringLiteral("Ngày sinh người đại diện hợp pháp")},
        {QStringLiteral("GioiTinhNguoiDaiDien"),
         QStringLiteral("Giới tính người đại diện hợp pháp")},
        {QStringLiteral("CCCDNguoiDaiDien"), QStringLiteral("Số CCCD người đại diện hợp pháp")},
        {QStringLiteral("NgayCapCCCDNguoiDaiDien"),
         QStringLiteral("Ngày cấp CCCD người đại diện hợp pháp")},
        {QStringLiteral("NoiCapCCCDNguoiDaiDien"),
         QStringLiteral("Nơi cấp CCCD người đại diện hợp pháp")},
        {QStringLiteral("NoiCuTruNguoiDaiDien"),
         QStringLiteral("Nơi cư trú người đại diện hợp pháp")},
        {QStringLiteral("ChoOHienNayNguoiDaiDien"),
         QStringLiteral("Chỗ ở hiện nay người đại diện hợp pháp")},
        {QStringLiteral("SoDTNguoiDaiDien"),
         QStringLiteral("Số điện thoại người đại diện hợp pháp")},
        {QStringLiteral("QuanHeVoiNguoiDaiDien"),
         QStringLiteral("Quan hệ với người đại diện hợp pháp")},
        {QStringLiteral("SoVanBan"), QStringLiteral("Số văn bản")},
        {QStringLiteral("MaDonVi"), QStringLiteral("Mã đơn vị")},
        {QStringLiteral("TieuDeThongBao"), QStringLiteral("Tiêu đề thông báo")},
        {QStringLiteral("DonViNhanThongBao"),
         QStringLiteral("Đơn vị nhận (VD: Công an phường Bình Phú)")},
        {QStringLiteral("ThoiGianTrieuTap"), QStringLiteral("Thời gian triệu tập")},
        {QStringLiteral("DiaDiemTrieuTap"), QStringLiteral("Địa điểm triệu tập")},
        {QStringLiteral("NoiDungLamViec"), QStringLiteral("Nội dung làm việc")},
        {QStringLiteral("HoTenCanBoQuanLy"), QStringLiteral("Họ và tên cán bộ quản lý")},
        {QStringLiteral("CapBacCanBoQuanLy"), QStringLiteral("Cấp bậc cán bộ quản lý")},
        {QStringLiteral("ChucVuCanBoQuanLy"), QStringLiteral("Chức vụ cán bộ quản lý")},
        {QStringLiteral("DonViCongTacCanBoQuanLy"),
         QStringLiteral("Đơn vị công tác cán bộ quản lý")},
        {QStringLiteral("SoLenh"), QStringLiteral("Số lệnh")},
        {QStringLiteral("NgayLenh"), QStringLiteral("Ngày lệnh")},
        {QStringLiteral("CoQuanRaLenh"), QStringLiteral("Cơ quan ra lệnh")},
        {QStringLiteral("NgayBatDauCam"), QStringLiteral("Ngày bắt đầu cấm đi khỏi nơi cư trú")},
        {QStringLiteral("NgayKetThucCam"), QStringLiteral("Ngày kết thúc cấm đi khỏi nơi cư trú")},
        {QStringLiteral("NgayBatDau"), QStringLiteral("Ngày bắt đầu")},
        {QStringLiteral("NgayKetThuc"), QStringLiteral("Ngày kết thúc")},
        {QStringLiteral("LanThu"), QStringLiteral("Lần thứ")},
        {QStringLiteral("GioLapXong"), QStringLiteral("Giờ lập xong")},
        {QStringLiteral("PhutLapXong"), QStringLiteral("Phút lập xong")},
        {QStringLiteral("DiaDiemLapGiay"), QStringLiteral("Địa điểm lập giấy")},
        {QStringLiteral("NgayNhanLenh"), QStringLiteral("Ngày nhận lệnh")},
        {QStringLiteral("DonViThongBao"),
         QStringLiteral("Đơn vị ra thông báo (VD: Công an phường Bình Phú)")},
        {QStringLiteral("NoiMoi"), QStringLiteral("Nơi/địa điểm mới")},
        {QStringLiteral("NgayBatDauVangMat"), QStringLiteral("Ngày bắt đầu vắng mặt")},
        {QStringLiteral("NgayKetThucVangMat"), QStringLiteral("Ngày kết thúc vắng mặt")},
        {QStringLiteral("NgayBatDauTamTru"), QStringLiteral("Ngày bắt đầu tạm trú/lưu trú")},
        {QStringLiteral("NgayKetThucTamTru"), QStringLiteral("Ngày kết thúc tạm trú/lưu trú")},
        {QStringLiteral("NgayKiemTra"), QStringLiteral("Ngày kiểm tra")},
        {QStringLiteral("SoThongBao"), QStringLiteral("Số thông báo")},
        {QStringLiteral("NgayThongBao"), QStringLiteral("Ngày thông báo")},
        {QStringLiteral("NgayBatDauTamThoi"), QStringLiteral("Ngày bắt đầu được tạm thời đi khỏi")},
        {QStringLiteral("NgayKetThucTamThoi"),
         QStringLiteral("Ngày kết thúc được tạm thời đi khỏi")},
        {QStringLiteral("NoiTamTruLuuTru"), QStringLiteral("Nơi tạm trú, lưu trú")},
        {QStringLiteral("NgayDenTrinhBao"), QStringLiteral("Ngày đến trình báo")},
        {QStringLiteral("DonViCongAnDenTrinhBao"),
         QStringLiteral("Công an nơi trình báo (VD: Công an phường Bình Phú)")},
        {QStringLiteral("NgayHetHanTamTru"), QStringLiteral("Ngày hết hạn tạm trú")},
        {QStringLiteral("SoGiayChungTu"), QStringLiteral("Số giấy chứng tử")},
        {QStringLiteral("NgayChungTu"), QStringLiteral("Ngày giấy chứng tử")},
        {QStringLiteral("CoQuanCapGiayChungTu"), QStringLiteral("Cơ quan cấp giấy chứng tử")},
        {QStringLiteral("SoTrangHoSo"), QStringLiteral("Số trang hồ sơ")},
        {QStringLiteral("TinhTrangHoSo"), QStringLiteral("Tình trạng hồ sơ")},
        {QStringLiteral("KetQuaKiemTra"), QStringLiteral("Kết quả kiểm tra, xác minh")},
        {QStringLiteral("HoTenCanBoTiepDon"), QStringLiteral("Họ và tên cán bộ tiếp đón")},
        {QStringLiteral("LyDoTamTru"), QStringLiteral("Lý do tạm trú/lưu trú")},
        {QStringLiteral("GioChet"), QStringLiteral("Giờ chết")},
        {QStringLiteral("PhutChet"), QStringLiteral("Phút chết")},
        {QStringLiteral("NgayChet"), QStringLiteral("Ngày chết")},
        {QStringLiteral("ThangChet"), QStringLiteral("Tháng chết")},
        {QStringLiteral("NamChet"), QStringLiteral("Năm chết")},
        {QStringLiteral("CamKetBoSung"), QStringLiteral("Cam kết bổ sung (nếu có)")},
        {QStringLiteral("ChiTietViPham"), QStringLiteral("Chi tiết vi phạm")},
        {QStringLiteral("HoTenNguoiThamGia1"), QStringLiteral("Họ và tên người tham gia 1")},
        {QStringLiteral("ChucVuNguoiThamGia1"), QStringLiteral("Chức vụ người tham gia 1")},
        {QStringLiteral("HoTenNguoiThamGia2"), QStringLiteral("Họ và tên người tham gia 2")},
        {QStringLiteral("ChucVuNguoiThamGia2"), QStringLiteral("Chức vụ người tham gia 2")},
        {QStringLiteral("HoTenNguoiThamGia3"), QStringLiteral("Họ và tên người tham gia 3")},
        {QStringLiteral("ChucVuNguoiThamGia3"), QStringLiteral("Chức vụ người tham gia 3")},
        {QStringLiteral("HoTenNguoiThamGia4"), QStringLiteral("Họ và tên người tham gia 4")},
        {QStringLiteral("ChucVuNguoiThamGia4"), QStringLiteral("Chức vụ người tham gia 4")},
        {QStringLiteral("HoTenBenGiao"), QStringLiteral("Họ và tên bên giao")},
        {QStringLiteral("ChucVuBenGiao"), QStringLiteral("Chức vụ bên giao")},
        {QStringLiteral("HoTenBenNhan1"), QStringLiteral("Họ và tên bên nhận 1")},
        {QStringLiteral("ChucVuBenNhan1"), QStringLiteral("Chức vụ bên nhận 1")},
        {QStringLiteral("HoTenBenNhan2"), QStringLiteral("Họ và tên bên nhận 2")},
        {QStringLiteral("ChucVuBenNhan2"), QStringLiteral("Chức vụ bên nhận 2")},
        {QStringLiteral("DonViLapHoSoHoa"), QStringLiteral("Đơn vị lập hồ sơ (in hoa)")},
        {QStringLiteral("ChucDanhTruongCongAn"), QStringLiteral("Chức danh Trưởng Công an")},
        {QStringLiteral("DiaDanhDayDu"), QStringLiteral("Địa danh (đầy đủ)")},
    };
    return table;
}

// Never fails: a key without a label is returned as it came. "SoLenh" gives "Số lệnh", while a key
// "Abc" with no row gives "Abc", so an unknown placeholder can still be recognised by its name.
QString placeholderLabel(const QString& key)
{
    // The lambda is called on the spot, so the hash is filled once, on the first call, and can
    // still be const. Later calls cost one hash lookup instead of a walk through the whole label
    // list.
    static const QHash<QString, QString> byKey = [] {
        QHash<QString, QString> map;
        // insert() replaces an existing entry, so if a key were listed twice the later label would
        // win.
        for (const PlaceholderLabel& row : placeholderLabels())
            map.insert(row.key, row.label);
        return map;
    }();
    // The second argument is the fallback for a missing key. value() does not add an entry, unlike
    // operator[] on a non-const hash.
    return byKey.value(key, key);
}

// These three keys have labels but no row in placeholderColumns(), so no column supplies them
// directly. By their labels, the first is the unit in capitals and the last the full form of the
// place name, next to the plain DonViLapHoSo and DiaDanh.
const QStringList& derivedKeys()
{
    static const QStringList keys{QStringLiteral("DonViLapHoSoHoa"),
                                  QStringLiteral("ChucDanhTruongCongAn"),
                                  QStringLiteral("DiaDanhDayDu")};
    return keys;
}

// The start and end time and the date of the record itself. Other keys that hold a time or date,
// such as GioChet or NgayKiemTra, are not in this group and must not be treated as the record's
// own.
const QStringList& timeKeys()
{
    // Hours and minutes come first, then day, month and year, each a key of its own. They match
    // the time and date fields in the first section of builtinFieldList(); DiaDiem sits in that
    // section too but is no time. None of them has a data column.
    static const QStringList keys{QStringLiteral("GioLapBienBan"),
                                  QStringLiteral("PhutLapBienBan"),
                                  QStringLiteral("GioKetThuc"),
                                  QStringLiteral("PhutKetThuc"),
                                  QStringLiteral("Ngay"),
                                  QStringLiteral("Thang"),
                                  QStringLiteral("Nam")};
    return keys;
}

// Builds the twelve officer keys from four names and the numbers 1 to 3, so the spelling of a
// group is written only once. The result must match the keys spelled out in placeholderLabels(),
// which has a row for each of the twelve.
const QStringList& officerKeyList()
{
    static const QStringList keys = [] {
        QStringList list;
        // The number is the outer loop, so the keys of one officer stand together: CapBac1,
        // HoVaTen1, ChucVu1, CoQuan1, then CapBac2 and so on. Officer n starts at index 4 * (n -
        // 1), which puts ChucVu2 at 4 + 2 = 6. Raising the limit adds keys here but no labels;
        // those have to be added by hand.
        for (int n = 1; n <= 3; ++n) {
            const QString suffix = QString::number(n);
            // QLatin1String reads one byte as one character, which is right for these plain ASCII
            // names. A name with Vietnamese accents would come out garbled and would need a
            // QString literal instead.
            for (const char* group : {"CapBac", "HoVaTen", "ChucVu", "CoQuan"})
                list.append(QLatin1String(group) + suffix);
        }
        return list;
    }();
    return keys;
}

// The same keys as officerKeyList(), for asking quickly whether a key belongs to an officer. A set
// has no dependable order, so code that lists the officers in turn should use the list.
const QSet<QString>& officerKeys()
{
    // The two iterators must come from the same list. They do, because officerKeyList() returns a
    // reference to one static object; if it were changed to return by value, each call would make
    // its own list and this range would be invalid.
    static const QSet<QString> keys(officerKeyList().cbegin(), officerKeyList().cend());
    return keys;
}

// Keys whose value may run over several lines. They are the same three that builtinFieldList()
// marks as "textarea", so a field changed to or from that type there should be changed here as
// well.
const QStringList& multiLineKeys()
{
    static const QStringList keys{QStringLiteral("NoiDungViPham"), QStringLiteral("YeuCauCamKet"),
                                  QStringLiteral("YKienNguoiDuocCamHoa")};
    return keys;
}

// Pairs the way a place name may begin with the full word for its kind, so that short forms lead
// to the same word: "tt.", "tt. " and "thị trấn " all give "thị trấn". The first part keeps its
// trailing space, as it is meant to be matched against text; the second has none.
const QList<PlaceNamePrefix>& placeNamePrefixes()
{
    // Order matters to a caller that takes the first match: a short form with a space must stand
    // before the same form without it. "p. Bình Phú" matches "p. " and leaves "Bình Phú"; were
    // "p." tried first, the rest would be " Bình Phú" with a stray space. "p.Bình Phú" does not
    // match "p. " and so reaches "p.". All prefixes are in lower case, so text with capitals needs
    // a comparison that ignores case.
    static const QList<PlaceNamePrefix> prefixes{
        {QStringLiteral("thị trấn "), QStringLiteral("thị trấn")},
        {QStringLiteral("phường "), QStringLiteral("phường")},
        {QStringLiteral("tt. "), QStringLiteral("thị trấn")},
        {QStringLiteral("tt."), QStringLiteral("thị trấn")},
        {QStringLiteral("xã "), QStringLiteral("xã")},
        {QStringLiteral("p. "), QStringLiteral("phường")},
        {QStringLiteral("p."), QStringLiteral("phường")},
        {QStringLiteral("x. "), QStringLiteral("xã")},
        {QStringLiteral("x."), QStringLiteral("xã")},
    };
    return prefixes;
}

// The opening words of a police unit's name, one for each kind of place that placeNamePrefixes()
// knows. Only full words are listed, so a shortened name such as "công an p. Bình Phú" matches
// none of them.
const QStringList& unitPrefixes()
{
    // No entry is the beginning of another, so at most one can match and their order is free. The
    // trailing space is part of the prefix: cutting "công an phường " from "công an phường bình
    // phú" leaves "bình phú" with nothing to trim. These are lower case too, while the default
    // DiaDiem reads "Công an Phường Bình Phú", so an exact comparison with that text would find no
    // match.
    static const QStringList prefixes{QStringLiteral("công an phường "),
                                      QStringLiteral("công an xã "),
                                      QStringLiteral("công an thị trấn ")};
    return prefixes;
}

} // namespace velmora::placeholders
