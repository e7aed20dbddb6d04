// Backups and restores on real data folders in temporary directories: a backup made while
// another connection writes restores into a fresh folder row for row and file for file;
// damaged, foreign and wrongly unlocked backups are refused with nothing changed; the
// safety copies rotate; a full or read-only destination is reported as a failure.
#include "common/full_disk.h"
#include "data/integrity.h"
#include "data/local_database.h"
#include "data/schema.h"
#include "services/backup/backup_archive.h"
#include "services/backup/backup_folders.h"
#include "services/backup/restore.h"
#include "services/zip_archive.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace velmora;
using Kind = backup::BackupError::Kind;

namespace
{

// The one table fill() adds rows to. Raw SQL and photo paths further down spell the same name out,
// so a rename has to reach those as well.
const QString residents = QStringLiteral("nk_thuong_tru");

// Gives an empty array when the file cannot be opened. That never equals a real result, because
// even an empty file hashes to 64 hex digits, so an unreadable file shows up as a difference in
// treeOf().
QByteArray sha(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// Every file under a folder with its hash: what "nothing changed" is checked against.
QMap<QString, QByteArray> treeOf(const QString& folder)
{
    // Keys are paths relative to the folder, so the trees of two different folders can be compared
    // directly, as a source and its restored copy are.
    QMap<QString, QByteArray> tree;
    // Hidden files are included because the backup's own snapshots start with a dot and would
    // otherwise go unnoticed. Links are left out and not entered. Folders are not entries either,
    // so an empty one leaves no trace in the map and has to be looked for separately.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        tree.insert(QDir(folder).relativeFilePath(path), sha(path));
    }
    return tree;
}

// Reads a whole table as positional values in rowid order. For tables that are only appended to,
// this is the order of insertion, which lets a caller compare a restored table with the first rows
// of its source.
QList<QVariantList> rowsOf(const QString& databasePath, const QString& table)
{
    SqliteConnection db;
    db.open(databasePath, false);
    // A table name cannot be bound as a parameter in SQL, so it is quoted as an identifier and put
    // into the text.
    SqliteStatement select =
        db.prepare(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(quoteIdentifier(table)));
    QList<QVariantList> rows;
    while (select.step()) {
        QVariantList row;
        for (int column = 0; column < select.columnCount(); ++column)
            row.append(select.column(column));
        rows.append(row);
    }
    return rows;
}

// Creates missing parent folders and replaces an existing file. The function returns void because
// QVERIFY and QCOMPARE leave it with a bare return when they fail.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Keeps the low 8 bits of each generated number. The content differs on every run, so tests
// compare it by hash with its source and never with a fixed value.
QByteArray randomBytes(qint64 size)
{
    QByteArray bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(QRandomGenerator::global()->generate());
    return bytes;
}

// The content of the large photo in the stored backups of the first release.
QByteArray fixturePattern(qint64 size)
{
    // The same size gives the same bytes on every run, so the expected hash can be computed
    // instead of stored. The product is unsigned and wraps at 32 bits: byte 0 is 0, byte 1 is
    // 2654435761 >> 13 = 324027, whose low 8 bits are 187. Any change to the formula breaks the
    // comparison with the stored backups.
    QByteArray bytes(size, '\0');
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((quint32(i) * 2654435761u) >> 13);
    return bytes;
}

// The same number gives the same row, so rows can be told apart and added later without clashing.
// The columns are taken by position from the schema, which therefore has to declare at least two
// for this table.
QVariantMap residentRow(int number)
{
    const QStringList columns = schema::tableColumns(residents);
    // The name is padded to six digits and the note is not: number 42 gives "Nguyễn Văn 000042"
    // and "Ghi chú 42".
    return {{columns.at(0), QStringLiteral("Nguyễn Văn %1").arg(number, 6, 10, QLatin1Char('0'))},
            {columns.at(1), QStringLiteral("Ghi chú %1 — đủ dài để có nhiều trang").arg(number)}};
}

// A data folder as the application leaves it: records, support files, and the files a
// backup must never carry.
struct DataFolder {
    // Deletes the folder when the struct goes out of scope, so each test starts from nothing. It
    // is also why helpers take a DataFolder by reference.
    QTemporaryDir dir;
    QString path() const { return dir.path(); }
    QString database() const { return dir.filePath(QStringLiteral("velmora.db")); }

    // Besides the rows it writes four support files that a backup carries and three files that it
    // leaves out. cancelLeavesNoFile() counts on the four, so adding a support file here changes
    // that test too.
    void fill(int rows)
    {
        LocalDatabase db(database());
        // One transaction for all rows: committing each of up to 20000 inserts on its own would
        // make the tests far slower.
        db.inTransaction([&] {
            for (int i = 0; i < rows; ++i)
                db.insertRow(residents, residentRow(i));
        });
        writeFile(dir.filePath(QStringLiteral("ct12_state.json")), R"({"ky": "2025-01"})");
        writeFile(dir.filePath(QStringLiteral("bien_ban_mau/mau-1.docx")), QByteArray(5000, 'd'));
        // Random bytes do not compress, so the photo alone makes a backup longer than 307200
        // bytes. The damage positions used in refusedBackupsChangeNothing_data(), such as 200000
        // bytes before the end, rely on that length.
        QByteArray photo(300 * 1024, '\0');
        for (char& byte : photo)
            byte = char(QRandomGenerator::global()->generate());
        writeFile(dir.filePath(QStringLiteral("photos/nk_thuong_tru/anh 1.jpg")), photo);
        // A name outside ASCII, so that file names have to survive the trip through the backup as
        // well as contents.
        writeFile(dir.filePath(QStringLiteral("photos/nk_thuong_tru/ảnh-2.png")), "png");
        // From here on come the files that must stay out of a backup: the session, the private key
        // and the lock.
        writeFile(dir.filePath(QStringLiteral("auth_session.json")), R"({"token": "bí mật"})");
        writeFile(dir.filePath(QStringLiteral("lan_tls/key.pem")), "PRIVATE KEY");
        writeFile(dir.filePath(QStringLiteral("velmora.lock")), "123");
    }
};

// Returns the target path so that a test can make the backup and name it in one expression. A
// failure comes as a BackupError thrown by writeBackup(), not through the return value.
QString makeBackup(DataFolder& folder, const QString& target, const QString& password = {})
{
    backup::writeBackup(folder.path(), target, password);
    return target;
}

} // namespace

// Qt Test runs the slots in the order declared here and calls a slot ending in _data first to get
// the rows for its namesake. The tests share no state: each builds its own temporary folders, so
// any of them can be run alone.
class TestBackup : public QObject
{
    Q_OBJECT

private slots:
    void supportFilesLeaveOutSecretsAndTheDatabase();
    void backupWhileWritingRestoresIntoAFreshFolder_data();
    void backupWhileWritingRestoresIntoAFreshFolder();
    void refusedBackupsChangeNothing_data();
    void refusedBackupsChangeNothing();
    void hostileMemberNamesAreRefused_data();
    void hostileMemberNamesAreRefused();
    void editedDatabasesAreRefusedNamingWhatWasFound_data();
    void editedDatabasesAreRefusedNamingWhatWasFound();
    void restoreIsBuiltFromOurSchemaAndLogged();
    void linksInTheDataFolderAreNeverFollowed_data();
    void linksInTheDataFolderAreNeverFollowed();
    void leftoversOfCrashesAreCleanedByNameOnly();
    void backupOfADamagedFileRestoresAsFarAsItReads();
    void fullDiskWhileApplyingMovesNothing();
    void restoreKeepsTheCurrentDataAndResumesAfterACrash();
    void safetyCopiesRotate();
    void schemaChangeOnOpenKeepsACopyFirst();
    void cancelLeavesNoFile();
    void fullOrReadOnlyDestinationIsAFailure_data();
    void fullOrReadOnlyDestinationIsAFailure();
    void fullDataFolderFailsOnTheCopyingThread();
    void membersAcrossFramesRoundTrip_data();
    void membersAcrossFramesRoundTrip();
    void backupsOfTheFirstReleaseStillRestore_data();
    void backupsOfTheFirstReleaseStillRestore();
};

