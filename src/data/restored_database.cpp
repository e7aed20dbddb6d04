#include "restored_database.h"

#include "account_repository.h"
#include "bien_ban_template_repository.h"
#include "device_repository.h"
#include "local_database.h"
#include "safety_net_log.h"
#include "schema.h"
#include "session_repository.h"
#include "sqlite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <sqlite3.h>
#include <vector>

namespace velmora::restored_database
{

namespace
{

struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Handle = std::unique_ptr<sqlite3, Closer>;
using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

// The longest text a field may hold: what the phone's sync accepts for one value.
constexpr qsizetype maxValueChars = 16 * 1024;

// Tables earlier versions of the data kept; the application drops them on opening, so a
// restore reads past them.
const QSet<QString> legacyTables{QStringLiteral("csbm_pl2"), QStringLiteral("csbm_pl7")};
// SQLite's own tables that a database may carry without our asking; never copied.
const QSet<QString> sqliteTables{QStringLiteral("sqlite_sequence"), QStringLiteral("sqlite_stat1"),
                                 QStringLiteral("sqlite_stat2"), QStringLiteral("sqlite_stat3"),
                                 QStringLiteral("sqlite_stat4")};

Refused damaged()
{
    return Refused(Refused::Reason::Damaged,
                   QStringLiteral("Bản sao lưu bị hỏng, không đầy đủ hoặc đã bị thay đổi. "
                                  "Dữ liệu hiện tại không bị thay đổi."));
}

Refused foreign(const QStringList& found)
{
    return Refused(Refused::Reason::Foreign,
                   QStringLiteral("Bản sao lưu chứa những thứ ứng dụng không tạo ra nên không "
                                  "được khôi phục: %1. Dữ liệu hiện tại không bị thay đổi.")
                       .arg(found.join(QStringLiteral("; "))));
}

QString quoted(const QString& name)
{
    return QStringLiteral("«%1»").arg(name);
}

// Read-only, immutable (no lock, no journal, no file made beside it), and with nothing of
// its schema able to run: triggers and views are off, functions in its schema are limited
// to the harmless ones, and the defensive mode refuses any change to the schema itself.
Handle openAsData(const QString& path)
{
    const QByteArray uri = immutableUri(path);
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(uri.constData(), &raw,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    Handle db(raw);
    if (rc != SQLITE_OK)
        throw damaged();
    const bool hardened =
        sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) == SQLITE_OK &&
        sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr) == SQLITE_OK &&
        sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr) == SQLITE_OK &&
        sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr) == SQLITE_OK &&
        sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr) == SQLITE_OK;
    if (!hardened)
        throw damaged();
    sqlite3_extended_result_codes(raw, 1);
    return db;
}

Statement prepare(sqlite3* db, const QString& sql)
{
    sqlite3_stmt* raw = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        throw damaged();
    }
    return Statement(raw, sqlite3_finalize);
}

QString textOf(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return QString::fromUtf8(text ? text : "", sqlite3_column_bytes(statement, column));
}

// Runs a statement of the backup's database to its end, handing each row over.
template <typename Take> void eachRow(sqlite3* db, const QString& sql, Take&& take)
{
    Statement statement = prepare(db, sql);
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW)
        take(statement.get());
    if (rc != SQLITE_DONE)
        throw damaged();
}

struct SchemaObject {
    QString type;
    QString name;
    QString table;
    QString sql;
};

// What our schema is: the tables and their columns, as the application makes them.
using Columns = QMap<QString, QStringList>;

Columns columnsOf(SqliteConnection& db)
{
    Columns columns;
    SqliteStatement tables = db.prepare(QStringLiteral(
        "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"));
    while (tables.step())
        columns.insert(tables.columnText(0), {});
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        SqliteStatement info =
            db.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?) ORDER BY cid"));
        info.bind(1, it.key());
        while (info.step())
            it.value().append(info.columnText(0));
    }
    return columns;
}

