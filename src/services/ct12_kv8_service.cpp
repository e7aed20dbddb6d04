/*
 * Fills the CT12 and KV8 sheets of one Excel template with report figures and keeps the last
 * submitted figures in a JSON state file per sheet. The template is loaded once, its relationship
 * targets are made relative, and its input cells are found by scanning the sheets rather than
 * listed in code. CT12 defaults merge the saved state with figures counted from the resident
 * records and with last period's row carried down to the previous-period row. State files, the
 * clock and the cached template are handled on the caller's thread, while filling works on copies
 * and can run elsewhere. The caches have no lock, so calls to one service object belong on one
 * thread.
 */
#include "ct12_kv8_service.h"

#include "data/dmy_date.h"
#include "data/errors.h"
#include "data/local_database.h"
#include "data/record_lister.h"
#include "services/excel/xlsx_patch.h"
#include "services/future_util.h"
#include "services/resident_stats.h"
#include "services/small_file.h"
#include "services/zip_archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

namespace velmora
{

using xlsx_patch::CellInfo;
using xlsx_patch::CellKind;
using xlsx_patch::XlsxSheet;
using xlsx_patch::XlsxWorkbook;

namespace
{

const QString ct12SheetName = QStringLiteral("CT12");
const QString kv8SheetName = QStringLiteral("KV8");

// One row of the CT12 sheet that holds input cells, and the UTF-8 heading its inputs are shown
// under. The order of the array below is the order in which the inputs are returned.
struct Ct12Section {
    int row;
    const char* title;
};

// "Kỳ này" before "Kỳ trước": the form lists the figures the officer works on first.
const Ct12Section ct12Sections[] = {
    {14, "Mục I — Kỳ này"},
    {12, "Mục I — Kỳ trước"},
    {23, "Mục II.1 — Kỳ này (Thực tế cư trú chưa ĐKTT/ĐKTT)"},
    {21, "Mục II.1 — Kỳ trước (Thực tế cư trú chưa ĐKTT/ĐKTT)"},
    {32, "Mục II.2 — Kỳ này (Lưu trú / Tạm vắng / Đối tượng QL)"},
    {30, "Mục II.2 — Kỳ trước (Lưu trú / Tạm vắng / Đối tượng QL)"},
    {40, "Mục III — Kỳ này (Các loại hộ, nhân khẩu)"},
    {38, "Mục III — Kỳ trước (Các loại hộ, nhân khẩu)"},
    {45, "Mục IV.1 — Đăng ký TT / Tách hộ / Xóa ĐKTT"},
    {50, "Mục IV.2 — Không cư trú nơi ĐKTT / Lưu trú / Tạm vắng / Đối tượng QL"},
    {55, "Mục IV.3 — Khai báo CT / Điều chỉnh / Xác nhận / Khai báo TV"},
    {62, "Mục V — Kiểm tra / Xử lý vi phạm / Khiếu nại tố cáo"},
    {69, "Mục VI — Tàng thư hồ sơ cư trú"},
};

// On these rows a blank cell is an input only if it is filled yellow; the other section rows have
// no fill test. A row listed here but missing from ct12Sections has no effect.
bool isYellowRow(int row)
{
    return row == 45 || row == 50 || row == 55 || row == 62 || row == 69;
}

// A block of KV8 rows under one heading; first and last both belong to it.
struct Kv8Section {
    int first;
    int last;
    const char* title;
};

// The ranges follow each other without gap or overlap from row 1 to 122, so a row has one heading.
// Keep it so when rows move: the lookup takes the first range that fits, and a row past 122 falls
// under "Khác".
const Kv8Section kv8Sections[] = {
    {1, 24, "Phần đầu — Tình hình ANTT, công việc đã thực hiện"},
    {25, 29, "1. Công tác nắm tình hình, giải quyết vụ việc"},
    {30, 41, "2. Tham gia giải quyết mâu thuẫn nội bộ nhân dân"},
    {42, 53, "3. Công tác quản lý cư trú (tự tính từ CT12)"},
    {54, 79, "4. Công tác quản lý, giáo dục đối tượng"},
    {80, 85, "5. Công tác nghiệp vụ cơ bản"},
    {86, 96, "6. Quản lý ngành, nghề ĐKKD có điều kiện về ANTT"},
    {97, 108, "7. Quản lý vũ khí, vật liệu nổ, CCHT và pháo"},
    {109, 116, "8. PT toàn dân bảo vệ ANTQ"},
    {117, 122, "IV. Ý kiến đề xuất / Ký"},
};

// This period's row → the previous period's row, in the order they are applied.
const std::pair<int, int> carryForwardRows[] = {{14, 12}, {23, 21}, {32, 30}, {40, 38}};

// These must match the keys that computeCt12AutoValues returns: the inputs named here are flagged
// as counted by the program.
const QStringList autoCells = {QStringLiteral("B14"), QStringLiteral("C14"), QStringLiteral("D14"),
                               QStringLiteral("E14")};

constexpr int ct12LastColumn = 27; // AA
constexpr int kv8LastColumn = 28;  // AB
// How far above an input its label is looked for: for row 14 that is rows 13 up to 7.
constexpr int headingRowsAbove = 7;
// At most this many headings, the ones nearest the cell, make up a label.
constexpr int labelParts = 4;

// Text of nothing but spaces does not count, so such a cell can still be an input. Neither does a
// number, which leaves a cell with a preset figure open for input.
bool holdsHeadingText(const CellInfo& info)
{
    return info.kind == CellKind::Text && !info.text.trimmed().isEmpty();
}

// Tells whether a cell could belong to the row that numbers a table's columns. The text "12" and
// the number 12 both pass; 12.5, 0 and 1000 as numbers do not.
bool isColumnNumber(const CellInfo& info)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
    if (info.kind == CellKind::Text)
        return digits.match(info.text.trimmed()).hasMatch();
    if (info.kind == CellKind::Number)
        return info.number > 0 && info.number < 1000 && info.number == std::floor(info.number);
    return false;
}

// Gives (row, column), row first, as parseCellName does: "b5" becomes (5, 2). Nothing is returned
// for text that is not a cell name, so callers must test the result.
std::optional<std::pair<int, int>> cornerOf(const QString& text)
{
    return xlsx_patch::parseCellName(text.trimmed().toUpper());
}

void setCellValue(XlsxSheet& sheet, int row, int column, const ReportCellValue& value)
{
    switch (value.kind) {
    case ReportCellValue::Kind::Integer:
        sheet.setInteger(row, column, value.integer);
        break;
    case ReportCellValue::Kind::Real:
        sheet.setNumber(row, column, value.real);
        break;
    case ReportCellValue::Kind::Text:
        sheet.setText(row, column, value.text);
        break;
    }
}

// Turns a JSON value into the text an input field would hold, so a state file with bare numbers
// still loads. Null and a missing member give an empty string.
QString jsonValueText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Below 2^53 a whole double converts to an integer exactly, so 12.0 reads "12". Beyond
        // that the shortest general form is used, which may have an exponent.
        if (number == std::floor(number) && std::fabs(number) < 9007199254740992.0)
            return QString::number(qint64(number));
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return QString();
    }
}

