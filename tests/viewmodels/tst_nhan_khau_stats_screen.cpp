// The statistics screen's view-model on a real database file: the card column rule,
// the figures of section I, shares and their rounding, empty cards, bar lengths, and
// the two exports through a save dialog double.
#include "common/fake_save_dialog.h"
#include "common/test_support.h"
#include "services/ct12_kv8_service.h"
#include "viewmodels/notice_service.h"
#include "viewmodels/stats/nhan_khau_stats_view_model.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <utility>

using namespace velmora;
using velmora::test::await;

namespace
{

// The path is joined at compile time from the source folder macro, so the tests read the workbook
// in the source tree and do not depend on the working directory.
const QString assetPath =
    QStringLiteral(VELMORA_SOURCE_DIR "/assets/nhan_khau/Mau - CT12 - KV8.xlsx");
// Ages and export names are checked against this day, so it is fixed. The expectations of fourteen
// years for 15/08/2010 and of "08-2024" in the export name both hang on it.
const QDate today(2024, 8, 15);

// A data folder with its database, the report service and a save dialog double.
struct StatsFixture {
    // Members are built in the order they are declared, not in the order listed here. The dialog
    // has no entry in this list, yet it exists before the view-model takes it, because it is
    // declared earlier.
    explicit StatsFixture(const QString& templatePath = assetPath)
        : database(dir.filePath(QStringLiteral("velmora.db"))),
          reports(dir.path(), database, templatePath, [] { return QDateTime(today, QTime(9, 5)); }),
          vm(database, reports, dialog)
    {
        // The view-model has a clock of its own, apart from the one given to the report service.
        // Both are set to the same day, so that ages and export names cannot disagree.
        vm.setToday([] { return today; });
    }

    void add(const QString& table, const QVariantMap& values) { database.insertRow(table, values); }
    void resident(const QVariantMap& values) { add(QStringLiteral("nk_thuong_tru"), values); }

    // Loads and waits for the figures.
    void load()
    {
        // The spy has to exist before refresh() is called, because a signal sent during that call
        // would otherwise be missed and the wait below would run into its timeout.
        QSignalSpy loaded(&vm, &NhanKhauStatsViewModel::loaded);
        vm.refresh();
        // Small tables may be counted before refresh() returns.
        QVERIFY(!loaded.isEmpty() || loaded.wait(30000));
        QCOMPARE(vm.loadError(), QString());
    }

    QVariantMap card(const QString& key) const
    {
        // A key that no card has gives an empty map, and lines() then gives an empty list. A check
        // that expects empty text therefore needs a second one to prove that the card is there.
        for (const QVariant& card : vm.cards())
            if (card.toMap().value(QStringLiteral("key")).toString() == key)
                return card.toMap();
        return {};
    }
    QVariantList lines(const QString& key) const
    {
        return card(key).value(QStringLiteral("lines")).toList();
    }
    QMap<QString, int> sectionI() const
    {
        // The map sorts by caption and merges equal ones. A size of eight thus proves eight
        // different captions, but the order on screen has to be read from vm.sectionI() itself.
        QMap<QString, int> boxes;
        for (const QVariant& box : vm.sectionI())
            boxes.insert(box.toMap().value(QStringLiteral("caption")).toString(),
                         box.toMap().value(QStringLiteral("value")).toInt());
        return boxes;
    }

    // Destruction runs backwards from here: the view-model goes first, then the dialog, the
    // service and the database, and the folder is removed last, when nothing holds a file in it
    // open.
    QTemporaryDir dir;
    LocalDatabase database;
    Ct12Kv8Service reports;
    test::FakeSaveDialog dialog;
    NhanKhauStatsViewModel vm;
};

QString line(const QVariant& value, const char* field)
{
    // Every field is read as text, so a count of 1 compares as "1". A field that is absent reads
    // as empty, just like an empty share.
    return value.toMap().value(QString::fromLatin1(field)).toString();
}

} // namespace