// Everything in the backup's database that is not a table or column of ours, named.
QStringList unknownObjects(sqlite3* source, const QList<SchemaObject>& objects,
                           const Columns& ours)
{
    QStringList found;
    for (const SchemaObject& object : objects) {
        if (object.type == QLatin1String("table")) {
            if (sqliteTables.contains(object.name) || legacyTables.contains(object.name))
                continue;
            if (!ours.contains(object.name) ||
                object.sql.trimmed().startsWith(QLatin1String("CREATE VIRTUAL"),
                                                Qt::CaseInsensitive)) {
                found.append(QStringLiteral("bảng lạ %1").arg(quoted(object.name)));
                continue;
            }
            const QStringList known = ours.value(object.name);
            // table_xinfo also lists hidden and generated columns, which are computed by
            // the backup's own expressions: never ours.
            eachRow(source,
                    QStringLiteral("SELECT name, hidden FROM pragma_table_xinfo(%1)")
                        .arg(QStringLiteral("'%1'").arg(
                            QString(object.name).replace(QLatin1Char('\''), QStringLiteral("''")))),
                    [&](sqlite3_stmt* row) {
                        const QString column = textOf(row, 0);
                        if (!known.contains(column) || sqlite3_column_int(row, 1) != 0)
                            found.append(QStringLiteral("cột lạ %1 trong bảng %2")
                                             .arg(quoted(column), quoted(object.name)));
                    });
        } else if (object.type == QLatin1String("index")) {
            // The indexes SQLite makes for a key of ours have no SQL text; we make none.
            if (!object.sql.isEmpty() || !ours.contains(object.table))
                found.append(QStringLiteral("chỉ mục lạ %1").arg(quoted(object.name)));
        } else if (object.type == QLatin1String("trigger")) {
            found.append(QStringLiteral("trigger %1 trên bảng %2")
                             .arg(quoted(object.name), quoted(object.table)));
        } else if (object.type == QLatin1String("view")) {
            found.append(QStringLiteral("view %1").arg(quoted(object.name)));
        } else {
            found.append(QStringLiteral("%1 %2").arg(object.type, quoted(object.name)));
        }
    }
    return found;
}

// What a column's values are held to, worked out once per table rather than per value: the
// copy visits every cell of every row.
enum class ValueRule { Any, RecordKey, AccountName, PasswordHash, Role, AccountText };

ValueRule ruleFor(const QString& table, const QString& column)
{
    if (column == QLatin1String("_id") && schema::isRecordTable(table))
        return ValueRule::RecordKey;
    if (table != QLatin1String("accounts"))
        return ValueRule::Any;
    if (column == QLatin1String("username"))
        return ValueRule::AccountName;
    if (column == QLatin1String("password_hash"))
        return ValueRule::PasswordHash;
    if (column == QLatin1String("role"))
        return ValueRule::Role;
    return ValueRule::AccountText;
}

