/*
 * Pins down the fixed description of the record tables: their order, display names, titles and
 * column lists. One data row per table goes through the same shape check, which ties the schema
 * lookups to each other. Further tests cover exact spelling, the five bookkeeping columns that
 * come before the data columns, and the answers for names outside the list. The tests are plain
 * lookups without shared state, so they can run in any order.
 */
#include "data/schema.h"

#include <QTest>
#include <stdexcept>

using namespace velmora;

class TstSchema : public QObject
{
    Q_OBJECT
private slots:
    void tablesInDeclarationOrder()
    {
        QStringList names;
        for (const schema::TableDef& table : schema::tables())
            names.append(table.name);
        // QStringList equality depends on position, so moving a table in the schema fails here
        // even if the set of names stays the same. The parentheses around the braces keep their
        // commas from splitting the macro arguments.
        QCOMPARE(names,
                 QStringList({"doi_tuong", "nk_thuong_tru", "nk_tam_tru", "nk_khai_bao", "co_so",
                              "nt_houses", "nt_rooms", "nt_tenants", "nt_contracts"}));
    }

    void tableShape_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("dataColumns");
        QTest::addColumn<QString>("displayName");
        // The title column need not be the first one: doi_tuong starts with STT but takes its
        // title from Họ và tên.
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::newRow("doi_tuong") << "doi_tuong" << 27 << "Đối tượng"
                                   << "Họ và tên"
                                   << "STT"
                                   << "Lịch sử thay đổi";
        QTest::newRow("nk_thuong_tru") << "nk_thuong_tru" << 44 << "Nhân khẩu — Thường trú"
                                       << "Họ Tên"
                                       << "Họ Tên"
                                       << "Số điện thoại";
        QTest::newRow("nk_tam_tru") << "nk_tam_tru" << 12 << "Nhân khẩu — Tạm trú"
                                    << "Họ tên"
                                    << "Họ tên"
                                    << "Họ tên chủ hộ";
        QTest::newRow("nk_khai_bao") << "nk_khai_bao" << 10 << "Nhân khẩu — Khai báo nơi ở"
                                     << "Họ Tên"
                                     << "Họ Tên"
                                     << "Trạng thái khai báo";
        QTest::newRow("co_so") << "co_so" << 34 << "Cơ sở"
                               << "Tên cơ sở"
                               << "ID"
                               << "Hình ảnh định danh";
        QTest::newRow("nt_houses") << "nt_houses" << 2 << "Nhà trọ"
                                   << "name"
                                   << "slug"
                                   << "name";
        QTest::newRow("nt_rooms") << "nt_rooms" << 6 << "Phòng trọ"
                                  << "room_id"
                                  << "house_slug"
                                  << "note";
        QTest::newRow("nt_tenants") << "nt_tenants" << 10 << "Khách thuê"
                                    << "full_name"
                                    << "house_slug"
                                    << "relationship";
        QTest::newRow("nt_contracts") << "nt_contracts" << 7 << "Hợp đồng thuê"
                                      << "contract_id"
                                      << "house_slug"
                                      << "payment_cycle";
    }
    void tableShape()
    {
        QFETCH(QString, table);
        QFETCH(int, dataColumns);
        QFETCH(QString, displayName);
        QFETCH(QString, title);
        QFETCH(QString, first);
        QFETCH(QString, last);
        const QStringList& columns = schema::tableColumns(table);
        QCOMPARE(columns.size(), dataColumns);
        QCOMPARE(columns.first(), first);
        QCOMPARE(columns.last(), last);
        // removeDuplicates returns how many entries it removed, so 0 means that the names are
        // unique. It edits the list in place, hence the copy of the const one.
        QCOMPARE(QStringList(columns).removeDuplicates(), 0);
        QCOMPARE(schema::tableDisplayName(table), displayName);
        QCOMPARE(schema::titleColumnFor(table), title);
        // A title missing from the column list would name a cell that the table does not have.
        QVERIFY(columns.contains(title));
        QVERIFY(schema::isRecordTable(table));
        // The count in the data row leaves out the five bookkeeping columns: nt_houses has 2 of
        // its own, so allColumns must give 7.
        QCOMPARE(schema::allColumns(table).size(), dataColumns + 5);
    }

    void columnsKeepTheirExactSpelling()
    {
        // Stored files and phones use these texts; near-identical names must stay apart.
        QVERIFY(schema::tableColumns("doi_tuong").contains("Ngày sinh"));
        // contains compares case and accents exactly, so Ngày Sinh here and Ngày sinh in doi_tuong
        // are two different names.
        QVERIFY(schema::tableColumns("nk_tam_tru").contains("Ngày Sinh"));
        QVERIFY(schema::tableColumns("nk_khai_bao").contains("Giới tinh"));
        QVERIFY(schema::tableColumns("nk_tam_tru").contains("Số đinh danh cá nhân"));
        // The literal pieces join into one name; the space that ends the second piece is part of
        // it.
        QVERIFY(schema::tableColumns("doi_tuong")
                    .contains("Tiền án, tiền sự (Tội danh, hành vi vi phạm, cơ quan xử lý, hình "
                              "thức xử lý)"));
        QVERIFY(schema::tableColumns("co_so").contains("Cơ quan cấp, ngày cấp (GCN ĐKDN)"));
        // Index 10 follows the ten characters of "Nhân khẩu " and must hold the em dash, not a
        // hyphen that looks much the same.
        QCOMPARE(schema::tableDisplayName("nk_tam_tru").at(10), QChar(0x2014));
    }

    void allColumnsOfHouses()
    {
        // The bookkeeping columns come first and the table's own columns follow in their declared
        // order.
        QCOMPARE(schema::allColumns("nt_houses"),
                 QStringList({"_id", "created_at", "updated_at", "is_synced", "is_deleted", "slug",
                              "name"}));
    }

    void namesThatAreNotRecordTables_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("other table") << "accounts";
        // Table names are matched with case, so the upper-case form of nt_houses is unknown.
        QTest::newRow("case differs") << "NT_HOUSES";
        QTest::newRow("activity log") << "lich_su_thao_tac";
        // Beginning with a valid table name is not enough; the whole text has to match.
        QTest::newRow("injection") << "nt_houses; DROP TABLE accounts";
    }
    void namesThatAreNotRecordTables()
    {
        QFETCH(QString, name);
        QVERIFY(!schema::isRecordTable(name));
        QCOMPARE(schema::titleColumnFor(name), QString());
        QCOMPARE(schema::tableDisplayName(name), QString());
        // An unknown name gives an empty title and display name, but asking for its columns
        // throws, so callers with unchecked names need isRecordTable first.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, schema::allColumns(name));
    }
};

QTEST_APPLESS_MAIN(TstSchema)
#include "tst_schema.moc"
