/*
 * Checks, copies and measures database files through SQLite connections of its own, apart from the
 * application's main one. Each reading function opens the file read-only through openReadOnly and
 * runs its SQL with eachRow, which turns SQLite's codes into exceptions. copyDatabase writes to a
 * temporary name beside the destination and renames it as the last step, so a copy under its final
 * name is a finished one. keepSafetyCopy builds on it: prepare the folder, copy, then drop the
 * oldest copies.
 */
#include "integrity.h"

#include "bulk_copy_vfs.h"
#include "errors.h"
#include "local_database.h"
#include "sqlite.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::integrity
{

namespace
{

struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Handle = std::unique_ptr<sqlite3, Closer>;

// Without a connection the text comes from the code alone. That suits failures the connection did
// not record itself, where sqlite3_errmsg would describe some other call.
QString messageOf(sqlite3* db, int rc)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
}

// Read-only, never created: a missing file is an error rather than a new empty database.
Handle openReadOnly(const QString& path, const char* vfs = nullptr)
{
    sqlite3* raw = nullptr;
    // A read-only folder has no room for the -shm a plain read-only opening needs.
    const bool immutable = LocalDatabase::folderReadOnly();
    const int rc = sqlite3_open_v2(
        immutable ? immutableUri(path).constData() : QFile::encodeName(path).constData(), &raw,
        SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | (immutable ? SQLITE_OPEN_URI : 0), vfs);
    // Taken over before the result is checked, because SQLite usually hands out a handle even when
    // opening fails and that handle must be closed too. The message is built while it is still
    // open.
    Handle db(raw);
    if (rc != SQLITE_OK)
        throw DatabaseError(
            QStringLiteral("Không mở được cơ sở dữ liệu %1: %2").arg(path, messageOf(raw, rc)), rc);
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, 5000);
    return db;
}

// Runs a statement and hands each row's first column to take; throws on failure.
template <typename Take> void eachRow(sqlite3* db, const char* sql, Take&& take)
{
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    // Finalizing a null statement is a harmless no-op, so a failed prepare needs no special case.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
    if (rc != SQLITE_OK)
        throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(db)), rc);
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        // The first column goes out both as text and as an integer, and the caller uses whichever
        // fits its query. A null column arrives as an empty string and 0.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
        take(QString::fromUtf8(text ? text : ""), sqlite3_column_int64(raw, 0));
    }
    if (rc != SQLITE_DONE)
        throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(db)), rc);
}

bool isStorageFailure(int rc)
{
    // Extended codes keep the primary code in their low byte: SQLITE_IOERR_WRITE is 778, and 778 &
    // 0xff is 10, SQLITE_IOERR.
    const int primary = rc & 0xff;
    return primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_READONLY ||
           primary == SQLITE_CANTOPEN || primary == SQLITE_PERM;
}

} // namespace

// A sound file gives the single row "ok"; other rows are problems. Database errors become a result
// with sound false instead of an exception, so a file that is missing or cannot be opened is
// reported as not sound too.
CheckResult quickCheck(const QString& databasePath)
{
    CheckResult result;
    try {
        Handle db = openReadOnly(databasePath);
        QStringList problems;
        // Ten lines are enough to tell the officer and support what is wrong.
        eachRow(db.get(), "PRAGMA quick_check(10)", [&](const QString& line, qint64) {
            if (line != QLatin1String("ok"))
                problems.append(line);
        });
        result.sound = problems.isEmpty();
        result.problem = problems.join(QLatin1Char('\n'));
    } catch (const DatabaseError& error) {
        // A file SQLite cannot even read as a database is as damaged as it gets.
        result.sound = false;
        result.problem = error.message();
    }
    return result;
}