bool isPasswordHashForm(const unsigned char* text, int bytes)
{
    if (bytes != 96)
        return false;
    return std::all_of(text, text + bytes, [](unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

// Whether a stored value is one the application could have written in this column: no
// binary data, no text longer than a form or the phone's sync lets through; record keys and
// accounts in the form the application gives them.
bool acceptable(ValueRule rule, sqlite3_stmt* row, int at)
{
    const int type = sqlite3_column_type(row, at);
    if (type == SQLITE_BLOB)
        return false;
    if (type == SQLITE_TEXT) {
        const int bytes = sqlite3_column_bytes(row, at);
        if (bytes > maxValueChars && textOf(row, at).size() > maxValueChars)
            return false;
    }
    switch (rule) {
    case ValueRule::Any:
        return true;
    case ValueRule::RecordKey:
        return type == SQLITE_TEXT && sqlite3_column_bytes(row, at) > 0;
    case ValueRule::AccountName:
        return type == SQLITE_TEXT && !textOf(row, at).trimmed().isEmpty();
    case ValueRule::PasswordHash:
        return type == SQLITE_TEXT &&
               isPasswordHashForm(sqlite3_column_text(row, at), sqlite3_column_bytes(row, at));
    case ValueRule::Role: {
        const QString text = textOf(row, at);
        return type == SQLITE_TEXT &&
               (text == QLatin1String("admin") || text == QLatin1String("user"));
    }
    case ValueRule::AccountText:
        return type == SQLITE_TEXT;
    }
    return false;
}

void bindCopy(sqlite3_stmt* insert, int index, sqlite3_stmt* row, int at)
{
    switch (sqlite3_column_type(row, at)) {
    case SQLITE_INTEGER:
        sqlite3_bind_int64(insert, index, sqlite3_column_int64(row, at));
        break;
    case SQLITE_FLOAT:
        sqlite3_bind_double(insert, index, sqlite3_column_double(row, at));
        break;
    case SQLITE_TEXT:
        sqlite3_bind_text(insert, index,
                          reinterpret_cast<const char*>(sqlite3_column_text(row, at)),
                          sqlite3_column_bytes(row, at), SQLITE_TRANSIENT);
        break;
    default:
        sqlite3_bind_null(insert, index);
    }
}

// Builds our whole schema in a new file: the record tables and the tables each repository
// keeps, made by the code that makes them in the data folder (a repository makes its tables
// on its first statement).
void buildOurSchema(LocalDatabase& database, const QString& scratchDir)
{
    // The file is of our own making and no one else's: a hold on writes to the data folder's
    // database (a damaged file waiting for the officer) does not concern it. The hold is
    // applied when the connection is first used and again only when it changes.
    database.database().exec(QStringLiteral("PRAGMA query_only = 0"));
    // Built in one go by one connection and thrown away whole on any failure, then flushed
    // to disk before it is used: no journal and no flush of its own are needed.
    database.database().exec(QStringLiteral("PRAGMA journal_mode = OFF"));
    database.database().exec(QStringLiteral("PRAGMA synchronous = OFF"));
    ensureActivityLogTable(database);
    AccountRepository(database).listAccounts();
    SessionRepository(database).findSession(QString());
    DeviceRepository(database).listDevices();
    BienBanTemplateRepository(database, scratchDir).listFolders();
}

} // namespace

Contents rebuild(const QString& backupDatabase, const QString& target, const QString& restoredBy,
                 const QString& described, bool fromDamaged)
{
    Handle source = openAsData(backupDatabase);

    QList<SchemaObject> objects;
    // Reading the list of objects is where SQLite first parses the schema: a schema it
    // cannot parse is a damaged file.
    eachRow(source.get(), QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_schema"),
            [&](sqlite3_stmt* row) {
                objects.append({textOf(row, 0), textOf(row, 1), textOf(row, 2), textOf(row, 3)});
            });
    bool sound = true;
    try {
        eachRow(source.get(), QStringLiteral("PRAGMA quick_check(1)"), [&](sqlite3_stmt* row) {
            if (textOf(row, 0) != QLatin1String("ok"))
                sound = false;
        });
    } catch (const Refused&) {
        sound = false;
    }
    if (!sound && !fromDamaged)
        throw damaged();
    Contents contents;
    eachRow(source.get(), QStringLiteral("PRAGMA user_version"),
            [&](sqlite3_stmt* row) { contents.schemaVersion = sqlite3_column_int(row, 0); });

    auto removeTarget = [&] {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            QFile::remove(target + QLatin1String(suffix));
    };
    bool built = false;
    auto cleanup = qScopeGuard([&] {
        if (!built)
            removeTarget();
    });
    {
        // The template repository wants a folder of its own; nothing is written there.
        QTemporaryDir scratch(QFileInfo(target).absolutePath() + QStringLiteral("/.mau-XXXXXX"));
        LocalDatabase database(target);
        buildOurSchema(database, scratch.path());
        SqliteConnection& db = database.database();
        const Columns ours = columnsOf(db);

        const QStringList found = unknownObjects(source.get(), objects, ours);
        if (!found.isEmpty())
            throw foreign(found);

        SqliteTransaction transaction(db);
        QStringList badValues;
        for (const SchemaObject& object : objects) {
            if (object.type != QLatin1String("table") || sqliteTables.contains(object.name))
                continue;
            const QString table = object.name;
            if (legacyTables.contains(table)) {
                eachRow(source.get(),
                        QStringLiteral("SELECT count(*) FROM %1").arg(quoteIdentifier(table)),
                        [&](sqlite3_stmt* row) {
                            contents.tableCounts.insert(table, sqlite3_column_int64(row, 0));
                        });
                continue;
            }
            QStringList columns;
            eachRow(source.get(),
                    QStringLiteral("SELECT name FROM pragma_table_info(%1) ORDER BY cid")
                        .arg(QStringLiteral("'%1'").arg(
                            QString(table).replace(QLatin1Char('\''), QStringLiteral("''")))),
                    [&](sqlite3_stmt* row) { columns.append(textOf(row, 0)); });
            QStringList quotedColumns;
            std::vector<ValueRule> rules;
            for (const QString& column : columns) {
                quotedColumns.append(quoteIdentifier(column));
                rules.push_back(ruleFor(table, column));
            }
            const QString list = quotedColumns.join(QStringLiteral(", "));
            Statement insert(nullptr, sqlite3_finalize);
            {
                sqlite3_stmt* raw = nullptr;
                const QByteArray sql =
                    QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                        .arg(quoteIdentifier(table), list,
                             QStringList(columns.size(), QStringLiteral("?"))
                                 .join(QStringLiteral(", ")))
                        .toUtf8();
                if (sqlite3_prepare_v2(db.raw(), sql.constData(), -1, &raw, nullptr) != SQLITE_OK) {
                    sqlite3_finalize(raw);
                    db.throwError(QStringLiteral("Không tạo được cơ sở dữ liệu khôi phục"),
                                  sqlite3_extended_errcode(db.raw()));
                }
                insert.reset(raw);
            }
            qint64 count = 0;
            // In the order the rows were written, so the restored file lists them alike. A
            // damaged file gives what it can: the rows before the break.
            try {
            eachRow(source.get(),
                    QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid")
                        .arg(list, quoteIdentifier(table)),
                    [&](sqlite3_stmt* row) {
                        ++count;
                        for (int at = 0; at < columns.size(); ++at) {
                            if (!acceptable(rules[size_t(at)], row, at)) {
                                if (badValues.size() < 5)
                                    badValues.append(
                                        QStringLiteral("giá trị không hợp lệ ở cột %1 của bảng %2")
                                            .arg(quoted(columns.at(at)), quoted(table)));
                                return;
                            }
                            bindCopy(insert.get(), at + 1, row, at);
                        }
                        const int rc = sqlite3_step(insert.get());
                        sqlite3_reset(insert.get());
                        sqlite3_clear_bindings(insert.get());
                        if (rc != SQLITE_DONE) {
                            // Two rows with one key, a missing required value: not a file
                            // our application wrote.
                            if ((rc & 0xff) == SQLITE_CONSTRAINT) {
                                if (badValues.size() < 5)
                                    badValues.append(
                                        QStringLiteral("dòng trùng khoá hoặc thiếu giá trị "
                                                       "trong bảng %1")
                                            .arg(quoted(table)));
                                return;
                            }
                            db.throwError(QStringLiteral("Không ghi được cơ sở dữ liệu khôi phục"),
                                          rc);
                        }
                    });
            } catch (const Refused&) {
                if (!fromDamaged)
                    throw;
                contents.partlyRead.append(table);
            }
            contents.tableCounts.insert(table, count);
            if (!badValues.isEmpty())
                throw foreign(badValues);
        }
        if (!restoredBy.isEmpty())
            logSafetyNetAction(database, SafetyNetAction::khoiPhuc,
                               QStringLiteral("Khôi phục dữ liệu từ %1 — người thực hiện: %2")
                                   .arg(described, restoredBy));
        transaction.commit();

        SqliteStatement names =
            db.prepare(QStringLiteral("SELECT username FROM accounts ORDER BY created_at"));
        while (names.step())
            contents.accountNames.append(names.columnText(0));
    }
    built = QFileInfo::exists(target);
    if (!built)
        throw IoError(QStringLiteral("Không tạo được tệp %1.").arg(target));
    return contents;
}

} // namespace velmora::restored_database
