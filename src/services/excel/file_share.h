#pragma once

#include "platform/save_dialog.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace velmora
{

// The one way a produced file reaches the user: the save dialog titled subject ("Lưu văn
// bản" when empty) proposing fileName. Cancelling writes nothing and is no error. When the
// dialog did not store the bytes itself (no file at the chosen path afterwards), they are
// written there and flushed; a failed write throws IoError. Shows no message itself;
// gives the path the bytes are at, none when cancelled, for the caller's own notice.
std::optional<QString> saveAndShareBytes(SaveDialog& dialog, const QByteArray& bytes,
                                         const QString& fileName, const QString& subject = {});
// The same through the installed process-wide dialog.
std::optional<QString> saveAndShareBytes(const QByteArray& bytes, const QString& fileName,
                                         const QString& subject = {});

} // namespace velmora
