#pragma once

#include "data/account_repository.h"
#include "data/process_wide.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <atomic>
#include <optional>

namespace velmora
{

class SessionRepository;

// Who is signed in on this desktop. Makes sure the system administrator exists,
// signs users in and out, remembers a sign-in for 30 days, and carries out the
// account changes of the account screens. Operations that can fail for a reason the
// user must see give back that Vietnamese text (an empty text means success); database
// failures come back as exceptions through the returned future.
class AuthService : public QObject, public ProcessWide<AuthService>
{
    Q_OBJECT
    Q_PROPERTY(QString currentUsername READ currentUsername NOTIFY changed)
    Q_PROPERTY(QString currentRole READ currentRole NOTIFY changed)
    Q_PROPERTY(bool isAdmin READ isAdmin NOTIFY changed)
    Q_PROPERTY(bool signedIn READ isSignedIn NOTIFY changed)

public:
    static inline const QString systemAdminName = QStringLiteral("admin");
    static inline const QString sessionFileName = QStringLiteral("auth_session.json");
    static constexpr qint64 sessionSeconds = 30LL * 24 * 3600;
    static constexpr int minPasswordLength = 8;
    // A session file is a few hundred bytes; anything much larger is not ours.
    static constexpr qint64 maxSessionFileBytes = 64 * 1024;
    // Answer to account-management calls made without administrator rights.
    static inline const QString adminOnlyText =
        QStringLiteral("Chỉ quản trị viên được thực hiện thao tác này.");

    // initialAdminPassword: the installation's first administrator password, or none
    // when the first-run screen must ask for it (there is no built-in password).
    AuthService(AccountRepository& accounts, SessionRepository& sessions, QString supportDir,
                std::optional<QString> initialAdminPassword, QObject* parent = nullptr);

    // Creates "admin" from the installation's password when it does not exist; without
    // a configured password it leaves the account missing for the first-run screen.
    QFuture<void> ensureSystemAdmin();
    bool hasSystemAdmin();
    // First run without a configured password: creates "admin" with the password typed
    // twice on the first-run screen.
    QFuture<QString> createSystemAdmin(const QString& password, const QString& confirm);

    QFuture<void> restoreSession();
    // Signs in even when the sign-in cannot be remembered (isSessionRemembered() is then
    // false and the screens say so).
    QFuture<QString> login(const QString& username, const QString& password);
    // Always signs out. Answers an empty text, or why the remembered sign-in could not be
    // removed completely (the file is removed first, so the next start is signed out
    // whenever that half worked).
    QString logout();
    QFuture<QString> createAccount(const QString& username, const QString& password,
                                   const QString& confirm,
                                   const QString& role = QStringLiteral("user"));
    QFuture<QString> changeOwnPassword(const QString& current, const QString& newPassword,
                                       const QString& confirm);
    QFuture<QString> resetPassword(const QString& username, const QString& newPassword);
    QString deleteAccountByAdmin(const QString& username);
    QList<AccountRow> listAccounts();

    QString currentUsername() const { return currentUsername_.value_or(QString()); }
    QString currentRole() const { return currentRole_.value_or(QString()); }
    // Safe to call from any thread (the phone server asks from its own).
    bool isSignedIn() const { return signedIn_.load(); }
    // Whether the current sign-in will be restored at the next start.
    bool isSessionRemembered() const { return isSignedIn() && !sessionToken_.isEmpty(); }
    bool isAdmin() const { return currentRole_ == QLatin1String("admin"); }
    QString sessionFilePath() const;

signals:
    // The signed-in user changed (sign-in, restored session, sign-out).
    void changed();

private:
    void signIn(const AccountRow& account);
    bool rememberSignIn(const QString& username);
    QString forgetSignIn(const QString& token);
    void discardSessionFile(const QString& token);
    std::optional<AccountRow> findForSignIn(const QString& typed);
    QFuture<bool> verifyTyped(const QString& typed, const QString& stored);
    bool nameTaken(const QString& username);
    void storePassword(const QString& username, const QString& hash);

    AccountRepository& accounts_;
    SessionRepository& sessions_;
    QString supportDir_;
    std::optional<QString> initialAdminPassword_;
    std::optional<QString> currentUsername_;
    std::atomic<bool> signedIn_ = false;
    std::optional<QString> currentRole_;
    QString sessionToken_;
};

} // namespace velmora
