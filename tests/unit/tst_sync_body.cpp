// The one-pass reader of sync bodies against the general JSON reader: for every body it
// takes, it must give exactly the batch the general reader gives (refusals, rows, their
// cells and types); the bodies it leaves alone are the ones it says it leaves alone.
#include "data/schema.h"
#include "services/lan/sync_body.h"

#include <QTest>

using namespace velmora;

namespace
{

// The request path, both readers and the final column check have to use the same table, so its
// name is kept in one place.
const QString table = QStringLiteral("nk_thuong_tru");

// Builds a record with a valid id and time, so a row's outcome depends on the members added. Empty
// members add no comma. Rows that need another id replace r1 in the finished text; that replaces
// every occurrence, so the members must not contain r1 themselves.
QByteArray record(const QByteArray& members)
{
    return "{\"_id\":\"r1\",\"updated_at\":\"2024-05-01T08:00:00.000Z\"" +
           (members.isEmpty() ? QByteArray() : "," + members) + "}";
}

// The extra text goes straight after the closing bracket of the list, so it has to bring its own
// leading comma.
QByteArray withRecords(const QByteArray& records, const QByteArray& extra = {})
{
    return "{\"records\":[" + records + "]" + extra + "}";
}

LanRequest requestWith(const QByteArray& body, const QByteArray& contentType)
{
    LanRequest request;
    request.method = "POST";
    request.path = "/api/sync/" + table;
    // The content type is passed in because its charset helps decide whether the one-pass reader
    // takes the body.
    request.headers = {{"content-type", contentType}};
    request.body = body;
    return request;
}

// Turns a batch into text so that a single comparison covers everything in it and a mismatch
// prints readably. Every record is listed, usable or not, in batch order.
QString describe(const sync_body::Batch& batch)
{
    QStringList lines{QStringLiteral("refusal %1 %2").arg(batch.refusal).arg(batch.refusalText),
                      QStringLiteral("since '%1' malformed %2")
                          .arg(batch.lastSyncedAt)
                          .arg(batch.lastSyncedAtMalformed)};
    for (const sync_body::Record& r : batch.records) {
        QStringList cells;
        // The type name goes in front of each value because the text alone would hide a
        // difference: an integer 1 and a real 1 both print as 1. An invalid QVariant has no type
        // name and is shown as null.
        for (const QVariant& value : r.row.values())
            cells.append(QString::fromLatin1(value.typeName() ? value.typeName() : "null") + ":" +
                         value.toString());
        // Passing the last three strings in one arg call fills their places in a single pass, so a
        // percent sign and digit inside an id are not taken for a placeholder.
        lines.append(QStringLiteral("%1 %2 %3 [%4]")
                         .arg(int(r.status))
                         .arg(r.id, r.updatedAt, cells.join(QLatin1Char('|'))));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// Each data row is a body with the expected choice of reader. A change to either reader that
// alters a refusal, a status or a cell type for one of these bodies shows up as a difference
// between the two descriptions.
class TstSyncBody : public QObject
{
    Q_OBJECT
private slots:
    void bothReadersAgree_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("fast"); // whether the one-pass reader takes the body
        QTest::addColumn<QByteArray>("contentType");
        const QByteArray json = "application/json";
        const QByteArray name = QStringLiteral("Họ Tên").toUtf8();

        // Both records carry the id r1, so this row also covers the same id appearing twice in a
        // batch.
        QTest::newRow("plain rows") << withRecords(record("\"" + name + "\":\"Cường\",\"x\":1") +
                                                   "," + record("\"Giới tính\":null"))
                                    << true << json;
        // Covers the four characters that JSON allows between tokens: space, tab, carriage return
        // and line feed.
        QTest::newRow("spaces everywhere")
            << QByteArray(" \r\n{ \"records\" :\t[ { \"_id\" : \"a\" , \"updated_at\" : "
                          "\"2024-05-01T08:00:00Z\" } ] , \"last_synced_at\" : \"x\" }\n ")
            << true << json;
        // The doubled backslashes leave the escapes for the JSON reader to decode. The surrogate
        // pair has to become one emoji, and the escaped U+0000 must not cut the text short.
        QTest::newRow("escapes in values")
            << withRecords("{\"_id\":\"a\\u00e9\\\"\\\\\\/\\n\\ud83d\\ude00\",\"updated_at\":"
                           "\"2024-05-01T08:00:00Z\",\"" +
                           name + "\":\"tab\\there\\u0000\"}")
            << true << json;
        QTest::newRow("escapes in names")
            << QByteArray("{\"rec\\u006frds\":[{\"\\u005fid\":\"a\",\"updated_at\":\"2024-05-"
                          "01T08:00:00Z\"}],\"last\\u005fsynced_at\":\"2024\"}")
            << true << json;
        // Checks which numbers become integers and which reals, as the type names in the
        // description show. 12345678901234567890 is too large for a signed 64-bit integer, and
        // 8999999999999999 is one below 9e15.
        QTest::newRow("numbers") << withRecords(record(
                                        "\"" + name +
                                        "\":0,\"Giới tính\":-0,\"Ngày sinh\":1.5,\"Dân tộc\":1e3,"
                                        "\"Tôn giáo\":12345678901234567890,\"Quốc tịch\":9e15,"
                                        "\"Số CMND\":-1.25e-3,\"Nhóm máu\":8999999999999999"))
                                 << true << json;
        // Beyond any 64-bit integer: stored as reals (the sanitizer build once found the
        // integer check converting them first).
        QTest::newRow("numbers beyond 64 bits")
            << withRecords(record("\"" + name +
                                  "\":1.33333e80,\"Giới tính\":-1e300,\"Ngày sinh\":1.7e308,"
                                  "\"Dân tộc\":9223372036854775808"))
            << true << json;
        // Five spellings of the flag, each under its own id: integer, real, boolean, text, and a
        // number other than 1. The test does not fix which of them mean deleted, only that both
        // readers decide alike.
        QTest::newRow("deletion flags")
            << withRecords(record("\"is_deleted\":1") + "," +
                           record("\"is_deleted\":1.0").replace("r1", "r2") + "," +
                           record("\"is_deleted\":true").replace("r1", "r3") + "," +
                           record("\"is_deleted\":\"1\"").replace("r1", "r4") + "," +
                           record("\"is_deleted\":2").replace("r1", "r5"))
            << true << json;
        QTest::newRow("booleans and phone-only members")
            << withRecords(record("\"" + name +
                                  "\":true,\"Giới tính\":false,\"is_synced\":0,"
                                  "\"extra\":\"x\""))
            << true << json;
        // Ids that are missing, a number, empty or 65 letters long stand next to ones at 64. The
        // id of 64 đ takes 128 bytes in UTF-8, so a reader counting bytes and one counting
        // characters could disagree. The last three rows have an unreadable, a missing and a
        // numeric time.
        QTest::newRow("unusable rows")
            << withRecords("{\"updated_at\":\"2024-05-01T08:00:00Z\"},"
                           "{\"_id\":5,\"updated_at\":\"2024-05-01T08:00:00Z\"},"
                           "{\"_id\":\"\",\"updated_at\":\"2024-05-01T08:00:00Z\"},"
                           "{\"_id\":\"" +
                           QByteArray(65, 'a') +
                           "\",\"updated_at\":\"2024-05-01T08:00:00Z\"},"
                           "{\"_id\":\"" +
                           QByteArray(64, 'a') +
                           "\",\"updated_at\":\"2024-05-01T08:00:00Z\"},"
                           "{\"_id\":\"" +
                           QStringLiteral("đ").repeated(64).toUtf8() +
                           "\",\"updated_at\":\"2024-05-01T08:00:00Z\"},"
                           "{\"_id\":\"b\",\"updated_at\":\"hôm qua\"},"
                           "{\"_id\":\"c\"},{\"_id\":\"d\",\"updated_at\":7}")
            << true << json;
        // A time, an empty text, null, a number and a boolean: both readers have to treat each
        // form of this member alike.
        QTest::newRow("created_at forms")
            << withRecords(record("\"created_at\":\"2023-01-01T00:00:00Z\"") + "," +
                           record("\"created_at\":\"\"").replace("r1", "r2") + "," +
                           record("\"created_at\":null").replace("r1", "r3") + "," +
                           record("\"created_at\":5").replace("r1", "r4") + "," +
                           record("\"created_at\":false").replace("r1", "r5"))
            << true << json;
        // An emoji takes two UTF-16 units, so 8,192 of them make 16,384 units, the same length as
        // the plain text, although they take 32,768 bytes in UTF-8.
        QTest::newRow("16 384 characters")
            << withRecords(record("\"" + name + "\":\"" + QByteArray(16384, 'x') + "\",\"y\":\"" +
                                  QStringLiteral("😀").repeated(8192).toUtf8() + "\""))
            << true << json;
        QTest::newRow("16 385 characters, not a column")
            << withRecords(record("\"y\":\"" + QByteArray(16385, 'x') + "\"")) << true << json;
        // One letter and 8,192 emoji are 8,193 characters but 16,385 units, so counting characters
        // instead of units would give another length.
        QTest::newRow("16 385 UTF-16 units")
            << withRecords(record("\"" + name + "\":\"x" +
                                  QStringLiteral("😀").repeated(8192).toUtf8() + "\""))
            << true << json;
        QTest::newRow("empty object") << QByteArray("{}") << true << json;
        QTest::newRow("records null") << QByteArray("{\"records\":null}") << true << json;
        QTest::newRow("records text") << QByteArray("{\"records\":\"x\"}") << true << json;
        // A list of the wrong type is still taken by the one-pass reader, which has to get past
        // the nested value and report the same outcome as the general reader.
        QTest::newRow("records object")
            << QByteArray("{\"records\":{\"a\":[1,{}]}}") << true << json;
        QTest::newRow("last_synced_at number")
            << QByteArray("{\"last_synced_at\":5,\"records\":[]}") << true << json;
        QTest::newRow("last_synced_at list")
            << QByteArray("{\"last_synced_at\":[],\"records\":[]}") << true << json;
        QTest::newRow("last_synced_at null")
            << QByteArray("{\"last_synced_at\":null}") << true << json;
        // Nesting is accepted in members beside the records; inside a record it hands the body
        // over, as the rows further down show.
        QTest::newRow("other members nested")
            << withRecords(record({}), ",\"device\":{\"a\":[1,2,{\"b\":null}],\"c\":true}") << true
            << json;
        // The charset is written in capitals and must still count as UTF-8.
        QTest::newRow("charset utf-8 declared")
            << withRecords(record({})) << true << QByteArray("application/json; charset=UTF-8");
        {
            // The block keeps the buffer local. The ids run from 0 to 5000, so all 5,001 are
            // different, and the comma is left out before the first record only.
            QByteArray many = "{\"records\":[";
            for (int i = 0; i < 5001; ++i)
                many += (i ? "," : "") + record({}).replace("r1", QByteArray::number(i));
            QTest::newRow("5 001 records") << many + "]}" << true << json;
        }

        // Left to the general reader.
        QTest::newRow("nested value in a record")
            << withRecords(record("\"" + name + "\":[1,2]")) << false << json;
        // A nested value hands over the whole body even when it sits in a member other than the
        // name column.
        QTest::newRow("object value in a record")
            << withRecords(record("\"x\":{\"a\":1}")) << false << json;
        QTest::newRow("entry not an object") << withRecords("1," + record({})) << false << json;
        QTest::newRow("member twice in a record")
            << withRecords(record("\"" + name + "\":\"a\",\"" + name + "\":\"b\"")) << false
            << json;
        // A repeated name is enough to hand the body over, whichever member it is.
        QTest::newRow("other member twice")
            << withRecords(record("\"x\":1,\"x\":2")) << false << json;
        // The first list is empty and the second has a row, so the result would depend on which of
        // the two counts.
        QTest::newRow("records twice")
            << QByteArray("{\"records\":[],\"records\":[" + record({}) + "]}") << false << json;
        QTest::newRow("byte-order mark")
            << "\xEF\xBB\xBF" + withRecords(record({})) << false << json;
        QTest::newRow("another charset")
            << withRecords(record({})) << false << QByteArray("application/json; charset=latin1");
        QTest::newRow("lone surrogate")
            << withRecords(record("\"x\":\"\\ud800\"")) << false << json;
        // 1e400 is beyond the range of a double, which ends near 1.8e308; the 1.7e308 in an
        // earlier row still fits and is taken.
        QTest::newRow("huge exponent") << withRecords(record("\"x\":1e400")) << false << json;
        QTest::newRow("trailing comma") << QByteArray("{\"records\":[],}") << false << json;
        QTest::newRow("top-level list") << QByteArray("[]") << false << json;
        // Here C++ turns \t into a real tab byte, which JSON does not allow unescaped inside a
        // string. The escaped tab in an earlier row is valid.
        QTest::newRow("raw control character")
            << withRecords(record("\"x\":\"a\tb\"")) << false << json;
        QTest::newRow("garbage after") << QByteArray("{} x") << false << json;
        QTest::newRow("empty body") << QByteArray() << false << json;
        // C3 opens a two-byte UTF-8 sequence, but 28 is not a continuation byte.
        QTest::newRow("invalid UTF-8")
            << withRecords(record("\"x\":\"\xC3\x28\"")) << false << json;
    }
    void bothReadersAgree()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, fast);
        QFETCH(QByteArray, contentType);
        const LanRequest request = requestWith(body, contentType);
        // No value means that the body is left to the general reader. A refusal is different: it
        // is a finished answer inside a batch.
        const std::optional<sync_body::Batch> quick = sync_body::readFast(table, request);
        QCOMPARE(quick.has_value(), fast);
        const std::optional<QJsonObject> decoded = decodeBody(request);
        if (!quick) {
            if (decoded) // the general reader's answer stands; it must at least be reachable
                sync_body::fromJson(table, *decoded);
            return;
        }
        // A body taken by the one-pass reader must also decode in the general one; otherwise the
        // quick path would accept input that the other rejects.
        QVERIFY(decoded);
        QCOMPARE(describe(*quick), describe(sync_body::fromJson(table, *decoded)));
        // Agreement alone would miss a mistake shared by both readers, so usable rows are also
        // checked against the schema: each must have all the table's columns, in schema order,
        // however few the body named.
        if (quick->refusal == 0)
            for (const sync_body::Record& r : quick->records)
                if (r.status == sync_body::Record::Usable)
                    QCOMPARE(r.row.columns(), schema::allColumns(table));
    }
};

QTEST_MAIN(TstSyncBody)
#include "tst_sync_body.moc"
