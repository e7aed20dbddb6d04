// The record grid on a whole ward: 100 000 permanent residents with realistic Vietnamese
// values in every column a resident record usually fills. Each figure is one user action
// as the grid sees it: a keystroke of the search, a header click, a filter choice, a page
// change, the filter panel's values, and preparing a fresh listing.
#include "bench_support.h"
#include "data/schema.h"
#include "viewmodels/records/desktop_data_table_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QUuid>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>

using namespace velmora;

namespace
{

constexpr int residentCount = 100000;
const QString table = QStringLiteral("nk_thuong_tru");

// N is deduced from the array, so an index from 0 to N - 1 always fits. A value listed more than
// once is drawn more often: "Kinh" fills five of nine places in danToc, about 56% of residents.
template <typename T, size_t N> const T& pick(QRandomGenerator& random, const T (&items)[N])
{
    return items[random.bounded(int(N))];
}

RecordRows::List makeResidents(int count)
{
    static const char* hos[] = {"Nguyễn", "Trần", "Lê",  "Phạm", "Hoàng", "Huỳnh", "Phan",  "Vũ",
                                "Võ",     "Đặng", "Bùi", "Đỗ",   "Hồ",    "Ngô",   "Dương", "Lý"};
    static const char* demNam[] = {"Văn", "Hữu", "Đức", "Minh", "Quốc", "Thành", "Công", "Xuân"};
    static const char* demNu[] = {"Thị", "Ngọc", "Thu", "Thanh", "Kim", "Mỹ", "Bích", "Hồng"};
    static const char* tenNam[] = {"An",  "Bình", "Cường", "Dũng", "Hải", "Hùng",  "Khoa", "Long",
                                   "Nam", "Phúc", "Quang", "Sơn",  "Tâm", "Thắng", "Tuấn", "Việt"};
    static const char* tenNu[] = {"Anh", "Chi",  "Dung", "Giang", "Hà",    "Hạnh", "Hoa",  "Hương",
                                  "Lan", "Linh", "Mai",  "Ngân",  "Nhung", "Oanh", "Thảo", "Yến"};
    static const char* duong[] = {
        "Lê Lợi",          "Trần Hưng Đạo", "Nguyễn Trãi",         "Hai Bà Trưng", "Lý Thường Kiệt",
        "Phan Đình Phùng", "Điện Biên Phủ", "Cách Mạng Tháng Tám", "Võ Thị Sáu",   "Nguyễn Văn Cừ"};
    static const char* tinh[] = {"Hà Nội",   "TP. Hồ Chí Minh", "Nghệ An",   "Thanh Hoá",
                                 "Nam Định", "Thái Bình",       "Quảng Nam", "Bình Định",
                                 "Đồng Nai", "Cần Thơ"};
    static const char* xa[] = {"Phường Bến Thành", "Xã Tân Phú",         "Phường 7",
                               "Xã Hoà Bình",      "Phường Quang Trung", "Xã Yên Lạc",
                               "Thị trấn Đông Anh"};
    static const char* danToc[] = {"Kinh", "Kinh", "Kinh",  "Kinh", "Kinh",
                                   "Hoa",  "Tày",  "Khmer", "Mường"};
    static const char* tonGiao[] = {"Không",     "Không",   "Không",   "Phật giáo",
                                    "Công giáo", "Cao Đài", "Tin Lành"};
    static const char* quanHe[] = {"Chủ hộ", "Vợ", "Chồng", "Con", "Con", "Cháu", "Mẹ", "Bố"};
    static const char* dien[] = {"KT1", "KT2", "KT3", "KT4"};
    static const char* trangThai[] = {"Đang cư trú", "Đang cư trú", "Đang cư trú", "Tạm vắng",
                                      "Đã chuyển đi"};
    static const char* honNhan[] = {"Chưa kết hôn", "Đã kết hôn", "Ly hôn", "Goá"};
    static const char* nhomMau[] = {"O", "A", "B", "AB", ""};

    const QStringList columns = schema::allColumns(table);
    // One header object is shared by all rows, so the column names are not built again for each
    // resident.
    const auto header = QSharedPointer<const RowHeader>::create(columns);
    // Gives -1 for a name the schema does not have, which is no valid index into v: each name used
    // below must be spelled exactly as in schema::allColumns.
    const auto at = [&](const char* name) { return int(columns.indexOf(QString::fromUtf8(name))); };
    // The fixed seed repeats the same drawn values from run to run, which keeps figures
    // comparable; only the UUIDs in column 0 differ.
    QRandomGenerator random(20240501);
    auto rows = std::make_shared<QList<Row>>();
    rows->reserve(count);
    for (int i = 0; i < count; ++i) {
        // Columns that no line below sets keep an empty QString rather than an invalid QVariant.
        QVariantList v(columns.size(), QString());
        // One draw decides the middle name list, the given name list and the gender cell, so the
        // three agree.
        const bool nam = random.bounded(2) == 0;
        const QString ho = QString::fromUtf8(pick(random, hos));
        const QString name =
            ho + ' ' + QString::fromUtf8(nam ? pick(random, demNam) : pick(random, demNu)) + ' ' +
            QString::fromUtf8(nam ? pick(random, tenNam) : pick(random, tenNu));
        // Drawn once for both the address and the "Khu phố" column. With 12 equally likely values,
        // the filter on "Khu phố 7" keeps about 8 300 of the 100 000 rows.
        const int khuPho = 1 + random.bounded(12);
        const QString address = QStringLiteral("%1 %2, Khu phố %3, Phường An Khánh")
                                    .arg(1 + random.bounded(400))
                                    .arg(QString::fromUtf8(pick(random, duong)))
                                    .arg(khuPho);
        const QString que = QString::fromUtf8(pick(random, xa));
        const QString queTinh = QString::fromUtf8(pick(random, tinh));
        // The first five cells are written by position and the rest by name, so this relies on the
        // order in which schema::allColumns starts. Cells 3 and 4 are integers, not text.
        v[0] = QUuid::createUuid().toString(QUuid::WithoutBraces);
        v[1] = QStringLiteral("2024-%1-%2T08:30:00.000000Z")
                   .arg(1 + random.bounded(12), 2, 10, QLatin1Char('0'))
                   .arg(1 + random.bounded(28), 2, 10, QLatin1Char('0'));
        v[2] = v[1];
        v[3] = qlonglong(random.bounded(2));
        v[4] = qlonglong(0);
        v[at("Họ Tên")] = name;
        // Zero-padded to a fixed width, such as 05/09/1987. Days end at 28 so that every month is
        // valid, and years run from 1930 to 2023.
        v[at("Ngày sinh")] = QStringLiteral("%1/%2/%3")
                                 .arg(1 + random.bounded(28), 2, 10, QLatin1Char('0'))
                                 .arg(1 + random.bounded(12), 2, 10, QLatin1Char('0'))
                                 .arg(1930 + random.bounded(94));
        v[at("Giới tính")] = nam ? QStringLiteral("Nam") : QStringLiteral("Nữ");
        // The bound does not fit in 32 bits, hence the 64-bit draw. It is padded to 11 digits
        // behind a leading 0, 12 in all: 1234567 becomes 000001234567.
        v[at("Số Căn Cước/Số ĐDCN")] =
            QStringLiteral("0%1").arg(random.bounded(100000000000ll), 11, 10, QLatin1Char('0'));
        v[at("Nhóm máu")] = QString::fromUtf8(pick(random, nhomMau));
        v[at("Tình trạng hôn nhân")] = QString::fromUtf8(pick(random, honNhan));
        v[at("Dân tộc")] = QString::fromUtf8(pick(random, danToc));
        v[at("Tôn giáo")] = QString::fromUtf8(pick(random, tonGiao));
        v[at("Quốc tịch")] = QStringLiteral("Việt Nam");
        v[at("Nơi đăng ký khai sinh cấp xã")] = que;
        v[at("Nơi đăng ký khai sinh cấp tỉnh")] = queTinh;
        v[at("Nơi đăng ký khai sinh quốc gia")] = QStringLiteral("Việt Nam");
        v[at("Quê quán cấp xã")] = que;
        v[at("Quê quán cấp tỉnh")] = queTinh;
        v[at("Quê quán cấp quốc gia")] = QStringLiteral("Việt Nam");
        v[at("Địa chỉ thường trú")] = address;
        v[at("Nơi ở hiện tại")] = address;
        // The father takes the resident's surname, while the mother's is drawn separately.
        v[at("Họ tên Cha")] =
            ho + QStringLiteral(" Văn ") + QString::fromUtf8(pick(random, tenNam));
        v[at("Họ tên mẹ")] = QString::fromUtf8(pick(random, hos)) + QStringLiteral(" Thị ") +
                             QString::fromUtf8(pick(random, tenNu));
        v[at("Mối quan hệ với chủ hộ")] = QString::fromUtf8(pick(random, quanHe));
        v[at("Số hồ sơ cư trú")] =
            QStringLiteral("HS%1").arg(random.bounded(1000000), 6, 10, QLatin1Char('0'));
        v[at("Diện")] = QString::fromUtf8(pick(random, dien));
        v[at("Trạng thái Công dân")] = QString::fromUtf8(pick(random, trangThai));
        v[at("Khu phố")] = QStringLiteral("Khu phố %1").arg(khuPho);
        v[at("Số điện thoại")] =
            QStringLiteral("09%1").arg(random.bounded(100000000), 8, 10, QLatin1Char('0'));
        // One row in 50 on average, about 2 000 of the 100 000, carries the mark.
        if (random.bounded(50) == 0)
            v[at("Lập hồ sơ xoá")] = QStringLiteral("X");
        rows->append(Row(header, v));
    }
    return rows;
}

const RecordRows::List& residents()
{
    // Built on the first call and kept until exit, so every grid is handed the same listing and
    // the cost of generating it is paid once.
    static const RecordRows::List rows = makeResidents(residentCount);
    return rows;
}

// The present resident size, not the peak. "VmRSS:" is six characters, so mid(6) leaves the number
// and its unit: "VmRSS: 204800 kB" gives 204800. Returns 0 when the status cannot be read.
long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// A grid on a freshly handed listing, its prepared search text ready.
struct FreshGrid {
    FreshGrid()
    {
        model.setTable(table);
        model.setRows(&rows);
        reload();
    }
    // Hands over the shared listing again and returns only when the model is ready. Events are
    // processed while waiting, so that work finished on another thread can be delivered to this
    // one. preparedFor runs only once isReady() is true, and leaves no filter behind.
    void reload()
    {
        rows.setRows(table, residents());
        while (!model.isReady() || !preparedFor(model))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Readiness shows only once something needs the prepared text: ask for it.
    static bool preparedFor(DesktopDataTableModel& model)
    {
        // The filter is taken off first, so that choosing KT1 is a change of filter and calls for
        // the prepared text.
        model.setFilter(QStringLiteral("Diện"), QVariant());
        model.setFilter(QStringLiteral("Diện"), QStringLiteral("KT1"));
        // Read while the filter is still set; after clearAllFilters nothing would need the text
        // and the answer would say nothing about it.
        const bool ready = model.isReady();
        model.clearAllFilters();
        return ready;
    }
    // Declared before the model, which is given a pointer to it: the rows must outlive the model,
    // and members are destroyed in reverse order.
    RecordRows rows;
    DesktopDataTableModel model;
};

// Sorts its own copy, so the caller's samples keep their order. An even count gives the upper of
// the two middle values: 1, 2, 3, 4 gives 3. No samples give 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Counts the calling thread only; work on the pool does not show here. 2 s and 500 000 ns give
// 2000.5.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The machine is shared, so wall time includes waiting for a core; the UI thread's own
// CPU time is kept beside it.
std::vector<double> cpuTimes;

// Returns the wall time and, as a side effect, adds the CPU time to cpuTimes, where it stays until
// reportCpu. A wall time of 40 ms with 12 ms of CPU means the thread was off the processor for
// about 28 ms.
template <typename Action> double timeMs(Action&& action)
{
    QElapsedTimer timer;
    const double cpuStart = threadCpuMs();
    timer.start();
    action();
    const double wall = double(timer.nsecsElapsed()) / 1e6;
    cpuTimes.push_back(threadCpuMs() - cpuStart);
    return wall;
}

void reportCpu(benchmark::State& state, const char* prefix)
{
    // Without samples, max_element would return end(), which must not be dereferenced.
    if (cpuTimes.empty())
        return;
    state.counters[std::string(prefix) + "_cpu_median_ms"] = median(cpuTimes);
    state.counters[std::string(prefix) + "_cpu_worst_ms"] =
        *std::max_element(cpuTimes.begin(), cpuTimes.end());
    // The list is shared by the benchmarks, so it is emptied for the next one.
    cpuTimes.clear();
}

// Typing a 6-letter query one letter at a time, then deleting it letter by letter: every
// keystroke is one rebuild. Each round starts from a fresh listing (nothing remembered).
void BM_SearchKeystroke(benchmark::State& state)
{
    // Chosen for different numbers of hits: every generated address contains "Khu phố", "Nguyễn"
    // is one surname in 16 and also part of two street names, and "xzqwkj" occurs in no generated
    // value.
    static const QString queries[] = {QStringLiteral("nguyễn"), QStringLiteral("khu ph"),
                                      QStringLiteral("hương "), QStringLiteral("090123"),
                                      QStringLiteral("lê văn"), QStringLiteral("xzqwkj")};
    FreshGrid grid;
    std::vector<double> times;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        grid.reload();
        // Twelve iterations over six queries type each one twice.
        const QString query = queries[round++ % std::size(queries)];
        state.ResumeTiming();
        for (int length = 1; length <= query.size(); ++length)
            times.push_back(timeMs([&] { grid.model.setSearchText(query.left(length)); }));
        // Starts one letter short of the full query and ends with the empty search. Six letters
        // make 6 + 6 = 12 samples a round, 144 over the 12 rounds.
        for (int length = int(query.size()) - 1; length >= 0; --length)
            times.push_back(timeMs([&] { grid.model.setSearchText(query.left(length)); }));
    }
    state.counters["median_ms"] = median(times);
    state.counters["worst_ms"] = *std::max_element(times.begin(), times.end());
    reportCpu(state, "key");
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(12);

// A header click: the first on a column orders the listing, the second reverses it.
void BM_SortHeaderClick(benchmark::State& state)
{
    FreshGrid grid;
    cpuTimes.clear();
    std::vector<double> first;
    std::vector<double> second;
    for (auto _ : state) {
        state.PauseTiming();
        grid.reload();
        state.ResumeTiming();
        // The same call twice: the reload above makes the first click meet an unsorted fresh
        // listing, and the second finds the order the first left.
        first.push_back(timeMs([&] { grid.model.sortBy(0); }));
        second.push_back(timeMs([&] { grid.model.sortBy(0); }));
    }
    state.counters["first_click_ms"] = *std::max_element(first.begin(), first.end());
    state.counters["second_click_ms"] = *std::max_element(second.begin(), second.end());
    // Both kinds of click are pooled here: ten samples from five rounds, unlike the separate
    // wall-time counters above.
    reportCpu(state, "click");
}
BENCHMARK(BM_SortHeaderClick)->Unit(benchmark::kMillisecond)->Iterations(5);

// Choosing a filter value, then "Tất cả"; then stepping through pages of the listing.
void BM_FilterChoiceAndPage(benchmark::State& state)
{
    FreshGrid grid;
    // Sorted once before the loop, so the filter and page steps work on an ordered listing. The
    // grid is not reloaded between rounds, so later rounds may profit from what the model keeps.
    grid.model.sortBy(1);
    std::vector<double> filter;
    std::vector<double> page;
    for (auto _ : state) {
        filter.push_back(timeMs(
            [&] { grid.model.setFilter(QStringLiteral("Khu phố"), QStringLiteral("Khu phố 7")); }));
        filter.push_back(
            timeMs([&] { grid.model.setFilter(QStringLiteral("Khu phố"), QVariant()); }));
        page.push_back(timeMs([&] { grid.model.goToNextPage(); }));
        page.push_back(timeMs([&] { grid.model.goToLastPage(); }));
        // Back to the first page, so each round steps through the same pages.
        page.push_back(timeMs([&] { grid.model.goToFirstPage(); }));
    }
    state.counters["filter_worst_ms"] = *std::max_element(filter.begin(), filter.end());
    state.counters["page_worst_ms"] = *std::max_element(page.begin(), page.end());
    reportCpu(state, "filter_page");
}
BENCHMARK(BM_FilterChoiceAndPage)->Unit(benchmark::kMillisecond)->Iterations(20);

// What the filter panel reads when it opens.
void BM_FilterPanelValues(benchmark::State& state)
{
    FreshGrid grid;
    for (auto _ : state)
        benchmark::DoNotOptimize(grid.model.filterFields());
}
BENCHMARK(BM_FilterPanelValues)->Unit(benchmark::kMillisecond)->Iterations(20);

// A fresh listing: what the UI thread spends when it is handed over, the whole
// preparation on the worker, and the memory the prepared text takes.
void BM_PrepareListing(benchmark::State& state)
{
    // Generates the residents before anything is timed; otherwise the first hand-over below would
    // include building 100 000 rows.
    residents();
    RecordRows rows;
    DesktopDataTableModel model;
    model.setTable(table);
    model.setRows(&rows);
    std::vector<double> handOver;
    long before = 0;
    long after = 0;
    for (auto _ : state) {
        // An empty listing replaces the previous one, so each round measures a hand-over to an
        // empty grid, and the memory reading is taken without the old rows in the model.
        rows.setRows(table, std::make_shared<const QList<Row>>());
        QCoreApplication::processEvents();
        before = residentKb();
        handOver.push_back(timeMs([&] { rows.setRows(table, residents()); }));
        // A search needs the prepared text, so isReady() now tells when it is done. This wait is
        // outside timeMs and counts only towards the iteration's time.
        model.setSearchText(QStringLiteral("a"));
        while (!model.isReady())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        after = residentKb();
    }
    state.counters["ui_thread_ms"] = *std::max_element(handOver.begin(), handOver.end());
    reportCpu(state, "hand_over");
    // before and after are overwritten each round, so this is the last round's growth: 204800 to
    // 307200 KiB gives 100. Memory the allocator kept from earlier rounds can make it smaller.
    state.counters["prepared_MB"] = double(after - before) / 1024;
    state.counters["process_MB"] = double(after) / 1024;
}
BENCHMARK(BM_PrepareListing)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return velmora::bench::runWithQt(argc, argv);
}
