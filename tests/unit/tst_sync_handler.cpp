/*
 * Calls the LAN sync handler's handle() directly with built requests and checks both the JSON
 * answer and what the database and device store hold afterwards. A test builds a fresh
 * SyncFixture, so it starts with an empty record table and one registered device. Data goes from a
 * phone-style JSON row through post() into the handler, and comes back through answer() and ids(),
 * while the stored side is read with getRow() or listRows(). The tests pin the rules that phones
 * depend on: which version of a row wins, what is skipped, what refuses a batch, and which rows
 * the next sync returns.
 */
#include "common/test_support.h"
#include "data/schema.h"
#include "services/lan/sync_handler.h"
#include "services/secure_token.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace velmora;

namespace
{

// The record table used by the tests. The handler accepts it as a table name, whereas "accounts"
// is answered with 404.
const QString table = QStringLiteral("nk_thuong_tru");
// The column whose value tells which side's version of a row survived a sync.
const QString nameColumn = QStringLiteral("Họ Tên");

// Member order matters: the handler is constructed from store.database and store.devices, and C++
// initialises members in the order they are declared, so store has to stay above handler. They are
// destroyed in reverse, so the handler goes before the store it was given.
struct SyncFixture {
    SyncFixture() : handler(store.database, store.devices)
    {
        token = secure_token::generateUrlSafeToken(32);
        // The device is registered under the SHA-256 hex of the token, while post() sends the
        // token itself, so a request is recognised only if hashing the sent token leads to this
        // entry.
        deviceId = store.devices.createDevice("Máy A", secure_token::sha256Hex(token));
    }

