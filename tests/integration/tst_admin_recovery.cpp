// Recovering the administrator from the command line: through the function with a scripted
// prompt, and through the real executable on a pseudo-terminal.
#include "app/admin_recovery.h"
#include "app/single_instance.h"
#include "data/account_repository.h"
#include "data/local_database.h"
#include "data/session_repository.h"
#include "services/backup/restore.h"
#include "services/password_hash.h"

#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#ifndef VELMORA_EXECUTABLE
// The fallback lets the file compile when the build passes no path; throughThePseudoTerminal looks
// at the value before it starts anything.
#define VELMORA_EXECUTABLE ""
#endif

using namespace velmora;

namespace
{

// Hands out its answers in order and ignores the question, so a test must list them in the order
// resetAdminPassword asks. Once the list is used up each further ask gives nullopt, the same as a
// prompt that cannot read at all.
class ScriptedPrompt : public PasswordPrompt
{
public:
    explicit ScriptedPrompt(QList<std::optional<QString>> answers) : answers_(std::move(answers)) {}
    std::optional<QString> ask(const QString&) override
    {
        // The emptiness check comes first because takeFirst must not be called on an empty list.
        return answers_.isEmpty() ? std::nullopt : answers_.takeFirst();
    }

private:
    QList<std::optional<QString>> answers_;
};

// A data folder with "admin" (old password) and a remembered sign-in of another user.
void seed(const QString& dataDir)
{
    QDir().mkpath(dataDir);
    // The database is a local, so it is destroyed when seed returns, before the code under test
    // opens the same file.
    LocalDatabase database(QDir(dataDir).filePath("velmora.db"));
    AccountRepository accounts(database);
    SessionRepository sessions(database);
    accounts.createAccount("admin", password_hash::hashPasswordBlocking("mat-khau-cu-1"), "admin",
                           LocalDatabase::nowIso());
    accounts.createAccount("canbo.ha", password_hash::hashPasswordBlocking("mat-khau-ha-1"), "user",
                           LocalDatabase::nowIso());
    // An expiry in 2999 means a session missing later was removed, not merely out of date.
    sessions.createSession("hash-a", "admin", "2999-01-01T00:00:00.000Z");
    sessions.createSession("hash-b", "canbo.ha", "2999-01-01T00:00:00.000Z");
}

// What one call gave back: its exit code and the text it wrote to each of the two streams.
struct Outcome {
    int code;
    QString out;
    QString err;
};

Outcome run(const QString& dataDir, QList<std::optional<QString>> answers)
{
    ScriptedPrompt prompt(std::move(answers));
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    const int code = resetAdminPassword(dataDir, prompt, outStream, errStream);
    // Both streams are flushed before their strings are copied into the result, so that the copies
    // hold everything written.
    outStream.flush();
    errStream.flush();
    return {code, out, err};
}

} // namespace

// Every test works in a temporary folder of its own. Where the stored result matters, the database
// is opened again after run has returned, so the checks read what reached the file and not state
// left in memory.
class TstAdminRecovery : public QObject
{
    Q_OBJECT

private slots:
    void setsThePasswordAndEndsEverySignIn()
    {
        QTemporaryDir dir;
        seed(dir.path());
        // A password typed in decomposed form is stored as its composed form.
        const QString decomposed =
            QString("mật-khẩu-mới-9").normalized(QString::NormalizationForm_D);
        // The prompt is answered twice because the new password has to be repeated; the mismatch
        // row of refusals_data covers two answers that differ.
        const Outcome outcome = run(dir.path(), {decomposed, decomposed});
        QVERIFY2(outcome.code == 0, qPrintable(outcome.err));
        QVERIFY(outcome.out.contains("Đã đặt mật khẩu mới cho admin"));

        LocalDatabase database(dir.filePath("velmora.db"));
        AccountRepository accounts(database);
        SessionRepository sessions(database);
        QVERIFY(password_hash::verifyPasswordBlocking(
            decomposed.normalized(QString::NormalizationForm_C),
            accounts.getAccount("admin")->passwordHash));
        QVERIFY(!sessions.findSession("hash-a"));
        // canbo.ha did not get a new password, yet that sign-in must end too.
        QVERIFY(!sessions.findSession("hash-b"));
        // The count also covers what seed did, so exactly 1 means that the reset logged itself
        // once and that creating the account left no matching entry.
        const QVariant logged = database.database().scalar(
            "SELECT COUNT(*) FROM lich_su_thao_tac WHERE mo_ta LIKE '%admin%'", {});
        QCOMPARE(logged.toInt(), 1);
    }

