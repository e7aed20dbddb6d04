/*
 * Runs the HTTPS server phones connect to, on a thread of its own. LanServer resolves its stores,
 * loads the TLS identity, then has that thread make a Worker and listen on the first free port.
 * The Worker answers quick requests itself and hands slow ones to Lanes, each a thread with its
 * own ServingContext, whose answers come back to the Worker's thread to be sent. The pairing token
 * store and the unlock test are shared by these threads, while database connections are not. The
 * pairing payload can be given only once start() has found a port and a fingerprint.
 */
#include "lan_server.h"

#include "data/bien_ban_template_repository.h"
#include "data/device_repository.h"
#include "data/errors.h"
#include "data/local_database.h"
#include "lan_endpoints.h"
#include "lan_tls.h"
#include "pairing_token_store.h"
#include "services/bien_ban_service.h"
#include "services/docgen_service.h"
#include "services/record_photo_service.h"

#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QRegularExpression>

namespace velmora
{

namespace
{

// The process-wide T when the composition root installed one, else one made here and
// owned by the server.
template <typename T, typename Make> T* installedOr(std::unique_ptr<T>& own, Make make)
{
    // The installed instance is only borrowed; own stays empty, so the server does not delete it.
    if (T::hasInstance())
        return &T::instance();
    own.reset(make());
    return own.get();
}

} // namespace

// A database connection of its own and the services and routes on it: what answers
// phones on one thread.
struct ServingContext {
    ServingContext(LanServer& owner, const QString& dataDir, const QString& databaseFile,
                   PairingTokenStore& pairingTokens)
        : database(databaseFile), devices(database), photos(dataDir), templates(database, dataDir),
          bienBan(database, templates, QStringLiteral(":")), docGen(database, bienBan),
          endpoints(LanEndpoints::Services{database, devices, pairingTokens, photos, templates,
                                           bienBan, docGen},
                    [&owner] { return owner.isUnlocked(); })
    {
        // The owner outlives every context (its destructor joins their threads), so the
        // signals can be sent from here; receivers on the desktop get them queued.
        endpoints.onSynced = [&owner](const QString& table) { emit owner.syncStored(table); };
        endpoints.onPaired = [&owner](const QString& id) { emit owner.devicePaired(id); };
    }

