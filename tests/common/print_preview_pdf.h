#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

namespace velmora::test
{

// A real PDF of A4 pages, each with its number written large near the top left, as the
// converter would hand it to the preview. Needs a QGuiApplication (fonts).
inline QByteArray pdfOfPages(int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    QFont font = painter.font();
    font.setPointSize(48);
    painter.setFont(font);
    for (int page = 1; page <= pages; ++page) {
        if (page > 1)
            writer.newPage();
        painter.drawText(QPointF(200, 1400), QStringLiteral("Trang thử %1").arg(page));
        painter.fillRect(QRectF(200, 2000, 3000, 400), Qt::black);
    }
    painter.end();
    return bytes;
}

} // namespace velmora::test
