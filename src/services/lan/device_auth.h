#pragma once

#include "lan_http.h"

#include <QJsonObject>
#include <QVariantMap>
#include <optional>

namespace velmora
{

class DeviceRepository;

// The paired device behind a request's "Authorization: Bearer <token>" header (the
// scheme word exactly "Bearer"), or none when the header is missing or malformed, no
// device has that token, or the device has expired.
std::optional<QVariantMap> authDevice(DeviceRepository& devices, const LanRequest& request);

// Text of "Thiết bị chưa ghép nối hoặc token không hợp lệ." as a 401 answer.
LanResponse unpairedResponse();

// Reading members of a phone's JSON object: missing or null gives the fallback; any other
// type than the expected one throws, which the server turns into its 500 answer.
QString optionalText(const QJsonObject& object, const QString& key, const QString& fallback = {});

} // namespace velmora
