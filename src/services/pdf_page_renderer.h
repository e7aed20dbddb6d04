#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <memory>

namespace velmora
{

struct PdfRenderState;

// Renders the pages of one PDF on the thread pool, one page at a time, the page nearest to
// where the reader is looking first. The document belongs to state shared with the render
// work: whoever lets go of it last deletes it, so closing the preview neither waits for a
// render nor takes the document away from one still running. Only pages someone asked for
// and has not released are rendered; nothing is kept here once delivered.
class PdfPageRenderer : public QObject
{
    Q_OBJECT

public:
    explicit PdfPageRenderer(QObject* parent = nullptr);
    ~PdfPageRenderer() override;

    // Opens the PDF file, replacing the document shown before (its pending renders are
    // dropped): opened() or failed() follows.
    void open(const QString& path);
    // Drops the document and every pending render.
    void close();

    int pageCount() const { return pageSizes_.size(); }
    // In points (1/72 inch); empty for a page that does not exist.
    QSizeF pagePointSize(int page) const { return pageSizes_.value(page); }
    QList<QSizeF> pagePointSizes() const { return pageSizes_; }

    // Asks for the page drawn at this many pixels: rendered() follows unless the page is
    // released first. A newer ask for the same page replaces one still waiting.
    Q_INVOKABLE void request(int page, QSize pixels);
    // The page is no longer shown: its waiting render is dropped.
    Q_INVOKABLE void release(int page);
    // The page the reader is looking at; waiting pages nearest to it are rendered first.
    void setFocusPage(int page);

    // How many renders wait (not counting one running); for tests.
    int pendingCount() const;

signals:
    void opened(int pageCount);
    void failed();
    void rendered(int page, const QImage& image);

private:
    static void work(std::shared_ptr<PdfRenderState> state);
    void deliverOpened(int generation, const QList<QSizeF>& sizes, bool ok);
    void deliverRendered(int generation, int page, const QImage& image);
    void startWork();

    std::shared_ptr<PdfRenderState> state_;
    QList<QSizeF> pageSizes_;
};

} // namespace velmora
