/*
 * Owns the application's connection to the database file and reads and writes records through it.
 * Operations get the connection from database(), which opens it on first use and brings its write
 * policy up to date. open() either reads a read-only folder's file as it stands or prepares a
 * writable one: file mode, WAL, tables, then the removal of old tables. Local changes stamp
 * updated_at, clear is_synced and leave an activity log entry; rows from the server are stored
 * exactly as given and not logged.
 */
#include "local_database.h"

#include "changed_rows_snapshot.h"
#include "errors.h"
#include "integrity.h"
#include "record_lister.h"
#include "schema.h"
#include "timestamps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace velmora
{

namespace
{

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Column names go into the SQL text, so each is quoted; many contain spaces. The order is kept,
// because values are bound by position.
QString columnList(const QStringList& columns)
{
    QStringList quoted;
    quoted.reserve(columns.size());
    for (const QString& column : columns)
        quoted.append(quoteIdentifier(column));
    return quoted.join(QStringLiteral(", "));
}

// A count of 3 gives "?, ?, ?".
QString placeholders(qsizetype count)
{
    QStringList marks(count, QStringLiteral("?"));
    return marks.join(QStringLiteral(", "));
}

// Each table has the same five leading columns, and the data columns follow as plain TEXT that may
// be null. insertRow, changedRowsSql and rowByIdSql depend on these five names.
QString createTableStatement(const schema::TableDef& table)
{
    QStringList columns{QStringLiteral("_id TEXT PRIMARY KEY"),
                        QStringLiteral("created_at TEXT NOT NULL"),
                        QStringLiteral("updated_at TEXT NOT NULL"),
                        QStringLiteral("is_synced INTEGER NOT NULL DEFAULT 0"),
                        QStringLiteral("is_deleted INTEGER NOT NULL DEFAULT 0")};
    for (const QString& column : table.dataColumns)
        columns.append(quoteIdentifier(column) + QStringLiteral(" TEXT"));
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
        .arg(quoteIdentifier(table.name), columns.join(QStringLiteral(", ")));
}

// The database holds the accounts' password hashes: the file is its owner's alone. SQLite
// gives its -wal and -shm files the database file's mode, so a new file is created 0600
// before SQLite sees it, and files left readable by an earlier version are tightened. A link
// is left alone (chmod would change its target).
void restrictToOwner(const QString& databasePath)
{
    const QByteArray path = QFile::encodeName(databasePath);
    // With O_EXCL this succeeds only for a file that did not exist. For an existing one it fails,
    // and the loop below looks after the mode.
    const int created = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (created >= 0)
        ::close(created);
    // The empty suffix stands for the database itself. Masking with 0700 drops group and other
    // rights, so 0644 becomes 0600.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const QByteArray file = path + suffix;
        struct stat status {
        };
        if (::lstat(file.constData(), &status) == 0 && S_ISREG(status.st_mode) &&
            (status.st_mode & 0077) != 0)
            ::chmod(file.constData(), status.st_mode & 0700);
    }
}

// Two independent reasons not to write, shared by the whole process. They are kept apart so that
// allowing writes again does not lift the restriction of a read-only folder.
std::atomic<bool> writesAllowedFlag{true};
std::atomic<bool> folderReadOnlyFlag{false};

// A path that cannot be examined, such as a file not made yet, counts as writable. The mode bit is
// read directly because access() lets root through whatever the mode says.
bool ownerMayWrite(const QByteArray& path)
{
    struct stat status {
    };
    return ::stat(path.constData(), &status) != 0 || (status.st_mode & S_IWUSR) != 0;
}

// No matching row leaves the scalar invalid, which is the "no".
bool hasTable(SqliteConnection& db, const QString& name)
{
    return db
        .scalar(QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?"),
                {name})
        .isValid();
}

} // namespace

// An open connection takes this up at its next database() call, not at once.
void LocalDatabase::setWritesAllowed(bool allowed)
{
    writesAllowedFlag.store(allowed);
}

bool LocalDatabase::writesAllowed()
{
    return writesAllowedFlag.load() && !folderReadOnlyFlag.load();
}

