#pragma once

#include <QByteArray>
#include <QString>

// Random tokens safe inside URLs and JSON, and the digest under which tokens are stored.
namespace velmora::secure_token
{

// n bytes from the operating system's secure generator. Throws std::runtime_error
// if the generator fails (never falls back to a weak source).
QByteArray randomBytes(int n);
// URL-safe Base64 of n random bytes without "=" padding: 22 characters for 16 bytes.
QString generateUrlSafeToken(int n);
// SHA-256 of the text's UTF-8 bytes as 64 lower-case hexadecimal digits.
QString sha256Hex(const QString& text);

} // namespace velmora::secure_token
