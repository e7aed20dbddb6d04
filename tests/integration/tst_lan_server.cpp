/*
 * Runs the desktop's LAN server and talks to it as phones would: through curl, openssl s_client,
 * Qt's network stack and a raw TLS client. A test that needs its own data starts a fresh fixture,
 * pairs a device, sends requests and then compares the answers with the database, the photo folder
 * or the emitted signals. The two table-driven tests that need a running server share one fixture,
 * so they have to leave it unlocked and serving. Route table and address choice are checked
 * through static calls, with no server started. The external tools must be on the path for the
 * cases that spawn them.
 */
#include "common/fake_platform.h"
#include "common/lan_test_support.h"
#include "data/schema.h"
#include "data/sqlite.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTest>

using namespace velmora;
using test::HttpAnswer;
using test::RawTlsClient;

// Lets QTest::addColumn and QFETCH carry a list of interfaces through QVariant, which the address
// table needs.
Q_DECLARE_METATYPE(QList<velmora::InterfaceAddresses>)

namespace
{

// The tests compare these texts exactly, so a change of wording in the server has to be repeated
// here.
const QString unpaired = QStringLiteral("Thiết bị chưa ghép nối hoặc token không hợp lệ.");
const QString locked =
    QStringLiteral("Máy tính đang khoá — hãy đăng nhập app trên máy tính rồi thử lại.");

// A phone's HTTP stack: trusts the server only when the certificate's SHA-256 is the
// fingerprint that came in the QR code.
struct PinnedPhone {
    // The fingerprint is expected as 64 lower-case hex digits: the comparison below is
    // case-sensitive and QByteArray::toHex writes lower case.
    explicit PinnedPhone(QString fingerprint) : fingerprint(std::move(fingerprint)) {}

    // Sends one request and waits for its end, so the caller gets a finished answer as from a
    // blocking client. A refused certificate or lost connection comes back as status 0 with the
    // reason in failure, not as a test failure.
    HttpAnswer call(const QByteArray& method, const QString& url, const QByteArray& body = {},
                    const QString& token = {})
    {
        QNetworkRequest request{QUrl(url)};
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // With no token the header is left out entirely, which is how pairing and the
        // unauthenticated calls are made.
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
        // Qt raises sslErrors for a certificate it can't chain to a known authority, and
        // ignoreSslErrors only helps when called inside this slot. If the hash differs nothing is
        // called, the handshake fails and the request is never sent. The comparison covers the
        // whole DER certificate, unlike the curl pin, which covers only the public key.
        QObject::connect(reply, &QNetworkReply::sslErrors, reply, [this, reply] {
            const QByteArray der = reply->sslConfiguration().peerCertificate().toDer();
            if (QString::fromLatin1(
                    QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex()) ==
                fingerprint)
                reply->ignoreSslErrors();
        });
        // The reply makes progress only while this thread's event loop turns, so the wait has to
        // process events.
        test::spinUntil([reply] { return reply->isFinished(); });
        HttpAnswer answer;
        // The attribute is an invalid QVariant when no HTTP response came, and toInt turns that
        // into 0. The tests rely on 0 meaning "no answer at all".
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
        answer.complete = reply->isFinished() && answer.status != 0;
        // Names are lowered so that lookups can use one spelling whatever case the server or Qt
        // delivers.
        for (const auto& pair : reply->rawHeaderPairs())
            answer.headers.append({pair.first.toLower(), pair.second});
        // Qt also reports an error for statuses such as 401 or 404. Those are proper answers here,
        // so failure is filled only when no status arrived.
        if (reply->error() != QNetworkReply::NoError && answer.status == 0)
            answer.failure = reply->errorString();
        reply->deleteLater();
        return answer;
    }

    QString fingerprint;
    QNetworkAccessManager manager;
};

// Builds the value curl expects for --pinnedpubkey: the certificate's public key in DER form,
// hashed with SHA-256 and written in base64. The path is passed as $0 of the bash script, so
// spaces or quotes in it need no escaping. A 32-byte hash gives 44 base64 characters, 52 with the
// "sha256//" prefix; trimming removes the newline that base64 adds.
QString spkiPin(const QString& certPath)
{
    const test::ProcessResult result = test::runProcess(
        "bash", {"-c",
                 "openssl x509 -in \"$0\" -pubkey -noout | openssl pkey -pubin -outform der "
                 "| openssl dgst -sha256 -binary | base64",
                 certPath});
    return "sha256//" + QString::fromLatin1(result.out).trimmed();
}

} // namespace

class TstLanServer : public QObject
{
    Q_OBJECT
private:
    // One running server shared by the table-driven cases, made on first use.
    std::unique_ptr<test::LanFixture> shared_;
    // Empty until shared() has run once, so a test has to call shared() before reading it.
    QString sharedToken_;
    // Starts the server and pairs one device on the first call; later calls return the same
    // fixture. It returns a reference, so QVERIFY, which leaves by a plain return, can't be used
    // here; qFatal ends the run instead.
    test::LanFixture& shared()
    {
        if (!shared_) {
            shared_ = std::make_unique<test::LanFixture>();
            if (!shared_->start())
                qFatal("server did not start");
            sharedToken_ = shared_->pairDirect();
        }
        return *shared_;
    }

private slots:
    // Qt Test calls this once after the last test, so the shared server outlives every row that
    // uses it. If only other tests were run, the pointer is empty and reset does nothing.
    void cleanupTestCase() { shared_.reset(); }

