/*
 * Keeps the paired phones in a table of their own and decides when a pairing has run out. A row
 * starts in createDevice without a sync time, is found again by its token hash, and gets a fresh
 * time from touchLastSync, which moves its expiry forward. isExpired works purely on the map that
 * findByTokenHash returns, so expiry is a separate check for the caller: the lookup also returns
 * devices that have expired.
 */
#include "device_repository.h"

#include "local_database.h"
#include "timestamps.h"

#include <QUuid>

namespace velmora
{

// last_sync_at is the one column besides name that may be null; null means the phone has not
// synced yet.
DeviceRepository::DeviceRepository(LocalDatabase& database)
    : OwnTable(database, {QStringLiteral("CREATE TABLE IF NOT EXISTS devices ("
                                         "id TEXT PRIMARY KEY, "
                                         "name TEXT, "
                                         "token_hash TEXT NOT NULL, "
                                         "created_at TEXT NOT NULL, "
                                         "last_sync_at TEXT)")})
{
}

QString DeviceRepository::createDevice(const QString& name, const QString& tokenHash)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    SqliteStatement insert = db().prepare(
        QStringLiteral("INSERT INTO devices (id, name, token_hash, created_at, last_sync_at) "
                       "VALUES (?, ?, ?, ?, NULL)"));
    insert.bindAll({id, name, tokenHash, LocalDatabase::nowIso()});
    insert.run();
    return id;
}

// The map is keyed by column name, which is how isExpired finds its two timestamps.
std::optional<QVariantMap> DeviceRepository::findByTokenHash(const QString& tokenHash)
{
    SqliteStatement select = db().prepare(
        QStringLiteral("SELECT id, name, token_hash, created_at, last_sync_at FROM devices "
                       "WHERE token_hash = ? LIMIT 1"));
    select.bind(1, tokenHash);
    if (!select.step())
        return std::nullopt;
    QVariantMap row;
    for (int i = 0; i < select.columnCount(); ++i)
        row.insert(select.columnName(i), select.column(i));
    return row;
}

bool DeviceRepository::isExpired(const QVariantMap& row, const QDateTime& now)
{
    // A null last_sync_at turns into an empty string here; when no time can be parsed from it, the
    // pairing time counts instead.
    std::optional<QDateTime> since =
        timestamps::parseIso(row.value(QStringLiteral("last_sync_at")).toString());
    if (!since)
        since = timestamps::parseIso(row.value(QStringLiteral("created_at")).toString());
    if (!since)
        return false;
    // Both sides are 64-bit milliseconds: 90 days are 7,776,000,000 ms, more than a 32-bit integer
    // holds. A time that lies after now gives a negative difference and so counts as not expired.
    return since->toUTC().msecsTo(now.toUTC()) > expirySeconds * 1000;
}

// An id that matches no row changes nothing and raises no SQL error.
void DeviceRepository::touchLastSync(const QString& id)
{
    SqliteStatement update =
        db().prepare(QStringLiteral("UPDATE devices SET last_sync_at = ? WHERE id = ?"));
    update.bindAll({LocalDatabase::nowIso(), id});
    update.run();
}

QList<DeviceRow> DeviceRepository::listDevices()
{
    SqliteStatement select = db().prepare(QStringLiteral(
        "SELECT id, name, created_at, last_sync_at FROM devices ORDER BY created_at DESC"));
    QList<DeviceRow> devices;
    while (select.step()) {
        DeviceRow device{select.columnText(0), select.columnText(1), select.columnText(2),
                         std::nullopt};
        // Tested apart from the text so that a null stays "none" rather than becoming an empty
        // string.
        if (!select.column(3).isNull())
            device.lastSyncAt = select.columnText(3);
        devices.append(device);
    }
    return devices;
}

void DeviceRepository::deleteDevice(const QString& id)
{
    SqliteStatement remove = db().prepare(QStringLiteral("DELETE FROM devices WHERE id = ?"));
    remove.bind(1, id);
    remove.run();
}

} // namespace velmora
