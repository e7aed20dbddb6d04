/*
 * Wraps SQLite connections, statements and transactions in classes that release them on
 * destruction and report failures as DatabaseError. prepare() caches statements by SQL text and
 * lends them out; the SqliteStatement resets its handle and gives it back when it goes out of
 * scope. Statements and transactions hold a reference to their connection, so they have to be gone
 * before it is closed or reopened.
 */
#include "sqlite.h"

#include "errors.h"

#include <QFile>
#include <QUrl>
#include <sqlite3.h>

namespace velmora
{

// Doubles inner quotes so that the name stays one identifier: a"b becomes "a""b".
QString quoteIdentifier(const QString& identifier)
{
    QString quoted = identifier;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// ---------------------------------------------------------------- statement

SqliteStatement::SqliteStatement(SqliteConnection& connection, sqlite3_stmt* stmt, bool owned)
    : connection_(connection), stmt_(stmt), owned_(owned)
{
}

SqliteStatement::~SqliteStatement()
{
    // An owned statement is a one-off copy that the cache does not know, so it is finalized here.
    if (owned_) {
        sqlite3_finalize(stmt_);
        return;
    }
    // Resetting ends any unfinished read, which would otherwise keep its lock; clearing stops
    // values from reaching the next borrower.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    connection_.giveBack(stmt_);
}

void SqliteStatement::bind(int index, const QVariant& value)
{
    int rc = SQLITE_OK;
    // Only a variant without a value becomes NULL; a null QString inside a variant goes to the
    // default branch and is stored as empty text.
    if (value.isNull()) {
        rc = sqlite3_bind_null(stmt_, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
            rc = sqlite3_bind_int64(stmt_, index, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt_, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, since the local array dies at the end
            // of this block.
            rc = sqlite3_bind_blob64(stmt_, index, bytes.constData(), quint64(bytes.size()),
                                     SQLITE_TRANSIENT);
            break;
        }
        // Every other type is stored as the text QVariant::toString() gives.
        default: {
            const QByteArray utf8 = value.toString().toUtf8();
            rc = sqlite3_bind_text64(stmt_, index, utf8.constData(), quint64(utf8.size()),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        connection_.throwError(QStringLiteral("bind"), rc);
}

// Parameters without a value stay NULL; a value too many makes bind() throw.
void SqliteStatement::bindAll(const QVariantList& values)
{
    for (int i = 0; i < values.size(); ++i)
        bind(i + 1, values.at(i));
}

// True while there is a row to read, false once the statement has finished.
bool SqliteStatement::step()
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    connection_.throwError(QString::fromUtf8(sqlite3_sql(stmt_)), rc);
}

void SqliteStatement::run()
{
    // Steps through to the end, dropping any rows, because a statement's work is complete only at
    // SQLITE_DONE.
    while (step()) {
    }
}

int SqliteStatement::columnCount() const
{
    return sqlite3_column_count(stmt_);
}

QString SqliteStatement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(stmt_, column));
}

QString SqliteStatement::columnText(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!text)
        return {};
    // The length is asked for after the text, since fetching the text may convert the value and
    // change its size. Going by length also keeps embedded zero characters.
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt_, column));
}

SqliteStatement::ColumnType SqliteStatement::columnType(int column) const
{
    // A plain cast, so ColumnType's values have to equal SQLite's own type codes.
    return ColumnType(sqlite3_column_type(stmt_, column));
}

// The view points into SQLite's memory: it ends with the next step or reset, or with a read that
// converts the column. NULL gives an empty view.
QByteArrayView SqliteStatement::columnUtf8(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return QByteArrayView(text, text ? sqlite3_column_bytes(stmt_, column) : 0);
}

QByteArrayView SqliteStatement::columnBlob(int column) const
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    return QByteArrayView(data, data ? sqlite3_column_bytes(stmt_, column) : 0);
}

qint64 SqliteStatement::columnInt64(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

double SqliteStatement::columnDouble(int column) const
{
    return sqlite3_column_double(stmt_, column);
}

QVariant SqliteStatement::column(int column) const
{
    switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(stmt_, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt_, column));
    case SQLITE_BLOB: {
        const void* data = sqlite3_column_blob(stmt_, column);
        // Copies the bytes, so the value outlives the current row.
        return QVariant(
            QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(stmt_, column)));
    }
    case SQLITE_NULL:
        return QVariant();
    default:
        return QVariant(columnText(column));
    }
}

// ---------------------------------------------------------------- connection

SqliteConnection::~SqliteConnection()
{
    close();
}

