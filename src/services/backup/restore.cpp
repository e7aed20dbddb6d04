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
#include <ftw.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace velmora::backup
{

namespace
{

const QString databaseName = QStringLiteral("velmora.db");
const QString dataSubfolder = QStringLiteral("data");
// Names the dated folder chosen for the current data; written before anything moves, so a
// start after a crash goes on with the same folder.
const QString chosenMarker = QStringLiteral("thu_muc_chon.txt");
// Names it again once every entry of the current data is in it: from then on the backup's
// files move into place.
const QString movedMarker = QStringLiteral("du_lieu_cu.txt");
// Room kept free beyond the safety copy: the markers, the folder, the file system's own
// bookkeeping.
constexpr qint64 spareBytes = 4 << 20;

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

QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

BackupError notOurs(const QString& path)
{
    return BackupError(BackupError::Kind::Storage,
                       QStringLiteral("%1 là một liên kết hoặc không phải thư mục của ứng dụng. "
                                      "Velmora không đi theo liên kết trong thư mục dữ liệu; hãy "
                                      "xoá hoặc đổi tên nó rồi thử lại.")
                           .arg(QDir::toNativeSeparators(path)));
}

enum class Entry { Missing, Folder, Other };

// What is at path, the path itself and never what a link points to.
Entry entryAt(const QString& path)
{
    struct stat status {
    };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return Entry::Missing;
    return S_ISDIR(status.st_mode) ? Entry::Folder : Entry::Other;
}

// A folder of ours inside the data folder: missing (false) or a real folder (true); a link or
// anything else by its name is refused.
bool ourFolderExists(const QString& path)
{
    switch (entryAt(path)) {
    case Entry::Missing:
        return false;
    case Entry::Folder:
        return true;
    case Entry::Other:
        break;
    }
    throw notOurs(path);
}

int removeEntry(const char* path, const struct stat*, int kind, struct FTW*)
{
    // FTW_PHYS below: a link is removed as a link, never followed.
    return (kind == FTW_DP ? ::rmdir(path) : ::unlink(path)) == 0 ? 0 : -1;
}

// Removes a folder of ours and everything in it, without following any link in it; a link
// in the folder's own place is refused.
void removeOurFolder(const QString& path)
{
    if (!ourFolderExists(path))
        return;
    if (::nftw(QFile::encodeName(path).constData(), removeEntry, 16, FTW_PHYS | FTW_DEPTH) != 0)
        throw BackupError(BackupError::Kind::Storage,
                          QStringLiteral("Không xoá được thư mục %1: %2").arg(path, systemReason()));
}

// Makes a new folder of ours (nothing may be in its place).
void makeOurFolder(const QString& path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0) {
        if (errno == EEXIST && entryAt(path) != Entry::Folder)
            throw notOurs(path);
        throw BackupError(BackupError::Kind::Storage,
                          QStringLiteral("Không tạo được thư mục %1: %2").arg(path, systemReason()));
    }
}

void moveOrThrow(const QString& from, const QString& to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw BackupError(BackupError::Kind::Storage,
                          QStringLiteral("Không chuyển được %1 sang %2: %3")
                              .arg(from, to, systemReason()));
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

void writeMarker(const QString& path, const QByteArray& bytes)
{
    const QString problem = writeFileAtomically(path, bytes);
    if (!problem.isEmpty())
        throw BackupError(BackupError::Kind::Storage,
                          QStringLiteral("Không ghi được tệp %1: %2").arg(path, problem));
}

qint64 sizeOf(const QString& path)
{
    struct stat status {
    };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    return status.st_size;
}

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1 << 20), 'f', 1) + QStringLiteral(" MB");
}

