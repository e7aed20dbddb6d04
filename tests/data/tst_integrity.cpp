// The start-up check of the data file: damaged files of several kinds are told from sound
// ones, and a damaged file is not written to, through a connection opened before the
// answer or after it, until the user says so.
#include "common/full_disk.h"
#include "common/test_support.h"
#include "data/integrity.h"
#include "data/local_database.h"
#include "data/schema.h"
#include "viewmodels/backup/data_integrity.h"
#include "viewmodels/error_text.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

using namespace velmora;

namespace
{

const QString residents = QStringLiteral("nk_thuong_tru");

QByteArray sha(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// A closed database of a few thousand residents (the write-ahead log folded back in).
QString makeDatabase(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("velmora.db"));
    LocalDatabase db(path);
    const QString column = schema::tableColumns(residents).first();
    db.inTransaction([&] {
        for (int i = 0; i < 3000; ++i)
            db.insertRow(residents, {{column, QStringLiteral("Trần Thị %1").arg(i)}});
    });
    return path;
}

void damage(const QString& path, const QString& how)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const qint64 page = 4096;
    if (how == QLatin1String("zero page")) {
        file.seek(page * 10);
        file.write(QByteArray(page, '\0'));
    } else if (how == QLatin1String("zero first page")) {
        file.write(QByteArray(page, '\0'));
    } else if (how == QLatin1String("truncate")) {
        file.resize(file.size() / 2);
    } else if (how == QLatin1String("random")) {
        QByteArray noise(file.size(), '\0');
        for (char& byte : noise)
            byte = char(QRandomGenerator::global()->generate());
        file.write(noise);
    } else if (how == QLatin1String("missing")) {
        file.remove();
    }
}

// SQLite's own backup through its default file layer: what a copy must equal byte for byte.
QString referenceCopy(const QString& source, const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("reference.db"));
    sqlite3* from = nullptr;
    sqlite3* to = nullptr;
    sqlite3_open_v2(QFile::encodeName(source).constData(), &from, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_open(QFile::encodeName(path).constData(), &to);
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    const bool done = backup && sqlite3_backup_step(backup, -1) == SQLITE_DONE;
    sqlite3_backup_finish(backup);
    sqlite3_close(to);
    sqlite3_close(from);
    return done ? path : QString();
}

} // namespace

