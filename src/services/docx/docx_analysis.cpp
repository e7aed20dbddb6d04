#include "docx_analysis.h"

#include "docx_text.h"
#include "services/zip_archive.h"

#include <QRegularExpression>
#include <QSet>

namespace velmora::docx
{

namespace
{

using detail::decodeUtf8Strict;
using detail::tagPattern;
using detail::trimWhite;

const QRegularExpression& placeholderPattern()
{
    static const QRegularExpression re(QStringLiteral("«([^«»]+)»"));
    return re;
}

const QLatin1StringView kParagraph("w:p");

void appendKeys(const QByteArray& docx, QStringList& keys, QSet<QString>& seen)
{
    const ZipArchive zip = ZipArchive::read(docx);
    for (const QString& name : zip.names()) {
        if (detail::isDirectoryEntry(name))
            continue;
        if (!name.contains(QLatin1String("document.xml")) &&
            !name.contains(QLatin1String("header")) && !name.contains(QLatin1String("footer")))
            continue;
        std::optional<QString> xml = decodeUtf8Strict(detail::readPart(zip, name));
        if (!xml)
            continue;
        xml->remove(tagPattern());
        auto it = placeholderPattern().globalMatch(*xml);
        while (it.hasNext()) {
            const QString key = trimWhite(it.next().capturedView(1));
            if (!key.isEmpty() && !seen.contains(key)) {
                seen.insert(key);
                keys.append(key);
            }
        }
    }
}

DocFlowAlign _mapJc(const QString& value)
{
    if (value == QLatin1String("center"))
        return DocFlowAlign::center;
    if (value == QLatin1String("right") || value == QLatin1String("end"))
        return DocFlowAlign::right;
    if (value == QLatin1String("both") || value == QLatin1String("distribute"))
        return DocFlowAlign::justify;
    return DocFlowAlign::left;
}

QString _unescapeXml(QString text)
{
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

QList<DocFlowParagraph> _flattenParagraph(const QString& content)
{
    static const QRegularExpression jcPattern(QStringLiteral("<w:jc\\s+w:val=\"([^\"]+)\""));
    static const QRegularExpression tabPattern(QStringLiteral("<w:tab\\b[^/]*/>"));
    static const QRegularExpression breakPattern(QStringLiteral("<w:br\\b[^/]*/>"));

    const QRegularExpressionMatch jc = jcPattern.match(content);
    const DocFlowAlign align = _mapJc(jc.hasMatch() ? jc.captured(1) : QString());

    QString text = content;
    text.replace(tabPattern, QStringLiteral(" "));
    text.replace(breakPattern, QStringLiteral("\n"));
    text.remove(tagPattern());
    text = _unescapeXml(std::move(text));

    QList<DocFlowParagraph> paragraphs;
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (trimWhite(line).isEmpty())
            continue;
        DocFlowParagraph paragraph{align, {}};
        qsizetype last = 0;
        auto it = placeholderPattern().globalMatch(line);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            if (m.capturedStart() > last)
                paragraph.segments.append({DocFlowSegmentType::text,
                                           line.mid(last, m.capturedStart() - last).toString()});
            const QString key = trimWhite(m.capturedView(1));
            const DocFlowSegmentType type = key.startsWith(QLatin1String("Anh"))
                                                ? DocFlowSegmentType::image
                                                : DocFlowSegmentType::field;
            paragraph.segments.append({type, key});
            last = m.capturedEnd();
        }
        if (last < line.size())
            paragraph.segments.append({DocFlowSegmentType::text, line.mid(last).toString()});
        paragraphs.append(std::move(paragraph));
    }
    return paragraphs;
}

// The subject of these searches is decoded text, valid UTF-16 once and for all; checking it
// again at every offset would make each walk over a part quadratic.
constexpr auto kNoCheck = QRegularExpression::DontCheckSubjectStringMatchOption;

// End (one past the closing tag) of the element whose start tag is matched by open at
// `from`, counting nested elements of the same kind. Without nesting this is the first
// closing tag, as a shortest match would give; an unbalanced element falls back to that.
qsizetype balancedEnd(const QString& xml, qsizetype from, qsizetype openEnd,
                      const QRegularExpression& open, const QString& close)
{
    int depth = 1;
    qsizetype pos = openEnd;
    // The next nested start tag, searched for again only once passed: a search that finds
    // none runs to the end of the part and must not be repeated for every closing tag.
    QRegularExpressionMatch nested;
    bool searched = false;
    while (depth > 0) {
        const qsizetype closeAt = xml.indexOf(close, pos);
        if (closeAt < 0) {
            const qsizetype first = xml.indexOf(close, from);
            return first < 0 ? -1 : first + close.size();
        }
        if (!searched || (nested.hasMatch() && nested.capturedStart() < pos)) {
            nested = open.match(xml, pos, QRegularExpression::NormalMatch, kNoCheck);
            searched = true;
        }
        if (nested.hasMatch() && nested.capturedStart() < closeAt) {
            ++depth;
            pos = nested.capturedEnd();
            searched = false;
        } else {
            --depth;
            pos = closeAt + close.size();
        }
    }
    return pos;
}

// Contents of the elements `open ... close` directly inside text, nested ones included in
// their parent's content rather than listed on their own.
QStringList outerContents(const QString& text, const QRegularExpression& open, const QString& close)
{
    QStringList contents;
    qsizetype pos = 0;
    for (;;) {
        const QRegularExpressionMatch m =
            open.match(text, pos, QRegularExpression::NormalMatch, kNoCheck);
        if (!m.hasMatch())
            break;
        const qsizetype end = balancedEnd(text, m.capturedStart(), m.capturedEnd(), open, close);
        if (end < 0)
            break;
        contents.append(text.mid(m.capturedEnd(), end - close.size() - m.capturedEnd()));
        pos = end;
    }
    return contents;
}

const QRegularExpression& tableOpenPattern()
{
    static const QRegularExpression re(QStringLiteral("<w:tbl>"));
    return re;
}

// The table's own markup: tables nested in its cells cut out.
QString withoutNestedTables(const QString& table)
{
    const QString close = QStringLiteral("</w:tbl>");
    const qsizetype bodyStart = QStringLiteral("<w:tbl>").size();
    QString out;
    qsizetype pos = bodyStart;
    for (;;) {
        const QRegularExpressionMatch m =
            tableOpenPattern().match(table, pos, QRegularExpression::NormalMatch, kNoCheck);
        if (!m.hasMatch() || m.capturedStart() >= table.size() - close.size())
            break;
        const qsizetype end =
            balancedEnd(table, m.capturedStart(), m.capturedEnd(), tableOpenPattern(), close);
        if (end < 0)
            break;
        out.append(QStringView(table).mid(pos, m.capturedStart() - pos));
        pos = end;
    }
    out.append(QStringView(table).mid(pos));
    return out;
}

QList<DocFlowCell> _extractTableRow(const QString& row, const QList<qint64>& grid)
{
    static const QRegularExpression tcOpen(QStringLiteral("<w:tc\\b[^>]*>"));
    static const QRegularExpression gridSpanPattern(
        QStringLiteral("<w:gridSpan\\s+w:val=\"(\\d+)\""));

    const QStringList cells = outerContents(row, tcOpen, QStringLiteral("</w:tc>"));
    const qsizetype n = cells.size();
    qint64 total = 0;
    for (qint64 w : grid)
        total += w;
    qsizetype column = 0;
    QList<DocFlowCell> result;
    for (const QString& cell : cells) {
        qsizetype span = 1;
        const QRegularExpressionMatch spanMatch = gridSpanPattern.match(cell);
        if (spanMatch.hasMatch())
            span = spanMatch.capturedView(1).toLongLong();
        const qsizetype end = column + span;
        double width = 1.0 / double(n);
        if (!(total < 1 || grid.size() < end)) {
            qint64 sum = 0;
            for (qsizetype c = column; c < end; ++c)
                sum += grid.at(c);
            width = double(sum) / double(total);
        }
        DocFlowCell flowCell{width, {}};
        qsizetype from = 0;
        while (const auto p = detail::nextElement(cell, kParagraph, from)) {
            from = p->end;
            if (!p->selfClosed())
                flowCell.paragraphs.append(
                    _flattenParagraph(cell.mid(p->contentStart, p->contentEnd - p->contentStart)));
        }
        result.append(std::move(flowCell));
        column = end;
    }
    return result;
}

void appendTable(const QString& table, QList<DocFlowNode>& nodes)
{
    static const QRegularExpression gridColPattern(QStringLiteral("<w:gridCol\\s+w:w=\"(\\d+)\""));
    static const QRegularExpression trOpen(QStringLiteral("<w:tr\\b[^>]*>"));

    QList<qint64> grid;
    auto it = gridColPattern.globalMatch(withoutNestedTables(table));
    while (it.hasNext())
        grid.append(it.next().capturedView(1).toLongLong());
    for (const QString& row : outerContents(table, trOpen, QStringLiteral("</w:tr>"))) {
        QList<DocFlowCell> cells = _extractTableRow(row, grid);
        const bool hasText = std::any_of(cells.cbegin(), cells.cend(), [](const DocFlowCell& c) {
            return !c.paragraphs.isEmpty();
        });
        if (hasText)
            nodes.append(DocFlowNode{true, {}, std::move(cells)});
    }
}

void appendPartFlow(QString xml, QList<DocFlowNode>& nodes)
{
    // What is not the document's own text: pictures, text boxes and field instructions.
    // Each is cut out up to its first end tag, as a shortest match would.
    for (const QLatin1StringView name :
         {QLatin1StringView("mc:AlternateContent"), QLatin1StringView("w:drawing"),
          QLatin1StringView("w:pict"), QLatin1StringView("w:instrText")})
        detail::removeElements(xml, name, [](const detail::ElementSpan&) { return true; });

    // Top level: tables (nested ones kept inside their parent) and paragraphs, in order.
    const QLatin1StringView tableOpen("<w:tbl>");
    const QString tableClose = QStringLiteral("</w:tbl>");
    qsizetype pos = 0;
    qsizetype nextTable = xml.indexOf(tableOpen, pos);
    // Both searches are repeated only once passed, so the walk stays one pass: the next
    // paragraph found behind a table is usually inside it, and once none is left none is.
    std::optional<detail::ElementSpan> para = detail::nextElement(xml, kParagraph, pos);
    for (;;) {
        if (nextTable >= 0 && nextTable < pos)
            nextTable = xml.indexOf(tableOpen, pos);
        if (para && para->start < pos)
            para = detail::nextElement(xml, kParagraph, pos);
        if (nextTable >= 0 && (!para || nextTable < para->start)) {
            const qsizetype end = balancedEnd(xml, nextTable, nextTable + tableOpen.size(),
                                              tableOpenPattern(), tableClose);
            // A table never closed has no complete one after it either: from here on
            // its paragraphs are read as paragraphs.
            if (end < 0) {
                nextTable = -1;
                continue;
            }
            appendTable(xml.mid(nextTable, end - nextTable), nodes);
            pos = end;
            continue;
        }
        if (!para)
            break;
        pos = para->end;
        if (para->selfClosed())
            continue;
        for (DocFlowParagraph& p :
             _flattenParagraph(xml.mid(para->contentStart, para->contentEnd - para->contentStart)))
            nodes.append(DocFlowNode{false, std::move(p), {}});
    }
}

} // namespace

