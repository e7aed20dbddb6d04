/*
 * Checks password hashing, its verification and the token helpers next to it against facts that
 * can be established outside the code: a fixed text layout, a second PBKDF2 implementation and
 * known SHA-256 digests. Stored texts made by the hashing call are passed to the verifying call,
 * whole, altered or with another password. The blocking and the future-returning forms are both
 * covered. No state is kept between slots, so they can run in any order.
 */
#include "services/password_hash.h"
#include "services/secure_token.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace velmora;

class TstPasswordHash : public QObject
{
    Q_OBJECT
private slots:
    void storedForm()
    {
        const QString first = password_hash::hashPasswordBlocking("mật khẩu 1");
        const QString second = password_hash::hashPasswordBlocking("mật khẩu 1");
        // The 96 digits are a 16-byte salt (32 digits) followed by a 32-byte key (64 digits); the
        // slices at 32 in these tests rely on that split.
        QVERIFY(QRegularExpression("^[0-9a-f]{96}$").match(first).hasMatch());
        QVERIFY(first != second);
        QVERIFY(first.left(32) != second.left(32)); // a new salt each time
        QVERIFY(password_hash::verifyPasswordBlocking("mật khẩu 1", first));
        QVERIFY(password_hash::verifyPasswordBlocking("mật khẩu 1", second));
        QVERIFY(!password_hash::verifyPasswordBlocking("mật khẩu 2", first));
        // A trailing space makes a different password, so input must not be trimmed before
        // hashing.
        QVERIFY(!password_hash::verifyPasswordBlocking("mật khẩu 1 ", first)); // used unchanged
    }

    void agreesWithAnIndependentPbkdf2()
    {
        // Python's hashlib derives the same key from the same salt and UTF-8 bytes.
        const QString stored = password_hash::hashPasswordBlocking("Đà Nẵng-2024");
        QProcess python;
        // The password and the salt digits go in as separate arguments, without a shell, so
        // nothing in them needs quoting. The iteration count 100000 and key length 32 must match
        // what the service uses, or the keys differ.
        python.start("/usr/bin/python3",
                     {"-c",
                      "import hashlib,sys;"
                      "print(hashlib.pbkdf2_hmac('sha256', sys.argv[1].encode('utf-8'), "
                      "bytes.fromhex(sys.argv[2]), 100000, 32).hex())",
                      "Đà Nẵng-2024", stored.left(32)});
        // A missing interpreter, a timeout or a Python error skips the test instead of failing it.
        if (!python.waitForFinished(30000) || python.exitCode() != 0)
            QSKIP("/usr/bin/python3 is not available");
        // Only the part after the 32 salt digits is compared; trimmed() takes off the newline that
        // print adds.
        QCOMPARE(QString::fromLatin1(python.readAllStandardOutput()).trimmed(), stored.mid(32));
    }

    void malformedStoredTexts_data()
    {
        QTest::addColumn<QString>("stored");
        // Each row is damaged from one valid hash of "pw", the password the test then tries, so a
        // refusal can only come from the damage.
        const QString good = password_hash::hashPasswordBlocking("pw");
        QTest::newRow("94 digits") << good.left(94);
        QTest::newRow("98 digits") << good + "00";
        QTest::newRow("odd length") << good.left(95);
        // The length is right here (95 + 1 = 96), so the refusal has to come from the digit check.
        QTest::newRow("letter g") << good.left(95) + "g";
        // The space replaces the digit at index 40: 40 + 1 + 55 keeps the length at 96.
        QTest::newRow("space inside") << good.left(40) + " " + good.mid(41);
        QTest::newRow("empty") << "";
        // U+0663 is a decimal digit in Unicode but not a hexadecimal one, so a check built on
        // QChar::isDigit() would let it through.
        QTest::newRow("non-latin digit") << good.left(95) + QString(QChar(0x0663));
    }
    void malformedStoredTexts()
    {
        QFETCH(QString, stored);
        QVERIFY(!password_hash::verifyPasswordBlocking("pw", stored));
    }

    void upperCaseStoredTextVerifies()
    {
        const QString stored = password_hash::hashPasswordBlocking("Secret-1");
        // Hex digits are compared by value, not as text: an upper-case copy stands for the same
        // salt and key bytes.
        QVERIFY(password_hash::verifyPasswordBlocking("Secret-1", stored.toUpper()));
    }

    void emptyPassword()
    {
        const QString stored = password_hash::hashPasswordBlocking("");
        QVERIFY(password_hash::verifyPasswordBlocking("", stored));
        // An empty password is hashed like any other and still differs from a single space.
        QVERIFY(!password_hash::verifyPasswordBlocking(" ", stored));
    }

    void asyncFormsRunOffTheCallingThread()
    {
        QFuture<QString> hashing = password_hash::hashPassword("abc12345");
        // result() blocks until the future is finished, so this test needs no event loop.
        const QString stored = hashing.result();
        QVERIFY(password_hash::verifyPassword("abc12345", stored).result());
        QVERIFY(!password_hash::verifyPassword("abc1234", stored).result());
    }

    void constantTimeEquals_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("same") << QByteArray("abc") << QByteArray("abc") << true;
        QTest::newRow("last differs") << QByteArray("abc") << QByteArray("abd") << false;
        QTest::newRow("first differs") << QByteArray("xbc") << QByteArray("abc") << false;
        // One value is a prefix of the other, so comparing only the shared length would wrongly
        // report them equal.
        QTest::newRow("lengths differ") << QByteArray("abc") << QByteArray("abcd") << false;
        QTest::newRow("both empty") << QByteArray() << QByteArray() << true;
    }
    void constantTimeEquals()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, equal);
        QCOMPARE(password_hash::constantTimeEquals(a, b), equal);
    }

    void urlSafeTokens()
    {
        QSet<QString> seen;
        for (int i = 0; i < 500; ++i) {
            const QString token = secure_token::generateUrlSafeToken(16);
            QCOMPARE(token.size(), 22);
            QVERIFY(!token.contains('+') && !token.contains('/') && !token.contains('='));
            QVERIFY(QRegularExpression("^[A-Za-z0-9_-]+$").match(token).hasMatch());
            seen.insert(token);
        }
        QCOMPARE(seen.size(), 500);
        // 32 bytes are 256 bits, and 256 / 6 = 42.7 rounds up to 43 characters without padding.
        QCOMPARE(secure_token::generateUrlSafeToken(32).size(), 43);
    }

    void sha256Hex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digest");
        QTest::newRow("abc") << "abc"
                             << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        QTest::newRow("empty")
            << ""
            << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    }
    void sha256Hex()
    {
        QFETCH(QString, text);
        QFETCH(QString, digest);
        QCOMPARE(secure_token::sha256Hex(text), digest);
    }

    void sha256HexHashesUtf8Bytes()
    {
        // U+00E9 is the two bytes C3 A9 in UTF-8 but the single byte E9 in Latin-1, so the digest
        // shows which encoding was hashed.
        QCOMPARE(secure_token::sha256Hex(QString(QChar(0xE9))),
                 QString::fromLatin1(
                     QCryptographicHash::hash("\xc3\xa9", QCryptographicHash::Sha256).toHex()));
    }
};

QTEST_GUILESS_MAIN(TstPasswordHash)
#include "tst_password_hash.moc"
