#include "auth_service.h"

#include "data/errors.h"
#include "data/local_database.h"
#include "data/session_repository.h"
#include "data/timestamps.h"
#include "future_util.h"
#include "password_hash.h"
#include "secure_token.h"
#include "small_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unicode/uset.h>
#include <unicode/uspoof.h>
#include <unicode/utypes.h>
#include <unistd.h>

namespace velmora
{

namespace
{

const QString tooShortText = QStringLiteral("Mật khẩu phải ≥ 8 ký tự");
const QString emptyPasswordText = QStringLiteral("Mật khẩu không được để trống");
const QString emptyUsernameText = QStringLiteral("Tên tài khoản không được để trống");
const QString wrongCredentialsText = QStringLiteral("Tên tài khoản hoặc mật khẩu sai");
const QString takenText = QStringLiteral("Tên tài khoản đã tồn tại");
const QString missingAccountText = QStringLiteral("Tài khoản không tồn tại.");

// Verified against when the user name is unknown, so an unknown name costs as much
// time as a wrong password and timing does not reveal which accounts exist.
const QString unknownUserHash = QString(96, QLatin1Char('0'));

// Texts typed on different keyboards arrive composed ("à") or decomposed ("a" + grave);
// both must name the same account and the same password.
QString normalizedText(const QString& text)
{
    return text.trimmed().normalized(QString::NormalizationForm_C);
}

// Length as the user counts it: code points, so a letter outside the BMP counts once.
qsizetype characterCount(const QString& text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!(text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate()))
            ++count;
    }
    return count;
}

bool tooShort(const QString& password)
{
    return characterCount(password) < AuthService::minPasswordLength;
}

// Characters that show nothing (or only move the text), which would let two names that look
// the same on screen be different accounts.
bool isInvisible(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format: // zero-width spaces and joiners, bidi controls, BOM, soft hyphen
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    case QChar::Separator_Space:
        return c != U' ';
    default:
        break;
    }
    return c == 0x034F                     // combining grapheme joiner
           || (c >= 0xFE00 && c <= 0xFE0F) // variation selectors
           || (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x180B && c <= 0x180F) || c == 0x115F ||
           c == 0x1160 || c == 0x3164 || c == 0xFFA0 || c == 0x2800; // blank fillers
}

// The Unicode consortium's confusables data, as ICU keeps it, decides which letters pass
// for others; a table of our own would always lag behind it.
const USpoofChecker* spoofChecker()
{
    static const std::unique_ptr<USpoofChecker, decltype(&uspoof_close)> checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<USpoofChecker, decltype(&uspoof_close)> opened(uspoof_open(&status),
                                                                       &uspoof_close);
        if (U_FAILURE(status))
            throw std::runtime_error(std::string("uspoof_open: ") + u_errorName(status));
        return opened;
    }();
    return checker.get();
}

QString skeleton(const QString& text)
{
    QString out(text.size() * 2 + 8, Qt::Uninitialized);
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = uspoof_getSkeleton(
            spoofChecker(), 0, reinterpret_cast<const UChar*>(text.utf16()),
            static_cast<int32_t>(text.size()), reinterpret_cast<UChar*>(out.data()),
            static_cast<int32_t>(out.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(length);
            continue;
        }
        if (U_FAILURE(status))
            throw std::runtime_error(std::string("uspoof_getSkeleton: ") + u_errorName(status));
        out.truncate(length);
        return out;
    }
    throw std::runtime_error("uspoof_getSkeleton: skeleton kept growing");
}

// Letters outside the set Unicode recommends for identifiers (small capitals, phonetic and
// technical letters such as "ᴀ") are drawn like ordinary ones but have no confusable entry,
// so a name may not hold them at all. Printable ASCII stays allowed as it always was.
bool isRecommendedForNames(char32_t c)
{
    if (c >= 0x20 && c < 0x7F)
        return true;
    UErrorCode status = U_ZERO_ERROR;
    static const USet* recommended = uspoof_getRecommendedSet(&status);
    return recommended != nullptr && uset_contains(recommended, static_cast<UChar32>(c));
}

