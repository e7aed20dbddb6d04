#include "common/lan_test_support.h"
#include "services/lan/document_handlers.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <malloc.h>
#include <memory>
#include <vector>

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
    limits.headerTimeoutMs = 2000;
    limits.maxConnections = 8;
    return limits;
}

// Every whole answer in received, in order (a leading 100 Continue is not one).
QList<HttpAnswer> answersIn(QByteArray received)
{
    QList<HttpAnswer> answers;
    for (int guard = 0; guard < 1000; ++guard) {
        HttpAnswer answer;
        if (!RawTlsClient::parse(received, answer))
            break;
        const qsizetype headEnd = received.indexOf("\r\n\r\n") + 4;
        received.remove(0, headEnd + answer.body.size());
        answers.append(answer);
    }
    return answers;
}

// A TLS connection the test drives by hand (the peer is not verified: these tests are
// about what the server does with the bytes).
class RawConnection
{
public:
    // from: the local address to connect from (127.0.0.1 when none).
    explicit RawConnection(int port, const QHostAddress& from = {})
    {
        QSslConfiguration config = socket.sslConfiguration();
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.setSslConfiguration(config);
        QObject::connect(&socket, &QSslSocket::readyRead, [this] { received += socket.readAll(); });
        QObject::connect(&socket, &QSslSocket::disconnected, [this] { closed = true; });
        if (!from.isNull())
            socket.bind(from);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(port));
    }
    bool waitEncrypted()
    {
        return test::spinUntil([&] { return socket.isEncrypted(); }, 10000);
    }
    // Sends data as its own TLS record and waits until it has left.
    void sendRecord(const QByteArray& data)
    {
        socket.write(data);
        socket.flush();
        test::spinUntil([&] { return socket.encryptedBytesToWrite() == 0; }, 5000);
    }
    QList<HttpAnswer> waitAnswers(int count, int timeoutMs = 10000)
    {
        test::spinUntil([&] { return answersIn(received).size() >= count || closed; }, timeoutMs);
        return answersIn(received);
    }

    QSslSocket socket;
    QByteArray received;
    bool closed = false;
};

// A peer that finishes a TLS handshake, then sends nothing, and connects again as soon as
// it is dropped.
class FloodPeer
{
public:
    FloodPeer(int port, const QHostAddress& from) : port_(port), from_(from)
    {
        QSslConfiguration config = socket_.sslConfiguration();
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket_.setSslConfiguration(config);
        QObject::connect(&socket_, &QSslSocket::disconnected, [this] { again(); });
        QObject::connect(&socket_, &QSslSocket::errorOccurred, [this] {
            if (socket_.state() == QAbstractSocket::UnconnectedState)
                again();
        });
        connectNow();
    }
    void stop()
    {
        running_ = false;
        socket_.abort();
    }

private:
    void again()
    {
        if (!running_ || pending_)
            return;
        pending_ = true;
        QTimer::singleShot(0, &socket_, [this] {
            pending_ = false;
            connectNow();
        });
    }
    void connectNow()
    {
        if (!running_)
            return;
        socket_.abort();
        socket_.bind(from_);
        socket_.connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(port_));
    }

    int port_;
    QHostAddress from_;
    QSslSocket socket_;
    bool running_ = true;
    bool pending_ = false;
};

