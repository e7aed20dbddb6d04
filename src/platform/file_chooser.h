#pragma once

#include "data/process_wide.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace velmora
{

// A file the user picked: its name (without folders) and, when it could be read, its bytes.
struct ChosenFile {
    QString name;
    std::optional<QByteArray> bytes;
};

// The platform's file chooser for opening files limited to some extensions. An empty
// list means the user cancelled.
class FileChooser : public ProcessWide<FileChooser>
{
public:
    virtual ~FileChooser() = default;
    // extensions: without dots, e.g. {"jpg", "png"}.
    virtual QList<ChosenFile> choose(const QString& title, const QStringList& extensions) = 0;
};

// The real chooser: a QFileDialog for one file (native where the platform has one).
class QtFileChooser : public FileChooser
{
public:
    QList<ChosenFile> choose(const QString& title, const QStringList& extensions) override;
};

} // namespace velmora
