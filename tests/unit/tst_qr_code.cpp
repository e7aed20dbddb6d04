// QR codes drawn by us read back by zbarimg (an independent reader) and by our picture
// reader, also turned, tilted, scaled and on a busy photo-like background.
#include "services/qr_code.h"

#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;

namespace
{

// Fields separated by "|", with Vietnamese letters that take several bytes in UTF-8, so both
// readers are tested on decoding the bytes as well as on finding the code.
const QString cardText =
    QStringLiteral("079090001234|123456789|Nguyễn Thị Hồng Nhung|15081990|Nữ|"
                   "Số 12, đường Lê Lợi, Phường Bến Thành, Quận 1, TP Hồ Chí Minh|20012021");

// The code pasted onto a larger grey "photo", turned by angle degrees and scaled.
QImage photographed(const QImage& code, double angle, double scale)
{
    QImage photo(1600, 1200, QImage::Format_RGB32);
    photo.fill(QColor(128, 120, 110));
    QPainter painter(&photo);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Painter transforms apply to the drawing in reverse order of these calls: the code is centred
    // on the origin, scaled, turned about its own middle, and only then moved to the middle of the
    // photo.
    painter.translate(photo.width() / 2.0, photo.height() / 2.0);
    painter.rotate(angle);
    painter.scale(scale, scale);
    painter.drawImage(QPointF(-code.width() / 2.0, -code.height() / 2.0), code);
    return photo;
}

} // namespace

class TstQrCode : public QObject
{
    Q_OBJECT

private slots:
    void renderedCodeReadsBackWithZbarimg()
    {
        const QImage code = qr_code::render(cardText.toUtf8(), 220, 10);
        QCOMPARE(code.size(), QSize(220, 220));
        // The quiet border is white all round.
        for (int i = 0; i < 220; ++i) {
            QCOMPARE(code.pixelColor(i, 0), QColor(Qt::white));
            QCOMPARE(code.pixelColor(0, i), QColor(Qt::white));
        }
        QTemporaryDir dir;
        const QString path = dir.filePath("code.png");
        QVERIFY(code.save(path));
        QProcess zbarimg;
        // --raw leaves out the symbology prefix, and -Sbinary asks for the payload bytes without
        // any charset conversion, so they can be compared with the UTF-8 that went in.
        zbarimg.start("zbarimg", {"--quiet", "--raw", "-Sbinary", path});
        QVERIFY(zbarimg.waitForFinished(30000));
        QCOMPARE(zbarimg.exitCode(), 0);
        QByteArray raw = zbarimg.readAllStandardOutput();
        // The newline that ends the output is not part of the code's content.
        if (raw.endsWith('\n'))
            raw.chop(1);
        QCOMPARE(QString::fromUtf8(raw), cardText);
    }

    void pictureReader_data()
    {
        QTest::addColumn<double>("angle");
        QTest::addColumn<double>("scale");
        QTest::newRow("straight") << 0.0 << 1.0;
        QTest::newRow("upside down") << 180.0 << 1.0;
        QTest::newRow("turned 90") << 90.0 << 1.5;
        QTest::newRow("tilted 17") << 17.0 << 2.0;
        // 300 px times 4 is 1200 px, exactly the photo's height, so the code's own quiet border is
        // the only margin above and below it.
        QTest::newRow("scaled up") << 0.0 << 4.0;
        // The code shrinks to 270 px, so its modules no longer fall on whole pixels.
        QTest::newRow("small") << 0.0 << 0.9;
    }
    void pictureReader()
    {
        QFETCH(double, angle);
        QFETCH(double, scale);
        const QImage code = qr_code::render(cardText.toUtf8(), 300, 12);
        const std::optional<QString> read = qr_code::decode(photographed(code, angle, scale));
        QVERIFY(read.has_value());
        QCOMPARE(*read, cardText);
    }

    void aLargePhotoIsScaledDownAndStillRead()
    {
        const QImage code = qr_code::render(cardText.toUtf8(), 600, 24);
        QImage photo(4000, 3000, QImage::Format_RGB32);
        photo.fill(QColor(200, 200, 190));
        // The painter is a temporary and ends with this statement, so the photo is no longer being
        // painted on when decode() gets it.
        QPainter(&photo).drawImage(QPoint(1500, 1000), code.scaled(1200, 1200));
        QCOMPARE(qr_code::decode(photo), std::optional<QString>(cardText));
    }

    void nothingToRead()
    {
        QImage blank(400, 300, QImage::Format_RGB32);
        blank.fill(Qt::white);
        QVERIFY(!qr_code::decode(blank));
        // A null image gives no result, just like a picture without a code.
        QVERIFY(!qr_code::decode(QImage()));
        // Too long for any QR code.
        QVERIFY(qr_code::render(QByteArray(8000, 'x'), 220, 10).isNull());
    }
};

QTEST_GUILESS_MAIN(TstQrCode)
#include "tst_qr_code.moc"