// The order matters: create the temporary file with its mode, open it, start the read transaction,
// copy, finish the backup, flush, close, rename. A failure after the file is created leaves
// through an exception, and the guard then removes the temporary file.
void copyDatabase(const QString& sourcePath, const QString& destinationPath,
                  const PageProgress& progress, bool durable)
{
    // Both ends through the bulk layer: page by page, the system calls were most of the cost.
    Handle source = openReadOnly(sourcePath, bulk_copy_vfs::name());
    // The temporary name lies in the destination's own folder, so the final rename stays within
    // one directory. A file left there by an interrupted copy is unlinked first, as O_EXCL below
    // refuses an existing name.
    const QByteArray partPath = QFile::encodeName(destinationPath + QStringLiteral(".part"));
    ::unlink(partPath.constData());
    // The copy holds the accounts' password hashes: its owner's alone from the first byte.
    const int fd = ::open(partPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw IoError(QStringLiteral("Không tạo được tệp %1: %2")
                          .arg(destinationPath, QString::fromLocal8Bit(strerror(errno))));
    ::close(fd);

    bool done = false;
    // Declared before the destination handle and therefore run after it: on failure the connection
    // closes first and the file is removed afterwards.
    auto cleanup = qScopeGuard([&] {
        if (!done)
            ::unlink(partPath.constData());
    });
    // Does not return: both branches throw, so the code after a call to it runs only when that
    // step succeeded. Storage trouble becomes IoError, the rest DatabaseError with its code.
    auto fail = [&](int rc, sqlite3* db) -> void {
        const QString text = QStringLiteral("Không sao chép được cơ sở dữ liệu sang %1: %2")
                                 .arg(destinationPath, messageOf(db, rc));
        if (isStorageFailure(rc))
            throw IoError(text);
        throw DatabaseError(text, rc);
    };

    sqlite3* rawDestination = nullptr;
    // Opened without SQLITE_OPEN_CREATE: the file already exists, empty and with the owner-only
    // mode set above.
    int rc = sqlite3_open_v2(partPath.constData(), &rawDestination,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, bulk_copy_vfs::name());
    Handle destination(rawDestination);
    if (rc != SQLITE_OK)
        fail(rc, rawDestination);
    sqlite3_extended_result_codes(rawDestination, 1);
    if (!durable)
        sqlite3_exec(rawDestination, "PRAGMA synchronous = OFF; PRAGMA journal_mode = OFF", nullptr,
                     nullptr, nullptr);

    // One read transaction across every step: each step sees the same snapshot, so writers
    // elsewhere neither restart the copy nor make it a mix of two moments.
    rc = sqlite3_exec(source.get(), "BEGIN; SELECT count(*) FROM sqlite_schema;", nullptr, nullptr,
                      nullptr);
    if (rc != SQLITE_OK)
        fail(rc, source.get());

    sqlite3_backup* backup = sqlite3_backup_init(rawDestination, "main", source.get(), "main");
    // sqlite3_backup_init records its error on the destination connection, so that is where code
    // and text are read.
    if (!backup)
        fail(sqlite3_errcode(rawDestination), rawDestination);
    // At 4 KiB a page this is 1 MiB between two progress calls, which is also how soon a cancel is
    // noticed.
    constexpr int pagesPerStep = 256;
    int busyRounds = 0;
    for (;;) {
        rc = sqlite3_backup_step(backup, pagesPerStep);
        if (rc == SQLITE_DONE)
            break;
        if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
            // The count is not reset between steps: the copy gives up on the 501st busy answer,
            // after about 5 seconds of pauses in total. rc still holds the busy code then and is
            // reported below.
            if (++busyRounds > 500)
                break;
            QThread::msleep(10);
            continue;
        }
        if (rc != SQLITE_OK)
            break;
        // SQLite updates both numbers during sqlite3_backup_step, so they are read after it.
        const qint64 total = sqlite3_backup_pagecount(backup);
        const qint64 copied = total - sqlite3_backup_remaining(backup);
        // The handles do not own the backup object, so it is finished by hand before the exception
        // unwinds and closes both connections.
        if (progress && !progress(copied, total)) {
            sqlite3_backup_finish(backup);
            sqlite3_exec(source.get(), "COMMIT", nullptr, nullptr, nullptr);
            throw DatabaseError(QStringLiteral("Đã huỷ."), SQLITE_INTERRUPT);
        }
    }
    const int finish = sqlite3_backup_finish(backup);
    sqlite3_exec(source.get(), "COMMIT", nullptr, nullptr, nullptr);
    // The step's code is checked before the finish code: sqlite3_backup_finish does not report a
    // copy given up because of busy or locked answers, so looking at it alone would let a partial
    // copy through.
    if (rc != SQLITE_DONE)
        fail(rc, rawDestination);
    if (finish != SQLITE_OK)
        fail(finish, rawDestination);
    // Passes no connection to fail, so the text is derived from the returned code.
    if (const int flushed = bulk_copy_vfs::flushWrites(rawDestination); flushed != SQLITE_OK)
        fail(flushed, nullptr);
    // Closed before the rename, so no connection is left working under the temporary name.
    destination.reset();
    // The answer is ignored, as there is nothing left to stop. The step that ends the copy leaves
    // the loop before its progress call, so a database of up to 256 pages reports just this once.
    if (progress)
        progress(1, 1);

    // Replaces an existing file of that name in one step. If it fails, done is still false and the
    // guard removes the temporary file.
    if (::rename(partPath.constData(), QFile::encodeName(destinationPath).constData()) != 0)
        throw IoError(QStringLiteral("Không ghi được tệp %1: %2")
                          .arg(destinationPath, QString::fromLocal8Bit(strerror(errno))));
    done = true;
}

