// What the rental-house screens show and do, on a real database.
#include "common/fake_date_picker.h"
#include "common/fake_platform.h"
#include "common/fake_save_dialog.h"
#include "data/local_database.h"
#include "data/sqlite.h"
#include "services/excel/xlsx_writer.h"
#include "services/qr_code.h"
#include "services/rental/nha_tro_service.h"
#include "viewmodels/notice_service.h"
#include "viewmodels/rental/nha_tro_houses_view_model.h"
#include "viewmodels/rental/nha_tro_room_detail_view_model.h"
#include "viewmodels/rental/nha_tro_rooms_view_model.h"

#include <QBuffer>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;

namespace
{

// Runs the rental-house view-models against a real SQLite file, with fakes in place of the file
// chooser, save dialog and date picker. A test builds a House fixture, seeds rows through the
// service or straight into the tables, sets up a view-model and compares the texts, counts and
// rows it exposes. Imports and picture reading finish through the event loop, so those tests wait
// on signals or flags. The fixture is new for each test, but NoticeService is one shared instance
// that keeps its last text between tests. Date-dependent expectations are counted from this fixed
// day instead of the clock.
const QDate today(2026, 12, 16);

// Member order matters: the directory must exist before the database opens in it, and the service
// needs the database. Destruction runs in reverse, so the database object is gone before the
// directory is removed.
struct House {
    QTemporaryDir dir;
    LocalDatabase database{dir.filePath("velmora.db")};
    NhaTroService service{database};
    QString slug = *service.addHouse("Nhà trọ Hoa Mai");