    void refusals_data()
    {
        QTest::addColumn<QList<std::optional<QString>>>("answers");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        using Answers = QList<std::optional<QString>>;
        // With no answers the first ask already gives nullopt, which must end in code 2; the rows
        // with unusable passwords end in code 1.
        QTest::newRow("no terminal") << Answers{} << 2 << "cửa sổ dòng lệnh";
        // Spaces alone count as empty, and that message must win over the one about length.
        QTest::newRow("empty") << Answers{QString("   "), QString("   ")} << 1
                               << "Mật khẩu không được để trống";
        // Both answers have 14 characters, well over the minimum of 8, so only the difference
        // between them can be the reason for the refusal.
        QTest::newRow("mismatch") << Answers{QString("mat-khau-moi-1"), QString("mat-khau-moi-2")}
                                  << 1 << "Mật khẩu không khớp";
        // Seven letters of which two take two UTF-16 units each would pass a units count.
        QTest::newRow("seven characters")
            << Answers{QString::fromUtf8("abcde\xF0\x9F\x94\x91\xF0\x9F\x94\x91"),
                       QString::fromUtf8("abcde\xF0\x9F\x94\x91\xF0\x9F\x94\x91")}
            << 1 << "Mật khẩu phải ≥ 8 ký tự";
    }
    void refusals()
    {
        QFETCH(QList<std::optional<QString>>, answers);
        QFETCH(int, code);
        QFETCH(QString, message);
        QTemporaryDir dir;
        seed(dir.path());
        // For the "seven characters" row the count is 5 + 2 = 7 characters but 5 + 4 = 9 UTF-16
        // units, so a check on QString::size() would wrongly let it through.
        const Outcome outcome = run(dir.path(), answers);
        QCOMPARE(outcome.code, code);
        QVERIFY2(outcome.err.contains(message), qPrintable(outcome.err));
        // Nothing changed: the old password still works.
        LocalDatabase database(dir.filePath("velmora.db"));
        AccountRepository accounts(database);
        QVERIFY(password_hash::verifyPasswordBlocking("mat-khau-cu-1",
                                                      accounts.getAccount("admin")->passwordHash));
    }

