/*
 * Checks the figures and breakdowns drawn from the resident, temporary residence and declaration
 * tables. The same statistics are reached by three routes: from rows in memory, from an open
 * database, and in the background from a file path, and the tests require these to agree where
 * they overlap. Ages are measured against one fixed date, so results do not drift with the
 * calendar. The small rules for women, age bands and percentages are also tested on their own.
 */
#include "common/test_support.h"
#include "data/errors.h"
#include "services/ct12_kv8_service.h"
#include "services/resident_stats.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

using namespace velmora;

namespace
{

// Birth dates below are chosen around this day, some derived from it and some written out, so
// changing it means recalculating the expected ages.
const QDate today(2024, 6, 15);

// Gives the day/month/year form in which birth dates are stored; the figures test shows that an
// ISO date yields no age.
QString dmy(const QDate& date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

} // namespace

class TestResidentStats : public QObject
{
    Q_OBJECT

private slots:
    // Nothing stored: every figure 0, every age band listed with 0, other breakdowns
    // empty, no percentages.
    void emptyStore()
    {
        test::TempStore store;
        const ResidentStatistics stats = ResidentStats::load(store.database, today);
        // Counts cannot be negative, so a sum of 0 proves that each of them is 0.
        QCOMPARE(stats.households + stats.residents + stats.women + stats.men + stats.aged14OrMore +
                     stats.temporary + stats.temporaryValid + stats.declarations,
                 0);
        QCOMPARE(stats.byAgeBand.size(), 8);
        for (const auto& [label, count] : stats.byAgeBand)
            QCOMPARE(count, 0);
        // The band for unknown age comes last, after the seven real ones.
        QCOMPARE(stats.byAgeBand.at(7).first, QStringLiteral("Không xác định"));
        QVERIFY(stats.byNeighbourhood.isEmpty());
        QVERIFY(stats.byCategory.isEmpty());
        QVERIFY(stats.byDeclarationStatus.isEmpty());
        // With no residents there is nothing to divide by, so the text is empty and not "0.0%".
        QCOMPARE(ResidentStats::percentText(0, 0), QString());
    }

