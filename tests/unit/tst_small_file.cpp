/*
 * Runs the small-file and private-folder functions against real files, links, FIFOs and folders,
 * then inspects what is left on disk. Each test builds its starting state in a folder of its own,
 * makes the call, and compares the result with the bytes, permission bits or folder listing found
 * afterwards. Writing reports failure through a non-empty text, reading through a status value,
 * and making a folder through a bool. One test needs a small mounted file system to run out of
 * space and is skipped without it.
 */
#include "common/full_disk.h"
#include "common/test_files.h"
#include "services/small_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;

namespace
{

// Uses lstat, so for a link it reports the link itself and not its target. A path that cannot be
// examined gives 0, which matches none of the modes expected in these tests.
mode_t modeOf(const QString& path)
{
    struct stat status {
    };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    // The mask drops the file type bits and keeps the permissions with the setuid, setgid and
    // sticky bits, so a stray special bit also fails a comparison.
    return status.st_mode & 07777;
}

// The marker text keeps a file that cannot be opened apart from one that is empty. Unlike modeOf,
// this follows links.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList namesIn(const QString& dir)
{
    // Hidden and System entries are included so that a leftover temporary file with a leading dot,
    // or a broken link, shows up in the listing. Sorting by name makes the result comparable with
    // a fixed list.
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

} // namespace

class TstSmallFile : public QObject
{
    Q_OBJECT
private slots:
    void writeReplacesWhatever_data()
    {
        QTest::addColumn<QString>("before"); // what sits at the path first
        // This value matches no branch in the test, so the path stays free.
        QTest::newRow("nothing") << "none";
        QTest::newRow("a file") << "file";
        QTest::newRow("a link to a file outside") << "link";
        // The folder in the link's target does not exist, so opening the link for writing would
        // fail; the write succeeds only by replacing the link itself.
        QTest::newRow("a dangling link") << "dangling";
    }
    void writeReplacesWhatever()
    {
        QFETCH(QString, before);
        QTemporaryDir dir;
        const QString path = dir.filePath("state.json");
        const QString outside = dir.filePath("outside.txt");
        QVERIFY(test::writeFile(outside, "keep me"));
        ::chmod(QFile::encodeName(outside).constData(), 0644);
        // The old content is longer than the three new bytes, so overwriting without truncation
        // would leave a visible tail.
        if (before == "file")
            QVERIFY(test::writeFile(path, "old content that is longer"));
        else if (before == "link")
            QVERIFY(QFile::link(outside, path));
        else if (before == "dangling")
            QVERIFY(QFile::link(dir.filePath("nowhere/x"), path));

        // The result is an error text, and an empty one means success.
        QCOMPARE(writeFileAtomically(path, "new"), QString());
        QCOMPARE(contentOf(path), QByteArray("new"));
        QVERIFY(!QFileInfo(path).isSymLink());
        // Without an access argument the file ends up readable and writable by its owner alone,
        // whatever was there before.
        QCOMPARE(modeOf(path), mode_t(0600));
        // A link is replaced, never written through.
        QCOMPARE(contentOf(outside), QByteArray("keep me"));
        QCOMPARE(modeOf(outside), mode_t(0644));
        // The exact listing also proves that no temporary file stays behind and that nothing was
        // created at the dangling link's target.
        QCOMPARE(namesIn(dir.path()), QStringList({"outside.txt", "state.json"}));
    }

    void sharedAccessKeepsTheExistingMode()
    {
        QTemporaryDir dir;
        const QString fresh = dir.filePath("fresh.xlsx");
        QCOMPARE(writeFileAtomically(fresh, "a", FileAccess::Shared), QString());
        // With shared access a file that did not exist starts as 0644.
        QCOMPARE(modeOf(fresh), mode_t(0644));
        const QString existing = dir.filePath("existing.xlsx");
        QVERIFY(test::writeFile(existing, "old"));
        ::chmod(QFile::encodeName(existing).constData(), 0640);
        QCOMPARE(writeFileAtomically(existing, "b", FileAccess::Shared), QString());
        // 0640 differs from both the private 0600 and the shared default 0644, so it can only have
        // been carried over from the replaced file.
        QCOMPARE(modeOf(existing), mode_t(0640));
    }

