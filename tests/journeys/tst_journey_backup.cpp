// The administrator backs the data up with a password, then restores that backup: first
// with a wrong password, which he is told in words, then with the right one; what comes
// back is shown before anything is replaced, and the restore waits for the restart.
#include "journeys/journey_app.h"
#include "services/backup/backup_archive.h"
#include "services/backup/restore.h"
#include "viewmodels/backup/backup_view_model.h"

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(VelmoraPlugin)

using namespace velmora;
using namespace velmora::test;

class TstJourneyBackup : public QObject
{
    Q_OBJECT

    static bool openBackupPage(JourneyApp& app)
    {
        return app.click(app.findObject(QStringLiteral("accountButton"))) &&
               app.click(QStringLiteral("Sao lưu dữ liệu")) &&
               app.waitFor(QStringLiteral("Mật khẩu bảo vệ (không bắt buộc)"));
    }

private slots:
    void backupThenRestoreWithAWrongPasswordFirst()
    {
        JourneyApp app;
        QVERIFY(app.signIn());
        QVERIFY(openBackupPage(app));

        // The password field has the keyboard when the page opens.
        const QString password = QStringLiteral("sao-lưu-an-toàn");
        app.type(password);
        app.press(Qt::Key_Tab);
        app.type(password);
        const QString file = app.answerSaveWith(QStringLiteral("ban-sao.vmbak"));
        app.press(Qt::Key_Return); // Enter in the second field submits
        QVERIFY2(app.waitUntil([&app] { return app.saveDialog.calls.size() == 1; }),
                 qPrintable(app.screenText()));
        QVERIFY2(app.waitForContaining(QStringLiteral("Đã sao lưu dữ liệu vào")),
                 qPrintable(app.screenText()));
        QVERIFY(QFileInfo(file).size() > 0);
        QVERIFY(backup::needsPassword(file));

        int restarts = 0;
        BackupViewModel::setRestartHandler([&restarts] { ++restarts; });
        BackupViewModel::setRestoreFileChooser([file] { return file; });
        const QString dataDir = app.services().dataDir;

        // A wrong password: a Vietnamese sentence, never a class name, and nothing staged.
        QVERIFY(app.click(QStringLiteral("Khôi phục từ bản sao lưu…")));
        QVERIFY(app.waitFor(QStringLiteral("Khôi phục dữ liệu?")));
        QVERIFY(app.click(QStringLiteral("Mật khẩu của bản sao lưu")));
        app.type(QStringLiteral("sai-mật-khẩu"));
        app.press(Qt::Key_Return);
        QVERIFY2(app.waitForContaining(QStringLiteral("Mật khẩu của bản sao lưu không đúng.")),
                 qPrintable(app.screenText()));
        QVERIFY(!app.screenText().contains(QStringLiteral("exception")));
        QVERIFY(!backup::hasPendingRestore(dataDir));

        // The right one: what comes back is shown, and only "Khôi phục" stages it.
        QVERIFY(app.waitGone(QStringLiteral("Khôi phục dữ liệu?")));
        QVERIFY(app.click(QStringLiteral("Khôi phục từ bản sao lưu…")));
        QVERIFY(app.click(QStringLiteral("Mật khẩu của bản sao lưu")));
        app.type(password);
        app.press(Qt::Key_Return);
        QVERIFY2(app.waitFor(QStringLiteral("Khôi phục bản sao lưu này?")),
                 qPrintable(app.screenText()));
        QVERIFY2(app.findContaining(QStringLiteral("Tài khoản (1): admin.")),
                 qPrintable(app.screenText()));
        QCOMPARE(restarts, 0);
        QVERIFY(app.click(QStringLiteral("Khôi phục"))); // the dialog's, drawn above the page
        QVERIFY(app.waitUntil([&restarts] { return restarts == 1; }));
        QVERIFY(backup::hasPendingRestore(dataDir));
        backup::discardPendingRestore(dataDir);
    }
};

QTEST_MAIN(TstJourneyBackup)
#include "tst_journey_backup.moc"
