#pragma once

#include "activity_log_repository.h"
#include "process_wide.h"
#include "row.h"
#include "sqlite.h"

#include <QString>
#include <QVariantMap>
#include <optional>

namespace velmora
{

// Owner of "velmora.db": opens it on first use (WAL journal), creates the record
// tables when the file is new, and offers the record operations every screen and the
// phone sync use. Every insert, update and soft delete is written to the activity log.
// Runs on the UI thread only; statements are short and never span threads.
class LocalDatabase : public ProcessWide<LocalDatabase>
{
public:
    static constexpr int schemaVersion = 1;

    explicit LocalDatabase(QString filePath);
    LocalDatabase(const LocalDatabase&) = delete;
    LocalDatabase& operator=(const LocalDatabase&) = delete;

    // The open connection; opens the file on first use. Throws DatabaseError with the
    // file's path when it cannot be opened or is not a database; never overwrites it.
    SqliteConnection& database();
    QString filePath() const { return filePath_; }

    // Whether any connection of this process may change its file. Off while a damaged file
    // waits for the user's decision: every connection, the phone server's included, turns
    // read-only on its next use, and a write fails with SQLite's read-only error.
    static void setWritesAllowed(bool allowed);
    static bool writesAllowed();

    // A data folder its owner made read-only, or one on a read-only disk: it is opened as it
    // stands, for reading only, and nothing of this process writes to it. The owner's own
    // write bit counts even where the system would let the write through (an administrator's
    // account), because taking it away is how the owner says the folder must not change.
    static bool isReadOnlyFolder(const QString& dataDir);
    static void setFolderReadOnly(bool readOnly);
    static bool folderReadOnly();

    // Current UTC time, e.g. "2024-05-01T08:30:00.123456Z".
    static QString nowIso();

    QString insertRow(const QString& table, const QVariantMap& values);
    void updateRow(const QString& table, const QString& id, const QVariantMap& values);
    void softDeleteRow(const QString& table, const QString& id);
    std::optional<Row> getRow(const QString& table, const QString& id);
    QList<Row> listRows(const QString& table);
    QList<Row> listRowsWhere(const QString& table, const QString& column, const QString& value);
    // Every row, soft-deleted ones included, whose updated_at is after since as text,
    // oldest change first: what a phone has not seen yet.
    QList<Row> listRowsChangedSince(const QString& table, const QString& since);
    // Writes a phone's row as it came: replaces any row with the same _id, adds no
    // timestamps or flags and logs nothing.
    void upsertFromServer(const QString& table, const QVariantMap& row);
    // The same with the columns given once for a batch of rows.
    void upsertFromServer(const QString& table, const QStringList& columns,
                          const QVariantList& values);
    // The stored row's updated_at (soft-deleted rows included; none for a null value reads
    // as the empty text), or none when no row has this _id.
    std::optional<QString> storedUpdatedAt(const QString& table, const QString& id);

    // Runs work inside one transaction (committed when it returns, rolled back when it
    // throws), for batches such as imports.
    template <typename Work> void inTransaction(Work&& work)
    {
        SqliteTransaction transaction(database());
        work();
        transaction.commit();
    }

    ActivityLogRepository& activityLog() { return activityLog_; }

private:
    void open();
    void applyWritePolicy();
    QList<Row> query(const QString& sql, const QVariantList& params);
    void logActivity(ActivityAction action, const QString& table, const QVariantMap& row);

    QString filePath_;
    SqliteConnection connection_;
    int appliedWritePolicy_ = -1;
    ActivityLogRepository activityLog_;
};

} // namespace velmora
