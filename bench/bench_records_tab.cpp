// Opening the resident tab on a ward's 100 000 residents: the time from the pane's
// request to the rows handed to the grid's RecordRows, the worst lateness of a 16 ms
// UI-thread timer meanwhile (how long the window would stop drawing), and the process's
// memory with the rows held.
#include "app/demo_data.h"
#include "bench_support.h"
#include "data/local_database.h"
#include "viewmodels/records/desktop_master_detail_pane_view_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

using namespace velmora;

namespace
{

constexpr int residentCount = 100000;

using velmora::bench::FrameProbe;

// "VmHWM" (peak) or "VmRSS" (now) of this process, in MiB.
double memoryMiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field)) + 1).trimmed().split(' ').first().toDouble() /
                   1024.0;
    }
    return -1;
}

struct Ward {
    Ward() : database(dir.filePath(QStringLiteral("velmora.db")))
    {
        QElapsedTimer clock;
        clock.start();
        seedDemoData(database, {residentCount, 0, 0, 0, 0, 0, 0}, 20240601);
        std::fprintf(stderr, "seeded %d residents in %.1f s\n", residentCount,
                     clock.nsecsElapsed() / 1e9);
    }
    QTemporaryDir dir;
    LocalDatabase database;
};

Ward& ward()
{
    static Ward ward;
    return ward;
}

void BM_OpenResidentTab(benchmark::State& state)
{
    Ward& w = ward();
    // Panes of earlier iterations are kept, as tabs opened one after another would hold
    // their rows until dropped: the memory figure is that of the last one.
    std::unique_ptr<DesktopMasterDetailPaneViewModel> pane;
    double worstLateMs = 0;
    for (auto _ : state) {
        pane.reset();
        pane = std::make_unique<DesktopMasterDetailPaneViewModel>(&w.database);
        // The UI thread sleeps in its event loop as the application's would, leaving the
        // cores to the listing.
        QEventLoop loop;
        bool listed = false;
        QObject::connect(pane.get(), &DesktopMasterDetailPaneViewModel::reloaded, &loop,
                         [&listed, &loop] {
                             listed = true;
                             loop.quit();
                         });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        FrameProbe probe;
        QElapsedTimer clock;
        clock.start();
        pane->setTable(QStringLiteral("nk_thuong_tru"));
        loop.exec();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        if (!listed || pane->rows()->count() != residentCount) {
            state.SkipWithError("the listing did not arrive whole");
            return;
        }
        worstLateMs = std::max(worstLateMs, probe.worstLateNs / 1e6);
    }
    state.counters["worst_timer_delay_ms"] = worstLateMs;
    state.counters["rss_MiB"] = memoryMiB("VmRSS:");
    state.counters["peak_rss_MiB"] = memoryMiB("VmHWM:");
}
// The same rows listed straight on the calling thread, as the store's own listRows does:
// the reference the pane's figure is compared with in the same run.
void BM_ListRowsOnTheCallingThread(benchmark::State& state)
{
    Ward& w = ward();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const QList<Row> rows = w.database.listRows(QStringLiteral("nk_thuong_tru"));
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        if (rows.size() != residentCount) {
            state.SkipWithError("the listing was not whole");
            return;
        }
    }
}
BENCHMARK(BM_ListRowsOnTheCallingThread)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK(BM_OpenResidentTab)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return velmora::bench::runWithQt(argc, argv);
}
