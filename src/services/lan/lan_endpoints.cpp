/*
 * Turns a phone's HTTP request into an answer: the method and path are matched against the route
 * table, and the index found there picks the handler to run. A request can be settled twice, first
 * by answerFromHead() on its headers alone and then by serve() once the body is there; both use
 * the same matching and the same handlers. Handlers check the lock nowhere, so those two entry
 * points do it before running one. Device checks sit with the handlers instead, in a wrapper for
 * document routes and in photoGate() for photos. Pairing spends a one-time token and creates the
 * device that later requests authenticate as.
 */
#include "lan_endpoints.h"

#include "data/bien_ban_template_repository.h"
#include "data/device_repository.h"
#include "data/errors.h"
#include "data/local_database.h"
#include "device_auth.h"
#include "document_handlers.h"
#include "pairing_token_store.h"
#include "services/bien_ban_service.h"
#include "services/docgen_service.h"
#include "services/record_photo_service.h"
#include "services/secure_token.h"
#include "sync_handler.h"

#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>

namespace velmora
{

namespace
{

const QString lockedText =
    QStringLiteral("Máy tính đang khoá — hãy đăng nhập app trên máy tính rồi thử lại.");
const QString internalErrorText = QStringLiteral("Lỗi máy chủ nội bộ.");
const QString invalidBodyText = QStringLiteral("Dữ liệu gửi lên không hợp lệ.");
// The size in this text is only words: photoBodyLimit is what gets compared, so the two must be
// changed together.
const QString photoTooLargeText = QStringLiteral("Ảnh quá lớn (tối đa 8MB).");
const QString bodyTooLargeText = QStringLiteral("Dữ liệu gửi lên quá lớn.");

LanResponse lockedResponse()
{
    return errorResponse(503, lockedText);
}

// Answers in plain text, unlike the other refusals here, which go through errorResponse().
LanResponse notFoundResponse()
{
    return textResponse(404, QStringLiteral("Route not found"));
}

// "/api/photos/<table>/<id>" as an anchored expression with one group per parameter.
QRegularExpression routeExpression(const QString& path)
{
    // Matches one parameter with its angle brackets. It is applied after escaping, so any
    // backslashes added inside a name are swallowed along with it.
    static const QRegularExpression parameter(QStringLiteral("<[^>]+>"));
    QString pattern = QRegularExpression::escape(path);
    // escape() turned "<name>" into "\<name\>"; undo it before substituting.
    pattern.replace(QStringLiteral("\\<"), QStringLiteral("<"));
    pattern.replace(QStringLiteral("\\>"), QStringLiteral(">"));
    // For the photo path above, this leaves the literal parts escaped and two groups, each taking
    // one or more characters but no slash. A parameter is therefore never empty and never spans
    // two path segments.
    pattern.replace(parameter, QStringLiteral("([^/]+)"));
    // Anchoring makes the whole path count: "/api/photos/a/b/c" does not match a two-parameter
    // route.
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
}

// One expression per route, at the same position as in routeTable(), which is what lets
// matchRoute() use a single index for both. They are compiled on the first call and kept, so later
// changes to the table would not be seen.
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

// The literals hold no quotes around the values, so jsonString() has to supply them as well as any
// escaping.
QByteArray photoInfoJson(const PhotoInfo& info)
{
    return "{\"id\":" + jsonString(info.id) + ",\"ext\":" + jsonString(info.ext) +
           ",\"token\":" + jsonString(info.token) + '}';
}

} // namespace

// Only the addresses of the services are kept, so they must outlive this object. The handlers are
// built last because they need those pointers, and they capture this, which ties them to the
// object's present address.
LanEndpoints::LanEndpoints(const Services& services, UnlockTest unlockTest)
    : database_(&services.database), devices_(&services.devices),
      pairingTokens_(&services.pairingTokens), photos_(&services.photos),
      templates_(&services.templates), bienBan_(&services.bienBan), docGen_(&services.docGen),
      isUnlocked_(std::move(unlockTest))
{
    buildHandlers();
}

LanEndpoints::~LanEndpoints() = default;

// Without a test the desktop counts as unlocked.
bool LanEndpoints::isUnlocked() const
{
    try {
        return isUnlocked_ ? isUnlocked_() : true;
    } catch (...) {
        return false; // a failing test keeps the phone out rather than in
    }
}

// The device is checked here only to decide whether onSynced is called; the sync handler gives the
// answer in both cases. An unknown device gets its answer without the desktop being told of a
// sync.
LanResponse LanEndpoints::handleSync(const LanRequest& request, const QString& table)
{
    // Rows may be stored even when the answer is an error (a batch that failed half-way
    // keeps what came before the failure), so the desktop hears of every attempt.
    struct Notify {
        LanEndpoints& self;
        const QString& table;
        // Runs after the answer has been computed and also when handle() throws. onSynced must not
        // throw, since an exception leaving a destructor ends the program.
        ~Notify()
        {
            if (self.onSynced)
                self.onSynced(table);
        }
    };
    if (!authDevice(request))
        return sync_->handle(table, request);
    Notify notify{*this, table};
    return sync_->handle(table, request);
}

void LanEndpoints::buildHandlers()
{
    // A second build would replace documents_ while the existing handlers still hold a reference
    // to the old object.
    if (!handlers_.isEmpty())
        return;
    sync_ = std::make_unique<SyncHandler>(*database_, *devices_);
    documents_ = std::make_unique<DocumentHandlers>(*bienBan_, *docGen_, templates_);
    DocumentHandlers& d = *documents_;
    // The document routes answer paired devices only; the check comes before anything else.
    const auto paired = [this](Handler handler) -> Handler {
        return [this, handler = std::move(handler)](const LanRequest& r, const QStringList& a) {
            if (std::optional<LanResponse> refused = requireDevice(r))
                return *refused;
            return handler(r, a);
        };
    };
    // In the order of routeTable().
    handlers_ = {
        [this](const LanRequest& r, const QStringList&) { return handlePair(r); },
        [this](const LanRequest& r, const QStringList& a) { return handleSync(r, a[0]); },
        [this](const LanRequest& r, const QStringList&) { return handleStatus(r); },
        paired([&d](const LanRequest&, const QStringList& a) { return d.doiTuongTemplates(a[0]); }),
        paired(
            [&d](const LanRequest&, const QStringList& a) { return d.doiTuongFields(a[0], a[1]); }),
        paired([&d](const LanRequest& r, const QStringList& a) {
            return d.doiTuongGenerate(r, a[0], a[1]);
        }),
        [this](const LanRequest& r, const QStringList& a) { return handlePhotoList(r, a[0]); },
        [this](const LanRequest& r, const QStringList& a) { return handlePhotoGet(r, a[0], a[1]); },
        [this](const LanRequest& r, const QStringList& a) { return handlePhotoPut(r, a[0], a[1]); },
        [this](const LanRequest& r, const QStringList& a) {
            return handlePhotoDelete(r, a[0], a[1]);
        },
        paired([&d](const LanRequest&, const QStringList&) { return d.bienBanManifest(); }),
        paired(
            [&d](const LanRequest&, const QStringList& a) { return d.bienBanTemplateFile(a[0]); }),
        paired([&d](const LanRequest&, const QStringList&) { return d.bienBanTemplates(); }),
        paired(
            [&d](const LanRequest&, const QStringList& a) { return d.bienBanPlaceholders(a[0]); }),
        paired([&d](const LanRequest&, const QStringList& a) { return d.bienBanFlow(a[0]); }),
        paired([&d](const LanRequest& r, const QStringList&) {
            return d.bienBanPlaceholdersMulti(r);
        }),
        paired([&d](const LanRequest& r, const QStringList&) { return d.bienBanUpload(r); }),
        paired([&d](const LanRequest&, const QStringList& a) {
            return d.bienBanDeleteTemplate(a[0]);
        }),
        paired([&d](const LanRequest& r, const QStringList& a) {
            return d.bienBanMoveTemplate(r, a[0]);
        }),
        paired(
            [&d](const LanRequest& r, const QStringList& a) { return d.bienBanGenerate(r, a[0]); }),
        paired([&d](const LanRequest& r, const QStringList&) { return d.bienBanGenerateBulk(r); }),
        paired([&d](const LanRequest&, const QStringList&) { return d.bienBanFolders(); }),
        paired([&d](const LanRequest& r, const QStringList&) { return d.bienBanCreateFolder(r); }),
        paired([&d](const LanRequest& r, const QStringList& a) {
            return d.bienBanRenameFolder(r, a[0]);
        }),
        paired(
            [&d](const LanRequest&, const QStringList& a) { return d.bienBanDeleteFolder(a[0]); }),
        paired([&d](const LanRequest& r, const QStringList&) { return d.bienBanSearch(r); }),
    };
    // Compares only the counts, and only in builds with assertions on. Two handlers swapped in the
    // list would pass, so a new route must go in at the same position in both lists. A handler
    // reading a[1] also needs a path with two parameters.
    Q_ASSERT(handlers_.size() == routeTable().size());
}

// Returns the position of the first route whose method and whole path match, or -1. Where two
// patterns fit the same path, the earlier one in the table wins. args may be null when only the
// route matters, and is left untouched when nothing matches.
int LanEndpoints::matchRoute(const QString& method, const QString& path, QStringList* args) const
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
            // Group 0 is the whole match, so parameters start at 1: "/api/photos/doi_tuong/x7"
            // gives args "doi_tuong" and "x7".
            for (int group = 1; group <= match.lastCapturedIndex(); ++group)
                args->append(match.captured(group));
        }
        return index;
    }
    return -1;
}

