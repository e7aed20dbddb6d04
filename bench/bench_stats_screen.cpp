// Opening the resident statistics on a ward's records (100 000 permanent residents,
// 20 000 temporary residents, 5 000 declarations): the time from the screen's request to
// the figures handed to it, and the worst lateness of a 16 ms UI-thread timer meanwhile
// (how long the window would stop drawing). The same figures counted straight on the
// calling thread are the reference measured side by side.
#include "app/demo_data.h"
#include "bench_support.h"
#include "data/local_database.h"
#include "platform/save_dialog.h"
#include "services/ct12_kv8_service.h"
#include "services/resident_stats.h"
#include "viewmodels/stats/ct12_kv8_view_model.h"
#include "viewmodels/stats/nhan_khau_stats_view_model.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace velmora;
using velmora::bench::FrameProbe;

namespace
{

constexpr DemoCounts wardCounts{100000, 20000, 5000, 0, 0, 0, 0};

// Opening the screen saves nothing.
class NoSaveDialog : public SaveDialog
{
public:
    std::optional<QString> chooseSavePath(const QString&, const QString&,
                                          const QByteArray&) override
    {
        return std::nullopt;
    }
};

struct Ward {
    Ward()
        : database(dir.filePath(QStringLiteral("velmora.db"))),
          reports(dir.path(), database, QStringLiteral(":/") + Ct12Kv8Service::templateAssetPath)
    {
        QElapsedTimer clock;
        clock.start();
        seedDemoData(database, wardCounts, 20240601);
        std::fprintf(stderr, "seeded %d + %d + %d records in %.1f s\n", wardCounts.residents,
                     wardCounts.temporary, wardCounts.declared, clock.nsecsElapsed() / 1e9);
    }
    QTemporaryDir dir;
    LocalDatabase database;
    Ct12Kv8Service reports;
    NoSaveDialog dialog;
};

Ward& ward()
{
    static Ward ward;
    return ward;
}

void BM_OpenStatsScreen(benchmark::State& state)
{
    Ward& w = ward();
    double worstLateMs = 0;
    int residents = 0;
    bool templateAvailable = false;
    double cpuSeconds = 0;
    for (auto _ : state) {
        NhanKhauStatsViewModel vm(w.database, w.reports, w.dialog);
        // The UI thread sleeps in its event loop as the application's would.
        QEventLoop loop;
        QObject::connect(&vm, &NhanKhauStatsViewModel::loaded, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        FrameProbe probe;
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = bench::processCpuSeconds();
        vm.refresh();
        loop.exec();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        cpuSeconds += bench::processCpuSeconds() - cpuBefore;
        if (vm.isLoading() || !vm.loadError().isEmpty()) {
            state.SkipWithError("the figures did not arrive");
            return;
        }
        worstLateMs = std::max(worstLateMs, probe.worstLateNs / 1e6);
        residents = vm.statistics().residents;
        templateAvailable = vm.templateAvailable();
    }
    if (residents != wardCounts.residents)
        state.SkipWithError("not every resident was counted");
    state.counters["worst_timer_delay_ms"] = worstLateMs;
    state.counters["all_threads_cpu_ms"] = cpuSeconds * 1000 / double(state.iterations());
    state.counters["template"] = templateAvailable ? 1 : 0;
}

// The report screen on the same ward: its CT12 form starts from the four figures counted
// over every resident, so it too must not hold the window while they are read.
void BM_OpenReportScreen(benchmark::State& state)
{
    Ward& w = ward();
    double worstLateMs = 0;
    for (auto _ : state) {
        Ct12Kv8ViewModel vm(w.reports, w.dialog);
        QEventLoop loop;
        QObject::connect(&vm, &Ct12Kv8ViewModel::loaded, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        FrameProbe probe;
        QElapsedTimer clock;
        clock.start();
        vm.load();
        if (vm.isLoading())
            loop.exec();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        if (vm.isLoading() || !vm.loadError().isEmpty() ||
            vm.ct12()->value(vm.ct12()->rowOf(QStringLiteral("C14"))) !=
                QString::number(wardCounts.residents)) {
            state.SkipWithError("the forms did not load");
            return;
        }
        worstLateMs = std::max(worstLateMs, probe.worstLateNs / 1e6);
    }
    state.counters["worst_timer_delay_ms"] = worstLateMs;
}

// The same three tables listed and counted on the calling thread, all columns read
// through the store's own connection: what the screen would cost done in place.
void BM_CountOnTheCallingThread(benchmark::State& state)
{
    Ward& w = ward();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const ResidentStatistics stats = ResidentStats::load(w.database, QDate::currentDate());
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        benchmark::DoNotOptimize(stats.residents);
    }
}

// The counting alone, over the rows the screen lists (the listing is done once, outside
// the timing): what the figures cost once the registers are read.
void BM_CountListedRows(benchmark::State& state)
{
    Ward& w = ward();
    const ResidentStatistics reference = ResidentStats::load(w.database, QDate::currentDate());
    const QList<Row> permanent = w.database.listRows(QStringLiteral("nk_thuong_tru"));
    const QList<Row> temporary = w.database.listRows(QStringLiteral("nk_tam_tru"));
    const QList<Row> declarations = w.database.listRows(QStringLiteral("nk_khai_bao"));
    for (auto _ : state) {
        const ResidentStatistics stats =
            ResidentStats::compute(permanent, temporary, declarations, QDate::currentDate());
        benchmark::DoNotOptimize(stats.residents);
        if (stats.women != reference.women || stats.byAgeBand != reference.byAgeBand)
            state.SkipWithError("the counts differ from the reference");
    }
}

BENCHMARK(BM_CountListedRows)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CountOnTheCallingThread)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_OpenStatsScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenReportScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return velmora::bench::runWithQt(argc, argv);
}