    void failureLeavesTheOldFileAndNoLitter_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("small") << 100;
        // The two sizes are 100 and 65,536 bytes; on the filled disk both writes have to fail and
        // clean up in the same way.
        QTest::newRow("larger than the free space") << 64 * 1024;
    }
    void failureLeavesTheOldFileAndNoLitter()
    {
        QFETCH(int, size);
        test::SmallDisk disk;
        // QSKIP leaves the test function, so nothing below runs without the mounted disk.
        if (!disk.isMounted())
            QSKIP("mounting a small file system needs root");
        const QString path = disk.filePath("ct12_state.json");
        // The first version has to be written while there is still room, since it is the content
        // that must survive the failed write.
        QCOMPARE(writeFileAtomically(path, "{\"last_period\":\"Q1\"}"), QString());
        disk.fill();
        const QString error = writeFileAtomically(path, QByteArray(size, 'v'));
        QVERIFY(!error.isEmpty());
        QCOMPARE(contentOf(path), QByteArray("{\"last_period\":\"Q1\"}"));
        // Besides the old state file only the filler may remain; a partly written temporary file
        // would appear as a third name.
        QCOMPARE(namesIn(disk.path()), QStringList({".filler", "ct12_state.json"}));
        disk.empty();
        // The same call works once space is free again, so the failure left nothing that blocks a
        // later write.
        QCOMPARE(writeFileAtomically(path, "again"), QString());
        QCOMPARE(contentOf(path), QByteArray("again"));
    }

    void writeIntoAMissingFolderFails()
    {
        QTemporaryDir dir;
        QVERIFY(!writeFileAtomically(dir.filePath("no/such/folder/x"), "a").isEmpty());
        // A folder in the way cannot be replaced by a file.
        QVERIFY(QDir(dir.path()).mkdir("taken"));
        QVERIFY(!writeFileAtomically(dir.filePath("taken"), "a").isEmpty());
        // Neither failed call leaves a trace: the missing parent folders were not created, and the
        // folder in the way is still there.
        QCOMPARE(namesIn(dir.path()), QStringList{"taken"});
    }

    void readTakesOnlySanePlainFiles_data()
    {
        QTest::addColumn<QString>("kind");
        // The status travels as an int because a test data column needs a type known to the
        // meta-type system.
        QTest::addColumn<int>("expected");
        QTest::newRow("plain file") << "file" << int(SmallFileRead::Ok);
        // The cap is inclusive: with a cap of 16, a file of 16 bytes is read and one of 17 is
        // refused.
        QTest::newRow("exactly the cap") << "cap" << int(SmallFileRead::Ok);
        QTest::newRow("missing") << "missing" << int(SmallFileRead::Missing);
        QTest::newRow("one byte over the cap") << "big" << int(SmallFileRead::Refused);
        QTest::newRow("link to a file") << "link" << int(SmallFileRead::Refused);
        // Opening a FIFO for reading normally blocks until a writer appears, and there is none
        // here, so a reader that simply opened the path would hang.
        QTest::newRow("FIFO") << "fifo" << int(SmallFileRead::Refused);
        QTest::newRow("folder") << "folder" << int(SmallFileRead::Refused);
    }
    void readTakesOnlySanePlainFiles()
    {
        QFETCH(QString, kind);
        QFETCH(int, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("auth_session.json");
        const qint64 cap = 16;
        QByteArray written = "{\"a\":1}";
        if (kind == "file") {
            QVERIFY(test::writeFile(path, written));
        } else if (kind == "cap" || kind == "big") {
            written = QByteArray(kind == "cap" ? cap : cap + 1, 'x');
            QVERIFY(test::writeFile(path, written));
        } else if (kind == "link") {
            // The target would be accepted under its own name, so the refusal can only come from
            // the link.
            QVERIFY(test::writeFile(dir.filePath("target"), written));
            QVERIFY(QFile::link(dir.filePath("target"), path));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "folder") {
            QVERIFY(QDir(dir.path()).mkdir("auth_session.json"));
        }
        // The marker shows whether the output was touched: it may change only when the status is
        // Ok.
        QByteArray bytes = "untouched";
        QCOMPARE(int(readSmallFile(path, cap, bytes)), expected);
        QCOMPARE(bytes, expected == int(SmallFileRead::Ok) ? written : QByteArray("untouched"));
    }

    void privateFolderIsMadeAndTightened()
    {
        QTemporaryDir dir;
        const QString nested = dir.filePath("data/photos/doi_tuong");
        // Missing parents are created too, and the outermost new folder gets the same 0700 as the
        // innermost.
        QVERIFY(makePrivateFolder(nested));
        QCOMPARE(modeOf(dir.filePath("data")), mode_t(0700));
        QCOMPARE(modeOf(nested), mode_t(0700));

        const QString loose = dir.filePath("loose");
        QVERIFY(QDir(dir.path()).mkdir("loose"));
        ::chmod(QFile::encodeName(loose).constData(), 0755);
        // An existing folder counts as success, but its mode is brought from 0755 down to 0700.
        QVERIFY(makePrivateFolder(loose));
        QCOMPARE(modeOf(loose), mode_t(0700));

        QVERIFY(test::writeFile(dir.filePath("file"), "x"));
        // A plain file is no substitute for the folder, whether it is the path itself or one of
        // its parents.
        QVERIFY(!makePrivateFolder(dir.filePath("file")));
        QVERIFY(!makePrivateFolder(dir.filePath("file/below")));
    }

    void treeIsTightenedWithoutFollowingLinks()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath("data");
        const QString outside = dir.filePath("outside.txt");
        // Nothing else here creates the data folder, so the helper has to make the missing
        // parents.
        QVERIFY(test::writeFile(data + "/velmora.db", "db"));
        QVERIFY(test::writeFile(data + "/photos/doi_tuong/a.jpg", "p"));
        QVERIFY(test::writeFile(outside, "o"));
        QVERIFY(QFile::link(outside, data + "/link.txt"));
        for (const QString& path : {data, data + "/photos", data + "/photos/doi_tuong"})
            ::chmod(QFile::encodeName(path).constData(), 0755);
        // The outside file starts at 0644 as well, so following the link would show up as a change
        // to 0600.
        for (const QString& path :
             {data + "/velmora.db", data + "/photos/doi_tuong/a.jpg", outside})
            ::chmod(QFile::encodeName(path).constData(), 0644);

        tightenPrivateTree(data);
        for (const QString& folder : {data, data + "/photos", data + "/photos/doi_tuong"})
            QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(modeOf(data + "/velmora.db"), mode_t(0600));
        QCOMPARE(modeOf(data + "/photos/doi_tuong/a.jpg"), mode_t(0600));
        QCOMPARE(modeOf(outside), mode_t(0644));
    }