// The form in which two user names count as the same account: compatibility forms folded
// (full-width "ＡＤＭＩＮ" is "ADMIN"), case ignored, then the confusables skeleton, so
// "admın", "ɑdmin" and "admɩn" meet "admin".
QString nameKey(const QString& username)
{
    // Folded again once decomposed: "İ" has no simple folding of its own, its "I" has.
    QString folded = username.normalized(QString::NormalizationForm_KC)
                         .toCaseFolded()
                         .normalized(QString::NormalizationForm_D)
                         .toCaseFolded();
    // A dot above an i or j draws nothing new: "İ" folds to "i" + dot, which looks like "i".
    for (qsizetype i = folded.size() - 1; i > 0; --i) {
        const QChar before = folded.at(i - 1);
        if (folded.at(i) == QChar(0x0307) && (before == u'i' || before == u'j'))
            folded.remove(i, 1);
    }
    return skeleton(folded);
}

bool isReserved(const QString& username)
{
    static const QString systemAdminKey = nameKey(AuthService::systemAdminName);
    return nameKey(username) == systemAdminKey;
}

// The reason a new user name is refused for what it is made of, or an empty text.
QString nameCharacterProblem(const QString& username)
{
    QChar::Script script = QChar::Script_Unknown;
    for (const uint c : username.toUcs4()) {
        if (isInvisible(c))
            return QStringLiteral("Tên tài khoản không được chứa ký tự ẩn hoặc ký tự điều khiển");
        if (!isRecommendedForNames(c)) {
            // Judged on the compatibility form, so "ｌａｎ" is "lan", not a refused letter.
            const QString plain = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1)
                                      .normalized(QString::NormalizationForm_KC);
            const QList<uint> parts = plain.toUcs4();
            if (!std::all_of(parts.cbegin(), parts.cend(),
                             [](uint p) { return isRecommendedForNames(p); }))
                return QStringLiteral("Tên tài khoản không được chứa ký tự \"") +
                       QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1) +
                       QLatin1Char('"');
        }
        const QChar::Script own = QChar::script(c);
        if (own == QChar::Script_Common || own == QChar::Script_Inherited)
            continue;
        if (script != QChar::Script_Unknown && own != script)
            return QStringLiteral("Tên tài khoản không được trộn chữ của nhiều bảng chữ cái");
        script = own;
    }
    return QString();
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
        return password_hash::hashPassword(
                   initialAdminPassword_->normalized(QString::NormalizationForm_C))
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
        const QString pass = normalizedText(password);
        if (hasSystemAdmin())
            return QtFuture::makeReadyFuture(
                QStringLiteral("Tài khoản quản trị hệ thống đã tồn tại."));
        if (pass.isEmpty())
            return QtFuture::makeReadyFuture(emptyPasswordText);
        if (pass != normalizedText(confirm))
            return QtFuture::makeReadyFuture(QStringLiteral("Mật khẩu không khớp"));
        if (tooShort(pass))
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

bool AuthService::rememberSignIn(const QString& username)
{
    sessionToken_.clear();
    const QString token = secure_token::generateUrlSafeToken(32);
    const QString tokenHash = secure_token::sha256Hex(token);
    const QString expiresAt =
        timestamps::localIso(timestamps::Clock::now() + std::chrono::seconds(sessionSeconds));
    // The row first: a file is never left holding a token the database does not know.
    try {
        sessions_.createSession(tokenHash, username, expiresAt);
    } catch (const DatabaseError& error) {
        qWarning("sign-in not remembered: %s", qPrintable(error.message()));
        return false;
    }
    const QJsonObject content{{QStringLiteral("username"), username},
                              {QStringLiteral("expires_at"), expiresAt},
                              {QStringLiteral("token"), token}};
    QString problem = makePrivateFolder(supportDir_)
                          ? QString()
                          : QStringLiteral("no folder %1").arg(supportDir_);
    if (problem.isEmpty())
        problem = writeFileAtomically(sessionFilePath(),
                                      QJsonDocument(content).toJson(QJsonDocument::Compact));
    if (!problem.isEmpty()) {
        qWarning("sign-in not remembered: %s", qPrintable(problem));
        // A file left from an earlier sign-in must not bring that one back at the next start.
        ::unlink(QFile::encodeName(sessionFilePath()).constData());
        try {
            sessions_.deleteSession(tokenHash);
        } catch (const DatabaseError&) {
            // Harmless: no file holds this token, so the row can never sign anyone in.
        }
        return false;
    }
    sessionToken_ = token;
    return true;
}

