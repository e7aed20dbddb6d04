#pragma once

#include "data/process_wide.h"
#include "http_guard.h"
#include "lan_http.h"
#include "platform/network_interfaces.h"

#include <QFuture>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSslConfiguration>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace velmora
{

class LanTlsStore;
class LocalDatabase;
class PairingTokenStore;

// The HTTPS server the paired phone talks to, on the first free port of 5001–5010 of
// every IPv4 interface. It runs on a thread of its own with its own connection to the
// database file (WAL: the desktop's reads never wait for it, writes wait on the busy
// timeout), so a slow or hostile phone never holds up the window. The desktop learns of
// what phones changed through the signals below.
class LanServer : public QObject, public ProcessWide<LanServer>
{
    Q_OBJECT
public:
    using UnlockTest = std::function<bool()>;
    static constexpr int firstPort = 5001;
    static constexpr int lastPort = 5010;
    static constexpr qint64 photoBodyLimit = 8 * 1024 * 1024;
    // 5 000 resident rows with every column filled are about 12 MB of JSON; 32 MiB leaves
    // room for longer texts while keeping one request's memory bounded.
    static constexpr qint64 syncBodyLimit = 32 * 1024 * 1024;
    // Template uploads and generation carry DOCX files and pictures in Base64.
    static constexpr qint64 documentBodyLimit = 16 * 1024 * 1024;
    static constexpr qint64 smallBodyLimit = 64 * 1024;
    // Anyone may send a pairing body; a real one is a few hundred bytes.
    static constexpr qint64 pairBodyLimit = 4 * 1024;
    // Requests that take time (syncs, documents, photos) answered at once, each on a
    // thread of its own with its own database connection; the rest wait their turn.
    static constexpr int longRequestsAtOnce = 2;

    struct Route {
        QString method;
        QString path; // with <name> for a one-segment parameter
        QString handler;
    };

    // The composition root's form: the database file, TLS store and pairing tokens are
    // the process-wide ones, looked up when start() runs.
    explicit LanServer(QObject* parent = nullptr);
    // Everything given, for tests and for building the graph by hand. The server opens
    // its own connection to the database's file; the pairing tokens are shared with the
    // desktop (which issues them for the QR code).
    LanServer(QString dataDir, LocalDatabase& database, PairingTokenStore& pairingTokens,
              LanTlsStore& tls, UnlockTest unlockTest, QObject* parent = nullptr);
    // Stops the server's thread; a request being served is finished first.
    ~LanServer() override;

    // The test is asked on the server's thread: it must be safe to call from there.
    void setUnlockTest(UnlockTest test);
    // The unlock test's answer; open until one is set, locked when the test throws.
    bool isUnlocked() const;
    // Before start(): connection limits; the interface listing used for the advertised address.
    void setLimits(const HttpGuardLimits& limits) { limits_ = limits; }
    void setNetworkInterfaces(std::shared_ptr<NetworkInterfaces> interfaces);

    // Starts listening in the background; the future gives the port, 0 when none.
    // Never throws: a server that cannot start leaves the rest of the application alone.
    QFuture<int> start();
    int port() const { return port_.load(); }
    bool isRunning() const { return port() != 0; }
    // The pinned certificate's fingerprint, empty until start() has loaded the identity.
    QString fingerprint() const { return fingerprint_; }
    int activeConnections() const;

    // The address phones should use, or none.
    std::optional<QString> lanIp() const;
    static std::optional<QString> pickLanAddress(const QList<InterfaceAddresses>& interfaces);
    // {"server", "fp", "pairing_token"} in that order, with a fresh pairing token; none
    // while the server is not listening or no address can be advertised.
    std::optional<QString> pairingQrPayload();

    static const QList<Route>& routeTable();

signals:
    // A paired phone synced this table: rows may have been stored (also when the answer
    // was an error part-way through a batch).
    void syncStored(const QString& table);
    // A phone was paired and stored as a device.
    void devicePaired(const QString& deviceId);

private:
    class Worker;

    void resolveDependencies();
    // On the server's thread: opens the database, listens; gives the port or 0.
    int listenOnWorker(const QSslConfiguration& context);

    QString dataDir_;
    QString databaseFile_;
    PairingTokenStore* pairingTokens_ = nullptr;
    LanTlsStore* tls_ = nullptr;
    std::unique_ptr<PairingTokenStore> ownPairingTokens_;
    std::unique_ptr<LanTlsStore> ownTls_;
    std::shared_ptr<NetworkInterfaces> interfaces_;

    mutable QMutex unlockMutex_;
    UnlockTest isUnlocked_;
    HttpGuardLimits limits_;
    QThread* thread_ = nullptr;
    Worker* worker_ = nullptr;
    std::atomic<GuardedSslServer*> listener_ = nullptr;
    std::optional<QFuture<int>> starting_;
    QString fingerprint_;
    std::atomic<int> port_ = 0;
};

} // namespace velmora
