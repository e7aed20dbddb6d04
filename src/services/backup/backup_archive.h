#pragma once

#include "data/errors.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

namespace velmora::backup
{

// The application version written into every backup's manifest.
inline const QString applicationVersion = QStringLiteral("0.1");
// File name extension of a backup.
inline const QString fileExtension = QStringLiteral("vmbak");

// Why a backup could not be made or read. The message is the Vietnamese sentence shown.
class BackupError : public VelmoraError
{
public:
    enum class Kind {
        Foreign,       // not a backup at all
        Damaged,       // truncated, altered or unreadable
        NeedsPassword, // protected, and no password given
        WrongPassword,
        TooNew,    // made by a newer version of the data
        Storage,   // the disk said no (full, read-only, missing)
        Cancelled, // the user stopped it
    };
    BackupError(Kind kind, const QString& message) : VelmoraError(message), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// done / total in bytes; returning false cancels.
using Progress = std::function<bool(qint64 done, qint64 total)>;

// Files of a data folder that a backup carries besides the database: everything but the
// database itself, the lock, the remembered sign-in, the phone link's private key,
// temporary files, and the folders of safety copies and restores. Paths relative to the
// folder, '/'-separated, sorted.
QStringList supportFiles(const QString& dataDir);
// Whether a relative path names something a backup never carries (nor restores).
bool isExcludedFromBackup(const QString& relativePath);

// Writes a backup of dataDir (its "velmora.db" copied with the online backup while the
// application goes on writing, and its support files) to outputPath, encrypted when a
// password is given. The file appears whole or not at all. Throws BackupError.
void writeBackup(const QString& dataDir, const QString& outputPath, const QString& password,
                 const Progress& progress = {});

// Whether the file at path is a backup that needs a password; throws BackupError (Foreign,
// Damaged, Storage) when it is not a backup at all.
bool needsPassword(const QString& path);

// What a verified backup holds.
struct Manifest {
    QString applicationVersion;
    int schemaVersion = 0;
    QString createdAt;
    QMap<QString, qint64> tableCounts;
    QJsonObject json;
};

// Reads the backup at path into the new folder stagingDir ("velmora.db" and the support
// files under their relative paths), checking every member's size and SHA-256 against the
// manifest, the whole stream against its closing hash, the extracted database with
// SQLite's quick check and its tables against the counts recorded. Throws BackupError
// after removing stagingDir when anything is wrong.
Manifest extractBackup(const QString& path, const QString& password, const QString& stagingDir,
                       const Progress& progress = {});

} // namespace velmora::backup
