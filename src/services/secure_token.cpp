/*
 * Draws random bytes from OpenSSL and encodes them as text tokens, and hashes text to a
 * hexadecimal digest. Tokens pass through the same checked byte source, so a generator failure
 * reaches their caller as an exception.
 */
#include "secure_token.h"

#include <openssl/rand.h>
#include <openssl/sha.h>
#include <stdexcept>

namespace velmora::secure_token
{

QByteArray randomBytes(int n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    // The buffer starts uninitialised, so it may be returned only after RAND_bytes reports 1.
    if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), n) != 1)
        throw std::runtime_error("secure random generator failed");
    return bytes;
}

QString generateUrlSafeToken(int n)
{
    return QString::fromLatin1(
        randomBytes(n).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString sha256Hex(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(utf8.constData()), size_t(utf8.size()), digest);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), SHA256_DIGEST_LENGTH).toHex());
}

} // namespace velmora::secure_token
