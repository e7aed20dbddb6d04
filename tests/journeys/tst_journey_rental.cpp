// The officer registers a rental house: the house, a room, a tenant filled from the text of
// the card's QR code pasted into the form, with the contract that goes with him; then the
// landlord's workbook of rooms and tenants is imported and shows on screen.
#include "journeys/journey_app.h"

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(VelmoraPlugin)

using namespace velmora;
using namespace velmora::test;

class TstJourneyRental : public QObject
{
    Q_OBJECT

    static int rowsWhere(JourneyApp& app, const QString& table, const QString& column,
                         const QString& value)
    {
        return int(app.database().listRowsWhere(table, column, value).size());
    }

private slots:
    void houseRoomTenantThenTheLandlordsWorkbook()
    {
        JourneyApp app;
        QVERIFY(app.signIn());
        QVERIFY(app.click(QStringLiteral("Nhà trọ")));
        // The tab has slid in: until then "Thêm mới" is still the records tab's button.
        QVERIFY(app.waitForContaining(QStringLiteral("Nhà trọ (")));

        const QString house = QStringLiteral("Nhà trọ Hoa Mai Hành Trình");
        QVERIFY(app.click(QStringLiteral("Thêm mới")));
        QVERIFY(app.waitFor(QStringLiteral("Thêm nhà trọ mới")));
        QVERIFY(app.click(QStringLiteral("Tên nhà trọ *")));
        app.type(house);
        app.press(Qt::Key_Return);
        QVERIFY2(app.click(house), qPrintable(app.screenText()));

        QVERIFY(app.click(QStringLiteral("Thêm phòng")));
        QVERIFY(app.waitFor(QStringLiteral("Thêm phòng mới")));
        QVERIFY(app.click(QStringLiteral("Mã phòng * (vd: R103)")));
        app.type(QStringLiteral("R101"));
        app.press(Qt::Key_Return);
        QVERIFY2(app.click(QStringLiteral("R101")), qPrintable(app.screenText()));

        // A QR text that is not a card's: the notice is seen over the open form.
        QVERIFY(app.click(QStringLiteral("Thêm khách")));
        QVERIFY(app.click(QStringLiteral("Dán mã QR mặt sau CCCD (tuỳ chọn)")));
        app.type(QStringLiteral("không phải mã QR"));
        app.press(Qt::Key_Return);
        QQuickItem* notice = app.waitFor(QStringLiteral("Không đọc được dữ liệu từ mã QR này."));
        QVERIFY(notice);
        QVERIFY2(app.seen(notice), "the notice is hidden behind the tenant form");

        // The card's QR text, as a phone's QR app hands it over, fills the form.
        app.press(Qt::Key_A, Qt::ControlModifier);
        app.type(QStringLiteral("079090001234|123456789|Lê Văn Cường|02011990|Nam|"
                                "12 Lý Thường Kiệt, Huế|01012021"));
        app.press(Qt::Key_Return);
        QVERIFY2(app.waitUntil([&] {
                     QQuickItem* name = app.findObject(QStringLiteral("fullNameField"));
                     return name && name->property("text").toString() ==
                                        QStringLiteral("Lê Văn Cường");
                 }),
                 qPrintable(app.screenText()));
        // The contract ends a year from today: Tab down the form to its end date (below the
        // fold, scrolled to as the keyboard reaches it), then the date picker by keyboard.
        QVERIFY(app.tabTo(QStringLiteral("Ngày kết thúc (nếu có)")));
        QVERIFY(app.waitUntil([&] { return app.seen(app.focused()); })); // once the notice is gone
        app.press(Qt::Key_Return);
        QVERIFY(app.waitFor(QStringLiteral("Chọn ngày")));
        for (int month = 0; month < 12; ++month)
            app.press(Qt::Key_PageDown);
        app.press(Qt::Key_Return);
        QVERIFY(app.waitGone(QStringLiteral("Chọn ngày")));
        QVERIFY(app.click(QStringLiteral("Lưu")));
        QVERIFY2(app.waitForContaining(QStringLiteral("Lê Văn Cường")),
                 qPrintable(app.screenText()));
        QList<Row> tenants;
        QVERIFY(app.waitUntil([&] {
            tenants = app.database().listRowsWhere(QStringLiteral("nt_tenants"),
                                                   QStringLiteral("id_number"),
                                                   QStringLiteral("079090001234"));
            return tenants.size() == 1;
        }));
        const QList<Row> contracts =
            app.database().listRowsWhere(QStringLiteral("nt_contracts"),
                                         QStringLiteral("tenant_id"),
                                         tenants.first().value(QStringLiteral("tenant_id")).toString());
        QCOMPARE(contracts.size(), 1);
        QCOMPARE(contracts.first().value(QStringLiteral("room_id")).toString(), QStringLiteral("R101"));
        QCOMPARE(contracts.first().value(QStringLiteral("end_date")).toString(),
                 QDate::currentDate().addMonths(12).toString(Qt::ISODate));

        // Back to the rooms once the form has gone and left the keyboard on the room.
        QVERIFY(app.waitFocused(QStringLiteral("Thêm khách")));
        app.press(Qt::Key_Escape);
        QVERIFY(app.waitFor(QStringLiteral("Thêm phòng")));
        const QString workbook = app.scratch(QStringLiteral("nha-tro.xlsx"));
        QVERIFY(!JourneyApp::python(QStringLiteral(R"py(
import sys, openpyxl
wb = openpyxl.Workbook()
wb.remove(wb.active)
rooms = wb.create_sheet("Phòng")
rooms.append(["Mã phòng", "Khu", "Số phòng", "Ghi chú"])
rooms.append(["R102", "A", "2", "Gác lửng"])
tenants = wb.create_sheet("Khách thuê")
tenants.append(["Họ và tên", "Số CCCD/CMND", "Mã phòng (gán khách vào phòng)"])
tenants.append(["Phạm Thị Dung", "079190005678", "R102"])
wb.save(sys.argv[1])
print("ok")
)py"),
                                        {workbook})
                     .isNull());
        QFile file(workbook);
        QVERIFY(file.open(QIODevice::ReadOnly));
        app.fileChooser.answer = {{QStringLiteral("nha-tro.xlsx"), file.readAll()}};
        QVERIFY(app.click(QStringLiteral("Excel")));
        QVERIFY(app.click(QStringLiteral("Nhập từ Excel")));
        QVERIFY2(app.waitFor(QStringLiteral("R102")), qPrintable(app.screenText()));
        QVERIFY(app.waitUntil([&] {
            return rowsWhere(app, QStringLiteral("nt_tenants"), QStringLiteral("id_number"),
                             QStringLiteral("079190005678")) == 1;
        }));
    }
};

QTEST_MAIN(TstJourneyRental)
#include "tst_journey_rental.moc"
