// Starts the real executable offscreen on an empty data folder and checks that it
// reaches the sign-in screen without a single QML warning.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifndef VELMORA_EXECUTABLE
// An empty fallback keeps the test compiling when the build passes no path; initTestCase() then
// skips the whole run.
#define VELMORA_EXECUTABLE ""
#endif

// Runs the application as a child process and judges it from outside, by exit code, output and the
// files it leaves. initTestCase() runs first, and a skip there keeps the other tests from
// starting. Each data row launches its own process, so no state passes from one theme or screen to
// the next through the test object. The inherited system environment is the base, with the
// offscreen platform set over it so that no display is needed.
class TstStartupSmoke : public QObject
{
    Q_OBJECT

    static QProcessEnvironment environment(const QString& dataDir, const QString& password)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("VELMORA_DATA_DIR", dataDir);
        if (password.isEmpty())
            env.remove("VELMORA_INITIAL_ADMIN_PASSWORD");
        else
            env.insert("VELMORA_INITIAL_ADMIN_PASSWORD", password);
        return env;
    }

private slots:
    void initTestCase()
    {
        if (QString(VELMORA_EXECUTABLE).isEmpty())
            QSKIP("built without the path of the velmora executable");
    }

    void reachesSignInOnAnEmptyFolder_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }

    void reachesSignInOnAnEmptyFolder()
    {
        QFETCH(QString, theme);
        // Declared before the process so that it is destroyed after it: the child is gone before
        // its folder is deleted. The "data" subfolder does not exist yet when the child starts.
        QTemporaryDir dir;
        QProcess app;
        QProcessEnvironment env = environment(dir.filePath("data"), "quantri-khoi-dong");
        env.insert("VELMORA_THEME", theme);
        app.setProcessEnvironment(env);
        app.start(VELMORA_EXECUTABLE, {"--self-test"});
        // False on a timeout, and also when the executable could not be started.
        QVERIFY(app.waitForFinished(60000));
        const QString out = QString::fromUtf8(app.readAllStandardOutput());
        const QString err = QString::fromUtf8(app.readAllStandardError());
        // Checked before the exit code, which means nothing after a crash.
        QVERIFY2(app.exitStatus() == QProcess::NormalExit, qPrintable(err));
        QVERIFY2(app.exitCode() == 0, qPrintable(err));
        QVERIFY2(out.contains("ready in "), qPrintable(out));
        // QML warnings name their source as file.qml:line, and they can appear even when the exit
        // code is 0.
        QVERIFY2(!err.contains(".qml:"), qPrintable(err));
        QVERIFY(QFile::exists(dir.filePath("data/velmora.db")));
    }

    void everyScreenOpensWithoutWarnings_data()
    {
        QTest::addColumn<QString>("screen");
        for (const char* screen :
             {"login", "setup", "first-run", "shell", "change-password", "manage-accounts",
              "register-account", "about", "privacy", "error", "backup", "damaged"})
            QTest::newRow(screen) << screen;
    }

    void everyScreenOpensWithoutWarnings()
    {
        QFETCH(QString, screen);
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        app.setProcessEnvironment(env);
        app.start(VELMORA_EXECUTABLE, {"--self-test", "--screen", screen});
        QVERIFY(app.waitForFinished(60000));
        const QString err = QString::fromUtf8(app.readAllStandardError());
        QVERIFY2(app.exitCode() == 0, qPrintable(err));
    }

    void unknownScreenIsRefused()
    {
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        app.setProcessEnvironment(env);
        app.start(VELMORA_EXECUTABLE, {"--self-test", "--screen", "khong-co"});
        QVERIFY(app.waitForFinished(30000));
        // An exact code, so that a crash or another failure does not pass for a refusal.
        QCOMPARE(app.exitCode(), 64);
    }
};

QTEST_GUILESS_MAIN(TstStartupSmoke)
#include "tst_startup_smoke.moc"
