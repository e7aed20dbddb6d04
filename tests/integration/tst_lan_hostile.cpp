#include "common/lan_test_support.h"

#include <QTcpSocket>
#include <QTest>

using namespace velmora;
using test::HttpAnswer;
using test::RawTlsClient;

namespace
{

constexpr qint64 mb = 1024 * 1024;

// A fixture with short timeouts so that stalls show within a second or two.
HttpGuardLimits shortLimits()
{
    HttpGuardLimits limits;
    limits.idleTimeoutMs = 1500;
    limits.handshakeTimeoutMs = 1500;
    limits.lingerMs = 500;
    limits.maxConnections = 8;
    return limits;
}

} // namespace

// Hostile or broken peers on the same network: each gets its answer, nothing they send
// is buffered beyond its limit, and the server keeps serving everyone else.
class TstLanHostile : public QObject
{
    Q_OBJECT
private:
    test::LanFixture* f = nullptr;
    QString token;
    qint64 baselineKb = 0;

    void checkStillServing()
    {
        const HttpAnswer answer = RawTlsClient(f->port()).send("GET", "/api/status", token);
        QCOMPARE(answer.status, 200);
    }

private slots:
    void initTestCase()
    {
        f = new test::LanFixture(shortLimits());
        QVERIFY(f->start());
        token = f->pairDirect();
        // Warm up the TLS and HTTP machinery before the memory baseline.
        for (int i = 0; i < 3; ++i)
            checkStillServing();
        baselineKb = test::residentKb();
    }

    void hostileRequests_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("bodyBytes"); // filler streamed after the head
        QTest::addColumn<int>("status");       // 0: the server must just close
        QTest::addColumn<QString>("error");
        const QByteArray auth = "authorization: Bearer TOKEN\r\n";
        const QString photoTooLarge = "Ảnh quá lớn (tối đa 8MB).";

