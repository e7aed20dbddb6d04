#pragma once

#include <QFuture>
#include <QString>

// The stored form of account passwords: 16 random salt bytes followed by 32 bytes of
// PBKDF2-HMAC-SHA256 (100 000 iterations), as 96 lower-case hexadecimal digits.
// The derivation takes a noticeable fraction of a second, so callers on the UI thread
// use the QFuture forms, which run on the thread pool.
namespace velmora::password_hash
{

constexpr int iterations = 100000;
constexpr int saltLength = 16;
constexpr int keyLength = 32;

QString hashPasswordBlocking(const QString& password);
// Never throws: malformed stored texts (wrong length, non-hex digits) answer false.
bool verifyPasswordBlocking(const QString& password, const QString& stored);

QFuture<QString> hashPassword(const QString& password);
QFuture<bool> verifyPassword(const QString& password, const QString& stored);

// Compares without stopping at the first difference, so timing tells nothing.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b);

} // namespace velmora::password_hash
