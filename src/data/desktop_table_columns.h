#pragma once

#include <QList>
#include <QString>

// What each record grid shows: its columns, the fields its filter panel offers and the
// column its date-of-birth range reads. Keys are the tables' own column names, written
// exactly as each table writes them, so one header can read differently spelt columns.
namespace velmora
{

struct DesktopTableColumn {
    QString key;   // the column the cell shows and the sort uses
    QString label; // the header (shown upper-cased)
};

struct DesktopFilterField {
    QString key;   // the column whose values are offered and matched
    QString label; // the dropdown's label
};

struct DesktopTableConfig {
    QList<DesktopTableColumn> columns;
    QList<DesktopFilterField> filterFields; // may be empty
    QString dobColumn;                      // empty: no date-of-birth range
};

// The configuration of one of the five record grids ("doi_tuong", "nk_thuong_tru",
// "nk_tam_tru", "nk_khai_bao", "co_so"); null for any other table.
const DesktopTableConfig* desktopTableConfig(const QString& table);

} // namespace velmora
