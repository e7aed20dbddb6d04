/*
 * Checks a service that stores one photo per record as photos/table/id.ext below a root folder,
 * along with the picking of a photo from chosen files. The storage tests build the service on a
 * new temporary folder or a small mounted disk, act through it, then compare its answers with the
 * files really there. Some files are written straight to disk to set up states that saving would
 * not produce. Table, id and extension together form the path, so each of them is tested with
 * values that must be refused.
 */
#include "common/fake_platform.h"
#include "common/full_disk.h"
#include "data/errors.h"
#include "services/record_photo_service.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace velmora;

// Lets QTest carry a list of chosen files through a data column, where values travel as QVariant
// and are fetched back by type.
Q_DECLARE_METATYPE(QList<velmora::ChosenFile>)

namespace
{

// Writes a file without going through the service, so a test can plant two photos for one id or
// names the service does not accept. The file closes when the function returns, so its bytes are
// on disk before the caller looks.
void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Hidden files are listed too, so a leftover temporary file with a leading dot would make a
// comparison fail. Sorting by name keeps the expected lists independent of directory order.
QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

class TstRecordPhotoService : public QObject
{
    Q_OBJECT
private slots:
    void saveReplacesEveryEarlierPhoto()
    {
        QTemporaryDir dir;
        RecordPhotoService photos(dir.path());
        photos.save("doi_tuong", "rec-1", "jpegbytes", "jpg");
        QCOMPARE(filesIn(dir.filePath("photos/doi_tuong")), QStringList{"rec-1.jpg"});
        // The extension is stored in lower case, so "PNG" gives rec-1.png. As the name differs
        // from rec-1.jpg, the old file is not overwritten and has to be removed separately.
        const QString png = photos.save("doi_tuong", "rec-1", "pngbytes", "PNG");
        QCOMPARE(filesIn(dir.filePath("photos/doi_tuong")), QStringList{"rec-1.png"});
        QCOMPARE(*photos.find("doi_tuong", "rec-1"), png);
        QCOMPARE(photos.info("doi_tuong", "rec-1")->ext, QString("png"));
        // Other records and tables are untouched.
        photos.save("nt_tenants", "rec-1", "t", "webp");
        // "jpeg" is kept as its own extension and is not folded into "jpg".
        photos.save("doi_tuong", "rec-2", "x", "jpeg");
        QCOMPARE(filesIn(dir.filePath("photos/doi_tuong")),
                 QStringList({"rec-1.png", "rec-2.jpeg"}));
    }