// Before anything moves: the safety copy of the database needs its size free on the disk.
// The moves themselves are renames inside the folder and take no room.
void checkRoom(const QString& dataDir)
{
    const QString database = QDir(dataDir).filePath(databaseName);
    const qint64 needed = sizeOf(database) + sizeOf(database + QStringLiteral("-wal")) + spareBytes;
    struct statvfs disk {
    };
    if (::statvfs(QFile::encodeName(dataDir).constData(), &disk) != 0)
        return; // nothing known: the copy itself will tell
    const qint64 free = qint64(disk.f_bavail) * qint64(disk.f_frsize);
    if (free < needed)
        throw BackupError(BackupError::Kind::Storage,
                          QStringLiteral("Ổ đĩa không đủ chỗ để khôi phục: cần khoảng %1, còn "
                                         "%2. Hãy giải phóng dung lượng trống rồi mở lại ứng "
                                         "dụng.")
                              .arg(megabytes(needed), megabytes(free)));
}

// A dated folder that is not there yet, the same second twice included.
QString freshBeforeName(const QDir& root)
{
    const QString stamp = folders::beforeRestorePrefix +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = stamp;
    for (int n = 2; entryAt(root.filePath(name)) != Entry::Missing; ++n)
        name = stamp + QStringLiteral("-%1").arg(n);
    return name;
}

// The marker's folder name, if it is one a restore chooses (nothing that leaves the data
// folder).
QString markedName(const QByteArray& bytes)
{
    const QString name = QString::fromUtf8(bytes).trimmed();
    if (!name.startsWith(folders::beforeRestorePrefix) || name.contains(QLatin1Char('/')) ||
        name.contains(QLatin1String("..")))
        return {};
    return name;
}

} // namespace

Manifest stageRestore(const QString& dataDir, const QString& backupPath, const QString& password,
                      const Progress& progress, const QString& restoredBy)
{
    const QDir root(dataDir);
    const QString staging = root.filePath(folders::stagingRestore);
    const QString pending = root.filePath(folders::pendingRestore);
    // Both are checked before anything is written: a link by either name is refused.
    ourFolderExists(pending);
    removeOurFolder(staging);
    makeOurFolder(staging);
    Manifest manifest;
    try {
        manifest = extractBackup(backupPath, password, QDir(staging).filePath(dataSubfolder),
                                 progress, restoredBy);
        // A restore chosen earlier and not yet applied gives way to this one.
        removeOurFolder(pending);
        moveOrThrow(staging, pending);
    } catch (...) {
        try {
            removeOurFolder(staging);
        } catch (const BackupError&) {
        }
        throw;
    }
    return manifest;
}

void discardPendingRestore(const QString& dataDir)
{
    removeOurFolder(QDir(dataDir).filePath(folders::pendingRestore));
}

bool hasPendingRestore(const QString& dataDir)
{
    return entryAt(QDir(dataDir).filePath(folders::pendingRestore)) != Entry::Missing;
}