    // Adds a tenant and contract through the service; the empty record id passed to saveTenant
    // means a new tenant. An empty `end` leaves the form's end date unset, otherwise it must be
    // ISO text such as "2026-12-20".
    QString tenantIn(const QString& room, const QString& name, const QString& end = {},
                     const QString& number = "0790")
    {
        TenantForm form;
        form.fullName = name;
        form.idNumber = number;
        form.startDate = QDate(2026, 1, 1);
        if (!end.isEmpty())
            form.endDate = QDate::fromString(end, Qt::ISODate);
        return service.saveTenant(slug, room, {}, form, today);
    }
};

// workbook() fills these columns by position: 0 is the name, 1 the number, 7 the room to assign.
// Moving or inserting a header means changing those indexes too.
const QStringList tenantHeaders{
    "Họ và tên",   "Số CCCD/CMND",  "Ngày sinh",          "Giới tính",
    "Mối quan hệ", "Số điện thoại", "Địa chỉ thường trú", "Mã phòng (gán khách vào phòng)"};

// A two-sheet workbook: rooms by code (every room in zone "B", so a row without code is
// still a row), tenants as (name, number, room assigned).
QByteArray workbook(const QStringList& rooms, const QList<QStringList>& tenants)
{
    // Each sheet is a name, its headers, a row count and a callback asked for the text of one
    // cell. The callbacks capture their lists by value, so they don't depend on how long the
    // arguments live.
    return xlsx::writeWorkbook(
        {{"Phòng",
          {"Mã phòng", "Khu", "Số phòng", "Ghi chú"},
          rooms.size(),
          [rooms](qsizetype row, qsizetype column) {
              return column == 0 ? rooms.at(row) : column == 1 ? QStringLiteral("B") : QString();
          }},
         {"Khách thuê", tenantHeaders, tenants.size(), [tenants](qsizetype row, qsizetype column) {
              const QStringList& tenant = tenants.at(row);
              // Each tenant needs three entries: {"An", "001", "R1"} puts "An" in column 0, "001"
              // in column 1 and "R1" in column 7, leaving 2 to 6 empty.
              return column < 2 ? tenant.at(column) : column == 7 ? tenant.at(2) : QString();
          }}});
}

ChosenFile chosen(const QByteArray& bytes, const QString& name = "nhap.xlsx")
{
    return {name, bytes};
}

// Runs an import through the rooms screen's view-model to its end.
void importThrough(NhaTroRoomsViewModel& rooms)
{
    // The spy is attached before the import starts, otherwise a signal emitted inside
    // importExcel() would go uncounted and the wait would run out.
    QSignalSpy finished(&rooms, &NhaTroRoomsViewModel::importFinished);
    rooms.importExcel();
    // A file refused at once may end before the call returns.
    QVERIFY(finished.size() == 1 || finished.wait(20000));
    // Checked straight after the signal, so the busy state has to be dropped by then. A failed
    // check here returns from this helper only; the calling test continues.
    QVERIFY(!rooms.isBusy());
}

// The card's code drawn small, then photographed: turned and scaled on a larger picture.
QByteArray photographedCode(const QString& text, double angle, double scale)
{
    const QImage code = qr_code::render(text.toUtf8(), 260, 12);
    QImage photo(1400, 1000, QImage::Format_RGB32);
    // A QImage made from a size holds uninitialised pixels, so the whole background has to be
    // painted first.
    photo.fill(QColor(120, 118, 112));
    QPainter painter(&photo);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The origin moves to the middle of the photo (700, 500) before turning and scaling, and the
    // code is drawn offset by half its own size. It therefore turns about its own centre; rotating
    // about the corner could carry it off the picture. A scale of 0 leaves only the grey
    // background.
    painter.translate(photo.width() / 2.0, photo.height() / 2.0);
    painter.rotate(angle);
    painter.scale(scale, scale);
    painter.drawImage(QPointF(-code.width() / 2.0, -code.height() / 2.0), code);
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    // The buffer writes directly into `png`, so the array holds the encoded picture once save()
    // returns.
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "PNG");
    return png;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in `_data` supplies the rows
// for the slot of the same name without the suffix.
class TstNhaTroViewModels : public QObject
{
    Q_OBJECT

private slots:
    // After the first reload() the list has to follow adds and deletes by itself, as the header is
    // compared without another reload.
    void housesListAndDeleteText()
    {
        House house;
        NhaTroHousesViewModel houses(&house.service);
        houses.reload();
        QCOMPARE(houses.headerText(), QString("Nhà trọ (1)"));
        // A name of spaces only is refused, so the list still holds just the fixture's house.
        houses.addHouse("   ");
        QCOMPARE(houses.houses().size(), 1);
        houses.addHouse("Nhà B");
        QCOMPARE(houses.headerText(), QString("Nhà trọ (2)"));
        // The older house stays first although "Nhà B" would sort before it, so the list is not in
        // name order.
        QCOMPARE(houses.houses().first().toMap().value("name").toString(),
                 QString("Nhà trọ Hoa Mai"));
        // A house added locally is listed as not synced.
        QVERIFY(!houses.houses().first().toMap().value("synced").toBool());
        QCOMPARE(NhaTroHousesViewModel::deleteDialogText("Nhà B"),
                 QString("\"Nhà B\" và toàn bộ phòng/khách thuê bên trong sẽ bị xoá. Hành động "
                         "này không thể hoàn tác."));
        houses.deleteHouse(house.slug);
        QCOMPARE(houses.headerText(), QString("Nhà trọ (1)"));
    }

