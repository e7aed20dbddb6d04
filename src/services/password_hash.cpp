/*
 * Turns a password into one hex text holding salt and derived key, and checks a password against
 * such a text. Checking decodes the text, splits it at the salt length, derives again with that
 * salt and compares the keys. The text does not record the iteration count or the lengths, so
 * changing those constants makes texts stored earlier fail to verify.
 */
#include "password_hash.h"

#include "secure_token.h"

#include <QtConcurrent/QtConcurrentRun>
#include <openssl/evp.h>
#include <optional>
#include <stdexcept>

namespace velmora::password_hash
{

namespace
{

QByteArray derive(const QString& password, const QByteArray& salt)
{
    const QByteArray utf8 = password.toUtf8();
    QByteArray key(keyLength, Qt::Uninitialized);
    // The key buffer starts uninitialized, so a failed derivation must throw rather than return
    // it.
    if (PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), keyLength,
                          reinterpret_cast<unsigned char*>(key.data())) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return key;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Strict decoding: QByteArray::fromHex would skip bad characters silently.
std::optional<QByteArray> decodeHex(const QString& text)
{
    // An even length also keeps the read at i + 1 inside the text.
    if (text.size() % 2 != 0)
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(text.size() / 2);
    for (qsizetype i = 0; i < text.size(); i += 2) {
        const int high = hexDigit(text.at(i));
        const int low = hexDigit(text.at(i + 1));
        if (high < 0 || low < 0)
            return std::nullopt;
        // "a7" gives 10 * 16 + 7 = 167, one byte.
        bytes.append(char(high * 16 + low));
    }
    return bytes;
}

} // namespace

bool constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    // Gathers the differing bits of every byte pair; it stays 0 only when all pairs match.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

QString hashPasswordBlocking(const QString& password)
{
    // A fresh salt per call gives equal passwords different texts.
    const QByteArray salt = secure_token::randomBytes(saltLength);
    return QString::fromLatin1((salt + derive(password, salt)).toHex());
}

bool verifyPasswordBlocking(const QString& password, const QString& stored)
{
    try {
        const std::optional<QByteArray> bytes = decodeHex(stored);
        // An empty text decodes to zero bytes and is turned away here.
        if (!bytes || bytes->size() != saltLength + keyLength)
            return false;
        const QByteArray salt = bytes->left(saltLength);
        const QByteArray expected = bytes->mid(saltLength);
        return constantTimeEquals(derive(password, salt), expected);
    } catch (const std::exception&) {
        // A failed derivation also counts as a mismatch.
        return false;
    }
}

QFuture<QString> hashPassword(const QString& password)
{
    return QtConcurrent::run(&hashPasswordBlocking, password);
}

QFuture<bool> verifyPassword(const QString& password, const QString& stored)
{
    // The task keeps its own copies of both strings, so the caller's may go away before it runs.
    return QtConcurrent::run(&verifyPasswordBlocking, password, stored);
}

} // namespace velmora::password_hash
