/*
 * Builds the fixed set of grid configurations and answers lookups into it. Two small helpers turn
 * literals into key and label pairs, makeConfigs assembles one entry per record table from them,
 * and desktopTableConfig hands out pointers into the finished hash. The hash is const once built,
 * so a returned pointer stays valid until the program's static objects are destroyed.
 */
#include "desktop_table_columns.h"

#include <QHash>

namespace velmora
{

namespace
{

// An entry written once uses its key as its label.
DesktopTableColumn col(const char* key, const char* label = nullptr)
{
    const QString k = QString::fromUtf8(key);
    return {k, label ? QString::fromUtf8(label) : k};
}

DesktopFilterField field(const char* key, const char* label = nullptr)
{
    const QString k = QString::fromUtf8(key);
    return {k, label ? QString::fromUtf8(label) : k};
}

// Keys are matched as exact text, so letter case and accents count: nk_thuong_tru reads "Ngày
// sinh" while nk_tam_tru reads "Ngày Sinh", and both appear under the header "Ngày sinh".
QHash<QString, DesktopTableConfig> makeConfigs()
{
    QHash<QString, DesktopTableConfig> configs;
    configs.insert(QStringLiteral("doi_tuong"),
                   {{col("Họ và tên"), col("Ngày sinh"), col("Giới tính"), col("ĐDCN"), col("HKTT"),
                     col("Nơi ở hiện nay"), col("Loại đối tượng"), col("Trạng thái")},
                    {field("Giới tính"), field("Loại đối tượng"), field("Diện quản lý"),
                     field("Trạng thái"), field("Ô khu vực")},
                    QString()});
    configs.insert(
        QStringLiteral("nk_thuong_tru"),
        {{col("Họ Tên", "Họ tên"), col("Ngày sinh"), col("Số Căn Cước/Số ĐDCN", "Số Căn cước"),
          col("Địa chỉ thường trú"), col("Mối quan hệ với chủ hộ", "QHCH"),
          col("Số hồ sơ cư trú", "Số HSCT"), col("Diện"), col("Số điện thoại")},
         {field("Khu phố"), field("Diện"), field("Trạng thái Công dân", "Trạng thái CD"),
          field("Lập hồ sơ xoá")},
         QStringLiteral("Ngày sinh")});
    // The date-of-birth column takes the key, not the label: here that is the spelling with the
    // capital S.
    configs.insert(
        QStringLiteral("nk_tam_tru"),
        {{col("Họ tên"), col("Ngày Sinh", "Ngày sinh"), col("Số đinh danh cá nhân", "Số Căn cước"),
          col("Địa chỉ thường trú"), col("Mối quan hệ với chủ hộ", "QHCH")},
         {field("Tình trạng cư trú"), field("Giới tính")},
         QStringLiteral("Ngày Sinh")});
    // The key "Giới tinh" has no accent on its last word although its label does; the key has to
    // follow the table's own column name.
    configs.insert(QStringLiteral("nk_khai_bao"),
                   {{col("Họ Tên", "Họ tên"), col("Ngày Sinh", "Ngày sinh"),
                     col("Số đinh danh cá nhân", "Số Căn cước"), col("Nơi thường trú"),
                     col("Mối quan hệ với chủ hộ", "QHCH")},
                    {field("Trạng thái khai báo"), field("Giới tinh", "Giới tính")},
                    QStringLiteral("Ngày Sinh")});
    // No filter fields and an empty date column: this grid offers neither.
    configs.insert(
        QStringLiteral("co_so"),
        {{col("Loại cơ sở"), col("Tên cơ sở"), col("Địa chỉ cơ sở"), col("Lĩnh vực hoạt động"),
          col("Số Giấy chứng nhận đăng ký doanh nghiệp", "Số GCN ĐKDN"),
          col("Họ và tên người đại diện"), col("Số điện thoại"), col("Trạng thái")},
         {},
         QString()});
    return configs;
}

} // namespace

const DesktopTableConfig* desktopTableConfig(const QString& table)
{
    // Filled on the first call; C++ makes the initialisation of a local static happen once even
    // when threads race to it.
    static const QHash<QString, DesktopTableConfig> configs = makeConfigs();
    const auto it = configs.constFind(table);
    return it == configs.cend() ? nullptr : &it.value();
}

} // namespace velmora
