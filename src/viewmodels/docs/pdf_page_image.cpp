/*
 * Shows one PDF page as a scene graph image. A change of page, renderer, size or pixel ratio only
 * calls polish(); updatePolish() then works out the pixels needed and asks the renderer, whose
 * rendered signal brings the image to pageRendered(). That stores it and calls update(), and
 * updatePaintNode() makes a texture of it. asked_ holds the last size requested, so clearing it is
 * what lets the same size be requested again.
 */
#include "pdf_page_image.h"

#include "services/pdf_page_renderer.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <cmath>

namespace velmora
{

PdfPageImage::PdfPageImage(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

PdfPageImage::~PdfPageImage()
{
    if (renderer_)
        renderer_->release(page_);
}

QObject* PdfPageImage::renderer() const
{
    return renderer_.data();
}

void PdfPageImage::setRenderer(QObject* renderer)
{
    // An object of another type casts to null and so counts as no renderer.
    auto* pages = qobject_cast<PdfPageRenderer*>(renderer);
    if (pages == renderer_)
        return;
    if (renderer_) {
        renderer_->release(page_);
        // Without this, a late page from the old renderer with the same number would be taken as
        // this one's.
        disconnect(renderer_, nullptr, this, nullptr);
    }
    renderer_ = pages;
    if (renderer_) {
        connect(renderer_, &PdfPageRenderer::rendered, this, &PdfPageImage::pageRendered);
        // A new document: whatever was shown belongs to the old one.
        connect(renderer_, &PdfPageRenderer::opened, this, [this] {
            asked_ = QSize();
            polish();
        });
    }
    asked_ = QSize();
    emit rendererChanged();
    polish();
}

void PdfPageImage::setPage(int page)
{
    if (page == page_)
        return;
    if (renderer_)
        renderer_->release(page_);
    page_ = page;
    asked_ = QSize();
    // Unlike a resize, a page change can't keep the old image on show: it would be the wrong page.
    if (!image_.isNull()) {
        image_ = QImage();
        imageChanged_ = true;
        emit readyChanged();
        update();
    }
    emit pageChanged();
    polish();
}

QSize PdfPageImage::wantedPixels() const
{
    // Rounded up to whole device pixels: a width of 601 at ratio 1.25 is 751.25, so 752 are asked
    // for.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    return QSize(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
}

void PdfPageImage::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        polish();
}

void PdfPageImage::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        polish();
}

// Asks once per frame at most, so a zoom step that resizes the page in several bindings
// renders it once.
void PdfPageImage::updatePolish()
{
    // asked_ stays untouched here, so the polish that follows entering a window still makes the
    // request.
    if (!renderer_ || page_ < 0 || !window())
        return;
    const QSize wanted = wantedPixels();
    if (wanted.isEmpty() || wanted == asked_)
        return;
    asked_ = wanted;
    renderer_->request(page_, wanted);
}

void PdfPageImage::pageRendered(int page, const QImage& image)
{
    // The size isn't compared: an image from an earlier zoom is accepted too and stretched to the
    // item.
    if (page != page_ || image.isNull())
        return;
    const bool wasReady = isReady();
    image_ = image;
    imageChanged_ = true;
    update();
    if (!wasReady)
        emit readyChanged();
}

QSGNode* PdfPageImage::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGImageNode*>(old);
    // A new image gets a new node: the old one deletes the texture it owns.
    if (imageChanged_ || image_.isNull()) {
        delete node;
        node = nullptr;
        imageChanged_ = false;
    }
    if (image_.isNull())
        return nullptr;
    if (!node) {
        node = window()->createImageNode();
        node->setTexture(window()->createTextureFromImage(image_));
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
    }
    // Set on every pass, so a kept texture follows the item's new size.
    node->setRect(boundingRect());
    return node;
}

} // namespace velmora
