// The print preview's page renderer on real PDFs: pages rendered at the asked size,
// broken files refused, and above all a renderer (and its file) going away while pages
// are rendering on the pool.
#include "common/print_preview_pdf.h"
#include "common/test_files.h"
#include "services/pdf_page_renderer.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <memory>

using namespace velmora;

namespace
{

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    return test::writeFile(path, bytes) ? path : QString();
}

// A renderer with its signals watched, and a folder for the PDFs it reads.
struct WatchedRenderer {
    // Opens a PDF of this many pages (written under name) and waits until it has opened.
    bool openPages(const QString& name, int pages)
    {
        const qsizetype before = opened.size();
        renderer.open(writeFile(dir, name, test::pdfOfPages(pages)));
        return QTest::qWaitFor([&] { return opened.size() > before; });
    }

    QTemporaryDir dir;
    PdfPageRenderer renderer;
    QSignalSpy opened{&renderer, &PdfPageRenderer::opened};
    QSignalSpy rendered{&renderer, &PdfPageRenderer::rendered};
};

int darkPixels(const QImage& image)
{
    int dark = 0;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            if (qGray(image.pixel(x, y)) < 100)
                ++dark;
        }
    }
    return dark;
}

} // namespace

class TstPdfPageRenderer : public QObject
{
    Q_OBJECT
private slots:
    void rendersAskedPagesAtTheAskedSize()
    {
        WatchedRenderer w;
        PdfPageRenderer& renderer = w.renderer;
        QSignalSpy& rendered = w.rendered;
        QVERIFY(w.openPages("ban_in.pdf", 5));
        QCOMPARE(w.opened.first().first().toInt(), 5);
        QCOMPARE(renderer.pageCount(), 5);
        // A4 in points.
        QCOMPARE(qRound(renderer.pagePointSize(4).width()), 595);
        QCOMPARE(qRound(renderer.pagePointSize(4).height()), 842);
        QCOMPARE(renderer.pagePointSize(5), QSizeF());

        renderer.request(3, QSize(300, 424));
        renderer.request(7, QSize(300, 424)); // no such page: nothing
        renderer.request(1, QSize());         // nothing to draw into
        QTRY_COMPARE(rendered.size(), 1);
        QTest::qWait(50);
        QCOMPARE(rendered.size(), 1);
        QCOMPARE(rendered.first().at(0).toInt(), 3);
        const QImage image = rendered.first().at(1).value<QImage>();
        QCOMPARE(image.size(), QSize(300, 424));
        QVERIFY(darkPixels(image) > 100); // the black bar is drawn, not a blank page
    }

    void unreadableFilesFail_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not a PDF") << QByteArray("<html>ban in</html>");
        QTest::newRow("cut short") << test::pdfOfPages(2).left(300);
        QTest::newRow("missing file") << QByteArray();
    }
    void unreadableFilesFail()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path =
            bytes.isEmpty() ? dir.filePath("khong_co.pdf") : writeFile(dir, "hong.pdf", bytes);
        PdfPageRenderer renderer;
        QSignalSpy failed(&renderer, &PdfPageRenderer::failed);
        QSignalSpy opened(&renderer, &PdfPageRenderer::opened);
        renderer.open(path);
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(opened.size(), 0);
        QCOMPARE(renderer.pageCount(), 0);
    }

    void releasedPagesAreNotRendered()
    {
        WatchedRenderer w;
        PdfPageRenderer& renderer = w.renderer;
        QSignalSpy& rendered = w.rendered;
        QVERIFY(w.openPages("ban_in.pdf", 20));
        // Scrolled past quickly: every page but the last leaves before it is drawn.
        for (int page = 0; page < 20; ++page)
            renderer.request(page, QSize(1190, 1684));
        for (int page = 0; page < 19; ++page)
            renderer.release(page);
        QCOMPARE(renderer.pendingCount(), 1);
        QTRY_VERIFY(!rendered.isEmpty() && rendered.last().at(0).toInt() == 19);
        QTest::qWait(100);
        // At most the page already being drawn when the others left, and the last one.
        QVERIFY2(rendered.size() <= 3, qPrintable(QString::number(rendered.size())));
    }

    void aNewDocumentDropsTheOldOnesRenders()
    {
        WatchedRenderer w;
        QVERIFY(w.openPages("mot.pdf", 8));
        for (int page = 0; page < 8; ++page)
            w.renderer.request(page, QSize(1190, 1684));
        w.renderer.open(writeFile(w.dir, "hai.pdf", test::pdfOfPages(3)));
        QCOMPARE(w.renderer.pageCount(), 0); // until the new one has opened
        QTRY_COMPARE(w.opened.size(), 2);
        QCOMPARE(w.opened.last().first().toInt(), 3);
        QTest::qWait(100);
        QCOMPARE(w.rendered.size(), 0);
    }

    // The fault this renderer exists for: the preview closed while its pages render.
    void goingAwayWhileRenderingIsSafe_data()
    {
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<bool>("removeFile");
        QTest::newRow("at once") << 0 << false;
        QTest::newRow("after 10 ms") << 10 << false;
        QTest::newRow("after 50 ms") << 50 << false;
        QTest::newRow("after 10 ms, file removed") << 10 << true;
        QTest::newRow("after 50 ms, file removed") << 50 << true;
    }
    void goingAwayWhileRenderingIsSafe()
    {
        QFETCH(int, afterMs);
        QFETCH(bool, removeFile);
        QTemporaryDir dir;
        const QByteArray pdf = test::pdfOfPages(30);
        for (int round = 0; round < 20; ++round) {
            const QString path = writeFile(dir, QStringLiteral("ban_in_%1.pdf").arg(round), pdf);
            auto renderer = std::make_unique<PdfPageRenderer>();
            renderer->open(path);
            int rendered = 0;
            connect(renderer.get(), &PdfPageRenderer::rendered, this, [&rendered] { ++rendered; });
            connect(renderer.get(), &PdfPageRenderer::opened, this, [&renderer] {
                for (int page = 0; page < renderer->pageCount(); ++page)
                    renderer->request(page, QSize(2380, 3368));
            });
            // Some rounds end before the document opened, others mid-render.
            if (round % 2)
                QTRY_VERIFY(renderer->pageCount() > 0);
            QTest::qWait(afterMs);
            renderer.reset();
            if (removeFile)
                QFile::remove(path);
            QTest::qWait(1);
        }
        // Whatever was still running finishes on its own document.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
    }
};

QTEST_MAIN(TstPdfPageRenderer)
#include "tst_pdf_page_renderer.moc"
