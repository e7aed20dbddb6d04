/*
 * Drives DesktopDataTableModel through the same steps a user would take (searching, filtering,
 * sorting, paging, picking dates, reloading) and compares the result with hand-worked answers.
 * Test records are normally written to a temporary database, listed back as rows and shared with
 * the model through RecordRows, so stored values and nulls take the real route. The visible rows
 * are indexes into that shared list after search, filters and sort; paging then cuts out the part
 * that the model's roles expose. The model's state builds up over calls and is dropped when new
 * rows arrive, so each test or data row starts with its own grid.
 */
#include "common/fake_date_picker.h"
#include "data/desktop_table_columns.h"
#include "data/local_database.h"
#include "data/schema.h"
#include "viewmodels/records/desktop_data_table_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace velmora;

namespace
{

const QString thuongTru = QStringLiteral("nk_thuong_tru");
// The capital T matters: this is the exact column key, and the nk_tam_tru test below uses "Họ tên"
// as a different key.
const QString hoTen = QStringLiteral("Họ Tên");
const QString ngaySinh = QStringLiteral("Ngày sinh");
const QString khuPho = QStringLiteral("Khu phố");
const QString lapHoSoXoa = QStringLiteral("Lập hồ sơ xoá");

QVariantMap person(const QString& name, QVariantMap more = {})
{
    // The name is inserted last, so it replaces any value under the same key in the extra fields.
    // The map is taken by value, which leaves the caller's copy unchanged.
    more.insert(hoTen, name);
    return more;
}

// Residents written to a real database in a temporary folder and listed back, handed to
// a grid exactly as the pane hands them over.
struct Grid {
    // The rows are listed and set before the model is attached, so the model meets a filled
    // listing. With no records the table stays empty and the model receives an empty list, not a
    // null one.
    explicit Grid(const QList<QVariantMap>& records, const QString& table = thuongTru)
        : database(dir.filePath(QStringLiteral("velmora.db")))
    {
        for (const QVariantMap& record : records)
            database.insertRow(table, record);
        // The list is shared and const: the indexes from visibleRows() refer to positions in it,
        // so it must not change while the model uses it. A reload hands over a new list instead.
        rows.setRows(table, std::make_shared<const QList<Row>>(database.listRows(table)));
        model.setTable(table);
        model.setRows(&rows);
    }

    // Names of every visible row, in order.
    QStringList visibleNames() const
    {
        QStringList names;
        // This covers the whole search, filter and sort result, whatever page is shown.
        for (const int row : model.visibleRows())
            names.append(rows.rows()->at(row).text(hoTen));
        return names;
    }
    // Names on the shown page, as the grid's first column shows them.
    QStringList pageNames() const
    {
        QStringList names;
        // rowCount() is the number of rows on the shown page, so a last page with one record gives
        // one name.
        for (int i = 0; i < model.rowCount(); ++i)
            names.append(cell(i, DesktopDataTableModel::CellsRole).toStringList().value(0));
        return names;
    }
    // The position counts from the top of the shown page. It is neither a database position nor an
    // index into the shared list.
    QVariant cell(int position, int role) const { return model.data(model.index(position), role); }

