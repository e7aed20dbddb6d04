#include "qt_save_dialog.h"

#include "data/errors.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace velmora
{

std::optional<QString> QtSaveDialog::chooseSavePath(const QString& title,
                                                    const QString& proposedName,
                                                    const QByteArray& bytes)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString suffix = QFileInfo(proposedName).suffix();
    const QString filter = suffix.isEmpty() ? QString() : QStringLiteral("*.%1 (*.%1)").arg(suffix);
    const QString path = QFileDialog::getSaveFileName(QApplication::activeWindow(), title,
                                                      QDir(folder).filePath(proposedName), filter);
    if (path.isEmpty())
        return std::nullopt;

    // Written here rather than by the caller, so that an existing file the user agreed
    // to replace is replaced, and a failed write never leaves half a file behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw IoError(QStringLiteral("Không ghi được tệp %1: %2").arg(path, file.errorString()));
    return path;
}

} // namespace velmora
