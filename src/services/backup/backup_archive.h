#pragma once

#include "data/errors.h"
#include "services/app_version.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

namespace velmora::backup
{

// The application version written into every backup's manifest.
inline const QString applicationVersion = velmora::applicationVersion();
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
        // A restore applied at start failed and its moves could not all be undone; the next
        // start goes on with it.
        Interrupted,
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
// temporary files, backups saved in the folder, and the folders of safety copies and
// restores. Paths relative to the folder, '/'-separated, sorted. Links are never carried nor
// followed; links gets those that stood among the files.
QStringList supportFiles(const QString& dataDir, QStringList* links = nullptr);
// Whether a relative path names something a backup never carries (nor restores).
bool isExcludedFromBackup(const QString& relativePath);

// Writes a backup of dataDir (its "velmora.db" copied with the online backup while the
// application goes on writing, and its support files) to outputPath, encrypted when a
// password is given. The file appears whole or not at all. fromDamaged marks a backup taken
// from a database known to be damaged (as does a database that cannot be counted): a restore
// takes it as far as it reads, after a warning. Returns the links that were left out
// (relative paths), for the result to name. Throws BackupError.
QStringList writeBackup(const QString& dataDir, const QString& outputPath,
                        const QString& password, const Progress& progress = {},
                        bool fromDamaged = false);

// Whether the file at path is a backup that needs a password; throws BackupError (Foreign,
// Damaged, Storage) when it is not a backup at all.
bool needsPassword(const QString& path);

// What a verified backup holds.
struct Manifest {
    QString applicationVersion;
    int schemaVersion = 0;
    QString createdAt;
    QMap<QString, qint64> tableCounts;
    QStringList accountNames; // of the restored database, known once it is read
    // Taken from a damaged database: restored as far as it reads (partlyRead: the tables that
    // broke off part-way).
    bool sourceDamaged = false;
    QStringList partlyRead;
    QJsonObject json;
};

// Reads the backup at path into the new folder stagingDir ("velmora.db" and the support
// files under their relative paths), checking every member's size and SHA-256 against the
// manifest, the whole stream against its closing hash. The carried database is read as
// data only: "velmora.db" is built anew from our schema with the backup's rows copied in
// (a trigger, view, unknown table or column, or a value we never store refuses the whole
// backup, Foreign, naming what was found), and its tables must hold the counts recorded.
// When restoredBy is given, the restored activity log names them. Throws BackupError after
// removing stagingDir when anything is wrong.
Manifest extractBackup(const QString& path, const QString& password, const QString& stagingDir,
                       const Progress& progress = {}, const QString& restoredBy = {});

} // namespace velmora::backup
