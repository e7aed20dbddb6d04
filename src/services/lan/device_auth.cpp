/*
 * Finds the paired device behind a LAN request by hashing its bearer token and asking the
 * repository for that hash, and supplies the 401 answer and the optional text reader that go with
 * it.
 */
#include "device_auth.h"

#include "data/device_repository.h"
#include "services/secure_token.h"

#include <stdexcept>

namespace velmora
{

std::optional<QVariantMap> authDevice(DeviceRepository& devices, const LanRequest& request)
{
    const QByteArray header = request.header("authorization");
    if (!header.startsWith("Bearer "))
        return std::nullopt;
    // 7 is the length of "Bearer " with its space. A header with only blanks after it trims to
    // nothing and ends without a lookup.
    const QString token = QString::fromUtf8(header.mid(7)).trimmed();
    if (token.isEmpty())
        return std::nullopt;
    std::optional<QVariantMap> device = devices.findByTokenHash(secure_token::sha256Hex(token));
    if (!device || DeviceRepository::isExpired(*device))
        return std::nullopt;
    return device;
}

LanResponse unpairedResponse()
{
    return errorResponse(401, QStringLiteral("Thiết bị chưa ghép nối hoặc token không hợp lệ."));
}

QString optionalText(const QJsonObject& object, const QString& key, const QString& fallback)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return fallback;
    if (!value.isString())
        throw std::invalid_argument("unexpected JSON type");
    return value.toString();
}

} // namespace velmora
