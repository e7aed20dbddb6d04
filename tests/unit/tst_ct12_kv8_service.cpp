/*
 * Checks the CT12/KV8 report service from cell discovery to finished workbook, using the shipped
 * template, a small fixture built with openpyxl, and hand-made zip archives. The setup slot must
 * run first, because the fixture it writes is read by the discovery rules test. Tests that need
 * storage create their own temporary store, so saved state does not pass from one test to another,
 * while generated workbooks share one folder. Finished reports go to disk and are read back by a
 * separate Python process, so the service's writer is judged by an independent reader. A machine
 * without /usr/bin/python3 and openpyxl aborts the run instead of skipping tests.
 */
#include "common/test_support.h"
#include "services/ct12_kv8_service.h"
#include "services/excel/xlsx_patch.h"
#include "services/zip_archive.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace velmora;
using velmora::test::await;
using velmora::test::TempStore;

namespace
{

// The macro must expand to a string literal, since it is joined to the relative path at compile
// time. The path therefore does not depend on the folder the test is started from.
const QString assetPath =
    QStringLiteral(VELMORA_SOURCE_DIR "/assets/nhan_khau/Mau - CT12 - KV8.xlsx");

// Runs a Python script with Debian's openpyxl; gives its standard output.
QByteArray runPython(const QString& script, const QStringList& arguments = {})
{
    QProcess python;
    // With "-c", Python puts "-c" itself in sys.argv[0], so the first extra argument arrives as
    // sys.argv[1], where the scripts look for it.
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral("-c"), script} + arguments);
    // waitForFinished is false both when the interpreter could not start and when 60 seconds pass;
    // an uncaught Python exception shows up as exit code 1. qFatal ends the whole program, because
    // QVERIFY returns without a value and cannot be used in a function that gives bytes back.
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        qFatal("python failed: %s", python.readAllStandardError().constData());
    return python.readAllStandardOutput();
}

// Aborts on an unreadable file instead of returning empty bytes, which a caller could mistake for
// an empty file.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

// Replaces whatever the path held before. The file is closed when the function returns, so a
// Python process started afterwards sees the complete content.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A small workbook that shows one rule at a time: label building, fill colours (literal,
// indexed, theme with and without tint, a yellow colour under pattern "none"), numbering
// rows as texts, integers and reals, a merged input cell and a numbering row on the last row.
const char* fixtureScript = R"PY(
import sys
from openpyxl import Workbook
from openpyxl.styles import PatternFill
from openpyxl.styles.colors import Color
from openpyxl.writer.theme import theme_xml
wb = Workbook()
wb.loaded_theme = theme_xml.replace('<a:srgbClr val="4F81BD"/>', '<a:srgbClr val="FFFF00"/>').encode()
ct = wb.active
ct.title = "CT12"
for r, t in ((5, "A"), (6, "B"), (7, "B"), (8, "C"), (9, "II. Mục"), (10, "12"), (11, "=1+1")):
    ct.cell(row=r, column=2, value=t)
for i, t in enumerate(("P", "Q", "R", "S", "T")):
    ct.cell(row=6 + i, column=3, value=t)
ct["E10"] = "Có chữ"
ct["E12"] = "   "
ct["F10"] = "Số"
ct["F12"] = 7
ct["G10"] = "Tiêu đề"
ct["G12"] = "ghi chú"
for c in range(2, 10):
    ct.cell(row=44, column=c, value="H%d" % c)
fills = {2: PatternFill("solid", fgColor="FFFFFF00"),
         3: PatternFill("solid", fgColor=Color(indexed=13)),
         4: PatternFill("solid", fgColor=Color(theme=4)),
         5: PatternFill("solid", fgColor=Color(theme=4, tint=0.4)),
         6: PatternFill("solid", fgColor=Color(indexed=12)),
         7: PatternFill(patternType=None, fgColor="FFFFFF00"),
         8: PatternFill("solid", fgColor="FFFFFF00")}
for c, f in fills.items():
    ct.cell(row=45, column=c).fill = f
ct["H45"] = "=B45*2"
kv = wb.create_sheet("KV8")
kv["A2"] = "Cột một"; kv["B2"] = "Cột hai"; kv["C2"] = "Cột ba"; kv["D2"] = "Cột bốn"
kv["A3"] = 1; kv["B3"] = " 2 "; kv["C3"] = 3.0; kv["D3"] = 4
kv.merge_cells("B4:C4")
kv["D4"] = "=A4"
kv["A6"] = "x"; kv["B6"] = "y"; kv["C6"] = "z"
kv["A7"] = 1; kv["B7"] = 2.5; kv["C7"] = 3
kv["A8"] = "u"; kv["B8"] = "v"; kv["C8"] = "w"
kv["A9"] = 1; kv["B9"] = 2; kv["C9"] = 3
wb.save(sys.argv[1])
)PY";

