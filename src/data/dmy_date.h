#pragma once

#include <QDate>
#include <QString>
#include <optional>

// Dates typed into the resident tables are free text; where the program needs a
// date it reads them as day/month/year. One reading for the data table filters, the
// statistics and the reports.
namespace velmora::dmy_date
{

// "d/m/y": exactly three "/"-separated decimal integers (spaces around each allowed).
// Out-of-range days and months roll over by calendar arithmetic (31/02/2000 is
// 2 March 2000, 0/1/2000 is 31 December 1999, month 13 is January of the next year);
// a two-digit year stays that year. Anything else gives none.
std::optional<QDate> parseDmy(const QString& text);

// Whole years from birth to the given day: the difference of the years, less one
// while that year's birthday has not come yet.
int ageOn(const QDate& birth, const QDate& day);

} // namespace velmora::dmy_date
