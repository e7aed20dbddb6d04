/*
 * Drives AuthService through sign-in, account creation, password changes and remembered sessions
 * on a SQLite database in a temporary folder. A remembered sign-in has two halves that must agree:
 * a JSON file with user name, token and expiry, and an auth_sessions row with the digest of that
 * token. Many tests alter one half and then call restart() to see whether a new service on the
 * same folder signs anyone in. Refusals come back as a text, empty meaning success, while database
 * failures in awaited calls arrive as exceptions.
 */
#include "common/test_support.h"
#include "services/password_hash.h"
#include "services/secure_token.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <sys/stat.h>

using namespace velmora;
using test::await;

namespace
{

// Has to equal the password TempStore sets up by default: SeededStore keeps that default, and the
// tests then sign in as admin with this one.
const QString adminPassword = QStringLiteral("quantri123");
const QString wrongCredentials = QStringLiteral("Tên tài khoản hoặc mật khẩu sai");
const QString tooShort = QStringLiteral("Mật khẩu phải ≥ 8 ký tự");

// A store with "admin" and an ordinary user "lan" (password "matkhau88").
struct SeededStore : test::TempStore {
    // Goes through the service, so the password of lan is hashed as in normal use and nobody is
    // signed in afterwards. A failed seed ends the program with qFatal, because QVERIFY would only
    // return from the constructor and let the test go on with a half-filled store.
    SeededStore()
    {
        await(auth.ensureSystemAdmin());
        QString error = await(auth.createAccount("lan", "matkhau88", "matkhau88"));
        if (!error.isEmpty())
            qFatal("seeding failed");
    }
    // Reads the file directly, without asking the service. A missing or unparsable file gives an
    // empty object, so two missing files compare as equal.
    QJsonObject sessionFile() const
    {
        QFile file(auth.sessionFilePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    // WriteOnly truncates, so the old content is replaced as a whole. Taking raw bytes lets a test
    // store text that is not valid JSON; the overload below serialises an object and ends up here.
    void writeSessionFile(const QByteArray& content) const
    {
        QFile file(auth.sessionFilePath());
        file.open(QIODevice::WriteOnly);
        file.write(content);
    }
    void writeSessionFile(const QJsonObject& content) const
    {
        writeSessionFile(QJsonDocument(content).toJson());
    }
    // A new service on the same folder, as at the next start of the application.
    std::unique_ptr<AuthService> restart()
    {
        // The new service shares the store's repositories and folder but begins with nobody signed
        // in, so whatever isSignedIn() says afterwards comes from the restore. Both futures are
        // awaited before the service is returned, which lets callers check it at once. The caller
        // owns the service; the store keeps the repositories.
        auto fresh = std::make_unique<AuthService>(accounts, sessions, dir.path(), adminPassword);
        await(fresh->ensureSystemAdmin());
        await(fresh->restoreSession());
        return fresh;
    }
};

// Gives local time without a zone suffix, the same shape as expires_at in the session file. A
// negative count gives a past time: future(-1) is this time yesterday.
QString future(int days)
{
    return QDateTime::currentDateTime().addDays(days).toString("yyyy-MM-ddTHH:mm:ss.zzz");
}

} // namespace

// In the table-driven tests an empty error cell stands for success. The test bodies work out the
// expected sign-in state, signals and files from that one column, so a new row needs no extra
// flags.
class TstAuthService : public QObject
{
    Q_OBJECT
private slots:
    void login_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        QTest::newRow("admin") << "admin" << adminPassword << "";
        // Both fields are trimmed before they are checked, and the name kept for the session is
        // the trimmed one.
        QTest::newRow("spaces around both") << "  admin "
                                            << " quantri123  "
                                            << "";
        QTest::newRow("ordinary user") << "lan"
                                       << "matkhau88"
                                       << "";
        // Sign-in compares names by exact case, although account creation further down treats Lan
        // and lan as the same name.
        QTest::newRow("capital letter") << "Admin" << adminPassword << wrongCredentials;
        QTest::newRow("wrong password") << "admin"
                                        << "quantri124" << wrongCredentials;
        // An unknown name gets the same text as a wrong password, so the answer does not tell
        // which of the two was at fault.
        QTest::newRow("unknown user") << "khong-co" << adminPassword << wrongCredentials;
        QTest::newRow("empty name") << "" << adminPassword << "Tên tài khoản không được để trống";
        // Name and password are both blank, and the error is about the name: it is checked first.
        QTest::newRow("blank name") << "   "
                                    << ""
                                    << "Tên tài khoản không được để trống";
        QTest::newRow("blank password") << "admin"
                                        << "   "
                                        << "Mật khẩu không được để trống";
    }
    void login()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, error);
        SeededStore store;
        // Attached after seeding, so only signals from the sign-in under test are counted.
        QSignalSpy changed(&store.auth, &AuthService::changed);
        QCOMPARE(await(store.auth.login(username, password)), error);
        // One outcome decides three things together: success signs in, emits changed once and
        // writes the session file, while a refusal does none of them. The seeded store has no
        // session file yet, so one found after a refusal would come from this call.
        QCOMPARE(store.auth.isSignedIn(), error.isEmpty());
        QCOMPARE(changed.size(), error.isEmpty() ? 1 : 0);
        QCOMPARE(QFile::exists(store.auth.sessionFilePath()), error.isEmpty());
        if (error.isEmpty()) {
            QCOMPARE(store.auth.currentUsername(), username.trimmed());
            QCOMPARE(store.auth.isAdmin(), username.trimmed() == "admin");
            QCOMPARE(store.auth.currentRole(),
                     QString(username.trimmed() == "admin" ? "admin" : "user"));
        }
    }

    void createAccount_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("error");
        QTest::newRow("ok") << "minh"
                            << "12345678"
                            << "12345678"
                            << "";
        QTest::newRow("trimmed") << "  minh  "
                                 << " 12345678 "
                                 << "12345678  "
                                 << "";
        QTest::newRow("empty name") << " "
                                    << "12345678"
                                    << "12345678"
                                    << "Tên tài khoản không được để trống";
        // Three things are wrong here: a two-letter name, an empty password and a differing
        // confirmation. Only the name is reported, which fixes the order of the checks.
        QTest::newRow("short name before password") << "ab"
                                                    << ""
                                                    << "x"
                                                    << "Tên tài khoản phải ≥ 3 ký tự";
        // The reserved name is compared without regard to case, but the message quotes the name as
        // typed. The next row shows that surrounding spaces are removed from the quote as well.
        QTest::newRow("reserved upper")
            << "ADMIN"
            << "12345678"
            << "12345678"
            << "Tên tài khoản \"ADMIN\" là tài khoản hệ thống, không thể tạo trùng.";
        QTest::newRow("reserved trimmed")
            << " Admin "
            << "12345678"
            << "12345678"
            << "Tên tài khoản \"Admin\" là tài khoản hệ thống, không thể tạo trùng.";
        QTest::newRow("exists") << "lan"
                                << "12345678"
                                << "12345678"
                                << "Tên tài khoản đã tồn tại";
        QTest::newRow("empty password") << "minh"
                                        << "  "
                                        << ""
                                        << "Mật khẩu không được để trống";
        QTest::newRow("mismatch") << "minh"
                                  << "12345678"
                                  << "12345679"
                                  << "Mật khẩu không khớp";
        // Ten characters are typed but only seven remain after trimming. The confirmation matches
        // by then, so the length is what gets reported.
        QTest::newRow("7 characters then spaces") << "minh"
                                                  << "1234567   "
                                                  << "1234567" << tooShort;
        // Names that look like another account's, or like nothing at all.
        const QString taken = "Tên tài khoản đã tồn tại";
        const QString invisible = "Tên tài khoản không được chứa ký tự ẩn hoặc ký tự điều khiển";
        const QString mixed = "Tên tài khoản không được trộn chữ của nhiều bảng chữ cái";
        // A name that differs from an existing one only by case is refused, so Lan and lan cannot
        // stand side by side in the list.
        QTest::newRow("case differs from existing") << "Lan"
                                                    << "12345678"
                                                    << "12345678" << taken;
        // Full-width letters count as their ordinary forms when names are compared, so this one
        // collides with lan.
        QTest::newRow("full-width form of existing") << "ｌａｎ"
                                                     << "12345678"
                                                     << "12345678" << taken;
        QTest::newRow("full-width admin")
            << "ＡＤＭＩＮ"
            << "12345678"
            << "12345678"
            << "Tên tài khoản \"ＡＤＭＩＮ\" là tài khoản hệ thống, không thể tạo trùng.";
        // The answer is the one for hidden characters, not the one for reserved names, although
        // the name looks exactly like admin on screen.
        QTest::newRow("zero-width space") << "ad\u200Bmin"
                                          << "12345678"
                                          << "12345678" << invisible;
        QTest::newRow("bidi override") << "lan\u202Eanh"
                                       << "12345678"
                                       << "12345678" << invisible;
        // This space has a visible width, yet it is refused like the hidden characters because it
        // cannot be told from an ordinary space.
        QTest::newRow("no-break space") << "lan\u00A0anh"
                                        << "12345678"
                                        << "12345678" << invisible;
        QTest::newRow("control character") << "lan\u0007anh"
                                           << "12345678"
                                           << "12345678" << invisible;
        // U+0430 is drawn like the Latin a. The name is refused for mixing alphabets, without
        // needing to resemble a known account.
        QTest::newRow("Cyrillic a in admin") << "\u0430dmin"
                                             << "12345678"
                                             << "12345678" << mixed;
        QTest::newRow("Greek omicron in a Latin name") << "h\u03BFa"
                                                       << "12345678"
                                                       << "12345678" << mixed;
        // Look-alikes that are not Cyrillic or Greek: Latin letters drawn like others.
        const QString reserved = " là tài khoản hệ thống, không thể tạo trùng.";
        // Each entry keeps the name next to the exact text it must produce. The outcomes differ on
        // purpose: some names are read as admin, some hold a letter that is not allowed at all,
        // one collides with lan and one is accepted.
        const struct
        {
            const char* row;
            QString name;
            // Empty where the name must be accepted. The entry lıen shows that a dotless i is not
            // forbidden by itself; in admın it is refused because the name then reads as the
            // reserved one.
            QString error;
        } lookAlikes[] = {
            {"dotless i", "admın", "Tên tài khoản \"admın\"" + reserved},
            // Letters kept for phonetics, outside what names may hold at all.
            {"Latin alpha", "ɑdmin", "Tên tài khoản không được chứa ký tự \"ɑ\""},
            {"Latin iota", "admɩn", "Tên tài khoản không được chứa ký tự \"ɩ\""},
            {"capital I with dot", "admİn", "Tên tài khoản \"admİn\"" + reserved},
            {"i with combining dot", "admi\u0307n", "Tên tài khoản \"admi\u0307n\"" + reserved},
            {"rn for m", "adrnin", "Tên tài khoản \"adrnin\"" + reserved},
            {"small capital", "ᴀdmin", "Tên tài khoản không được chứa ký tự \"ᴀ\""},
            {"a new name with a dotless i", "lıen", ""},
            {"roman numeral for l", "\u217Can", taken},
        };
        // The password is valid and the same in all of these rows, so the name alone decides the
        // result.
        for (const auto& alike : lookAlikes)
            QTest::newRow(alike.row) << alike.name << "12345678"
                                     << "12345678" << alike.error;
        // Letters with Vietnamese marks lie outside ASCII but belong to the Latin script, so the
        // rule against mixed alphabets must let them through.
        QTest::newRow("Vietnamese letters are Latin") << "nguyễn.văn.ấn"
                                                      << "12345678"
                                                      << "12345678"
                                                      << "";
        // Lengths count characters, not UTF-16 units.
        QTest::newRow("two characters outside the BMP") << "𝒶𝒷"
                                                        << "12345678"
                                                        << "12345678"
                                                        << "Tên tài khoản phải ≥ 3 ký tự";
        // Each of these letters takes two UTF-16 units. Seven make a QString of size 14, which
        // would pass a limit of 8 if units were counted; likewise the two-letter name above has
        // size 4 and would pass a limit of 3.
        QTest::newRow("seven characters outside the BMP") << "minh"
                                                          << "𝒶𝒷𝒸𝒹𝑒𝒻𝑔"
                                                          << "𝒶𝒷𝒸𝒹𝑒𝒻𝑔" << tooShort;
    }
    void createAccount()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(QString, error);
        SeededStore store;
        QSignalSpy changed(&store.auth, &AuthService::changed);
        QCOMPARE(await(store.auth.createAccount(username, password, confirm)), error);
        // Creating an account leaves the sign-in state alone, whether it succeeds or not, so no
        // signal is expected.
        QCOMPARE(changed.size(), 0);
        QVERIFY(!store.auth.isSignedIn());
        if (error.isEmpty()) {
            // The row must be found under the trimmed name in the spelling that was typed. The
            // sign-in below uses the raw cells again, so both calls have to clean their input in
            // the same way.
            const std::optional<AccountRow> created = store.accounts.getAccount(username.trimmed());
            QVERIFY(created);
            QCOMPARE(created->role, QString("user"));
            QCOMPARE(await(store.auth.login(username, password)), QString());
        }
    }

    void composedAndDecomposedFormsAreOneAccount()
    {
        SeededStore store;
        // In form C the à of hà is one code point; in form D it is an a followed by a combining
        // grave accent. They look the same but are different strings.
        const QString name = QString("canbo.hà").normalized(QString::NormalizationForm_C);
        const QString password = QString("mật-khẩu-01").normalized(QString::NormalizationForm_C);
        const QString nameD = name.normalized(QString::NormalizationForm_D);
        const QString passwordD = password.normalized(QString::NormalizationForm_D);
        // Guards the test itself: if the two forms were equal, the checks below would pass without
        // showing anything.
        QVERIFY(name != nameD && password != passwordD);
        // The password is decomposed and its confirmation composed, so they match only if both are
        // normalised before being compared.
        QCOMPARE(await(store.auth.createAccount(nameD, passwordD, password)), QString());
        QVERIFY(store.accounts.usernameExists(name));
        QCOMPARE(await(store.auth.createAccount(name, password, password)),
                 QString("Tên tài khoản đã tồn tại"));
        QCOMPARE(await(store.auth.login(nameD, passwordD)), QString());
        // Signed in with the decomposed name, yet the service reports the composed one, which is
        // how the account was stored.
        QCOMPARE(store.auth.currentUsername(), name);
        store.auth.logout();
        QCOMPARE(await(store.auth.login(name, password)), QString());
    }

    void accountsStoredBeforeNormalisationStillSignIn()
    {
        SeededStore store;
        const QString nameD = QString("canbo.hà").normalized(QString::NormalizationForm_D);
        const QString passwordD = QString("mật-khẩu-01").normalized(QString::NormalizationForm_D);
        // Written through the repository with a hash of the decomposed password, because
        // createAccount() would have stored the composed forms and left nothing to test.
        store.accounts.createAccount(nameD, await(password_hash::hashPassword(passwordD)), "user",
                                     LocalDatabase::nowIso());
        const QString typedName = nameD.normalized(QString::NormalizationForm_C);
        const QString typedPassword = passwordD.normalized(QString::NormalizationForm_C);
        QCOMPARE(await(store.auth.login(typedName, typedPassword)), QString());
        // The name reported is the stored spelling, not the typed one. Sign-in finds the old row
        // and does not rename it.
        QCOMPARE(store.auth.currentUsername(), nameD);
    }

    void onlyAdministratorsCreateAdministrators()
    {
        SeededStore store;
        // Refused first with nobody signed in and then with an ordinary user. The name and
        // passwords are the same in all three calls, so only the person signed in makes the
        // difference.
        QCOMPARE(await(store.auth.createAccount("boss", "12345678", "12345678", "admin")),
                 AuthService::adminOnlyText);
        QCOMPARE(await(store.auth.login("lan", "matkhau88")), QString());
        QCOMPARE(await(store.auth.createAccount("boss", "12345678", "12345678", "admin")),
                 AuthService::adminOnlyText);
        store.auth.logout();
        QCOMPARE(await(store.auth.login("admin", adminPassword)), QString());
        QCOMPARE(await(store.auth.createAccount("boss", "12345678", "12345678", "admin")),
                 QString());
        QVERIFY(store.accounts.getAccount("boss")->isAdmin());
        QCOMPARE(store.auth.currentUsername(), QString("admin")); // creating signs nobody in
    }

    void changeOwnPassword_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("error");
        QTest::newRow("ok") << "matkhau88"
                            << "moi-12345"
                            << "moi-12345"
                            << "";
        QTest::newRow("trimmed") << " matkhau88 "
                                 << " moi-12345"
                                 << "moi-12345 "
                                 << "";
        QTest::newRow("current empty") << "  "
                                       << "moi-12345"
                                       << "moi-12345"
                                       << "Mật khẩu hiện tại không được để trống";
        QTest::newRow("current wrong") << "matkhau89"
                                       << "moi-12345"
                                       << "moi-12345"
                                       << "Mật khẩu hiện tại sai";
        // The new password is empty as well, but the current one is checked first and decides the
        // message.
        QTest::newRow("wrong before new checks") << "matkhau89"
                                                 << ""
                                                 << ""
                                                 << "Mật khẩu hiện tại sai";
        QTest::newRow("new empty") << "matkhau88"
                                   << ""
                                   << ""
                                   << "Mật khẩu mới không được để trống";
        QTest::newRow("mismatch") << "matkhau88"
                                  << "moi-12345"
                                  << "moi-12346"
                                  << "Mật khẩu mới không khớp";
        QTest::newRow("short") << "matkhau88"
                               << "1234567"
                               << "1234567" << tooShort;
    }
    void changeOwnPassword()
    {
        QFETCH(QString, current);
        QFETCH(QString, newPassword);
        QFETCH(QString, confirm);
        QFETCH(QString, error);
        SeededStore store;
        QCOMPARE(await(store.auth.login("lan", "matkhau88")), QString());
        // Kept to show that changing a password does not touch the file: the token and expiry have
        // to be the same afterwards.
        const QJsonObject sessionBefore = store.sessionFile();
        QSignalSpy changed(&store.auth, &AuthService::changed);
        QCOMPARE(await(store.auth.changeOwnPassword(current, newPassword, confirm)), error);
        // The same user stays signed in, so there is nothing to announce even when the change
        // succeeds.
        QCOMPARE(changed.size(), 0);
        QCOMPARE(store.auth.currentUsername(), QString("lan"));
        QCOMPARE(store.sessionFile(), sessionBefore);
        store.auth.logout();
        // After a refusal the old password must still work; after success the new one must. The
        // cell is used untrimmed, because sign-in trims it too.
        const QString working = error.isEmpty() ? newPassword : QString("matkhau88");
        QCOMPARE(await(store.auth.login("lan", working)), QString());
    }

    void changeOwnPasswordNeedsSignIn()
    {
        SeededStore store;
        // The values would fail other checks too, since "b" is far too short, but the missing
        // sign-in is reported first.
        QCOMPARE(await(store.auth.changeOwnPassword("a", "b", "b")), QString("Chưa đăng nhập."));
    }

    void resetPassword()
    {
        SeededStore store;
        QCOMPARE(await(store.auth.resetPassword("lan", "12345678")), AuthService::adminOnlyText);
        QCOMPARE(await(store.auth.login("admin", adminPassword)), QString());
        // Nine characters typed, seven after trimming. The text here ends with a full stop, unlike
        // tooShort, so the constant cannot be used.
        QCOMPARE(await(store.auth.resetPassword("lan", " 1234567 ")),
                 QString("Mật khẩu phải ≥ 8 ký tự."));
        QCOMPARE(await(store.auth.resetPassword("lan", "dat-lai-99")), QString());
        QCOMPARE(await(store.auth.resetPassword("admin", "quantri-moi")),
                 QString()); // own account too
        // Resetting their own password does not sign the administrator out.
        QCOMPARE(store.auth.currentUsername(), QString("admin"));
        store.auth.logout();
        QCOMPARE(await(store.auth.login("lan", "dat-lai-99")), QString());
        store.auth.logout();
        QCOMPARE(await(store.auth.login("admin", "quantri-moi")), QString());
    }

    void resetPasswordOfAMissingAccountFails()
    {
        SeededStore store;
        QCOMPARE(await(store.auth.login("admin", adminPassword)), QString());
        QCOMPARE(await(store.auth.resetPassword("khong-co", "12345678")),
                 QString("Tài khoản không tồn tại."));
        // A failed reset must not leave a new row behind under the unknown name.
        QVERIFY(!store.accounts.usernameExists("khong-co"));
    }

    // A remembered sign-in of lan as a copied session file would bring it back.
    void passwordChangesEndRememberedSignIns_data()
    {
        QTest::addColumn<bool>("byAdministrator");
        QTest::newRow("reset by an administrator") << true;
        QTest::newRow("changed by the user") << false;
    }
    void passwordChangesEndRememberedSignIns()
    {
        QFETCH(bool, byAdministrator);
        SeededStore store;
        QCOMPARE(await(store.auth.login("lan", "matkhau88")), QString());
        const QJsonObject elsewhere = store.sessionFile(); // a copy kept somewhere
        // Signs in again without signing out first. A sign-out would end the copied session by
        // itself, and the test would then show nothing about password changes.
        QCOMPARE(await(store.auth.login(byAdministrator ? "admin" : "lan",
                                        byAdministrator ? adminPassword : "matkhau88")),
                 QString());
        const QJsonObject current = store.sessionFile();
        // In the first case the session in use belongs to admin and only those of lan have to end.
        // In the second it belongs to lan, so the change must spare this one session while ending
        // the others of the same user.
        if (byAdministrator)
            QCOMPARE(await(store.auth.resetPassword("lan", "dat-lai-99")), QString());
        else
            QCOMPARE(await(store.auth.changeOwnPassword("matkhau88", "moi-12345", "moi-12345")),
                     QString());
        // The sign-in in use here stays remembered.
        QVERIFY(store.restart()->isSignedIn());
        // The copy was a working session of lan until the password changed; now it has to be
        // refused.
        store.writeSessionFile(elsewhere);
        QVERIFY(!store.restart()->isSignedIn());
        // The refused start has removed the file, so the current session is written back. It works
        // again only if its database row has survived.
        store.writeSessionFile(current);
        QVERIFY(store.restart()->isSignedIn());
    }

    void deleteAccountByAdmin()
    {
        SeededStore store;
        QCOMPARE(store.auth.deleteAccountByAdmin("lan"), AuthService::adminOnlyText);
        await(store.auth.createAccount("boss", "12345678", "12345678"));
        // Promoted directly in the table, since the service lets only a signed-in administrator
        // create another one. A second administrator is needed to tell the two refusals below
        // apart: signed in as admin, deleting admin would also mean deleting oneself.
        store.database.database().exec(
            "UPDATE accounts SET role = 'admin' WHERE username = 'boss'");
        QCOMPARE(await(store.auth.login("boss", "12345678")), QString());
        QCOMPARE(store.auth.deleteAccountByAdmin("admin"),
                 QString("Không thể xoá tài khoản hệ thống \"admin\"."));
        // The system account is recognised whatever the case, and the name is quoted as typed.
        QCOMPARE(store.auth.deleteAccountByAdmin("ADMIN"),
                 QString("Không thể xoá tài khoản hệ thống \"ADMIN\"."));
        QCOMPARE(store.auth.deleteAccountByAdmin("boss"),
                 QString("Không thể tự xoá tài khoản đang đăng nhập."));
        QSignalSpy changed(&store.auth, &AuthService::changed);
        QCOMPARE(store.auth.deleteAccountByAdmin("lan"), QString());
        QVERIFY(!store.accounts.usernameExists("lan"));
        // Removing someone else's account does not change who is signed in, so no signal is sent.
        QCOMPARE(changed.size(), 0);
        QCOMPARE(store.auth.listAccounts().size(), 2);
    }

    void systemAdminFromInstallationSetting()
    {
        test::TempStore store(QString("cai-dat-01"));
        // Building the service creates no account by itself; that takes the call to
        // ensureSystemAdmin().
        QVERIFY(!store.auth.hasSystemAdmin());
        await(store.auth.ensureSystemAdmin());
        const std::optional<AccountRow> admin = store.accounts.getAccount("admin");
        QVERIFY(admin && admin->isAdmin());
        QCOMPARE(await(store.auth.login("admin", "cai-dat-01")), QString());
        store.auth.logout();

        // An existing administrator is left alone (its password may have changed since).
        AuthService other(store.accounts, store.sessions, store.dir.path(),
                          QString("khac-hoan-toan"));
        await(other.ensureSystemAdmin());
        // The second service was given a different password. An unchanged hash shows that it did
        // not write it over the existing one.
        QCOMPARE(store.accounts.getAccount("admin")->passwordHash, admin->passwordHash);
    }

    void firstRunAsksForTheAdministratorPassword()
    {
        // No password was configured, so ensureSystemAdmin() neither fails nor invents one; it
        // leaves the store without an administrator until createSystemAdmin() is called.
        test::TempStore store(std::nullopt);
        await(store.auth.ensureSystemAdmin());
        QVERIFY(!store.auth.hasSystemAdmin());
        QCOMPARE(await(store.auth.createSystemAdmin("", "")),
                 QString("Mật khẩu không được để trống"));
        QCOMPARE(await(store.auth.createSystemAdmin("12345678", "1234567")),
                 QString("Mật khẩu không khớp"));
        // The two match once trimmed, so this gets past the mismatch check and stops at the
        // length, 7 against 8.
        QCOMPARE(await(store.auth.createSystemAdmin("1234567 ", "1234567")), tooShort);
        QVERIFY(!store.auth.hasSystemAdmin());
        QCOMPARE(await(store.auth.createSystemAdmin("lan-dau-99", "lan-dau-99")), QString());
        QVERIFY(store.auth.hasSystemAdmin());
        // Works only once: a valid new password is still refused as soon as the account exists.
        QCOMPARE(await(store.auth.createSystemAdmin("khac-12345", "khac-12345")),
                 QString("Tài khoản quản trị hệ thống đã tồn tại."));
        QCOMPARE(await(store.auth.login("admin", "lan-dau-99")), QString());
    }

    void sessionIsRememberedAndRestored()
    {
        SeededStore store;
        QCOMPARE(await(store.auth.login("lan", "matkhau88")), QString());
        const QJsonObject content = store.sessionFile();
        QCOMPARE(content.value("username").toString(), QString("lan"));
        const QDateTime expires =
            QDateTime::fromString(content.value("expires_at").toString(), Qt::ISODateWithMs);
        // Without the Z the text is read as local time, which is why it can be compared with
        // currentDateTime() below.
        QVERIFY(!content.value("expires_at").toString().endsWith('Z'));
        // The lifetime is 30 days; the minute of leeway covers the time between signing in and
        // this check, and the decimals lost on the way.
        QVERIFY(qAbs(QDateTime::currentDateTime().addDays(30).secsTo(expires)) < 60);
        // 32 bytes in Base64 without padding take 43 characters: 256 bits at 6 per character is
        // 42.7, rounded up.
        QCOMPARE(content.value("token").toString().size(), 43);
        QVERIFY(!content.contains("password"));
        // Qt writes these flags in hexadecimal, with the group digit 0x0070 and the others digit
        // 0x0007. The masked result must be empty, so only the owner has access.
        QCOMPARE(QFile::permissions(store.auth.sessionFilePath()) & 0x0077,
                 QFileDevice::Permissions());

        // Only the digest of the token is in the database.
        const QString stored =
            store.database.database().scalar("SELECT token_hash FROM auth_sessions").toString();
        // Hashing the token from the file must give the stored value, which ties the two halves of
        // the session together.
        QCOMPARE(stored, secure_token::sha256Hex(content.value("token").toString()));

        auto next = store.restart();
        QVERIFY(next->isSignedIn());
        QCOMPARE(next->currentUsername(), QString("lan"));
        QCOMPARE(next->currentRole(), QString("user"));
        QCOMPARE(store.sessionFile(), content); // a restored session is not extended
    }

    void roleComesFromTheDatabase()
    {
        SeededStore store;
        QCOMPARE(await(store.auth.login("lan", "matkhau88")), QString());
        // The role changes after the sign-in, while the session file stays as it was. Being
        // administrator after the restart can therefore only come from the table.
        store.database.database().exec("UPDATE accounts SET role = 'admin' WHERE username = 'lan'");
        auto next = store.restart();
        QVERIFY(next->isAdmin());
    }

    void restoreNotifiesOnce()
    {
        SeededStore store;
        QCOMPARE(await(store.auth.login("admin", adminPassword)), QString());
        // Built by hand and not with restart(), because the spy has to be connected before
        // restoreSession() runs; restart() returns only once that is over.
        AuthService next(store.accounts, store.sessions, store.dir.path(), adminPassword);
        QSignalSpy changed(&next, &AuthService::changed);
        await(next.restoreSession());
        QCOMPARE(changed.size(), 1);
    }

    void logoutForgetsTheSession()
    {
        SeededStore store;
        QCOMPARE(await(store.auth.login("lan", "matkhau88")), QString());
        // Copied before signing out, which deletes the file.
        const QJsonObject content = store.sessionFile();
        QSignalSpy changed(&store.auth, &AuthService::changed);
        store.auth.logout();
        QCOMPARE(changed.size(), 1);
        QVERIFY(!store.auth.isSignedIn());
        QVERIFY(!QFile::exists(store.auth.sessionFilePath()));

        // A copy of the old file kept somewhere and put back signs nobody in.
        store.writeSessionFile(content);
        auto next = store.restart();
        QVERIFY(!next->isSignedIn());
        QVERIFY(!QFile::exists(store.auth.sessionFilePath()));
    }

    void untrustedSessionFilesAreRefused_data()
    {
        // Each value names a branch in the test body that applies the change, so a new row needs a
        // branch of its own.
        QTest::addColumn<QString>("tamper");
        QTest::newRow("no token (a hand-written file)") << "no-token";
        QTest::newRow("made-up token") << "made-up-token";
        QTest::newRow("other user's name with a valid token") << "other-user";
        QTest::newRow("expired in the file") << "expired-file";
        QTest::newRow("expired in the database") << "expired-database";
        QTest::newRow("missing expiry") << "no-expiry";
        QTest::newRow("unreadable expiry") << "bad-expiry";
        QTest::newRow("account deleted") << "account-deleted";
        QTest::newRow("username not a text") << "username-number";
    }
    void untrustedSessionFilesAreRefused()
    {
        QFETCH(QString, tamper);
        SeededStore store;
        QCOMPARE(await(store.auth.login("lan", "matkhau88")), QString());
        QJsonObject content = store.sessionFile();
        // Signing out also ends the session in the database, so its row has to be inserted again.
        // Without it the cases would be refused for the missing row, and the change made to the
        // file would go untested.
        store.auth.logout();
        // Put the session back as it was, then tamper with it.
        store.sessions.createSession(secure_token::sha256Hex(content.value("token").toString()),
                                     "lan", content.value("expires_at").toString());
        if (tamper == "no-token") {
            // The expiry lies five days ahead and the account exists, so the missing token is the
            // only reason to refuse.
            content = QJsonObject{{"username", "admin"}, {"expires_at", future(5)}};
        } else if (tamper == "made-up-token") {
            // Made by the same generator as a real token and of the same length, but its digest is
            // not in the table.
            content["token"] = secure_token::generateUrlSafeToken(32);
        } else if (tamper == "other-user") {
            // The token still matches a row, but that row belongs to lan. The name in the file
            // must agree with it, or a user could come back as admin.
            content["username"] = "admin";
        } else if (tamper == "expired-file") {
            content["expires_at"] = future(-1);
        } else if (tamper == "expired-database") {
            // The file keeps its expiry 30 days ahead, so this case passes only if the date in the
            // row is checked as well.
            store.database.database().exec(
                "UPDATE auth_sessions SET expires_at = '2001-01-01T00:00:00.000'");
        } else if (tamper == "no-expiry") {
            content.remove("expires_at");
        } else if (tamper == "bad-expiry") {
            content["expires_at"] = "ngày mai";
        } else if (tamper == "account-deleted") {
            store.accounts.deleteAccount("lan");
        } else if (tamper == "username-number") {
            // A JSON number where text is expected; QJsonValue turns it into an empty string, not
            // into "5".
            content["username"] = 5;
        }
        store.writeSessionFile(content);

        auto next = store.restart();
        QVERIFY(!next->isSignedIn());
        // A file that can be read but is refused is also removed, unlike the damaged one in
        // damagedSessionFileIsLeftInPlace().
        QVERIFY(!QFile::exists(store.auth.sessionFilePath()));
    }

    void logoutForgetsTheSessionWithTheDatabaseLocked()
    {
        SeededStore store;
        QCOMPARE(await(store.auth.login("lan", "matkhau88")), QString());
        // Makes the blocked statement give up after 50 ms, so the test does not sit out a longer
        // wait.
        store.database.database().exec("PRAGMA busy_timeout = 50");
        SqliteConnection other;
        other.open(store.path("velmora.db"));
        other.exec("BEGIN EXCLUSIVE");
        // The lock stops the row from being deleted, which is reported in the returned text.
        // Sign-out still goes through in memory and on disk, as the checks below require.
        const QString problem = store.auth.logout();
        // Released before the restart, which has to use the database again.
        other.exec("ROLLBACK");
        QVERIFY(problem.startsWith("Không xoá được phiên đăng nhập đã lưu: "));
        QVERIFY(!store.auth.isSignedIn());
        QVERIFY(!QFile::exists(store.auth.sessionFilePath()));
        // The row may still be in the table, but the token that would match it went with the file.
        QVERIFY(!store.restart()->isSignedIn());
    }

    // The file cannot be written (a folder in its place, the database busy): signed in for
    // this run only, and nothing is left that could sign in at the next start.
    void signInWorksWhenItCannotBeRemembered_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("folder in the file's place") << "folder";
        QTest::newRow("database locked") << "locked";
    }
    void signInWorksWhenItCannotBeRemembered()
    {
        QFETCH(QString, obstacle);
        SeededStore store;
        SqliteConnection other;
        if (obstacle == "folder") {
            // mkpath() makes a folder at the very path of the session file, so the file cannot be
            // written there.
            QVERIFY(QDir().mkpath(store.auth.sessionFilePath()));
        } else {
            store.sessions.deleteSessionsOf("nobody"); // the table exists before the lock
            store.database.database().exec("PRAGMA busy_timeout = 50");
            other.open(store.path("velmora.db"));
            // This blocks writing, but the sign-in below still has to read the account. SQLite
            // allows that beside an exclusive transaction only in WAL mode, so the case depends on
            // the database using it.
            other.exec("BEGIN EXCLUSIVE");
        }
        QSignalSpy changed(&store.auth, &AuthService::changed);
        QCOMPARE(await(store.auth.login("lan", "matkhau88")), QString());
        QVERIFY(store.auth.isSignedIn());
        QVERIFY(!store.auth.isSessionRemembered());
        QCOMPARE(changed.size(), 1);
        // Open only in the locked case. The lock has to go before the count and the restart, which
        // use the same database.
        if (other.isOpen())
            other.exec("ROLLBACK");
        // No row may stay behind without its file, so a sign-in that could not write the file must
        // not leave its session in the table.
        QCOMPARE(store.database.database().scalar("SELECT count(*) FROM auth_sessions").toInt(), 0);
        QVERIFY(!store.restart()->isSignedIn());
        // With nothing remembered there is nothing to remove, and signing out reports no problem.
        QCOMPARE(store.auth.logout(), QString());
    }

    void sessionFileIsNeverFollowedOrTrustedBlindly_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to a valid session file") << "link";
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("huge file") << "huge";
    }
    void sessionFileIsNeverFollowedOrTrustedBlindly()
    {
        QFETCH(QString, kind);
        SeededStore store;
        QCOMPARE(await(store.auth.login("lan", "matkhau88")), QString());
        QFile written(store.auth.sessionFilePath());
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The exact bytes of a working session, used for the link and for the padded file. Spaces
        // after an object are still valid JSON, so only the kind or the size of the file can be
        // the reason to refuse.
        const QByteArray valid = written.readAll();
        written.close();
        const QString outside = store.path("outside.json");
        // Moves the file away instead of copying it, which frees the path for the link, the FIFO
        // or the padded file.
        QVERIFY(QFile::rename(store.auth.sessionFilePath(), outside));
        const QString path = store.auth.sessionFilePath();
        if (kind == "link") {
            QVERIFY(QFile::link(outside, path));
        } else if (kind == "fifo") {
            // Opening a FIFO for reading normally blocks until someone opens it for writing, and
            // nobody does here. A restart that returns therefore shows that it did not wait on it.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            // A valid object padded with spaces past any sane size.
            store.writeSessionFile(valid + QByteArray(AuthService::maxSessionFileBytes, ' '));
        }
        QVERIFY(!store.restart()->isSignedIn()); // a FIFO used to hang here

        // Signing in replaces whatever is there and never writes through a link.
        auto next = store.restart();
        // Signs in as admin while the file outside belongs to lan, so writing through the link
        // would change its content and show up in the last check.
        QCOMPARE(await(next->login("admin", adminPassword)), QString());
        QVERIFY(!QFileInfo(path).isSymLink());
        QVERIFY(QFileInfo(path).isFile());
        QCOMPARE(QFile::permissions(path) & 0x0077, QFileDevice::Permissions());
        QFile kept(outside);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), valid);
    }

    void damagedSessionFileIsLeftInPlace()
    {
        SeededStore store;
        // Cut off in the middle, as after an interrupted write, so it does not parse as JSON.
        store.writeSessionFile(QByteArray("{\"username\": \"admin\", \"expires_at\": "));
        auto next = store.restart();
        QVERIFY(!next->isSignedIn());
        // A file that cannot be parsed signs nobody in but is kept, whereas one that parses and is
        // then refused gets deleted.
        QVERIFY(QFile::exists(store.auth.sessionFilePath()));
    }

    void databaseFailuresComeThroughTheFuture()
    {
        // The objects are built by hand because the bad file must be in place before the database
        // is opened.
        QTemporaryDir dir;
        QFile garbage(dir.filePath("velmora.db"));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // 22 bytes repeated 100 times give 2200, more than the 100-byte header SQLite expects, so
        // the file is judged by its content and not taken for an empty new database.
        garbage.write(QByteArray("not a database at all ").repeated(100));
        // Closing writes out what QFile still buffers, so the database sees the whole content.
        garbage.close();
        LocalDatabase database(dir.filePath("velmora.db"));
        AccountRepository accounts(database);
        SessionRepository sessions(database);
        AuthService auth(accounts, sessions, dir.path(), adminPassword);
        // The exception has to reach the caller through the awaited future. A text result would
        // make a broken database look like an ordinary refusal.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, await(auth.ensureSystemAdmin()));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, await(auth.login("admin", adminPassword)));
    }
};

QTEST_GUILESS_MAIN(TstAuthService)
#include "tst_auth_service.moc"