QString applyPendingRestore(const QString& dataDir)
{
    const QDir root(dataDir);
    const QString pending = root.filePath(folders::pendingRestore);
    if (!ourFolderExists(pending))
        return {};
    const QString incoming = QDir(pending).filePath(dataSubfolder);
    const QString chosen = QDir(pending).filePath(chosenMarker);
    const QString moved = QDir(pending).filePath(movedMarker);
    auto nameIn = [](const QString& marker) {
        QByteArray bytes;
        return readSmallFile(marker, 4096, bytes) == SmallFileRead::Ok ? markedName(bytes)
                                                                        : QString();
    };

    QString name = nameIn(moved);
    const bool movedAside = !name.isEmpty();
    if (!movedAside)
        name = nameIn(chosen);
    if (name.isEmpty()) {
        if (!ourFolderExists(incoming)) {
            // Nothing to put in place: a leftover of an interrupted staging.
            removeOurFolder(pending);
            return {};
        }
        checkRoom(dataDir);
        const QString database = root.filePath(databaseName);
        if (entryAt(database) != Entry::Missing) {
            try {
                integrity::keepSafetyCopy(database, QStringLiteral("khoi-phuc"));
            } catch (const VelmoraError& error) {
                // The whole current data is kept aside below; the extra copy is a courtesy,
                // but a damaged file that cannot be copied must not block its replacement.
                qWarning("no safety copy before the restore: %s", qPrintable(error.message()));
            }
        }
        name = freshBeforeName(root);
        writeMarker(chosen, name.toUtf8());
    }
    const QString before = root.filePath(name);

    bool inPlace = movedAside;
    try {
        if (!movedAside) {
            if (!ourFolderExists(incoming))
                throw notOurs(incoming);
            if (!ourFolderExists(before))
                makeOurFolder(before);
            for (const QString& entry : entriesOf(dataDir))
                if (!staysInPlace(entry))
                    moveOrThrow(root.filePath(entry), QDir(before).filePath(entry));
            writeMarker(moved, name.toUtf8());
            inPlace = true;
        }
        // Each move is one rename: a crash between two leaves the rest in the pending folder,
        // and the next start goes on from there.
        if (ourFolderExists(incoming))
            for (const QString& entry : entriesOf(incoming)) {
                const QString target = root.filePath(entry);
                if (entryAt(target) != Entry::Missing)
                    throw BackupError(
                        BackupError::Kind::Storage,
                        QStringLiteral("Không khôi phục được: %1 đã có trong thư mục dữ liệu.")
                            .arg(target));
                moveOrThrow(QDir(incoming).filePath(entry), target);
            }
    } catch (const BackupError& error) {
        // Everything goes back as it was: once the current data was all aside, whatever else
        // is in the data folder came from the backup and returns to the pending folder; then
        // the current data returns to its place. The restore waits for the next start.
        bool whole = true;
        auto moveBack = [&](const QString& from, const QString& to) {
            if (std::rename(QFile::encodeName(from).constData(),
                            QFile::encodeName(to).constData()) != 0)
                whole = false;
        };
        if (inPlace && ourFolderExists(incoming))
            for (const QString& entry : entriesOf(dataDir))
                if (!staysInPlace(entry) && entryAt(QDir(incoming).filePath(entry)) == Entry::Missing)
                    moveBack(root.filePath(entry), QDir(incoming).filePath(entry));
        if (entryAt(before) == Entry::Folder)
            for (const QString& entry : entriesOf(before)) {
                if (entryAt(root.filePath(entry)) == Entry::Missing)
                    moveBack(QDir(before).filePath(entry), root.filePath(entry));
                else
                    whole = false;
            }
        if (!whole)
            throw BackupError(BackupError::Kind::Interrupted,
                              QStringLiteral("%1 Dữ liệu trước đó đang nằm trong thư mục %2.")
                                  .arg(error.message(), QDir::toNativeSeparators(before)));
        ::rmdir(QFile::encodeName(before).constData());
        QFile::remove(moved);
        QFile::remove(chosen);
        throw;
    }
    removeOurFolder(pending);
    return before;
}

void cleanLeftovers(const QString& dataDir)
{
    const QDir root(dataDir);
    // A staging that a crash interrupted: never applied, safe to drop.
    try {
        removeOurFolder(root.filePath(folders::stagingRestore));
    } catch (const BackupError& error) {
        qWarning("%s", qPrintable(error.message()));
    }
    // A backup's database copy and the temporary files of copies killed part-way. Only our
    // names, only plain files or links themselves (a link is removed, never followed).
    const QStringList ours{QStringLiteral(".sao-luu-*.db*"), QStringLiteral("*.db.part")};
    for (const QString& name : root.entryList(ours, QDir::Files | QDir::Hidden | QDir::System))
        ::unlink(QFile::encodeName(root.filePath(name)).constData());
    const QDir safety(root.filePath(integrity::safetyFolderName));
    if (entryAt(safety.path()) == Entry::Folder)
        for (const QString& name :
             safety.entryList({QStringLiteral("velmora-*.db.part")}, QDir::Files | QDir::Hidden))
            ::unlink(QFile::encodeName(safety.filePath(name)).constData());
}

} // namespace velmora::backup
