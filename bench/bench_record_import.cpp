// Table import and export of 100 000 residents ("nk_thuong_tru"), the way the "Excel" menu
// runs them: the upload read with sheet row numbers, then written in batches of about
// 40 ms, each a transaction with a savepoint per row. Beside it, in the same run, the
// floor it is held to: reading the same workbook and inserting the same rows through
// insertRow in one single transaction. Then the export of the listed rows.
//
//   ./build/bench/bench_record_import --benchmark_repetitions=3
//       --benchmark_enable_random_interleaving=true    (one command line)
//   VELMORA_BENCH_ROWS=20000 for a quicker look.

#include "bench_support.h"
#include "data/local_database.h"
#include "data/schema.h"
#include "services/excel/excel_io_service.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>

using namespace velmora;

namespace
{

const QString table = QStringLiteral("nk_thuong_tru");

int rowCount()
{
    const int fromEnvironment = qEnvironmentVariableIntValue("VELMORA_BENCH_ROWS");
    return fromEnvironment > 0 ? fromEnvironment : 100000;
}

// Plausible residents: every data column filled, 12-digit keys, all distinct.
QList<QVariantMap> residents()
{
    static const QStringList family{"Nguyễn", "Trần", "Lê", "Phạm", "Hoàng", "Võ", "Đặng", "Bùi"};
    static const QStringList given{"Văn An",  "Thị Bình", "Minh Cường", "Thu Hà",
                                   "Đức Huy", "Ngọc Lan", "Quốc Nam",   "Thanh Thảo"};
    std::mt19937 rng(42);
    const QStringList& columns = schema::tableColumns(table);
    QList<QVariantMap> rows;
    rows.reserve(rowCount());
    for (int i = 0; i < rowCount(); ++i) {
        QVariantMap row;
        for (const QString& column : columns)
            row.insert(column, QStringLiteral("%1 %2").arg(column.left(12)).arg(rng() % 10000));
        row.insert("Họ Tên",
                   family.at(rng() % family.size()) + u' ' + given.at(rng() % given.size()));
        row.insert("Ngày sinh", QDate(1940, 1, 1).addDays(rng() % 30000).toString("dd/MM/yyyy"));
        row.insert("Số Căn Cước/Số ĐDCN", QStringLiteral("079%1").arg(i, 9, 10, QChar(u'0')));
        row.insert("Khu phố", QStringLiteral("Khu phố %1").arg(1 + rng() % 8));
        rows.append(row);
    }
    return rows;
}

const QList<QVariantMap>& sharedRows()
{
    static const QList<QVariantMap> rows = residents();
    return rows;
}

const QByteArray& sharedWorkbook()
{
    static const QByteArray bytes =
        ExcelIoService::_buildXlsx("Thường trú", ExcelIoService::excelHeaders(table), sharedRows());
    return bytes;
}

// A fresh store per iteration, made outside the timed part.
struct Fresh {
    QTemporaryDir dir;
    std::unique_ptr<LocalDatabase> database;
    Fresh()
    {
        database = std::make_unique<LocalDatabase>(dir.filePath("velmora.db"));
        database->database();
    }
};

void BM_ReadThenInsertOneTransaction(benchmark::State& state)
{
    const QByteArray& bytes = sharedWorkbook();
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = std::make_unique<Fresh>();
        state.ResumeTiming();
        const QList<xlsx::ParsedRow> rows = ExcelIoService::parseUploadedXlsx(bytes);
        fresh->database->inTransaction([&]() {
            for (const xlsx::ParsedRow& row : rows)
                fresh->database->insertRow(table, row.toVariantMap());
        });
        state.PauseTiming();
        fresh.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rowCount());
}

void BM_Import(benchmark::State& state)
{
    const QByteArray& bytes = sharedWorkbook();
    int batches = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = std::make_unique<Fresh>();
        state.ResumeTiming();
        const QString key = ExcelIoService::importKeyColumn(table);
        TableImport job(*fresh->database, table, ExcelIoService::readUploadedSheet(bytes),
                        ExcelIoService::keyIndex(fresh->database->listRows(table), key));
        batches = 0;
        while (!job.finished()) {
            job.step(std::chrono::milliseconds(40));
            ++batches;
        }
        if (job.summary().added != rowCount())
            state.SkipWithError("import did not add every row");
        state.PauseTiming();
        fresh.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rowCount());
    state.counters["batches"] = double(batches);
}

void BM_ExportListed(benchmark::State& state)
{
    Fresh fresh;
    fresh.database->inTransaction([&]() {
        for (const QVariantMap& row : sharedRows())
            fresh.database->insertRow(table, row);
    });
    const QList<Row> records = fresh.database->listRows(table);
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray bytes = ExcelIoService::buildTableXlsx(table, "Thường trú", records);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.counters["rows"] = double(records.size());
    state.counters["file_MB"] = double(size) / 1e6;
}

// Run interleaved (see the top) so both sides of the ratio see the same load.
BENCHMARK(BM_ReadThenInsertOneTransaction)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Import)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ExportListed)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return velmora::bench::runWithQt(argc, argv);
}
