/*
 * Checks the xlsx reader on workbooks from two sources: openpyxl, run through Python, and
 * hand-written XML parts packed by handMadeWorkbook(). The bytes go either through cellTexts(),
 * which opens the workbook and gathers the cells that readSheet() reports, or through
 * parseUploadedXlsx(), which turns the first row into column names and returns the rows below it.
 * Number and date formatting and the splitter that cuts a sheet into runs of rows are also tested
 * on their own. The later tests cover damaged, oversized and deeply nested input, which must end
 * in an XlsxReadError or be read in full. The openpyxl results are made once in initTestCase and
 * shared by the typed-cell tests.
 */
#include "common/xlsx_oracle.h"
#include "services/excel/sheet_data_splitter.h"
#include "services/excel/xlsx_reader.h"
#include "services/zip_archive.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <pugixml.hpp>

using namespace velmora;
using namespace velmora::xlsx;

namespace
{

// Cell texts of one sheet by reference ("A2") as the streaming reader reports them.
QHash<QString, QString> cellTexts(const QByteArray& bytes, int sheet = 0)
{
    QHash<QString, QString> texts;
    // Cells that the reader does not report have no entry, so looking them up gives an empty
    // string.
    XlsxWorkbook workbook = XlsxWorkbook::open(bytes);
    workbook.readSheet(sheet, [&](qint64 row, const QList<Cell>& cells) {
        for (const Cell& cell : cells) {
            QString ref;
            // Turns the zero-based column into letters. There is no letter for zero, hence the n -
            // 1 at each step: column 27 gives n = 28, then 27 % 26 = 1 for 'B', then n = 1 for
            // 'A', which makes "AB".
            for (int n = cell.column + 1; n > 0; n = (n - 1) / 26)
                ref.prepend(QChar(u'A' + (n - 1) % 26));
            texts.insert(ref + QString::number(row), cell.text);
        }
    });
    return texts;
}

// One typed cell per row of column A, written by openpyxl: label, Python value, number
// format (empty: openpyxl's own choice for the type), expected text.
struct TypedCase {
    // The Python value is an expression that the script evaluates, so a text case carries its own
    // quotes. The strings are UTF-8 and are converted with fromUtf8 wherever they are used.
    const char* label;
    const char* python;
    const char* format;
    const char* expected;
};

// A case's position decides its cell: the first one is in A2, the next in A3. The script and
// openpyxlTypedCells_data both walk this array from row 2, so cases can be added or moved without
// other changes.
const TypedCase typedCases[] = {
    {"integer", "12", "", "12"},
    {"negative integer", "-7", "", "-7"},
    // openpyxl, like Excel, stores a whole real without its point: it reads as an integer.
    {"whole real stored as digits", "12.0", "", "12"},
    {"real 0.1", "0.1", "", "0.1"},
    {"real 1e15 stored as digits", "1e15", "", "1000000000000000"},
    {"real 1e-4", "1e-4", "", "0.0001"},
    {"real 1e-7", "1e-7", "", "1e-7"},
    {"real 1.5e300", "1.5e300", "", "1.5e+300"},
    {"real 1e21", "1e21", "", "1e+21"},
    {"negative real", "-2.5", "", "-2.5"},
    {"percent format stays a number", "0.125", "0.0%", "0.125"},
    {"date", "datetime.date(2024, 3, 5)", "", "2024-03-05T00:00:00.000Z"},
    {"date-time", "datetime.datetime(2024, 3, 5, 14, 30, 15, 250000)", "",
     "2024-03-05T14:30:15.250Z"},
    {"time of day", "datetime.time(8, 5, 9)", "", "08:05:09"},
    {"custom date format", "datetime.date(1999, 12, 31)", "dd/mm/yyyy", "1999-12-31T00:00:00.000Z"},
    {"custom date-time format", "datetime.datetime(2030, 1, 2, 3, 4, 5)", "yyyy-mm-dd hh:mm:ss",
     "2030-01-02T03:04:05.000Z"},
    {"custom time format", "0.75", "hh:mm", "18:00:00"},
    {"quoted text in format is no date", "42", "0 \"ngày\"", "42"},
    {"first day of 1900", "datetime.date(1900, 1, 1)", "", "1900-01-01T00:00:00.000Z"},
    {"last day before the leap quirk", "datetime.date(1900, 2, 28)", "",
     "1900-02-28T00:00:00.000Z"},
    {"first day after the leap quirk", "datetime.date(1900, 3, 1)", "", "1900-03-01T00:00:00.000Z"},
    {"true", "True", "", "true"},
    {"false", "False", "", "false"},
    {"text", "'Nguyễn Văn Ánh'", "", "Nguyễn Văn Ánh"},
    {"text that looks like a number", "'0012'", "", "0012"},
    {"whitespace-only text", "'   '", "", "   "},
    {"text with line break", "'dòng 1\\ndòng 2'", "", "dòng 1\ndòng 2"},
};

// Takes three arguments: the path to save to, a JSON list of expression and format pairs, and
// "1904" to switch the date system. Row 1 holds a header, so the cases start at row 2. An empty
// format leaves openpyxl's own choice in place.
QString typedWorkbookScript()
{
    return QStringLiteral(R"(
import datetime, json, sys, openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904
cases = json.loads(sys.argv[2])
wb = openpyxl.Workbook()
if sys.argv[3] == "1904":
    wb.epoch = CALENDAR_MAC_1904
ws = wb.active
ws["A1"] = "Giá trị"
for i, (expr, fmt) in enumerate(cases, start=2):
    cell = ws.cell(row=i, column=1, value=eval(expr))
    if fmt:
        cell.number_format = fmt
wb.save(sys.argv[1])
)");
}

QByteArray writeTypedWorkbook(const QString& path, bool date1904)
{
    // The pairs travel as one JSON argument, so quotes, line breaks and Vietnamese letters in the
    // expressions reach Python unchanged.
    QJsonArray cases;
    for (const TypedCase& c : typedCases)
        cases.append(QJsonArray{QString::fromUtf8(c.python), QString::fromUtf8(c.format)});
    test::runPython(typedWorkbookScript(),
                    {path, QString::fromUtf8(QJsonDocument(cases).toJson(QJsonDocument::Compact)),
                     date1904 ? QStringLiteral("1904") : QStringLiteral("1900")});
    // The workbook comes back through the file, so this has to follow the script's run.
    return test::readFileBytes(path);
}

} // namespace

