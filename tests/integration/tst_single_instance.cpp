// One running copy per data folder: in process (the lock and the local socket) and with
// the real executable (a second start hands over and ends; a killed copy's lock is
// recovered).
#include "app/single_instance.h"

#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

#ifndef VELMORA_EXECUTABLE
// The empty fallback keeps the file compiling without the path; the tests that start the app then
// skip, while the in-process ones still run.
#define VELMORA_EXECUTABLE ""
#endif

using namespace velmora;

// Every test works in its own temporary folder, so none depends on another's leftovers or on the
// order of running. The in-process tests play both copies inside this process, so the first copy
// answers only while the event loop turns; the others start child processes and judge them by exit
// code, output and the files they leave.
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
        // Gives up as soon as the process ends. Otherwise there are 300 tries with a 100 ms pause
        // after each: about 30 s if every connection is refused at once, about 60 s if each also
        // uses its full 100 ms.
        for (int i = 0; i < 300 && app.state() == QProcess::Running; ++i) {
            probe.connectToServer(SingleInstance::socketNameFor(dataDir));
            if (probe.waitForConnected(100)) {
                probe.disconnectFromServer();
                return true;
            }
            // A connection to a socket that does not exist yet fails at once, so without this
            // pause the tries would be used up before the app is ready. It also turns the event
            // loop, which lets app.state() notice an exit.
            QTest::qWait(100);
        }
        return false;
    }

    // Starts the app on the folder to its first frame and back; false (the app's errors
    // logged) when it did not end well.
    static bool selfTestPasses(const QString& dataDir)
    {
        QProcess app;
        app.setProcessEnvironment(environment(dataDir));
        app.start(VELMORA_EXECUTABLE, {"--self-test"});
        // The order matters: exit status and code mean something only once the process has
        // finished, so a timeout counts as a failure without reading them.
        const bool passed = app.waitForFinished(60000) && app.exitStatus() == QProcess::NormalExit &&
                            app.exitCode() == 0;
        if (!passed)
            qWarning("%s", app.readAllStandardError().constData());
        return passed;
    }

