// The phone connection page's view-model against a real phone server on 127.0.0.1: its
// states, the pairing code (decoded by zbarimg), its renewal, forgetting a phone, and
// the device list following pairings and syncs made by a real TLS client.
#include "common/fake_platform.h"
#include "common/lan_test_support.h"
#include "viewmodels/phone/ket_noi_dien_thoai_view_model.h"

#include <QJsonObject>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimeZone>

using namespace velmora;
using test::RawTlsClient;

// Lets the test table below use a list of interfaces as a column type and fetch it back by that
// type.
Q_DECLARE_METATYPE(QList<velmora::InterfaceAddresses>)

namespace
{

// A loopback address beside one ordinary LAN address. Only the second is of use to a phone, so it
// is the one expected in the subtitle and the code.
const QList<InterfaceAddresses> wifi{{"lo", {"127.0.0.1"}}, {"en0", {"192.168.1.20"}}};

// A phone server whose advertised address the test chooses, and a clock the test moves.
struct PhoneFixture {
    explicit PhoneFixture(const QList<InterfaceAddresses>& interfaces = wifi)
        : interfaces(std::make_shared<test::FakeNetworkInterfaces>(interfaces))
    {
        // The parameter hides the member of the same name, hence "this->". The server and the
        // fixture share one object, so a test can change the network after the view model exists.
        lan.server.setNetworkInterfaces(this->interfaces);
    }
    // The view model gets plain pointers into the fixture and a clock that reads its "now". The
    // fixture must outlive it, which holds when a test declares the fixture first.
    std::unique_ptr<KetNoiDienThoaiViewModel> makeViewModel()
    {
        return std::make_unique<KetNoiDienThoaiViewModel>(&lan.server, &lan.store.devices,
                                                          [this] { return now; });
    }
    // Looks a device up by name and takes the first match, so names must differ within a test. An
    // unknown name gives an empty id.
    QString deviceId(const QString& name)
    {
        for (const DeviceRow& device : lan.store.devices.listDevices())
            if (device.name == name)
                return device.id;
        return {};
    }

    test::LanFixture lan;
    std::shared_ptr<test::FakeNetworkInterfaces> interfaces;
    // A fixed start time. The view model asks for the time through the lambda above, so assigning
    // to this field is all a test does to move the clock.
    QDateTime now = QDateTime(QDate(2025, 3, 1), QTime(9, 0), QTimeZone::utc());
};

QJsonObject payloadOf(const KetNoiDienThoaiViewModel& vm)
{
    // Text that is not a JSON object gives an empty object, whose values are all undefined.
    // Comparisons then fail without a crash.
    return QJsonDocument::fromJson(vm.qrPayload().toUtf8()).object();
}

QStringList deviceTexts(const KetNoiDienThoaiViewModel& vm)
{
    // Keeps the order of the page, so comparing the whole list checks the sorting as well as the
    // texts.
    QStringList texts;
    for (const QVariant& entry : vm.devices()) {
        const QVariantMap device = entry.toMap();
        texts.append(device.value("name").toString() + " | " + device.value("subtitle").toString());
    }
    return texts;
}

} // namespace