    void roomsFiguresExpiringAndSearches()
    {
        House house;
        for (const char* code : {"R101", "R102", "R103"})
            house.service.addRoom(house.slug, code, "A", "", "");
        // R101 gets one tenant, R102 six and R103 none, which keeps the count of let rooms apart
        // from the count of tenants. The ends lie 4 to 21 days after `today`, and all seven
        // contracts count as expiring.
        house.tenantIn("R101", "Nguyễn Văn An", "2026-12-20", "001");
        for (int i = 0; i < 6; ++i)
            house.tenantIn("R102", QStringLiteral("Khách %1").arg(i),
                           QStringLiteral("2027-01-0%1").arg(i + 1), QStringLiteral("1%1").arg(i));
        // Neither dialog is needed here, as this test does not import or download.
        NhaTroRoomsViewModel rooms(&house.service, nullptr, nullptr);
        rooms.setToday(today);
        rooms.setHouseSlug(house.slug);
        QCOMPARE(rooms.total(), 3);
        QCOMPARE(rooms.letCount(), 2);
        QCOMPARE(rooms.freeCount(), 1);
        // The share is let rooms over all rooms, rounded: 2 of 3 is 66.7, shown as 67.
        QCOMPARE(rooms.letCaption(), QString("Đang thuê · 67% lấp đầy"));
        QCOMPARE(rooms.expiringTitle(), QString("Hợp đồng sắp hết hạn (7)"));
        const QStringList lines = rooms.expiringLines();
        // The list names five contracts and sums up the rest in a last line: 7 - 5 = 2 others, six
        // lines in all.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines.first(), QString("Nguyễn Văn An · Phòng R101 · Hết hạn 20/12/2026"));
        QCOMPARE(lines.last(), QString("…và 2 hợp đồng khác"));

        // The room search ignores surrounding spaces and letter case.
        rooms.setRoomQuery("  r103 ");
        QCOMPARE(rooms.rooms().size(), 1);
        QVERIFY(!rooms.rooms().first().toMap().value("let").toBool());
        rooms.setTenantQuery("nguyen"); // no folding of diacritics
        QVERIFY(rooms.showTenantResults());
        QCOMPARE(rooms.tenantHits().size(), 0);
        // Case is ignored for accented letters too: "NGUYỄN" finds "Nguyễn", while the unaccented
        // search above opened the results with no hits.
        rooms.setTenantQuery("NGUYỄN");
        QCOMPARE(rooms.tenantHits().size(), 1);
        const QVariantMap hit = rooms.tenantHits().first().toMap();
        QCOMPARE(hit.value("line").toString(), QString("CCCD: 001 · Phòng R101"));
        QVERIFY(!hit.value("roomRecordId").toString().isEmpty());

        // addRoom returns the message to show; a blank code is refused with this one.
        QCOMPARE(rooms.addRoom("  ", "", "", ""), QString("Không được để trống"));
        // The warning depends on whether the room is let, so the contract is mentioned for R101
        // but not for R103.
        QCOMPARE(rooms.deleteRoomText("R101"),
                 QString("Phòng \"R101\" đang có khách thuê. Xoá phòng sẽ xoá luôn hợp đồng thuê "
                         "liên quan (không xoá hồ sơ khách). Hành động này không thể hoàn tác."));
        QCOMPARE(rooms.deleteRoomText("R103"),
                 QString("Phòng \"R103\" sẽ bị xoá. Hành động này không thể hoàn tác."));
        // Deleting the let room: its tenant has no current room any more.
        rooms.setRoomQuery("r101");
        // The filter has just been narrowed to R101, so the first row supplies that room's record
        // id. The tenant search is still "NGUYỄN", and its hit must change without the query being
        // set again.
        rooms.deleteRoom(rooms.rooms().first().toMap().value("id").toString(), "R101");
        QCOMPARE(rooms.tenantHits().first().toMap().value("line").toString(),
                 QString("CCCD: 001 · Không có phòng hiện tại"));
    }

    // A hit's room is the tenant's first contract in storage order that has not ended; an
    // end that does not read as a date does not count as current here.
    void tenantHitTakesTheFirstCurrentContract_data()
    {
        QTest::addColumn<QStringList>("contracts"); // "room:end" in storage order
        QTest::addColumn<QString>("line");
        // On 2026-12-16 the R1 contract is over. R2 has no end and so is running, and it wins over
        // R3, which also runs but is stored later.
        QTest::newRow("ended, then two running")
            << QStringList{"R1:2026-01-31", "R2:", "R3:2027-05-01"} << "CCCD: 555 · Phòng R2";
        // The end date is inclusive: a contract ending today is still current.
        QTest::newRow("ending today") << QStringList{"R1:2026-12-16"} << "CCCD: 555 · Phòng R1";
        QTest::newRow("unreadable end only")
            << QStringList{"R1:31/12/2027"} << "CCCD: 555 · Không có phòng hiện tại";
        QTest::newRow("no contract") << QStringList{} << "CCCD: 555 · Không có phòng hiện tại";
    }