bool LocalDatabase::isReadOnlyFolder(const QString& dataDir)
{
    const QByteArray folder = QFile::encodeName(dataDir);
    struct stat status {
    };
    if (::stat(folder.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false; // a folder still to be made is made writable
    struct statvfs disk {
    };
    if (::statvfs(folder.constData(), &disk) == 0 && (disk.f_flag & ST_RDONLY) != 0)
        return true;
    // Any one of three is enough: the folder lacks the owner's write bit, the database file lacks
    // it, or the system denies this process write access. errno is read only after access() has
    // failed, and failures other than EACCES and EROFS do not count as read-only.
    return !ownerMayWrite(folder) ||
           !ownerMayWrite(QFile::encodeName(QDir(dataDir).filePath(QStringLiteral("velmora.db")))) ||
           (::access(folder.constData(), W_OK) != 0 && (errno == EACCES || errno == EROFS));
}

void LocalDatabase::setFolderReadOnly(bool readOnly)
{
    folderReadOnlyFlag.store(readOnly);
}

bool LocalDatabase::folderReadOnly()
{
    return folderReadOnlyFlag.load();
}

void LocalDatabase::applyWritePolicy()
{
    const int wanted = writesAllowed() ? 1 : 0;
    if (wanted == appliedWritePolicy_)
        return;
    connection_.exec(wanted ? QStringLiteral("PRAGMA query_only = 0")
                            : QStringLiteral("PRAGMA query_only = 1"));
    appliedWritePolicy_ = wanted;
}

LocalDatabase::LocalDatabase(QString filePath) : filePath_(std::move(filePath)), activityLog_(*this)
{
}

SqliteConnection& LocalDatabase::database()
{
    if (!connection_.isOpen()) {
        appliedWritePolicy_ = -1;
        open();
    }
    applyWritePolicy();
    return connection_;
}

void LocalDatabase::open()
{
    SqliteConnection& db = connection_;
    if (folderReadOnly()) {
        // Nothing may be made beside the file (no -wal, no -shm), and nothing else writes to
        // a folder no one can write: the file is read as it stands. Changes a crash left in
        // the -wal would be passed over that way, so such a folder is refused instead.
        struct stat wal {
        };
        // An empty or missing -wal holds no pending changes and does not stand in the way.
        if (::stat(QFile::encodeName(filePath_ + QStringLiteral("-wal")).constData(), &wal) == 0 &&
            wal.st_size > 0)
            throw DatabaseError(
                QStringLiteral("Thư mục dữ liệu %1 chỉ cho phép đọc nhưng còn thay đổi chưa ghi "
                               "hẳn vào tệp dữ liệu. Hãy cho phép ghi vào thư mục rồi mở lại "
                               "ứng dụng.")
                    .arg(QFileInfo(filePath_).absolutePath()),
                SQLITE_READONLY);
        db.openImmutable(filePath_);
        const int version = db.scalar(QStringLiteral("PRAGMA user_version")).toInt();
        // Version 0 means that no tables were ever set up, and they cannot be created in a folder
        // that is only read.
        if (version == 0)
            throw DatabaseError(
                QStringLiteral("Thư mục dữ liệu %1 chỉ cho phép đọc và chưa có dữ liệu.")
                    .arg(QFileInfo(filePath_).absolutePath()),
                SQLITE_READONLY);
        return;
    }
    restrictToOwner(filePath_);
    db.open(filePath_);
    try {
        // The first read tells a foreign file from a database before anything is written.
        const int version = db.scalar(QStringLiteral("PRAGMA user_version")).toInt();
        // Set before the switch to WAL, which needs locks another connection may be holding for a
        // moment.
        db.exec(QStringLiteral("PRAGMA busy_timeout = 5000"));
        const QString journal =
            db.scalar(QStringLiteral("PRAGMA journal_mode = WAL")).toString().toLower();
        if (journal != QLatin1String("wal"))
            throw DatabaseError(QStringLiteral("journal mode %1").arg(journal), SQLITE_ERROR);
        // A returned insert is committed to the WAL and fsync'd: a crash or power cut
        // loses nothing that was reported as saved.
        db.exec(QStringLiteral("PRAGMA synchronous = FULL"));

        if (version == 0) {
            // A new file: sqlite leaves user_version at 0 until we set it.
            SqliteTransaction transaction(db);
            for (const schema::TableDef& table : schema::tables())
                db.exec(createTableStatement(table));
            db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS sync_meta ("
                                   "table_name TEXT PRIMARY KEY, "
                                   "last_synced_at TEXT NOT NULL DEFAULT '')"));
            // Part of the same transaction as the tables: an interrupted setup leaves the version
            // at 0, and the next opening does it again.
            db.exec(QStringLiteral("PRAGMA user_version = %1").arg(schemaVersion));
            transaction.commit();
        }
        // Tables kept by earlier versions of the data. The records as they were are copied
        // aside first, so an update of the application can never lose them.
        const QStringList legacyTables{QStringLiteral("csbm_pl2"), QStringLiteral("csbm_pl7")};
        const bool legacy = std::any_of(legacyTables.cbegin(), legacyTables.cend(),
                                        [&](const QString& table) { return hasTable(db, table); });
        // version is still the value read at the start, so a file created just now has 0 and skips
        // this block.
        if (version != 0 && (legacy || version < schemaVersion) && writesAllowed()) {
            // Without its copy the change waits: the old tables harm nothing meanwhile.
            bool copied = false;
            // Caught here so that a failed copy does not stop the database from opening. Left to
            // the outer handler, a DatabaseError would close the connection, and an IoError would
            // pass by it altogether.
            try {
                integrity::keepSafetyCopy(filePath_, QStringLiteral("nang-cap"));
                copied = true;
            } catch (const VelmoraError& error) {
                qWarning("schema change postponed, no safety copy: %s",
                         qPrintable(error.message()));
            }
            if (copied)
                for (const QString& table : legacyTables)
                    db.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(quoteIdentifier(table)));
        }
    } catch (const DatabaseError& error) {
        // Closed so that the next database() call starts the whole opening again instead of using
        // a half-prepared connection.
        connection_.close();
        // The code may be an extended one; its low byte is the primary code.
        if ((error.code() & 0xff) == SQLITE_NOTADB)
            throw DatabaseError(
                QStringLiteral("Tệp %1 không phải là cơ sở dữ liệu hợp lệ.").arg(filePath_),
                error.code());
        throw DatabaseError(
            QStringLiteral("Không mở được cơ sở dữ liệu %1: %2").arg(filePath_, error.message()),
            error.code());
    }
}

