#include "docx_fill.h"

#include "docx_analysis.h"
#include "docx_text.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringBuilder>
#include <QUrl>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace velmora::docx
{

namespace
{

using detail::decodeUtf8Strict;
using detail::ElementSpan;
using detail::isWhite;
using detail::tagPattern;
using detail::trimWhite;

const QString kRelsName = QStringLiteral("word/_rels/document.xml.rels");
const QString kTypesName = QStringLiteral("[Content_Types].xml");
const QString kMainPart = QStringLiteral("word/document.xml");
const QString kEmptyMarker = QStringLiteral("..........");
const QString kXmlDeclaration =
    QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
const QString kImageRelType =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/image");

constexpr qint64 kBoxWidthEmu = 1080000;  // 3 cm
constexpr qint64 kBoxHeightEmu = 1440000; // 4 cm

bool isProcessedPart(const QString& name)
{
    static const QSet<QString> parts{
        QStringLiteral("word/document.xml"), QStringLiteral("word/header1.xml"),
        QStringLiteral("word/header2.xml"),  QStringLiteral("word/header3.xml"),
        QStringLiteral("word/footer1.xml"),  QStringLiteral("word/footer2.xml"),
        QStringLiteral("word/footer3.xml")};
    return parts.contains(name);
}

QString decodeOrThrow(const QByteArray& bytes, const QString& name)
{
    std::optional<QString> text = decodeUtf8Strict(bytes);
    if (!text)
        throw DocxError(
            QStringLiteral("Mẫu DOCX không hợp lệ: phần %1 không phải văn bản UTF-8 hợp lệ")
                .arg(name));
    return *std::move(text);
}

// Characters XML 1.0 forbids; one of them in a value would make the whole part unreadable.
bool isXmlChar(char16_t c)
{
    if (c < 0x20)
        return c == 0x09 || c == 0x0A || c == 0x0D;
    return c != 0xFFFE && c != 0xFFFF;
}

QString _xmlEscape(const QString& text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        switch (c) {
        case u'&':
            out.append(QLatin1String("&amp;"));
            break;
        case u'<':
            out.append(QLatin1String("&lt;"));
            break;
        case u'>':
            out.append(QLatin1String("&gt;"));
            break;
        case u'"':
            out.append(QLatin1String("&quot;"));
            break;
        case u'\'':
            out.append(QLatin1String("&apos;"));
            break;
        default:
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                text.at(i + 1).isLowSurrogate()) {
                out.append(text.at(i));
                out.append(text.at(++i));
            } else if (!QChar::isSurrogate(c) && isXmlChar(c)) {
                out.append(QChar(c));
            }
        }
    }
    return out;
}

// A value as written into the document, escaped. In a text element, typed line feeds and
// tabs become the break and tab elements that Word and LibreOffice show (a bare line feed
// in a text element shows as a space); anywhere else they stay characters.
struct Written {
    QString plain;
    QString inText; // closes the text element around each break and opens a new one
};

Written _written(const QString& value)
{
    const QString plain = _xmlEscape(value.isEmpty() ? kEmptyMarker : value);
    Written w{plain, plain};
    if (!plain.contains(u'\n') && !plain.contains(u'\t') && !plain.contains(u'\r'))
        return w;
    static const QLatin1StringView reopen("<w:t xml:space=\"preserve\">");
    w.inText.clear();
    for (qsizetype i = 0; i < plain.size(); ++i) {
        const QChar c = plain.at(i);
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < plain.size() && plain.at(i + 1) == u'\n')
                ++i;
            w.inText += QLatin1StringView("</w:t><w:br/>") + reopen;
        } else if (c == u'\t') {
            w.inText += QLatin1StringView("</w:t><w:tab/>") + reopen;
        } else {
            w.inText += c;
        }
    }
    return w;
}

// Key -> what to write; later entries overwrite earlier ones, so the lookup gives what the
// insertion-ordered expansion would.
QHash<QString, Written> _expandKeys(const OrderedValues& values)
{
    QHash<QString, Written> expanded;
    expanded.reserve(values.size() * 3);
    for (const auto& [key, value] : values) {
        const Written written = _written(value);
        expanded.insert(key, written);
        expanded.insert(QString(key).replace(QLatin1Char(' '), QLatin1Char('_')), written);
        expanded.insert(QString(key).replace(QLatin1Char('_'), QLatin1Char(' ')), written);
    }
    return expanded;
}

// Whether the text after the tag starting at `lt` lies in the content of a w:t element.
bool isTextStartTag(QStringView xml, qsizetype lt)
{
    if (lt < 0)
        return false;
    const QStringView tag = xml.mid(lt);
    return tag.startsWith(QLatin1StringView("<w:t>")) || tag.startsWith(QLatin1StringView("<w:t "));
}

// The value as written after the tag starting at lastTag (the nearest '<' before it).
const QString& writtenAfter(const Written& w, QStringView xml, qsizetype lastTag)
{
    if (w.inText.size() == w.plain.size() && w.inText == w.plain)
        return w.plain;
    return isTextStartTag(xml, lastTag) ? w.inText : w.plain;
}

QString tagsOnly(QStringView text)
{
    QString out;
    auto it = tagPattern().globalMatch(text);
    while (it.hasNext())
        out.append(it.next().capturedView(0));
    return out;
}