private slots:
    void secondObjectOnTheFolderHandsOver()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath("data");
        // The data subfolder does not exist yet, so this also covers acquiring on a folder that is
        // still to be made.
        SingleInstance first(data);
        QCOMPARE(first.acquire(), SingleInstance::Outcome::First);
        QSignalSpy raised(&first, &SingleInstance::raiseRequested);

        SingleInstance second(data);
        QCOMPARE(second.acquire(), SingleInstance::Outcome::Handed);
        // wait() counts only signals emitted after it is called, so the request has to arrive
        // through the event loop once second.acquire() has returned.
        QVERIFY(raised.wait(5000));

        // Another spelling of the same folder is the same folder.
        SingleInstance third(dir.filePath("data/../data/"));
        QCOMPARE(third.acquire(), SingleInstance::Outcome::Handed);
    }

    void aHeldLockWithoutAnAnswerIsRefused()
    {
        QTemporaryDir dir;
        // A bare QLockFile takes the lock with no socket listening behind it: the folder is in
        // use, yet nobody can take the handover. The name is spelled out here, so it must stay the
        // one SingleInstance uses.
        QLockFile held(dir.filePath("velmora.lock"));
        QVERIFY(held.tryLock());
        SingleInstance late(dir.path());
        QCOMPARE(late.acquire(), SingleInstance::Outcome::Refused);
        QVERIFY(SingleInstance::refusalText(dir.path()).contains(dir.path()));
    }

    // Only a regular file held by a live process keeps the folder. A leftover with no holder
    // is free whatever it says; anything else by the lock's name is named, never opened
    // blocking nor followed.
    void whatStandsInTheLocksPlace_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("outcome");
        const int first = int(SingleInstance::Outcome::First);
        const int blocked = int(SingleInstance::Outcome::Blocked);
        QTest::newRow("empty file") << "empty" << first;
        QTest::newRow("garbage") << "garbage" << first;
        QTest::newRow("another computer's lock") << "other host" << first;
        // The id written is this test's own, so it surely belongs to a running process; the row
        // shows that a live id in the text does not keep the folder when nobody holds the lock.
        QTest::newRow("a live process's id, not held") << "live pid" << first;
        QTest::newRow("named pipe") << "fifo" << blocked;
        QTest::newRow("folder") << "folder" << blocked;
        QTest::newRow("link to a file outside") << "link" << blocked;
        QTest::newRow("link to nothing") << "dangling link" << blocked;
    }
    void whatStandsInTheLocksPlace()
    {
        QFETCH(QString, kind);
        QFETCH(int, outcome);
        QTemporaryDir dir;
        QTemporaryDir outside;
        const QString lock = SingleInstance::lockPathFor(dir.path());
        const QString target = outside.filePath("lien-ket-toi.txt");
        // A failed QVERIFY in here leaves only the lambda; the test is marked failed but its body
        // goes on. The file is closed on return, so the bytes are on disk and no handle is open
        // when acquire() runs.
        auto write = [](const QString& path, const QByteArray& bytes) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        write(target, "của người khác");
        // The garbage row passes its length because its second byte is zero and would otherwise
        // end the string: ff, 00, r, two bytes for á, and c make 6.
        if (kind == "empty")
            write(lock, {});
        else if (kind == "garbage")
            write(lock, QByteArray("\xff\x00rác", 6));
        else if (kind == "other host")
            write(lock, "4242\nvelmora\nmay-khac.local\n");
        else if (kind == "live pid")
            write(lock, QByteArray::number(QCoreApplication::applicationPid()) + "\nvelmora\n");
        else if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0);
        else if (kind == "folder")
            QVERIFY(QDir().mkdir(lock));
        else if (kind == "link")
            QVERIFY(QFile::link(target, lock));
        else if (kind == "dangling link")
            QVERIFY(QFile::link(outside.filePath("khong-co"), lock));

        // Opening a named pipe can block while nobody has the other end, so the time taken is part
        // of the expected result.
        QElapsedTimer took;
        took.start();
        SingleInstance instance(dir.path());
        QCOMPARE(int(instance.acquire()), outcome);
        QVERIFY(took.elapsed() < 5000);
        if (outcome == int(SingleInstance::Outcome::Blocked))
            QVERIFY2(instance.blockedText().contains(lock), qPrintable(instance.blockedText()));
        // Opening the lock through the link for writing could alter this file, and creating it
        // through the dangling link would make khong-co appear outside the folder.
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("của người khác"));
        QVERIFY(!QFileInfo::exists(outside.filePath("khong-co")));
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
        // The first copy lives in this thread and reads its socket only while events are
        // processed; without this wait a count of 0 would prove nothing.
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
        // Each retry evaluates the whole expression again, and reading drains the output. Adding
        // the pieces up finds the phrase even when it arrives split between two reads.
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
        // Confirms the precondition: the next start really meets a leftover lock file.
        QVERIFY(QFile::exists(QDir(data).filePath("velmora.lock")));

        QProcess next;
        next.setProcessEnvironment(environment(data));
        next.start(VELMORA_EXECUTABLE, {"--self-test"});
        QVERIFY(next.waitForFinished(60000));
        const QByteArray err = next.readAllStandardError();
        QVERIFY2(next.exitCode() == 0, err.constData());
        // Exit code 0 is not enough, since a start that hands over to another copy also ends with
        // 0; this text shows the app came up itself.
        QVERIFY(next.readAllStandardOutput().contains("ready in"));
    }

    // A folder its owner made read-only (a copy brought to look at, say) starts read-only:
    // the window comes up, and nothing in the folder is added, removed or changed, the lock
    // file included.
    void readOnlyFolderStartsWithoutWriting()
    {
        if (QString(VELMORA_EXECUTABLE).isEmpty())
            QSKIP("built without the path of the velmora executable");
        QTemporaryDir dir;
        const QString data = dir.filePath("data");
        QVERIFY(selfTestPasses(data));
        // With the old lock file gone, a new one made by the read-only start would show as an
        // extra entry in the listing.
        QFile::remove(QDir(data).filePath("velmora.lock"));
        QVERIFY(QFile::setPermissions(data, QFile::ReadOwner | QFile::ExeOwner));
        // Declared after dir, so it runs before dir is destroyed, also when a check returns early;
        // the temporary folder cannot be emptied while data is not writable.
        auto writable = qScopeGuard([&] {
            QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        const auto listing = [&] {
            QStringList entries;
            QDirIterator it(data, QDir::AllEntries | QDir::Hidden | QDir::System |
                                      QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QFileInfo entry(it.next());
                // Path, permissions, size and modification time make one line per entry, so a file
                // rewritten with the same length still shows through its time.
                entries.append(QStringLiteral("%1 %2 %3 %4")
                                   .arg(entry.filePath())
                                   .arg(int(entry.permissions()), 0, 16)
                                   .arg(entry.size())
                                   .arg(entry.lastModified().toMSecsSinceEpoch()));
            }
            // QDirIterator promises no order, so the lists are sorted before they are compared.
            entries.sort();
            return entries;
        };
        const QStringList before = listing();

        QVERIFY(selfTestPasses(data));
        QCOMPARE(listing(), before);
        // The listing leaves out the folder itself, so its mode is checked here. The mask 0x7000
        // keeps the owner's three bits and drops those Qt reports for user, group and others; read
        // plus execute is 0x5000.
        QCOMPARE(int(QFileInfo(data).permissions() & 0x7000), int(QFile::ReadOwner | QFile::ExeOwner));
    }
};

QTEST_GUILESS_MAIN(TstSingleInstance)
#include "tst_single_instance.moc"