void TestBackup::supportFilesLeaveOutSecretsAndTheDatabase()
{
    DataFolder folder;
    folder.fill(3);
    // A dot file with a random ending, the kind of name an interrupted save leaves behind. It must
    // not be taken for the real ct12_state.json.
    writeFile(folder.dir.filePath(QStringLiteral(".ct12_state.json.Ab12Cd")), "temporary");
    // Safety copies and the data set aside by an earlier restore are older states of the same
    // folder. Carrying them would make each backup grow by all that came before.
    writeFile(folder.dir.filePath(QStringLiteral("ban_sao_an_toan/velmora-1.db")), "copy");
    writeFile(folder.dir.filePath(QStringLiteral("truoc_khoi_phuc_20250101-101010/velmora.db")),
              "old");
    // Backups saved in the data folder: each later backup would carry all the earlier ones.
    writeFile(folder.dir.filePath(QStringLiteral("sao-luu-2026-12-01.vmbak")), "backup");
    writeFile(folder.dir.filePath(QStringLiteral("photos/cu.vmbak")), "backup");
    // The comparison includes the order, so the list must come back sorted by path. The extra
    // parentheses keep the macro from splitting the braced list at its commas.
    QCOMPARE(
        backup::supportFiles(folder.path()),
        (QStringList{QStringLiteral("bien_ban_mau/mau-1.docx"), QStringLiteral("ct12_state.json"),
                     QStringLiteral("photos/nk_thuong_tru/anh 1.jpg"),
                     QStringLiteral("photos/nk_thuong_tru/ảnh-2.png")}));
}

void TestBackup::backupWhileWritingRestoresIntoAFreshFolder_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << QString();
    QTest::newRow("password") << QStringLiteral("mật khẩu sao lưu");
}

void TestBackup::backupWhileWritingRestoresIntoAFreshFolder()
{
    QFETCH(QString, password);
    DataFolder source;
    // Enough rows for the copy to take a while, so that the writer below gets rows in before it
    // ends. The check on duringBackup depends on this.
    source.fill(20000);
    // Counted before the writer starts. It is both the number of the first row the writer adds and
    // the base for the bounds checked after the restore.
    const int before = int(integrity::tableCounts(source.database()).value(residents));

    // Another connection keeps adding residents, one short transaction each, all along.
    std::atomic<bool> stop{false};
    // Raised only after insertRow() has returned, so a count of n means that n added rows are
    // already in the source.
    std::atomic<int> written{0};
    std::thread writer([&] {
        // Opened inside the thread, which gives the writer a connection of its own instead of one
        // shared across threads.
        LocalDatabase db(source.database());
        for (int i = before; !stop.load(); ++i) {
            db.insertRow(residents, residentRow(i));
            written.fetch_add(1);
        }
    });
    // Waits for 20 added rows before the backup starts. They must then be in the copy, which is
    // where the lower bound of before + 20 comes from.
    while (written.load() < 20)
        QThread::msleep(1);
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("sao-luu.vmbak"));
    const int beforeBackup = written.load();
    backup::writeBackup(source.path(), file, password);
    const int duringBackup = written.load();
    // The writer is stopped and joined before the next check. A failing QVERIFY returns from the
    // test, and destroying a thread that is still joinable ends the whole program.
    stop.store(true);
    writer.join();
    // The writer did get its rows in while the copy was being made.
    QVERIFY(duringBackup > beforeBackup);
    // Whether a password is needed must be readable from the file itself, before one has been
    // given.
    QCOMPARE(backup::needsPassword(file), !password.isEmpty());

    QTemporaryDir fresh;
    // Restoring takes two steps: stageRestore() checks the backup and leaves its content waiting
    // in the folder, and applyPendingRestore() puts it in place. The current data is not replaced
    // until the second step.
    const backup::Manifest manifest = backup::stageRestore(fresh.path(), file, password);
    QCOMPARE(manifest.schemaVersion, LocalDatabase::schemaVersion);
    QCOMPARE(manifest.applicationVersion, backup::applicationVersion);
    QVERIFY(!backup::applyPendingRestore(fresh.path()).isEmpty());
    // The waiting restore must be used up by applying it, or the next start would apply it again
    // over newer data.
    QVERIFY(!backup::hasPendingRestore(fresh.path()));
    const QString restored = fresh.filePath(QStringLiteral("velmora.db"));
    QVERIFY(integrity::quickCheck(restored).sound);

    // One moment of the source: every table is a prefix of the source's rows, equal row by
    // row, and the residents written before the backup began are all there. The restored
    // file is built from our whole schema: tables the source never made are there, empty.
    const QMap<QString, qint64> counts = integrity::tableCounts(restored);
    // value() gives 0 for a missing key, so a table of the restored file that the manifest does
    // not mention has to be empty to pass.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        QCOMPARE(it.value(), manifest.tableCounts.value(it.key()));
    // The opposite direction: each table the manifest lists must exist in the restored file. The
    // loop above cannot notice a table that is missing from counts.
    for (const QString& table : manifest.tableCounts.keys())
        QVERIFY2(counts.contains(table), qPrintable(table));
    QVERIFY(counts.value(residents) >= before + 20);
    // The writer has been joined, so written is final here and bounds what any snapshot can hold.
    // With 500 rows added in all, the restored count must lie between 20020 and 20500.
    QVERIFY(counts.value(residents) <= before + written.load());
    for (auto it = manifest.tableCounts.cbegin(); it != manifest.tableCounts.cend(); ++it) {
        const QList<QVariantList> restoredRows = rowsOf(restored, it.key());
        const QList<QVariantList> sourceRows = rowsOf(source.database(), it.key());
        QVERIFY2(restoredRows.size() <= sourceRows.size(), qPrintable(it.key()));
        // mid(0, n) takes the first n source rows. Equality shows that the copy is one consistent
        // moment: a row skipped or half written while the writer was busy would break the prefix.
        QCOMPARE(restoredRows, sourceRows.mid(0, restoredRows.size()));
        // The log of changes follows the residents; every other table was not written to.
        if (it.key() != residents && it.key() != QLatin1String("lich_su_thao_tac"))
            QCOMPARE(restoredRows.size(), sourceRows.size());
    }

    // Support files equal by hash; the session, the private key and the lock stay behind.
    QMap<QString, QByteArray> expected = treeOf(source.path());
    // keys() returns a list of its own, so entries can be removed from the map during the loop.
    // The database has to drop out here, because the source gained rows after the copy; it was
    // compared row by row above.
    for (const QString& name : expected.keys())
        if (backup::isExcludedFromBackup(name))
            expected.remove(name);
    QMap<QString, QByteArray> got = treeOf(fresh.path());
    for (const QString& name : got.keys())
        if (backup::isExcludedFromBackup(name))
            got.remove(name);
    QCOMPARE(got, expected);
    // Checked by name because the loop above has already removed excluded files from got. A
    // session or key that did come through would not show in the tree comparison.
    QVERIFY(!QFile::exists(fresh.filePath(QStringLiteral("auth_session.json"))));
    QVERIFY(!QFile::exists(fresh.filePath(QStringLiteral("lan_tls/key.pem"))));

    // The restored folder opens as the application opens it.
    LocalDatabase reopened(restored);
    QCOMPARE(reopened.listRows(residents).size(), int(counts.value(residents)));
}