    // On a full disk the old photo stays, whole, and the failure is reported.
    void failedReplacementKeepsTheOldPhoto_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<int>("size");
        // With another extension the new photo has its own path, so the old one may be removed
        // only once the new one is complete.
        QTest::newRow("other extension, small") << "png" << 10;
        // With the same extension both photos share one path, so writing straight into it would
        // already destroy the old bytes.
        QTest::newRow("same extension, small") << "jpg" << 10;
        QTest::newRow("other extension, large") << "png" << 200 * 1024;
    }
    void failedReplacementKeepsTheOldPhoto()
    {
        QFETCH(QString, ext);
        QFETCH(int, size);
        test::SmallDisk disk;
        // Without the mounted disk the row is skipped, not passed, because the failure cannot be
        // provoked.
        if (!disk.isMounted())
            QSKIP("mounting a small file system needs root");
        RecordPhotoService photos(disk.path());
        const QByteArray old(3000, 'o');
        photos.save("doi_tuong", "rec-1", old, "jpg");
        // Filling comes after the first save, which needs room for its 3000 bytes. Old and new
        // content use different letters, so a partly replaced file would show in the comparison.
        disk.fill();
        QVERIFY_THROWS_EXCEPTION(IoError,
                                 photos.save("doi_tuong", "rec-1", QByteArray(size, 'n'), ext));
        const std::optional<QString> kept = photos.find("doi_tuong", "rec-1");
        QVERIFY(kept && kept->endsWith("rec-1.jpg"));
        QFile file(*kept);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), old);
        // No partial or temporary file may stay beside the old photo after the failed save.
        QCOMPARE(filesIn(disk.filePath("photos/doi_tuong")), QStringList{"rec-1.jpg"});
    }

    void photosAreTheOwnersAlone()
    {
        QTemporaryDir dir;
        RecordPhotoService photos(dir.path());
        const QString path = photos.save("nt_tenants", "t-1", "bytes", "webp");
        // The mask 0x0077 covers read, write and execute for group and others. Mode 0600 leaves
        // nothing under it, while 0644 would leave 0x0044 and fail.
        QCOMPARE(QFile::permissions(path) & QFile::Permissions(0x0077), QFile::Permissions());
        for (const QString& folder : {dir.filePath("photos"), dir.filePath("photos/nt_tenants")})
            QCOMPARE(QFile::permissions(folder) & QFile::Permissions(0x0077), QFile::Permissions());
    }

    void findFollowsTheExtensionOrder()
    {
        QTemporaryDir dir;
        RecordPhotoService photos(dir.path());
        // Both files are planted directly, because a second save would remove the first. The png
        // wins although the webp was written earlier, so age plays no part.
        put(dir.filePath("photos/doi_tuong/a.webp"), "w");
        put(dir.filePath("photos/doi_tuong/a.png"), "p");
        QVERIFY(photos.find("doi_tuong", "a")->endsWith("a.png"));
        // Deleting must remove every extension of the id. If only a.png went, find would next
        // return a.webp.
        photos.deletePhoto("doi_tuong", "a");
        QVERIFY(!photos.find("doi_tuong", "a"));
        QVERIFY(filesIn(dir.filePath("photos/doi_tuong")).isEmpty());
        photos.deletePhoto("doi_tuong", "a"); // nothing there: still fine
        QVERIFY(!photos.info("doi_tuong", "a"));
    }

    void tokenIsSizeAndModificationTime()
    {
        QTemporaryDir dir;
        RecordPhotoService photos(dir.path());
        const QString path = photos.save("doi_tuong", "r", QByteArray(500, 'a'), "jpg");
        const PhotoInfo first = *photos.info("doi_tuong", "r");
        QCOMPARE(first.id, QString("r"));
        QCOMPARE(first.token,
                 QStringLiteral("500-%1").arg(QFileInfo(path).lastModified().toMSecsSinceEpoch()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The second save has the same 500 bytes, so only the time can change the token. Moving
        // the file back 60 seconds guarantees a difference even when both saves fall within one
        // clock step.
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60),
                                 QFileDevice::FileModificationTime));
        file.close();
        const QString aged = photos.info("doi_tuong", "r")->token;
        photos.save("doi_tuong", "r", QByteArray(500, 'b'), "jpg");
        QVERIFY(photos.info("doi_tuong", "r")->token != aged);
    }

    void listingSkipsWhatIsNotAPhoto()
    {
        QTemporaryDir dir;
        RecordPhotoService photos(dir.path());
        const QString folder = dir.filePath("photos/nt_tenants/");
        put(folder + "notes.txt", "x");
        // Here the id before the extension is empty. The next rows fail by a space and by a length
        // of 65, while 64 characters are still accepted.
        put(folder + ".jpg", "x");
        put(folder + "a b.jpg", "x");
        put(folder + QString(65, 'a') + ".jpg", "x");
        put(folder + QString(64, 'b') + ".png", "x");
        put(folder + "abc_1-2.webp", "x");
        put(folder + "Upper.JPG", "x");
        // A folder is skipped even when its name looks like a photo.
        QDir().mkpath(folder + "dir.jpg");
        const QMap<QString, PhotoInfo> infos = photos.listInfos("nt_tenants");
        // QMap orders keys by character code, so the capital U comes before the small letters.
        QCOMPARE(infos.keys(), QStringList({"Upper", "abc_1-2", QString(64, 'b')}));
        QCOMPARE(infos.value("abc_1-2").ext, QString("webp"));
        QCOMPARE(infos.value("Upper").ext, QString("jpg"));
    }

    // Names from a phone reach the file system only through the record-table check and
    // the id pattern; nothing can be read or written outside the photo folders.
    void namesCannotLeaveThePhotoFolder_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("id");
        QTest::newRow("table dot dot") << "../doi_tuong"
                                       << "a";
        QTest::newRow("table absolute") << "/tmp"
                                        << "a";
        // This name is harmless as a path, so its refusal shows that tables are checked against
        // known names and not merely for slashes or dots.
        QTest::newRow("table not a record table") << "accounts"
                                                  << "a";
        QTest::newRow("id dot dot") << "doi_tuong"
                                    << "..";
        QTest::newRow("id with slash") << "doi_tuong"
                                       << "../../velmora";
        QTest::newRow("id with dot") << "doi_tuong"
                                     << "a.b";
        QTest::newRow("id empty") << "doi_tuong"
                                  << "";
        QTest::newRow("id 65 characters") << "doi_tuong" << QString(65, 'a');
    }
    void namesCannotLeaveThePhotoFolder()
    {
        QFETCH(QString, table);
        QFETCH(QString, id);
        QTemporaryDir dir;
        RecordPhotoService photos(dir.path());
        // A bad name throws in all three calls. Even find and deletePhoto do not treat it as a
        // photo that is simply absent.
        QVERIFY_THROWS_EXCEPTION(VelmoraError, photos.save(table, id, "x", "jpg"));
        QVERIFY_THROWS_EXCEPTION(VelmoraError, photos.find(table, id));
        QVERIFY_THROWS_EXCEPTION(VelmoraError, photos.deletePhoto(table, id));
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size() <= 1,
                 true);
        // Table and id are valid here, so the extension alone causes the refusal.
        QVERIFY_THROWS_EXCEPTION(VelmoraError, photos.save("doi_tuong", "ok", "x", "../x"));
    }

    void allowedExtensions_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<bool>("allowed");
        for (const char* ext : {"jpg", "jpeg", "png", "webp", "JPG", "Png"})
            QTest::newRow(ext) << QString(ext) << true;
        // Nothing is trimmed or stripped before the check: a trailing space or a leading dot is
        // enough for a refusal.
        for (const char* ext : {"gif", "", "jpg ", ".jpg", "heic"})
            QTest::newRow(qPrintable(QStringLiteral("no:%1").arg(ext))) << QString(ext) << false;
    }
    void allowedExtensions()
    {
        QFETCH(QString, ext);
        QFETCH(bool, allowed);
        QCOMPARE(RecordPhotoService::isAllowedExt(ext), allowed);
    }

    void pickingTakesExactlyOneReadableFile_data()
    {
        QTest::addColumn<QList<ChosenFile>>("chosen");
        QTest::addColumn<bool>("picked");
        QTest::addColumn<QString>("ext");
        QTest::newRow("one file") << QList<ChosenFile>{{"Portrait.JPEG", QByteArray("img")}} << true
                                  << "jpeg";
        QTest::newRow("cancelled") << QList<ChosenFile>{} << false << "";
        QTest::newRow("two files")
            << QList<ChosenFile>{{"a.jpg", QByteArray("1")}, {"b.jpg", QByteArray("2")}} << false
            << "";
        // The name alone would be acceptable; the missing bytes are what make the pick fail.
        QTest::newRow("unreadable") << QList<ChosenFile>{{"a.png", std::nullopt}} << false << "";
    }
    void pickingTakesExactlyOneReadableFile()
    {
        QFETCH(QList<ChosenFile>, chosen);
        QFETCH(bool, picked);
        QFETCH(QString, ext);
        test::FakeFileChooser chooser;
        chooser.answer = chosen;
        const std::optional<PickedPhoto> photo = pickRecordPhoto(chooser);
        // The chooser is asked for the same extensions in every row, including the cancelled one.
        QCOMPARE(chooser.lastExtensions, QStringList({"jpg", "jpeg", "png", "webp"}));
        QCOMPARE(photo.has_value(), picked);
        if (photo) {
            QCOMPARE(photo->ext, ext);
            QCOMPARE(photo->bytes, *chosen.first().bytes);
        }
    }
};

QTEST_GUILESS_MAIN(TstRecordPhotoService)
#include "tst_record_photo_service.moc"