    // The statistics screen and the CT12 report count women by one rule, whatever form
    // the letters were typed in.
    void womenCountedAsInTheReport_data()
    {
        QTest::addColumn<QString>("gender");
        QTest::addColumn<bool>("woman");
        // This looks the same as the composed word but is a different character sequence, so a
        // plain comparison would miss it.
        const QString decomposed = QString::fromUtf8("N\xC6\xB0\xCC\x83"); // N, ư, combining tilde
        QTest::newRow("composed") << QStringLiteral("Nữ") << true;
        QTest::newRow("decomposed") << decomposed << true;
        QTest::newRow("fully decomposed capitals")
            << QString::fromUtf8("NU\xCC\x9B\xCC\x83") << true; // N, U, horn, tilde
        QTest::newRow("capitals") << QStringLiteral("NỮ") << true;
        QTest::newRow("within a phrase") << QStringLiteral("giới tính: nữ") << true;
        QTest::newRow("man") << QStringLiteral("Nam") << false;
        // Marks may be encoded differently but may not be absent: "Nu" is not counted.
        QTest::newRow("without diacritics") << QStringLiteral("Nu") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void womenCountedAsInTheReport()
    {
        QFETCH(QString, gender);
        QFETCH(bool, woman);
        test::TempStore store;
        store.database.insertRow(QStringLiteral("nk_thuong_tru"), {{"Giới tính", gender}});
        // The row is read back from the database, so the rule is applied to the text as stored.
        // The same value then goes through the single check, the statistics and report cell D14,
        // which must agree on 0 or 1.
        const QList<Row> rows = store.database.listRows(QStringLiteral("nk_thuong_tru"));
        QCOMPARE(ResidentStats::isWoman(gender), woman);
        QCOMPARE(ResidentStats::compute(rows, {}, {}, today).women, int(woman));
        QCOMPARE(Ct12Kv8Service::computeCt12AutoValues(rows, today).value("D14"),
                 QString::number(int(woman)));
    }

    // A small register covering every count and breakdown, stored in a real database
    // with one deleted row that must not count.
    void figuresAndBreakdowns()
    {
        test::TempStore store;
        LocalDatabase& db = store.database;
        const QString tt = QStringLiteral("nk_thuong_tru");
        // Returns what insertRow gives, which softDeleteRow needs to address the row. Marital
        // status is left out on purpose of the breakdown check further down, where an absent field
        // counts as unknown.
        auto resident = [&](const QString& sex, const QString& birth, const QString& household,
                            const QString& quarter, const QString& ethnicity,
                            const QString& category) {
            return db.insertRow(tt, {{"Giới tính", sex},
                                     {"Ngày sinh", birth},
                                     {"Số hồ sơ cư trú", household},
                                     {"Khu phố", quarter},
                                     {"Dân tộc", ethnicity},
                                     {"Diện", category},
                                     {"Tôn giáo", "Không"},
                                     {"Quốc tịch", "Việt Nam"}});
        };
        // Born on 15/06/2010, this resident turns 14 on the fixed day and already counts. The next
        // one, born a day later, is still 13, and the padded " HS1 " must join the same household.
        resident("Nữ", dmy(today.addYears(-14)), "HS1", "2", "Kinh", "");              // 14 today
        resident("NỮ", dmy(today.addYears(-14).addDays(1)), " HS1 ", "2", "Kinh", ""); // 13
        resident("Nam", "", "HS2", "", "Tày", "");                                     // no age
        resident("nam", "1/1/1950", "", "10", " Kinh ", "Diện A");                     // 74
        // A birth date after the fixed day gives a negative age, which falls in the youngest band
        // and not in the unknown one.
        resident("", "31/12/2030", "HS3", "1", "", "Diện A");                // future: youngest
        resident("Nữ giới", " 15 / 6 / 1994 ", "HS3", "2", "Hoa", "Diện B"); // 30 today
        resident("Nam", "05/06/1979", "HS4", "1", "Kinh", "");               // 45
        resident("Nam", "2000-01-01", "HS4", "1", "Kinh", "");               // ISO: no age
        // This row would change many figures if it were counted: a fourth woman, a fifth household
        // and an extra quarter 9.
        db.softDeleteRow(tt, resident("Nữ", "1/1/2000", "HS9", "9", "Kinh", ""));

        const QString tam = QStringLiteral("nk_tam_tru");
        // Two wordings count as valid, in either letter case. The expired row and the row without
        // a status count only towards the total of 4.
        db.insertRow(tam, {{"Tình trạng cư trú", "Còn thời hạn"}});
        db.insertRow(tam, {{"Tình trạng cư trú", "CÒN HẠN"}});
        db.insertRow(tam, {{"Tình trạng cư trú", "Hết hạn"}});
        db.insertRow(tam, {});
        const QString kb = QStringLiteral("nk_khai_bao");
        db.insertRow(kb, {{"Trạng thái khai báo", "Đã duyệt"}});
        db.insertRow(kb, {{"Trạng thái khai báo", "Chờ duyệt"}});
        db.insertRow(kb, {{"Trạng thái khai báo", "Đã duyệt"}});

        const ResidentStatistics s = ResidentStats::load(db, today);
        // The screen's reading (columns tallied row by row on the pool, the register in
        // two stretches at once) gives the same, order of equal counts included; also
        // with a pool of one thread, where a stretch waited for must not stall the read.
        QVERIFY(test::await(ResidentStats::loadInBackground(db.filePath(), today)) == s);
        QThreadPool* pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        const ResidentStatistics onOneThread =
            test::await(ResidentStats::loadInBackground(db.filePath(), today), 20000);
        // The pool is shared by the whole process, so its size is restored before the comparison,
        // which would leave the function early on failure.
        pool->setMaxThreadCount(threads);
        QVERIFY(onOneThread == s);
        QCOMPARE(s.residents, 8);
        QCOMPARE(s.households, 4); // HS1 (twice, once padded), HS2, HS3, HS4
        QCOMPARE(s.women, 3);
        // Men are all residents not counted as women, 8 - 3 = 5, so the row with an empty gender
        // is among them.
        QCOMPARE(s.men, 5);
        QCOMPARE(s.aged14OrMore, 4); // 14, 74, 30, 45
        QCOMPARE(s.temporary, 4);
        QCOMPARE(s.temporaryValid, 2);
        QCOMPARE(s.declarations, 3);

        // Quarters are ordered by label as text, not by number or count: "(" sorts before digits,
        // and "10" before "2".
        const StatBreakdown quarters{
            {"Khu phố (Không rõ)", 1}, {"Khu phố 1", 3}, {"Khu phố 10", 1}, {"Khu phố 2", 3}};
        QCOMPARE(s.byNeighbourhood, quarters);
        // Bands keep their fixed order and a band with 0 stays listed. The two unknown ages are
        // the empty date and the ISO date, and all bands add up to the 8 residents.
        const StatBreakdown bands{{"Dưới 6 tuổi", 1},  {"6 - 13 tuổi", 1},   {"14 - 17 tuổi", 1},
                                  {"18 - 30 tuổi", 1}, {"31 - 45 tuổi", 1},  {"46 - 60 tuổi", 0},
                                  {"Trên 60 tuổi", 1}, {"Không xác định", 2}};
        QCOMPARE(s.byAgeBand, bands);
        // " Kinh " is trimmed into the same group, giving 5. The other three tie at 1, so only the
        // first place is checked by position and the rest by presence.
        const StatBreakdown ethnicities{{"Kinh", 5}, {"Tày", 1}, {"(Không rõ)", 1}, {"Hoa", 1}};
        QCOMPARE(s.byEthnicity.at(0), ethnicities.at(0));
        QCOMPARE(s.byEthnicity.size(), 4);
        for (const auto& pair : ethnicities)
            QVERIFY(s.byEthnicity.contains(pair));
        // Blank values form a group that is ranked by its count like the others, so here it comes
        // first with 5.
        QCOMPARE(s.byCategory.at(0), qMakePair(QStringLiteral("(Không rõ)"), 5));
        QCOMPARE(s.byCategory.at(1), qMakePair(QStringLiteral("Diện A"), 2));
        QCOMPARE(s.byReligion, StatBreakdown({{"Không", 8}}));
        QCOMPARE(s.byNationality, StatBreakdown({{"Việt Nam", 8}}));
        QCOMPARE(s.byMaritalStatus, StatBreakdown({{"(Không rõ)", 8}}));
        QCOMPARE(s.byDeclarationStatus, StatBreakdown({{"Đã duyệt", 2}, {"Chờ duyệt", 1}}));
        QCOMPARE(ResidentStats::percentText(3, s.residents), QStringLiteral("37.5%"));
    }

    // A data file that cannot be read is the load's failure, not empty figures.
    void backgroundLoadOfAMissingFile()
    {
        QTemporaryDir dir;
        QVERIFY_THROWS_EXCEPTION(VelmoraError,
                                 test::await(ResidentStats::loadInBackground(
                                     dir.filePath(QStringLiteral("khong_co.db")), today)));
        // The failed read must not create the file either, or a later load could find an empty
        // store where there was none.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("khong_co.db"))));
    }

    void ageBands_data()
    {
        QTest::addColumn<int>("age");
        QTest::addColumn<QString>("band");
        // The rows sit on both sides of each boundary, such as 5 and 6 or 60 and 61, so a limit
        // shifted by one year fails. The lowest band has no lower limit, which is why -3 belongs
        // to it.
        QTest::newRow("-3") << -3 << "Dưới 6 tuổi";
        QTest::newRow("5") << 5 << "Dưới 6 tuổi";
        QTest::newRow("6") << 6 << "6 - 13 tuổi";
        QTest::newRow("13") << 13 << "6 - 13 tuổi";
        QTest::newRow("14") << 14 << "14 - 17 tuổi";
        QTest::newRow("17") << 17 << "14 - 17 tuổi";
        QTest::newRow("18") << 18 << "18 - 30 tuổi";
        QTest::newRow("30") << 30 << "18 - 30 tuổi";
        QTest::newRow("31") << 31 << "31 - 45 tuổi";
        QTest::newRow("45") << 45 << "31 - 45 tuổi";
        QTest::newRow("46") << 46 << "46 - 60 tuổi";
        QTest::newRow("60") << 60 << "46 - 60 tuổi";
        QTest::newRow("61") << 61 << "Trên 60 tuổi";
    }
    void ageBands()
    {
        QFETCH(int, age);
        QFETCH(QString, band);
        QCOMPARE(ResidentStats::ageBand(age), band);
    }

    void percentages_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("residents");
        QTest::addColumn<QString>("text");
        // One decimal is always shown, rounded and not cut: 2 of 3 is 66.66..., which becomes
        // 66.7, and whole values keep their ".0".
        QTest::newRow("eighth") << 1 << 8 << "12.5%";
        QTest::newRow("third") << 1 << 3 << "33.3%";
        QTest::newRow("two thirds") << 2 << 3 << "66.7%";
        QTest::newRow("all") << 7 << 7 << "100.0%";
        QTest::newRow("none") << 0 << 7 << "0.0%";
    }
    void percentages()
    {
        QFETCH(int, count);
        QFETCH(int, residents);
        QFETCH(QString, text);
        QCOMPARE(ResidentStats::percentText(count, residents), text);
    }
};

// Runs the tests with a core application object and no graphical one, so no display is needed.
QTEST_GUILESS_MAIN(TestResidentStats)
#include "tst_resident_stats.moc"
