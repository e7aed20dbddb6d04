#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QVariant>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace velmora
{

// Writes an SQL identifier between double quotes, doubling any quote inside, so
// that table and column names (Vietnamese labels with spaces and punctuation)
// can never change what a statement does.
QString quoteIdentifier(const QString& identifier);

// The URI that opens a file read-only and immutable: no lock, no journal, no -wal or -shm
// made beside it. For files nothing may change while they are open: a backup's carried
// database, or a data folder that cannot be written at all.
QByteArray immutableUri(const QString& path);

class SqliteConnection;

// One prepared statement, reset and cleared when it goes out of scope so a cached
// statement is ready for its next use. Values are only ever bound, never spliced.
class SqliteStatement
{
public:
    // owned: finalized at the end (a one-off); otherwise a cached statement lent out.
    SqliteStatement(SqliteConnection& connection, sqlite3_stmt* stmt, bool owned);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    void bind(int index, const QVariant& value); // 1-based, like SQLite
    void bindAll(const QVariantList& values);
    // Advances to the next row; false when done. Throws DatabaseError on failure.
    bool step();
    void run(); // steps until done, for statements without rows

    int columnCount() const;
    QString columnName(int column) const;
    QVariant column(int column) const; // text, integer, real, blob or a null QVariant
    QString columnText(int column) const;
    // Raw access for readers of large results; the views live until the next step.
    enum ColumnType { Integer = 1, Real = 2, Text = 3, Blob = 4, Null = 5 };
    ColumnType columnType(int column) const;
    QByteArrayView columnUtf8(int column) const;
    QByteArrayView columnBlob(int column) const;
    qint64 columnInt64(int column) const;
    double columnDouble(int column) const;

private:
    SqliteConnection& connection_;
    sqlite3_stmt* stmt_;
    bool owned_;
};

// Owns one SQLite connection and a cache of its prepared statements.
class SqliteConnection
{
public:
    SqliteConnection() = default;
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Opens (creating when allowed) the file. Throws DatabaseError with the path in the text.
    void open(const QString& path, bool create = true);
    // Opens the file read-only and immutable (see immutableUri).
    void openImmutable(const QString& path);
    bool isOpen() const { return db_ != nullptr; }
    void close();

    // Runs one or more statements that take no parameters (schema, pragmas).
    void exec(const QString& sql);
    // A cached prepared statement; the same text reuses the compiled form.
    SqliteStatement prepare(const QString& sql);
    // Single value of the first row of a query, or a null QVariant when there is no row.
    QVariant scalar(const QString& sql, const QVariantList& params = {});

    int changes() const;
    QString path() const { return path_; }
    sqlite3* raw() const { return db_; }

    [[noreturn]] void throwError(const QString& context, int code) const;

private:
    void openWith(const QString& path, const QByteArray& name, int flags);
    friend class SqliteStatement;
    struct CachedStatement {
        sqlite3_stmt* stmt = nullptr;
        bool lent = false;
    };
    void giveBack(sqlite3_stmt* stmt);
    static constexpr int maxCachedStatements = 256;

    sqlite3* db_ = nullptr;
    QString path_;
    QHash<QString, CachedStatement> cache_;
};

// Commits on commit(), rolls back when left by an exception.
class SqliteTransaction
{
public:
    explicit SqliteTransaction(SqliteConnection& connection);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;
    void commit();

private:
    SqliteConnection& connection_;
    bool done_ = false;
};

} // namespace velmora
