#pragma once

#include "row.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace velmora
{

class SqliteConnection;
class SqliteStatement;

// The statements behind a phone's sync answer, shared with LocalDatabase: the rows of a
// table changed since a time in the order they are sent, and one row by its _id.
QString changedRowsSql(const QString& table);
QString rowByIdSql(const QString& table);

// The rows of a table changed since a time, read from one snapshot of the database file
// through a read-only connection of its own: they can be gone over twice (once to size an
// answer, once to send it), a stretch at a time, from whichever thread, one thread at a
// time. The file runs in WAL mode, so writers never wait for the snapshot; it ends with
// the object.
class ChangedRowsSnapshot
{
public:
    // Throws DatabaseError when the file cannot be read.
    ChangedRowsSnapshot(const QString& databasePath, const QString& table, const QString& since);
    ~ChangedRowsSnapshot();
    ChangedRowsSnapshot(const ChangedRowsSnapshot&) = delete;
    ChangedRowsSnapshot& operator=(const ChangedRowsSnapshot&) = delete;

    // Hands the next rows to visit until it answers false or the rows run out; false once
    // they have run out.
    bool visitNext(const std::function<bool(Row&&)>& visit);
    // Back to before the first row.
    void rewind();
    // The row with this _id as the snapshot has it, deleted or not.
    std::optional<Row> getRow(const QString& id);

private:
    void start();

    QString table_;
    QString since_;
    std::unique_ptr<SqliteConnection> db_;
    std::unique_ptr<SqliteStatement> select_;
    std::unique_ptr<RowBuilder> builder_;
    int columns_ = 0;
    bool done_ = false;
};

} // namespace velmora
