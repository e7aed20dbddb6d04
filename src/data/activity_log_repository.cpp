/*
 * Appends rows to the history table by two routes: record changes through the repository, backup
 * and restore events through a free function that needs only the database. Both end in
 * insertEntry(), which gives the row a random id and the current local time, and both use the same
 * CREATE statement, so the table has one shape whichever route runs first.
 */
#include "activity_log_repository.h"

#include "local_database.h"
#include "safety_net_log.h"
#include "timestamps.h"

#include <QUuid>

namespace velmora
{

QString activityActionName(ActivityAction action)
{
    switch (action) {
    case ActivityAction::them:
        return QStringLiteral("them");
    case ActivityAction::sua:
        return QStringLiteral("sua");
    case ActivityAction::xoa:
        return QStringLiteral("xoa");
    }
    // Reached only by a value outside the enum. Leaving out a default label lets compilers warn
    // when a new action has no case.
    return QString();
}

namespace
{

const QString createLogTable = QStringLiteral("CREATE TABLE IF NOT EXISTS lich_su_thao_tac ("
                                              "_id TEXT PRIMARY KEY, "
                                              "hanh_dong TEXT NOT NULL, "
                                              "bang TEXT, "
                                              "mo_ta TEXT NOT NULL, "
                                              "thoi_gian TEXT NOT NULL)");

void insertEntry(SqliteConnection& db, const QString& action, const QString& table,
                 const QString& description)
{
    SqliteStatement insert = db.prepare(
        QStringLiteral("INSERT INTO lich_su_thao_tac (_id, hanh_dong, bang, mo_ta, thoi_gian) "
                       "VALUES (?, ?, ?, ?, ?)"));
    insert.bindAll({QUuid::createUuid().toString(QUuid::WithoutBraces), action, table,
                    description, timestamps::localIso(timestamps::Clock::now())});
    insert.run();
}

} // namespace

ActivityLogRepository::ActivityLogRepository(LocalDatabase& database)
    : OwnTable(database, {createLogTable})
{
}

void ActivityLogRepository::log(ActivityAction action, const QString& table,
                                const QString& description)
{
    insertEntry(db(), activityActionName(action), table, description);
}

void ensureActivityLogTable(LocalDatabase& database)
{
    database.database().exec(createLogTable);
}

// Makes the table first, because no ActivityLogRepository need exist yet; IF NOT EXISTS makes
// repeating it harmless. Any action but saoLuu is stored as khoi_phuc, and bang may stay without a
// value since it has no NOT NULL.
void logSafetyNetAction(LocalDatabase& database, SafetyNetAction action,
                        const QString& description)
{
    ensureActivityLogTable(database);
    insertEntry(database.database(),
                action == SafetyNetAction::saoLuu ? QStringLiteral("sao_luu")
                                                  : QStringLiteral("khoi_phuc"),
                {}, description);
}

} // namespace velmora
