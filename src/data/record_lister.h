#pragma once

#include "row.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <vector>

namespace velmora
{

class SqliteConnection;

class SqliteStatement;

// The header of a prepared statement's result; and the current result row's cells added
// to builder, each as SQLite holds it.
QSharedPointer<const RowHeader> resultHeader(SqliteStatement& select);
void addResultCells(SqliteStatement& select, int columns, RowBuilder& builder);

// Reads a result row by row, handing each to visit and keeping none: for work that sums
// over more rows than it needs to hold. Rows of one result share one header.
void visitRows(SqliteConnection& db, const QString& sql, const QVariantList& params,
               const std::function<void(Row&&)>& visit);
// Reads a result into rows that share one header: the one way the store turns a
// SELECT into records, whichever connection runs it.
QList<Row> readRows(SqliteConnection& db, const QString& sql, const QVariantList& params);
// The live records of a record table in storage order, every column included.
QList<Row> listLiveRows(SqliteConnection& db, const QString& table);

// What a listing off the UI thread brings back: the rows, or the error's text.
struct RecordListing {
    std::shared_ptr<const QList<Row>> rows;
    QString error;
};

// Lists a table's live records on the thread pool through a read-only connection of its
// own to the database file: a ward's 100 000 residents take most of a second to read,
// which the window must not wait for. The file runs in WAL mode, so the reader sees
// every committed write without blocking the writer. Never throws; a failure comes back
// as the listing's error.
QFuture<RecordListing> listLiveRowsInBackground(const QString& databasePath, const QString& table);
// Reads the named columns of a table's live records, handing them row by row to visit
// on the thread pool (through a read-only connection of its own) and keeping none: a
// count over 100 000 residents then holds no listing. Gives the failure's text, empty
// when none.
QFuture<QString> visitLiveColumnsInBackground(const QString& databasePath, const QString& table,
                                              const QStringList& columns,
                                              std::function<void(Row&&)> visit);
// The same with the table cut into as many stretches of rowids as there are visitors,
// read at once on the pool: visitors[i] sees the rows of stretch i in storage order, and
// every row of stretch i comes before those of stretch i + 1. For one large table, it
// keeps both cores busy.
QFuture<QString> visitLiveColumnsInParts(const QString& databasePath, const QString& table,
                                         const QStringList& columns,
                                         std::vector<std::function<void(Row&&)>> visitors);

} // namespace velmora