// Inner markup of a placeholder split over runs: the first complete text element holds the
// value, later ones are emptied, and the key's letters left outside complete text elements
// are dropped with the rest of the key. With no complete text element at all, the value
// takes the place of the key's head, inside the text element that held the opening
// guillemet, and only the markup follows it, so the part stays well-formed.
QString fillBlock(const QString& inner, const Written& w, QStringView xml, qsizetype lastTag)
{
    static const QRegularExpression wtPattern(QStringLiteral("(<w:t[^>]*>)([^<]*)(</w:t>)"));
    QString out;
    bool placed = false;
    qsizetype last = 0;
    auto it = wtPattern.globalMatch(inner);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out.append(tagsOnly(QStringView(inner).mid(last, m.capturedStart() - last)));
        out.append(m.capturedView(1));
        if (!placed)
            out.append(w.inText);
        out.append(m.capturedView(3));
        placed = true;
        last = m.capturedEnd();
    }
    out.append(tagsOnly(QStringView(inner).mid(last)));
    if (!placed)
        out.prepend(writtenAfter(w, xml, lastTag));
    return out;
}

// Word trims the edge spaces of a text element unless it carries xml:space="preserve";
// filled values (and the template's own runs) must keep theirs. Scans for
// <w:t([^>]*)>([^<]*)</w:t> exactly as that pattern matches, without a match object per
// text element: this pass touches every run of the part.
bool preserveEdgeSpacesInto(QString& out, const QString& text)
{
    static const QLatin1String open("<w:t");
    static const QLatin1String close("</w:t>");
    const QStringView view(text);
    bool changed = false;
    qsizetype last = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = view.indexOf(open, from);
        if (start < 0)
            break;
        const qsizetype attributesEnd = view.indexOf(u'>', start + open.size());
        if (attributesEnd < 0)
            break;
        const qsizetype contentEnd = view.indexOf(u'<', attributesEnd + 1);
        if (contentEnd < 0)
            break;
        if (!view.mid(contentEnd).startsWith(close)) {
            from = start + 1;
            continue;
        }
        from = contentEnd + close.size();
        const QStringView attributes =
            view.mid(start + open.size(), attributesEnd - start - open.size());
        const QStringView content = view.mid(attributesEnd + 1, contentEnd - attributesEnd - 1);
        if (content.isEmpty() || !(isWhite(content.front()) || isWhite(content.back())) ||
            attributes.contains(QLatin1String("xml:space")))
            continue;
        if (!changed) {
            out.resize(0);
            out.reserve(text.size() + text.size() / 8);
            changed = true;
        }
        out.append(view.mid(last, start - last));
        out.append(open);
        out.append(attributes);
        out.append(QLatin1String(" xml:space=\"preserve\">"));
        out.append(content);
        out.append(close);
        last = from;
    }
    if (changed)
        out.append(view.mid(last));
    return changed;
}

// Puts the values in place of the placeholders, whole in one text element or split over
// runs, in one scan forward over the template's own text. A value is data: what it holds
// is written and never read again, so a value holding «Key» or a lone guillemet stays
// as typed. A placeholder is the shortest span from a "«" to the next "»" with no "«"
// between; one whose text, exactly as written and free of markup, is a key is written in
// its place; otherwise its text without markup, trimmed, is the key and fillBlock
// rearranges its runs. The nearest tag before each span is followed as the scan goes, so
// a long text element holding many placeholders costs no more than a short one.
bool fillPlaceholdersInto(QString& out, const QString& in, const QHash<QString, Written>& expanded)
{
    const QStringView view(in);
    bool changed = false;
    qsizetype last = 0;     // end of what has been copied or replaced
    qsizetype scanned = 0;  // '<' looked for up to here
    qsizetype lastTag = -1; // the last '<' before scanned
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = view.indexOf(u'«', from);
        if (open < 0)
            break;
        qsizetype close = open + 1;
        while (close < view.size() && view.at(close) != u'«' && view.at(close) != u'»')
            ++close;
        if (close >= view.size())
            break;
        if (view.at(close) == u'«') {
            from = close;
            continue;
        }
        from = close + 1;
        const qsizetype tagBefore = view.mid(scanned, open - scanned).lastIndexOf(u'<');
        if (tagBefore >= 0)
            lastTag = scanned + tagBefore;
        scanned = open;
        const QStringView inner = view.mid(open + 1, close - open - 1);
        const bool plain = !inner.isEmpty() && !inner.contains(u'<') && !inner.contains(u'>');
        std::optional<QString> replacement;
        if (plain) {
            if (const auto found = expanded.constFind(inner.toString()); found != expanded.cend())
                replacement = writtenAfter(found.value(), view, lastTag);
        }
        if (!replacement) {
            const QString innerText = inner.toString();
            const QString key = trimWhite(QString(innerText).remove(tagPattern()));
            if (const auto found = expanded.constFind(key); found != expanded.cend())
                replacement = plain ? writtenAfter(found.value(), view, lastTag)
                                    : fillBlock(innerText, found.value(), view, lastTag);
        }
        if (!replacement)
            continue;
        if (!changed) {
            out.resize(0);
            out.reserve(in.size() + in.size() / 8);
            changed = true;
        }
        out.append(view.mid(last, open - last));
        out.append(*replacement);
        last = close + 1;
    }
    if (changed)
        out.append(view.mid(last));
    return changed;
}