    // The table name goes in twice, in the path and as handle()'s own argument. The token is read
    // at the time of the call, so a test that overwrites f.token beforehand posts as an unknown
    // device.
    LanResponse post(const QString& tableName, const QByteArray& body)
    {
        LanRequest request;
        request.method = "POST";
        request.path = "/api/sync/" + tableName;
        request.headers = {{"Authorization", "Bearer " + token.toUtf8()}};
        request.body = body;
        return handler.handle(tableName, request);
    }
    // Serialises an object, so the body is well-formed JSON and goes to the usual table. Broken
    // bodies and other tables need the overload above.
    LanResponse post(const QJsonObject& body)
    {
        return post(table, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    test::TempStore store;
    SyncHandler handler;
    QString token;
    QString deviceId;
};

// Leaves out created_at, is_synced and is_deleted, so a test sees what the handler fills in for
// them unless it inserts them itself.
QJsonObject phoneRow(const QString& id, const QString& updatedAt, const QString& name = "An")
{
    return QJsonObject{{"_id", id}, {"updated_at", updatedAt}, {nameColumn, name}};
}

// A body that is no JSON object gives an empty object, so a missing member reads as an empty array
// or string. An expected size of 0 therefore goes together with a check of the status.
QJsonObject answer(const LanResponse& response)
{
    return QJsonDocument::fromJson(response.body).object();
}

// Keeps the order of the records, so comparing with a list checks order as well as content. A
// record without a text _id adds an empty string rather than being skipped, which keeps the length
// equal to the number of records.
QStringList ids(const QJsonArray& records)
{
    QStringList list;
    for (const QJsonValue& record : records)
        list.append(record.toObject().value("_id").toString());
    return list;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table, and the
// slot of the same name without the ending then runs once for each row of it.
class TstSyncHandler : public QObject
{
    Q_OBJECT
private slots:
    void firstSyncStoresAndReturnsEverything()
    {
        SyncFixture f;
        // This row and the deleted one get an updated_at later than p1's, which lies in 2024; the
        // check that p1 comes first rests on that.
        const QString desktopId = f.store.database.insertRow(table, {{nameColumn, "Bình"}});
        f.store.database.softDeleteRow(table, f.store.database.insertRow(table, {}));
        const LanResponse response = f.post(QJsonObject{
            {"records", QJsonArray{phoneRow("p1", "2024-05-01T08:00:00.000Z", "Cường")}}});
        QCOMPARE(response.status, 200);
        QCOMPARE(response.contentType, QByteArray("application/json"));
        // Members in the documented order.
        QVERIFY(response.body.startsWith("{\"server_time\":\""));
        // The order is checked on the raw bytes, because QJsonObject keeps its keys sorted and
        // parsing would lose the order they were sent in.
        QVERIFY(response.body.indexOf("\"records\":") < response.body.indexOf("\"conflicts\":"));
        const QJsonObject body = answer(response);
        QCOMPARE(body.value("conflicts").toArray().size(), 0);
        const QJsonArray records = body.value("records").toArray();
        // Three rows: the one just posted, the desktop row and the deleted one. The phone gets its
        // own row back too, since no last_synced_at was sent.
        QCOMPARE(records.size(), 3); // the soft-deleted row travels too
        QVERIFY(ids(records).contains(desktopId));
        QCOMPARE(ids(records).first(), QString("p1")); // oldest updated_at first

        const Row stored = *f.store.database.getRow(table, "p1");
        QCOMPARE(stored.text(nameColumn), QString("Cường"));
        // The phone sent neither is_synced nor created_at: a stored row is marked as synced, and a
        // missing created_at is taken from updated_at.
        QCOMPARE(stored.value("is_synced").toInt(), 1);
        QCOMPARE(stored.text("created_at"), QString("2024-05-01T08:00:00.000Z"));
        // Columns the phone left out are stored empty.
        QCOMPARE(stored.value("Ngày sinh"), QVariant(QString()));
        // A successful sync also stamps the device. The stamp ends in Z, so it is in UTC, and it
        // stays null after a refused request.
        QVERIFY(f.store.devices.findByTokenHash(secure_token::sha256Hex(f.token))
                    ->value("last_sync_at")
                    .toString()
                    .endsWith('Z'));
    }

    // The stored row has updated_at 2024-05-01T08:00:00.000Z, and "stored" says whether the
    // incoming row replaces it. Only a strictly later instant does; on a tie the row in the
    // database stays.
    void timestampsDecideConflicts_data()
    {
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<bool>("stored");
        QTest::newRow("equal") << "2024-05-01T08:00:00.000Z" << false;
        QTest::newRow("older") << "2024-05-01T07:59:59.999Z" << false;
        QTest::newRow("newer") << "2024-05-01T08:00:00.001Z" << true;
        // Neither a text comparison nor a millisecond one would get this right: as text
        // "00.000001Z" sorts before "00.000Z", because '0' comes before 'Z', and cut to
        // milliseconds the two are equal.
        QTest::newRow("newer by a microsecond") << "2024-05-01T08:00:00.000001Z" << true;
        // 15:00 at +07:00 is 08:00 UTC, the stored instant, so this is a tie although the text is
        // greater.
        QTest::newRow("same instant, other zone") << "2024-05-01T15:00:00.000+07:00" << false;
        // 15:00:01 at +07:00 is 08:00:01 UTC, one second after the stored row.
        QTest::newRow("later instant, other zone") << "2024-05-01T15:00:01+07:00" << true;
    }
    void timestampsDecideConflicts()
    {
        QFETCH(QString, incoming);
        QFETCH(bool, stored);
        SyncFixture f;
        // The row is written with chosen system columns, so its updated_at is exactly the instant
        // that the data table is measured against.
        f.store.database.upsertFromServer(table, {{"_id", "r1"},
                                                  {"created_at", "2024-01-01T00:00:00.000Z"},
                                                  {"updated_at", "2024-05-01T08:00:00.000Z"},
                                                  {"is_synced", 1},
                                                  {"is_deleted", 0},
                                                  {nameColumn, "Desktop"}});
        // last_synced_at lies in 2030, after the stored row's updated_at, so that row can come
        // back only because it won a conflict, not as a recent change. The same row is sent twice:
        // if the first copy is stored, the second ties with it and becomes the one conflict; if
        // both lose, the id must still be listed once.
        const QJsonObject body =
            answer(f.post(QJsonObject{{"last_synced_at", "2030-01-01T00:00:00Z"},
                                      {"records", QJsonArray{phoneRow("r1", incoming, "Phone"),
                                                             phoneRow("r1", incoming, "Phone")}}}));
        QCOMPARE(f.store.database.getRow(table, "r1")->text(nameColumn),
                 stored ? QString("Phone") : QString("Desktop"));
        if (stored) {
            QCOMPARE(body.value("conflicts").toArray().size(), 1); // the repeat lost to itself
        } else {
            // The conflict is listed once, and the winning row is sent back.
            QCOMPARE(body.value("conflicts").toArray(), QJsonArray{"r1"});
            QCOMPARE(ids(body.value("records").toArray()), QStringList{"r1"});
            QCOMPARE(
                body.value("records").toArray().first().toObject().value(nameColumn).toString(),
                QString("Desktop"));
        }
    }

    void unusableRowsAreIgnored_data()
    {
        QTest::addColumn<QJsonValue>("row");
        const QString t = "2024-05-01T08:00:00Z";
        // Each row here breaks one condition for being usable: an _id that is text, not empty and
        // not too long, and an updated_at that can be read as a time.
        QTest::newRow("id of 65 characters") << QJsonValue(phoneRow(QString(65, 'a'), t));
        QTest::newRow("empty id") << QJsonValue(phoneRow("", t));
        // A number is not turned into text for an _id, unlike in ordinary columns, where 12345 is
        // stored as "12345".
        QTest::newRow("numeric id") << QJsonValue(QJsonObject{{"_id", 5}, {"updated_at", t}});
        QTest::newRow("no updated_at") << QJsonValue(QJsonObject{{"_id", "x"}});
        QTest::newRow("unreadable updated_at") << QJsonValue(phoneRow("x", "hôm qua"));
        QTest::newRow("not an object") << QJsonValue("x");
        QTest::newRow("null") << QJsonValue(QJsonValue::Null);
    }
    void unusableRowsAreIgnored()
    {
        QFETCH(QJsonValue, row);
        SyncFixture f;
        // Nothing tells the phone that a row was skipped: the answer is still 200. The store
        // starts empty and no last_synced_at is sent, so a row stored by mistake would show up in
        // records.
        const LanResponse response = f.post(QJsonObject{{"records", QJsonArray{row}}});
        QCOMPARE(response.status, 200);
        QCOMPARE(answer(response).value("records").toArray().size(), 0);
        QCOMPARE(answer(response).value("conflicts").toArray().size(), 0);
    }

    void valuesAreSanitised_data()
    {
        // Of these values, JSON true and the number 1 mark a row as deleted; the text "1" does
        // not, and a missing member counts as not deleted.
        QTest::addColumn<QJsonValue>("deleted");
        QTest::addColumn<int>("stored");
        QTest::newRow("true") << QJsonValue(true) << 1;
        QTest::newRow("number 1") << QJsonValue(1) << 1;
        QTest::newRow("text 1") << QJsonValue("1") << 0;
        QTest::newRow("false") << QJsonValue(false) << 0;
        // Undefined stands for a member that is left out; the test then does not insert is_deleted
        // at all.
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 0;
    }
    void valuesAreSanitised()
    {
        QFETCH(QJsonValue, deleted);
        QFETCH(int, stored);
        SyncFixture f;
        QJsonObject row = phoneRow("r", "2024-05-01T08:00:00Z");
        if (!deleted.isUndefined())
            row.insert("is_deleted", deleted);
        // An unknown column is dropped on its own, and the rest of the row is still stored.
        row.insert("no_such_column", "dropped");
        // A number and a boolean sent for text columns are stored as their text, "12345" and
        // "true".
        row.insert("Số CMND", 12345);
        row.insert("Nhóm máu", true);
        // The phone has no say in is_synced: 0 is sent and 1 is stored.
        row.insert("is_synced", 0);
        // An empty created_at counts as missing and takes the value of updated_at. A number there
        // would throw instead.
        row.insert("created_at", "");
        QCOMPARE(f.post(QJsonObject{{"records", QJsonArray{row}}}).status, 200);
        const Row saved = *f.store.database.getRow(table, "r");
        QCOMPARE(saved.value("is_deleted").toInt(), stored);
        QCOMPARE(saved.value("is_synced").toInt(), 1);
        QVERIFY(!saved.contains("no_such_column"));
        QCOMPARE(saved.text("Số CMND"), QString("12345"));
        QCOMPARE(saved.text("Nhóm máu"), QString("true"));
        QCOMPARE(saved.text("created_at"), QString("2024-05-01T08:00:00Z"));
    }

    void requestsRefusedBeforeAnythingIsStored_data()
    {
        QTest::addColumn<QString>("tableName");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("authorised");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        const QString invalid = "Dữ liệu gửi lên không hợp lệ.";
        // Both the table and the token are wrong here, and 404 comes back, so the table name is
        // checked before the token.
        QTest::newRow("not a record table, no token")
            << "accounts" << QByteArray("{}") << false << 404 << "Bảng không hỗ trợ.";
        QTest::newRow("no token") << table << QByteArray("{}") << false << 401
                                  << "Thiết bị chưa ghép nối, đã hết hạn hoặc token không hợp lệ.";
        QTest::newRow("invalid JSON")
            << table << QByteArray("{\"records\":") << true << 400 << invalid;
        QTest::newRow("JSON array") << table << QByteArray("[]") << true << 400 << invalid;
        QTest::newRow("records not a list")
            << table << QByteArray("{\"records\":{}}") << true << 400 << invalid;
        // The JSON is well formed but for the byte FF, which cannot occur in UTF-8.
        QTest::newRow("invalid UTF-8")
            << table << QByteArray("{\"a\":\"\xff\"}") << true << 400 << invalid;
        // Builds one record more than the limit: i runs from 0 to 5000, giving ids m0 to m5000.
        // The rows are usable, so only their number can be the reason for the refusal.
        QByteArray many = "{\"records\":[";
        for (int i = 0; i < 5001; ++i)
            many += QByteArray(i ? "," : "") + "{\"_id\":\"m" + QByteArray::number(i) +
                    "\",\"updated_at\":\"2024-05-01T08:00:00Z\"}";
        many += "]}";
        QTest::newRow("5001 records")
            << table << many << true << 413 << "Gửi quá nhiều bản ghi trong 1 lần (tối đa 5000).";
    }
    void requestsRefusedBeforeAnythingIsStored()
    {
        QFETCH(QString, tableName);
        QFETCH(QByteArray, body);
        QFETCH(bool, authorised);
        QFETCH(int, status);
        QFETCH(QString, error);
        SyncFixture f;
        // The hash of "unknown" matches no registered device, so findByTokenHash() finds nothing
        // in the last check either. In the authorised cases the device is found, and its
        // last_sync_at must still be null.
        if (!authorised)
            f.token = "unknown";
        const LanResponse response = f.post(tableName, body);
        QCOMPARE(response.status, status);
        QCOMPARE(answer(response).value("error").toString(), error);
        // A refusal carries the error alone, with no records or server_time beside it.
        QCOMPARE(answer(response).keys(), QStringList{"error"});
        QCOMPARE(f.store.database.listRows(table).size(), 0);
        QVERIFY(f.store.devices.findByTokenHash(secure_token::sha256Hex(f.token)) == std::nullopt ||
                f.store.devices.findByTokenHash(secure_token::sha256Hex(f.token))
                    ->value("last_sync_at")
                    .isNull());
    }

    void exactlyFiveThousandRecordsAreAccepted()
    {
        // The limit includes 5000 itself. The ids k0 to k4999 are all different, so the number of
        // stored rows equals the number sent.
        SyncFixture f;
        QJsonArray rows;
        for (int i = 0; i < 5000; ++i)
            rows.append(phoneRow(QStringLiteral("k%1").arg(i), "2024-05-01T08:00:00Z"));
        const LanResponse response = f.post(QJsonObject{{"records", rows}});
        QCOMPARE(response.status, 200);
        QCOMPARE(f.store.database.listRows(table).size(), 5000);
    }

    // A member of the wrong type fails the request. A bad last_synced_at is read before
    // anything is stored; a bad record stops the batch there, and the records before it
    // stay stored while those after it are not.
    void wrongTypesFailTheRequest_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<bool>("goodKept");
        const QJsonObject good = phoneRow("g", "2024-05-01T08:00:00Z");
        const QJsonObject after = phoneRow("a", "2024-05-01T08:00:00Z");
        // The _id and updated_at are good, so this row is not skipped as unusable; the failure
        // comes from created_at alone.
        QJsonObject badCreated = phoneRow("b", "2024-05-01T08:00:00Z");
        badCreated.insert("created_at", 7);
        QTest::newRow("number in last_synced_at")
            << QJsonObject{{"last_synced_at", 5}, {"records", QJsonArray{good}}} << false;
        QTest::newRow("number in created_at")
            << QJsonObject{{"records", QJsonArray{good, badCreated, after}}} << true;
    }
    void wrongTypesFailTheRequest()
    {
        QFETCH(QJsonObject, body);
        QFETCH(bool, goodKept);
        SyncFixture f;
        // The failure leaves handle() as an exception, not as a LanResponse, so its caller has to
        // turn it into an answer.
        QVERIFY_THROWS_EXCEPTION(std::exception, f.post(body));
        QCOMPARE(bool(f.store.database.getRow(table, "g")), goodKept);
        QVERIFY(!f.store.database.getRow(table, "b"));
        QVERIFY(!f.store.database.getRow(table, "a"));
    }

    // A field longer than any form makes refuses the whole batch before storing.
    void oversizedValueRefusesTheBatch()
    {
        SyncFixture f;
        // One character over the limit in one row; the other row has exactly maxValueChars, which
        // is still allowed.
        QJsonObject big = phoneRow("big", "2024-05-01T08:00:00Z");
        big.insert(QStringLiteral("Họ Tên"),
                   QString(SyncHandler::maxValueChars + 1, QLatin1Char('x')));
        QJsonObject fits = phoneRow("fits", "2024-05-01T08:00:00Z");
        fits.insert(QStringLiteral("Họ Tên"),
                    QString(SyncHandler::maxValueChars, QLatin1Char('x')));
        // "fits" comes first in the batch, so its absence afterwards shows that lengths are
        // checked for the whole batch before the first row is written. Sent alone it is accepted.
        QCOMPARE(f.post(QJsonObject{{"records", QJsonArray{fits, big}}}).status, 413);
        QVERIFY(!f.store.database.getRow(table, "fits"));
        QCOMPARE(f.post(QJsonObject{{"records", QJsonArray{fits}}}).status, 200);
        QVERIFY(f.store.database.getRow(table, "fits"));
    }

    void changedRowsFollowLastSync()
    {
        SyncFixture f;
        const QJsonObject first = answer(
            f.post(QJsonObject{{"records", QJsonArray{phoneRow("a", "2024-05-01T08:00:00Z")}}}));
        // The server_time of one answer is the last_synced_at of the next request, so the phone's
        // own clock plays no part in choosing the changed rows.
        const QString since = first.value("server_time").toString();
        // Lets the clock move on by more than a millisecond, so the next row's updated_at is later
        // than "since" in its first three decimals already.
        QTest::qWait(2);
        const QString edited = f.store.database.insertRow(table, {{nameColumn, "Mới"}});
        const QJsonObject second = answer(f.post(QJsonObject{{"last_synced_at", since}}));
        // Row "a" is not sent again, as its updated_at of 2024 lies before "since".
        QCOMPARE(ids(second.value("records").toArray()), QStringList{edited});
        // This compares text, which follows time order here because the wait makes the two times
        // differ before their digits beyond the milliseconds.
        QVERIFY(second.value("server_time").toString() > since);
        // A null last_synced_at means never: everything again.
        QCOMPARE(answer(f.post(QJsonObject{{"last_synced_at", QJsonValue::Null}}))
                     .value("records")
                     .toArray()
                     .size(),
                 2);
    }
};

// Runs under a QCoreApplication, without a GUI. The .moc include after it is needed because a
// class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstSyncHandler)
#include "tst_sync_handler.moc"
