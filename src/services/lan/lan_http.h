#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>
#include <memory>
#include <optional>

namespace velmora
{

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// One phone request as the handlers see it, independent of the server library.
struct LanRequest {
    QString method; // "GET", "POST", ...
    QString path;   // decoded path, e.g. "/api/photos/doi_tuong/abc"
    QUrlQuery query;
    HttpHeaders headers;
    QByteArray body;

    // First header with this name, compared without regard to case; empty when absent.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
};

// An answer body too large to hold, written as it is produced: its size is known before
// its first byte, so the answer carries a Content-Length like any other.
class ResponseStream
{
public:
    virtual ~ResponseStream() = default;
    virtual qint64 size() const = 0;
    // The next bytes, about maxBytes of them (fewer at the end); empty once all are given.
    // Called from one thread at a time, not always the same one.
    virtual QByteArray next(qint64 maxBytes) = 0;
};

// One answer: status, content type, extra headers and body bytes (or, for a large one,
// the stream that produces them).
struct LanResponse {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    HttpHeaders headers;
    std::shared_ptr<ResponseStream> stream;
};

// The two answer forms every endpoint uses: a JSON object, or {"error": message}.
LanResponse jsonResponse(const QJsonObject& object, int status = 200); // _json
// A JSON text written by hand, for answers whose member order is part of the contract.
LanResponse jsonTextResponse(QByteArray jsonText, int status = 200);
LanResponse errorResponse(int status, const QString& message); // _error
LanResponse textResponse(int status, const QString& text);
LanResponse bytesResponse(QByteArray body, QByteArray contentType);

// JSON text of a single string value, quotes and escapes included.
QByteArray jsonString(const QString& text);
// The same, appended to out: for answers written value by value.
void appendJsonString(QByteArray& out, QStringView text);
// The same for text already in UTF-8.
void appendJsonUtf8(QByteArray& out, QByteArrayView utf8);
// How many bytes appendJsonUtf8 writes for this text.
qsizetype jsonUtf8Size(QByteArrayView utf8);

// The body as a JSON object: an empty body gives an empty object; a body in the declared
// character set (UTF-8 when none) holding a JSON object gives it; anything else none.
std::optional<QJsonObject> decodeBody(const LanRequest& request); // _decodeBody

// Status line reason phrases for the codes the server answers with.
QByteArray reasonPhrase(int status);

} // namespace velmora