    // Rows go straight into the tables, which gives control over storage order and allows an end
    // date that can't be read. No room rows exist, so the code in the line comes from the contract
    // itself.
    void tenantHitTakesTheFirstCurrentContract()
    {
        QFETCH(QStringList, contracts);
        QFETCH(QString, line);
        House house;
        house.database.insertRow("nt_tenants", {{"house_slug", house.slug},
                                                {"tenant_id", "T1"},
                                                {"full_name", "Hồ Thị Lan"},
                                                {"id_number", "555"}});
        // Another tenant's running contract first, so the search cannot take just any.
        house.database.insertRow(
            "nt_contracts",
            {{"house_slug", house.slug}, {"tenant_id", "T2"}, {"room_id", "R9"}, {"end_date", ""}});
        // The text before the first colon is the room and the rest is the end: "R2:" gives room R2
        // with an empty end, meaning open-ended.
        for (const QString& entry : contracts)
            house.database.insertRow("nt_contracts", {{"house_slug", house.slug},
                                                      {"tenant_id", "T1"},
                                                      {"room_id", entry.section(':', 0, 0)},
                                                      {"end_date", entry.section(':', 1)}});
        NhaTroRoomsViewModel rooms(&house.service, nullptr, nullptr);
        rooms.setToday(today);
        rooms.setHouseSlug(house.slug);
        // The search matches inside the name, not just at its start: "lan" finds "Hồ Thị Lan".
        rooms.setTenantQuery("lan");
        QCOMPARE(rooms.tenantHits().size(), 1);
        QCOMPARE(rooms.tenantHits().first().toMap().value("line").toString(), line);
    }

    // Takes one tenant from an empty form through a QR code, saving, listing and editing to
    // deletion, with the same view-model throughout.
    void roomDetailFormAndQr()
    {
        House house;
        const QString roomId = house.service.addRoom(house.slug, "R1", "B", "", "  ");
        NhaTroRoomDetailViewModel detail(&house.service);
        detail.setToday(today);
        detail.setHouseSlug(house.slug);
        detail.setRoomRecordId(roomId);
        detail.setRoomCode("R1");
        detail.reload();
        QVERIFY(!detail.isOccupied());
        QCOMPARE(detail.roomRows().size(), 2); // a blank note is not shown
        // An empty value keeps its row and shows a dash, whereas the blank note loses its row.
        QCOMPARE(detail.roomRows().at(1).toMap().value("value").toString(), QString("-"));

        // An empty record id asks for a new tenant's form, which starts with today as the start
        // date.
        QVariantMap form = detail.formValues({});
        QCOMPARE(form.value("title").toString(), QString("Thêm khách thuê mới"));
        QCOMPARE(form.value("startDate").toDate(), today);
        // saveTenant returns its problems keyed by form field; an empty map means the tenant was
        // saved.
        QCOMPARE(detail.saveTenant({}, form).keys(), (QStringList{"fullName", "idNumber"}));

        QSignalSpy notices(&NoticeService::instance(), &NoticeService::changed);
        // Two fields are too few for a card's text, so the result carries ok = false and a notice
        // is shown.
        QVERIFY(!detail.applyQrText("chỉ|hai", form).value("ok").toBool());
        QCOMPARE(NoticeService::instance().text(), QString("Không đọc được dữ liệu từ mã QR này."));
        form.insert("homeAddress", "Giữ nguyên");
        // The fields are split at the bars: number, an empty one, name, birth date as day, month
        // and year, gender, then two empty ones. "15081990" becomes 1990-08-15. The empty address
        // must not overwrite what the form already held.
        form = detail.applyQrText("079090001234||Lê Thị Hoa|15081990|Nữ||", form);
        QVERIFY(form.value("ok").toBool());
        QCOMPARE(form.value("fullName").toString(), QString("Lê Thị Hoa"));
        QCOMPARE(form.value("dob").toDate(), QDate(1990, 8, 15));
        QCOMPARE(form.value("gender").toString(), QString("Nữ"));
        QCOMPARE(form.value("homeAddress").toString(), QString("Giữ nguyên"));
        QVERIFY(detail.saveTenant({}, form).isEmpty());
        QVERIFY(detail.isOccupied());
        const QVariantMap listed = detail.tenants().first().toMap();
        QCOMPARE(listed.value("idLine").toString(), QString("CCCD: 079090001234"));
        // The start date was never in the code; it is the form's own default, kept when the code
        // was applied and then saved.
        QCOMPARE(listed.value("periodLine").toString(), QString("Từ 2026-12-16 · Không thời hạn"));

        // A stored birth date in another form shows as none in the form and in full in the detail.
        const QString id = listed.value("recordId").toString();
        // Written past the service to store values the form does not produce: a birth date with
        // slashes and a lower-case gender, which the form then shows as blank.
        house.database.updateRow("nt_tenants", id, {{"dob", "15/08/1990"}, {"gender", "nam"}});
        detail.reload();
        const QVariantMap again = detail.formValues(id);
        QCOMPARE(again.value("title").toString(), QString("Sửa khách thuê"));
        QVERIFY(!again.value("dob").isValid());
        QCOMPARE(again.value("gender").toString(), QString());
        QCOMPARE(
            detail.tenantDetail(id).value("rows").toList().at(1).toMap().value("value").toString(),
            QString("15/08/1990"));

        // Deleting the tenant removes the contract as well, which is what makes the room free
        // again.
        detail.deleteTenant(id);
        QVERIFY(!detail.isOccupied());
        QCOMPARE(house.service.contracts(house.slug).size(), 0);
    }

