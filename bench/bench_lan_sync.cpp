// Phone sync over TLS on loopback: one request carrying 5 000 resident rows (a phone's
// first sync, then the same rows again, all conflicts), the same rows written straight
// through upsertFromServer for comparison, 20 phones syncing at once while a 16 ms
// UI-thread timer measures how late the window's frames would be, and the resident memory
// while unpaired peers attack (big uploads, silent connections) and after.
#include "bench_support.h"
#include "data/device_repository.h"
#include "data/local_database.h"
#include "data/schema.h"
#include "services/lan/lan_server.h"
#include "services/lan/lan_tls.h"
#include "services/lan/pairing_token_store.h"
#include "services/lan/sync_handler.h"
#include "services/record_photo_service.h"
#include "services/secure_token.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <malloc.h>
#include <random>

using namespace velmora;

namespace
{

// Times the sync route of a local HTTPS server and exits non-zero when an answer is not the
// expected one; the timings never decide the exit code. Clients are curl processes or plain
// sockets, while the server, the databases and the timers live in this process. Nearly every wait
// goes through spin, which runs the event loop that the timers and process signals depend on. main
// first repeats the same 5000 rows over TLS, straight into a database and through the handler,
// then runs the concurrent and the unpaired clients on one shared server, and leaves the large
// first syncs to the end.
const QString residents = QStringLiteral("nk_thuong_tru");

// The list must not be empty, because the index is a remainder by its size. The cast to an
// unsigned size keeps the remainder from going negative.
QString pickOf(std::mt19937& rng, const QStringList& items)
{
    return items.at(qsizetype(rng() % std::size_t(items.size())));
}

// Rows as a phone sends them: every data column filled with a plausible value.
QJsonArray residentRows(int count, const QString& updatedAt, std::mt19937& rng)
{
    // These strings become both JSON values and stored text, so their accents make the body larger
    // in bytes than in characters.
    const QStringList family = {"Nguyễn", "Trần", "Lê", "Phạm", "Hoàng", "Võ", "Đặng", "Bùi"};
    const QStringList given = {"An",    "Bình", "Cường", "Dũng", "Hà",
                               "Hương", "Lan",  "Phong", "Thảo"};
    const QStringList streets = {"Lê Lợi", "Nguyễn Huệ", "Hai Bà Trưng", "Điện Biên Phủ"};
    const QStringList& columns = schema::tableColumns(residents);
    QJsonArray rows;
    for (int i = 0; i < count; ++i) {
        // Each row gets a fresh random id, so two calls never produce the same resident even with
        // the same generator state. Rows conflict only when the very same array is sent again.
        QJsonObject row{{"_id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                        {"created_at", updatedAt},
                        {"updated_at", updatedAt},
                        {"is_deleted", 0}};
        for (const QString& column : columns) {
            const QString c = column.toLower();
            QString value;
            // The first matching branch wins, so the order matters: a label holding both "ngày"
            // and "số" gets a date, not a number. The number branch adds at most 4 294 967 295 to
            // 100 000 000 000, which always gives twelve digits. A label that matches nothing gets
            // a word from the short list, so no column stays empty.
            if (c.contains(QStringLiteral("họ tên")))
                value = pickOf(rng, family) + " Văn " + pickOf(rng, given);
            else if (c.contains(QStringLiteral("ngày")))
                value = QStringLiteral("%1/%2/%3")
                            .arg(1 + rng() % 28)
                            .arg(1 + rng() % 12)
                            .arg(1940 + rng() % 80);
            else if (c.contains(QStringLiteral("địa chỉ")) || c.contains(QStringLiteral("nơi")))
                value = QStringLiteral(
                            "%1 Đường %2, Khu phố %3, Phường Bến Nghé, Thành phố Hồ Chí Minh")
                            .arg(1 + rng() % 400)
                            .arg(pickOf(rng, streets))
                            .arg(1 + rng() % 9);
            else if (c.contains(QStringLiteral("số")))
                value = QString::number(100000000000ULL + rng() % 899999999999ULL);
            else
                value =
                    pickOf(rng, {"Kinh", "Không", "Nam", "Nữ", "Đã kết hôn", "Việt Nam", "Chủ hộ"});
            row.insert(column, value);
        }
        rows.append(row);
    }
    return rows;
}

// A status of 0 means that no HTTP answer came, since curl prints 000 in that case. Waiters must
// look at done first; the other two fields mean nothing before it is set.
struct Answer {
    int status = 0;
    QByteArray body;
    bool done = false;
};

// One HTTPS POST from a curl process, as a separate client would send it: the TLS work
// of the client must not land on the server's thread, or the frame delay measured
// there would be the client's. Completes on the event loop.
class Phone
{
public:
    // from: the local address to connect from, each phone being a machine of its own.
    Phone(int port, const QString& token, const QString& bodyFile, const QString& answerFile,
          const QString& from = QStringLiteral("127.0.0.1"))
        : answerFile_(answerFile)
    {
        // Connected before the process starts, so the end of a very quick curl cannot be missed.
        // The signal is not sent when curl cannot be started at all; done then stays false and the
        // caller's wait ends at its deadline.
        QObject::connect(&curl_, &QProcess::finished, [this] {
            answer.status = curl_.readAllStandardOutput().trimmed().toInt();
            QFile file(answerFile_);
            // The body is read before done is set, so whoever sees done also sees the whole
            // answer. With no answer file the body stays empty and the status tells what happened.
            if (file.open(QIODevice::ReadOnly))
                answer.body = file.readAll();
            answer.done = true;
        });
        // The body goes to a file and only the status code to standard output, which is why the
        // handler above can read that output as a number. The certificate check is off (-k)
        // because the server uses a certificate made by this run. The 120 s limit equals spin's
        // default timeout.
        curl_.start(QStringLiteral("curl"),
                    {"-sk", "--interface", from, "--max-time", "120", "-o", answerFile, "-w",
                     "%{http_code}", "-H", "authorization: Bearer " + token, "-H",
                     "content-type: application/json", "--data-binary", "@" + bodyFile,
                     QStringLiteral("https://127.0.0.1:%1/api/sync/nk_thuong_tru").arg(port)});
    }
    Answer answer;

private:
    QProcess curl_;
    QString answerFile_;
};

QString writeBody(const QTemporaryDir& dir, const QString& name, const QByteArray& body)
{
    // The file is closed when this function returns, which flushes it, so a curl started with the
    // returned path reads the complete body. Reusing a name in the same folder replaces the
    // earlier content.
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(body);
    return path;
}

using velmora::bench::FrameProbe;

bool spin(const std::function<bool()>& done, int timeoutMs = 120000)
{
    // The condition is asked again after every short round of events, so it should be cheap.
    // processEvents returns as soon as nothing is pending, so this loop polls rather than sleeps.
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asked once more after the loop, so a condition that became true in the last round counts as
    // met even if the deadline has passed. Callers that ignore the result check the outcome
    // themselves.
    return done();
}

qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // A line such as "VmRSS:   51200 kB" loses its six-character label, is trimmed to "51200 kB"
    // and gives 51200. The value is in kB, as the kernel writes it, and 0 stands for unreadable.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// Takes a copy, so the caller's list keeps the order of the runs for printing. The list must not
// be empty. With five values the third smallest is returned; with four, the upper of the two
// middle ones.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// A running phone server on a fresh data folder. The TLS identity is made once for the
// whole run: key generation is not what is measured.
struct BenchServer {
    BenchServer()
        : database(dir.filePath("velmora.db")), devices(database), tls(dir.path()),
          photos(dir.path()), server(dir.path(), database, tokens, tls, [] { return true; })
    {
        // A function-local static, so the first server made pays for the key and each later one
        // reuses it. That happens in the constructor, before any timer in main starts.
        static const LanTlsIdentity identity = generateLanTlsIdentity();
        // QFile does not create missing folders, so the certificate's folder has to exist before
        // the two files are written.
        QDir().mkpath(QFileInfo(tls.certPath()).absolutePath());
        for (const auto& [path, pem] : {std::pair{tls.certPath(), identity.certPem},
                                        std::pair{tls.keyPath(), identity.keyPem}}) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(pem.toUtf8());
        }
    }
    bool start()
    {
        // The start is asynchronous, so the event loop runs until the future is finished. A result
        // of 0 is taken as failure; otherwise clients get their port from server.port().
        QFuture<int> started = server.start();
        spin([&] { return started.isFinished(); });
        if (started.result() == 0)
            std::fprintf(stderr, "server did not start\n");
        return started.result() != 0;
    }
    // A paired device's bearer token.
    QString pair(const QString& name)
    {
        // Only the hash is stored with the device; the plain token goes back to the caller, who
        // needs it for the authorization header.
        const QString token = secure_token::generateUrlSafeToken(32);
        devices.createDevice(name, secure_token::sha256Hex(token));
        return token;
    }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The folder comes first because the others take paths in it, and the server last
    // because it is given the database, the tokens and the TLS store, which therefore outlive it.
    QTemporaryDir dir;
    LocalDatabase database;
    DeviceRepository devices;
    PairingTokenStore tokens;
    LanTlsStore tls;
    RecordPhotoService photos;
    LanServer server;
};

// The address of the i-th of several machines on this one (every 127.x address is local);
// the phone whose waits are measured is 127.0.0.1.
QString machine(int i)
{
    return QStringLiteral("127.0.0.%1").arg(2 + i);
}

// One curl transfer whose answer is thrown away as it comes; curl reports the status,
// the bytes, the time to the first byte and the total.
class Transfer
{
public:
    Transfer(const QStringList& arguments)
    {
        QObject::connect(&curl_, &QProcess::finished, [this] {
            // The four fields come in the order of the -w format below, separated by single
            // spaces; change both together. value() gives an empty entry for a missing field, so
            // short output reads as zeros instead of going out of range.
            const QList<QByteArray> parts = curl_.readAllStandardOutput().trimmed().split(' ');
            status = parts.value(0).toInt();
            bytes = parts.value(1).toLongLong();
            firstByteS = parts.value(2).toDouble();
            totalS = parts.value(3).toDouble();
            done = true;
        });
        curl_.start(QStringLiteral("curl"),
                    QStringList{"-sk", "--max-time", "900", "-o", "/dev/null", "-w",
                                "%{http_code} %{size_download} %{time_starttransfer} "
                                "%{time_total}"} +
                        arguments);
    }
    // These stay zero until curl ends. done is set for failed transfers too, so it says that the
    // transfer is over, not that it succeeded.
    int status = 0;
    qint64 bytes = 0;
    double firstByteS = 0;
    double totalS = 0;
    bool done = false;

private:
    QProcess curl_;
};

// A phone's first sync of a large table alone, then twenty at once, while a status request
// is asked again and again on fresh connections and the resident memory is sampled.
int largeFirstSyncs(std::mt19937& rng, int rowCount)
{
    BenchServer bench;
    if (!bench.start())
        return 1;
    const QString stamp = LocalDatabase::nowIso();
    // Seeds in batches, so only one batch of JSON rows is in memory at a time: 12 000 rows are
    // written as 5000, 5000 and 2000, each in its own transaction.
    for (int done = 0; done < rowCount; done += 5000) {
        const QJsonArray rows = residentRows(std::min(5000, rowCount - done), stamp, rng);
        bench.database.inTransaction([&] {
            for (const QJsonValue& row : rows) {
                QVariantMap map = row.toObject().toVariantMap();
                map.insert("is_synced", 0);
                bench.database.upsertFromServer(residents, map);
            }
        });
    }
    const QString token = bench.pair("Large");
    // The body has neither records nor a last_synced_at, unlike the requests in main, so this
    // client has nothing to send and names no earlier sync.
    const QString body = writeBody(bench.dir, "empty.json", "{}");
    const QString url =
        QStringLiteral("https://127.0.0.1:%1/api/sync/nk_thuong_tru").arg(bench.server.port());
    const QStringList sync = {"-H",
                              "authorization: Bearer " + token,
                              "-H",
                              "content-type: application/json",
                              "--data-binary",
                              "@" + body,
                              url};
    const QStringList status = {
        "-H", "authorization: Bearer " + token,
        QStringLiteral("https://127.0.0.1:%1/api/status").arg(bench.server.port())};
    // Hands the heap memory freed after seeding back to the kernel; otherwise the idle figure
    // would include it and the growth during the sync would look too small.
    malloc_trim(0);
    const qint64 idleKb = residentKb();
    qint64 peakKb = idleKb;
    QTimer sampler;
    // The timer fires only while the event loop runs, that is inside spin, and a peak that comes
    // and goes between two ticks is not seen.
    QObject::connect(&sampler, &QTimer::timeout, [&] { peakKb = std::max(peakKb, residentKb()); });
    sampler.start(16);

    Transfer one(sync);
    // The wait matches curl's own 900 s limit; spin's default of 120 s could give up on a transfer
    // that is still running.
    spin([&] { return one.done; }, 900000);
    // Kept apart because peakKb starts over before the twenty transfers. The idle figure does not,
    // so both reported peaks are measured from the same baseline.
    const qint64 onePeakKb = peakKb;
    std::printf("first sync of %d rows     : %d, %lld bytes, first byte %.0f ms, total %.0f ms, "
                "peak RSS +%lld kB over idle (%lld kB)\n",
                rowCount, one.status, one.bytes, one.firstByteS * 1000, one.totalS * 1000,
                onePeakKb - idleKb, idleKb);

    malloc_trim(0);
    peakKb = residentKb();
    FrameProbe probe;
    std::vector<std::unique_ptr<Transfer>> twenty;
    for (int i = 0; i < 20; ++i)
        twenty.push_back(std::make_unique<Transfer>(QStringList{"--interface", machine(i)} + sync));
    const auto allDone = [&] {
        return std::all_of(twenty.begin(), twenty.end(), [](const auto& t) { return t->done; });
    };
    double worstStatusS = 0;
    int statusAsked = 0;
    int statusOk = 0;
    QElapsedTimer all;
    all.start();
    // One status request at a time, each in a new curl process. The spin inside is also what
    // drives the twenty transfers' signals. The loop ends only after the status request in
    // progress, so the total time can include the tail of that last request.
    while (!allDone()) {
        Transfer probeStatus(status);
        spin([&] { return probeStatus.done; }, 60000);
        ++statusAsked;
        statusOk += probeStatus.status == 200 ? 1 : 0;
        worstStatusS = std::max(worstStatusS, probeStatus.totalS);
    }
    const double allMs = all.nsecsElapsed() / 1e6;
    probe.timer.stop();
    sampler.stop();
    int answered = 0;
    double worstFirstByteS = 0;
    for (const auto& t : twenty) {
        // A status of 200 is not enough: the byte count must equal that of the lone transfer, so
        // an answer that was cut short does not count.
        answered += t->status == 200 && t->bytes == one.bytes ? 1 : 0;
        worstFirstByteS = std::max(worstFirstByteS, t->firstByteS);
    }
    std::printf("20 first syncs at once    : %d/20 answered whole in %.0f ms, latest first byte "
                "%.0f ms, peak RSS +%lld kB over idle\n",
                answered, allMs, worstFirstByteS * 1000, peakKb - idleKb);
    std::printf("status while they ran     : %d/%d answered, worst %.0f ms (new connection each); "
                "worst 16 ms timer delay %.1f ms\n",
                statusOk, statusAsked, worstStatusS * 1000, probe.worstLateNs / 1e6);
    return one.status == 200 && answered == 20 && statusOk == statusAsked ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // At least one repetition, because the medians need a value; text that is not a number counts
    // as 0 and becomes 1. Arguments "3 0" give three repetitions and no large syncs.
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    // The second argument: rows of the large first syncs, 0 to leave them out.
    const int largeRows = argc > 2 ? std::max(0, atoi(argv[2])) : 100000;
    // The fixed seed gives the same cell values on each run of the program; ids and timestamps
    // still differ. One generator serves all the parts in turn, so changing the repetitions also
    // changes the values the later parts get.
    std::mt19937 rng(20240601);

    QList<double> firstMs, repeatMs, rawMs, handlerMs;
    qint64 bodyBytes = 0;
    for (int run = 0; run < repetitions; ++run) {
        // A new server and database for each repetition, so the first pass always meets a table
        // without these rows.
        BenchServer bench;
        if (!bench.start())
            return 1;
        QTemporaryDir& dir = bench.dir;
        LanServer& server = bench.server;
        const QString token = bench.pair("Bench");
        bench.database.listRows(residents); // opens the file outside the timing

        const QJsonArray rows = residentRows(5000, LocalDatabase::nowIso(), rng);
        const QByteArray body =
            QJsonDocument(QJsonObject{{"records", rows}}).toJson(QJsonDocument::Compact);
        bodyBytes = body.size();
        const QString bodyFile = writeBody(dir, "body.json", body);

        // Both passes send the same file to the same server; the first stores the rows and the
        // second finds all 5000 present. The time runs from before curl is started until its
        // answer has been read, so it includes starting the process.
        for (int pass = 0; pass < 2; ++pass) {
            QElapsedTimer timer;
            timer.start();
            Phone phone(server.port(), token, bodyFile, dir.filePath("answer.json"));
            spin([&] { return phone.answer.done; });
            const double ms = timer.nsecsElapsed() / 1e6;
            if (phone.answer.status != 200) {
                std::fprintf(stderr, "sync answered %d\n", phone.answer.status);
                return 1;
            }
            const QJsonObject answer = QJsonDocument::fromJson(phone.answer.body).object();
            const int conflicts = int(answer.value("conflicts").toArray().size());
            // Checks that each pass measured what its name says: no conflicts in the first, one
            // for every row in the second. Any other count stops the program before a misleading
            // median is printed.
            if ((pass == 0 && conflicts != 0) || (pass == 1 && conflicts != 5000)) {
                std::fprintf(stderr, "unexpected conflicts: %d\n", conflicts);
                return 1;
            }
            (pass == 0 ? firstMs : repeatMs).append(ms);
        }

        // The same rows straight into a fresh database, in one transaction.
        QTemporaryDir rawDir;
        LocalDatabase raw(rawDir.filePath("velmora.db"));
        raw.listRows(residents);
        // Converted before the timer starts, so the raw figure holds the database work and not the
        // JSON conversion.
        QList<QVariantMap> maps;
        for (const QJsonValue& row : rows) {
            QVariantMap map = row.toObject().toVariantMap();
            map.insert("is_synced", 1);
            maps.append(map);
        }
        QElapsedTimer rawTimer;
        rawTimer.start();
        raw.inTransaction([&] {
            for (const QVariantMap& map : maps)
                raw.upsertFromServer(residents, map);
        });
        rawMs.append(rawTimer.nsecsElapsed() / 1e6);

        // The handler alone on a third fresh database: what the server's thread spends.
        QTemporaryDir handlerDir;
        LocalDatabase handlerDatabase(handlerDir.filePath("velmora.db"));
        DeviceRepository handlerDevices(handlerDatabase);
        handlerDatabase.listRows(residents);
        // This database knows none of the devices paired with the server, so the direct request
        // needs a device and token of its own.
        const QString handlerToken = secure_token::generateUrlSafeToken(32);
        handlerDevices.createDevice("Bench", secure_token::sha256Hex(handlerToken));
        SyncHandler handler(handlerDatabase, handlerDevices);
        LanRequest direct;
        direct.method = "POST";
        direct.path = "/api/sync/" + residents;
        direct.headers = {{"authorization", "Bearer " + handlerToken.toUtf8()},
                          {"content-type", "application/json"}};
        // The very bytes that curl sent, so this figure and the one over TLS differ by the
        // transport and the client, not by the data.
        direct.body = body;
        QElapsedTimer handlerTimer;
        handlerTimer.start();
        if (handler.handle(residents, direct).status != 200)
            return 1;
        handlerMs.append(handlerTimer.nsecsElapsed() / 1e6);
    }

    // 20 phones at once, each sending 100 new rows and asking for what changed since.
    BenchServer bench;
    if (!bench.start())
        return 1;
    QTemporaryDir& dir = bench.dir;
    LanServer& server = bench.server;
    // Taken before any rows are stamped, so none of the phones' rows is older than the moment they
    // ask from.
    const QString since = LocalDatabase::nowIso();
    QList<QPair<QString, QString>> requests; // token, body file
    for (int i = 0; i < 20; ++i) {
        const QString token = bench.pair(QStringLiteral("Phone %1").arg(i));
        const QJsonArray rows = residentRows(100, LocalDatabase::nowIso(), rng);
        requests.append({token, writeBody(dir, QStringLiteral("body%1.json").arg(i),
                                          QJsonDocument(QJsonObject{{"last_synced_at", since},
                                                                    {"records", rows}})
                                              .toJson(QJsonDocument::Compact))});
    }
    // Created after the rows and bodies are ready; making them blocks this thread and would
    // otherwise show up as timer delay.
    FrameProbe probe;
    QElapsedTimer all;
    all.start();
    std::vector<std::unique_ptr<Phone>> phones;
    for (int i = 0; i < requests.size(); ++i)
        phones.push_back(std::make_unique<Phone>(
            server.port(), requests.at(i).first, requests.at(i).second,
            dir.filePath(QStringLiteral("answer%1.json").arg(i)), machine(i)));
    spin([&] {
        return std::all_of(phones.begin(), phones.end(),
                           [](const auto& p) { return p->answer.done; });
    });
    const double allMs = all.nsecsElapsed() / 1e6;
    probe.timer.stop();
    int answered = 0;
    for (const auto& phone : phones)
        answered += phone->answer.status == 200 ? 1 : 0;

    // Attacks from unpaired peers, resident memory sampled every 16 ms while each runs and
    // once more after its connections are gone.
    const qint64 startKb = residentKb();
    qint64 peakKb = startKb;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { peakKb = std::max(peakKb, residentKb()); });
    sampler.start(16);
    // 31 uploads of 32 MiB to the sync route with a token the server does not know.
    const QString bigBody = dir.filePath("big.bin");
    {
        // The inner block closes the file before any curl opens it. It holds 32 blocks of 1 MiB,
        // so the 31 uploads offer 992 MiB together. curl's own copies are in other processes and
        // do not count in this one's resident memory.
        QFile file(bigBody);
        if (file.open(QIODevice::WriteOnly)) {
            const QByteArray block(1024 * 1024, 'x');
            for (int i = 0; i < 32; ++i)
                file.write(block);
        }
    }
    std::vector<std::unique_ptr<QProcess>> uploads;
    for (int i = 0; i < 31; ++i) {
        uploads.push_back(std::make_unique<QProcess>());
        uploads.back()->start(
            QStringLiteral("curl"),
            {"-sk", "--interface", machine(i), "--max-time", "60", "-o", "/dev/null", "-w",
             "%{http_code}", "-H", "authorization: Bearer nope", "--data-binary", "@" + bigBody,
             QStringLiteral("https://127.0.0.1:%1/api/sync/nk_thuong_tru").arg(server.port())});
    }
    // Looks at the process state instead of a signal, so a curl that never started also counts as
    // over; it then prints no 401 and is missing from the refused count.
    spin([&] {
        return std::all_of(uploads.begin(), uploads.end(),
                           [](const auto& p) { return p->state() == QProcess::NotRunning; });
    });
    int refused = 0;
    for (const auto& upload : uploads)
        refused += upload->readAllStandardOutput().trimmed() == "401" ? 1 : 0;
    uploads.clear();
    // Copied here because the sampler keeps running through the silent connections, which may
    // raise peakKb further.
    const qint64 uploadPeakKb = peakKb;
    // 100 plain TCP peers that never start a handshake, then a phone.
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    int connected = 0;
    for (int i = 0; i < 100; ++i) {
        silent.push_back(std::make_unique<QTcpSocket>());
        QObject::connect(silent.back().get(), &QTcpSocket::connected, [&] { ++connected; });
        // From several machines: one address alone only ever holds its own share.
        silent.back()->bind(QHostAddress(machine(i % 8)));
        silent.back()->connectToHost(QStringLiteral("127.0.0.1"), quint16(server.port()));
    }
    // Waits for both ends: all the sockets report connected and the server counts at least 32
    // connections. After 10 s the run goes on regardless, and the phone's own answer decides the
    // result.
    spin([&] { return connected == 100 && server.activeConnections() >= 32; }, 10000);
    QElapsedTimer phoneTimer;
    phoneTimer.start();
    Phone late(server.port(), requests.first().first, requests.first().second,
               dir.filePath("late.json"));
    spin([&] { return late.answer.done; });
    const double lateMs = phoneTimer.nsecsElapsed() / 1e6;
    // Destroying the sockets closes them. The wait gives the server time to drop its side, so the
    // last memory reading does not include connections that are still open.
    silent.clear();
    spin([&] { return server.activeConnections() == 0; }, 15000);
    sampler.stop();
    const qint64 afterKb = residentKb();