class TestNhanKhauStatsScreen : public QObject
{
    Q_OBJECT

private slots:
    void columnRule_data()
    {
        // A column needs at least 340 and columns are 16 apart, so n columns fit from n * 340 + (n
        // - 1) * 16: two from 696, three from 1052, four from 1408. The count stops at four,
        // although five would fit from 1764. At 1500 there are four columns, each (1500 - 48) / 4
        // = 363 wide.
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("cardWidth");
        QTest::newRow("narrow window") << 300.0 << 1 << 300.0;
        QTest::newRow("just short of two") << 695.0 << 1 << 695.0;
        QTest::newRow("exactly two") << 696.0 << 2 << 340.0;
        QTest::newRow("1000") << 1000.0 << 2 << 492.0;
        QTest::newRow("just short of three") << 1051.0 << 2 << 517.5;
        QTest::newRow("exactly three") << 1052.0 << 3 << 340.0;
        QTest::newRow("1500") << 1500.0 << 4 << 363.0;
        QTest::newRow("very wide stays at four") << 3000.0 << 4 << 738.0;
        // A width of zero still gives one column, so the count never drops to zero and the card is
        // simply zero wide.
        QTest::newRow("nothing laid out yet") << 0.0 << 1 << 0.0;
    }
    void columnRule()
    {
        QFETCH(double, width);
        QFETCH(int, columns);
        QFETCH(double, cardWidth);
        QCOMPARE(NhanKhauStatsViewModel::columnsFor(width), columns);
        QCOMPARE(NhanKhauStatsViewModel::cardWidthFor(width), cardWidth);
        // The cards and their gaps fill the width exactly.
        QCOMPARE(columns * NhanKhauStatsViewModel::cardWidthFor(width) + (columns - 1) * 16.0,
                 width);
    }

    void emptyStore()
    {
        StatsFixture f;
        // The view-model counts as loading from its creation, before the first refresh(), so zeros
        // are not taken for figures that were counted.
        QVERIFY(f.vm.isLoading());
        f.load();
        QVERIFY(!f.vm.isLoading());
        const QMap<QString, int> boxes = f.sectionI();
        QCOMPARE(int(boxes.size()), 8);
        for (int value : boxes)
            QCOMPARE(value, 0);

        QStringList titles;
        // The numerals belong to the titles and are not dealt out again when a card is missing:
        // VII is followed directly by IX.
        for (const QVariant& card : f.vm.cards())
            titles.append(card.toMap().value(QStringLiteral("title")).toString());
        // No residents: no category breakdown, so its card is left out.
        QCOMPARE(titles, QStringList({"II. Theo khu phố", "III. Phân bố độ tuổi", "IV. Dân tộc",
                                      "V. Tôn giáo", "VI. Quốc tịch", "VII. Tình trạng hôn nhân",
                                      "IX. Khai báo nơi ở hiện nay"}));
        // The age bands are always listed, with zeros, no shares and empty bars.
        const QVariantList ages = f.lines(QStringLiteral("age"));
        // The eight lines include the one for unknown age, which comes last, at index 7.
        QCOMPARE(ages.size(), 8);
        for (const QVariant& band : ages) {
            QCOMPARE(line(band, "count"), QString("0"));
            QCOMPARE(line(band, "share"), QString());
            QCOMPARE(band.toMap().value("proportion").toDouble(), 0.0);
        }
        // An absent card would give the same empty text. The chart flag on the next line is what
        // shows that the age card exists.
        QCOMPARE(f.card("age").value("emptyText").toString(), QString());
        QVERIFY(f.card("age").value("chart").toBool());
        // The other cards have no fixed list of lines, so without records they hold a sentence in
        // place of lines.
        for (const char* key :
             {"neighbourhood", "ethnicity", "religion", "nationality", "marital", "declaration"}) {
            QCOMPARE(f.card(key).value("emptyText").toString(), QString("Chưa có dữ liệu."));
            QVERIFY(f.lines(key).isEmpty());
        }
    }

