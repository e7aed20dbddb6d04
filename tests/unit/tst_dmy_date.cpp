/*
 * Checks two date helpers with data-driven slots: parseDmy turns day/month/year text into an
 * optional date, and ageOn counts the full years between two dates. Qt Test runs each _data slot
 * first, then calls the slot of the same name once per row, which fetches its columns by name.
 */
#include "data/dmy_date.h"

#include <QTest>

using namespace velmora;

class TstDmyDate : public QObject
{
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("expected"); // invalid = none
        QTest::newRow("plain") << "15/08/2010" << QDate(2010, 8, 15);
        QTest::newRow("no zero padding") << "1/2/1990" << QDate(1990, 2, 1);
        QTest::newRow("spaces around parts") << " 01 / 02 / 1990 " << QDate(1990, 2, 1);
        // Out-of-range parts carry over instead of failing: February 2000 has 29 days, so day 31
        // lands two days later, on 2 March. Day 0 steps back to the last day of the month before,
        // and month 13 becomes January of the next year.
        QTest::newRow("day rolls over") << "31/02/2000" << QDate(2000, 3, 2);
        QTest::newRow("day zero") << "0/1/2000" << QDate(1999, 12, 31);
        QTest::newRow("month 13") << "1/13/2000" << QDate(2001, 1, 1);
        // The year is taken literally as year 85; no century is added.
        QTest::newRow("two-digit year") << "1/1/85" << QDate(85, 1, 1);
        QTest::newRow("empty") << "" << QDate();
        QTest::newRow("two parts") << "08/2010" << QDate();
        QTest::newRow("four parts") << "1/1/1/2000" << QDate();
        QTest::newRow("dashes") << "15-08-2010" << QDate();
        QTest::newRow("letters") << "15/tám/2010" << QDate();
        QTest::newRow("empty part") << "15//2010" << QDate();
        QTest::newRow("decimal") << "15/08/2010.5" << QDate();
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QDate, expected);
        const std::optional<QDate> parsed = dmy_date::parseDmy(text);
        // Presence is compared before the value, so the optional is read only when it holds a
        // date.
        QCOMPARE(parsed.has_value(), expected.isValid());
        if (parsed)
            QCOMPARE(*parsed, expected);
    }

    void age_data()
    {
        QTest::addColumn<QDate>("birth");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("age");
        QTest::newRow("day before 14th birthday") << QDate(2010, 8, 15) << QDate(2024, 8, 14) << 13;
        QTest::newRow("14th birthday") << QDate(2010, 8, 15) << QDate(2024, 8, 15) << 14;
        QTest::newRow("earlier month") << QDate(2010, 8, 15) << QDate(2024, 7, 31) << 13;
        QTest::newRow("later month") << QDate(2010, 8, 15) << QDate(2024, 9, 1) << 14;
        // In a year without 29 February the birthday counts from 1 March: 2023 - 2008 = 15, less
        // one on 28 February.
        QTest::newRow("29 February, 28 February") << QDate(2008, 2, 29) << QDate(2023, 2, 28) << 14;
        QTest::newRow("29 February, 1 March") << QDate(2008, 2, 29) << QDate(2023, 3, 1) << 15;
    }
    void age()
    {
        QFETCH(QDate, birth);
        QFETCH(QDate, day);
        QFETCH(int, age);
        QCOMPARE(dmy_date::ageOn(birth, day), age);
    }
};

QTEST_APPLESS_MAIN(TstDmyDate)
#include "tst_dmy_date.moc"
