/*
 * Sorts a table's columns into titled groups for a detail view. The table's name chooses the path:
 * one name gets a fixed list as it stands, three others get a candidate list filtered against the
 * columns the schema gives that table, and any other name gets an empty list. Both lists are built
 * on first use and then shared by reference, so a call that filters builds a new result and leaves
 * the candidates unchanged.
 */
#include "nhan_khau_detail_groups.h"

#include "schema.h"

#include <QSet>

namespace velmora
{

namespace
{

// Candidate columns per group, covering the spellings of all three resident tables.
const QList<CoSoGroup>& residentCandidates()
{
    // Names are matched to the schema character for character, so "Họ Tên" and "Họ tên" are two
    // separate candidates, and a spelling the table lacks is simply dropped. The order here is the
    // order on screen, for groups and for the columns inside them. Keep each name in one group
    // only: the filter does not look for repeats, so a name listed in two groups would show twice.
    static const QList<CoSoGroup> groups{
        {QStringLiteral("Thông tin nhân thân"),
         {QStringLiteral("Họ Tên"), QStringLiteral("Họ tên"), QStringLiteral("Ngày sinh"),
          QStringLiteral("Ngày Sinh"), QStringLiteral("Giới tính"), QStringLiteral("Giới tinh"),
          QStringLiteral("Số Căn Cước/Số ĐDCN"), QStringLiteral("Số đinh danh cá nhân"),
          QStringLiteral("Số CMND"), QStringLiteral("Quốc tịch"), QStringLiteral("Dân tộc"),
          QStringLiteral("Tôn giáo"), QStringLiteral("Nhóm máu"),
          QStringLiteral("Tình trạng hôn nhân"), QStringLiteral("Tuổi")}},
        {QStringLiteral("Khai sinh / Quê quán"),
         {QStringLiteral("Nơi đăng ký khai sinh cấp xã"),
          QStringLiteral("Nơi đăng ký khai sinh cấp tỉnh"),
          QStringLiteral("Nơi đăng ký khai sinh quốc gia"), QStringLiteral("Quê quán cấp xã"),
          QStringLiteral("Quê quán cấp tỉnh"), QStringLiteral("Quê quán cấp quốc gia")}},
        {QStringLiteral("Cư trú"),
         {QStringLiteral("Địa chỉ thường trú"), QStringLiteral("Địa chỉ tạm trú"),
          QStringLiteral("Nơi ở hiện tại"), QStringLiteral("Nơi ở hiện tại cấp xã"),
          QStringLiteral("Nơi ở hiện tại cấp tỉnh"), QStringLiteral("Nơi ở hiện tại cấp quốc gia"),
          QStringLiteral("Nơi thường trú"), QStringLiteral("Khu phố"),
          QStringLiteral("Ngày đăng ký tạm trú"), QStringLiteral("Ngày hết hạn tạm trú"),
          QStringLiteral("Tình trạng cư trú"), QStringLiteral("Ngày khai báo"),
          QStringLiteral("Trạng thái khai báo")}},
        {QStringLiteral("Quan hệ gia đình"),
         {QStringLiteral("Họ tên Cha"), QStringLiteral("Số Căn cước cha"),
          QStringLiteral("Quốc tịch cha"), QStringLiteral("Họ tên mẹ"),
          QStringLiteral("Số căn cước mẹ"), QStringLiteral("Quốc tịch mẹ"),
          QStringLiteral("Họ tên vợ/chồng"), QStringLiteral("Số căn cước vợ/chồng"),
          QStringLiteral("Quốc tịch vợ/chồng"), QStringLiteral("Họ tên người giám hộ"),
          QStringLiteral("Số căn cước người giám hộ"), QStringLiteral("Quốc tịch người giám hộ")}},
        {QStringLiteral("Hộ khẩu"),
         {QStringLiteral("Họ tên chủ hộ"), QStringLiteral("Số căn cước chủ hộ"),
          QStringLiteral("Mối quan hệ với chủ hộ"), QStringLiteral("Số hồ sơ cư trú")}},
        {QStringLiteral("Liên hệ"), {QStringLiteral("Số điện thoại")}},
        {QStringLiteral("Trạng thái dữ liệu / Quản lý"),
         {QStringLiteral("Loại Dữ Liệu"), QStringLiteral("Trạng thái Công dân"),
          QStringLiteral("Diện"), QStringLiteral("Lập hồ sơ xoá")}},
    };
    return groups;
}

} // namespace

// Makes two passes: the first walks the candidates and keeps the columns this table has, the
// second walks the table's columns and gathers those the first did not claim. Together they place
// every data column of the schema in some group.
QList<CoSoGroup> nkDetailGroupsFor(const QString& table)
{
    const schema::TableDef* def = schema::find(table);
    if (!def)
        return {};
    const QStringList& columns = def->dataColumns;
    QList<CoSoGroup> result;
    // Filled in the first pass and read in the second; a column kept in a group but not entered
    // here would appear again under the last heading.
    QSet<QString> used;
    for (const CoSoGroup& candidate : residentCandidates()) {
        CoSoGroup present{candidate.title, {}};
        // Walking the candidate's names rather than the table's columns keeps the order of the
        // list above: a table that stores "Giới tính" before "Họ tên" still shows "Họ tên" first.
        for (const QString& key : candidate.keys) {
            if (columns.contains(key)) {
                present.keys.append(key);
                used.insert(key);
            }
        }
        // A group with no column in this table is left out, so the view gets no heading with
        // nothing under it.
        if (!present.keys.isEmpty())
            result.append(present);
    }
    // Columns added to a table later still show, under a group of their own.
    CoSoGroup rest{QStringLiteral("Khác"), {}};
    // These keep the schema's order. For a table with just "Họ tên" and "Ghi chú", the first pass
    // claims "Họ tên" under the first heading and "Ghi chú" lands here.
    for (const QString& column : columns)
        if (!used.contains(column))
            rest.keys.append(column);
    if (!rest.keys.isEmpty())
        result.append(rest);
    return result;
}

const QList<CoSoGroup>& coSoDetailGroups()
{
    // Unlike the resident groups, these are not compared with the schema, so a column renamed
    // there has to be renamed here as well. The last group is an ordinary fixed one too: it does
    // not collect columns missing from the others.
    static const QList<CoSoGroup> groups{
        {QStringLiteral("Thông tin chung"),
         {QStringLiteral("ID"), QStringLiteral("Loại cơ sở"), QStringLiteral("Tên cơ sở"),
          QStringLiteral("Địa chỉ cơ sở"), QStringLiteral("Lĩnh vực hoạt động")}},
        {QStringLiteral("Giấy tờ & Vốn"),
         {QStringLiteral("Số Giấy chứng nhận đăng ký doanh nghiệp"),
          QStringLiteral("Cơ quan cấp, ngày cấp (GCN ĐKDN)"),
          QStringLiteral("Số GCN đủ điều kiện về ANTT"),
          QStringLiteral("Cơ quan cấp, ngày cấp (GCN ANTT)"), QStringLiteral("Vốn điều lệ")}},
        {QStringLiteral("Nhân sự & Bảo vệ"),
         {QStringLiteral("Số điện thoại, email"), QStringLiteral("Số người làm trong cơ sở"),
          QStringLiteral("Số camera giám sát an ninh"), QStringLiteral("Số nhân viên bảo vệ"),
          QStringLiteral("Trang bị PCCC")}},
        {QStringLiteral("Thông tin đại diện"),
         {QStringLiteral("Họ và tên người đại diện"), QStringLiteral("Ngày tháng năm sinh"),
          QStringLiteral("Giới tính"), QStringLiteral("Chức danh/Chức sắc/Chức việc")}},
        {QStringLiteral("Thông tin cá nhân"),
         {QStringLiteral("Dân tộc"), QStringLiteral("Quốc tịch"),
          QStringLiteral("Số CMND/CCCD/Hộ chiếu"), QStringLiteral("Nơi đăng ký thường trú"),
          QStringLiteral("Nơi cư trú hiện nay"), QStringLiteral("Số điện thoại")}},
        {QStringLiteral("Khác"),
         {QStringLiteral("Tài khoản mạng xã hội (facebook, zalo)"),
          QStringLiteral("Tình hình chấp hành pháp luật của DN/HKD"), QStringLiteral("Ghi chú")}},
    };
    return groups;
}

QList<CoSoGroup> detailGroupsFor(const QString& table)
{
    if (table == QLatin1String("co_so"))
        return coSoDetailGroups();
    if (table == QLatin1String("nk_thuong_tru") || table == QLatin1String("nk_tam_tru") ||
        table == QLatin1String("nk_khai_bao"))
        return nkDetailGroupsFor(table);
    return {};
}

} // namespace velmora
