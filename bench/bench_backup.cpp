// Backup and restore of a ward's data folder: 100 000 residents and 500 photos. Beside them,
// `cp` of the same bytes (the database file and the photo folder) in the same run, with and
// without the flush to disk that a backup ends with (a backup's target is twice `cp`), and the
// start-up check of the same database. Peak memory is measured per operation (the kernel's
// high-water mark is reset before each).
//   ./build/bench/bench_backup --benchmark_repetitions=3
#include "app/demo_data.h"
#include "bench_support.h"
#include "data/integrity.h"
#include "data/local_database.h"
#include "services/backup/backup_archive.h"
#include "services/backup/restore.h"
#include "viewmodels/backup/data_integrity.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <memory>

using namespace velmora;

namespace
{

constexpr int residentCount = 100000;
constexpr int photoCount = 500;
constexpr int photoBytes = 160 * 1024;

double peakMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// Starts a new high-water mark at the present resident size.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

qint64 treeBytes(const QString& folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// Deleting what an operation wrote is not part of it (a restore leaves 167 MiB behind).
void removeUntimed(benchmark::State& state, std::unique_ptr<QTemporaryDir>& folder)
{
    state.PauseTiming();
    folder.reset();
    state.ResumeTiming();
}

struct Ward {
    Ward()
    {
        {
            LocalDatabase database(dir.filePath(QStringLiteral("velmora.db")));
            seedDemoData(database, {residentCount, 0, 0, 0, 0, 0, 0}, 1);
        }
        const QString photos = dir.filePath(QStringLiteral("photos/nk_thuong_tru"));
        QDir().mkpath(photos);
        QByteArray photo(photoBytes, '\0');
        for (int i = 0; i < photoCount; ++i) {
            // Pictures do not compress: every one its own random bytes.
            for (qsizetype at = 0; at + 4 <= photo.size(); at += 4) {
                const quint32 word = QRandomGenerator::global()->generate();
                memcpy(photo.data() + at, &word, 4);
            }
            QFile file(QDir(photos).filePath(QStringLiteral("anh-%1.jpg").arg(i)));
            file.open(QIODevice::WriteOnly);
            file.write(photo);
        }
        bytes = treeBytes(dir.path());
    }
    QTemporaryDir dir;
    qint64 bytes = 0;
};

Ward& ward()
{
    static Ward* shared = new Ward;
    return *shared;
}

void BM_CpSameBytes(benchmark::State& state)
{
    Ward& w = ward();
    for (auto _ : state) {
        auto out = std::make_unique<QTemporaryDir>();
        const int code =
            QProcess::execute(QStringLiteral("cp"),
                              {QStringLiteral("-r"), w.dir.filePath(QStringLiteral("velmora.db")),
                               w.dir.filePath(QStringLiteral("photos")), out->path()});
        if (code != 0)
            state.SkipWithError("cp failed");
        removeUntimed(state, out);
    }
    state.counters["MiB"] = double(w.bytes) / (1 << 20);
}

// The same copy made as durable as the backup is (each file flushed to disk).
void BM_CpSameBytesThenSync(benchmark::State& state)
{
    Ward& w = ward();
    for (auto _ : state) {
        auto out = std::make_unique<QTemporaryDir>();
        const QString script =
            QStringLiteral("cp -r \"$1\" \"$2\" \"$3\" && find \"$3\" -type f -exec sync {} +");
        const int code = QProcess::execute(QStringLiteral("sh"),
                                           {QStringLiteral("-c"), script, QStringLiteral("sh"),
                                            w.dir.filePath(QStringLiteral("velmora.db")),
                                            w.dir.filePath(QStringLiteral("photos")), out->path()});
        if (code != 0)
            state.SkipWithError("cp or sync failed");
        removeUntimed(state, out);
    }
}

void BM_Backup(benchmark::State& state)
{
    Ward& w = ward();
    const bool encrypted = state.range(0) != 0;
    double peak = 0;
    for (auto _ : state) {
        auto out = std::make_unique<QTemporaryDir>();
        resetPeak();
        backup::writeBackup(w.dir.path(), out->filePath(QStringLiteral("b.vmbak")),
                            encrypted ? QStringLiteral("mật khẩu") : QString());
        peak = std::max(peak, peakMiB());
        removeUntimed(state, out);
    }
    state.counters["peak_rss_MiB"] = peak;
}

void BM_Restore(benchmark::State& state)
{
    Ward& w = ward();
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("b.vmbak"));
    backup::writeBackup(w.dir.path(), file, {});
    double peak = 0;
    for (auto _ : state) {
        auto fresh = std::make_unique<QTemporaryDir>();
        resetPeak();
        backup::stageRestore(fresh->path(), file, {});
        backup::applyPendingRestore(fresh->path());
        peak = std::max(peak, peakMiB());
        removeUntimed(state, fresh);
    }
    state.counters["peak_rss_MiB"] = peak;
}

// A chosen backup file is outside input: checking and staging one (with one photo of 1, 5 or
// 20 MiB, plain and password-protected) and refusing the same file cut in half must cost in
// proportion to its size.
void BM_StageRestoreBySize(benchmark::State& state)
{
    const qint64 mib = state.range(0);
    // With a password each check also derives the key once (a fixed cost).
    const QString password = state.range(1) ? QStringLiteral("mat-khau-thu") : QString();
    QTemporaryDir source;
    {
        LocalDatabase database(source.filePath(QStringLiteral("velmora.db")));
        seedDemoData(database, {10, 0, 0, 0, 0, 0, 0}, 1);
    }
    QDir().mkpath(source.filePath(QStringLiteral("photos/nk_thuong_tru")));
    QByteArray photo(mib << 20, '\0');
    for (qsizetype at = 0; at + 4 <= photo.size(); at += 4) {
        const quint32 word = QRandomGenerator::global()->generate();
        memcpy(photo.data() + at, &word, 4);
    }
    QFile file(source.filePath(QStringLiteral("photos/nk_thuong_tru/anh.jpg")));
    file.open(QIODevice::WriteOnly);
    file.write(photo);
    file.close();
    QTemporaryDir out;
    const QString whole = out.filePath(QStringLiteral("b.vmbak"));
    const QString cut = out.filePath(QStringLiteral("cut.vmbak"));
    backup::writeBackup(source.path(), whole, password);
    QFile::copy(whole, cut);
    QFile::resize(cut, QFileInfo(whole).size() / 2);
    bool refused = false;
    for (auto _ : state) {
        auto fresh = std::make_unique<QTemporaryDir>();
        backup::stageRestore(fresh->path(), whole, password);
        auto other = std::make_unique<QTemporaryDir>();
        try {
            backup::stageRestore(other->path(), cut, password);
        } catch (const backup::BackupError&) {
            refused = true;
        }
        removeUntimed(state, fresh);
        removeUntimed(state, other);
    }
    if (!refused)
        state.SkipWithError("the cut file was not refused");
}

void BM_StartupQuickCheck(benchmark::State& state)
{
    Ward& w = ward();
    const QString database = w.dir.filePath(QStringLiteral("velmora.db"));
    for (auto _ : state)
        if (!integrity::quickCheck(database).sound)
            state.SkipWithError("the check failed");
}

// The check as the application starts it: on the pool, the UI thread's 16 ms timer beside it.
void BM_StartupCheckUiDelay(benchmark::State& state)
{
    Ward& w = ward();
    const QString database = w.dir.filePath(QStringLiteral("velmora.db"));
    double worstMs = 0;
    for (auto _ : state) {
        velmora::bench::FrameProbe probe;
        QFuture<void> done = DataIntegrity::instance().check(database);
        while (!done.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        worstMs = std::max(worstMs, probe.worstLateNs / 1e6);
    }
    state.counters["worst_ui_delay_ms"] = worstMs;
    state.counters["damaged"] = DataIntegrity::instance().damaged() ? 1 : 0;
}

BENCHMARK(BM_CpSameBytes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CpSameBytesThenSync)->Unit(benchmark::kMillisecond)->Iterations(1);
// Process CPU time: the database copy and the hashing run on threads of their own.
BENCHMARK(BM_Backup)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();
BENCHMARK(BM_StageRestoreBySize)->ArgsProduct({{1, 5, 20}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupQuickCheck)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StartupCheckUiDelay)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return velmora::bench::runWithQt(argc, argv);
}