// The filled part as UTF-8. Each pass writes into one of two buffers of this thread that
// outlive the call: a document part is some 150 kB of UTF-16, and blocks of that size
// freed after every fill go back to the system, so a fresh pair would cost a page fault
// per 4 kB on every document of a batch, more than the replacing itself.
QByteArray _replaceInXml(const QString& xml, const QHash<QString, Written>& expanded)
{
    thread_local QString buffers[2];
    const QString* text = &xml;
    auto pass = [&](auto&& into) {
        QString& out = text == &buffers[0] ? buffers[1] : buffers[0];
        if (into(out, *text))
            text = &out;
    };

    pass([&](QString& out, const QString& in) { return fillPlaceholdersInto(out, in, expanded); });
    pass(preserveEdgeSpacesInto);
    const QByteArray utf8 = text->toUtf8();
    // A rare huge part should not pin its size in every worker thread.
    for (QString& buffer : buffers)
        if (buffer.capacity() > 4 * 1024 * 1024)
            buffer = QString();
    return utf8;
}

QString _detectImageExt(const QByteArray& bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    if (bytes.size() >= 8 && b[0] == 0x89 && b[1] == 0x50 && b[2] == 0x4E && b[3] == 0x47)
        return QStringLiteral("png");
    if (bytes.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        return QStringLiteral("jpeg");
    // Stored under its own name: a GIF named .png is refused or shown broken by readers
    // that trust the content type.
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return QStringLiteral("gif");
    return QStringLiteral("png");
}

QString contentTypeOf(const QString& ext)
{
    if (ext == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (ext == QLatin1String("gif"))
        return QStringLiteral("image/gif");
    return QStringLiteral("image/jpeg");
}

std::optional<std::pair<qint64, qint64>> _imagePixelSize(const QByteArray& bytes,
                                                         const QString& ext)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    auto be32 = [&](qsizetype at) {
        return (qint64(b[at]) << 24) | (qint64(b[at + 1]) << 16) | (qint64(b[at + 2]) << 8) |
               qint64(b[at + 3]);
    };
    auto be16 = [&](qsizetype at) { return (qint64(b[at]) << 8) | qint64(b[at + 1]); };
    if (ext == QLatin1String("png")) {
        if (n < 24)
            return std::nullopt;
        return std::pair{be32(16), be32(20)};
    }
    if (ext == QLatin1String("gif")) {
        if (n < 10)
            return std::nullopt;
        return std::pair{qint64(b[6]) | (qint64(b[7]) << 8), qint64(b[8]) | (qint64(b[9]) << 8)};
    }
    if (ext == QLatin1String("jpeg")) {
        qsizetype pos = 2;
        while (pos + 9 < n) {
            if (b[pos] != 0xFF) {
                ++pos;
                continue;
            }
            const unsigned char marker = b[pos + 1];
            if (marker == 0xC0 || marker == 0xC2)
                return std::pair{be16(pos + 7), be16(pos + 5)};
            pos += 2 + be16(pos + 2);
        }
    }
    return std::nullopt;
}

std::pair<qint64, qint64> _fitImageSize(const QByteArray& bytes, const QString& ext)
{
    const auto size = _imagePixelSize(bytes, ext);
    if (!size || size->first <= 0 || size->second <= 0)
        return {kBoxWidthEmu, kBoxHeightEmu};
    const double ratio = double(size->first) / double(size->second);
    if (ratio > 0.75)
        return {kBoxWidthEmu, std::llround(double(kBoxWidthEmu) / ratio)};
    return {std::llround(ratio * double(kBoxHeightEmu)), kBoxHeightEmu};
}

QString pictureRun(qint64 n, const QString& relId, qint64 cx, qint64 cy)
{
    const QString num = QString::number(n);
    const QString scx = QString::number(cx);
    const QString scy = QString::number(cy);
    return QStringLiteral(
               "<w:r><w:rPr><w:noProof/></w:rPr><w:drawing>"
               "<wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" "
               "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/"
               "wordprocessingDrawing\">"
               "<wp:extent cx=\"%1\" cy=\"%2\"/>"
               "<wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/>"
               "<wp:docPr id=\"%3\" name=\"Picture %3\"/>"
               "<wp:cNvGraphicFramePr><a:graphicFrameLocks "
               "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
               "noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>"
               "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
               "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
               "<pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
               "<pic:nvPicPr><pic:cNvPr id=\"%3\" name=\"Picture "
               "%3\"/><pic:cNvPicPr/></pic:nvPicPr>"
               "<pic:blipFill><a:blip "
               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
               "r:embed=\"%4\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
               "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"%1\" cy=\"%2\"/></a:xfrm>"
               "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr>"
               "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>")
        .arg(scx, scy, num, relId);
}

// The text of a span of markup with its tags left out.
QString textOf(QStringView markup)
{
    QString out;
    qsizetype at = 0;
    while (at < markup.size()) {
        const qsizetype lt = markup.indexOf(u'<', at);
        if (lt < 0) {
            out.append(markup.mid(at));
            break;
        }
        out.append(markup.mid(at, lt - at));
        const qsizetype gt = markup.indexOf(u'>', lt);
        if (gt < 0)
            break;
        at = gt + 1;
    }
    return out;
}

// Start of the run that holds `at`: the last "<w:r>" or "<w:r ..." before it (not w:rPr).
qsizetype runStartBefore(QStringView xml, qsizetype at)
{
    qsizetype from = at;
    while (from >= 0) {
        const qsizetype lt = xml.lastIndexOf(QLatin1StringView("<w:r"), from);
        if (lt < 0)
            return -1;
        const qsizetype after = lt + 4;
        if (after < xml.size() && (xml.at(after) == u'>' || xml.at(after).isSpace()))
            return lt;
        from = lt - 1;
    }
    return -1;
}

// Largest drawing id of a part, so that the pictures put in get ids of their own.
qint64 largestDrawingId(QStringView xml)
{
    static const QLatin1StringView tag("<wp:docPr ");
    static const QLatin1StringView idAttribute(" id=\"");
    qint64 largest = 0;
    qsizetype at = 0;
    while ((at = xml.indexOf(tag, at)) >= 0) {
        const qsizetype end = xml.indexOf(u'>', at);
        if (end < 0)
            break;
        const QStringView element = xml.mid(at, end - at);
        const qsizetype id = element.indexOf(idAttribute);
        if (id >= 0) {
            const qsizetype begin = id + idAttribute.size();
            const qsizetype quote = element.indexOf(u'"', begin);
            if (quote > begin)
                largest = std::max(largest, element.mid(begin, quote - begin).toLongLong());
        }
        at = end;
    }
    return largest;
}

// Where the run starting at runBegin has its start tag and properties behind it: the
// properties may hold a change record with properties of its own, so their end is found
// by depth. -1 when the run is not laid out so.
qsizetype afterRunProperties(QStringView xml, qsizetype runBegin)
{
    const qsizetype startEnd = xml.indexOf(u'>', runBegin);
    if (startEnd < 0)
        return -1;
    qsizetype at = startEnd + 1;
    const QLatin1StringView properties("<w:rPr");
    if (!xml.mid(at).startsWith(properties))
        return at;
    qsizetype depth = 0;
    while (at < xml.size()) {
        const qsizetype lt = xml.indexOf(u'<', at);
        const qsizetype gt = lt < 0 ? -1 : xml.indexOf(u'>', lt);
        if (gt < 0)
            return -1;
        const QStringView tag = xml.mid(lt, gt + 1 - lt);
        at = gt + 1;
        if (tag == QLatin1StringView("</w:rPr>")) {
            if (--depth == 0)
                return at;
        } else if (tag.startsWith(properties) &&
                   (tag.at(properties.size()) == u'>' || tag.at(properties.size()).isSpace() ||
                    tag.at(properties.size()) == u'/')) {
            if (!tag.endsWith(QLatin1StringView("/>")))
                ++depth;
            else if (depth == 0)
                return at;
        }
    }
    return -1;
}

// What stays of the run(s) a picture takes the place of: the run's text before the
// placeholder, closed, and the text after it, in a run opened again with the same start
// tag and properties. Either is empty when it holds nothing. When the placeholder does
// not lie in text elements of plain runs, both are empty and the runs go whole.
struct BesidePicture {
    QString head;
    QString tail;
};

BesidePicture textBesidePicture(QStringView xml, qsizetype runBegin, qsizetype open,
                                qsizetype close, qsizetype runEnd)
{
    const qsizetype headTag = xml.lastIndexOf(u'<', open);
    const qsizetype tailTag = xml.lastIndexOf(u'<', close);
    const qsizetype tailRun = runStartBefore(xml, close);
    const qsizetype tailTextEnd = xml.indexOf(QLatin1StringView("</w:t>"), close);
    if (headTag < runBegin || !isTextStartTag(xml, headTag) || !isTextStartTag(xml, tailTag) ||
        tailRun < runBegin || tailTextEnd < 0 || tailTextEnd > runEnd)
        return {};
    const qsizetype headOpened = afterRunProperties(xml, runBegin);
    const qsizetype tailOpened = afterRunProperties(xml, tailRun);
    const qsizetype headTextStart = xml.indexOf(u'>', headTag) + 1;
    const qsizetype tailTextStart = xml.indexOf(u'>', tailTag) + 1;
    if (headOpened < 0 || tailOpened < 0 || headTextStart > open || tailTextStart > close)
        return {};
    BesidePicture beside;
    // Only the run's opening and an empty text element before the placeholder: nothing.
    if (headTextStart < open || headOpened < headTag)
        beside.head =
            xml.mid(runBegin, open - runBegin).toString() + QLatin1StringView("</w:t></w:r>");
    const qsizetype afterText = tailTextEnd + QLatin1StringView("</w:t>").size();
    if (close + 1 < tailTextEnd || afterText < runEnd)
        beside.tail = xml.mid(tailRun, tailOpened - tailRun).toString() %
                      xml.mid(tailTag, tailTextStart - tailTag) %
                      xml.mid(close + 1, runEnd + QLatin1StringView("</w:r>").size() - close - 1);
    return beside;
}

// Puts a picture run in place of the run(s) holding the first placeholder of each image
// key, whole in one text element or split over runs as the text passes find it. idFor
// gives the relationship id the part resolves for a key, or nothing to skip the key; it
// is asked only once a placeholder is really replaced, so a header's relationships part
// gains entries for the pictures it shows and no others. pictureId counts on across the
// parts of the document: drawing ids must be unique in all of it.
QString _replaceImagePlaceholders(const QString& xml, const OrderedImages& images,
                                  const std::function<QString(const QString&)>& idFor,
                                  qint64& pictureId)
{
    if (images.isEmpty())
        return xml;
    QHash<QString, const QByteArray*> byKey;
    for (const auto& [key, bytes] : images)
        byKey.insert(key, &bytes);
    QString text = xml;
    QSet<QString> placed;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype open = text.indexOf(u'«', pos);
        if (open < 0)
            break;
        qsizetype close = open + 1;
        while (close < text.size() && text.at(close) != u'«' && text.at(close) != u'»')
            ++close;
        if (close >= text.size())
            break;
        pos = close;
        if (text.at(close) == u'«')
            continue;
        ++pos;
        const QStringView inner = QStringView(text).mid(open + 1, close - open - 1);
        // A span that runs past its paragraph is no placeholder.
        if (inner.contains(QLatin1StringView("</w:p>")))
            continue;
        const QString key = trimWhite(textOf(inner));
        const auto found = byKey.constFind(key);
        if (found == byKey.constEnd() || placed.contains(key))
            continue;
        const qsizetype runBegin = runStartBefore(text, open);
        if (runBegin < 0)
            continue;
        const QLatin1StringView runEndTag("</w:r>");
        const qsizetype runEnd = text.indexOf(runEndTag, close + 1);
        if (runEnd < 0)
            continue;
        const QString relId = idFor(key);
        if (relId.isEmpty())
            continue;
        const QByteArray& bytes = *found.value();
        const QString ext = _detectImageExt(bytes);
        const auto [cx, cy] = _fitImageSize(bytes, ext);
        const QString picture = pictureRun(pictureId++, relId, cx, cy);
        const qsizetype replacedEnd = runEnd + runEndTag.size();
        const BesidePicture beside = textBesidePicture(text, runBegin, open, close, runEnd);
        text.replace(runBegin, replacedEnd - runBegin, beside.head + picture + beside.tail);
        placed.insert(key);
        // The text after the picture is read on: it may hold another picture's place.
        pos = runBegin + beside.head.size() + picture.size();
    }
    return text;
}

