#include "data/local_database.h"

#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace velmora;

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
};

QTEST_GUILESS_MAIN(TstKillDurability)
#include "tst_kill_durability.moc"