class TestXlsxReader : public QObject
{
    Q_OBJECT

private:
    // Holds the two generated workbooks and is removed, with its content, when the test object is
    // destroyed.
    QTemporaryDir dir_;
    // Cell texts by reference for each date system, filled by initTestCase and only read
    // afterwards.
    QHash<QString, QString> typed1900_;
    QHash<QString, QString> typed1904_;
    bool reports1904_ = false;

private slots:
    // Qt Test runs this slot before the others, so Python is started twice in all and not for each
    // typed case. If it fails, the remaining tests are not run.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        typed1900_ = cellTexts(writeTypedWorkbook(dir_.filePath("typed1900.xlsx"), false));
        const QByteArray mac = writeTypedWorkbook(dir_.filePath("typed1904.xlsx"), true);
        // Kept so the test can tell that the second workbook really uses the 1904 system. Without
        // that, equal dates would prove nothing about converting between the two.
        reports1904_ = XlsxWorkbook::open(mac).uses1904Dates();
        typed1904_ = cellTexts(mac);
    }

    // Typed cells written by openpyxl, in both date systems: dates land on the same
    // day whichever system stored their serial numbers.
    void openpyxlTypedCells_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("expected");
        int row = 2;
        // The row number rises with each case, in step with the script's enumerate from 2.
        for (const TypedCase& c : typedCases)
            QTest::newRow(c.label) << row++ << QString::fromUtf8(c.expected);
    }
    void openpyxlTypedCells()
    {
        QFETCH(int, row);
        QFETCH(QString, expected);
        const QString ref = QStringLiteral("A%1").arg(row);
        // One expected text serves both workbooks: the serial numbers in the files differ, the
        // dates read from them must not.
        QCOMPARE(typed1900_.value(ref), expected);
        QVERIFY(reports1904_);
        QCOMPARE(typed1904_.value(ref), expected);
    }

    // Hand-written package parts for what openpyxl does not write.
    void handWrittenCells_data()
    {
        // A case is one sheet's rows, the entries of its shared-string table if it has one, and
        // the one cell to look at.
        QTest::addColumn<QString>("sheetData");
        QTest::addColumn<QString>("sharedStrings"); // <si> elements
        QTest::addColumn<QString>("ref");
        QTest::addColumn<QString>("expected");

        // The runs are joined with nothing between them, so the space at the end of the first run
        // must survive to give "Họ và tên".
        QTest::newRow("rich-text runs")
            << R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)"
            << R"(<si><r><rPr><b/><sz val="11"/></rPr><t xml:space="preserve">Họ </t></r><r><t>và tên</t></r></si>)"
            << "A1"
            << "Họ và tên";
        // The text inside rPh tells how the characters are pronounced and is not part of the cell,
        // although it sits in a t element like the real text.
        QTest::newRow("phonetic runs skipped")
            << R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)"
            << R"(<si><t>東京</t><rPh sb="0" eb="2"><t>トウキョウ</t></rPh><phoneticPr fontId="1"/></si>)"
            << "A1"
            << "東京";
        QTest::newRow("inline string")
            << R"(<row r="1"><c r="B1" t="inlineStr"><is><t>Khu phố 3</t></is></c></row>)"
            << ""
            << "B1"
            << "Khu phố 3";
        QTest::newRow("inline rich text")
            << R"(<row r="1"><c r="A1" t="inlineStr"><is><r><t>a</t></r><r><rPr><i/></rPr><t>b</t></r></is></c></row>)"
            << ""
            << "A1"
            << "ab";
        // An underscore, x, four hex digits and an underscore stand for one character: 000D and
        // 000A give the line break, 0009 the tab.
        QTest::newRow("escapes in shared string")
            << R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)"
            << R"(<si><t>a_x000D__x000A_b_x0009_c</t></si>)"
            << "A1"
            << "a\r\nb\tc";
        // 005F is the underscore itself. The result then looks like an escape for 'A' but must
        // stay as it is, so the text is decoded in one pass and not again.
        QTest::newRow("escaped underscore keeps a literal escape")
            << R"(<row r="1"><c r="A1" t="inlineStr"><is><t>_x005F_x0041_</t></is></c></row>)"
            << ""
            << "A1"
            << "_x0041_";
        // Two digits are too few and Z is no hex digit, so both stay as plain text.
        QTest::newRow("not an escape")
            << R"(<row r="1"><c r="A1" t="inlineStr"><is><t>_x12_ _xZZZZ_</t></is></c></row>)"
            << ""
            << "A1"
            << "_x12_ _xZZZZ_";
        // The value comes from the cached v element. The formula is not evaluated, and its text
        // does not leak into the cell.
        QTest::newRow("formula with cached string")
            << R"(<row r="1"><c r="A1" t="str"><f>CONCATENATE("Khu ","phố")</f><v>Khu phố</v></c></row>)"
            << ""
            << "A1"
            << "Khu phố";
        QTest::newRow("formula with cached number")
            << R"(<row r="1"><c r="A1"><f>1+1</f><v>2</v></c></row>)"
            << ""
            << "A1"
            << "2";
        QTest::newRow("formula with cached boolean")
            << R"(<row r="1"><c r="A1" t="b"><f>1=1</f><v>1</v></c></row>)"
            << ""
            << "A1"
            << "true";
        // A1 has a formula and no value; the check is that B1 beside it is still read in its own
        // column.
        QTest::newRow("formula without cached value")
            << R"(<row r="1"><c r="A1"><f>1+1</f></c><c r="B1"><v>5</v></c></row>)"
            << ""
            << "B1"
            << "5";
        QTest::newRow("error value") << R"(<row r="1"><c r="A1" t="e"><v>#DIV/0!</v></c></row>)"
                                     << ""
                                     << "A1"
                                     << "#DIV/0!";
        QTest::newRow("whitespace-only shared string")
            << R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)"
            << R"(<si><t xml:space="preserve">  </t></si>)"
            << "A1"
            << "  ";
        // Without r attributes a cell takes the column after the one before it, so the second cell
        // of the first row is B1.
        QTest::newRow("cells without references")
            << R"(<row><c><v>1</v></c><c><v>2</v></c></row><row><c t="inlineStr"><is><t>x</t></is></c></row>)"
            << ""
            << "B1"
            << "2";
        QTest::newRow("rows without references count on")
            << R"(<row><c><v>1</v></c></row><row><c t="inlineStr"><is><t>x</t></is></c></row>)"
            << ""
            << "A2"
            << "x";
        // A number's text in the file matters: 12.0 keeps its point, whereas the 12 that openpyxl
        // writes for the same value reads as "12".
        QTest::newRow("whole real written with its point")
            << R"(<row r="1"><c r="A1"><v>12.0</v></c></row>)"
            << ""
            << "A1"
            << "12.0";
        // Written with an exponent, the value is treated as a real and gets ".0". The same value
        // stored as plain digits, as in typedCases, has none.
        QTest::newRow("real with exponent")
            << R"(<row r="1"><c r="A1" t="n"><v>1E+15</v></c></row>)"
            << ""
            << "A1"
            << "1000000000000000.0";
        // This long form reads as the same double as 1e-4, and the output uses the fewest digits
        // that identify it.
        QTest::newRow("small real with exponent")
            << R"(<row r="1"><c r="A1"><v>1.0000000000000001E-4</v></c></row>)"
            << ""
            << "A1"
            << "0.0001";
        // A cell of type d holds ISO text rather than a serial number. It has no zone, and its
        // clock time is kept without a shift.
        QTest::newRow("ISO date cell")
            << R"(<row r="1"><c r="A1" t="d"><v>2024-03-05T10:20:30</v></c></row>)"
            << ""
            << "A1"
            << "2024-03-05T10:20:30.000Z";
    }
    void handWrittenCells()
    {
        QFETCH(QString, sheetData);
        QFETCH(QString, sharedStrings);
        QFETCH(QString, ref);
        QFETCH(QString, expected);
        // A case without shared strings passes empty bytes, not a table with no entries.
        const QByteArray strings =
            sharedStrings.isEmpty()
                ? QByteArray()
                : ("<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
                   sharedStrings.toUtf8() + "</sst>");
        const auto texts = cellTexts(test::handMadeWorkbook({test::sheetXml(sheetData)}, strings));
        QCOMPARE(texts.value(ref), expected);
    }

    // Parts written with an explicit prefix on the main namespace, as some producers do.
    void namespacePrefixes()
    {
        // In the first sheet row A1 is a shared string and B1 an inline one, so both ways to a
        // header text meet prefixed names.
        const QString sheet = QString::fromUtf8(
            "<?xml version='1.0' encoding='UTF-8'?><x:worksheet "
            "xmlns:x='http://schemas.openxmlformats.org/spreadsheetml/2006/"
            "main'><x:sheetData><x:row r='1'><x:c r='A1' t='s'><x:v>0</x:v></x:c><x:c r='B1' "
            "t='inlineStr'><x:is><x:t>Giới tính</x:t></x:is></x:c></x:row><x:row r='2'><x:c r='A2' "
            "t='s'><x:v>1</x:v></x:c><x:c r='B2' "
            "s='1'><x:v>45356</x:v></x:c></x:row></x:sheetData></x:worksheet>");
        const QByteArray strings =
            R"(<x:sst xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:si><x:t>Họ tên</x:t></x:si><x:si><x:r><x:t>Lê </x:t></x:r><x:r><x:t>Na</x:t></x:r></x:si></x:sst>)";
        // The date cell has s='1', which picks the second xf, counting from 0. Its number format
        // 14 is a built-in date format, so 45356 reads as 2024-03-05 and not as a number.
        const QByteArray styles =
            R"(<x:styleSheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:cellXfs count="2"><x:xf numFmtId="0"/><x:xf numFmtId="14"/></x:cellXfs></x:styleSheet>)";
        const auto rows = parseUploadedXlsx(test::handMadeWorkbook({sheet}, strings, styles));
        QCOMPARE(rows.size(), 1);
        // The keys follow the columns of the sheet; sorted by name, "Giới tính" would come first.
        QCOMPARE(rows.at(0).keys(), QStringList({"Họ tên", "Giới tính"}));
        QCOMPARE(rows.at(0).value("Họ tên"), QStringLiteral("Lê Na"));
        QCOMPARE(rows.at(0).value("Giới tính"), QStringLiteral("2024-03-05T00:00:00.000Z"));
    }

    // A <dimension> that no longer matches the cells (edited by hand, or by a tool that
    // never updates it) must not cut the sheet short.
    void staleDimensionIgnored()
    {
        // The dimension claims A1:B2, while the cells reach D1 and D5.
        const QString sheet = test::sheetXml(
            R"(<row r="1"><c r="A1" t="inlineStr"><is><t>A</t></is></c><c r="D1" t="inlineStr"><is><t>D</t></is></c></row><row r="5"><c r="D5"><v>9</v></c></row>)",
            R"(<dimension ref="A1:B2"/>)");
        const auto rows = parseUploadedXlsx(test::handMadeWorkbook({sheet}));
        // Rows 2 to 4 are not in the file and give no empty rows. Column A has a header but no
        // cell in row 5, so its value is empty.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).value("D"), QStringLiteral("9"));
        QCOMPARE(rows.at(0).value("A"), QString());
    }

    void sheetNamesInWorkbookOrder()
    {
        const QByteArray bytes = test::handMadeWorkbook({test::sheetXml(""), test::sheetXml("")});
        QCOMPARE(sheetNames(bytes), QStringList({"Sheet1", "Sheet2"}));
    }

    void realText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        // Plain notation is used from 1e-6 up to 1e20, with ".0" added to whole values; 1e-7 and
        // 1e21 already get an exponent.
        QTest::newRow("0.1") << 0.1 << "0.1";
        QTest::newRow("1e15") << 1e15 << "1000000000000000.0";
        QTest::newRow("1e-4") << 1e-4 << "0.0001";
        QTest::newRow("12.0") << 12.0 << "12.0";
        QTest::newRow("1e20") << 1e20 << "100000000000000000000.0";
        QTest::newRow("1e21") << 1e21 << "1e+21";
        QTest::newRow("1e-6") << 1e-6 << "0.000001";
        QTest::newRow("1e-7") << 1e-7 << "1e-7";
        QTest::newRow("1.25e-7") << 1.25e-7 << "1.25e-7";
        // Enough digits are written to tell this double from 0.3, its close neighbour.
        QTest::newRow("0.1+0.2") << 0.1 + 0.2 << "0.30000000000000004";
        // The sign of a negative zero is kept, though it compares equal to 0.0.
        QTest::newRow("-0") << -0.0 << "-0.0";
        QTest::newRow("-1234.5") << -1234.5 << "-1234.5";
        QTest::newRow("max") << 1.7976931348623157e308 << "1.7976931348623157e+308";
    }
    void realText()
    {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(xlsx::realText(value), expected);
    }

    void serialDates_data()
    {
        QTest::addColumn<double>("serial");
        QTest::addColumn<bool>("date1904");
        QTest::addColumn<QString>("expected");
        QTest::newRow("1900: serial 1") << 1.0 << false << "1900-01-01T00:00:00.000Z";
        QTest::newRow("1900: serial 59") << 59.0 << false << "1900-02-28T00:00:00.000Z";
        // The 1900 system counts a 29 February 1900 that never existed, as serial 60. It is shown
        // as the 28th, so 59 and 60 give the same date, and from 61 on the count runs one day
        // ahead of the real calendar.
        QTest::newRow("1900: fictitious 29 Feb shown as 28")
            << 60.0 << false << "1900-02-28T00:00:00.000Z";
        QTest::newRow("1900: serial 61") << 61.0 << false << "1900-03-01T00:00:00.000Z";
        QTest::newRow("1900: 2024-03-05 noon") << 45356.5 << false << "2024-03-05T12:00:00.000Z";
        // 0.6 of a millisecond is added to the day and must be rounded to 1 ms, not cut to 0.
        QTest::newRow("1900: rounding to ms")
            << 45356.0 + 1.0 / 86400000 * 0.6 << false << "2024-03-05T00:00:00.001Z";
        QTest::newRow("1904: serial 0") << 0.0 << true << "1904-01-01T00:00:00.000Z";
        // The same day as serial 45356 in the 1900 system: the two differ by 1462 days, and 45356
        // - 1462 = 43894.
        QTest::newRow("1904: 2024-03-05") << 43894.0 << true << "2024-03-05T00:00:00.000Z";
    }
    void serialDates()
    {
        QFETCH(double, serial);
        QFETCH(bool, date1904);
        QFETCH(QString, expected);
        QCOMPARE(serialDateTimeText(serial, date1904), expected);
    }

    void serialTimes()
    {
        QCOMPARE(serialTimeText(0.0), QStringLiteral("00:00:00"));
        QCOMPARE(serialTimeText(0.5), QStringLiteral("12:00:00"));
        // Only the part after the point counts as time of day: 0.75 of 24 hours is 18:00.
        QCOMPARE(serialTimeText(45356.75), QStringLiteral("18:00:00"));
        // Less than a tenth of a millisecond before midnight. Rounding takes it to a full day,
        // which must wrap to 00:00:00 and not come out as 24:00:00.
        QCOMPARE(serialTimeText(1.0 - 1e-9), QStringLiteral("00:00:00"));
    }

    // Bytes that are not a workbook: a readable error, never a crash or an exhausted
    // memory.
    void unreadableBytes_data()
    {
        // The second column is a piece of the message that has to appear, so the error says what
        // was wrong and, where it can, in which part.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("messagePart");
        QTest::newRow("empty") << QByteArray() << "ZIP";
        QTest::newRow("text") << QByteArray("Họ tên,Ngày sinh\n") << "ZIP";
        // A ZIP keeps its directory at the end, so the first 200 bytes of a good package cannot be
        // opened as one.
        QTest::newRow("truncated package")
            << test::handMadeWorkbook({test::sheetXml("")}).left(200) << "ZIP";
        // A proper ZIP that holds some other document: it opens as an archive, and the error then
        // names the part that is not there.
        ZipArchive noWorkbook;
        noWorkbook.set("word/document.xml", "<w:document/>");
        QTest::newRow("a zip without workbook") << noWorkbook.write() << "xl/workbook.xml";
        // The c element is never closed, so the row's end tag does not match.
        QTest::newRow("damaged sheet XML")
            << test::handMadeWorkbook({"<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v>"
                                       "</row></sheetData></worksheet>"})
            << "xl/worksheets/sheet1.xml";
        // The cell asks for string 3 of a workbook that was given no strings; the message repeats
        // the index.
        QTest::newRow("shared string out of range")
            << test::handMadeWorkbook(
                   {test::sheetXml(R"(<row r="1"><c r="A1" t="s"><v>3</v></c></row>)")})
            << "3";
    }
    void unreadableBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, messagePart);
        // The exception is caught by hand because its message is checked too. QFAIL ends the test
        // if nothing is thrown.
        try {
            parseUploadedXlsx(bytes);
            QFAIL("no error");
        } catch (const XlsxReadError& error) {
            QVERIFY2(error.message().contains(messagePart), qPrintable(error.message()));
        }
    }

    // Sheets are cut into runs of whole rows as they inflate; a cut must never fall inside
    // an element, whatever the chunk boundaries, and look-alikes of end tags in CDATA,
    // comments and attribute values must not fool it.
    void sheetDataSplitter_data()
    {
        // "inner" is exactly the bytes between the sheetData tags, and is empty for input that is
        // not split.
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<int>("state");
        QTest::addColumn<QByteArray>("inner");
        // done means the rows were handed out, unsupported that the sheet is left to the slower
        // token-by-token reading, and malformed that the XML broke off.
        const int done = int(SheetDataSplitter::State::done);
        const int unsupported = int(SheetDataSplitter::State::unsupported);
        const int malformed = int(SheetDataSplitter::State::malformed);
        // The space between the two rows belongs to the expected bytes: the splitter passes on
        // what it finds and does not tidy it.
        const QByteArray rows = R"(<row r="1"><c r="A1"><v>1</v></c></row> <row r="2"/>)";
        QTest::newRow("rows")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet><sheetData>" + rows +
                   "</sheetData><mergeCells/></worksheet>"
            << done << rows;
        QTest::newRow("prefixed names")
            << "<x:worksheet xmlns:x=\"m\"><x:sheetData>" + QByteArray("<x:row r=\"1\"></x:row>") +
                   "</x:sheetData></x:worksheet>"
            << done << QByteArray("<x:row r=\"1\"></x:row>");
        // End tags for row and sheetData appear in an attribute value, a CDATA section and a
        // comment. Taking one of them for real would cut the run too early or end the sheet.
        const QByteArray tricky =
            R"(<row r="1"><c r="A1" t="inlineStr" o='a>b</row>'><is><t><![CDATA[x</row></sheetData>y]]></t></is></c><!-- </sheetData> --></row>)";
        QTest::newRow("look-alikes")
            << "<worksheet><sheetData>" + tricky + "</sheetData></worksheet>" << done << tricky;
        QTest::newRow("byte order mark")
            << QByteArray("\xEF\xBB\xBF<worksheet><sheetData><row/></sheetData></worksheet>")
            << done << QByteArray("<row/>");
        // A self-closing sheetData is a complete sheet without rows, hence done and not
        // unsupported.
        QTest::newRow("empty sheet")
            << QByteArray("<worksheet><sheetData/></worksheet>") << done << QByteArray();
        // The length is given because the literal contains zero bytes, which would otherwise end
        // it early.
        QTest::newRow("UTF-16") << QByteArray("\xFF\xFE<\0w\0o\0r\0", 10) << unsupported
                                << QByteArray();
        QTest::newRow("other encoding")
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><worksheet><sheetData/>"
                          "</worksheet>")
            << unsupported << QByteArray();
        QTest::newRow("document type")
            << QByteArray("<!DOCTYPE worksheet><worksheet><sheetData/></worksheet>") << unsupported
            << QByteArray();
        // A missing sheetData is not called malformed here; the slower reading gets to judge the
        // sheet.
        QTest::newRow("no sheet data") << QByteArray("<worksheet/>") << unsupported << QByteArray();
        QTest::newRow("cut short")
            << QByteArray("<worksheet><sheetData><row r=\"1\"><c>") << malformed << QByteArray();
    }
    void sheetDataSplitter()
    {
        QFETCH(QByteArray, xml);
        QFETCH(int, state);
        QFETCH(QByteArray, inner);
        // One byte at a time puts a chunk edge at every position, five bytes cut tags at shifting
        // places, and the full size gives the input in one go. The result must not depend on it.
        for (const qsizetype chunk : {qsizetype(1), qsizetype(5), xml.size()}) {
            QByteArray joined;
            bool everyRunParses = true;
            // A run may hold several rows and has no single root, so it is parsed as a fragment. A
            // run cut inside an element would fail to parse, even if the joined bytes came out
            // right.
            SheetDataSplitter splitter([&](char* begin, qsizetype size) {
                joined.append(begin, size);
                QByteArray copy(begin, size);
                pugi::xml_document document;
                everyRunParses = everyRunParses &&
                                 document.load_buffer(copy.constData(), size_t(copy.size()),
                                                      pugi::parse_default | pugi::parse_fragment);
            });
            for (qsizetype at = 0; at < xml.size(); at += chunk)
                splitter.feed(QByteArrayView(xml).sliced(at, std::min(chunk, xml.size() - at)));
            // Only finish() tells the splitter that no more input follows, so the state is
            // compared after it; a sheet that is cut short is recognised as malformed by then.
            splitter.finish();
            QCOMPARE(int(splitter.state()), state);
            if (splitter.state() == SheetDataSplitter::State::done) {
                // The runs put together must equal the rows byte for byte, so nothing is lost,
                // repeated or changed at a chunk edge.
                QCOMPARE(joined, inner);
                QVERIFY2(everyRunParses, qPrintable(QString::number(chunk)));
            } else {
                QVERIFY(joined.isEmpty()); // the slow reading starts from nothing handed out
            }
        }
    }

    // What the fast path reads must be what the token-by-token reading gives, including
    // for sheets it hands over to that reading.
    void fastAndFallbackReadingsAgree_data()
    {
        QTest::addColumn<QByteArray>("sheet");
        QTest::addColumn<QString>("a1");
        QTest::addColumn<QString>("b2");
        // Packs the awkward cases into one sheet: an end tag inside CDATA, another in a comment
        // between rows, a text of two spaces, and a phonetic run that must not be added to it.
        const QString data = QStringLiteral(
            "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t><![CDATA[Hà </row> Nội]]></t></is></c>"
            "</row><!-- </sheetData> --><row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><r><t "
            "xml:space=\"preserve\">  </t></r><rPh><t>bỏ</t></rPh></is></c></row>");
        QTest::newRow("UTF-8") << test::sheetXml(data).toUtf8() << "Hà </row> Nội"
                               << "  ";
        // The encoding named in the XML declaration is changed as well, so that it agrees with the
        // bytes built below.
        const QString utf16 =
            test::sheetXml(data).replace(QStringLiteral("UTF-8"), QStringLiteral("UTF-16"));
        // The mark FF FE announces little-endian UTF-16, which is how utf16() lays out the text on
        // a little-endian machine. Each code unit takes two bytes, hence the size times 2.
        QByteArray bytes("\xFF\xFE", 2);
        bytes.append(reinterpret_cast<const char*>(utf16.utf16()), utf16.size() * 2);
        QTest::newRow("UTF-16, read the slow way") << bytes << "Hà </row> Nội"
                                                   << "  ";
    }
    void fastAndFallbackReadingsAgree()
    {
        QFETCH(QByteArray, sheet);
        QFETCH(QString, a1);
        QFETCH(QString, b2);
        // handMadeWorkbook() takes sheets as text, so a placeholder sheet is packed first and its
        // part is then replaced by the raw bytes, which may be UTF-16.
        ZipArchive zip = ZipArchive::read(test::handMadeWorkbook({QStringLiteral("<worksheet/>")}));
        zip.set(QStringLiteral("xl/worksheets/sheet1.xml"), sheet);
        const QHash<QString, QString> texts = cellTexts(zip.write());
        QCOMPARE(texts.value("A1"), a1);
        QCOMPARE(texts.value("B2"), b2);
    }

    // Elements nested as deep as a hostile file likes (a few kB once compressed) are
    // followed without recursion, by the fast path and by the token-by-token reading
    // (which a document type declaration selects).
    void deepNesting_data()
    {
        QTest::addColumn<QString>("sheetData");
        QTest::addColumn<QByteArray>("sharedStrings");
        QTest::addColumn<QString>("expected");
        // Handling each level with a recursive call would need 100000 nested calls and could
        // exhaust the stack.
        const int depth = 100000;
        // The wrappers add no text of their own, so whatever the depth the cell must read as just
        // the innermost text.
        const QString runs =
            QStringLiteral("<r>").repeated(depth) + "<t>x</t>" + QStringLiteral("</r>").repeated(depth);
        const QString vs = QStringLiteral("<v>").repeated(depth) + "7" + QStringLiteral("</v>").repeated(depth);
        const QString ts = QStringLiteral("<t>").repeated(depth) + "y" + QStringLiteral("</t>").repeated(depth);
        QTest::newRow("inline rich text")
            << R"(<row r="1"><c r="A1" t="inlineStr"><is>)" + runs + "</is></c></row>"
            << QByteArray() << "x";
        QTest::newRow("nested values")
            << R"(<row r="1"><c r="A1">)" + vs + "</c></row>" << QByteArray() << "7";
        QTest::newRow("nested text runs")
            << R"(<row r="1"><c r="A1" t="inlineStr"><is>)" + ts + "</is></c></row>" << QByteArray()
            << "y";
        QTest::newRow("shared rich text") << R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)"
                                          << ("<sst><si>" + runs + "</si></sst>").toUtf8() << "x";
    }
    void deepNesting()
    {
        QFETCH(QString, sheetData);
        QFETCH(QByteArray, sharedStrings);
        QFETCH(QString, expected);
        const QByteArray fast = test::handMadeWorkbook({test::sheetXml(sheetData)}, sharedStrings);
        // Shows that so deep a document packs into less than 16 kB, so a limit on file size alone
        // would not keep it out.
        QVERIFY(fast.size() < 16 * 1024);
        QCOMPARE(cellTexts(fast).value("A1"), expected);
        // The document type declaration sends the sheet to the slower reading. mid(38) removes the
        // XML declaration, which takes 38 characters with version 1.0 and encoding UTF-8 and may
        // stand only at the very start, where the document type now is.
        const QByteArray slow = test::handMadeWorkbook(
            {"<!DOCTYPE worksheet>" + test::sheetXml(sheetData).mid(38)},
            sharedStrings.isEmpty() ? QByteArray() : "<!DOCTYPE sst>" + sharedStrings);
        QCOMPARE(cellTexts(slow).value("A1"), expected);
    }

    // Coordinates past column XFD or row 1 048 576 are refused with the reader's own
    // error, before anything is sized by them; the last column and row still read.
    void sheetBounds_data()
    {
        QTest::addColumn<QString>("sheetData");
        QTest::addColumn<QString>("error"); // empty: reads, with "v" in the last cell
        // %1 is replaced by the cell's reference; the cell's text is "v".
        const QString valued = QStringLiteral("<c r=\"%1\" t=\"inlineStr\"><is><t>v</t></is></c>");
        // XFD is column 16384: 24 * 676 + 6 * 26 + 4. Row 1 makes "v" the column name, and the
        // last row holds a value under it.
        QTest::newRow("last column and row")
            << "<row r=\"1\">" + valued.arg("XFD1") + "</row><row r=\"1048576\">" +
                   valued.arg("XFD1048576") + "</row>"
            << "";
        QTest::newRow("header at ZZZZZZ") << "<row r=\"1\">" + valued.arg("ZZZZZZ1") + "</row>"
                                          << "ZZZZZZ1";
        // With 22 letters the column number would overflow an int while it is being added up, and
        // could wrap round to one that looks allowed. The message names the limit XFD instead of
        // this reference.
        QTest::newRow("column past the int range")
            << "<row r=\"1\">" + valued.arg("AAAAAAAAAAAAAAAAAAAAAA1") + "</row>"
            << "XFD";
        // The first column past the limit, so an off-by-one in the check would show here.
        QTest::newRow("column XFE") << "<row r=\"1\">" + valued.arg("XFE1") + "</row>"
                                    << "XFE1";
        QTest::newRow("row number past the sheet")
            << "<row r=\"1048577\">" + valued.arg("A1048577") + "</row>"
            << "1048577";
        QTest::newRow("row number past 64 bits")
            << "<row r=\"99999999999999999999999\"><c><v>1</v></c></row>"
            << "XFD";
        // The cell stands directly in sheetData without a row, so its own reference is the only
        // place where the row number can be checked.
        QTest::newRow("cell outside a row past the sheet") << valued.arg("B2000000") << "B2000000";
        // The 16384 empty cells take up A to XFD by position, which puts the next one past the
        // edge without any reference saying so.
        QTest::newRow("cells without references past XFD")
            << "<row r=\"1\">" + QStringLiteral("<c/>").repeated(16384) + "<c><v>1</v></c></row>"
            << "XFD";
        // Each reference is A2 and within bounds, yet the row holds 16385 cells, one more than a
        // sheet has columns. Only a count of the cells catches this.
        QTest::newRow("one column written over and over")
            << "<row r=\"2\">" + QStringLiteral("<c r=\"A2\"><v>1</v></c>").repeated(16385) +
                   "</row>"
            << "16 384";
    }
    void sheetBounds()
    {
        QFETCH(QString, sheetData);
        QFETCH(QString, error);
        const QByteArray bytes = test::handMadeWorkbook({test::sheetXml(sheetData)});
        try {
            const auto texts = cellTexts(bytes);
            // Reached when the sheet was read without an error, which is right only for the case
            // that expects none.
            QVERIFY2(error.isEmpty(), "no error");
            QCOMPARE(texts.value("XFD1048576"), QStringLiteral("v"));
            const auto rows = parseUploadedXlsx(bytes);
            // The two rows lie more than a million apart, but only the one that exists comes back,
            // with its true row number.
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows.at(0).value("v"), QStringLiteral("v"));
            QCOMPARE(rows.at(0).rowNumber(), qint64(1048576));
        } catch (const XlsxReadError& e) {
            QVERIFY2(!error.isEmpty() && e.message().contains(error), qPrintable(e.message()));
        }
        // The scan of coordinates alone (what refuses an oversized sheet before its rows
        // fill memory) refuses what the reading refuses for them, in the same words, and
        // passes what it reads; the count of cells in a row is the reading's own check.
        const bool countOnly = error == QStringLiteral("16 384");
        try {
            XlsxWorkbook::open(bytes).checkSheetBounds(0);
            QVERIFY2(error.isEmpty() || countOnly, "the scan passed");
        } catch (const XlsxReadError& e) {
            QVERIFY2(!error.isEmpty() && !countOnly && e.message().contains(error),
                     qPrintable(e.message()));
        }
    }

    // The shared-string table is read when a cell needs it, not when the workbook opens:
    // a damaged table is not met by listing sheets or reading inline strings.
    void sharedStringsReadOnDemand()
    {
        // Only the second entry is broken. The cell on the second sheet asks for the first, index
        // 0, and must still fail, so a damaged table is not used in part.
        const QByteArray damaged = "<sst><si><t>a</t></si><si><t>b</si></sst>";
        const QString inlineRow =
            R"(<row r="1"><c r="A1" t="inlineStr"><is><t>ok</t></is></c></row>)";
        const QString sharedRow = R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)";
        const QByteArray bytes =
            test::handMadeWorkbook({test::sheetXml(inlineRow), test::sheetXml(sharedRow)}, damaged);
        // The same bytes are used three times: listing the names and reading the inline sheet
        // work, and only the sheet with a shared string meets the damage.
        QCOMPARE(sheetNames(bytes), QStringList({"Sheet1", "Sheet2"}));
        QCOMPARE(cellTexts(bytes, 0).value("A1"), QStringLiteral("ok"));
        QVERIFY_THROWS_EXCEPTION(XlsxReadError, cellTexts(bytes, 1));
    }

    // Rows come back by row number whatever order the file has them in, the header row
    // included; a wide header costs nothing in rows that fill one column.
    void rowsInNumberOrder()
    {
        const QString text = QStringLiteral("<c r=\"%1\" t=\"inlineStr\"><is><t>%2</t></is></c>");
        // The rows stand in the file as 4, 1, 3, 2, so the names of the columns are not known
        // until the second one.
        const QString sheet =
            test::sheetXml("<row r=\"4\">" + text.arg("A4", "bốn") + "</row>" + //
                           "<row r=\"1\">" + text.arg("A1", "Tên") + text.arg("XFD1", "Cuối") +
                           "</row>" + "<row r=\"3\">" + text.arg("XFD3", "ba") + "</row>" + //
                           "<row r=\"2\">" + text.arg("A2", "hai") + "</row>");
        const auto rows = parseUploadedXlsx(test::handMadeWorkbook({sheet}));
        // Row 1 supplies the names, which leaves rows 2, 3 and 4.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0).rowNumber(), qint64(2));
        // A column without a cell in this row is still listed, with empty text. The header spans A
        // to XFD but has only two texts, so there are two keys.
        QCOMPARE(rows.at(0).toVariantMap(), (QVariantMap{{"Tên", "hai"}, {"Cuối", ""}}));
        QCOMPARE(rows.at(1).rowNumber(), qint64(3));
        QCOMPARE(rows.at(1).toVariantMap(), (QVariantMap{{"Tên", ""}, {"Cuối", "ba"}}));
        QCOMPARE(rows.at(2).rowNumber(), qint64(4));
        QCOMPARE(rows.at(2).value("Tên"), QStringLiteral("bốn"));
    }

    // A part that inflates a thousandfold (100 MB of spaces in ~100 kB) is refused after
    // about a megabyte of inflation, whether it is the sheet or the shared strings.
    void zipBombRefused_data()
    {
        QTest::addColumn<QString>("part");
        QTest::newRow("sheet") << "xl/worksheets/sheet1.xml";
        QTest::newRow("shared strings") << "xl/sharedStrings.xml";
    }
    void zipBombRefused()
    {
        QFETCH(QString, part);
        // Starts from a workbook that reads correctly and replaces one part, so the size of that
        // part is the only thing wrong with it.
        ZipArchive bomb = ZipArchive::read(test::handMadeWorkbook(
            {test::sheetXml(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)")},
            "<sst><si><t>a</t></si></sst>"));
        // Holds 100 MB of spaces, whatever the name says.
        QByteArray zeros(100 * 1024 * 1024, ' ');
        bomb.set(part, zeros);
        zeros.clear();
        // Packed as tightly as deflate allows, as a hostile sender would.
        const QByteArray bytes = bomb.write(ZipArchive::bestDeflateLevel);
        // The packed file stays under 1 MB, so its own size gives no hint of what it inflates to.
        QVERIFY(bytes.size() < 1024 * 1024);
        try {
            parseUploadedXlsx(bytes);
            QFAIL("no error");
        } catch (const XlsxReadError& error) {
            // The message must say that the content is too large. A sheet of spaces is no valid
            // XML either, so an error of any other kind would not show that the size limit was
            // what stopped it.
            QVERIFY2(error.message().contains(QStringLiteral("quá lớn")),
                     qPrintable(error.message()));
        }
    }

    // A sheet and shared strings far larger than one read block, with multi-byte text
    // that block edges cut anywhere: every cell comes out whole, and the sheet can be
    // read a second time.
    void largeSheetStreamsWhole()
    {
        const int rows = 10000;
        QByteArray strings = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/"
                             "2006/main\">";
        // Each entry ends in its own index, so a cell that got the wrong string can be told apart.
        for (int i = 0; i < rows; ++i)
            strings += "<si><t>Nguyễn Thị Hạnh " + QByteArray::number(i) + "</t></si>";
        strings += "</sst>";
        QString data;
        // The data runs from row 2 to row 10001 and takes the strings in reverse: row 2 uses index
        // 9999, row 10001 index 0. Handing strings out in the order they are stored would fail.
        for (int r = 2; r <= rows + 1; ++r) {
            const QString n = QString::number(r);
            data += QStringLiteral("<row r=\"%1\"><c r=\"A%1\" t=\"s\"><v>%2</v></c>"
                                   "<c r=\"B%1\" t=\"inlineStr\"><is><t>Phường Bến Nghé "
                                   "– ngõ %1</t></is></c><c r=\"C%1\"><v>%1.5</v></c></row>")
                        .arg(n)
                        .arg(rows + 1 - r);
        }
        const QByteArray bytes = test::handMadeWorkbook({test::sheetXml(data)}, strings);
        // Makes sure that the inflated sheet is over 1 MiB (1 << 20 bytes), so reading it really
        // takes many blocks.
        QVERIFY(ZipArchive::read(bytes).entry("xl/worksheets/sheet1.xml").size() > 1 << 20);

        XlsxWorkbook workbook = XlsxWorkbook::open(bytes);
        // The second pass reads from the same workbook object, so the first must not use up or
        // change what it holds.
        for (int pass = 0; pass < 2; ++pass) {
            qint64 seen = 0;
            workbook.readSheet(0, [&](qint64 row, const QList<Cell>& cells) {
                // Rows must arrive in order and without gaps: with none seen yet, row 2 is due. A
                // failed QCOMPARE leaves only the lambda, so it skips ++seen and the count after
                // the loop falls short too.
                QCOMPARE(row, seen + 2);
                QCOMPARE(cells.size(), 3);
                QCOMPARE(cells.at(0).text,
                         QStringLiteral("Nguyễn Thị Hạnh %1").arg(rows + 1 - row));
                QCOMPARE(cells.at(1).text, QStringLiteral("Phường Bến Nghé – ngõ %1").arg(row));
                QCOMPARE(cells.at(2).text, QStringLiteral("%1.5").arg(row));
                ++seen;
            });
            QCOMPARE(seen, qint64(rows));
        }
    }
};

// Runs under a QCoreApplication, without a GUI; the .moc include below it belongs to the Q_OBJECT
// class defined in this .cpp file.
QTEST_GUILESS_MAIN(TestXlsxReader)
#include "tst_xlsx_reader.moc"
