// The backup page's decisions on a real data folder: where the file goes and under what
// name, passwords that differ, a cancelled dialog, a refused file's message, the
// administrator's right to both, the activity log, and a checked restore that shows what it
// holds and asks for the restart only once confirmed, while a refused one does not.
#include "common/fake_save_dialog.h"
#include "common/test_support.h"
#include "data/account_repository.h"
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
        // This row and the single account below are what the restore summary is later checked
        // against: "Nhân khẩu — Thường trú: 1;" and "Tài khoản (1): admin.". Adding rows here
        // changes those expected counts.
        db.insertRow(QStringLiteral("nk_thuong_tru"),
                     {{schema::tableColumns(QStringLiteral("nk_thuong_tru")).first(),
                       QStringLiteral("Lê Thị Hoa")}});
        AccountRepository(db).createAccount(QStringLiteral("admin"), QString(96, QLatin1Char('0')),
                                            QStringLiteral("admin"), LocalDatabase::nowIso());
        // The view model is given only a folder, a right and a user name, so the database and the
        // dialog reach it through these process-wide instances.
        LocalDatabase::installInstance(&db);
        // The answer lies in out, not in the data folder, so counting the files in out tells
        // whether a backup was written.
        dialog.answer = out.filePath(QStringLiteral("chon.vmbak"));
        SaveDialog::installInstance(&dialog);
        BackupViewModel::setRestartHandler([this] { ++restarts; });
    }
    ~Fixture()
    {
        // This body runs before the members are destroyed, so the installed pointers are withdrawn
        // while db and dialog still exist.
        LocalDatabase::installInstance(nullptr);
        SaveDialog::installInstance(nullptr);
        // The restart handler captured this fixture, and both handlers are static and outlive it,
        // so each is replaced by one that refers to nothing.
        BackupViewModel::setRestartHandler([] {});
        BackupViewModel::setRestoreFileChooser([] { return QString(); });
    }
    // What the activity log says of backups (sao_luu) or restores (khoi_phuc).
    QStringList logged(const QString& action)
    {
        QStringList texts;
        // The parameter is numbered from 1 and the column from 0, as in SQLite. The query gives no
        // order, so callers rely on the number of rows, or on the first when there is just one.
        SqliteStatement select = db.database().prepare(
            QStringLiteral("SELECT mo_ta FROM lich_su_thao_tac WHERE hanh_dong = ?"));
        select.bind(1, action);
        while (select.step())
            texts.append(select.columnText(0));
        return texts;
    }
    QTemporaryDir dir;
    QTemporaryDir out;
    // Declared after dir because its path is taken from it. Members are destroyed in reverse, so
    // the database goes before its folder is removed.
    LocalDatabase db{dir.filePath(QStringLiteral("velmora.db"))};
    test::FakeSaveDialog dialog;
    int restarts = 0;
};

} // namespace

