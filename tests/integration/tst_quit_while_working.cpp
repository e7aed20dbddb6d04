// Starts the real executable on each screen that hands work to other threads and closes it
// as soon as that work has started, many times and two at a time, so the closing meets the
// work still running: the permission walk and the integrity check on the pool, the phone
// server's thread and its lanes, the statistics read in parts, the record listings. Meant
// for the sanitized builds (scripts/run-sanitized-tests.sh), where a use after free or a
// race while closing is reported instead of passing unseen; a plain build still catches the
// crashes and the hangs.
#include <QProcess>
#include <QTest>
#include <memory>
#include <vector>

#ifndef VELMORA_EXECUTABLE
#define VELMORA_EXECUTABLE ""
#endif

class TstQuitWhileWorking : public QObject
{
    Q_OBJECT

    // Starts of each screen; VELMORA_QUIT_RUNS asks for more when hunting a rare fault.
    static int runs()
    {
        const int asked = qEnvironmentVariableIntValue("VELMORA_QUIT_RUNS");
        return asked > 0 ? asked : 4;
    }

private slots:
    void initTestCase()
    {
        if (QString(VELMORA_EXECUTABLE).isEmpty())
            QSKIP("built without the path of the velmora executable");
    }

    void closingWhileWorkRunsIsClean_data()
    {
        QTest::addColumn<QString>("screen");
        // The sign-in screen: the permission walk over the data folder, on the pool.
        QTest::newRow("permission walk") << "login";
        // The shell builds every section at once; the records section lists in the background.
        QTest::newRow("sections loading") << "manage-accounts";
        QTest::newRow("statistics in parts") << "stats";
        QTest::newRow("report counts") << "ct12kv8";
        QTest::newRow("record listing and index") << "records";
        QTest::newRow("phone server starting") << "phone";
        QTest::newRow("integrity check") << "damaged";
    }

    void closingWhileWorkRunsIsClean()
    {
        QFETCH(QString, screen);
        constexpr int atOnce = 2;
        for (int round = 0; round < (runs() + atOnce - 1) / atOnce; ++round) {
            std::vector<std::unique_ptr<QProcess>> apps;
            for (int i = 0; i < atOnce; ++i) {
                auto app = std::make_unique<QProcess>();
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                env.insert("QT_QPA_PLATFORM", "offscreen");
                app->setProcessEnvironment(env);
                app->start(VELMORA_EXECUTABLE, {"--self-test", "--quit-at-once", "--screen", screen});
                apps.push_back(std::move(app));
            }
            for (const std::unique_ptr<QProcess>& app : apps) {
                QVERIFY(app->waitForFinished(180000));
                const QString err = QString::fromUtf8(app->readAllStandardError());
                QVERIFY2(!err.contains("Sanitizer") && !err.contains("runtime error:"),
                         qPrintable(err));
                QVERIFY2(app->exitStatus() == QProcess::NormalExit, qPrintable(err));
                QVERIFY2(app->exitCode() == 0, qPrintable(err));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TstQuitWhileWorking)
#include "tst_quit_while_working.moc"
