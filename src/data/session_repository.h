#pragma once

#include "own_table.h"
#include "process_wide.h"

#include <QString>
#include <optional>

namespace velmora
{

class LocalDatabase;

struct SessionRow {
    QString username;
    QString expiresAt; // local time, ISO-8601 without zone, as in the session file
};

// Remembered sign-ins ("auth_sessions"). The session file holds a random token; only
// its SHA-256 is kept here, so a file is honoured only if this table vouches for it.
class SessionRepository : public ProcessWide<SessionRepository>, private OwnTable
{
public:
    explicit SessionRepository(LocalDatabase& database);

    void createSession(const QString& tokenHash, const QString& username, const QString& expiresAt);
    std::optional<SessionRow> findSession(const QString& tokenHash);
    void deleteSession(const QString& tokenHash);
    // Every remembered sign-in of the user but the one whose hash is keepTokenHash.
    void deleteSessionsOf(const QString& username, const QString& keepTokenHash = QString());
};

} // namespace velmora