    std::printf("sync body: %lld bytes for 5000 rows of %s\n", bodyBytes, qPrintable(residents));
    std::printf("first sync over TLS      : median %.1f ms (runs:", median(firstMs));
    for (double v : firstMs)
        std::printf(" %.1f", v);
    std::printf(")\nrepeat (all conflicts)   : median %.1f ms (runs:", median(repeatMs));
    for (double v : repeatMs)
        std::printf(" %.1f", v);
    std::printf(")\nraw upsertFromServer     : median %.1f ms\n", median(rawMs));
    std::printf("ratio first sync / raw   : %.1f\n", median(firstMs) / median(rawMs));
    std::printf("first sync, handler alone: median %.1f ms (no TLS, no HTTP)\n", median(handlerMs));
    std::printf("20 phones at once        : %d/20 answered 200 in %.1f ms; worst 16 ms timer delay "
                "%.1f ms\n",
                answered, allMs, probe.worstLateNs / 1e6);
    std::printf("31 unpaired 32 MiB bodies: %d/31 refused 401; RSS start %lld kB, peak +%lld kB\n",
                refused, startKb, uploadPeakKb - startKb);
    std::printf("100 silent TCP peers     : phone answered %d in %.1f ms\n", late.answer.status,
                lateMs);
    // The second figure is printed with its sign because memory may end below where it started.
    std::printf("RSS after the attacks    : peak +%lld kB, after %+lld kB\n", peakKb - startKb,
                afterKb - startKb);
    const bool attacksOk = answered == 20 && refused == 31 && late.answer.status == 200;
    // Runs after the other results are printed and takes its own idle reading, since the server
    // used above is still alive and its memory is part of that baseline.
    const int large = largeRows > 0 ? largeFirstSyncs(rng, largeRows) : 0;
    return attacksOk && large == 0 ? 0 : 1;
}