    void sectionIFigures()
    {
        StatsFixture f;
        // Households are distinct file numbers after trimming, with blanks left out. The four
        // residents carry "HS-1", "  HS-1 ", "HS-2" and "", which makes two households. The sex is
        // matched without regard to case, so "NỮ" counts as a woman too.
        f.resident({{"Số hồ sơ cư trú", "HS-1"}, {"Giới tính", "Nữ"}, {"Ngày sinh", "15/08/2010"}});
        f.resident(
            {{"Số hồ sơ cư trú", "  HS-1 "}, {"Giới tính", "NỮ"}, {"Ngày sinh", "16/08/2010"}});
        f.resident({{"Số hồ sơ cư trú", "HS-2"}, {"Giới tính", "Nam"}, {"Ngày sinh", ""}});
        // The date is in year-first form and is not read as a birth date. This resident lands in
        // the unknown age line and is missing from the count of those aged fourteen or more.
        f.resident({{"Số hồ sơ cư trú", ""}, {"Ngày sinh", "2000-01-01"}});
        // A softly deleted resident must not be counted; otherwise the total would be five and the
        // women three.
        const QString gone = f.database.insertRow("nk_thuong_tru", {{"Giới tính", "Nữ"}});
        f.database.softDeleteRow("nk_thuong_tru", gone);
        f.add("nk_tam_tru", {{"Tình trạng cư trú", "Còn thời hạn"}});
        f.add("nk_tam_tru", {{"Tình trạng cư trú", "Hết hạn"}});
        f.add("nk_khai_bao", {{"Trạng thái khai báo", "Đã xác nhận"}});
        f.load();

        const QMap<QString, int> boxes = f.sectionI();
        QCOMPARE(boxes.value("Tổng số hộ"), 2);
        QCOMPARE(boxes.value("Tổng số nhân khẩu"), 4);
        QCOMPARE(boxes.value("Nhân khẩu nữ"), 2);
        // Only one resident is recorded as "Nam". The other one counted here has no sex recorded,
        // so the figure equals the total less the women: 4 - 2 = 2.
        QCOMPARE(boxes.value("Nhân khẩu nam"), 2);
        // Born 15/08/2010: fourteen today; born a day later: not yet.
        QCOMPARE(boxes.value("Từ 14 tuổi trở lên"), 1);
        QCOMPARE(boxes.value("Tạm trú"), 2);
        QCOMPARE(boxes.value("TT còn thời hạn"), 1);
        QCOMPARE(boxes.value("Khai báo nơi ở"), 1);
        QStringList order;
        for (const QVariant& box : f.vm.sectionI())
            order.append(box.toMap().value("caption").toString());
        QCOMPARE(order, QStringList({"Tổng số hộ", "Tổng số nhân khẩu", "Nhân khẩu nữ",
                                     "Nhân khẩu nam", "Từ 14 tuổi trở lên", "Tạm trú",
                                     "TT còn thời hạn", "Khai báo nơi ở"}));

        const QVariantList ages = f.lines("age");
        QCOMPARE(line(ages.at(2), "label"), QString("14 - 17 tuổi"));
        QCOMPARE(line(ages.at(2), "count"), QString("1"));
        QCOMPARE(line(ages.at(1), "count"), QString("1"));
        QCOMPARE(line(ages.at(7), "label"), QString("Không xác định"));
        // The two unknowns are the resident with an empty birth date and the one whose date is
        // year-first.
        QCOMPARE(line(ages.at(7), "count"), QString("2"));
        // With residents the category card is there, counting the unknowns.
        QCOMPARE(line(f.lines("category").first(), "label"), QString("(Không rõ)"));
    }