QByteArray jsonString(const QString& text)
{
    // A one-element array is the shortest way to get Qt's JSON escaping of one string.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // Cuts off the array's square brackets and leaves the string with its quotes and escapes.
    return array.mid(1, array.size() - 2);
}

// Values in sheet order (row, then column), so a state file reads like the form.
QStringList keysInSheetOrder(const ReportValues& values)
{
    QStringList keys = values.keys();
    // Parsed names compare as (row, column): B14 is (14, 2) and AA14 is (14, 27), so B14 comes
    // first, although plain text order would put AA14 ahead. Keys that are not cell names go to
    // the end and keep the order they had among themselves.
    std::stable_sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
        const auto ca = xlsx_patch::parseCellName(a);
        const auto cb = xlsx_patch::parseCellName(b);
        if (ca && cb)
            return *ca < *cb;
        return bool(ca) && !cb;
    });
    return keys;
}

// Runs work on the global thread pool and delivers its single result. The work must own what it
// uses, since it may still be running after the caller has returned.
template <typename T, typename Work> QFuture<T> runPure(Work work)
{
    // QtConcurrent wraps foreign exceptions in QUnhandledException; hand the original
    // error to the caller instead, as the synchronous parts do.
    return QtConcurrent::run([work = std::move(work)](QPromise<T>& promise) {
        try {
            promise.addResult(work());
        } catch (...) {
            promise.setException(std::current_exception());
        }
    });
}

