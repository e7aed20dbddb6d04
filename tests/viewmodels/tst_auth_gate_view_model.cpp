/*
 * Checks how the start-up gate picks the page to show: it begins in Loading, and init() leads to
 * sign-in, first run, the signed-in shell or a failure message. After that the gate follows the
 * AuthService, so signing in or out changes its state without another init(). The tests build real
 * data folders, including damaged ones, and compare both the final state and what happened on
 * disk. Opening also tightens file permissions, and a failed start can be retried on the same
 * gate.
 */
#include "common/test_support.h"
#include "services/lan/lan_server.h"
#include "viewmodels/auth_gate_view_model.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace velmora;
using test::await;
using State = AuthGateViewModel::State;

class TstAuthGateViewModel : public QObject
{
    Q_OBJECT

    static void settle(AuthGateViewModel& gate)
    {
        // Waits just for the state to leave Loading, with the event loop running, and accepts
        // whatever comes next, Failed included. Callers therefore compare the state themselves.
        QTRY_VERIFY_WITH_TIMEOUT(gate.state() != State::Loading, 30000);
    }

private slots:
    void firstStartShowsSignInOnceAdminExists()
    {
        test::TempStore store;
        AuthGateViewModel gate(store.auth, store.dir.path());
        QCOMPARE(gate.state(), State::Loading);
        gate.init();
        QCOMPARE(gate.state(), State::Loading); // hashing the admin password is still running
        settle(gate);
        QCOMPARE(gate.state(), State::SignedOut);
        QVERIFY(store.accounts.getAccount("admin"));
    }

    void dataFolderIsTightenedOnOpen()
    {
        test::TempStore store;
        // Writing a row ensures that the database file exists before its permissions are changed
        // below.
        store.database.insertRow("doi_tuong", {});
        const QString photos = store.path("photos/doi_tuong");
        QVERIFY(QDir().mkpath(photos));
        QFile photo(photos + "/a.jpg");
        QVERIFY(photo.open(QIODevice::WriteOnly));
        photo.close();
        // Each hex digit is one class of user, with 4 for read, 2 for write and 1 for execute.
        // 0x7755 gives the owner everything and lets group and others read and enter (4 + 1 = 5);
        // 0x6644 below is the same idea for files, without execute.
        const QFile::Permissions open = QFile::Permissions(0x7755);
        for (const QString& folder : {store.dir.path(), store.path("photos"), photos})
            QVERIFY(QFile::setPermissions(folder, open));
        for (const QString& file : {store.path("velmora.db"), photos + "/a.jpg"})
            QVERIFY(QFile::setPermissions(file, QFile::Permissions(0x6644)));

        AuthGateViewModel gate(store.auth, store.dir.path());
        gate.init();
        settle(gate);
        for (const QString& path : {store.dir.path(), store.path("photos"), photos,
                                    store.path("velmora.db"), photos + "/a.jpg"})
            QCOMPARE(QFile::permissions(path) & QFile::Permissions(0x0077), QFile::Permissions());
    }

    void rememberedSessionGoesStraightToTheShell()
    {
        test::TempStore store;
        await(store.auth.ensureSystemAdmin());
        QCOMPARE(await(store.auth.login("admin", "quantri123")), QString());
        // Stands for the program after a restart: a new service with no sign-in of its own, over
        // the same tables and folder, so it can know of the earlier sign-in just from what was
        // saved.
        AuthService restarted(store.accounts, store.sessions, store.dir.path(),
                              QString("quantri123"));
        AuthGateViewModel gate(restarted, store.dir.path());
        QList<State> seen;
        // Connected before init() so that no change is missed. Looking at the final state alone
        // would not reveal a sign-in page that flashed up on the way.
        connect(&gate, &AuthGateViewModel::stateChanged, this, [&] { seen.append(gate.state()); });
        gate.init();
        settle(gate);
        QCOMPARE(gate.state(), State::SignedIn);
        QVERIFY(!seen.contains(State::SignedOut));
    }

    void followsSignInAndSignOut()
    {
        test::TempStore store;
        LanServer server;
        // The server asks this function instead of keeping a state of its own, so the lock follows
        // the AuthService. It captures the store by reference, and the store is declared first so
        // that it outlives the server.
        server.setUnlockTest([&] { return store.auth.isSignedIn(); });
        AuthGateViewModel gate(store.auth, store.dir.path());
        gate.init();
        settle(gate);
        QVERIFY(!server.isUnlocked());
        QCOMPARE(await(store.auth.login("admin", "quantri123")), QString());
        // No settle() here: the gate has already changed by the time the awaited login returns,
        // and the same holds for logout() below.
        QCOMPARE(gate.state(), State::SignedIn);
        QVERIFY(server.isUnlocked());
        store.auth.logout();
        QCOMPARE(gate.state(), State::SignedOut);
        QVERIFY(!server.isUnlocked()); // phones are locked out from that moment
    }

    void withoutInstallationPasswordTheFirstRunPageShows()
    {
        test::TempStore store(std::nullopt);
        AuthGateViewModel gate(store.auth, store.dir.path());
        gate.init();
        settle(gate);
        QCOMPARE(gate.state(), State::FirstRun);
    }

    void unusableDataFolderIsReportedWithItsPath()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        // The parent of this path is a regular file, so the folder cannot be created whatever
        // rights the user has.
        const QString dataDir = dir.filePath("blocker/data");
        LocalDatabase database(dataDir + "/velmora.db");
        AccountRepository accounts(database);
        SessionRepository sessions(database);
        AuthService auth(accounts, sessions, dataDir, QString("quantri123"));
        AuthGateViewModel gate(auth, dataDir);
        gate.init();
        // Checked without waiting, because the folder is tried before any background work and the
        // failure is set when init() returns.
        QCOMPARE(gate.state(), State::Failed);
        QCOMPARE(gate.errorMessage(), QString("Không tạo được thư mục dữ liệu %1.").arg(dataDir));
    }

    void foreignDatabaseFileIsReportedThenRetried()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("velmora.db");
        QFile garbage(path);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray("bảng tính cũ, không phải cơ sở dữ liệu ").repeated(50));
        garbage.close();
        // Keeps the bytes as they were before the gate touches the path. The comparison further
        // down shows that a file which is not a database is reported and left unchanged, since it
        // may be the user's own document.
        const QByteArray before = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();

        LocalDatabase database(path);
        AccountRepository accounts(database);
        SessionRepository sessions(database);
        AuthService auth(accounts, sessions, dir.path(), QString("quantri123"));
        AuthGateViewModel gate(auth, dir.path());
        gate.init();
        settle(gate);
        QCOMPARE(gate.state(), State::Failed);
        QVERIFY(gate.errorMessage().contains(path));
        QVERIFY(gate.errorMessage().contains("không phải là cơ sở dữ liệu"));
        QFile check(path);
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), before);
        check.close();

        // The user moves the file away and presses "Thử lại".
        QVERIFY(QFile::rename(path, path + ".bak"));
        // With the path free again, a new database can be created there. A repeated init() must
        // leave Failed before it returns, because settle() does not wait in that state.
        gate.init();
        settle(gate);
        QCOMPARE(gate.state(), State::SignedOut);
    }
};

QTEST_MAIN(TstAuthGateViewModel)
#include "tst_auth_gate_view_model.moc"