class TestIntegrity : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { DataIntegrity::instance().reset(); }

    void quickCheckTellsDamage_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("sound");
        QTest::newRow("untouched") << QString() << true;
        QTest::newRow("a zeroed page") << QStringLiteral("zero page") << false;
        QTest::newRow("a zeroed first page") << QStringLiteral("zero first page") << false;
        QTest::newRow("cut in half") << QStringLiteral("truncate") << false;
        QTest::newRow("noise") << QStringLiteral("random") << false;
        QTest::newRow("missing") << QStringLiteral("missing") << false;
    }
    void quickCheckTellsDamage()
    {
        QFETCH(QString, how);
        QFETCH(bool, sound);
        QTemporaryDir dir;
        const QString path = makeDatabase(dir);
        if (!how.isEmpty())
            damage(path, how);
        const QByteArray before = sha(path);
        const integrity::CheckResult result = integrity::quickCheck(path);
        QCOMPARE(result.sound, sound);
        QCOMPARE(result.problem.isEmpty(), sound);
        // The check itself neither repairs nor creates anything.
        QCOMPARE(sha(path), before);
        QCOMPARE(QFile::exists(path), how != QLatin1String("missing"));
    }

    void damagedFileIsNotWrittenToUntilTheUserSays()
    {
        QTemporaryDir dir;
        const QString path = makeDatabase(dir);
        damage(path, QStringLiteral("zero page"));
        const QString column = schema::tableColumns(residents).first();

        LocalDatabase openedBefore(path);
        openedBefore.database();
        const QByteArray before = sha(path);

        DataIntegrity& integrity = DataIntegrity::instance();
        QSignalSpy changed(&integrity, &DataIntegrity::changed);
        test::await(integrity.check(path));
        QVERIFY(integrity.damaged());
        QVERIFY(integrity.writesHeld());
        QVERIFY(!integrity.bannerText().isEmpty());
        QVERIFY(!integrity.problem().isEmpty());
        QCOMPARE(changed.count(), 1);

        LocalDatabase openedAfter(path);
        for (LocalDatabase* db : {&openedBefore, &openedAfter}) {
            QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                     db->insertRow(residents, {{column, QStringLiteral("mới")}}));
            QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                     db->database().exec(QStringLiteral("CREATE TABLE x (a)")));
        }
        // Reading goes on: the officer can still look at what is there.
        QVERIFY(openedAfter.database()
                    .scalar(QStringLiteral("SELECT count(*) FROM sqlite_schema"))
                    .toInt() > 0);
        QCOMPARE(sha(path), before);

        // The user's word lifts the hold; the banner stays while the file is damaged.
        integrity.allowWrites();
        QVERIFY(!integrity.writesHeld());
        QVERIFY(integrity.damaged());
        QVERIFY(!integrity.bannerText().isEmpty());
        openedAfter.database().exec(QStringLiteral("CREATE TABLE x (a)"));
    }

    // The copy reads and writes whole runs of pages, not SQLite's page a call: the result is
    // still SQLite's own copy, byte for byte, whether the source's latest changes are in its
    // write-ahead log or in the file, and whatever the size.
    void copyIsSqliteOwnByteForByte_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("logOpen"); // a connection keeps recent changes in the log
        QTest::addColumn<bool>("durable");
        QTest::newRow("small, closed") << 10 << false << false;
        QTest::newRow("a few runs, changes in the log") << 3000 << true << false;
        QTest::newRow("many runs, changes in the log, durable") << 30000 << true << true;
        QTest::newRow("many runs, closed") << 30000 << false << false;
    }
    void copyIsSqliteOwnByteForByte()
    {
        QFETCH(int, rows);
        QFETCH(bool, logOpen);
        QFETCH(bool, durable);
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("velmora.db"));
        auto db = std::make_unique<LocalDatabase>(source);
        const QString column = schema::tableColumns(residents).first();
        db->inTransaction([&] {
            for (int i = 0; i < rows; ++i)
                db->insertRow(residents, {{column, QStringLiteral("Lê Văn %1").arg(i)}});
        });
        db->database().exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        if (logOpen) {
            // Changes the file does not hold yet: a reader finds them in the log only.
            for (int i = 0; i < 50; ++i)
                db->insertRow(residents, {{column, QStringLiteral("mới %1").arg(i)}});
            QVERIFY(QFileInfo(source + QStringLiteral("-wal")).size() > 0);
        } else {
            db.reset();
        }
        const QString copy = dir.filePath(QStringLiteral("copy.db"));
        integrity::copyDatabase(source, copy, {}, durable);
        const QString reference = referenceCopy(source, dir);
        QVERIFY(!reference.isEmpty());
        QCOMPARE(QFileInfo(copy).size(), QFileInfo(reference).size());
        QCOMPARE(sha(copy), sha(reference));
        QVERIFY(integrity::quickCheck(copy).sound);
        QCOMPARE(integrity::tableCounts(copy).value(residents), rows + (logOpen ? 50 : 0));
    }

    // Writes are gathered and handed down later, so a disk that fills up says so at the
    // end of the copy, or while closing where SQLite would not tell: the copy must fail
    // either way and leave nothing behind.
    void copyOntoAFullDiskFails_data()
    {
        QTest::addColumn<int>("shortBy"); // kilobytes the disk lacks for the copy
        QTest::addColumn<bool>("durable");
        QTest::newRow("far too small") << 2000 << false;
        QTest::newRow("short by less than a run") << 16 << false;
        QTest::newRow("short by less than a run, durable") << 16 << true;
    }
    void copyOntoAFullDiskFails()
    {
        QFETCH(int, shortBy);
        QFETCH(bool, durable);
        QTemporaryDir dir;
        const QString source = makeDatabase(dir);
        {
            LocalDatabase db(source);
            const QString column = schema::tableColumns(residents).first();
            db.inTransaction([&] {
                for (int i = 0; i < 30000; ++i)
                    db.insertRow(residents, {{column, QStringLiteral("Phạm %1").arg(i)}});
            });
        }
        const int kilobytes = int(QFileInfo(source).size() / 1024);
        test::SmallDisk disk(kilobytes - shortBy);
        if (!disk.isMounted())
            QSKIP("mounting a small disk needs root");
        const QString copy = disk.filePath(QStringLiteral("copy.db"));
        QVERIFY_THROWS_EXCEPTION(IoError, integrity::copyDatabase(source, copy, {}, durable));
        QVERIFY(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    // A write made before the start-up check answers could spread a damage not yet found:
    // it is refused, in words that say why, and allowed once the file is found sound.
    void writesWaitForTheStartUpCheck()
    {
        QTemporaryDir dir;
        const QString path = makeDatabase(dir);
        const QString column = schema::tableColumns(residents).first();
        LocalDatabase db(path);
        DataIntegrity& integrity = DataIntegrity::instance();
        const QFuture<void> answer = integrity.check(path);
        QVERIFY(integrity.checking());
        try {
            db.insertRow(residents, {{column, QStringLiteral("quá sớm")}});
            QFAIL("a write went through before the check answered");
        } catch (const DatabaseError& error) {
            const QString shown = userErrorText(error.message());
            QVERIFY2(shown.startsWith(QStringLiteral(
                         "Ứng dụng đang kiểm tra tệp dữ liệu; hãy thử lại sau giây lát.")),
                     qPrintable(shown));
        }
        test::await(answer);
        QVERIFY(!integrity.checking());
        QVERIFY(!integrity.damaged());
        db.insertRow(residents, {{column, QStringLiteral("sau khi kiểm tra")}});
    }

    // A folder its owner made read-only, or a read-only disk, is opened as it stands: the
    // records can be read, nothing can be written, and not a byte or a mode in the folder
    // changes (no -wal, no -shm, no lock).
    void readOnlyFolderIsOpenedAsItStands_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("folder 0555") << "folder";
        QTest::newRow("database 0444") << "database";
        QTest::newRow("read-only disk") << "disk";
    }
    void readOnlyFolderIsOpenedAsItStands()
    {
        QFETCH(QString, how);
        test::SmallDisk disk(16 * 1024);
        QTemporaryDir plain;
        if (how == QLatin1String("disk") && !disk.isMounted())
            QSKIP("mounting a small disk needs root");
        const QString folder = how == QLatin1String("disk") ? disk.path() : plain.path();
        const QString path = QDir(folder).filePath(QStringLiteral("velmora.db"));
        {
            LocalDatabase db(path);
            const QString column = schema::tableColumns(residents).first();
            db.inTransaction([&] {
                for (int i = 0; i < 300; ++i)
                    db.insertRow(residents, {{column, QStringLiteral("Lê Văn %1").arg(i)}});
            });
        }
        QVERIFY(!LocalDatabase::isReadOnlyFolder(folder));
        if (how == QLatin1String("folder"))
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner |
                                                      QFile::ReadGroup | QFile::ExeGroup |
                                                      QFile::ReadOther | QFile::ExeOther));
        else if (how == QLatin1String("database"))
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup |
                                                    QFile::ReadOther));
        else
            QVERIFY(disk.makeReadOnly());
        auto restoreMode = qScopeGuard([&] {
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        const auto snapshot = [&] {
            QStringList entries;
            for (const QFileInfo& entry :
                 QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                            QDir::NoDotAndDotDot))
                entries.append(QStringLiteral("%1 %2 %3")
                                   .arg(entry.fileName())
                                   .arg(int(entry.permissions()), 0, 16)
                                   .arg(entry.size()));
            entries.append(QString::number(int(QFileInfo(folder).permissions()), 16));
            return entries;
        };
        const QStringList before = snapshot();
        const QByteArray bytes = sha(path);

        QVERIFY(LocalDatabase::isReadOnlyFolder(folder));
        DataIntegrity& integrity = DataIntegrity::instance();
        integrity.holdForReadOnlyFolder();
        QVERIFY(integrity.readOnlyFolder());
        QVERIFY(integrity.bannerText().contains(QStringLiteral("chỉ cho phép đọc")));
        test::await(integrity.check(path));
        QVERIFY(!integrity.damaged());
        QVERIFY(!LocalDatabase::writesAllowed());

        LocalDatabase db(path);
        QCOMPARE(db.listRows(residents).size(), 300);
        QVERIFY_THROWS_EXCEPTION(
            DatabaseError,
            db.insertRow(residents, {{schema::tableColumns(residents).first(), QStringLiteral("x")}}));
        // The officer's word changes nothing here: the folder itself says no.
        integrity.allowWrites();
        QVERIFY(!LocalDatabase::writesAllowed());

        QCOMPARE(snapshot(), before);
        QCOMPARE(sha(path), bytes);
    }

    void soundFileChangesNothing()
    {
        QTemporaryDir dir;
        const QString path = makeDatabase(dir);
        DataIntegrity& integrity = DataIntegrity::instance();
        QSignalSpy changed(&integrity, &DataIntegrity::changed);
        test::await(integrity.check(path));
        QVERIFY(!integrity.damaged());
        QVERIFY(integrity.bannerText().isEmpty());
        QCOMPARE(changed.count(), 0);
        LocalDatabase db(path);
        db.insertRow(residents, {{schema::tableColumns(residents).first(), QStringLiteral("mới")}});
    }
};

QTEST_GUILESS_MAIN(TestIntegrity)
#include "tst_integrity.moc"