// Merge fields show their placeholder as their result. Their instruction goes, or the
// word processor would show the field's own result again on updating fields; the result
// becomes ordinary text that the passes fill. Other fields (page numbers, dates) keep
// their instruction and go on working. A field's result runs from its "separate" mark to
// its "end" mark.
void removeMergeInstructions(QString& xml)
{
    static const QLatin1StringView separateMark("w:fldCharType=\"separate\"");
    static const QLatin1StringView endMark("w:fldCharType=\"end\"");
    // Marks searched for again only once passed, so the pass stays linear.
    qsizetype separate = -2;
    qsizetype end = -2;
    std::optional<bool> resultHoldsPlaceholder; // for the result between these two marks
    if (xml.contains(QLatin1StringView("<w:instrText")))
        detail::removeElements(xml, QLatin1StringView("w:instrText"), [&](const ElementSpan& span) {
            if (span.selfClosed())
                return false;
            if (separate != -1 && separate < span.end) {
                separate = xml.indexOf(separateMark, span.end);
                resultHoldsPlaceholder.reset();
            }
            if (end != -1 && end < span.end) {
                end = xml.indexOf(endMark, span.end);
                resultHoldsPlaceholder.reset();
            }
            if (separate < 0 || (end >= 0 && end < separate))
                return false; // no result shown
            if (!resultHoldsPlaceholder) {
                const qsizetype resultEnd = end < 0 ? xml.size() : end;
                resultHoldsPlaceholder =
                    QStringView(xml).mid(separate, resultEnd - separate).contains(u'«');
            }
            return *resultHoldsPlaceholder;
        });
    // The simple form holds its result as content: it is kept, without the field.
    if (xml.contains(QLatin1StringView("<w:fldSimple")))
        detail::editElements(xml, QLatin1StringView("w:fldSimple"),
                             [&](const ElementSpan& span) -> std::optional<QStringView> {
                                 const QStringView content = QStringView(xml).mid(
                                     span.contentStart, span.contentEnd - span.contentStart);
                                 if (span.selfClosed() || !content.contains(u'«'))
                                     return std::nullopt;
                                 return content;
                             });
}

