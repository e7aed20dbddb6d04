#include "http_guard.h"

#include <QElapsedTimer>
#include <QHash>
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
// A streamed answer is produced a slice at a time, and the next slice only once the
// socket holds less than this for the peer: one connection holds at most about two
// slices, all of them at most the connection cap times that.
constexpr qint64 streamSlice = 256 * 1024;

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
    const qint64 length = response.stream ? response.stream->size() : response.body.size();
    out += "content-length: " + QByteArray::number(length) + "\r\n";
    if (closing)
        out += "connection: close\r\n";
    out += "\r\n";
    socket->write(out);
    socket->write(response.body);
}

// One phone connection: its TLS handshake, then its requests one after another, each
// read whole (head, then body) under the limits and answered in the order they came.
// While a request is served nothing more is read, so pipelined requests wait their turn.
class GuardedConnection : public QObject
{
public:
    enum class Phase { handshake, idle, head, waitingForBody, body, serving, sending, closing };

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
        connect(socket_, &QSslSocket::encryptedBytesWritten, this,
                &GuardedConnection::onBytesWritten);
        connect(socket_, &QAbstractSocket::disconnected, this, &GuardedConnection::close);
        connect(socket_, &QAbstractSocket::errorOccurred, this, [this] {
            if (socket_->state() != QAbstractSocket::ConnectedState)
                close();
        });
        deadline_.start(limits_.handshakeTimeoutMs);
        if (socket_->setSocketDescriptor(descriptor))
            address_ = socket_->peerAddress().toIPv4Address();
        else
            QTimer::singleShot(0, this, &GuardedConnection::close);
        // The handshake starts with the peer's first bytes (pump()): until then the peer
        // has shown nothing, and such a connection is the first to give up its slot.
    }

    ~GuardedConnection() override { releaseBudget(); }

    // The server is going away: nothing is to be reported to it any more.
    void detach() { server_ = nullptr; }

    Phase phase() const { return phase_; }
    quint32 address() const { return address_; }
    bool isClosed() const { return closed_; }
    // Which connection gives up its slot to a newcomer at the cap, lowest first: one that is
    // closing anyway, then a peer that has sent nothing, one still in its handshake, one
    // between requests, one sending a head, an unpaired body waiting or being read. Never
    // one that has shown a paired device's token, nor one being served.
    std::optional<int> evictionRank() const
    {
        if (closed_)
            return std::nullopt;
        if (phase_ == Phase::closing)
            return 0;
        if (trusted_)
            return std::nullopt;
        switch (phase_) {
        case Phase::handshake:
            return tlsStarted_ ? 2 : 1;
        case Phase::idle:
            return 3;
        case Phase::head:
            return 4;
        case Phase::waitingForBody:
            return 5;
        case Phase::body:
            return 6;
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
        if (closeWhenWritten_) {
            if (socket_->bytesToWrite() == 0)
                socket_->disconnectFromHost();
            return;
        }
        if (phase_ == Phase::closing)
            return;
        if (phase_ == Phase::idle || phase_ == Phase::sending)
            idle_.start(limits_.idleTimeoutMs);
        if (phase_ == Phase::sending) {
            feed();
            return;
        }
        if (socket_->bytesToWrite() <= limits_.maxPendingOutput)
            pump();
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

    // One move forward; false when waiting for input, budget, an answer or the peer.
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
            server_->releaseBody(budget_, headTrusted_);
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
        headTrusted_ = server_->policy().presentsDevice(head_);
        trusted_ = trusted_ || headTrusted_;
        if (head_.contentLength == 0) {
            answer();
            return true;
        }
        // The rest of the request is under the whole-request deadline.
        const qint64 remainingMs =
            std::max<qint64>(1, limits_.requestTimeoutMs - started_.elapsed());
        phase_ = Phase::waitingForBody;
        idle_.stop();
        if (!server_->reserveBody(this, head_.contentLength, headTrusted_)) {
            // A paired phone waiting for its turn is not waiting on itself: its clock
            // stands still until the body may come.
            if (headTrusted_) {
                deadline_.stop();
                pausedDeadlineMs_ = remainingMs;
            } else {
                deadline_.start(remainingMs);
            }
            return false;
        }
        budget_ = head_.contentLength;
        startBody();
        return true;
    }

    void startBody()
    {
        qint64 deadlineMs =
            pausedDeadlineMs_ > 0
                ? pausedDeadlineMs_
                : std::max<qint64>(1, limits_.requestTimeoutMs - started_.elapsed());
        pausedDeadlineMs_ = 0;
        // A body without a device token must also keep up a minimum rate once its grace
        // period is over, counted from when it may come.
        if (!headTrusted_ && limits_.untrustedBodyMinBytesPerSecond > 0)
            deadlineMs = std::min(deadlineMs, limits_.untrustedBodyGraceMs +
                                                  head_.contentLength * 1000 /
                                                      limits_.untrustedBodyMinBytesPerSecond);
        deadline_.start(deadlineMs);
        bodyLeft_ = head_.contentLength;
        body_.clear();
        body_.reserve(head_.contentLength);
        phase_ = Phase::body;
        idle_.start(limits_.idleTimeoutMs);
        if (head_.header("expect").toLower() == "100-continue")
            socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
    }

    // Hands the whole request over; the answer comes back through deliver(), at once or
    // later. No clock runs meanwhile: the connection waits on us, not on its peer.
    void answer()
    {
        keepAlive_ = head_.keepAlive;
        LanRequest request = toLanRequest(std::move(head_), std::move(body_));
        head_ = RequestHead();
        body_ = QByteArray();
        // The body's allowance is kept until the answer is out: a request waiting for its
        // turn still holds its body, and that memory stays within the allowance.
        phase_ = Phase::serving;
        idle_.stop();
        deadline_.stop();
        inServe_ = true;
        server_->policy().serve(std::move(request), headTrusted_,
                                [self = QPointer<GuardedConnection>(this)](LanResponse response) {
                                    if (self)
                                        self->deliver(response);
                                });
        inServe_ = false;
    }

    void deliver(const LanResponse& response)
    {
        if (closed_ || phase_ != Phase::serving)
            return;
        releaseBudget();
        writeRawResponse(socket_, response, !keepAlive_);
        if (response.stream) {
            // The peer takes the answer at its own pace: only the idle timeout runs.
            stream_ = response.stream;
            streamLeft_ = stream_->size();
            phase_ = Phase::sending;
            idle_.start(limits_.idleTimeoutMs);
            feed();
            return;
        }
        finishAnswer();
    }

    void finishAnswer()
    {
        stream_.reset();
        if (!keepAlive_) {
            phase_ = Phase::closing;
            closeWhenWritten_ = true;
            in_.clear();
            deadline_.start(limits_.idleTimeoutMs);
            if (socket_->bytesToWrite() == 0)
                socket_->disconnectFromHost();
            return;
        }
        enterIdle();
        // Requests that came while this one was served; when the answer came at once, the
        // reading loop that asked is still running and goes on by itself.
        if (!inServe_)
            QTimer::singleShot(0, this, &GuardedConnection::pump);
    }

    qint64 outputQueued() const
    {
        return socket_->bytesToWrite() + socket_->encryptedBytesToWrite();
    }

    // Asks for the next slice of a streamed answer once the socket has room for it.
    void feed()
    {
        if (closed_ || phase_ != Phase::sending || producing_)
            return;
        if (streamLeft_ == 0) {
            finishAnswer();
            return;
        }
        if (outputQueued() >= streamSlice || !server_)
            return;
        producing_ = true;
        server_->produce(stream_, streamSlice, this);
    }

public:
    void takeSlice(const QByteArray& bytes)
    {
        producing_ = false;
        if (closed_ || phase_ != Phase::sending)
            return;
        if (bytes.isEmpty() || bytes.size() > streamLeft_) {
            // The head promised other bytes than came: the peer must not take this for
            // a whole answer.
            qWarning("Phone answer stream gave %lld bytes where %lld were left",
                     qint64(bytes.size()), streamLeft_);
            close();
            return;
        }
        streamLeft_ -= bytes.size();
        socket_->write(bytes);
        feed();
    }

private:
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
    quint32 address_ = 0;
    QByteArray in_;
    RequestHead head_;
    QByteArray body_;
    qint64 bodyLeft_ = 0;
    qint64 budget_ = 0;
    qint64 pausedDeadlineMs_ = 0;
    std::shared_ptr<ResponseStream> stream_;
    qint64 streamLeft_ = 0;
    bool producing_ = false;
    bool tlsStarted_ = false;
    bool headTrusted_ = false; // the request being read showed a paired device's token
    bool trusted_ = false;     // some request on this connection did
    bool keepAlive_ = true;
    bool inServe_ = false;
    bool closeWhenWritten_ = false;
    bool closed_ = false;
};

