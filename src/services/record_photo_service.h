#pragma once

#include "data/process_wide.h"

#include <QByteArray>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

namespace velmora
{

class FileChooser;

// What is known of a stored photo without reading it. token changes whenever the file
// is rewritten: "<size in bytes>-<modification time in ms since 1970 UTC>".
struct PhotoInfo {
    QString id;
    QString ext;
    QString token;
};

// A photo picked by the user: its bytes and its lower-cased extension.
struct PickedPhoto {
    QByteArray bytes;
    QString ext;
};

// One photo per record of "doi_tuong" and "nt_tenants", kept as
// "photos/<table>/<_id>.<ext>" under the data folder. Table names must be record tables
// and ids must match photoIdPattern, so no name can lead outside that folder.
class RecordPhotoService : public ProcessWide<RecordPhotoService>
{
public:
    static inline const QStringList allowedExts = {QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                                   QStringLiteral("png"), QStringLiteral("webp")};
    static const QRegularExpression& photoIdPattern();

    explicit RecordPhotoService(QString dataDir);

    // Path of the record's photo file, or none.
    std::optional<QString> find(const QString& table, const QString& id) const;
    // Replaces the record's photo: the new file is written in full, then the record's earlier
    // files are removed. A failed write keeps the earlier photo and throws.
    QString save(const QString& table, const QString& id, const QByteArray& bytes,
                 const QString& ext) const;
    void deletePhoto(const QString& table, const QString& id) const;
    std::optional<PhotoInfo> info(const QString& table, const QString& id) const;
    QMap<QString, PhotoInfo> listInfos(const QString& table) const;
    static bool isAllowedExt(const QString& ext);

    QString tableDir(const QString& table) const; // creates it when missing

private:
    void checkId(const QString& id) const;
    QString dataDir_;
};

// Asks the user for one picture file; none when cancelled, when several files came
// back, or when the file could not be read.
std::optional<PickedPhoto> pickRecordPhoto(FileChooser& chooser);

} // namespace velmora