// "xl/" seen from the folder of the part a relationship file belongs to.
QByteArray relativePathToXl(const QString& relsName)
{
    // "xl/worksheets/_rels/sheet1.xml.rels" belongs to a part in "xl/worksheets/".
    const int rels = int(relsName.lastIndexOf(QLatin1String("_rels/")));
    // For "xl/worksheets/_rels/sheet1.xml.rels" the folders are xl and worksheets, which gives one
    // "../". For "xl/_rels/workbook.xml.rels" there is just xl, so the path is empty. For
    // "_rels/.rels" the list is empty and the result is "xl/".
    const QStringList folders =
        relsName.left(std::max(0, rels)).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!folders.isEmpty() && folders.first() == QLatin1String("xl"))
        return QByteArray("../").repeated(folders.size() - 1);
    return QByteArray("../").repeated(folders.size()) + "xl/";
}

} // namespace

// ------------------------------------------------------------------ template preparation

QByteArray _normalizeXlsxRelsPaths(const QByteArray& xlsx)
{
    // Rewrites relationship targets that start at the package root. In the workbook's own
    // relationships "/xl/worksheets/sheet1.xml" becomes "worksheets/sheet1.xml"; in a sheet's,
    // "/xl/drawings/drawing1.xml" becomes "../drawings/drawing1.xml".
    const ZipArchive source = ZipArchive::read(xlsx);
    ZipArchive target;
    bool changed = false;
    const QByteArray absolute("Target=\"/xl/");
    const QByteArray relative("Target=\"");
    for (const QString& name : source.names()) {
        // Folder entries carry no content and are left out of the rewritten package.
        if (name.endsWith(QLatin1Char('/')))
            continue;
        QByteArray content = source.entry(name);
        if (name.endsWith(QLatin1String(".rels"))) {
            QStringDecoder decoder(QStringDecoder::Utf8);
            // Storing the result in a QString is what makes the decoder run: the call itself
            // returns a lazy proxy. Without this line hasError() below would have nothing to
            // report.
            const QString decoded = decoder(content);
            Q_UNUSED(decoded);
            if (decoder.hasError())
                throw xlsx_patch::XlsxError(
                    QStringLiteral("Phần %1 của file Excel không phải UTF-8.").arg(name));
            // The pattern is ASCII, so replacing it in valid UTF-8 bytes equals replacing it
            // in the decoded text, and every other byte stays as it was. A target is
            // relative to the folder of the part that owns the relationships: "" for parts
            // in xl/ itself, but "xl/" for the package root and "../" for xl/worksheets/;
            // dropping "/xl/" everywhere would send the root's workbook link to nowhere.
            if (content.contains(absolute)) {
                content.replace(absolute, relative + relativePathToXl(name));
                changed = true;
            }
        }
        target.set(name, content);
    }
    // A package that needed no change is returned byte for byte instead of being packed again.
    if (!changed)
        return xlsx;
    const QByteArray written = target.write();
    // If packing yields nothing, the input comes back with its absolute targets still in place.
    return written.isEmpty() ? xlsx : written;
}

QByteArray Ct12Kv8Service::_excelReadyBytes(const QByteArray& templateBytes)
{
    return _normalizeXlsxRelsPaths(templateBytes);
}

// ------------------------------------------------------------------ discovery

QString Ct12Kv8Service::_labelFor(const XlsxSheet& sheet, int row, int column)
{
    static const QRegularExpression digitsOnly(QStringLiteral("^[0-9]+$"));
    static const QRegularExpression romanSection(
        QStringLiteral("^(I|II|III|IV|V|VI|VII|VIII|IX|X)\\.\\s"));
    // Walks upward from the row above the cell and gathers distinct texts, passing over formulas,
    // bare column numbers and section titles such as "II. ...". The nearest four are kept and then
    // reversed to read from the top down: "Nữ" with "Nhân khẩu" above it gives "Nhân khẩu / Nữ".
    // An empty result tells the discovery methods that the cell is not an input.
    QStringList collected; // nearest first
    for (int r = row - 1; r >= std::max(1, row - headingRowsAbove); --r) {
        const CellInfo info = sheet.cell(r, column);
        if (info.kind == CellKind::Empty || info.formula)
            continue;
        const QString text = info.text.trimmed();
        if (text.isEmpty() || digitsOnly.match(text).hasMatch() ||
            romanSection.match(text).hasMatch() || collected.contains(text))
            continue;
        collected.append(text);
    }
    collected = collected.mid(0, labelParts);
    std::reverse(collected.begin(), collected.end());
    return collected.join(QStringLiteral(" / "));
}

