#include "xlsx_reader.h"

#include "sheet_data_splitter.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QTime>
#include <QXmlStreamReader>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <pugixml.hpp>

namespace velmora::xlsx
{

namespace
{

// How a numeric cell is shown, from its number format.
enum class NumberKind : quint8 { number, dateTime, time };

QString invalidPart(const QString& part, const QXmlStreamReader& xml)
{
    return QStringLiteral("Phần %1 của file Excel bị hỏng (dòng %2: %3)")
        .arg(part)
        .arg(xml.lineNumber())
        .arg(xml.errorString());
}

// Runs onToken for every token of a package part, inflated block by block as the parser
// asks for more, so the part is never whole in memory.
template <typename OnToken>
void parseXml(const ZipArchive& zip, const QString& part, OnToken&& onToken)
{
    const std::unique_ptr<ZipEntryStream> stream = zip.stream(part);
    QXmlStreamReader xml(stream.get());
    xml.setNamespaceProcessing(true);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.hasError())
            break;
        onToken(xml);
    }
    // A stream cut short by the limits looks like a truncated document to the parser.
    stream->throwIfFailed();
    if (xml.hasError())
        throw XlsxReadError(invalidPart(part, xml));
}

// Text of the current element and of everything nested in it. The nesting depth comes
// from the file, so it is followed with a counter, never by recursion.
QString readNestedText(QXmlStreamReader& xml)
{
    QString text;
    for (qint64 depth = 1; depth > 0 && !xml.atEnd();) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            text += xml.text();
            break;
        default:
            break;
        }
    }
    return text;
}

// Concatenated text of the runs inside the current element (<si> or <is>), without the
// phonetic runs (<rPh>) and properties that only guide reading aids; _xHHHH_ escapes
// are left as written.
QString readRichTextRaw(QXmlStreamReader& xml)
{
    QString text;
    qint64 depth = 1;
    qint64 textDepth = 0; // depth of the <t> being read, 0 outside one
    while (depth > 0 && !xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = xml.name();
            if (textDepth == 0 && (name == u"rPh" || name == u"phoneticPr" || name == u"rPr")) {
                xml.skipCurrentElement();
                continue;
            }
            ++depth;
            if (textDepth == 0 && name == u"t")
                textDepth = depth;
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == textDepth)
                textDepth = 0;
            --depth;
        } else if (textDepth > 0 && (token == QXmlStreamReader::Characters ||
                                     token == QXmlStreamReader::EntityReference)) {
            text += xml.text();
        }
    }
    return text;
}

QString readRichText(QXmlStreamReader& xml)
{
    return decodeEscapes(readRichTextRaw(xml));
}

// Resolves a relationship target against the folder of the part that refers to it.
QString resolveTarget(const QString& fromPart, const QString& target)
{
    if (target.startsWith(u'/'))
        return QDir::cleanPath(target.mid(1));
    const qsizetype slash = fromPart.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : fromPart.left(slash + 1);
    return QDir::cleanPath(folder + target);
}

QString relsPathOf(const QString& part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) +
           QStringLiteral(".rels");
}

struct Relationship {
    QString type; // last segment of the type URI, e.g. "worksheet"
    QString target;
};

QHash<QString, Relationship> readRelationships(const ZipArchive& zip, const QString& part)
{
    QHash<QString, Relationship> result;
    const QString path = relsPathOf(part);
    if (!zip.contains(path))
        return result;
    parseXml(zip, path, [&](QXmlStreamReader& xml) {
        if (xml.tokenType() != QXmlStreamReader::StartElement || xml.name() != u"Relationship")
            return;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (attributes.value(QLatin1String("TargetMode")) == u"External")
            return;
        const QString type = attributes.value(QLatin1String("Type")).toString();
        result.insert(
            attributes.value(QLatin1String("Id")).toString(),
            Relationship{
                type.mid(type.lastIndexOf(u'/') + 1),
                resolveTarget(part, attributes.value(QLatin1String("Target")).toString())});
    });
    return result;
}

// Date and time tokens of a format code, outside quoted text, escaped characters,
// padding/fill characters and bracketed colours or locales ([h], [mm], [ss] count).
NumberKind classifyFormat(const QString& code)
{
    const qsizetype sectionEnd = code.indexOf(u';');
    const QString section = (sectionEnd < 0 ? code : code.left(sectionEnd)).toLower();
    bool date = false;
    bool time = false;
    bool month = false;
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section.at(i);
        if (c == u'"') {
            const qsizetype close = section.indexOf(u'"', i + 1);
            i = close < 0 ? section.size() : close;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else if (c == u'[') {
            const qsizetype close = section.indexOf(u']', i + 1);
            const QString inside = section.mid(i + 1, close < 0 ? -1 : close - i - 1);
            if (!inside.isEmpty() &&
                (inside.at(0) == u'h' || inside.at(0) == u's' || inside.at(0) == u'm') &&
                inside.count(inside.at(0)) == inside.size())
                time = true;
            i = close < 0 ? section.size() : close;
        } else if (c == u'y' || c == u'd') {
            date = true;
        } else if (c == u'h' || c == u's') {
            time = true;
        } else if (c == u'm') {
            month = true;
        }
    }
    if (date || (month && !time))
        return NumberKind::dateTime;
    if (time)
        return NumberKind::time;
    return NumberKind::number;
}

