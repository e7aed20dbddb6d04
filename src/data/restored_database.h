#pragma once

#include "errors.h"

#include <QMap>
#include <QString>
#include <QStringList>

// The database carried by a backup is outside input: whoever wrote the stick may have
// edited it. It is read as data only, through a read-only connection that runs none of its
// schema (no triggers, no views, no functions of its own), and a new database is built from
// our own schema with only the tables and columns we know copied into it.
namespace velmora::restored_database
{

// Why a backup's database was not taken. Damaged: SQLite cannot read it whole. Foreign:
// it holds something our schema does not (a trigger, a view, an unknown table or column),
// or a value no screen or sync would have stored; the message names what was found.
class Refused : public VelmoraError
{
public:
    enum class Reason { Damaged, Foreign };
    Refused(Reason reason, const QString& message) : VelmoraError(message), reason_(reason) {}
    Reason reason() const noexcept { return reason_; }

private:
    Reason reason_;
};

struct Contents {
    int schemaVersion = 0;
    QMap<QString, qint64> tableCounts; // every table of the backup's database, as read
    QStringList accountNames;
    // Tables of a damaged file that could not be read to the end: what was read is kept.
    QStringList partlyRead;
};

// Builds a new database at target (which must not exist) from our schema, and copies into it
// the rows of the backup's database, each checked. When restoredBy is given, the new
// database's activity log says who restored it and from which backup (described). A backup
// taken from a damaged file (fromDamaged) is taken as far as it can be read: SQLite's check
// failing or a table breaking off part-way does not refuse it (partlyRead names those
// tables); anything unknown in it still does. Throws Refused, or DatabaseError / IoError
// when the target cannot be written; a failure removes what it wrote.
Contents rebuild(const QString& backupDatabase, const QString& target, const QString& restoredBy,
                 const QString& described, bool fromDamaged = false);

} // namespace velmora::restored_database