    // Uses one view-model for three imports in turn: cancelled, successful and refused.
    void importRunsThroughTheScreenAndReloads()
    {
        House house;
        test::FakeFileChooser chooser;
        NhaTroRoomsViewModel withChooser(&house.service, &chooser, nullptr);
        withChooser.setToday(today);
        withChooser.setHouseSlug(house.slug);

        // Cancelled: nothing happens, nothing is busy.
        withChooser.importExcel();
        // The fake chooser has no answer yet, which stands for a cancelled dialog. It still
        // records the extensions it was asked for.
        QVERIFY(!withChooser.isBusy());
        QCOMPARE(chooser.lastExtensions, QStringList{"xlsx"});

        QList<QStringList> tenants;
        // Numbers run from 1000 to 1399; odd rows go to R1 and even ones to R2, so both rooms end
        // up let.
        for (int i = 0; i < 400; ++i)
            tenants.append({QStringLiteral("Khách %1").arg(i), QStringLiteral("%1").arg(1000 + i),
                            i % 2 ? "R1" : "R2"});
        chooser.answer = {chosen(workbook({"R1", "R2", ""}, tenants))};
        importThrough(withChooser);
        QCOMPARE(NoticeService::instance().text(),
                 QString("Đã nhập: Phòng: thêm 2, cập nhật 0; Khách thuê: thêm 400, cập nhật 0; "
                         "đã gán 400 khách vào phòng. Bỏ qua 1 dòng thiếu mã định danh."));
        // Progress counts every data row, including the skipped room without a code: 3 rooms + 400
        // tenants = 403.
        QCOMPARE(withChooser.progressTotal(), 403);
        QCOMPARE(withChooser.progressDone(), 403);
        QCOMPARE(withChooser.total(), 2);
        QCOMPARE(withChooser.letCount(), 2);

        // Overwrites the success text in the shared service, so the next check can only pass on a
        // notice from the second import.
        NoticeService::instance().show("—");
        chooser.answer = {chosen("PK not a workbook")};
        importThrough(withChooser);
        QVERIFY(NoticeService::instance().text().startsWith("File không hợp lệ: "));
        // The refused file leaves the rooms from the earlier import untouched.
        QCOMPARE(house.service.rooms(house.slug).size(), 2);
    }

    void importCancelledKeepsWhatItWrote()
    {
        House house;
        test::FakeFileChooser chooser;
        NhaTroRoomsViewModel rooms(&house.service, &chooser, nullptr);
        rooms.setToday(today);
        rooms.setHouseSlug(house.slug);
        QStringList codes;
        // Enough rooms that the import is still under way when the first progress is seen and the
        // cancel arrives.
        for (int i = 0; i < 3000; ++i)
            codes.append(QStringLiteral("P%1").arg(i));
        chooser.answer = {chosen(workbook(codes, {}))};
        QSignalSpy finished(&rooms, &NhaTroRoomsViewModel::importFinished);
        rooms.importExcel();
        // The first batch is written, then "Huỷ".
        QTRY_VERIFY_WITH_TIMEOUT(rooms.progressDone() > 0, 20000);
        rooms.cancelImport();
        // The wait only sees signals emitted after it begins, so importFinished has to come
        // through the event loop, not from inside cancelImport().
        QVERIFY(finished.wait(20000));
        const qsizetype written = house.service.rooms(house.slug).size();
        QVERIFY(written > 0);
        QVERIFY(written < codes.size());
        // The notice must give the number really stored, not the number in the file, and the
        // screen's total must agree after the cancel.
        QCOMPARE(NoticeService::instance().text(),
                 QStringLiteral("Đã nhập: Phòng: thêm %1, cập nhật 0.").arg(written));
        QCOMPARE(rooms.total(), int(written));
    }

