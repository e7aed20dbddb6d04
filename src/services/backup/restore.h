#pragma once

#include "backup_archive.h"

namespace velmora::backup
{

// Reads and checks the backup at backupPath into the data folder (nothing of the current
// data is touched) and leaves it waiting for the next start; the restored activity log
// names restoredBy. Throws BackupError; a failed check leaves nothing behind.
Manifest stageRestore(const QString& dataDir, const QString& backupPath, const QString& password,
                      const Progress& progress = {}, const QString& restoredBy = {});
// Drops a restore that waits and was not confirmed.
void discardPendingRestore(const QString& dataDir);

bool hasPendingRestore(const QString& dataDir);

// Run at start, under the data folder's lock and before the database is opened: when a
// checked backup waits, checks the room a safety copy of the database needs, keeps that copy,
// chooses a dated folder "truoc_khoi_phuc_…" inside the data folder (recorded before anything
// moves), moves the current data into it, and moves the backup's files into place. Safe to
// run again after a crash part-way: it resumes where it stopped, with the same folder.
// Returns the dated folder's path, or an empty text when nothing waited. Throws BackupError:
// after any failure the current data is back in place and the restore still waits, except
// Interrupted, when the moves could not all be undone. A link by the name of one of the
// restore's folders is refused, never followed.
QString applyPendingRestore(const QString& dataDir);

// Run at start under the lock: removes what crashes of our own left in the data folder (an
// interrupted staging, a backup's database copy, a safety copy's temporary file), by our
// names only and never through a link.
void cleanLeftovers(const QString& dataDir);

} // namespace velmora::backup
