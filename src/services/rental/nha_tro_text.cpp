/*
 * Turns house names into URL-style slugs, makes short random ids, and reads the text of a card's
 * QR code into form fields. A slug is built by folding letters through one shared table and then
 * filtering, with a random suffix added for a new house. The QR parser works on position alone and
 * leaves a field empty when its part is missing or unrecognised.
 */
#include "nha_tro_text.h"

#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <QUuid>

namespace velmora::nha_tro
{

namespace
{

const QHash<QChar, QChar>& baseLetters()
{
    // Built once, on first use. It holds lower-case composed letters only, so a caller must
    // lower-case its text before looking letters up.
    static const QHash<QChar, QChar> table = [] {
        QHash<QChar, QChar> map;
        const QList<std::pair<QString, QChar>> groups{
            {QStringLiteral("àáạảãâầấậẩẫăằắặẳẵ"), u'a'},
            {QStringLiteral("èéẹẻẽêềếệểễ"), u'e'},
            {QStringLiteral("ìíịỉĩ"), u'i'},
            {QStringLiteral("òóọỏõôồốộổỗơờớợởỡ"), u'o'},
            {QStringLiteral("ùúụủũưừứựửữ"), u'u'},
            {QStringLiteral("ỳýỵỷỹ"), u'y'},
            {QStringLiteral("đ"), u'd'},
        };
        for (const auto& [letters, base] : groups)
            for (QChar letter : letters)
                map.insert(letter, base);
        return map;
    }();
    return table;
}

QString shortUuid()
{
    // Without braces, the first eight characters are all hexadecimal digits.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

} // namespace

QString _makeSlug(const QString& name)
{
    QString slug = name.toLower().trimmed();
    const auto& table = baseLetters();
    for (QChar& c : slug) {
        const auto found = table.constFind(c);
        if (found != table.cend())
            c = *found;
    }
    static const QRegularExpression spaces(QStringLiteral("[\\s_]+"));
    static const QRegularExpression outside(QStringLiteral("[^a-z0-9-]"));
    // Spaces must become hyphens before the filter runs, or it would delete them and join the
    // words: "Nhà Trọ_ 5" gives "nha-tro-5". The filter also drops loose combining marks, so
    // decomposed vowels still end as base letters.
    slug.replace(spaces, QStringLiteral("-"));
    slug.remove(outside);
    return slug;
}

QString newHouseSlug(const QString& name)
{
    QString slug = _makeSlug(name);
    if (slug.isEmpty())
        slug = QStringLiteral("nha-tro");
    return slug + u'-' + shortUuid();
}

QString newTenantId()
{
    return u'T' + shortUuid();
}

QString newContractId()
{
    return u'C' + shortUuid();
}

bool CccdQrFields::dobIsDate() const
{
    return !dob.isEmpty() && QDate::fromString(dob, Qt::ISODate).isValid();
}

std::optional<CccdQrFields> _parseCccdQr(const QString& text)
{
    // A card's code has seven fields; a pasted text of megabytes of "|" must not become
    // millions of strings, so only the fields read are split off.
    constexpr int fieldsRead = 7;
    const QStringView whole = QStringView(text).trimmed();
    QStringList fields;
    qsizetype start = 0;
    while (fields.size() < fieldsRead) {
        const qsizetype bar = whole.indexOf(u'|', start);
        // A length of -1 takes the rest of the text. After a final "|" that rest is empty but
        // still counts, so "a|b|" has three fields.
        fields.append(whole.mid(start, bar < 0 ? -1 : bar - start).toString());
        if (bar < 0)
            break;
        start = bar + 1;
    }
    // The name is field 2, so three fields are the least that can be read.
    if (fields.size() < 3)
        return std::nullopt;
    CccdQrFields result;
    result.idNumber = fields.at(0);
    result.fullName = fields.at(2);
    if (fields.size() > 3 && fields.at(3).size() >= 8) {
        const QString& day = fields.at(3);
        // "01021990" becomes "1990-02-01".
        result.dob = day.mid(4, 4) + u'-' + day.mid(2, 2) + u'-' + day.left(2);
    }
    if (fields.size() > 4) {
        // Composed first: a card reader that hands out decomposed letters still says "nữ".
        const QString gender =
            fields.at(4).trimmed().toLower().normalized(QString::NormalizationForm_C);
        // A text with both words falls through to "Nữ"; one with neither leaves the gender empty.
        if (gender.contains(QStringLiteral("nam")) && !gender.contains(QStringLiteral("nữ")))
            result.gender = QStringLiteral("Nam");
        else if (gender.contains(QStringLiteral("nữ")) || gender.contains(QStringLiteral("nu")))
            result.gender = QStringLiteral("Nữ");
    }
    if (fields.size() > 5 && !fields.at(5).isEmpty())
        result.homeAddress = fields.at(5);
    else if (fields.size() > 6)
        result.homeAddress = fields.at(6);
    return result;
}

QString unreadableQrText()
{
    return QStringLiteral("Không đọc được dữ liệu từ mã QR này.");
}

} // namespace velmora::nha_tro
