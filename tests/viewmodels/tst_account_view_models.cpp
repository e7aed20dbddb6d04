/*
 * Runs the account screens' view models against a real AuthService and a temporary data store,
 * with no window involved. A typical test creates the system administrator, submits a form or
 * calls a model method, lets the event loop run until the answer is back, and then checks the
 * outcome. Input mistakes are expected in the form's own error text, while successes and storage
 * failures are expected in NoticeService, which is shared by the whole process. Many tests also
 * look behind the view model, at the sign-in state, the stored account or the session file, so a
 * correct message with a wrong effect still fails. The sign-in state decides what the account list
 * and the shell menu offer, so those tests sign in before they read them.
 */
#include "common/test_support.h"
#include "viewmodels/account_forms.h"
#include "viewmodels/account_list_model.h"
#include "viewmodels/auth_gate_view_model.h"
#include "viewmodels/desktop_shell_view_model.h"
#include "viewmodels/notice_service.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace velmora;
using test::await;

namespace
{

// Has to equal the password that TempStore gives the system administrator by default, because the
// tests sign in as "admin" with it after ensureSystemAdmin().
const QString adminPassword = QStringLiteral("quantri123");
// Shared by the accounts that addUser() makes, so a test can sign in as one of them later. It must
// stay at 8 characters or more, or createAccount() would refuse it.
const QString userPassword = QStringLiteral("canbo-mat-khau");

// Waits until a form's call has come back.
void settle(FormViewModel& form)
{
    // The macro keeps the event loop turning while it polls, which a plain blocking wait would not
    // do, and the form needs that loop to receive its answer. The 30 second limit leaves room for
    // slow password hashing; the wait ends as soon as the form is idle.
    QTRY_VERIFY_WITH_TIMEOUT(!form.isBusy(), 30000);
}

// Creates the account through the service, so the usual validation and hashing apply. The password
// is passed twice because the call also takes the confirmation. An empty string from
// createAccount() means success, and a failure shows its message in the test output.
void addUser(test::TempStore& store, const QString& name, const QString& role = "user")
{
    QCOMPARE(await(store.auth.createAccount(name, userPassword, userPassword, role)), QString());
}

// Finds a row by user name, so tests need not rely on positions. A name that is not listed gives
// -1, which is not a valid row.
int rowOf(const AccountListModel& model, const QString& username)
{
    for (int i = 0; i < model.rowCount(); ++i)
        if (model.data(model.index(i), AccountListModel::UsernameRole).toString() == username)
            return i;
    return -1;
}

} // namespace

