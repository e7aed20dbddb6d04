#include "common/test_support.h"
#include "data/errors.h"
#include "data/schema.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace velmora;

namespace
{

struct LogEntry {
    QString action, table, description, time;
};

QList<LogEntry> logEntries(LocalDatabase& db)
{
    SqliteStatement select = db.database().prepare(
        "SELECT hanh_dong, bang, mo_ta, thoi_gian FROM lich_su_thao_tac ORDER BY rowid");
    QList<LogEntry> entries;
    while (select.step())
        entries.append({select.columnText(0), select.columnText(1), select.columnText(2),
                        select.columnText(3)});
    return entries;
}

QStringList tableNames(SqliteConnection& connection)
{
    SqliteStatement select =
        connection.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid");
    QStringList names;
    while (select.step())
        names.append(select.columnText(0));
    return names;
}

} // namespace

class TstLocalDatabase : public QObject
{
    Q_OBJECT
private slots:
    void newFileGetsEveryTableWithExactColumns()
    {
        test::TempStore store;
        SqliteConnection& db = store.database.database();
        QStringList expected;
        for (const schema::TableDef& table : schema::tables())
            expected.append(table.name);
        expected.append("sync_meta");
        QCOMPARE(tableNames(db), expected);
        QCOMPARE(db.scalar("PRAGMA user_version").toInt(), 1);
        QCOMPARE(db.scalar("PRAGMA journal_mode").toString(), QString("wal"));

        for (const schema::TableDef& table : schema::tables()) {
            SqliteStatement info = db.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM "
                                              "pragma_table_info(?) ORDER BY cid");
            info.bind(1, table.name);
            QStringList names;
            while (info.step()) {
                names.append(info.columnText(0));
                if (names.size() > 5) { // data columns: plain TEXT, no constraint, no default
                    QCOMPARE(info.columnText(1), QString("TEXT"));
                    QCOMPARE(info.column(2).toInt(), 0);
                    QVERIFY(info.column(3).isNull());
                }
            }
            QCOMPARE(names, schema::allColumns(table.name));
        }
    }

    void insertRowFillsBookkeepingAndLogs()
    {
        test::TempStore store;
        const QString id = store.database.insertRow("nt_houses", {{"slug", "a"}, {"name", "B"}});
        QVERIFY(QUuid::fromString(id).version() == QUuid::Random);
        QCOMPARE(id, id.toLower());
        QCOMPARE(id.size(), 36);

        const std::optional<Row> row = store.database.getRow("nt_houses", id);
        QVERIFY(row);
        QCOMPARE(row->columns(), schema::allColumns("nt_houses"));
        QCOMPARE(row->text("_id"), id);
        QCOMPARE(row->text("created_at"), row->text("updated_at"));
        QVERIFY(row->text("created_at").endsWith('Z'));
        QCOMPARE(row->value("is_synced"), QVariant(0LL));
        QCOMPARE(row->value("is_deleted"), QVariant(0LL));
        QCOMPARE(row->text("slug"), QString("a"));
        QCOMPARE(row->text("name"), QString("B"));

        const QList<LogEntry> log = logEntries(store.database);
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].action, QString("them"));
        QCOMPARE(log[0].table, QString("nt_houses"));
        QCOMPARE(log[0].description, QString("Nhà trọ — B"));
        QVERIFY2(QRegularExpression(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(\d{3})?$)")
                     .match(log[0].time)
                     .hasMatch(),
                 qPrintable(log[0].time));
    }

    void givenBookkeepingValuesWin()
    {
        test::TempStore store;
        const QString id = store.database.insertRow(
            "nt_rooms",
            {{"room_id", "P1"}, {"is_synced", 1}, {"created_at", "2020-01-01T00:00:00.000Z"}});
        const Row row = *store.database.getRow("nt_rooms", id);
        QCOMPARE(row.value("is_synced").toInt(), 1);
        QCOMPARE(row.text("created_at"), QString("2020-01-01T00:00:00.000Z"));
        QVERIFY(row.text("updated_at") != row.text("created_at"));
        QVERIFY(row.value("zone").isNull()); // not given: none, not an empty text
    }

    void descriptions_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QVariantMap>("values");
        QTest::addColumn<QString>("description");
        QTest::newRow("declared title")
            << "doi_tuong" << QVariantMap{{"Họ và tên", "  Trần Văn B "}}
            << "Đối tượng — Trần Văn B";
        QTest::newRow("first column as title")
            << "nk_tam_tru" << QVariantMap{{"Họ tên", "Lê Thị C"}}
            << "Nhân khẩu — Tạm trú — Lê Thị C";
        QTest::newRow("no title value") << "co_so" << QVariantMap{{"ID", "7"}} << "Cơ sở";
        QTest::newRow("blank title value")
            << "nt_tenants" << QVariantMap{{"full_name", "   "}} << "Khách thuê";
    }
    void descriptions()
    {
        QFETCH(QString, table);
        QFETCH(QVariantMap, values);
        QFETCH(QString, description);
        test::TempStore store;
        store.database.insertRow(table, values);
        QCOMPARE(logEntries(store.database).last().description, description);
    }

    void updateChangesOnlyNamedColumns()
    {
        test::TempStore store;
        const QString id =
            store.database.insertRow("nt_rooms", {{"room_id", "P1"}, {"zone", "A"}, {"note", "x"}});
        store.database.upsertFromServer("nt_rooms", {{"_id", id},
                                                     {"created_at", "c"},
                                                     {"updated_at", "u"},
                                                     {"is_synced", 1},
                                                     {"is_deleted", 0},
                                                     {"room_id", "P1"},
                                                     {"zone", "A"},
                                                     {"note", "x"}});
        store.database.updateRow("nt_rooms", id, {{"zone", "B"}});
        const Row row = *store.database.getRow("nt_rooms", id);
        QCOMPARE(row.text("zone"), QString("B"));
        QCOMPARE(row.text("note"), QString("x"));
        QCOMPARE(row.text("room_id"), QString("P1"));
        QCOMPARE(row.text("created_at"), QString("c"));
        QVERIFY(row.text("updated_at") != QString("u"));
        QCOMPARE(row.value("is_synced").toInt(), 0);
        const QList<LogEntry> log = logEntries(store.database);
        QCOMPARE(log.last().action, QString("sua"));
        QCOMPARE(log.last().description, QString("Phòng trọ — P1"));
    }

    void softDeleteKeepsRowButHidesIt()
    {
        test::TempStore store;
        const QString a =
            store.database.insertRow("nt_rooms", {{"house_slug", "h"}, {"room_id", "A"}});
        const QString b =
            store.database.insertRow("nt_rooms", {{"house_slug", "h"}, {"room_id", "B"}});
        store.database.insertRow("nt_rooms", {{"house_slug", "k"}, {"room_id", "C"}});
        store.database.softDeleteRow("nt_rooms", a);

        const Row deleted = *store.database.getRow("nt_rooms", a);
        QCOMPARE(deleted.value("is_deleted").toInt(), 1);
        QCOMPARE(deleted.value("is_synced").toInt(), 0);
        QStringList listed;
        for (const Row& row : store.database.listRows("nt_rooms"))
            listed.append(row.text("room_id"));
        QCOMPARE(listed, QStringList({"B", "C"}));
        const QList<Row> inHouse = store.database.listRowsWhere("nt_rooms", "house_slug", "h");
        QCOMPARE(inHouse.size(), 1);
        QCOMPARE(inHouse[0].text("_id"), b);
        QCOMPARE(logEntries(store.database).last().description, QString("Phòng trọ — A"));

        // A deleted row can still be edited like any other.
        store.database.updateRow("nt_rooms", a, {{"note", "sửa"}});
        QCOMPARE(store.database.getRow("nt_rooms", a)->text("note"), QString("sửa"));
    }

    void unknownIdsChangeNothingButAreLogged()
    {
        test::TempStore store;
        store.database.softDeleteRow("nt_houses", "missing");
        store.database.updateRow("nt_houses", "missing", {{"name", "X"}});
        QVERIFY(!store.database.getRow("nt_houses", "missing"));
        QCOMPARE(store.database.listRows("nt_houses").size(), 0);
        const QList<LogEntry> log = logEntries(store.database);
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[0].action, QString("xoa"));
        QCOMPARE(log[0].description, QString("Nhà trọ"));
        QCOMPARE(log[1].action, QString("sua"));
        QCOMPARE(log[1].description, QString("Nhà trọ — X"));
    }

    void listingKeepsInsertionOrder()
    {
        test::TempStore store;
        for (int i = 0; i < 50; ++i)
            store.database.insertRow("nt_houses", {{"name", QString::number(i)}});
        const QList<Row> rows = store.database.listRows("nt_houses");
        QCOMPARE(rows.size(), 50);
        for (int i = 0; i < 50; ++i)
            QCOMPARE(rows[i].text("name"), QString::number(i));
    }

    void upsertReplacesWholeRowWithoutLogging()
    {
        test::TempStore store;
        const QString id =
            store.database.insertRow("nt_tenants", {{"full_name", "A"}, {"phone", "090"}});
        const int logged = logEntries(store.database).size();
        store.database.upsertFromServer("nt_tenants", {{"_id", id},
                                                       {"created_at", "2024-01-01T00:00:00.000Z"},
                                                       {"updated_at", "2024-01-02T00:00:00.000Z"},
                                                       {"is_synced", 1},
                                                       {"full_name", "B"}});
        const Row row = *store.database.getRow("nt_tenants", id);
        QCOMPARE(row.text("full_name"), QString("B"));
        QVERIFY(row.value("phone").isNull());
        QCOMPARE(row.value("is_deleted").toInt(), 0); // the column's default
        QCOMPARE(row.value("is_synced").toInt(), 1);
        QCOMPARE(logEntries(store.database).size(), logged);
    }

    void valuesNeverBecomeStatementText_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("quote") << "O'Brien";
        QTest::newRow("statement") << "x'); DROP TABLE nt_houses; --";
        QTest::newRow("double quote") << "\"name\"";
        QTest::newRow("vietnamese") << "Nguyễn Thị Ánh Tuyết";
        QTest::newRow("empty") << "";
    }
    void valuesNeverBecomeStatementText()
    {
        QFETCH(QString, value);
        test::TempStore store;
        const QString id = store.database.insertRow("nt_houses", {{"name", value}});
        QCOMPARE(store.database.getRow("nt_houses", id)->value("name"), QVariant(value));
        QCOMPARE(store.database.listRowsWhere("nt_houses", "name", value).size(), 1);
        QCOMPARE(store.database.listRows("nt_houses").size(), 1);
    }

    void rowsKeepEachValueAndItsType_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("vietnamese text") << QVariant(QString("Nguyễn Thị Ánh Tuyết — 12/3 Lê Lợi"));
        QTest::newRow("empty text") << QVariant(QString(""));
        QTest::newRow("none") << QVariant();
        QTest::newRow("integer") << QVariant(qlonglong(-9007199254740993LL));
        QTest::newRow("real") << QVariant(0.1);
        QTest::newRow("blob") << QVariant(QByteArray("\x00\xff\x80"
                                                     "a",
                                                     4));
        QTest::newRow("outside the basic plane")
            << QVariant(QString::fromUtf8("\xF0\x9F\x98\x80 x"));
        QTest::newRow("long text") << QVariant(QString("Ghi chú ").repeated(5000));
    }
    void rowsKeepEachValueAndItsType()
    {
        QFETCH(QVariant, stored);
        test::TempStore store;
        store.database.upsertFromServer("nt_rooms", {{"_id", "r1"},
                                                     {"created_at", "c"},
                                                     {"updated_at", "u"},
                                                     {"zone", "A"},
                                                     {"note", stored},
                                                     {"status", "x"}});
        const Row row = *store.database.getRow("nt_rooms", "r1");
        QCOMPARE(row.value("note"), stored);
        QCOMPARE(row.value("note").isNull(), stored.isNull());
        QCOMPARE(row.text("zone"), QString("A")); // neighbours are unaffected
        QCOMPARE(row.text("status"), QString("x"));
        QCOMPARE(row.toVariantMap().value("note"), stored);
        QVERIFY(!row.contains("missing") && row.value("missing").isNull());
    }

    void quotedIdentifiers()
    {
        QCOMPARE(quoteIdentifier("Họ Tên"), QString("\"Họ Tên\""));
        QCOMPARE(quoteIdentifier("a\"b"), QString("\"a\"\"b\""));
        QCOMPARE(quoteIdentifier("x\" ; DROP TABLE y; --"),
                 QString("\"x\"\" ; DROP TABLE y; --\""));

        // A table and a column with quotes in their names still work end to end.
        test::TempStore store;
        store.database.database().exec(
            "CREATE TABLE \"we\"\"ird\" (_id TEXT PRIMARY KEY, created_at TEXT NOT NULL, "
            "updated_at "
            "TEXT NOT NULL, is_synced INTEGER NOT NULL DEFAULT 0, is_deleted INTEGER NOT NULL "
            "DEFAULT 0, \"co\"\"l\" TEXT)");
        const QString id = store.database.insertRow("we\"ird", {{"co\"l", "v"}});
        store.database.updateRow("we\"ird", id, {{"co\"l", "w"}});
        QCOMPARE(store.database.listRowsWhere("we\"ird", "co\"l", "w").size(), 1);
        QCOMPARE(logEntries(store.database).last().description, QString("we\"ird"));
    }

    void sqliteErrorsReachTheCaller()
    {
        test::TempStore store;
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                 store.database.insertRow("nt_houses", {{"no such column", "x"}}));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, store.database.listRows("not_a_table"));
        const QString id = store.database.insertRow("nt_houses", {{"name", "A"}});
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                 store.database.upsertFromServer("nt_houses", {{"_id", id}}));
    }

    void misspeltColumnIsAnErrorNotAString()
    {
        test::TempStore store;
        store.database.insertRow("nt_houses", {{"name", "A"}});
        store.database.insertRow("nt_houses", {{"name", "B"}});
        // Read as the string 'nmae', the condition would match every row.
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                 store.database.listRowsWhere("nt_houses", "nmae", "nmae"));
        QVERIFY_THROWS_EXCEPTION(
            DatabaseError, store.database.database().exec("CREATE INDEX i ON nt_houses(\"nmae\")"));
    }

    void databaseFilesAreTheOwnersAlone_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("new file") << false;
        QTest::newRow("file left readable by an earlier version") << true;
    }
    void databaseFilesAreTheOwnersAlone()
    {
        QFETCH(bool, existing);
        QTemporaryDir dir;
        const QString path = dir.filePath("velmora.db");
        if (existing) {
            {
                LocalDatabase first(path);
                first.insertRow("nt_houses", {{"name", "A"}});
            }
            for (const char* suffix : {"", "-wal", "-shm"})
                QFile::setPermissions(path + suffix, QFile::Permissions(0x6644));
        }
        LocalDatabase database(path);
        database.insertRow("nt_houses", {{"name", "B"}});
        for (const char* suffix : {"", "-wal", "-shm"}) {
            QVERIFY2(QFile::exists(path + suffix), suffix);
            QCOMPARE(QFile::permissions(path + suffix) & QFile::Permissions(0x0077),
                     QFile::Permissions());
        }
        QCOMPARE(database.listRows("nt_houses").size(), existing ? 2 : 1);
    }

    void failingLogNeverFailsTheChange()
    {
        test::TempStore store;
        store.database.insertRow("nt_houses", {{"name", "A"}}); // creates the log table
        store.database.database().exec("CREATE TRIGGER refuse BEFORE INSERT ON lich_su_thao_tac "
                                       "BEGIN SELECT RAISE(ABORT, 'no'); END");
        const QString id = store.database.insertRow("nt_houses", {{"name", "B"}});
        store.database.updateRow("nt_houses", id, {{"name", "C"}});
        store.database.softDeleteRow("nt_houses", id);
        QCOMPARE(store.database.getRow("nt_houses", id)->value("is_deleted").toInt(), 1);
        QCOMPARE(logEntries(store.database).size(), 1);
    }

    void existingFileIsNotRebuilt()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("velmora.db");
        {
            SqliteConnection old;
            old.open(path);
            old.exec("CREATE TABLE nt_houses (_id TEXT PRIMARY KEY, created_at TEXT NOT NULL, "
                     "updated_at TEXT NOT NULL, is_synced INTEGER NOT NULL DEFAULT 0, is_deleted "
                     "INTEGER NOT NULL DEFAULT 0, slug TEXT, name TEXT)");
            old.exec("CREATE TABLE csbm_pl2 (x TEXT)");
            old.exec("CREATE TABLE csbm_pl7 (x TEXT)");
            old.exec("INSERT INTO nt_houses VALUES ('h1', 'c', 'u', 0, 0, 's', 'Nhà cũ')");
            old.exec("PRAGMA user_version = 1");
        }
        LocalDatabase db(path);
        const QStringList names = tableNames(db.database());
        QVERIFY(!names.contains("csbm_pl2"));
        QVERIFY(!names.contains("csbm_pl7"));
        QVERIFY(!names.contains("doi_tuong")); // no upgrade step adds missing record tables
        QCOMPARE(db.listRows("nt_houses").first().text("name"), QString("Nhà cũ"));
    }

    void foreignFileIsRefusedAndLeftUntouched_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("text") << QByteArray("Danh sách nhân khẩu\n").repeated(300);
        QTest::newRow("zip") << QByteArray("PK\x03\x04", 4) + QByteArray(5000, 'z');
        QTest::newRow("truncated header")
            << QByteArray("SQLite format 3\0", 16) + QByteArray(84, '\xff');
    }
    void foreignFileIsRefusedAndLeftUntouched()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath("velmora.db");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        LocalDatabase db(path);
        try {
            db.database();
            QFAIL("a foreign file was opened as a database");
        } catch (const DatabaseError& error) {
            QVERIFY2(error.message().contains(path), qPrintable(error.message()));
        }
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
        QVERIFY(!QFile::exists(path + "-wal"));
    }

    void missingFolderIsReportedWithPath()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("no/such/folder/velmora.db");
        LocalDatabase db(path);
        try {
            db.database();
            QFAIL("opened a file in a missing folder");
        } catch (const DatabaseError& error) {
            QVERIFY(error.message().contains(path));
        }
    }

    void transactionRollsBackOnThrow()
    {
        test::TempStore store;
        try {
            store.database.inTransaction([&] {
                store.database.insertRow("nt_houses", {{"name", "A"}});
                throw std::runtime_error("stop");
            });
        } catch (const std::runtime_error&) {
        }
        QCOMPARE(store.database.listRows("nt_houses").size(), 0);
        store.database.inTransaction([&] {
            store.database.insertRow("nt_houses", {{"name", "B"}});
        });
        QCOMPARE(store.database.listRows("nt_houses").size(), 1);
    }
};

QTEST_GUILESS_MAIN(TstLocalDatabase)
#include "tst_local_database.moc"