GuardedSslServer::GuardedSslServer(HttpGuardLimits limits, HttpGuardPolicy& policy, QObject* parent)
    : QTcpServer(parent), limits_(limits), policy_(policy)
{
    // Producing a slice is quick (a few milliseconds); two threads keep up with any number
    // of phones on this machine's two cores.
    producers_.setMaxThreadCount(2);
    producers_.setObjectName(QStringLiteral("phone link answers"));
    trustedBodies_.maxBodies = limits_.maxBodiesInFlight;
    trustedBodies_.maxBytes = limits_.maxBodyBytesInFlight;
    untrustedBodies_.maxBodies = limits_.maxUntrustedBodies;
    untrustedBodies_.maxBytes = limits_.maxBodyBytesInFlight;
}

GuardedSslServer::~GuardedSslServer()
{
    // A slice being produced is finished first; what it hands back is never delivered.
    producers_.clear();
    producers_.waitForDone();
    // Connections are children; they must not call back into a half-destroyed server.
    const QList<GuardedConnection*> connections = connections_;
    connections_.clear();
    for (GuardedConnection* connection : connections) {
        connection->detach();
        delete connection;
    }
}

GuardedConnection*
GuardedSslServer::evictionVictim(const QList<GuardedConnection*>& candidates) const
{
    // Slots that could be given up, counted per address: the address holding the most
    // gives first, so a flood from one machine evicts its own connections.
    QHash<quint32, int> evictable;
    for (GuardedConnection* candidate : candidates) {
        if (candidate->evictionRank())
            ++evictable[candidate->address()];
    }
    GuardedConnection* victim = nullptr;
    std::pair<int, int> victimKey;
    for (GuardedConnection* candidate : candidates) { // oldest first
        const std::optional<int> rank = candidate->evictionRank();
        if (!rank)
            continue;
        const std::pair<int, int> key{-evictable.value(candidate->address()), *rank};
        if (!victim || key < victimKey) {
            victim = candidate;
            victimKey = key;
        }
    }
    return victim;
}

