#pragma once

#include "lan_http.h"

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace velmora
{

class DeviceRepository;
class LocalDatabase;
class ServerRowWriter;
namespace sync_body
{
struct Record;
}

// Two-way sync of one record table with a paired phone in one round trip: stores the
// phone's rows that are strictly newer than the desktop's (the desktop wins ties) and
// answers with every row changed since the phone's last sync, deleted rows included.
class SyncHandler
{
public:
    static constexpr int maxRecords = 5000;
    // Characters of one field of an incoming record; the longest form fields (notes,
    // addresses) stay far below.
    static constexpr qsizetype maxValueChars = 16 * 1024;

    SyncHandler(LocalDatabase& database, DeviceRepository& devices);

    LanResponse handle(const QString& table, const LanRequest& request); // _handleSync

    // The row to store for an incoming phone row, or none when it is unusable: keeps
    // only the table's columns, marks it synced and reads its deletion flag.
    static std::optional<QVariantMap> sanitizeIncoming(const QString& table,
                                                       const QJsonObject& row);
    // Whether incoming updated_at is strictly later than stored: as instants (to the
    // microsecond) when both read as dates and times, else as texts.
    static bool isNewer(const QString& incoming, const QString& stored);

    // Answers up to this size are written whole at once; larger ones as the phone takes
    // them, from a snapshot of the table, so no answer is held in memory whole.
    static constexpr qsizetype wholeAnswerBytes = 1024 * 1024;

private:
    // The answer: the rows changed since lastSyncedAt, then the stored version of each
    // conflict not among them, then the conflicts.
    LanResponse answerChanges(const QString& table, const QString& serverTime,
                              const QString& lastSyncedAt, const QStringList& conflicts,
                              const QSet<QString>& conflictSet);
    // Stores one incoming record unless the desktop's copy is as new (then it is a conflict).
    void storeRecord(const QString& table, const sync_body::Record& record, ServerRowWriter& writer,
                     QStringList& conflicts, QSet<QString>& conflictSet);

    LocalDatabase& database_;
    DeviceRepository& devices_;
};

} // namespace velmora
