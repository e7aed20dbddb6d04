// The CT12/KV8 report with 10 000 residents in the database: listing the residents,
// computing the figures and filling both sheets of the template.
#include "bench_support.h"
#include "data/local_database.h"
#include "services/ct12_kv8_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace velmora;

namespace
{

// The template is looked up relative to this source file through __FILE__, so the binary needs the
// source tree in place.
QString assetPath()
{
    return QFileInfo(QStringLiteral(__FILE__))
        .absoluteDir()
        .filePath(QStringLiteral("../assets/nhan_khau/Mau - CT12 - KV8.xlsx"));
}

// Members initialise in this order: the database opens a file inside dir, and the service takes
// both. Destruction runs backwards, so the folder goes last.
struct Fixture {
    QTemporaryDir dir;
    LocalDatabase database{dir.filePath(QStringLiteral("velmora.db"))};
    Ct12Kv8Service service{dir.path(), database, assetPath()};

    explicit Fixture(int residents)
    {
        // Values follow from the index: i = 100 gives "Nam", born 17/5/1960, file HS-25. Days stay
        // within 1 to 28, valid in any month, and i / 4 puts four residents in each file.
        database.inTransaction([&] {
            for (int i = 0; i < residents; ++i)
                database.insertRow(
                    QStringLiteral("nk_thuong_tru"),
                    {{QStringLiteral("Họ Tên"), QStringLiteral("Nguyễn Văn %1").arg(i)},
                     {QStringLiteral("Giới tính"),
                      i % 2 ? QStringLiteral("Nữ") : QStringLiteral("Nam")},
                     {QStringLiteral("Ngày sinh"), QStringLiteral("%1/%2/%3")
                                                       .arg(1 + i % 28)
                                                       .arg(1 + i % 12)
                                                       .arg(1940 + i % 80)},
                     {QStringLiteral("Số hồ sơ cư trú"), QStringLiteral("HS-%1").arg(i / 4)}});
        });
        ReportValues kv8;
        for (const Ct12InputCell& input : service.kv8Inputs().result())
            kv8.insert(input.cell, QStringLiteral("3"));
        // Waited for, so the KV8 figures are submitted before CT12 follows for the same period and
        // before a benchmark reads them.
        service.submitKv8(QStringLiteral("05/2024"), kv8).waitForFinished();
        ReportValues ct12;
        for (const Ct12InputCell& input : service.ct12Inputs().result())
            ct12.insert(input.cell, QStringLiteral("12,5"));
        service.submitCt12(QStringLiteral("05/2024"), ct12).waitForFinished();
    }
};

Fixture& fixture()
{
    // Google Benchmark may call a function several times while it settles the iteration count; the
    // static keeps the 10 000 inserts to one run, ahead of the first timed loop.
    static Fixture instance(10000);
    return instance;
}

// Quick export of the KV8 report: both state files, the resident figures and both sheets.
void BM_ExportKv8Quick_10000Residents(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        QByteArray bytes = f.service.exportKv8Quick().result();
        benchmark::DoNotOptimize(bytes);
    }
}
// result() blocks this thread, and its CPU time would leave out work done on other threads, so
// wall time is used.
BENCHMARK(BM_ExportKv8Quick_10000Residents)->Unit(benchmark::kMillisecond)->UseRealTime();

// The resident figures alone (listing 10 000 rows and counting).
void BM_Ct12AutoValues_10000Residents(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        ReportValues values = f.service.ct12AutoValues().result();
        benchmark::DoNotOptimize(values);
    }
}
BENCHMARK(BM_Ct12AutoValues_10000Residents)->Unit(benchmark::kMillisecond)->UseRealTime();

// Filling alone, on the prepared template, without the database.
void BM_FillReport(benchmark::State& state)
{
    Fixture& f = fixture();
    // The template and both sets of figures are fetched before the loop, leaving only the
    // fillReport call inside an iteration.
    const QByteArray prepared =
        Ct12Kv8Service::_excelReadyBytes(f.service._templateBytes().result());
    const ReportDefaults ct12 = f.service.ct12Defaults().result();
    const ReportDefaults kv8 = f.service.kv8Defaults().result();
    for (auto _ : state) {
        QByteArray bytes =
            Ct12Kv8Service::fillReport(prepared, ct12.values, ct12.lastPeriod, kv8.values);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_FillReport)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return velmora::bench::runWithQt(argc, argv);
}