    // The database refuses the contract of the second tenant: that tenant is not written
    // either, the import stops there, and what came before stays.
    void refusedRowStopsTheImportWithoutAHalfWrittenTenant()
    {
        House house;
        // A temporary trigger exists only on the connection that created it, so the import has to
        // write through this same one for the refusal to happen. ABORT undoes only the failing
        // insert; taking back the tenant stored with it is up to the import.
        house.database.database().exec(
            "CREATE TEMP TRIGGER refuse_r2 BEFORE INSERT ON nt_contracts WHEN NEW.room_id = 'R2' "
            "BEGIN SELECT RAISE(ABORT, 'disk refused'); END");
        test::FakeFileChooser chooser;
        NhaTroRoomsViewModel rooms(&house.service, &chooser, nullptr);
        rooms.setToday(today);
        rooms.setHouseSlug(house.slug);
        // Rooms come first, so both are stored. An gets R1; Bình's contract for R2 is refused,
        // which drops Bình too; Cường is never reached, although R1 would have accepted him.
        chooser.answer = {chosen(workbook(
            {"R1", "R2"}, {{"An", "001", "R1"}, {"Bình", "002", "R2"}, {"Cường", "003", "R1"}}))};
        importThrough(rooms);
        QVERIFY(NoticeService::instance().text().startsWith("Lỗi: "));
        const QList<Row> tenants = house.service.tenants(house.slug);
        QCOMPARE(tenants.size(), 1);
        QCOMPARE(tenants.first().text("id_number"), QString("001"));
        const QList<Row> contracts = house.service.contracts(house.slug);
        QCOMPARE(contracts.size(), 1);
        // The one contract left must belong to the one tenant left, so no half of a pair remains.
        QCOMPARE(contracts.first().text("tenant_id"), tenants.first().text("tenant_id"));
        QCOMPARE(rooms.total(), 2);
    }

    void qrFromPicture_data()
    {
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<bool>("read");
        const QString text = "079090001234|123456789|Nguyễn Thị Hồng Nhung|15081990|Nữ|"
                             "Số 12, đường Lê Lợi, Huế|20012021";
        QTest::newRow("straight") << photographedCode(text, 0, 1.0) << true;
        QTest::newRow("turned and enlarged") << photographedCode(text, 27, 1.8) << true;
        QTest::newRow("upside down and small") << photographedCode(text, 180, 0.7) << true;
        // Scaled to nothing, so this is a valid picture that is plain grey.
        QTest::newRow("a picture without a code") << photographedCode(QString(), 0, 0.0) << false;
        QTest::newRow("not a picture") << QByteArray("not an image") << false;
    }