    // Phones are served on their own thread: the desktop's event loop keeps turning while
    // twenty phones sync at once and another fills a stack of documents, and the desktop
    // hears of each sync by a signal. (The frame-time goal itself is measured by the
    // benchmark; the bound here only tells a served-on-the-window server from one that is not.)
    void desktopKeepsTurningWhilePhonesWork()
    {
        test::LanFixture g;
        QVERIFY(g.start());
        const QString token = g.pairDirect();
        QStringList synced;
        // With this object as context, a signal emitted on another thread is queued and the lambda
        // runs on the test's thread. The list is therefore touched by one thread only, but it
        // fills only while the event loop turns.
        connect(&g.server, &LanServer::syncStored, this,
                [&](const QString& table) { synced.append(table); });

        // All twenty phones upload this same body. The ids r0 to r2499 repeat, so the table has to
        // end with 2500 rows, not 50000.
        QJsonArray rows;
        for (int i = 0; i < 2500; ++i)
            rows.append(
                QJsonObject{{"_id", QStringLiteral("r%1").arg(i)},
                            {"updated_at", "2024-05-01T08:00:00Z"},
                            {"Họ Tên", QStringLiteral("Nguyễn Văn %1").arg(i)},
                            {"Địa chỉ", QStringLiteral("Số %1 đường Láng, Hà Nội").arg(i)}});
        const QString syncBody = g.store.path("sync.json");
        test::writeFile(syncBody, QJsonDocument(QJsonObject{{"records", rows}}).toJson());
        // One template id repeated 200 times makes a single long document job that overlaps the
        // syncs.
        QJsonArray ids;
        for (int i = 0; i < 200; ++i)
            ids.append("builtin_ma_tuy");
        const QString bulkBody = g.store.path("bulk.json");
        test::writeFile(bulkBody, QJsonDocument(QJsonObject{{"ids", ids}}).toJson());

        // Each phone a machine of its own: one address only ever holds part of the slots.
        int machines = 0;
        // Starts a curl process and returns at once, so the transfers overlap. The body goes to
        // /dev/null and -w prints the status code, which leaves just three digits on standard
        // output for the check below.
        const auto curl = [&](const QString& path, const QString& body) {
            auto* process = new QProcess(this);
            const QString from = test::loopbackPeer(machines++, 100).toString();
            process->start("curl",
                           {"-sk", "--interface", from, "--max-time", "120", "-o", "/dev/null",
                            "-w", "%{http_code}", "-H", "authorization: Bearer " + token,
                            "--data-binary", "@" + body,
                            QStringLiteral("https://127.0.0.1:%1%2").arg(g.port()).arg(path)});
            return process;
        };
        QList<QProcess*> phones;
        phones.append(curl("/api/bien-ban/generate-bulk", bulkBody));
        for (int i = 0; i < 20; ++i)
            phones.append(curl("/api/sync/nk_thuong_tru", syncBody));

        QElapsedTimer sinceTick;
        sinceTick.start();
        // restart() returns the milliseconds since the previous tick and starts counting anew, so
        // this keeps the longest pause of the event loop. If something held this thread for 500
        // ms, the next tick would record about 500 and break the 400 ms bound below.
        qint64 worstGapMs = 0;
        QTimer frame;
        connect(&frame, &QTimer::timeout, this,
                [&] { worstGapMs = std::max(worstGapMs, sinceTick.restart()); });
        frame.start(16);
        // Waiting this way keeps the event loop turning, without which the frame timer would not
        // fire and no process would be seen to end. The limit matches curl's own --max-time of 120
        // seconds.
        QVERIFY(test::spinUntil(
            [&] {
                return std::all_of(phones.begin(), phones.end(),
                                   [](QProcess* p) { return p->state() == QProcess::NotRunning; });
            },
            120000));
        // Stopped before the checks, so the time they take doesn't count as a gap.
        frame.stop();
        // curl prints 000 when it got no HTTP response, so this comparison also catches refused or
        // timed-out connections.
        for (QProcess* phone : std::as_const(phones))
            QCOMPARE(phone->readAllStandardOutput(), QByteArray("200"));
        qDeleteAll(phones);
        qInfo("worst gap between 16 ms frames while phones worked: %lld ms", worstGapMs);
        QVERIFY2(worstGapMs < 400, qPrintable(QStringLiteral("%1 ms").arg(worstGapMs)));
        // A phone can have its answer before the queued signal is delivered here, so the count
        // gets up to five more seconds. Twenty is the number of syncs; the bulk document request
        // isn't one.
        QVERIFY(test::spinUntil([&] { return synced.size() == 20; }, 5000));
        QCOMPARE(g.store.database.listRows("nk_thuong_tru").size(), 2500);
    }

    // Pins the number of routes and the place of a few of them. Adding, removing or reordering a
    // route means updating the counts and possibly the positions here.
    void routeTableIsComplete()
    {
        const QList<LanServer::Route>& routes = LanServer::routeTable();
        QCOMPARE(routes.size(), 26);
        QCOMPARE(routes.first().path, QString("/api/pair"));
        QCOMPARE(routes.at(1).handler, QString("_handleSync"));
        QCOMPARE(routes.at(8).method, QString("PUT"));
        QCOMPARE(routes.last().handler, QString("_handleBienBanSearch"));
        // Method and path together form the key, so one path may appear under several methods. A
        // repeated pair would collapse in the set and leave 25 entries instead of 26.
        QSet<QString> seen;
        for (const LanServer::Route& route : routes)
            seen.insert(route.method + ' ' + route.path);
        QCOMPARE(seen.size(), 26);
    }

