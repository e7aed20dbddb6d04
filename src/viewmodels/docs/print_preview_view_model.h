#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace velmora
{

class DocumentPrintPreview;

// What the print preview decides: converting the filled document to its pages off this
// thread, the PDF handed to the page view through a file in a private folder that lives
// as long as the preview (it holds personal data), the page count, the zoom steps and
// every text shown, errors in Vietnamese.
class PrintPreviewViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QByteArray docxBytes READ docxBytes WRITE setDocxBytes NOTIFY docxBytesChanged)
    Q_PROPERTY(
        QString documentTitle READ documentTitle WRITE setDocumentTitle NOTIFY documentTitleChanged)
    Q_PROPERTY(bool converting READ isConverting NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    // The PDF for the page view to open; empty until the conversion has ended. It keeps
    // its value while the view opens it (the view's answer must not re-trigger its load).
    Q_PROPERTY(QUrl pdfUrl READ pdfUrl NOTIFY pdfUrlChanged)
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
    int pageCount() const { return pageCount_; }
    QString pageCountText() const;
    bool showsPages() const { return pageCount_ > 0 && errorText_.isEmpty(); }
    qreal zoom() const { return zoom_; }
    QString zoomText() const;
    bool canZoomIn() const;
    bool canZoomOut() const;

    // Converts the document (again, for "Thử lại").
    Q_INVOKABLE void start();
    // The page view opened the PDF: pages is its page count.
    Q_INVOKABLE void documentLoaded(int pages);
    // The page view could not open the PDF.
    Q_INVOKABLE void documentFailed();
    // The page view's document status (the PDF module's Ready and Error, by value):
    // decided here, since enum comparisons of that module's types compile wrongly in QML.
    Q_INVOKABLE void documentStatusChanged(int status, int pages);
    Q_INVOKABLE void zoomIn();
    Q_INVOKABLE void zoomOut();
    Q_INVOKABLE void resetZoom();
    // "Trang 2/5" for a zero-based page index.
    Q_INVOKABLE QString pageText(int page) const;

signals:
    void docxBytesChanged();
    void documentTitleChanged();
    void stateChanged();
    void pdfUrlChanged();
    void zoomChanged();

private:
    void fail(const QString& text);
    void removePdf();
    void setZoom(qreal zoom);

    DocumentPrintPreview& preview_;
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