class TestKetNoiDienThoai : public QObject
{
    Q_OBJECT

private slots:
    void serverStates_data()
    {
        QTest::addColumn<bool>("start");
        QTest::addColumn<QList<InterfaceAddresses>>("interfaces");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle"); // %1 stands for the port
        QTest::addColumn<bool>("hasQr");
        QTest::newRow("listening on Wi-Fi") << true << wifi << "Đang chạy"
                                            << "Địa chỉ 192.168.1.20:%1" << true;
        // Only a VPN: its private address is still advertised.
        QTest::newRow("only a virtual interface")
            << true << QList<InterfaceAddresses>{{"utun3", {"10.8.0.2"}}} << "Đang chạy"
            << "Địa chỉ 10.8.0.2:%1" << true;
        // The server runs, but loopback is never advertised. The address shows as "?" and there is
        // no code, because a phone could not reach what it would contain.
        QTest::newRow("no network")
            << true << QList<InterfaceAddresses>{{"lo", {"127.0.0.1"}}} << "Đang chạy"
            << "Địa chỉ ?:%1" << false;
        // The network is fine here, so the missing subtitle and code come from the server alone.
        QTest::newRow("server not listening") << false << wifi << "Chưa khởi động được"
                                              << "" << false;
    }
    void serverStates()
    {
        QFETCH(bool, start);
        QFETCH(QList<InterfaceAddresses>, interfaces);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(bool, hasQr);
        PhoneFixture f(interfaces);
        if (start)
            QVERIFY(f.lan.start());
        auto vm = f.makeViewModel();
        // The state is complete straight after construction, without a tick or a wait.
        QVERIFY(!vm->isLoading());
        QCOMPARE(vm->isServerRunning(), start);
        QCOMPARE(vm->serverTitle(), title);
        // The row without %1 is the stopped server. It has no port to show, so an empty subtitle
        // is expected.
        QCOMPARE(vm->serverSubtitle(), subtitle.contains("%1") ? subtitle.arg(f.lan.port()) : "");
        QCOMPARE(vm->hasQr(), hasQr);
        // Source, picture and remaining time come and go together with hasQr.
        QCOMPARE(vm->qrSource().isEmpty(), !hasQr);
        QCOMPARE(vm->qrImage().isNull(), !hasQr);
        QCOMPARE(vm->timeLeftText().isEmpty(), !hasQr);
        if (hasQr) {
            const QJsonObject qr = payloadOf(*vm);
            QCOMPARE(qr.value("server").toString(), "https://" + subtitle.mid(8).arg(f.lan.port()));
            // The fingerprint in the code is that of the server's identity, which lets a client
            // check whom it is talking to.
            QCOMPARE(qr.value("fp").toString(), test::sharedIdentity().fingerprint);
            // A fresh code lasts 300 seconds, shown as 5:00.
            QCOMPARE(vm->timeLeftText(), QString("Mã còn hiệu lực 5:00"));
        }
        QCOMPARE(KetNoiDienThoaiViewModel::noAddressText(),
                 QString("Không tìm thấy địa chỉ mạng LAN — kiểm tra máy đã kết nối Wi-Fi/mạng "
                         "dây chưa."));
    }

    void refreshMakesANewCodeForTheSameAddress()
    {
        // Starts with loopback only, so there is no code to refresh and the first one must come
        // from refreshQr itself.
        PhoneFixture f(QList<InterfaceAddresses>{{"lo", {"127.0.0.1"}}});
        QVERIFY(f.lan.start());
        auto vm = f.makeViewModel();
        QVERIFY(!vm->hasQr());

        // Connected to a network, then "Làm mới mã QR".
        f.interfaces->set(wifi);
        // The addresses are read again on each refresh. Changing the fake interfaces has no
        // visible effect before this call.
        vm->refreshQr();
        QVERIFY(vm->hasQr());
        QCOMPARE(vm->serverSubtitle(), QStringLiteral("Địa chỉ 192.168.1.20:%1").arg(f.lan.port()));
        const QJsonObject first = payloadOf(*vm);
        const QString firstSource = vm->qrSource();

        vm->refreshQr();
        const QJsonObject second = payloadOf(*vm);
        QCOMPARE(second.value("server"), first.value("server"));
        QCOMPARE(second.value("fp"), first.value("fp"));
        QVERIFY(second.value("pairing_token") != first.value("pairing_token"));
        // The picture's source must change with the token, as an unchanged source would leave the
        // old picture on the page.
        QVERIFY(vm->qrSource() != firstSource);
        // A code shown earlier still pairs until its own time runs out.
        QVERIFY(f.lan.tokens.consume(first.value("pairing_token").toString()));
        QVERIFY(f.lan.tokens.consume(second.value("pairing_token").toString()));
    }

