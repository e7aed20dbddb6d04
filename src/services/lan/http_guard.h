#pragma once

#include "lan_http.h"

#include <QPointer>
#include <QSslServer>
#include <QTimer>

// Everything here leans on how Qt HttpServer 6.4 reads a connection (it keeps the whole
// request in the socket until the body is complete, and reads it in a readyRead slot
// connected after ours). A later Qt with its own limits can replace this one file.

namespace velmora
{

// What a single connection may cost the desktop.
struct HttpGuardLimits {
    qint64 maxHeaderBytes = 16 * 1024; // request line and headers; above: 431
    int maxConnections = 32;           // at the cap, new connections wait in the backlog
    int idleTimeoutMs = 30'000;        // no byte in either direction: connection closed
    int handshakeTimeoutMs = 10'000;   // TLS handshake not finished: connection closed
    int lingerMs = 1'000;              // after a refusal, unread input is discarded this long
};

// The request line and headers of one request, read before its body.
struct RequestHead {
    QByteArray method;
    QString path; // decoded
    HttpHeaders headers;
    qint64 contentLength = 0;

    QByteArray header(QByteArrayView name) const;
};

// The server's say on a request before its body arrives.
class HttpGuardPolicy
{
public:
    virtual ~HttpGuardPolicy() = default;
    // Largest body this route accepts.
    virtual qint64 bodyLimit(const RequestHead& head) const = 0;
    // The answer to a request whose Content-Length is above its limit.
    virtual LanResponse refuseOversized(const RequestHead& head) = 0;
};

// A TLS listener whose every accepted connection carries a guard that enforces the
// limits above before the HTTP library buffers anything big.
class GuardedSslServer : public QSslServer
{
    Q_OBJECT
public:
    GuardedSslServer(HttpGuardLimits limits, HttpGuardPolicy& policy, QObject* parent = nullptr);

    // Called by the HTTP library for each connection; the guard is attached here so its
    // slots run before the library's.
    QTcpSocket* nextPendingConnection() override;

    int activeConnections() const { return active_; }
    const HttpGuardLimits& limits() const { return limits_; }
    HttpGuardPolicy& policy() { return policy_; }

private:
    friend class ConnectionGuard;
    void connectionClosed();

    HttpGuardLimits limits_;
    HttpGuardPolicy& policy_;
    int active_ = 0;
};

// Writes a whole HTTP/1.1 answer straight to a socket.
void writeRawResponse(QIODevice* socket, const LanResponse& response, bool closing);

} // namespace velmora
