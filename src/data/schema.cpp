// The record tables, their columns and names. Column names are part of the data format
// (stored databases, spreadsheets, phones): keep every letter as it is.
#include "schema.h"

#include <stdexcept>

namespace velmora::schema
{

namespace
{
// Builds the whole list; the order of the append() calls is the order tables() hands out, so
// moving a block moves that table for every user of the list. Each TableDef is filled by position:
// name, display name, title column, data columns. The first three are all QString, so two swapped
// by mistake still compile. SQLite ignores ASCII case in column names, so two names within one
// table have to differ in more than that for the table to be creatable.
QList<TableDef> makeTables()
{
    QList<TableDef> tables;
    // The first data column is "STT", so the title column is declared; left empty,
    // titleColumnFor() would answer "STT". Several names hold commas, spaces and parentheses, so
    // SQL built from them has to quote each one. With 27 data columns here, allColumns() returns
    // 32 names.
    tables.append(TableDef{
        QStringLiteral("doi_tuong"),
        QStringLiteral("Đối tượng"),
        QStringLiteral("Họ và tên"),
        {
            QStringLiteral("STT"),
            QStringLiteral("Họ và tên"),
            QStringLiteral("Tên gọi khác"),
            QStringLiteral("ĐDCN"),
            QStringLiteral("Ngày sinh"),
            QStringLiteral("Giới tính"),
            QStringLiteral("HKTT"),
            QStringLiteral("Nơi ở hiện nay"),
            QStringLiteral("Diện quản lý"),
            QStringLiteral("Loại đối tượng"),
            QStringLiteral(
                "Tiền án, tiền sự (Tội danh, hành vi vi phạm, cơ quan xử lý, hình thức xử lý)"),
            QStringLiteral("Trạng thái"),
            QStringLiteral("Ảnh đối tượng"),
            QStringLiteral("Tài khoản mạng xã hội"),
            QStringLiteral("Phương tiện (chủng loại, màu sơn, biển số)"),
            QStringLiteral("Nghề nghiệp"),
            QStringLiteral("Nguồn thu nhập chính"),
            QStringLiteral("Đặc điểm, mối quan hệ cần chú ý"),
            QStringLiteral("Biểu hiện hoạt động hiện hành"),
            QStringLiteral("Số điện thoại"),
            QStringLiteral("Vắng mặt"),
            QStringLiteral("Ghi chú"),
            QStringLiteral("Ô khu vực"),
            QStringLiteral("Nội dung thay đổi"),
            QStringLiteral("Ngày thay đổi"),
            QStringLiteral("ĐK thay đổi"),
            QStringLiteral("Lịch sử thay đổi"),
        }});
    // The title column is left empty, so titleColumnFor() falls back to the first entry, "Họ Tên";
    // putting another column in front would change the title without any error. In nk_tam_tru the
    // same words are written "Họ tên". SQLite takes the two spellings as one name but a QString
    // comparison does not, so code that matches columns in C++ needs each table's own spelling.
    tables.append(TableDef{QStringLiteral("nk_thuong_tru"),
                           QStringLiteral("Nhân khẩu — Thường trú"),
                           QString(),
                           {
                               QStringLiteral("Họ Tên"),
                               QStringLiteral("Ngày sinh"),
                               QStringLiteral("Giới tính"),
                               QStringLiteral("Số Căn Cước/Số ĐDCN"),
                               QStringLiteral("Số CMND"),
                               QStringLiteral("Nhóm máu"),
                               QStringLiteral("Tình trạng hôn nhân"),
                               QStringLiteral("Dân tộc"),
                               QStringLiteral("Tôn giáo"),
                               QStringLiteral("Quốc tịch"),
                               QStringLiteral("Nơi đăng ký khai sinh cấp xã"),
                               QStringLiteral("Nơi đăng ký khai sinh cấp tỉnh"),
                               QStringLiteral("Nơi đăng ký khai sinh quốc gia"),
                               QStringLiteral("Quê quán cấp xã"),
                               QStringLiteral("Quê quán cấp tỉnh"),
                               QStringLiteral("Quê quán cấp quốc gia"),
                               QStringLiteral("Địa chỉ thường trú"),
                               QStringLiteral("Nơi ở hiện tại"),
                               QStringLiteral("Nơi ở hiện tại cấp xã"),
                               QStringLiteral("Nơi ở hiện tại cấp tỉnh"),
                               QStringLiteral("Nơi ở hiện tại cấp quốc gia"),
                               QStringLiteral("Họ tên Cha"),
                               QStringLiteral("Số Căn cước cha"),
                               QStringLiteral("Quốc tịch cha"),
                               QStringLiteral("Họ tên mẹ"),
                               QStringLiteral("Số căn cước mẹ"),
                               QStringLiteral("Quốc tịch mẹ"),
                               QStringLiteral("Họ tên vợ/chồng"),
                               QStringLiteral("Số căn cước vợ/chồng"),
                               QStringLiteral("Quốc tịch vợ/chồng"),
                               QStringLiteral("Họ tên người giám hộ"),
                               QStringLiteral("Số căn cước người giám hộ"),
                               QStringLiteral("Quốc tịch người giám hộ"),
                               QStringLiteral("Họ tên chủ hộ"),
                               QStringLiteral("Số căn cước chủ hộ"),
                               QStringLiteral("Mối quan hệ với chủ hộ"),
                               QStringLiteral("Số hồ sơ cư trú"),
                               QStringLiteral("Loại Dữ Liệu"),
                               QStringLiteral("Trạng thái Công dân"),
                               QStringLiteral("Khu phố"),
                               QStringLiteral("Tuổi"),
                               QStringLiteral("Diện"),
                               QStringLiteral("Lập hồ sơ xoá"),
                               QStringLiteral("Số điện thoại"),
                           }});
    // The title falls back to "Họ tên". Columns that look alike do not sit at the same index in
    // each table: "Giới tính" is at index 3 here and at index 2 in nk_thuong_tru, so look columns
    // up by name within their own table.
    tables.append(TableDef{QStringLiteral("nk_tam_tru"),
                           QStringLiteral("Nhân khẩu — Tạm trú"),
                           QString(),
                           {
                               QStringLiteral("Họ tên"),
                               QStringLiteral("Ngày Sinh"),
                               QStringLiteral("Số đinh danh cá nhân"),
                               QStringLiteral("Giới tính"),
                               QStringLiteral("Dân tộc"),
                               QStringLiteral("Địa chỉ tạm trú"),
                               QStringLiteral("Địa chỉ thường trú"),
                               QStringLiteral("Tình trạng cư trú"),
                               QStringLiteral("Ngày đăng ký tạm trú"),
                               QStringLiteral("Ngày hết hạn tạm trú"),
                               QStringLiteral("Mối quan hệ với chủ hộ"),
                               QStringLiteral("Họ tên chủ hộ"),
                           }});
    // "Giới tinh" here and "Giới tính" in the two tables above differ in one accented letter,
    // which neither QString nor SQLite treats as equal, so SQL written with the other spelling
    // finds no such column. The title falls back to "Họ Tên".
    tables.append(TableDef{QStringLiteral("nk_khai_bao"),
                           QStringLiteral("Nhân khẩu — Khai báo nơi ở"),
                           QString(),
                           {
                               QStringLiteral("Họ Tên"),
                               QStringLiteral("Ngày Sinh"),
                               QStringLiteral("Số đinh danh cá nhân"),
                               QStringLiteral("Giới tinh"),
                               QStringLiteral("Dân tộc"),
                               QStringLiteral("Nơi ở hiện tại"),
                               QStringLiteral("Nơi thường trú"),
                               QStringLiteral("Mối quan hệ với chủ hộ"),
                               QStringLiteral("Ngày khai báo"),
                               QStringLiteral("Trạng thái khai báo"),
                           }});
    // The title is the third column, because the first one is "ID". Names have to be matched
    // whole, not by their beginning: "Số điện thoại, email" and "Số điện thoại" are two columns,
    // and only the endings "(GCN ĐKDN)" and "(GCN ANTT)" keep the two "Cơ quan cấp, ngày cấp"
    // columns apart.
    tables.append(TableDef{QStringLiteral("co_so"),
                           QStringLiteral("Cơ sở"),
                           QStringLiteral("Tên cơ sở"),
                           {
                               QStringLiteral("ID"),
                               QStringLiteral("Loại cơ sở"),
                               QStringLiteral("Tên cơ sở"),
                               QStringLiteral("Địa chỉ cơ sở"),
                               QStringLiteral("Lĩnh vực hoạt động"),
                               QStringLiteral("Số Giấy chứng nhận đăng ký doanh nghiệp"),
                               QStringLiteral("Cơ quan cấp, ngày cấp (GCN ĐKDN)"),
                               QStringLiteral("Số GCN đủ điều kiện về ANTT"),
                               QStringLiteral("Cơ quan cấp, ngày cấp (GCN ANTT)"),
                               QStringLiteral("Vốn điều lệ"),
                               QStringLiteral("Số điện thoại, email"),
                               QStringLiteral("Số người làm trong cơ sở"),
                               QStringLiteral("Số camera giám sát an ninh"),
                               QStringLiteral("Số nhân viên bảo vệ"),
                               QStringLiteral("Trang bị PCCC"),
                               QStringLiteral("Số phòng"),
                               QStringLiteral("Số nhân khẩu"),
                               QStringLiteral("Họ và tên người đại diện"),
                               QStringLiteral("Ngày tháng năm sinh"),
                               QStringLiteral("Giới tính"),
                               QStringLiteral("Chức danh/Chức sắc/Chức việc"),
                               QStringLiteral("Dân tộc"),
                               QStringLiteral("Quốc tịch"),
                               QStringLiteral("Số CMND/CCCD/Hộ chiếu"),
                               QStringLiteral("Nơi đăng ký thường trú"),
                               QStringLiteral("Nơi cư trú hiện nay"),
                               QStringLiteral("Số điện thoại"),
                               QStringLiteral("Tài khoản mạng xã hội (facebook, zalo)"),
                               QStringLiteral("Tình hình chấp hành pháp luật của DN/HKD"),
                               QStringLiteral("Ghi chú"),
                               QStringLiteral("Giấy chứng nhận đăng ký"),
                               QStringLiteral("CCCD"),
                               QStringLiteral("Trạng thái"),
                               QStringLiteral("Hình ảnh định danh"),
                           }});
    // "slug" comes first, so "name" has to be declared as the title; the fallback would pick the
    // slug.
    tables.append(TableDef{QStringLiteral("nt_houses"),
                           QStringLiteral("Nhà trọ"),
                           QStringLiteral("name"),
                           {
                               QStringLiteral("slug"),
                               QStringLiteral("name"),
                           }});
    // Like the two tables after it, this one starts with house_slug, which is what the title would
    // become if the third argument were left empty.
    tables.append(TableDef{QStringLiteral("nt_rooms"),
                           QStringLiteral("Phòng trọ"),
                           QStringLiteral("room_id"),
                           {
                               QStringLiteral("house_slug"),
                               QStringLiteral("room_id"),
                               QStringLiteral("zone"),
                               QStringLiteral("room_number"),
                               QStringLiteral("status"),
                               QStringLiteral("note"),
                           }});
    // full_name stands third, behind house_slug and tenant_id, so it is declared as the title.
    // tenant_id is an ordinary data column, separate from the "_id" that allColumns() puts in
    // front of each table's own columns.
    tables.append(TableDef{QStringLiteral("nt_tenants"),
                           QStringLiteral("Khách thuê"),
                           QStringLiteral("full_name"),
                           {
                               QStringLiteral("house_slug"),
                               QStringLiteral("tenant_id"),
                               QStringLiteral("full_name"),
                               QStringLiteral("id_number"),
                               QStringLiteral("phone"),
                               QStringLiteral("home_address"),
                               QStringLiteral("dob"),
                               QStringLiteral("gender"),
                               QStringLiteral("photo"),
                               QStringLiteral("relationship"),
                           }});
    // room_id and tenant_id also occur in nt_rooms and nt_tenants, but TableDef has no field for
    // keys or references, so nothing in this definition ties them together. If one is renamed
    // there, this list does not follow by itself.
    tables.append(TableDef{QStringLiteral("nt_contracts"),
                           QStringLiteral("Hợp đồng thuê"),
                           QStringLiteral("contract_id"),
                           {
                               QStringLiteral("house_slug"),
                               QStringLiteral("contract_id"),
                               QStringLiteral("room_id"),
                               QStringLiteral("tenant_id"),
                               QStringLiteral("start_date"),
                               QStringLiteral("end_date"),
                               QStringLiteral("payment_cycle"),
                           }});
    return tables;
}

} // namespace

// Returns the one shared list by reference. Pointers and references that find(), require() and
// tableColumns() give out lead into it.
const QList<TableDef>& tables()
{
    // Built on the first call, which C++ makes thread-safe, and so also ready for callers that run
    // during static initialisation. Being const, the list neither detaches nor reallocates later,
    // which keeps addresses of its elements valid until program exit.
    static const QList<TableDef> all = makeTables();
    return all;
}

// The order counts: allColumns() puts these five in front, so "_id" is at index 0 and the data
// columns start at index 5.
const QStringList& bookkeepingColumns()
{
    static const QStringList columns{QStringLiteral("_id"), QStringLiteral("created_at"),
                                     QStringLiteral("updated_at"), QStringLiteral("is_synced"),
                                     QStringLiteral("is_deleted")};
    return columns;
}

// Walks the list and compares names exactly, letter case included: "nt_rooms" is found and
// "NT_ROOMS" is not, although SQLite would accept both for the same table. Returns null for an
// unknown name, which callers have to check; require() is the variant that throws instead.
const TableDef* find(const QString& table)
{
    // Iterates by reference on purpose: with a copy, &def would point at a local that is gone on
    // return.
    for (const TableDef& def : tables()) {
        if (def.name == table)
            return &def;
    }
    return nullptr;
}

// False for tables that exist in the database but are not declared in makeTables(), such as
// "auth_sessions".
bool isRecordTable(const QString& table)
{
    return find(table) != nullptr;
}

// Turns the null of find() into an exception for callers that cannot go on without a definition.
// The reference points into the static list, so it may be kept.
const TableDef& require(const QString& table)
{
    const TableDef* def = find(table);
    if (!def)
        throw std::invalid_argument("not a record table: " + table.toStdString());
    return *def;
}

// Hands out the definition's own list without a copy, without the bookkeeping columns.
const QStringList& tableColumns(const QString& table)
{
    return require(table).dataColumns;
}

// Builds a new list on each call. For "nt_houses" it gives _id, created_at, updated_at, is_synced,
// is_deleted, slug, name: seven names, with data column i at index i + 5.
QStringList allColumns(const QString& table)
{
    return bookkeepingColumns() + require(table).dataColumns;
}

// Uses find() and not require(), so an unknown name gives an empty text where tableColumns() would
// throw.
QString tableDisplayName(const QString& table)
{
    const TableDef* def = find(table);
    return def ? def->displayName : QString();
}

// Goes through three cases in turn: an unknown table gives an empty text, a declared title wins,
// and otherwise the first data column is taken. So "co_so" gives "Tên cơ sở", while "nk_tam_tru",
// which declares none, gives "Họ tên".
QString titleColumnFor(const QString& table)
{
    const TableDef* def = find(table);
    if (!def)
        return QString();
    if (!def->titleColumn.isEmpty())
        return def->titleColumn;
    // value(0) returns an empty text if a definition has no data columns, where at(0) would be out
    // of range.
    return def->dataColumns.value(0);
}

} // namespace velmora::schema
