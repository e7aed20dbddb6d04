#pragma once

#include "data/process_wide.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace velmora
{

// The platform's save dialog: asks where a produced file goes.
class SaveDialog : public ProcessWide<SaveDialog>
{
public:
    virtual ~SaveDialog() = default;

    // Shows the dialog titled title, proposing proposedName. Returns the chosen path, or
    // none when the user cancels. A dialog that can store the content itself (as the Qt
    // one does, so that confirming the overwrite of an existing file really replaces it)
    // writes bytes there before returning and throws IoError when it cannot.
    virtual std::optional<QString> chooseSavePath(const QString& title, const QString& proposedName,
                                                  const QByteArray& bytes) = 0;
};

} // namespace velmora
