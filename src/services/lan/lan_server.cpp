#include "lan_server.h"

#include "data/bien_ban_template_repository.h"
#include "data/device_repository.h"
#include "data/errors.h"
#include "data/local_database.h"
#include "device_auth.h"
#include "document_handlers.h"
#include "lan_tls.h"
#include "pairing_token_store.h"
#include "services/bien_ban_service.h"
#include "services/docgen_service.h"
#include "services/record_photo_service.h"
#include "services/secure_token.h"
#include "sync_handler.h"

#include <QAbstractHttpServer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerRouter>
#include <QHttpServerRouterRule>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>

namespace velmora
{

namespace
{

const QString lockedText =
    QStringLiteral("Máy tính đang khoá — hãy đăng nhập app trên máy tính rồi thử lại.");
const QString internalErrorText = QStringLiteral("Lỗi máy chủ nội bộ.");
const QString invalidBodyText = QStringLiteral("Dữ liệu gửi lên không hợp lệ.");
const QString photoTooLargeText = QStringLiteral("Ảnh quá lớn (tối đa 8MB).");
const QString bodyTooLargeText = QStringLiteral("Dữ liệu gửi lên quá lớn.");

LanResponse lockedResponse()
{
    return errorResponse(503, lockedText);
}

LanResponse notFoundResponse()
{
    return textResponse(404, QStringLiteral("Route not found"));
}

QString methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return QStringLiteral("GET");
    case QHttpServerRequest::Method::Put:
        return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete:
        return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Post:
        return QStringLiteral("POST");
    case QHttpServerRequest::Method::Head:
        return QStringLiteral("HEAD");
    case QHttpServerRequest::Method::Options:
        return QStringLiteral("OPTIONS");
    case QHttpServerRequest::Method::Patch:
        return QStringLiteral("PATCH");
    default:
        return QStringLiteral("OTHER");
    }
}

QHttpServerRequest::Method methodFlag(const QString& method)
{
    if (method == QLatin1String("GET"))
        return QHttpServerRequest::Method::Get;
    if (method == QLatin1String("PUT"))
        return QHttpServerRequest::Method::Put;
    if (method == QLatin1String("DELETE"))
        return QHttpServerRequest::Method::Delete;
    return QHttpServerRequest::Method::Post;
}

// "/api/photos/<table>/<id>" as an anchored expression with one group per parameter.
QRegularExpression routeExpression(const QString& path)
{
    static const QRegularExpression parameter(QStringLiteral("<[^>]+>"));
    QString pattern = QRegularExpression::escape(path);
    // escape() turned "<name>" into "\<name\>"; undo it before substituting.
    pattern.replace(QStringLiteral("\\<"), QStringLiteral("<"));
    pattern.replace(QStringLiteral("\\>"), QStringLiteral(">"));
    pattern.replace(parameter, QStringLiteral("([^/]+)"));
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
}

const QList<QRegularExpression>& routeExpressions()
{
    static const QList<QRegularExpression> expressions = [] {
        QList<QRegularExpression> list;
        for (const LanServer::Route& route : LanServer::routeTable())
            list.append(routeExpression(route.path));
        return list;
    }();
    return expressions;
}

QByteArray photoInfoJson(const PhotoInfo& info)
{
    return "{\"id\":" + jsonString(info.id) + ",\"ext\":" + jsonString(info.ext) +
           ",\"token\":" + jsonString(info.token) + '}';
}

// The process-wide T when the composition root installed one, else one made here and
// owned by the server.
template <typename T, typename Make> T* installedOr(std::unique_ptr<T>& own, Make make)
{
    if (T::hasInstance())
        return &T::instance();
    own.reset(make());
    return own.get();
}

} // namespace

// Qt's HTTP machinery with our stage before routing: the unlock guard, then our router,
// then the plain-text 404. Responses are written here and nowhere else.
class LanHttpServer : public QAbstractHttpServer
{
public:
    explicit LanHttpServer(LanServer& owner) : QAbstractHttpServer(&owner), owner_(owner)
    {
        const QList<LanServer::Route>& routes = LanServer::routeTable();
        for (int index = 0; index < routes.size(); ++index)
            addRoute(index, routes.at(index));
    }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        if (!owner_.isUnlocked()) {
            write(request, socket, lockedResponse());
            return true;
        }
        return router_.handleRequest(request, socket);
    }

    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        write(request, socket, notFoundResponse());
    }

