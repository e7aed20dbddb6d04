#pragma once

#include "data/process_wide.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>
#include <functional>

namespace velmora
{

// Short-lived, single-use pairing tokens for the QR code. Held in memory only, so a
// restart forgets them; expired ones are dropped whenever a new one is issued.
class PairingTokenStore : public ProcessWide<PairingTokenStore>
{
public:
    using Clock = std::function<QDateTime()>;
    static constexpr qint64 ttlSeconds = 300;

    // clock: the current UTC time; tests pass their own to step through expiry.
    explicit PairingTokenStore(Clock clock = {});

    QString issue();
    // Whether the token was issued and has not expired; either way it is gone after this.
    bool consume(const QString& token);
    int size() const;

private:
    QDateTime now() const;
    void gc(const QDateTime& now);

    Clock clock_;
    // Issued for the desktop's QR code, consumed by the phone server's thread.
    mutable QMutex mutex_;
    QHash<QString, QDateTime> tokens_;
};

} // namespace velmora
