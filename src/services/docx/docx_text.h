#pragma once

// Helpers shared by the DOCX filler and the template analysis; not part of their API.

#include "services/zip_archive.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QRegularExpression>
#include <QString>
#include <QStringView>
#include <optional>

namespace velmora::docx::detail
{

// Strict UTF-8: any invalid or truncated sequence gives nothing. A leading byte-order
// mark is kept as U+FEFF so that re-encoding gives the part back byte for byte.
std::optional<QString> decodeUtf8Strict(const QByteArray& bytes);

// White space as the templates' authors meant it: Unicode white space plus U+FEFF.
bool isWhite(QChar c);
QString trimWhite(QStringView text);

// Directory entries of a package are names ending in "/".
bool isDirectoryEntry(const QString& name);

// Largest inflated size of a part we edit or analyse. Official-record templates are some
// hundred kB of XML; far more is a package built to exhaust memory, and one is refused
// before it is inflated further.
constexpr qint64 kMaxPartBytes = 24LL * 1024 * 1024;

// The part's bytes, refused with a message the user can act on past kMaxPartBytes.
// Throws ZipError for a damaged entry and DocxError for one that is too large.
QByteArray readPart(const velmora::ZipArchive& zip, const QString& name);

// Shared compiled patterns (thread-safe to use once built).
const QRegularExpression& tagPattern(); // any markup tag

// Where an element of the given name lies: from "<name" to past its end tag. A
// self-closed element has no content (contentStart == contentEnd == end).
struct ElementSpan {
    qsizetype start = 0;
    qsizetype contentStart = 0;
    qsizetype contentEnd = 0;
    qsizetype end = 0;
    bool selfClosed() const { return contentStart == end; }
};

// The next element named `name` (e.g. "w:p", not "w:pPr") starting at or after `from`.
// An open tag with no end tag after it ends the search: none further can be complete. The
// end tag is the first one after the open tag, as a shortest match gives. One scan forward,
// never back, so a walk over a part is linear whatever its markup.
std::optional<ElementSpan> nextElement(QStringView text, QLatin1StringView name, qsizetype from);

// Calls edit(span) for each element `name` in text, in order and each once, and puts what
// it returns in the element's place; nothing keeps the element as it is. True when
// anything changed.
template <typename Edit> bool editElements(QString& text, QLatin1StringView name, Edit&& edit)
{
    QString out;
    qsizetype last = 0;
    qsizetype from = 0;
    bool changed = false;
    while (const std::optional<ElementSpan> span = nextElement(text, name, from)) {
        from = span->end;
        const std::optional<QStringView> replacement = edit(*span);
        if (!replacement)
            continue;
        if (!changed) {
            out.reserve(text.size());
            changed = true;
        }
        out.append(QStringView(text).mid(last, span->start - last));
        out.append(*replacement);
        last = span->end;
    }
    if (!changed)
        return false;
    out.append(QStringView(text).mid(last));
    text = std::move(out);
    return true;
}

// Cuts out every element `name` for which remove(span) says so.
template <typename Remove>
bool removeElements(QString& text, QLatin1StringView name, Remove&& remove)
{
    return editElements(text, name, [&](const ElementSpan& span) -> std::optional<QStringView> {
        if (remove(span))
            return QStringView();
        return std::nullopt;
    });
}

// Calls fn(match) for each match of re in text and splices in what it returns into out,
// whose storage callers may keep from call to call; a match for which fn returns nothing
// stays as it is. out is left alone (and false returned) when nothing is replaced: parts
// are large, and most passes leave most of them untouched.
template <typename Fn>
bool replaceEachInto(QString& out, const QString& text, const QRegularExpression& re, Fn&& fn)
{
    bool changed = false;
    qsizetype last = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        std::optional<QString> replacement = fn(m);
        if (!replacement)
            continue;
        if (!changed) {
            out.resize(0);
            out.reserve(text.size() + text.size() / 8);
            changed = true;
        }
        out.append(QStringView(text).mid(last, m.capturedStart() - last));
        out.append(*replacement);
        last = m.capturedEnd();
    }
    if (changed)
        out.append(QStringView(text).mid(last));
    return changed;
}

// The same, giving the new text (text itself when nothing changes).
template <typename Fn>
QString replaceEach(const QString& text, const QRegularExpression& re, Fn&& fn)
{
    QString out;
    return replaceEachInto(out, text, re, std::forward<Fn>(fn)) ? out : text;
}

} // namespace velmora::docx::detail