        QTest::newRow("1 MB of headers")
            << QByteArray("GET /api/status HTTP/1.1\r\nhost: a\r\n") + auth +
                   QByteArray("x-pad: ") + QByteArray(mb, 'a') + "\r\n\r\n"
            << qint64(0) << 431 << "Phần đầu yêu cầu quá lớn.";
        QTest::newRow("headers that never end")
            << QByteArray("POST /api/sync/nk_thuong_tru HTTP/1.1\r\nhost: a\r\nx-a: ")
            << qint64(200 * mb) << 431 << "Phần đầu yêu cầu quá lớn.";
        QTest::newRow("chunked body")
            << QByteArray("POST /api/sync/nk_thuong_tru HTTP/1.1\r\nhost: a\r\n") + auth +
                   "transfer-encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"
            << qint64(0) << 411 << "Không hỗ trợ gửi dữ liệu theo từng khối.";
        QTest::newRow("chunked 200 MB")
            << QByteArray("PUT /api/photos/doi_tuong/a HTTP/1.1\r\nhost: a\r\n") + auth +
                   "x-photo-ext: jpg\r\ntransfer-encoding: chunked\r\n\r\n"
            << qint64(200 * mb) << 411 << "Không hỗ trợ gửi dữ liệu theo từng khối.";
        QTest::newRow("200 MB sync with content-length")
            << QByteArray("POST /api/sync/nk_thuong_tru HTTP/1.1\r\nhost: a\r\n") + auth +
                   "content-length: 209715200\r\n\r\n"
            << qint64(200 * mb) << 413 << "Dữ liệu gửi lên quá lớn.";
        QTest::newRow("200 MB photo with content-length")
            << QByteArray("PUT /api/photos/doi_tuong/rec HTTP/1.1\r\nhost: a\r\n") + auth +
                   "x-photo-ext: png\r\ncontent-length: 209715200\r\n\r\n"
            << qint64(200 * mb) << 413 << photoTooLarge;
        QTest::newRow("200 MB photo, bad token first")
            << QByteArray("PUT /api/photos/doi_tuong/rec HTTP/1.1\r\nhost: a\r\n"
                          "authorization: Bearer nope\r\nx-photo-ext: png\r\n"
                          "content-length: 209715200\r\n\r\n")
            << qint64(200 * mb) << 401 << "Thiết bị chưa ghép nối hoặc token không hợp lệ.";
        QTest::newRow("200 MB photo, unsupported extension first")
            << QByteArray("PUT /api/photos/doi_tuong/rec HTTP/1.1\r\nhost: a\r\n") + auth +
                   "x-photo-ext: exe\r\ncontent-length: 209715200\r\n\r\n"
            << qint64(200 * mb) << 400 << "Định dạng ảnh không hỗ trợ.";
        // Without a length the bytes that follow are a next request to the server; Qt's
        // parser rejects the first request together with them, so the answer may be
        // missing, but the connection must end without buffering them.
        QTest::newRow("200 MB after a request without content-length")
            << QByteArray("POST /api/pair HTTP/1.1\r\nhost: a\r\n\r\n") << qint64(200 * mb) << 0
            << "";
        QTest::newRow("large body to a small route")
            << QByteArray("POST /api/pair HTTP/1.1\r\nhost: a\r\ncontent-length: 100000\r\n\r\n")
            << qint64(100000) << 413 << "Dữ liệu gửi lên quá lớn.";
        QTest::newRow("content-length not a number")
            << QByteArray("POST /api/pair HTTP/1.1\r\nhost: a\r\ncontent-length: 12abc\r\n\r\n")
            << qint64(0) << 400 << "Yêu cầu không hợp lệ.";
        QTest::newRow("negative content-length")
            << QByteArray("POST /api/pair HTTP/1.1\r\nhost: a\r\ncontent-length: -5\r\n\r\n")
            << qint64(0) << 400 << "Yêu cầu không hợp lệ.";
        QTest::newRow("two content-lengths")
            << QByteArray("POST /api/pair HTTP/1.1\r\nhost: a\r\ncontent-length: 2\r\n"
                          "content-length: 3\r\n\r\n{}")
            << qint64(0) << 400 << "Yêu cầu không hợp lệ.";
        QTest::newRow("garbage request line") << QByteArray("\x16\x03\x01 hello\r\n\r\n")
                                              << qint64(0) << 400 << "Yêu cầu không hợp lệ.";
        QTest::newRow("invalid JSON")
            << RawTlsClient::request("POST", "/api/sync/nk_thuong_tru",
                                     {{"authorization", "Bearer TOKEN"}}, "{\"records\": [")
            << qint64(0) << 400 << "Dữ liệu gửi lên không hợp lệ.";
        QTest::newRow("records of wrong type")
            << RawTlsClient::request("POST", "/api/sync/nk_thuong_tru",
                                     {{"authorization", "Bearer TOKEN"}}, "{\"records\": \"all\"}")
            << qint64(0) << 400 << "Dữ liệu gửi lên không hợp lệ.";
        QTest::newRow("device name of wrong type")
            << RawTlsClient::request("POST", "/api/pair", {},
                                     "{\"pairing_token\":\"x\",\"device_name\":[1]}")
            << qint64(0) << 500 << "Lỗi máy chủ nội bộ.";
        QTest::newRow("encoded dot dot as table")
            << RawTlsClient::request("GET", "/api/photos/%2e%2e",
                                     {{"authorization", "Bearer TOKEN"}})
            << qint64(0) << 404 << "Bảng không có ảnh.";
        QTest::newRow("encoded dot dot as id")
            << RawTlsClient::request("GET", "/api/photos/doi_tuong/%2e%2e",
                                     {{"authorization", "Bearer TOKEN"}})
            << qint64(0) << 400 << "Mã hồ sơ không hợp lệ.";
        QTest::newRow("dot dot put")
            << RawTlsClient::request("PUT", "/api/photos/doi_tuong/..",
                                     {{"authorization", "Bearer TOKEN"}, {"x-photo-ext", "jpg"}},
                                     "x")
            << qint64(0) << 400 << "Mã hồ sơ không hợp lệ.";
        QTest::newRow("encoded slash in id")
            << RawTlsClient::request("PUT", "/api/photos/doi_tuong/..%2f..%2fvelmora",
                                     {{"authorization", "Bearer TOKEN"}, {"x-photo-ext", "jpg"}},
                                     "x")
            << qint64(0) << 404 << "";
        QTest::newRow("extension with a path")
            << RawTlsClient::request(
                   "PUT", "/api/photos/doi_tuong/ok",
                   {{"authorization", "Bearer TOKEN"}, {"x-photo-ext", "../../x"}}, "x")
            << qint64(0) << 400 << "Định dạng ảnh không hỗ trợ.";
        QTest::newRow("table with dot dot segments")
            << RawTlsClient::request("GET", "/api/photos/../../etc/passwd",
                                     {{"authorization", "Bearer TOKEN"}})
            << qint64(0) << 404 << "";
    }
    void hostileRequests()
    {
        QFETCH(QByteArray, head);
        QFETCH(qint64, bodyBytes);
        QFETCH(int, status);
        QFETCH(QString, error);
        head.replace("TOKEN", token.toUtf8());
        const HttpAnswer answer = RawTlsClient(f->port()).exchange(head, bodyBytes, 60000);
        if (status == 0) {
            QVERIFY2(answer.complete || answer.failure.startsWith("closed"),
                     qPrintable(answer.failure));
        } else {
            QVERIFY2(answer.complete, qPrintable(answer.failure));
            QCOMPARE(answer.status, status);
        }
        if (status != 0 && error.isEmpty()) {
            QCOMPARE(answer.body, QByteArray("Route not found"));
        } else if (status != 0) {
            QCOMPARE(answer.header("content-type"), QByteArray("application/json"));
            QCOMPARE(answer.error(), error);
        }
        // Nothing escaped the photo folder, and the server still answers the phone.
        QVERIFY(!QFileInfo::exists(f->store.path("velmora.jpg")));
        QVERIFY(!QFileInfo::exists(f->store.path("photos/velmora.jpg")));
        checkStillServing();
        const qint64 grownKb = test::residentKb() - baselineKb;
        QVERIFY2(grownKb < 50 * 1024, qPrintable(QStringLiteral("RSS grew by %1 kB").arg(grownKb)));
    }

    void silentPeerIsDroppedAfterTheHandshakeDeadline()
    {
        QTcpSocket silent; // connects, never says hello
        bool closed = false;
        connect(&silent, &QTcpSocket::disconnected, this, [&] { closed = true; });
        silent.connectToHost(QStringLiteral("127.0.0.1"), quint16(f->port()));
        QVERIFY(test::spinUntil([&] { return silent.state() == QAbstractSocket::ConnectedState; }));
        checkStillServing(); // others are served meanwhile
        QVERIFY(test::spinUntil([&] { return closed; }, 10000));
    }

    void halfHandshakeIsDropped()
    {
        QTcpSocket partial; // the first bytes of a ClientHello, then nothing
        bool closed = false;
        connect(&partial, &QTcpSocket::disconnected, this, [&] { closed = true; });
        partial.connectToHost(QStringLiteral("127.0.0.1"), quint16(f->port()));
        QVERIFY(
            test::spinUntil([&] { return partial.state() == QAbstractSocket::ConnectedState; }));
        partial.write(QByteArray::fromHex("160301020001"));
        QVERIFY(test::spinUntil([&] { return closed; }, 10000));
        checkStillServing();
    }

    void stalledRequestIsDroppedWhenIdle()
    {
        QSslSocket socket;
        QSslConfiguration config = socket.sslConfiguration();
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.setSslConfiguration(config);
        bool closed = false;
        connect(&socket, &QSslSocket::disconnected, this, [&] { closed = true; });
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(f->port()));
        QVERIFY(test::spinUntil([&] { return socket.isEncrypted(); }));
        socket.write("POST /api/sync/nk_thuong_tru HTTP/1.1\r\ncontent-length: 100\r\n\r\n{");
        QVERIFY(test::spinUntil([&] { return closed; }, 10000));
        checkStillServing();
    }

    void connectionsBeyondTheCapWaitTheirTurn()
    {
        // Hold every slot with idle TLS connections; a phone request waits until the idle
        // ones are dropped, then it is answered.
        QList<QSslSocket*> holders;
        for (int i = 0; i < shortLimits().maxConnections; ++i) {
            auto* socket = new QSslSocket(this);
            QSslConfiguration config = socket->sslConfiguration();
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            socket->setSslConfiguration(config);
            socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(f->port()));
            holders.append(socket);
        }
        QVERIFY(test::spinUntil([&] {
            return std::all_of(holders.begin(), holders.end(),
                               [](QSslSocket* s) { return s->isEncrypted(); });
        }));
        QVERIFY(test::spinUntil(
            [&] { return f->server.activeConnections() == shortLimits().maxConnections; }));
        const HttpAnswer answer = RawTlsClient(f->port()).send("GET", "/api/status", token);
        QCOMPARE(answer.status, 200);
        qDeleteAll(holders);
    }

    void cleanupTestCase() { delete f; }

    void memoryAfterEverything()
    {
        const qint64 grownKb = test::residentKb() - baselineKb;
        qInfo("VmRSS grew by %lld kB over the hostile run", grownKb);
        QVERIFY(grownKb < 50 * 1024);
    }
};

QTEST_MAIN(TstLanHostile)
#include "tst_lan_hostile.moc"
