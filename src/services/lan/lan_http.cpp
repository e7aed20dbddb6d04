/*
 * Builds the answers the endpoints send and reads the JSON bodies phones post. Each answer builder
 * fills a LanResponse whose whole body is held in memory, with no stream. JSON strings can also be
 * escaped by hand, for texts written piece by piece: jsonString and appendJsonString both end in
 * appendJsonUtf8, and jsonUtf8Size counts its output without producing it. The functions keep no
 * state between calls.
 */
#include "lan_http.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QUtf8StringView>

namespace velmora
{

namespace
{
const QByteArray jsonType = QByteArrayLiteral("application/json");
} // namespace

QByteArray LanRequest::header(QByteArrayView name) const
{
    // A header sent with an empty value looks the same here as one not sent; hasHeader tells the
    // two apart.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool LanRequest::hasHeader(QByteArrayView name) const
{
    for (const auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

LanResponse jsonResponse(const QJsonObject& object, int status)
{
    return LanResponse{
        status, jsonType, QJsonDocument(object).toJson(QJsonDocument::Compact), {}, {}};
}

LanResponse jsonTextResponse(QByteArray jsonText, int status)
{
    return LanResponse{status, jsonType, std::move(jsonText), {}, {}};
}

LanResponse errorResponse(int status, const QString& message)
{
    return jsonResponse(QJsonObject{{QStringLiteral("error"), message}}, status);
}

LanResponse textResponse(int status, const QString& text)
{
    return LanResponse{
        status, QByteArrayLiteral("text/plain; charset=utf-8"), text.toUtf8(), {}, {}};
}

LanResponse bytesResponse(QByteArray body, QByteArray contentType)
{
    return LanResponse{200, std::move(contentType), std::move(body), {}, {}};
}

void appendJsonString(QByteArray& out, QStringView text)
{
    appendJsonUtf8(out, text.toUtf8());
}

void appendJsonUtf8(QByteArray& out, QByteArrayView utf8)
{
    // Bytes that need no escape are copied in runs: plainFrom marks the first byte not yet
    // written. For a"b the quote at index 1 first writes the run a, then \", and plainFrom becomes
    // 2, so b goes out with the final run.
    static constexpr char hex[] = "0123456789abcdef";
    out.append('"');
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        // Read as unsigned, so the bytes of multi-byte UTF-8 characters (0x80 and up) count as
        // plain; as negative chars they would fall under the control character test.
        const auto c = static_cast<unsigned char>(utf8.at(i));
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(utf8.constData() + plainFrom, i - plainFrom);
        plainFrom = i + 1;
        switch (c) {
        case '"':
            out.append("\\\"", 2);
            break;
        case '\\':
            out.append("\\\\", 2);
            break;
        case '\n':
            out.append("\\n", 2);
            break;
        case '\r':
            out.append("\\r", 2);
            break;
        case '\t':
            out.append("\\t", 2);
            break;
        default: {
            const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf]};
            out.append(escaped, sizeof escaped);
        }
        }
    }
    // The run after the last escape, or the whole text when nothing needed one.
    out.append(utf8.constData() + plainFrom, utf8.size() - plainFrom);
    out.append('"');
}

qsizetype jsonUtf8Size(QByteArrayView utf8)
{
    // Starts from the two quotes and the unescaped length: a"b gives 2 + 3 + 1 = 6. The cases must
    // match those in appendJsonUtf8, so a new short escape there needs the same change here.
    qsizetype size = 2 + utf8.size();
    for (const char byte : utf8) {
        const auto c = static_cast<unsigned char>(byte);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        // Two bytes for the short escapes, six for \u00XX (one byte is already counted).
        size += (c == '"' || c == '\\' || c == '\n' || c == '\r' || c == '\t') ? 1 : 5;
    }
    return size;
}

QByteArray jsonString(const QString& text)
{
    QByteArray out;
    appendJsonString(out, text);
    return out;
}

std::optional<QJsonObject> decodeBody(const LanRequest& request)
{
    // Comes before the character set is looked at, so an empty body passes whatever its content
    // type says.
    if (request.body.isEmpty())
        return QJsonObject();
    QByteArray charset = "UTF-8";
    const QByteArray contentType = request.header("content-type");
    // Parameters are matched without regard to case and the value may be quoted: charset="utf-8"
    // loses its first 8 characters, then its quotes. If the parameter is repeated, the last one
    // counts.
    for (QByteArray part : contentType.split(';')) {
        part = part.trimmed();
        if (part.toLower().startsWith("charset=")) {
            charset = part.mid(8).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
        }
    }
    QByteArray utf8;
    if (charset.compare("utf-8", Qt::CaseInsensitive) == 0 ||
        charset.compare("utf8", Qt::CaseInsensitive) == 0) {
        // The common case: the bytes are already what the JSON reader wants, once checked.
        if (!QUtf8StringView(request.body).isValidUtf8())
            return std::nullopt;
        utf8 = request.body;
    } else {
        QStringDecoder decoder(charset.constData());
        if (!decoder.isValid())
            return std::nullopt;
        const QString text = decoder.decode(request.body);
        // Without this check malformed bytes would reach the JSON reader as replacement
        // characters.
        if (decoder.hasError())
            return std::nullopt;
        utf8 = text.toUtf8();
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    // Valid JSON that is not an object, such as an array, is refused too.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        // A status not listed above still gets a well-formed status line, but needs a case of its
        // own to get its usual phrase.
        return "Status";
    }
}

} // namespace velmora
