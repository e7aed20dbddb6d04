#pragma once

#include "common/test_support.h"
#include "data/device_repository.h"
#include "data/schema.h"
#include "data/server_row_writer.h"
#include "services/lan/lan_server.h"
#include "services/lan/lan_tls.h"
#include "services/lan/pairing_token_store.h"
#include "services/record_photo_service.h"
#include "services/secure_token.h"
#include "test_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>
#include <atomic>
#include <functional>

namespace velmora::test
{

// One TLS identity per test program: key generation is slow and not what is tested here.
inline const LanTlsIdentity& sharedIdentity()
{
    static const LanTlsIdentity identity = generateLanTlsIdentity();
    return identity;
}

// Runs the event loop until done() or the timeout; the server lives on this same loop,
// so waiting any other way would starve it.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A data folder with a running phone server on 127.0.0.1 and its collaborators.
struct LanFixture {
    explicit LanFixture(HttpGuardLimits limits = {})
        : tls(store.dir.path()), photos(store.dir.path()),
          server(store.dir.path(), store.database, tokens, tls, [this] { return unlocked.load(); })
    {
        writeFile(tls.certPath(), sharedIdentity().certPem.toUtf8());
        writeFile(tls.keyPath(), sharedIdentity().keyPem.toUtf8());
        server.setLimits(limits);
    }
    bool start() { return await(server.start()) != 0; }
    int port() const { return server.port(); }

    // Pairs a device through the store directly; gives its bearer token.
    QString pairDirect(const QString& name = QStringLiteral("Điện thoại"))
    {
        const QString token = secure_token::generateUrlSafeToken(32);
        store.devices.createDevice(name, secure_token::sha256Hex(token));
        return token;
    }

    TempStore store;
    PairingTokenStore tokens;
    LanTlsStore tls;
    RecordPhotoService photos;
    std::atomic<bool> unlocked = true; // read on the server's thread
    LanServer server;
};

// The address a hostile peer connects from: peers spread over 127.0.0.2 and up (every
// 127.x address is this machine), while phones in the tests come from 127.0.0.1.
inline QHostAddress loopbackPeer(int index, int addresses = 8)
{
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + index % addresses));
}

// count rows with every column filled (about 1.9 kB of JSON each), written straight to
// the store as a phone's first sync would find them.
inline void seedRows(LocalDatabase& database, int count,
                     const QString& table = QStringLiteral("nk_thuong_tru"),
                     const QByteArray& stamp = "2024-05-01T08:00:00.000Z",
                     const QByteArray& idPrefix = "seed-")
{
    const QStringList columns = schema::allColumns(table);
    RowBuilder builder(QSharedPointer<const RowHeader>::create(columns));
    const QByteArray filler =
        QStringLiteral("Nguyễn Văn An, 12 Đường Lê Lợi, Phường Bến Nghé").toUtf8();
    ServerRowWriter writer(database);
    database.inTransaction([&] {
        for (int i = 0; i < count; ++i) {
            for (const QString& column : columns) {
                if (column == QLatin1String("_id"))
                    builder.addText(idPrefix + QByteArray::number(i));
                else if (column == QLatin1String("is_deleted") ||
                         column == QLatin1String("is_synced"))
                    builder.addInteger(0);
                else if (column == QLatin1String("created_at") ||
                         column == QLatin1String("updated_at"))
                    builder.addText(stamp);
                else
                    builder.addText(filler);
            }
            writer.upsert(table, builder.takeRow());
        }
    });
}

// A parsed HTTP answer.
struct HttpAnswer {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    bool complete = false;
    QString failure; // why no complete answer came, if so

