#pragma once

#include "http_guard.h"
#include "lan_http.h"
#include "lan_server.h"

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
class LocalDatabase;
class PairingTokenStore;
class RecordPhotoService;
class SyncHandler;

// The phone's routes and their handlers: every request first asks the unlock test whether
// someone is signed in on the desktop, then it is routed, and each handler runs inside our
// own error handling. One instance serves on one thread with collaborators of its own.
class LanEndpoints
{
public:
    using UnlockTest = std::function<bool()>;
    using Route = LanServer::Route;
    static constexpr qint64 photoBodyLimit = LanServer::photoBodyLimit;
    static constexpr qint64 syncBodyLimit = LanServer::syncBodyLimit;
    static constexpr qint64 documentBodyLimit = LanServer::documentBodyLimit;
    static constexpr qint64 smallBodyLimit = LanServer::smallBodyLimit;
    static constexpr qint64 pairBodyLimit = LanServer::pairBodyLimit;

    struct Services {
        LocalDatabase& database;
        DeviceRepository& devices;
        PairingTokenStore& pairingTokens;
        RecordPhotoService& photos;
        BienBanTemplateRepository& templates;
        BienBanService& bienBan;
        DocGenService& docGen;
    };

    LanEndpoints(const Services& services, UnlockTest unlockTest);
    ~LanEndpoints();

    // Told on the serving thread: a sync request of a known device ran on this table; a
    // device was paired.
    std::function<void(const QString& table)> onSynced;
    std::function<void(const QString& deviceId)> onPaired;

    // The unlock test's answer; open without one, locked when the test throws.
    bool isUnlocked() const;

    // What the request reader asks of a request (see HttpGuardPolicy).
    qint64 bodyLimit(const RequestHead& head) const;
    std::optional<LanResponse> answerFromHead(const RequestHead& head);
    bool presentsDevice(const RequestHead& head);
    // The answer to a whole request, worked out on the calling thread.
    LanResponse serve(const LanRequest& request);
    // Whether answering may take long (reading or writing many rows, files, documents):
    // such requests are answered away from the thread that reads requests. Pairing and
    // the status check are one lookup each.
    bool takesTime(const LanRequest& request) const;

private:
    using Handler = std::function<LanResponse(const LanRequest&, const QStringList&)>;
    static const QList<Route>& routeTable() { return LanServer::routeTable(); }

    void buildHandlers();
    // The route's handler run inside our own error handling (500 on any exception).
    LanResponse runHandler(int routeIndex, const LanRequest& request, const QStringList& args);
    // Index of the matching route and its parameters, or -1.
    int matchRoute(const QString& method, const QString& path, QStringList* args) const;

    std::optional<LanResponse> requireDevice(const LanRequest& request);
    std::optional<QVariantMap> authDevice(const LanRequest& request);
    LanResponse handlePair(const LanRequest& request);
    LanResponse handleStatus(const LanRequest& request);
    LanResponse handleSync(const LanRequest& request, const QString& table);
    std::optional<LanResponse> photoGate(const LanRequest& request, const QString& table,
                                         const QString* id);
    LanResponse handlePhotoList(const LanRequest& request, const QString& table);
    LanResponse handlePhotoGet(const LanRequest& request, const QString& table, const QString& id);
    LanResponse handlePhotoPut(const LanRequest& request, const QString& table, const QString& id);
    LanResponse handlePhotoDelete(const LanRequest& request, const QString& table,
                                  const QString& id);

    LocalDatabase* database_;
    DeviceRepository* devices_;
    PairingTokenStore* pairingTokens_;
    RecordPhotoService* photos_;
    BienBanTemplateRepository* templates_;
    BienBanService* bienBan_;
    DocGenService* docGen_;
    UnlockTest isUnlocked_;
    std::unique_ptr<SyncHandler> sync_;
    std::unique_ptr<DocumentHandlers> documents_;
    QList<Handler> handlers_;
};

} // namespace velmora