    void codeRenewsItselfWhenItRunsOutWhileShown()
    {
        PhoneFixture f;
        QVERIFY(f.lan.start());
        const QDateTime start = f.now;
        auto vm = f.makeViewModel();
        // Marks the page as shown. Renewal depends on this, as the later part of the test checks.
        vm->setActive(true);
        const QString firstToken = payloadOf(*vm).value("pairing_token").toString();

        // One second before the end. The token must be the same, so ticking alone does not renew
        // it.
        f.now = start.addSecs(299);
        vm->tick();
        QCOMPARE(payloadOf(*vm).value("pairing_token").toString(), firstToken);
        QCOMPARE(vm->secondsLeft(), 1);
        QCOMPARE(vm->timeLeftText(), QString("Mã còn hiệu lực 0:01"));
        // Half a second is left and is rounded up to 0:01, so the text does not reach 0:00 while
        // the code is still valid.
        f.now = start.addMSecs(299'500);
        vm->tick();
        QCOMPARE(vm->timeLeftText(), QString("Mã còn hiệu lực 0:01"));

        // Exactly 300 seconds counts as run out, and the new code starts with its full time.
        f.now = start.addSecs(300);
        vm->tick();
        const QString secondToken = payloadOf(*vm).value("pairing_token").toString();
        QVERIFY(secondToken != firstToken);
        QCOMPARE(vm->secondsLeft(), 300);
        QCOMPARE(vm->timeLeftText(), QString("Mã còn hiệu lực 5:00"));

        // Hidden: the code runs out and stays as it is, saying so.
        vm->setActive(false);
        // The second code began at 300 and ended at 600, so at 660 it is 60 seconds past its end.
        // The remaining time stops at 0 and does not become negative.
        f.now = start.addSecs(300 + 360);
        vm->tick();
        QCOMPARE(payloadOf(*vm).value("pairing_token").toString(), secondToken);
        QCOMPARE(vm->secondsLeft(), 0);
        QCOMPARE(vm->timeLeftText(), QString("Mã đã hết hạn — bấm \"Làm mới mã QR\"."));
        // Shown again: renewed at once.
        vm->setActive(true);
        // Becoming visible renews an expired code without waiting for the next tick.
        QVERIFY(payloadOf(*vm).value("pairing_token").toString() != secondToken);
        QCOMPARE(vm->secondsLeft(), 300);
    }

    void codeAppearsWhenTheServerStartsAfterThePage()
    {
        PhoneFixture f;
        auto vm = f.makeViewModel();
        vm->setActive(true);
        QVERIFY(!vm->hasQr());
        QCOMPARE(vm->serverTitle(), QString("Chưa khởi động được"));
        QSignalSpy changed(vm.get(), &KetNoiDienThoaiViewModel::changed);
        QVERIFY(f.lan.start());
        // The view model was built while the server was down. It must not keep that first state,
        // and after this tick it shows both the running server and a code.
        vm->tick();
        QVERIFY(!changed.isEmpty());
        QCOMPARE(vm->serverTitle(), QString("Đang chạy"));
        QVERIFY(vm->hasQr());
    }

    void deviceRows()
    {
        PhoneFixture f;
        auto vm = f.makeViewModel();
        QVERIFY(vm->devices().isEmpty());

        // Pairs directly, without starting the server, since this test is about the rows and not
        // the connection.
        f.lan.pairDirect("Điện thoại của Lan");
        QTest::qWait(5); // a later created_at: newest pairing first
        f.lan.pairDirect("Máy tính bảng");
        f.lan.store.devices.touchLastSync(f.deviceId("Điện thoại của Lan"));
        // The oldest pairing is last in the list. If the time was not stored, the word "missing"
        // appears in the comparison and explains the failure.
        const QString syncedAt =
            f.lan.store.devices.listDevices().last().lastSyncAt.value_or("missing");
        // The view model read its list while it was empty, so it has to read the store again.
        vm->reloadDevices();
        QCOMPARE(deviceTexts(*vm),
                 QStringList({"Máy tính bảng | Chưa đồng bộ lần nào",
                              "Điện thoại của Lan | Đồng bộ gần nhất: " + syncedAt}));
    }

    void forgetAsksFirst()
    {
        PhoneFixture f;
        // Returns the device's token. The store is searched by its SHA-256 hash, which later shows
        // whether the device still has access.
        const QString token = f.lan.pairDirect("Điện thoại của Lan");
        const QString id = f.deviceId("Điện thoại của Lan");
        auto vm = f.makeViewModel();
        QCOMPARE(vm->devices().size(), 1);

        // An id that is not in the list raises no question.
        vm->requestForget("no-such-device");
        QVERIFY(!vm->isForgetAsking());

        vm->requestForget(id);
        QVERIFY(vm->isForgetAsking());
        QCOMPARE(vm->forgetText(), QString("\"Điện thoại của Lan\" sẽ không đồng bộ được nữa cho "
                                           "tới khi ghép nối lại bằng mã QR mới."));
        vm->cancelForget();
        QVERIFY(!vm->isForgetAsking());
        QCOMPARE(vm->devices().size(), 1);
        vm->confirmForget(); // nothing is asked any more: nothing happens
        QCOMPARE(vm->devices().size(), 1);
        // Checked in the store as well as on the page, so a list that merely looks unchanged is
        // not enough.
        QVERIFY(f.lan.store.devices.findByTokenHash(secure_token::sha256Hex(token)));

        vm->requestForget(id);
        vm->confirmForget();
        QVERIFY(!vm->isForgetAsking());
        QVERIFY(vm->devices().isEmpty());
        // After forgetting, the old token matches no device, so the phone has lost its access and
        // not only its row.
        QVERIFY(!f.lan.store.devices.findByTokenHash(secure_token::sha256Hex(token)));
    }

    void listFollowsPairingAndSyncThroughTheServer()
    {
        PhoneFixture f;
        QVERIFY(f.lan.start());
        auto vm = f.makeViewModel();
        QVERIFY(vm->devices().isEmpty());

        // The phone scans the code the page shows and pairs over TLS.
        const QJsonObject qr = payloadOf(*vm);
        RawTlsClient phone(f.lan.port(), qr.value("fp").toString());
        const test::HttpAnswer paired =
            phone.send("POST", "/api/pair", {},
                       QJsonDocument(QJsonObject{{"pairing_token", qr.value("pairing_token")},
                                                 {"device_name", "Điện thoại của Lan"}})
                           .toJson());
        QCOMPARE(paired.status, 200);
        // Waiting runs the event loop, which both the server and the view model need. Nobody calls
        // reloadDevices here: the pairing itself must update the list.
        QVERIFY(test::spinUntil([&] { return vm->devices().size() == 1; }, 10000));
        QCOMPARE(deviceTexts(*vm), QStringList{"Điện thoại của Lan | Chưa đồng bộ lần nào"});
        // The spent code gives way to a new one, drawn, that pairs the next phone.
        QVERIFY(test::spinUntil(
            [&] { return payloadOf(*vm).value("pairing_token") != qr.value("pairing_token"); },
            10000));
        QVERIFY(!vm->qrImage().isNull());
        RawTlsClient second(f.lan.port(), qr.value("fp").toString());
        QCOMPARE(second
                     .send("POST", "/api/pair", {},
                           QJsonDocument(QJsonObject{{"pairing_token",
                                                      payloadOf(*vm).value("pairing_token")},
                                                     {"device_name", "Máy tính bảng"}})
                               .toJson())
                     .status,
                 200);
        QVERIFY(test::spinUntil([&] { return vm->devices().size() == 2; }, 10000));
        // The newest pairing comes first, so the tablet would sit above the phone. Removing it
        // makes row 0 the phone again for the checks below.
        f.lan.store.devices.deleteDevice(f.deviceId("Máy tính bảng"));
        vm->reloadDevices();

        // The token handed out at pairing is what authorises this sync request.
        const QString deviceToken = paired.json().value("device_token").toString();
        QCOMPARE(phone.send("POST", "/api/sync/nk_tam_tru", deviceToken, "{}").status, 200);
        QVERIFY(test::spinUntil(
            [&] { return deviceTexts(*vm).value(0).contains("Đồng bộ gần nhất: "); }, 10000));
        QCOMPARE(deviceTexts(*vm),
                 QStringList{"Điện thoại của Lan | Đồng bộ gần nhất: " +
                             *f.lan.store.devices.listDevices().first().lastSyncAt});
    }

    void qrCodeDecodesToThePayload()
    {
        const QString zbarimg = QStandardPaths::findExecutable("zbarimg");
        // Fails instead of skipping, so a machine without the tool cannot pass with the code never
        // read back.
        if (zbarimg.isEmpty())
            QFAIL("zbarimg (zbar-tools) is needed to read the code back");
        PhoneFixture f(QList<InterfaceAddresses>{{"wlan0", {"172.31.255.1"}}});
        QVERIFY(f.lan.start());
        auto vm = f.makeViewModel();
        QVERIFY(vm->hasQr());

        const QImage image = vm->qrImage();
        QCOMPARE(image.size(), QSize(220, 220));
        QVERIFY(image.hasAlphaChannel());
        // The quiet border: nothing drawn within 10 px of any edge; modules are pure black.
        int drawn = 0;
        // The picture is 220 px wide with a 10 px border, so modules may cover only columns and
        // rows 10 to 209. Other pixels must be fully transparent, and a grey or half-transparent
        // edge fails as well.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (qAlpha(pixel) == 0)
                    continue;
                QCOMPARE(pixel, qRgba(0, 0, 0, 255));
                QVERIFY2(x >= 10 && y >= 10 && x < 210 && y < 210,
                         qPrintable(QStringLiteral("module at %1,%2").arg(x).arg(y)));
                ++drawn;
            }
        }
        // The loop passes on a blank picture too. This makes sure there was something to check.
        QVERIFY(drawn > 1000);
        // The Image on the page shows exactly this picture.
        QVERIFY(vm->qrSource().startsWith("data:image/png;base64,"));
        // The prefix "data:image/png;base64," is 22 characters long, so mid(22) leaves the encoded
        // picture alone.
        const QImage shown =
            QImage::fromData(QByteArray::fromBase64(vm->qrSource().mid(22).toLatin1()), "PNG");
        // The PNG reader chooses its own pixel format, so both pictures are compared in ARGB32.
        QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32), image);

        // On the white card, as the phone's camera sees it.
        QImage card(image.size(), QImage::Format_RGB32);
        card.fill(Qt::white);
        // The painter is a temporary and ends with this statement, so the drawing is complete
        // before the card is saved.
        QPainter(&card).drawImage(0, 0, image);
        const QString file = f.lan.store.path("qr.png");
        QVERIFY(card.save(file, "PNG"));
        // With --raw the tool prints the content without naming the kind of code, which allows a
        // direct comparison once the line end is trimmed.
        const test::ProcessResult read = test::runProcess(zbarimg, {"--raw", "-q", file});
        QCOMPARE(read.exitCode, 0);
        QCOMPARE(QString::fromUtf8(read.out).trimmed(), vm->qrPayload());
        // Checks the raw text because parsing would hide the order of the keys. "server" comes
        // before "fp" here, while a QJsonObject would write its keys sorted.
        QVERIFY(vm->qrPayload().startsWith(
            QStringLiteral("{\"server\":\"https://172.31.255.1:%1\",\"fp\":\"").arg(f.lan.port())));
    }
};

// Runs with an application suited to Qt Gui, since this test draws and saves pictures.
QTEST_MAIN(TestKetNoiDienThoai)
#include "tst_ket_noi_dien_thoai.moc"