// Compares a filled workbook with its template through openpyxl: prints the coordinates
// whose values differ, then "DIFF" lines for anything else that differs.
const char* compareScript = R"PY(
import sys
from openpyxl import load_workbook
a = load_workbook(sys.argv[1]); b = load_workbook(sys.argv[2])
for name in a.sheetnames:
    sa, sb = a[name], b[name]
    if sorted(map(str, sa.merged_cells.ranges)) != sorted(map(str, sb.merged_cells.ranges)):
        print("DIFF merges", name)
    for k, d in sa.column_dimensions.items():
        if d.width != sb.column_dimensions[k].width: print("DIFF width", name, k)
    for k, d in sa.row_dimensions.items():
        if d.height != sb.row_dimensions[k].height: print("DIFF height", name, k)
    for row in range(1, max(sa.max_row, sb.max_row) + 1):
        for col in range(1, max(sa.max_column, sb.max_column) + 1):
            ca, cb = sa.cell(row=row, column=col), sb.cell(row=row, column=col)
            for attr in ("font", "fill", "border", "alignment", "number_format", "protection"):
                if repr(getattr(ca, attr)) != repr(getattr(cb, attr)):
                    print("DIFF style", name, ca.coordinate, attr)
            fa = isinstance(ca.value, str) and ca.value.startswith("=")
            fb = isinstance(cb.value, str) and cb.value.startswith("=")
            if fa or fb:
                if ca.value != cb.value: print("DIFF formula", name, ca.coordinate)
            elif ca.value != cb.value:
                print("VALUE", name, ca.coordinate, type(cb.value).__name__, repr(cb.value))
    if sa.page_setup.orientation != sb.page_setup.orientation: print("DIFF page", name)
)PY";

} // namespace

// Qt Test runs the private slots in the order they are declared and feeds a slot from the one with
// the same name plus "_data". The helpers and fields stay above "private slots:" so that they are
// not run as tests.
class TstCt12Kv8Service : public QObject
{
    Q_OBJECT

    // 09:05 on the given day, so saved-at texts and ages are fixed.
    static Ct12Kv8Service::Clock clockAt(QDate day)
    {
        // The day is captured by value, because the service calls the clock long after this
        // function has returned.
        return [day] { return QDateTime(day, QTime(9, 5)); };
    }

    // Keeps the order of discovery, so comparing the result checks the sequence of cells as well
    // as their presence.
    static QStringList cells(const QList<Ct12InputCell>& inputs)
    {
        QStringList names;
        for (const Ct12InputCell& input : inputs)
            names.append(input.cell);
        return names;
    }

    // Folds only neighbouring repeats: sections A, A, B, A give A, B, A. Comparing with a list of
    // distinct names therefore also proves that the cells of a section stand together.
    static QStringList sectionsInOrder(const QList<Ct12InputCell>& inputs)
    {
        QStringList sections;
        for (const Ct12InputCell& input : inputs)
            if (sections.isEmpty() || sections.last() != input.section)
                sections.append(input.section);
        return sections;
    }

    // Shared by the whole run and removed with the test object. Tests that write here use
    // different file names, or overwrite a file they have finished with.
    QTemporaryDir work_;
    // Empty until initTestCase has set it.
    QString fixturePath_;

private slots:
    // Qt Test calls this before the other slots and does not run them if it fails, so a missing
    // template is reported once, here.
    void initTestCase()
    {
        QVERIFY(QFile::exists(assetPath));
        fixturePath_ = work_.filePath(QStringLiteral("fixture.xlsx"));
        runPython(QString::fromUtf8(fixtureScript), {fixturePath_});
    }

