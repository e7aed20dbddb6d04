/*
 * Turns one parameterised SELECT into rows that share a single header, so the column names are
 * read once however many rows come back.
 */
#include "sync_rows.h"

#include "local_database.h"
#include "schema.h"
#include "sqlite.h"

#include <QSharedPointer>
#include <stdexcept>

namespace velmora::sync_rows
{

QList<Row> changedSince(LocalDatabase& database, const QString& table, const QString& since)
{
    // A table name cannot be bound as a value and goes into the SQL text, so a name the schema
    // does not list as a record table stops here, before any statement is prepared.
    if (!schema::isRecordTable(table))
        throw std::invalid_argument("not a record table");
    SqliteStatement select = database.database().prepare(
        QStringLiteral("SELECT * FROM %1 WHERE updated_at > ? ORDER BY updated_at, rowid")
            .arg(quoteIdentifier(table)));
    select.bind(1, since);
    const int count = select.columnCount();
    QStringList names;
    names.reserve(count);
    for (int i = 0; i < count; ++i)
        names.append(select.columnName(i));
    const auto header = QSharedPointer<const RowHeader>::create(names);
    QList<Row> rows;
    while (select.step()) {
        QVariantList values;
        values.reserve(count);
        for (int i = 0; i < count; ++i)
            values.append(select.column(i));
        rows.append(Row(header, std::move(values)));
    }
    return rows;
}

} // namespace velmora::sync_rows
