#pragma once

#include "sqlite.h"

namespace velmora
{

// One row of a batch inside an open transaction: release() keeps what the row wrote;
// leaving without it (the row was refused) undoes that row alone, so the rows of the
// batch written before it survive the batch's commit.
class RowSavepoint
{
public:
    explicit RowSavepoint(SqliteConnection& connection);
    ~RowSavepoint();
    RowSavepoint(const RowSavepoint&) = delete;
    RowSavepoint& operator=(const RowSavepoint&) = delete;

    void release();
    // Undoes the row now. Throws DatabaseError when SQLite has already given up the whole
    // transaction (a full disk, an I/O error): the batch is then lost, not only the row.
    void rollback();

private:
    SqliteConnection& connection_;
    bool done_ = false;
};

} // namespace velmora
