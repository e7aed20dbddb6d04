#pragma once

#include "platform/save_dialog.h"

#include <QFile>
#include <QStringList>
#include <functional>
#include <utility>

namespace velmora::test
{

// A save dialog that answers as told: a path or a cancel, optionally storing the bytes
// itself the way a platform dialog that takes the content does. Remembers every call.
class FakeSaveDialog : public SaveDialog
{
public:
    std::optional<QString> answer; // none: the user cancels
    bool writesBytes = false;      // the dialog stores the content itself
    QByteArray bytesItWrites;      // what it stores (the bytes given when empty)
    // Runs once while the dialog is open: the work that asked is still running then,
    // whatever the thread pool's timing.
    std::function<void()> whileOpen;

    struct Call {
        QString title;
        QString proposedName;
        QByteArray bytes;
    };
    QList<Call> calls;

    std::optional<QString> chooseSavePath(const QString& title, const QString& proposedName,
                                          const QByteArray& bytes) override
    {
        if (whileOpen)
            std::exchange(whileOpen, {})();
        calls.append(Call{title, proposedName, bytes});
        if (answer && writesBytes) {
            QFile file(*answer);
            if (file.open(QIODevice::WriteOnly))
                file.write(bytesItWrites.isEmpty() ? bytes : bytesItWrites);
        }
        return answer;
    }
};

} // namespace velmora::test
