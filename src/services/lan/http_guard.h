#pragma once

#include "lan_http.h"

#include <QList>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <optional>

// Our own HTTP/1.1 reader for the phone link: it accepts connections itself, upgrades each
// to TLS, and reads every request under deadlines and byte limits that hold whatever the
// peer does. Nothing here waits for a peer: a silent, slow or hostile device costs one
// connection slot for a bounded time and never keeps others out.

namespace velmora
{

// What a single connection may cost.
struct HttpGuardLimits {
    qint64 maxHeaderBytes = 16 * 1024; // request line and headers; above: 431
    // At the cap, a new connection takes the slot of one that has not yet sent a whole
    // request head, from the address holding the most such slots, so idle or stalling
    // peers cannot keep a phone out. A connection that has shown a valid device token is
    // never given up for a newcomer, which has shown nothing yet.
    int maxConnections = 32;
    // One address may hold this many (a phone syncing its nine tables at once fits): a
    // flood from one machine churns its own slots and never holds more than half.
    int maxConnectionsPerAddress = 16;
    int idleTimeoutMs = 30'000;      // no byte in either direction: connection closed
    int handshakeTimeoutMs = 10'000; // TLS handshake not finished: connection closed
    int headerTimeoutMs = 10'000;    // whole request head, counted from its first byte
    int requestTimeoutMs = 120'000;  // whole request, head and body, from its first byte
    int lingerMs = 1'000;            // after a refusal, unread input is discarded this long
    // Bodies being read at once, over all connections, and their declared bytes; further
    // bodies wait their turn (only requests that passed the checks on their head get here).
    int maxBodiesInFlight = 4;
    qint64 maxBodyBytesInFlight = 64 * 1024 * 1024;
    // Bodies of requests without a valid device token (pairing) have an allowance of their
    // own, so a paired phone's body never waits behind them; after a grace period each
    // must keep up a minimum rate (its whole deadline is grace + size / rate).
    int maxUntrustedBodies = 4;
    int untrustedBodyGraceMs = 5'000;
    qint64 untrustedBodyMinBytesPerSecond = 512;
    // Answers not yet taken by the peer: pipelined requests wait while more is queued.
    qint64 maxPendingOutput = 4 * 1024 * 1024;
};

// The request line and headers of one request, read before its body.
struct RequestHead {
    QByteArray method;
    QByteArray target; // as sent, query included
    QString path;      // decoded
    HttpHeaders headers;
    qint64 contentLength = 0;
    bool keepAlive = true;

    QByteArray header(QByteArrayView name) const;
};

// What the start of a connection's input holds: the guard's whole say on a request head
// before the policy sees it.
struct HeadRead {
    enum class Outcome { incomplete, tooLarge, malformed, chunked, complete };
    Outcome outcome = Outcome::incomplete;
    qsizetype consumed = 0; // bytes of the head, blank line included, when complete
    RequestHead head;       // when complete
};
HeadRead readRequestHead(QByteArrayView input, qint64 maxHeaderBytes);

// The request the handlers get: the head's method, decoded path, query and headers.
LanRequest toLanRequest(RequestHead head, QByteArray body);

// The server's say on each request.
class HttpGuardPolicy
{
public:
    virtual ~HttpGuardPolicy() = default;
    // Largest body this route accepts.
    virtual qint64 bodyLimit(const RequestHead& head) const = 0;
    // An answer decided from the head alone (desktop locked, device unknown, body too
    // large), or none when the body is to be read.
    virtual std::optional<LanResponse> answerFromHead(const RequestHead& head) = 0;
    // Whether the head carries the token of a paired device.
    virtual bool presentsDevice(const RequestHead& head) = 0;
    // Answers a whole request by calling reply once, on the server's thread, at once or
    // when the answer is ready; a reply for a connection gone meanwhile is dropped.
    // presentsDevice: what presentsDevice() said of its head.
    using Reply = std::function<void(LanResponse)>;
    virtual void serve(LanRequest request, bool presentsDevice, Reply reply) = 0;
};

class GuardedConnection;

// The TLS listener. Accepting never waits on a peer: every connection gets its own
// handshake and reader, and the listener goes back to accepting at once.
class GuardedSslServer : public QTcpServer
{
    Q_OBJECT
public:
    GuardedSslServer(HttpGuardLimits limits, HttpGuardPolicy& policy, QObject* parent = nullptr);
    ~GuardedSslServer() override;

    void setSslConfiguration(const QSslConfiguration& configuration) { tls_ = configuration; }
    // Readable from any thread.
    int activeConnections() const { return active_.load(); }
    const HttpGuardLimits& limits() const { return limits_; }
    HttpGuardPolicy& policy() { return policy_; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    friend class GuardedConnection;
    void connectionClosed(GuardedConnection* connection);
    // Produces the next slice of a streamed answer off this thread and hands it to the
    // connection, if it is still there.
    void produce(std::shared_ptr<ResponseStream> stream, qint64 bytes,
                 GuardedConnection* connection);
    // The connection that gives up its slot for a newcomer among candidates, or none.
    GuardedConnection* evictionVictim(const QList<GuardedConnection*>& candidates) const;

    // Bodies being read at once and their declared bytes, with those waiting their turn.
    struct BodyAllowance {
        int maxBodies = 0;
        qint64 maxBytes = 0;
        int inFlight = 0;
        qint64 bytes = 0;
        QList<QPair<QPointer<GuardedConnection>, qint64>> waiting;
        bool fits(qint64 wanted) const;
    };
    BodyAllowance& allowance(bool trusted) { return trusted ? trustedBodies_ : untrustedBodies_; }
    // True when the body may be read now; otherwise the connection is told later.
    bool reserveBody(GuardedConnection* connection, qint64 bytes, bool trusted);
    void releaseBody(qint64 bytes, bool trusted);

    HttpGuardLimits limits_;
    HttpGuardPolicy& policy_;
    QSslConfiguration tls_;
    QList<GuardedConnection*> connections_; // oldest first
    BodyAllowance trustedBodies_;
    BodyAllowance untrustedBodies_;
    QThreadPool producers_;
    std::atomic<int> active_ = 0;
};

// Writes a whole HTTP/1.1 answer to a socket.
void writeRawResponse(QIODevice* socket, const LanResponse& response, bool closing);

} // namespace velmora
