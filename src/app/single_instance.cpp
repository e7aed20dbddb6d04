#include "single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <utility>

namespace velmora
{

namespace
{

constexpr int connectTimeoutMs = 2000;
const QByteArray raiseMessage = QByteArrayLiteral("raise\n");

} // namespace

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

    lock_ = std::make_unique<QLockFile>(lockPathFor(dataDir_));
    // No age limit: a lock is stale only when the process that wrote it is gone, never
    // because a long session has been open for hours.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(200)) {
        const bool taken = lock_->error() == QLockFile::LockFailedError;
        lock_.reset();
        if (taken && askRunningCopyToRaise())
            return Outcome::Handed;
        // A lock that cannot even be written (a read-only folder) is the error page's
        // business, not a second copy.
        return taken ? Outcome::Refused : Outcome::First;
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