    void sharesAndBars_data()
    {
        QTest::addColumn<QStringList>("neighbourhoods");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("shares");
        QTest::addColumn<QList<double>>("proportions");
        // Shares are counts over all residents, while bars are counts over the largest line. Of
        // eight residents four are in "2", three in "1" and one has none: shares of 50.0%, 37.5%
        // and 12.5%, bars of 4/4, 3/4 and 1/4. Lines follow the name, not the count, and a blank
        // place is listed as unknown.
        QTest::newRow("eighths") << QStringList{"2", "1", "2", "", "2", "1", "2", "1"}
                                 << QStringList{"Khu phố (Không rõ)", "Khu phố 1", "Khu phố 2"}
                                 << QStringList{"12.5%", "37.5%", "50.0%"}
                                 << QList<double>{0.25, 0.75, 1.0};
        QTest::newRow("thirds round to one decimal")
            << QStringList{"A", "B", "B"} << QStringList{"Khu phố A", "Khu phố B"}
            << QStringList{"33.3%", "66.7%"} << QList<double>{0.5, 1.0};
        QTest::newRow("one in seven")
            << QStringList{"X", "Y", "Y", "Y", "Y", "Y", "Y"}
            << QStringList{"Khu phố X", "Khu phố Y"} << QStringList{"14.3%", "85.7%"}
            << QList<double>{1.0 / 6.0, 1.0};
        QTest::newRow("everyone in one") << QStringList{"5", "5"} << QStringList{"Khu phố 5"}
                                         << QStringList{"100.0%"} << QList<double>{1.0};
    }
    void sharesAndBars()
    {
        QFETCH(QStringList, neighbourhoods);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, shares);
        QFETCH(QList<double>, proportions);
        StatsFixture f;
        // One transaction holds all the inserts. Everyone gets the same ethnicity and no birth
        // date, so that the ethnicity card has a single line and the unknown age line holds 100%.
        f.database.inTransaction([&] {
            for (const QString& place : neighbourhoods)
                f.resident({{"Khu phố", place}, {"Dân tộc", "Kinh"}});
        });
        f.load();
        const QVariantList lines = f.lines("neighbourhood");
        // A differing size ends the test here, before the loop could read past the end of the
        // shorter list.
        QCOMPARE(lines.size(), labels.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QCOMPARE(line(lines.at(i), "label"), labels.at(i));
            QCOMPARE(line(lines.at(i), "share"), shares.at(i));
            QCOMPARE(lines.at(i).toMap().value("proportion").toDouble(), proportions.at(i));
        }
        // The age card shares too; the cards after the first two never do.
        QCOMPARE(line(f.lines("age").at(7), "share"), QString("100.0%"));
        const QVariantList ethnicity = f.lines("ethnicity");
        QCOMPARE(ethnicity.size(), 1);
        QCOMPARE(line(ethnicity.first(), "share"), QString());
        QCOMPARE(ethnicity.first().toMap().value("proportion").toDouble(), 1.0);
    }

    void refreshSeesNewRecords()
    {
        StatsFixture f;
        f.load();
        QCOMPARE(f.sectionI().value("Tổng số nhân khẩu"), 0);
        f.resident({{"Giới tính", "Nữ"}});
        // Each load() makes a new spy, so this one waits for the signal of the second refresh and
        // cannot be satisfied by the first.
        f.load();
        QCOMPARE(f.sectionI().value("Tổng số nhân khẩu"), 1);
        QCOMPARE(f.sectionI().value("Nhân khẩu nữ"), 1);
    }

    void templatePresenceDecidesTheButtons()
    {
        StatsFixture with;
        with.load();
        QVERIFY(with.vm.templateAvailable());
        QVERIFY(with.vm.legendHtml().contains("Quy ước trong file mẫu: "));

        // A missing template only switches the exports off. The figures come from the database and
        // must still be counted.
        StatsFixture without(QStringLiteral("/nonexistent/Mau.xlsx"));
        without.resident({{"Giới tính", "Nam"}});
        without.load();
        QVERIFY(!without.vm.templateAvailable());
        QCOMPARE(without.sectionI().value("Tổng số nhân khẩu"), 1);
    }

    void exportsOfferTheirFileNames()
    {
        StatsFixture f;
        f.load();
        const QString target = f.dir.filePath("out.xlsx");
        f.dialog.answer = target;

        QSignalSpy finished(&f.vm, &ReportActionRunner::actionFinished);
        f.vm.downloadTemplate();
        QVERIFY(finished.count() == 1 || finished.wait(30000));
        QCOMPARE(f.dialog.calls.size(), 1);
        QCOMPARE(f.dialog.calls.last().proposedName, QString("Mau - CT12 - KV8.xlsx"));
        QFile blank(assetPath);
        QVERIFY(blank.open(QIODevice::ReadOnly));
        QCOMPARE(f.dialog.calls.last().bytes, blank.readAll());

        bool busyMeanwhile = false;
        // The hook runs while the dialog is open, in the middle of the export. It is set only now,
        // so the template download above ran without it.
        f.dialog.whileOpen = [&] {
            busyMeanwhile = f.vm.isBusy();
            f.vm.quickExport(); // a second press while it runs does nothing
            f.vm.downloadTemplate();
        };
        // The spy already holds the signal of the template download, so the second export is
        // recognised by a rise over this count.
        const qsizetype before = finished.count();
        f.vm.quickExport();
        QVERIFY(finished.count() > before || finished.wait(30000));
        QVERIFY(busyMeanwhile);
        QVERIFY(!f.vm.isBusy());
        // One call for the download and one for the export. Had a press inside the hook been
        // accepted, there would be more.
        QCOMPARE(f.dialog.calls.size(), 2);
        QCOMPARE(f.dialog.calls.last().proposedName, QString("CT12-KV8 - 08-2024.xlsx"));
        QVERIFY(QFileInfo(target).size() > 0);
    }

    void failedExportShowsTheError()
    {
        StatsFixture f(QStringLiteral("/nonexistent/Mau.xlsx"));
        f.load();
        QSignalSpy finished(&f.vm, &ReportActionRunner::actionFinished);
        f.vm.quickExport();
        QVERIFY(finished.count() == 1 || finished.wait(30000));
        // The first argument of the signal tells whether the action succeeded.
        QCOMPARE(finished.last().first().toBool(), false);
        QVERIFY(!f.vm.isBusy());
        // The export fails before it asks for a place to save, so the user is not made to choose a
        // file name for nothing.
        QVERIFY(f.dialog.calls.isEmpty());
        QVERIFY2(NoticeService::instance().text().startsWith("Lỗi: "),
                 qPrintable(NoticeService::instance().text()));
    }
};

// These tests need an event loop but no window, so a core application is enough. The generated
// code included below belongs to the class declared with Q_OBJECT in this source file, and linking
// fails without it.
QTEST_GUILESS_MAIN(TestNhanKhauStatsScreen)

#include "tst_nhan_khau_stats_screen.moc"