QMap<QString, qint64> tableCounts(const QString& databasePath)
{
    Handle db = openReadOnly(databasePath);
    QStringList tables;
    // The names are collected first and counted afterwards, one query per table.
    eachRow(db.get(),
            "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
            "ORDER BY name",
            [&](const QString& name, qint64) { tables.append(name); });
    QMap<QString, qint64> counts;
    for (const QString& table : tables) {
        // Held in a variable because eachRow gets a bare pointer into these bytes. A table name
        // cannot be bound as a parameter, so it is quoted into the text.
        const QByteArray sql =
            QStringLiteral("SELECT count(*) FROM %1").arg(quoteIdentifier(table)).toUtf8();
        eachRow(db.get(), sql.constData(),
                [&](const QString&, qint64 count) { counts.insert(table, count); });
    }
    return counts;
}

int storedSchemaVersion(const QString& databasePath)
{
    Handle db = openReadOnly(databasePath);
    // SQLite answers 0 for a file whose version was never set.
    int version = 0;
    eachRow(db.get(), "PRAGMA user_version",
            [&](const QString&, qint64 value) { version = int(value); });
    return version;
}

QStringList safetyCopies(const QString& dataDir)
{
    // A folder that does not exist lists nothing and gives an empty result. Copies still being
    // written end in ".part" and do not match the pattern, so they are neither listed nor counted.
    const QDir folder(QDir(dataDir).filePath(safetyFolderName));
    QStringList copies;
    // The names begin with a sortable time stamp: name order is age order.
    for (const QString& name :
         folder.entryList({QStringLiteral("velmora-*.db")}, QDir::Files, QDir::Name))
        copies.append(folder.filePath(name));
    return copies;
}

QString keepSafetyCopy(const QString& databasePath, const QString& reason)
{
    const QString dataDir = QFileInfo(databasePath).absolutePath();
    const QString folder = QDir(dataDir).filePath(safetyFolderName);
    const QByteArray folderName = QFile::encodeName(folder);
    // Reached without following a link: copies of the database written through a link
    // would land wherever it points.
    struct stat status {
    };
    // An existing entry is accepted here whatever it is; the lstat below then makes sure it is a
    // real directory.
    if (::mkdir(folderName.constData(), 0700) != 0 && errno != EEXIST)
        throw IoError(QStringLiteral("Không tạo được thư mục %1: %2")
                          .arg(folder, QString::fromLocal8Bit(strerror(errno))));
    if (::lstat(folderName.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        throw IoError(QStringLiteral("%1 là một liên kết hoặc không phải thư mục của ứng dụng. "
                                     "Velmora không đi theo liên kết trong thư mục dữ liệu; hãy "
                                     "xoá hoặc đổi tên nó rồi thử lại.")
                          .arg(QDir::toNativeSeparators(folder)));
    // Takes away the group and other bits and leaves the owner's: 0755 becomes 0700.
    if ((status.st_mode & 077) != 0)
        ::chmod(folderName.constData(), status.st_mode & 07700);
    // The parts have fixed widths and run from year to millisecond, so text order is time order:
    // 9:05:07.042 is written 090507042. safetyCopies relies on this.
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmsszzz"));
    const QString copy =
        QDir(folder).filePath(QStringLiteral("velmora-%1-%2.db").arg(stamp, reason));
    // Copied before anything is removed: if the copy throws, the older ones are all still there.
    copyDatabase(databasePath, copy);
    QStringList copies = safetyCopies(dataDir);
    while (copies.size() > keptSafetyCopies) {
        const QString oldest = copies.takeFirst();
        // A copy that was opened later may have gained -wal and -shm files; they go with it.
        // Removing a name that does not exist just returns false, which is ignored.
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(oldest + QLatin1String(suffix));
    }
    return copy;
}

} // namespace velmora::integrity