void GuardedSslServer::incomingConnection(qintptr descriptor)
{
    auto* connection = new GuardedConnection(descriptor, *this);
    QList<GuardedConnection*> sameAddress;
    for (GuardedConnection* other : std::as_const(connections_)) {
        if (other->address() == connection->address())
            sameAddress.append(other);
    }
    connections_.append(connection);
    active_ = int(connections_.size());
    const auto makeRoom = [this, connection](const QList<GuardedConnection*>& candidates) {
        if (GuardedConnection* victim = evictionVictim(candidates)) {
            victim->close();
            return true;
        }
        // Every slot is serving a real request or a paired phone: the newcomer is turned
        // away at once.
        connection->close();
        return false;
    };
    if (sameAddress.size() >= limits_.maxConnectionsPerAddress && !makeRoom(sameAddress))
        return;
    if (connections_.size() > limits_.maxConnections) {
        QList<GuardedConnection*> others = connections_;
        others.removeOne(connection);
        makeRoom(others);
    }
}

void GuardedSslServer::produce(std::shared_ptr<ResponseStream> stream, qint64 bytes,
                               GuardedConnection* connection)
{
    QPointer<GuardedConnection> to(connection);
    producers_.start([this, stream = std::move(stream), bytes, to] {
        QByteArray slice;
        try {
            slice = stream->next(bytes);
        } catch (const std::exception& error) {
            qWarning("Phone answer stream failed: %s", error.what());
        } catch (...) {
            qWarning("Phone answer stream failed");
        }
        QMetaObject::invokeMethod(this, [to, slice = std::move(slice)] {
            if (to)
                to->takeSlice(slice);
        });
    });
}

void GuardedSslServer::connectionClosed(GuardedConnection* connection)
{
    connections_.removeOne(connection);
    active_ = int(connections_.size());
}

bool GuardedSslServer::BodyAllowance::fits(qint64 wanted) const
{
    // A body larger than the whole allowance still gets its turn when it is alone.
    return inFlight == 0 || (inFlight < maxBodies && bytes + wanted <= maxBytes);
}

bool GuardedSslServer::reserveBody(GuardedConnection* connection, qint64 bytes, bool trusted)
{
    BodyAllowance& pool = allowance(trusted);
    if (!pool.waiting.isEmpty() || !pool.fits(bytes)) {
        pool.waiting.append({connection, bytes});
        return false;
    }
    ++pool.inFlight;
    pool.bytes += bytes;
    return true;
}

void GuardedSslServer::releaseBody(qint64 bytes, bool trusted)
{
    BodyAllowance& pool = allowance(trusted);
    --pool.inFlight;
    pool.bytes -= bytes;
    // First come, first served: a big body is not overtaken forever by small ones.
    while (!pool.waiting.isEmpty()) {
        const auto [next, wanted] = pool.waiting.first();
        if (!next || next->isClosed() ||
            next->phase() != GuardedConnection::Phase::waitingForBody) {
            pool.waiting.removeFirst();
            continue;
        }
        if (!pool.fits(wanted))
            break;
        pool.waiting.removeFirst();
        ++pool.inFlight;
        pool.bytes += wanted;
        next->grantBody(wanted);
    }
}

} // namespace velmora
