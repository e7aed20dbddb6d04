#pragma once

#include "services/pdf_page_renderer.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace velmora
{

class DocumentPrintPreview;

// What the print preview decides: converting the filled document to its pages off this
// thread, the PDF kept in a file in a private folder that lives as long as the preview (it
// holds personal data) and rendered page by page by our own renderer, the page count, the
// page sizes at the zoom, the zoom steps and fitting the width, and every text shown,
// errors in Vietnamese.
class PrintPreviewViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QByteArray docxBytes READ docxBytes WRITE setDocxBytes NOTIFY docxBytesChanged)
    Q_PROPERTY(
        QString documentTitle READ documentTitle WRITE setDocumentTitle NOTIFY documentTitleChanged)
    Q_PROPERTY(bool converting READ isConverting NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    // The private PDF file; empty until the conversion has ended.
    Q_PROPERTY(QUrl pdfUrl READ pdfUrl NOTIFY pdfUrlChanged)
    // Draws the pages (PdfPageImage items take it as their renderer).
    Q_PROPERTY(QObject* renderer READ renderer CONSTANT)
    // Each page's size in pixels at the zoom, and the widest of them.
    Q_PROPERTY(QVariantList pageSizes READ pageSizes NOTIFY pageSizesChanged)
    Q_PROPERTY(qreal widestPage READ widestPage NOTIFY pageSizesChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY stateChanged)
    Q_PROPERTY(QString pageCountText READ pageCountText NOTIFY stateChanged)
    Q_PROPERTY(bool showsPages READ showsPages NOTIFY stateChanged)
    Q_PROPERTY(qreal zoom READ zoom NOTIFY zoomChanged)
    Q_PROPERTY(QString zoomText READ zoomText NOTIFY zoomChanged)
    Q_PROPERTY(bool canZoomIn READ canZoomIn NOTIFY zoomChanged)
    Q_PROPERTY(bool canZoomOut READ canZoomOut NOTIFY zoomChanged)

public:
    static inline const QString convertingText = QStringLiteral("Đang dựng bản in…");
    static inline const QString unreadablePdfText = QStringLiteral("Không mở được bản in.");
    static inline const QString noDocumentText = QStringLiteral("Chưa có văn bản để xem bản in.");
    // At 100 % a page is as large as printed on a screen of 96 pixels per inch.
    static constexpr qreal pixelsPerPoint = 96.0 / 72.0;

    // Built by QML: the installed converter (LibreOffice unless a test installed another).
    explicit PrintPreviewViewModel(QObject* parent = nullptr);
    // Tests bring their own converter and the folder the private PDF goes in.
    PrintPreviewViewModel(DocumentPrintPreview& preview, const QString& tempRoot,
                          QObject* parent = nullptr);
    ~PrintPreviewViewModel() override;

    QByteArray docxBytes() const { return docxBytes_; }
    void setDocxBytes(const QByteArray& bytes);
    QString documentTitle() const { return documentTitle_; }
    void setDocumentTitle(const QString& title);
    bool isConverting() const { return converting_; }
    QString errorText() const { return errorText_; }
    QUrl pdfUrl() const { return pdfUrl_; }
    QObject* renderer() { return &renderer_; }
    PdfPageRenderer& pageRenderer() { return renderer_; }
    QVariantList pageSizes() const;
    qreal widestPage() const;
    int pageCount() const { return pageCount_; }
    QString pageCountText() const;
    bool showsPages() const { return pageCount_ > 0 && errorText_.isEmpty(); }
    qreal zoom() const { return zoom_; }
    QString zoomText() const;
    bool canZoomIn() const;
    bool canZoomOut() const;

    // Converts the document (again, for "Thử lại").
    Q_INVOKABLE void start();
    Q_INVOKABLE void zoomIn();
    Q_INVOKABLE void zoomOut();
    Q_INVOKABLE void resetZoom();
    // The zoom at which the widest page fills a view this wide (less its margins), within
    // the zoom's bounds.
    Q_INVOKABLE void fitWidth(qreal viewWidth);
    // The page the reader looks at: its neighbours render first.
    Q_INVOKABLE void setCurrentPage(int page);
    // "Trang 2/5" for a zero-based page index.
    Q_INVOKABLE QString pageText(int page) const;

signals:
    void docxBytesChanged();
    void documentTitleChanged();
    void stateChanged();
    void pdfUrlChanged();
    void zoomChanged();
    void pageSizesChanged();

private:
    // The widest page of the document in points; 0 with none.
    qreal widestPagePoints() const;
    // The renderer opened the PDF with this many pages, or could not.
    void documentLoaded(int pages);
    void documentFailed();
    void fail(const QString& text);
    void removePdf();
    void setZoom(qreal zoom);

    DocumentPrintPreview& preview_;
    PdfPageRenderer renderer_;
    QString tempRoot_;
    QByteArray docxBytes_;
    QString documentTitle_;
    bool converting_ = false;
    QString errorText_;
    QUrl pdfUrl_;
    std::unique_ptr<QTemporaryDir> pdfFolder_;
    int pageCount_ = 0;
    qreal zoom_ = 1.0;
    // Tells the answer of the latest conversion from one a retry has replaced.
    int attempt_ = 0;
};

} // namespace velmora
