#pragma once

#include <QStringList>

namespace velmora
{

class LocalDatabase;
class SqliteConnection;

// Base of the repositories that keep tables of their own in the record file. The
// tables are created (where missing) the first time a repository meets a connection,
// so they exist before its first statement even on a file made by an older version.
class OwnTable
{
protected:
    OwnTable(LocalDatabase& database, QStringList createStatements);
    SqliteConnection& db();
    LocalDatabase& localDatabase() { return database_; }

private:
    LocalDatabase& database_;
    QStringList createStatements_;
    const SqliteConnection* seen_ = nullptr;
};

} // namespace velmora