private:
    void addRoute(int index, const LanServer::Route& route)
    {
        static const QRegularExpression parameter(QStringLiteral("<[^>]+>"));
        QString pattern = route.path;
        const qsizetype parameters = pattern.count(parameter);
        pattern.replace(parameter, QStringLiteral("<arg>"));
        auto rule = std::make_unique<QHttpServerRouterRule>(
            QLatin1Char('^') + pattern + QLatin1Char('$'), methodFlag(route.method),
            [this, index](const QRegularExpressionMatch& match, const QHttpServerRequest& request,
                          QTcpSocket* socket) {
                QStringList args;
                for (int group = 1; group <= match.lastCapturedIndex(); ++group)
                    args.append(match.captured(group));
                write(request, socket, owner_.runHandler(index, toLanRequest(request), args));
            });
        // The view type only tells the router how many one-segment parameters there are.
        if (parameters == 0)
            router_.addRule<void (*)()>(std::move(rule));
        else if (parameters == 1)
            router_.addRule<void (*)(QString)>(std::move(rule));
        else
            router_.addRule<void (*)(QString, QString)>(std::move(rule));
    }

    static LanRequest toLanRequest(const QHttpServerRequest& request)
    {
        LanRequest lan;
        lan.method = methodName(request.method());
        lan.path = request.url().path();
        lan.query = request.query();
        lan.headers = request.headers();
        lan.body = request.body();
        return lan;
    }

    void write(const QHttpServerRequest& request, QTcpSocket* socket, const LanResponse& response)
    {
        QHttpServerResponder responder = makeResponder(request, socket);
        responder.writeStatusLine(QHttpServerResponder::StatusCode(response.status));
        if (!response.contentType.isEmpty())
            responder.writeHeader(QByteArrayLiteral("content-type"), response.contentType);
        for (const auto& [name, value] : response.headers)
            responder.writeHeader(name, value);
        responder.writeHeader(QByteArrayLiteral("content-length"),
                              QByteArray::number(response.body.size()));
        responder.writeBody(response.body);
    }

    LanServer& owner_;
    QHttpServerRouter router_;
};

LanServer::LanServer(QObject* parent) : QObject(parent) {}

LanServer::LanServer(QString dataDir, LocalDatabase& database, DeviceRepository& devices,
                     PairingTokenStore& pairingTokens, LanTlsStore& tls, RecordPhotoService& photos,
                     UnlockTest unlockTest, QObject* parent)
    : QObject(parent), dataDir_(std::move(dataDir)), database_(&database), devices_(&devices),
      pairingTokens_(&pairingTokens), tls_(&tls), photos_(&photos),
      isUnlocked_(std::move(unlockTest))
{
}

LanServer::~LanServer()
{
    // Connections go before the handlers and stores they call into.
    delete http_;
}

const QList<LanServer::Route>& LanServer::routeTable()
{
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
    interfaces_ = std::move(interfaces);
}

void LanServer::setDocumentServices(BienBanTemplateRepository& templates, BienBanService& bienBan,
                                    DocGenService& docGen)
{
    templates_ = &templates;
    bienBan_ = &bienBan;
    docGen_ = &docGen;
}

int LanServer::activeConnections() const
{
    return listener_ ? listener_->activeConnections() : 0;
}

