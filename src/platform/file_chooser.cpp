/*
 * Asks for one file through Qt's dialog and reads it whole into memory.
 */
#include "file_chooser.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace velmora
{

QList<ChosenFile> QtFileChooser::choose(const QString& title, const QStringList& extensions)
{
    QStringList patterns;
    for (const QString& extension : extensions)
        patterns.append(QStringLiteral("*.") + extension);
    const QString path = QFileDialog::getOpenFileName(
        nullptr, title, QString(), QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' '))));
    if (path.isEmpty())
        return {};
    ChosenFile chosen{QFileInfo(path).fileName(), std::nullopt};
    QFile file(path);
    // When opening fails the file is still returned, with bytes left unset; an empty file instead
    // has bytes set to a zero-length array.
    if (file.open(QIODevice::ReadOnly))
        chosen.bytes = file.readAll();
    return {chosen};
}

} // namespace velmora
