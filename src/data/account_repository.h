#pragma once

#include "own_table.h"
#include "process_wide.h"

#include <QList>
#include <QString>
#include <optional>

namespace velmora
{

class LocalDatabase;

struct AccountRow {
    QString username;
    QString passwordHash;
    QString role; // "admin" or "user"
    QString createdAt;
    bool isAdmin() const { return role == QLatin1String("admin"); }
};

// The local user accounts ("accounts"). User names are looked up exactly: capitals count.
class AccountRepository : public ProcessWide<AccountRepository>, private OwnTable
{
public:
    explicit AccountRepository(LocalDatabase& database);

    std::optional<AccountRow> getAccount(const QString& username);
    bool usernameExists(const QString& username);
    // Plain insert: an existing user name raises the database's uniqueness error.
    void createAccount(const QString& username, const QString& passwordHash, const QString& role,
                       const QString& createdAt);
    QList<AccountRow> listAccounts(); // oldest first
    // False when no account has this user name.
    bool updatePasswordHash(const QString& username, const QString& passwordHash);
    void deleteAccount(const QString& username);
};

} // namespace velmora