qint64 nextRelationshipNumber(const QString& relsText)
{
    static const QRegularExpression relIdPattern(QStringLiteral("Id=\"rId(\\d+)\""));
    qint64 largest = 0;
    auto it = relIdPattern.globalMatch(relsText);
    while (it.hasNext()) {
        bool ok = false;
        const qint64 n = it.next().capturedView(1).toLongLong(&ok);
        if (ok)
            largest = std::max(largest, n);
    }
    return largest + 1;
}

// Inserts before the element's closing tag; a self-closed root (valid XML that some
// writers produce) is opened first so the insertion is not silently lost.
void insertIntoRoot(QString& text, const QString& element, const QString& insertion)
{
    static const QRegularExpression selfClosedRoot(
        QStringLiteral("<(Relationships|Types)\\b([^>]*?)\\s*/>"));
    const QString close = QStringLiteral("</") + element + QLatin1Char('>');
    const qsizetype at = text.indexOf(close);
    if (at >= 0) {
        text.insert(at, insertion);
        return;
    }
    auto it = selfClosedRoot.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedView(1) != element)
            continue;
        text.replace(m.capturedStart(), m.capturedLength(),
                     QLatin1Char('<') + element + m.captured(2) + QLatin1Char('>') + insertion +
                         close);
        return;
    }
}

