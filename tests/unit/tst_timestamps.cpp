/*
 * Checks how instants become ISO 8601 text and how such text is read back. Formatting is tested
 * from fixed microsecond counts in UTC and local time, and parsing on text with a zone, without
 * one, and on text that is no time. LocalDatabase::nowIso() is checked for its shape and for text
 * that does not run backwards. The tests share no state, so their order does not matter.
 */
#include "data/local_database.h"
#include "data/timestamps.h"

#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

using namespace velmora;
using namespace std::chrono;

class TstTimestamps : public QObject
{
    Q_OBJECT
private slots:
    void utcFormat_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("expected");
        // 2024-05-01T08:30:00Z = 1714552200 s
        QTest::newRow("micro digits") << 1714552200123456LL << "2024-05-01T08:30:00.123456Z";
        // The fraction has three digits when the microseconds end in 000, and six otherwise:
        // 123000 gives .123, 0 gives .000 and 1 gives .000001.
        QTest::newRow("whole millis") << 1714552200123000LL << "2024-05-01T08:30:00.123Z";
        QTest::newRow("whole second") << 1714552200000000LL << "2024-05-01T08:30:00.000Z";
        QTest::newRow("one micro") << 1714552200000001LL << "2024-05-01T08:30:00.000001Z";
    }
    void utcFormat()
    {
        QFETCH(qint64, micros);
        QFETCH(QString, expected);
        QCOMPARE(timestamps::utcIso(timestamps::Clock::time_point(microseconds(micros))), expected);
    }

    void localFormatHasNoZone()
    {
        // The date and hour depend on the machine's zone, so the pattern fixes only the shape and
        // the fraction. Reading the text back as local time must give the same instant, cut to
        // milliseconds: 123456 microseconds become 123.
        const auto instant = timestamps::Clock::time_point(microseconds(1714552200123456LL));
        const QString text = timestamps::localIso(instant);
        QVERIFY(QRegularExpression(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.123456$)")
                    .match(text)
                    .hasMatch());
        QCOMPARE(timestamps::parseIso(text)->toMSecsSinceEpoch(), 1714552200123LL);
    }

    void nowIsoSortsInTimeOrder()
    {
        // The fraction may have three or six digits. The first 23 characters, up to the
        // milliseconds, are there in both forms, so the loop compares those; equal neighbours are
        // allowed.
        const QRegularExpression shape(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(\d{3})?Z$)");
        QString previous = LocalDatabase::nowIso();
        for (int i = 0; i < 200; ++i) {
            const QString now = LocalDatabase::nowIso();
            QVERIFY2(shape.match(now).hasMatch(), qPrintable(now));
            // Same length classes compare as text in time order only when the
            // millisecond prefix decides, which is what phones compare.
            QVERIFY(now.left(23) >= previous.left(23));
            previous = now;
        }
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("utcMillis"); // checked when the text names its zone
        // QDateTime counts in milliseconds, so the last three of the six digits are lost: .123456
        // gives 123.
        QTest::newRow("utc micros") << "2024-05-01T08:30:00.123456Z" << true << 1714552200123LL;
        QTest::newRow("utc millis") << "2024-05-01T08:30:00.123Z" << true << 1714552200123LL;
        // 15:30 at +07:00 is 08:30 UTC, the same instant as in the other rows with a zone.
        QTest::newRow("offset") << "2024-05-01T15:30:00+07:00" << true << 1714552200000LL;
        QTest::newRow("space separator") << "2024-05-01 08:30:00Z" << true << 1714552200000LL;
        // Text without a zone is local time, whose UTC value differs from machine to machine; -1
        // tells the test to check only that it parses.
        QTest::newRow("date only local") << "2024-05-01" << true << -1LL;
        QTest::newRow("local") << "2024-05-31T15:30:00.123456" << true << -1LL;
        // For invalid text the last column is never read; the 0 is a filler.
        QTest::newRow("empty") << "" << false << 0LL;
        QTest::newRow("garbage") << "hôm qua" << false << 0LL;
        QTest::newRow("month 13") << "2024-13-01T00:00:00Z" << false << 0LL;
        QTest::newRow("hour 25") << "2024-01-01T25:00:00Z" << false << 0LL;
        QTest::newRow("day/month/year") << "01/05/2024" << false << 0LL;
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qint64, utcMillis);
        const std::optional<QDateTime> parsed = timestamps::parseIso(text);
        QCOMPARE(parsed.has_value(), valid);
        if (valid && utcMillis >= 0)
            QCOMPARE(parsed->toMSecsSinceEpoch(), utcMillis);
    }
};

// No application object is created; nothing here needs an event loop.
QTEST_APPLESS_MAIN(TstTimestamps)
#include "tst_timestamps.moc"
