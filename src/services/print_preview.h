#pragma once

#include "data/errors.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <chrono>

namespace velmora
{

// A document that could not be turned into its printed pages; the text is for the user.
class PrintPreviewError : public VelmoraError
{
public:
    using VelmoraError::VelmoraError;
};

// Turns a filled DOCX into the pages it prints as (PDF bytes), so the officer sees
// headers, footers, tables and pictures as the printer will. Fails with
// PrintPreviewError.
class DocumentPrintPreview
{
public:
    virtual ~DocumentPrintPreview() = default;
    virtual QFuture<QByteArray> toPdf(const QByteArray& docx) = 0;

    // The installed converter; LibreOffice found through PATH when none was installed.
    static DocumentPrintPreview& instance();
    static void installInstance(DocumentPrintPreview* preview);
};

// Shown instead of the pages when no LibreOffice is installed: the preview is an extra,
// documents are still made and saved without it.
inline const QString printPreviewUnavailableText = QStringLiteral(
    "Máy này chưa cài LibreOffice nên chưa xem được bản in. Hãy cài LibreOffice rồi thử lại; "
    "văn bản vẫn tạo và lưu được như thường.");

struct LibreOfficeOptions {
    // The converter to run; empty means soffice, else libreoffice, found through PATH.
    QString program;
    // A conversion that takes longer is killed with everything it started.
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
    // Where the private working folder of each conversion is made; empty means the
    // system's temporary folder.
    QString tempRoot;
};

// LibreOffice headless, one process and one fresh profile per conversion (so a copy the
// user has open is neither used nor disturbed). The document, the profile and the PDF live
// in a folder only the owner can read and are deleted when the conversion ends, whatever
// its outcome: they hold personal data.
class LibreOfficePrintPreview : public DocumentPrintPreview
{
public:
    explicit LibreOfficePrintPreview(LibreOfficeOptions options = {});

    // Runs the conversion on the thread pool.
    QFuture<QByteArray> toPdf(const QByteArray& docx) override;

    // The conversion itself, blocking the calling thread.
    static QByteArray convert(const QByteArray& docx, const LibreOfficeOptions& options);
    // soffice or libreoffice through PATH; empty when neither is there.
    static QString findProgram();

private:
    LibreOfficeOptions options_;
};

} // namespace velmora
