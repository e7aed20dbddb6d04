/*
 * Writes rows with INSERT OR REPLACE through one prepared statement that it keeps between calls.
 * upsert() prepares anew only when the table or the columns change, then binds the cells, steps
 * once and resets the statement for the next row. table_, columns_ and sql_ describe the statement
 * held, so they change together with it. SQLite failures leave through the connection's
 * throwError().
 */
#include "server_row_writer.h"

#include "local_database.h"
#include "sqlite.h"

#include <charconv>
#include <sqlite3.h>

namespace velmora
{

ServerRowWriter::ServerRowWriter(LocalDatabase& database) : database_(database) {}

ServerRowWriter::~ServerRowWriter()
{
    sqlite3_finalize(statement_);
}

void ServerRowWriter::upsert(const QString& table, const Row& row)
{
    SqliteConnection& db = database_.database();
    // The column comparison includes their order, since cells are bound by position.
    if (!statement_ || table_ != table || columns_ != row.columns()) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
        table_ = table;
        columns_ = row.columns();
        QStringList quoted;
        for (const QString& column : columns_)
            quoted.append(quoteIdentifier(column));
        // For columns _id and slug of nt_houses: INSERT OR REPLACE INTO "nt_houses" ("_id",
        // "slug") VALUES (?, ?). The single arg() call fills all three places at once, so a "%1"
        // inside a name stays plain text.
        sql_ =
            QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
                .arg(quoteIdentifier(table), quoted.join(QStringLiteral(", ")),
                     QStringList(columns_.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
        const QByteArray sql = sql_.toUtf8();
        const int rc = sqlite3_prepare_v3(db.raw(), sql.constData(), int(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &statement_, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(statement_);
            // Left null, so the next call prepares again even though table_ and columns_ already
            // match.
            statement_ = nullptr;
            db.throwError(sql_, rc);
        }
    }
    // An empty text is bound from a real pointer: a null one would store NULL.
    static const char empty[] = "";
    int rc = SQLITE_OK;
    // Cells count from 0, SQLite parameters from 1. The first failed bind ends the loop and skips
    // the step.
    for (int i = 0; i < row.size() && rc == SQLITE_OK; ++i) {
        const QByteArrayView bytes = row.cellBytes(i);
        const char* data = bytes.isEmpty() ? empty : bytes.data();
        switch (row.cellType(i)) {
        case Row::Text:
            // SQLITE_STATIC makes SQLite borrow the bytes without copying, so they have to stay in
            // place until the bindings are cleared below.
            rc = sqlite3_bind_text64(statement_, i + 1, data, quint64(bytes.size()), SQLITE_STATIC,
                                     SQLITE_UTF8);
            break;
        case Row::Integer: {
            qint64 value = 0;
            // from_chars() reads by length, so the bytes need no terminator, and it ignores the
            // locale.
            std::from_chars(data, data + bytes.size(), value);
            rc = sqlite3_bind_int64(statement_, i + 1, value);
            break;
        }
        case Row::Real: {
            double value = 0;
            std::from_chars(data, data + bytes.size(), value);
            rc = sqlite3_bind_double(statement_, i + 1, value);
            break;
        }
        case Row::Blob:
            rc = sqlite3_bind_blob64(statement_, i + 1, data, quint64(bytes.size()), SQLITE_STATIC);
            break;
        case Row::Null:
            rc = sqlite3_bind_null(statement_, i + 1);
            break;
        }
    }
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(statement_);
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    // Runs on failure too, before the throw, so the kept statement is ready for another row and no
    // longer points at this row's bytes.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    if (rc != SQLITE_OK)
        db.throwError(sql_, rc);
}

} // namespace velmora