    QByteArray header(QByteArrayView name) const
    {
        for (const auto& [key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return {};
    }
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QString error() const { return json().value(QStringLiteral("error")).toString(); }
};

// A TLS client that writes exactly the bytes it is given (optionally followed by a body
// generated on the fly, never held whole in memory) and reads one answer. It checks the
// server certificate against the pinned fingerprint instead of a certificate authority.
class RawTlsClient
{
public:
    explicit RawTlsClient(int port, QString pinnedFingerprint = sharedIdentity().fingerprint)
        : port_(port), pinned_(std::move(pinnedFingerprint))
    {
    }

    // head: raw request bytes; bodyBytes: that many filler bytes sent after it, in slices,
    // while the connection is open and no answer has come.
    HttpAnswer exchange(const QByteArray& head, qint64 bodyBytes = 0, int timeoutMs = 30000)
    {
        QSslSocket socket;
        QSslConfiguration config = socket.sslConfiguration();
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.setSslConfiguration(config);
        QByteArray received;
        HttpAnswer answer;
        bool pinnedOk = false;
        bool closed = false;
        qint64 sent = 0;
        bool headSent = false;
        const QByteArray slice(64 * 1024, 'x');
        // encryptedBytesWritten also fires for handshake bytes: the filler must wait for
        // the head.
        auto pump = [&] {
            while (headSent && sent < bodyBytes &&
                   socket.state() == QAbstractSocket::ConnectedState &&
                   socket.bytesToWrite() < 1024 * 1024 && !parse(received, answer)) {
                const qint64 n = std::min<qint64>(slice.size(), bodyBytes - sent);
                socket.write(slice.constData(), n);
                sent += n;
            }
        };
        QObject::connect(&socket, &QSslSocket::encrypted, [&] {
            const QByteArray der = socket.peerCertificate().toDer();
            pinnedOk =
                QString::fromLatin1(
                    QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex()) == pinned_;
            if (!pinnedOk) {
                socket.abort();
                return;
            }
            socket.write(head);
            headSent = true;
            pump();
        });
        QObject::connect(&socket, &QSslSocket::encryptedBytesWritten, [&] { pump(); });
        QObject::connect(&socket, &QSslSocket::readyRead, [&] {
            received += socket.readAll();
            parse(received, answer);
        });
        QObject::connect(&socket, &QSslSocket::disconnected, [&] { closed = true; });
        QObject::connect(&socket, &QSslSocket::errorOccurred, [&] { closed = true; });
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(port_));
        spinUntil([&] { return answer.complete || closed; }, timeoutMs);
        received += socket.readAll();
        parse(received, answer);
        if (!answer.complete)
            answer.failure = pinnedOk ? (closed ? QStringLiteral("closed: ") + socket.errorString()
                                                : QStringLiteral("timeout"))
                                      : QStringLiteral("fingerprint mismatch or no handshake");
        socket.abort();
        return answer;
    }

    // Parses received bytes into answer; true once a whole answer is there. A leading
    // "100 Continue" is skipped.
    static bool parse(QByteArray received, HttpAnswer& answer)
    {
        if (answer.complete)
            return true;
        while (true) {
            const qsizetype end = received.indexOf("\r\n\r\n");
            if (end < 0)
                return false;
            const QList<QByteArray> lines = received.left(end).split('\n');
            const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
            const int status = statusLine.value(1).toInt();
            if (status == 100) {
                received = received.mid(end + 4);
                continue;
            }
            answer.status = status;
            answer.headers.clear();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    answer.headers.append({lines[i].left(colon).trimmed().toLower(),
                                           lines[i].mid(colon + 1).trimmed()});
            }
            const qint64 length = answer.header("content-length").toLongLong();
            if (received.size() - (end + 4) < length)
                return false;
            answer.body = received.mid(end + 4, length);
            answer.complete = true;
            return true;
        }
    }

    // A simple request: method, path, headers, body.
    static QByteArray request(const QByteArray& method, const QByteArray& path,
                              const HttpHeaders& headers = {}, const QByteArray& body = {})
    {
        QByteArray out = method + ' ' + path + " HTTP/1.1\r\nhost: 127.0.0.1\r\n";
        for (const auto& [name, value] : headers)
            out += name + ": " + value + "\r\n";
        if (!body.isEmpty() || method == "POST" || method == "PUT")
            out += "content-length: " + QByteArray::number(body.size()) + "\r\n";
        out += "\r\n" + body;
        return out;
    }

    HttpAnswer send(const QByteArray& method, const QByteArray& path, const QString& token = {},
                    const QByteArray& body = {}, HttpHeaders headers = {})
    {
        if (!token.isEmpty())
            headers.append({"authorization", "Bearer " + token.toUtf8()});
        return exchange(request(method, path, headers, body));
    }

private:
    int port_;
    QString pinned_;
};

// Runs a program we did not write (curl, openssl) while the event loop keeps serving.
struct ProcessResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    bool finished = false;
};

inline ProcessResult runProcess(const QString& program, const QStringList& arguments,
                                const QByteArray& input = {}, int timeoutMs = 60000)
{
    QProcess process;
    process.start(program, arguments);
    ProcessResult result;
    if (!process.waitForStarted(10000))
        return result;
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    result.finished = spinUntil(
        [&] {
            result.out += process.readAllStandardOutput();
            result.err += process.readAllStandardError();
            return process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    result.out += process.readAllStandardOutput();
    result.err += process.readAllStandardError();
    result.exitCode = process.exitCode();
    return result;
}

// Resident memory of this process in kB.
inline qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

} // namespace velmora::test