QString emptyRelationships()
{
    return kXmlDeclaration + QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats."
                                            "org/package/2006/relationships\"></Relationships>");
}

QString relationshipElement(const QString& id, const QString& mediaName)
{
    return QStringLiteral("<Relationship Id=\"%1\" Type=\"%2\" Target=\"media/%3\"/>")
        .arg(id, kImageRelType, mediaName);
}

// A header's or footer's own relationships, extended for the pictures placed in it.
struct PartRels {
    QString name;
    QString text;
    bool existed = false;
    qint64 next = 1;
    QString buffer;
};

} // namespace

QByteArray fillTemplate(const QByteArray& templateBytes, const OrderedValues& values,
                        const OrderedImages& images)
{
    static const QRegularExpression mediaPattern(QStringLiteral("^word/media/image(\\d+)\\."));

    // Filled in place: the parts left as they were keep their compressed bytes.
    ZipArchive zip = ZipArchive::read(templateBytes);
    const QStringList names = zip.names();

    QString relsText;
    bool hasRels = false;
    QString typesText;
    bool hasTypes = false;
    qint64 largestMedia = 0;
    for (const QString& name : names) {
        if (detail::isDirectoryEntry(name))
            continue;
        if (name == kRelsName) {
            relsText = decodeOrThrow(detail::readPart(zip, name), name);
            hasRels = true;
        } else if (name == kTypesName) {
            typesText = decodeOrThrow(detail::readPart(zip, name), name);
            hasTypes = true;
        } else {
            const QRegularExpressionMatch m = mediaPattern.match(name);
            if (m.hasMatch())
                largestMedia = std::max(largestMedia, m.capturedView(1).toLongLong());
        }
    }
    if (!hasRels)
        relsText = emptyRelationships();
    qint64 relNumber = nextRelationshipNumber(relsText);
    qint64 imageNumber = largestMedia + 1;

    QHash<QString, QString> docIds;
    QHash<QString, QString> mediaNames;
    QStringList usedExts;
    QList<QPair<QString, QByteArray>> mediaEntries;
    QString relsBuffer;
    for (const auto& [key, bytes] : images) {
        const QString ext = _detectImageExt(bytes);
        const QString mediaName = QStringLiteral("image%1.%2").arg(imageNumber).arg(ext);
        const QString relId = QStringLiteral("rId%1").arg(relNumber);
        docIds.insert(key, relId);
        mediaNames.insert(key, mediaName);
        if (!usedExts.contains(ext))
            usedExts.append(ext);
        mediaEntries.append({QStringLiteral("word/media/") + mediaName, bytes});
        relsBuffer.append(relationshipElement(relId, mediaName));
        ++relNumber;
        ++imageNumber;
    }
    if (!relsBuffer.isEmpty())
        insertIntoRoot(relsText, QStringLiteral("Relationships"), relsBuffer);

    if (!hasTypes)
        typesText = kXmlDeclaration +
                    QStringLiteral("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                                   "content-types\"></Types>");
    for (const QString& ext : usedExts) {
        // Extensions of a package are compared without regard to case: a second default
        // for "png" beside "PNG" makes the package invalid.
        if (typesText.contains(QStringLiteral("Extension=\"") + ext + QLatin1Char('"'),
                               Qt::CaseInsensitive))
            continue;
        const QString contentType = contentTypeOf(ext);
        insertIntoRoot(
            typesText, QStringLiteral("Types"),
            QStringLiteral("<Default Extension=\"%1\" ContentType=\"%2\"/>").arg(ext, contentType));
    }

    // Every part is filled before anything is assembled, so a fault in any of them leaves
    // nothing behind, and a header's relationships part can be edited whatever its place
    // in the archive.
    const QHash<QString, Written> expanded = _expandKeys(values);
    QHash<QString, QByteArray> filledParts;
    QList<PartRels> partRels;
    QList<QPair<QString, QString>> parts;
    for (const QString& name : names) {
        if (!isProcessedPart(name) || std::any_of(parts.cbegin(), parts.cend(),
                                                  [&](const auto& p) { return p.first == name; }))
            continue;
        parts.append({name, decodeOrThrow(detail::readPart(zip, name), name)});
    }
    qint64 pictureId = 1;
    if (!images.isEmpty())
        for (const auto& [name, xml] : parts)
            pictureId = std::max(pictureId, largestDrawingId(xml) + 1);
    // Named references rather than a structured binding: lambdas below capture the name,
    // which clang before 16 refuses for a binding.
    for (auto& part : parts) {
        const QString& name = part.first;
        QString& xml = part.second;
        removeMergeInstructions(xml);
        if (!images.isEmpty()) {
            if (name == kMainPart) {
                xml = _replaceImagePlaceholders(
                    xml, images, [&](const QString& key) { return docIds.value(key); }, pictureId);
            } else {
                // A header or footer resolves r:embed through its own relationships part.
                std::optional<PartRels> rels;
                xml = _replaceImagePlaceholders(
                    xml, images,
                    [&](const QString& key) {
                        if (!mediaNames.contains(key))
                            return QString();
                        if (!rels) {
                            rels.emplace();
                            rels->name = QStringLiteral("word/_rels/") + name.mid(5) +
                                         QStringLiteral(".rels");
                            rels->existed = zip.contains(rels->name);
                            rels->text =
                                rels->existed
                                    ? decodeOrThrow(detail::readPart(zip, rels->name), rels->name)
                                    : emptyRelationships();
                            rels->next = nextRelationshipNumber(rels->text);
                        }
                        const QString id = QStringLiteral("rId%1").arg(rels->next++);
                        rels->buffer.append(relationshipElement(id, mediaNames.value(key)));
                        return id;
                    },
                    pictureId);
                if (rels) {
                    insertIntoRoot(rels->text, QStringLiteral("Relationships"), rels->buffer);
                    partRels.append(*std::move(rels));
                }
            }
        }
        filledParts.insert(name, _replaceInXml(xml, expanded));
        xml = QString(); // each part's text freed once filled
    }

    for (const QString& name : names) {
        if (detail::isDirectoryEntry(name)) {
            zip.remove(name);
        } else if (name == kRelsName && !relsBuffer.isEmpty()) {
            zip.set(name, relsText.toUtf8());
        } else if (name == kTypesName && !usedExts.isEmpty()) {
            zip.set(name, typesText.toUtf8());
        } else if (const auto filled = filledParts.constFind(name); filled != filledParts.cend()) {
            zip.set(name, *filled);
        } else {
            const auto edited = std::find_if(partRels.cbegin(), partRels.cend(),
                                             [&](const PartRels& r) { return r.name == name; });
            if (edited != partRels.cend())
                zip.set(name, edited->text.toUtf8());
        }
    }
    if (!hasRels && !relsBuffer.isEmpty())
        zip.set(kRelsName, relsText.toUtf8());
    if (!hasTypes && !usedExts.isEmpty())
        zip.set(kTypesName, typesText.toUtf8());
    for (const PartRels& rels : partRels) {
        if (!rels.existed)
            zip.set(rels.name, rels.text.toUtf8());
    }
    for (const auto& [name, bytes] : mediaEntries)
        zip.set(name, bytes);
    return zip.write();
}

