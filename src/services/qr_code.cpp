/*
 * Converts between text and QR pictures, with libqrencode for drawing and ZBar for reading.
 * Drawing computes a whole-pixel module size first and then paints the dark modules centred on a
 * white square. Reading shrinks and greys the picture, packs its rows into one buffer and scans
 * that for QR symbols only. The two directions share no state, and both report failure through an
 * empty result instead of an exception.
 */
#include "qr_code.h"

#include <QPainter>
#include <memory>
#include <qrencode.h>
#include <zbar.h>

namespace velmora::qr_code
{

namespace
{

// Phone photos are 12 megapixels; the reader needs far fewer to see a card's code.
constexpr int maxDecodeSide = 2000;

} // namespace

QImage render(const QByteArray& text, int size, int border)
{
    // Version 0 lets the library choose the size. It takes a C string, so the text ends at its
    // first zero byte. The deleter frees the code on each return path.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(text.constData(), 0, QR_ECLEVEL_L), &QRcode_free);
    if (!code || code->width <= 0 || size <= 2 * border)
        return {};
    const int modules = code->width;
    // Whole division keeps modules equally sized, and the remainder widens the margin: size 300,
    // border 10 and 29 modules give 280 / 29 = 9 pixels each, 261 drawn, offset 19.
    const int moduleSize = std::max(1, (size - 2 * border) / modules);
    const int drawn = moduleSize * modules;
    const int offset = (size - drawn) / 2;

    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // The lowest bit of each byte is the module's colour; the others are flags.
            if (code->data[y * modules + x] & 1)
                painter.drawRect(offset + x * moduleSize, offset + y * moduleSize, moduleSize,
                                 moduleSize);
        }
    }
    return image;
}

std::optional<QString> decode(const QImage& picture)
{
    if (picture.isNull())
        return std::nullopt;
    QImage grey = picture;
    // Pictures are only ever shrunk: 4000 × 3000 becomes 2000 × 1500, while smaller ones keep
    // their size.
    if (std::max(grey.width(), grey.height()) > maxDecodeSide)
        grey = grey.scaled(maxDecodeSide, maxDecodeSide, Qt::KeepAspectRatio,
                           Qt::SmoothTransformation);
    grey = grey.convertToFormat(QImage::Format_Grayscale8);

    // The reader wants the rows packed without padding.
    const int width = grey.width();
    const int height = grey.height();
    QByteArray pixels(qsizetype(width) * height, Qt::Uninitialized);
    // QImage aligns each row to four bytes, so a row of 1501 pixels takes up 1504; one copy of the
    // whole block would shift the later rows.
    for (int y = 0; y < height; ++y)
        std::memcpy(pixels.data() + qsizetype(y) * width, grey.constScanLine(y), size_t(width));

    zbar::ImageScanner scanner;
    // ZBAR_NONE addresses all symbologies at once, so this must precede enabling QR or it would
    // switch that off again.
    scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    // "Y800" means one grey byte per pixel. The image refers to the buffer without copying it, so
    // pixels must outlive the scan.
    zbar::Image image(unsigned(width), unsigned(height), "Y800", pixels.constData(),
                      unsigned(pixels.size()));
    // Zero means nothing was found and a negative result means the scan failed; callers see no
    // difference.
    if (scanner.scan(image) <= 0)
        return std::nullopt;
    for (auto symbol = image.symbol_begin(); symbol != image.symbol_end(); ++symbol) {
        if (symbol->get_type() == zbar::ZBAR_QRCODE)
            return QString::fromUtf8(QByteArray::fromStdString(symbol->get_data()));
    }
    return std::nullopt;
}

} // namespace velmora::qr_code