QStringList extractPlaceholders(const QByteArray& docx)
{
    QStringList keys;
    QSet<QString> seen;
    appendKeys(docx, keys, seen);
    return keys;
}

QStringList extractPlaceholdersMulti(const QList<QByteArray>& docxs)
{
    QStringList keys;
    QSet<QString> seen;
    for (const QByteArray& docx : docxs)
        appendKeys(docx, keys, seen);
    return keys;
}

QList<DocFlowNode> extractDocumentFlow(const QByteArray& docx)
{
    static const QStringList parts{
        QStringLiteral("word/header1.xml"), QStringLiteral("word/header2.xml"),
        QStringLiteral("word/header3.xml"), QStringLiteral("word/document.xml"),
        QStringLiteral("word/footer1.xml"), QStringLiteral("word/footer2.xml"),
        QStringLiteral("word/footer3.xml")};
    const ZipArchive zip = ZipArchive::read(docx);
    QList<DocFlowNode> nodes;
    for (const QString& part : parts) {
        if (!zip.contains(part))
            continue;
        std::optional<QString> xml = decodeUtf8Strict(detail::readPart(zip, part));
        if (!xml)
            continue;
        appendPartFlow(*std::move(xml), nodes);
    }
    return nodes;
}

} // namespace velmora::docx
