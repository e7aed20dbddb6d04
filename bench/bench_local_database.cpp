#include "data/local_database.h"
#include "data/row.h"
#include "data/schema.h"
#include "data/sqlite.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>

using velmora::LocalDatabase;
using velmora::Row;

namespace {

const QString residents = QStringLiteral("nk_thuong_tru");

// ---------------------------------------------------------------- realistic rows

template <typename T, std::size_t N> const T& pick(std::mt19937& rng, const T (&items)[N])
{
    return items[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng)];
}

QString digits(std::mt19937& rng, int count, char first = 0)
{
    QString text;
    text.reserve(count);
    std::uniform_int_distribution<int> digit(0, 9);
    for (int i = 0; i < count; ++i)
        text.append(QChar(u'0' + (i == 0 && first ? first - '0' : digit(rng))));
    return text;
}

QString personName(std::mt19937& rng)
{
    static const char16_t* const family[] = {u"Nguyễn", u"Trần", u"Lê",  u"Phạm", u"Hoàng", u"Huỳnh",
                                             u"Phan",   u"Vũ",   u"Võ",  u"Đặng", u"Bùi",   u"Đỗ",
                                             u"Hồ",     u"Ngô",  u"Dương", u"Lý"};
    static const char16_t* const middle[] = {u"Văn",  u"Thị",  u"Hữu",   u"Đức",  u"Minh",
                                             u"Thanh", u"Ngọc", u"Quốc", u"Hoàng", u"Thu",
                                             u"Gia",  u"Bảo"};
    static const char16_t* const given[] = {u"An",    u"Bình",  u"Cường", u"Dũng",  u"Hà",    u"Hải",
                                            u"Hạnh",  u"Hoa",   u"Hùng",  u"Hương", u"Khánh", u"Lan",
                                            u"Linh",  u"Long",  u"Mai",   u"Nam",   u"Nga",   u"Phong",
                                            u"Phương", u"Quân", u"Sơn",   u"Tâm",   u"Thảo",  u"Trang",
                                            u"Tuấn",  u"Vy",    u"Yến",   u"Khoa"};
    return QString::fromUtf16(pick(rng, family)) + u' ' + QString::fromUtf16(pick(rng, middle)) +
           u' ' + QString::fromUtf16(pick(rng, given));
}

const char16_t* const wards[] = {u"Phường Bến Nghé", u"Phường Bến Thành", u"Phường 12",
                                 u"Phường Tân Định", u"Xã Tân Phú",       u"Xã Bình Mỹ",
                                 u"Phường Hòa Khánh Bắc", u"Phường Linh Trung"};
const char16_t* const provinces[] = {u"Thành phố Hồ Chí Minh", u"Thành phố Hà Nội",
                                     u"Thành phố Đà Nẵng",    u"Thành phố Cần Thơ",
                                     u"Tỉnh Bình Dương",      u"Tỉnh Đồng Nai",
                                     u"Tỉnh Nghệ An",         u"Tỉnh Thanh Hóa"};
const char16_t* const streets[] = {u"Lê Lợi", u"Nguyễn Huệ", u"Hai Bà Trưng", u"Trần Hưng Đạo",
                                   u"Điện Biên Phủ", u"Võ Văn Tần", u"Phạm Ngũ Lão"};

QString address(std::mt19937& rng)
{
    std::uniform_int_distribution<int> number(1, 480);
    std::uniform_int_distribution<int> quarter(1, 9);
    return QStringLiteral("%1/%2 Đường %3, Khu phố %4, %5, %6")
        .arg(number(rng))
        .arg(number(rng) % 30 + 1)
        .arg(QString::fromUtf16(pick(rng, streets)))
        .arg(quarter(rng))
        .arg(QString::fromUtf16(pick(rng, wards)), QString::fromUtf16(pick(rng, provinces)));
}