    // Pins what discovery finds in the real template. Moving rows, recolouring cells or rewording
    // headings in that workbook can change these lists even when the code stays the same.
    void discoveryOnTheShippedTemplate()
    {
        TempStore store;
        Ct12Kv8Service service(store.dir.path(), store.database, assetPath);
        QVERIFY(await(service.hasTemplate()));
        const QList<Ct12InputCell> ct12 = await(service.ct12Inputs());
        QCOMPARE(
            sectionsInOrder(ct12),
            QStringList({"Mục I — Kỳ này", "Mục I — Kỳ trước",
                         "Mục II.1 — Kỳ này (Thực tế cư trú chưa ĐKTT/ĐKTT)",
                         "Mục II.1 — Kỳ trước (Thực tế cư trú chưa ĐKTT/ĐKTT)",
                         "Mục II.2 — Kỳ này (Lưu trú / Tạm vắng / Đối tượng QL)",
                         "Mục II.2 — Kỳ trước (Lưu trú / Tạm vắng / Đối tượng QL)",
                         "Mục III — Kỳ này (Các loại hộ, nhân khẩu)",
                         "Mục III — Kỳ trước (Các loại hộ, nhân khẩu)",
                         "Mục IV.1 — Đăng ký TT / Tách hộ / Xóa ĐKTT",
                         "Mục IV.2 — Không cư trú nơi ĐKTT / Lưu trú / Tạm vắng / Đối tượng QL",
                         "Mục IV.3 — Khai báo CT / Điều chỉnh / Xác nhận / Khai báo TV",
                         "Mục V — Kiểm tra / Xử lý vi phạm / Khiếu nại tố cáo",
                         "Mục VI — Tàng thư hồ sơ cư trú"}));
        QStringList automatic;
        // Gathers the flagged cells in list order while checking that each input has a label to
        // show the user.
        for (const Ct12InputCell& input : ct12) {
            QVERIFY2(!input.label.isEmpty(), qPrintable(input.cell));
            if (input.autoComputed)
                automatic.append(input.cell);
        }
        QCOMPARE(automatic, QStringList({"B14", "C14", "D14", "E14"}));
        // Row 14, the current period, comes before the previous period's row 12, so the first
        // input is B14 and not a cell of row 12.
        QCOMPARE(ct12.first(), (Ct12InputCell{"B14", "Tổng số hộ", "Mục I — Kỳ này", true}));
        // Formula cells (F14, the change row, the grey totals) are never inputs.
        const QStringList names = cells(ct12);
        // The loop variable is a C string, so it can serve directly as the failure message and
        // name the offending cell.
        for (const char* formula : {"F14", "F12", "B13", "H45", "J62", "G69"})
            QVERIFY2(!names.contains(formula), formula);
        QVERIFY(names.contains("G45") && names.contains("I62") && names.contains("F69"));

        const QList<Ct12InputCell> kv8 = await(service.kv8Inputs());
        // The call to first() at the end needs a non-empty list.
        QVERIFY(!kv8.isEmpty());
        QStringList expected = {"Phần đầu — Tình hình ANTT, công việc đã thực hiện",
                                "1. Công tác nắm tình hình, giải quyết vụ việc",
                                "2. Tham gia giải quyết mâu thuẫn nội bộ nhân dân",
                                "4. Công tác quản lý, giáo dục đối tượng",
                                "5. Công tác nghiệp vụ cơ bản",
                                "6. Quản lý ngành, nghề ĐKKD có điều kiện về ANTT",
                                "7. Quản lý vũ khí, vật liệu nổ, CCHT và pháo",
                                "8. PT toàn dân bảo vệ ANTQ",
                                "IV. Ý kiến đề xuất / Ký"};
        // Section 3 is computed from CT12: formulas only, nothing to type.
        QCOMPARE(sectionsInOrder(kv8), expected);
        for (const Ct12InputCell& input : kv8)
            QVERIFY2(!input.label.isEmpty() && !input.autoComputed, qPrintable(input.cell));
        const QStringList kvNames = cells(kv8);
        // B120, F120 and J120 take input, while the cells tested next are covered by merged
        // ranges. A merged range holds its value in its top-left cell, so offering a covered one
        // would lose what was typed.
        QVERIFY(kvNames.contains("B120") && kvNames.contains("F120") && kvNames.contains("J120"));
        for (const char* covered : {"C120", "E120", "K120", "L120"})
            QVERIFY2(!kvNames.contains(covered), covered);
        // A label joins the heading texts above the cell from top to bottom with " / ", the wider
        // heading first.
        QCOMPARE(kv8.first().label, QStringLiteral("Phạm pháp hình sự / Số vụ xảy ra"));
    }

