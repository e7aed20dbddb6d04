#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <atomic>
#include <functional>

namespace velmora::integrity
{

// What SQLite's quick check found in a database file, read through a read-only
// connection that never creates, repairs or checkpoints anything.
struct CheckResult {
    bool sound = false;
    QString problem; // SQLite's own words for the first problems found; empty when sound
};
CheckResult quickCheck(const QString& databasePath);

// Copies a live database into a new file with SQLite's online backup, a few hundred pages at
// a time, inside one read transaction on the source: writers of other connections go on and
// the copy is the database as it was when the copy began. progress(copiedPages, totalPages)
// returns false to stop; a stopped or failed copy removes what it wrote and throws
// DatabaseError (IoError for a full or read-only destination).
// A copy that is only read once and thrown away (durable false) skips SQLite's syncs.
using PageProgress = std::function<bool(qint64 copied, qint64 total)>;
void copyDatabase(const QString& sourcePath, const QString& destinationPath,
                  const PageProgress& progress = {}, bool durable = true);

// Rows per table (every table but SQLite's own), and the stored schema version.
QMap<QString, qint64> tableCounts(const QString& databasePath);
int storedSchemaVersion(const QString& databasePath);

// The folder of automatic safety copies inside a data folder, and how many are kept.
inline const QString safetyFolderName = QStringLiteral("ban_sao_an_toan");
constexpr int keptSafetyCopies = 3;

// Copies the database into the data folder's safety folder as
// "velmora-YYYYMMDD-HHMMSSzzz-<reason>.db" and removes the oldest copies beyond the kept
// number. Returns the copy's path; throws like copyDatabase.
QString keepSafetyCopy(const QString& databasePath, const QString& reason);
// The safety copies of a data folder, oldest first.
QStringList safetyCopies(const QString& dataDir);

} // namespace velmora::integrity