// A value of the kind an officer types into the named column. Columns are matched by
// what their label says, so the rows stay plausible if the table gains a column.
QVariant valueFor(const QString& column, std::mt19937& rng, const QDate& birth)
{
    const QString c = column.toLower();
    auto has = [&c](const char16_t* part) { return c.contains(QString::fromUtf16(part)); };
    if (has(u"quốc tịch") || has(u"quốc gia"))
        return QStringLiteral("Việt Nam");
    if (has(u"căn cước"))
        return digits(rng, 12, '0');
    if (has(u"cmnd"))
        return digits(rng, 9, '0' + 2);
    if (has(u"họ tên"))
        return personName(rng);
    if (has(u"ngày sinh"))
        return birth.toString(QStringLiteral("dd/MM/yyyy"));
    if (has(u"giới tính"))
        return rng() % 2 ? QStringLiteral("Nam") : QStringLiteral("Nữ");
    if (has(u"nhóm máu")) {
        static const char16_t* const groups[] = {u"A", u"B", u"AB", u"O"};
        return QString::fromUtf16(pick(rng, groups));
    }
    if (has(u"hôn nhân"))
        return rng() % 3 ? QStringLiteral("Đã kết hôn") : QStringLiteral("Chưa kết hôn");
    if (has(u"dân tộc")) {
        static const char16_t* const peoples[] = {u"Kinh", u"Kinh", u"Kinh", u"Hoa", u"Khmer", u"Tày"};
        return QString::fromUtf16(pick(rng, peoples));
    }
    if (has(u"tôn giáo")) {
        static const char16_t* const faiths[] = {u"Không", u"Không", u"Phật giáo", u"Công giáo",
                                                 u"Cao Đài"};
        return QString::fromUtf16(pick(rng, faiths));
    }
    if (has(u"cấp xã"))
        return QString::fromUtf16(pick(rng, wards));
    if (has(u"cấp tỉnh"))
        return QString::fromUtf16(pick(rng, provinces));
    if (has(u"địa chỉ") || has(u"nơi ở"))
        return address(rng);
    if (has(u"quan hệ")) {
        static const char16_t* const relations[] = {u"Chủ hộ", u"Vợ", u"Chồng", u"Con", u"Cháu",
                                                    u"Mẹ"};
        return QString::fromUtf16(pick(rng, relations));
    }
    if (has(u"hồ sơ cư trú"))
        return QStringLiteral("HS-%1-%2").arg(2010 + int(rng() % 15)).arg(digits(rng, 6));
    if (has(u"loại dữ liệu"))
        return QStringLiteral("Thường trú");
    if (has(u"trạng thái"))
        return rng() % 10 ? QStringLiteral("Đang cư trú") : QStringLiteral("Đi vắng");
    if (has(u"khu phố"))
        return QStringLiteral("Khu phố %1").arg(1 + int(rng() % 9));
    if (c == QStringLiteral("tuổi"))
        return QString::number(birth.daysTo(QDate(2024, 6, 1)) / 365);
    if (c == QStringLiteral("diện"))
        return rng() % 5 ? QStringLiteral("Bình thường") : QStringLiteral("Diện chính sách");
    if (has(u"xoá") || has(u"xóa"))
        return QStringLiteral("Không");
    if (has(u"điện thoại"))
        return QStringLiteral("09") + digits(rng, 8);
    return QStringLiteral("Ghi chú %1").arg(digits(rng, 4));
}

// A fixed pool of distinct residents with every data column filled; the benchmarks
// cycle through it so building rows never shows up in the timings.
const QList<QVariantMap>& residentPool()
{
    static const QList<QVariantMap> pool = [] {
        std::mt19937 rng(20240601);
        const QStringList& columns = velmora::schema::tableColumns(residents);
        std::uniform_int_distribution<int> day(0, 365 * 85);
        QList<QVariantMap> rows;
        rows.reserve(4096);
        for (int i = 0; i < 4096; ++i) {
            const QDate birth = QDate(1938, 1, 1).addDays(day(rng));
            QVariantMap row;
            for (const QString& column : columns)
                row.insert(column, valueFor(column, rng, birth));
            rows.append(row);
        }
        return rows;
    }();
    return pool;
}

const QVariantMap& resident(std::size_t i)
{
    const QList<QVariantMap>& pool = residentPool();
    return pool.at(qsizetype(i % std::size_t(pool.size())));
}

// ---------------------------------------------------------------- a database per run

// A fresh file in its own temporary folder, opened (so opening and table creation
// are not timed) and with the activity log's table already made by one insert.
struct ScratchDatabase {
    QTemporaryDir folder;
    std::unique_ptr<LocalDatabase> db;

    ScratchDatabase()
    {
        if (!folder.isValid())
            throw std::runtime_error("no temporary folder");
        db = std::make_unique<LocalDatabase>(folder.filePath(QStringLiteral("velmora.db")));
        db->database();
        db->insertRow(residents, resident(4095));
    }

    QStringList seed(int count)
    {
        QStringList ids;
        ids.reserve(count);
        db->inTransaction([&] {
            for (int i = 0; i < count; ++i)
                ids.append(db->insertRow(residents, resident(std::size_t(i))));
        });
        return ids;
    }
};

constexpr int batchSize = 1000;

