// Killed with SIGKILL part-way: inserts lose nothing that returned; a restore applied at start
// leaves, at every step, the old data or the new, the old kept whole in one named folder.
#include "data/local_database.h"
#include "services/backup/backup_archive.h"
#include "services/backup/backup_folders.h"
#include "services/backup/restore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace velmora;

namespace
{

const QString residents = QStringLiteral("nk_thuong_tru");

// A data folder with rows residents and a support file that says which data it is.
void fillFolder(const QString& dir, int rows, const QByteArray& which)
{
    {
        LocalDatabase db(QDir(dir).filePath(QStringLiteral("velmora.db")));
        db.inTransaction([&] {
            for (int i = 0; i < rows; ++i)
                db.insertRow(residents, {{QStringLiteral("Họ Tên"), QStringLiteral("Người %1").arg(i)}});
        });
    }
    QDir().mkpath(QDir(dir).filePath(QStringLiteral("photos/nk_thuong_tru")));
    for (const QString& name : {QStringLiteral("ct12_state.json"),
                                QStringLiteral("photos/nk_thuong_tru/anh.jpg")}) {
        QFile file(QDir(dir).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(which);
    }
}

qint64 residentsIn(const QString& database)
{
    if (!QFile::exists(database))
        return -1;
    SqliteConnection db;
    db.open(database, false);
    return db.scalar(QStringLiteral("SELECT count(*) FROM nk_thuong_tru")).toLongLong();
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TstKillDurability : public QObject
{
    Q_OBJECT
private slots:
    void killedMidInsertLosesNothingThatReturned()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("velmora.db");
        QProcess worker;
        worker.setProcessChannelMode(QProcess::SeparateChannels);
        worker.start(QStringLiteral(INSERT_WORKER), {path, "10000"});
        QVERIFY(worker.waitForStarted());

        QByteArray output;
        auto returned = [&] { return output.count('\n'); };
        while (returned() < 1500 && worker.state() == QProcess::Running) {
            worker.waitForReadyRead(1000);
            output += worker.readAllStandardOutput();
        }
        QVERIFY2(worker.state() == QProcess::Running,
                 "the worker finished before it could be killed");
        worker.kill(); // SIGKILL: no handler, no clean-up
        QVERIFY(worker.waitForFinished());
        QCOMPARE(worker.exitStatus(), QProcess::CrashExit);
        output += worker.readAllStandardOutput();

        QStringList ids = QString::fromLatin1(output).split('\n', Qt::SkipEmptyParts);
        if (!output.endsWith('\n') && !ids.isEmpty())
            ids.removeLast(); // a line cut by the kill is not a returned insert
        QVERIFY(ids.size() >= 1500);
        QVERIFY(ids.size() < 10000);

        LocalDatabase reopened(path);
        QCOMPARE(reopened.database().scalar("PRAGMA integrity_check").toString(), QString("ok"));
        QSet<QString> stored;
        for (const Row& row : reopened.listRows("nk_thuong_tru"))
            stored.insert(row.text("_id"));
        for (const QString& id : ids)
            QVERIFY2(stored.contains(id), qPrintable("lost insert " + id));
        QVERIFY(stored.size() <= ids.size() + 1); // at most the one in flight
    }

    // Every rename the restore makes is a step; the worker is killed at the first, then the
    // second, and so on until it gets through. The next start finishes the restore: the new
    // data is in place and the old data is whole in the one folder the start names.
    void killedAtEachStepOfARestoreKeepsTheOldDataWholeInOneFolder()
    {
        QTemporaryDir source;
        fillFolder(source.path(), 40, "mới");
        QTemporaryDir out;
        const QString file = out.filePath(QStringLiteral("b.vmbak"));
        backup::writeBackup(source.path(), file, {});

        int killedAt = 0;
        for (int step = 1; step < 200; ++step) {
            QTemporaryDir dir;
            fillFolder(dir.path(), 7, "cũ");
            backup::stageRestore(dir.path(), file, {});
            QProcess worker;
            worker.start(QStringLiteral(INSERT_WORKER),
                         {QStringLiteral("--apply-restore"), dir.path(), QString::number(step)});
            QVERIFY(worker.waitForFinished(60000));
            const bool killed = worker.exitStatus() == QProcess::CrashExit;
            QVERIFY2(killed || worker.exitCode() == 0, worker.readAllStandardError().constData());

            const QString named = backup::applyPendingRestore(dir.path()); // the next start
            const QString context = QStringLiteral("killed at rename %1").arg(step);
            QVERIFY2(!backup::hasPendingRestore(dir.path()), qPrintable(context));
            QCOMPARE(residentsIn(dir.filePath(QStringLiteral("velmora.db"))), 40);
            QCOMPARE(contentOf(dir.filePath(QStringLiteral("ct12_state.json"))), QByteArray("mới"));
            const QStringList before = QDir(dir.path()).entryList(
                {backup::folders::beforeRestorePrefix + QLatin1Char('*')}, QDir::Dirs);
            QVERIFY2(before.size() == 1, qPrintable(context + ": " + before.join(", ")));
            if (killed)
                QCOMPARE(QFileInfo(named).fileName(), before.first());
            const QDir old(dir.filePath(before.first()));
            QCOMPARE(residentsIn(old.filePath(QStringLiteral("velmora.db"))), 7);
            QCOMPARE(contentOf(old.filePath(QStringLiteral("ct12_state.json"))), QByteArray("cũ"));
            QCOMPARE(contentOf(old.filePath(QStringLiteral("photos/nk_thuong_tru/anh.jpg"))),
                     QByteArray("cũ"));
            if (!killed)
                break;
            killedAt = step;
        }
        // The restore has several steps, and the loop saw it through to the end.
        QVERIFY(killedAt >= 5);
        QVERIFY(killedAt < 199);
    }
};

QTEST_GUILESS_MAIN(TstKillDurability)
#include "tst_kill_durability.moc"