void LanServer::resolveDependencies()
{
    if (!database_) {
        if (!LocalDatabase::hasInstance() || !DeviceRepository::hasInstance())
            throw VelmoraError(QStringLiteral("Chưa có cơ sở dữ liệu cho máy chủ LAN."));
        database_ = &LocalDatabase::instance();
        devices_ = &DeviceRepository::instance();
    }
    if (dataDir_.isEmpty())
        dataDir_ = QFileInfo(database_->filePath()).absolutePath();
    if (!pairingTokens_)
        pairingTokens_ = installedOr(ownPairingTokens_, [] { return new PairingTokenStore(); });
    if (!tls_)
        tls_ = installedOr(ownTls_, [this] { return new LanTlsStore(dataDir_); });
    if (!photos_)
        photos_ = installedOr(ownPhotos_, [this] { return new RecordPhotoService(dataDir_); });
    if (!bienBan_) {
        if (BienBanTemplateRepository::hasInstance() && BienBanService::hasInstance() &&
            DocGenService::hasInstance()) {
            templates_ = &BienBanTemplateRepository::instance();
            bienBan_ = &BienBanService::instance();
            docGen_ = &DocGenService::instance();
        } else {
            ownTemplates_ = std::make_unique<BienBanTemplateRepository>(*database_, dataDir_);
            ownBienBan_ =
                std::make_unique<BienBanService>(*database_, *ownTemplates_, QStringLiteral(":"));
            ownDocGen_ = std::make_unique<DocGenService>(*database_, *ownBienBan_);
            templates_ = ownTemplates_.get();
            bienBan_ = ownBienBan_.get();
            docGen_ = ownDocGen_.get();
        }
    }
    if (!interfaces_)
        interfaces_ = std::make_shared<QtNetworkInterfaces>();
}

void LanServer::buildHandlers()
{
    if (!handlers_.isEmpty())
        return;
    sync_ = std::make_unique<SyncHandler>(*database_, *devices_);
    if (!bienBan_)
        resolveDependencies();
    documents_ = std::make_unique<DocumentHandlers>(
        [this](const LanRequest& request) { return requireDevice(request); }, *bienBan_, *docGen_,
        templates_);
    DocumentHandlers& d = *documents_;
    // In the order of routeTable().
    handlers_ = {
        [this](const LanRequest& r, const QStringList&) { return handlePair(r); },
        [this](const LanRequest& r, const QStringList& a) { return sync_->handle(a[0], r); },
        [this](const LanRequest& r, const QStringList&) { return handleStatus(r); },
        [&d](const LanRequest& r, const QStringList& a) { return d.doiTuongTemplates(r, a[0]); },
        [&d](const LanRequest& r, const QStringList& a) { return d.doiTuongFields(r, a[0], a[1]); },
        [&d](const LanRequest& r, const QStringList& a) {
            return d.doiTuongGenerate(r, a[0], a[1]);
        },
        [this](const LanRequest& r, const QStringList& a) { return handlePhotoList(r, a[0]); },
        [this](const LanRequest& r, const QStringList& a) { return handlePhotoGet(r, a[0], a[1]); },
        [this](const LanRequest& r, const QStringList& a) { return handlePhotoPut(r, a[0], a[1]); },
        [this](const LanRequest& r, const QStringList& a) {
            return handlePhotoDelete(r, a[0], a[1]);
        },
        [&d](const LanRequest& r, const QStringList&) { return d.bienBanManifest(r); },
        [&d](const LanRequest& r, const QStringList& a) { return d.bienBanTemplateFile(r, a[0]); },
        [&d](const LanRequest& r, const QStringList&) { return d.bienBanTemplates(r); },
        [&d](const LanRequest& r, const QStringList& a) { return d.bienBanPlaceholders(r, a[0]); },
        [&d](const LanRequest& r, const QStringList& a) { return d.bienBanFlow(r, a[0]); },
        [&d](const LanRequest& r, const QStringList&) { return d.bienBanPlaceholdersMulti(r); },
        [&d](const LanRequest& r, const QStringList&) { return d.bienBanUpload(r); },
        [&d](const LanRequest& r, const QStringList& a) {
            return d.bienBanDeleteTemplate(r, a[0]);
        },
        [&d](const LanRequest& r, const QStringList& a) { return d.bienBanMoveTemplate(r, a[0]); },
        [&d](const LanRequest& r, const QStringList& a) { return d.bienBanGenerate(r, a[0]); },
        [&d](const LanRequest& r, const QStringList&) { return d.bienBanGenerateBulk(r); },
        [&d](const LanRequest& r, const QStringList&) { return d.bienBanFolders(r); },
        [&d](const LanRequest& r, const QStringList&) { return d.bienBanCreateFolder(r); },
        [&d](const LanRequest& r, const QStringList& a) { return d.bienBanRenameFolder(r, a[0]); },
        [&d](const LanRequest& r, const QStringList& a) { return d.bienBanDeleteFolder(r, a[0]); },
        [&d](const LanRequest& r, const QStringList&) { return d.bienBanSearch(r); },
    };
    Q_ASSERT(handlers_.size() == routeTable().size());
}

