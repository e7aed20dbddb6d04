#include "restore.h"

#include "backup_folders.h"
#include "data/integrity.h"
#include "services/small_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace velmora::backup
{

namespace
{

const QString databaseName = QStringLiteral("velmora.db");
const QString dataSubfolder = QStringLiteral("data");
// Written once the current data has been moved aside; names that dated folder.
const QString movedMarker = QStringLiteral("du_lieu_cu.txt");

// What stays where it is through a restore: the lock, the phone link's identity (a
// backup never carries the private key, so the paired phones keep their trust), and the
// folders of the safety net itself.
bool staysInPlace(const QString& name)
{
    static const QSet<QString> kept{QStringLiteral("velmora.lock"), QStringLiteral("lan_tls"),
                                    integrity::safetyFolderName, folders::pendingRestore,
                                    folders::stagingRestore};
    return kept.contains(name) || name.startsWith(folders::beforeRestorePrefix);
}

void moveOrThrow(const QString& from, const QString& to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw BackupError(BackupError::Kind::Storage,
                          QStringLiteral("Không chuyển được %1 sang %2: %3")
                              .arg(from, to, QString::fromLocal8Bit(std::strerror(errno))));
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

Manifest stageRestore(const QString& dataDir, const QString& backupPath, const QString& password,
                      const Progress& progress)
{
    const QDir root(dataDir);
    const QString staging = root.filePath(folders::stagingRestore);
    const QString pending = root.filePath(folders::pendingRestore);
    if (QFileInfo::exists(staging))
        QDir(staging).removeRecursively();
    if (!makePrivateFolder(staging))
        throw BackupError(BackupError::Kind::Storage,
                          QStringLiteral("Không tạo được thư mục %1.").arg(staging));
    Manifest manifest;
    try {
        manifest =
            extractBackup(backupPath, password, QDir(staging).filePath(dataSubfolder), progress);
        // A restore chosen earlier and not yet applied gives way to this one.
        if (QFileInfo::exists(pending) && !QDir(pending).removeRecursively())
            throw BackupError(BackupError::Kind::Storage,
                              QStringLiteral("Không xoá được thư mục %1.").arg(pending));
        moveOrThrow(staging, pending);
    } catch (...) {
        QDir(staging).removeRecursively();
        throw;
    }
    return manifest;
}

bool hasPendingRestore(const QString& dataDir)
{
    return QFileInfo(QDir(dataDir).filePath(folders::pendingRestore)).isDir();
}

QString applyPendingRestore(const QString& dataDir)
{
    const QDir root(dataDir);
    const QString pending = root.filePath(folders::pendingRestore);
    const QString incoming = QDir(pending).filePath(dataSubfolder);
    if (!QFileInfo(pending).isDir())
        return {};
    const QString marker = QDir(pending).filePath(movedMarker);

    QString before;
    QByteArray named;
    if (readSmallFile(marker, 4096, named) == SmallFileRead::Ok) {
        before = root.filePath(QString::fromUtf8(named));
    } else {
        if (!QFileInfo(incoming).isDir()) {
            // Nothing to put in place: a leftover of an interrupted staging.
            QDir(pending).removeRecursively();
            return {};
        }
        const QString database = root.filePath(databaseName);
        if (QFileInfo::exists(database)) {
            try {
                integrity::keepSafetyCopy(database, QStringLiteral("khoi-phuc"));
            } catch (const VelmoraError& error) {
                // The whole current data is kept aside below; the extra copy is a courtesy,
                // but a damaged file that cannot be copied must not block its replacement.
                qWarning("no safety copy before the restore: %s", qPrintable(error.message()));
            }
        }
        const QString name = folders::beforeRestorePrefix + QDateTime::currentDateTime().toString(
                                                                QStringLiteral("yyyyMMdd-HHmmss"));
        before = root.filePath(name);
        if (!makePrivateFolder(before))
            throw BackupError(BackupError::Kind::Storage,
                              QStringLiteral("Không tạo được thư mục %1.").arg(before));
        for (const QString& entry : entriesOf(dataDir))
            if (!staysInPlace(entry))
                moveOrThrow(root.filePath(entry), QDir(before).filePath(entry));
        const QString problem = writeFileAtomically(marker, name.toUtf8());
        if (!problem.isEmpty())
            throw BackupError(BackupError::Kind::Storage,
                              QStringLiteral("Không ghi được tệp %1: %2").arg(marker, problem));
    }

    // Each move is one rename: a crash between two leaves the rest in the pending folder,
    // and the next start goes on from there.
    for (const QString& entry : entriesOf(incoming)) {
        const QString target = root.filePath(entry);
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            throw BackupError(
                BackupError::Kind::Storage,
                QStringLiteral("Không khôi phục được: %1 đã có trong thư mục dữ liệu.")
                    .arg(target));
        moveOrThrow(QDir(incoming).filePath(entry), target);
    }
    QDir(pending).removeRecursively();
    return before;
}

} // namespace velmora::backup