    // Declaration order matters here. The folder must exist before the database opens a file in
    // it, and members are destroyed in reverse, so the database goes before its folder, and the
    // model before the rows it points to.
    QTemporaryDir dir;
    LocalDatabase database;
    RecordRows rows;
    DesktopDataTableModel model;
    // Declared after the model it watches, yet built before the constructor body runs, so it also
    // checks the signals sent during setTable() and setRows(). A broken model rule is reported as
    // a failure of the running test.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
};

QList<QVariantMap> numbered(int count)
{
    QList<QVariantMap> records;
    // Numbers are padded to two digits, so 1 becomes "Người 01" and text order equals number order
    // up to 99. Without the padding "Người 10" would sort before "Người 2".
    for (int i = 1; i <= count; ++i)
        records.append(person(QStringLiteral("Người %1").arg(i, 2, 10, QLatin1Char('0'))));
    return records;
}

QStringList numberedNames(int count)
{
    QStringList names;
    for (const QVariantMap& record : numbered(count))
        names.append(record.value(hoTen).toString());
    return names;
}

// Works on its own copy, so a test can compare contents without depending on row order and without
// reordering the original.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data is not a test itself: it fills
// the table of cases for the slot of the same name, which then runs once per case and reads the
// values with QFETCH.
class TstDesktopDataTable : public QObject
{
    Q_OBJECT

private slots:
    // Every key a grid reads is a column of its table, written as the table writes it.
    void configurationsNameRealColumns()
    {
        for (const QString table :
             {"doi_tuong", "nk_thuong_tru", "nk_tam_tru", "nk_khai_bao", "co_so"}) {
            // The result is a pointer that is null for a table without a configuration, so it is
            // checked before the fields are read.
            const DesktopTableConfig* config = desktopTableConfig(table);
            QVERIFY2(config, qPrintable(table));
            const QStringList columns = schema::tableColumns(table);
            for (const DesktopTableColumn& column : config->columns)
                QVERIFY2(columns.contains(column.key), qPrintable(table + ": " + column.key));
            for (const DesktopFilterField& field : config->filterFields)
                QVERIFY2(columns.contains(field.key), qPrintable(table + ": " + field.key));
            // The birth date column is optional: an empty key means that the table offers no date
            // range, so there is nothing to look up.
            if (!config->dobColumn.isEmpty())
                QVERIFY(columns.contains(config->dobColumn));
        }
        QVERIFY(!desktopTableConfig(QStringLiteral("nt_houses")));
    }

    void headersAndFilterButton()
    {
        // The three tables cover three cases: no filters at all, filters without a birth date
        // range, and filters with one.
        Grid coSo({}, QStringLiteral("co_so"));
        QVERIFY(!coSo.model.hasFilterButton());
        Grid doiTuong({}, QStringLiteral("doi_tuong"));
        QVERIFY(doiTuong.model.hasFilterButton());
        QVERIFY(!doiTuong.model.hasDobRange());
        Grid thuong({});
        QCOMPARE(thuong.model.headers().mid(0, 3),
                 (QStringList{"HỌ TÊN", "NGÀY SINH", "SỐ CĂN CƯỚC"}));
        QVERIFY(thuong.model.hasDobRange());
    }

    // ---------------------------------------------------------------- search

    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        const QStringList all{"Đỗ Văn An", "Trần Thị Bình", "Lê Anh"};
        QTest::newRow("empty") << "" << all;
        QTest::newRow("only spaces filters nothing") << "    " << all;
        QTest::newRow("is_deleted 0 is in every row") << "0" << all;
        QTest::newRow("upper case finds lower, Đ included") << "ĐỖ" << QStringList{"Đỗ Văn An"};
        // Besides the trimming, this shows that accents count: "an" is found in "Văn An" and
        // "Anh", but not in "Trần", where the vowel is a different letter.
        QTest::newRow("trimmed") << "  an " << QStringList{"Đỗ Văn An", "Lê Anh"};
        QTest::newRow("a column the grid does not show") << "hoa" << QStringList{"Trần Thị Bình"};
        QTest::newRow("creation year") << "2019-" << QStringList{"Lê Anh"};
        QTest::newRow("nothing") << "xyz" << QStringList{};
        // The query must sit inside one value, never across two.
        QTest::newRow("not across values") << "ann" << QStringList{};
    }