void TestBackup::refusedBackupsChangeNothing_data()
{
    QTest::addColumn<QString>("password"); // the backup's
    QTest::addColumn<QString>("given");    // the one typed at restore
    QTest::addColumn<QString>("damage");   // what happens to the file
    QTest::addColumn<qint64>("where");     // a byte position, negative from the end
    QTest::addColumn<int>("kind");

    const QString pw = QStringLiteral("đúng-mật-khẩu");
    // The same damage is tried on a plain and on an encrypted backup, and both have to be refused
    // for the same reason.
    for (const QString& password : {QString(), pw}) {
        const QString tag =
            password.isEmpty() ? QStringLiteral("plain ") : QStringLiteral("encrypted ");
        const QString given = password;
        // Fills one row in the order of the addColumn() calls. The types must match too, which is
        // why the position is a qint64 and the kind is cast to int. The password given is the
        // right one, so the damage is the only reason to refuse.
        auto row = [&](const char* name, const char* damage, qint64 where, Kind kind) {
            QTest::newRow(qPrintable(tag + QLatin1String(name)))
                << password << given << QString::fromLatin1(damage) << where << int(kind);
        };
        // The header takes 64 bytes, so this file ends exactly where its content should begin.
        row("cut after the header", "truncate", 64, Kind::Damaged);
        row("cut in the middle", "truncate", -200000, Kind::Damaged);
        row("last byte missing", "truncate", -1, Kind::Damaged);
        // With only 7 bytes the file can no longer be recognised as a backup, so it counts as
        // foreign and not as damaged.
        row("cut inside the magic", "truncate", 7, Kind::Foreign);
        row("one byte of a photo", "flip", 120000, Kind::Damaged);
        row("one byte near the end", "flip", -40, Kind::Damaged);
        row("the last byte", "flip", -1, Kind::Damaged);
        // Reserved bytes are checked as well, so a change that has no effect on the content is
        // still found.
        row("a reserved header byte", "flip", 18, Kind::Damaged);
        row("the format byte zeroed", "zero", 16, Kind::Damaged);
        // The flip toggles the lowest bit, so it raises the format byte only from an even value: 2
        // becomes 3, but 3 would become 2. A format with an odd number needs another edit here to
        // get TooNew.
        row("the format byte raised", "flip", 16, Kind::TooNew);
        row("a byte appended", "append", 0, Kind::Damaged);
    }
    // Still valid JSON, and no member's bytes change: only the closing hash can tell.
    QTest::newRow("plain a digit of the manifest's date")
        << QString() << QString() << "manifest date" << qint64(0) << int(Kind::Damaged);
    QTest::newRow("encrypted wrong password") << pw << QStringLiteral("sai-mật-khẩu") << QString()
                                              << qint64(0) << int(Kind::WrongPassword);
    // An empty password is told apart from a wrong one, so the two cases can be answered
    // differently.
    QTest::newRow("encrypted no password")
        << pw << QString() << QString() << qint64(0) << int(Kind::NeedsPassword);
    // The first text can hold ừ as one character, while the second builds it from u, U+031B and
    // U+0300. Both are the same text in Unicode, so the key must not depend on how a keyboard
    // composes it. The kind -1 marks a row where the backup must be accepted.
    QTest::newRow("encrypted password differently composed")
        << QStringLiteral("ngừng") << QStringLiteral("ngu\u031B\u0300ng") << QString() << qint64(0)
        << -1;
    // From here on the file never was a backup, so the answer is Foreign whatever the content
    // looks like.
    QTest::newRow("any ZIP") << QString() << QString() << "zip" << qint64(0) << int(Kind::Foreign);
    QTest::newRow("random bytes") << QString() << QString() << "random" << qint64(0)
                                  << int(Kind::Foreign);
    QTest::newRow("empty file") << QString() << QString() << "empty" << qint64(0)
                                << int(Kind::Foreign);
    QTest::newRow("a database file")
        << QString() << QString() << "database" << qint64(0) << int(Kind::Foreign);
}

void TestBackup::refusedBackupsChangeNothing()
{
    QFETCH(QString, password);
    QFETCH(QString, given);
    QFETCH(QString, damage);
    QFETCH(qint64, where);
    QFETCH(int, kind);

    DataFolder source;
    source.fill(200);
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("b.vmbak"));
    makeBackup(source, file, password);
    QByteArray bytes;
    {
        QFile read(file);
        QVERIFY(read.open(QIODevice::ReadOnly));
        bytes = read.readAll();
    }
    // Negative positions count from the end: -1 in a file of 400000 bytes gives 399999. Truncating
    // there drops just the last byte, and flipping there changes it.
    const qint64 at = where < 0 ? bytes.size() + where : where;
    if (damage == QLatin1String("truncate")) {
        bytes.truncate(at);
    } else if (damage == QLatin1String("flip")) {
        bytes[at] = char(bytes.at(at) ^ 0x01);
    } else if (damage == QLatin1String("zero")) {
        bytes[at] = '\0';
    } else if (damage == QLatin1String("manifest date")) {
        // The key ends with the first digit of the year, so the byte at key.size() - 1 past the
        // match is that digit, and 2025 becomes 3025. The text can be found only in a plain
        // backup, which is why this row has no encrypted twin.
        const QByteArray key = "\"created_at\": \"2";
        const qsizetype found = bytes.indexOf(key);
        QVERIFY(found > 0);
        bytes[found + key.size() - 1] = '3';
    } else if (damage == QLatin1String("append")) {
        bytes.append('\0');
    } else if (damage == QLatin1String("zip")) {
        // The members carry familiar names, so the refusal has to come from the container and not
        // from what is inside it.
        ZipArchive zip;
        zip.set(QStringLiteral("manifest.json"), "{}");
        zip.set(QStringLiteral("velmora.db"), bytes.left(4096));
        bytes = zip.write();
    } else if (damage == QLatin1String("random")) {
        bytes = QByteArray(100000, '\0');
        for (char& byte : bytes)
            byte = char(QRandomGenerator::global()->generate());
    } else if (damage == QLatin1String("empty")) {
        bytes.clear();
    } else if (damage == QLatin1String("database")) {
        QFile db(source.database());
        QVERIFY(db.open(QIODevice::ReadOnly));
        bytes = db.readAll();
    }
    QFile write(file);
    // The damaged bytes must be the whole file. Without truncation a shortened version would keep
    // the tail of the good backup.
    QVERIFY(write.open(QIODevice::WriteOnly | QIODevice::Truncate));
    write.write(bytes);
    // The QFile stays in scope until the end of the test, so without closing it here buffered
    // bytes might not be on disk when stageRestore() reads the file.
    write.close();

    // The target folder holds data of its own, which must come through untouched.
    DataFolder target;
    target.fill(5);
    const QMap<QString, QByteArray> before = treeOf(target.path());
    // For an accepted backup it is enough that a restore is waiting. The checks below are for
    // refusals only, so the test ends here.
    if (kind < 0) {
        // The same password typed in another Unicode form opens it.
        backup::stageRestore(target.path(), file, given);
        QVERIFY(backup::hasPendingRestore(target.path()));
        return;
    }
    try {
        backup::stageRestore(target.path(), file, given);
        QFAIL("the backup was accepted");
    } catch (const backup::BackupError& error) {
        // The kind is compared and not just the fact of a refusal, since it tells apart a wrong
        // password, a damaged file, a foreign file and one from a newer format.
        QCOMPARE(int(error.kind()), kind);
        QVERIFY(!error.message().isEmpty());
    }
    QCOMPARE(treeOf(target.path()), before);
    QVERIFY(!backup::hasPendingRestore(target.path()));
    // Looked for separately because treeOf() lists files only and would not show an empty staging
    // folder left behind.
    QVERIFY(!QFileInfo::exists(target.dir.filePath(backup::folders::stagingRestore)));
    // With nothing waiting, applying returns an empty path and leaves the folder as it is, so a
    // refused backup cannot take effect at the next start either.
    QVERIFY(backup::applyPendingRestore(target.path()).isEmpty());
    QCOMPARE(treeOf(target.path()), before);
}

