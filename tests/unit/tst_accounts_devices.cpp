/*
 * Runs the account and device repositories against SQLite stores in temporary folders, then checks
 * the expiry rule for paired phones with plain values. Each test that needs a database builds its
 * own, so rows do not carry over from one test to the next. The expiry test is table-driven: its
 * _data function fills rows that Qt Test feeds one at a time to the function of the same name.
 * Both functions set up the same fixed clock, so the result does not depend on the day of the run.
 */
#include "common/test_support.h"
#include "data/errors.h"

#include <QTest>
#include <QTimeZone>

using namespace velmora;

namespace
{

// The product is worked out as a double and then cut to whole milliseconds, so fractions of a day
// are allowed: 90 + 1.0 / 86400 lands one second beyond 90 days.
QString isoDaysAgo(const QDateTime& now, double days)
{
    return now.addMSecs(qint64(-days * 24 * 3600 * 1000)).toString(Qt::ISODateWithMs);
}

} // namespace

class TstAccountsDevices : public QObject
{
    Q_OBJECT
private slots:
    void accountsAreExactAndOrdered()
    {
        test::TempStore store;
        store.accounts.createAccount("admin", "h1", "admin", "2024-01-02T00:00:00.000Z");
        store.accounts.createAccount("lan", "h2", "user", "2024-01-01T00:00:00.000Z");
        QVERIFY(store.accounts.getAccount("admin"));
        QVERIFY(!store.accounts.getAccount("Admin"));
        QVERIFY(!store.accounts.usernameExists("ADMIN"));
        QVERIFY(store.accounts.getAccount("admin")->isAdmin());
        QVERIFY(!store.accounts.getAccount("lan")->isAdmin());
        // The name is taken, so the insert has to throw instead of overwriting; the count of 2
        // below shows that no row was added.
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                 store.accounts.createAccount("lan", "h", "user", "2024"));

        QList<AccountRow> accounts = store.accounts.listAccounts();
        QCOMPARE(accounts.size(), 2);
        // "lan" was inserted second but carries the earlier creation time, so its first place
        // shows a sort by that time and not by insertion or name.
        QCOMPARE(accounts[0].username, QString("lan"));
        QCOMPARE(accounts[1].username, QString("admin"));

        store.accounts.updatePasswordHash("lan", "h3");
        QCOMPARE(store.accounts.getAccount("lan")->passwordHash, QString("h3"));
        store.accounts.deleteAccount("lan");
        QVERIFY(!store.accounts.usernameExists("lan"));
    }

    void devicesLifecycle()
    {
        test::TempStore store;
        const QString first = store.devices.createDevice("Điện thoại 1", "hash1");
        // The pauses keep the creation times apart, so the newest-first order checked below does
        // not hang on a tie.
        QTest::qWait(3);
        store.devices.createDevice("Điện thoại 2", "hash2");
        QTest::qWait(3);
        const QString third = store.devices.createDevice("Điện thoại 3", "hash3");

        const QList<DeviceRow> devices = store.devices.listDevices();
        QCOMPARE(devices.size(), 3);
        QCOMPARE(devices[0].id, third);
        QCOMPARE(devices[2].id, first);
        QVERIFY(!devices[0].lastSyncAt);

        const std::optional<QVariantMap> found = store.devices.findByTokenHash("hash1");
        QVERIFY(found);
        // QVariantMap keeps its keys sorted, hence the alphabetical list. The comparison is exact,
        // so a column added to the result has to be added here too.
        QCOMPARE(found->keys(),
                 QStringList({"created_at", "id", "last_sync_at", "name", "token_hash"}));
        QCOMPARE(found->value("name").toString(), QString("Điện thoại 1"));
        QVERIFY(found->value("last_sync_at").isNull());
        QVERIFY(!store.devices.findByTokenHash("HASH1"));

        store.devices.touchLastSync(first);
        // Looked up again because the map in found was filled before the sync was recorded. The
        // final Z marks the stamp as UTC.
        QVERIFY(
            store.devices.findByTokenHash("hash1")->value("last_sync_at").toString().endsWith('Z'));
        store.devices.deleteDevice(first);
        QVERIFY(!store.devices.findByTokenHash("hash1"));
    }

    void expiry_data()
    {
        QTest::addColumn<QVariant>("createdAt");
        QTest::addColumn<QVariant>("lastSyncAt");
        QTest::addColumn<bool>("expired");
        const QDateTime now(QDate(2026, 6, 1), QTime(12, 0), QTimeZone::utc());
        // The last sync outranks the pairing: this row and the next were both paired 200 days ago,
        // and only 91 against 89 days since the sync changes the answer.
        QTest::newRow("synced 91 days ago")
            << QVariant(isoDaysAgo(now, 200)) << QVariant(isoDaysAgo(now, 91)) << true;
        QTest::newRow("synced 89 days ago")
            << QVariant(isoDaysAgo(now, 200)) << QVariant(isoDaysAgo(now, 89)) << false;
        QTest::newRow("never synced, paired 89 days ago")
            << QVariant(isoDaysAgo(now, 89)) << QVariant() << false;
        QTest::newRow("never synced, paired 91 days ago")
            << QVariant(isoDaysAgo(now, 91)) << QVariant() << true;
        // The limit itself still counts as valid; the next row, one second older, is expired.
        QTest::newRow("exactly 90 days") << QVariant(isoDaysAgo(now, 90)) << QVariant() << false;
        QTest::newRow("90 days and a second")
            << QVariant(isoDaysAgo(now, 90 + 1.0 / 86400)) << QVariant() << true;
        QTest::newRow("unreadable sync falls back to pairing")
            << QVariant(isoDaysAgo(now, 91)) << QVariant("hôm qua") << true;
        // With no readable time at all the device is kept, not expired.
        QTest::newRow("both unreadable") << QVariant("x") << QVariant("y") << false;
        QTest::newRow("both missing") << QVariant() << QVariant() << false;
        // 120 days before the fixed clock, less a fraction of a second. Were the six decimals
        // unreadable, the row would give false like the one with both unreadable.
        QTest::newRow("nowIso form")
            << QVariant("2026-02-01T12:00:00.123456Z") << QVariant() << true;
    }
    void expiry()
    {
        QFETCH(QVariant, createdAt);
        QFETCH(QVariant, lastSyncAt);
        QFETCH(bool, expired);
        const QDateTime now(QDate(2026, 6, 1), QTime(12, 0), QTimeZone::utc());
        const QVariantMap row{{"id", "d"}, {"created_at", createdAt}, {"last_sync_at", lastSyncAt}};
        QCOMPARE(DeviceRepository::isExpired(row, now), expired);
    }

    void tablesAppearOnFilesFromOlderVersions()
    {
        // A file that has record tables but no accounts/devices table yet.
        QTemporaryDir dir;
        const QString path = dir.filePath("velmora.db");
        {
            // The inner scope destroys this object before the second one opens the same path.
            // Listing through the reopened file must then give empty lists and not fail on a
            // missing table.
            LocalDatabase first(path);
            first.database();
        }
        LocalDatabase reopened(path);
        AccountRepository accounts(reopened);
        DeviceRepository devices(reopened);
        QVERIFY(accounts.listAccounts().isEmpty());
        QVERIFY(devices.listDevices().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstAccountsDevices)
#include "tst_accounts_devices.moc"