NumberKind builtInFormatKind(int id)
{
    if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
        return NumberKind::dateTime;
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47))
        return NumberKind::time;
    return NumberKind::number;
}

// Excel's sheet size: columns A to XFD, rows 1 to 1 048 576. Coordinates past them are
// refused rather than believed, since every structure sized by a column or row number
// would otherwise grow with a number taken from the file.
constexpr int maxColumns = 16384;
constexpr qint64 maxRows = 1048576;

// A row number written as decimal digits; anything past maxRows comes out as
// maxRows + 1, so a huge number cannot overflow. -1 when it is not digits.
qint64 parseRowNumber(QStringView digits)
{
    if (digits.isEmpty())
        return -1;
    qint64 number = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return -1;
        number = std::min(number * 10 + (c.unicode() - u'0'), maxRows + 1);
    }
    return number;
}

// Column (from 0) and row (from 1) of a reference such as "AB12"; -1 where absent. Past
// the sheet's size they saturate at maxColumns and maxRows + 1.
void parseReference(QStringView ref, int& column, qint64& row)
{
    qsizetype i = 0;
    int col = 0;
    for (; i < ref.size(); ++i) {
        char16_t c = ref.at(i).unicode();
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - (u'a' - u'A'));
        if (c < u'A' || c > u'Z')
            break;
        col = std::min(col * 26 + (c - u'A' + 1), maxColumns + 1);
    }
    column = i > 0 ? col - 1 : -1;
    row = parseRowNumber(ref.mid(i));
}

// A numeric value written as digits only is an integer; anything with a point or an
// exponent is a real number.
QString numberText(const QString& value)
{
    const QByteArray latin = value.trimmed().toLatin1();
    const char* begin = latin.constData();
    const char* end = begin + latin.size();
    if (begin != end && *begin == '+')
        ++begin;
    qint64 integer = 0;
    auto [intEnd, intError] = std::from_chars(begin, end, integer);
    if (intError == std::errc() && intEnd == end)
        return QString::number(integer);
    double real = 0;
    auto [realEnd, realError] = std::from_chars(begin, end, real);
    if (realError == std::errc() && realEnd == end && std::isfinite(real))
        return realText(real);
    return value;
}

QString isoText(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

} // namespace

// ------------------------------------------------------------------ cell text rules

// Shortest round-trip digits d1..dk with decimal exponent n (value = 0.d1..dk × 10^n),
// laid out as ECMAScript Number::toString, one case per line:
// - k ≤ n ≤ 21: the digits, n − k zeros, then ".0" (12.0 → "12.0", 1e15 → "1000000000000000.0");
// - 0 < n ≤ 21: d1..dn "." dn+1..dk (12.5 → "12.5");
// - −6 < n ≤ 0: "0.", −n zeros, then the digits (0.1 → "0.1", 1e-4 → "0.0001");
// - otherwise: d1 ["." d2..dk] "e" sign (n − 1) (1e21 → "1e+21", 1e-7 → "1e-7").
// A negative value (−0 included) gets "-" in front.
QString realText(double value)
{
    char buffer[64];
    const bool negative = std::signbit(value);
    const double magnitude = std::fabs(value);
    if (magnitude == 0)
        return negative ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    if (error != std::errc())
        return QString::number(value);
    // "d.ddde±xx" → digits and exponent
    const char* e = std::find(buffer, end, 'e');
    std::string digits(1, buffer[0]);
    if (buffer + 1 < e && buffer[1] == '.')
        digits.append(static_cast<const char*>(buffer + 2), e);
    int exponent = 0;
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), end, exponent);
    const int k = int(digits.size());
    const int n = exponent + 1;
    std::string out = negative ? "-" : "";
    if (k <= n && n <= 21) {
        out += digits + std::string(size_t(n - k), '0') + ".0";
    } else if (0 < n && n <= 21) {
        out += digits.substr(0, size_t(n)) + "." + digits.substr(size_t(n));
    } else if (-6 < n && n <= 0) {
        out += "0." + std::string(size_t(-n), '0') + digits;
    } else {
        out += digits.substr(0, 1);
        if (k > 1)
            out += "." + digits.substr(1);
        out += (n - 1 < 0 ? "e-" : "e+") + std::to_string(std::abs(n - 1));
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

// The 1900 system counts a 29 February 1900 that never was (serial 60): serials 1–59 are
// one day later than a plain count from 30 December 1899; 60 itself is shown as
// 28 February. The 1904 system counts from 1 January 1904. Serials before the epoch
// (written by some tools for older dates) count back from it. Milliseconds are rounded.
QString serialDateTimeText(double serial, bool date1904)
{
    constexpr qint64 msPerDay = 86400000;
    const qint64 total = std::llround(serial * double(msPerDay));
    qint64 days = total / msPerDay;
    qint64 ms = total % msPerDay;
    if (ms < 0) {
        ms += msPerDay;
        --days;
    }
    QDate date;
    if (date1904)
        date = QDate(1904, 1, 1).addDays(days);
    else
        date = QDate(1899, 12, 30).addDays(days > 0 && days < 60 ? days + 1 : days);
    return isoText(QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)), Qt::UTC));
}