QByteArray statusRequest(const QString& token, const HttpHeaders& extra = {})
{
    HttpHeaders headers = extra;
    headers.append({"authorization", "Bearer " + token.toUtf8()});
    return RawTlsClient::request("GET", "/api/status", headers);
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
        QTest::newRow("pairing body above its allowance")
            << QByteArray("POST /api/pair HTTP/1.1\r\nhost: a\r\ncontent-length: 5000\r\n\r\n")
            << qint64(5000) << 413 << "Dữ liệu gửi lên quá lớn.";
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
        QTest::newRow("generate-bulk with more ids than the cap")
            << RawTlsClient::request(
                   "POST", "/api/bien-ban/generate-bulk", {{"authorization", "Bearer TOKEN"}},
                   "{\"ids\":[" +
                       QByteArray("\"builtin_ma_tuy\",").repeated(DocumentHandlers::maxBulkIds) +
                       "\"builtin_ma_tuy\"]}")
            << qint64(0) << 413 << "Chọn quá nhiều mẫu trong 1 lần (tối đa 200).";
        QTest::newRow("photo id with a trailing line feed")
            << RawTlsClient::request("PUT", "/api/photos/doi_tuong/velmora%0A",
                                     {{"authorization", "Bearer TOKEN"}, {"x-photo-ext", "jpg"}},
                                     "x")
            << qint64(0) << 400 << "Mã hồ sơ không hợp lệ.";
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
        QVERIFY(QDir(f->store.path("photos/doi_tuong")).entryList(QDir::Files).isEmpty());
        QVERIFY(!QFileInfo::exists(f->store.path("photos/velmora.jpg")));
        checkStillServing();
        // The server's worker threads each keep a malloc arena of their own; what they have
        // freed is handed back first, so what stays is what is still held.
        malloc_trim(0);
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
        // Connections of earlier cases still winding down would take slots of their own.
        QVERIFY(test::spinUntil([&] { return f->server.activeConnections() == 0; }, 10000));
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

    // Plain TCP peers that never finish (or never start) a TLS handshake fill every slot
    // and more; a phone arriving after them is still answered at once.
    void silentPeersDoNotKeepPhonesOut_data()
    {
        QTest::addColumn<int>("peers");
        QTest::addColumn<QByteArray>("hello");
        QTest::newRow("32 silent") << 32 << QByteArray();
        QTest::newRow("100 silent") << 100 << QByteArray();
        QTest::newRow("32 with 6 bytes of a ClientHello")
            << 32 << QByteArray::fromHex("160301020001");
    }
    void silentPeersDoNotKeepPhonesOut()
    {
        QFETCH(int, peers);
        QFETCH(QByteArray, hello);
        test::LanFixture g; // the real limits: 32 connections, 10 s handshake deadline
        QVERIFY(g.start());
        const QString phone = g.pairDirect();
        std::vector<std::unique_ptr<QTcpSocket>> silent;
        int connected = 0;
        for (int i = 0; i < peers; ++i) {
            silent.push_back(std::make_unique<QTcpSocket>());
            QTcpSocket* socket = silent.back().get();
            connect(socket, &QTcpSocket::connected, this, [&connected, socket, hello] {
                ++connected;
                socket->write(hello);
            });
            // From several machines: one address alone only ever holds its own share.
            socket->bind(test::loopbackPeer(i));
            socket->connectToHost(QStringLiteral("127.0.0.1"), quint16(g.port()));
        }
        QVERIFY(test::spinUntil([&] { return connected == peers; }));
        QVERIFY(test::spinUntil([&] { return g.server.activeConnections() >= 32; }, 5000));
        for (int round = 0; round < 2; ++round) {
            const HttpAnswer answer = RawTlsClient(g.port()).exchange(
                RawTlsClient::request("GET", "/api/status",
                                      {{"authorization", "Bearer " + phone.toUtf8()}}),
                0, 1000);
            QVERIFY2(answer.complete, qPrintable(answer.failure));
            QCOMPARE(answer.status, 200);
        }
    }

    // The attack that once left the server deaf until a restart: silent peers that close
    // after a second. A phone is answered within a second of them leaving, and still a
    // minute later. Both attacks run side by side on servers of their own so the minute
    // is waited once.
    void silentPeersLeaveNoLastingOutage()
    {
        struct Attacked {
            int peers = 0;
            std::unique_ptr<test::LanFixture> fixture;
            QString phone;
            std::vector<std::unique_ptr<QTcpSocket>> silent;
            int connected = 0;
        };
        std::vector<Attacked> attacked(2);
        attacked[0].peers = 32;
        attacked[1].peers = 100;
        for (Attacked& a : attacked) {
            a.fixture = std::make_unique<test::LanFixture>(); // the real limits
            QVERIFY(a.fixture->start());
            a.phone = a.fixture->pairDirect();
            for (int i = 0; i < a.peers; ++i) {
                a.silent.push_back(std::make_unique<QTcpSocket>());
                connect(a.silent.back().get(), &QTcpSocket::connected, this,
                        [&a] { ++a.connected; });
                a.silent.back()->bind(test::loopbackPeer(i));
                a.silent.back()->connectToHost(QStringLiteral("127.0.0.1"),
                                               quint16(a.fixture->port()));
            }
        }
        for (Attacked& a : attacked)
            QVERIFY(test::spinUntil([&] { return a.connected == a.peers; }));
        QTest::qWait(1000);
        for (Attacked& a : attacked)
            for (const auto& socket : a.silent)
                socket->abort();

        const auto phoneIsAnswered = [](Attacked& a, const char* when) {
            const HttpAnswer answer =
                RawTlsClient(a.fixture->port())
                    .exchange(
                        RawTlsClient::request("GET", "/api/status",
                                              {{"authorization", "Bearer " + a.phone.toUtf8()}}),
                        0, 1000);
            QVERIFY2(answer.complete, qPrintable(QStringLiteral("%1 peers, %2: %3")
                                                     .arg(a.peers)
                                                     .arg(QLatin1String(when), answer.failure)));
            QCOMPARE(answer.status, 200);
        };
        for (Attacked& a : attacked)
            phoneIsAnswered(a, "at once");
        QTest::qWait(60000);
        for (Attacked& a : attacked)
            phoneIsAnswered(a, "a minute later");
    }

    // Peers at the connection cap that send their headers a byte at a time: each is cut off
    // at the header deadline however steadily it trickles, and a phone gets in meanwhile.
    void slowlorisAtTheCap()
    {
        const int cap = shortLimits().maxConnections;
        std::vector<std::unique_ptr<RawConnection>> slow;
        for (int i = 0; i < cap; ++i)
            slow.push_back(std::make_unique<RawConnection>(f->port()));
        for (const auto& connection : slow)
            QVERIFY(connection->waitEncrypted());
        const QByteArray head = "GET /api/status HTTP/1.1\r\nx-slow: ";
        QTimer trickle;
        int sent = 0;
        connect(&trickle, &QTimer::timeout, this, [&] {
            for (const auto& connection : slow)
                if (!connection->closed)
                    connection->socket.write(head.mid(sent % head.size(), 1));
            ++sent;
        });
        trickle.start(100); // far more often than the idle timeout
        const HttpAnswer answer = RawTlsClient(f->port()).exchange(
            RawTlsClient::request("GET", "/api/status",
                                  {{"authorization", "Bearer " + token.toUtf8()}}),
            0, 1000);
        QVERIFY2(answer.complete, qPrintable(answer.failure));
        QCOMPARE(answer.status, 200);
        QVERIFY(test::spinUntil(
            [&] {
                return std::all_of(slow.begin(), slow.end(),
                                   [](const auto& c) { return c->closed; });
            },
            shortLimits().headerTimeoutMs + 5000));
        trickle.stop();
        checkStillServing();
    }

    // Many unpaired peers start big uploads at once: each is answered from its headers,
    // and the server never holds their bodies.
    void parallelUnauthenticatedBodies()
    {
        constexpr int peers = 31;
        constexpr qint64 declared = 32 * mb;
        test::LanFixture g; // the real limits: room for all of them at once
        QVERIFY(g.start());
        const qint64 before = test::residentKb();
        std::vector<std::unique_ptr<RawConnection>> uploads;
        for (int i = 0; i < peers; ++i)
            uploads.push_back(std::make_unique<RawConnection>(g.port(), test::loopbackPeer(i)));
        const QByteArray slice(256 * 1024, 'x');
        QList<qint64> sent(peers, 0);
        for (int i = 0; i < peers; ++i) {
            QVERIFY(uploads[i]->waitEncrypted());
            uploads[i]->socket.write("POST /api/sync/nk_thuong_tru HTTP/1.1\r\nhost: a\r\n"
                                     "authorization: Bearer nope\r\ncontent-length: " +
                                     QByteArray::number(declared) + "\r\n\r\n");
        }
        // Keep every upload going until its answer arrives (bounded by the declared size).
        QVERIFY(test::spinUntil(
            [&] {
                bool done = true;
                for (int i = 0; i < peers; ++i) {
                    RawConnection& c = *uploads[i];
                    if (!answersIn(c.received).isEmpty() || c.closed)
                        continue;
                    done = false;
                    if (sent[i] < declared && c.socket.encryptedBytesToWrite() < 1024 * 1024) {
                        c.socket.write(slice);
                        sent[i] += slice.size();
                    }
                }
                return done;
            },
            60000));
        for (int i = 0; i < peers; ++i) {
            const QList<HttpAnswer> answers = answersIn(uploads[i]->received);
            QVERIFY2(!answers.isEmpty(),
                     qPrintable(QStringLiteral("peer %1 got no answer").arg(i)));
            QCOMPARE(answers.first().status, 401);
            QVERIFY(sent[i] < declared);
        }
        const qint64 grownKb = test::residentKb() - before;
        QVERIFY2(grownKb < 100 * 1024,
                 qPrintable(QStringLiteral("RSS grew by %1 kB").arg(grownKb)));
    }

    // An answer announced with "connection: close" ends the connection as soon as it is
    // written, not when the idle timeout (30 s) comes.
    void connectionCloseEndsTheConnectionOnceAnswered()
    {
        test::LanFixture g; // the real limits
        QVERIFY(g.start());
        const QString phone = g.pairDirect();
        RawConnection c(g.port());
        QVERIFY(c.waitEncrypted());
        QElapsedTimer waited;
        waited.start();
        c.sendRecord(statusRequest(phone, {{"connection", "close"}}));
        const QList<HttpAnswer> answers = c.waitAnswers(1);
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.first().status, 200);
        QCOMPARE(answers.first().header("connection"), QByteArray("close"));
        QVERIFY2(test::spinUntil([&] { return c.closed; }, 5000),
                 qPrintable(QStringLiteral("still open after %1 ms").arg(waited.elapsed())));
    }

    // Unpaired peers send pairing bodies a byte at a time and take every body slot they
    // can: a paired phone's sync body is read and answered at once beside them (within a
    // few seconds here, milliseconds on a quiet machine), and each slow body is cut off
    // once it falls behind the minimum rate (after about 13 s for 4 000 bytes).
    void slowPairingBodiesBesideAPairedPhone()
    {
        test::LanFixture g; // the real limits: 4 bodies of each kind at once
        QVERIFY(g.start());
        const QString phone = g.pairDirect();
        std::vector<std::unique_ptr<RawConnection>> slow;
        for (int i = 0; i < 4; ++i)
            slow.push_back(std::make_unique<RawConnection>(g.port(), test::loopbackPeer(i, 2)));
        for (const auto& c : slow) {
            QVERIFY(c->waitEncrypted());
            c->socket.write("POST /api/pair HTTP/1.1\r\nhost: a\r\ncontent-length: 4000\r\n\r\n{");
        }
        QTimer trickle;
        connect(&trickle, &QTimer::timeout, this, [&] {
            for (const auto& c : slow)
                if (!c->closed)
                    c->socket.write(" ");
        });
        trickle.start(250);
        QTest::qWait(500); // the slow bodies hold their slots

        QElapsedTimer waited;
        waited.start();
        const HttpAnswer answer = RawTlsClient(g.port()).exchange(
            RawTlsClient::request("POST", "/api/sync/nk_thuong_tru",
                                  {{"authorization", "Bearer " + phone.toUtf8()}}, "{}"),
            0, 10000);
        QVERIFY2(answer.complete, qPrintable(answer.failure));
        QCOMPARE(answer.status, 200);
        QVERIFY2(waited.elapsed() < 5000, qPrintable(QString::number(waited.elapsed())));

        QVERIFY(test::spinUntil(
            [&] {
                return std::all_of(slow.begin(), slow.end(),
                                   [](const auto& c) { return c->closed; });
            },
            25000));
        for (const auto& c : slow)
            QVERIFY(answersIn(c->received).isEmpty());
    }

    // 100 peers that finish a handshake and reconnect as soon as they are dropped keep
    // every slot full: a phone's 20 fresh connections are each answered (within 5 s here),
    // and its own open connection, which has shown its token, is never given up for them.
    void reconnectingFloodKeepsThePhoneServed_data()
    {
        QTest::addColumn<int>("addresses");
        QTest::newRow("from one address") << 1;
        QTest::newRow("from four addresses") << 4;
    }
    void reconnectingFloodKeepsThePhoneServed()
    {
        QFETCH(int, addresses);
        test::LanFixture g; // the real limits: 32 connections, 8 per address
        QVERIFY(g.start());
        const QString phone = g.pairDirect();
        RawConnection kept(g.port());
        QVERIFY(kept.waitEncrypted());
        kept.sendRecord(statusRequest(phone));
        QCOMPARE(kept.waitAnswers(1).value(0).status, 200);

        std::vector<std::unique_ptr<FloodPeer>> flood;
        for (int i = 0; i < 100; ++i)
            flood.push_back(
                std::make_unique<FloodPeer>(g.port(), test::loopbackPeer(i, addresses)));
        QTest::qWait(1000);
        int answered = 0;
        QStringList failures;
        for (int i = 0; i < 20; ++i) {
            const HttpAnswer answer =
                RawTlsClient(g.port()).exchange(statusRequest(phone), 0, 5000);
            if (answer.complete && answer.status == 200)
                ++answered;
            else
                failures.append(answer.failure);
        }
        kept.sendRecord(statusRequest(phone));
        const QList<HttpAnswer> onKept = kept.waitAnswers(2, 5000);
        for (const auto& peer : flood)
            peer->stop();
        QVERIFY2(answered == 20, qPrintable(failures.join(QStringLiteral("; "))));
        QVERIFY(!kept.closed);
        QCOMPARE(onKept.size(), 2);
        QCOMPARE(onKept.at(1).status, 200);
    }

    // A first sync of a large table keeps the server busy for a while; a status request
    // sent meanwhile is answered before the sync's first byte comes, and the sync is still
    // answered whole.
    void heavyFirstSyncBesideAStatusRequest()
    {
        constexpr int rows = 10000;
        test::LanFixture g;
        QVERIFY(g.start());
        const QString phone = g.pairDirect();
        test::seedRows(g.store.database, rows);
        RawConnection sync(g.port());
        QVERIFY(sync.waitEncrypted());
        sync.sendRecord(RawTlsClient::request("POST", "/api/sync/nk_thuong_tru",
                                              {{"authorization", "Bearer " + phone.toUtf8()}},
                                              "{}"));
        QElapsedTimer waited;
        waited.start();
        const HttpAnswer status = RawTlsClient(g.port()).exchange(statusRequest(phone), 0, 10000);
        const qint64 statusMs = waited.elapsed();
        const qsizetype syncBytesThen = sync.received.size();
        QVERIFY2(status.complete, qPrintable(status.failure));
        QCOMPARE(status.status, 200);
        QVERIFY2(syncBytesThen == 0,
                 qPrintable(QStringLiteral("the status came after %1 bytes of the sync, in %2 ms")
                                .arg(syncBytesThen)
                                .arg(statusMs)));
        QVERIFY(statusMs < 5000);

        const QList<HttpAnswer> answers = sync.waitAnswers(1, 60000);
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.first().status, 200);
        QCOMPARE(answers.first().body.count("\"_id\":"), rows);
        QVERIFY(answers.first().body.endsWith("],\"conflicts\":[]}"));
    }

    // A paired device opens eight connections, asks each for a first sync of a large table
    // and never reads: the server keeps a slice of each answer, not the answers, and a
    // phone is answered beside them (within 5 s here).
    void connectionsThatNeverRead()
    {
        constexpr int rows = 20000; // about 60 MB of answer each
        test::LanFixture g;
        QVERIFY(g.start());
        const QString phone = g.pairDirect();
        test::seedRows(g.store.database, rows);
        const QByteArray request =
            RawTlsClient::request("POST", "/api/sync/nk_thuong_tru",
                                  {{"authorization", "Bearer " + phone.toUtf8()}}, "{}");
        const qint64 beforeKb = test::residentKb();
        std::vector<std::unique_ptr<QSslSocket>> readers;
        for (int i = 0; i < 8; ++i) {
            readers.push_back(std::make_unique<QSslSocket>());
            QSslSocket* socket = readers.back().get();
            QSslConfiguration config = socket->sslConfiguration();
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            socket->setSslConfiguration(config);
            socket->setReadBufferSize(16 * 1024); // and nothing is ever read
            connect(socket, &QSslSocket::encrypted, this,
                    [socket, request] { socket->write(request); });
            socket->bind(test::loopbackPeer(0));
            socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(g.port()));
        }
        qint64 peakKb = beforeKb;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this,
                [&] { peakKb = std::max(peakKb, test::residentKb()); });
        sampler.start(16);
        QTest::qWait(4000); // time enough for every answer to be under way
        QElapsedTimer waited;
        waited.start();
        const HttpAnswer answer = RawTlsClient(g.port()).exchange(statusRequest(phone), 0, 10000);
        QVERIFY2(answer.complete, qPrintable(answer.failure));
        QCOMPARE(answer.status, 200);
        QVERIFY(waited.elapsed() < 5000);
        sampler.stop();
        for (const auto& socket : readers)
            QVERIFY(socket->state() == QAbstractSocket::ConnectedState);
        readers.clear();
        const qint64 grownKb = peakKb - beforeKb;
        qInfo("eight connections that never read: peak RSS +%lld kB", grownKb);
        QVERIFY2(grownKb < 100 * 1024,
                 qPrintable(QStringLiteral("RSS grew by %1 kB").arg(grownKb)));
    }

    // Requests sent before the previous answer came are all answered, in order.
    void pipelinedRequests_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("oneWrite");
        QTest::addColumn<bool>("syncs"); // answered on a worker thread, not at once
        QTest::newRow("two in separate records") << 2 << false << false;
        QTest::newRow("ten in one write") << 10 << true << false;
        QTest::newRow("ten in one write, syncs between") << 10 << true << true;
    }
    void pipelinedRequests()
    {
        QFETCH(int, count);
        QFETCH(bool, oneWrite);
        QFETCH(bool, syncs);
        RawConnection c(f->port());
        QVERIFY(c.waitEncrypted());
        QByteArray all;
        const HttpHeaders auth = {{"authorization", "Bearer " + token.toUtf8()}};
        for (int i = 0; i < count; ++i) {
            // Alternating answers show the order: a known route, then an unknown one (or
            // a sync, whose answer comes later).
            const QByteArray request =
                i % 2 == 0 ? RawTlsClient::request("GET", "/api/status", auth)
                : syncs    ? RawTlsClient::request("POST", "/api/sync/nk_tam_tru", auth, "{}")
                           : RawTlsClient::request("GET", "/api/none");
            if (oneWrite)
                all += request;
            else
                c.sendRecord(request);
        }
        if (oneWrite)
            c.sendRecord(all);
        const QList<HttpAnswer> answers = c.waitAnswers(count);
        QCOMPARE(answers.size(), count);
        for (int i = 0; i < count; ++i) {
            QCOMPARE(answers.at(i).status, i % 2 == 0 || syncs ? 200 : 404);
            if (syncs)
                QVERIFY(answers.at(i).json().contains(i % 2 == 0 ? "device_name" : "server_time"));
        }
        QVERIFY(!c.closed);
    }

    // A long header block is read whole: the token in its last header still counts.
    void authorizationAfterManyHeaders()
    {
        HttpHeaders headers;
        for (int i = 0; i < 119; ++i)
            headers.append({"x-extra-" + QByteArray::number(i), "v"});
        headers.append({"authorization", "Bearer " + token.toUtf8()});
        const HttpAnswer answer =
            RawTlsClient(f->port()).exchange(RawTlsClient::request("GET", "/api/status", headers));
        QCOMPARE(answer.status, 200);
    }

    void cleanupTestCase() { delete f; }

    void memoryAfterEverything()
    {
        // The server's worker threads each keep a malloc arena of their own; what they have
        // freed is handed back first, so what stays is what is still held.
        malloc_trim(0);
        const qint64 grownKb = test::residentKb() - baselineKb;
        qInfo("VmRSS grew by %lld kB over the hostile run", grownKb);
        QVERIFY(grownKb < 50 * 1024);
    }
};

QTEST_MAIN(TstLanHostile)
#include "tst_lan_hostile.moc"
