#include "changed_rows_snapshot.h"

#include "record_lister.h"
#include "sqlite.h"

namespace velmora
{

QString changedRowsSql(const QString& table)
{
    return QStringLiteral("SELECT * FROM %1 WHERE updated_at > ? ORDER BY updated_at, rowid")
        .arg(quoteIdentifier(table));
}

QString rowByIdSql(const QString& table)
{
    return QStringLiteral("SELECT * FROM %1 WHERE _id = ?").arg(quoteIdentifier(table));
}

ChangedRowsSnapshot::ChangedRowsSnapshot(const QString& databasePath, const QString& table,
                                         const QString& since)
    : table_(table), since_(since), db_(std::make_unique<SqliteConnection>())
{
    // Never creates the file: a missing database is an error, not a new empty one.
    db_->open(databasePath, /*create=*/false);
    db_->exec(QStringLiteral("PRAGMA query_only = ON"));
    db_->exec(QStringLiteral("PRAGMA busy_timeout = 5000"));
    // Each row is read once per pass: a large page cache would only hold memory while
    // the answer is sent.
    db_->exec(QStringLiteral("PRAGMA cache_size = -512"));
    // The snapshot is taken by the first read and kept until the transaction ends.
    db_->exec(QStringLiteral("BEGIN"));
    start();
}

ChangedRowsSnapshot::~ChangedRowsSnapshot()
{
    select_.reset();
    try {
        db_->exec(QStringLiteral("COMMIT"));
    } catch (...) {
        // Closing the connection ends the read all the same.
    }
}

void ChangedRowsSnapshot::start()
{
    select_.reset();
    select_.reset(new SqliteStatement(db_->prepare(changedRowsSql(table_))));
    select_->bind(1, since_);
    columns_ = select_->columnCount();
    if (!builder_)
        builder_ = std::make_unique<RowBuilder>(resultHeader(*select_));
    done_ = false;
}

bool ChangedRowsSnapshot::visitNext(const std::function<bool(Row&&)>& visit)
{
    while (!done_) {
        if (!select_->step()) {
            done_ = true;
            break;
        }
        addResultCells(*select_, columns_, *builder_);
        if (!visit(builder_->takeRow()))
            return true;
    }
    return false;
}

void ChangedRowsSnapshot::rewind()
{
    start();
}

std::optional<Row> ChangedRowsSnapshot::getRow(const QString& id)
{
    QList<Row> rows = readRows(*db_, rowByIdSql(table_), {id});
    if (rows.isEmpty())
        return std::nullopt;
    return rows.takeFirst();
}

} // namespace velmora
