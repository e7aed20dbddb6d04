/*
 * Produces texts for document placeholders from three sources: a stored record, the issuing unit's
 * name, and a date-time. Both record overloads pass a column lookup to one shared loop over the
 * column table. The unit functions match prefixes on a lower-cased copy of the name and cut the
 * place out of the original spelling. Derived results address derivedKeys() by position, so the
 * order of that list decides which key receives which text.
 */
#include "placeholder_values.h"

#include "data/bien_ban_placeholder_map.h"

#include <QRegularExpression>

namespace velmora::placeholders
{

namespace
{

template <typename Lookup> docx::OrderedValues mapWith(Lookup&& valueOf)
{
    docx::OrderedValues mapped;
    for (const PlaceholderColumns& row : placeholderColumns()) {
        for (const QString& column : row.columns) {
            const QVariant value = valueOf(column);
            // An absent column in a QVariantMap gives an invalid QVariant, which counts as null,
            // so the key's next column gets its turn.
            if (value.isNull())
                continue;
            const QString text = value.toString();
            // Only zero-length text is passed over; a value of blanks still wins over later
            // columns.
            if (text.isEmpty())
                continue;
            mapped.append({row.key, text});
            break;
        }
    }
    return mapped;
}

// First unit in upper case, the rest in lower case.
QString capitalizeWord(const QString& word)
{
    if (word.isEmpty())
        return word;
    // The unit is cased as a QString because the full mapping can yield several units ("ß" becomes
    // "SS"), which a single QChar could not hold.
    return QString(word.at(0)).toUpper() + word.mid(1).toLower();
}

QStringList words(const QString& text)
{
    // With Unicode properties on, \s also splits at spaces outside ASCII, such as the no-break
    // space.
    static const QRegularExpression whitespace(QStringLiteral("\\s+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    QStringList pieces = text.trimmed().split(whitespace, Qt::SkipEmptyParts);
    for (QString& piece : pieces)
        piece = capitalizeWord(piece);
    return pieces;
}

QString two(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

docx::OrderedValues mapPlaceholders(const Row& record)
{
    return mapWith([&record](const QString& column) { return record.value(column); });
}

docx::OrderedValues mapPlaceholders(const QVariantMap& record)
{
    return mapWith([&record](const QString& column) { return record.value(column); });
}

QString _titleCaseVi(const QString& text)
{
    return words(text).join(QLatin1Char(' '));
}

QString _capitalizeFirst(const QString& text)
{
    if (text.isEmpty())
        return text;
    return QString(text.at(0)).toUpper() + text.mid(1);
}

docx::OrderedValues computeDerivedPlaceholders(const QString& issuingUnit)
{
    const QStringList& keys = derivedKeys();
    // Inner runs of whitespace shrink to one space, so the prefixes, which are compared literally,
    // still match a name typed with doubled spaces.
    const QString unit = issuingUnit.simplified();
    if (unit.isEmpty())
        return {{keys.at(0), QString()}, {keys.at(1), QString()}, {keys.at(2), QString()}};

    const QString policePrefix = QStringLiteral("công an ");
    const QString s =
        unit.toLower().startsWith(policePrefix) ? unit.mid(policePrefix.size()) : unit;
    const QString lower = s.toLower();
    // The first prefix that leaves a place wins, so list order decides between prefixes that begin
    // alike.
    for (const PlaceNamePrefix& prefix : placeNamePrefixes()) {
        if (!lower.startsWith(prefix.prefix))
            continue;
        const QString place = words(s.mid(prefix.prefix.size())).join(QLatin1Char(' '));
        // A name made of the prefix alone holds no place; the search goes on and may end in the
        // general form below.
        if (place.isEmpty())
            continue;
        const QString kind = prefix.kind.toUpper();
        return {
            {keys.at(0), QStringLiteral("CÔNG AN ") + kind + QLatin1Char(' ') + place.toUpper()},
            {keys.at(1), QStringLiteral("TRƯỞNG CÔNG AN ") + kind},
            {keys.at(2), _capitalizeFirst(prefix.kind) + QLatin1Char(' ') + place}};
    }

    // Without a matching prefix the whole name is used: "Đội 5" gives "ĐỘI 5", "TRƯỞNG CÔNG AN ĐỘI
    // 5" and "Đội 5". A name already starting with "CÔNG AN " gets only "TRƯỞNG " in front, so the
    // words are not doubled.
    const QString upper = unit.toUpper();
    const QString head = upper.startsWith(QStringLiteral("CÔNG AN "))
                             ? QStringLiteral("TRƯỞNG ")
                             : QStringLiteral("TRƯỞNG CÔNG AN ");
    return {{keys.at(0), upper}, {keys.at(1), head + upper}, {keys.at(2), _titleCaseVi(s)}};
}

// Keeps the typed case and inner spacing of the place. The first matching entry of unitPrefixes()
// is cut off; with no match the whole trimmed name is returned.
QString deriveDiaDanhFromDonViLapHoSo(const QString& issuingUnit)
{
    const QString t = issuingUnit.trimmed();
    const QString lower = t.toLower();
    for (const QString& prefix : unitPrefixes()) {
        if (lower.startsWith(prefix))
            return t.mid(prefix.size()).trimmed();
    }
    return t;
}

bool isTimeKey(const QString& key)
{
    return timeKeys().contains(key);
}
bool isDerivedKey(const QString& key)
{
    return derivedKeys().contains(key);
}
bool isMultiLineKey(const QString& key)
{
    return multiLineKeys().contains(key);
}

QString timeValue(const QString& key, const QDateTime& instant)
{
    // Date and time are both read after the conversion, so they agree: 18:30 UTC at UTC+7 gives
    // hour "01" and the following day.
    const QDateTime local = instant.toLocalTime();
    if (key == QLatin1String("Ngay"))
        return two(local.date().day());
    if (key == QLatin1String("Thang"))
        return two(local.date().month());
    if (key == QLatin1String("Nam"))
        return QString::number(local.date().year());
    // Start and end keys are formatted alike; which moment they show depends on the instant passed
    // in.
    if (key == QLatin1String("GioLapBienBan") || key == QLatin1String("GioKetThuc"))
        return two(local.time().hour());
    if (key == QLatin1String("PhutLapBienBan") || key == QLatin1String("PhutKetThuc"))
        return two(local.time().minute());
    return QString();
}

} // namespace velmora::placeholders