// Scans columns A to AA of each section row and keeps the cells without formula or text that have
// a label above them. Both the input list and the writing of CT12 rest on this scan, so a changed
// rule here changes what can be filled in as well as what is shown.
QList<Ct12InputCell> Ct12Kv8Service::_discoverCt12Inputs(XlsxWorkbook& workbook)
{
    const XlsxSheet& sheet = workbook.sheet(ct12SheetName);
    QList<Ct12InputCell> inputs;
    QSet<QString> taken;
    for (const Ct12Section& section : ct12Sections) {
        for (int column = 1; column <= ct12LastColumn; ++column) {
            const QString name = xlsx_patch::cellName(section.row, column);
            if (taken.contains(name))
                continue;
            const CellInfo info = sheet.cell(section.row, column);
            if (info.formula || holdsHeadingText(info))
                continue;
            if (isYellowRow(section.row)) {
                const QString argb = workbook.fillArgb(info.styleIndex);
                // Both spellings count as yellow: the eight-digit ARGB value, and the same with an
                // extra leading FF.
                if (argb != QLatin1String("FFFFFF00") && argb != QLatin1String("FFFFFFFF00"))
                    continue;
            }
            const QString label = _labelFor(sheet, section.row, column);
            if (label.isEmpty())
                continue;
            taken.insert(name);
            inputs.append(
                {name, label, QString::fromUtf8(section.title), autoCells.contains(name)});
        }
    }
    return inputs;
}

QString Ct12Kv8Service::kv8SectionFor(int row)
{
    for (const Kv8Section& section : kv8Sections)
        if (row >= section.first && row <= section.last)
            return QString::fromUtf8(section.title);
    return QStringLiteral("Khác");
}

// KV8 has no fixed list of input rows: they are recognised by the row of column numbers printed
// above them. An input's heading comes from its row number through kv8SectionFor.
QList<Ct12InputCell> Ct12Kv8Service::_discoverKv8Inputs(XlsxWorkbook& workbook)
{
    const XlsxSheet& sheet = workbook.sheet(kv8SheetName);
    const int rowCount = sheet.maxRow();

    // In a merged range only the top left cell holds a value, so the others are barred from being
    // inputs. For "B5:D6" that bars C5, D5, B6, C6 and D6 and leaves B5.
    QSet<QString> covered;
    for (const QString& range : sheet.mergedRanges()) {
        const QStringList corners = range.split(QLatin1Char(':'));
        if (corners.size() != 2)
            continue;
        const auto first = cornerOf(corners.at(0));
        const auto second = cornerOf(corners.at(1));
        if (!first || !second)
            continue;
        const int top = std::min(first->first, second->first);
        const int bottom = std::max(first->first, second->first);
        const int left = std::min(first->second, second->second);
        const int right = std::max(first->second, second->second);
        for (int r = top; r <= bottom; ++r)
            for (int c = left; c <= right; ++c)
                if (r != top || c != left)
                    covered.insert(xlsx_patch::cellName(r, c));
    }

    QList<Ct12InputCell> inputs;
    QSet<QString> taken;
    // Three column numbers are enough to recognise a numbering row, and counting stops there. If
    // row 9 holds 1, 2, 3, the inputs are looked for in row 10. A numbering row at the very end of
    // the sheet has no row below it and is skipped.
    for (int k = 1; k <= rowCount; ++k) {
        int numbers = 0;
        for (int column = 1; column <= kv8LastColumn && numbers < 3; ++column)
            if (isColumnNumber(sheet.cell(k, column)))
                ++numbers;
        if (numbers < 3 || k + 1 > rowCount)
            continue;
        const int row = k + 1;
        for (int column = 1; column <= kv8LastColumn; ++column) {
            const QString name = xlsx_patch::cellName(row, column);
            if (covered.contains(name) || taken.contains(name))
                continue;
            const CellInfo info = sheet.cell(row, column);
            if (info.formula || holdsHeadingText(info))
                continue;
            const QString label = _labelFor(sheet, row, column);
            if (label.isEmpty())
                continue;
            taken.insert(name);
            inputs.append({name, label, kv8SectionFor(row), false});
        }
    }
    return inputs;
}

// ------------------------------------------------------------------ writing

