#include "data/bien_ban_dt_config.h"
#include "data/bien_ban_template_repository.h"
#include "data/local_database.h"
#include "services/bien_ban_service.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace
{

using namespace velmora;

// The source tree holds the built-in templates; CMake compiles this file by its
// absolute path.
QString sourceDir()
{
    QString here = QString::fromUtf8(__FILE__);
    return here.left(here.lastIndexOf(QStringLiteral("/bench/")));
}

// Peak resident memory of the process so far, in KiB (VmHWM), or -1 when unknown.
double peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
    }
    return -1;
}

// Every field of the built-in list with a realistic Vietnamese value.
docx::OrderedValues officialValues()
{
    docx::OrderedValues values;
    for (const bien_ban_dt::DocSection& section : bien_ban_dt::builtinFieldList()) {
        for (const bien_ban_dt::DocField& field : section.fields) {
            if (!field.isSubHeading())
                values.append(
                    {field.key, field.value.isEmpty()
                                    ? QStringLiteral("Nguyễn Thị Thu Hường – %1").arg(field.key)
                                    : field.value});
        }
    }
    values.append({QStringLiteral("NoiDungViPham"),
                   QStringLiteral("Ngày 12/03/2024 có hành vi trộm cắp tài sản, bị Công an phường "
                                  "xử phạt vi phạm hành chính. ")
                       .repeated(8)});
    return values;
}

// Bulk generation as the record form asks for it: n documents (the two built-in
// templates in turn), each filled with the same values, packed into one ZIP with unique
// names. The store, the file read and the thread-pool hand-over are all included.
void BM_GenerateBulkZip(benchmark::State& state)
{
    QTemporaryDir dir;
    LocalDatabase database(dir.filePath(QStringLiteral("velmora.db")));
    BienBanTemplateRepository repository(database, dir.path());
    BienBanService service(database, repository, sourceDir());

    const QList<BienBanTemplateEntry> builtins = service.listAllTemplates();
    QList<BienBanTemplateEntry> entries;
    for (int i = 0; i < state.range(0); ++i)
        entries.append(builtins.at(i % builtins.size()));
    const docx::OrderedValues values = officialValues();

    qint64 zipBytes = 0;
    for (auto _ : state) {
        QByteArray zip = service.generateBulkZip(entries, values).result();
        zipBytes = zip.size();
        benchmark::DoNotOptimize(zip);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["zip_KiB"] = double(zipBytes) / 1024.0;
    state.counters["VmHWM_KiB"] = peakResidentKiB();
}
BENCHMARK(BM_GenerateBulkZip)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// One document from a built-in template: what a single "generate" waits for.
void BM_GenerateOne(benchmark::State& state)
{
    QTemporaryDir dir;
    LocalDatabase database(dir.filePath(QStringLiteral("velmora.db")));
    BienBanTemplateRepository repository(database, dir.path());
    BienBanService service(database, repository, sourceDir());
    const BienBanTemplateEntry entry = service.listAllTemplates().at(0);
    const docx::OrderedValues values = officialValues();
    for (auto _ : state) {
        QByteArray document = service.generate(entry, values).result();
        benchmark::DoNotOptimize(document);
    }
    state.counters["VmHWM_KiB"] = peakResidentKiB();
}
BENCHMARK(BM_GenerateOne)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