    // Tightening only takes away: a folder or file its owner made read-only stays so (and is
    // then opened read-only), never made writable again.
    void tighteningNeverWidens_data()
    {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<int>("folderAfter");
        QTest::addColumn<int>("fileAfter");
        // The expected mode is the old one masked with 0700 for folders and 0600 for files: 0555
        // becomes 0500, 0444 becomes 0400. Setting 0700 and 0600 outright would give the owner
        // back a write bit.
        QTest::newRow("read-only for everyone") << 0555 << 0444 << 0500 << 0400;
        QTest::newRow("read-only for the owner") << 0500 << 0400 << 0500 << 0400;
        QTest::newRow("open to the group") << 0770 << 0660 << 0700 << 0600;
    }
    void tighteningNeverWidens()
    {
        QFETCH(int, folderMode);
        QFETCH(int, fileMode);
        QFETCH(int, folderAfter);
        QFETCH(int, fileAfter);
        QTemporaryDir dir;
        const QString data = dir.filePath("data");
        // The file has to exist before its folder turns read-only, because an ordinary user could
        // not create it afterwards.
        QVERIFY(test::writeFile(data + "/velmora.db", "db"));
        ::chmod(QFile::encodeName(data + "/velmora.db").constData(), mode_t(fileMode));
        ::chmod(QFile::encodeName(data).constData(), mode_t(folderMode));
        // Both functions run on the same folder, so neither may add a bit that the other left out.
        QVERIFY(makePrivateFolder(data));
        tightenPrivateTree(data);
        QCOMPARE(modeOf(data), mode_t(folderAfter));
        // The chmod that follows restores the folder's write bit; without it an ordinary user
        // could not delete the file when the temporary folder is cleaned up.
        QCOMPARE(modeOf(data + "/velmora.db"), mode_t(fileAfter));
        ::chmod(QFile::encodeName(data).constData(), 0700);
    }
};

QTEST_GUILESS_MAIN(TstSmallFile)
#include "tst_small_file.moc"
