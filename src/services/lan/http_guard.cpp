#include "http_guard.h"

#include <QElapsedTimer>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace velmora
{

namespace
{

const QString headerTooLarge = QStringLiteral("Phần đầu yêu cầu quá lớn.");
const QString chunkedRefused = QStringLiteral("Không hỗ trợ gửi dữ liệu theo từng khối.");
const QString malformedRequest = QStringLiteral("Yêu cầu không hợp lệ.");

// Decrypted bytes the TLS socket may hold for us before it stops reading from the network.
constexpr qint64 socketBuffer = 64 * 1024;

// Index just past the blank line that ends a header block, or -1.
qsizetype headerEnd(QByteArrayView data, qsizetype limit)
{
    const QByteArrayView view = data.first(std::min(data.size(), limit));
    const qsizetype crlf = view.indexOf("\r\n\r\n");
    const qsizetype lf = view.indexOf("\n\n");
    if (crlf >= 0 && (lf < 0 || crlf + 2 <= lf))
        return crlf + 4;
    if (lf >= 0)
        return lf + 2;
    return -1;
}

bool digitsOnly(const QByteArray& value)
{
    return !value.isEmpty() &&
           std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<RequestHead> parseHead(QByteArrayView block, bool* badLength)
{
    *badLength = false;
    QList<QByteArray> lines = block.toByteArray().split('\n');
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
    head.target = requestLine[1];
    const QUrl url = QUrl::fromEncoded(head.target);
    if (!url.isValid())
        return std::nullopt;
    head.path = url.path(QUrl::FullyDecoded);
    bool keepAlive = requestLine[2] != "HTTP/1.0";
    std::optional<qint64> length;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0)
            return std::nullopt;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        head.headers.append({name, value});
        if (name == "connection") {
            const QByteArray option = value.toLower();
            if (option.contains("close"))
                keepAlive = false;
            else if (option.contains("keep-alive"))
                keepAlive = true;
        }
        if (name == "content-length") {
            bool ok = false;
            const qint64 parsed = value.toLongLong(&ok);
            if (!ok || !digitsOnly(value) || (length && *length != parsed)) {
                *badLength = true;
                return head;
            }
            length = parsed;
        }
    }
    head.contentLength = length.value_or(0);
    head.keepAlive = keepAlive;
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

HeadRead readRequestHead(QByteArrayView input, qint64 maxHeaderBytes)
{
    HeadRead read;
    const qsizetype end = headerEnd(input, maxHeaderBytes + 4);
    if (end < 0) {
        if (input.size() > maxHeaderBytes)
            read.outcome = HeadRead::Outcome::tooLarge;
        return read;
    }
    if (end > maxHeaderBytes) {
        read.outcome = HeadRead::Outcome::tooLarge;
        return read;
    }
    bool badLength = false;
    std::optional<RequestHead> head = parseHead(input.first(end), &badLength);
    if (!head || badLength) {
        read.outcome = HeadRead::Outcome::malformed;
        return read;
    }
    const QByteArray transferEncoding = head->header("transfer-encoding");
    if (!transferEncoding.isEmpty() && transferEncoding.toLower() != "identity") {
        read.outcome = HeadRead::Outcome::chunked;
        return read;
    }
    read.outcome = HeadRead::Outcome::complete;
    read.consumed = end;
    read.head = std::move(*head);
    return read;
}

LanRequest toLanRequest(RequestHead head, QByteArray body)
{
    LanRequest request;
    request.method = QString::fromLatin1(head.method);
    request.path = std::move(head.path);
    const qsizetype question = head.target.indexOf('?');
    if (question >= 0)
        request.query = QUrlQuery(QString::fromUtf8(head.target.mid(question + 1)));
    request.headers = std::move(head.headers);
    request.body = std::move(body);
    return request;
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
    socket->write(out);
    socket->write(response.body);
}

// One phone connection: its TLS handshake, then its requests one after another, each
// read whole (head, then body) under the limits and answered in the order they came.
class GuardedConnection : public QObject
{
public:
    enum class Phase { handshake, idle, head, waitingForBody, body, closing };

    GuardedConnection(qintptr descriptor, GuardedSslServer& server)
        : QObject(&server), server_(&server), limits_(server.limits()),
          socket_(new QSslSocket(this))
    {
        socket_->setReadBufferSize(socketBuffer);
        socket_->setSslConfiguration(server.tls_);
        idle_.setSingleShot(true);
        deadline_.setSingleShot(true);
        connect(&idle_, &QTimer::timeout, this, &GuardedConnection::close);
        connect(&deadline_, &QTimer::timeout, this, &GuardedConnection::close);
        connect(socket_, &QSslSocket::encrypted, this, &GuardedConnection::onEncrypted);
        connect(socket_, &QIODevice::readyRead, this, &GuardedConnection::pump);
        connect(socket_, &QIODevice::bytesWritten, this, &GuardedConnection::onBytesWritten);
        connect(socket_, &QAbstractSocket::disconnected, this, &GuardedConnection::close);
        connect(socket_, &QAbstractSocket::errorOccurred, this, [this] {
            if (socket_->state() != QAbstractSocket::ConnectedState)
                close();
        });
        deadline_.start(limits_.handshakeTimeoutMs);
        if (!socket_->setSocketDescriptor(descriptor))
            QTimer::singleShot(0, this, &GuardedConnection::close);
        // The handshake starts with the peer's first bytes (pump()): until then the peer
        // has shown nothing, and such a connection is the first to give up its slot.
    }

    ~GuardedConnection() override { releaseBudget(); }

    // The server is going away: nothing is to be reported to it any more.
    void detach() { server_ = nullptr; }

    Phase phase() const { return phase_; }
    // Which connection gives up its slot to a newcomer at the cap, lowest first: one that is
    // closing anyway, then a peer that has sent nothing, one still in its handshake, one
    // between requests, one sending a head. None while a request's body is read or served.
    std::optional<int> evictionRank() const
    {
        switch (phase_) {
        case Phase::closing:
            return 0;
        case Phase::handshake:
            return tlsStarted_ ? 2 : 1;
        case Phase::idle:
            return 3;
        case Phase::head:
            return 4;
        default:
            return std::nullopt;
        }
    }

    void close()
    {
        if (closed_)
            return;
        closed_ = true;
        idle_.stop();
        deadline_.stop();
        socket_->abort();
        if (server_)
            server_->connectionClosed(this);
        deleteLater();
    }

    // The body allowance this connection waited for is its own now; reading resumes
    // from the event loop, outside the caller's bookkeeping.
    void grantBody(qint64 bytes)
    {
        budget_ = bytes;
        QTimer::singleShot(0, this, [this] {
            if (closed_ || phase_ != Phase::waitingForBody)
                return;
            startBody();
            pump();
        });
    }

private:
    void onEncrypted()
    {
        deadline_.stop();
        enterIdle();
        pump();
    }

    void onBytesWritten()
    {
        if (phase_ == Phase::closing)
            return;
        if (phase_ == Phase::idle)
            idle_.start(limits_.idleTimeoutMs);
        if (!closeWhenWritten_ && socket_->bytesToWrite() <= limits_.maxPendingOutput)
            pump();
        if (closeWhenWritten_ && socket_->bytesToWrite() == 0)
            socket_->disconnectFromHost();
    }

    void enterIdle()
    {
        phase_ = Phase::idle;
        deadline_.stop();
        idle_.start(limits_.idleTimeoutMs);
    }

    // How many input bytes this connection holds on to in its present phase.
    qint64 capacity() const
    {
        switch (phase_) {
        case Phase::idle:
        case Phase::head:
            return limits_.maxHeaderBytes + 4;
        case Phase::body:
            return bodyLeft_ + limits_.maxHeaderBytes + 4;
        default:
            return 0;
        }
    }

    void readInput()
    {
        if (phase_ == Phase::closing) {
            socket_->skip(socket_->bytesAvailable());
            return;
        }
        const qint64 room = capacity() - in_.size();
        if (room <= 0 || socket_->bytesAvailable() == 0)
            return;
        if (phase_ != Phase::waitingForBody)
            idle_.start(limits_.idleTimeoutMs);
        // Never more than is there: read() sizes its buffer by the limit it is given.
        in_ += socket_->read(std::min(room, socket_->bytesAvailable()));
    }

    // Reads what the phase allows and works through it until input or room runs out.
    void pump()
    {
        if (closed_)
            return;
        if (phase_ == Phase::handshake) {
            if (!tlsStarted_ && socket_->bytesAvailable() > 0) {
                tlsStarted_ = true;
                socket_->startServerEncryption();
            }
            return;
        }
        while (!closed_) {
            readInput();
            if (!step())
                break;
        }
    }

    // One move forward; false when waiting for input, budget or the peer.
    bool step()
    {
        switch (phase_) {
        case Phase::idle:
            if (in_.isEmpty())
                return false;
            if (socket_->bytesToWrite() > limits_.maxPendingOutput)
                return false;
            phase_ = Phase::head;
            idle_.start(limits_.idleTimeoutMs);
            started_.start();
            deadline_.start(limits_.headerTimeoutMs);
            return true;
        case Phase::head:
            return readHead();
        case Phase::body: {
            const qint64 taken = std::min<qint64>(in_.size(), bodyLeft_);
            if (taken == 0)
                return false;
            body_.append(in_.constData(), taken);
            in_.remove(0, taken);
            bodyLeft_ -= taken;
            if (bodyLeft_ == 0)
                answer();
            return true;
        }
        default:
            return false;
        }
    }

    void releaseBudget()
    {
        if (budget_ > 0 && server_)
            server_->releaseBody(budget_);
        budget_ = 0;
    }

    bool readHead()
    {
        HeadRead read = readRequestHead(in_, limits_.maxHeaderBytes);
        switch (read.outcome) {
        case HeadRead::Outcome::incomplete:
            return false;
        case HeadRead::Outcome::tooLarge:
            refuse(errorResponse(431, headerTooLarge));
            return false;
        case HeadRead::Outcome::malformed:
            refuse(errorResponse(400, malformedRequest));
            return false;
        case HeadRead::Outcome::chunked:
            refuse(errorResponse(411, chunkedRefused));
            return false;
        case HeadRead::Outcome::complete:
            break;
        }
        in_.remove(0, read.consumed);
        head_ = std::move(read.head);
        if (std::optional<LanResponse> early = server_->policy().answerFromHead(head_)) {
            refuse(*early);
            return false;
        }
        if (head_.contentLength == 0) {
            answer();
            return true;
        }
        // The rest of the request is under the whole-request deadline.
        deadline_.start(std::max<qint64>(1, limits_.requestTimeoutMs - started_.elapsed()));
        phase_ = Phase::waitingForBody;
        idle_.stop();
        if (!server_->reserveBody(this, head_.contentLength))
            return false;
        budget_ = head_.contentLength;
        startBody();
        return true;
    }

    void startBody()
    {
        bodyLeft_ = head_.contentLength;
        body_.clear();
        body_.reserve(head_.contentLength);
        phase_ = Phase::body;
        idle_.start(limits_.idleTimeoutMs);
        if (head_.header("expect").toLower() == "100-continue")
            socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
    }

    void answer()
    {
        const bool keepAlive = head_.keepAlive;
        LanRequest request = toLanRequest(std::move(head_), std::move(body_));
        body_ = QByteArray();
        releaseBudget();
        const LanResponse response = server_->policy().serve(request);
        if (closed_)
            return;
        writeRawResponse(socket_, response, !keepAlive);
        head_ = RequestHead();
        if (!keepAlive) {
            phase_ = Phase::closing;
            closeWhenWritten_ = true;
            deadline_.start(limits_.idleTimeoutMs);
            if (socket_->bytesToWrite() == 0)
                socket_->disconnectFromHost();
            return;
        }
        enterIdle();
    }

    // Answers at once and ends the connection: input still arriving is read and dropped
    // for a moment so the peer gets the answer instead of a reset.
    void refuse(const LanResponse& response)
    {
        phase_ = Phase::closing;
        in_.clear();
        body_.clear();
        releaseBudget();
        socket_->skip(socket_->bytesAvailable());
        writeRawResponse(socket_, response, true);
        idle_.stop();
        deadline_.start(limits_.lingerMs);
    }

    QPointer<GuardedSslServer> server_;
    HttpGuardLimits limits_;
    QSslSocket* socket_;
    QTimer idle_;     // restarted by traffic
    QTimer deadline_; // handshake, whole head or whole request: never restarted by traffic
    QElapsedTimer started_;
    Phase phase_ = Phase::handshake;
    QByteArray in_;
    RequestHead head_;
    QByteArray body_;
    qint64 bodyLeft_ = 0;
    qint64 budget_ = 0;
    bool tlsStarted_ = false;
    bool closeWhenWritten_ = false;
    bool closed_ = false;
};

GuardedSslServer::GuardedSslServer(HttpGuardLimits limits, HttpGuardPolicy& policy, QObject* parent)
    : QTcpServer(parent), limits_(limits), policy_(policy)
{
}

GuardedSslServer::~GuardedSslServer()
{
    // Connections are children; they must not call back into a half-destroyed server.
    const QList<GuardedConnection*> connections = connections_;
    connections_.clear();
    for (GuardedConnection* connection : connections) {
        connection->detach();
        delete connection;
    }
}

void GuardedSslServer::incomingConnection(qintptr descriptor)
{
    if (connections_.size() >= limits_.maxConnections) {
        GuardedConnection* victim = nullptr;
        int victimRank = 0;
        for (GuardedConnection* candidate : std::as_const(connections_)) {
            const std::optional<int> rank = candidate->evictionRank();
            if (rank && (!victim || *rank < victimRank)) {
                victim = candidate; // the oldest of the lowest rank
                victimRank = *rank;
            }
        }
        if (!victim) {
            // Every slot is serving a real request: this one is turned away at once.
            QTcpSocket refused;
            if (refused.setSocketDescriptor(descriptor))
                refused.abort();
            return;
        }
        victim->close();
    }
    auto* connection = new GuardedConnection(descriptor, *this);
    connections_.append(connection);
    active_ = int(connections_.size());
}

void GuardedSslServer::connectionClosed(GuardedConnection* connection)
{
    connections_.removeOne(connection);
    active_ = int(connections_.size());
}

bool GuardedSslServer::fitsBody(qint64 bytes) const
{
    // A body larger than the whole allowance still gets its turn when it is alone.
    return bodiesInFlight_ == 0 || (bodiesInFlight_ < limits_.maxBodiesInFlight &&
                                    bodyBytesInFlight_ + bytes <= limits_.maxBodyBytesInFlight);
}

bool GuardedSslServer::reserveBody(GuardedConnection* connection, qint64 bytes)
{
    if (!waitingForBody_.isEmpty() || !fitsBody(bytes)) {
        waitingForBody_.append({connection, bytes});
        return false;
    }
    ++bodiesInFlight_;
    bodyBytesInFlight_ += bytes;
    return true;
}

void GuardedSslServer::releaseBody(qint64 bytes)
{
    --bodiesInFlight_;
    bodyBytesInFlight_ -= bytes;
    // First come, first served: a big body is not overtaken forever by small ones.
    while (!waitingForBody_.isEmpty()) {
        const auto [next, wanted] = waitingForBody_.first();
        if (!next || next->phase() != GuardedConnection::Phase::waitingForBody) {
            waitingForBody_.removeFirst();
            continue;
        }
        if (!fitsBody(wanted))
            break;
        waitingForBody_.removeFirst();
        ++bodiesInFlight_;
        bodyBytesInFlight_ += wanted;
        next->grantBody(wanted);
    }
}

} // namespace velmora
