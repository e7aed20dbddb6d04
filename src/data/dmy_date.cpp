/*
 * Reads free-text day/month/year dates and works out ages by comparing calendar fields.
 */
#include "dmy_date.h"

#include <QStringList>

namespace velmora::dmy_date
{

std::optional<QDate> parseDmy(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    // Empty parts are kept, so "1//2000" passes the count of three and fails at the number check
    // instead.
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != 3)
        return std::nullopt;
    int numbers[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        numbers[i] = parts.at(i).trimmed().toInt(&ok, 10);
        if (!ok)
            return std::nullopt;
    }
    const int day = numbers[0];
    const int month = numbers[1];
    const int year = numbers[2];
    // Start at the first of January and walk, so out-of-range parts roll over.
    const QDate base(year, 1, 1);
    if (!base.isValid())
        return std::nullopt;
    // For 31/02/2000: 1 January plus one month is 1 February, plus 30 days is 2 March.
    const QDate date = base.addMonths(month - 1).addDays(day - 1);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

int ageOn(const QDate& birth, const QDate& day)
{
    int age = day.year() - birth.year();
    // Someone born on 29 February turns a year older on 1 March in common years.
    if (day.month() < birth.month() || (day.month() == birth.month() && day.day() < birth.day()))
        --age;
    return age;
}

} // namespace velmora::dmy_date
