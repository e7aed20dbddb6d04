/*
 * Keeps the local accounts in one SQLite table, whose CREATE statement the constructor hands to
 * OwnTable. Reads and writes go through prepared statements with bound values, so a user name
 * never becomes part of the SQL text. Both readers turn rows into AccountRow through one helper,
 * and a missing user comes back as nullopt or false rather than as an error.
 */
#include "account_repository.h"

#include "local_database.h"

namespace velmora
{

namespace
{

// Columns are taken by position, so both SELECTs must list username, password_hash, role and
// created_at in exactly this order.
AccountRow readAccount(const SqliteStatement& row)
{
    return AccountRow{row.columnText(0), row.columnText(1), row.columnText(2), row.columnText(3)};
}

} // namespace

AccountRepository::AccountRepository(LocalDatabase& database)
    : OwnTable(database, {QStringLiteral("CREATE TABLE IF NOT EXISTS accounts ("
                                         "username TEXT PRIMARY KEY, "
                                         "password_hash TEXT NOT NULL, "
                                         "role TEXT NOT NULL, "
                                         "created_at TEXT NOT NULL)")})
{
}

std::optional<AccountRow> AccountRepository::getAccount(const QString& username)
{
    SqliteStatement select = db().prepare(QStringLiteral(
        "SELECT username, password_hash, role, created_at FROM accounts WHERE username = ?"));
    select.bind(1, username);
    if (!select.step())
        return std::nullopt;
    return readAccount(select);
}

bool AccountRepository::usernameExists(const QString& username)
{
    return getAccount(username).has_value();
}

void AccountRepository::createAccount(const QString& username, const QString& passwordHash,
                                      const QString& role, const QString& createdAt)
{
    SqliteStatement insert = db().prepare(QStringLiteral(
        "INSERT INTO accounts (username, password_hash, role, created_at) VALUES (?, ?, ?, ?)"));
    insert.bindAll({username, passwordHash, role, createdAt});
    insert.run();
}

QList<AccountRow> AccountRepository::listAccounts()
{
    // created_at is text, so ascending order means oldest first only while the stamps share one
    // format that sorts by time.
    SqliteStatement select = db().prepare(QStringLiteral(
        "SELECT username, password_hash, role, created_at FROM accounts ORDER BY created_at ASC"));
    QList<AccountRow> accounts;
    while (select.step())
        accounts.append(readAccount(select));
    return accounts;
}

bool AccountRepository::updatePasswordHash(const QString& username, const QString& passwordHash)
{
    SqliteStatement update =
        db().prepare(QStringLiteral("UPDATE accounts SET password_hash = ? WHERE username = ?"));
    update.bindAll({passwordHash, username});
    update.run();
    // SQLite counts the rows the WHERE matched, even if the hash is unchanged; read it before
    // another write replaces the count.
    return db().changes() > 0;
}

// An unknown user name matches no row and passes silently; the caller is not told, unlike with
// updatePasswordHash().
void AccountRepository::deleteAccount(const QString& username)
{
    SqliteStatement remove =
        db().prepare(QStringLiteral("DELETE FROM accounts WHERE username = ?"));
    remove.bind(1, username);
    remove.run();
}

} // namespace velmora
