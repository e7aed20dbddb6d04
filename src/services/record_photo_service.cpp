/*
 * Keeps record photos as plain files named photos/<table>/<id>.<ext> under the data folder, with
 * no index beside them: the files present are the only state. Table names and ids are checked
 * before they become part of a path. Saving writes the new file and then removes the same id's
 * files with other allowed extensions, which is how a record comes to have one photo. Lookups
 * probe the allowed extensions in order, while listing reads the folder once and filters the
 * names. The picker supplies the bytes and extension that a save takes.
 */
#include "record_photo_service.h"

#include "data/errors.h"
#include "data/schema.h"
#include "platform/file_chooser.h"
#include "small_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velmora
{

namespace
{

PhotoInfo infoOf(const QFileInfo& file, const QString& id, const QString& ext)
{
    // The token joins size and modification time, so replacing a photo normally changes it without
    // its content being read: 2048 bytes modified 5000 ms after the epoch give "2048-5000".
    const QString token =
        QStringLiteral("%1-%2").arg(file.size()).arg(file.lastModified().toMSecsSinceEpoch());
    return PhotoInfo{id, ext, token};
}

} // namespace

// Ids become file names, so dots and separators are excluded; that keeps a path inside its table's
// folder and leaves the last dot as the start of the extension.
const QRegularExpression& RecordPhotoService::photoIdPattern()
{
    // \z, not $: "$" also matches before a final line feed, which would reach the file name.
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9_-]{1,64}\\z"));
    return pattern;
}

RecordPhotoService::RecordPhotoService(QString dataDir) : dataDir_(std::move(dataDir)) {}

bool RecordPhotoService::isAllowedExt(const QString& ext)
{
    return allowedExts.contains(ext.toLower());
}

// Lookups and deletions come through here as well as saves, so they too can throw IoError when the
// folder cannot be prepared.
QString RecordPhotoService::tableDir(const QString& table) const
{
    // Only the record tables' own names become folder names.
    if (!schema::isRecordTable(table))
        throw VelmoraError(QStringLiteral("Bảng không có ảnh."));
    const QString path = QDir(dataDir_).filePath(QStringLiteral("photos/") + table);
    if (!makePrivateFolder(path))
        throw IoError(QStringLiteral("Không tạo được thư mục %1.").arg(path));
    return path;
}

void RecordPhotoService::checkId(const QString& id) const
{
    if (!photoIdPattern().match(id).hasMatch())
        throw VelmoraError(QStringLiteral("Mã hồ sơ không hợp lệ."));
}

std::optional<QString> RecordPhotoService::find(const QString& table, const QString& id) const
{
    checkId(id);
    const QDir dir(tableDir(table));
    // Should an id have files with several extensions, the one earliest in allowedExts is
    // returned.
    for (const QString& ext : allowedExts) {
        const QString path = dir.filePath(id + QLatin1Char('.') + ext);
        if (QFileInfo(path).isFile())
            return path;
    }
    return std::nullopt;
}

QString RecordPhotoService::save(const QString& table, const QString& id, const QByteArray& bytes,
                                 const QString& ext) const
{
    // Lower-casing gives "JPG" and "jpg" the same path, so saving again replaces the file instead
    // of adding a second one.
    const QString lower = ext.toLower();
    // The extension becomes part of a file name, so it may hold no separators or dots.
    if (lower.isEmpty() || lower.contains(QLatin1Char('/')) || lower.contains(QLatin1Char('\\')) ||
        lower.contains(QLatin1Char('.')))
        throw VelmoraError(QStringLiteral("Định dạng ảnh không hỗ trợ."));
    checkId(id);
    const QDir dir(tableDir(table));
    const QString path = dir.filePath(id + QLatin1Char('.') + lower);
    // The new photo is complete on disk before the old one goes: a full disk keeps the old
    // photo instead of leaving none (or half of the new one).
    const QString problem = writeFileAtomically(path, bytes);
    if (!problem.isEmpty())
        throw IoError(QStringLiteral("Không ghi được ảnh %1: %2").arg(path, problem));
    // Skipping path protects the photo just written. When 7.png replaces 7.jpg, the latter is
    // removed here; if that removal fails, the exception leaves both files on disk.
    for (const QString& other : allowedExts) {
        const QString earlier = dir.filePath(id + QLatin1Char('.') + other);
        if (earlier != path && QFileInfo(earlier).isFile() && !QFile::remove(earlier))
            throw IoError(QStringLiteral("Không xoá được ảnh cũ %1.").arg(earlier));
    }
    return path;
}

// Having no photo is not an error. Each allowed extension is tried, but the first failed removal
// throws and leaves the remaining ones untouched.
void RecordPhotoService::deletePhoto(const QString& table, const QString& id) const
{
    checkId(id);
    const QDir dir(tableDir(table));
    for (const QString& ext : allowedExts) {
        const QString path = dir.filePath(id + QLatin1Char('.') + ext);
        if (QFileInfo(path).isFile() && !QFile::remove(path))
            throw IoError(QStringLiteral("Không xoá được ảnh %1.").arg(path));
    }
}

std::optional<PhotoInfo> RecordPhotoService::info(const QString& table, const QString& id) const
{
    const std::optional<QString> path = find(table, id);
    if (!path)
        return std::nullopt;
    const QFileInfo file(*path);
    return infoOf(file, id, file.suffix().toLower());
}

QMap<QString, PhotoInfo> RecordPhotoService::listInfos(const QString& table) const
{
    QMap<QString, PhotoInfo> result;
    const QDir dir(tableDir(table));
    // Name order matters if an id has two files: the later insert replaces the earlier one in the
    // map, so 7.png wins over 7.jpg.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (!entry.isFile() || entry.isSymLink())
            continue;
        const QString name = entry.fileName();
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // Skips names without a dot, and names whose only dot comes first, which would leave an
        // empty id.
        if (dot <= 0)
            continue;
        const QString ext = name.mid(dot + 1).toLower();
        if (!allowedExts.contains(ext))
            continue;
        const QString id = name.left(dot);
        // Stray names are skipped, not reported, so one foreign file cannot fail the whole
        // listing. "a.b.png" drops out here because its id would be "a.b".
        if (!photoIdPattern().match(id).hasMatch())
            continue;
        result.insert(id, infoOf(entry, id, ext));
    }
    return result;
}

std::optional<PickedPhoto> pickRecordPhoto(FileChooser& chooser)
{
    const QList<ChosenFile> chosen =
        chooser.choose(QStringLiteral("Chọn ảnh"), RecordPhotoService::allowedExts);
    // Anything but exactly one file with its bytes present counts as no choice.
    if (chosen.size() != 1 || !chosen.first().bytes)
        return std::nullopt;
    const QString& name = chosen.first().name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "IMG.JPG" yields "jpg". A name without a dot yields an empty extension, which save()
    // refuses.
    return PickedPhoto{*chosen.first().bytes, dot < 0 ? QString() : name.mid(dot + 1).toLower()};
}

} // namespace velmora
