/*
 * Converts between system-clock instants and ISO-8601 text. Both writers use one formatter and
 * differ only in zone and trailing Z; the reader accepts more spellings through one pattern, then
 * checks the ranges the pattern leaves open. Reading keeps milliseconds only, so written
 * microseconds do not survive a round trip.
 */
#include "timestamps.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace velmora::timestamps
{

namespace
{

QString format(Clock::time_point instant, bool utc)
{
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(instant.time_since_epoch()).count();
    qint64 millis = micros / 1000;
    qint64 microPart = micros % 1000;
    // Division truncates toward zero: -1 µs gives 0 ms and -1 µs, corrected here to -1 ms and 999
    // µs, which prints as 23:59:59.999999 in UTC.
    if (microPart < 0) { // before 1970: keep the remainder positive
        microPart += 1000;
        millis -= 1;
    }
    const QDateTime dt = utc ? QDateTime::fromMSecsSinceEpoch(millis, QTimeZone::utc())
                             : QDateTime::fromMSecsSinceEpoch(millis).toLocalTime();
    QString text = dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Padded to three digits, so 7 µs after .123 reads .123007 and not .1237.
    if (microPart != 0)
        text += QStringLiteral("%1").arg(microPart, 3, 10, QLatin1Char('0'));
    if (utc)
        text += QLatin1Char('Z');
    return text;
}

} // namespace

QString utcIso(Clock::time_point instant)
{
    return format(instant, true);
}
QString localIso(Clock::time_point instant)
{
    return format(instant, false);
}

std::optional<QDateTime> parseIso(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*([+-]?\d{4,6})-(\d{2})-(\d{2})(?:[T ](\d{2})(?::?(\d{2})(?::?(\d{2})(?:[.,](\d+))?)?)?)?\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?\s*$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // Filled on the right because these are decimal places: "5" becomes 500000, which is 500 ms.
    // Digits past the sixth are cut.
    QString fraction = m.captured(7).left(6);
    fraction = fraction.leftJustified(6, QLatin1Char('0'));
    const int micros = fraction.toInt();
    const QTime time(hour, minute, second, micros / 1000);

    const QString zone = m.captured(8);
    QDateTime result;
    if (zone.isEmpty()) {
        result = QDateTime(date, time); // local time
    } else if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) == 0) {
        result = QDateTime(date, time, QTimeZone::utc());
    } else {
        // "-05:30" gives 5 * 3600 + 30 * 60 = 19800, then -19800 seconds; "+07" has no minute
        // digits, which count as 0.
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        const QString digits = zone.mid(1).remove(QLatin1Char(':'));
        const int offset = digits.left(2).toInt() * 3600 + digits.mid(2, 2).toInt() * 60;
        result = QDateTime(date, time, QTimeZone(sign * offset));
    }
    if (!result.isValid())
        return std::nullopt;
    return result;
}

} // namespace velmora::timestamps
