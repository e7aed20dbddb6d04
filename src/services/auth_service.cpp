#include "auth_service.h"

#include "data/errors.h"
#include "data/local_database.h"
#include "data/session_repository.h"
#include "data/timestamps.h"
#include "future_util.h"
#include "password_hash.h"
#include "secure_token.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <stdexcept>

namespace velmora
{

namespace
{

const QString tooShortText = QStringLiteral("Mật khẩu phải ≥ 8 ký tự");
const QString emptyPasswordText = QStringLiteral("Mật khẩu không được để trống");
const QString emptyUsernameText = QStringLiteral("Tên tài khoản không được để trống");
const QString wrongCredentialsText = QStringLiteral("Tên tài khoản hoặc mật khẩu sai");

// Verified against when the user name is unknown, so an unknown name costs as much
// time as a wrong password and timing does not reveal which accounts exist.
const QString unknownUserHash = QString(96, QLatin1Char('0'));

bool isReserved(const QString& username)
{
    return username.toLower() == AuthService::systemAdminName;
}

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

AuthService::AuthService(AccountRepository& accounts, SessionRepository& sessions,
                         QString supportDir, std::optional<QString> initialAdminPassword,
                         QObject* parent)
    : QObject(parent), accounts_(accounts), sessions_(sessions), supportDir_(std::move(supportDir)),
      initialAdminPassword_(std::move(initialAdminPassword))
{
    // Every sign-in and sign-out is announced; the flag follows so the phone server's
    // thread can read it without touching the rest of this object.
    connect(this, &AuthService::changed, this,
            [this] { signedIn_.store(currentUsername_.has_value()); });
}

QString AuthService::sessionFilePath() const
{
    return QDir(supportDir_).filePath(sessionFileName);
}

// ---------------------------------------------------------------- system administrator

bool AuthService::hasSystemAdmin()
{
    return accounts_.usernameExists(systemAdminName);
}

QFuture<void> AuthService::ensureSystemAdmin()
{
    return guardedStart<void>([this]() -> QFuture<void> {
        if (hasSystemAdmin() || !initialAdminPassword_)
            return QtFuture::makeReadyFuture();
        return password_hash::hashPassword(*initialAdminPassword_)
            .then(this, [this](const QString& hash) {
                if (!hasSystemAdmin())
                    accounts_.createAccount(systemAdminName, hash, QStringLiteral("admin"),
                                            LocalDatabase::nowIso());
            });
    });
}

QFuture<QString> AuthService::createSystemAdmin(const QString& password, const QString& confirm)
{
    return guardedStart<QString>([&]() -> QFuture<QString> {
        const QString pass = password.trimmed();
        if (hasSystemAdmin())
            return QtFuture::makeReadyFuture(
                QStringLiteral("Tài khoản quản trị hệ thống đã tồn tại."));
        if (pass.isEmpty())
            return QtFuture::makeReadyFuture(emptyPasswordText);
        if (pass != confirm.trimmed())
            return QtFuture::makeReadyFuture(QStringLiteral("Mật khẩu không khớp"));
        if (pass.size() < minPasswordLength)
            return QtFuture::makeReadyFuture(tooShortText);
        return password_hash::hashPassword(pass).then(this, [this](const QString& hash) {
            if (hasSystemAdmin())
                return QStringLiteral("Tài khoản quản trị hệ thống đã tồn tại.");
            accounts_.createAccount(systemAdminName, hash, QStringLiteral("admin"),
                                    LocalDatabase::nowIso());
            return QString();
        });
    });
}

// ---------------------------------------------------------------- session

void AuthService::signIn(const AccountRow& account)
{
    currentUsername_ = account.username;
    currentRole_ = account.role;
    signedIn_.store(true);
}

void AuthService::writeSessionFile(const QString& username)
{
    const QString token = secure_token::generateUrlSafeToken(32);
    const QString expiresAt =
        timestamps::localIso(timestamps::Clock::now() + std::chrono::seconds(sessionSeconds));

    QDir().mkpath(supportDir_);
    QSaveFile file(sessionFilePath());
    const QJsonObject content{{QStringLiteral("username"), username},
                              {QStringLiteral("expires_at"), expiresAt},
                              {QStringLiteral("token"), token}};
    // The token is a credential: the file is readable by its owner only.
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                         file.write(QJsonDocument(content).toJson(QJsonDocument::Compact)) >= 0 &&
                         file.commit();
    if (!written)
        throw IoError(QStringLiteral("Không ghi được phiên đăng nhập %1: %2")
                          .arg(sessionFilePath(), file.errorString()));
    sessions_.createSession(secure_token::sha256Hex(token), username, expiresAt);
    sessionToken_ = token;
}

void AuthService::discardSessionFile(const QString& token)
{
    if (!token.isEmpty())
        sessions_.deleteSession(secure_token::sha256Hex(token));
    QFile::remove(sessionFilePath());
}

QFuture<void> AuthService::restoreSession()
{
    return guardedStart<void>([this]() -> QFuture<void> {
        QFile file(sessionFilePath());
        if (!file.exists())
            return QtFuture::makeReadyFuture();
        // An unreadable or damaged file is left alone: the user simply starts signed out.
        if (!file.open(QIODevice::ReadOnly))
            return QtFuture::makeReadyFuture();
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        file.close();
        if (!document.isObject())
            return QtFuture::makeReadyFuture();

        const QJsonObject content = document.object();
        const QJsonValue usernameValue = content.value(QStringLiteral("username"));
        const QJsonValue tokenValue = content.value(QStringLiteral("token"));
        const QString username = usernameValue.isString() ? usernameValue.toString() : QString();
        const QString token = tokenValue.isString() ? tokenValue.toString() : QString();
        const std::optional<QDateTime> expiresAt =
            timestamps::parseIso(content.value(QStringLiteral("expires_at")).toString());
        const QDateTime now = QDateTime::currentDateTime();

        if (!usernameValue.isString() || !expiresAt || *expiresAt < now || token.isEmpty()) {
            discardSessionFile(token);
            return QtFuture::makeReadyFuture();
        }
        // The file is only honoured if the database vouches for its token, for the same
        // user and an expiry that has not passed: writing the file alone signs nobody in.
        const std::optional<SessionRow> session =
            sessions_.findSession(secure_token::sha256Hex(token));
        const std::optional<QDateTime> storedExpiry =
            session ? timestamps::parseIso(session->expiresAt) : std::nullopt;
        if (!session || session->username != username || !storedExpiry || *storedExpiry < now) {
            discardSessionFile(session ? token : QString());
            return QtFuture::makeReadyFuture();
        }
        const std::optional<AccountRow> account = accounts_.getAccount(username);
        if (!account) {
            discardSessionFile(token);
            return QtFuture::makeReadyFuture();
        }
        signIn(*account); // the role always comes from the database
        sessionToken_ = token;
        emit changed();
        return QtFuture::makeReadyFuture();
    });
}

QFuture<QString> AuthService::login(const QString& username, const QString& password)
{
    return guardedStart<QString>([&]() -> QFuture<QString> {
        const QString name = username.trimmed();
        const QString pass = password.trimmed();
        if (name.isEmpty())
            return QtFuture::makeReadyFuture(emptyUsernameText);
        if (pass.isEmpty())
            return QtFuture::makeReadyFuture(emptyPasswordText);
        const std::optional<AccountRow> account = accounts_.getAccount(name);
        const QString stored = account ? account->passwordHash : unknownUserHash;
        return password_hash::verifyPassword(pass, stored).then(this, [this, account](bool ok) {
            if (!account || !ok)
                return wrongCredentialsText;
            writeSessionFile(account->username);
            signIn(*account);
            emit changed();
            return QString();
        });
    });
}

void AuthService::logout()
{
    currentUsername_.reset();
    currentRole_.reset();
    const QString token = std::exchange(sessionToken_, QString());
    try {
        discardSessionFile(token);
    } catch (const std::exception&) {
        // Signing out must always work; a session row left behind is refused anyway
        // once its file is gone.
    }
    emit changed();
}

// ---------------------------------------------------------------- account changes

QFuture<QString> AuthService::createAccount(const QString& username, const QString& password,
                                            const QString& confirm, const QString& role)
{
    if (role != QLatin1String("admin") && role != QLatin1String("user"))
        throw std::invalid_argument("unknown role");
    return guardedStart<QString>([&]() -> QFuture<QString> {
        const QString name = username.trimmed();
        const QString pass = password.trimmed();
        const QString again = confirm.trimmed();
        if (name.isEmpty())
            return QtFuture::makeReadyFuture(emptyUsernameText);
        if (name.size() < 3)
            return QtFuture::makeReadyFuture(QStringLiteral("Tên tài khoản phải ≥ 3 ký tự"));
        if (isReserved(name))
            return QtFuture::makeReadyFuture(
                QStringLiteral("Tên tài khoản ") + quoted(name) +
                QStringLiteral(" là tài khoản hệ thống, không thể tạo trùng."));
        if (accounts_.usernameExists(name))
            return QtFuture::makeReadyFuture(QStringLiteral("Tên tài khoản đã tồn tại"));
        if (pass.isEmpty())
            return QtFuture::makeReadyFuture(emptyPasswordText);
        if (pass != again)
            return QtFuture::makeReadyFuture(QStringLiteral("Mật khẩu không khớp"));
        if (pass.size() < minPasswordLength)
            return QtFuture::makeReadyFuture(tooShortText);
        // Anyone may register an ordinary user from the sign-in screen; only an
        // administrator may create another administrator.
        if (role == QLatin1String("admin") && !isAdmin())
            return QtFuture::makeReadyFuture(adminOnlyText);
        return password_hash::hashPassword(pass).then(
            this, [this, name, role](const QString& hash) {
                if (accounts_.usernameExists(name)) // created meanwhile
                    return QStringLiteral("Tên tài khoản đã tồn tại");
                accounts_.createAccount(name, hash, role, LocalDatabase::nowIso());
                return QString();
            });
    });
}

QFuture<QString> AuthService::changeOwnPassword(const QString& current, const QString& newPassword,
                                                const QString& confirm)
{
    return guardedStart<QString>([&]() -> QFuture<QString> {
        if (!currentUsername_)
            return QtFuture::makeReadyFuture(QStringLiteral("Chưa đăng nhập."));
        const QString oldPass = current.trimmed();
        const QString newPass = newPassword.trimmed();
        const QString again = confirm.trimmed();
        if (oldPass.isEmpty())
            return QtFuture::makeReadyFuture(
                QStringLiteral("Mật khẩu hiện tại không được để trống"));
        const QString username = *currentUsername_;
        const std::optional<AccountRow> account = accounts_.getAccount(username);
        const QString stored = account ? account->passwordHash : unknownUserHash;
        return password_hash::verifyPassword(oldPass, stored)
            .then(this,
                  [this, account, username, newPass, again](bool ok) -> QFuture<QString> {
                      if (!account || !ok)
                          return QtFuture::makeReadyFuture(QStringLiteral("Mật khẩu hiện tại sai"));
                      if (newPass.isEmpty())
                          return QtFuture::makeReadyFuture(
                              QStringLiteral("Mật khẩu mới không được để trống"));
                      if (newPass != again)
                          return QtFuture::makeReadyFuture(
                              QStringLiteral("Mật khẩu mới không khớp"));
                      if (newPass.size() < minPasswordLength)
                          return QtFuture::makeReadyFuture(tooShortText);
                      return password_hash::hashPassword(newPass).then(
                          this, [this, username](const QString& hash) {
                              accounts_.updatePasswordHash(username, hash);
                              return QString();
                          });
                  })
            .unwrap();
    });
}

QFuture<QString> AuthService::resetPassword(const QString& username, const QString& newPassword)
{
    return guardedStart<QString>([&]() -> QFuture<QString> {
        if (!isAdmin())
            return QtFuture::makeReadyFuture(adminOnlyText);
        const QString pass = newPassword.trimmed();
        if (pass.size() < minPasswordLength)
            return QtFuture::makeReadyFuture(QStringLiteral("Mật khẩu phải ≥ 8 ký tự."));
        return password_hash::hashPassword(pass).then(this, [this, username](const QString& hash) {
            accounts_.updatePasswordHash(username, hash);
            return QString();
        });
    });
}

QString AuthService::deleteAccountByAdmin(const QString& username)
{
    if (!isAdmin())
        return adminOnlyText;
    if (isReserved(username))
        return QStringLiteral("Không thể xoá tài khoản hệ thống ") + quoted(username) +
               QLatin1Char('.');
    if (currentUsername_ && username == *currentUsername_)
        return QStringLiteral("Không thể tự xoá tài khoản đang đăng nhập.");
    accounts_.deleteAccount(username);
    sessions_.deleteSessionsOf(username);
    return QString();
}

QList<AccountRow> AuthService::listAccounts()
{
    return accounts_.listAccounts();
}

} // namespace velmora