// The one place where handler exceptions stop. Details go to the log, while the phone gets a
// general 500, so handlers may throw, as the photo ones do when a file cannot be read or written.
LanResponse LanEndpoints::runHandler(int routeIndex, const LanRequest& request,
                                     const QStringList& args)
{
    try {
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

LanResponse LanEndpoints::serve(const LanRequest& request)
{
    // Tested again although answerFromHead() does the same, because the desktop can be locked
    // while the body is still arriving.
    if (!isUnlocked())
        return lockedResponse();
    QStringList args;
    const int index = matchRoute(request.method, request.path, &args);
    if (index < 0)
        return notFoundResponse();
    return runHandler(index, request, args);
}

// True for any matched route except pairing and status. An unmatched path gives false, as its 404
// needs no handler.
bool LanEndpoints::takesTime(const LanRequest& request) const
{
    const int index = matchRoute(request.method, request.path, nullptr);
    if (index < 0)
        return false;
    const QString& handler = routeTable().at(index).handler;
    return handler != QLatin1String("_handlePair") && handler != QLatin1String("_handleStatus");
}

bool LanEndpoints::presentsDevice(const RequestHead& head)
{
    // Method, path and body stay empty here, so the device check has to manage with the headers
    // alone.
    LanRequest headOnly;
    headOnly.headers = head.headers;
    return authDevice(headOnly).has_value();
}

// Handler names are compared as text with those in routeTable(). A route whose name is not listed
// here, a renamed one included, falls back to smallBodyLimit, as does a path that matches no
// route.
qint64 LanEndpoints::bodyLimit(const RequestHead& head) const
{
    const int index = matchRoute(QString::fromLatin1(head.method), head.path, nullptr);
    if (index < 0)
        return smallBodyLimit;
    const QString& handler = routeTable().at(index).handler;
    if (handler == QLatin1String("_handlePair"))
        return pairBodyLimit;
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

// Gives an answer when the body need not be read, or none to let it be read. An unknown path with
// a body within the limit gets none here and receives its 404 from serve().
std::optional<LanResponse> LanEndpoints::answerFromHead(const RequestHead& head)
{
    if (!isUnlocked())
        return lockedResponse();
    QStringList args;
    const int index = matchRoute(QString::fromLatin1(head.method), head.path, &args);
    // A body of exactly the limit is still accepted; one byte more is oversized.
    const bool oversized = head.contentLength > bodyLimit(head);
    if (index < 0)
        return oversized ? std::optional(errorResponse(413, bodyTooLargeText)) : std::nullopt;
    const QString& handler = routeTable().at(index).handler;
    // Carries the headers but an empty body. A handler run on it must refuse before it acts on the
    // body, because whatever it returns is sent as the final answer.
    LanRequest headOnly;
    headOnly.method = QString::fromLatin1(head.method);
    headOnly.path = head.path;
    headOnly.headers = head.headers;
    // A body is only read for a known device: any other gets the handler's own answer to
    // its headers, which checks the device before it looks at a body.
    if (head.contentLength > 0 && handler != QLatin1String("_handlePair") && !authDevice(headOnly))
        return runHandler(index, headOnly, args);
    if (!oversized)
        return std::nullopt;
    // The photo upload answers from its headers alone (device, table, id, extension,
    // then size), so the phone learns the real reason without sending the body.
    if (handler == QLatin1String("_handlePhotoPut"))
        return runHandler(index, headOnly, args);
    return errorResponse(413, bodyTooLargeText);
}

std::optional<QVariantMap> LanEndpoints::authDevice(const LanRequest& request)
{
    return velmora::authDevice(*devices_, request);
}

std::optional<LanResponse> LanEndpoints::requireDevice(const LanRequest& request)
{
    if (!authDevice(request))
        return unpairedResponse();
    return std::nullopt;
}

// Trades a pairing token for a device token. The body is decoded before the token is touched, so a
// malformed request does not use it up.
LanResponse LanEndpoints::handlePair(const LanRequest& request)
{
    const std::optional<QJsonObject> body = decodeBody(request);
    if (!body)
        return errorResponse(400, invalidBodyText);
    const QString token = optionalText(*body, QStringLiteral("pairing_token")).trimmed();
    QString name = optionalText(*body, QStringLiteral("device_name")).trimmed();
    // Checked after trimming, so a name made only of spaces gets the default too.
    if (name.isEmpty())
        name = QStringLiteral("Thiết bị di động");
    // An empty token is refused without asking the store. Once consume() succeeds, the steps below
    // are not undone if one fails.
    if (token.isEmpty() || !pairingTokens_->consume(token))
        return errorResponse(400, QStringLiteral("Mã ghép nối không hợp lệ hoặc đã hết hạn."));
    // Only the SHA-256 of the token goes to the device repository. The token itself leaves in this
    // one answer, so a phone that loses it has to pair again.
    const QString deviceToken = secure_token::generateUrlSafeToken(32);
    const QString id = devices_->createDevice(name, secure_token::sha256Hex(deviceToken));
    if (onPaired)
        onPaired(id);
    return jsonTextResponse("{\"device_id\":" + jsonString(id) +
                            ",\"device_token\":" + jsonString(deviceToken) + '}');
}

LanResponse LanEndpoints::handleStatus(const LanRequest& request)
{
    const std::optional<QVariantMap> device = authDevice(request);
    if (!device)
        return unpairedResponse();
    return jsonResponse(QJsonObject{
        {QStringLiteral("device_name"), device->value(QStringLiteral("name")).toString()}});
}

// Shared entry check of the photo handlers, returning a refusal or none. The device comes first,
// so an unpaired phone learns nothing about tables or ids. id is null for the list route, which
// has none.
std::optional<LanResponse> LanEndpoints::photoGate(const LanRequest& request, const QString& table,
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

LanResponse LanEndpoints::handlePhotoList(const LanRequest& request, const QString& table)
{
    if (std::optional<LanResponse> refused = photoGate(request, table, nullptr))
        return *refused;
    // A QMap is walked in key order, so the list comes out in a stable order; with no photos the
    // answer is {"photos":[]}.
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

LanResponse LanEndpoints::handlePhotoGet(const LanRequest& request, const QString& table,
                                         const QString& id)
{
    if (std::optional<LanResponse> refused = photoGate(request, table, &id))
        return *refused;
    // Two separate lookups, and both must succeed: a photo that is gone by the second one gives a
    // 404.
    const std::optional<PhotoInfo> info = photos_->info(table, id);
    const std::optional<QString> path = photos_->find(table, id);
    if (!info || !path)
        return errorResponse(404, QStringLiteral("Không có ảnh."));
    QFile file(*path);
    // The path was found but the file cannot be opened, so this is a server error: runHandler()
    // logs it and answers 500.
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("Không đọc được ảnh %1.").arg(*path));
    LanResponse response = bytesResponse(file.readAll(), "application/octet-stream");
    response.headers = {{"x-photo-ext", info->ext.toUtf8()},
                        {"x-photo-token", info->token.toUtf8()}};
    return response;
}

// Also run by answerFromHead() without a body, so the order matters: device, table, id, extension
// and declared size are judged from path and headers before the body is looked at.
LanResponse LanEndpoints::handlePhotoPut(const LanRequest& request, const QString& table,
                                         const QString& id)
{
    if (std::optional<LanResponse> refused = photoGate(request, table, &id))
        return *refused;
    const QString ext = QString::fromUtf8(request.header("x-photo-ext")).toLower();
    if (!RecordPhotoService::isAllowedExt(ext))
        return errorResponse(400, QStringLiteral("Định dạng ảnh không hỗ trợ."));
    bool numeric = false;
    const qint64 declared = request.header("content-length").trimmed().toLongLong(&numeric);
    // The declared size catches an upload whose body was never read, where body.size() is 0. The
    // actual size covers a missing or non-numeric content-length.
    if ((numeric && declared > photoBodyLimit) || request.body.size() > photoBodyLimit)
        return errorResponse(413, photoTooLargeText);
    // Keeps a request without a body from reaching save().
    if (request.body.isEmpty())
        return errorResponse(400, QStringLiteral("Ảnh rỗng."));
    photos_->save(table, id, request.body, ext);
    // Read back after saving, because the answer carries the token of the stored photo. If nothing
    // is found, the upload counts as failed and ends as a 500.
    const std::optional<PhotoInfo> info = photos_->info(table, id);
    if (!info)
        throw IoError(QStringLiteral("Không ghi được ảnh."));
    return jsonResponse(QJsonObject{{QStringLiteral("token"), info->token}});
}

LanResponse LanEndpoints::handlePhotoDelete(const LanRequest& request, const QString& table,
                                            const QString& id)
{
    if (std::optional<LanResponse> refused = photoGate(request, table, &id))
        return *refused;
    // Whether a photo existed is not checked: unless the call throws, the phone gets ok, so
    // repeating a delete is not reported as an error here.
    photos_->deletePhoto(table, id);
    return jsonResponse(QJsonObject{{QStringLiteral("ok"), true}});
}

} // namespace velmora
