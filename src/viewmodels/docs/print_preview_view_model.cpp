/*
 * Turns DOCX bytes into a PDF in a temporary folder and hands it to the page renderer, while
 * keeping the zoom and the texts shown. start() clears the last result and converts; its
 * continuation writes the file and opens it, and the renderer's signals end the run in
 * documentLoaded() or documentFailed(). Failures on the way go through fail(), which also removes
 * the folder. converting_ stays true from start() until one of these ends, and page sizes are
 * given only once a page count is in.
 */
#include "print_preview_view_model.h"
#include "viewmodels/error_text.h"

#include "services/print_preview.h"
#include "services/small_file.h"

#include <QDir>
#include <QFuture>
#include <algorithm>
#include <array>
#include <cmath>

namespace velmora
{

namespace
{

// Must stay in ascending order: zoomIn() and zoomOut() take the first step past the zoom, and the
// two ends serve as its bounds.
constexpr std::array<qreal, 8> zoomSteps{0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 2.5, 3.0};

QString failureText(const std::exception& error)
{
    // exceptionText() takes the real error out of Qt's wrapper; userErrorText() then explains the
    // system messages it knows.
    return userErrorText(exceptionText(error));
}

} // namespace

PrintPreviewViewModel::PrintPreviewViewModel(QObject* parent)
    : PrintPreviewViewModel(DocumentPrintPreview::instance(), QDir::tempPath(), parent)
{
}

PrintPreviewViewModel::PrintPreviewViewModel(DocumentPrintPreview& preview, const QString& tempRoot,
                                             QObject* parent)
    : QObject(parent), preview_(preview), tempRoot_(tempRoot)
{
    connect(&renderer_, &PdfPageRenderer::opened, this, &PrintPreviewViewModel::documentLoaded);
    connect(&renderer_, &PdfPageRenderer::failed, this, &PrintPreviewViewModel::documentFailed);
}

PrintPreviewViewModel::~PrintPreviewViewModel()
{
    // The renderer may still be reading the file: it keeps it open, so removing the folder
    // takes nothing from under it.
    removePdf();
}

// Only stores the bytes; nothing is converted until start() is called.
void PrintPreviewViewModel::setDocxBytes(const QByteArray& bytes)
{
    if (bytes == docxBytes_)
        return;
    docxBytes_ = bytes;
    emit docxBytesChanged();
}

void PrintPreviewViewModel::setDocumentTitle(const QString& title)
{
    if (title == documentTitle_)
        return;
    documentTitle_ = title;
    emit documentTitleChanged();
}

QString PrintPreviewViewModel::pageCountText() const
{
    return pageCount_ > 0 ? QStringLiteral("%1 trang").arg(pageCount_) : QString();
}

QString PrintPreviewViewModel::pageText(int page) const
{
    if (pageCount_ <= 0)
        return QString();
    // An index out of range is held to the nearest page: with 5 pages, 7 gives "Trang 5/5" and -1
    // gives "Trang 1/5".
    return QStringLiteral("Trang %1/%2").arg(qBound(0, page, pageCount_ - 1) + 1).arg(pageCount_);
}

QString PrintPreviewViewModel::zoomText() const
{
    return QStringLiteral("%1 %").arg(qRound(zoom_ * 100));
}

bool PrintPreviewViewModel::canZoomIn() const
{
    return zoom_ < zoomSteps.back();
}

bool PrintPreviewViewModel::canZoomOut() const
{
    return zoom_ > zoomSteps.front();
}

void PrintPreviewViewModel::setZoom(qreal zoom)
{
    if (qFuzzyCompare(zoom, zoom_))
        return;
    zoom_ = zoom;
    emit zoomChanged();
    // The sizes are computed from the zoom on each read, so bindings to them must be told as well.
    emit pageSizesChanged();
}

QVariantList PrintPreviewViewModel::pageSizes() const
{
    QVariantList sizes;
    if (!showsPages())
        return sizes;
    // A page of 595 x 842 points at zoom 1.0 is 793.33 x 1122.67 pixels, rounded to 793 x 1123.
    for (const QSizeF& points : renderer_.pagePointSizes())
        sizes.append(QSizeF(std::round(points.width() * pixelsPerPoint * zoom_),
                            std::round(points.height() * pixelsPerPoint * zoom_)));
    return sizes;
}

qreal PrintPreviewViewModel::widestPagePoints() const
{
    qreal widest = 0;
    for (const QSizeF& points : renderer_.pagePointSizes())
        widest = std::max(widest, points.width());
    return widest;
}

qreal PrintPreviewViewModel::widestPage() const
{
    return showsPages() ? std::round(widestPagePoints() * pixelsPerPoint * zoom_) : 0;
}

void PrintPreviewViewModel::fitWidth(qreal viewWidth)
{
    // Room for the page's margin and shadow on both sides.
    constexpr qreal margins = 48;
    const qreal widest = widestPagePoints();
    if (widest <= 0 || viewWidth <= margins)
        return;
    const qreal fit = (viewWidth - margins) / (widest * pixelsPerPoint);
    // Rounded down to a whole percent so that the page doesn't outgrow the room: a view of 900 and
    // a page of 595 points give 852 / 793.33 = 1.0739, so 1.07. The clamp can still leave a page
    // wider than a very narrow view.
    setZoom(std::clamp(std::floor(fit * 100) / 100, zoomSteps.front(), zoomSteps.back()));
}

void PrintPreviewViewModel::setCurrentPage(int page)
{
    renderer_.setFocusPage(page);
}

void PrintPreviewViewModel::zoomIn()
{
    for (qreal step : zoomSteps) {
        // The zoom may lie between steps after fitWidth(): from 1.07 this goes to 1.25, and
        // zoomOut() to 1.0. The small margin keeps a zoom that equals a step from matching it
        // again through rounding.
        if (step > zoom_ + 1e-6) {
            setZoom(step);
            return;
        }
    }
}

void PrintPreviewViewModel::zoomOut()
{
    for (auto step = zoomSteps.rbegin(); step != zoomSteps.rend(); ++step) {
        if (*step < zoom_ - 1e-6) {
            setZoom(*step);
            return;
        }
    }
}

void PrintPreviewViewModel::resetZoom()
{
    setZoom(1.0);
}

void PrintPreviewViewModel::removePdf()
{
    // Closed first, so the renderer lets go of the document before its folder is removed.
    renderer_.close();
    pdfFolder_.reset(); // removes the folder and the PDF in it
}

void PrintPreviewViewModel::fail(const QString& text)
{
    removePdf();
    // From here on, a late signal from the renderer is ignored, so it can't replace this error.
    converting_ = false;
    errorText_ = text;
    pageCount_ = 0;
    emit stateChanged();
    emit pageSizesChanged();
}

void PrintPreviewViewModel::start()
{
    // Captured by the continuation below: if start() runs again meanwhile, the numbers differ and
    // the older answer is dropped.
    const int attempt = ++attempt_;
    removePdf();
    if (!pdfUrl_.isEmpty()) {
        pdfUrl_.clear();
        emit pdfUrlChanged();
    }
    pageCount_ = 0;
    errorText_.clear();
    emit pageSizesChanged();
    if (docxBytes_.isEmpty()) {
        fail(noDocumentText);
        return;
    }
    converting_ = true;
    emit stateChanged();
    // Passing this runs the continuation on the view-model's thread, and not at all once it is
    // destroyed. Taking the future rather than its value lets a failed conversion arrive here too.
    preview_.toPdf(docxBytes_).then(this, [this, attempt](QFuture<QByteArray> converted) {
        if (attempt != attempt_)
            return;
        QByteArray pdf;
        try {
            // Rethrows whatever the conversion threw.
            pdf = converted.result();
        } catch (const std::exception& error) {
            fail(failureText(error));
            return;
        }
        // The renderer reads a file: a folder of the owner's alone, removed when the
        // preview closes (pages are rendered from the file as they are shown).
        auto folder = std::make_unique<QTemporaryDir>(
            QDir(tempRoot_).filePath(QStringLiteral("velmora-xem-in-XXXXXX")));
        const QString path = folder->filePath(QStringLiteral("ban_in.pdf"));
        // Checked before the PDF is written, so its contents never lie in a folder that couldn't
        // be made private.
        if (!folder->isValid() || !makePrivateFolder(folder->path())) {
            fail(QStringLiteral("Không tạo được thư mục tạm để xem bản in."));
            return;
        }
        const QString written = writeFileAtomically(path, pdf);
        // An empty text means the write succeeded; otherwise it is the reason, shown after our own
        // words.
        if (!written.isEmpty()) {
            fail(QStringLiteral("Không ghi được file tạm để xem bản in: ") + written);
            return;
        }
        // Until this move the folder belongs to the local pointer, so the early returns above
        // delete it.
        pdfFolder_ = std::move(folder);
        // Set before open(), since documentLoaded() and documentFailed() ignore signals while the
        // URL is empty.
        pdfUrl_ = QUrl::fromLocalFile(path);
        emit pdfUrlChanged();
        renderer_.open(path);
    });
}

void PrintPreviewViewModel::documentLoaded(int pages)
{
    // start() empties the URL, so a signal of the previous document that arrives during a new
    // conversion stops here.
    if (!converting_ || pdfUrl_.isEmpty())
        return;
    if (pages <= 0) {
        fail(QStringLiteral("Bản in không có trang nào."));
        return;
    }
    // Both values change before any signal, so a handler never sees the conversion ended with the
    // count still 0.
    converting_ = false;
    pageCount_ = pages;
    emit stateChanged();
    emit pageSizesChanged();
}

void PrintPreviewViewModel::documentFailed()
{
    if (!converting_ || pdfUrl_.isEmpty())
        return;
    fail(unreadablePdfText);
}

} // namespace velmora
