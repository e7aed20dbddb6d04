#pragma once

#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>

namespace velmora::timestamps
{

using Clock = std::chrono::system_clock;

// ISO-8601 with milliseconds, plus microseconds when they are not zero:
// "2024-05-01T08:30:00.123Z" / "2024-05-01T08:30:00.123456Z". The UTC form sorts
// as text in time order, which the phone sync relies on.
QString utcIso(Clock::time_point instant);
// The same in local time and without a zone letter (activity log, session file).
QString localIso(Clock::time_point instant);

// Reads the ISO-8601 forms the store and the phones write: date, optional time with
// up to microsecond fractions, optional "Z" or ±hh:mm offset; without a zone the
// text is local time. Anything else gives nothing.
std::optional<QDateTime> parseIso(const QString& text);

} // namespace velmora::timestamps