void TestBackup::hostileMemberNamesAreRefused_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("climbs out") << QStringLiteral("../../etc/evil");
    // These two stay inside the folder, but a backup never carries them. Restoring one would
    // replace the user's session or the key of the phone link.
    QTest::newRow("a session to plant") << QStringLiteral("auth_session.json");
    QTest::newRow("a private key to plant") << QStringLiteral("lan_tls/key.pem");
    QTest::newRow("an empty part") << QStringLiteral("photos//x.jpg");
    QTest::newRow("a dot part") << QStringLiteral("photos/./x.jpg");
}

void TestBackup::hostileMemberNamesAreRefused()
{
    QFETCH(QString, relative);
    // A backup made by hand whose support file carries the hostile name: the writer takes
    // names from the folder walk, so the name is patched in afterwards, keeping its length.
    DataFolder source;
    source.fill(2);
    // As many q's as the name has characters: "../../etc/evil" gives 14. The names in the data are
    // ASCII, so the byte lengths agree too, and patching shifts nothing else in the file.
    const QString placeholder = QString(relative.size(), QLatin1Char('q'));
    writeFile(source.dir.filePath(placeholder), "payload");
    QTemporaryDir out;
    const QString file = makeBackup(source, out.filePath(QStringLiteral("b.vmbak")));
    QFile handle(file);
    QVERIFY(handle.open(QIODevice::ReadWrite));
    QByteArray bytes = handle.readAll();
    const QByteArray from = ("files/" + placeholder).toUtf8();
    const QByteArray to = ("files/" + relative).toUtf8();
    QCOMPARE(from.size(), to.size());
    // Makes sure there is something to patch. The name can be found as text because this backup
    // has no password; otherwise the replacement would do nothing and an untouched backup would be
    // tested.
    QVERIFY(bytes.count(from) >= 1);
    bytes.replace(from, to);
    // Reading has left the position at the end. Since the length is unchanged, writing from the
    // start overwrites the file exactly.
    handle.seek(0);
    handle.write(bytes);
    handle.close();

    DataFolder target;
    target.fill(1);
    const QMap<QString, QByteArray> before = treeOf(target.path());
    QVERIFY_THROWS_EXCEPTION(backup::BackupError, backup::stageRestore(target.path(), file, {}));
    QCOMPARE(treeOf(target.path()), before);
    QVERIFY(!QFile::exists(target.dir.filePath(QStringLiteral("etc/evil"))));
}

void TestBackup::editedDatabasesAreRefusedNamingWhatWasFound_data()
{
    // A backup is made from a database edited by hand: its hashes are all right, which is
    // what someone re-hashing an edited backup achieves.
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("named"); // what the refusal must name
    // Taken from the schema so that the edits below hit a column that exists, whatever it is
    // called.
    const QString firstColumn = schema::tableColumns(residents).first();
    QTest::newRow("trigger") << QStringLiteral(
        "CREATE TRIGGER xoa_het AFTER INSERT ON nk_thuong_tru BEGIN DELETE FROM nk_thuong_tru; END")
                             << QStringLiteral("«xoa_het»");
    QTest::newRow("view") << QStringLiteral("CREATE VIEW xem AS SELECT * FROM nk_thuong_tru")
                          << QStringLiteral("«xem»");
    QTest::newRow("unknown table") << QStringLiteral("CREATE TABLE bang_la (x TEXT)")
                                   << QStringLiteral("«bang_la»");
    QTest::newRow("extra column")
        << QStringLiteral("ALTER TABLE nk_thuong_tru ADD COLUMN cot_them TEXT")
        << QStringLiteral("«cot_them»");
    // An index is refused even though it sits on a column of ours and changes no data, because the
    // schema does not declare it.
    QTest::newRow("index of its own")
        << QStringLiteral("CREATE INDEX chi_muc ON nk_thuong_tru(_id)") << QStringLiteral("«chi_muc»");
    QTest::newRow("generated column")
        << QStringLiteral("ALTER TABLE nk_thuong_tru ADD COLUMN tinh TEXT AS (upper(_id))")
        << QStringLiteral("«tinh»");
    QTest::newRow("password hash not in our form")
        << QStringLiteral("INSERT INTO accounts VALUES ('admin', 'mat-khau-ro', 'admin', 'x')")
        << QStringLiteral("«password_hash»");
    // The hash has the accepted form of 96 characters, so the role is the only thing left to
    // refuse. With a bad hash the message could name password_hash instead.
    QTest::newRow("unknown role")
        << QStringLiteral("INSERT INTO accounts VALUES ('admin', '%1', 'sieu', 'x')")
               .arg(QString(96, QLatin1Char('a')))
        << QStringLiteral("«role»");
    // SQLite stores a blob unchanged even in a TEXT column, so the type declared for the column
    // gives no protection. The value itself has to be looked at.
    QTest::newRow("binary value")
        << QStringLiteral("UPDATE nk_thuong_tru SET %1 = x'00ff'").arg(quoteIdentifier(firstColumn))
        << QStringLiteral("«nk_thuong_tru»");
    // printf() makes a text of 20000 x's inside SQLite. QString::arg() replaces only markers such
    // as %1, so the %.*c reaches SQLite unchanged.
    QTest::newRow("oversized value")
        << QStringLiteral("UPDATE nk_thuong_tru SET %1 = printf('%.*c', 20000, 'x')")
               .arg(quoteIdentifier(firstColumn))
        << QStringLiteral("«nk_thuong_tru»");
}

void TestBackup::editedDatabasesAreRefusedNamingWhatWasFound()
{
    QFETCH(QString, edit);
    QFETCH(QString, named);
    DataFolder source;
    source.fill(20);
    {
        // The inner block closes this connection before the backup is made, so the edit is already
        // in the database that gets copied.
        SqliteConnection db;
        db.open(source.database(), false);
        // The accounts edits need this table, and fill() does not have to have created it. The
        // other edits are unaffected by its being there, empty.
        db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS accounts (username TEXT PRIMARY KEY, "
                               "password_hash TEXT NOT NULL, role TEXT NOT NULL, "
                               "created_at TEXT NOT NULL)"));
        db.exec(edit);
    }
    QTemporaryDir out;
    const QString file = makeBackup(source, out.filePath(QStringLiteral("b.vmbak")));

    DataFolder target;
    target.fill(5);
    const QMap<QString, QByteArray> before = treeOf(target.path());
    // The folder holding the backup is watched too: checking a backup must not leave unpacked
    // files beside it.
    const QMap<QString, QByteArray> outside = treeOf(out.path());
    try {
        backup::stageRestore(target.path(), file, {});
        QFAIL("the edited backup was accepted");
    } catch (const backup::BackupError& error) {
        // The file is intact by its hashes, so the reason is what the database contains. The
        // message must name the object found, not just refuse.
        QCOMPARE(error.kind(), Kind::Foreign);
        QVERIFY2(error.message().contains(named), qPrintable(error.message()));
    }
    QCOMPARE(treeOf(target.path()), before);
    QCOMPARE(treeOf(out.path()), outside);
    QVERIFY(!backup::hasPendingRestore(target.path()));
    QVERIFY(!QFileInfo::exists(target.dir.filePath(backup::folders::stagingRestore)));
}

