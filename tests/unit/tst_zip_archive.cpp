#include "services/zip_archive.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace velmora;

class TstZipArchive : public QObject
{
    Q_OBJECT

    static QByteArray package(const QList<QPair<QString, QByteArray>>& entries)
    {
        ZipArchive archive;
        for (const auto& [name, content] : entries)
            archive.set(name, content);
        return archive.write();
    }

private slots:
    void roundTripKeepsOrderNamesAndContent()
    {
        const QByteArray bytes =
            package({{"[Content_Types].xml", "<Types/>"},
                     {"word/document.xml", QByteArray("Biên bản").repeated(1000)},
                     {"Biên bản – Nguyễn Văn A.docx", "x"},
                     {"empty", ""}});
        const ZipArchive archive = ZipArchive::read(bytes);
        QCOMPARE(archive.names(), QStringList({"[Content_Types].xml", "word/document.xml",
                                               "Biên bản – Nguyễn Văn A.docx", "empty"}));
        QCOMPARE(archive.entry("word/document.xml"), QByteArray("Biên bản").repeated(1000));
        QCOMPARE(archive.entry("empty"), QByteArray());
        QVERIFY(bytes.size() < 2000); // deflated
    }

    void anIndependentReaderAgrees()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("out.zip");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(package({{"a/Họ tên.txt", "Trần Thị Bích"}, {"b.xml", "<b/>"}}));
        file.close();
        QProcess python;
        python.start(
            "/usr/bin/python3",
            {"-c",
             "import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None;"
             "print('|'.join(i.filename+':'+str(i.compress_type) for i in z.infolist()));"
             "print(z.read('a/Họ tên.txt').decode())",
             path});
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.exitCode(), 0);
        const QStringList lines =
            QString::fromUtf8(python.readAllStandardOutput()).trimmed().split('\n');
        QCOMPARE(lines.value(0), QString("a/Họ tên.txt:8|b.xml:8"));
        QCOMPARE(lines.value(1), QString("Trần Thị Bích"));
    }

    void editingReplacesInPlaceAndAppends()
    {
        ZipArchive archive = ZipArchive::read(package({{"a", "1"}, {"b", "2"}, {"c", "3"}}));
        archive.set("b", "22");
        archive.set("d", "4");
        archive.remove("a");
        const ZipArchive again = ZipArchive::read(archive.write());
        QCOMPARE(again.names(), QStringList({"b", "c", "d"}));
        QCOMPARE(again.entry("b"), QByteArray("22"));
        QCOMPARE(again.entry("c"), QByteArray("3"));
    }

    void badPackages_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("Đây không phải là tệp ZIP");
        QTest::newRow("truncated") << package({{"a", QByteArray(5000, 'a')}}).left(60);
    }
    void badPackages()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY_THROWS_EXCEPTION(ZipError, ZipArchive::read(bytes));
    }

    void missingEntry()
    {
        const ZipArchive archive = ZipArchive::read(package({{"a", "1"}}));
        QVERIFY(!archive.contains("word/document.xml"));
        QVERIFY_THROWS_EXCEPTION(ZipError, archive.entry("word/document.xml"));
    }

    void inflationLimits_data()
    {
        QTest::addColumn<qint64>("maxEntry");
        QTest::addColumn<qint64>("maxTotal");
        QTest::addColumn<qint64>("maxRatio");
        QTest::addColumn<bool>("refused");
        QTest::newRow("within limits")
            << qint64(8 << 20) << qint64(16 << 20) << qint64(100000) << false;
        QTest::newRow("entry too big")
            << qint64(1 << 20) << qint64(16 << 20) << qint64(100000) << true;
        QTest::newRow("total too big")
            << qint64(8 << 20) << qint64(6 << 20) << qint64(100000) << true;
        QTest::newRow("bomb ratio") << qint64(8 << 20) << qint64(16 << 20) << qint64(100) << true;
    }
    void inflationLimits()
    {
        QFETCH(qint64, maxEntry);
        QFETCH(qint64, maxTotal);
        QFETCH(qint64, maxRatio);
        QFETCH(bool, refused);
        // Two entries of 4 MB of zeros: a few kilobytes once deflated.
        const QByteArray bytes =
            package({{"a", QByteArray(4 << 20, '\0')}, {"b", QByteArray(4 << 20, '\0')}});
        ZipLimits limits;
        limits.maxEntryBytes = maxEntry;
        limits.maxTotalBytes = maxTotal;
        limits.maxRatio = maxRatio;
        const ZipArchive archive = ZipArchive::read(bytes, limits);
        bool threw = false;
        try {
            archive.entry("a");
            archive.entry("b");
        } catch (const ZipError&) {
            threw = true;
        }
        QCOMPARE(threw, refused);
    }
};

QTEST_GUILESS_MAIN(TstZipArchive)
#include "tst_zip_archive.moc"
