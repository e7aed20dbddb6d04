/*
 * Hands out random pairing tokens with an expiry time and accepts each at most once, under one
 * mutex.
 */
#include "pairing_token_store.h"

#include "services/secure_token.h"

namespace velmora
{

PairingTokenStore::PairingTokenStore(Clock clock) : clock_(std::move(clock)) {}

QDateTime PairingTokenStore::now() const
{
    return clock_ ? clock_() : QDateTime::currentDateTimeUtc();
}

// The caller holds mutex_, which is not recursive.
void PairingTokenStore::gc(const QDateTime& now)
{
    for (auto it = tokens_.begin(); it != tokens_.end();) {
        if (it.value() < now)
            it = tokens_.erase(it);
        else
            ++it;
    }
}

QString PairingTokenStore::issue()
{
    const QDateTime current = now();
    const QMutexLocker lock(&mutex_);
    gc(current);
    const QString token = secure_token::generateUrlSafeToken(16);
    tokens_.insert(token, current.addSecs(ttlSeconds));
    return token;
}

bool PairingTokenStore::consume(const QString& token)
{
    const QMutexLocker lock(&mutex_);
    const auto it = tokens_.constFind(token);
    if (it == tokens_.cend())
        return false;
    // Copied first, because erase() invalidates the iterator.
    const QDateTime expiry = it.value();
    tokens_.erase(it);
    // Strictly later: a token issued at 12:00:00 is refused from 12:05:00 on, the 300th second.
    return expiry > now();
}

int PairingTokenStore::size() const
{
    const QMutexLocker lock(&mutex_);
    return int(tokens_.size());
}

} // namespace velmora
