// A paired phone's sync request: its JSON body stored into a real database file. One
// database serves every run; the table is emptied after each so no run sees another's rows.

#include "data/device_repository.h"
#include "data/errors.h"
#include "data/local_database.h"
#include "data/sqlite.h"
#include "services/lan/sync_handler.h"
#include "services/secure_token.h"

#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace
{

const QString table = QStringLiteral("nk_thuong_tru");

struct Store {
    Store()
        : database(dir.filePath(QStringLiteral("velmora.db"))), devices(database),
          handler(database, devices), token(velmora::secure_token::generateUrlSafeToken(32))
    {
        // Durability is not under test: without a sync to disk per commit, runs are many
        // times faster.
        database.database().exec(QStringLiteral("PRAGMA synchronous = OFF"));
        devices.createDevice(QStringLiteral("Máy thử"), velmora::secure_token::sha256Hex(token));
    }
    QTemporaryDir dir;
    velmora::LocalDatabase database;
    velmora::DeviceRepository devices;
    velmora::SyncHandler handler;
    QString token;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Store store;
    velmora::LanRequest request;
    request.method = QStringLiteral("POST");
    request.path = QStringLiteral("/api/sync/") + table;
    request.headers = {{"authorization", "Bearer " + store.token.toUtf8()},
                       {"content-type", "application/json"}};
    request.body = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        store.handler.handle(table, request);
    } catch (const velmora::VelmoraError&) {
    } catch (const std::invalid_argument&) {
        // A member of the wrong JSON type: the server answers 500 for it, as intended.
    }
    store.database.database().exec(QStringLiteral("DELETE FROM ") +
                                   velmora::quoteIdentifier(table));
    return 0;
}
