#include "http_guard.h"

#include <QSslSocket>
#include <QUrl>

namespace velmora
{

namespace
{

const QString headerTooLarge = QStringLiteral("Phần đầu yêu cầu quá lớn.");
const QString chunkedRefused = QStringLiteral("Không hỗ trợ gửi dữ liệu theo từng khối.");
const QString malformedRequest = QStringLiteral("Yêu cầu không hợp lệ.");

// Room in the socket's read buffer beyond the request being read: the start of a next
// request, and one TLS record decrypted in one go.
constexpr qint64 bufferSlack = 64 * 1024;

// Index just past the blank line that ends a header block, or -1.
qsizetype headerEnd(const QByteArray& data)
{
    const qsizetype crlf = data.indexOf("\r\n\r\n");
    const qsizetype lf = data.indexOf("\n\n");
    if (crlf >= 0 && (lf < 0 || crlf + 2 <= lf))
        return crlf + 4;
    if (lf >= 0)
        return lf + 2;
    return -1;
}

std::optional<RequestHead> parseHead(const QByteArray& block, bool* badLength)
{
    *badLength = false;
    QList<QByteArray> lines = block.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return std::nullopt;
    const QList<QByteArray> requestLine = lines.first().split(' ');
    if (requestLine.size() != 3 || requestLine[0].isEmpty() || requestLine[1].isEmpty() ||
        !requestLine[2].startsWith("HTTP/"))
        return std::nullopt;
    RequestHead head;
    head.method = requestLine[0];
    head.path = QUrl(QString::fromLatin1(requestLine[1])).path();
    std::optional<qint64> length;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0)
            return std::nullopt;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        head.headers.append({name, value});
        if (name == "content-length") {
            bool ok = false;
            const qint64 parsed = value.toLongLong(&ok);
            const bool digitsOnly =
                !value.isEmpty() && std::all_of(value.begin(), value.end(),
                                                [](char c) { return c >= '0' && c <= '9'; });
            if (!ok || !digitsOnly || (length && *length != parsed)) {
                *badLength = true;
                return head;
            }
            length = parsed;
        }
    }
    head.contentLength = length.value_or(0);
    return head;
}

} // namespace

QByteArray RequestHead::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

void writeRawResponse(QIODevice* socket, const LanResponse& response, bool closing)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                     reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty())
        out += "content-type: " + response.contentType + "\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "content-length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (closing)
        out += "connection: close\r\n";
    out += "\r\n";
    out += response.body;
    socket->write(out);
}

// Watches one connection: counts the bytes of each request as they arrive (before the
// library sees them), refuses what breaks the limits, and closes idle connections.
class ConnectionGuard : public QObject
{
public:
    ConnectionGuard(QTcpSocket* socket, GuardedSslServer& server)
        : QObject(socket), socket_(socket), server_(&server), limits_(server.limits())
    {
        headBuffer_ = limits_.maxHeaderBytes + bufferSlack;
        socket->setReadBufferSize(headBuffer_);
        connect(socket, &QIODevice::readyRead, this, &ConnectionGuard::onReadyRead);
        connect(socket, &QIODevice::bytesWritten, this, &ConnectionGuard::touch);
        idle_.setSingleShot(true);
        connect(&idle_, &QTimer::timeout, this, &ConnectionGuard::closeNow);
        idle_.start(limits_.idleTimeoutMs);
        // A fast peer's first bytes can arrive before the connection is handed over; they
        // are counted now, before the library reads them.
        if (socket->bytesAvailable() > 0)
            onReadyRead();
    }

    ~ConnectionGuard() override
    {
        if (server_)
            server_->connectionClosed();
    }

private:
    enum class Phase { head, body, refused };

    void touch()
    {
        if (phase_ != Phase::refused)
            idle_.start(limits_.idleTimeoutMs);
    }

    void closeNow()
    {
        socket_->abort();
        socket_->deleteLater();
    }

