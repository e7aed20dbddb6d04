#pragma once

#include "data/process_wide.h"

#include <QFuture>
#include <QObject>
#include <functional>

namespace velmora
{

// The HTTPS server the paired phone talks to. Every phone request first asks the
// unlock test whether someone is signed in on the desktop; until start-up wires it to
// the sign-in state it answers true. The listener itself is not part of this build
// yet: start() reports that no port is listening.
class LanServer : public QObject, public ProcessWide<LanServer>
{
    Q_OBJECT
public:
    using UnlockTest = std::function<bool()>;

    explicit LanServer(QObject* parent = nullptr);

    void setUnlockTest(UnlockTest test) { isUnlocked_ = std::move(test); }
    bool isUnlocked() const { return isUnlocked_ ? isUnlocked_() : true; }

    // Starts listening in the background; the future gives the port, 0 when none.
    // Never throws: a server that cannot start leaves the rest of the application alone.
    QFuture<int> start();
    int port() const { return port_; }

private:
    UnlockTest isUnlocked_;
    int port_ = 0;
};

} // namespace velmora
