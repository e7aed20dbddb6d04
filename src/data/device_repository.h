#pragma once

#include "own_table.h"
#include "process_wide.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace velmora
{

class LocalDatabase;

struct DeviceRow {
    QString id;
    QString name;
    QString createdAt;
    std::optional<QString> lastSyncAt; // none until the first sync
};

// Phones paired with the LAN server ("devices"). Only the SHA-256 of a device token
// is stored; deleting a row revokes that phone at once.
class DeviceRepository : public ProcessWide<DeviceRepository>, private OwnTable
{
public:
    static constexpr qint64 expirySeconds = 90LL * 24 * 3600;

    explicit DeviceRepository(LocalDatabase& database);

    QString createDevice(const QString& name, const QString& tokenHash); // returns the new id
    // All five columns of the device with this token hash, or none.
    std::optional<QVariantMap> findByTokenHash(const QString& tokenHash);
    // A device expires 90 days after its last sync (or its pairing when it never
    // synced); exactly 90 days is still valid, unreadable timestamps never expire.
    static bool isExpired(const QVariantMap& row,
                          const QDateTime& now = QDateTime::currentDateTimeUtc());
    void touchLastSync(const QString& id);
    QList<DeviceRow> listDevices(); // newest pairing first
    void deleteDevice(const QString& id);
};

} // namespace velmora
