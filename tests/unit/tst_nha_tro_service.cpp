// Rental houses on a real database: what is let and expiring, tenants and contracts, the
// deletions that take several rows, and the two-sheet import read from openpyxl workbooks.
#include "common/xlsx_oracle.h"
#include "data/local_database.h"
#include "services/excel/xlsx_reader.h"
#include "services/rental/nha_tro_rules.h"
#include "services/rental/nha_tro_service.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;
using namespace velmora::nha_tro;

namespace
{

// Tests pass this fixed day to the service instead of reading the clock, so the dates around it
// keep their meaning. The 30-day limit, for example, falls on 2027-01-15.
const QDate today(2026, 12, 16);

// Builds a contract row in memory for the rule functions, which need no database. The _id joins
// room, tenant and end but not start, so two rows differing only in start share an id.
Row contract(const QString& room, const QString& end, const QString& tenant = "T1",
             const QString& start = "2026-01-01")
{
    // Built once and shared by the rows made here. Values are matched to these names by position,
    // so the list in the return must keep this order.
    static const auto header = QSharedPointer<const RowHeader>::create(
        QStringList{"_id", "room_id", "tenant_id", "start_date", "end_date"});
    return Row(header, {room + tenant + end, room, tenant, start, end});
}

// The code serves as both _id and room_id; zone and number are the same for each room, so only the
// code tells two rooms apart.
Row room(const QString& code)
{
    static const auto header = QSharedPointer<const RowHeader>::create(
        QStringList{"_id", "room_id", "zone", "room_number"});
    return Row(header, {code, code, "A", "1"});
}

// A workbook with the two sheets (and any others) written by openpyxl.
QByteArray workbook(const QString& dir, const QString& json)
{
    // The name is fixed, so a second call with the same directory overwrites the first workbook.
    // The bytes are read back before returning, so earlier results are not affected.
    const QString path = dir + "/import.xlsx";
    // The script gets the path as argv[1] and the JSON as argv[2], a list of [sheet name, rows]
    // pairs. openpyxl starts a workbook with one default sheet, which is removed so that only the
    // named sheets exist, in the order given.
    test::runPython(R"(
import json, sys, openpyxl
wb = openpyxl.Workbook()
wb.remove(wb.active)
for name, rows in json.loads(sys.argv[2]):
    ws = wb.create_sheet(name)
    for row in rows:
        ws.append(row)
wb.save(sys.argv[1])
)",
                    {path, json});
    return test::readFileBytes(path);
}

} // namespace

