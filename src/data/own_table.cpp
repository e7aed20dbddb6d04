/*
 * Gives a repository its connection, first running its create statements whenever that connection
 * is not the one last seen.
 */
#include "own_table.h"

#include "local_database.h"

namespace velmora
{

OwnTable::OwnTable(LocalDatabase& database, QStringList createStatements)
    : database_(database), createStatements_(std::move(createStatements))
{
}

SqliteConnection& OwnTable::db()
{
    SqliteConnection& connection = database_.database();
    if (seen_ != &connection) {
        for (const QString& statement : createStatements_)
            connection.exec(statement);
        // Set last, so a statement that throws is tried again on the next call.
        seen_ = &connection;
    }
    return connection;
}

} // namespace velmora
