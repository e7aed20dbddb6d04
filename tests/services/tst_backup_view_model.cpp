// The backup page's decisions on a real data folder: where the file goes and under what
// name, passwords that differ, a cancelled dialog, a refused file's message, and a checked
// restore that asks for the restart while a refused one does not.
#include "common/fake_save_dialog.h"
#include "common/test_support.h"
#include "data/local_database.h"
#include "data/schema.h"
#include "services/backup/backup_archive.h"
#include "services/backup/restore.h"
#include "viewmodels/backup/backup_view_model.h"

#include <QDate>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace velmora;

namespace
{

struct Fixture {
    Fixture()
    {
        LocalDatabase db(dir.filePath(QStringLiteral("velmora.db")));
        db.insertRow(QStringLiteral("nk_thuong_tru"),
                     {{schema::tableColumns(QStringLiteral("nk_thuong_tru")).first(),
                       QStringLiteral("Lê Thị Hoa")}});
        dialog.answer = out.filePath(QStringLiteral("chon.vmbak"));
        SaveDialog::installInstance(&dialog);
        BackupViewModel::setRestartHandler([this] { ++restarts; });
    }
    ~Fixture()
    {
        SaveDialog::installInstance(nullptr);
        BackupViewModel::setRestartHandler([] {});
        BackupViewModel::setRestoreFileChooser([] { return QString(); });
    }
    QTemporaryDir dir;
    QTemporaryDir out;
    test::FakeSaveDialog dialog;
    int restarts = 0;
};

} // namespace

class TestBackupViewModel : public QObject
{
    Q_OBJECT

private slots:
    void backupGoesWhereTheDialogSays()
    {
        Fixture f;
        BackupViewModel vm(f.dir.path(), true);
        QSignalSpy finished(&vm, &BackupViewModel::backupFinished);
        QVERIFY(vm.startBackup(QStringLiteral("abc"), QStringLiteral("abc")));
        QVERIFY(vm.busy());
        test::await(vm.pending());
        QCOMPARE(finished.count(), 1);
        QVERIFY(!vm.busy());
        QCOMPARE(vm.errorText(), QString());
        QCOMPARE(f.dialog.calls.size(), 1);
        QCOMPARE(f.dialog.calls.first().title, QStringLiteral("Sao lưu dữ liệu"));
        QCOMPARE(f.dialog.calls.first().proposedName,
                 BackupViewModel::defaultFileName(QDate::currentDate()));
        QCOMPARE(BackupViewModel::defaultFileName(QDate(2025, 3, 7)),
                 QStringLiteral("velmora-sao-luu-2025-03-07.vmbak"));
        QCOMPARE(vm.lastBackupPath(), *f.dialog.answer);
        QVERIFY(backup::needsPassword(*f.dialog.answer));
    }

    void backupDoesNotStart_data()
    {
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("error");
        QTest::newRow("passwords differ") << QStringLiteral("abd") << false
                                          << QStringLiteral("Hai lần nhập mật khẩu không khớp.");
        QTest::newRow("dialog cancelled") << QStringLiteral("abc") << true << QString();
    }
    void backupDoesNotStart()
    {
        QFETCH(QString, confirmation);
        QFETCH(bool, cancelled);
        QFETCH(QString, error);
        Fixture f;
        if (cancelled)
            f.dialog.answer.reset();
        BackupViewModel vm(f.dir.path(), true);
        QVERIFY(!vm.startBackup(QStringLiteral("abc"), confirmation));
        QVERIFY(!vm.busy());
        QCOMPARE(vm.errorText(), error);
        QCOMPARE(QDir(f.out.path()).entryList(QDir::Files).size(), 0);
    }

    void restoreAsksForTheRestartOnlyWhenChecked_data()
    {
        QTest::addColumn<QString>("password"); // the backup's
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << QString() << QString() << true;
        QTest::newRow("right password") << QStringLiteral("123") << QStringLiteral("123") << true;
        QTest::newRow("wrong password") << QStringLiteral("123") << QStringLiteral("124") << false;
    }
    void restoreAsksForTheRestartOnlyWhenChecked()
    {
        QFETCH(QString, password);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        Fixture f;
        const QString file = f.out.filePath(QStringLiteral("b.vmbak"));
        backup::writeBackup(f.dir.path(), file, password);
        BackupViewModel::setRestoreFileChooser([file] { return file; });

        BackupViewModel vm(f.dir.path(), true);
        QVERIFY(vm.chooseRestoreFile());
        QCOMPARE(vm.restoreFileName(), QStringLiteral("b.vmbak"));
        QCOMPARE(vm.restoreNeedsPassword(), !password.isEmpty());
        QVERIFY(vm.startRestore(typed));
        test::await(vm.pending());
        QCOMPARE(f.restarts, accepted ? 1 : 0);
        QCOMPARE(backup::hasPendingRestore(f.dir.path()), accepted);
        QCOMPARE(vm.errorText().isEmpty(), accepted);
    }

    void foreignFileIsToldAtOnce()
    {
        Fixture f;
        const QString file = f.out.filePath(QStringLiteral("la.vmbak"));
        QFile foreign(file);
        QVERIFY(foreign.open(QIODevice::WriteOnly));
        foreign.write("PK\x03\x04 not ours");
        foreign.close();
        BackupViewModel::setRestoreFileChooser([file] { return file; });
        BackupViewModel vm(f.dir.path(), true);
        QVERIFY(!vm.chooseRestoreFile());
        QCOMPARE(vm.errorText(), QStringLiteral("Tệp đã chọn không phải là bản sao lưu dữ liệu."));
        QVERIFY(!vm.startRestore({}));
    }

    void restoreNeedsTheRight()
    {
        Fixture f;
        const QString file = f.out.filePath(QStringLiteral("b.vmbak"));
        backup::writeBackup(f.dir.path(), file, {});
        BackupViewModel::setRestoreFileChooser([file] { return file; });
        BackupViewModel vm(f.dir.path(), false);
        QVERIFY(!vm.canRestore());
        QVERIFY(!vm.chooseRestoreFile());
        QVERIFY(!vm.startRestore({}));
        QVERIFY(!backup::hasPendingRestore(f.dir.path()));
    }
};

QTEST_GUILESS_MAIN(TestBackupViewModel)
#include "tst_backup_view_model.moc"