    void onReadyRead()
    {
        touch();
        if (phase_ == Phase::refused) {
            detachLibrary();
            discardInput();
            return;
        }
        if (phase_ == Phase::head && socket_->readBufferSize() != headBuffer_ &&
            socket_->bytesAvailable() == 0)
            socket_->setReadBufferSize(headBuffer_);
        const qint64 available = socket_->bytesAvailable();
        qint64 offset = 0;
        while (offset < available && phase_ != Phase::refused) {
            if (phase_ == Phase::body) {
                const qint64 taken = std::min(available - offset, bodyLeft_);
                bodyLeft_ -= taken;
                offset += taken;
                if (bodyLeft_ == 0)
                    phase_ = Phase::head;
                continue;
            }
            const qint64 room = limits_.maxHeaderBytes + 4 - head_.size();
            const qint64 want = std::min(available - offset, room);
            const qsizetype before = head_.size();
            head_ += socket_->peek(offset + want).mid(offset);
            const qsizetype end = headerEnd(head_);
            if (end < 0) {
                offset += head_.size() - before;
                if (head_.size() > limits_.maxHeaderBytes)
                    refuse(errorResponse(431, headerTooLarge));
                continue;
            }
            offset += end - before;
            const QByteArray block = head_.left(end);
            head_.clear();
            if (block.size() > limits_.maxHeaderBytes) {
                refuse(errorResponse(431, headerTooLarge));
                continue;
            }
            startRequest(block);
        }
    }

    void startRequest(const QByteArray& block)
    {
        bool badLength = false;
        const std::optional<RequestHead> head = parseHead(block, &badLength);
        if (!head || badLength) {
            refuse(errorResponse(400, malformedRequest));
            return;
        }
        const QByteArray transferEncoding = head->header("transfer-encoding");
        if (!transferEncoding.isEmpty() && transferEncoding.toLower() != "identity") {
            refuse(errorResponse(411, chunkedRefused));
            return;
        }
        if (head->contentLength > server_->policy().bodyLimit(*head)) {
            refuse(server_->policy().refuseOversized(*head));
            return;
        }
        if (head->contentLength == 0)
            return;
        bodyLeft_ = head->contentLength;
        phase_ = Phase::body;
        // The library keeps the whole request in the socket until it is complete, so
        // the buffer must hold this one; it never holds more.
        socket_->setReadBufferSize(block.size() + head->contentLength + headBuffer_);
        if (head->header("expect").toLower() == "100-continue")
            socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
    }

    // Answers at once and stops the library from seeing this connection again; input
    // still arriving is read and dropped for a moment so the peer gets the answer
    // instead of a reset, then the connection is closed.
    void refuse(const LanResponse& response)
    {
        phase_ = Phase::refused;
        detachLibrary();
        discardInput();
        writeRawResponse(socket_, response, true);
        idle_.start(limits_.lingerMs);
    }

    // The HTTP library reads through its own readyRead connection; cutting it leaves
    // the connection to us (the library may connect after a refusal made on arrival).
    void detachLibrary()
    {
        if (QObject* httpServer = server_ ? server_->parent() : nullptr)
            QObject::disconnect(socket_, &QIODevice::readyRead, httpServer, nullptr);
    }

    void discardInput()
    {
        if (socket_->isTransactionStarted())
            socket_->commitTransaction();
        socket_->skip(socket_->bytesAvailable());
    }

    QTcpSocket* socket_;
    QPointer<GuardedSslServer> server_;
    HttpGuardLimits limits_;
    QTimer idle_;
    Phase phase_ = Phase::head;
    QByteArray head_;
    qint64 bodyLeft_ = 0;
    qint64 headBuffer_ = 0;
};

GuardedSslServer::GuardedSslServer(HttpGuardLimits limits, HttpGuardPolicy& policy, QObject* parent)
    : QSslServer(parent), limits_(limits), policy_(policy)
{
    setHandshakeTimeout(limits_.handshakeTimeoutMs);
    setMaxPendingConnections(limits_.maxConnections);
}

QTcpSocket* GuardedSslServer::nextPendingConnection()
{
    while (QTcpSocket* socket = QSslServer::nextPendingConnection()) {
        if (active_ >= limits_.maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++active_;
        new ConnectionGuard(socket, *this);
        if (active_ >= limits_.maxConnections)
            pauseAccepting();
        return socket;
    }
    return nullptr;
}

void GuardedSslServer::connectionClosed()
{
    --active_;
    if (active_ < limits_.maxConnections)
        resumeAccepting();
}

} // namespace velmora