ReportCellValue Ct12Kv8Service::_numericOrTextCell(const QString& value)
{
    // Decides how a typed value is stored: "12" as an integer, "1,5" and "1.5" as the real number
    // 1.5, and the rest as text.
    ReportCellValue cell;
    if (value.contains(QLatin1Char('.')) || value.contains(QLatin1Char(','))) {
        // With one kind of decimal mark left, a value with two marks such as "1.234,5" becomes
        // "1.234.5", fails to parse and is stored as text.
        QString decimal = value;
        decimal.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double real = decimal.toDouble(&ok);
        if (ok && std::isfinite(real)) {
            cell.kind = ReportCellValue::Kind::Real;
            cell.real = real;
            return cell;
        }
    } else {
        bool ok = false;
        // A value without dot or comma must be a whole decimal number that fits 64 bits. "007" is
        // stored as 7, while "1e5" or a longer run of digits than fits stays text.
        const qint64 integer = value.trimmed().toLongLong(&ok, 10);
        if (ok) {
            cell.kind = ReportCellValue::Kind::Integer;
            cell.integer = integer;
            return cell;
        }
    }
    // The text is kept as given, not the copy with its commas replaced. The kind is left at its
    // default.
    cell.text = value;
    return cell;
}

void Ct12Kv8Service::_writeCt12(XlsxWorkbook& workbook, const ReportValues& values,
                                const QString& period)
{
    // The inputs are listed before the first write, because the scan judges cells by their
    // content: a text written into a cell would make it look like a heading. Values under keys
    // that are not found as inputs are ignored.
    const QList<Ct12InputCell> inputs = _discoverCt12Inputs(workbook);
    XlsxSheet& sheet = workbook.sheet(ct12SheetName);
    for (const Ct12InputCell& input : inputs) {
        // The name was built by cellName during discovery, so it parses and can be dereferenced
        // without a test.
        const auto [row, column] = *xlsx_patch::parseCellName(input.cell);
        const QString value = values.value(input.cell).trimmed();
        // A blank value puts 0 into an empty cell but leaves a preset figure of the template
        // alone.
        if (!value.isEmpty())
            setCellValue(sheet, row, column, _numericOrTextCell(value));
        else if (sheet.cell(row, column).kind == CellKind::Empty)
            sheet.setInteger(row, column, 0);
    }
    // Row 6, column 1 is A6, whose whole text is replaced. Without a period the template's own
    // text stays.
    if (!period.isEmpty())
        sheet.setText(6, 1, QStringLiteral("Báo cáo: ") + period);
}

void Ct12Kv8Service::_writeKv8(XlsxWorkbook& workbook, const ReportValues& values)
{
    // Listing the inputs first matters even more here: three whole numbers written into one row
    // would make it look like a numbering row and turn the row below into inputs.
    const QList<Ct12InputCell> inputs = _discoverKv8Inputs(workbook);
    XlsxSheet& sheet = workbook.sheet(kv8SheetName);
    for (const Ct12InputCell& input : inputs) {
        const QString value = values.value(input.cell).trimmed();
        // Unlike on CT12, a blank value writes no 0: the cell stays as it is in the template.
        if (value.isEmpty())
            continue;
        const auto [row, column] = *xlsx_patch::parseCellName(input.cell);
        setCellValue(sheet, row, column, _numericOrTextCell(value));
    }
}

// Uses nothing but its arguments, which is what lets it run off the caller's thread. CT12 is
// filled for a KV8 report too, since both sheets are in the one workbook; without kv8 values the
// KV8 sheet stays as the template has it.
QByteArray Ct12Kv8Service::fillReport(const QByteArray& preparedTemplate, const ReportValues& ct12,
                                      const QString& ct12Period,
                                      const std::optional<ReportValues>& kv8)
{
    XlsxWorkbook workbook = XlsxWorkbook::open(preparedTemplate);
    _writeCt12(workbook, ct12, ct12Period);
    if (kv8)
        _writeKv8(workbook, *kv8);
    QByteArray bytes;
    // A packing error and an empty result are reported with the same message, so the caller does
    // not receive an empty file as a report.
    try {
        bytes = workbook.save();
    } catch (const ZipError&) {
        throw VelmoraError(writerFailedText);
    }
    if (bytes.isEmpty())
        throw VelmoraError(writerFailedText);
    return bytes;
}

