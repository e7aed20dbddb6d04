/*
 * Reads rows from SQLite, either on the caller's connection or on the thread pool with a
 * connection opened for that one read. Each path ends in the same loop, which binds, steps and
 * hands over one row at a time; the list functions merely collect what it hands over. On the
 * caller's connection a failure is thrown, while the background reads return it as text in their
 * future. The read in parts divides a table by rowid and runs that loop once for each stretch.
 */
#include "record_lister.h"

#include "errors.h"
#include "sqlite.h"

#include <QtConcurrent/QtConcurrentRun>
#include <limits>

namespace velmora
{

QSharedPointer<const RowHeader> resultHeader(SqliteStatement& select)
{
    const int count = select.columnCount();
    QStringList names;
    names.reserve(count);
    for (int i = 0; i < count; ++i)
        names.append(select.columnName(i));
    return QSharedPointer<const RowHeader>::create(names);
}

// Needs a statement whose last step gave a row. The type is asked for each cell, not once for the
// column, because SQLite lets one column hold an integer in one row and text in the next. Null
// cells are added too, so later values stay under their own column names.
void addResultCells(SqliteStatement& select, int columns, RowBuilder& builder)
{
    for (int i = 0; i < columns; ++i) {
        switch (select.columnType(i)) {
        case SqliteStatement::Integer:
            builder.addInteger(select.columnInt64(i));
            break;
        case SqliteStatement::Real:
            builder.addReal(select.columnDouble(i));
            break;
        case SqliteStatement::Blob:
            builder.addBlob(select.columnBlob(i));
            break;
        case SqliteStatement::Null:
            builder.addNull();
            break;
        case SqliteStatement::Text:
            builder.addText(select.columnUtf8(i));
            break;
        }
    }
}

// The callback runs on the calling thread between two steps, while the statement is still open; if
// it throws, the reading stops there. With no matching rows it is not called at all.
void visitRows(SqliteConnection& db, const QString& sql, const QVariantList& params,
               const std::function<void(Row&&)>& visit)
{
    SqliteStatement select = db.prepare(sql);
    select.bindAll(params);
    const int count = select.columnCount();
    RowBuilder builder(resultHeader(select));
    while (select.step()) {
        addResultCells(select, count, builder);
        visit(builder.takeRow());
    }
}

QList<Row> readRows(SqliteConnection& db, const QString& sql, const QVariantList& params)
{
    QList<Row> rows;
    visitRows(db, sql, params, [&rows](Row&& row) { rows.append(std::move(row)); });
    return rows;
}

QList<Row> listLiveRows(SqliteConnection& db, const QString& table)
{
    // A table name cannot be a bound parameter, so it goes into the text as a quoted identifier. A
    // row whose is_deleted is null is left out as well, since comparing null with 0 is not true in
    // SQL.
    return readRows(db,
                    QStringLiteral("SELECT * FROM %1 WHERE is_deleted = 0 ORDER BY rowid")
                        .arg(quoteIdentifier(table)),
                    {});
}

namespace
{

// Runs work on the thread pool with a read-only connection of its own to the file; gives
// the failure's text, empty when none.
QString readOnFreshConnection(const QString& databasePath,
                              const std::function<void(SqliteConnection&)>& work)
{
    // Exceptions stop here and become text. Rows handed over before a failure stay handed over, so
    // a visitor's results count as complete only when the text is empty.
    try {
        SqliteConnection db;
        // Never creates the file: a missing database is an error, not a new empty one.
        db.open(databasePath, /*create=*/false);
        db.exec(QStringLiteral("PRAGMA query_only = ON"));
        // Waits up to five seconds for another connection's lock instead of failing at once.
        db.exec(QStringLiteral("PRAGMA busy_timeout = 5000"));
        work(db);
    } catch (const VelmoraError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

QFuture<RecordListing> readInBackground(const QString& databasePath, const QString& sql)
{
    // Path and SQL are copied because the caller may have returned before this runs. The rows are
    // set only after the whole read succeeds, so a failed listing carries no partial list.
    return QtConcurrent::run([databasePath, sql] {
        RecordListing listing;
        listing.error = readOnFreshConnection(databasePath, [&](SqliteConnection& db) {
            listing.rows = std::make_shared<const QList<Row>>(readRows(db, sql, {}));
        });
        return listing;
    });
}

// The condition is placed straight after "= 0" and is not quoted, so it must be SQL text that
// starts with a space and AND. An empty column list gives a statement that SQLite rejects.
QString liveColumnsSql(const QString& table, const QStringList& columns,
                       const QString& condition = QString())
{
    QStringList quoted;
    for (const QString& column : columns)
        quoted.append(quoteIdentifier(column));
    return QStringLiteral("SELECT %1 FROM %2 WHERE is_deleted = 0%3 ORDER BY rowid")
        .arg(quoted.join(QStringLiteral(", ")), quoteIdentifier(table), condition);
}

} // namespace

QFuture<RecordListing> listLiveRowsInBackground(const QString& databasePath, const QString& table)
{
    return readInBackground(databasePath,
                            QStringLiteral("SELECT * FROM %1 WHERE is_deleted = 0 ORDER BY rowid")
                                .arg(quoteIdentifier(table)));
}

QFuture<QString> visitLiveColumnsInBackground(const QString& databasePath, const QString& table,
                                              const QStringList& columns,
                                              std::function<void(Row&&)> visit)
{
    // The visitor is called on a pool thread, so whatever it refers to must live until the future
    // finishes.
    return QtConcurrent::run([databasePath, sql = liveColumnsSql(table, columns),
                              visit = std::move(visit)] {
        return readOnFreshConnection(databasePath,
                                     [&](SqliteConnection& db) { visitRows(db, sql, {}, visit); });
    });
}

// Visitor i receives stretch i, in rowid order, from one thread; different visitors may run at the
// same moment, so state they share needs its own locking. At least one visitor is required, as the
// first stretch is always read.
QFuture<QString> visitLiveColumnsInParts(const QString& databasePath, const QString& table,
                                         const QStringList& columns,
                                         std::vector<std::function<void(Row&&)>> visitors)
{
    const QString sql =
        liveColumnsSql(table, columns, QStringLiteral(" AND rowid BETWEEN ? AND ?"));
    // Soft-deleted rows count towards the span. That only affects how evenly the stretches fill,
    // because the reading statement filters them out again.
    const QString spanSql =
        QStringLiteral("SELECT min(rowid), max(rowid) FROM %1").arg(quoteIdentifier(table));
    return QtConcurrent::run([databasePath, sql, spanSql, visitors = std::move(visitors)] {
        const auto parts = qint64(visitors.size());
        // Stretch i holds the rowids from starts[i] to starts[i + 1] - 1; the first and last
        // are open-ended, so rows written meanwhile fall in exactly one (or none).
        std::vector<qint64> starts{std::numeric_limits<qint64>::min()};
        const auto bounds = [&starts](std::size_t part) -> QVariantList {
            return {starts[part], part + 1 < starts.size() ? starts[part + 1] - 1
                                                           : std::numeric_limits<qint64>::max()};
        };
        // The other stretches go to the pool while this thread reads the first on the
        // connection that found the span; waiting on one the pool has not started runs it
        // here, so a full pool cannot stall this.
        QList<QFuture<QString>> others;
        QString failure = readOnFreshConnection(databasePath, [&](SqliteConnection& db) {
            SqliteStatement span = db.prepare(spanSql);
            // min and max give one row even for an empty table, with null in it. Then no cuts are
            // made and the first visitor alone covers the full rowid range.
            if (span.step() && span.columnType(0) != SqliteStatement::Null) {
                const qint64 low = span.columnInt64(0);
                const qint64 high = span.columnInt64(1);
                // The subtraction is done in double because the distance between extreme rowids
                // can overflow qint64. With rowids 1 to 100 and four parts the cuts are 26, 51 and
                // 76, so the first stretch ends at 25. With the single rowid 5 and three parts
                // both cuts are 6, and the middle stretch, 6 to 5, matches nothing.
                for (qint64 part = 1; part < parts; ++part)
                    starts.push_back(
                        low + qint64((double(high) - double(low)) * double(part) / double(parts)) +
                        1);
            }
            // Starts only once all cuts are in place: the tasks read them by reference, and a
            // later push_back could move them.
            for (std::size_t part = 1; part < starts.size(); ++part)
                others.append(QtConcurrent::run([&, part] {
                    return readOnFreshConnection(databasePath, [&](SqliteConnection& own) {
                        visitRows(own, sql, bounds(part), visitors[part]);
                    });
                }));
            visitRows(db, sql, bounds(0), visitors[0]);
        });
        // Every task is waited for, even after a failure, because they use this function's local
        // variables. The text returned is that of the lowest-numbered stretch that failed.
        for (QFuture<QString>& other : others) {
            other.waitForFinished();
            if (failure.isEmpty())
                failure = other.result();
        }
        return failure;
    });
}

} // namespace velmora
