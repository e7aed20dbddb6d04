#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// How a record's values are grouped in its detail view: a titled group of columns.
namespace velmora
{

// One group of a detail view: its heading and the columns listed under it, in order.
// Used for every table, not only establishments.
struct CoSoGroup {
    QString title;
    QStringList keys;

    bool operator==(const CoSoGroup&) const = default;
};

// The groups of a resident table, built from its own columns: the three resident tables
// name the same facts differently ("Họ Tên" / "Họ tên", "Giới tính" / "Giới tinh"), so each
// candidate group keeps the columns the table really has, and whatever no group claims
// ends in a last group "Khác". A name that is not a record table gives no groups.
QList<CoSoGroup> nkDetailGroupsFor(const QString& table);

// The fixed groups of the establishments table. Some columns ("Trạng thái", "CCCD", …)
// are left out on purpose: they stay in the form, the grid and the spreadsheets.
const QList<CoSoGroup>& coSoDetailGroups();

// The groups a table's detail view uses: the establishment groups for "co_so", the
// resident groups for the three resident tables, none for any other table (its detail
// view then shows one group holding every column).
QList<CoSoGroup> detailGroupsFor(const QString& table);

} // namespace velmora
