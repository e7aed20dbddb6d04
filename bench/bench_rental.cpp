// A large rental house: 300 rooms, 1 000 tenants and 1 200 contracts. Opening its rooms
// screen (the view-model's load and everything the screen reads from it), one keystroke
// of the tenant search (the query and the results the screen draws), and importing a
// two-sheet workbook of that size into an empty house the way the screen does it
// (workbook read, then batches of at most 40 ms), with the longest batch, which is how
// long the window stops drawing.
#include "bench_support.h"
#include "data/local_database.h"
#include "services/excel/xlsx_writer.h"
#include "services/rental/nha_tro_rules.h"
#include "services/rental/nha_tro_service.h"
#include "services/rental/nha_tro_text.h"
#include "viewmodels/rental/nha_tro_rooms_view_model.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace velmora;

namespace
{

// roomCode gives distinct codes only while its zone letters last, and the contracts spread evenly
// because 1 200 is four times 300: raising one count alone changes how many contracts a room gets.
constexpr int roomCount = 300;
constexpr int tenantCount = 1000;
constexpr int contractCount = 1200;
// Fixed instead of read from the clock, so the same contracts count as ended or running out on
// whatever day the benchmark runs.
const QDate today(2026, 12, 16);

const QStringList familyNames{"Nguyễn", "Trần", "Lê",  "Phạm", "Hoàng", "Huỳnh", "Phan",  "Vũ",
                              "Võ",     "Đặng", "Bùi", "Đỗ",   "Hồ",    "Ngô",   "Dương", "Lý"};
const QStringList givenNames{"An",   "Bình", "Cường", "Dung",  "Giang", "Hà",  "Hải",  "Hạnh",
                             "Khoa", "Lan",  "Long",  "Mai",   "Minh",  "Nam", "Ngọc", "Phúc",
                             "Quân", "Sơn",  "Thảo",  "Trang", "Tuấn",  "Vy"};

// Fifty rooms to a zone letter, numbered 101 to 150: 0 gives A101, 49 gives A150, 50 gives B101
// and 299 gives F150. The seeding and the workbook both build their codes here, so a contract or a
// tenant's room column names a room that exists.
QString roomCode(int i)
{
    return QStringLiteral("%1%2").arg(QChar(u'A' + i / 50)).arg(101 + i % 50);
}
// The given name moves on once per full round of the 16 family names, so 17 gives "Trần Văn Bình".
// That makes 16 × 22 = 352 different names; tenant 352 repeats tenant 0, and only the id number
// and phone tell them apart.
QString tenantName(int i)
{
    return familyNames.at(i % familyNames.size()) + QStringLiteral(" Văn ") +
           givenNames.at((i / familyNames.size()) % givenNames.size());
}
// Twelve digits, distinct per tenant: 0 gives 079090000000 and 999 gives 079090000999.
QString idNumber(int i)
{
    return QStringLiteral("0790%1").arg(90000000 + i);
}

// Members are built in the order declared and destroyed in reverse: the database needs the
// folder's path and the service needs the database, and the folder is removed only after both are
// gone.
struct BigHouse {
    BigHouse() : database(dir.filePath(QStringLiteral("velmora.db"))), service(database)
    {
        slug = *service.addHouse(QStringLiteral("Nhà trọ Hoa Mai"));
        // The 2 500 rows go straight into the tables in one transaction, which spares a commit per
        // row.
        database.inTransaction([&] {
            for (int i = 0; i < roomCount; ++i)
                database.insertRow(QStringLiteral("nt_rooms"),
                                   {{"house_slug", slug},
                                    {"room_id", roomCode(i)},
                                    {"zone", roomCode(i).left(1)},
                                    {"room_number", QString::number(101 + i % 50)},
                                    {"status", "available"}});
            for (int i = 0; i < tenantCount; ++i)
                database.insertRow(QStringLiteral("nt_tenants"),
                                   {{"house_slug", slug},
                                    {"tenant_id", QStringLiteral("T%1").arg(i, 8, 16, QChar(u'0'))},
                                    {"full_name", tenantName(i)},
                                    {"id_number", idNumber(i)},
                                    {"phone", QStringLiteral("09%1").arg(10000000 + i)}});
            // Since 300 is a multiple of 5, a room's four contracts share the same i % 5: rooms 0,
            // 5, 10 and so on, 60 in all, have only ended contracts, and the other 240 have none
            // that ended before today. Tenants 0 to 199 hold two contracts, the rest one. The test
            // for 5 comes first, so contract 35 has ended although 7 divides it too; contract 7
            // runs out in 7 days.
            for (int i = 0; i < contractCount; ++i) {
                // Some ended, some running out within the month, most open-ended.
                const QString end = i % 5 == 0   ? nha_tro::storedDate(today.addDays(-30 - i % 90))
                                    : i % 7 == 0 ? nha_tro::storedDate(today.addDays(i % 40))
                                                 : QString();
                database.insertRow(
                    QStringLiteral("nt_contracts"),
                    {{"house_slug", slug},
                     {"contract_id", QStringLiteral("C%1").arg(i, 8, 16, QChar(u'0'))},
                     {"room_id", roomCode(i % roomCount)},
                     {"tenant_id", QStringLiteral("T%1").arg(i % tenantCount, 8, 16, QChar(u'0'))},
                     {"start_date", nha_tro::storedDate(today.addDays(-400 + i % 300))},
                     {"end_date", end},
                     {"payment_cycle", "monthly"}});
            }
        });
    }
    QTemporaryDir dir;
    LocalDatabase database;
    NhaTroService service;
    QString slug;
};

// Seeded on the first call and shared by the benchmarks below, which call it before their timed
// loops so that the seeding is not measured.
BigHouse& house()
{
    static BigHouse house;
    return house;
}

// What the screen reads once the load is done.
void readScreen(const NhaTroRoomsViewModel& vm)
{
    // DoNotOptimize keeps the compiler from dropping these reads, whose results nothing else uses.
    benchmark::DoNotOptimize(vm.total());
    benchmark::DoNotOptimize(vm.letCount());
    benchmark::DoNotOptimize(vm.letCaption());
    benchmark::DoNotOptimize(vm.expiringTitle());
    benchmark::DoNotOptimize(vm.expiringLines());
    benchmark::DoNotOptimize(vm.rooms());
}

void BM_OpenRoomsScreen(benchmark::State& state)
{
    BigHouse& big = house();
    for (auto _ : state) {
        // A new view-model on each pass, so its construction and destruction are timed along with
        // the load.
        NhaTroRoomsViewModel vm(&big.service, nullptr, nullptr);
        // Has to come before setHouseSlug, which loads at once and would otherwise run without the
        // fixed day.
        vm.setToday(today);
        vm.setHouseSlug(big.slug); // loads
        readScreen(vm);
    }
}

void BM_TenantSearchKeystroke(benchmark::State& state)
{
    BigHouse& big = house();
    NhaTroRoomsViewModel vm(&big.service, nullptr, nullptr);
    vm.setToday(today);
    vm.setHouseSlug(big.slug);
    // The officer types "ng", "ngu", "nguy" …: each keystroke a new query and its results.
    const QStringList typed{QStringLiteral("n"),    QStringLiteral("ng"),
                            QStringLiteral("ngu"),  QStringLiteral("nguy"),
                            QStringLiteral("0790"), QStringLiteral("07909")};
    qsizetype at = 0;
    for (auto _ : state) {
        // Cycles through the six texts, so a pass never repeats the query just before it; the
        // reported time is an average over short and longer queries.
        vm.setTenantQuery(typed.at(at++ % typed.size()));
        benchmark::DoNotOptimize(vm.tenantHits());
    }
}

QByteArray bigWorkbook()
{
    const QStringList roomHeaders{"Mã phòng", "Khu", "Số phòng", "Ghi chú"};
    const QStringList tenantHeaders{
        "Họ và tên",   "Số CCCD/CMND",  "Ngày sinh",          "Giới tính",
        "Mối quan hệ", "Số điện thoại", "Địa chỉ thường trú", "Mã phòng (gán khách vào phòng)"};
    // Cells are produced on demand from row and column, and the column numbers must follow the
    // order of the headers above.
    return xlsx::writeWorkbook(
        {{QStringLiteral("Phòng"), roomHeaders, roomCount,
          [](qsizetype row, qsizetype column) {
              const QString code = roomCode(int(row));
              switch (column) {
              case 0:
                  return code;
              case 1:
                  return code.left(1);
              case 2:
                  return QString::number(101 + row % 50);
              default:
                  return row % 4 == 0 ? QStringLiteral("Có gác lửng") : QString();
              }
          }},
         {QStringLiteral("Khách thuê"), tenantHeaders, tenantCount,
          [](qsizetype row, qsizetype column) {
              const int i = int(row);
              switch (column) {
              case 0:
                  return tenantName(i);
              case 1:
                  return idNumber(i);
              case 2:
                  return QStringLiteral("15/08/1990");
              case 3:
                  return i % 2 ? QStringLiteral("Nam") : QStringLiteral("Nữ");
              case 4:
                  return QStringLiteral("Bạn");
              case 5:
                  return QStringLiteral("09%1").arg(10000000 + i);
              case 6:
                  return QStringLiteral("Số %1 Lê Lợi, Huế").arg(i);
              default:
                  // Tenants 0 to 99 share a room with three others, because 1 000 tenants over 300
                  // rooms leave 100 beyond three apiece.
                  return roomCode(i % roomCount);
              }
          }}});
}

void BM_ImportTwoSheetWorkbook(benchmark::State& state)
{
    BigHouse& big = house();
    const QByteArray bytes = bigWorkbook();
    double worstBatchMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The house is added off the clock, in the same store the other benchmarks use, so the
        // store grows by one house with each pass.
        const QString slug = *big.service.addHouse(QStringLiteral("Nhà trọ nhập"));
        state.ResumeTiming();
        // Reading the workbook is inside the timed part but outside the batches, so worst_batch_ms
        // does not include it.
        std::unique_ptr<NhaTroImport> job =
            big.service.startImport(slug, NhaTroService::readWorkbook(bytes), today);
        while (!job->finished()) {
            QElapsedTimer batch;
            batch.start();
            job->step(std::chrono::milliseconds(NhaTroRoomsViewModel::batchBudgetMs));
            // The maximum over all passes, not an average: a single step of 55 000 000 ns reports
            // 55 ms, however short the others were.
            worstBatchMs = std::max(worstBatchMs, batch.nsecsElapsed() / 1e6);
        }
        // Without this check an import that stopped early would be reported as a fast one.
        if (!job->error().isEmpty())
            state.SkipWithError(qPrintable(job->error()));
        benchmark::DoNotOptimize(job->message());
    }
    state.counters["worst_batch_ms"] = worstBatchMs;
}

} // namespace

BENCHMARK(BM_OpenRoomsScreen)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_TenantSearchKeystroke)->Unit(benchmark::kMillisecond);
// The count is fixed because every pass leaves another imported house behind. Registered last, it
// runs by default after the two benchmarks that read the store.
BENCHMARK(BM_ImportTwoSheetWorkbook)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv)
{
    return velmora::bench::runWithQt(argc, argv);
}
