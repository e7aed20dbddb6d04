// One running copy per data folder: in process (the lock and the local socket) and with
// the real executable (a second start hands over and ends; a killed copy's lock is
// recovered).
#include "app/single_instance.h"

#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#ifndef VELMORA_EXECUTABLE
#define VELMORA_EXECUTABLE ""
#endif

using namespace velmora;

class TstSingleInstance : public QObject
{
    Q_OBJECT

    static QProcessEnvironment environment(const QString& dataDir)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("VELMORA_DATA_DIR", dataDir);
        env.insert("VELMORA_INITIAL_ADMIN_PASSWORD", "quantri-mot-ban");
        return env;
    }

    // Starts a copy and waits until it answers on its folder's socket.
    static bool startAndWait(QProcess& app, const QString& dataDir)
    {
        app.setProcessEnvironment(environment(dataDir));
        app.start(VELMORA_EXECUTABLE, {});
        if (!app.waitForStarted(10000))
            return false;
        QLocalSocket probe;
        for (int i = 0; i < 300 && app.state() == QProcess::Running; ++i) {
            probe.connectToServer(SingleInstance::socketNameFor(dataDir));
            if (probe.waitForConnected(100)) {
                probe.disconnectFromServer();
                return true;
            }
            QTest::qWait(100);
        }
        return false;
    }

private slots:
    void secondObjectOnTheFolderHandsOver()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath("data");
        SingleInstance first(data);
        QCOMPARE(first.acquire(), SingleInstance::Outcome::First);
        QSignalSpy raised(&first, &SingleInstance::raiseRequested);

        SingleInstance second(data);
        QCOMPARE(second.acquire(), SingleInstance::Outcome::Handed);
        QVERIFY(raised.wait(5000));

        // Another spelling of the same folder is the same folder.
        SingleInstance third(dir.filePath("data/../data/"));
        QCOMPARE(third.acquire(), SingleInstance::Outcome::Handed);
    }

    void aHeldLockWithoutAnAnswerIsRefused()
    {
        QTemporaryDir dir;
        QLockFile held(dir.filePath("velmora.lock"));
        QVERIFY(held.tryLock());
        SingleInstance late(dir.path());
        QCOMPARE(late.acquire(), SingleInstance::Outcome::Refused);
        QVERIFY(SingleInstance::refusalText(dir.path()).contains(dir.path()));
    }

    void aStrayMessageDoesNothing()
    {
        QTemporaryDir dir;
        SingleInstance first(dir.path());
        QCOMPARE(first.acquire(), SingleInstance::Outcome::First);
        QSignalSpy raised(&first, &SingleInstance::raiseRequested);
        QLocalSocket socket;
        socket.connectToServer(SingleInstance::socketNameFor(dir.path()));
        QVERIFY(socket.waitForConnected(2000));
        socket.write(QByteArray(4096, 'x'));
        QVERIFY(socket.waitForBytesWritten(2000));
        QTest::qWait(300);
        QCOMPARE(raised.count(), 0);
    }

    void secondStartOfTheAppHandsOverAndEnds()
    {
        if (QString(VELMORA_EXECUTABLE).isEmpty())
            QSKIP("built without the path of the velmora executable");
        QTemporaryDir dir;
        const QString data = dir.filePath("data");
        QProcess first;
        QVERIFY2(startAndWait(first, data), first.readAllStandardError().constData());

        QProcess second;
        second.setProcessEnvironment(environment(data));
        second.start(VELMORA_EXECUTABLE, {});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(QString::fromUtf8(second.readAllStandardOutput()).contains("đưa lên trước"));

        // The first copy was asked to come forward and is still running.
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT(
            (said += first.readAllStandardOutput()).contains("raised by a second start"), 10000);
        QCOMPARE(first.state(), QProcess::Running);
        first.kill();
        first.waitForFinished(10000);
    }

    void aKilledCopysLockIsRecovered()
    {
        if (QString(VELMORA_EXECUTABLE).isEmpty())
            QSKIP("built without the path of the velmora executable");
        QTemporaryDir dir;
        const QString data = dir.filePath("data");
        QProcess crashed;
        QVERIFY2(startAndWait(crashed, data), crashed.readAllStandardError().constData());
        crashed.kill(); // SIGKILL: the lock file and the socket file stay behind
        QVERIFY(crashed.waitForFinished(10000));
        QVERIFY(QFile::exists(QDir(data).filePath("velmora.lock")));

        QProcess next;
        next.setProcessEnvironment(environment(data));
        next.start(VELMORA_EXECUTABLE, {"--self-test"});
        QVERIFY(next.waitForFinished(60000));
        const QByteArray err = next.readAllStandardError();
        QVERIFY2(next.exitCode() == 0, err.constData());
        QVERIFY(next.readAllStandardOutput().contains("ready in"));
    }
};

QTEST_GUILESS_MAIN(TstSingleInstance)
#include "tst_single_instance.moc"
