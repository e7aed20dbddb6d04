/*
 * Reads package parts into bounded byte arrays, decodes them to text and locates elements by
 * scanning that text, without building an XML tree. Bytes from readPart can go through
 * decodeUtf8Strict before nextElement walks the result by offsets. The only state kept between
 * calls is the compiled pattern in tagPattern.
 */
#include "docx_text.h"

#include "docx_fill.h"
#include "services/zip_archive.h"

#include <QStringDecoder>

namespace velmora::docx::detail
{

std::optional<QString> decodeUtf8Strict(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of holding it for a later
    // call; ConvertInitialBom keeps a leading BOM as U+FEFF, which isWhite accepts.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    // Assigning to QString runs the conversion, so hasError must come after it.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool isWhite(QChar c)
{
    return c.isSpace() || c.unicode() == 0xFEFF;
}

QString trimWhite(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhite(text.at(begin)))
        ++begin;
    while (end > begin && isWhite(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin).toString();
}

bool isDirectoryEntry(const QString& name)
{
    return name.endsWith(QLatin1Char('/'));
}

const QRegularExpression& tagPattern()
{
    static const QRegularExpression re(QStringLiteral("<[^>]+>"));
    return re;
}

QByteArray readPart(const velmora::ZipArchive& zip, const QString& name)
{
    const std::unique_ptr<velmora::ZipEntryStream> stream = zip.stream(name);
    QByteArray bytes;
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = stream->read(buffer, sizeof buffer);
        if (n <= 0)
            break;
        // Checked against the bytes actually unpacked, before appending; a part of exactly
        // kMaxPartBytes passes.
        if (bytes.size() + n > kMaxPartBytes)
            throw DocxError(QStringLiteral("Mẫu DOCX quá lớn: phần %1 vượt quá %2 MB khi giải "
                                           "nén, không phải một mẫu biên bản thông thường")
                                .arg(name)
                                .arg(kMaxPartBytes / (1024 * 1024)));
        bytes.append(buffer, qsizetype(n));
    }
    // A read of zero or less ends the loop on failure as well as at the end, so this keeps a
    // truncated part from being returned.
    stream->throwIfFailed();
    return bytes;
}

// Offsets index the whole text, not from. For "<w:p>ab</w:p>" and "w:p", start is 0, contentStart
// 5, contentEnd 7 and end 13. The first matching close tag ends the span; nesting is not counted.
std::optional<ElementSpan> nextElement(QStringView text, QLatin1StringView name, qsizetype from)
{
    for (;;) {
        const qsizetype lt = text.indexOf(name, from);
        if (lt < 0)
            return std::nullopt;
        const qsizetype afterName = lt + name.size();
        // The name must be a whole tag name: "<w:p" opens neither "<w:pPr" nor "</w:p".
        if (lt == 0 || text.at(lt - 1) != u'<' || afterName >= text.size()) {
            from = afterName;
            continue;
        }
        const QChar next = text.at(afterName);
        if (next != u'>' && next != u'/' && !next.isSpace()) {
            from = afterName;
            continue;
        }
        const qsizetype tagEnd = text.indexOf(u'>', afterName);
        if (tagEnd < 0)
            return std::nullopt;
        ElementSpan span;
        span.start = lt - 1;
        if (text.at(tagEnd - 1) == u'/') {
            // A self-closing element has empty content placed just past its tag.
            span.contentStart = span.contentEnd = span.end = tagEnd + 1;
            return span;
        }
        span.contentStart = tagEnd + 1;
        // "</" + name + ">" without building a string per call.
        qsizetype close = span.contentStart;
        for (;;) {
            close = text.indexOf(name, close);
            if (close < 0)
                return std::nullopt;
            const qsizetype closeEnd = close + name.size();
            if (close >= 2 && text.at(close - 1) == u'/' && text.at(close - 2) == u'<' &&
                closeEnd < text.size() && text.at(closeEnd) == u'>') {
                span.contentEnd = close - 2;
                span.end = closeEnd + 1;
                return span;
            }
            close = closeEnd;
        }
    }
}

} // namespace velmora::docx::detail
