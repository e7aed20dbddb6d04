/*
 * Brackets one row's writes in the savepoint import_row. Construction opens it, release() keeps
 * the row, and rollback() undoes it; the destructor calls rollback() when neither has finished.
 */
#include "row_savepoint.h"

#include "errors.h"

namespace velmora
{

RowSavepoint::RowSavepoint(SqliteConnection& connection) : connection_(connection)
{
    connection_.exec(QStringLiteral("SAVEPOINT import_row"));
}

RowSavepoint::~RowSavepoint()
{
    if (done_)
        return;
    try {
        rollback();
    } catch (const DatabaseError&) {
        // The enclosing transaction is gone too; its own guard reports that.
    }
}

void RowSavepoint::release()
{
    connection_.exec(QStringLiteral("RELEASE import_row"));
    done_ = true;
}

void RowSavepoint::rollback()
{
    // Set before the statements run, so that if one throws, the destructor does not try again.
    done_ = true;
    connection_.exec(QStringLiteral("ROLLBACK TO import_row"));
    // ROLLBACK TO undoes the writes but leaves the savepoint open; RELEASE removes it.
    connection_.exec(QStringLiteral("RELEASE import_row"));
}

} // namespace velmora