void TestBackup::restoreIsBuiltFromOurSchemaAndLogged()
{
    DataFolder source;
    source.fill(30);
    // 96 characters, the form accepted for a password hash. A shorter text would be refused, as
    // the row for password hashes above shows.
    const QString hash = QString(96, QLatin1Char('0'));
    {
        SqliteConnection db;
        db.open(source.database(), false);
        db.exec(QStringLiteral("CREATE TABLE accounts (username TEXT PRIMARY KEY, "
                               "password_hash TEXT NOT NULL, role TEXT NOT NULL, "
                               "created_at TEXT NOT NULL)"));
        db.exec(QStringLiteral("INSERT INTO accounts VALUES ('admin', '%1', 'admin', '1'), "
                               "('canbo.ha', '%1', 'user', '2')")
                    .arg(hash));
    }
    QTemporaryDir out;
    const QString file = makeBackup(source, out.filePath(QStringLiteral("b.vmbak")));
    DataFolder target;
    target.fill(2);
    // The last argument is the account doing the restore. It ends up in the log of the restored
    // database, where it is looked for below.
    const backup::Manifest manifest =
        backup::stageRestore(target.path(), file, {}, {}, QStringLiteral("admin"));
    // The names come out of the manifest, so they are known after staging and before anything has
    // been replaced.
    QCOMPARE(manifest.accountNames, (QStringList{QStringLiteral("admin"), QStringLiteral("canbo.ha")}));
    backup::applyPendingRestore(target.path());
    // Our schema, not the carried one: its accounts table had no key of ours beyond what we
    // declare, and the log of the restored file says who restored it.
    SqliteConnection db;
    // Opened as a bare connection, so that the file is seen as the restore left it, without
    // LocalDatabase bringing its schema up to date first.
    db.open(target.database(), false);
    // 30 rows are the source's; the target had 2 of its own. A sum of 32 would mean the two had
    // been merged.
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM nk_thuong_tru")).toInt(), 30);
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type IN "
                                      "('trigger', 'view')"))
                 .toInt(),
             0);
    const QString logged = db.scalar(QStringLiteral("SELECT mo_ta FROM lich_su_thao_tac WHERE "
                                                    "hanh_dong = 'khoi_phuc'"))
                               .toString();
    QVERIFY2(logged.contains(QStringLiteral("admin")) && logged.contains(QStringLiteral("b.vmbak")),
             qPrintable(logged));
}

void TestBackup::linksInTheDataFolderAreNeverFollowed_data()
{
    // A link planted where a folder of ours goes, pointing at a folder outside with a file in
    // it; the step that meets it.
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("refused"); // with a message naming the link
    QTest::newRow("staging folder, when staging")
        << backup::folders::stagingRestore << "stage" << true;
    QTest::newRow("pending folder, when staging")
        << backup::folders::pendingRestore << "stage" << true;
    QTest::newRow("pending folder, at start") << backup::folders::pendingRestore << "apply" << true;
    QTest::newRow("staging folder, cleaned at start")
        << backup::folders::stagingRestore << "clean" << false;
    QTest::newRow("safety copies, at start") << integrity::safetyFolderName << "apply" << false;
    QTest::newRow("a photo, in a backup") << QStringLiteral("photos/nk_thuong_tru/lien-ket.jpg")
                                          << "backup" << false;
}

void TestBackup::linksInTheDataFolderAreNeverFollowed()
{
    QFETCH(QString, link);
    QFETCH(QString, step);
    QFETCH(bool, refused);
    DataFolder source;
    source.fill(12);
    QTemporaryDir out;
    const QString file = makeBackup(source, out.filePath(QStringLiteral("b.vmbak")));

    QTemporaryDir outside;
    writeFile(outside.filePath(QStringLiteral("cua-nguoi-khac.txt")), "không được đụng vào");
    const QMap<QString, QByteArray> outsideBefore = treeOf(outside.path());
    DataFolder target;
    target.fill(3);
    // Applying has to have something to apply, so a restore is staged before the link is planted.
    // The rows for the pending folder cannot do this, since there the link takes the place of the
    // staged restore itself.
    if (step == QLatin1String("apply") && link == integrity::safetyFolderName)
        backup::stageRestore(target.path(), file, {});
    const QString linkPath = target.dir.filePath(link);
    // Makes a symbolic link at linkPath pointing to the outside folder. Nothing may exist under
    // that name yet, or the link is not made and the test stops here.
    QVERIFY(QFile::link(outside.path(), linkPath));
    const QMap<QString, QByteArray> before = treeOf(target.path());

    QString message;
    try {
        if (step == QLatin1String("stage")) {
            backup::stageRestore(target.path(), file, {});
        } else if (step == QLatin1String("apply")) {
            backup::applyPendingRestore(target.path());
        } else if (step == QLatin1String("clean")) {
            backup::cleanLeftovers(target.path());
        } else {
            // writeBackup() returns the links it left out, relative to the data folder. The backup
            // still succeeds, and the caller learns what is not in it.
            const QStringList links = backup::writeBackup(
                target.path(), out.filePath(QStringLiteral("c.vmbak")), {});
            QCOMPARE(links, QStringList{link});
        }
    } catch (const backup::BackupError& error) {
        message = error.message();
    }
    // Works in both directions: a refused step must have thrown, and any other step must not have.
    // An unexpected BackupError fails here too, as its message is kept.
    QCOMPARE(!message.isEmpty(), refused);
    if (refused) {
        QVERIFY2(message.contains(linkPath), qPrintable(message));
        // A refusal comes before any change, so the data folder is the same as just after the link
        // was planted.
        QCOMPARE(treeOf(target.path()), before);
    }
    QCOMPARE(treeOf(outside.path()), outsideBefore);
    // The link itself must survive as a link. Cleaning up may not delete it, and a step may not
    // put a real folder in its place.
    QVERIFY(QFileInfo(linkPath).isSymLink());
    // Meeting a link where the safety copies go does not stop the restore: the folder ends up with
    // the source's 12 residents and not its own 3.
    if (step == QLatin1String("apply") && !refused)
        QCOMPARE(integrity::tableCounts(target.database()).value(residents), 12);
}