// Where a test needs the installed instances, it declares its Fixture before the view model, so
// the view model is destroyed first.
class TestBackupViewModel : public QObject
{
    Q_OBJECT

private slots:
    void backupGoesWhereTheDialogSays()
    {
        Fixture f;
        BackupViewModel vm(f.dir.path(), true, QStringLiteral("admin"));
        QSignalSpy finished(&vm, &BackupViewModel::backupFinished);
        QVERIFY(vm.startBackup(QStringLiteral("abc"), QStringLiteral("abc")));
        // Read before waiting: startBackup only begins the work, and the signal, the cleared busy
        // flag and the log entry are checked once the pending future is done.
        QVERIFY(vm.busy());
        test::await(vm.pending());
        QCOMPARE(finished.count(), 1);
        QVERIFY(!vm.busy());
        QCOMPARE(vm.errorText(), QString());
        QCOMPARE(f.dialog.calls.size(), 1);
        QCOMPARE(f.dialog.calls.first().title, QStringLiteral("Sao lưu dữ liệu"));
        QCOMPARE(f.dialog.calls.first().proposedName,
                 BackupViewModel::defaultFileName(QDate::currentDate()));
        // A fixed date pins the format: month 3 and day 7 must come out padded, as 03 and 07.
        QCOMPARE(BackupViewModel::defaultFileName(QDate(2025, 3, 7)),
                 QStringLiteral("velmora-sao-luu-2025-03-07.vmbak"));
        QCOMPARE(vm.lastBackupPath(), *f.dialog.answer);
        // Shows that the typed password reached the written file and not just the comparison of
        // the two entries.
        QVERIFY(backup::needsPassword(*f.dialog.answer));
        const QStringList logged = f.logged(QStringLiteral("sao_luu"));
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged.first().contains(QStringLiteral("admin")) &&
                     logged.first().contains(*f.dialog.answer),
                 qPrintable(logged.first()));
    }

    // A backup holds every account's password hash: an ordinary user cannot make one, even
    // by calling past the hidden button.
    void backupIsTheAdministrators()
    {
        Fixture f;
        BackupViewModel vm(f.dir.path(), false, QStringLiteral("canbo.ha"));
        QVERIFY(!vm.property("canBackup").toBool());
        // Both passwords are empty and therefore equal, so the refusal comes from the missing
        // right and not from a mismatch.
        QVERIFY(!vm.startBackup({}, {}));
        QVERIFY(!vm.busy());
        QCOMPARE(vm.errorText(), QStringLiteral("Chỉ quản trị viên được sao lưu dữ liệu."));
        // The right is checked before the dialog is opened, so a refused user is not asked for a
        // file name.
        QCOMPARE(f.dialog.calls.size(), 0);
        QCOMPARE(QDir(f.out.path()).entryList(QDir::Files).size(), 0);
        QVERIFY(f.logged(QStringLiteral("sao_luu")).isEmpty());
    }

    void proposedNameNeverTakesAnExistingBackup_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<QString>("proposed");
        const QString day = QStringLiteral("velmora-sao-luu-2025-03-07");
        QTest::newRow("none yet") << QStringList{} << false << day + ".vmbak";
        QTest::newRow("the day's first taken")
            << QStringList{day + ".vmbak"} << false << day + "-2.vmbak";
        QTest::newRow("two taken") << QStringList{day + ".vmbak", day + "-2.vmbak"} << false
                                   << day + "-3.vmbak";
        // The damaged case has a suffix of its own, so the plain name being taken adds no number
        // to it.
        QTest::newRow("from a damaged file")
            << QStringList{day + ".vmbak"} << true << day + "-tu-tep-hong.vmbak";
    }
    void proposedNameNeverTakesAnExistingBackup()
    {
        QFETCH(QStringList, existing);
        QFETCH(bool, damaged);
        QFETCH(QString, proposed);
        QTemporaryDir folder;
        for (const QString& name : existing) {
            // Opening for writing creates an empty file. That is enough, since the proposed name
            // depends on which names exist.
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QCOMPARE(BackupViewModel::proposedFileName(QDate(2025, 3, 7), folder.path(), damaged),
                 proposed);
    }

    void backupDoesNotStart_data()
    {
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("error");
        // Each row is tried with the password "abc": "abd" differs and gives a message, while a
        // cancelled dialog with matching entries leaves the error text empty, being the user's
        // choice and not a failure.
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
        // An empty optional is how the fake dialog answers that it was cancelled. It must be set
        // before startBackup, which asks the dialog.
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
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("error"); // empty when the backup is accepted
        QTest::newRow("plain") << QString() << QString() << true << QString();
        QTest::newRow("right password")
            << QStringLiteral("123") << QStringLiteral("123") << true << QString();
        QTest::newRow("not confirmed") << QString() << QString() << false << QString();
        // The confirmed value is not used in this row, because the test returns once the refusal
        // has been checked.
        QTest::newRow("wrong password") << QStringLiteral("123") << QStringLiteral("124") << false
                                        << QStringLiteral("Mật khẩu của bản sao lưu không đúng.");
    }
    void restoreAsksForTheRestartOnlyWhenChecked()
    {
        QFETCH(QString, password);
        QFETCH(QString, typed);
        QFETCH(bool, confirmed);
        QFETCH(QString, error);
        Fixture f;
        const QString file = f.out.filePath(QStringLiteral("b.vmbak"));
        backup::writeBackup(f.dir.path(), file, password);
        // The path is captured by value because the chooser is static and outlives this local
        // variable.
        BackupViewModel::setRestoreFileChooser([file] { return file; });

        BackupViewModel vm(f.dir.path(), true, QStringLiteral("admin"));
        QSignalSpy read(&vm, &BackupViewModel::restoreFileRead);
        // Restoring takes two steps: the chosen file is read first, which tells whether a password
        // is needed, and only then is the password handed to startRestore.
        QVERIFY(vm.chooseRestoreFile());
        test::await(vm.pending());
        QCOMPARE(read.size(), 1);
        QCOMPARE(vm.restoreFileName(), QStringLiteral("b.vmbak"));
        QCOMPARE(vm.restoreNeedsPassword(), !password.isEmpty());
        // True means only that the check has begun. Even the wrong password gets this far, and the
        // verdict arrives in errorText once the new pending future is done.
        QVERIFY(vm.startRestore(typed));
        test::await(vm.pending());
        QCOMPARE(vm.errorText(), error);
        const bool accepted = error.isEmpty();
        // An accepted backup is already pending in the data folder before anyone confirms it. A
        // refused one must leave nothing there.
        QCOMPARE(backup::hasPendingRestore(f.dir.path()), accepted);
        // Nothing restarts before the officer has seen what comes back.
        QCOMPARE(f.restarts, 0);
        if (!accepted) {
            QVERIFY(vm.restoreSummary().isEmpty());
            QVERIFY(!vm.confirmRestore());
            QCOMPARE(f.restarts, 0);
            return;
        }
        const QString summary = vm.restoreSummary();
        // The backup was made from the fixture's own folder, so the summary must show its one
        // account, its one row, today's date and the running version.
        QVERIFY2(summary.contains(QStringLiteral("phiên bản %1").arg(backup::applicationVersion)) &&
                     summary.contains(QStringLiteral("Tài khoản (1): admin.")) &&
                     summary.contains(QStringLiteral("Nhân khẩu — Thường trú: 1;")) &&
                     summary.contains(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"))),
                 qPrintable(summary));
        if (confirmed) {
            // Confirming calls the restart handler once, writes one log entry and keeps the
            // restore pending.
            QVERIFY(vm.confirmRestore());
            QCOMPARE(f.restarts, 1);
            QVERIFY(backup::hasPendingRestore(f.dir.path()));
            QCOMPARE(f.logged(QStringLiteral("khoi_phuc")).size(), 1);
        } else {
            // Discarding undoes what the check prepared: the pending restore and the summary both
            // go, and no restart is asked for.
            vm.discardRestore();
            QCOMPARE(f.restarts, 0);
            QVERIFY(!backup::hasPendingRestore(f.dir.path()));
            QVERIFY(vm.restoreSummary().isEmpty());
        }
    }

    void foreignFileIsToldAtOnce()
    {
        Fixture f;
        const QString file = f.out.filePath(QStringLiteral("la.vmbak"));
        QFile foreign(file);
        QVERIFY(foreign.open(QIODevice::WriteOnly));
        // The bytes begin with the ZIP signature, so the refusal is tried on more than plain text.
        // It must come while reading, before restoreFileRead and any password.
        foreign.write("PK\x03\x04 not ours");
        foreign.close();
        BackupViewModel::setRestoreFileChooser([file] { return file; });
        BackupViewModel vm(f.dir.path(), true);
        QSignalSpy read(&vm, &BackupViewModel::restoreFileRead);
        QVERIFY(vm.chooseRestoreFile());
        test::await(vm.pending());
        QCOMPARE(read.size(), 0);
        QCOMPARE(vm.errorText(), QStringLiteral("Tệp đã chọn không phải là bản sao lưu dữ liệu."));
        // The refused file does not count as chosen, so there is nothing to start a restore from.
        QVERIFY(!vm.startRestore({}));
    }

    void restoreNeedsTheRight()
    {
        Fixture f;
        const QString file = f.out.filePath(QStringLiteral("b.vmbak"));
        // The backup is valid and the chooser would return it, so the missing right is the one
        // reason left for the refusals below.
        backup::writeBackup(f.dir.path(), file, {});
        BackupViewModel::setRestoreFileChooser([file] { return file; });
        BackupViewModel vm(f.dir.path(), false);
        QVERIFY(!vm.canRestore());
        QVERIFY(!vm.chooseRestoreFile());
        QVERIFY(!vm.startRestore({}));
        QVERIFY(!backup::hasPendingRestore(f.dir.path()));
    }
};

// A core application without a display is enough here, since the file dialogs are answered by the
// fake and the chooser.
QTEST_GUILESS_MAIN(TestBackupViewModel)
#include "tst_backup_view_model.moc"
