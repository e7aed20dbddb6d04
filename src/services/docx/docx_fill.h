#pragma once

#include "data/errors.h"
#include "services/zip_archive.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace velmora::docx
{

using OrderedValues = QList<QPair<QString, QString>>;    // insertion-ordered key -> value
using OrderedImages = QList<QPair<QString, QByteArray>>; // insertion-ordered key -> image bytes

// A template part that cannot be processed (invalid UTF-8 and other template faults);
// ZIP faults are velmora::ZipError.
class DocxError : public velmora::VelmoraError
{
public:
    using VelmoraError::VelmoraError;
};

// Fills «key» placeholders in the document, its headers and footers, and puts pictures
// in place of «key» image placeholders. Pure and thread-safe (callable through
// QtConcurrent::run). Throws ZipError / DocxError; nothing is produced half-way.
QByteArray fillTemplate(const QByteArray& templateBytes, const OrderedValues& values,
                        const OrderedImages& images = {});

// Whether a template can be used at all, asked once when it is added rather than at every
// fill: every XML part of the package is readable, well-formed XML within the size limit,
// every relationship reaches a part of the package, the main document is declared as
// one, it can be analysed, and what filling every key makes passes the same checks.
// Throws ZipError or DocxError with the reason. A package without word/document.xml is
// left to the library, which refuses it in its own words.
void checkTemplate(const QByteArray& templateBytes);

// A file-name-safe form of a document title.
QString safeFilename(const QString& title);

} // namespace velmora::docx
