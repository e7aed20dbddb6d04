// The start-up check of the data file: damaged files of several kinds are told from sound
// ones, and a damaged file is not written to, through a connection opened before the
// answer or after it, until the user says so.
#include "common/test_support.h"
#include "data/integrity.h"
#include "data/local_database.h"
#include "data/schema.h"
#include "viewmodels/backup/data_integrity.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace velmora;

namespace
{

const QString residents = QStringLiteral("nk_thuong_tru");

QByteArray sha(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// A closed database of a few thousand residents (the write-ahead log folded back in).
QString makeDatabase(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("velmora.db"));
    LocalDatabase db(path);
    const QString column = schema::tableColumns(residents).first();
    db.inTransaction([&] {
        for (int i = 0; i < 3000; ++i)
            db.insertRow(residents, {{column, QStringLiteral("Trần Thị %1").arg(i)}});
    });
    return path;
}

void damage(const QString& path, const QString& how)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const qint64 page = 4096;
    if (how == QLatin1String("zero page")) {
        file.seek(page * 10);
        file.write(QByteArray(page, '\0'));
    } else if (how == QLatin1String("zero first page")) {
        file.write(QByteArray(page, '\0'));
    } else if (how == QLatin1String("truncate")) {
        file.resize(file.size() / 2);
    } else if (how == QLatin1String("random")) {
        QByteArray noise(file.size(), '\0');
        for (char& byte : noise)
            byte = char(QRandomGenerator::global()->generate());
        file.write(noise);
    } else if (how == QLatin1String("missing")) {
        file.remove();
    }
}

} // namespace

class TestIntegrity : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { DataIntegrity::instance().reset(); }

    void quickCheckTellsDamage_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("sound");
        QTest::newRow("untouched") << QString() << true;
        QTest::newRow("a zeroed page") << QStringLiteral("zero page") << false;
        QTest::newRow("a zeroed first page") << QStringLiteral("zero first page") << false;
        QTest::newRow("cut in half") << QStringLiteral("truncate") << false;
        QTest::newRow("noise") << QStringLiteral("random") << false;
        QTest::newRow("missing") << QStringLiteral("missing") << false;
    }
    void quickCheckTellsDamage()
    {
        QFETCH(QString, how);
        QFETCH(bool, sound);
        QTemporaryDir dir;
        const QString path = makeDatabase(dir);
        if (!how.isEmpty())
            damage(path, how);
        const QByteArray before = sha(path);
        const integrity::CheckResult result = integrity::quickCheck(path);
        QCOMPARE(result.sound, sound);
        QCOMPARE(result.problem.isEmpty(), sound);
        // The check itself neither repairs nor creates anything.
        QCOMPARE(sha(path), before);
        QCOMPARE(QFile::exists(path), how != QLatin1String("missing"));
    }

    void damagedFileIsNotWrittenToUntilTheUserSays()
    {
        QTemporaryDir dir;
        const QString path = makeDatabase(dir);
        damage(path, QStringLiteral("zero page"));
        const QString column = schema::tableColumns(residents).first();

        LocalDatabase openedBefore(path);
        openedBefore.database();
        const QByteArray before = sha(path);

        DataIntegrity& integrity = DataIntegrity::instance();
        QSignalSpy changed(&integrity, &DataIntegrity::changed);
        test::await(integrity.check(path));
        QVERIFY(integrity.damaged());
        QVERIFY(integrity.writesHeld());
        QVERIFY(!integrity.bannerText().isEmpty());
        QVERIFY(!integrity.problem().isEmpty());
        QCOMPARE(changed.count(), 1);

        LocalDatabase openedAfter(path);
        for (LocalDatabase* db : {&openedBefore, &openedAfter}) {
            QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                     db->insertRow(residents, {{column, QStringLiteral("mới")}}));
            QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                     db->database().exec(QStringLiteral("CREATE TABLE x (a)")));
        }
        // Reading goes on: the officer can still look at what is there.
        QVERIFY(openedAfter.database()
                    .scalar(QStringLiteral("SELECT count(*) FROM sqlite_schema"))
                    .toInt() > 0);
        QCOMPARE(sha(path), before);

        // The user's word lifts the hold; the banner stays while the file is damaged.
        integrity.allowWrites();
        QVERIFY(!integrity.writesHeld());
        QVERIFY(integrity.damaged());
        QVERIFY(!integrity.bannerText().isEmpty());
        openedAfter.database().exec(QStringLiteral("CREATE TABLE x (a)"));
    }

    void soundFileChangesNothing()
    {
        QTemporaryDir dir;
        const QString path = makeDatabase(dir);
        DataIntegrity& integrity = DataIntegrity::instance();
        QSignalSpy changed(&integrity, &DataIntegrity::changed);
        test::await(integrity.check(path));
        QVERIFY(!integrity.damaged());
        QVERIFY(integrity.bannerText().isEmpty());
        QCOMPARE(changed.count(), 0);
        LocalDatabase db(path);
        db.insertRow(residents, {{schema::tableColumns(residents).first(), QStringLiteral("mới")}});
    }
};

QTEST_GUILESS_MAIN(TestIntegrity)
#include "tst_integrity.moc"
