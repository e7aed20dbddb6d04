#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace velmora
{

class PdfPageRenderer;

// One page of the print preview, drawn from the renderer at the item's own size in device
// pixels. While a new size renders (after a zoom) the previous image is shown scaled, so
// the page never blinks; a page scrolled out of the list drops its image and its wait.
class PdfPageImage : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* renderer READ renderer WRITE setRenderer NOTIFY rendererChanged)
    Q_PROPERTY(int page READ page WRITE setPage NOTIFY pageChanged)
    // Whether an image of the page is shown (of any size); for tests and the placeholder.
    Q_PROPERTY(bool ready READ isReady NOTIFY readyChanged)

public:
    explicit PdfPageImage(QQuickItem* parent = nullptr);
    ~PdfPageImage() override;

    QObject* renderer() const;
    void setRenderer(QObject* renderer);
    int page() const { return page_; }
    void setPage(int page);
    bool isReady() const { return !image_.isNull(); }

signals:
    void rendererChanged();
    void pageChanged();
    void readyChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void updatePolish() override;

private:
    void pageRendered(int page, const QImage& image);
    QSize wantedPixels() const;

    QPointer<PdfPageRenderer> renderer_;
    int page_ = -1;
    QImage image_;
    QSize asked_;
    bool imageChanged_ = false;
};

} // namespace velmora