QFuture<int> LanServer::start()
{
    if (port_ != 0)
        return QtFuture::makeReadyFuture(port_);
    if (starting_ && !starting_->isFinished())
        return *starting_;
    try {
        resolveDependencies();
        buildHandlers();
        if (!http_)
            http_ = new LanHttpServer(*this);
        QFuture<int> started =
            tls_->loadOrCreate()
                .then(this,
                      [this](const LanTlsIdentity& identity) {
                          fingerprint_ = identity.fingerprint;
                          const QSslConfiguration context = identity.securityContext();
                          for (int candidate = firstPort; candidate <= lastPort; ++candidate) {
                              auto* listener = new GuardedSslServer(limits_, *this);
                              listener->setSslConfiguration(context);
                              if (listener->listen(QHostAddress::AnyIPv4, quint16(candidate))) {
                                  http_->bind(listener);
                                  listener_ = listener;
                                  port_ = candidate;
                                  return candidate;
                              }
                              delete listener;
                          }
                          qWarning("Phone link: ports %d-%d are all taken; not listening",
                                   firstPort, lastPort);
                          return 0;
                      })
                .onFailed(this,
                          [](const VelmoraError& error) {
                              qWarning("Phone link not started: %s",
                                       qUtf8Printable(error.message()));
                              return 0;
                          })
                .onFailed(this, [] {
                    qWarning("Phone link not started");
                    return 0;
                });
        starting_ = started;
        return started;
    } catch (const VelmoraError& error) {
        qWarning("Phone link not started: %s", qUtf8Printable(error.message()));
    } catch (...) {
        qWarning("Phone link not started");
    }
    return QtFuture::makeReadyFuture(0);
}

int LanServer::matchRoute(const QString& method, const QString& path, QStringList* args) const
{
    const QList<Route>& routes = routeTable();
    const QList<QRegularExpression>& expressions = routeExpressions();
    for (int index = 0; index < routes.size(); ++index) {
        if (routes.at(index).method != method)
            continue;
        const QRegularExpressionMatch match = expressions.at(index).match(path);
        if (!match.hasMatch())
            continue;
        if (args) {
            args->clear();
            for (int group = 1; group <= match.lastCapturedIndex(); ++group)
                args->append(match.captured(group));
        }
        return index;
    }
    return -1;
}

LanResponse LanServer::runHandler(int routeIndex, const LanRequest& request,
                                  const QStringList& args)
{
    try {
        if (handlers_.isEmpty())
            buildHandlers();
        return handlers_.at(routeIndex)(request, args);
    } catch (const std::exception& error) {
        qWarning("Phone request %s %s failed: %s", qUtf8Printable(request.method),
                 qUtf8Printable(request.path), error.what());
    } catch (...) {
        qWarning("Phone request %s %s failed", qUtf8Printable(request.method),
                 qUtf8Printable(request.path));
    }
    return errorResponse(500, internalErrorText);
}

bool LanServer::isUnlocked() const
{
    try {
        return isUnlocked_ ? isUnlocked_() : true;
    } catch (...) {
        return false; // a failing test keeps the phone out rather than in
    }
}

LanResponse LanServer::serve(const LanRequest& request)
{
    if (!isUnlocked())
        return lockedResponse();
    QStringList args;
    const int index = matchRoute(request.method, request.path, &args);
    if (index < 0)
        return notFoundResponse();
    return runHandler(index, request, args);
}