QString serialTimeText(double serial)
{
    const qint64 seconds = std::llround(serial * 86400.0);
    const qint64 ofDay = ((seconds % 86400) + 86400) % 86400;
    return QStringLiteral("%1:%2:%3")
        .arg(ofDay / 3600, 2, 10, QLatin1Char('0'))
        .arg(ofDay / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(ofDay % 60, 2, 10, QLatin1Char('0'));
}

QString decodeEscapes(const QString& text)
{
    qsizetype at = text.indexOf(QLatin1String("_x"));
    if (at < 0)
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    while (at >= 0) {
        bool ok = false;
        const ushort code = at + 7 <= text.size() && text.at(at + 6) == u'_'
                                ? QStringView(text).mid(at + 2, 4).toUShort(&ok, 16)
                                : 0;
        bool hex = ok;
        for (qsizetype i = at + 2; hex && i < at + 6; ++i)
            hex = std::isxdigit(text.at(i).unicode() < 128 ? int(text.at(i).unicode()) : 0);
        if (hex) {
            out += QStringView(text).mid(from, at - from);
            out += QChar(code);
            from = at + 7;
            at = text.indexOf(QLatin1String("_x"), from);
        } else {
            at = text.indexOf(QLatin1String("_x"), at + 1);
        }
    }
    out += QStringView(text).mid(from);
    return out;
}

ZipLimits uploadLimits()
{
    ZipLimits limits;
    limits.maxEntryBytes = 1024LL * 1024 * 1024;
    limits.maxTotalBytes = 1536LL * 1024 * 1024;
    // Sheet XML of real workbooks inflates some 10–50 times; deflate's ceiling is ~1030.
    limits.maxRatio = 500;
    return limits;
}

namespace
{

// The local part of an element's name ("x:row" → "row").
const char* localNameOf(const pugi::xml_node& node)
{
    const char* name = node.name();
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// Visits the descendants of root in document order, without recursion (the depth comes
// from the file); visit returns false to leave a node's children out.
template <typename Visit> void walk(const pugi::xml_node& root, Visit&& visit)
{
    pugi::xml_node node = root.first_child();
    while (node) {
        if (visit(node) && node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (!node.next_sibling()) {
            node = node.parent();
            if (node == root)
                return;
        }
        node = node.next_sibling();
    }
}

// Every piece of text inside node, child elements included, in document order.
void appendNodeText(QByteArray& out, const pugi::xml_node& node)
{
    walk(node, [&out](const pugi::xml_node& child) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            out.append(child.value());
        return true;
    });
}

// The runs' text of an <is> or <si> element, without phonetic runs and run properties
// (the same reading as readRichText).
void appendRichText(QByteArray& out, const pugi::xml_node& node)
{
    walk(node, [&out](const pugi::xml_node& child) {
        if (child.type() != pugi::node_element)
            return false;
        const char* name = localNameOf(child);
        if (std::strcmp(name, "t") == 0) {
            appendNodeText(out, child);
            return false;
        }
        return std::strcmp(name, "rPh") != 0 && std::strcmp(name, "phoneticPr") != 0 &&
               std::strcmp(name, "rPr") != 0;
    });
}

// Row and column numbers of a sheet's rows and cells: the row's "r" (else the next
// number), the cell's reference (else the next column), a cell outside any row on a row
// of its own. Coordinates past Excel's size are refused here, for the full reading and
// for the scan that only checks them alike.
class SheetCoordinates
{
public:
    void beginRow(QStringView numberText)
    {
        const qint64 number = parseRowNumber(numberText);
        rowNumber_ = number >= 0 ? number : rowNumber_ + 1;
        if (rowNumber_ > maxRows)
            throw outOfSheet(QStringLiteral("Dòng %1").arg(numberText.isEmpty()
                                                               ? QString::number(rowNumber_)
                                                               : numberText.toString().left(40)));
        nextColumn_ = 0;
        inRow_ = true;
    }

    // The cell's column; startsRow tells that it stands outside any row.
    int cell(QStringView reference, bool& startsRow)
    {
        int column = -1;
        qint64 refRow = -1;
        parseReference(reference, column, refRow);
        if (column < 0)
            column = nextColumn_;
        startsRow = !inRow_;
        if (!inRow_)
            rowNumber_ = refRow > 0 ? refRow : rowNumber_ + 1;
        if (column >= maxColumns || rowNumber_ > maxRows || refRow > maxRows)
            throw outOfSheet(
                reference.isEmpty()
                    ? QStringLiteral("Ô thứ %1 của dòng %2").arg(column + 1).arg(rowNumber_)
                    : QStringLiteral("Ô %1").arg(reference.toString().left(40)));
        nextColumn_ = column + 1;
        return column;
    }

    void endRow() { inRow_ = false; }
    bool inRow() const { return inRow_; }
    qint64 rowNumber() const { return rowNumber_; }

private:
    static XlsxReadError outOfSheet(const QString& what)
    {
        return XlsxReadError(
            QStringLiteral("%1 nằm ngoài giới hạn của Excel (cột XFD, dòng 1 048 576)").arg(what));
    }

    qint64 rowNumber_ = 0;
    int nextColumn_ = 0;
    bool inRow_ = false;
};

// What a sheet's rows and cells become for the sink, whichever parser reads the XML:
// rows and columns numbered by SheetCoordinates, a cell outside any row kept on the row
// its reference names, cells without a value or with an empty text left out, and cells
// in column order.
class SheetRowAssembler
{
public:
    using CellTextFn = std::function<QString(QStringView type, int style, const QString& value)>;

    SheetRowAssembler(CellTextFn cellText, const RowSink& sink)
        : cellText_(std::move(cellText)), sink_(sink)
    {
    }

    void beginRow(QStringView numberText)
    {
        coordinates_.beginRow(numberText);
        cells_.clear();
    }

    // value: the text of <v>; inlineText: the runs of <is>; none when absent.
    void cell(QStringView reference, QStringView type, QStringView styleText,
              const std::optional<QString>& value, const std::optional<QString>& inlineText)
    {
        bool startsRow = false;
        const int column = coordinates_.cell(reference, startsRow);
        if (startsRow)
            cells_.clear();
        // A column holds one cell: a row with more cells than columns is no sheet's.
        if (cells_.size() >= maxColumns)
            throw XlsxReadError(
                QStringLiteral("Dòng %1 có hơn 16 384 ô").arg(coordinates_.rowNumber()));
        if (value || inlineText) {
            bool styleOk = false;
            const int style = styleText.toInt(&styleOk);
            QString text = type == u"inlineStr"
                               ? inlineText.value_or(QString())
                               : cellText_(type, styleOk ? style : 0, value.value_or(QString()));
            if (!text.isEmpty())
                cells_.append(Cell{column, std::move(text)});
        }
        if (startsRow) {
            sink_(coordinates_.rowNumber(), cells_);
            cells_.clear();
        }
    }

    void endRow()
    {
        if (!coordinates_.inRow())
            return;
        coordinates_.endRow();
        std::sort(cells_.begin(), cells_.end(),
                  [](const Cell& a, const Cell& b) { return a.column < b.column; });
        sink_(coordinates_.rowNumber(), cells_);
    }

private:
    CellTextFn cellText_;
    const RowSink& sink_;
    QList<Cell> cells_;
    SheetCoordinates coordinates_;
};

// The value of attribute `name` in one tag's bytes, as UTF-16 in buffer (long enough for
// any coordinate; longer values are cut, which keeps them past the limits); empty when
// absent.
QStringView attributeIn(QByteArrayView tag, QByteArrayView name, std::array<char16_t, 48>& buffer)
{
    for (qsizetype at = tag.indexOf(name); at > 0; at = tag.indexOf(name, at + 1)) {
        const qsizetype quote = at + name.size() + 1;
        const char before = tag.at(at - 1);
        if ((before != ' ' && before != '\t' && before != '\n' && before != '\r') ||
            quote >= tag.size() || tag.at(quote - 1) != '=' ||
            (tag.at(quote) != '"' && tag.at(quote) != '\''))
            continue;
        const qsizetype end = tag.indexOf(tag.at(quote), quote + 1);
        if (end < 0)
            return {};
        qsizetype n = 0;
        for (qsizetype i = quote + 1; i < end && n < qsizetype(buffer.size()); ++i)
            buffer[size_t(n++)] = char16_t(static_cast<unsigned char>(tag.at(i)));
        return QStringView(buffer.data(), n);
    }
    return {};
}

// Walks the markup of a run of whole rows (as SheetDataSplitter hands them out) for the
// coordinates alone: no parser, no cell text.
void checkRunCoordinates(QByteArrayView run, SheetCoordinates& coordinates)
{
    std::array<char16_t, 48> buffer{};
    qsizetype at = 0;
    const auto skipTo = [&](qsizetype from, QByteArrayView end) {
        const qsizetype found = run.indexOf(end, from);
        return found < 0 ? run.size() : found + end.size();
    };
    while ((at = run.indexOf('<', at)) >= 0) {
        const QByteArrayView rest = run.sliced(at);
        if (rest.startsWith("<!--")) {
            at = skipTo(at + 4, "-->");
            continue;
        }
        if (rest.startsWith("<![CDATA[")) {
            at = skipTo(at + 9, "]]>");
            continue;
        }
        if (rest.startsWith("<?")) {
            at = skipTo(at + 2, "?>");
            continue;
        }
        qsizetype end = at + 1;
        for (char quote = 0; end < run.size(); ++end) {
            const char c = run.at(end);
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        if (end >= run.size())
            return;
        const QByteArrayView tag = run.sliced(at, end + 1 - at);
        at = end + 1;
        const bool closing = tag.size() > 1 && tag.at(1) == '/';
        qsizetype nameEnd = closing ? 2 : 1;
        while (nameEnd < tag.size() && !std::strchr(" \t\r\n/>", tag.at(nameEnd)))
            ++nameEnd;
        const qsizetype nameStart = std::min<qsizetype>(closing ? 2 : 1, nameEnd);
        QByteArrayView name = tag.sliced(nameStart, nameEnd - nameStart);
        if (const qsizetype colon = name.lastIndexOf(':'); colon >= 0)
            name = name.sliced(colon + 1);
        if (name == "row") {
            if (closing) {
                coordinates.endRow();
            } else {
                coordinates.beginRow(attributeIn(tag, "r", buffer));
                if (tag.endsWith("/>"))
                    coordinates.endRow();
            }
        } else if (name == "c" && !closing) {
            bool startsRow = false;
            coordinates.cell(attributeIn(tag, "r", buffer), startsRow);
        }
    }
}

// A part's inflating stream; a damaged package is the reader's error.
std::unique_ptr<ZipEntryStream> openPart(const ZipArchive& zip, const QString& part)
{
    try {
        return zip.stream(part);
    } catch (const ZipError& error) {
        throw XlsxReadError(error.message());
    }
}

// Feeds a part's inflated bytes to splitter until it ends, fails or hands the part over
// to the slow reading; a stream stopped by the limits is the reader's error.
void feedSplitter(ZipEntryStream& stream, SheetDataSplitter& splitter)
{
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    while (splitter.state() != SheetDataSplitter::State::unsupported &&
           splitter.state() != SheetDataSplitter::State::malformed) {
        const qint64 read = stream.read(chunk.data(), chunk.size());
        if (read <= 0)
            break;
        splitter.feed(QByteArrayView(chunk.constData(), read));
    }
    if (!stream.failure().isEmpty())
        throw XlsxReadError(stream.failure());
    splitter.finish();
}

// The token-by-token reading, for sheets the fast split does not cover.
void readSheetTokens(const ZipArchive& zip, const QString& part, SheetRowAssembler& rows)
{
    const std::unique_ptr<ZipEntryStream> stream = openPart(zip, part);
    QXmlStreamReader xml(stream.get());
    xml.setNamespaceProcessing(true);
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = xml.name();
            if (name == u"row") {
                rows.beginRow(xml.attributes().value(QLatin1String("r")));
            } else if (name == u"c") {
                const QXmlStreamAttributes attributes = xml.attributes();
                std::optional<QString> value;
                std::optional<QString> inlineText;
                int depth = 1;
                while (depth > 0 && !xml.atEnd()) {
                    const QXmlStreamReader::TokenType inner = xml.readNext();
                    if (inner == QXmlStreamReader::StartElement) {
                        if (xml.name() == u"v")
                            value = readNestedText(xml);
                        else if (xml.name() == u"is")
                            inlineText = readRichText(xml);
                        else
                            xml.skipCurrentElement();
                    } else if (inner == QXmlStreamReader::EndElement) {
                        --depth;
                    }
                }
                rows.cell(attributes.value(QLatin1String("r")),
                          attributes.value(QLatin1String("t")),
                          attributes.value(QLatin1String("s")), value, inlineText);
            }
        } else if (token == QXmlStreamReader::EndElement && xml.name() == u"row") {
            rows.endRow();
        }
    }
    if (!stream->failure().isEmpty())
        throw XlsxReadError(stream->failure());
    if (xml.hasError())
        throw XlsxReadError(invalidPart(part, xml));
}

} // namespace

// ------------------------------------------------------------------ workbook

// The shared-string table, read the first time a cell refers to it (listing sheets, or
// reading a sheet of inline strings, never pays for it) and packed into one UTF-8 buffer
// as written, escapes included: a string costs its bytes and four more, where a list of
// strings would cost some ten times an item's markup. The table is bounded by count and
// by bytes, so a string bomb ends in the reader's error while its memory stays small.
class SharedStrings
{
public:
    static constexpr qsizetype maxCount = 16LL * 1024 * 1024;
    static constexpr qsizetype maxBytes = 512LL * 1024 * 1024;

    qsizetype size() const { return ends_.size(); }
    QString at(qsizetype index) const
    {
        const quint32 begin = index == 0 ? 0 : ends_.at(index - 1);
        return decodeEscapes(QString::fromUtf8(utf8_.constData() + begin, ends_.at(index) - begin));
    }
    void append(QByteArrayView text)
    {
        if (ends_.size() >= maxCount || utf8_.size() + text.size() > maxBytes)
            throw XlsxReadError(QStringLiteral(
                "Bảng chuỗi dùng chung của file Excel quá lớn (quá 16 777 216 chuỗi hoặc 512 MB)"));
        utf8_.append(text);
        ends_.append(quint32(utf8_.size()));
    }
    void squeeze()
    {
        utf8_.squeeze();
        ends_.squeeze();
    }

private:
    QByteArray utf8_;
    QList<quint32> ends_;
};

struct XlsxWorkbook::Data {
    QByteArray bytes; // shared with the caller, not copied
    ZipArchive zip;
    QStringList sheetNames;
    QStringList sheetParts;
    QString sharedStringsPart; // empty when the workbook has none
    std::optional<SharedStrings> sharedStrings;
    QList<NumberKind> styleKinds; // by cellXfs index
    bool date1904 = false;

    const SharedStrings& strings();
    QString cellText(QStringView type, int style, const QString& value);
};

const SharedStrings& XlsxWorkbook::Data::strings()
{
    if (sharedStrings)
        return *sharedStrings;
    SharedStrings table;
    if (!sharedStringsPart.isEmpty() && zip.contains(sharedStringsPart)) {
        std::unique_ptr<ZipEntryStream> stream = openPart(zip, sharedStringsPart);
        QByteArray text;
        SheetDataSplitter splitter(
            [&](char* begin, qsizetype size) {
                pugi::xml_document document;
                const pugi::xml_parse_result parsed = document.load_buffer_inplace(
                    begin, size_t(size),
                    pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_fragment,
                    pugi::encoding_utf8);
                if (!parsed)
                    throw XlsxReadError(
                        QStringLiteral("Phần %1 của file Excel bị hỏng (%2)")
                            .arg(sharedStringsPart, QString::fromUtf8(parsed.description())));
                for (const pugi::xml_node& item : document.children()) {
                    if (item.type() != pugi::node_element || std::strcmp(localNameOf(item), "si"))
                        continue;
                    text.clear();
                    appendRichText(text, item);
                    table.append(text);
                }
            },
            "sst");
        feedSplitter(*stream, splitter);
        if (splitter.state() == SheetDataSplitter::State::malformed)
            throw XlsxReadError(QStringLiteral("Phần %1 của file Excel bị hỏng (%2)")
                                    .arg(sharedStringsPart, splitter.problem()));
        if (splitter.state() == SheetDataSplitter::State::unsupported) {
            stream.reset();
            try {
                parseXml(zip, sharedStringsPart, [&](QXmlStreamReader& xml) {
                    if (xml.tokenType() == QXmlStreamReader::StartElement && xml.name() == u"si")
                        table.append(readRichTextRaw(xml).toUtf8());
                });
            } catch (const ZipError& error) {
                throw XlsxReadError(error.message());
            }
        }
    }
    table.squeeze();
    sharedStrings = std::move(table);
    return *sharedStrings;
}

QString XlsxWorkbook::Data::cellText(QStringView type, int style, const QString& value)
{
    if (type == u"s") {
        bool ok = false;
        const int index = value.trimmed().toInt(&ok);
        const SharedStrings& table = strings();
        if (!ok || index < 0 || index >= table.size())
            throw XlsxReadError(
                QStringLiteral("File Excel tham chiếu chuỗi không tồn tại (%1)").arg(value));
        return table.at(index);
    }
    if (type == u"str" || type == u"e")
        return decodeEscapes(value);
    if (type == u"b")
        return value.trimmed() == u"1" || value.trimmed() == u"true" ? QStringLiteral("true")
                                                                     : QStringLiteral("false");
    if (value.isEmpty())
        return value;
    if (type == u"d") {
        QDateTime time = QDateTime::fromString(value.trimmed(), Qt::ISODateWithMs);
        if (!time.isValid())
            return value;
        if (time.timeSpec() == Qt::LocalTime)
            time.setTimeSpec(Qt::UTC); // a stored date has no zone: take it as written
        return isoText(time.toUTC());
    }
    const NumberKind kind =
        style >= 0 && style < styleKinds.size() ? styleKinds.at(style) : NumberKind::number;
    if (kind != NumberKind::number) {
        bool ok = false;
        const double serial = value.toDouble(&ok);
        if (ok && kind == NumberKind::time)
            return serialTimeText(serial);
        // Up to 31 December 9999; before the epoch only as far back as year 1.
        if (ok && serial > -693500 && serial < 2958466)
            return serialDateTimeText(serial, date1904);
    }
    return numberText(value);
}

XlsxWorkbook::XlsxWorkbook(std::unique_ptr<Data> data) : d_(std::move(data)) {}
XlsxWorkbook::XlsxWorkbook(XlsxWorkbook&&) noexcept = default;
XlsxWorkbook& XlsxWorkbook::operator=(XlsxWorkbook&&) noexcept = default;
XlsxWorkbook::~XlsxWorkbook() = default;

const QStringList& XlsxWorkbook::sheetNames() const
{
    return d_->sheetNames;
}

bool XlsxWorkbook::uses1904Dates() const
{
    return d_->date1904;
}

XlsxWorkbook XlsxWorkbook::open(const QByteArray& bytes)
{
    auto d = std::make_unique<Data>();
    try {
        d->bytes = bytes;
        d->zip = ZipArchive::read(bytes, uploadLimits());

        QString workbookPart = QStringLiteral("xl/workbook.xml");
        for (const Relationship& rel : readRelationships(d->zip, QString()))
            if (rel.type == u"officeDocument")
                workbookPart = rel.target;
        if (!d->zip.contains(workbookPart))
            throw XlsxReadError(
                QStringLiteral("Không phải file Excel (.xlsx): thiếu %1").arg(workbookPart));
        const QHash<QString, Relationship> rels = readRelationships(d->zip, workbookPart);

        parseXml(d->zip, workbookPart, [&](QXmlStreamReader& xml) {
            if (xml.tokenType() != QXmlStreamReader::StartElement)
                return;
            const QXmlStreamAttributes attributes = xml.attributes();
            if (xml.name() == u"workbookPr") {
                const QStringView flag = attributes.value(QLatin1String("date1904"));
                d->date1904 = flag == u"1" || flag == u"true";
            } else if (xml.name() == u"sheet") {
                QString id;
                for (const QXmlStreamAttribute& attribute : attributes)
                    if (attribute.name() == u"id")
                        id = attribute.value().toString();
                const auto rel = rels.constFind(id);
                d->sheetNames.append(attributes.value(QLatin1String("name")).toString());
                d->sheetParts.append(rel == rels.cend() ? QString() : rel->target);
            }
        });

        QString stringsPart;
        QString stylesPart;
        for (const Relationship& rel : rels) {
            if (rel.type == u"sharedStrings")
                stringsPart = rel.target;
            else if (rel.type == u"styles")
                stylesPart = rel.target;
        }
        d->sharedStringsPart = stringsPart;
        if (!stylesPart.isEmpty() && d->zip.contains(stylesPart)) {
            QHash<int, NumberKind> customFormats;
            bool inCellXfs = false;
            parseXml(d->zip, stylesPart, [&](QXmlStreamReader& xml) {
                const QStringView name = xml.name();
                if (xml.tokenType() == QXmlStreamReader::EndElement && name == u"cellXfs")
                    inCellXfs = false;
                if (xml.tokenType() != QXmlStreamReader::StartElement)
                    return;
                const QXmlStreamAttributes attributes = xml.attributes();
                if (name == u"numFmt") {
                    customFormats.insert(
                        attributes.value(QLatin1String("numFmtId")).toInt(),
                        classifyFormat(attributes.value(QLatin1String("formatCode")).toString()));
                } else if (name == u"cellXfs") {
                    inCellXfs = true;
                } else if (name == u"xf" && inCellXfs) {
                    const int id = attributes.value(QLatin1String("numFmtId")).toInt();
                    d->styleKinds.append(customFormats.value(id, builtInFormatKind(id)));
                }
            });
        }
    } catch (const ZipError& error) {
        throw XlsxReadError(error.message());
    }
    return XlsxWorkbook(std::move(d));
}

void XlsxWorkbook::readSheet(int index, const RowSink& sink)
{
    const QString part = d_->sheetParts.value(index);
    if (part.isEmpty() || !d_->zip.contains(part))
        throw XlsxReadError(QStringLiteral("File Excel thiếu nội dung của trang \"%1\"")
                                .arg(d_->sheetNames.value(index)));
    // A large sheet inflates to some hundred MB: it is cut into runs of whole rows as it
    // inflates, and each run is parsed in memory, several times faster than reading it
    // token by token.
    std::unique_ptr<ZipEntryStream> stream = openPart(d_->zip, part);
    const auto damaged = [&part](const QString& why) {
        return XlsxReadError(QStringLiteral("Phần %1 của file Excel bị hỏng (%2)").arg(part, why));
    };
    SheetRowAssembler rows(
        [this](QStringView type, int style, const QString& value) {
            return d_->cellText(type, style, value);
        },
        sink);
    QByteArray text;
    const auto readCell = [&](const pugi::xml_node& cell) {
        std::optional<QString> value;
        std::optional<QString> inlineText;
        for (const pugi::xml_node& piece : cell.children()) {
            if (piece.type() != pugi::node_element)
                continue;
            const char* name = localNameOf(piece);
            if (std::strcmp(name, "v") == 0) {
                text.clear();
                appendNodeText(text, piece);
                value = QString::fromUtf8(text);
            } else if (std::strcmp(name, "is") == 0) {
                text.clear();
                appendRichText(text, piece);
                inlineText = decodeEscapes(QString::fromUtf8(text));
            }
        }
        rows.cell(QString::fromUtf8(cell.attribute("r").value()),
                  QString::fromUtf8(cell.attribute("t").value()),
                  QString::fromUtf8(cell.attribute("s").value()), value, inlineText);
    };
    const auto readRun = [&](char* begin, qsizetype size) {
        pugi::xml_document document;
        const pugi::xml_parse_result parsed = document.load_buffer_inplace(
            begin, size_t(size), pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_fragment,
            pugi::encoding_utf8);
        if (!parsed)
            throw damaged(QString::fromUtf8(parsed.description()));
        for (const pugi::xml_node& child : document.children()) {
            if (child.type() != pugi::node_element)
                continue;
            const char* name = localNameOf(child);
            if (std::strcmp(name, "row") == 0) {
                rows.beginRow(QString::fromUtf8(child.attribute("r").value()));
                for (const pugi::xml_node& cell : child.children()) {
                    if (cell.type() == pugi::node_element &&
                        std::strcmp(localNameOf(cell), "c") == 0)
                        readCell(cell);
                }
                rows.endRow();
            } else if (std::strcmp(name, "c") == 0) {
                readCell(child);
            }
        }
    };
    SheetDataSplitter splitter(readRun);
    feedSplitter(*stream, splitter);
    if (splitter.state() == SheetDataSplitter::State::malformed)
        throw damaged(splitter.problem());
    if (splitter.state() == SheetDataSplitter::State::unsupported) {
        // Nothing has reached the sink yet: the sheet is read again, the slow way.
        stream.reset();
        readSheetTokens(d_->zip, part, rows);
    }
}

void XlsxWorkbook::checkSheetBounds(int index) const
{
    const QString part = d_->sheetParts.value(index);
    if (part.isEmpty() || !d_->zip.contains(part))
        return;
    try {
        // A package of its own, so the scan does not count against what the reading
        // itself may inflate.
        const ZipArchive zip = ZipArchive::read(d_->bytes, uploadLimits());
        const std::unique_ptr<ZipEntryStream> stream = openPart(zip, part);
        SheetCoordinates coordinates;
        SheetDataSplitter splitter([&coordinates](char* begin, qsizetype size) {
            checkRunCoordinates(QByteArrayView(begin, size), coordinates);
        });
        // What the fast split does not cover, or finds damaged, the reading reports.
        feedSplitter(*stream, splitter);
    } catch (const ZipError& error) {
        throw XlsxReadError(error.message());
    }
}

QStringList sheetNames(const QByteArray& bytes)
{
    return XlsxWorkbook::open(bytes).sheetNames();
}

// ------------------------------------------------------------------ parsed rows

ParsedRow::ParsedRow(QSharedPointer<const ParsedHeader> header, qint64 rowNumber, QString packed,
                     QList<std::pair<int, int>> cells)
    : header_(std::move(header)), rowNumber_(rowNumber), packed_(std::move(packed)),
      cells_(std::move(cells))
{
}

const QStringList& ParsedRow::keys() const
{
    static const QStringList none;
    return header_ ? header_->keys : none;
}

bool ParsedRow::contains(const QString& key) const
{
    return header_ && header_->index.contains(key);
}

QStringView ParsedRow::columnText(int column) const
{
    const auto it = std::lower_bound(
        cells_.cbegin(), cells_.cend(), column,
        [](const std::pair<int, int>& cell, int wanted) { return cell.first < wanted; });
    if (it == cells_.cend() || it->first != column)
        return {};
    const int begin = it == cells_.cbegin() ? 0 : (it - 1)->second;
    return QStringView(packed_).mid(begin, it->second - begin);
}

QStringView ParsedRow::valueAt(qsizetype index) const
{
    if (!header_ || index < 0 || index >= header_->columns.size())
        return {};
    return columnText(header_->columns.at(index));
}

QString ParsedRow::value(const QString& key) const
{
    if (!header_)
        return {};
    const auto it = header_->index.constFind(key);
    return it == header_->index.cend() ? QString() : valueAt(*it).toString();
}

QVariantMap ParsedRow::toVariantMap() const
{
    QVariantMap map;
    for (qsizetype i = 0; i < size(); ++i)
        map.insert(header_->keys.at(i), valueAt(i).toString());
    return map;
}

QList<ParsedRow> parseUploadedXlsx(const QByteArray& bytes, const std::optional<QString>& sheetName)
{
    return readUploadedRows(bytes, sheetName).rows;
}

UploadedRows readUploadedRows(const QByteArray& bytes, const std::optional<QString>& sheetName)
{
    XlsxWorkbook workbook = XlsxWorkbook::open(bytes);
    if (workbook.sheetNames().isEmpty())
        return {};
    const int index = sheetName ? int(workbook.sheetNames().indexOf(*sheetName)) : 0;
    if (index < 0)
        return {};

    // The header is known only once row 1 has been read, and a file may hold it after
    // other rows: data rows keep their cells by column until the end.
    auto header = QSharedPointer<ParsedHeader>::create();
    QList<ParsedRow> rows;
    bool ordered = true;
    // A sheet past Excel's size is refused at its first row out of bounds, which in a
    // sheet in order is its last: once the rows held grow large, the whole sheet's
    // coordinates are checked first, so such a sheet is refused before it fills memory.
    // The check inflates the sheet a second time (half as much again as the reading), so
    // an upload of a ward's size (some 100 000 rows) never pays it: it runs past 131 072
    // rows once 64 MB are held, or past 256 MB held whatever the rows.
    constexpr qsizetype checkBoundsAfterBytes = 64LL * 1024 * 1024;
    constexpr qint64 checkBoundsAfterRow = 131072;
    constexpr qsizetype checkBoundsAlwaysAfterBytes = 256LL * 1024 * 1024;
    qsizetype heldBytes = 0;
    bool boundsChecked = false;
    workbook.readSheet(index, [&](qint64 rowNumber, const QList<Cell>& cells) {
        if (!boundsChecked &&
            ((heldBytes > checkBoundsAfterBytes && rowNumber > checkBoundsAfterRow) ||
             heldBytes > checkBoundsAlwaysAfterBytes)) {
            workbook.checkSheetBounds(index);
            boundsChecked = true;
        }
        if (rowNumber == 1) {
            for (const Cell& cell : cells) {
                // Composed, so a header typed with combining marks is the header it looks like.
                const QString key =
                    cell.text.trimmed().normalized(QString::NormalizationForm_C);
                if (key.isEmpty())
                    continue;
                const auto it = header->index.constFind(key);
                if (it == header->index.cend()) {
                    header->index.insert(key, int(header->keys.size()));
                    header->keys.append(key);
                    header->columns.append(cell.column);
                } else {
                    // The rightmost column of a repeated header decides, even when empty.
                    header->columns[*it] = std::max(header->columns.at(*it), cell.column);
                }
            }
            return;
        }
        if (rowNumber < 1)
            return;
        // Sized exactly: growth by doubling would leave a third of a large sheet unused.
        qsizetype length = 0;
        qsizetype count = 0;
        for (const Cell& cell : cells) {
            const qsizetype size = QStringView(cell.text).trimmed().size();
            length += size;
            count += size > 0 ? 1 : 0;
        }
        if (count == 0)
            return;
        QString packed;
        packed.reserve(length);
        QList<std::pair<int, int>> kept;
        kept.reserve(count);
        for (const Cell& cell : cells) {
            const QStringView text = QStringView(cell.text).trimmed();
            if (text.isEmpty())
                continue;
            packed += text;
            kept.append({cell.column, int(packed.size())});
        }
        heldBytes += qsizetype(sizeof(ParsedRow)) + 2 * length + 8 * count + 64;
        ordered = ordered && (rows.isEmpty() || rows.constLast().rowNumber() <= rowNumber);
        rows.append(ParsedRow(header, rowNumber, std::move(packed), std::move(kept)));
    });
    if (header->keys.isEmpty())
        return {header, {}};
    if (!ordered) {
        std::stable_sort(rows.begin(), rows.end(), [](const ParsedRow& a, const ParsedRow& b) {
            return a.rowNumber() < b.rowNumber();
        });
    }
    // Rows whose texts all stand under empty or overridden headers hold nothing.
    rows.removeIf([](const ParsedRow& row) {
        for (qsizetype i = 0; i < row.size(); ++i)
            if (!row.valueAt(i).isEmpty())
                return false;
        return true;
    });
    return {header, rows};
}

} // namespace velmora::xlsx