    // Calls the discovery helpers directly on the parsed fixture, without a service or database,
    // so a failure points at a rule and not at storage.
    void discoveryRulesOnAFixture()
    {
        xlsx_patch::XlsxWorkbook workbook = xlsx_patch::XlsxWorkbook::open(readFile(fixturePath_));
        const xlsx_patch::XlsxSheet& ct = workbook.sheet("CT12");
        // Column B holds A, B, B, C, "II. Mục", "12" and "=1+1" in rows 5 to 11. The repeated B
        // counts once, and the section title, the bare number and the formula are passed over.
        QCOMPARE(Ct12Kv8Service::_labelFor(ct, 12, 2), QStringLiteral("A / B / C"));
        // Column C has five texts in rows 6 to 10 and the topmost, P, is dropped. Distance is not
        // the reason, since column B reached row 5, so a label keeps the four texts nearest the
        // cell.
        QCOMPARE(Ct12Kv8Service::_labelFor(ct, 12, 3), QStringLiteral("Q / R / S / T"));
        // Nothing stands above D12, so its label is empty; D12 and D14 are accordingly missing
        // from the inputs below.
        QCOMPARE(Ct12Kv8Service::_labelFor(ct, 12, 4), QString());

        const QList<Ct12InputCell> ct12 = Ct12Kv8Service::_discoverCt12Inputs(workbook);
        // Row 12: blank text (E) and numbers (F) stay inputs, a note (G) does not. Row 45:
        // literal, indexed and theme yellow count; a tinted theme colour, another indexed
        // colour, pattern "none" and formulas do not.
        // Row 14 comes first and also finds headings (rows 7–13), a number (F12) and a note
        // (G12) among them.
        QCOMPARE(cells(ct12), QStringList({"B14", "C14", "E14", "F14", "G14", "B12", "C12", "E12",
                                           "F12", "B45", "C45", "D45"}));
        // The search covers the seven rows above a cell. From row 12 it reaches row 5, but from
        // row 14 it starts at row 7, so A and the first B fall outside and "B / C" is left.
        QCOMPARE(ct12.at(0).label, QStringLiteral("B / C"));
        QCOMPARE(ct12.at(4).label, QStringLiteral("Tiêu đề / ghi chú"));
        // Being in row 14 is not enough to be automatic: B14 is computed from the residents, while
        // G14 is typed by hand.
        QVERIFY(ct12.at(0).autoComputed && !ct12.at(4).autoComputed);
        // The fixture's theme has FFFF00 in place of 4F81BD, so theme colour 4 resolves to opaque
        // yellow. The same colour with tint 0.4, checked next, is lightened and no longer matches.
        QCOMPARE(workbook.fillArgb(ct.cell(45, 4).styleIndex), QStringLiteral("FFFFFF00"));
        QVERIFY(workbook.fillArgb(ct.cell(45, 5).styleIndex) != QStringLiteral("FFFFFF00"));

        const QList<Ct12InputCell> kv8 = Ct12Kv8Service::_discoverKv8Inputs(workbook);
        // Row 3 numbers as int, text and real: inputs in row 4 except the covered C4 and the
        // formula D4. Row 7 has a fractional 2.5, so row 8 is not an input row; row 9 is a
        // numbering row on the sheet's last row and yields nothing.
        QCOMPARE(cells(kv8), QStringList({"A4", "B4"}));
        // The label comes from row 2, above the numbering row, so the "1" in A3 is not taken for a
        // heading.
        QCOMPARE(kv8.at(0).label, QStringLiteral("Cột một"));
        // The section follows from the row number alone, so the fixture gets the section names of
        // the real layout. Row 47 falls in the computed section 3, and row 123 lies outside the
        // known ranges and gets the fallback name.
        QCOMPARE(kv8.at(0).section, Ct12Kv8Service::kv8SectionFor(4));
        QCOMPARE(Ct12Kv8Service::kv8SectionFor(47),
                 QStringLiteral("3. Công tác quản lý cư trú (tự tính từ CT12)"));
        QCOMPARE(Ct12Kv8Service::kv8SectionFor(123), QStringLiteral("Khác"));
    }

