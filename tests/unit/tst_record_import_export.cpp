// Table import and export at scale, and the "Excel" menu's view-model, on real SQLite
// files and workbooks written and read back by openpyxl.
#include "common/fake_platform.h"
#include "common/fake_save_dialog.h"
#include "common/test_support.h"
#include "common/xlsx_oracle.h"
#include "data/schema.h"
#include "services/excel/excel_io_service.h"
#include "services/excel/xlsx_writer.h"
#include "viewmodels/notice_service.h"
#include "viewmodels/records/record_excel_view_model.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace velmora;

namespace
{

const QString thuongTru = QStringLiteral("nk_thuong_tru");
// The column that import matches on for this table: a row whose key equals that of a live record
// updates it, any other key adds a record.
const QString keyTT = QStringLiteral("Số Căn Cước/Số ĐDCN");

// Collects one column in the order of the listing, so a single comparison checks both the values
// and their order.
QStringList column(const QList<Row>& rows, const QString& name)
{
    QStringList values;
    for (const Row& row : rows)
        values.append(row.text(name));
    return values;
}

} // namespace

class TestRecordImportExport : public QObject
{
    Q_OBJECT

private:
    int fileNumber_ = 0;
    QString nextPath(const test::TempStore& store)
    {
        // The counter goes up with each call, so workbooks made within one test never overwrite
        // each other.
        return store.path(QStringLiteral("f%1.xlsx").arg(++fileNumber_));
    }
    UploadedSheet upload(const test::TempStore& store, const QString& rowsPython)
    {
        // rowsPython is Python source for a list of rows, which is why tests can use None for an
        // empty cell or build rows with a comprehension. The bytes then go through the same reader
        // that uploaded files use.
        return ExcelIoService::readUploadedSheet(
            test::openpyxlWorkbook(nextPath(store), rowsPython));
    }

private slots:
    // Keys matched after trimming, a key repeated in the file (insert then update), empty
    // cells that keep stored values, deleted records never matched, rows without key
    // skipped; written in transactions of two rows.
    void importMatchesOnKey()
    {
        test::TempStore store;
        ExcelIoService service(store.database);
        // Stored with spaces around the key and a filled "Dân tộc": the file's "001" must still
        // find this record, and its empty cell must not wipe "Kinh".
        const QString kept = store.database.insertRow(
            thuongTru, {{keyTT, " 001 "}, {"Họ Tên", "Cũ"}, {"Dân tộc", "Kinh"}});
        const QString deleted =
            store.database.insertRow(thuongTru, {{keyTT, "009"}, {"Họ Tên", "Xoá"}});
        store.database.softDeleteRow(thuongTru, deleted);

        // Row by row: 001 updates the stored record, the empty key is skipped, 002 is added, " 002
        // " updates the record just added, 009 is added anew because its only match is deleted,
        // and the null key is skipped. That makes 2 added, 2 updated, 2 skipped.
        const UploadedSheet sheet = upload(store, R"([["Số Căn Cước/Số ĐDCN", "Họ Tên", "Dân tộc"],
                ["001", "Mới", None],
                ["", "Không khoá", "Tày"],
                ["002", "Hai", "Nùng"],
                [" 002 ", "Hai bis", None],
                ["009", "Lại", None],
                [None, "Thiếu", None]])");
        QList<int> progress;
        const ImportSummary summary = service.importRows(
            thuongTru, sheet,
            [&](int done, int total) {
                // Packs both numbers into one for a compact comparison: 2 of 6 becomes 206.
                // Returning true lets the import go on.
                progress.append(done * 100 + total);
                return true;
            },
            2);
        QCOMPARE(summary.added, 2);
        QCOMPARE(summary.updated, 2);
        QCOMPARE(summary.skipped, 2);
        QCOMPARE(summary.message(),
                 QStringLiteral("Đã thêm 2, cập nhật 2 bản ghi. Bỏ qua 2 dòng thiếu Số Căn "
                                "Cước/Số ĐDCN."));
        // One report after each batch of two, with skipped rows counted as done, so the last
        // report reaches the total.
        QCOMPARE(progress, QList<int>({206, 406, 606}));