// changedRowsSql compares updated_at as text, so stamps written to that column have to share one
// format for the order to be right.
QString LocalDatabase::nowIso()
{
    return timestamps::utcIso(timestamps::Clock::now());
}

QString LocalDatabase::insertRow(const QString& table, const QVariantMap& values)
{
    const QString id = newId();
    const QString now = nowIso();
    QStringList columns = schema::bookkeepingColumns();
    // In the order of the bookkeeping columns: id, created, updated, synced, deleted. From here on
    // columns and bound grow together, so that index i means the same column in both.
    QVariantList bound{id, now, now, 0, 0};
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // A bookkeeping column named by the caller replaces the default value; appending it would
        // name the column twice, which SQLite rejects.
        const qsizetype existing = columns.indexOf(it.key());
        if (existing >= 0) {
            bound[existing] = it.value();
        } else {
            columns.append(it.key());
            bound.append(it.value());
        }
    }
    SqliteStatement insert = database().prepare(
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(quoteIdentifier(table), columnList(columns), placeholders(columns.size())));
    insert.bindAll(bound);
    insert.run();

    QVariantMap logged;
    for (qsizetype i = 0; i < columns.size(); ++i)
        logged.insert(columns.at(i), bound.at(i));
    logActivity(ActivityAction::them, table, logged);
    return id;
}

void LocalDatabase::updateRow(const QString& table, const QString& id, const QVariantMap& values)
{
    QVariantMap copy = values;
    // Put in after the caller's values and thus replacing them: a local edit gets a new stamp and
    // counts as unsynced whatever the caller passed.
    copy.insert(QStringLiteral("updated_at"), nowIso());
    copy.insert(QStringLiteral("is_synced"), 0);

    QStringList assignments;
    QVariantList bound;
    for (auto it = copy.cbegin(); it != copy.cend(); ++it) {
        assignments.append(quoteIdentifier(it.key()) + QStringLiteral(" = ?"));
        bound.append(it.value());
    }
    // Bound last because the id's placeholder in WHERE comes after all the assignments.
    bound.append(id);
    SqliteStatement update = database().prepare(
        QStringLiteral("UPDATE %1 SET %2 WHERE _id = ?")
            .arg(quoteIdentifier(table), assignments.join(QStringLiteral(", "))));
    update.bindAll(bound);
    update.run();

    // Read back because values may hold just the changed columns, while the log needs the title
    // column. If no such row exists, the written values are logged instead.
    const std::optional<Row> stored = getRow(table, id);
    logActivity(ActivityAction::sua, table, stored ? stored->toVariantMap() : copy);
}