// ---------------------------------------------------------------- inserts

// One resident saved from the form: the row and its activity-log entry, each
// statement committing on its own, as the application does outside imports.
void BM_InsertRow_Autocommit(benchmark::State& state)
{
    ScratchDatabase scratch;
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(scratch.db->insertRow(residents, resident(i++)));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InsertRow_Autocommit)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same rows a thousand to a transaction, as an import does: what the machine can
// do once the per-commit sync is shared.
void BM_InsertRow_InTransaction(benchmark::State& state)
{
    ScratchDatabase scratch;
    std::size_t i = 0;
    for (auto _ : state) {
        scratch.db->inTransaction([&] {
            for (int n = 0; n < batchSize; ++n)
                benchmark::DoNotOptimize(scratch.db->insertRow(residents, resident(i++)));
        });
    }
    state.SetItemsProcessed(state.iterations() * batchSize);
    state.counters["rows_per_commit"] = batchSize;
}
BENCHMARK(BM_InsertRow_InTransaction)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor for one autocommitted write: a single prepared INSERT of the same row
// without the activity log, i.e. one commit and one WAL sync per row.
void BM_SingleStatementCommit_Floor(benchmark::State& state)
{
    ScratchDatabase scratch;
    const QStringList columns = velmora::schema::allColumns(residents);
    QStringList quoted;
    for (const QString& column : columns)
        quoted.append(velmora::quoteIdentifier(column));
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(velmora::quoteIdentifier(residents), quoted.join(u", "),
                                 QStringList(columns.size(), QStringLiteral("?")).join(u", "));
    velmora::SqliteConnection& connection = scratch.db->database();
    std::size_t i = 0;
    for (auto _ : state) {
        const QVariantMap& row = resident(i);
        const QString now = LocalDatabase::nowIso();
        QVariantList bound{QStringLiteral("floor-%1").arg(i), now, now, 0, 0};
        for (qsizetype c = 5; c < columns.size(); ++c)
            bound.append(row.value(columns.at(c)));
        velmora::SqliteStatement insert = connection.prepare(sql);
        insert.bindAll(bound);
        insert.run();
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SingleStatementCommit_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------- updates

// One field corrected on an existing resident (a new phone number), autocommitted.
void BM_UpdateRow_Autocommit(benchmark::State& state)
{
    ScratchDatabase scratch;
    const QStringList ids = scratch.seed(batchSize);
    const QString column = QStringLiteral("Số điện thoại");
    std::size_t i = 0;
    for (auto _ : state) {
        scratch.db->updateRow(residents, ids.at(qsizetype(i % std::size_t(ids.size()))),
                              {{column, QStringLiteral("09%1").arg(10000000 + i % 90000000)}});
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateRow_Autocommit)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same one-column edits, a thousand to a transaction.
void BM_UpdateRow_InTransaction(benchmark::State& state)
{
    ScratchDatabase scratch;
    const QStringList ids = scratch.seed(batchSize);
    const QString column = QStringLiteral("Số điện thoại");
    std::size_t i = 0;
    for (auto _ : state) {
        scratch.db->inTransaction([&] {
            for (int n = 0; n < batchSize; ++n) {
                scratch.db->updateRow(residents, ids.at(qsizetype(i % std::size_t(ids.size()))),
                                      {{column, QStringLiteral("09%1").arg(10000000 + i % 90000000)}});
                ++i;
            }
        });
    }
    state.SetItemsProcessed(state.iterations() * batchSize);
    state.counters["rows_per_commit"] = batchSize;
}
BENCHMARK(BM_UpdateRow_InTransaction)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------- listing

// Resident memory of this process in bytes, as the kernel reports it.
double statusBytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() * 1024.0;
    }
    return 0;
}

// Restarts the kernel's peak-RSS mark at the current RSS, so the next VmHWM read is
// the peak of what ran in between. False when the kernel does not allow it.
bool resetPeakRss()
{
    std::FILE* file = std::fopen("/proc/self/clear_refs", "w");
    if (!file)
        return false;
    const bool ok = std::fputs("5", file) >= 0;
    return std::fclose(file) == 0 && ok;
}

constexpr int listedRows = 100000;
constexpr double mib = 1024.0 * 1024.0;

// The largest table a station keeps, built once for the whole run: 100 000 residents
// of 49 columns, written in one transaction through insertRow as an import would.
LocalDatabase& largeDatabase()
{
    static ScratchDatabase* scratch = [] {
        auto* made = new ScratchDatabase; // lives until the process ends
        // The constructor's warm-up row already counts as one.
        made->seed(listedRows - 1);
        return made;
    }();
    return *scratch->db;
}

void checkListing(benchmark::State& state, qsizetype rowCount, int columnCount)
{
    if (rowCount != listedRows || columnCount != 49)
        state.SkipWithError("listRows did not return every seeded row and column");
    state.SetItemsProcessed(state.iterations() * rowCount);
    state.counters["rows"] = double(rowCount);
    state.counters["columns"] = columnCount;
}

// The resident grid opening for the first time: every live row read into memory the
// allocator has to get from the kernel, as after start-up. Besides the time per call,
// reports in MiB the process's peak RSS, the peak growth during one call and the
// growth while its result is held.
void BM_ListRows_100k_Cold(benchmark::State& state)
{
    LocalDatabase& db = largeDatabase();
    double processPeak = statusBytes("VmHWM");
    double callPeakExtra = 0;
    double heldExtra = 0;
    qsizetype rowCount = 0;
    int columnCount = 0;
    QList<Row> rows;
    for (auto _ : state) {
        state.PauseTiming();
        // Free the last result and hand its pages back, so the baseline below is what
        // is live rather than what the allocator kept from the previous call.
        rows = QList<Row>();
        malloc_trim(0);
        processPeak = std::max(processPeak, statusBytes("VmHWM"));
        const bool peakReset = resetPeakRss();
        const double before = statusBytes("VmRSS");
        state.ResumeTiming();

        rows = db.listRows(residents);

        state.PauseTiming();
        const double after = statusBytes("VmRSS");
        const double peak = peakReset ? statusBytes("VmHWM") : after;
        processPeak = std::max(processPeak, peak);
        callPeakExtra = std::max(callPeakExtra, peak - before);
        heldExtra = std::max(heldExtra, after - before);
        rowCount = rows.size();
        columnCount = rows.isEmpty() ? 0 : rows.first().size();
        state.ResumeTiming();
    }
    checkListing(state, rowCount, columnCount);
    state.counters["peak_rss_MiB"] = processPeak / mib;
    state.counters["call_peak_extra_MiB"] = callPeakExtra / mib;
    state.counters["held_extra_MiB"] = heldExtra / mib;
    state.counters["held_bytes_per_row"] = rowCount ? heldExtra / double(rowCount) : 0;
}
BENCHMARK(BM_ListRows_100k_Cold)->Unit(benchmark::kMillisecond)->UseRealTime();

// The grid reloading after an edit: the previous listing is dropped first, and the
// allocator still holds its memory, so no page has to come from the kernel. The time
// to drop the previous listing is reported on its own (free_ms), untimed.
void BM_ListRows_100k_Warm(benchmark::State& state)
{
    LocalDatabase& db = largeDatabase();
    QList<Row> rows = db.listRows(residents);
    double freeSeconds = 0;
    qsizetype rowCount = 0;
    int columnCount = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto freeStart = std::chrono::steady_clock::now();
        rows = QList<Row>();
        freeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - freeStart)
                           .count();
        state.ResumeTiming();

        rows = db.listRows(residents);

        state.PauseTiming();
        rowCount = rows.size();
        columnCount = rows.isEmpty() ? 0 : rows.first().size();
        state.ResumeTiming();
    }
    checkListing(state, rowCount, columnCount);
    state.counters["free_ms"] = 1000.0 * freeSeconds / double(state.iterations());
    state.counters["peak_rss_MiB"] = statusBytes("VmHWM") / mib;
}
BENCHMARK(BM_ListRows_100k_Warm)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor under listRows: SQLite stepping through the same rows and handing out every
// cell's bytes, with nothing kept. What listRows adds on top is the cost of holding rows.
void BM_ListRows_100k_SqliteFloor(benchmark::State& state)
{
    LocalDatabase& db = largeDatabase();
    const QString sql = QStringLiteral("SELECT * FROM %1 WHERE is_deleted = 0 ORDER BY rowid")
                            .arg(velmora::quoteIdentifier(residents));
    qsizetype bytes = 0;
    for (auto _ : state) {
        velmora::SqliteStatement select = db.database().prepare(sql);
        const int count = select.columnCount();
        while (select.step()) {
            for (int i = 0; i < count; ++i) {
                if (select.columnType(i) == velmora::SqliteStatement::Text)
                    bytes += select.columnUtf8(i).size();
            }
        }
    }
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_ListRows_100k_SqliteFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Nothing measured here needs an event loop, but the library's Qt code may look
    // for an application object (names, paths), as it would in the app.
    QCoreApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