void TestBackup::leftoversOfCrashesAreCleanedByNameOnly()
{
    DataFolder folder;
    folder.fill(2);
    // Unfinished snapshots, the staging folder and a half-written safety copy: what a process that
    // died part-way can leave.
    const QStringList leftovers{QStringLiteral(".sao-luu-1734500000000.db"),
                                QStringLiteral(".sao-luu-1734500000000.db.part"),
                                QStringLiteral("khoi_phuc_tam/data/velmora.db"),
                                QStringLiteral("ban_sao_an_toan/velmora-20250101-000000000-x.db.part")};
    // Near misses that belong to the user: a finished safety copy, a name that merely contains
    // ".db.part", and a snapshot-like name in a subfolder. A looser pattern would delete one of
    // them.
    const QStringList kept{QStringLiteral("ban_sao_an_toan/velmora-20250101-000000000-x.db"),
                           QStringLiteral("ghi-chu.db.part.txt"),
                           QStringLiteral("photos/.sao-luu-anh.db")};
    for (const QString& name : leftovers + kept)
        writeFile(folder.dir.filePath(name), "x");
    backup::cleanLeftovers(folder.path());
    for (const QString& name : leftovers)
        QVERIFY2(!QFileInfo::exists(folder.dir.filePath(name)), qPrintable(name));
    // The folder has to go as well, not only the file in it.
    QVERIFY(!QFileInfo::exists(folder.dir.filePath(backup::folders::stagingRestore)));
    for (const QString& name : kept)
        QVERIFY2(QFileInfo::exists(folder.dir.filePath(name)), qPrintable(name));
    QVERIFY(QFileInfo::exists(folder.database()));
}

void TestBackup::backupOfADamagedFileRestoresAsFarAsItReads()
{
    // "Sao lưu ngay" under the damaged-file banner: the backup says where it comes from, and a
    // restore takes what can be read rather than refusing it for ever.
    DataFolder source;
    // Enough rows for the file to reach well beyond the page that is overwritten below. With a
    // handful, the write could land past the end and damage nothing.
    source.fill(3000);
    {
        QFile file(source.database());
        QVERIFY(file.open(QIODevice::ReadWrite));
        // With pages of 4096 bytes this is offset 40960, the eleventh page, which the next write
        // wipes as a whole. The first page stays intact, so the file can still be opened.
        file.seek(4096 * 10);
        file.write(QByteArray(4096, '\0'));
    }
    // Confirms that the damage took. Otherwise the rest would only test an ordinary backup.
    QVERIFY(!integrity::quickCheck(source.database()).sound);
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("hong.vmbak"));
    // The last argument tells the writer that the source is known to be damaged. It travels in the
    // manifest as sourceDamaged, checked below, and the restore then accepts what could be read.
    backup::writeBackup(source.path(), file, {}, {}, true);

    DataFolder target;
    target.fill(2);
    const backup::Manifest manifest = backup::stageRestore(target.path(), file, {});
    QVERIFY(manifest.sourceDamaged);
    backup::applyPendingRestore(target.path());
    QVERIFY(integrity::quickCheck(target.database()).sound);
    const qint64 restored = integrity::tableCounts(target.database()).value(residents);
    // The manifest counts the rows that were read, not those that once existed, so the two must
    // agree even when some were lost.
    QCOMPARE(restored, manifest.tableCounts.value(residents));
    // Rows a broken page held are lost; none are made up.
    QVERIFY(restored <= 3000);
    // 3000 residents and as many log rows make 6000. If the manifest says that some table was only
    // partly read, the total has to be below that; if not, there is nothing to compare.
    QVERIFY(manifest.partlyRead.isEmpty() || restored + integrity::tableCounts(target.database())
                                                                 .value(QStringLiteral("lich_su_thao_tac")) <
                                                 6000);
}

void TestBackup::fullDiskWhileApplyingMovesNothing()
{
    // The size is in KiB, so this disk has 8 MiB: room for the data and a staged restore, yet
    // quick to fill up.
    test::SmallDisk disk(8192);
    if (!disk.isMounted())
        QSKIP("mounting a small file system needs root");
    DataFolder source;
    source.fill(50);
    QTemporaryDir out;
    const QString file = makeBackup(source, out.filePath(QStringLiteral("b.vmbak")));
    const QString data = disk.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));
    {
        // Built by hand because DataFolder lives in a temporary folder of its own and cannot be
        // placed on the small disk.
        LocalDatabase db(data + QStringLiteral("/velmora.db"));
        db.inTransaction([&] {
            for (int i = 0; i < 300; ++i)
                db.insertRow(residents, residentRow(i));
        });
    }
    writeFile(data + QStringLiteral("/ct12_state.json"), "cũ");
    // Staged while there is still room, so that the full disk is met only when applying.
    backup::stageRestore(data, file, {});
    const QMap<QString, QByteArray> before = treeOf(data);

    disk.fill();
    try {
        backup::applyPendingRestore(data);
        QFAIL("applied on a full disk");
    } catch (const backup::BackupError& error) {
        QCOMPARE(error.kind(), Kind::Storage);
        QVERIFY2(error.message().contains(QStringLiteral("không đủ chỗ")), qPrintable(error.message()));
    }
    // Nothing moved, no empty dated folder, and the restore still waits.
    QCOMPARE(treeOf(data), before);
    // Checked apart from the tree, since a dated folder without files would not appear there.
    QVERIFY(QDir(data).entryList({backup::folders::beforeRestorePrefix + QLatin1Char('*')},
                                 QDir::Dirs)
                .isEmpty());
    QVERIFY(backup::hasPendingRestore(data));

    // Once space is free the same waiting restore goes through without being staged again, so the
    // failed attempt did not use it up.
    disk.empty();
    QVERIFY(!backup::applyPendingRestore(data).isEmpty());
    QCOMPARE(integrity::tableCounts(data + QStringLiteral("/velmora.db")).value(residents), 50);
}

