/*
 * Hands the bytes to a save dialog and finishes the job itself when that leaves no file at the
 * chosen path; the second overload only supplies the process-wide dialog.
 */
#include "file_share.h"

#include "data/errors.h"

#include <QFile>

namespace velmora
{

std::optional<QString> saveAndShareBytes(SaveDialog& dialog, const QByteArray& bytes,
                                         const QString& fileName, const QString& subject)
{
    const QString title = subject.isEmpty() ? QStringLiteral("Lưu văn bản") : subject;
    const std::optional<QString> path = dialog.chooseSavePath(title, fileName, bytes);
    if (!path || path->isEmpty())
        return std::nullopt;
    if (QFile::exists(*path))
        return path;
    QFile file(*path);
    // A short write counts as a failure, and flush() empties Qt's buffer so that a full disk shows
    // here.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        // Read before close(), which can reset the error.
        const QString reason = file.errorString();
        file.close();
        throw IoError(QStringLiteral("Không ghi được tệp %1: %2").arg(*path, reason));
    }
    file.close();
    // Closing can fail too, so the error is looked at once more.
    if (file.error() != QFileDevice::NoError)
        throw IoError(QStringLiteral("Không ghi được tệp %1: %2").arg(*path, file.errorString()));
    return path;
}

std::optional<QString> saveAndShareBytes(const QByteArray& bytes, const QString& fileName,
                                         const QString& subject)
{
    return saveAndShareBytes(SaveDialog::instance(), bytes, fileName, subject);
}

} // namespace velmora
