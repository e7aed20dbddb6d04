/*
 * Exercises a store of single-use pairing tokens against a clock the tests move by hand. Each test
 * gets its own store from makeStore(), whose callback reads now_ at the moment it is called, so
 * advancing now_ ages tokens already issued. The fixture object is shared by the slots, so now_ is
 * not reset between them and each test only counts forward from its current value.
 */
#include "services/lan/pairing_token_store.h"

#include <QTest>

using namespace velmora;

class TstPairingTokens : public QObject
{
    Q_OBJECT
private:
    QDateTime now_ = QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC);
    PairingTokenStore makeStore()
    {
        return PairingTokenStore([this] { return now_; });
    }

private slots:
    void tokensAreUrlSafeAndDistinct()
    {
        PairingTokenStore store = makeStore();
        QSet<QString> seen;
        for (int i = 0; i < 50; ++i) {
            const QString token = store.issue();
            // 16 bytes in unpadded Base64 take 22 characters: 128 bits / 6 = 21.3, rounded up.
            QCOMPARE(token.size(), 22);
            QVERIFY(QRegularExpression("^[A-Za-z0-9_-]{22}$").match(token).hasMatch());
            seen.insert(token);
        }
        QCOMPARE(seen.size(), 50);
    }

    void consumeIsSingleUseAndTimed_data()
    {
        QTest::addColumn<int>("afterSeconds");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("at once") << 0 << true;
        // This row and the next bracket the lifetime: still accepted at 299 s, refused at 301 s.
        QTest::newRow("299 s") << 299 << true;
        QTest::newRow("301 s") << 301 << false;
        QTest::newRow("an hour") << 3600 << false;
    }
    void consumeIsSingleUseAndTimed()
    {
        QFETCH(int, afterSeconds);
        QFETCH(bool, accepted);
        PairingTokenStore store = makeStore();
        const QString token = store.issue();
        now_ = now_.addSecs(afterSeconds);
        QCOMPARE(store.consume(token), accepted);
        QVERIFY(!store.consume(token)); // gone either way
        // A refused, expired token is removed as well, so the store is empty in all four rows.
        QCOMPARE(store.size(), 0);
    }

    void unknownTokensAreRefused()
    {
        PairingTokenStore store = makeStore();
        store.issue();
        QVERIFY(!store.consume(QString()));
        QVERIFY(!store.consume("not-issued-token-00000"));
        // Failed lookups leave the token that was issued in place.
        QCOMPARE(store.size(), 1);
    }

    void issuingDropsOnlyExpiredTokens()
    {
        PairingTokenStore store = makeStore();
        const QString old = store.issue();
        now_ = now_.addSecs(200);
        const QString recent = store.issue();
        now_ = now_.addSecs(150); // old is 350 s old, recent 150 s
        const QString newest = store.issue();
        QCOMPARE(store.size(), 2);
        QVERIFY(!store.consume(old));
        QVERIFY(store.consume(recent));
        QVERIFY(store.consume(newest));
    }
};

QTEST_GUILESS_MAIN(TstPairingTokens)
#include "tst_pairing_tokens.moc"