void TestBackup::restoreKeepsTheCurrentDataAndResumesAfterACrash()
{
    DataFolder source;
    source.fill(50);
    QTemporaryDir out;
    const QString file = makeBackup(source, out.filePath(QStringLiteral("b.vmbak")));

    DataFolder target;
    target.fill(7);
    // Taken before staging, so that it holds the old data alone and none of the waiting restore.
    const QMap<QString, QByteArray> old = treeOf(target.path());
    backup::stageRestore(target.path(), file, {});
    // A crash part-way: the current data moved aside, one restored entry in place.
    {
        const QString pending = target.dir.filePath(backup::folders::pendingRestore);
        const QString aside = QStringLiteral("truoc_khoi_phuc_20250101-000000");
        QVERIFY(QDir().mkpath(target.dir.filePath(aside)));
        // Moves aside what the real step would move. The lock and the phone link's identity stay,
        // the folders of the restore itself stay, and the dated folder cannot be moved into
        // itself.
        for (const QString& entry :
             QDir(target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            if (entry != QLatin1String("velmora.lock") && entry != QLatin1String("lan_tls") &&
                !entry.startsWith(QLatin1String("khoi_phuc")) && entry != aside)
                QVERIFY(QDir().rename(target.dir.filePath(entry),
                                      target.dir.filePath(aside + "/" + entry)));
        // The marker names the dated folder already in use. Resuming needs it to go on with that
        // folder instead of starting a second one and splitting the old data between them.
        QFile marker(pending + QStringLiteral("/du_lieu_cu.txt"));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.write(aside.toUtf8());
        marker.close();
        // One restored file is already in place and gone from the waiting data. Resuming must
        // neither miss it there nor take it for old data and move it aside, which the comparison
        // with old would reveal.
        QVERIFY(QDir().rename(pending + QStringLiteral("/data/ct12_state.json"),
                              target.dir.filePath(QStringLiteral("ct12_state.json"))));
    }
    const QString aside = backup::applyPendingRestore(target.path());
    // The folder named in the marker has been used again, not a new one with today's date.
    QVERIFY(aside.endsWith(QLatin1String("truoc_khoi_phuc_20250101-000000")));
    QVERIFY(!backup::hasPendingRestore(target.path()));
    QCOMPARE(integrity::tableCounts(target.database()).value(residents), 50);
    // Everything of the old data is kept in the dated folder, byte for byte, but the lock and
    // the phone link's identity, which never moved.
    QMap<QString, QByteArray> kept = treeOf(aside);
    QMap<QString, QByteArray> expected = old;
    expected.remove(QStringLiteral("velmora.lock"));
    expected.remove(QStringLiteral("lan_tls/key.pem"));
    QCOMPARE(kept, expected);
    QVERIFY(QFile::exists(target.dir.filePath(QStringLiteral("lan_tls/key.pem"))));

    // A plain restore (no crash) also leaves a safety copy of the database it replaced.
    DataFolder other;
    other.fill(3);
    backup::stageRestore(other.path(), file, {});
    const QString movedTo = backup::applyPendingRestore(other.path());
    QVERIFY(QFileInfo(movedTo).fileName().startsWith(backup::folders::beforeRestorePrefix));
    QCOMPARE(integrity::safetyCopies(other.path()).size(), 1);
    // The copy holds the 3 residents that were replaced, while the live database below has the 50
    // restored ones. A copy taken too late would show 50 here.
    QCOMPARE(integrity::tableCounts(integrity::safetyCopies(other.path()).first()).value(residents),
             3);
    QCOMPARE(integrity::tableCounts(other.database()).value(residents), 50);
}

void TestBackup::safetyCopiesRotate()
{
    DataFolder folder;
    folder.fill(10);
    QStringList made;
    for (int i = 0; i < 5; ++i) {
        {
            // The block closes the database before the copy is made, so the new row is in the file
            // and nothing else has it open.
            LocalDatabase db(folder.database());
            db.insertRow(residents, residentRow(100 + i));
        }
        made.append(integrity::keepSafetyCopy(folder.database(), QStringLiteral("thu")));
        QTest::qWait(2); // distinct time stamps
    }
    const QStringList kept = integrity::safetyCopies(folder.path());
    // Five copies were made, with 11, 12, 13, 14 and 15 residents. The last three stay, listed
    // from oldest to newest, which is what mid(2) gives.
    QCOMPARE(kept, made.mid(2));
    // The newest copy holds all five added rows, the oldest kept only three.
    QCOMPARE(integrity::tableCounts(kept.last()).value(residents), 15);
    QCOMPARE(integrity::tableCounts(kept.first()).value(residents), 13);
    QFileInfo info(kept.last());
    // The copy holds personal data, so neither the group nor other users may read it. The mask
    // leaves just those two bits, and both must be off.
    QCOMPARE(int(info.permissions() & (QFile::ReadOther | QFile::ReadGroup)), 0);
}

void TestBackup::schemaChangeOnOpenKeepsACopyFirst()
{
    DataFolder folder;
    folder.fill(4);
    {
        SqliteConnection db;
        db.open(folder.database(), false);
        // A table the present schema does not have. It is added through a bare connection, because
        // opening with LocalDatabase would already change the schema.
        db.exec(
            QStringLiteral("CREATE TABLE csbm_pl2 (x TEXT); INSERT INTO csbm_pl2 VALUES ('cũ')"));
    }
    {
        LocalDatabase db(folder.database());
        db.database();
    }
    const QStringList copies = integrity::safetyCopies(folder.path());
    QCOMPARE(copies.size(), 1);
    // The copy still has the table and the live file has lost it, which shows that the copy was
    // made before the change and not after.
    QVERIFY(integrity::tableCounts(copies.first()).contains(QStringLiteral("csbm_pl2")));
    QVERIFY(!integrity::tableCounts(folder.database()).contains(QStringLiteral("csbm_pl2")));
    // Opening again changes nothing and copies nothing.
    {
        LocalDatabase db(folder.database());
        db.database();
    }
    QCOMPARE(integrity::safetyCopies(folder.path()).size(), 1);
}

void TestBackup::cancelLeavesNoFile()
{
    DataFolder folder;
    folder.fill(2000);
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("b.vmbak"));
    int calls = 0;
    try {
        // Returning false cancels. The first two calls give 1 and 2 and go on, and the third stops
        // the backup when work is already under way. The 2000 rows are there so that a third call
        // comes.
        backup::writeBackup(folder.path(), file, {}, [&](qint64, qint64) { return ++calls < 3; });
        QFAIL("not cancelled");
    } catch (const backup::BackupError& error) {
        QCOMPARE(error.kind(), Kind::Cancelled);
    }
    QVERIFY(QDir(out.path()).isEmpty());
    // The four files written by fill(). A fifth would be something the cancelled backup had left
    // in the data folder.
    QCOMPARE(backup::supportFiles(folder.path()).size(), 4); // no snapshot left behind
    QCOMPARE(QDir(folder.path())
                 .entryList(QDir::Hidden | QDir::Files)
                 .filter(QStringLiteral(".sao-luu"))
                 .size(),
             0);
}

void TestBackup::fullOrReadOnlyDestinationIsAFailure_data()
{
    QTest::addColumn<bool>("fullDisk");
    // The full-disk case always needs a mounted file system. The read-only case needs one only
    // when run as root.
    QTest::newRow("full disk") << true;
    QTest::newRow("read-only folder") << false;
}

void TestBackup::fullOrReadOnlyDestinationIsAFailure()
{
    QFETCH(bool, fullDisk);
    DataFolder data;
    data.fill(3000);
    QTemporaryDir out;
    QString destination = out.path();
    std::unique_ptr<test::SmallDisk> disk;
    // 256 KiB is less than the 300 KiB photo that fill() writes, so the backup cannot fit. The
    // read-only disk is larger, so that lack of space is not what stops it.
    if (fullDisk || ::geteuid() == 0) {
        // Root writes through a folder's mode bits; a file system mounted read-only stops it.
        disk = std::make_unique<test::SmallDisk>(fullDisk ? 256 : 1024);
        if (!disk->isMounted())
            QSKIP("mounting a small tmpfs needs root");
        // Any result but 0 means that the disk is still writable, including the negative ones
        // QProcess gives when mount cannot be started. The case is then skipped, since the backup
        // would simply succeed.
        if (!fullDisk && QProcess::execute(QStringLiteral("mount"),
                                           {QStringLiteral("-o"), QStringLiteral("remount,ro"),
                                            disk->path()}) != 0)
            QSKIP("the small tmpfs could not be made read-only");
        destination = disk->path();
    } else {
        // Read and enter, but no write: the folder can still be listed, but no file can be created
        // in it.
        QVERIFY(QFile::setPermissions(destination, QFile::ReadOwner | QFile::ExeOwner));
    }
    const QString file = QDir(destination).filePath(QStringLiteral("b.vmbak"));
    try {
        backup::writeBackup(data.path(), file, {});
        QFAIL("reported as written");
    } catch (const backup::BackupError& error) {
        QCOMPARE(error.kind(), Kind::Storage);
        QVERIFY(!error.message().isEmpty());
    }
    // Gives the write permission back so that QTemporaryDir can remove the folder at the end. It
    // does no harm in the cases that used a mounted disk.
    QFile::setPermissions(out.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!QFile::exists(file));
    // The backup grows under this name first, so a failed attempt has to clear it away too.
    QVERIFY(!QFile::exists(file + QStringLiteral(".part")));
    // Nothing of the attempt is left in the data folder either.
    QCOMPARE(QDir(data.path())
                 .entryList(QDir::Hidden | QDir::Files)
                 .filter(QStringLiteral(".sao-luu"))
                 .size(),
             0);
}

// The database copy is made on a thread of its own, beside the support files: when it cannot
// be written (the data folder's disk is full), the backup fails as a whole, with the
// copier's reason, and leaves the folder as it was.
void TestBackup::fullDataFolderFailsOnTheCopyingThread()
{
    DataFolder source;
    source.fill(3000);
    qint64 bytes = 0;
    QDirIterator it(source.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        bytes += QFileInfo(it.next()).size();
    // The size of the data in KiB plus 512 to spare, so that the copy below fits. What remains is
    // then taken up by fill().
    test::SmallDisk disk(int(bytes / 1024) + 512);
    if (!disk.isMounted())
        QSKIP("mounting a small tmpfs needs root");
    // The trailing "/." copies the content of the folder, hidden files included, and not the
    // folder itself.
    QVERIFY(QProcess::execute(
                QStringLiteral("cp"),
                {QStringLiteral("-a"), source.path() + QStringLiteral("/."), disk.path()}) == 0);
    disk.fill();
    // Taken after the disk was filled, so whatever fill() put there counts on both sides of the
    // comparison.
    const QMap<QString, QByteArray> before = treeOf(disk.path());

    // The backup itself goes to another disk with room to spare, so only the database copy in the
    // data folder can run out of space.
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("b.vmbak"));
    try {
        backup::writeBackup(disk.path(), file, {});
        QFAIL("reported as written");
    } catch (const backup::BackupError& error) {
        QCOMPARE(error.kind(), Kind::Storage);
        QVERIFY(!error.message().isEmpty());
    }
    QVERIFY(QDir(out.path()).isEmpty());
    // Reading the database may leave SQLite's empty log beside it; nothing else appears.
    QMap<QString, QByteArray> after = treeOf(disk.path());
    for (const char* companion : {"velmora.db-wal", "velmora.db-shm"})
        after.remove(QLatin1String(companion));
    QCOMPARE(after, before);
}

void TestBackup::membersAcrossFramesRoundTrip_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << QString();
    QTest::newRow("password") << QStringLiteral("mật khẩu");
}

