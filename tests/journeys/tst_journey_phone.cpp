// The officer pairs a phone from the "Kết nối điện thoại" page: the code on the screen, read
// from the window's own pixels by an independent reader (zbarimg), is what the server
// offers; once a phone has paired with it, the screen shows a new code, and the old one
// pairs nobody.
#include "common/lan_test_support.h"
#include "journeys/journey_app.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(VelmoraPlugin)

using namespace velmora;
using namespace velmora::test;

class TstJourneyPhone : public QObject
{
    Q_OBJECT

    // What a phone's camera would read off the window: the decoded payload, or empty.
    static QJsonObject qrOnScreen(JourneyApp& app)
    {
        const QString path = app.scratch(QStringLiteral("man-hinh.png"));
        if (!app.window()->grabWindow().save(path, "PNG"))
            return {};
        QProcess zbarimg;
        zbarimg.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"),
                                                  QStringLiteral("-Sbinary"), path});
        if (!zbarimg.waitForFinished(30000) || zbarimg.exitCode() != 0)
            return {};
        return QJsonDocument::fromJson(zbarimg.readAllStandardOutput().trimmed()).object();
    }

private slots:
    void codeOnScreenPairsOnceThenMakesWayForANewOne()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
            QFAIL("zbarimg (zbar-tools) is needed to read the code off the screen");
        JourneyApp app;
        LanServer& server = app.services().lanServer;
        server.setNetworkInterfaces(std::make_shared<FakeNetworkInterfaces>(
            QList<InterfaceAddresses>{{QStringLiteral("wlan0"), {QStringLiteral("192.168.1.20")}}}));
        server.setUnlockTest([&app] { return app.services().auth.isSignedIn(); });
        QVERIFY(await(server.start()) != 0);
        QVERIFY(app.signIn());
        QVERIFY(app.click(QStringLiteral("Kết nối điện thoại")));

        QJsonObject shown;
        QVERIFY2(app.waitUntil([&] { return !(shown = qrOnScreen(app)).isEmpty(); }),
                 qPrintable(app.screenText()));
        QCOMPARE(shown.value(QStringLiteral("server")).toString(),
                 QStringLiteral("https://192.168.1.20:%1").arg(server.port()));

        // The phone trusts the server only by the fingerprint it read (the client refuses any
        // other certificate), and pairs with the code: both on screen are the server's own.
        RawTlsClient phone(server.port(), shown.value(QStringLiteral("fp")).toString());
        const QByteArray pair =
            QJsonDocument(QJsonObject{{QStringLiteral("pairing_token"),
                                       shown.value(QStringLiteral("pairing_token"))}})
                .toJson(QJsonDocument::Compact);
        const HttpHeaders json{{"content-type", "application/json"}};
        QCOMPARE(phone.send("POST", "/api/pair", {}, pair, json).status, 200);

        // The used code leaves the screen for a new one; the old one pairs nobody else.
        QJsonObject next;
        QVERIFY2(app.waitUntil([&] {
                     next = qrOnScreen(app);
                     return !next.isEmpty() && next.value(QStringLiteral("pairing_token")) !=
                                                   shown.value(QStringLiteral("pairing_token"));
                 }),
                 qPrintable(app.screenText()));
        QCOMPARE(phone.send("POST", "/api/pair", {}, pair, json).status, 400);
        QVERIFY(app.waitForContaining(QStringLiteral("Thiết bị di động")));
    }
};

QTEST_MAIN(TstJourneyPhone)
#include "tst_journey_phone.moc"