// QtTest runs the private slots as tests. A slot whose name ends in _data is not a test itself: it
// fills the table for the slot with the same name, which then runs once per row.
class TstAccountViewModels : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each test and each data row. The notice service outlives the single
    // test, so without the reset a notice left by an earlier test could satisfy, or break, a later
    // isShown() check.
    void init() { NoticeService::instance().hide(); }

    // ---------------------------------------------------------------- sign-in

    void signInErrorsAreShownAndTheButtonComesBack_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        // A name made of blanks counts as empty, and the name is reported although a password was
        // typed.
        QTest::newRow("empty user name") << "  "
                                         << "x"
                                         << "Tên tài khoản không được để trống";
        // Blanks alone do not count as a password either, so the message is about an empty field
        // and not about wrong credentials.
        QTest::newRow("empty password") << "admin"
                                        << "   "
                                        << "Mật khẩu không được để trống";
        QTest::newRow("wrong password") << "admin"
                                        << "sai-mat-khau"
                                        << "Tên tài khoản hoặc mật khẩu sai";
        // The password is right here and just the case of the name differs, so this row pins
        // sign-in names as case-sensitive.
        QTest::newRow("capital A") << "Admin"
                                   << "quantri123"
                                   << "Tên tài khoản hoặc mật khẩu sai";
        // An unknown name gets the same words as a wrong password, so the message does not tell
        // which of the two was wrong.
        QTest::newRow("unknown user") << "khongco"
                                      << "quantri123"
                                      << "Tên tài khoản hoặc mật khẩu sai";
    }

    void signInErrorsAreShownAndTheButtonComesBack()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, error);
        test::TempStore store;
        // The account must exist before the form is used; otherwise the "wrong password" row would
        // be just another unknown user.
        await(store.auth.ensureSystemAdmin());
        LoginViewModel form(&store.auth);
        // A spy counts signals from its creation onwards, so it has to be in place before
        // submit().
        QSignalSpy succeeded(&form, &FormViewModel::succeeded);
        form.submit(username, password);
        settle(form);
        QCOMPARE(form.errorText(), error);
        QVERIFY(form.hasError());
        QVERIFY(!form.isBusy());
        QCOMPARE(succeeded.count(), 0);
        QVERIFY(!store.auth.isSignedIn());
    }

    void signInIsBusyWhileHashingAndClearsTheOldError()
    {
        test::TempStore store;
        await(store.auth.ensureSystemAdmin());
        LoginViewModel form(&store.auth);
        form.submit("admin", "sai-mat-khau");
        QVERIFY(form.isBusy()); // the hash runs on the thread pool; the window keeps going
        settle(form);
        QVERIFY(form.hasError());

        QSignalSpy succeeded(&form, &FormViewModel::succeeded);
        // The blanks around the name are dropped: " admin " signs in, and currentUsername() is
        // later "admin".
        form.submit(" admin ", adminPassword);
        QVERIFY(form.isBusy());
        QCOMPARE(form.errorText(), QString()); // cleared on submit
        // Sent while the first call is still running. Had it been accepted, its wrong password
        // would have left an error or disturbed the success count; the checks below expect one
        // success and an empty error text.
        form.submit(" admin ", "a second Enter is ignored");
        settle(form);
        QCOMPARE(succeeded.count(), 1);
        QCOMPARE(form.errorText(), QString());
        QVERIFY(store.auth.isSignedIn());
        QCOMPARE(store.auth.currentUsername(), QString("admin"));
    }

    void aFormClosedBeforeItsAnswerIsLeftAlone()
    {
        test::TempStore store;
        await(store.auth.ensureSystemAdmin());
        auto* form = new LoginViewModel(&store.auth);
        form->submit("admin", "sai-mat-khau");
        delete form; // the screen went away while hashing
        // Keeps the event loop running long enough for the late answer to arrive after the form is
        // gone. An answer that still reached for the deleted form would show up here, typically as
        // a crash.
        QTest::qWait(1500);
        QVERIFY(!store.auth.isSignedIn());
    }

    void databaseFailureBecomesANotice()
    {
        QTemporaryDir dir;
        QFile garbage(dir.filePath("velmora.db"));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // Plain text in place of a database file: it lacks the header SQLite looks for, so the
        // first real use of the database fails. The folder is declared before the objects that use
        // it, so it is removed after they are destroyed.
        garbage.write(QByteArray("không phải cơ sở dữ liệu ").repeated(100));
        garbage.close();
        LocalDatabase database(dir.filePath("velmora.db"));
        AccountRepository accounts(database);
        SessionRepository sessions(database);
        AuthService auth(accounts, sessions, dir.path(), adminPassword);
        LoginViewModel form(&auth);
        form.submit("admin", adminPassword);
        settle(form);
        QVERIFY(NoticeService::instance().isShown());
        QVERIFY(NoticeService::instance().text().startsWith("Lỗi: "));
        // A storage failure is nothing the user can correct in the fields, so the form's error
        // text stays empty and the notice alone carries the message.
        QCOMPARE(form.errorText(), QString());
    }

    // ---------------------------------------------------------------- registration

    void registrationFromTheSignInCard()
    {
        test::TempStore store;
        await(store.auth.ensureSystemAdmin());
        SetupAccountViewModel form(&store.auth);

        // Creation compares with the system account regardless of case, unlike sign-in, so no
        // look-alike of "admin" can be registered.
        form.submit("ADMIN", userPassword, userPassword);
        settle(form);
        QCOMPARE(form.errorText(),
                 QString("Tên tài khoản \"ADMIN\" là tài khoản hệ thống, không thể tạo trùng."));
        // Name and passwords are all unacceptable here. The error names the user name, which fixes
        // the order of the checks: name first, then password.
        form.submit("ab", "", "");
        settle(form);
        QCOMPARE(form.errorText(), QString("Tên tài khoản phải ≥ 3 ký tự"));
        // Ten characters are typed, but three of them are trailing blanks. Seven remain, one short
        // of the minimum of 8, so blanks cannot be used to reach the length.
        form.submit("canbo", "1234567   ", "1234567");
        settle(form);
        QCOMPARE(form.errorText(), QString("Mật khẩu phải ≥ 8 ký tự"));

        QSignalSpy succeeded(&form, &FormViewModel::succeeded);
        form.submit("canbo", userPassword, userPassword);
        settle(form);
        QCOMPARE(succeeded.count(), 1);
        QCOMPARE(NoticeService::instance().text(),
                 QString("Đã tạo tài khoản thành công. Vui lòng đăng nhập."));
        const auto account = store.accounts.getAccount("canbo");
        QVERIFY(account);
        QCOMPARE(account->role, QString("user")); // the sign-in card never makes administrators
        QVERIFY(!store.auth.isSignedIn());
    }

    // ---------------------------------------------------------------- first run

    void firstRunCreatesTheAdministratorThenShowsSignIn()
    {
        // Without an installation password there is nothing to create the administrator from, so
        // the gate stops at FirstRun and waits for the form.
        test::TempStore store(std::nullopt);
        AuthGateViewModel gate(store.auth, store.dir.path());
        gate.init();
        QTRY_COMPARE_WITH_TIMEOUT(gate.state(), AuthGateViewModel::State::FirstRun, 30000);

        FirstRunViewModel form(&store.auth);
        // The form gets the gate so that a successful submit can move it on: further down the
        // state is SignedOut although the test never calls init() a second time.
        form.setGate(&gate);
        form.submit("quantri123", "quantri124");
        settle(form);
        QCOMPARE(form.errorText(), QString("Mật khẩu không khớp"));
        // Both entries agree this time, so the length rule is what rejects them: 4 characters
        // against a minimum of 8.
        form.submit("ngan", "ngan");
        settle(form);
        QCOMPARE(form.errorText(), QString("Mật khẩu phải ≥ 8 ký tự"));
        QCOMPARE(gate.state(), AuthGateViewModel::State::FirstRun);

        form.submit("quantri123", "quantri123");
        settle(form);
        QCOMPARE(form.errorText(), QString());
        QCOMPARE(gate.state(), AuthGateViewModel::State::SignedOut);
        QCOMPARE(NoticeService::instance().text(), FirstRunViewModel::successNotice);
        // Proves that the password typed into the form is the one stored for "admin", not merely
        // that the page changed.
        QCOMPARE(await(store.auth.login("admin", "quantri123")), QString());
    }

    // ---------------------------------------------------------------- change password

    void changingOwnPassword()
    {
        test::TempStore store;
        await(store.auth.ensureSystemAdmin());
        addUser(store, "canbo");
        // Must come before the form is built and used: the subtitle names the signed-in account,
        // and the password being changed is that account's.
        QCOMPARE(await(store.auth.login("canbo", userPassword)), QString());
        ChangePasswordViewModel form(&store.auth);
        QCOMPARE(form.subtitle(), QString("Tài khoản: canbo"));

        // The new password and its confirmation are fine, so the error can come just from the
        // current password.
        form.submit("sai", "matkhaumoi1", "matkhaumoi1");
        settle(form);
        QCOMPARE(form.errorText(), QString("Mật khẩu hiện tại sai"));
        form.submit(userPassword, "matkhaumoi1", "matkhaumoi2");
        settle(form);
        QCOMPARE(form.errorText(), QString("Mật khẩu mới không khớp"));

        QSignalSpy succeeded(&form, &FormViewModel::succeeded);
        form.submit(userPassword, "matkhaumoi1", "matkhaumoi1");
        settle(form);
        QCOMPARE(succeeded.count(), 1);
        QCOMPARE(NoticeService::instance().text(), QString("Đã đổi mật khẩu thành công."));
        QVERIFY(store.auth.isSignedIn()); // still signed in
        // The session survives the change, so a sign-out is needed before the new password can be
        // tried in a fresh sign-in.
        store.auth.logout();
        QCOMPARE(await(store.auth.login("canbo", "matkhaumoi1")), QString());
    }

    // ---------------------------------------------------------------- register with a role

    void registerChoosesTheRoleAndFallsBackToUser()
    {
        test::TempStore store;
        await(store.auth.ensureSystemAdmin());
        QCOMPARE(await(store.auth.login("admin", adminPassword)), QString());
        RegisterAccountViewModel form(&store.auth);
        QCOMPARE(form.role(), QString("user"));
        QCOMPARE(form.roleIndex(), 0);
        // The options arrive as a list of maps, and roleIndex() is a position in that list: 0 is
        // the ordinary user and 1 the administrator. Changing their order means changing the index
        // checks too.
        QCOMPARE(form.roleOptions().size(), 2);
        QCOMPARE(form.roleOptions().at(0).toMap().value("label").toString(), QString("Người dùng"));
        QCOMPARE(form.roleOptions().at(1).toMap().value("label").toString(), QString("Admin"));
        form.setRole("admin");
        QCOMPARE(form.roleIndex(), 1);
        form.setRole(QString()); // a cleared choice
        QCOMPARE(form.role(), QString("user"));

        form.setRole("admin");
        QSignalSpy succeeded(&form, &FormViewModel::succeeded);
        form.submit("truongca", userPassword, userPassword);
        settle(form);
        QCOMPARE(succeeded.count(), 1);
        QCOMPARE(store.accounts.getAccount("truongca")->role, QString("admin"));
    }

    // ---------------------------------------------------------------- account list

    void accountRowsAndTheDeleteRule()
    {
        test::TempStore store;
        await(store.auth.ensureSystemAdmin());
        addUser(store, "canbo");
        QCOMPARE(await(store.auth.login("admin", adminPassword)), QString());
        addUser(store, "truongca", "admin");

        AccountListModel model(&store.auth);
        // Watches the model from here on and fails the test if a signal or an index breaks the
        // item model rules, for instance a reset with a begin but no end.
        QAbstractItemModelTester tester(&model);
        // A new model reports loading until its first reload(). The reload is finished when the
        // call returns, so no waiting is needed before the rows are read.
        QVERIFY(model.isLoading());
        model.reload();
        QVERIFY(!model.isLoading());
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(rowOf(model, "admin"), 0); // creation order
        QCOMPARE(rowOf(model, "canbo"), 1);

        const auto value = [&](const QString& user, int role) {
            return model.data(model.index(rowOf(model, user)), role);
        };
        // The subtitle shows the first ten characters of createdAt. Taking them from the stored
        // account keeps the test independent of the day it runs.
        const QString today = store.accounts.getAccount("canbo")->createdAt.left(10);
        QCOMPARE(value("canbo", AccountListModel::SubtitleRole).toString(),
                 "Người dùng · tạo " + today);
        QCOMPARE(value("truongca", AccountListModel::SubtitleRole).toString(),
                 "Admin · tạo " + today);
        QCOMPARE(value("admin", AccountListModel::IconRole).toString(), QString("shield"));
        QCOMPARE(value("canbo", AccountListModel::IconRole).toString(), QString("person_outline"));
        QCOMPARE(value("admin", AccountListModel::IconColorRole).value<QColor>(),
                 QColor("#D97706"));
        QCOMPARE(value("canbo", AccountListModel::IconColorRole).value<QColor>(),
                 QColor("#64748B"));

        QVERIFY(
            !value("admin", AccountListModel::CanDeleteRole).toBool()); // system account, and self
        QVERIFY(value("canbo", AccountListModel::CanDeleteRole).toBool());
        QVERIFY(value("truongca", AccountListModel::CanDeleteRole).toBool());

        // Signed in as another administrator: only that row and "admin" lose the button.
        store.auth.logout();
        QCOMPARE(await(store.auth.login("truongca", userPassword)), QString());
        model.reload();
        QVERIFY(!value("admin", AccountListModel::CanDeleteRole).toBool());
        // This account could be deleted a moment ago, when "admin" was signed in. The rule depends
        // on who is signed in, which is why the model is reloaded after the switch.
        QVERIFY(!value("truongca", AccountListModel::CanDeleteRole).toBool());
        QVERIFY(value("canbo", AccountListModel::CanDeleteRole).toBool());
    }

    void resetAndDeleteReportThroughNotices()
    {
        test::TempStore store;
        await(store.auth.ensureSystemAdmin());
        addUser(store, "canbo");
        QCOMPARE(await(store.auth.login("admin", adminPassword)), QString());
        AccountListModel model(&store.auth);
        model.reload();

        QCOMPARE(AccountListModel::resetDialogTitle("canbo"),
                 QString("Đặt lại mật khẩu cho \"canbo\""));
        QCOMPARE(AccountListModel::deleteDialogText("canbo"),
                 QString("Xác nhận xoá tài khoản \"canbo\"."));

        // resetPassword() hands nothing back to wait on, so the test polls the notice text until
        // the expected message appears.
        model.resetPassword("canbo", ""); // "Đặt lại" with an empty field
        QTRY_COMPARE(NoticeService::instance().text(), QString("Mật khẩu phải ≥ 8 ký tự."));

        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.resetPassword("canbo", "matkhaumoi1");
        QTRY_COMPARE_WITH_TIMEOUT(NoticeService::instance().text(),
                                  QString("Đã đặt lại mật khẩu cho \"canbo\"."), 30000);
        QCOMPARE(resets.count(), 0); // a reset does not reload the list

        // The refusal and the deletion below are complete when the call returns, so their notices
        // are compared directly, without polling.
        model.deleteAccount("admin");
        QCOMPARE(NoticeService::instance().text(),
                 QString("Không thể xoá tài khoản hệ thống \"admin\"."));
        QCOMPARE(model.rowCount(), 2);

        model.deleteAccount("canbo");
        QCOMPARE(NoticeService::instance().text(), QString("Đã xoá tài khoản \"canbo\"."));
        // The spy has covered the password reset, the refused deletion and the real one. One reset
        // in total means that just the real deletion refreshed the list.
        QCOMPARE(resets.count(), 1);
        QCOMPARE(model.rowCount(), 1);
        QVERIFY(!store.accounts.getAccount("canbo"));
    }

    // ---------------------------------------------------------------- shell

    void accountMenuFollowsTheRole_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("ordinary user")
            << "canbo" << QStringList{"change_password", "logout"}
            << QStringList{"Đổi mật khẩu", "Đăng xuất"};
        QTest::newRow("administrator")
            << "admin" << QStringList{"change_password", "manage_accounts", "backup", "logout"}
            << QStringList{"Đổi mật khẩu", "Quản lý tài khoản", "Sao lưu dữ liệu", "Đăng xuất"};
    }

    void accountMenuFollowsTheRole()
    {
        QFETCH(QString, username);
        QFETCH(QStringList, values);
        QFETCH(QStringList, labels);
        test::TempStore store;
        await(store.auth.ensureSystemAdmin());
        addUser(store, "canbo");
        // The two rows use accounts with different passwords, so the password is picked by name.
        // Signing in comes before the shell is built because the menu depends on the role.
        QCOMPARE(
            await(store.auth.login(username, username == "admin" ? adminPassword : userPassword)),
            QString());
        DesktopShellViewModel shell(&store.auth);
        QCOMPARE(shell.username(), username);
        QStringList gotValues, gotLabels;
        for (const QVariant& entry : shell.menuEntries()) {
            gotValues << entry.toMap().value("value").toString();
            gotLabels << entry.toMap().value("label").toString();
        }
        QCOMPARE(gotValues, values);
        QCOMPARE(gotLabels, labels);
        // The last entry is "logout" for both roles, and it is set apart from the others by a
        // divider.
        QVERIFY(shell.menuEntries().last().toMap().value("dividerBefore").toBool());
    }

    void sectionsAndTheFade()
    {
        test::TempStore store;
        DesktopShellViewModel shell(&store.auth);
        QStringList labels;
        for (const QVariant& section : shell.sections())
            labels << section.toMap().value("label").toString();
        QCOMPARE(labels,
                 (QStringList{"Quản lý", "Kết nối điện thoại", "Quyền riêng tư", "Giới thiệu"}));
        QCOMPARE(shell.selectedIndex(), 0);
        QSignalSpy changes(&shell, &DesktopShellViewModel::selectedIndexChanged);
        QVERIFY(!shell.selectTab(0)); // the item already shown: no fade
        QCOMPARE(changes.count(), 0);
        QVERIFY(shell.selectTab(3));
        QCOMPARE(shell.selectedIndex(), 3);
        QVERIFY(!shell.selectTab(3));
        // There are four sections, so valid indexes run from 0 to 3. An index outside them is
        // refused and leaves the selection as it was, which the single change signal confirms.
        QVERIFY(!shell.selectTab(7));
        QCOMPARE(changes.count(), 1);
    }

    void sectionPagesUseTheirScreenOrAPlaceholder()
    {
        test::TempStore store;
        DesktopShellViewModel shell(&store.auth);
        QCOMPARE(shell.pageUrl(3), QUrl("qrc:/Velmora/GioiThieuScreen.qml"));
        QCOMPARE(shell.pageUrl(2), QUrl("qrc:/Velmora/QuyenRiengTuScreen.qml"));
        QVERIFY(shell.pageProperties(3).isEmpty());
        // Two results are accepted for the first section: its own screen, or the placeholder page.
        // The placeholder serves any section, so it must be given the title to show.
        const QUrl management = shell.pageUrl(0);
        if (management == QUrl("qrc:/Velmora/SectionPlaceholder.qml"))
            QCOMPARE(shell.pageProperties(0).value("title").toString(), QString("Quản lý"));
        else
            QCOMPARE(management, QUrl("qrc:/Velmora/DesktopQuanLyScreen.qml"));
    }

    void signingOutFromTheShell()
    {
        test::TempStore store;
        await(store.auth.ensureSystemAdmin());
        QCOMPARE(await(store.auth.login("admin", adminPassword)), QString());
        DesktopShellViewModel shell(&store.auth);
        shell.logout();
        QVERIFY(!store.auth.isSignedIn());
        // Signing out must also remove the saved session file, or the next start could still find
        // a remembered session.
        QVERIFY(!QFile::exists(store.auth.sessionFilePath()));
        QVERIFY(!NoticeService::instance().isShown());
    }

    void signingOutWithTheDatabaseLockedSaysSo()
    {
        test::TempStore store;
        await(store.auth.ensureSystemAdmin());
        QCOMPARE(await(store.auth.login("admin", adminPassword)), QString());
        // Limits the wait for a lock to 50 milliseconds on the store's own connection, so the
        // sign-out fails quickly instead of holding up the test.
        store.database.database().exec("PRAGMA busy_timeout = 50");
        SqliteConnection other;
        other.open(store.path("velmora.db"));
        // A second connection holds the write lock during logout(), so the saved session cannot be
        // deleted from the database. The lock is given back right after the call.
        other.exec("BEGIN EXCLUSIVE");
        DesktopShellViewModel shell(&store.auth);
        shell.logout();
        other.exec("ROLLBACK");
        // The sign-out takes effect in memory even though the stored session could not be removed;
        // the notice tells the user about the part that failed.
        QVERIFY(!store.auth.isSignedIn());
        QVERIFY(NoticeService::instance().isShown());
        QVERIFY(NoticeService::instance().text().startsWith(
            "Lỗi: Không xoá được phiên đăng nhập đã lưu: "));
    }

    void signInThatCannotBeRememberedSaysSo()
    {
        test::TempStore store;
        await(store.auth.ensureSystemAdmin());
        // Puts a folder where the session file belongs, so opening that path for writing fails
        // while the password check itself works.
        QVERIFY(QDir().mkpath(store.auth.sessionFilePath())); // nothing can be written there
        LoginViewModel form(&store.auth);
        QSignalSpy succeeded(&form, &LoginViewModel::succeeded);
        form.submit("admin", adminPassword);
        settle(form);
        // Failing to save the session does not undo the sign-in: the form still succeeds once, and
        // the notice says that it will not be remembered.
        QCOMPARE(succeeded.size(), 1);
        QVERIFY(store.auth.isSignedIn());
        QCOMPARE(NoticeService::instance().text(), LoginViewModel::notRememberedNotice);
    }
};

// Supplies main() and runs the class. The .moc file included after it is needed because a class
// with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TstAccountViewModels)
#include "tst_account_view_models.moc"