// May be called repeatedly: openWith() runs it before each opening and the destructor at the end.
// Cached statements are finalized first, because sqlite3_close_v2() keeps the connection alive
// while any remain.
void SqliteConnection::close()
{
    for (auto& cached : cache_)
        sqlite3_finalize(cached.stmt);
    cache_.clear();
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

// Encodes all special characters but the slash, so "/tmp/a?b.db" becomes
// "file:/tmp/a%3Fb.db?immutable=1" and its own "?" does not start the query part. With immutable=1
// SQLite takes no locks and looks for no changes, so the file must not change while open.
QByteArray immutableUri(const QString& path)
{
    return "file:" + QUrl::toPercentEncoding(QFile::encodeName(path), "/") + "?immutable=1";
}

void SqliteConnection::open(const QString& path, bool create)
{
    // NOMUTEX drops SQLite's own locking, so only one thread at a time may use the connection.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (create)
        flags |= SQLITE_OPEN_CREATE;
    openWith(path, path.toUtf8(), flags);
}

void SqliteConnection::openImmutable(const QString& path)
{
    openWith(path, immutableUri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
}

void SqliteConnection::openWith(const QString& path, const QByteArray& name, int flags)
{
    close();
    path_ = path;
    const int rc = sqlite3_open_v2(name.constData(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // Read before closing, because the message belongs to the handle. SQLite usually sets db_
        // even when opening fails, and it still has to be closed.
        const QString reason =
            db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
        if (db_) {
            sqlite3_close_v2(db_);
            db_ = nullptr;
        }
        throw DatabaseError(QStringLiteral("Không mở được cơ sở dữ liệu %1: %2").arg(path, reason),
                            rc);
    }
    // Makes codes specific: a duplicate primary key reports 1555 and not the general 19.
    sqlite3_extended_result_codes(db_, 1);
    // Without this, a misspelt column name in double quotes silently becomes a string
    // literal and matches every row; identifiers are always double-quoted here, strings never.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
}

void SqliteConnection::throwError(const QString& context, int code) const
{
    // The message is that of the latest call on this connection, so call this before any other
    // SQLite call can replace it.
    const QString reason =
        db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(code));
    Q_UNUSED(context);
    throw DatabaseError(reason, code);
}

void SqliteConnection::exec(const QString& sql)
{
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString reason =
            error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errstr(rc));
        // The text was allocated by sqlite3_exec(), so it is freed here once copied into reason.
        sqlite3_free(error);
        throw DatabaseError(reason, rc);
    }
}

// Has three outcomes: an idle cached statement is lent out, a text new to the cache is prepared
// and added, and a text whose cached statement is in use gets a separate copy owned by the result.
SqliteStatement SqliteConnection::prepare(const QString& sql)
{
    auto it = cache_.find(sql);
    if (it != cache_.end() && !it->lent) {
        it->lent = true;
        return SqliteStatement(*this, it->stmt, false);
    }
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const bool cacheable = it == cache_.end();
    const int rc = sqlite3_prepare_v3(db_, utf8.constData(), int(utf8.size()),
                                      cacheable ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr);
    if (rc != SQLITE_OK)
        throwError(sql, rc);
    if (!cacheable) // the cached one is busy (a nested use): a one-off copy
        return SqliteStatement(*this, stmt, true);
    // At the limit all idle statements go at once, not just one. Lent ones stay, since a live
    // SqliteStatement still uses the handle, so the cache can exceed the limit while many are out.
    if (cache_.size() >= maxCachedStatements) {
        // Statement texts vary with the columns a caller names; keep the cache bounded.
        for (auto entry = cache_.begin(); entry != cache_.end();) {
            if (entry->lent) {
                ++entry;
            } else {
                sqlite3_finalize(entry->stmt);
                entry = cache_.erase(entry);
            }
        }
    }
    cache_.insert(sql, CachedStatement{stmt, true});
    return SqliteStatement(*this, stmt, false);
}

void SqliteConnection::giveBack(sqlite3_stmt* stmt)
{
    for (auto& cached : cache_) {
        if (cached.stmt == stmt) {
            cached.lent = false;
            return;
        }
    }
}

// Gives the first column of the first row. No row and a NULL value both come back as an invalid
// QVariant, so callers cannot tell them apart.
QVariant SqliteConnection::scalar(const QString& sql, const QVariantList& params)
{
    SqliteStatement statement = prepare(sql);
    statement.bindAll(params);
    if (!statement.step())
        return {};
    return statement.column(0);
}

int SqliteConnection::changes() const
{
    return sqlite3_changes(db_);
}

// ---------------------------------------------------------------- transaction

SqliteTransaction::SqliteTransaction(SqliteConnection& connection) : connection_(connection)
{
    // IMMEDIATE takes the write lock now, so a competing writer shows up here and not halfway
    // through the work. BEGIN does not nest: a second transaction on the same connection throws.
    connection_.exec(QStringLiteral("BEGIN IMMEDIATE"));
}

SqliteTransaction::~SqliteTransaction()
{
    if (done_)
        return;
    try {
        connection_.exec(QStringLiteral("ROLLBACK"));
    } catch (const DatabaseError&) {
        // Nothing more can be done from a destructor; SQLite has already undone
        // the transaction if the rollback itself failed.
    }
}

void SqliteTransaction::commit()
{
    connection_.exec(QStringLiteral("COMMIT"));
    // Set only after COMMIT succeeds; if it throws, the destructor still rolls back.
    done_ = true;
}

} // namespace velmora