// ------------------------------------------------------------------ figures and state

ReportValues Ct12Kv8Service::computeCt12AutoValues(const QList<Row>& residents, const QDate& today)
{
    const QString household = QStringLiteral("Số hồ sơ cư trú");
    const QString gender = QStringLiteral("Giới tính");
    const QString birth = QStringLiteral("Ngày sinh");
    // A set counts a household once however many of its members are listed. Residents with the
    // numbers "A1", "A1 " and "" make one household but three people.
    QSet<QString> households;
    int women = 0;
    int fourteenOrMore = 0;
    for (const Row& resident : residents) {
        const QString id = resident.text(household).trimmed();
        if (!id.isEmpty())
            households.insert(id);
        if (ResidentStats::isWoman(resident.text(gender)))
            ++women;
        // A birth date that is missing or cannot be read leaves the person out of E14, though C14
        // still counts them.
        const std::optional<QDate> born = dmy_date::parseDmy(resident.text(birth));
        if (born && dmy_date::ageOn(*born, today) >= 14)
            ++fourteenOrMore;
    }
    return {{QStringLiteral("B14"), QString::number(households.size())},
            {QStringLiteral("C14"), QString::number(residents.size())},
            {QStringLiteral("D14"), QString::number(women)},
            {QStringLiteral("E14"), QString::number(fourteenOrMore)}};
}

// Builds the values a new report starts from. Nothing is stored, so calling it again with the same
// input does not shift the figures a second time.
ReportValues Ct12Kv8Service::applyCt12Defaults(const ReportValues& saved,
                                               const ReportValues& automatic)
{
    static const QRegularExpression coordinate(QStringLiteral("^([A-Z]+)([0-9]+)$"));
    ReportValues result = saved;
    for (auto it = automatic.cbegin(); it != automatic.cend(); ++it)
        result.insert(it.key(), it.value());
    // Reads from saved, not from result, so the previous period gets the figure that was submitted
    // and not the one just counted. With B14 saved as 100 and counted as 105, B14 becomes 105 and
    // B12 becomes 100. A previous-period value is kept if the row it is copied from has no saved
    // value in that column.
    for (const auto& [current, previous] : carryForwardRows) {
        for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
            const QRegularExpressionMatch match = coordinate.match(it.key());
            if (!match.hasMatch() || match.captured(2).toInt() != current)
                continue;
            result.insert(match.captured(1) + QString::number(previous), it.value());
        }
    }
    return result;
}

// A state without a "values" object gives an empty map, the same as a report not yet filled in.
ReportValues Ct12Kv8Service::valuesFromState(const QJsonObject& state)
{
    ReportValues values;
    const QJsonValue member = state.value(QStringLiteral("values"));
    if (!member.isObject())
        return values;
    const QJsonObject object = member.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        values.insert(it.key(), jsonValueText(it.value()));
    return values;
}

QByteArray Ct12Kv8Service::stateJson(const QString& period, const ReportValues& values,
                                     const QString& savedAt)
{
    // The text is put together by hand because QJsonObject sorts its members by name, which would
    // lose the sheet order.
    QByteArray json("{\"last_period\":");
    json += jsonString(period);
    json += ",\"values\":{";
    bool first = true;
    for (const QString& key : keysInSheetOrder(values)) {
        if (!first)
            json += ',';
        first = false;
        json += jsonString(key);
        json += ':';
        json += jsonString(values.value(key).trimmed());
    }
    json += "},\"saved_at\":";
    json += jsonString(savedAt);
    json += '}';
    return json;
}

// A file that is missing, unreadable, malformed or not a JSON object gives the empty state, so a
// first report starts blank instead of failing.
QJsonObject Ct12Kv8Service::readState(const QString& path)
{
    const QJsonObject empty{{QStringLiteral("last_period"), QString()},
                            {QStringLiteral("values"), QJsonObject()}};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return empty;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return empty;
    return document.object();
}

// ------------------------------------------------------------------ the service

Ct12Kv8Service::Ct12Kv8Service(QString supportDir, LocalDatabase& database, QString templatePath,
                               Clock clock)
    : supportDir_(std::move(supportDir)), database_(database),
      templatePath_(std::move(templatePath)),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
}