    // The rows fix an order of preference: a private address on a real interface, then a public
    // one on a real interface, then a private one on a virtual interface. A public address on a
    // virtual interface, loopback and link-local are not offered. An empty expected string stands
    // for "no address".
    void addressChoice_data()
    {
        QTest::addColumn<QList<InterfaceAddresses>>("interfaces");
        QTest::addColumn<QString>("expected");
        using L = QList<InterfaceAddresses>;
        QTest::newRow("wifi before vpn")
            << L{{"en0", {"192.168.1.20"}}, {"utun3", {"10.8.0.2"}}} << "192.168.1.20";
        // The same two interfaces as in the row before, listed the other way round, to show that
        // preference and not position decides.
        QTest::newRow("vpn after wifi order")
            << L{{"utun3", {"10.8.0.2"}}, {"en0", {"192.168.1.20"}}} << "192.168.1.20";
        QTest::newRow("only vpn") << L{{"utun3", {"10.8.0.2"}}} << "10.8.0.2";
        QTest::newRow("public only") << L{{"en0", {"203.0.113.5"}}} << "203.0.113.5";
        QTest::newRow("public then private")
            << L{{"en0", {"203.0.113.5"}}, {"eth1", {"10.0.0.3"}}} << "10.0.0.3";
        QTest::newRow("172.15 is public")
            << L{{"eth0", {"172.15.0.1"}}, {"docker0", {"172.17.0.1"}}} << "172.15.0.1";
        QTest::newRow("172.32 is public") << L{{"eth0", {"172.32.0.1"}}} << "172.32.0.1";
        // Both addresses sit on one interface and the private one comes second, so the choice has
        // to look at each address and not just the first of an interface.
        QTest::newRow("172.16 is private")
            << L{{"eth0", {"8.8.8.8", "172.16.0.1"}}} << "172.16.0.1";
        QTest::newRow("172.31 is private") << L{{"eth0", {"172.31.255.1"}}} << "172.31.255.1";
        QTest::newRow("loopback and link-local skipped")
            << L{{"eth0", {"127.0.0.1", "169.254.3.4"}}} << "";
        QTest::newRow("virtual public never used") << L{{"docker0", {"203.0.113.9"}}} << "";
        QTest::newRow("prefix case-insensitive")
            << L{{"VEth12", {"10.1.1.1"}}, {"wlan0", {"100.64.0.1"}}} << "100.64.0.1";
        QTest::newRow("ap prefix is virtual")
            << L{{"ap1", {"192.168.5.1"}}, {"eth0", {"192.168.1.3"}}} << "192.168.1.3";
        QTest::newRow("nothing") << L{} << "";
    }
    void addressChoice()
    {
        QFETCH(QList<InterfaceAddresses>, interfaces);
        QFETCH(QString, expected);
        // The optional is flattened to an empty string, so "nothing found" can be compared with
        // the table's empty entries.
        QCOMPARE(LanServer::pickLanAddress(interfaces).value_or(QString()), expected);
    }

    void takenPortIsSkippedAndAdvertised()
    {
        // Occupy the first port the server would take.
        QTcpServer blocker;
        int blocked = 0;
        // Takes the lowest port that can be bound; ports already held by other programs fail to
        // listen and are passed over. The loop stops before lastPort, so at least one higher port
        // remains in the range for the server to try.
        for (int p = LanServer::firstPort; p < LanServer::lastPort && !blocked; ++p)
            if (blocker.listen(QHostAddress::AnyIPv4, quint16(p)))
                blocked = p;
        QVERIFY(blocked);
        test::LanFixture f;
        // The pointer is kept in the test as well, so the interfaces can be changed later while
        // the server is running.
        auto interfaces = std::make_shared<test::FakeNetworkInterfaces>(
            QList<InterfaceAddresses>{{"en0", {"192.168.1.20"}}, {"utun3", {"10.8.0.2"}}});
        f.server.setNetworkInterfaces(interfaces);
        QVERIFY(!f.server.pairingQrPayload()); // not listening yet
        QVERIFY(f.start());
        QVERIFY(f.port() > blocked);
        QVERIFY(f.port() <= LanServer::lastPort);

        const QString payload = *f.server.pairingQrPayload();
        QVERIFY2(
            payload.startsWith(
                QStringLiteral("{\"server\":\"https://192.168.1.20:%1\",\"fp\":\"").arg(f.port())),
            qPrintable(payload));
        // QJsonObject returns its keys sorted, which proves the set of fields but not their order
        // in the text. The order is checked on the raw payload: the prefix above covers server
        // before fp, the index comparison covers fp before pairing_token.
        const QJsonObject qr = QJsonDocument::fromJson(payload.toUtf8()).object();
        QCOMPARE(qr.keys(), QStringList({"fp", "pairing_token", "server"}));
        QVERIFY(payload.indexOf("\"fp\"") < payload.indexOf("\"pairing_token\""));
        QCOMPARE(qr.value("fp").toString(), test::sharedIdentity().fingerprint);
        QCOMPARE(qr.value("pairing_token").toString().size(), 22);
        // Each payload carries a new token, and the earlier one stays valid.
        const QJsonObject again =
            QJsonDocument::fromJson(f.server.pairingQrPayload()->toUtf8()).object();
        QVERIFY(again.value("pairing_token") != qr.value("pairing_token"));
        // consume succeeds for the first token although a second has been issued since, so showing
        // a new QR code doesn't invalidate the old one.
        QVERIFY(f.tokens.consume(qr.value("pairing_token").toString()));

        // With no interface there is no address to advertise, so the payload is empty even though
        // the server is still listening.
        interfaces->set({});
        QVERIFY(!f.server.pairingQrPayload());
        // Started twice: same port, no second listener.
        QCOMPARE(test::await(f.server.start()), f.port());
    }