QString AuthService::forgetSignIn(const QString& token)
{
    // The file first: once it is gone nothing can be restored, whatever the database does.
    QString fileProblem;
    // A folder in its place is no session file (it is never read as one).
    if (::unlink(QFile::encodeName(sessionFilePath()).constData()) != 0 && errno != ENOENT &&
        errno != EISDIR)
        fileProblem = QString::fromLocal8Bit(std::strerror(errno));
    QString rowProblem;
    if (!token.isEmpty()) {
        try {
            sessions_.deleteSession(secure_token::sha256Hex(token));
        } catch (const DatabaseError& error) {
            rowProblem = error.message();
        }
    }
    if (fileProblem.isEmpty() && rowProblem.isEmpty())
        return QString();
    QStringList reasons{fileProblem, rowProblem};
    reasons.removeAll(QString());
    return QStringLiteral("Không xoá được phiên đăng nhập đã lưu: ") +
           reasons.join(QStringLiteral("; "));
}

QFuture<void> AuthService::restoreSession()
{
    return guardedStart<void>([this]() -> QFuture<void> {
        QByteArray bytes;
        // Only a plain file of a sane size is read: a link, a FIFO or a huge file put in its
        // place is ignored, like a damaged one, and replaced at the next sign-in.
        if (readSmallFile(sessionFilePath(), maxSessionFileBytes, bytes) != SmallFileRead::Ok)
            return QtFuture::makeReadyFuture();
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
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

void AuthService::discardSessionFile(const QString& token)
{
    const QString problem = forgetSignIn(token);
    if (!problem.isEmpty())
        qWarning("%s", qPrintable(problem));
}

std::optional<AccountRow> AuthService::findForSignIn(const QString& typed)
{
    const QString name = normalizedText(typed);
    if (std::optional<AccountRow> account = accounts_.getAccount(name))
        return account;
    // An account stored before names were normalised keeps the form it was typed in then.
    const QList<AccountRow> all = accounts_.listAccounts();
    for (const AccountRow& account : all) {
        if (account.username.normalized(QString::NormalizationForm_C) == name)
            return account;
    }
    return std::nullopt;
}

QFuture<bool> AuthService::verifyTyped(const QString& typed, const QString& stored)
{
    const QString composed = normalizedText(typed);
    const QString decomposed = composed.normalized(QString::NormalizationForm_D);
    return password_hash::verifyPassword(composed, stored)
        .then(this,
              [composed, decomposed, stored](bool ok) -> QFuture<bool> {
                  // A hash made before passwords were normalised may hold the decomposed
                  // form some keyboards type.
                  if (ok || decomposed == composed)
                      return QtFuture::makeReadyFuture(ok);
                  return password_hash::verifyPassword(decomposed, stored);
              })
        .unwrap();
}

QFuture<QString> AuthService::login(const QString& username, const QString& password)
{
    return guardedStart<QString>([&]() -> QFuture<QString> {
        if (username.trimmed().isEmpty())
            return QtFuture::makeReadyFuture(emptyUsernameText);
        if (password.trimmed().isEmpty())
            return QtFuture::makeReadyFuture(emptyPasswordText);
        const std::optional<AccountRow> account = findForSignIn(username);
        const QString stored = account ? account->passwordHash : unknownUserHash;
        return verifyTyped(password, stored).then(this, [this, account](bool ok) {
            if (!account || !ok)
                return wrongCredentialsText;
            // A disk that refuses the session file must not lock the user out: signed in
            // for this run, and the screens say it will not be remembered.
            rememberSignIn(account->username);
            signIn(*account);
            emit changed();
            return QString();
        });
    });
}

QString AuthService::logout()
{
    currentUsername_.reset();
    signedIn_.store(false);
    currentRole_.reset();
    const QString problem = forgetSignIn(std::exchange(sessionToken_, QString()));
    emit changed();
    return problem;
}

// ---------------------------------------------------------------- account changes

bool AuthService::nameTaken(const QString& username)
{
    const QString key = nameKey(username);
    const QList<AccountRow> all = accounts_.listAccounts();
    return std::any_of(all.cbegin(), all.cend(),
                       [&key](const AccountRow& row) { return nameKey(row.username) == key; });
}

QFuture<QString> AuthService::createAccount(const QString& username, const QString& password,
                                            const QString& confirm, const QString& role)
{
    if (role != QLatin1String("admin") && role != QLatin1String("user"))
        throw std::invalid_argument("unknown role");
    return guardedStart<QString>([&]() -> QFuture<QString> {
        const QString name = normalizedText(username);
        const QString pass = normalizedText(password);
        const QString again = normalizedText(confirm);
        if (name.isEmpty())
            return QtFuture::makeReadyFuture(emptyUsernameText);
        if (characterCount(name) < 3)
            return QtFuture::makeReadyFuture(QStringLiteral("Tên tài khoản phải ≥ 3 ký tự"));
        if (const QString problem = nameCharacterProblem(name); !problem.isEmpty())
            return QtFuture::makeReadyFuture(problem);
        if (isReserved(name))
            return QtFuture::makeReadyFuture(
                QStringLiteral("Tên tài khoản ") + quoted(name) +
                QStringLiteral(" là tài khoản hệ thống, không thể tạo trùng."));
        // "Canbo", "canbo" and a full-width "ｃａｎｂｏ" would be told apart by nobody.
        if (nameTaken(name))
            return QtFuture::makeReadyFuture(takenText);
        if (pass.isEmpty())
            return QtFuture::makeReadyFuture(emptyPasswordText);
        if (pass != again)
            return QtFuture::makeReadyFuture(QStringLiteral("Mật khẩu không khớp"));
        if (tooShort(pass))
            return QtFuture::makeReadyFuture(tooShortText);
        // Anyone may register an ordinary user from the sign-in screen; only an
        // administrator may create another administrator.
        if (role == QLatin1String("admin") && !isAdmin())
            return QtFuture::makeReadyFuture(adminOnlyText);
        return password_hash::hashPassword(pass).then(
            this, [this, name, role](const QString& hash) {
                if (nameTaken(name)) // created meanwhile
                    return takenText;
                accounts_.createAccount(name, hash, role, LocalDatabase::nowIso());
                return QString();
            });
    });
}

void AuthService::storePassword(const QString& username, const QString& hash)
{
    // Remembered sign-ins end with the old password, except the one in use right here, so
    // whoever held a copy of an old session file is out. Sessions go first: a failure then
    // never leaves the new password beside a remembered sign-in made with the old one.
    const QString keep = currentUsername_ == username && !sessionToken_.isEmpty()
                             ? secure_token::sha256Hex(sessionToken_)
                             : QString();
    sessions_.deleteSessionsOf(username, keep);
    if (!accounts_.updatePasswordHash(username, hash))
        throw VelmoraError(missingAccountText);
}

QFuture<QString> AuthService::changeOwnPassword(const QString& current, const QString& newPassword,
                                                const QString& confirm)
{
    return guardedStart<QString>([&]() -> QFuture<QString> {
        if (!currentUsername_)
            return QtFuture::makeReadyFuture(QStringLiteral("Chưa đăng nhập."));
        const QString newPass = normalizedText(newPassword);
        const QString again = normalizedText(confirm);
        if (current.trimmed().isEmpty())
            return QtFuture::makeReadyFuture(
                QStringLiteral("Mật khẩu hiện tại không được để trống"));
        const QString username = *currentUsername_;
        const std::optional<AccountRow> account = accounts_.getAccount(username);
        const QString stored = account ? account->passwordHash : unknownUserHash;
        return verifyTyped(current, stored)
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
                      if (tooShort(newPass))
                          return QtFuture::makeReadyFuture(tooShortText);
                      return password_hash::hashPassword(newPass).then(
                          this, [this, username](const QString& hash) {
                              storePassword(username, hash);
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
        const QString pass = normalizedText(newPassword);
        if (tooShort(pass))
            return QtFuture::makeReadyFuture(QStringLiteral("Mật khẩu phải ≥ 8 ký tự."));
        if (!accounts_.usernameExists(username))
            return QtFuture::makeReadyFuture(missingAccountText);
        return password_hash::hashPassword(pass).then(this, [this, username](const QString& hash) {
            if (!accounts_.usernameExists(username)) // deleted meanwhile
                return missingAccountText;
            storePassword(username, hash);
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