    // Picture reading goes on after applyQrPicture() returns: the reading flag is up at once and
    // drops later, when either the filled form has been signalled or a notice shown.
    void qrFromPicture()
    {
        QFETCH(QByteArray, picture);
        QFETCH(bool, read);
        House house;
        test::FakeFileChooser chooser;
        NhaTroRoomDetailViewModel detail(&house.service, &chooser);
        detail.setToday(today);
        QSignalSpy applied(&detail, &NhaTroRoomDetailViewModel::qrPictureApplied);
        QSignalSpy reading(&detail, &NhaTroRoomDetailViewModel::readingPictureChanged);
        // Other tests and rows leave the same failure text in the shared service; without this
        // reset a missing notice would go unnoticed.
        NoticeService::instance().show("—");

        QVariantMap form = detail.formValues({});
        // The card holds no phone number, so this value shows that the result is merged into the
        // form passed in.
        form.insert("phone", "0905");
        chooser.answer = {chosen(picture, "cccd.png")};
        detail.applyQrPicture(form);
        QVERIFY(chooser.lastExtensions.contains("png"));
        QVERIFY(!chooser.lastExtensions.contains("xlsx"));
        QVERIFY(detail.isReadingPicture());
        QTRY_VERIFY_WITH_TIMEOUT(!detail.isReadingPicture(), 20000);
        // A picture without a code and bytes that are no picture end alike: the same notice and no
        // signal.
        if (!read) {
            QCOMPARE(applied.size(), 0);
            QCOMPARE(NoticeService::instance().text(),
                     QString("Không đọc được dữ liệu từ mã QR này."));
            return;
        }
        QCOMPARE(applied.size(), 1);
        const QVariantMap filled = applied.first().first().toMap();
        QCOMPARE(filled.value("idNumber").toString(), QString("079090001234"));
        QCOMPARE(filled.value("fullName").toString(), QString("Nguyễn Thị Hồng Nhung"));
        QCOMPARE(filled.value("dob").toString(), QString("1990-08-15"));
        QCOMPARE(filled.value("gender").toString(), QString("Nữ"));
        QCOMPARE(filled.value("phone").toString(), QString("0905"));
    }

    // Birth dates run from 1900 to today and open at 2000-01-01 when none is set. Contract dates
    // run from 2000 to 2100, and an empty end opens at today. A date already chosen is where the
    // picker opens.
    void datePickerRanges_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("current");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        QTest::addColumn<QDate>("initial");
        QTest::newRow("birth date none")
            << "dob" << QVariant() << QDate(1900, 1, 1) << today << QDate(2000, 1, 1);
        QTest::newRow("birth date chosen")
            << "dob" << QVariant("1990-08-15") << QDate(1900, 1, 1) << today << QDate(1990, 8, 15);
        QTest::newRow("start") << "startDate" << QVariant("2026-03-01") << QDate(2000, 1, 1)
                               << QDate(2100, 1, 1) << QDate(2026, 3, 1);
        QTest::newRow("open end starts today")
            << "endDate" << QVariant("") << QDate(2000, 1, 1) << QDate(2100, 1, 1) << today;
        QTest::newRow("end chosen") << "endDate" << QVariant("2027-06-30") << QDate(2000, 1, 1)
                                    << QDate(2100, 1, 1) << QDate(2027, 6, 30);
    }

    void datePickerRanges()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, current);
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        QFETCH(QDate, initial);
        House house;
        NhaTroRoomDetailViewModel detail(&house.service);
        detail.setToday(today);
        // The picker is not handed to the view-model; having one alive is enough for pickDate to
        // reach it, so it must outlive both calls.
        test::FakeDatePicker picker;
        // This lies before 2000, outside the contract range, yet is expected back for those rows
        // as well: the view-model passes on the picker's answer as ISO text without comparing it
        // to the range.
        picker.answer = QDate(1985, 2, 3);
        QSignalSpy picked(&detail, &NhaTroRoomDetailViewModel::datePicked);
        detail.pickDate(field, current);
        QCOMPARE(picker.requests.size(), 1);
        QCOMPARE(picker.requests.first().first, first);
        QCOMPARE(picker.requests.first().last, last);
        QCOMPARE(picker.requests.first().initial, initial);
        QCOMPARE(picked.size(), 1);
        QCOMPARE(picked.first().at(0).toString(), field);
        QCOMPARE(picked.first().at(1).toString(), QString("1985-02-03"));
        // Cancelled: nothing comes back.
        picker.answer.reset();
        detail.pickDate(field, current);
        QCOMPARE(picked.size(), 1);
    }

    // The fake dialog records each call, so the proposed file name can be checked without a
    // window.
    void templateDownloadProposesItsName()
    {
        House house;
        test::FakeSaveDialog dialog;
        NhaTroRoomsViewModel rooms(&house.service, nullptr, &dialog);
        rooms.downloadTemplate();
        QCOMPARE(dialog.calls.size(), 1);
        QCOMPARE(dialog.calls.first().proposedName, QString("Mau nhap Nha tro.xlsx"));
    }
};

// Supplies main() with an application object, whose event loop the waits above need. The moc file
// is included after it because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TstNhaTroViewModels)
#include "tst_nha_tro_view_models.moc"
