#pragma once

// Helpers shared by the DOCX filler and the template analysis; not part of their API.

#include <QByteArray>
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

// Shared compiled patterns (thread-safe to use once built).
const QRegularExpression& tagPattern();       // any markup tag
const QRegularExpression& instrTextPattern(); // a field instruction with its content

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