    // Pairs and then asks for the status with curl. -k switches off the check of the certificate
    // chain, but --pinnedpubkey is still enforced, so the key alone decides whether curl goes on.
    void curlWithPinnedKeyPairsAndAsks()
    {
        test::LanFixture f;
        QVERIFY(f.start());
        const QString base = QStringLiteral("https://127.0.0.1:%1").arg(f.port());
        const QString pin = spkiPin(f.tls.certPath());
        QVERIFY(pin.size() > 20);
        const QString token = f.tokens.issue();
        QStringList pairedIds; // what the desktop hears
        connect(&f.server, &LanServer::devicePaired, this,
                [&](const QString& id) { pairedIds.append(id); });

        // The JSON is piped in through "@-", which avoids quoting it on the command line. The
        // spaces around the token are deliberate: pairing has to succeed with them.
        test::ProcessResult pair =
            test::runProcess("curl",
                             {"-sS", "-k", "--pinnedpubkey", pin, "-X", "POST", "-H",
                              "Content-Type: application/json", "--data-binary", "@-", "-w",
                              "\n%{http_code}", base + "/api/pair"},
                             QJsonDocument(QJsonObject{{"pairing_token", " " + token + " "},
                                                       {"device_name", "Điện thoại của Lan"}})
                                 .toJson());
        QCOMPARE(pair.exitCode, 0);
        // -w appends a newline and the status code to the body. The last piece is therefore the
        // status, and the first is the whole JSON as long as the server writes it on one line.
        const QList<QByteArray> parts = pair.out.split('\n');
        QCOMPARE(parts.last(), QByteArray("200"));
        const QJsonObject paired = QJsonDocument::fromJson(parts.first()).object();
        const QString deviceToken = paired.value("device_token").toString();
        QCOMPARE(deviceToken.size(), 43);
        // The device is found by the SHA-256 hex of its token, and the row's id has to equal the
        // one the phone was told.
        QCOMPARE(f.store.devices.findByTokenHash(secure_token::sha256Hex(deviceToken))
                     ->value("id")
                     .toString(),
                 paired.value("device_id").toString());
        // The signal may reach this thread after curl has already ended, so it is waited for
        // instead of being checked at once.
        QVERIFY(test::spinUntil([&] { return !pairedIds.isEmpty(); }, 5000));
        QCOMPARE(pairedIds, QStringList{paired.value("device_id").toString()});

        // "-D -" writes the response headers to standard output ahead of the body. That is why the
        // output can be checked at its start for the status line and at its end for the exact
        // JSON.
        test::ProcessResult status = test::runProcess(
            "curl", {"-sS", "-k", "--pinnedpubkey", pin, "-H",
                     "Authorization: Bearer " + deviceToken, "-D", "-", base + "/api/status"});
        QCOMPARE(status.exitCode, 0);
        QVERIFY2(status.out.startsWith("HTTP/1.1 200"), status.out.constData());
        QVERIFY(status.out.toLower().contains("content-type: application/json"));
        QVERIFY(status.out.endsWith("{\"device_name\":\"Điện thoại của Lan\"}"));

        // A different pin: curl refuses to talk to this server.
        test::ProcessResult wrongPin = test::runProcess(
            "curl", {"-sS", "-k", "--pinnedpubkey",
                     "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", base + "/api/status"});
        // 90 is curl's exit code for a pinned public key that doesn't match, which tells this
        // refusal from a network error.
        QCOMPARE(wrongPin.exitCode, 90);
    }