    // A restore waiting for the next start would bring the backup's password back: the
    // administrator keeps it (nothing set) or drops it (the password is set).
    void aWaitingRestoreIsTheAdministratorsChoice_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<int>("code");
        // An empty answer is still an answer: the optional holds a value, unlike the nullopt of a
        // prompt that cannot read. It keeps the restore and ends in code 1.
        QTest::newRow("keeps the restore") << QString() << 1;
        QTest::newRow("drops the restore") << QString("bo") << 0;
    }
    void aWaitingRestoreIsTheAdministratorsChoice()
    {
        QFETCH(QString, choice);
        QFETCH(int, code);
        QTemporaryDir dir;
        seed(dir.path());
        // Creating this folder is enough for hasPendingRestore to report a waiting restore; no
        // backup has to be staged.
        QVERIFY(QDir().mkpath(dir.filePath("khoi_phuc_dang_cho/data")));
        const Outcome outcome =
            run(dir.path(), {choice, QString("mat-khau-moi-1"), QString("mat-khau-moi-1")});
        QCOMPARE(outcome.code, code);
        // The two outcomes exclude each other: either the restore still waits and the old password
        // stays, or the restore is gone and the new password works.
        QCOMPARE(backup::hasPendingRestore(dir.path()), code != 0);
        LocalDatabase database(dir.filePath("velmora.db"));
        AccountRepository accounts(database);
        QCOMPARE(password_hash::verifyPasswordBlocking("mat-khau-moi-1",
                                                       accounts.getAccount("admin")->passwordHash),
                 code == 0);
    }

    void refusedWhileTheAppRunsOnTheFolderOrWithoutData()
    {
        QTemporaryDir dir;
        // This call must come before seed: the folder is still empty, and the missing data gives
        // code 2 although the answers are valid.
        QCOMPARE(run(dir.path(), {QString("mat-khau-moi-1"), QString("mat-khau-moi-1")}).code, 2);
        seed(dir.path());
        // The test takes the lock of a running app itself and holds it until the end of the
        // function, so the call below meets a folder in use.
        QLockFile running(SingleInstance::lockPathFor(dir.path()));
        QVERIFY(running.tryLock());
        const Outcome outcome =
            run(dir.path(), {QString("mat-khau-moi-1"), QString("mat-khau-moi-1")});
        QCOMPARE(outcome.code, 3);
        QVERIFY(outcome.err.contains("đang chạy"));
    }

    void throughThePseudoTerminal()
    {
        if (QString(VELMORA_EXECUTABLE).isEmpty())
            QSKIP("built without the path of the velmora executable");
        QTemporaryDir dir;
        seed(dir.path());
        // Python's pty module gives the command a real terminal; the password never appears
        // on the command line or in the environment, and the terminal does not echo it.
        const QString script = QStringLiteral(R"(
import os, pty, sys, time
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], [sys.argv[1], "--reset-admin-password", "--data-dir", sys.argv[2]])
out = b""
def read_until(marker):
    global out
    deadline = time.time() + 30
    while marker not in out and time.time() < deadline:
        try:
            out += os.read(fd, 1024)
        except OSError:
            break
read_until("admin: ".encode())
os.write(fd, "mật-khẩu-mới-9\n".encode())
read_until("mới: ".encode())
os.write(fd, "mật-khẩu-mới-9\n".encode())
read_until(b"\xc4\x91\xc4\x83ng nh\xe1\xba\xadp l\xe1\xba\xa1i")
_, status = os.waitpid(pid, 0)
sys.stdout.buffer.write(out)
sys.exit(os.WEXITSTATUS(status))
)");
        // The script exits with the status of the command it ran and copies all the terminal
        // showed to its standard output, so the exit code and text checked below are those of
        // velmora itself.
        QProcess python;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The command inherits this environment through Python. Without a display or a chosen Qt
        // platform it has to work on a bare terminal.
        env.remove("DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        python.setProcessEnvironment(env);
        // With -c, sys.argv[0] is "-c" itself, so the executable arrives as sys.argv[1] and the
        // data folder as sys.argv[2].
        python.start("/usr/bin/python3", {"-c", script, VELMORA_EXECUTABLE, dir.path()});
        QVERIFY(python.waitForFinished(60000));
        const QString shown = QString::fromUtf8(python.readAllStandardOutput());
        QVERIFY2(python.exitCode() == 0, qPrintable(shown + python.readAllStandardError()));
        QVERIFY2(shown.contains("Đã đặt mật khẩu mới cho admin"), qPrintable(shown));
        QVERIFY2(!shown.contains("mật-khẩu-mới-9"), qPrintable(shown)); // never echoed

        LocalDatabase database(dir.filePath("velmora.db"));
        AccountRepository accounts(database);
        QVERIFY(password_hash::verifyPasswordBlocking("mật-khẩu-mới-9",
                                                      accounts.getAccount("admin")->passwordHash));
        QVERIFY(!SessionRepository(database).findSession("hash-b"));
    }
};

// The guiless main creates a QCoreApplication only, so the tests need no display.
QTEST_GUILESS_MAIN(TstAdminRecovery)
#include "tst_admin_recovery.moc"