    void missingSheetOrTemplate()
    {
        TempStore store;
        // A workbook without "KV8".
        const QByteArray noKv8 = runPython(
            "import sys,io\nfrom openpyxl import Workbook\nw=Workbook();w.active.title='CT12'\n"
            "b=io.BytesIO();w.save(b);sys.stdout.buffer.write(b.getvalue())");
        // Passes the workbook as bytes instead of a path. Construction succeeds although a sheet
        // is missing; the error appears when that sheet's inputs are requested.
        Ct12Kv8Service partial(store.dir.path(), store.database,
                               Ct12Kv8Service::TemplateBytes{noKv8});
        QVERIFY_THROWS_EXCEPTION(VelmoraError, await(partial.kv8Inputs()));

        Ct12Kv8Service missing(store.dir.path(), store.database,
                               store.path("nowhere/Mau - CT12 - KV8.xlsx"));
        // Asking whether a template exists answers false without throwing, while the calls that
        // need its content throw.
        QVERIFY(!await(missing.hasTemplate()));
        QVERIFY_THROWS_EXCEPTION(VelmoraError, await(missing.ct12Inputs()));
        QVERIFY_THROWS_EXCEPTION(VelmoraError, await(missing._templateBytes()));
        // The submit records the state before it needs the template.
        QVERIFY_THROWS_EXCEPTION(VelmoraError,
                                 await(missing.submitKv8("05/2024", {{"B12", " 3 "}})));
        // The failed submit still left the trimmed value and the period behind, so a user does not
        // have to type the form again once the template is back. Reading the defaults works
        // without a template.
        const ReportDefaults kept = await(missing.kv8Defaults());
        QCOMPARE(kept.values, (ReportValues{{"B12", "3"}}));
        QCOMPARE(kept.lastPeriod, QStringLiteral("05/2024"));
    }