    void search()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        Grid grid({person("Đỗ Văn An", {{ngaySinh, "N/A"}, {"Dân tộc", "Kinh"}}),
                   person("Trần Thị Bình", {{"Dân tộc", "Hoa"}}),
                   person("Lê Anh", {{"created_at", "2019-05-01T00:00:00Z"}})});
        grid.model.setSearchText(text);
        // Both sides are sorted because this test is about which rows match, not their order.
        QCOMPARE(sorted(grid.visibleNames()), sorted(expected));
        // hasRows() speaks of the result, not the table: it turns false here although three
        // records exist. The message must then differ from the one for an empty table.
        QCOMPARE(grid.model.hasRows(), !expected.isEmpty());
        if (expected.isEmpty())
            QCOMPARE(grid.model.emptyText(), QStringLiteral("Không tìm thấy kết quả phù hợp."));
    }

    // Results kept from earlier keystrokes must give what a fresh grid computes.
    void typingAndDeletingMatchesAFreshSearch()
    {
        QList<QVariantMap> records;
        const QStringList names{"Nguyễn Văn Nam", "Nguyên Thị Hà", "Ngô Minh", "Hà Ngân",
                                "Nam Anh",        "Phạm Ngọc",     "Đinh Ngữ", "nguyen an"};
        for (const QString& name : names)
            records.append(person(name));
        Grid typed(records);
        RecordRows freshRows;
        DesktopDataTableModel fresh;
        fresh.setTable(thuongTru);
        fresh.setRows(&freshRows);
        // The steps extend a query, shorten it and jump to another one. Only an extension such as
        // "ng" to "ngu" can narrow the previous result; going from "ngu" back to "ng", or from
        // "ng" to "g", must bring back rows that were dropped before.
        for (const QString text : {"n", "ng", "ngu", "nguy", "nguyễ", "ngu", "ng", "g", "gô", "ngô",
                                   "", "nam", "na", "a", "an", "nh", ""}) {
            typed.model.setSearchText(text);
            // The same listing handed over anew: nothing remembered.
            freshRows.setRows(thuongTru, typed.rows.rows());
            fresh.setSearchText(text);
            // Both models read the same list, so equal indexes mean the same records in the same
            // order.
            QVERIFY2(typed.model.visibleRows() == fresh.visibleRows(), qPrintable(text));
        }
    }

    void emptyTable()
    {
        Grid grid({});
        QVERIFY(!grid.model.hasRows());
        QVERIFY(!grid.model.hasPager());
        QCOMPARE(grid.model.emptyText(), QStringLiteral("Chưa có bản ghi nào."));
        QCOMPARE(grid.model.emptyIcon(), QStringLiteral("inbox"));
    }

    // ---------------------------------------------------------------- paging

    void paging_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("pageSizeIndex");
        QTest::addColumn<int>("lastClicks"); // presses of "Trang cuối" (0 or 1)
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("page");
        QTest::addColumn<int>("firstNumber");
        // Size index 0 gives 5 rows a page, 1 gives 10 and 6 puts everything on one page. With 11
        // rows and 5 a page there are three pages, and the last one starts at row number 11.
        QTest::newRow("first page of 11")
            << 11 << 0 << 0 << "Trang 1/3 (11 bản ghi)"
            << QStringList{"Người 01", "Người 02", "Người 03", "Người 04", "Người 05"} << 1;
        QTest::newRow("last page of 11 holds one row")
            << 11 << 0 << 1 << "Trang 3/3 (11 bản ghi)" << QStringList{"Người 11"} << 11;
        QTest::newRow("10 a page")
            << 11 << 1 << 1 << "Trang 2/2 (11 bản ghi)" << QStringList{"Người 11"} << 11;
        // Five rows fill one page exactly. The page count must not be rounded up to two, and with
        // a single page the label is empty.
        QTest::newRow("exactly one page has no pager")
            << 5 << 0 << 0 << ""
            << QStringList{"Người 01", "Người 02", "Người 03", "Người 04", "Người 05"} << 1;
        QTest::newRow("all rows on one page") << 11 << 6 << 0 << "" << numberedNames(11) << 1;
    }

    void paging()
    {
        QFETCH(int, rows);
        QFETCH(int, pageSizeIndex);
        QFETCH(int, lastClicks);
        QFETCH(QString, label);
        QFETCH(QStringList, page);
        QFETCH(int, firstNumber);
        Grid grid(numbered(rows));
        grid.model.setPageSizeIndex(pageSizeIndex);
        if (lastClicks)
            grid.model.goToLastPage();
        QCOMPARE(grid.model.pagerLabel(), label);
        // An empty label and a hidden pager go together, so the expected label also tells whether
        // the pager should show.
        QCOMPARE(grid.model.hasPager(), !label.isEmpty());
        QCOMPARE(grid.pageNames(), page);
        // Row numbers run on across pages: the first row of page 3 at 5 a page is 2 × 5 + 1 = 11.
        QCOMPARE(grid.cell(0, DesktopDataTableModel::NumberRole).toInt(), firstNumber);
        QCOMPARE(grid.cell(0, DesktopDataTableModel::OddRole).toBool(), false);
        if (page.size() > 1)
            QCOMPARE(grid.cell(1, DesktopDataTableModel::OddRole).toBool(), true);
    }

    void pagerButtons()
    {
        Grid grid(numbered(11));
        grid.model.goToNextPage();
        // Page indexes count from zero, while the label counts from one. Eleven rows give indexes
        // 0 to 2, and the steps past either end below must leave the index where it is.
        QCOMPARE(grid.model.shownPage(), 1);
        grid.model.goToNextPage();
        grid.model.goToNextPage(); // stays on the last page
        QCOMPARE(grid.model.shownPage(), 2);
        grid.model.goToPreviousPage();
        QCOMPARE(grid.model.shownPage(), 1);
        grid.model.goToFirstPage();
        grid.model.goToPreviousPage();
        QCOMPARE(grid.model.shownPage(), 0);
    }

    // The page asked for is only clamped for display: it comes back when the result grows.
    void rememberedPage()
    {
        QList<QVariantMap> records = numbered(11);
        // Seven of the eleven records get a value to search for, which shrinks the result from
        // three pages to two.
        for (int i = 0; i < 7; ++i)
            records[i].insert("Dân tộc", "Kinh");
        Grid grid(records);
        grid.model.goToLastPage();
        QCOMPARE(grid.model.shownPage(), 2);
        grid.model.setSearchText("kinh");
        // The remembered index 2 is beyond the two pages that seven rows fill, so index 1 is
        // shown: rows 6 and 7. Clearing the search brings page 3 back without another click, which
        // would fail if the clamped value were stored.
        QCOMPARE(grid.model.pagerLabel(), QStringLiteral("Trang 2/2 (7 bản ghi)"));
        QCOMPARE(grid.pageNames(), (QStringList{"Người 06", "Người 07"}));
        QCOMPARE(grid.cell(0, DesktopDataTableModel::NumberRole).toInt(), 6);
        grid.model.setSearchText("");
        QCOMPARE(grid.model.pagerLabel(), QStringLiteral("Trang 3/3 (11 bản ghi)"));

        // A page size choice goes back to the first page.
        grid.model.setPageSizeIndex(1);
        QCOMPARE(grid.model.page(), 0);
        QCOMPARE(grid.model.pageStart(), 0);
    }

    // ---------------------------------------------------------------- filters

    void filters_data()
    {
        QTest::addColumn<QVariantList>("choices"); // key, value pairs; a null value is "Tất cả"
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("activeCount");
        const QStringList all{"A", "B", "C", "D", "E"};
        QTest::newRow("none") << QVariantList{} << all << 0;
        // Stored values are trimmed before the comparison, so " Nam " in record A counts as "Nam".
        // Record C holds "nam" and stays out, because filters, unlike the search, respect case.
        QTest::newRow("surrounding spaces match, case matters")
            << QVariantList{khuPho, "Nam"} << QStringList{"A", "B"} << 1;
        QTest::newRow("lower case value") << QVariantList{khuPho, "nam"} << QStringList{"C"} << 1;
        // The chosen value is not trimmed, only the stored one, so even record A, stored as " Nam
        // ", does not match. The filter still counts as active.
        QTest::newRow("a value with spaces matches nothing")
            << QVariantList{khuPho, " Nam "} << QStringList{} << 1;
        QTest::newRow("Tất cả keeps everything and does not count")
            << QVariantList{khuPho, QVariant()} << all << 0;
        // Filters on different fields must both hold. A and B pass the first and B and E the
        // second, which leaves B.
        QTest::newRow("two filters")
            << QVariantList{khuPho, "Nam", "Diện", "KT3"} << QStringList{"B"} << 2;
        // A second choice for the same field replaces the first, and a null choice removes it, so
        // the count returns to zero.
        QTest::newRow("chosen then Tất cả")
            << QVariantList{khuPho, "Nam", khuPho, QVariant()} << all << 0;
    }

    void filters()
    {
        QFETCH(QVariantList, choices);
        QFETCH(QStringList, expected);
        QFETCH(int, activeCount);
        Grid grid({person("A", {{khuPho, " Nam "}}),
                   person("B", {{khuPho, "Nam"}, {"Diện", "KT3"}}), person("C", {{khuPho, "nam"}}),
                   person("D", {{khuPho, QVariant()}}), person("E", {{"Diện", "KT3"}})});
        // The flat list is read two entries at a time, in order, so later pairs can override
        // earlier ones.
        for (qsizetype i = 0; i + 1 < choices.size(); i += 2)
            grid.model.setFilter(choices.at(i).toString(), choices.at(i + 1));
        QCOMPARE(grid.visibleNames(), expected);
        QCOMPARE(grid.model.activeFilterCount(), activeCount);
    }

    void filterPanel()
    {
        Grid grid({person("A", {{khuPho, " Nam "}}), person("B", {{khuPho, "Nữ"}}),
                   person("C", {{khuPho, "nam"}}), person("D", {{khuPho, "Nam"}}),
                   person("E", {{"Diện", "10"}}), person("F", {{"Diện", "9"}})});
        // " Nam " and "Nam" merge after trimming, and records without a value add no entry. The
        // order is by character code: capital N comes before small n, and for the same reason "10"
        // comes before "9" below.
        QCOMPARE(grid.model.distinctValues(khuPho), (QStringList{"Nam", "Nữ", "nam"}));
        QCOMPARE(grid.model.distinctValues("Diện"), (QStringList{"10", "9"}));

        // A field with no value anywhere is left out of the panel.
        QVariantList fields = grid.model.filterFields();
        QCOMPARE(fields.size(), 2);
        QVariantMap first = fields.at(0).toMap();
        QCOMPARE(first.value("label").toString(), khuPho);
        QCOMPARE(first.value("items").toStringList(), (QStringList{"Tất cả", "Nam", "Nữ", "nam"}));
        QCOMPARE(grid.model.filterSelection(), QVariantMap());

        // The index refers to the panel's item list, where 0 is "Tất cả" and the distinct values
        // start at 1. Index 3 is therefore "nam", which only record C has.
        grid.model.setFilterIndex(khuPho, 3);
        QCOMPARE(grid.visibleNames(), (QStringList{"C"}));
        QCOMPARE(grid.model.filterSelection(), (QVariantMap{{khuPho, 3}}));
        // Index 1 is the trimmed "Nam", so it finds both A, stored with spaces, and D.
        grid.model.setFilterIndex(khuPho, 1);
        QCOMPARE(grid.visibleNames(), (QStringList{"A", "D"}));

        // Going back to "Tất cả" removes the entry from the selection map instead of storing a 0.
        grid.model.setFilterIndex(khuPho, 0);
        QCOMPARE(grid.model.filterSelection(), QVariantMap());
        QCOMPARE(grid.model.activeFilterCount(), 0);
        QCOMPARE(grid.visibleNames().size(), 6);
    }

    // ---------------------------------------------------------------- date of birth

    void dobRange_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("expected");
        // An empty text on one side leaves that side open. "old" lies before the bound, and the
        // three records without a full date are left out as well.
        QTest::newRow("lower bound inclusive") << "15/06/1990"
                                               << "" << QStringList{"exact", "rolled", "year0"};
        QTest::newRow("upper bound inclusive") << ""
                                               << "15/06/1990" << QStringList{"exact", "old"};
        // Days beyond the month's end roll over: February 2000 has 29 days, so day 31 is two days
        // further, 2 March.
        QTest::newRow("31/02/2000 is 2 March 2000") << "02/03/2000"
                                                    << "02/03/2000" << QStringList{"rolled"};
        // Day 0 rolls backwards to the last day of the previous month.
        QTest::newRow("0/1/2000 is 31 December 1999") << "31/12/1999"
                                                      << "31/12/1999" << QStringList{"year0"};
        QTest::newRow("bounds the wrong way round leave nothing") << "01/01/2000"
                                                                  << "01/01/1990" << QStringList{};
    }

    void dobRange()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QStringList, expected);
        Grid grid({person("exact", {{ngaySinh, "15/06/1990"}}),
                   person("old", {{ngaySinh, " 1 / 1 / 1950 "}}),
                   person("rolled", {{ngaySinh, "31/02/2000"}}),
                   person("year0", {{ngaySinh, "0/1/2000"}}),
                   person("year only", {{ngaySinh, "1990"}}), person("empty", {{ngaySinh, ""}}),
                   person("none", {{ngaySinh, QVariant()}})});
        grid.model.setDobFrom(DesktopDataTableModel::parseDmy(from));
        grid.model.setDobTo(DesktopDataTableModel::parseDmy(to));
        QCOMPARE(grid.visibleNames(), expected);
        // The range counts as one filter, whether one bound or both are set.
        QCOMPARE(grid.model.activeFilterCount(), 1);

        grid.model.clearDob();
        QCOMPARE(grid.visibleNames().size(), 7);
        QCOMPARE(grid.model.activeFilterCount(), 0);
    }

    void clearAllFilters()
    {
        Grid grid({person("A", {{khuPho, "1"}, {ngaySinh, "01/01/1990"}}), person("B")});
        grid.model.setFilter(khuPho, "1");
        grid.model.setDobTo(QDate(2000, 1, 1));
        // One field filter plus the date range makes two. Record B has neither value, so its
        // return below shows that both were really lifted.
        QCOMPARE(grid.model.activeFilterCount(), 2);
        grid.model.clearAllFilters();
        QCOMPARE(grid.model.activeFilterCount(), 0);
        QCOMPARE(grid.visibleNames(), (QStringList{"A", "B"}));
        QCOMPARE(grid.model.dobToText(), QString());
    }

    void datePicker()
    {
        test::FakeDatePicker picker;
        Grid grid({person("A", {{ngaySinh, "05/03/1990"}}), person("B", {{ngaySinh, "1/1/1980"}})});

        // The fake replies with this date and records each request in order, so requests.at(0)
        // belongs to the first call and at(1) to the second.
        picker.answer = QDate(1990, 3, 5);
        grid.model.pickDobFrom();
        QCOMPARE(grid.model.dobFromText(), QStringLiteral("05/03/1990"));
        QCOMPARE(grid.visibleNames(), QStringList{"A"});
        QCOMPARE(picker.requests.at(0).first, QDate(1900, 1, 1));
        QCOMPARE(picker.requests.at(0).last, QDate::currentDate());
        // With no bound set, the picker opens on this fixed date, not on today or the earliest
        // date allowed.
        QCOMPARE(picker.requests.at(0).initial, QDate(2000, 1, 1));

        // The picker opens on the bound once it is set; cancelling changes nothing.
        picker.answer.reset();
        grid.model.pickDobFrom();
        QCOMPARE(picker.requests.at(1).initial, QDate(1990, 3, 5));
        QCOMPARE(grid.model.dobFromText(), QStringLiteral("05/03/1990"));

        // The upper bound now lies before the lower one, 5 March 1990. A is too late and B, born
        // in 1980, too early, so nothing is left; the bounds are not swapped.
        picker.answer = QDate(1985, 1, 1);
        grid.model.pickDobTo();
        QCOMPARE(grid.model.dobToText(), QStringLiteral("01/01/1985"));
        QCOMPARE(grid.visibleNames(), QStringList{});
    }

    void fmtDate_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("text");
        QTest::newRow("padded day and month") << QDate(1990, 3, 5) << "05/03/1990";
        // Years are written as they are: 85 stays "85", neither filled up to four digits nor moved
        // into a century.
        QTest::newRow("year unpadded") << QDate(85, 12, 31) << "31/12/85";
    }

    void fmtDate()
    {
        QFETCH(QDate, date);
        QFETCH(QString, text);
        QCOMPARE(DesktopDataTableModel::fmtDate(date), text);
    }

    // ---------------------------------------------------------------- sort

    void sort_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("presses");
        QTest::addColumn<QStringList>("expected");
        // Texts compare by code units: dates day first, numbers as text, capitals first.
        QTest::newRow("date of birth as text") << 1 << 1 << QStringList{"d", "a", "b", "c"};
        QTest::newRow("second press reverses") << 1 << 2 << QStringList{"c", "b", "a", "d"};
        // As text, "" < "0912" < "10" < "9", so the first differing character decides and not the
        // size of the number.
        QTest::newRow("numbers as text") << 7 << 1 << QStringList{"d", "c", "a", "b"};
    }

    void sort()
    {
        QFETCH(int, column);
        QFETCH(int, presses);
        QFETCH(QStringList, expected);
        Grid grid({person("a", {{ngaySinh, "02/01/1990"}, {"Số điện thoại", "10"}}),
                   person("b", {{ngaySinh, "15/12/1980"}, {"Số điện thoại", "9"}}),
                   person("c", {{ngaySinh, "2/1/1990"}, {"Số điện thoại", "0912"}}),
                   person("d", {{ngaySinh, QVariant()}, {"Số điện thoại", ""}})});
        for (int i = 0; i < presses; ++i)
            grid.model.sortBy(column);
        // The reported index is one higher than the column passed to sortBy(), and it is -1 when
        // nothing is sorted. An odd number of presses means ascending.
        QCOMPARE(grid.model.sortColumnIndex(), column + 1);
        QCOMPARE(grid.model.sortAscending(), presses % 2 == 1);
        QCOMPARE(grid.visibleNames(), expected);
    }

    // Code units, not code points: a character beyond U+FFFF (a surrogate pair) sorts
    // before U+E000–U+FFFF.
    void sortByCodeUnits()
    {
        Grid grid({person(QString::fromUtf8("\xef\xac\x80")),
                   person(QString::fromUtf8("\xf0\x9f\x98\x80")), person("é"), person("z"),
                   person("Z"), person("")});
        grid.model.sortBy(0);
        QCOMPARE(grid.visibleNames(),
                 (QStringList{"", "Z", "z", "é", QString::fromUtf8("\xf0\x9f\x98\x80"),
                              QString::fromUtf8("\xef\xac\x80")}));
    }

    // Sorting a narrowed result (the other path of the sort) and keeping the page.
    void sortKeepsPageAndWorksOnFewRows()
    {
        QList<QVariantMap> records = numbered(40);
        // Phone numbers fall as names rise, so sorting by phone gives a different order from
        // sorting by name.
        for (int i = 0; i < 40; ++i)
            records[i].insert("Số điện thoại", QString::number(40 - i));
        records[3].insert("Dân tộc", "Tày");
        records[20].insert("Dân tộc", "Tày");
        Grid grid(records);
        grid.model.goToNextPage();
        // Unlike a change of page size, sorting must leave the user on the second page.
        grid.model.sortBy(0);
        QCOMPARE(grid.model.shownPage(), 1);
        grid.model.setSearchText("tày");
        grid.model.sortBy(7);
        // "Người 21" has phone 40 - 20 = 20 and "Người 04" has 40 - 3 = 37, so ascending order
        // puts 21 first. The first press on a new column starts ascending, even after a sort by
        // another one.
        QCOMPARE(grid.visibleNames(), (QStringList{"Người 21", "Người 04"}));
        grid.model.sortBy(7);
        QCOMPARE(grid.visibleNames(), (QStringList{"Người 04", "Người 21"}));
    }

    // ---------------------------------------------------------------- rows

    void markedRows_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("marked");
        QTest::newRow("X") << QVariant("X") << true;
        QTest::newRow("spaces") << QVariant("   ") << false;
        QTest::newRow("empty") << QVariant("") << false;
        QTest::newRow("none") << QVariant() << false;
    }

    void markedRows()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, marked);
        Grid grid({person("A", {{lapHoSoXoa, value}})});
        // Marking is off until it is switched on, even though the table has the column.
        QCOMPARE(grid.cell(0, DesktopDataTableModel::CanMarkRole).toBool(), false);
        grid.model.setShowLapHoSoXoa(true);
        QCOMPARE(grid.cell(0, DesktopDataTableModel::CanMarkRole).toBool(), true);
        // Only a value with something other than spaces counts as a mark. The tooltip names what a
        // press would do, so a marked row offers to remove the mark.
        QCOMPARE(grid.cell(0, DesktopDataTableModel::MarkedRole).toBool(), marked);
        QCOMPARE(grid.cell(0, DesktopDataTableModel::MarkTooltipRole).toString(),
                 marked ? QStringLiteral("Bỏ đánh dấu lập hồ sơ xoá")
                        : QStringLiteral("Đánh dấu lập hồ sơ xoá"));
    }

    void noMarkingWithoutTheColumn()
    {
        // This table spells its name column "Họ tên", so the record is built by hand instead of
        // with person(), which would use the other key.
        Grid grid(QList<QVariantMap>{QVariantMap{{"Họ tên", "A"}}}, QStringLiteral("nk_tam_tru"));
        grid.model.setShowLapHoSoXoa(true);
        QCOMPARE(grid.cell(0, DesktopDataTableModel::CanMarkRole).toBool(), false);
    }

    void selectedRowAndActions()
    {
        Grid grid({person("A"), person("B")});
        const QString idB = grid.cell(1, DesktopDataTableModel::IdRole).toString();
        // The spy is created after the grid is filled, so it counts only what the selection change
        // sends.
        QSignalSpy changed(&grid.model, &QAbstractItemModel::dataChanged);
        grid.model.setSelectedId(idB);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(grid.cell(0, DesktopDataTableModel::SelectedRole).toBool(), false);
        QCOMPARE(grid.cell(1, DesktopDataTableModel::SelectedRole).toBool(), true);

        QSignalSpy edit(&grid.model, &DesktopDataTableModel::editRequested);
        grid.model.requestEdit(idB);
        // value(0) gives an empty result if no signal came, so the comparison fails cleanly
        // instead of reading past the end of the list.
        QCOMPARE(edit.value(0).value(0).toString(), idB);
    }

    // A reload comes back with a fresh grid state.
    void newRowsResetTheState()
    {
        Grid grid(numbered(12));
        grid.model.setSearchText("người");
        grid.model.setFilter(khuPho, QVariant());
        // The numbered records have no birth date, so this bound hides them. The count of 13 after
        // the reload therefore also proves that the bound is gone.
        grid.model.setDobFrom(QDate(1900, 1, 1));
        grid.model.sortBy(0);
        grid.model.setPageSizeIndex(1);
        grid.model.goToNextPage();

        grid.database.insertRow(thuongTru, person("Mới"));
        // The model is not called directly: replacing the rows in the shared object is what makes
        // it reset.
        grid.rows.setRows(thuongTru,
                          std::make_shared<const QList<Row>>(grid.database.listRows(thuongTru)));
        QCOMPARE(grid.model.searchText(), QString());
        QCOMPARE(grid.model.query(), QString());
        QCOMPARE(grid.model.activeFilterCount(), 0);
        QCOMPARE(grid.model.dobFromText(), QString());
        QCOMPARE(grid.model.sortColumnIndex(), -1);
        QCOMPARE(grid.model.pageSize(), 5);
        QCOMPARE(grid.model.page(), 0);
        QCOMPARE(grid.model.visibleCount(), 13);
        QCOMPARE(grid.model.pagerLabel(), QStringLiteral("Trang 1/3 (13 bản ghi)"));
    }

    // A large listing is prepared off the UI thread; a search typed meanwhile is answered
    // once it is ready, with the same result.
    void largeListingPreparedInTheBackground()
    {
        // Just above the limit up to which the listing is prepared at once, so the background path
        // is taken whatever value the limit has.
        const int count = DesktopDataTableModel::syncIndexLimit + 50;
        auto header = QSharedPointer<const RowHeader>::create(schema::allColumns(thuongTru));
        const int nameColumn = int(header->columns().indexOf(hoTen));
        const int khuPhoColumn = int(header->columns().indexOf(khuPho));
        QList<Row> list;
        for (int i = 0; i < count; ++i) {
            // Starts as a full row of null values, of which three are filled. Each Row shares the
            // one header, so the positions must follow its column order.
            QVariantList values(header->columns().size());
            values[0] = QStringLiteral("id-%1").arg(i);
            values[nameColumn] =
                i % 100 == 7 ? QStringLiteral("Đặng Thị Mơ") : QStringLiteral("Lê Văn");
            values[khuPhoColumn] = QStringLiteral("KP%1").arg(i % 3);
            list.append(Row(header, values));
        }
        RecordRows rows;
        DesktopDataTableModel model;
        model.setTable(thuongTru);
        // Unlike in Grid, the model is attached while the rows are still empty, so the large
        // listing reaches it as a change.
        model.setRows(&rows);
        rows.setRows(thuongTru, std::make_shared<const QList<Row>>(std::move(list)));
        // Both calls are made right after the rows are handed over, without returning to the event
        // loop, so they can arrive before the preparation is finished and must not be lost.
        model.setSearchText(QStringLiteral("ĐẶNG"));
        model.setFilter(khuPho, QStringLiteral("KP1"));
        // The wait keeps the event loop running, which lets the finished work be delivered to this
        // thread. A plain blocking wait would hold that up.
        QTRY_VERIFY_WITH_TIMEOUT(model.isReady(), 30000);
        // i % 100 == 7 and i % 3 == 1: i = 7, 307, 607, … (every 300)
        int expected = 0;
        for (int i = 0; i < count; ++i)
            expected += i % 100 == 7 && i % 3 == 1;
        QCOMPARE(model.visibleCount(), expected);
        // The distinct values come from the whole listing: KP0 and KP2 are still offered although
        // the active filter leaves only KP1 rows visible.
        QCOMPARE(model.distinctValues(khuPho), (QStringList{"KP0", "KP1", "KP2"}));
    }
};

// Supplies main() with an application object, which the event loop in the background test relies
// on. The generated file is included below because the Q_OBJECT class is defined in a source file,
// not a header.
QTEST_MAIN(TstDesktopDataTable)

#include "tst_desktop_data_table.moc"
