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
// fill: its parts are readable, well-formed XML within the size limit, it can be analysed,
// and filling every key gives parts that are still well-formed. Throws ZipError or
// DocxError with the reason.
void checkTemplate(const QByteArray& templateBytes);

// A file-name-safe form of a document title.
QString safeFilename(const QString& title);

} // namespace velmora::docx
