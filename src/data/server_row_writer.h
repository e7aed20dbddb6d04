#pragma once

#include "row.h"

#include <QString>
#include <QStringList>

struct sqlite3_stmt;

namespace velmora
{

class LocalDatabase;

// Writes phone rows that are already in the store's form (a Row: its columns and cells as
// they are written) the way LocalDatabase::upsertFromServer does: replacing any row with
// the same _id as a whole, logging nothing. The statement stays prepared across a batch
// and every cell is bound straight from its bytes, which is what a sync of thousands of
// rows spends its time on. Used on the database's own thread, for one batch at a time.
class ServerRowWriter
{
public:
    explicit ServerRowWriter(LocalDatabase& database);
    ~ServerRowWriter();
    ServerRowWriter(const ServerRowWriter&) = delete;
    ServerRowWriter& operator=(const ServerRowWriter&) = delete;

    void upsert(const QString& table, const Row& row);

private:
    LocalDatabase& database_;
    QString table_;
    QStringList columns_;
    QString sql_;
    sqlite3_stmt* statement_ = nullptr;
};

} // namespace velmora