// The row stays in the table. Its new updated_at brings it into changedRowsSql, which does not
// filter on is_deleted, so the deletion shows up among the changed rows; listRowsWhere leaves it
// out.
void LocalDatabase::softDeleteRow(const QString& table, const QString& id)
{
    const std::optional<Row> before = getRow(table, id);
    SqliteStatement update = database().prepare(
        QStringLiteral("UPDATE %1 SET is_deleted = 1, updated_at = ?, is_synced = 0 WHERE _id = ?")
            .arg(quoteIdentifier(table)));
    update.bindAll({nowIso(), id});
    update.run();
    logActivity(ActivityAction::xoa, table, before ? before->toVariantMap() : QVariantMap());
}

std::optional<Row> LocalDatabase::getRow(const QString& table, const QString& id)
{
    // rowByIdSql has no is_deleted condition, so soft-deleted rows are found too.
    QList<Row> rows = query(rowByIdSql(table), {id});
    if (rows.isEmpty())
        return std::nullopt;
    return rows.takeFirst();
}

QList<Row> LocalDatabase::listRows(const QString& table)
{
    return listLiveRows(database(), table);
}

QList<Row> LocalDatabase::listRowsWhere(const QString& table, const QString& column,
                                        const QString& value)
{
    return query(QStringLiteral("SELECT * FROM %1 WHERE %2 = ? AND is_deleted = 0 ORDER BY rowid")
                     .arg(quoteIdentifier(table), quoteIdentifier(column)),
                 {value});
}

QList<Row> LocalDatabase::listRowsChangedSince(const QString& table, const QString& since)
{
    // The comparison is strict: a row stamped exactly at since is not returned.
    return query(changedRowsSql(table), {since});
}

void LocalDatabase::upsertFromServer(const QString& table, const QVariantMap& row)
{
    // QMap gives keys and values in the same key order, so the two lists match by position.
    upsertFromServer(table, row.keys(), row.values());
}

void LocalDatabase::upsertFromServer(const QString& table, const QStringList& columns,
                                     const QVariantList& values)
{
    // REPLACE deletes the old row and inserts a new one: a column left out does not keep its
    // earlier value, and the row gets a new rowid, which moves it to the end of lists ordered by
    // rowid.
    SqliteStatement upsert = database().prepare(
        QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
            .arg(quoteIdentifier(table), columnList(columns), placeholders(columns.size())));
    upsert.bindAll(values);
    upsert.run();
}

// Soft-deleted rows count as stored here as well; none means the id is not in the table.
std::optional<QString> LocalDatabase::storedUpdatedAt(const QString& table, const QString& id)
{
    SqliteStatement select = database().prepare(
        QStringLiteral("SELECT updated_at FROM %1 WHERE _id = ?").arg(quoteIdentifier(table)));
    select.bind(1, id);
    if (!select.step())
        return std::nullopt;
    return select.column(0).toString();
}

QList<Row> LocalDatabase::query(const QString& sql, const QVariantList& params)
{
    return readRows(database(), sql, params);
}

void LocalDatabase::logActivity(ActivityAction action, const QString& table, const QVariantMap& row)
{
    try {
        const QString titleColumn = schema::titleColumnFor(table);
        const QString title =
            titleColumn.isEmpty() ? QString() : row.value(titleColumn).toString().trimmed();
        QString description = schema::tableDisplayName(table);
        // A table without a display name is logged under its raw name, and a row without a title
        // gets the table part alone.
        if (description.isEmpty())
            description = table;
        if (!title.isEmpty())
            description += QStringLiteral(" — ") + title;
        activityLog_.log(action, table, description);
    } catch (const std::exception&) {
        // The log is a courtesy trail: a record change that succeeded stays a success
        // even when its log entry could not be written.
    }
}

} // namespace velmora