    // The order of these members matters: each is built from references to ones above it, and they
    // are destroyed in reverse, so endpoints goes first and the database last.
    LocalDatabase database;
    DeviceRepository devices;
    RecordPhotoService photos;
    BienBanTemplateRepository templates;
    BienBanService bienBan;
    DocGenService docGen;
    LanEndpoints endpoints;
};

namespace
{

// A thread with a serving context of its own, for one request that takes time at once.
class Lane
{
public:
    // Returns only once the context has been made on the new thread, which is why make and failure
    // can be captured by reference. An exception must not leave a call run by Qt's event loop, so
    // it is caught there and thrown again here on the caller's thread.
    template <typename Make> explicit Lane(Make make)
    {
        thread_.setObjectName(QStringLiteral("phone link work"));
        thread_.start();
        // Calls invoked on this object run on the thread it lives in; it is the lane's way into
        // its own event loop.
        anchor_ = new QObject();
        anchor_->moveToThread(&thread_);
        std::exception_ptr failure;
        QMetaObject::invokeMethod(
            anchor_,
            [this, &make, &failure] {
                try {
                    context_.reset(make());
                } catch (...) {
                    failure = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (failure) {
            // A constructor that throws gets no destructor call, so the thread has to be ended
            // here; destroying a running QThread aborts the program.
            stop();
            std::rethrow_exception(failure);
        }
    }
    ~Lane() { stop(); }

    // Read and changed on the server's thread only, so it needs no lock.
    bool busy = false;

    // Runs work(context) on the lane's thread.
    template <typename Work> void run(Work work)
    {
        // Called from another thread, this only queues the work and returns at once.
        QMetaObject::invokeMethod(anchor_,
                                  [this, work = std::move(work)]() mutable { work(*context_); });
    }

private:
    // A request being answered is finished first.
    void stop()
    {
        // The blocking call below needs a running event loop to answer it; on a thread that has
        // ended it would wait for ever.
        if (!thread_.isRunning())
            return;
        QObject* anchor = anchor_;
        QMetaObject::invokeMethod(
            anchor,
            [this, anchor] {
                // The context is destroyed on the thread that made and used it, and the anchor on
                // the thread it lives in. Both must happen before quit(), while calls are still
                // being run.
                context_.reset();
                delete anchor;
            },
            Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

    QThread thread_;
    QObject* anchor_ = nullptr;
    std::unique_ptr<ServingContext> context_;
};

} // namespace

// Everything that serves phones, made and used on the server's thread: the listener and
// its connections, and the context that answers quick requests at once. Requests that
// take time go to the lanes, first come first served, and are answered when ready; the
// server's thread goes on reading and answering everyone else meanwhile.
class LanServer::Worker : public QObject, public HttpGuardPolicy
{
public:
    Worker(LanServer& owner, const QString& dataDir, const QString& databaseFile)
        : front(owner, dataDir, databaseFile, *owner.pairingTokens_)
    {
        // Every lane opens the database file for itself but gets the same pairing token store as
        // front. If one lane cannot be made, the exception leaves this constructor and start()
        // reports port 0.
        for (int i = 0; i < longRequestsAtOnce; ++i)
            lanes.push_back(std::make_unique<Lane>([&owner, &dataDir, &databaseFile] {
                return new ServingContext(owner, dataDir, databaseFile, *owner.pairingTokens_);
            }));
    }

    ~Worker() override
    {
        // Connections go before the handlers and stores they call into.
        delete listener;
        // Each lane finishes the request it is on before its thread ends. The answer it then
        // queues for this worker is dropped when the worker is destroyed, as are the jobs still
        // waiting.
        lanes.clear();
    }

    qint64 bodyLimit(const RequestHead& head) const override
    {
        return front.endpoints.bodyLimit(head);
    }
    std::optional<LanResponse> answerFromHead(const RequestHead& head) override
    {
        return front.endpoints.answerFromHead(head);
    }
    bool presentsDevice(const RequestHead& head) override
    {
        return front.endpoints.presentsDevice(head);
    }
    void serve(LanRequest request, bool presentsDevice, Reply reply) override
    {
        // A request without a device token is refused or paired in one lookup: it never
        // takes a lane from a paired phone.
        if (!presentsDevice || !front.endpoints.takesTime(request)) {
            // Answered right here on the server's thread, so no other phone is read until it
            // returns.
            reply(front.endpoints.serve(request));
            return;
        }
        // Shared, because the call on the lane and the call that brings the answer back both hold
        // the job.
        waiting.append(std::make_shared<Job>(Job{std::move(request), std::move(reply)}));
        startWaiting();
    }

    ServingContext front;
    GuardedSslServer* listener = nullptr;

private:
    struct Job {
        LanRequest request;
        Reply reply;
    };

    // Gives the oldest waiting jobs to the free lanes. It runs when a job arrives and again when a
    // lane becomes free; with all lanes busy it changes nothing and the job stays in the queue.
    void startWaiting()
    {
        for (const std::unique_ptr<Lane>& lane : lanes) {
            if (waiting.isEmpty())
                return;
            if (lane->busy)
                continue;
            lane->busy = true;
            Lane* free = lane.get();
            std::shared_ptr<Job> job = waiting.takeFirst();
            free->run([this, free, job](ServingContext& context) {
                LanResponse response = context.endpoints.serve(job->request);
                // Back to the server's thread: the reply belongs to a connection there, and busy
                // and waiting are touched nowhere else.
                QMetaObject::invokeMethod(this, [this, free, job, response = std::move(response)] {
                    // Cleared before startWaiting() so that this same lane can take the next job.
                    free->busy = false;
                    job->reply(response);
                    startWaiting();
                });
            });
        }
    }

    std::vector<std::unique_ptr<Lane>> lanes;
    QList<std::shared_ptr<Job>> waiting;
};

LanServer::LanServer(QObject* parent) : QObject(parent) {}

// Only the path of the database is kept, since every serving context opens its own connection. The
// token and TLS stores are borrowed and must outlive the server.
LanServer::LanServer(QString dataDir, LocalDatabase& database, PairingTokenStore& pairingTokens,
                     LanTlsStore& tls, UnlockTest unlockTest, QObject* parent)
    : QObject(parent), dataDir_(std::move(dataDir)), databaseFile_(database.filePath()),
      pairingTokens_(&pairingTokens), tls_(&tls), isUnlocked_(std::move(unlockTest))
{
}

LanServer::~LanServer()
{
    // Without a thread there was no worker either: the thread is made first and kept until here.
    if (!thread_)
        return;
    // start() makes the worker in a call queued on the server's thread, which may not have
    // run yet when the window closes right after start-up. The worker is looked at and
    // deleted by a call queued behind that one, so a worker made late is deleted too rather
    // than left serving with its lanes' threads running and this object gone.
    auto* anchor = new QObject();
    anchor->moveToThread(thread_);
    QMetaObject::invokeMethod(
        anchor,
        [this, anchor] {
            // Cleared first, since the listener is deleted together with the worker and
            // activeConnections() reads this pointer from other threads.
            listener_ = nullptr;
            delete worker_;
            worker_ = nullptr;
            delete anchor;
        },
        Qt::BlockingQueuedConnection);
    // The thread must have ended before its QThread object may be deleted.
    thread_->quit();
    thread_->wait();
    delete thread_;
}

const QList<LanServer::Route>& LanServer::routeTable()
{
    // Made once, at the first call, and shared by all threads, so it must stay constant. Parts in
    // angle brackets are parameters: a GET of /api/photos/doi_tuong/abc fits the row with
    // doi_tuong as the table and abc as the id.
    static const QList<Route> routes = {
        {"POST", "/api/pair", "_handlePair"},
        {"POST", "/api/sync/<table>", "_handleSync"},
        {"GET", "/api/status", "_handleStatus"},
        {"GET", "/api/docgen/doi-tuong/<recordId>/templates", "_handleDoiTuongTemplates"},
        {"GET", "/api/docgen/doi-tuong/<recordId>/<tplKey>/fields", "_handleDoiTuongFields"},
        {"POST", "/api/docgen/doi-tuong/<recordId>/<tplKey>", "_handleDoiTuongGenerate"},
        {"GET", "/api/photos/<table>", "_handlePhotoList"},
        {"GET", "/api/photos/<table>/<id>", "_handlePhotoGet"},
        {"PUT", "/api/photos/<table>/<id>", "_handlePhotoPut"},
        {"DELETE", "/api/photos/<table>/<id>", "_handlePhotoDelete"},
        {"GET", "/api/bien-ban/manifest", "_handleBienBanManifest"},
        {"GET", "/api/bien-ban/templates/<id>/file", "_handleBienBanTemplateFile"},
        {"GET", "/api/bien-ban/templates", "_handleBienBanTemplates"},
        {"GET", "/api/bien-ban/templates/<id>/placeholders", "_handleBienBanPlaceholders"},
        {"GET", "/api/bien-ban/templates/<id>/flow", "_handleBienBanFlow"},
        {"POST", "/api/bien-ban/templates/placeholders-multi", "_handleBienBanPlaceholdersMulti"},
        {"POST", "/api/bien-ban/templates/upload", "_handleBienBanUpload"},
        {"DELETE", "/api/bien-ban/templates/<id>", "_handleBienBanDeleteTemplate"},
        {"POST", "/api/bien-ban/templates/<id>/move", "_handleBienBanMoveTemplate"},
        {"POST", "/api/bien-ban/templates/<id>/generate", "_handleBienBanGenerate"},
        {"POST", "/api/bien-ban/generate-bulk", "_handleBienBanGenerateBulk"},
        {"GET", "/api/bien-ban/folders", "_handleBienBanFolders"},
        {"POST", "/api/bien-ban/folders", "_handleBienBanCreateFolder"},
        {"POST", "/api/bien-ban/folders/<id>/rename", "_handleBienBanRenameFolder"},
        {"DELETE", "/api/bien-ban/folders/<id>", "_handleBienBanDeleteFolder"},
        {"GET", "/api/bien-ban/search", "_handleBienBanSearch"},
    };
    return routes;
}

void LanServer::setNetworkInterfaces(std::shared_ptr<NetworkInterfaces> interfaces)
{
    // Passing null brings back the system's own interfaces, here and in lanIp().
    interfaces_ = std::move(interfaces);
}

void LanServer::setUnlockTest(UnlockTest test)
{
    const QMutexLocker lock(&unlockMutex_);
    isUnlocked_ = std::move(test);
}

bool LanServer::isUnlocked() const
{
    // The test is copied under the lock and run outside it, so a slow test holds up nobody else,
    // and one that calls setUnlockTest() does not deadlock. The server's thread and the lanes may
    // run it at the same moment.
    UnlockTest test;
    {
        const QMutexLocker lock(&unlockMutex_);
        test = isUnlocked_;
    }
    try {
        return test ? test() : true;
    } catch (...) {
        return false; // a failing test keeps the phone out rather than in
    }
}

int LanServer::activeConnections() const
{
    // Loaded once, so the null check and the call use the same pointer.
    const GuardedSslServer* listener = listener_.load();
    return listener ? listener->activeConnections() : 0;
}

// Fills in only what is not set yet, so a repeated start() keeps the earlier choices. The order
// counts: the data folder may be derived from the database path (/data/app.db gives /data), and a
// TLS store made here needs that folder.
void LanServer::resolveDependencies()
{
    if (databaseFile_.isEmpty()) {
        if (!LocalDatabase::hasInstance())
            throw VelmoraError(QStringLiteral("Chưa có cơ sở dữ liệu cho máy chủ LAN."));
        databaseFile_ = LocalDatabase::instance().filePath();
    }
    if (dataDir_.isEmpty())
        dataDir_ = QFileInfo(databaseFile_).absolutePath();
    if (!pairingTokens_)
        pairingTokens_ = installedOr(ownPairingTokens_, [] { return new PairingTokenStore(); });
    if (!tls_)
        tls_ = installedOr(ownTls_, [this] { return new LanTlsStore(dataDir_); });
    if (!interfaces_)
        interfaces_ = std::make_shared<QtNetworkInterfaces>();
}

// Runs on the server's thread and needs worker_ to exist. Returns the port it listens on, or 0
// when none was free or something threw.
int LanServer::listenOnWorker(const QSslConfiguration& context)
{
    try {
        // Ports are tried upwards, lastPort included, each with a new listener; one that could not
        // listen is deleted before the next try.
        for (int candidate = firstPort; candidate <= lastPort; ++candidate) {
            auto* listener = new GuardedSslServer(limits_, *worker_, worker_);
            listener->setSslConfiguration(context);
            if (listener->listen(QHostAddress::AnyIPv4, quint16(candidate))) {
                // The worker owns the listener and deletes it; listener_ is only a view of it for
                // activeConnections().
                worker_->listener = listener;
                listener_ = listener;
                return candidate;
            }
            delete listener;
        }
        qWarning("Phone link: ports %d-%d are all taken; not listening", firstPort, lastPort);
    } catch (const VelmoraError& error) {
        qWarning("Phone link not started: %s", qUtf8Printable(error.message()));
    } catch (...) {
        qWarning("Phone link not started");
    }
    return 0;
}

// Every failure ends as port 0 in the future, not as an exception. A call while listening gives
// the current port, a call during start-up gives the same future, and a call after a failed
// attempt tries again.
QFuture<int> LanServer::start()
{
    if (port_ != 0)
        return QtFuture::makeReadyFuture(port_.load());
    if (starting_ && !starting_->isFinished())
        return *starting_;
    try {
        resolveDependencies();
        // QPromise can only be moved, while the success step and both failure steps each need it;
        // whichever one runs must finish it, or the caller waits for ever.
        auto promise = std::make_shared<QPromise<int>>();
        QFuture<int> started = promise->future();
        promise->start();
        // The steps below run on this object's thread once the identity is there. An exception in
        // the first step, for instance from securityContext(), also ends in the failure steps.
        tls_->loadOrCreate()
            .then(this,
                  [this, promise](const LanTlsIdentity& identity) {
                      fingerprint_ = identity.fingerprint;
                      const QSslConfiguration context = identity.securityContext();
                      // An earlier attempt that found no port leaves its thread, and perhaps its
                      // worker, behind; both are used again.
                      if (!thread_) {
                          thread_ = new QThread();
                          thread_->setObjectName(QStringLiteral("phone link"));
                          thread_->start();
                      }
                      // The worker and everything it owns are made on the server's thread.
                      auto* anchor = new QObject();
                      // The worker may not exist yet, so a throwaway object carries the call to
                      // the new thread. The lambda holds copies, because this function has
                      // returned by the time it runs.
                      anchor->moveToThread(thread_);
                      QMetaObject::invokeMethod(anchor, [this, anchor, promise, context] {
                          delete anchor;
                          // Stays 0 if anything below throws, so the promise is finished with a
                          // result either way.
                          int port = 0;
                          try {
                              if (!worker_)
                                  worker_ = new Worker(*this, dataDir_, databaseFile_);
                              port = listenOnWorker(context);
                          } catch (const VelmoraError& error) {
                              qWarning("Phone link not started: %s",
                                       qUtf8Printable(error.message()));
                          } catch (...) {
                              qWarning("Phone link not started");
                          }
                          // Set before the result is given, so whoever is woken by the future
                          // already sees the port in port().
                          port_ = port;
                          promise->addResult(port);
                          promise->finish();
                      });
                  })
            .onFailed(this,
                      [promise](const VelmoraError& error) {
                          qWarning("Phone link not started: %s", qUtf8Printable(error.message()));
                          promise->addResult(0);
                          promise->finish();
                      })
            .onFailed(this, [promise] {
                // Reached by exceptions other than VelmoraError; those were turned into a result
                // by the step above.
                qWarning("Phone link not started");
                promise->addResult(0);
                promise->finish();
            });
        starting_ = started;
        return started;
    } catch (const VelmoraError& error) {
        // Catches what resolveDependencies() throws, before any future was stored, so the next
        // call starts afresh.
        qWarning("Phone link not started: %s", qUtf8Printable(error.message()));
    } catch (...) {
        qWarning("Phone link not started");
    }
    return QtFuture::makeReadyFuture(0);
}

// Chooses the address a phone on the same network can most likely reach. The order is: a private
// address on a real interface, another address on a real interface, a private address on a virtual
// one, none. So a public address on en0 wins over a private one on docker0.
std::optional<QString> LanServer::pickLanAddress(const QList<InterfaceAddresses>& interfaces)
{
    // Compared with the start of the lower-case name, so docker covers docker0 and utun covers
    // utun3.
    static const QStringList virtualPrefixes = {
        QStringLiteral("utun"),   QStringLiteral("tun"),  QStringLiteral("tap"),
        QStringLiteral("docker"), QStringLiteral("br-"),  QStringLiteral("bridge"),
        QStringLiteral("vmnet"),  QStringLiteral("veth"), QStringLiteral("vbox"),
        QStringLiteral("awdl"),   QStringLiteral("llw"),  QStringLiteral("lo"),
        QStringLiteral("ap")};
    // Matches second numbers 16 to 31 only; the closing dot keeps 160 from passing as 16.
    static const QRegularExpression private172(QStringLiteral("^172\\.(1[6-9]|2[0-9]|3[01])\\."));
    const auto isPrivate = [](const QString& address) {
        return address.startsWith(QLatin1String("192.168.")) ||
               address.startsWith(QLatin1String("10.")) || private172.match(address).hasMatch();
    };
    std::optional<QString> fallback;
    std::optional<QString> virtualFallback;
    for (const InterfaceAddresses& entry : interfaces) {
        const QString name = entry.name.toLower();
        const bool isVirtual =
            std::any_of(virtualPrefixes.cbegin(), virtualPrefixes.cend(),
                        [&name](const QString& prefix) { return name.startsWith(prefix); });
        for (const QString& address : entry.addresses) {
            // Loopback and self-assigned link-local addresses are left out on every interface,
            // even as a fallback.
            if (address.startsWith(QLatin1String("127.")) ||
                address.startsWith(QLatin1String("169.254.")))
                continue;
            // Returns at once, so among several such addresses the first one listed wins.
            if (!isVirtual && isPrivate(address))
                return address;
            if (!isVirtual && !fallback)
                fallback = address;
            // A virtual interface counts only with a private address; its other addresses are
            // passed over.
            if (isVirtual && !virtualFallback && isPrivate(address))
                virtualFallback = address;
        }
    }
    return fallback ? fallback : virtualFallback;
}

std::optional<QString> LanServer::lanIp() const
{
    // Before start() there may be no interfaces object; a temporary one is used, as a const method
    // cannot store it.
    const std::shared_ptr<NetworkInterfaces> interfaces =
        interfaces_ ? interfaces_ : std::make_shared<QtNetworkInterfaces>();
    return pickLanAddress(interfaces->list());
}

std::optional<QString> LanServer::pairingQrPayload()
{
    const std::optional<QString> address = lanIp();
    // All of this is in place only after a successful start(). The test comes before issue(), so a
    // call that returns nothing issues no token.
    if (!address || port() == 0 || fingerprint_.isEmpty() || !pairingTokens_)
        return std::nullopt;
    const QString token = pairingTokens_->issue();
    const QString server = QStringLiteral("https://%1:%2").arg(*address).arg(port());
    // Written by hand to keep the members in this order, which QJsonObject would sort by name;
    // jsonString adds the quotes and escapes.
    const QByteArray text = "{\"server\":" + jsonString(server) +
                            ",\"fp\":" + jsonString(fingerprint_) +
                            ",\"pairing_token\":" + jsonString(token) + '}';
    return QString::fromUtf8(text);
}

} // namespace velmora
