#pragma once

#include "data/row.h"
#include "lan_http.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace velmora
{

// A sync request's body made ready for the store: every incoming record already cleaned
// into the row that would be written, so storing is one lookup and one upsert per record.
namespace sync_body
{

struct Record {
    enum Status {
        Skipped,   // not an object, no usable _id or updated_at: ignored silently
        Malformed, // a member of the wrong JSON type: the request fails when it is reached
        Usable,
    };
    Status status = Skipped;
    QString id;
    QString updatedAt;
    Row row; // Usable: every column of the table, in table order
};

struct Batch {
    // An answer given before anything is stored: 400 or 413 with its message; 0 when none.
    int refusal = 0;
    QString refusalText;
    QString lastSyncedAt;
    bool lastSyncedAtMalformed = false; // a present last_synced_at that is not text
    QList<Record> records;
};

// Reads the body in one pass straight from its UTF-8 bytes, checking sizes as it goes.
// Gives none for anything it leaves to the general reader (another character set, a body
// that is not plain strict JSON, duplicate members, nested values inside a record), so
// that both read every body alike.
std::optional<Batch> readFast(const QString& table, const LanRequest& request);

// The general reader: from the body decoded as a JSON object.
Batch fromJson(const QString& table, const QJsonObject& body);

// A JSON number a double holds as an exact whole number (below 9e15 either way) is stored
// as an integer; none for any other, which is stored as a real.
std::optional<qint64> exactInteger(double number);

} // namespace sync_body
} // namespace velmora
