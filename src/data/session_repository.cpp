/*
 * Stores, finds and deletes remembered sign-ins in auth_sessions, one row per token hash. The
 * constructor hands the CREATE statement to OwnTable, and each method prepares its own SQL and
 * binds the values as parameters. findSession() returns expires_at as stored without comparing it
 * with the clock, so judging expiry is left to the caller.
 */
#include "session_repository.h"

#include "local_database.h"

namespace velmora
{

SessionRepository::SessionRepository(LocalDatabase& database)
    : OwnTable(database, {QStringLiteral("CREATE TABLE IF NOT EXISTS auth_sessions ("
                                         "token_hash TEXT PRIMARY KEY, "
                                         "username TEXT NOT NULL, "
                                         "expires_at TEXT NOT NULL, "
                                         "created_at TEXT NOT NULL)")})
{
}

// token_hash is the primary key and this is a plain INSERT, so storing a hash twice throws and
// leaves the first row as it was.
void SessionRepository::createSession(const QString& tokenHash, const QString& username,
                                      const QString& expiresAt)
{
    SqliteStatement insert =
        db().prepare(QStringLiteral("INSERT INTO auth_sessions (token_hash, username, expires_at, "
                                    "created_at) VALUES (?, ?, ?, ?)"));
    insert.bindAll({tokenHash, username, expiresAt, LocalDatabase::nowIso()});
    insert.run();
}

std::optional<SessionRow> SessionRepository::findSession(const QString& tokenHash)
{
    SqliteStatement select = db().prepare(
        QStringLiteral("SELECT username, expires_at FROM auth_sessions WHERE token_hash = ?"));
    select.bind(1, tokenHash);
    if (!select.step())
        return std::nullopt;
    // Result columns count from 0 in SELECT order, while bind() counts from 1.
    return SessionRow{select.columnText(0), select.columnText(1)};
}

void SessionRepository::deleteSession(const QString& tokenHash)
{
    SqliteStatement remove =
        db().prepare(QStringLiteral("DELETE FROM auth_sessions WHERE token_hash = ?"));
    remove.bind(1, tokenHash);
    remove.run();
}

// With the default keepTokenHash an empty text is bound, not NULL, so all of the user's hashes
// differ from it and are deleted. A NULL would make the <> comparison match no row.
void SessionRepository::deleteSessionsOf(const QString& username, const QString& keepTokenHash)
{
    SqliteStatement remove = db().prepare(
        QStringLiteral("DELETE FROM auth_sessions WHERE username = ? AND token_hash <> ?"));
    remove.bindAll({username, keepTokenHash});
    remove.run();
}

} // namespace velmora
