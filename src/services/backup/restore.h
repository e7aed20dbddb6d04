#pragma once

#include "backup_archive.h"

namespace velmora::backup
{

// Reads and checks the backup at backupPath into the data folder (nothing of the current
// data is touched) and leaves it waiting for the next start. Throws BackupError; a failed
// check leaves nothing behind.
Manifest stageRestore(const QString& dataDir, const QString& backupPath, const QString& password,
                      const Progress& progress = {});

bool hasPendingRestore(const QString& dataDir);

// Run at start, under the data folder's lock and before the database is opened: when a
// checked backup waits, keeps a safety copy of the database, moves the current data into a
// dated folder "truoc_khoi_phuc_…" inside the data folder, and moves the backup's files into
// place. Safe to run again after a crash part-way: it resumes where it stopped. Returns the
// dated folder's path, or an empty text when nothing waited. Throws BackupError.
QString applyPendingRestore(const QString& dataDir);

} // namespace velmora::backup