namespace
{

// Content types a package declares: defaults by extension and overrides by part name,
// both compared without regard to case as packages name them.
struct ContentTypes {
    QHash<QString, QString> defaults;
    QHash<QString, QString> overrides;

    QString of(const QString& part) const
    {
        const auto override = overrides.constFind(part.toLower());
        if (override != overrides.cend())
            return *override;
        const qsizetype dot = part.lastIndexOf(u'.');
        const qsizetype slash = part.lastIndexOf(u'/');
        if (dot <= slash)
            return {};
        return defaults.value(part.mid(dot + 1).toLower());
    }
};

bool isXmlContentType(const QString& type)
{
    return type.endsWith(QLatin1String("+xml")) || type == QLatin1String("application/xml") ||
           type == QLatin1String("text/xml");
}

bool hasXmlName(const QString& name)
{
    return name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String(".rels"), Qt::CaseInsensitive);
}

// Whose package is checked: an upload's parts are read within the size limit; a fill's
// own output may grow past it with long values, and is no bomb.
enum class Package { uploaded, filled };

// Reads a part that must be well-formed XML, giving each element's attributes to onElement.
// The reason it is not, or nothing.
template <typename OnElement>
std::optional<QString> readXmlPart(const ZipArchive& zip, const QString& name, Package package,
                                   OnElement&& onElement)
{
    const QByteArray xml =
        package == Package::uploaded ? detail::readPart(zip, name) : zip.entry(name);
    // Fed in pieces: given a whole part at once the reader copies its growing text buffer
    // over and over inside one long text element, and a 20 MB element took twice as long
    // per megabyte as a 1 MB one.
    constexpr qsizetype kPiece = 64 * 1024;
    QXmlStreamReader reader;
    qsizetype fed = 0;
    for (;;) {
        while (!reader.atEnd()) {
            if (reader.readNext() == QXmlStreamReader::StartElement)
                onElement(reader.name(), reader.attributes());
        }
        if (reader.error() != QXmlStreamReader::PrematureEndOfDocumentError || fed >= xml.size())
            break;
        reader.addData(xml.mid(fed, kPiece));
        fed += kPiece;
    }
    if (!reader.hasError())
        return std::nullopt;
    return QStringLiteral("phần %1 không phải XML hợp lệ (dòng %2, cột %3)")
        .arg(name)
        .arg(reader.lineNumber())
        .arg(reader.columnNumber());
}

// The part a relationships part speaks for: "word/_rels/document.xml.rels" for
// "word/document.xml", the package itself (empty) for "_rels/.rels"; nothing for a name
// that is no relationships part.
std::optional<QString> sourceOfRelationships(const QString& relsName)
{
    if (!relsName.endsWith(QLatin1String(".rels"), Qt::CaseInsensitive))
        return std::nullopt;
    const qsizetype slash = relsName.lastIndexOf(u'/');
    const QString folder = relsName.left(slash + 1);
    if (!folder.endsWith(QLatin1String("_rels/"), Qt::CaseInsensitive))
        return std::nullopt;
    return folder.left(folder.size() - 6) + relsName.mid(slash + 1).chopped(5);
}

// A relationship's target as a part name: relative to the folder of its source, or from
// the package root when it begins with "/"; fragment dropped.
QString resolveTarget(const QString& source, const QString& target)
{
    const QString path =
        target.left(target.indexOf(u'#') < 0 ? target.size() : target.indexOf(u'#'));
    if (path.startsWith(u'/'))
        return QDir::cleanPath(path.mid(1));
    const qsizetype slash = source.lastIndexOf(u'/');
    return QDir::cleanPath(source.left(slash + 1) + path);
}

