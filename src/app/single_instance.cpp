#include "single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLocalSocket>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace velmora
{

namespace
{

constexpr int connectTimeoutMs = 2000;
const QByteArray raiseMessage = QByteArrayLiteral("raise\n");

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("một thư mục");
    if (S_ISLNK(mode))
        return QStringLiteral("một liên kết");
    if (S_ISFIFO(mode))
        return QStringLiteral("một ống dẫn (FIFO)");
    if (S_ISSOCK(mode))
        return QStringLiteral("một socket");
    return QStringLiteral("một tệp đặc biệt");
}

} // namespace

FolderLock::FolderLock(QString path) : path_(std::move(path)) {}

FolderLock::~FolderLock()
{
    if (fd_ >= 0)
        ::close(fd_); // lets go of the lock; the file stays, harmless without a holder
}

FolderLock::State FolderLock::tryLock()
{
    const QByteArray name = QFile::encodeName(path_);
    auto blocked = [&](mode_t mode) {
        problem_ = QStringLiteral("Tệp khoá %1 là %2, không phải tệp khoá của Velmora. Hãy xoá "
                                  "hoặc đổi tên nó rồi mở lại ứng dụng.")
                       .arg(QDir::toNativeSeparators(path_), kindOf(mode));
        return State::Blocked;
    };
    // A holder that goes between our opening and our locking may have removed the file we
    // opened; a few rounds settle on the file that is there.
    for (int round = 0; round < 5; ++round) {
        struct stat seen {
        };
        if (::lstat(name.constData(), &seen) == 0 && !S_ISREG(seen.st_mode))
            return blocked(seen.st_mode);
        // Non-blocking and never through a link: a pipe or link put there meanwhile is
        // refused by the open itself.
        const int fd = ::open(name.constData(),
                              O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == ELOOP && ::lstat(name.constData(), &seen) == 0)
                return blocked(seen.st_mode);
            return State::Unusable;
        }
        struct stat opened {
        };
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            return blocked(opened.st_mode);
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            return error == EWOULDBLOCK ? State::Taken : State::Unusable;
        }
        struct stat now {
        };
        if (::lstat(name.constData(), &now) != 0 || now.st_ino != opened.st_ino ||
            now.st_dev != opened.st_dev) {
            ::close(fd);
            continue;
        }
        // What was written inside means nothing once the lock is ours; our process id is
        // left there for whoever looks.
        const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
        if (::ftruncate(fd, 0) == 0)
            (void)!::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
        fd_ = fd;
        return State::Held;
    }
    return State::Taken;
}

SingleInstance::SingleInstance(QString dataDir, QObject* parent)
    : QObject(parent), dataDir_(std::move(dataDir))
{
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // Whatever a peer sends, only a whole "raise" line does anything; the socket
            // is the current user's own (UserAccessOption), so no other account can poke it.
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->bytesAvailable() > raiseMessage.size()) {
                    socket->abort();
                    return;
                }
                if (socket->canReadLine() && socket->readLine() == raiseMessage)
                    raise();
            });
        }
    });
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::lockPathFor(const QString& dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("velmora.lock"));
}

void SingleInstance::setRaiseHandler(std::function<void()> handler)
{
    raiseHandler_ = std::move(handler);
    if (std::exchange(raisePending_, false) && raiseHandler_)
        raiseHandler_();
}

void SingleInstance::raise()
{
    emit raiseRequested();
    if (raiseHandler_)
        raiseHandler_();
    else
        raisePending_ = true;
}

QString SingleInstance::socketNameFor(const QString& dataDir)
{
    QFileInfo info(dataDir);
    const QString canonical = info.canonicalFilePath();
    const QString path = canonical.isEmpty() ? info.absoluteFilePath() : canonical;
    const QByteArray digest =
        QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return QStringLiteral("velmora-") + QString::fromLatin1(digest);
}

QString SingleInstance::refusalText(const QString& dataDir)
{
    return QStringLiteral("Velmora đang chạy với thư mục dữ liệu %1 nhưng không phản hồi. "
                          "Hãy đóng cửa sổ Velmora đang mở (hoặc đợi nó tắt hẳn) rồi mở lại.")
        .arg(QDir::toNativeSeparators(dataDir));
}

SingleInstance::Outcome SingleInstance::acquire()
{
    if (!QDir().mkpath(dataDir_))
        return Outcome::First; // the start-up error page says why the folder is unusable

    lock_ = std::make_unique<FolderLock>(lockPathFor(dataDir_));
    switch (lock_->tryLock()) {
    case FolderLock::State::Held:
        break;
    case FolderLock::State::Taken:
        lock_.reset();
        return askRunningCopyToRaise() ? Outcome::Handed : Outcome::Refused;
    case FolderLock::State::Blocked:
        blockedText_ = lock_->problem();
        lock_.reset();
        return Outcome::Blocked;
    case FolderLock::State::Unusable:
        // A lock that cannot even be written (a read-only folder) is the error page's
        // business, not a second copy.
        lock_.reset();
        return Outcome::First;
    }

    const QString name = socketNameFor(dataDir_);
    // We hold the lock, so a socket file by that name is a crashed copy's leftover.
    QLocalServer::removeServer(name);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.listen(name); // without it a second start is refused rather than handed over
    return Outcome::First;
}

bool SingleInstance::askRunningCopyToRaise() const
{
    QLocalSocket socket;
    socket.connectToServer(socketNameFor(dataDir_));
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    socket.write(raiseMessage);
    const bool sent = socket.waitForBytesWritten(connectTimeoutMs);
    socket.disconnectFromServer();
    return sent;
}

} // namespace velmora
