#pragma once

#include "platform/save_dialog.h"

namespace velmora
{

// The desktop save dialog (QFileDialog, native where the platform has one), opened in
// the user's documents folder; it writes the bytes to the chosen path atomically.
class QtSaveDialog : public SaveDialog
{
public:
    std::optional<QString> chooseSavePath(const QString& title, const QString& proposedName,
                                          const QByteArray& bytes) override;
};

} // namespace velmora
