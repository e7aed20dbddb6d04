// Workbook export and import at the scale of a large ward: 100 000 residents × 44 columns
// of Vietnamese text. Our writer and reader are timed here; the peers (openpyxl, SheetJS)
// read and write the very same rows and file from bench/peers/xlsx/run.sh. An upload one
// row past Excel's size is refused in bounded memory: `--oversized-sheet FILE` writes
// one, `--read-upload FILE` reads it as the import does (run it under /usr/bin/time -v).
#include "data/row.h"
#include "data/schema.h"
#include "services/excel/excel_io_service.h"
#include "services/excel/xlsx_reader.h"
#include "services/zip_archive.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <random>
#include <sys/resource.h>

using velmora::ExcelIoService;
using velmora::Row;
using velmora::RowHeader;

namespace
{

constexpr int rowCount = 100000;
const QString table = QStringLiteral("nk_thuong_tru");

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

template <typename T, std::size_t N> const T& pick(std::mt19937& rng, const T (&items)[N])
{
    return items[rng() % N];
}

QString digits(std::mt19937& rng, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text.append(QChar(u'0' + int(rng() % 10)));
    return text;
}

// Distinct, plausible residents: every data column filled with the kind of text an
// officer types there.
QList<Row> residents()
{
    static const char16_t* const family[] = {u"Nguyễn", u"Trần", u"Lê", u"Phạm", u"Hoàng", u"Huỳnh",
                                             u"Phan",   u"Vũ",   u"Võ", u"Đặng", u"Bùi"};
    static const char16_t* const middle[] = {u"Văn", u"Thị", u"Hữu", u"Đức", u"Minh", u"Ngọc"};
    static const char16_t* const given[] = {u"An",   u"Bình",   u"Cường", u"Dũng",
                                            u"Hà",   u"Hạnh",   u"Hương", u"Khánh",
                                            u"Linh", u"Phương", u"Thảo"};
    static const char16_t* const places[] = {
        u"Phường Bến Nghé, Thành phố Hồ Chí Minh", u"Xã Tân Phú, Tỉnh Đồng Nai",
        u"Phường Hòa Khánh Bắc, Thành phố Đà Nẵng", u"Xã Bình Mỹ, Tỉnh Nghệ An"};
    std::mt19937 rng(20240601);
    const QStringList columns = velmora::schema::allColumns(table);
    auto header = QSharedPointer<const RowHeader>::create(columns);
    QList<Row> rows;
    rows.reserve(rowCount);
    for (int i = 0; i < rowCount; ++i) {
        QVariantList values;
        values.reserve(columns.size());
        for (const QString& column : columns) {
            const QString c = column.toLower();
            QString v;
            if (c.contains(u"họ tên"))
                v = QString::fromUtf16(pick(rng, family)) + u' ' +
                    QString::fromUtf16(pick(rng, middle)) + u' ' +
                    QString::fromUtf16(pick(rng, given));
            else if (c.contains(u"ngày sinh"))
                v = QDate(1940, 1, 1).addDays(rng() % 30000).toString(QStringLiteral("dd/MM/yyyy"));
            else if (c.contains(u"căn cước") || c.contains(u"cmnd") || c == u"_id")
                v = digits(rng, 12);
            else if (c.contains(u"giới tính"))
                v = rng() % 2 ? QStringLiteral("Nam") : QStringLiteral("Nữ");
            else if (c.contains(u"địa chỉ") || c.contains(u"nơi") || c.contains(u"quê"))
                v = QStringLiteral("%1/%2 Đường Lê Lợi, Khu phố %3, %4")
                        .arg(rng() % 480 + 1)
                        .arg(rng() % 30 + 1)
                        .arg(rng() % 9 + 1)
                        .arg(QString::fromUtf16(pick(rng, places)));
            else if (c.contains(u"quốc tịch"))
                v = QStringLiteral("Việt Nam");
            else if (c == u"is_synced" || c == u"is_deleted")
                v = QStringLiteral("0");
            else
                v = QStringLiteral("Ghi chú %1 — %2").arg(digits(rng, 5), column);
            values.append(v);
        }
        rows.append(Row(header, values));
    }
    return rows;
}

const QList<Row>& sharedRows()
{
    static const QList<Row> rows = residents();
    return rows;
}

// The workbook to read: the file named by VELMORA_BENCH_XLSX (the one the peers read
// too), else our own export of the rows.
QByteArray sharedWorkbook()
{
    const QString path = qEnvironmentVariable("VELMORA_BENCH_XLSX");
    if (!path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            return file.readAll();
    }
    static const QByteArray bytes = ExcelIoService::_buildXlsx(
        QStringLiteral("Thường trú"), ExcelIoService::excelHeaders(table), sharedRows());
    return bytes;
}

void BM_Export(benchmark::State& state)
{
    const QList<Row>& rows = sharedRows();
    const QStringList headers = ExcelIoService::excelHeaders(table);
    const double before = residentMegabytes();
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray bytes =
            ExcelIoService::_buildXlsx(QStringLiteral("Thường trú"), headers, rows);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.counters["data_MB"] = before;
    state.counters["peak_MB"] = peakMegabytes();
    state.counters["over_data_MB"] = peakMegabytes() - before;
    state.counters["file_MB"] = double(size) / 1e6;
}

void BM_Read(benchmark::State& state)
{
    const QByteArray bytes = sharedWorkbook();
    const double before = residentMegabytes();
    qsizetype count = 0;
    for (auto _ : state) {
        const auto rows = ExcelIoService::parseUploadedXlsx(bytes);
        count = rows.size();
        benchmark::DoNotOptimize(rows.constData());
    }
    state.counters["rows"] = double(count);
    state.counters["before_MB"] = before;
    state.counters["peak_MB"] = peakMegabytes();
}

// A workbook whose sheet XML holds about megabytes MB: rows of shared strings, inline
// Vietnamese texts and numbers, the mix a spreadsheet program writes.
QByteArray sheetOfMegabytes(int megabytes, qsizetype& sheetBytes)
{
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    QByteArray strings = "<sst xmlns=\"" + main + "\">";
    for (int i = 0; i < 1000; ++i)
        strings += "<si><t>Khu phố " + QByteArray::number(i) + "</t></si>";
    strings += "</sst>";
    QByteArray sheet = "<worksheet xmlns=\"" + main + "\"><sheetData>";
    for (int r = 1; sheet.size() < qsizetype(megabytes) * 1024 * 1024; ++r) {
        const QByteArray n = QByteArray::number(r);
        sheet += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" +
                 QByteArray::number(r % 1000) + "</v></c>";
        for (const char* column : {"B", "C", "D", "E", "F", "G"})
            sheet += QByteArray("<c r=\"") + column + n +
                     "\" t=\"inlineStr\"><is><t>Nguyễn Thị Hạnh " + n + "</t></is></c>";
        sheet += "<c r=\"H" + n + "\"><v>" + n + ".5</v></c><c r=\"I" + n + "\"><v>" + n +
                 "</v></c></row>";
    }
    sheet += "</sheetData></worksheet>";
    sheetBytes = sheet.size();
    velmora::ZipArchive zip;
    zip.set(QStringLiteral("_rels/.rels"),
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
            "relationships\"><Relationship Id=\"rId1\" Type=\"" +
                rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    zip.set(QStringLiteral("xl/workbook.xml"),
            "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    zip.set(QStringLiteral("xl/_rels/workbook.xml.rels"),
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
            "relationships\"><Relationship Id=\"rId1\" Type=\"" +
                rel +
                "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
                "Type=\"" +
                rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>");
    zip.set(QStringLiteral("xl/sharedStrings.xml"), strings);
    zip.set(QStringLiteral("xl/worksheets/sheet1.xml"), sheet);
    return zip.write();
}

// Reading must cost in proportion to the sheet: MB_per_s stays flat from 1 to 20 MB of
// sheet XML (run side by side, the ratio of the times is what counts on a busy machine).
void BM_ReadSheetXml(benchmark::State& state)
{
    qsizetype sheetBytes = 0;
    const QByteArray bytes = sheetOfMegabytes(int(state.range(0)), sheetBytes);
    qsizetype count = 0;
    for (auto _ : state) {
        const auto rows = velmora::xlsx::parseUploadedXlsx(bytes);
        count = rows.size();
        benchmark::DoNotOptimize(rows.constData());
    }
    state.counters["rows"] = double(count);
    state.counters["sheet_MB"] = double(sheetBytes) / (1024.0 * 1024.0);
    state.counters["MB_per_s"] = benchmark::Counter(double(sheetBytes) / (1024.0 * 1024.0),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

// Listing the sheets of the workbook read by BM_Read: the sheets and the shared strings
// are not read for it.
void BM_SheetNames(benchmark::State& state)
{
    const QByteArray bytes = sharedWorkbook();
    for (auto _ : state)
        benchmark::DoNotOptimize(velmora::xlsx::sheetNames(bytes));
    state.counters["peak_MB"] = peakMegabytes();
}

BENCHMARK(BM_ReadSheetXml)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SheetNames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Export)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Read)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// --dump DIR writes the rows (rows.tsv: header line then one line per row, tabs
// between cells; the generated texts hold no tab or newline) and our workbook
// (ours.xlsx) for the peers.
int dump(const QString& folder)
{
    QDir().mkpath(folder);
    QFile tsv(QDir(folder).filePath(QStringLiteral("rows.tsv")));
    if (!tsv.open(QIODevice::WriteOnly))
        return 1;
    const QStringList headers = ExcelIoService::excelHeaders(table);
    tsv.write(headers.join(u'\t').toUtf8() + '\n');
    for (const Row& row : sharedRows()) {
        QStringList cells;
        for (const QString& header : headers)
            cells.append(row.text(header));
        tsv.write(cells.join(u'\t').toUtf8() + '\n');
    }
    QFile xlsx(QDir(folder).filePath(QStringLiteral("ours.xlsx")));
    if (!xlsx.open(QIODevice::WriteOnly))
        return 1;
    xlsx.write(sharedWorkbook());
    return 0;
}

// --oversized-sheet FILE writes a workbook whose one sheet holds 1 048 577 rows, one past
// Excel's last, of random texts and numbers (they deflate poorly, as real data does, so
// no ratio limit stops it): the reader must refuse it without holding its rows.
int writeOversizedSheet(const QString& path)
{
    std::mt19937 rng(20261218);
    QByteArray sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"http://"
                       "schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    sheet.reserve(140LL * 1024 * 1024);
    sheet += "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Mã</t></is></c><c r=\"B1\" "
             "t=\"inlineStr\"><is><t>Số</t></is></c></row>";
    for (qint64 r = 2; r <= 1048577; ++r) {
        const QByteArray n = QByteArray::number(r);
        sheet += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>" +
                 QByteArray::number(quint64(rng()) << 20 ^ rng(), 36) + "</t></is></c><c r=\"B" +
                 n + "\"><v>" + QByteArray::number(rng()) + "</v></c></row>";
    }
    sheet += "</sheetData></worksheet>";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    velmora::ZipArchive zip;
    zip.set(QStringLiteral("[Content_Types].xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas."
            "openxmlformats.org/package/2006/content-types\"/>");
    zip.set(QStringLiteral("_rels/.rels"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas."
            "openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" +
                rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    zip.set(QStringLiteral("xl/workbook.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"http://schemas."
            "openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" +
                rel +
                "\"><sheets><sheet name=\"Trang 1\" sheetId=\"1\" r:id=\"rId1\"/>"
                "</sheets></workbook>");
    zip.set(QStringLiteral("xl/_rels/workbook.xml.rels"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas."
            "openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" +
                rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>");
    zip.set(QStringLiteral("xl/worksheets/sheet1.xml"), sheet);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    const QByteArray bytes = zip.write();
    std::printf("sheet XML %.1f MB, file %.1f MB\n", double(sheet.size()) / 1e6,
                double(bytes.size()) / 1e6);
    return file.write(bytes) == bytes.size() ? 0 : 1;
}

// --read-upload FILE reads an upload as the table import does and prints the rows read
// or the refusal, with the process's peak RSS.
int readUpload(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = file.readAll();
    file.close();
    const double before = peakMegabytes();
    try {
        const velmora::UploadedSheet sheet = ExcelIoService::readUploadedSheet(bytes);
        std::printf("read %lld rows\n", qlonglong(sheet.rows.size()));
    } catch (const velmora::VelmoraError& error) {
        std::printf("refused: %s\n", qPrintable(error.message()));
    }
    std::printf("peak RSS %.0f MB (%.0f MB with the file read)\n", peakMegabytes(), before);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--dump") == 0)
        return dump(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--oversized-sheet") == 0)
        return writeOversizedSheet(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--read-upload") == 0)
        return readUpload(QString::fromLocal8Bit(argv[2]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