    // Each row holds extra s_client options and the protocol that must be agreed on. An empty
    // protocol means the handshake has to fail.
    void tlsVersions_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("protocol");
        // Security level 0 lets the local OpenSSL offer TLS 1.0 and 1.1 at all; at its usual level
        // the client itself could refuse before contacting the server.
        QTest::newRow("TLS 1.0 refused")
            << QStringList{"-tls1", "-cipher", "DEFAULT@SECLEVEL=0"} << "";
        QTest::newRow("TLS 1.1 refused")
            << QStringList{"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"} << "";
        QTest::newRow("TLS 1.2 accepted") << QStringList{"-tls1_2"} << "TLSv1.2";
        // TLS 1.2 only with forward secrecy and an AEAD cipher.
        for (const char* weak :
             {"AES128-SHA", "AES256-GCM-SHA384", "AES128-GCM-SHA256", "ECDHE-RSA-AES128-SHA",
              "ECDHE-RSA-AES256-SHA384", "DHE-RSA-AES128-GCM-SHA256"})
            QTest::addRow("TLS 1.2 %s refused", weak)
                << QStringList{"-tls1_2", "-cipher", QString::fromLatin1(weak) + "@SECLEVEL=0"}
                << "";
        // These three combine ECDHE with an AEAD cipher. Among the refused ones, AES128-GCM-SHA256
        // is AEAD but uses plain RSA key exchange, and ECDHE-RSA-AES128-SHA has forward secrecy
        // but no AEAD. The DHE suite has both and must be refused too, so the accepted set is
        // narrower than those two properties.
        for (const char* strong : {"ECDHE-RSA-AES128-GCM-SHA256", "ECDHE-RSA-AES256-GCM-SHA384",
                                   "ECDHE-RSA-CHACHA20-POLY1305"})
            QTest::addRow("TLS 1.2 %s accepted", strong)
                << QStringList{"-tls1_2", "-cipher", QString::fromLatin1(strong)} << "TLSv1.2";
        QTest::newRow("TLS 1.3 accepted") << QStringList{"-tls1_3"} << "TLSv1.3";
    }
    void tlsVersions()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, protocol);
        test::LanFixture* f = &shared();
        const test::ProcessResult result =
            test::runProcess("openssl", QStringList{"s_client", "-connect",
                                                    QStringLiteral("127.0.0.1:%1").arg(f->port())} +
                                            options);
        const QString out = QString::fromUtf8(result.out + result.err);
        // The client did offer the old protocol: the refusal is the server's.
        QVERIFY2(!out.contains("no protocols available"), qPrintable(out));
        // A refusal needs a failing exit code and no certificate in the output, which shows that
        // the handshake stopped before the server presented itself.
        if (protocol.isEmpty()) {
            QVERIFY2(result.exitCode != 0, qPrintable(out));
            QVERIFY(!out.contains("BEGIN CERTIFICATE"));
        } else {
            QCOMPARE(result.exitCode, 0);
            // s_client names the protocol in its session block or in its "New, TLSv1.3, Cipher is"
            // line, depending on version and protocol, so either form is accepted.
            QVERIFY2(out.contains("Protocol  : " + protocol) || out.contains("New, " + protocol),
                     qPrintable(out));
        }
        // The server still serves after every attempt.
        QCOMPARE(RawTlsClient(f->port()).send("GET", "/api/status").status, 401);
    }

    // Follows one phone from the QR code through pairing, status and a sync to its removal, using
    // only what the QR code gave it.
    void phonePairsSyncsAndIsRevoked()
    {
        test::LanFixture f;
        // Loopback is listed first on purpose; the advertised address has to be the one of eth0.
        f.server.setNetworkInterfaces(std::make_shared<test::FakeNetworkInterfaces>(
            QList<InterfaceAddresses>{{"lo", {"127.0.0.1"}}, {"eth0", {"192.168.7.7"}}}));
        QVERIFY(f.start());
        const QJsonObject qr =
            QJsonDocument::fromJson(f.server.pairingQrPayload()->toUtf8()).object();
        // The phone reaches this test over loopback; the advertised address is only checked.
        QCOMPARE(qr.value("server").toString(),
                 QStringLiteral("https://192.168.7.7:%1").arg(f.port()));
        const QString base = QStringLiteral("https://127.0.0.1:%1").arg(f.port());
        PinnedPhone phone(qr.value("fp").toString());

        // The same body is posted twice. The first call uses the pairing token up, so the second
        // has to get 400.
        const QByteArray pairBody =
            QJsonDocument(QJsonObject{{"pairing_token", qr.value("pairing_token")}}).toJson();
        HttpAnswer paired = phone.call("POST", base + "/api/pair", pairBody);
        QCOMPARE(paired.status, 200);
        const QString token = paired.json().value("device_token").toString();
        HttpAnswer again = phone.call("POST", base + "/api/pair", pairBody);
        QCOMPARE(again.status, 400);
        QCOMPARE(again.error(), QString("Mã ghép nối không hợp lệ hoặc đã hết hạn."));

        HttpAnswer status = phone.call("GET", base + "/api/status", {}, token);
        QCOMPARE(status.status, 200);
        // No device_name was sent when pairing, so the server's default name comes back.
        QCOMPARE(status.json().value("device_name").toString(), QString("Thiết bị di động"));

        // Stored before the sync, so the answer should carry two records: this row and the phone's
        // own phone-1. The request has no last_synced_at to limit what comes back.
        const QString desktopRow =
            f.store.database.insertRow("nk_tam_tru", {{"Họ tên", "Trần Thị Hoa"}});
        const QByteArray syncBody =
            QJsonDocument(QJsonObject{{"records", QJsonArray{QJsonObject{
                                                      {"_id", "phone-1"},
                                                      {"updated_at", "2024-06-01T10:00:00.000Z"},
                                                      {"Họ tên", "Lê Văn Nam"}}}}})
                .toJson();
        HttpAnswer synced = phone.call("POST", base + "/api/sync/nk_tam_tru", syncBody, token);
        QCOMPARE(synced.status, 200);
        QCOMPARE(synced.json().value("records").toArray().size(), 2);
        QVERIFY(synced.body.contains(desktopRow.toUtf8()));
        QCOMPARE(f.store.database.getRow("nk_tam_tru", "phone-1")->text("Họ tên"),
                 QString("Lê Văn Nam"));

        // Unpairing on the desktop revokes the phone at once.
        f.store.devices.deleteDevice(
            f.store.devices.findByTokenHash(secure_token::sha256Hex(token))
                ->value("id")
                .toString());
        HttpAnswer revoked = phone.call("GET", base + "/api/status", {}, token);
        QCOMPARE(revoked.status, 401);
        QCOMPARE(revoked.error(), unpaired);
        // The sync route words its refusal differently from the other routes, so the shared text
        // can't be used here.
        HttpAnswer revokedSync = phone.call("POST", base + "/api/sync/nk_tam_tru", "{}", token);
        QCOMPARE(revokedSync.error(),
                 QString("Thiết bị chưa ghép nối, đã hết hạn hoặc token không hợp lệ."));

        // A phone that pins another fingerprint never sends its request.
        PinnedPhone impostor(QString(64, '0'));
        QCOMPARE(impostor.call("GET", base + "/api/status").status, 0);
    }

    // An answer too large to hold whole is written as the phone takes it: the same bytes
    // as a whole answer would have, under a Content-Length counted beforehand, with the
    // stored version of a conflict that was not among the changed rows at its end.
    void largeSyncAnswerIsSentAsCounted()
    {
        const QString table = QStringLiteral("nk_thuong_tru");
        test::LanFixture g;
        QVERIFY(g.start());
        const QString token = g.pairDirect();
        // The seeded times are chosen around the March 2024 cut-off used below: 1500 rows changed
        // after it, and old-0 in January before it.
        test::seedRows(g.store.database, 1500, table, "2024-06-01T08:00:00.000Z"); // ~4 MB
        test::seedRows(g.store.database, 1, table, "2024-01-01T08:00:00.000Z", "old-");
        const QStringList columns = schema::tableColumns(table);
        // Quote, backslash, tab, newline, a control character, Vietnamese letters and two kinds of
        // number pass through the JSON writer here, where counting the length and writing the text
        // could most easily disagree.
        const QString special = g.store.database.insertRow(
            table, {{columns.at(0), "Quote \" backslash \\ tab\t line\n bell\x07 Đặng"},
                    {columns.at(1), 12345},
                    {columns.at(2), 1.5}});
        // Each call reports old-0 with a 2023 time, older than the stored January 2024 one. The
        // stored version wins, so the id is listed as a conflict and its row is sent back even
        // when it didn't change after the given time.
        const auto sync = [&](const QByteArray& since) {
            const QByteArray body = "{\"last_synced_at\":\"" + since +
                                    "\",\"records\":[{\"_id\":\"old-0\",\"updated_at\":"
                                    "\"2023-01-01T00:00:00.000Z\"}]}";
            return RawTlsClient(g.port()).exchange(
                RawTlsClient::request("POST", "/api/sync/" + table.toUtf8(),
                                      {{"authorization", "Bearer " + token.toUtf8()}}, body),
                0, 60000);
        };
        // Cuts out the raw text between the brackets of the records array, so rows are compared
        // byte for byte rather than as parsed values. 11 is the length of the searched opening,
        // quotes, colon and bracket included. The end is searched from the back because the
        // conflicts follow the records.
        const auto recordsText = [](const QByteArray& body) {
            const qsizetype from = body.indexOf("\"records\":[") + 11;
            return body.mid(from, body.lastIndexOf("],\"conflicts\":") - from);
        };

        const HttpAnswer large = sync("2024-03-01T00:00:00.000Z");
        QVERIFY2(large.complete, qPrintable(large.failure));
        QCOMPARE(large.status, 200);
        QVERIFY(large.body.size() > 1024 * 1024);
        // The header was fixed before the body was written, so a single miscounted byte would show
        // here or leave the answer incomplete.
        QCOMPARE(large.header("content-length").toLongLong(), large.body.size());
        const QJsonObject answer = QJsonDocument::fromJson(large.body).object();
        const QJsonArray records = answer.value("records").toArray();
        // 1500 seeded rows, the special row and the conflicting old-0 make 1502. The conflict has
        // to come last, after the changed rows.
        QCOMPARE(records.size(), 1500 + 1 + 1);
        QCOMPARE(records.last().toObject().value("_id").toString(), QString("old-0"));
        QCOMPARE(answer.value("conflicts").toArray(), QJsonArray{"old-0"});

        // Small answers are written whole; each row of theirs is in the large one as is.
        const HttpAnswer small = sync("2099-01-01T00:00:00.000Z");
        QCOMPARE(small.status, 200);
        QVERIFY(small.body.size() < 1024 * 1024);
        const QByteArray oldRow = recordsText(small.body);
        QVERIFY(oldRow.startsWith("{\"_id\":\"old-0\""));
        QVERIFY(large.body.endsWith(oldRow + "],\"conflicts\":[\"old-0\"]}"));
        // Just before the special row's time: that row, then the old one.
        const QString specialTime = g.store.database.getRow(table, special)->text("updated_at");
        // Nineteen characters keep the date and time down to the second: 2024-06-01T08:00:00.123Z
        // would become 2024-06-01T08:00:00. That drops the fraction, so the special row still
        // counts as changed, while the June rows stay behind the cut-off.
        const HttpAnswer justSpecial = sync(specialTime.left(19).toUtf8());
        QCOMPARE(justSpecial.status, 200);
        const QByteArray bothRows = recordsText(justSpecial.body);
        QVERIFY(bothRows.endsWith(',' + oldRow));
        // Removes the old row and the comma before it, which leaves the special row's text alone.
        const QByteArray specialText = bothRows.chopped(oldRow.size() + 1);
        QVERIFY(specialText.contains("\\\"") && specialText.contains("\\u0007"));
        QVERIFY(large.body.contains(specialText));
    }

    // Each row is one raw request with the lock state, status and error text it must give. An
    // empty error together with 404 stands for the plain-text answer to an unknown route.
    void answersOfTheCore_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("authorization"); // "valid" means the paired device's
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("unlocked");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        const QByteArray valid = "valid";
        QTest::newRow("locked status") << QByteArray("GET") << QByteArray("/api/status") << valid
                                       << QByteArray() << false << 503 << locked;
        QTest::newRow("locked pair") << QByteArray("POST") << QByteArray("/api/pair")
                                     << QByteArray() << QByteArray("{}") << false << 503 << locked;
        // The lock is checked before the route is looked up, so even an unknown path gives 503 and
        // not 404.
        QTest::newRow("locked unknown route")
            << QByteArray("GET") << QByteArray("/nope") << QByteArray() << QByteArray() << false
            << 503 << locked;
        QTest::newRow("unknown route") << QByteArray("GET") << QByteArray("/api/nope") << valid
                                       << QByteArray() << true << 404 << "";
        QTest::newRow("wrong method") << QByteArray("DELETE") << QByteArray("/api/status") << valid
                                      << QByteArray() << true << 404 << "";
        QTest::newRow("suffix on a route") << QByteArray("GET") << QByteArray("/api/statusx")
                                           << valid << QByteArray() << true << 404 << "";
        QTest::newRow("lower-case bearer")
            << QByteArray("GET") << QByteArray("/api/status") << QByteArray("bearer TOKEN")
            << QByteArray() << true << 401 << unpaired;
        QTest::newRow("no header") << QByteArray("GET") << QByteArray("/api/status") << QByteArray()
                                   << QByteArray() << true << 401 << unpaired;
        QTest::newRow("empty bearer")
            << QByteArray("GET") << QByteArray("/api/status") << QByteArray("Bearer    ")
            << QByteArray() << true << 401 << unpaired;
        QTest::newRow("unknown token")
            << QByteArray("GET") << QByteArray("/api/status") << QByteArray("Bearer abc")
            << QByteArray() << true << 401 << unpaired;
        QTest::newRow("pair invalid JSON")
            << QByteArray("POST") << QByteArray("/api/pair") << QByteArray() << QByteArray("{oops")
            << true << 400 << "Dữ liệu gửi lên không hợp lệ.";
        QTest::newRow("pair array")
            << QByteArray("POST") << QByteArray("/api/pair") << QByteArray() << QByteArray("[1]")
            << true << 400 << "Dữ liệu gửi lên không hợp lệ.";
        // An empty body isn't treated as broken JSON: the error is the one for a bad pairing code,
        // unlike the two rows before.
        QTest::newRow("pair without token")
            << QByteArray("POST") << QByteArray("/api/pair") << QByteArray() << QByteArray("")
            << true << 400 << "Mã ghép nối không hợp lệ hoặc đã hết hạn.";
        // A value of the wrong type is answered with the general 500 text, not with a 400 as for
        // broken JSON.
        QTest::newRow("pair token of wrong type")
            << QByteArray("POST") << QByteArray("/api/pair") << QByteArray()
            << QByteArray("{\"pairing_token\":5}") << true << 500 << "Lỗi máy chủ nội bộ.";
        QTest::newRow("sync number in last_synced_at")
            << QByteArray("POST") << QByteArray("/api/sync/co_so") << valid
            << QByteArray("{\"last_synced_at\":1}") << true << 500 << "Lỗi máy chủ nội bộ.";
        // No token is sent, yet the answer is 404 and not 401, so the table name is checked first.
        // devices does exist in the database but isn't open to syncing.
        QTest::newRow("sync unknown table before token")
            << QByteArray("POST") << QByteArray("/api/sync/devices") << QByteArray()
            << QByteArray("{}") << true << 404 << "Bảng không hỗ trợ.";
        QTest::newRow("document route without token")
            << QByteArray("GET") << QByteArray("/api/bien-ban/templates") << QByteArray()
            << QByteArray() << true << 401 << unpaired;
        QTest::newRow("document route")
            << QByteArray("POST") << QByteArray("/api/bien-ban/templates/abc/generate") << valid
            << QByteArray("{}") << true << 404 << "Bad state: Không tìm thấy mẫu.";
        QTest::newRow("subject document route")
            << QByteArray("GET") << QByteArray("/api/docgen/doi-tuong/r1/k1/fields") << valid
            << QByteArray() << true << 404 << "Không tìm thấy hồ sơ.";
    }
    void answersOfTheCore()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, authorization);
        QFETCH(QByteArray, body);
        QFETCH(bool, unlocked);
        QFETCH(int, status);
        QFETCH(QString, error);
        test::LanFixture* f = &shared();
        // Has to follow the call to shared(), which fills the token on first use.
        const QString token = sharedToken_;
        f->unlocked = unlocked;
        HttpHeaders headers;
        if (authorization == "valid")
            headers.append({QByteArray("Authorization"), "Bearer " + token.toUtf8()});
        else if (!authorization.isEmpty())
            headers.append({QByteArray("Authorization"), authorization});
        // Announces the empty body explicitly, so the server knows that a POST has nothing more to
        // come.
        if (method == "POST" && body.isEmpty())
            headers.append({QByteArray("content-length"), QByteArray("0")});
        const HttpAnswer answer =
            RawTlsClient(f->port()).exchange(RawTlsClient::request(method, path, headers, body));
        // Unlocked again before the first check. A failing QVERIFY returns from the function at
        // once and would otherwise leave the shared server locked for the rows that follow.
        f->unlocked = true;
        QVERIFY2(answer.complete, qPrintable(answer.failure));
        QCOMPARE(answer.status, status);
        if (status == 404 && error.isEmpty()) {
            QCOMPARE(answer.body, QByteArray("Route not found"));
            QVERIFY(answer.header("content-type").startsWith("text/plain"));
        } else {
            QCOMPARE(answer.header("content-type"), QByteArray("application/json"));
            // The error object must have exactly this one key, so no further detail may be added
            // to it unnoticed.
            QCOMPARE(answer.json().keys(), QStringList{"error"});
            QCOMPARE(answer.error(), error);
        }
    }

    void expiredDeviceIsRefused()
    {
        test::LanFixture f;
        QVERIFY(f.start());
        const QString token = f.pairDirect();
        // Shows first that the token works, so the later 401 can only come from the changed dates.
        QCOMPARE(RawTlsClient(f.port()).send("GET", "/api/status", token).status, 200);
        // Both dates are set back 91 days, because a recent value in either might keep the device
        // alive. The update has no condition; this fixture's database holds just the one paired
        // device. The server has to notice the change on its next request, without a restart.
        SqliteStatement age = f.store.database.database().prepare(
            "UPDATE devices SET created_at = ?, last_sync_at = ?");
        const QString old =
            QDateTime::currentDateTimeUtc().addDays(-91).toString(Qt::ISODateWithMs);
        age.bindAll({old, old});
        age.run();
        QCOMPARE(RawTlsClient(f.port()).send("GET", "/api/status", token).status, 401);
    }

    // The steps build on each other: the photo stored first is read back after the refused
    // uploads, and the list and deletions at the end rely on the one large photo.
    void photoEndpoints()
    {
        test::LanFixture f;
        QVERIFY(f.start());
        const QString token = f.pairDirect();
        RawTlsClient client(f.port());
        auto put = [&](const QByteArray& path, const QByteArray& body, const QByteArray& ext) {
            return client.send("PUT", path, token, body, {{"x-photo-ext", ext}});
        };

        // co_so has no photos, but a wrong token gives 401 before the table is considered; the
        // valid token then gets the 404.
        HttpAnswer answer = client.send("GET", "/api/photos/co_so", "wrong");
        QCOMPARE(answer.status, 401);
        answer = client.send("GET", "/api/photos/co_so", token);
        QCOMPARE(answer.status, 404);
        QCOMPARE(answer.error(), QString("Bảng không có ảnh."));
        QCOMPARE(client.send("GET", "/api/photos/doi_tuong/a.b", token).error(),
                 QString("Mã hồ sơ không hợp lệ."));
        answer = client.send("GET", "/api/photos/doi_tuong/rec-1", token);
        QCOMPARE(answer.status, 404);
        QCOMPARE(answer.error(), QString("Không có ảnh."));

        // The extension is sent in capitals and must be stored and returned in lower case. The
        // four bytes are no real image and are accepted, so the content isn't inspected here; the
        // returned token starts with 4, the length of the body.
        answer = put("/api/photos/doi_tuong/rec-1", "PNG!", "JPG");
        QCOMPARE(answer.status, 200);
        const QString token1 = answer.json().value("token").toString();
        QVERIFY(token1.startsWith("4-"));
        QVERIFY(QFileInfo::exists(f.store.path("photos/doi_tuong/rec-1.jpg")));
        QCOMPARE(put("/api/photos/doi_tuong/rec-1", "x", "gif").error(),
                 QString("Định dạng ảnh không hỗ trợ."));
        // Without the x-photo-ext header the answer is the same as for an unsupported extension.
        QCOMPARE(client.send("PUT", "/api/photos/doi_tuong/rec-1", token, {}).error(),
                 QString("Định dạng ảnh không hỗ trợ."));
        answer = put("/api/photos/doi_tuong/rec-1", "", "png");
        QCOMPARE(answer.status, 400);
        QCOMPARE(answer.error(), QString("Ảnh rỗng."));

        // Three uploads for this id were refused in between, so this also shows that a refused
        // upload leaves the stored photo, its extension and its token as they were.
        answer = client.send("GET", "/api/photos/doi_tuong/rec-1", token);
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, QByteArray("PNG!"));
        QCOMPARE(answer.header("content-type"), QByteArray("application/octet-stream"));
        QCOMPARE(answer.header("x-photo-ext"), QByteArray("jpg"));
        QCOMPARE(QString::fromUtf8(answer.header("x-photo-token")), token1);

        // Exactly 8 MiB is stored; one byte more is refused without storing.
        const QByteArray big(8 * 1024 * 1024, 'p');
        answer = put("/api/photos/nt_tenants/T0000abcd", big, "webp");
        QCOMPARE(answer.status, 200);
        QCOMPARE(QFileInfo(f.store.path("photos/nt_tenants/T0000abcd.webp")).size(), big.size());
        answer = put("/api/photos/nt_tenants/T0000abce", big + 'x', "webp");
        QCOMPARE(answer.status, 413);
        QCOMPARE(answer.error(), QString("Ảnh quá lớn (tối đa 8MB)."));
        QVERIFY(!QFileInfo::exists(f.store.path("photos/nt_tenants/T0000abce.webp")));
        // The size check comes after the device check.
        answer = client.send("PUT", "/api/photos/nt_tenants/x", "bad", big + 'x',
                             {{"x-photo-ext", "png"}});
        QCOMPARE(answer.status, 401);

        answer = client.send("GET", "/api/photos/nt_tenants", token);
        QCOMPARE(answer.body,
                 QByteArray("{\"photos\":[{\"id\":\"T0000abcd\",\"ext\":\"webp\",\"token\":\"") +
                     f.photos.info("nt_tenants", "T0000abcd")->token.toUtf8() + "\"}]}");
        QCOMPARE(client.send("DELETE", "/api/photos/nt_tenants/T0000abcd", token).body,
                 QByteArray("{\"ok\":true}"));
        // Deleting a photo that is already gone succeeds as well, so a phone can repeat the
        // request after a lost answer.
        QCOMPARE(client.send("DELETE", "/api/photos/nt_tenants/T0000abcd", token).status, 200);
        QCOMPARE(client.send("GET", "/api/photos/nt_tenants", token).body,
                 QByteArray("{\"photos\":[]}"));
    }
};

// Supplies main() with the application object that sockets, timers and queued signals need. The
// moc include after it is required because the Q_OBJECT class is declared in a source file and not
// in a header.
QTEST_MAIN(TstLanServer)
#include "tst_lan_server.moc"