    // The two days lie on either side of one resident's 14th birthday, so the expected count moves
    // from 1 to 2 and fixes the boundary as "14 or older".
    void autoValues_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("aged14");
        QTest::newRow("day before the 14th birthday") << QDate(2024, 8, 14) << "1";
        QTest::newRow("on the 14th birthday") << QDate(2024, 8, 15) << "2";
    }

    void autoValues()
    {
        QFETCH(QDate, today);
        QFETCH(QString, aged14);
        TempStore store;
        const QString table = QStringLiteral("nk_thuong_tru");
        // Returns the new row's id, which the soft delete below needs.
        auto add = [&](const char* household, const char* gender, const char* born) {
            return store.database.insertRow(
                table,
                {{"Số hồ sơ cư trú", household}, {"Giới tính", gender}, {"Ngày sinh", born}});
        };
        // Four live rows give C14 = 4. The two spellings of HS-01 match once trimmed and the empty
        // household is not counted, so B14 = 2. "NỮ" and the decomposed "nữ" both count as female,
        // so D14 = 2. The 1980 birth is always old enough, and the 2010 one joins it on
        // 15/08/2024.
        add(" HS-01", "NỮ", "15/08/2010");
        add("HS-01 ", "Nam", "2010-08-15");              // no "/": no age
        add("HS-02", "n\xC6\xB0\xCC\x83", "01/01/1980"); // decomposed letters
        add("", "Nam", "");
        // Has a household, gender and age of its own, so counting the deleted row would raise all
        // four figures by one.
        const QString gone = add("HS-03", "Nữ", "01/01/1970");
        store.database.softDeleteRow(table, gone);
        Ct12Kv8Service service(store.dir.path(), store.database, assetPath, clockAt(today));
        QCOMPARE(await(service.ct12AutoValues()),
                 (ReportValues{{"B14", "2"}, {"C14", "4"}, {"D14", "2"}, {"E14", aged14}}));
    }

    void carryForwardAndState()
    {
        TempStore store;
        store.database.insertRow("nk_thuong_tru", {{"Số hồ sơ cư trú", "HS-1"}});
        Ct12Kv8Service service(store.dir.path(), store.database, assetPath,
                               clockAt(QDate(2024, 5, 31)));
        // With no saved state, the defaults hold just the four computed cells. The one resident
        // has no gender or birth date, hence the two zeros.
        ReportDefaults fresh = await(service.ct12Defaults());
        QCOMPARE(fresh.values,
                 (ReportValues{{"B14", "1"}, {"C14", "1"}, {"D14", "0"}, {"E14", "0"}}));
        QCOMPARE(fresh.lastPeriod, QString());
        QCOMPARE(fresh.savedAt, QString());

        // Mixes the cases that the next period must tell apart: a current value to carry (C23,
        // G40), a previous value to be replaced (C21), an automatic cell typed over (B14) and an
        // emptied cell (B45).
        const QByteArray bytes = await(service.submitCt12(
            "05/2024", {{"C23", " 5 "}, {"C21", "9"}, {"B14", "77"}, {"G40", "4"}, {"B45", ""}}));
        QVERIFY(!bytes.isEmpty());
        // Compares raw bytes, so the key order is part of the check: the cells come out by row
        // (14, 21, 23, 40, 45), neither as typed nor alphabetically. Values are trimmed, and an
        // empty one is kept.
        const QByteArray state = readFile(service.ct12StatePath());
        QCOMPARE(state,
                 QByteArray(R"({"last_period":"05/2024","values":{"B14":"77","C21":"9",)"
                            R"("C23":"5","G40":"4","B45":""},"saved_at":"31/05/2024 09:05"})"));

        // Last period's current figures become this period's previous ones, two rows higher in
        // each block: C23 to C21, G40 to G38 and B14 to B12.
        const ReportDefaults next = await(service.ct12Defaults());
        QCOMPARE(next.values.value("C21"), QStringLiteral("5")); // carried, saved 9 not shown
        QCOMPARE(next.values.value("G38"), QStringLiteral("4"));
        QCOMPARE(next.values.value("B12"), QStringLiteral("77")); // the saved B14, carried
        QCOMPARE(next.values.value("B14"), QStringLiteral("1"));  // automatic wins
        QCOMPARE(next.values.value("B45"), QString());
        // value() also gives an empty string for a missing key, so the line above would pass if
        // B45 had been dropped. This one proves that it was kept.
        QVERIFY(next.values.contains("B45"));
        QCOMPARE(next.lastPeriod, QStringLiteral("05/2024"));
        QCOMPARE(next.savedAt, QStringLiteral("31/05/2024 09:05"));
    }

    // The period and the values are read separately: a "values" entry of the wrong type costs the
    // values but not the period. Single values that are not strings are turned into text, with
    // null becoming empty.
    void damagedStateReadsAsEmpty_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<ReportValues>("values");
        QTest::addColumn<QString>("period");
        QTest::newRow("not json") << QByteArray("{oops") << ReportValues() << "";
        QTest::newRow("array") << QByteArray("[1]") << ReportValues() << "";
        QTest::newRow("values not an object")
            << QByteArray(R"({"last_period":"1/2024","values":[1]})") << ReportValues() << "1/2024";
        QTest::newRow("values of any type")
            << QByteArray(R"({"values":{"B1":5,"B2":null,"B3":1.5,"B4":true,"B5":"x"}})")
            << ReportValues{{"B1", "5"}, {"B2", ""}, {"B3", "1.5"}, {"B4", "true"}, {"B5", "x"}}
            << "";
    }

    void damagedStateReadsAsEmpty()
    {
        QFETCH(QByteArray, content);
        QFETCH(ReportValues, values);
        QFETCH(QString, period);
        TempStore store;
        Ct12Kv8Service service(store.dir.path(), store.database, assetPath);
        // The broken file is put at the service's own state path before the first read, and
        // reading it must give defaults instead of throwing.
        writeFile(service.kv8StatePath(), content);
        const ReportDefaults defaults = await(service.kv8Defaults());
        QCOMPARE(defaults.values, values);
        QCOMPARE(defaults.lastPeriod, period);
    }

    // Comma and dot both act as a decimal separator, and one of them is enough to make the value
    // real, so "1.000" is the real number 1 and not an integer or a thousand. The number column is
    // ignored for text rows.
    void numericOrText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("number");
        using Kind = ReportCellValue::Kind;
        QTest::newRow("comma decimal") << "12,5" << int(Kind::Real) << 12.5;
        QTest::newRow("integer") << "12" << int(Kind::Integer) << 12.0;
        QTest::newRow("text") << "12a" << int(Kind::Text) << 0.0;
        QTest::newRow("thousands dot reads as decimal") << "1.000" << int(Kind::Real) << 1.0;
        QTest::newRow("negative") << "-3" << int(Kind::Integer) << -3.0;
        QTest::newRow("two separators") << "1,2,3" << int(Kind::Text) << 0.0;
    }

    void numericOrText()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(double, number);
        // Only the member that belongs to the kind is compared. A value that is not a number must
        // come back exactly as typed.
        const ReportCellValue value = Ct12Kv8Service::_numericOrTextCell(text);
        QCOMPARE(int(value.kind), kind);
        if (value.kind == ReportCellValue::Kind::Real)
            QCOMPARE(value.real, number);
        else if (value.kind == ReportCellValue::Kind::Integer)
            QCOMPARE(double(value.integer), number);
        else
            QCOMPARE(value.text, text);
    }

    void filledWorkbookKeepsTheTemplate_data()
    {
        QTest::addColumn<QString>("period");
        QTest::newRow("with period") << "05/2024";
        QTest::newRow("empty period leaves A6") << "";
    }

    void filledWorkbookKeepsTheTemplate()
    {
        QFETCH(QString, period);
        TempStore store;
        Ct12Kv8Service service(store.dir.path(), store.database, assetPath);
        const QList<Ct12InputCell> inputs = await(service.ct12Inputs());
        // Three cells of row 45 cover the three value kinds, so the checks below can tell a real,
        // an integer and a text cell apart by the Python type that is read back.
        const QByteArray bytes = await(service.submitCt12(
            period, {{"B45", "12,5"}, {"C45", "12"}, {"D45", "12a"}, {"C23", "5"}}));
        // The period's length names the file: filled-7.xlsx for "05/2024" and filled-0.xlsx for
        // the empty one, so the two data rows do not share an output.
        const QString out = work_.filePath("filled-" + QString::number(period.size()) + ".xlsx");
        writeFile(out, bytes);
        // The template goes first and the report second, so the values printed are the report's.
        // openpyxl loads formulas as their text here, so one replaced by its result is reported as
        // a difference.
        const QStringList lines =
            QString::fromUtf8(runPython(QString::fromUtf8(compareScript), {assetPath, out}))
                .split('\n', Qt::SkipEmptyParts);
        QStringList changed;
        for (const QString& line : lines) {
            // A "DIFF" line or a changed KV8 value fails here, so a CT12 submit may alter nothing
            // but CT12 values. In "VALUE CT12 B45 float 12.5", field 2, counted from zero, is the
            // cell.
            QVERIFY2(line.startsWith("VALUE CT12 "), qPrintable(line));
            changed.append(line.section(' ', 2, 2));
        }
        QVERIFY(lines.contains("VALUE CT12 B45 float 12.5"));
        QVERIFY(lines.contains("VALUE CT12 C45 int 12"));
        QVERIFY(lines.contains("VALUE CT12 D45 str '12a'"));
        QVERIFY(lines.contains("VALUE CT12 C23 int 5"));
        QVERIFY(lines.contains("VALUE CT12 G12 int 0")); // empty input cell gets 0
        // Compares two booleans, so the test fails both when a given period is missing from A6 and
        // when an empty period still writes there.
        QCOMPARE(lines.contains("VALUE CT12 A6 str 'Báo cáo: 05/2024'"), !period.isEmpty());
        QCOMPARE(changed.contains("A6"), !period.isEmpty());
        // The inputs that discovery offered, plus the period line, are the complete list of cells
        // a submit may change.
        QStringList allowed = cells(inputs);
        allowed.append("A6");
        for (const QString& cell : changed)
            QVERIFY2(allowed.contains(cell), qPrintable(cell));
    }

    void kv8ReportFillsBothSheets()
    {
        TempStore store;
        Ct12Kv8Service service(store.dir.path(), store.database, assetPath);
        // Must come before the KV8 submit, which fills its CT12 sheet from this saved state. The
        // typed 999 should lose to the computed count, which is 0 because the store has no
        // residents.
        await(service.submitCt12("04/2024", {{"C14", "999"}, {"D23", "6"}}));
        const QByteArray bytes =
            await(service.submitKv8("04/2024", {{"B12", "3"}, {"B120", "Tăng cường tuần tra"}}));
        const QString out = work_.filePath("kv8.xlsx");
        writeFile(out, bytes);
        // Prints seven cells on one line, in the order of the expected text. B47 must still be the
        // formula that points at CT12, which shows that linked cells are not overwritten with
        // numbers.
        const QString values = QString::fromUtf8(runPython(
            "import sys\nfrom openpyxl import load_workbook\nw=load_workbook(sys.argv[1])\n"
            "print(w['KV8']['B12'].value, w['KV8']['B120'].value, w['KV8']['C12'].value,"
            " w['KV8']['B47'].value, w['CT12']['D21'].value, w['CT12']['C14'].value,"
            " w['CT12']['A6'].value)",
            {out}));
        // KV8 empties stay empty; CT12 carries 6 into D21 and shows the computed C14.
        QCOMPARE(values.trimmed(),
                 QStringLiteral("3 Tăng cường tuần tra None ='CT12'!B14 6 0 Báo cáo: 04/2024"));
    }

    // Characters XML cannot carry, typed into a period or a value, are written as the
    // format's escapes: the report opens in an independent reader, reads back as typed,
    // and the saved period does not spoil later exports.
    void charactersXmlCannotCarry()
    {
        TempStore store;
        Ct12Kv8Service service(store.dir.path(), store.database, assetPath);
        const QString period = QStringLiteral("04\u0001/2024\u001F");
        const QString text = QStringLiteral("a\u000Bb\uFFFEc\uFFFF") + QChar(0xD800) +
                             QStringLiteral(" _x0041_\r\nz");
        await(service.submitCt12(period, {{"C14", "9"}}));
        const QByteArray submitted = await(service.submitKv8(period, {{"B120", text}}));
        // This call gets no period, so the one in its A6 can only come from the state saved by the
        // submits.
        const QByteArray later = await(service.exportCt12Quick());
        for (const QByteArray& bytes : {submitted, later}) {
            const QString out = work_.filePath("escaped.xlsx");
            writeFile(out, bytes);
            // openpyxl does not decode the escapes; it must parse the sheets at all.
            QCOMPARE(QString::fromUtf8(runPython("import sys\nfrom openpyxl import load_workbook\n"
                                                 "w=load_workbook(sys.argv[1])\n"
                                                 "print(w['CT12']['A6'].value)",
                                                 {out}))
                         .trimmed(),
                     QStringLiteral("Báo cáo: 04_x0001_/2024_x001F_"));
            // The service's own reader turns the escapes back into the typed characters, so this
            // comparison uses the original period and not the escaped text.
            xlsx_patch::XlsxWorkbook workbook = xlsx_patch::XlsxWorkbook::open(bytes);
            QCOMPARE(workbook.sheet("CT12").cell(6, 1).text, QStringLiteral("Báo cáo: ") + period);
        }
        xlsx_patch::XlsxWorkbook workbook = xlsx_patch::XlsxWorkbook::open(submitted);
        QCOMPARE(workbook.sheet("KV8").cell(120, 2).text, text);
    }

    void relationshipTargetsMadeRelative()
    {
        // The parts are stubs, just enough for the path rewriting. Three depths are covered: the
        // package root, the workbook's folder and a sheet's folder.
        ZipArchive archive;
        archive.set("[Content_Types].xml", "<Types/>");
        archive.set("xl/", "");
        archive.set("_rels/.rels",
                    R"(<Relationships><Relationship Target="/xl/workbook.xml"/></Relationships>)");
        archive.set("xl/_rels/workbook.xml.rels",
                    R"(<R><Relationship Target="/xl/styles.xml"/></R>)");
        archive.set("xl/worksheets/_rels/sheet1.xml.rels",
                    R"(<R><Relationship Target="/xl/media/a.png"/></R>)");
        const QByteArray original = archive.write();
        const ZipArchive fixed = ZipArchive::read(Ct12Kv8Service::_excelReadyBytes(original));
        // Directory entries are left out; each target becomes relative to its own folder.
        QCOMPARE(fixed.names(),
                 QStringList({"[Content_Types].xml", "_rels/.rels", "xl/_rels/workbook.xml.rels",
                              "xl/worksheets/_rels/sheet1.xml.rels"}));
        // A relationship target is resolved from the folder that holds "_rels", not from "_rels"
        // itself. From "xl" the styles are "styles.xml", and from "xl/worksheets" the image needs
        // one step up, "../media/a.png".
        QCOMPARE(fixed.entry("xl/_rels/workbook.xml.rels"),
                 QByteArray(R"(<R><Relationship Target="styles.xml"/></R>)"));
        QCOMPARE(fixed.entry("xl/worksheets/_rels/sheet1.xml.rels"),
                 QByteArray(R"(<R><Relationship Target="../media/a.png"/></R>)"));
        QCOMPARE(fixed.entry("_rels/.rels"),
                 QByteArray(
                     R"(<Relationships><Relationship Target="xl/workbook.xml"/></Relationships>)"));
        // Relative targets need no rewriting, and the input must then come back byte for byte, not
        // as a freshly packed archive.
        ZipArchive relativeOnly;
        relativeOnly.set("_rels/.rels", R"(<R><Relationship Target="xl/workbook.xml"/></R>)");
        const QByteArray untouched = relativeOnly.write();
        QCOMPARE(Ct12Kv8Service::_excelReadyBytes(untouched), untouched); // nothing to change
    }
};

// Builds a main() around QCoreApplication, so the tests need no display. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstCt12Kv8Service)
#include "tst_ct12_kv8_service.moc"