void TestBackup::membersAcrossFramesRoundTrip()
{
    QFETCH(QString, password);
    // Members that are empty, end just before, at and after a frame's end, and span several:
    // every way a member can meet the 1 MiB frames the file is cut into.
    constexpr qint64 frame = 1 << 20;
    DataFolder source;
    source.fill(10);
    // With frames of 1048576 bytes, the last size is 2097155 and needs at least three of them. A
    // mistake of one byte at a boundary would change the hash of one of these files.
    for (const qint64 size : {qint64(0), qint64(1), frame - 1, frame, frame + 1, 2 * frame + 3})
        writeFile(source.dir.filePath(QStringLiteral("photos/kich-thuoc-%1.bin").arg(size)),
                  randomBytes(size));
    QTemporaryDir out;
    const QString file = makeBackup(source, out.filePath(QStringLiteral("b.vmbak")), password);

    QTemporaryDir fresh;
    backup::stageRestore(fresh.path(), file, password);
    backup::applyPendingRestore(fresh.path());
    QMap<QString, QByteArray> expected = treeOf(source.path());
    QMap<QString, QByteArray> got = treeOf(fresh.path());
    // The loop goes over pointers so that both maps are changed in place. Looping over the maps by
    // value would filter copies and leave the comparison as it was.
    for (auto* tree : {&expected, &got})
        for (const QString& name : tree->keys())
            if (backup::isExcludedFromBackup(name))
                tree->remove(name);
    QCOMPARE(got, expected);
    QCOMPARE(integrity::tableCounts(fresh.filePath(QStringLiteral("velmora.db"))).value(residents),
             10);

    // Damage past the first frame is found too: the file cut where its second frame begins,
    // and one byte changed inside the second frame.
    QFile read(file);
    QVERIFY(read.open(QIODevice::ReadOnly));
    const QByteArray whole = read.readAll();
    read.close();
    // For a plain backup this is 64 + 4 + 1048576 = 1048644, and for an encrypted one 16 more,
    // 1048660. It follows the layout of the file, so a change of format has to change this sum
    // too.
    const qint64 firstFrameEnd = 64 + 4 + frame + (password.isEmpty() ? 0 : 16);
    QByteArray flipped = whole;
    flipped[firstFrameEnd + 100] = char(flipped.at(firstFrameEnd + 100) ^ 0x20);
    // The cut file ends cleanly on a frame boundary, so no frame in it looks broken and only the
    // missing rest gives it away. The other has its full length with one wrong byte.
    for (const QByteArray& bytes : {whole.left(firstFrameEnd), flipped}) {
        QFile write(file);
        QVERIFY(write.open(QIODevice::WriteOnly | QIODevice::Truncate));
        write.write(bytes);
        write.close();
        DataFolder target;
        try {
            backup::stageRestore(target.path(), file, password);
            QFAIL("the damaged backup was accepted");
        } catch (const backup::BackupError& error) {
            QCOMPARE(error.kind(), Kind::Damaged);
        }
        QVERIFY(!backup::hasPendingRestore(target.path()));
    }
}

void TestBackup::backupsOfTheFirstReleaseStillRestore_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << QStringLiteral("khong-mat-khau.vmbak") << QString();
    QTest::newRow("password") << QStringLiteral("co-mat-khau.vmbak")
                              << QStringLiteral("mật khẩu cũ");
}

void TestBackup::backupsOfTheFirstReleaseStillRestore()
{
    QFETCH(QString, fixture);
    QFETCH(QString, password);
    // Files written by the first backup writer (per-member Qt hashing, small buffers): the
    // officers' stored backups must go on restoring whatever the writer becomes.
    const QString file = QStringLiteral(VELMORA_TEST_FIXTURES "/backup/") + fixture;
    // A missing fixture fails here with a clear cause, instead of appearing later as a backup that
    // cannot be read.
    QVERIFY(QFile::exists(file));
    // The wrong password is tried first and in a folder of its own, so nothing of that attempt can
    // affect the restore below.
    if (!password.isEmpty()) {
        QTemporaryDir refused;
        try {
            backup::stageRestore(refused.path(), file, QStringLiteral("mật khẩu mới"));
            QFAIL("a wrong password was accepted");
        } catch (const backup::BackupError& error) {
            QCOMPARE(error.kind(), Kind::WrongPassword);
        }
    }
    QTemporaryDir fresh;
    const backup::Manifest manifest = backup::stageRestore(fresh.path(), file, password);
    backup::applyPendingRestore(fresh.path());
    // The number of residents in the stored fixtures, which cannot be made again by the present
    // writer, so it is fixed here.
    QCOMPARE(manifest.tableCounts.value(residents), 30);
    QCOMPARE(rowsOf(fresh.filePath(QStringLiteral("velmora.db")), residents).size(), 30);
    // The large photo has 1048576 + 12345 = 1060921 bytes, more than one frame of today's format,
    // and the other is empty. Both are compared by hash with content computed here, and an extra
    // or missing photo fails as well.
    QCOMPARE(
        treeOf(fresh.filePath(QStringLiteral("photos"))),
        (QMap<QString, QByteArray>{
            {QStringLiteral("lon.jpg"),
             QCryptographicHash::hash(fixturePattern((1 << 20) + 12345), QCryptographicHash::Sha256)
                 .toHex()},
            {QStringLiteral("trong.jpg"),
             QCryptographicHash::hash({}, QCryptographicHash::Sha256).toHex()}}));
}

// Starts a QCoreApplication instead of a graphical one, so these tests run on a machine without a
// display.
QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