qint64 LanServer::bodyLimit(const RequestHead& head) const
{
    const int index = matchRoute(QString::fromLatin1(head.method), head.path, nullptr);
    if (index < 0)
        return smallBodyLimit;
    const QString& handler = routeTable().at(index).handler;
    if (handler == QLatin1String("_handlePhotoPut"))
        return photoBodyLimit;
    if (handler == QLatin1String("_handleSync"))
        return syncBodyLimit;
    if (handler == QLatin1String("_handleBienBanUpload") ||
        handler == QLatin1String("_handleBienBanGenerate") ||
        handler == QLatin1String("_handleBienBanGenerateBulk") ||
        handler == QLatin1String("_handleDoiTuongGenerate"))
        return documentBodyLimit;
    return smallBodyLimit;
}

LanResponse LanServer::refuseOversized(const RequestHead& head)
{
    if (!isUnlocked())
        return lockedResponse();
    QStringList args;
    const int index = matchRoute(QString::fromLatin1(head.method), head.path, &args);
    // The photo upload answers from its headers alone (device, table, id, extension,
    // then size), so the phone learns the real reason without sending the body.
    if (index >= 0 && routeTable().at(index).handler == QLatin1String("_handlePhotoPut")) {
        LanRequest request;
        request.method = QString::fromLatin1(head.method);
        request.path = head.path;
        request.headers = head.headers;
        return runHandler(index, request, args);
    }
    return errorResponse(413, bodyTooLargeText);
}

std::optional<QVariantMap> LanServer::authDevice(const LanRequest& request)
{
    return velmora::authDevice(*devices_, request);
}

std::optional<LanResponse> LanServer::requireDevice(const LanRequest& request)
{
    if (!authDevice(request))
        return unpairedResponse();
    return std::nullopt;
}

LanResponse LanServer::handlePair(const LanRequest& request)
{
    const std::optional<QJsonObject> body = decodeBody(request);
    if (!body)
        return errorResponse(400, invalidBodyText);
    const QString token = optionalText(*body, QStringLiteral("pairing_token")).trimmed();
    QString name = optionalText(*body, QStringLiteral("device_name")).trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Thiết bị di động");
    if (token.isEmpty() || !pairingTokens_->consume(token))
        return errorResponse(400, QStringLiteral("Mã ghép nối không hợp lệ hoặc đã hết hạn."));
    const QString deviceToken = secure_token::generateUrlSafeToken(32);
    const QString id = devices_->createDevice(name, secure_token::sha256Hex(deviceToken));
    return jsonTextResponse("{\"device_id\":" + jsonString(id) +
                            ",\"device_token\":" + jsonString(deviceToken) + '}');
}

LanResponse LanServer::handleStatus(const LanRequest& request)
{
    const std::optional<QVariantMap> device = authDevice(request);
    if (!device)
        return unpairedResponse();
    return jsonResponse(QJsonObject{
        {QStringLiteral("device_name"), device->value(QStringLiteral("name")).toString()}});
}

std::optional<LanResponse> LanServer::photoGate(const LanRequest& request, const QString& table,
                                                const QString* id)
{
    if (std::optional<LanResponse> refused = requireDevice(request))
        return refused;
    if (table != QLatin1String("doi_tuong") && table != QLatin1String("nt_tenants"))
        return errorResponse(404, QStringLiteral("Bảng không có ảnh."));
    if (id && !RecordPhotoService::photoIdPattern().match(*id).hasMatch())
        return errorResponse(400, QStringLiteral("Mã hồ sơ không hợp lệ."));
    return std::nullopt;
}

LanResponse LanServer::handlePhotoList(const LanRequest& request, const QString& table)
{
    if (std::optional<LanResponse> refused = photoGate(request, table, nullptr))
        return *refused;
    const QMap<QString, PhotoInfo> infos = photos_->listInfos(table);
    QByteArray text = "{\"photos\":[";
    bool first = true;
    for (const PhotoInfo& info : infos) {
        if (!first)
            text += ',';
        first = false;
        text += photoInfoJson(info);
    }
    text += "]}";
    return jsonTextResponse(std::move(text));
}