        const auto updated = store.database.getRow(thuongTru, kept);
        QCOMPARE(updated->text("Họ Tên"), QStringLiteral("Mới"));
        QCOMPARE(updated->text("Dân tộc"), QStringLiteral("Kinh"));
        // getRow() still finds a soft-deleted record while listRows() leaves it out, which is how
        // the test can see that the old 009 was not touched.
        QCOMPARE(store.database.getRow(thuongTru, deleted)->text("Họ Tên"), QStringLiteral("Xoá"));
        const QList<Row> live = store.database.listRows(thuongTru);
        QCOMPARE(column(live, "Họ Tên"), QStringList({"Mới", "Hai bis", "Lại"}));
        // Carried over from the first 002 row: the empty cell of the second one did not clear it.
        QCOMPARE(live.at(1).text("Dân tộc"), QStringLiteral("Nùng"));
        QCOMPARE(live.at(2).text(keyTT), QStringLiteral("009"));
        QVERIFY(live.at(2).text("_id") != deleted);

        // A table without key column imports nothing.
        QCOMPARE(service.importRows("co_so", sheet).added, 0);
    }

    // Headers are checked before anything is written: bookkeeping columns in any case,
    // and headers that are not columns of the table, each named with the header row.
    void headersRefused_data()
    {
        QTest::addColumn<QString>("headers");
        QTest::addColumn<QStringList>("expected");
        // The expected texts are fragments that must all occur in the message, so a row checks
        // only the parts that matter to it.
        QTest::newRow("unknown column")
            << R"(["Số Căn Cước/Số ĐDCN", "Cột lạ"])"
            << QStringList{"Dòng 1: cột \"Cột lạ\" không có trong bảng Nhân khẩu — Thường trú"};
        QTest::newRow("upper-case bookkeeping")
            << R"(["Số Căn Cước/Số ĐDCN", "IS_DELETED"])"
            << QStringList{"cột \"IS_DELETED\" là cột hệ thống"};
        QTest::newRow("mixed-case id")
            << R"(["_Id", "Số Căn Cước/Số ĐDCN"])" << QStringList{"cột \"_Id\" là cột hệ thống"};
        // Both offending columns must be named in one message, so the check does not stop at the
        // first.
        QTest::newRow("exact bookkeeping")
            << R"(["Số Căn Cước/Số ĐDCN", "updated_at", "is_synced"])"
            << QStringList{"cột \"updated_at\" là cột hệ thống",
                           "cột \"is_synced\" là cột hệ thống"};
        // Column names are matched with their case. A header that differs only in case is refused,
        // and the right spelling is merely suggested.
        QTest::newRow("column in another case, with a hint")
            << R"(["Số Căn Cước/Số ĐDCN", "ngày sinh"])"
            << QStringList{"cột \"ngày sinh\" không có trong bảng", "(có phải \"Ngày sinh\"?)"};
        QTest::newRow("column typed without its accents names the nearest")
            << R"(["Số Căn Cước/Số ĐDCN", "Ho Ten"])"
            << QStringList{"cột \"Ho Ten\" không có trong bảng", "(có phải \"Họ Tên\"?)"};
        // The header is both decomposed and misspelt, so the suggestion has to be looked up after
        // composing; counted in separate marks it would look much further from "Dân tộc".
        QTest::newRow("decomposed header one letter off names the nearest")
            << R"(["Số Căn Cước/Số ĐDCN", __import__("unicodedata").normalize("NFD", "Dân tọc")])"
            << QStringList{"không có trong bảng Nhân khẩu — Thường trú (có phải \"Dân tộc\"?)"};
        // The full stop directly after the table's name is what proves that no suggestion was
        // inserted between the two.
        QTest::newRow("header far from every column gets no hint")
            << R"(["Số Căn Cước/Số ĐDCN", "Zzz"])"
            << QStringList{"cột \"Zzz\" không có trong bảng Nhân khẩu — Thường trú. Chưa nhập"};
    }
    void headersRefused()
    {
        QFETCH(QString, headers);
        QFETCH(QStringList, expected);
        test::TempStore store;
        ExcelIoService service(store.database);
        const QString existing =
            store.database.insertRow(thuongTru, {{keyTT, "1"}, {"Họ Tên", "An"}});
        const QString before = store.database.getRow(thuongTru, existing)->text("updated_at");
        // %1 is replaced by the row's header list. The first data row has the key "1" of the
        // stored record, so an import that started before checking the headers would change it,
        // and the second row would add one.
        const UploadedSheet sheet =
            upload(store, QStringLiteral(R"([%1, ["1", "x"], ["2", "y"]])").arg(headers));
        try {
            service.importRows(thuongTru, sheet);
            QFAIL("no error");
        } catch (const ImportError& error) {
            // Each fragment is reported together with the actual message, so a failure shows what
            // was said instead.
            for (const QString& part : expected)
                QVERIFY2(error.message().contains(part), qPrintable(error.message()));
            QVERIFY(error.message().endsWith(QStringLiteral("Chưa nhập dòng nào.")));
        }
        const QList<Row> live = store.database.listRows(thuongTru);
        QCOMPARE(live.size(), 1);
        // An unchanged time stamp shows that the record was not written at all, not even with the
        // same values.
        QCOMPARE(live.at(0).text("updated_at"), before);
        QCOMPARE(live.at(0).text("is_deleted"), QStringLiteral("0"));
    }

    // A header typed with combining marks looks the same as its column and is that
    // column: compared once both are composed, and the value lands under the column.
    void decomposedHeadersImport()
    {
        test::TempStore store;
        ExcelIoService service(store.database);
        const UploadedSheet sheet = upload(store, R"([
                [__import__("unicodedata").normalize("NFD", h)
                 for h in ["Số Căn Cước/Số ĐDCN", "Họ Tên", "Dân tộc"]],
                ["001", "An", "Kinh"]])");
        QCOMPARE(sheet.headers.size(), 3);
        // Decomposed in the file, composed as read: every import compares the same form.
        QCOMPARE(sheet.headers.at(1), QStringLiteral("Họ Tên"));
        const ImportSummary summary = service.importRows(thuongTru, sheet);
        QCOMPARE(summary.added, 1);
        const QList<Row> live = store.database.listRows(thuongTru);
        QCOMPARE(live.size(), 1);
        QCOMPARE(live.at(0).text(keyTT), QStringLiteral("001"));
        QCOMPARE(live.at(0).text("Họ Tên"), QStringLiteral("An"));
        QCOMPARE(live.at(0).text("Dân tộc"), QStringLiteral("Kinh"));
    }

    // A row the database refuses stops the import at its sheet row: the rows before it
    // stay written (also those of the same transaction), it and the rows after do not.
    void refusedRowStopsThere()
    {
        test::TempStore store;
        ExcelIoService service(store.database);
        // RAISE(ABORT) undoes only the failing INSERT and leaves the transaction open with its
        // earlier changes. That is what lets the rows before it in the same batch be kept.
        store.database.database().exec(QStringLiteral(
            "CREATE TRIGGER refuse BEFORE INSERT ON nk_thuong_tru "
            "WHEN NEW.\"Họ Tên\" = 'Từ chối' BEGIN SELECT RAISE(ABORT, 'bị từ chối'); END"));
        // An empty row between data rows: the reported number is the sheet's own.
        const UploadedSheet sheet = upload(store, R"([["Số Căn Cước/Số ĐDCN", "Họ Tên"],
                ["1", "An"], [None, None], ["2", "Bình"], ["3", "Từ chối"], ["4", "Dũng"]])");
        // A batch size of 10 puts all the rows into one transaction, the harder case for keeping
        // the first two.
        const ImportSummary summary = service.importRows(thuongTru, sheet, {}, 10);
        QCOMPARE(summary.added, 2);
        // The header is sheet row 1, "An" 2, the empty row 3, "Bình" 4 and the refused one 5;
        // counting only filled rows would give 4.
        QCOMPARE(summary.refusedSheetRow, 5);
        QVERIFY2(summary.message().startsWith(QStringLiteral("Đã thêm 2, cập nhật 0 bản ghi. Dừng "
                                                             "ở dòng 5: ")),
                 qPrintable(summary.message()));
        // The trigger's own text must reach the user, so the database's reason is part of the
        // message.
        QVERIFY(summary.message().contains(QStringLiteral("bị từ chối")));
        QVERIFY(summary.message().endsWith(
            QStringLiteral("Các dòng từ dòng 5 trở đi chưa được nhập.")));
        QCOMPARE(column(store.database.listRows(thuongTru), "Họ Tên"), QStringList({"An", "Bình"}));
    }

    // Cancelling between batches keeps what was written; the message says how far.
    void cancelHalfway()
    {
        test::TempStore store;
        const UploadedSheet sheet = upload(store, R"([["Số Căn Cước/Số ĐDCN", "Họ Tên"],
                ["1", "A"], ["2", "B"], ["3", "C"], ["4", "D"], ["5", "E"]])");
        // Drives the import step by step, without a view-model, so the test decides exactly where
        // it is interrupted.
        TableImport job(store.database, thuongTru, sheet, {});
        // The time allowed is far more than needed, so the row limit of 2 is what ends this step.
        job.step(std::chrono::hours(1), 2);
        QCOMPARE(job.done(), 2);
        job.cancel();
        QVERIFY(job.finished());
        job.step(std::chrono::hours(1)); // nothing more after a cancel
        // Two data rows done means sheet row 3 was the last, as the header occupies row 1.
        QCOMPARE(job.summary().message(),
                 QStringLiteral("Đã huỷ nhập sau 2/5 dòng (đến dòng 3 của trang). Đã thêm 2, "
                                "cập nhật 0 bản ghi."));
        QCOMPARE(column(store.database.listRows(thuongTru), "Họ Tên"), QStringList({"A", "B"}));
    }

    // The export holds every record it is given, in order, under the table's headers
    // ("doi_tuong" without "STT" and "Lịch sử thay đổi"), as openpyxl reads it.
    void exportReadBack()
    {
        test::TempStore store;
        for (int i = 0; i < 30; ++i) {
            const QString id = store.database.insertRow(
                "doi_tuong", {{"Họ và tên", QStringLiteral("Người %1").arg(i)},
                              {"STT", QString::number(i)},
                              {"Ghi chú", QStringLiteral(" có dấu cách ")}});
            // Deletes numbers 3, 10, 17 and 24, so 26 of the 30 records are left and the numbering
            // of the names has gaps that a wrong order would show.
            if (i % 7 == 3)
                store.database.softDeleteRow("doi_tuong", id);
        }
        // The export takes a shared, constant listing: it works on this snapshot and does not
        // query the table again.
        const auto records =
            std::make_shared<const QList<Row>>(store.database.listRows("doi_tuong"));
        const QByteArray bytes =
            test::await(ExcelIoService::exportRecords("doi_tuong", "Đối tượng", records));
        const QString path = nextPath(store);
        test::writeFile(path, bytes);
        const QJsonObject sheet = test::readWithOpenpyxl(path).object()["sheets"][0].toObject();
        QCOMPARE(sheet["name"].toString(), QStringLiteral("Đối tượng"));
        const QJsonArray rows = sheet["rows"].toArray();
        // One row more than there are records, for the header: 27 here.
        QCOMPARE(rows.size(), records->size() + 1);
        const QStringList headers = ExcelIoService::excelHeaders("doi_tuong");
        QStringList read;
        for (const QJsonValue& cell : rows.at(0).toArray())
            read.append(cell["v"].toString());
        QCOMPARE(read, headers);
        // The positions are looked up in the header list, so the cell checks below hold even if
        // the table's columns are reordered.
        const int name = int(headers.indexOf("Họ và tên"));
        const int note = int(headers.indexOf("Ghi chú"));
        for (qsizetype r = 0; r < records->size(); ++r) {
            const QJsonArray cells = rows.at(r + 1).toArray();
            QCOMPARE(cells.at(name)["v"].toString(), records->at(r).text("Họ và tên"));
            // Leading and trailing spaces have to survive, which an XLSX file only guarantees when
            // the text is marked to preserve them.
            QCOMPARE(cells.at(note)["v"].toString(), QStringLiteral(" có dấu cách "));
        }
    }

    // A value too long for a cell still refuses the export, naming the record and column.
    void exportTooLongValue_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("namedById");
        QTest::newRow("by title") << QStringLiteral("Trần Thị Bé") << false;
        QTest::newRow("no title: by id") << QString() << true;
    }
    void exportTooLongValue()
    {
        QFETCH(QString, title);
        QFETCH(bool, namedById);
        test::TempStore store;
        // A valid record stored alongside the bad one makes sure that the message names the right
        // one.
        store.database.insertRow(thuongTru, {{"Họ Tên", "Ổn"}});
        // An Excel cell holds at most 32767 characters, so 40000 cannot be written; the message is
        // expected to state that length.
        const QString id = store.database.insertRow(
            thuongTru, {{"Họ Tên", title}, {"Nơi ở hiện tại", QString(40000, u'x')}});
        const auto records = std::make_shared<const QList<Row>>(store.database.listRows(thuongTru));
        try {
            // await() hands on the exception thrown by the export, so it can be caught here as if
            // the call were synchronous.
            test::await(ExcelIoService::exportRecords(thuongTru, "Thường trú", records));
            QFAIL("no error");
        } catch (const xlsx::XlsxWriteError& error) {
            const QString& message = error.message();
            QVERIFY2(message.startsWith(QStringLiteral("Không tạo được file Excel.")),
                     qPrintable(message));
            // With an empty title there is no name to show, so the record's id takes its place.
            QVERIFY2(message.contains(QStringLiteral("Bản ghi \"%1\"").arg(namedById ? id : title)),
                     qPrintable(message));
            QVERIFY(message.contains(QStringLiteral("cột \"Nơi ở hiện tại\"")));
            QVERIFY(message.contains(QStringLiteral("40000")));
        }
    }

    void exportCancelled()
    {
        test::TempStore store;
        store.database.insertRow(thuongTru, {{"Họ Tên", "An"}});
        auto progress = std::make_shared<ExportProgress>();
        // Set before the export starts, so the outcome does not depend on how fast the export
        // runs.
        progress->cancelled = true;
        const auto records = std::make_shared<const QList<Row>>(store.database.listRows(thuongTru));
        // Cancelling is reported by an exception of its own and not by an empty result that could
        // be taken for a file.
        QVERIFY_THROWS_EXCEPTION(ExportCancelled, test::await(ExcelIoService::exportRecords(
                                                      thuongTru, "Thường trú", records, progress)));
    }

    // ---- the menu's view-model

    void menuPerTable_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QStringList>("texts");
        const QStringList all{"template", "import", "export"};
        const QStringList allTexts{"Tải mẫu nhập", "Nhập từ Excel", "Xuất Excel"};
        for (const char* table : {"doi_tuong", "nk_thuong_tru", "nk_tam_tru", "nk_khai_bao"})
            QTest::newRow(table) << QString::fromLatin1(table) << all << allTexts;
        // This table offers no import, in line with importRows(), which adds nothing to it for
        // want of a key column.
        QTest::newRow("co_so") << "co_so" << QStringList{"export"} << QStringList{"Xuất Excel"};
        QTest::newRow("nt_rooms") << "nt_rooms" << QStringList{} << QStringList{};
    }
    void menuPerTable()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, values);
        QFETCH(QStringList, texts);
        test::TempStore store;
        ExcelIoService excel(store.database);
        test::FakeFileChooser chooser;
        test::FakeSaveDialog saveDialog;
        RecordExcelViewModel model(excel, chooser, saveDialog);
        model.setTable(table);
        QStringList gotValues;
        QStringList gotTexts;
        // Each menu item is a map with "value", the word passed to trigger(), and "text", the
        // label shown.
        for (const QVariant& item : model.menuItems()) {
            gotValues.append(item.toMap().value("value").toString());
            gotTexts.append(item.toMap().value("text").toString());
        }
        QCOMPARE(gotValues, values);
        QCOMPARE(gotTexts, texts);
        // The menu is available exactly when it has at least one item, so nt_rooms gets none.
        QCOMPARE(model.isAvailable(), !values.isEmpty());
        // An item the table does not offer does nothing.
        model.trigger("import");
        // The fake chooser's title serves as the sign that it was opened: it stays empty unless
        // the table offers import.
        QCOMPARE(chooser.lastTitle.isEmpty(), !values.contains("import"));
    }

    // Export and template go through the save dialog under their names; the export
    // holds exactly the pane's listing.
    void saveThroughDialog()
    {
        test::TempStore store;
        ExcelIoService excel(store.database);
        test::FakeFileChooser chooser;
        test::FakeSaveDialog saveDialog;
        RecordExcelViewModel model(excel, chooser, saveDialog);
        // Fixes the date that goes into the proposed file name, which would otherwise change from
        // day to day.
        model.setToday([] { return QDate(2024, 5, 7); });
        model.setTable(thuongTru);
        model.setTitle(QStringLiteral("Thường trú"));
        store.database.insertRow(thuongTru, {{"Họ Tên", "An"}});
        store.database.insertRow(thuongTru, {{"Họ Tên", "Bình"}});
        RecordRows rows;
        rows.setRows(thuongTru,
                     std::make_shared<const QList<Row>>(store.database.listRows(thuongTru)));
        model.setRows(&rows);
        // Added after the listing was handed over: the export must not contain it, so two records
        // are expected below and not three.
        store.database.insertRow(thuongTru, {{"Họ Tên", "Sau khi liệt kê"}});
        QSignalSpy finished(&model, &RecordExcelViewModel::finished);

        saveDialog.answer = store.path("out.xlsx");
        model.trigger("export");
        // The export finishes asynchronously. This macro keeps the event loop running until the
        // signal arrives, which a plain comparison would not do.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QCOMPARE(saveDialog.calls.size(), 1);
        QCOMPARE(saveDialog.calls.at(0).proposedName,
                 QStringLiteral("Danh sach Thường trú - 20240507.xlsx"));
        // Reads the file back with the service's own parser, which returns data rows only and uses
        // the header for the names, hence no extra row in the count.
        const QList<xlsx::ParsedRow> exported =
            ExcelIoService::parseUploadedXlsx(test::readFileBytes(store.path("out.xlsx")));
        QCOMPARE(exported.size(), 2);
        QCOMPARE(exported.at(1).value("Họ Tên"), QStringLiteral("Bình"));
        QVERIFY(!model.isBusy());
        // The officer is told it is done, and under which name.
        QVERIFY(NoticeService::instance().isShown());
        QCOMPARE(NoticeService::instance().text(), QStringLiteral("Đã lưu \"out.xlsx\"."));

        model.trigger("template");
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 30000);
        QCOMPARE(saveDialog.calls.at(1).proposedName, QStringLiteral("Mau nhap Thường trú.xlsx"));

        // Cancelling the save dialog writes nothing and says nothing.
        saveDialog.answer.reset();
        // The notice object is shared by the whole process and still holds the earlier text, so
        // the serial number, not the text, tells whether something new was shown.
        const int notices = NoticeService::instance().serial();
        model.trigger("export");
        // finished() is emitted after a cancelled dialog too, so anyone waiting for it is
        // released.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 30000);
        QCOMPARE(NoticeService::instance().serial(), notices);
    }

    // The import through the menu: the chooser, the notices, imported() for the reload.
    void importThroughMenu()
    {
        test::TempStore store;
        ExcelIoService excel(store.database);
        test::FakeFileChooser chooser;
        test::FakeSaveDialog saveDialog;
        RecordExcelViewModel model(excel, chooser, saveDialog);
        model.setTable(thuongTru);
        model.setTitle(QStringLiteral("Thường trú"));
        QSignalSpy finished(&model, &RecordExcelViewModel::finished);
        QSignalSpy imported(&model, &RecordExcelViewModel::imported);
        NoticeService& notices = NoticeService::instance();

        // Nothing chosen, or a file that could not be read: nothing happens at all.
        const int before = notices.serial();
        // The chooser has no answer yet, which stands for a dialog closed without choosing a file.
        model.importExcel();
        // A name without content stands for a file that was chosen but could not be read.
        chooser.answer = {ChosenFile{QStringLiteral("x.xlsx"), std::nullopt}};
        model.importExcel();
        QCOMPARE(chooser.lastExtensions, QStringList({"xlsx"}));
        // These checks follow at once, without waiting: in both cases no background work may have
        // been started.
        QVERIFY(!model.isBusy());
        QCOMPARE(finished.count(), 0);
        QCOMPARE(notices.serial(), before);

        // Plain text under an .xlsx name: reading starts, so finished() does come and the failure
        // is told in a notice.
        chooser.answer = {ChosenFile{QStringLiteral("x.xlsx"), QByteArray("không phải xlsx")}};
        model.importExcel();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QVERIFY2(notices.text().startsWith(QStringLiteral("File không hợp lệ: ")),
                 qPrintable(notices.text()));

        // A readable workbook whose "_ID" header is a bookkeeping column in another case; it
        // passes the parser and is refused by the header check.
        chooser.answer = {
            ChosenFile{QStringLiteral("x.xlsx"),
                       test::openpyxlWorkbook(nextPath(store),
                                              R"([["Số Căn Cước/Số ĐDCN", "_ID"], ["1", "y"]])")}};
        model.importExcel();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 30000);
        QVERIFY(
            notices.text().startsWith(QStringLiteral("File không hợp lệ: Dòng 1: cột \"_ID\"")));
        // imported() asks for a reload, so it must stay silent after imports that wrote nothing.
        QCOMPARE(imported.count(), 0);
        QVERIFY(store.database.listRows(thuongTru).isEmpty());

        // The first row adds key 1, the second updates it to "An 2" and the third has no key: 1
        // added, 1 updated, 1 skipped, and a single record in the end.
        chooser.answer = {ChosenFile{
            QStringLiteral("x.xlsx"),
            test::openpyxlWorkbook(
                nextPath(store),
                R"([["Số Căn Cước/Số ĐDCN", "Họ Tên"], ["1", "An"], ["1", "An 2"], [None, "Bỏ"]])")}};
        model.importExcel();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 30000);
        QCOMPARE(notices.text(), QStringLiteral("Đã thêm 1, cập nhật 1 bản ghi. Bỏ qua 1 dòng "
                                                "thiếu Số Căn Cước/Số ĐDCN."));
        // Emitted once for the whole import, not once per row or batch.
        QCOMPARE(imported.count(), 1);
        QCOMPARE(column(store.database.listRows(thuongTru), "Họ Tên"), QStringList({"An 2"}));
    }

    // "Huỷ" during a long import: batches already written stay, the notice says how far.
    void cancelImportThroughMenu()
    {
        test::TempStore store;
        ExcelIoService excel(store.database);
        test::FakeFileChooser chooser;
        test::FakeSaveDialog saveDialog;
        RecordExcelViewModel model(excel, chooser, saveDialog);
        model.setTable("nk_tam_tru");
        // Python builds the 5000 rows with distinct keys, so each row written is an addition and
        // the import takes more than one batch.
        const QString rows = QStringLiteral(
            R"([["Số đinh danh cá nhân", "Họ tên"]] + [[str(i), "Người %d" % i] for i in range(5000)])");
        chooser.answer = {
            ChosenFile{QStringLiteral("x.xlsx"), test::openpyxlWorkbook(nextPath(store), rows)}};
        QSignalSpy finished(&model, &RecordExcelViewModel::finished);
        // Cancel as soon as the first batch has been written.
        connect(&model, &RecordExcelViewModel::progressChanged, &model, [&model] {
            // progressChanged also fires while nothing has been written yet; cancelling then would
            // leave no rows and defeat the test. Later signals may call cancel() again.
            if (model.progressDone() > 0)
                model.cancel();
        });
        model.importExcel();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
        const int written = int(store.database.listRows("nk_tam_tru").size());
        // How many rows are in by then depends on the batch size, so only the range is checked: at
        // least one, but not all 5000.
        QVERIFY2(written > 0 && written < 5000, qPrintable(QString::number(written)));
        // %1 stands in the text twice and a single arg() fills both, since each row written was an
        // addition. The sheet row is one higher than the count because of the header.
        QCOMPARE(NoticeService::instance().text(),
                 QStringLiteral("Đã huỷ nhập sau %1/5000 dòng (đến dòng %2 của trang). Đã thêm "
                                "%1, cập nhật 0 bản ghi.")
                     .arg(written)
                     .arg(written + 1));
    }
};

QTEST_GUILESS_MAIN(TestRecordImportExport)
#include "tst_record_import_export.moc"