// Tests that need storage open their own database in a temporary directory, so none sees another's
// rows. The directory is declared before the database and the service: destruction runs in
// reverse, so both are gone before the directory is deleted.
class TstNhaTroService : public QObject
{
    Q_OBJECT

private slots:
    void runningAndExpiring_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("expiring");
        QTest::newRow("no end") << "" << true << false;
        // The end date is itself still a day of the contract, so a contract ending today is both
        // running and expiring.
        QTest::newRow("ends today") << "2026-12-16" << true << true;
        QTest::newRow("ended yesterday") << "2026-12-15" << false << false;
        // The window includes its last day: 16 December plus 30 days is 15 January. The next row,
        // one day later, is running but no longer expiring.
        QTest::newRow("30 days ahead") << "2027-01-15" << true << true;
        QTest::newRow("31 days ahead") << "2027-01-16" << true << false;
        QTest::newRow("not ISO: let for good") << "31/12/2025" << true << false;
        QTest::newRow("spaces around") << " 2026-12-20 " << true << true;
        // Outer spaces are tolerated but the rest must be a date alone. With a time attached the
        // end counts as unreadable, so the contract runs on and does not expire, like the row with
        // slashes.
        QTest::newRow("a time after the date") << "2026-12-20T10:00" << true << false;
    }
    void runningAndExpiring()
    {
        QFETCH(QString, end);
        // QTEST compares the result with the named column of the current data row.
        QTEST(isRunning(contract("R1", end), today), "running");
        QTEST(isExpiring(contract("R1", end), today), "expiring");
        QVERIFY(!isRunning(contract("  ", end), today)); // no room, nothing let
    }

    // Percentages are whole numbers: 1 of 3 is 33.3 and gives 33, 2 of 3 is 66.7 and gives 67.
    void occupancyRoundsHalvesAway()
    {
        const QList<Row> rooms{room("R1"), room("R2"), room("R3")};
        QCOMPARE(occupancy(rooms, {"R1"}).percent, 33);
        QCOMPARE(occupancy(rooms, {"R1", "R2"}).percent, 67);
        QCOMPARE(occupancy({room("R1"), room("R2")}, {"R1"}).percent, 50);
        QCOMPARE(occupancy({room("R1"), room("R2"), room("R3"), room("R4"), room("R5"), room("R6"),
                            room("R7"), room("R8")},
                           {"R1"})
                     .percent,
                 13); // 12.5 → 13
        // A house without rooms must give 0 percent and not divide by zero.
        const Occupancy none = occupancy({}, {});
        QCOMPARE(none.total, 0);
        QCOMPARE(none.percent, 0);
    }

    void currentContracts()
    {
        // One tenant with three contracts, deliberately not in order of start date, so that
        // position in the list cannot pass for the right answer.
        const QList<Row> contracts{
            contract("R1", "2026-01-31", "T1", "2026-01-01"), // ended
            contract("R2", "31/12/2099", "T1", "2026-06-01"), // unreadable: not current here
            contract("R3", "", "T1", "2026-03-01"),
        };
        // R1 ended in January and the end of R2 cannot be read, which leaves R3 with its empty
        // end. This is stricter than isRunning, where an unreadable end counts as let for good.
        QCOMPARE(roomCode(*activeContractFor("T1", contracts, today)), QString("R3"));
        // The room detail looks at the latest start first.
        QCOMPARE(roomCode(*_activeContractOf("T1", contracts, today)), QString("R3"));
        // History is sorted by start, newest first, whatever the end says: R2 starts in June, R3
        // in March, R1 in January.
        QCOMPARE(roomCode(_contractHistory("T1", contracts).first()), QString("R2"));
        QVERIFY(isEnded(contracts.first(), today));
        QVERIFY(!activeContractFor("T9", contracts, today));
        QCOMPARE(_fmtDate("2026-01-31"), QString("31/01/2026"));
        // Text that is not an ISO date is shown unchanged rather than blanked.
        QCOMPARE(_fmtDate("31/12/2099"), QString("31/12/2099"));
    }

    // The second name begins with the first, and both houses hold the same room code and identity
    // number. A deletion that matched by name prefix, room code or number alone would take rows
    // from the wrong house.
    void houseDeletionLeavesTheOtherHouse()
    {
        QTemporaryDir dir;
        LocalDatabase database(dir.filePath("velmora.db"));
        NhaTroService service(database);
        // A name of spaces only gives no slug and adds no house, which is why one house is
        // expected after the deletion below.
        QVERIFY(!service.addHouse("   "));
        const QString hoaMai = *service.addHouse("Nhà trọ Hoa Mai");
        const QString hoaMai2 = *service.addHouse("Nhà trọ Hoa Mai 2");
        for (const QString& slug : {hoaMai, hoaMai2}) {
            service.addRoom(slug, "R1", "A", "1", "");
            TenantForm form;
            form.fullName = "Nguyễn Văn An";
            form.idNumber = "0790";
            form.startDate = today;
            service.saveTenant(slug, "R1", {}, form, today);
        }
        service.deleteHouse(hoaMai);
        QCOMPARE(service.houses().size(), 1);
        QCOMPARE(service.rooms(hoaMai).size(), 0);
        QCOMPARE(service.tenants(hoaMai).size(), 0);
        QCOMPARE(service.contracts(hoaMai).size(), 0);
        QCOMPARE(service.rooms(hoaMai2).size(), 1);
        QCOMPARE(service.tenants(hoaMai2).size(), 1);
        QCOMPARE(service.contracts(hoaMai2).size(), 1);
    }

    void tenantsAndTheirContracts()
    {
        QTemporaryDir dir;
        LocalDatabase database(dir.filePath("velmora.db"));
        NhaTroService service(database);
        const QString slug = *service.addHouse("Hoa Mai");
        service.addRoom(slug, "R1", "", "", "");
        service.addRoom(slug, "R2", "", "", "");

        TenantForm form;
        form.fullName = "  Trần Thị Bình ";
        form.idNumber = "001";
        form.dob = QDate(1990, 8, 15);
        form.startDate = QDate(2026, 1, 1);
        form.paymentCycle = "monthly";
        // The empty id asks for a new tenant. The id returned is what later saves must pass to
        // change the same tenant.
        const QString id = service.saveTenant(slug, "R1", {}, form, today);
        const Row tenant = service.tenants(slug).first();
        QCOMPARE(tenant.text("full_name"), QString("Trần Thị Bình"));
        QCOMPARE(tenant.text("dob"), QString("1990-08-15"));
        QVERIFY(QRegularExpression("^T[0-9a-f]{8}$").match(tenant.text("tenant_id")).hasMatch());

        // Saved again from room R2: the current contract moves there, none is added.
        form.dob.reset();
        service.saveTenant(slug, "R2", id, form, today);
        QCOMPARE(service.contracts(slug).size(), 1);
        QCOMPARE(roomCode(service.contracts(slug).first()), QString("R2"));
        QCOMPARE(service.tenants(slug).first().text("dob"), QString());
        QCOMPARE(roomTenants("R2", service.tenants(slug), service.contracts(slug), today).size(),
                 1);

        // Its contract ended: the next save makes a new one for the room.
        form.endDate = QDate(2026, 12, 1);
        service.saveTenant(slug, "R2", id, form, today);
        form.endDate.reset();
        service.saveTenant(slug, "R1", id, form, today);
        QCOMPARE(service.contracts(slug).size(), 2);

        // Deleting the room takes its contracts, not its tenant; deleting the tenant takes
        // every contract it had.
        const Row r1 = service.rooms(slug).first();
        // The code is passed with spaces around it and must still match the R1 contract. The one
        // left is the ended R2 contract, which goes with the tenant.
        service.deleteRoom(slug, r1.text("_id"), " R1 ");
        QCOMPARE(service.contracts(slug).size(), 1);
        QCOMPARE(service.tenants(slug).size(), 1);
        service.deleteTenant(slug, id);
        QCOMPARE(service.contracts(slug).size(), 0);
        QCOMPARE(service.tenants(slug).size(), 0);
    }

    void importTwoSheets()
    {
        QTemporaryDir dir;
        LocalDatabase database(dir.filePath("velmora.db"));
        NhaTroService service(database);
        const QString slug = *service.addHouse("Hoa Mai");
        const QString other = *service.addHouse("Khác");
        TenantForm form;
        form.fullName = "Ở nhà khác";
        form.idNumber = "999";
        form.startDate = today;
        service.addRoom(other, "R1", "", "", "");
        service.saveTenant(other, "R1", {}, form, today);

        // The json delimiter is needed because a header contains a closing parenthesis followed by
        // a quote, which would end a plain raw string. The first sheet has an unknown name and
        // must be ignored.
        const QByteArray bytes = workbook(dir.path(), R"json([
  ["Ghi chép", [["x"], ["y"]]],
  ["Phòng", [["Mã phòng", "Khu", "Số phòng", "Ghi chú"],
             ["R101", "A", "1", ""], ["R102", "A", "2", "Gác lửng"], ["", "B", "3", "thiếu mã"]]],
  ["Khách thuê", [["Họ và tên", "Số CCCD/CMND", "Ngày sinh", "Giới tính", "Mối quan hệ",
                   "Số điện thoại", "Địa chỉ thường trú", "Mã phòng (gán khách vào phòng)"],
                  ["Lê Văn Cường", "001", "1990-01-02", "Nam", "Chủ hộ", "0901", "Huế", "R101"],
                  ["Phạm Thị Dung", "999", "", "Nữ", "", "", "", "R999"],
                  ["Không số", "", "", "", "", "", "", "R101"]]]
])json");
        // The two skipped rows are the room without a code and the tenant without a number. Only
        // 001 is assigned: 999 names R999, which is not a room of this house.
        QCOMPARE(service.importWorkbook(slug, bytes, today),
                 QString("Đã nhập: Phòng: thêm 2, cập nhật 0; Khách thuê: thêm 2, cập nhật 0; "
                         "đã gán 1 khách vào phòng. Bỏ qua 2 dòng thiếu mã định danh."));
        QCOMPARE(service.rooms(slug).size(), 2);
        QCOMPARE(service.tenants(slug).size(),
                 2); // 999 belongs to another house: a new tenant here
        QCOMPARE(service.contracts(slug).size(), 1);
        const Row assigned = service.contracts(slug).first();
        QCOMPARE(assigned.text("room_id"), QString("R101"));
        // The sheets carry no contract dates, so an assigned tenant's contract starts on the day
        // passed in, with a monthly cycle.
        QCOMPARE(assigned.text("start_date"), QString("2026-12-16"));
        QCOMPARE(assigned.text("payment_cycle"), QString("monthly"));
        QCOMPARE(service.tenants(other).size(), 1);

        // The same workbook again adds nothing.
        QCOMPARE(service.importWorkbook(slug, bytes, today),
                 QString("Đã nhập: Phòng: thêm 0, cập nhật 2; Khách thuê: thêm 0, cập nhật 2. "
                         "Bỏ qua 2 dòng thiếu mã định danh."));
        QCOMPARE(service.rooms(slug).size(), 2);
        QCOMPARE(service.tenants(slug).size(), 2);
        QCOMPARE(service.contracts(slug).size(), 1);
    }

    // Sheet names and headers typed with combining marks look like ours, and are taken
    // as ours.
    void decomposedNamesImport()
    {
        QTemporaryDir dir;
        LocalDatabase database(dir.filePath("velmora.db"));
        NhaTroService service(database);
        const QString slug = *service.addHouse("Hoa Mai");
        const QString json = QString(R"json([
  ["Phòng", [["Mã phòng", "Khu", "Số phòng"], ["R101", "A", "1"]]],
  ["Khách thuê", [["Họ và tên", "Số CCCD/CMND", "Mã phòng (gán khách vào phòng)"],
                  ["Cường", "001", "R101"]]]
])json").normalized(QString::NormalizationForm_D);
        // Guards the test itself: if the text were not really decomposed, the import would pass
        // without proving anything.
        QVERIFY(json.contains(QString("o\u0302")));
        QCOMPARE(service.importWorkbook(slug, workbook(dir.path(), json), today),
                 QString("Đã nhập: Phòng: thêm 1, cập nhật 0; Khách thuê: thêm 1, cập nhật 0; "
                         "đã gán 1 khách vào phòng."));
        QCOMPARE(service.contracts(slug).size(), 1);
    }

    void importWithoutTheSheetsOrNotAWorkbook()
    {
        QTemporaryDir dir;
        LocalDatabase database(dir.filePath("velmora.db"));
        NhaTroService service(database);
        const QString slug = *service.addHouse("Hoa Mai");
        // A readable workbook without the expected sheets is answered with a message, while bytes
        // that are no workbook throw. Callers have to handle both.
        QCOMPARE(service.importWorkbook(
                     slug, workbook(dir.path(), R"([["Sheet", [["a"], ["b"]]]])"), today),
                 QString("Không có dữ liệu hợp lệ để nhập — kiểm tra tên sheet ('Phòng'/'Khách "
                         "thuê') và cột 'Mã phòng'/'Số CCCD/CMND'."));
        QVERIFY_THROWS_EXCEPTION(xlsx::XlsxReadError,
                                 service.importWorkbook(slug, "not a workbook", today));
        // Neither failed import may leave rooms behind.
        QCOMPARE(service.rooms(slug).size(), 0);
    }

    void templateHasTheTwoSheets()
    {
        const QByteArray bytes = NhaTroService::_buildNhaTroTemplateXlsx();
        // The inner parentheses are required: the preprocessor does not treat braces as grouping,
        // so the comma in the list would split the macro's arguments.
        QCOMPARE(xlsx::sheetNames(bytes), (QStringList{"Phòng", "Khách thuê"}));
        QCOMPARE(NhaTroService::templateFileName(), QString("Mau nhap Nha tro.xlsx"));
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include must follow the class,
// since Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(TstNhaTroService)
#include "tst_nha_tro_service.moc"
