#include "common/xlsx_oracle.h"
#include "services/excel/xlsx_reader.h"
#include "services/excel/xlsx_writer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

using namespace velmora;
using namespace velmora::xlsx;

namespace
{

SheetContent tableSheet(const QString& name, const QStringList& headers,
                        const QList<QStringList>& rows)
{
    return SheetContent{name, headers, rows.size(),
                        [rows](qsizetype r, qsizetype c) { return rows.at(r).value(c); }};
}

QJsonArray sheetsOf(const QJsonDocument& document)
{
    return document.object().value("sheets").toArray();
}

// Row texts of a sheet as openpyxl sees them (null → "").
QList<QStringList> rowTexts(const QJsonObject& sheet)
{
    QList<QStringList> rows;
    for (const QJsonValue& row : sheet.value("rows").toArray()) {
        QStringList texts;
        for (const QJsonValue& cell : row.toArray())
            texts.append(cell.toObject().value("v").toString());
        rows.append(texts);
    }
    return rows;
}

} // namespace

class TestXlsxWriter : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir_;

    QJsonDocument throughOpenpyxl(const QByteArray& bytes, const QString& name)
    {
        const QString path = dir_.filePath(name);
        test::writeFile(path, bytes);
        return test::readWithOpenpyxl(path);
    }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // What we write, read back by openpyxl: every cell a text cell without style,
    // values exactly as given (spaces, digits, Vietnamese), absent cells for empty texts.
    void textCellsReadByOpenpyxl()
    {
        const QStringList headers{"Họ Tên", "Ngày sinh", "Số Căn Cước/Số ĐDCN", "Ghi chú"};
        const QList<QStringList> rows{
            {"  Nguyễn Thị Ánh  ", "05/03/1990", "001190012345", "Đã chuyển — về quê"},
            {"Trần Văn Bình", "", "0123", "12.0"},
            {"", "", "", "1e5"},
        };
        const QByteArray bytes =
            writeWorkbook({tableSheet("Nhân khẩu — Thường trú", headers, rows)});
        const QJsonArray sheets = sheetsOf(throughOpenpyxl(bytes, "text.xlsx"));
        QCOMPARE(sheets.size(), 1);
        QCOMPARE(sheets.at(0)["name"].toString(), QStringLiteral("Nhân khẩu — Thường trú"));
        const QList<QStringList> read = rowTexts(sheets.at(0).toObject());
        QCOMPARE(read.size(), 4);
        QCOMPARE(read.at(0), headers);
        QCOMPARE(read.at(1), rows.at(0));
        QCOMPARE(read.at(2), rows.at(1));
        QCOMPARE(read.at(3), rows.at(2));
        for (const QJsonValue& row : sheets.at(0)["rows"].toArray()) {
            for (const QJsonValue& cell : row.toArray()) {
                if (cell["v"].isNull())
                    continue;
                QCOMPARE(cell["t"].toString(), QStringLiteral("s"));
                QVERIFY(!cell["styled"].toBool());
            }
        }
    }

    // Sheets in the order given, each with its header row only; no extra default sheet,
    // also when one of them is called "Sheet1", the name a blank workbook gets.
    void sheetLayouts_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::newRow("one sheet") << QStringList{"Đối tượng"};
        QTest::newRow("default name requested") << QStringList{"Sheet1"};
        QTest::newRow("two sheets in order") << QStringList{"Phòng", "Khách thuê"};
        QTest::newRow("default name second") << QStringList{"Phòng", "Sheet1"};
    }
    void sheetLayouts()
    {
        QFETCH(QStringList, names);
        QList<SheetContent> sheets;
        for (const QString& name : names)
            sheets.append(SheetContent{name, {name + " A", name + " B"}, 0, {}});
        const QJsonArray read = sheetsOf(throughOpenpyxl(writeWorkbook(sheets), "layout.xlsx"));
        QCOMPARE(read.size(), names.size());
        for (int i = 0; i < names.size(); ++i) {
            QCOMPARE(read.at(i)["name"].toString(), names.at(i));
            const QList<QStringList> rows = rowTexts(read.at(i).toObject());
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows.at(0), QStringList({names.at(i) + " A", names.at(i) + " B"}));
        }
    }

    // A workbook needs a sheet: no entries give one blank "Sheet1".
    void noSheetsGiveOneBlankSheet()
    {
        const QJsonArray read = sheetsOf(throughOpenpyxl(writeWorkbook({}), "blank.xlsx"));
        QCOMPARE(read.size(), 1);
        QCOMPARE(read.at(0)["name"].toString(), QStringLiteral("Sheet1"));
    }

    // Excel's cell limit: a text of exactly 32 767 units is written whole; one more unit
    // refuses the whole workbook with a message naming the cell, instead of cutting it.
    void longTexts()
    {
        const QString longest(maxCellChars, u'ệ');
        const QByteArray bytes = writeWorkbook({tableSheet("Dài", {"Ghi chú"}, {{longest}})});
        const auto rows = rowTexts(sheetsOf(throughOpenpyxl(bytes, "long.xlsx")).at(0).toObject());
        QCOMPARE(rows.at(1).at(0), longest);

        try {
            writeWorkbook(
                {tableSheet("Dài", {"Họ Tên", "Ghi chú"}, {{"a", "b"}, {"c", longest + u'!'}})});
            QFAIL("an over-long text was accepted");
        } catch (const XlsxWriteError& error) {
            QVERIFY(error.message().startsWith(QStringLiteral("Không tạo được file Excel.")));
            QVERIFY2(error.message().contains(QStringLiteral("B3")), qPrintable(error.message()));
        }
    }

    // Characters XML 1.0 cannot carry and texts that look like Excel's own escapes come
    // back as they were, through openpyxl and through our reader.
    void awkwardCharacters()
    {
        const QStringList values{QStringLiteral("a\u0001b\u001Fc"),
                                 QStringLiteral("_x0041_"),
                                 QStringLiteral("_x0041_x0042_ _x12_"),
                                 QStringLiteral("tab\there\r\nline"),
                                 QStringLiteral("😀 <&> \"'"),
                                 QStringLiteral("x\uFFFEy\uFFFFz"),
                                 QStringLiteral("lone ") + QChar(0xD800) + QStringLiteral(" high"),
                                 QChar(0xDC00) + QStringLiteral(" low first"),
                                 QString(QChar(0xDBFF)), // a high surrogate ending the text
                                 QStringLiteral("nul ") + QChar(0) + QStringLiteral(" inside")};
        QList<QStringList> rows;
        for (const QString& value : values)
            rows.append({value});
        const QByteArray bytes = writeWorkbook({tableSheet("S", {"V"}, rows)});
        const auto read = parseUploadedXlsx(bytes);
        QCOMPARE(read.size(), values.size());
        for (int i = 0; i < values.size(); ++i)
            QCOMPARE(read.at(i).value("V"), values.at(i).trimmed());
        // openpyxl 3.0 does not decode Excel's _xHHHH_ escapes (Excel and LibreOffice
        // do): it shows them as written, which is all it can be checked for here.
        const auto openpyxlRows =
            rowTexts(sheetsOf(throughOpenpyxl(bytes, "awkward.xlsx")).at(0).toObject());
        QCOMPARE(openpyxlRows.at(1).at(0), QStringLiteral("a_x0001_b_x001F_c"));
        QCOMPARE(openpyxlRows.at(2).at(0), QStringLiteral("_x005F_x0041_"));
        QCOMPARE(openpyxlRows.at(4).at(0), QStringLiteral("tab\there_x000D_\nline"));
        QCOMPARE(openpyxlRows.at(5).at(0), values.at(4));
        QCOMPARE(openpyxlRows.size(), values.size() + 1);
        QCOMPARE(openpyxlRows.at(6).at(0), QStringLiteral("x_xFFFE_y_xFFFF_z"));
        QCOMPARE(openpyxlRows.at(7).at(0), QStringLiteral("lone _xD800_ high"));
    }

    // Sheet names Excel would not open are refused before anything is written.
    void failures_data()
    {
        QTest::addColumn<QStringList>("sheetNames");
        QTest::newRow("sheet name with a slash") << QStringList{"Nhà/Phòng"};
        QTest::newRow("sheet name over 31 characters") << QStringList{QString(32, u'x')};
        QTest::newRow("sheet name in apostrophes") << QStringList{"'Nhà'"};
        QTest::newRow("same name twice, other case") << QStringList{"Nhà", "NHÀ"};
    }
    void failures()
    {
        QFETCH(QStringList, sheetNames);
        QList<SheetContent> sheets;
        for (const QString& name : sheetNames)
            sheets.append(tableSheet(name, {"A"}, {{"1"}}));
        try {
            writeWorkbook(sheets);
            QFAIL("no error");
        } catch (const XlsxWriteError& error) {
            QVERIFY(error.message().startsWith(QStringLiteral("Không tạo được file Excel.")));
        }
    }

    // Two writes at once on the thread pool give the same workbook content.
    void concurrentWrites()
    {
        QList<QStringList> rows;
        for (int i = 0; i < 2000; ++i)
            rows.append({QString::number(i), QStringLiteral("Người %1").arg(i)});
        const auto write = [&]() { return writeWorkbook({tableSheet("S", {"STT", "Tên"}, rows)}); };
        auto first = QtConcurrent::run(write);
        auto second = QtConcurrent::run(write);
        const auto a = parseUploadedXlsx(first.result());
        const auto b = parseUploadedXlsx(second.result());
        QCOMPARE(a.size(), 2000);
        QCOMPARE(b.size(), 2000);
        for (int i = 0; i < 2000; i += 250) {
            QCOMPARE(a.at(i).toVariantMap(), b.at(i).toVariantMap());
            QCOMPARE(a.at(i).value("Tên"), QStringLiteral("Người %1").arg(i));
        }
    }

    // LibreOffice Calc reads the streamed inline strings too, escapes included.
    void readByLibreOffice()
    {
        if (QStandardPaths::findExecutable("soffice").isEmpty())
            QSKIP("LibreOffice is not installed");
        const QString in = dir_.filePath("calc.xlsx");
        // A character XML cannot carry used to make the sheet invalid from its row on.
        test::writeFile(in, writeWorkbook({tableSheet("Cơ sở", {"Tên cơ sở", "Số nhân khẩu"},
                                                      {{"Quán Bà Năm", "007"},
                                                       {"_x0041_", "x"},
                                                       {"a\uFFFFb", "1"},
                                                       {"c\u001Fd", "2"},
                                                       {QString(QChar(0xD800)), "3"},
                                                       {"Sau cùng", "4"}})}));
        const QString out = dir_.filePath("calc-out");
        QProcess soffice;
        soffice.start("soffice", {"-env:UserInstallation=file://" + dir_.filePath("lo-profile"),
                                  "--headless", "--convert-to",
                                  "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir", out, in});
        QVERIFY(soffice.waitForFinished(120000));
        const QByteArray csv = test::readFileBytes(out + "/calc.csv");
        QVERIFY2(!csv.isEmpty(), "LibreOffice produced no output");
        const QStringList lines = QString::fromUtf8(csv).trimmed().split(u'\n');
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines.mid(0, 3),
                 QStringList({"Tên cơ sở,Số nhân khẩu", "Quán Bà Năm,007", "_x0041_,x"}));
        for (int i = 3; i < 6; ++i)
            QVERIFY2(lines.at(i).endsWith(u',' + QString::number(i - 2)), qPrintable(lines.at(i)));
        QCOMPARE(lines.at(4), QStringLiteral("c\u001Fd,2"));
        QCOMPARE(lines.at(6), QStringLiteral("Sau cùng,4"));
    }
};

QTEST_GUILESS_MAIN(TestXlsxWriter)
#include "tst_xlsx_writer.moc"
