#pragma once

#include "data/process_wide.h"
#include "http_guard.h"
#include "lan_http.h"
#include "platform/network_interfaces.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace velmora
{

class BienBanService;
class BienBanTemplateRepository;
class DeviceRepository;
class DocGenService;
class DocumentHandlers;
class LanHttpServer;
class LanTlsStore;
class LocalDatabase;
class PairingTokenStore;
class RecordPhotoService;
class SyncHandler;

// The HTTPS server the paired phone talks to, on the first free port of 5001–5010 of
// every IPv4 interface. Every phone request first asks the unlock test whether someone
// is signed in on the desktop; then it is routed, and each handler runs inside our own
// error handling. Requests are served on the UI thread's event loop, like the database.
class LanServer : public QObject, public ProcessWide<LanServer>, private HttpGuardPolicy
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

    struct Route {
        QString method;
        QString path; // with <name> for a one-segment parameter
        QString handler;
    };

    // The composition root's form: the collaborators are the process-wide ones, looked
    // up when start() runs (the TLS store, pairing tokens and photo store are made on the
    // database's folder when none was installed).
    explicit LanServer(QObject* parent = nullptr);
    // Everything given, for tests and for building the graph by hand.
    LanServer(QString dataDir, LocalDatabase& database, DeviceRepository& devices,
              PairingTokenStore& pairingTokens, LanTlsStore& tls, RecordPhotoService& photos,
              UnlockTest unlockTest, QObject* parent = nullptr);
    ~LanServer() override;

    void setUnlockTest(UnlockTest test) { isUnlocked_ = std::move(test); }
    // The unlock test's answer; open until one is set, locked when the test throws.
    bool isUnlocked() const;
    // Before start(): connection limits; the interface listing used for the advertised address.
    void setLimits(const HttpGuardLimits& limits) { limits_ = limits; }
    void setNetworkInterfaces(std::shared_ptr<NetworkInterfaces> interfaces);
    // Before start(): the document engine the document endpoints use. Without it the
    // process-wide ones are used, or a template library on the data folder is made.
    void setDocumentServices(BienBanTemplateRepository& templates, BienBanService& bienBan,
                             DocGenService& docGen);

    // Starts listening in the background; the future gives the port, 0 when none.
    // Never throws: a server that cannot start leaves the rest of the application alone.
    QFuture<int> start();
    int port() const { return port_; }
    bool isRunning() const { return port_ != 0; }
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

    // One request through the unlock guard, the router and the handler's error handling.
    LanResponse serve(const LanRequest& request);

private:
    friend class LanHttpServer;
    using Handler = std::function<LanResponse(const LanRequest&, const QStringList&)>;

    void resolveDependencies();
    void buildHandlers();
    // The route's handler run inside our own error handling (500 on any exception).
    LanResponse runHandler(int routeIndex, const LanRequest& request, const QStringList& args);
    // Index of the matching route and its parameters, or -1.
    int matchRoute(const QString& method, const QString& path, QStringList* args) const;

    // HttpGuardPolicy
    qint64 bodyLimit(const RequestHead& head) const override;
    LanResponse refuseOversized(const RequestHead& head) override;

    std::optional<LanResponse> requireDevice(const LanRequest& request);
    std::optional<QVariantMap> authDevice(const LanRequest& request);
    LanResponse handlePair(const LanRequest& request);
    LanResponse handleStatus(const LanRequest& request);
    std::optional<LanResponse> photoGate(const LanRequest& request, const QString& table,
                                         const QString* id);
    LanResponse handlePhotoList(const LanRequest& request, const QString& table);
    LanResponse handlePhotoGet(const LanRequest& request, const QString& table, const QString& id);
    LanResponse handlePhotoPut(const LanRequest& request, const QString& table, const QString& id);
    LanResponse handlePhotoDelete(const LanRequest& request, const QString& table,
                                  const QString& id);

    QString dataDir_;
    LocalDatabase* database_ = nullptr;
    DeviceRepository* devices_ = nullptr;
    PairingTokenStore* pairingTokens_ = nullptr;
    LanTlsStore* tls_ = nullptr;
    RecordPhotoService* photos_ = nullptr;
    std::unique_ptr<PairingTokenStore> ownPairingTokens_;
    std::unique_ptr<LanTlsStore> ownTls_;
    std::unique_ptr<RecordPhotoService> ownPhotos_;
    BienBanTemplateRepository* templates_ = nullptr;
    BienBanService* bienBan_ = nullptr;
    DocGenService* docGen_ = nullptr;
    std::unique_ptr<BienBanTemplateRepository> ownTemplates_;
    std::unique_ptr<BienBanService> ownBienBan_;
    std::unique_ptr<DocGenService> ownDocGen_;
    std::shared_ptr<NetworkInterfaces> interfaces_;
    std::unique_ptr<SyncHandler> sync_;
    std::unique_ptr<DocumentHandlers> documents_;
    QList<Handler> handlers_;

    UnlockTest isUnlocked_;
    HttpGuardLimits limits_;
    LanHttpServer* http_ = nullptr;
    GuardedSslServer* listener_ = nullptr;
    std::optional<QFuture<int>> starting_;
    QString fingerprint_;
    int port_ = 0;
};

} // namespace velmora
