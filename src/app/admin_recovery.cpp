/*
 * Sets a new password for "admin" from a terminal while the application is closed.
 * resetAdminPassword passes its gates in a fixed order: the database file exists, the folder lock
 * is free, a waiting restore is given up, the typed password is acceptable; only then does it open
 * the database. Questions go through the PasswordPrompt it is handed, and TerminalPasswordPrompt
 * is the one that reads standard input with echo off. The exit code is 0 when done, 1 when refused
 * or failed, 2 when the data or the first password is missing, 3 when the lock is not had.
 */
#include "admin_recovery.h"

#include "app/single_instance.h"
#include "data/account_repository.h"
#include "data/activity_log_repository.h"
#include "data/errors.h"
#include "data/local_database.h"
#include "data/session_repository.h"
#include "services/backup/restore.h"
#include "services/password_hash.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTextStream>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace velmora
{

namespace
{

const QString adminName = QStringLiteral("admin");
constexpr int minimumLength = 8;

// Puts the terminal's echo back however the prompt ends.
class EchoOff
{
public:
    // Only the ECHO bit is cleared in a copy of the current settings, so line editing and the
    // signal keys work as before. If the settings cannot be read or changed, active_ stays false.
    explicit EchoOff(int fd) : fd_(fd)
    {
        if (tcgetattr(fd_, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            // TCSANOW: what was already typed stays (a flush would drop a password typed
            // as soon as the question appeared).
            active_ = tcsetattr(fd_, TCSANOW, &quiet) == 0;
        }
    }
    ~EchoOff()
    {
        // Without a successful tcgetattr, saved_ holds only zeros, and writing those back would
        // wreck the terminal's modes.
        if (active_)
            tcsetattr(fd_, TCSANOW, &saved_);
    }
    // A copy would restore the terminal a second time, perhaps while a later prompt still needs
    // echo off.
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

} // namespace

std::optional<QString> TerminalPasswordPrompt::ask(const QString& question)
{
    // Piped or redirected input is turned down before the question is printed.
    if (!isatty(STDIN_FILENO))
        return std::nullopt;
    QByteArray line;
    {
        // Echo goes off before the question shows, so nothing typed after it is echoed.
        EchoOff quiet(STDIN_FILENO);
        std::fputs(question.toUtf8().constData(), stdout);
        // The question ends without a newline, so a line-buffered stdout could hold it back while
        // the read below waits.
        std::fflush(stdout);
        // c is an int so that EOF stays distinct from the byte 0xFF. Bytes are gathered raw and
        // decoded at the end, because one letter may take several of them.
        for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin)) {
            // Tested before the append, so 4097 bytes is the longest answer taken.
            if (line.size() > 4096)
                return std::nullopt; // nobody types that; do not grow without bound
            line.append(char(c));
        }
        // End of input with nothing typed means no answer, while a bare Enter gives an empty
        // string. Text cut off by the end of input is still taken.
        if (std::feof(stdin) && line.isEmpty())
            return std::nullopt;
    }
    // With echo off the typed Enter was not shown, so the cursor is still on the question's line.
    std::fputs("\n", stdout);
    std::fflush(stdout);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

bool wantsAdminPasswordReset(const QStringList& arguments)
{
    return arguments.contains(QStringLiteral("--reset-admin-password"));
}

int resetAdminPassword(const QString& dataDir, PasswordPrompt& prompt, QTextStream& out,
                       QTextStream& err)
{
    const QString databasePath = QDir(dataDir).filePath(QStringLiteral("velmora.db"));
    // Tested before the lock, so a mistyped folder is reported rather than locked.
    if (!QFile::exists(databasePath)) {
        err << "Không có dữ liệu Velmora trong thư mục " << QDir::toNativeSeparators(dataDir)
            << ".\n";
        return 2;
    }
    // A named local lives until the function returns, so the prompts and the database work all
    // happen while it exists.
    FolderLock lock(SingleInstance::lockPathFor(dataDir));
    switch (lock.tryLock()) {
    case FolderLock::State::Held:
        break;
    case FolderLock::State::Blocked:
        err << lock.problem() << "\n";
        return 3;
    case FolderLock::State::Taken:
    case FolderLock::State::Unusable:
        err << "Velmora đang chạy với thư mục dữ liệu này. Hãy đóng ứng dụng rồi chạy lại "
               "lệnh.\n";
        return 3;
    }

    // A restore waiting for the next start would bring back the backup's accounts and undo
    // the new password without a word: the administrator chooses.
    if (backup::hasPendingRestore(dataDir)) {
        const std::optional<QString> choice = prompt.ask(
            QStringLiteral("Một bản sao lưu đang chờ được khôi phục ở lần mở ứng dụng tới; khi "
                           "đó mật khẩu đặt bây giờ sẽ bị thay bằng mật khẩu trong bản sao lưu. "
                           "Gõ \"bo\" để bỏ bản khôi phục đang chờ và đặt mật khẩu, hoặc Enter "
                           "để dừng: "));
        // Enter, end of input and other words all keep the restore; only a lower-case "bo", spaces
        // around it ignored, gives it up.
        if (!choice || choice->trimmed() != QLatin1String("bo")) {
            err << "Chưa đặt mật khẩu; bản khôi phục đang chờ được giữ nguyên. Hãy mở ứng dụng "
                   "để hoàn tất khôi phục rồi chạy lại lệnh.\n";
            return 1;
        }
        try {
            backup::discardPendingRestore(dataDir);
        } catch (const VelmoraError& error) {
            err << error.message() << "\n";
            return 1;
        }
        out << "Đã bỏ bản khôi phục đang chờ.\n";
    }

    const std::optional<QString> first = prompt.ask(QStringLiteral("Mật khẩu mới cho admin: "));
    if (!first) {
        err << "Cần chạy lệnh này trong một cửa sổ dòng lệnh để nhập mật khẩu.\n";
        return 2;
    }
    const std::optional<QString> second = prompt.ask(QStringLiteral("Nhập lại mật khẩu mới: "));
    // The same rules as the first-run page; NFC so that the same letters typed in another
    // composition sign in.
    const QString password = first->trimmed().normalized(QString::NormalizationForm_C);
    if (password.isEmpty()) {
        err << "Mật khẩu không được để trống\n";
        return 1;
    }
    // Both entries get the same trimming and NFC, so "é" as one code point matches "e" plus a
    // combining accent. A missing second answer counts as a mismatch.
    if (!second || second->trimmed().normalized(QString::NormalizationForm_C) != password) {
        err << "Mật khẩu không khớp\n";
        return 1;
    }
    // Counts code points, not UTF-16 units: seven characters outside the basic plane have a
    // QString size of 14 but are still refused as too short.
    if (password.toUcs4().size() < minimumLength) {
        err << "Mật khẩu phải ≥ 8 ký tự\n";
        return 1;
    }

    try {
        LocalDatabase database(databasePath);
        AccountRepository accounts(database);
        SessionRepository sessions(database);
        // Hashed before the transaction opens, so the transaction spans database work only.
        const QString hash = password_hash::hashPasswordBlocking(password);
        int ended = 0;
        // The hash, the ended sessions and the log entry share one transaction, so a failure part
        // way should not leave old sessions beside a new password.
        database.inTransaction([&] {
            if (accounts.getAccount(adminName))
                accounts.updatePasswordHash(adminName, hash);
            else
                accounts.createAccount(adminName, hash, QStringLiteral("admin"),
                                       LocalDatabase::nowIso());
            // Listed after the update or insert, so an admin account created just now is included.
            // ended counts accounts, not sessions.
            for (const AccountRow& account : accounts.listAccounts()) {
                sessions.deleteSessionsOf(account.username);
                ++ended;
            }
            database.activityLog().log(ActivityAction::sua, QStringLiteral("accounts"),
                                       QStringLiteral("Đặt lại mật khẩu admin từ dòng lệnh"));
        });
        QFile::remove(QDir(dataDir).filePath(QStringLiteral("auth_session.json")));
        out << "Đã đặt mật khẩu mới cho admin và kết thúc mọi phiên đăng nhập đã ghi nhớ (" << ended
            << " tài khoản). Lần mở tới, mọi người cần đăng nhập lại.\n";
        return 0;
    } catch (const VelmoraError& error) {
        err << "Không đặt lại được mật khẩu: " << error.message() << "\n";
        return 1;
    }
}

} // namespace velmora