LanResponse LanServer::handlePhotoGet(const LanRequest& request, const QString& table,
                                      const QString& id)
{
    if (std::optional<LanResponse> refused = photoGate(request, table, &id))
        return *refused;
    const std::optional<PhotoInfo> info = photos_->info(table, id);
    const std::optional<QString> path = photos_->find(table, id);
    if (!info || !path)
        return errorResponse(404, QStringLiteral("Không có ảnh."));
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("Không đọc được ảnh %1.").arg(*path));
    LanResponse response = bytesResponse(file.readAll(), "application/octet-stream");
    response.headers = {{"x-photo-ext", info->ext.toUtf8()},
                        {"x-photo-token", info->token.toUtf8()}};
    return response;
}

LanResponse LanServer::handlePhotoPut(const LanRequest& request, const QString& table,
                                      const QString& id)
{
    if (std::optional<LanResponse> refused = photoGate(request, table, &id))
        return *refused;
    const QString ext = QString::fromUtf8(request.header("x-photo-ext")).toLower();
    if (!RecordPhotoService::isAllowedExt(ext))
        return errorResponse(400, QStringLiteral("Định dạng ảnh không hỗ trợ."));
    bool numeric = false;
    const qint64 declared = request.header("content-length").trimmed().toLongLong(&numeric);
    if ((numeric && declared > photoBodyLimit) || request.body.size() > photoBodyLimit)
        return errorResponse(413, photoTooLargeText);
    if (request.body.isEmpty())
        return errorResponse(400, QStringLiteral("Ảnh rỗng."));
    photos_->save(table, id, request.body, ext);
    const std::optional<PhotoInfo> info = photos_->info(table, id);
    if (!info)
        throw IoError(QStringLiteral("Không ghi được ảnh."));
    return jsonResponse(QJsonObject{{QStringLiteral("token"), info->token}});
}

LanResponse LanServer::handlePhotoDelete(const LanRequest& request, const QString& table,
                                         const QString& id)
{
    if (std::optional<LanResponse> refused = photoGate(request, table, &id))
        return *refused;
    photos_->deletePhoto(table, id);
    return jsonResponse(QJsonObject{{QStringLiteral("ok"), true}});
}

std::optional<QString> LanServer::pickLanAddress(const QList<InterfaceAddresses>& interfaces)
{
    static const QStringList virtualPrefixes = {
        QStringLiteral("utun"),   QStringLiteral("tun"),  QStringLiteral("tap"),
        QStringLiteral("docker"), QStringLiteral("br-"),  QStringLiteral("bridge"),
        QStringLiteral("vmnet"),  QStringLiteral("veth"), QStringLiteral("vbox"),
        QStringLiteral("awdl"),   QStringLiteral("llw"),  QStringLiteral("lo"),
        QStringLiteral("ap")};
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
            if (address.startsWith(QLatin1String("127.")) ||
                address.startsWith(QLatin1String("169.254.")))
                continue;
            if (!isVirtual && isPrivate(address))
                return address;
            if (!isVirtual && !fallback)
                fallback = address;
            if (isVirtual && !virtualFallback && isPrivate(address))
                virtualFallback = address;
        }
    }
    return fallback ? fallback : virtualFallback;
}

std::optional<QString> LanServer::lanIp() const
{
    const std::shared_ptr<NetworkInterfaces> interfaces =
        interfaces_ ? interfaces_ : std::make_shared<QtNetworkInterfaces>();
    return pickLanAddress(interfaces->list());
}

std::optional<QString> LanServer::pairingQrPayload()
{
    const std::optional<QString> address = lanIp();
    if (!address || port_ == 0 || fingerprint_.isEmpty() || !pairingTokens_)
        return std::nullopt;
    const QString token = pairingTokens_->issue();
    const QString server = QStringLiteral("https://%1:%2").arg(*address).arg(port_);
    const QByteArray text = "{\"server\":" + jsonString(server) +
                            ",\"fp\":" + jsonString(fingerprint_) +
                            ",\"pairing_token\":" + jsonString(token) + '}';
    return QString::fromUtf8(text);
}

} // namespace velmora
