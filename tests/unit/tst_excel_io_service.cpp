#include "common/test_support.h"
#include "common/xlsx_oracle.h"
#include "data/schema.h"
#include "services/excel/excel_io_service.h"
#include "services/excel/xlsx_writer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace velmora;
using velmora::xlsx::ParsedRow;

namespace
{

const QString thuongTru = QStringLiteral("nk_thuong_tru");
const QString keyTT = QStringLiteral("Số Căn Cước/Số ĐDCN");

QByteArray openpyxlUpload(const QString& path, const QString& rowsPython,
                          const QString& extraSheets = QStringLiteral("[]"))
{
    return test::openpyxlWorkbook(path, rowsPython, extraSheets);
}

QList<QVariantMap> maps(const QList<ParsedRow>& rows)
{
    QList<QVariantMap> result;
    for (const ParsedRow& row : rows)
        result.append(row.toVariantMap());
    return result;
}

} // namespace

class TestExcelIoService : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir_;
    int fileNumber_ = 0;
    QString nextPath() { return dir_.filePath(QStringLiteral("f%1.xlsx").arg(++fileNumber_)); }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // The rules that turn a sheet into rows, on workbooks written by openpyxl.
    void parseRules_data()
    {
        QTest::addColumn<QString>("rowsPython");
        QTest::addColumn<QList<QVariantMap>>("expected");

        QTest::newRow("headers and values trimmed")
            << R"([[" Họ và tên ", "Ghi chú"], ["  Lan  ", " x"]])"
            << QList<QVariantMap>{{{"Họ và tên", "Lan"}, {"Ghi chú", "x"}}};
        QTest::newRow("only under empty headers or right of the last header: dropped")
            << R"([["A", None, "B"], [None, "lost", None, "far"], ["1", None, None]])"
            << QList<QVariantMap>{{{"A", "1"}, {"B", ""}}};
        QTest::newRow("repeated header: the right one wins even empty")
            << R"([["Ghi chú", "Ghi chú", "Tên"], ["trái", None, "An"], [None, "phải", "Bo"]])"
            << QList<QVariantMap>{{{"Ghi chú", ""}, {"Tên", "An"}},
                                  {{"Ghi chú", "phải"}, {"Tên", "Bo"}}};
        QTest::newRow("missing cell gives an empty text")
            << R"([["A", "B"], ["1"], [None, "2"]])"
            << QList<QVariantMap>{{{"A", "1"}, {"B", ""}}, {{"A", ""}, {"B", "2"}}};
        QTest::newRow("empty rows dropped wherever they stand, order kept")
            << R"([["A"], ["1"], [None], ["  "], [], ["2"]])"
            << QList<QVariantMap>{{{"A", "1"}}, {{"A", "2"}}};
        QTest::newRow("typed values")
            << R"([["Số", "Thực", "Ngày", "Có"], [12, 12.5, datetime.date(2024, 3, 5), True]])"
            << QList<QVariantMap>{{{"Số", "12"},
                                   {"Thực", "12.5"},
                                   {"Ngày", "2024-03-05T00:00:00.000Z"},
                                   {"Có", "true"}}};
        QTest::newRow("header row only") << R"([["A", "B"]])" << QList<QVariantMap>{};
        QTest::newRow("empty sheet") << R"([])" << QList<QVariantMap>{};
        QTest::newRow("headers are case-sensitive keys")
            << R"([["Ngày Sinh", "Ngày sinh"], ["1", "2"]])"
            << QList<QVariantMap>{{{"Ngày Sinh", "1"}, {"Ngày sinh", "2"}}};
        QTest::newRow("no header at all") << R"([[None], ["1"]])" << QList<QVariantMap>{};
    }
    void parseRules()
    {
        QFETCH(QString, rowsPython);
        QFETCH(QList<QVariantMap>, expected);
        const QByteArray bytes = openpyxlUpload(nextPath(), rowsPython);
        QCOMPARE(maps(ExcelIoService::parseUploadedXlsx(bytes)), expected);
        // The import's reader, which also numbers the rows, keeps the same rules.
        const UploadedSheet sheet = ExcelIoService::readUploadedSheet(bytes);
        QCOMPARE(maps(sheet.rows), expected);
        QCOMPARE(sheet.sheetRows().size(), sheet.rows.size());
    }

    // Data rows keep the number the user sees in the sheet, gaps and dropped rows included.
    void sheetRowNumbers()
    {
        const UploadedSheet sheet = ExcelIoService::readUploadedSheet(openpyxlUpload(
            nextPath(),
            R"([[" A ", None, "B"], ["1"], [None], [None, "x"], ["2"], [None, None, "3"]])"));
        QCOMPARE(sheet.headers, QStringList({"A", "B"}));
        QCOMPARE(sheet.sheetRows(), QList<qint64>({2, 5, 6}));
        QCOMPARE(sheet.rows.at(2).value("B"), QStringLiteral("3"));
    }

    // Entries keep the column order of the sheet.
    void keysInColumnOrder()
    {
        const auto rows = ExcelIoService::parseUploadedXlsx(
            openpyxlUpload(nextPath(), R"([["Z", "A", "M"], ["1", "2", "3"]])"));
        QCOMPARE(rows.at(0).keys(), QStringList({"Z", "A", "M"}));
    }

    void namedSheet()
    {
        const QByteArray bytes =
            openpyxlUpload(nextPath(), R"([["A"], ["1"]])", R"(["Phòng", "Khách thuê"])");
        QCOMPARE(ExcelIoService::sheetNames(bytes),
                 QStringList({"Trang 1", "Phòng", "Khách thuê"}));
        QCOMPARE(ExcelIoService::parseUploadedXlsx(bytes, QStringLiteral("Khách thuê"))
                     .at(0)
                     .value("Tên"),
                 QStringLiteral("Khách thuê"));
        QVERIFY(ExcelIoService::parseUploadedXlsx(bytes, QStringLiteral("khách thuê")).isEmpty());
        QVERIFY(ExcelIoService::parseUploadedXlsx(bytes, QStringLiteral("Không có")).isEmpty());
        QCOMPARE(ExcelIoService::parseUploadedXlsx(bytes).at(0).value("A"), QStringLiteral("1"));
    }

    // Exporting zero rows is exactly the template; values keep their spaces on export and
    // lose them on import.
    void exportAndTemplate()
    {
        const QStringList headers{"Họ Tên", "Ghi chú"};
        const QByteArray empty =
            ExcelIoService::_buildXlsx("Sheet1", headers, QList<QVariantMap>{});
        const QByteArray templ = ExcelIoService::buildTemplateXlsx("Sheet1", headers);
        for (const QByteArray& bytes : {empty, templ}) {
            const QString path = nextPath();
            test::writeFile(path, bytes);
            const QJsonArray sheets = test::readWithOpenpyxl(path).object()["sheets"].toArray();
            QCOMPARE(sheets.size(), 1);
            QCOMPARE(sheets.at(0)["name"].toString(), QStringLiteral("Sheet1"));
            QCOMPARE(sheets.at(0)["rows"].toArray().size(), 1);
        }

        const QList<QVariantMap> rows{{{"Họ Tên", "  Lan  "}, {"Ghi chú", 42}, {"Khác", "x"}},
                                      {{"Họ Tên", QVariant()}}};
        const QByteArray bytes = ExcelIoService::_buildXlsx("Danh sách", headers, rows);
        const QString path = nextPath();
        test::writeFile(path, bytes);
        const QJsonArray read = test::readWithOpenpyxl(path).object()["sheets"].toArray();
        const QJsonArray first = read.at(0)["rows"].toArray().at(1).toArray();
        QCOMPARE(first.at(0)["v"].toString(), QStringLiteral("  Lan  "));
        QCOMPARE(first.at(1)["v"].toString(), QStringLiteral("42"));
        QCOMPARE(first.at(1)["t"].toString(), QStringLiteral("s"));
        QCOMPARE(maps(ExcelIoService::parseUploadedXlsx(bytes)),
                 QList<QVariantMap>({{{"Họ Tên", "Lan"}, {"Ghi chú", "42"}}}));
    }

    void multiSheetTemplate()
    {
        const ExcelIoService::SheetMap sheets{{"Phòng", {"Mã phòng", "Khu", "Số phòng", "Ghi chú"}},
                                              {"Khách thuê", {"Họ và tên", "Số CCCD/CMND"}}};
        const QByteArray bytes = ExcelIoService::buildMultiSheetTemplateXlsx(sheets);
        QCOMPARE(ExcelIoService::sheetNames(bytes), QStringList({"Phòng", "Khách thuê"}));
        const QString path = nextPath();
        test::writeFile(path, bytes);
        const QJsonArray read = test::readWithOpenpyxl(path).object()["sheets"].toArray();
        QCOMPARE(read.at(1)["rows"].toArray().size(), 1);
        QCOMPARE(read.at(1)["rows"].toArray().at(0).toArray().at(1)["v"].toString(),
                 QStringLiteral("Số CCCD/CMND"));
    }

    void writerFailure()
    {
        try {
            ExcelIoService::buildTemplateXlsx("a[b]", {"A"});
            QFAIL("no error");
        } catch (const xlsx::XlsxWriteError& error) {
            QVERIFY(error.message().startsWith(QStringLiteral("Không tạo được file Excel.")));
        }
    }

    void tableVocabulary()
    {
        const QStringList doiTuong = ExcelIoService::excelHeaders("doi_tuong");
        QVERIFY(!doiTuong.contains("STT"));
        QVERIFY(!doiTuong.contains("Lịch sử thay đổi"));
        QCOMPARE(doiTuong.size(), schema::tableColumns("doi_tuong").size() - 2);
        QCOMPARE(ExcelIoService::excelHeaders(thuongTru), schema::tableColumns(thuongTru));
        QVERIFY(ExcelIoService::excelHeaders("nope").isEmpty());
        QCOMPARE(ExcelIoService::importKeyColumn("doi_tuong"), QStringLiteral("ĐDCN"));
        QCOMPARE(ExcelIoService::importKeyColumn(thuongTru), keyTT);
        QCOMPARE(ExcelIoService::importKeyColumn("nk_tam_tru"),
                 QStringLiteral("Số đinh danh cá nhân"));
        QCOMPARE(ExcelIoService::importKeyColumn("nk_khai_bao"),
                 QStringLiteral("Số đinh danh cá nhân"));
        QVERIFY(ExcelIoService::importKeyColumn("co_so").isEmpty());
        QCOMPARE(ExcelIoService::exportFileName("Đối tượng", QDate(2024, 5, 7)),
                 QStringLiteral("Danh sach Đối tượng - 20240507.xlsx"));
        QCOMPARE(ExcelIoService::templateFileName("Đối tượng"),
                 QStringLiteral("Mau nhap Đối tượng.xlsx"));
    }

    // The table export writes every live record, not the deleted ones, under the
    // table's headers; the template is the header row alone.
    void exportTable()
    {
        test::TempStore store;
        ExcelIoService service(store.database);
        store.database.insertRow(
            "doi_tuong", {{"Họ và tên", "Lê Văn Tám"}, {"STT", "1"}, {"Lịch sử thay đổi", "cũ"}});
        const QString gone = store.database.insertRow("doi_tuong", {{"Họ và tên", "Đã xoá"}});
        store.database.insertRow("doi_tuong", {{"Họ và tên", "Phạm Thị Chín"}, {"ĐDCN", "0791"}});
        store.database.softDeleteRow("doi_tuong", gone);

        const QByteArray bytes = test::await(service.exportTable("doi_tuong", "Đối tượng"));
        const auto rows = ExcelIoService::parseUploadedXlsx(bytes);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).keys(), ExcelIoService::excelHeaders("doi_tuong"));
        QCOMPARE(rows.at(0).value("Họ và tên"), QStringLiteral("Lê Văn Tám"));
        QVERIFY(!rows.at(0).contains("STT"));
        QCOMPARE(rows.at(1).value("ĐDCN"), QStringLiteral("0791"));
        QCOMPARE(ExcelIoService::sheetNames(bytes), QStringList({"Đối tượng"}));

        const QByteArray templ = test::await(service.buildTableTemplate(thuongTru, "Thường trú"));
        QVERIFY(ExcelIoService::parseUploadedXlsx(templ).isEmpty());
        const QString path = store.path("template.xlsx");
        test::writeFile(path, templ);
        const QJsonArray header =
            test::readWithOpenpyxl(path).object()["sheets"][0]["rows"][0].toArray();
        QCOMPARE(header.size(), schema::tableColumns(thuongTru).size());
    }

    // An upload read on the thread pool; its failure arrives through the future.
    void readUpload()
    {
        const QByteArray bytes = openpyxlUpload(nextPath(), R"([["A"], ["1"]])");
        QCOMPARE(test::await(ExcelIoService::readUpload(bytes)).rows.size(), 1);
        try {
            test::await(ExcelIoService::readUpload("not a workbook"));
            QFAIL("no error");
        } catch (const xlsx::XlsxReadError& error) {
            QVERIFY(!error.message().isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestExcelIoService)
#include "tst_excel_io_service.moc"
