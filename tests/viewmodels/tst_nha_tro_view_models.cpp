// What the rental-house screens show and do, on a real database.
#include "common/fake_save_dialog.h"
#include "data/local_database.h"
#include "services/rental/nha_tro_service.h"
#include "viewmodels/notice_service.h"
#include "viewmodels/rental/nha_tro_houses_view_model.h"
#include "viewmodels/rental/nha_tro_room_detail_view_model.h"
#include "viewmodels/rental/nha_tro_rooms_view_model.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;

namespace
{

const QDate today(2026, 12, 16);

struct House {
    QTemporaryDir dir;
    LocalDatabase database{dir.filePath("velmora.db")};
    NhaTroService service{database};
    QString slug = *service.addHouse("Nhà trọ Hoa Mai");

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

} // namespace

class TstNhaTroViewModels : public QObject
{
    Q_OBJECT

private slots:
    void housesListAndDeleteText()
    {
        House house;
        NhaTroHousesViewModel houses(&house.service);
        houses.reload();
        QCOMPARE(houses.headerText(), QString("Nhà trọ (1)"));
        houses.addHouse("   ");
        QCOMPARE(houses.houses().size(), 1);
        houses.addHouse("Nhà B");
        QCOMPARE(houses.headerText(), QString("Nhà trọ (2)"));
        QCOMPARE(houses.houses().first().toMap().value("name").toString(),
                 QString("Nhà trọ Hoa Mai"));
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
        house.tenantIn("R101", "Nguyễn Văn An", "2026-12-20", "001");
        for (int i = 0; i < 6; ++i)
            house.tenantIn("R102", QStringLiteral("Khách %1").arg(i),
                           QStringLiteral("2027-01-0%1").arg(i + 1), QStringLiteral("1%1").arg(i));
        NhaTroRoomsViewModel rooms(&house.service, nullptr, nullptr);
        rooms.setToday(today);
        rooms.setHouseSlug(house.slug);
        QCOMPARE(rooms.total(), 3);
        QCOMPARE(rooms.letCount(), 2);
        QCOMPARE(rooms.freeCount(), 1);
        QCOMPARE(rooms.letCaption(), QString("Đang thuê · 67% lấp đầy"));
        QCOMPARE(rooms.expiringTitle(), QString("Hợp đồng sắp hết hạn (7)"));
        const QStringList lines = rooms.expiringLines();
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines.first(), QString("Nguyễn Văn An · Phòng R101 · Hết hạn 20/12/2026"));
        QCOMPARE(lines.last(), QString("…và 2 hợp đồng khác"));

        rooms.setRoomQuery("  r103 ");
        QCOMPARE(rooms.rooms().size(), 1);
        QVERIFY(!rooms.rooms().first().toMap().value("let").toBool());
        rooms.setTenantQuery("nguyen"); // no folding of diacritics
        QVERIFY(rooms.showTenantResults());
        QCOMPARE(rooms.tenantHits().size(), 0);
        rooms.setTenantQuery("NGUYỄN");
        QCOMPARE(rooms.tenantHits().size(), 1);
        const QVariantMap hit = rooms.tenantHits().first().toMap();
        QCOMPARE(hit.value("line").toString(), QString("CCCD: 001 · Phòng R101"));
        QVERIFY(!hit.value("roomRecordId").toString().isEmpty());

        QCOMPARE(rooms.addRoom("  ", "", "", ""), QString("Không được để trống"));
        QCOMPARE(rooms.deleteRoomText("R101"),
                 QString("Phòng \"R101\" đang có khách thuê. Xoá phòng sẽ xoá luôn hợp đồng thuê "
                         "liên quan (không xoá hồ sơ khách). Hành động này không thể hoàn tác."));
        QCOMPARE(rooms.deleteRoomText("R103"),
                 QString("Phòng \"R103\" sẽ bị xoá. Hành động này không thể hoàn tác."));
        // Deleting the let room: its tenant has no current room any more.
        rooms.setRoomQuery("r101");
        rooms.deleteRoom(rooms.rooms().first().toMap().value("id").toString(), "R101");
        QCOMPARE(rooms.tenantHits().first().toMap().value("line").toString(),
                 QString("CCCD: 001 · Không có phòng hiện tại"));
    }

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
        QCOMPARE(detail.roomRows().at(1).toMap().value("value").toString(), QString("-"));

        QVariantMap form = detail.formValues({});
        QCOMPARE(form.value("title").toString(), QString("Thêm khách thuê mới"));
        QCOMPARE(form.value("startDate").toDate(), today);
        QCOMPARE(detail.saveTenant({}, form).keys(), (QStringList{"fullName", "idNumber"}));

        QSignalSpy notices(&NoticeService::instance(), &NoticeService::changed);
        QVERIFY(!detail.applyQrText("chỉ|hai", form).value("ok").toBool());
        QCOMPARE(NoticeService::instance().text(), QString("Không đọc được dữ liệu từ mã QR này."));
        form.insert("homeAddress", "Giữ nguyên");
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
        QCOMPARE(listed.value("periodLine").toString(), QString("Từ 2026-12-16 · Không thời hạn"));

        // A stored birth date in another form shows as none in the form and in full in the detail.
        const QString id = listed.value("recordId").toString();
        house.database.updateRow("nt_tenants", id, {{"dob", "15/08/1990"}, {"gender", "nam"}});
        detail.reload();
        const QVariantMap again = detail.formValues(id);
        QCOMPARE(again.value("title").toString(), QString("Sửa khách thuê"));
        QVERIFY(!again.value("dob").isValid());
        QCOMPARE(again.value("gender").toString(), QString());
        QCOMPARE(
            detail.tenantDetail(id).value("rows").toList().at(1).toMap().value("value").toString(),
            QString("15/08/1990"));

        detail.deleteTenant(id);
        QVERIFY(!detail.isOccupied());
        QCOMPARE(house.service.contracts(house.slug).size(), 0);
    }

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

QTEST_MAIN(TstNhaTroViewModels)
#include "tst_nha_tro_view_models.moc"
