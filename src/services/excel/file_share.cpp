#include "file_share.h"

#include "data/errors.h"

#include <QFile>

namespace velmora
{

void saveAndShareBytes(SaveDialog& dialog, const QByteArray& bytes, const QString& fileName,
                       const QString& subject)
{
    const QString title = subject.isEmpty() ? QStringLiteral("Lưu văn bản") : subject;
    const std::optional<QString> path = dialog.chooseSavePath(title, fileName, bytes);
    if (!path || path->isEmpty())
        return;
    if (QFile::exists(*path))
        return;
    QFile file(*path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.close();
        throw IoError(QStringLiteral("Không ghi được tệp %1: %2").arg(*path, reason));
    }
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw IoError(QStringLiteral("Không ghi được tệp %1: %2").arg(*path, file.errorString()));
}

void saveAndShareBytes(const QByteArray& bytes, const QString& fileName, const QString& subject)
{
    saveAndShareBytes(SaveDialog::instance(), bytes, fileName, subject);
}

} // namespace velmora