Ct12Kv8Service::Ct12Kv8Service(QString supportDir, LocalDatabase& database,
                               TemplateBytes templateBytes, Clock clock)
    : Ct12Kv8Service(std::move(supportDir), database, QString(), std::move(clock))
{
    // Empty bytes are not stored. loadTemplate then finds neither bytes nor a path and throws its
    // usual error, instead of handing out an empty template.
    if (!templateBytes.bytes.isEmpty())
        templateBytes_ = std::move(templateBytes.bytes);
}

QString Ct12Kv8Service::ct12StatePath() const
{
    return QDir(supportDir_).filePath(ct12StateFileName);
}

QString Ct12Kv8Service::kv8StatePath() const
{
    return QDir(supportDir_).filePath(kv8StateFileName);
}

QByteArray Ct12Kv8Service::loadTemplate()
{
    // Once loaded, the bytes are kept for the life of the service, so a later change to the file
    // is not seen. A failed load is not remembered, and the next call tries the file again.
    if (templateBytes_)
        return *templateBytes_;
    QFile file(templatePath_);
    QByteArray bytes;
    if (!templatePath_.isEmpty() && file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (bytes.isEmpty())
        throw IoError(QStringLiteral("Không tải được file mẫu báo cáo CT12/KV8 (%1).")
                          .arg(QFileInfo(templatePath_).fileName()));
    templateBytes_ = bytes;
    return bytes;
}

QByteArray Ct12Kv8Service::preparedBytes()
{
    if (!preparedBytes_)
        preparedBytes_ = _excelReadyBytes(loadTemplate());
    return *preparedBytes_;
}

void Ct12Kv8Service::ensureInputs()
{
    if (ct12Inputs_ && kv8Inputs_)
        return;
    XlsxWorkbook workbook = XlsxWorkbook::open(preparedBytes());
    // Both lists are complete before either is stored. If one scan throws, neither cache is set
    // and the next call starts over.
    QList<Ct12InputCell> ct12 = _discoverCt12Inputs(workbook);
    QList<Ct12InputCell> kv8 = _discoverKv8Inputs(workbook);
    ct12Inputs_ = std::move(ct12);
    kv8Inputs_ = std::move(kv8);
}

void Ct12Kv8Service::writeState(const QString& path, const QString& period,
                                const ReportValues& values)
{
    const QString failed = QStringLiteral("Không lưu được dữ liệu báo cáo vào %1.").arg(path);
    if (!makePrivateFolder(QFileInfo(path).absolutePath()))
        throw IoError(failed);
    const QString savedAt = clock_().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    // An empty result means the file was written; other text counts as failure.
    if (!writeFileAtomically(path, stateJson(period, values, savedAt)).isEmpty())
        throw IoError(failed);
}

ReportDefaults Ct12Kv8Service::defaultsFrom(const QString& path) const
{
    const QJsonObject state = readState(path);
    return {valuesFromState(state), jsonValueText(state.value(QStringLiteral("last_period"))),
            jsonValueText(state.value(QStringLiteral("saved_at")))};
}

QFuture<ReportValues> Ct12Kv8Service::autoValuesAsync()
{
    // A ward's 100 000 residents take most of a second to list: they are read through a
    // read-only connection of the pool's own and counted there, so the window keeps
    // drawing. The clock is read here, on the caller's thread.
    database_.database(); // the reader needs the file made and its tables created
    const QDate today = clock_().date();
    return listLiveRowsInBackground(database_.filePath(), QStringLiteral("nk_thuong_tru"))
        .then([today](const RecordListing& listing) {
            // The error has to be looked at before the rows are dereferenced. Throwing inside the
            // continuation passes it on through the returned future.
            if (!listing.error.isEmpty())
                throw VelmoraError(listing.error);
            return computeCt12AutoValues(*listing.rows, today);
        });
}

QFuture<ReportDefaults> Ct12Kv8Service::ct12DefaultsAsync()
{
    // The saved state is read now and copied into the continuation, which does not use this object
    // and so does not depend on it still existing.
    const ReportDefaults saved = defaultsFrom(ct12StatePath());
    return autoValuesAsync().then([saved](const ReportValues& automatic) {
        ReportDefaults defaults = saved;
        defaults.values = applyCt12Defaults(saved.values, automatic);
        return defaults;
    });
}

QFuture<QByteArray> Ct12Kv8Service::fillAsync(ReportValues ct12, QString ct12Period,
                                              std::optional<ReportValues> kv8)
{
    // preparedBytes() is evaluated while the lambda is being built, on the caller's thread, so the
    // pool gets a copy and does not touch the cache. A template that cannot be loaded therefore
    // throws here, before a task is started.
    return runPure<QByteArray>(
        [prepared = preparedBytes(), ct12 = std::move(ct12), period = std::move(ct12Period),
         kv8 = std::move(kv8)] { return fillReport(prepared, ct12, period, kv8); });
}

QFuture<QByteArray> Ct12Kv8Service::fillWithCt12Defaults(std::optional<ReportValues> kv8)
{
    // The template first: without it there is nothing to list the residents for.
    QByteArray prepared = preparedBytes();
    // The fill is chained to the count and not started as a pool task of its own. The period
    // printed on CT12 is the one last saved for CT12.
    return ct12DefaultsAsync().then(
        [prepared = std::move(prepared), kv8 = std::move(kv8)](const ReportDefaults& ct12) {
            return fillReport(prepared, ct12.values, ct12.lastPeriod, kv8);
        });
}

// A true answer means the template has content, not that it opens as a workbook. The load also
// fills the cache for later calls.
QFuture<bool> Ct12Kv8Service::hasTemplate()
{
    try {
        loadTemplate();
        return QtFuture::makeReadyFuture(true);
    } catch (const std::exception&) {
        return QtFuture::makeReadyFuture(false);
    }
}

// Gives the template as loaded, before its relationship targets are rewritten.
QFuture<QByteArray> Ct12Kv8Service::_templateBytes()
{
    return guardedStart<QByteArray>([&] { return QtFuture::makeReadyFuture(loadTemplate()); });
}

QFuture<QList<Ct12InputCell>> Ct12Kv8Service::ct12Inputs()
{
    return guardedStart<QList<Ct12InputCell>>([&] {
        // One scan fills the lists of both sheets, so a later kv8Inputs() call needs no second
        // pass.
        ensureInputs();
        return QtFuture::makeReadyFuture(*ct12Inputs_);
    });
}

QFuture<QList<Ct12InputCell>> Ct12Kv8Service::kv8Inputs()
{
    return guardedStart<QList<Ct12InputCell>>([&] {
        ensureInputs();
        return QtFuture::makeReadyFuture(*kv8Inputs_);
    });
}

QFuture<ReportValues> Ct12Kv8Service::ct12AutoValues()
{
    return guardedStart<ReportValues>([&] { return autoValuesAsync(); });
}

QFuture<ReportDefaults> Ct12Kv8Service::ct12Defaults()
{
    return guardedStart<ReportDefaults>([&] { return ct12DefaultsAsync(); });
}

QFuture<ReportDefaults> Ct12Kv8Service::kv8Defaults()
{
    return guardedStart<ReportDefaults>(
        [&] { return QtFuture::makeReadyFuture(defaultsFrom(kv8StatePath())); });
}

QFuture<QByteArray> Ct12Kv8Service::submitCt12(const QString& period, const ReportValues& values)
{
    // The lambda refers to the arguments by reference, so it has to run before this method
    // returns. What goes on to the pool is copied by fillAsync.
    return guardedStart<QByteArray>([&] {
        // The state goes first: the officer's figures are kept even if the workbook fails.
        writeState(ct12StatePath(), period, values);
        // The figures go in as submitted: neither the counted values nor the carried rows are
        // applied, unlike in the quick export.
        return fillAsync(values, period, std::nullopt);
    });
}

QFuture<QByteArray> Ct12Kv8Service::submitKv8(const QString& period, const ReportValues& values)
{
    return guardedStart<QByteArray>([&] {
        // The period given here goes into the KV8 state file; the workbook is filled with the
        // period saved for CT12.
        writeState(kv8StatePath(), period, values);
        return fillWithCt12Defaults(values);
    });
}

QFuture<QByteArray> Ct12Kv8Service::exportCt12Quick()
{
    // Works from the saved CT12 state and a fresh count, and saves nothing.
    return guardedStart<QByteArray>([&] { return fillWithCt12Defaults(std::nullopt); });
}

QFuture<QByteArray> Ct12Kv8Service::exportKv8Quick()
{
    // Without a saved KV8 state the map is empty but still passed on, so the KV8 sheet is
    // processed and left as in the template.
    return guardedStart<QByteArray>(
        [&] { return fillWithCt12Defaults(defaultsFrom(kv8StatePath()).values); });
}

} // namespace velmora