// Why a package would not open as a word-processing document, or nothing: every XML part
// must be well-formed, every internal relationship must reach a part of the package, and
// the main document must be declared as one. A reader meets these before anything else;
// a package failing one is refused whole by Word, LibreOffice and python-docx alike.
std::optional<QString> packageProblem(const ZipArchive& zip, Package package)
{
    const QStringList names = zip.names();
    QSet<QString> present;
    for (const QString& name : names)
        if (!detail::isDirectoryEntry(name))
            present.insert(name.toLower());

    ContentTypes types;
    if (!zip.contains(kTypesName))
        return QStringLiteral("thiếu phần %1 (kiểu nội dung của các phần)").arg(kTypesName);
    if (auto problem = readXmlPart(
            zip, kTypesName, package, [&](QStringView element, const QXmlStreamAttributes& a) {
                if (element == u"Default")
                    types.defaults.insert(a.value(QLatin1String("Extension")).toString().toLower(),
                                          a.value(QLatin1String("ContentType")).toString());
                else if (element == u"Override")
                    types.overrides.insert(
                        a.value(QLatin1String("PartName")).toString().mid(1).toLower(),
                        a.value(QLatin1String("ContentType")).toString());
            }))
        return problem;

    QList<QPair<QString, QString>> relationships; // relationships part, target part
    QString mainTarget;
    for (const QString& name : names) {
        if (name == kTypesName || detail::isDirectoryEntry(name) ||
            !(hasXmlName(name) || isXmlContentType(types.of(name))))
            continue;
        const std::optional<QString> source = sourceOfRelationships(name);
        // Relationships of a part the package lacks speak for nothing.
        const bool followed = source && (source->isEmpty() || present.contains(source->toLower()));
        auto problem = readXmlPart(
            zip, name, package, [&](QStringView element, const QXmlStreamAttributes& a) {
                if (!followed || element != u"Relationship" ||
                    a.value(QLatin1String("TargetMode")) == u"External")
                    return;
                const QString target =
                    resolveTarget(*source, a.value(QLatin1String("Target")).toString());
                relationships.append({name, target});
                if (source->isEmpty() &&
                    a.value(QLatin1String("Type")).endsWith(u"/officeDocument"))
                    mainTarget = target;
            });
        if (problem)
            return problem;
    }
    for (const auto& [rels, target] : relationships) {
        // Names with escapes are stored escaped by some writers and plain by others.
        if (!present.contains(target.toLower()) &&
            !present.contains(QUrl::fromPercentEncoding(target.toUtf8()).toLower()))
            return QStringLiteral("phần %1 trỏ tới %2, phần này không có trong tệp")
                .arg(rels, target);
    }
    if (mainTarget.compare(kMainPart, Qt::CaseInsensitive) != 0)
        return QStringLiteral("quan hệ của gói không chỉ tới %1 là văn bản chính").arg(kMainPart);
    const QString mainType = types.of(kMainPart);
    if (!mainType.endsWith(QLatin1String(".main+xml")) ||
        !(mainType.contains(QLatin1String("wordprocessingml")) ||
          mainType.contains(QLatin1String("ms-word"))))
        return QStringLiteral("phần %1 không được khai báo kiểu nội dung của văn bản Word trong %2")
            .arg(kMainPart, kTypesName);
    return std::nullopt;
}

} // namespace

void checkTemplate(const QByteArray& templateBytes)
{
    const ZipArchive zip = ZipArchive::read(templateBytes);
    // No main document at all: not a word-processing package, which the library refuses
    // in its own words when it stores one.
    if (!zip.contains(kMainPart))
        return;
    if (const auto problem = packageProblem(zip, Package::uploaded))
        throw DocxError(QStringLiteral("Mẫu DOCX không hợp lệ: ") + *problem);
    const QStringList keys = extractPlaceholders(templateBytes);
    extractDocumentFlow(templateBytes);
    // Every key filled, over two lines, and every picture slot given a picture: the
    // fill's every path is taken once, and what it makes must open as the template did.
    OrderedValues values;
    OrderedImages images;
    QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108020000"
                                         "00907753de");
    for (const QString& key : keys) {
        values.append({key, QStringLiteral("Thử\nthử")});
        if (key.startsWith(QLatin1String("Anh")))
            images.append({key, png});
    }
    if (const auto problem = packageProblem(
            ZipArchive::read(fillTemplate(templateBytes, values, images)), Package::filled))
        throw DocxError(QStringLiteral("Mẫu DOCX không hợp lệ: văn bản điền thử từ mẫu bị hỏng, ") +
                        *problem);
}

QString safeFilename(const QString& title)
{
    static const QRegularExpression unsafeRun(QStringLiteral("[^\\p{L}\\p{N}_-]+"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    const QString fallback = QStringLiteral("ban_ghi");
    QString s = trimWhite(title).isEmpty() ? fallback : title;
    s.replace(unsafeRun, QStringLiteral("_"));
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && s.at(begin) == QLatin1Char('_'))
        ++begin;
    while (end > begin && s.at(end - 1) == QLatin1Char('_'))
        --end;
    s = s.mid(begin, end - begin);
    return s.isEmpty() ? fallback : s;
}

} // namespace velmora::docx
