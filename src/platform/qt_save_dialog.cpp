#include "qt_save_dialog.h"

#include "data/errors.h"
#include "services/small_file.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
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
    const QString problem = writeFileAtomically(path, bytes, FileAccess::Shared);
    if (!problem.isEmpty())
        throw IoError(QStringLiteral("Không ghi được tệp %1: %2").arg(path, problem));
    return path;
}

} // namespace velmora
