/*
 * Follows single records through column grouping, editing, display and their photo. Form tests set
 * the table and, for an existing record, its id before componentComplete(), which loads the
 * values; save() then writes to a temporary database, and the tests read the row back from it.
 * Detail tests hand over a plain map and need no database, and the layout rules are checked as
 * pure functions. Photo tests work on real files in a temporary folder, with a double that answers
 * for the file chooser. Error messages go to one notice service shared by all tests, so it is
 * hidden before each of them.
 */
#include "common/fake_platform.h"
#include "common/test_files.h"
#include "common/test_support.h"
#include "data/nhan_khau_detail_groups.h"
#include "data/schema.h"
#include "services/record_photo_service.h"
#include "viewmodels/notice_service.h"
#include "viewmodels/records/record_detail_view_model.h"
#include "viewmodels/records/record_form_view_model.h"
#include "viewmodels/records/record_photo_box_view_model.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

using namespace velmora;

namespace
{

using Groups = QList<CoSoGroup>;

QStringList columnsOf(const QString& table)
{
    // Expectations are taken from the schema and not from a list typed here, so a column added to
    // a table is covered by these tests at once.
    return schema::tableColumns(table);
}

int logCount(LocalDatabase& database)
{
    // Counts the entries of the operation log. Comparing the number before and after a save shows
    // whether the save left a trace there, even if no record changed.
    return database.database()
        .scalar(QStringLiteral("SELECT COUNT(*) FROM lich_su_thao_tac"))
        .toInt();
}

int rowCount(LocalDatabase& database, const QString& table)
{
    // Softly deleted rows are counted too, as nothing filters them out. The table name is put into
    // the text because SQL cannot bind an identifier as a parameter.
    return database.database()
        .scalar(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table))
        .toInt();
}

// "Group: key=value, key=value | Group: …", the groups a detail view shows, in order.
QString describe(const QList<DetailGroup>& groups)
{
    // Turning the groups into one string lets a single comparison cover titles, keys, values and
    // order. No groups at all give an empty string.
    QStringList parts;
    for (const DetailGroup& group : groups) {
        QStringList cells;
        for (const DetailCell& cell : group.cells)
            cells.append(cell.key + QLatin1Char('=') + cell.value);
        parts.append(group.title + QStringLiteral(": ") + cells.join(QStringLiteral(", ")));
    }
    return parts.join(QStringLiteral(" | "));
}

// "a b | c d": the keys of each column of a field card.
QString describeColumns(const QVariantList& columns)
{
    // Keys are joined by a space within a column and by a bar between columns, so two columns
    // holding k1, k3 and k2, k4 read "k1 k3 | k2 k4".
    QStringList parts;
    for (const QVariant& column : columns) {
        QStringList keys;
        for (const QVariant& cell : column.toList())
            keys.append(cell.toMap().value(QStringLiteral("key")).toString());
        parts.append(keys.join(QLatin1Char(' ')));
    }
    return parts.join(QStringLiteral(" | "));
}

} // namespace

class TstRecordFormDetail : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and every data row. A notice left by an earlier
    // failure would otherwise break the checks that none is shown.
    void init() { NoticeService::instance().hide(); }

    // ---------------------------------------------------------------- detail groups

    void residentGroupsFollowEachTablesOwnColumns_data()
    {
        // The keys must match each table's own spelling to the letter. The same kind of value is
        // "Ngày sinh" in one table and "Ngày Sinh" in another, and "Giới tinh" is how the third
        // table has it.
        QTest::addColumn<QString>("table");
        QTest::addColumn<Groups>("expected");
        QTest::newRow("nk_thuong_tru")
            << "nk_thuong_tru"
            << Groups{{"Thông tin nhân thân",
                       {"Họ Tên", "Ngày sinh", "Giới tính", "Số Căn Cước/Số ĐDCN", "Số CMND",
                        "Quốc tịch", "Dân tộc", "Tôn giáo", "Nhóm máu", "Tình trạng hôn nhân",
                        "Tuổi"}},
                      {"Khai sinh / Quê quán",
                       {"Nơi đăng ký khai sinh cấp xã", "Nơi đăng ký khai sinh cấp tỉnh",
                        "Nơi đăng ký khai sinh quốc gia", "Quê quán cấp xã", "Quê quán cấp tỉnh",
                        "Quê quán cấp quốc gia"}},
                      {"Cư trú",
                       {"Địa chỉ thường trú", "Nơi ở hiện tại", "Nơi ở hiện tại cấp xã",
                        "Nơi ở hiện tại cấp tỉnh", "Nơi ở hiện tại cấp quốc gia", "Khu phố"}},
                      {"Quan hệ gia đình",
                       {"Họ tên Cha", "Số Căn cước cha", "Quốc tịch cha", "Họ tên mẹ",
                        "Số căn cước mẹ", "Quốc tịch mẹ", "Họ tên vợ/chồng", "Số căn cước vợ/chồng",
                        "Quốc tịch vợ/chồng", "Họ tên người giám hộ", "Số căn cước người giám hộ",
                        "Quốc tịch người giám hộ"}},
                      {"Hộ khẩu",
                       {"Họ tên chủ hộ", "Số căn cước chủ hộ", "Mối quan hệ với chủ hộ",
                        "Số hồ sơ cư trú"}},
                      {"Liên hệ", {"Số điện thoại"}},
                      {"Trạng thái dữ liệu / Quản lý",
                       {"Loại Dữ Liệu", "Trạng thái Công dân", "Diện", "Lập hồ sơ xoá"}}};
        // A group none of whose columns exist in the table is left out altogether, which is why
        // this table has three groups and the first has seven.
        QTest::newRow("nk_tam_tru")
            << "nk_tam_tru"
            << Groups{{"Thông tin nhân thân",
                       {"Họ tên", "Ngày Sinh", "Giới tính", "Số đinh danh cá nhân", "Dân tộc"}},
                      {"Cư trú",
                       {"Địa chỉ thường trú", "Địa chỉ tạm trú", "Ngày đăng ký tạm trú",
                        "Ngày hết hạn tạm trú", "Tình trạng cư trú"}},
                      {"Hộ khẩu", {"Họ tên chủ hộ", "Mối quan hệ với chủ hộ"}}};
        QTest::newRow("nk_khai_bao")
            << "nk_khai_bao"
            << Groups{
                   {"Thông tin nhân thân",
                    {"Họ Tên", "Ngày Sinh", "Giới tinh", "Số đinh danh cá nhân", "Dân tộc"}},
                   {"Cư trú",
                    {"Nơi ở hiện tại", "Nơi thường trú", "Ngày khai báo", "Trạng thái khai báo"}},
                   {"Hộ khẩu", {"Mối quan hệ với chủ hộ"}}};
        // An unknown table name gives an empty list, not an error.
        QTest::newRow("not a record table") << "bang_la" << Groups{};
    }

    void residentGroupsFollowEachTablesOwnColumns()
    {
        QFETCH(QString, table);
        QFETCH(Groups, expected);
        // For the resident tables both functions must agree. They part for the subject table,
        // where nkDetailGroupsFor() still builds groups and detailGroupsFor() returns none.
        QCOMPARE(nkDetailGroupsFor(table), expected);
        QCOMPARE(detailGroupsFor(table), expected);
    }

    void columnsNoCandidateClaimsEndInKhac()
    {
        // The subject table shares a few resident columns; the rest is left over.
        const Groups groups = nkDetailGroupsFor(QStringLiteral("doi_tuong"));
        // The checks below take the last group, which would be invalid on an empty list, so the
        // test has to stop here in that case.
        QVERIFY(!groups.isEmpty());
        QCOMPARE(groups.last().title, QStringLiteral("Khác"));
        QCOMPARE(groups.last().keys.first(), QStringLiteral("STT"));
        // A column that was dropped, or one placed in two groups, would change the total, so it is
        // compared with the number of columns in the table.
        QStringList all;
        for (const CoSoGroup& group : groups)
            all += group.keys;
        QCOMPARE(all.size(), columnsOf(QStringLiteral("doi_tuong")).size());
    }

    void establishmentGroupsNameRealColumnsAndLeaveOutSix()
    {
        const QStringList columns = columnsOf(QStringLiteral("co_so"));
        QStringList grouped;
        for (const CoSoGroup& group : detailGroupsFor(QStringLiteral("co_so"))) {
            for (const QString& key : group.keys) {
                QVERIFY2(columns.contains(key), qPrintable(key)); // a misspelt key never shows
                grouped.append(key);
            }
        }
        // What remains is collected in the order of the table's columns, so the expected list
        // depends on that order as well as on the names.
        QStringList left;
        for (const QString& column : columns)
            if (!grouped.contains(column))
                left.append(column);
        QCOMPARE(left, (QStringList{"Số phòng", "Số nhân khẩu", "Giấy chứng nhận đăng ký", "CCCD",
                                    "Trạng thái", "Hình ảnh định danh"}));
        QCOMPARE(detailGroupsFor(QStringLiteral("co_so")).first().title,
                 QStringLiteral("Thông tin chung"));
        // The subject table has no groups of its own here. The detail view then shows all its
        // filled columns in one group under the pane's title.
        QVERIFY(detailGroupsFor(QStringLiteral("doi_tuong")).isEmpty());
    }

    // ---------------------------------------------------------------- form

    void multilineFields_data()
    {
        // Whether a field is tall is decided from the table and the words in the column's name,
        // without looking at its value. The same kind of address can therefore be long in one
        // table and short in another.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("multiline");
        QTest::newRow("offences") << "doi_tuong"
                                  << "Tiền án, tiền sự (Tội danh, hành vi vi phạm, cơ quan xử lý, "
                                     "hình thức xử lý)"
                                  << true;
        QTest::newRow("HKTT upper-case") << "doi_tuong"
                                         << "HKTT" << true;
        QTest::newRow("current address") << "doi_tuong"
                                         << "Nơi ở hiện nay" << true;
        QTest::newRow("notes") << "doi_tuong"
                               << "Ghi chú" << true;
        QTest::newRow("change content") << "doi_tuong"
                                        << "Nội dung thay đổi" << true;
        QTest::newRow("history") << "doi_tuong"
                                 << "Lịch sử thay đổi" << true;
        QTest::newRow("name") << "doi_tuong"
                              << "Họ và tên" << false;
        QTest::newRow("phone") << "doi_tuong"
                               << "Số điện thoại" << false;
        QTest::newRow("law") << "co_so"
                             << "Tình hình chấp hành pháp luật của DN/HKD" << true;
        QTest::newRow("establishment notes") << "co_so"
                                             << "Ghi chú" << true;
        // The establishment table shares the rule for notes but not the one for addresses, so its
        // address stays on a single line.
        QTest::newRow("establishment address") << "co_so"
                                               << "Địa chỉ cơ sở" << false;
        // Only the doi_tuong words make the subject table's addresses long.
        QTest::newRow("resident address") << "nk_thuong_tru"
                                          << "Nơi ở hiện tại" << false;
        // This is not a column of the table. It shows that the words are found inside a longer
        // name and regardless of case.
        QTest::newRow("resident capitals GHI CHÚ") << "nk_tam_tru"
                                                   << "GHI CHÚ THÊM" << true;
        QTest::newRow("resident NỘI DUNG") << "nk_khai_bao"
                                           << "Nội Dung" << true;
    }

    void multilineFields()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(bool, multiline);
        QCOMPARE(RecordFormViewModel::isMultiline(table, column), multiline);
    }

    void residentTablesHaveNoMultilineColumns()
    {
        // The general words still apply to these tables, as the made-up names above show, but none
        // of their real columns contains one. Every field of a resident form is therefore a single
        // line.
        for (const QString table : {"nk_thuong_tru", "nk_tam_tru", "nk_khai_bao"})
            for (const QString& column : columnsOf(table))
                QVERIFY2(!RecordFormViewModel::isMultiline(table, column), qPrintable(column));
    }

    void blankTitleIsRefusedAndNothingWritten_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("spaces") << "   ";
        // A no-break space looks like nothing on screen, so it has to count as blank along with
        // tabs and ordinary spaces.
        QTest::newRow("tab and no-break space") << "\t\u00A0";
    }

    void blankTitleIsRefusedAndNothingWritten()
    {
        QFETCH(QString, name);
        test::TempStore store;
        RecordFormViewModel form(&store.database);
        // Table and title come first and componentComplete() last, the order QML uses when it
        // creates an object. The form prepares its fields in that last call and needs the table by
        // then.
        form.setTable(QStringLiteral("doi_tuong"));
        form.setTitle(QStringLiteral("Đối tượng"));
        form.componentComplete();
        QSignalSpy saved(&form, &RecordFormViewModel::saved);
        form.setValueOf(QStringLiteral("Họ và tên"), name);
        // A second field is filled so that the refusal is clearly about the name and not about a
        // form that is blank as a whole. Its own error must stay empty.
        form.setValueOf(QStringLiteral("Ghi chú"), QStringLiteral("có ghi chú"));

        QVERIFY(!form.save());
        QCOMPARE(form.errorOf(QStringLiteral("Họ và tên")), QStringLiteral("Không được để trống"));
        QCOMPARE(form.errorOf(QStringLiteral("Ghi chú")), QString());
        // A refused save stops before anything begins: no signal, no saving state and no row.
        QCOMPARE(saved.count(), 0);
        QVERIFY(!form.isSaving());
        QCOMPARE(rowCount(store.database, QStringLiteral("doi_tuong")), 0);

        // The message goes as soon as the field holds something, before any save.
        form.setValueOf(QStringLiteral("Họ và tên"), QStringLiteral("Lê Văn Tám"));
        QCOMPARE(form.errorOf(QStringLiteral("Họ và tên")), QString());
        QVERIFY(form.save());
        QCOMPARE(form.errorOf(QStringLiteral("Họ và tên")), QString());
    }

    void newSubjectWithOnlyANameWritesEveryColumn()
    {
        test::TempStore store;
        RecordFormViewModel form(&store.database);
        form.setTable(QStringLiteral("doi_tuong"));
        form.setTitle(QStringLiteral("Đối tượng"));
        form.componentComplete();
        // Without a record id the form adds, which shows in its heading. It offers no photo box
        // either, although the same table does once a record exists.
        QCOMPARE(form.heading(), QStringLiteral("Thêm Đối tượng"));
        QVERIFY(!form.showsPhotoBox());
        QCOMPARE(form.rowCount(), 27);
        QSignalSpy saved(&form, &RecordFormViewModel::saved);

        // Spaces and line breaks around the text are removed on saving, while those between the
        // words stay.
        form.setValueOf(QStringLiteral("Họ và tên"), QStringLiteral("  Nguyễn Văn An \n"));
        QVERIFY(form.save());
        QCOMPARE(saved.count(), 1);
        QVERIFY(form.isSaving()); // the pane replaces the form

        const QString id = saved.first().first().toString();
        const std::optional<Row> row = store.database.getRow(QStringLiteral("doi_tuong"), id);
        // The test must end here if the row was not found, because the loop below reads through
        // the optional.
        QVERIFY(row);
        // All columns of the table are checked, not just the one that was filled, since the form
        // writes each of them even when it was never touched.
        for (const QString& column : columnsOf(QStringLiteral("doi_tuong"))) {
            const QVariant value = row->value(column);
            QVERIFY2(!value.isNull(), qPrintable(column)); // empty text, not none
            QCOMPARE(value.toString(), column == QStringLiteral("Họ và tên")
                                           ? QStringLiteral("Nguyễn Văn An")
                                           : QString());
        }
    }

    void editingTrimsEveryValueAndAClearedFieldStoresEmpty()
    {
        test::TempStore store;
        const QString table = QStringLiteral("nk_tam_tru");
        // Only three columns get a value, so the rest of the row has none. This lets the test see
        // how the form reads a missing value.
        const QString id = store.database.insertRow(
            table, {{"Họ tên", "Phạm Thị Lan"}, {"Dân tộc", "Kinh"}, {"Giới tính", "Nữ"}});

        RecordFormViewModel form(&store.database);
        form.setTable(table);
        form.setTitle(QStringLiteral("Tạm trú"));
        form.setRecordId(id);
        form.componentComplete();
        // For this record the load has already finished when componentComplete() returns, so the
        // values can be checked without waiting.
        QVERIFY(!form.isLoading());
        QCOMPARE(form.heading(), QStringLiteral("Sửa Tạm trú"));
        QCOMPARE(form.valueOf(QStringLiteral("Dân tộc")), QStringLiteral("Kinh"));
        QCOMPARE(form.valueOf(QStringLiteral("Ngày Sinh")), QString()); // none reads as empty
        // Row 0 is the column that names the record. Its label carries a star because it may not
        // be left blank.
        QCOMPARE(form.data(form.index(0), RecordFormViewModel::LabelRole).toString(),
                 QStringLiteral("Họ tên *"));

        QSignalSpy saved(&form, &RecordFormViewModel::saved);
        // Four cases in one save: a cleared field, one of spaces alone, a changed text with spaces
        // around it, and a field that had no value before.
        form.setValueOf(QStringLiteral("Dân tộc"), QString());
        form.setValueOf(QStringLiteral("Giới tính"), QStringLiteral("   "));
        form.setValueOf(QStringLiteral("Họ tên"), QStringLiteral("  Phạm Thị Lan Anh  "));
        form.setValueOf(QStringLiteral("Ngày Sinh"), QStringLiteral("\t01/02/1990 "));
        QVERIFY(form.save());
        QCOMPARE(saved.count(), 1);
        QCOMPARE(saved.first().first().toString(), id);

        const Row row = *store.database.getRow(table, id);
        QCOMPARE(row.value(QStringLiteral("Dân tộc")), QVariant(QString()));
        QCOMPARE(row.value(QStringLiteral("Giới tính")), QVariant(QString()));
        QCOMPARE(row.text(QStringLiteral("Họ tên")), QStringLiteral("Phạm Thị Lan Anh"));
        QCOMPARE(row.text(QStringLiteral("Ngày Sinh")), QStringLiteral("01/02/1990"));
        // Still one row, so the save changed the existing record and did not add a second one.
        QCOMPARE(rowCount(store.database, table), 1);
    }

    // Leaving a form asks first only when something differs from what it was opened with.
    void unsavedChangesAreKnown()
    {
        test::TempStore store;
        const QString table = QStringLiteral("co_so");
        const QString id = store.database.insertRow(table, {{"Tên cơ sở", "Quán Hoa Sữa"}});

        RecordFormViewModel edit(&store.database);
        edit.setTable(table);
        edit.setRecordId(id);
        // The spy is in place before loading, so the count of two below also proves that filling
        // the form with stored values does not report a change.
        QSignalSpy dirty(&edit, &RecordFormViewModel::dirtyChanged);
        edit.componentComplete();
        QVERIFY(!edit.isDirty());
        edit.setValueOf(QStringLiteral("Tên cơ sở"), QStringLiteral("Quán Hoa Sữa 2"));
        QVERIFY(edit.isDirty());
        edit.setValueOf(QStringLiteral("Tên cơ sở"), QStringLiteral("Quán Hoa Sữa"));
        QVERIFY(!edit.isDirty()); // typed back to what was stored
        // One signal when the form became dirty and one when it became clean again. Setting a
        // value that leaves the state as it was sends none.
        QCOMPARE(dirty.count(), 2);

        // A new form is compared with empty fields, so it starts clean and the first text typed
        // makes it dirty.
        RecordFormViewModel add(&store.database);
        add.setTable(table);
        add.componentComplete();
        QVERIFY(!add.isDirty());
        add.setValueOf(QStringLiteral("Loại cơ sở"), QStringLiteral("x"));
        QVERIFY(add.isDirty());
    }

    void aRecordThatNoLongerExistsGivesAnEmptyFormAndSavingWritesNothing()
    {
        test::TempStore store;
        // One real row is stored so that a write that hit the wrong record, or added a new one,
        // would show in the counts.
        store.database.insertRow(QStringLiteral("doi_tuong"), {{"Họ và tên", "Có thật"}});
        // Taken after the insert above, so that whatever the preparation itself logs is not blamed
        // on the save.
        const int logBefore = logCount(store.database);

        RecordFormViewModel form(&store.database);
        form.setTable(QStringLiteral("doi_tuong"));
        form.setTitle(QStringLiteral("Đối tượng"));
        form.setRecordId(QStringLiteral("4b1d0c7e-0000-4000-8000-000000000000"));
        form.componentComplete();
        QVERIFY(!form.isLoading());
        for (int i = 0; i < form.rowCount(); ++i)
            QCOMPARE(form.value(i), QString());

        QSignalSpy saved(&form, &RecordFormViewModel::saved);
        // A name is typed because a blank one would be refused first, and the save would never
        // reach the missing record.
        form.setValueOf(QStringLiteral("Họ và tên"), QStringLiteral("Không ai"));
        form.save();
        QCOMPARE(saved.count(), 1); // the pane reloads and closes the side
        QCOMPARE(rowCount(store.database, QStringLiteral("doi_tuong")), 1);
        QCOMPARE(logCount(store.database), logBefore);
    }

    void aRecordDeletedMeanwhileShowsItsValuesAndStaysDeleted()
    {
        test::TempStore store;
        const QString id =
            store.database.insertRow(QStringLiteral("doi_tuong"), {{"Họ và tên", "Đã xoá"}});
        // A soft delete keeps the row and only sets its flag, so the form can still load it by its
        // id.
        store.database.softDeleteRow(QStringLiteral("doi_tuong"), id);

        RecordFormViewModel form(&store.database);
        form.setTable(QStringLiteral("doi_tuong"));
        form.setRecordId(id);
        form.componentComplete();
        QCOMPARE(form.valueOf(QStringLiteral("Họ và tên")), QStringLiteral("Đã xoá"));
        // The photo box depends on there being a record, deleted or not. A new subject, which has
        // no id yet, does not get one.
        QVERIFY(form.showsPhotoBox());
        form.setValueOf(QStringLiteral("Ghi chú"), QStringLiteral("sửa sau khi xoá"));
        QVERIFY(form.save());
        const Row row = *store.database.getRow(QStringLiteral("doi_tuong"), id);
        QCOMPARE(row.text(QStringLiteral("Ghi chú")), QStringLiteral("sửa sau khi xoá"));
        // Saving writes the form's fields and leaves the flag alone, so editing must not bring the
        // record back.
        QCOMPARE(row.value(QStringLiteral("is_deleted")).toInt(), 1);
    }

    void aFailedSaveShowsTheErrorAndKeepsTheTypedValues_data()
    {
        // Adding and editing write with different statements, so both are made to fail.
        QTest::addColumn<bool>("existing");
        QTest::newRow("new record") << false;
        QTest::newRow("existing record") << true;
    }

    void aFailedSaveShowsTheErrorAndKeepsTheTypedValues()
    {
        QFETCH(bool, existing);
        test::TempStore store;
        const QString table = QStringLiteral("nk_khai_bao");
        // The row has to be stored before the triggers exist, as they would refuse this insert as
        // well. For a new record the id stays empty and the form adds.
        const QString id =
            existing ? store.database.insertRow(table, {{"Họ Tên", "Cũ"}}) : QString();
        // The database refuses every write to the table, as a full or locked disk would.
        for (const char* when : {"INSERT", "UPDATE"})
            store.database.database().exec(
                QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON nk_khai_bao "
                               "BEGIN SELECT RAISE(ABORT, 'ổ đĩa đã đầy'); END")
                    .arg(QLatin1String(when)));

        RecordFormViewModel form(&store.database);
        form.setTable(table);
        form.setTitle(QStringLiteral("Khai báo nơi ở"));
        form.setRecordId(id);
        form.componentComplete();
        QSignalSpy saved(&form, &RecordFormViewModel::saved);
        QSignalSpy saving(&form, &RecordFormViewModel::savingChanged);
        form.setValueOf(QStringLiteral("Họ Tên"), QStringLiteral("  Mới  "));

        QVERIFY(!form.save());
        QCOMPARE(saved.count(), 0);
        QCOMPARE(saving.count(), 2); // on while writing, off again after the failure
        QVERIFY(!form.isSaving());
        QVERIFY(NoticeService::instance().isShown());
        QVERIFY2(NoticeService::instance().text().startsWith(QStringLiteral("Lỗi khi lưu: ")),
                 qPrintable(NoticeService::instance().text()));
        QVERIFY(NoticeService::instance().text().contains(QStringLiteral("ổ đĩa đã đầy")));
        // Trimming applies to what is written and not to the field itself, so after a failure the
        // user finds exactly what was typed, spaces included.
        QCOMPARE(form.valueOf(QStringLiteral("Họ Tên")), QStringLiteral("  Mới  "));
        // A failed edit leaves the old name in the row, and a failed addition leaves no row
        // behind.
        if (existing)
            QCOMPARE(store.database.getRow(table, id)->text(QStringLiteral("Họ Tên")),
                     QStringLiteral("Cũ"));
        else
            QCOMPARE(rowCount(store.database, table), 0);
    }

    // ---------------------------------------------------------------- detail view

    void shownGroupsAndCells_data()
    {
        // Missing and empty values are left out. A group appears only if at least one of its
        // values is more than spaces, but once it appears, a value of spaces is listed with the
        // others.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<QString>("expected");
        QTest::newRow("only Dân tộc") << "nk_thuong_tru" << QVariantMap{{"Dân tộc", "Kinh"}}
                                      << "Thông tin nhân thân: Dân tộc=Kinh";
        QTest::newRow("spaces alone show no group")
            << "nk_thuong_tru" << QVariantMap{{"Họ Tên", "An"}, {"Khu phố", "   "}}
            << "Thông tin nhân thân: Họ Tên=An";
        QTest::newRow("spaces listed inside a shown group")
            << "nk_thuong_tru"
            << QVariantMap{{"Khu phố", "   "},
                           {"Địa chỉ thường trú", "12 Hàng Bạc"},
                           {"Nơi ở hiện tại", QVariant()}}
            << "Cư trú: Địa chỉ thường trú=12 Hàng Bạc, Khu phố=   ";
        QTest::newRow("bookkeeping columns are in no group")
            << "nk_tam_tru"
            << QVariantMap{{"_id", "abc"}, {"is_synced", 1}, {"Họ tên", "Hà"}, {"Ngày Sinh", ""}}
            << "Thông tin nhân thân: Họ tên=Hà";
        // Both columns belong to the six that no establishment group names, so filled values alone
        // do not make a group appear.
        QTest::newRow("establishment with only Trạng thái")
            << "co_so" << QVariantMap{{"Trạng thái", "Hoạt động"}, {"CCCD", "0123"}} << "";
        QTest::newRow("establishment groups in order")
            << "co_so"
            << QVariantMap{{"Ghi chú", "x"}, {"Tên cơ sở", "Quán Ba Lan"}, {"Giới tính", "Nam"}}
            << "Thông tin chung: Tên cơ sở=Quán Ba Lan | Thông tin đại diện: Giới tính=Nam | "
               "Khác: Ghi chú=x";
        // With no groups defined for the table, the pane's title becomes the heading of a single
        // group, and cells follow the table's columns: number, name, notes. The number 3 is shown
        // as text.
        QTest::newRow("subject: one group titled like the pane, in column order")
            << "doi_tuong" << QVariantMap{{"Ghi chú", "y"}, {"Họ và tên", "Tư"}, {"STT", 3}}
            << "Đối tượng: STT=3, Họ và tên=Tư, Ghi chú=y";
    }

    void shownGroupsAndCells()
    {
        QFETCH(QString, table);
        QFETCH(QVariantMap, record);
        QFETCH(QString, expected);
        RecordDetailViewModel detail;
        detail.setTable(table);
        detail.setTitle(QStringLiteral("Đối tượng"));
        detail.setRecord(record);
        QCOMPARE(describe(detail.shownGroups()), expected);
        // The list handed to the view must have as many entries as the groups checked above.
        QCOMPARE(detail.groupList().size(), detail.shownGroups().size());
    }

    void headingAndActions_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<bool>("documents");
        QTest::addColumn<bool>("lapHoSoXoa");
        QTest::addColumn<bool>("marked");
        // Without a name the heading falls back to the pane's title, here "Bảng". The three flags
        // that follow stand for documents, the "Lập hồ sơ xoá" action and the mark; documents are
        // offered for subjects only.
        QTest::newRow("subject without a name")
            << "doi_tuong" << QVariantMap{{"_id", "a1"}} << "Bảng" << true << false << false;
        QTest::newRow("subject name trimmed")
            << "doi_tuong" << QVariantMap{{"Họ và tên", "  Tư Hùng "}} << "Tư Hùng" << true << false
            << false;
        // Any text other than spaces in the column counts as a mark. The action is offered for
        // this table whether the mark is set or not, as the next row shows.
        QTest::newRow("resident marked X")
            << "nk_thuong_tru" << QVariantMap{{"Họ Tên", "Ba"}, {"Lập hồ sơ xoá", " X "}} << "Ba"
            << false << true << true;
        QTest::newRow("resident mark of spaces")
            << "nk_thuong_tru" << QVariantMap{{"Lập hồ sơ xoá", "  "}} << "Bảng" << false << true
            << false;
        QTest::newRow("temporary resident")
            << "nk_tam_tru" << QVariantMap{{"Họ tên", "Năm"}} << "Năm" << false << false << false;
        QTest::newRow("establishment") << "co_so" << QVariantMap{{"Tên cơ sở", "Tiệm Sáu"}}
                                       << "Tiệm Sáu" << false << false << false;
    }

    void headingAndActions()
    {
        QFETCH(QString, table);
        QFETCH(QVariantMap, record);
        RecordDetailViewModel detail;
        detail.setTable(table);
        detail.setTitle(QStringLiteral("Bảng"));
        detail.setRecord(record);
        // QTEST compares with the value of the named data column of the current row, so these four
        // need no QFETCH.
        QTEST(detail.heading(), "heading");
        QTEST(detail.offersDocuments(), "documents");
        QTEST(detail.offersLapHoSoXoa(), "lapHoSoXoa");
        QTEST(detail.isMarked(), "marked");
    }

    void fieldCardColumns_data()
    {
        // Two columns are used from a width of 480 and from two cells on; otherwise there is one.
        // Cells are dealt out alternately, so reading across the rows keeps their order: k1 and k2
        // on top, k3 and k4 below. With five, the odd one goes to the left column.
        QTest::addColumn<int>("cells");
        QTest::addColumn<double>("width");
        QTest::addColumn<QString>("expected");
        QTest::newRow("1 cell, wide") << 1 << 900.0 << "k1";
        QTest::newRow("2 cells at 479") << 2 << 479.0 << "k1 k2";
        QTest::newRow("2 cells at 480") << 2 << 480.0 << "k1 | k2";
        QTest::newRow("4 cells at 479") << 4 << 479.0 << "k1 k2 k3 k4";
        QTest::newRow("4 cells at 480") << 4 << 480.0 << "k1 k3 | k2 k4";
        QTest::newRow("5 cells at 600") << 5 << 600.0 << "k1 k3 k5 | k2 k4";
    }

    void fieldCardColumns()
    {
        QFETCH(int, cells);
        QFETCH(double, width);
        QVariantList list;
        for (int i = 1; i <= cells; ++i)
            list.append(QVariantMap{{"key", QStringLiteral("k%1").arg(i)}, {"value", "v"}});
        QTEST(describeColumns(DetailLayout::columns(list, width)), "expected");
    }

    void headerButtonsWrapIntoRightAlignedRuns_data()
    {
        QTest::addColumn<QVariantList>("widths");
        QTest::addColumn<double>("available");
        QTest::addColumn<QString>("expected"); // x,y of each item; then the block's size
        // Each x is the previous one plus the width plus a gap of 8: 0, then 100 + 8 = 108, then
        // 108 + 50 + 8 = 166. The block ends at 166 + 60 = 226.
        QTest::newRow("one run") << QVariantList{100, 50, 60} << 400.0 << "0,0 108,0 166,0 226x36";
        // An item of width zero takes neither room nor a gap, so the third one starts at 108,
        // right after the first.
        QTest::newRow("hidden item") << QVariantList{100, 0, 60} << 400.0 << "0,0 0,0 108,0 168x36";
        // Two items need 130 + 8 + 72 = 210 and fit into 220; the third would need 290 and starts
        // a new run at y = 36 + 8 = 44. It is aligned to the right edge of the widest run, x = 210
        // - 72 = 138, not to the 220 available. The height is 36 + 8 + 36 = 80.
        QTest::newRow("second run flush right")
            << QVariantList{130, 72, 72} << 220.0 << "0,0 138,0 138,44 210x80";
        // An item that is too wide is neither shrunk nor dropped. It gets a run of its own, and
        // the block becomes wider than the room.
        QTest::newRow("item wider than the room") << QVariantList{300} << 100.0 << "0,0 300x36";
    }

    void headerButtonsWrapIntoRightAlignedRuns()
    {
        QFETCH(QVariantList, widths);
        QFETCH(double, available);
        // The items are 36 high, and 8 is the gap both between items and between runs.
        const QVariantMap layout = DetailLayout::wrapEnd(widths, available, 36, 8);
        QStringList parts;
        for (const QVariant& position : layout.value("positions").toList())
            parts.append(QStringLiteral("%1,%2")
                             .arg(position.toMap().value("x").toDouble())
                             .arg(position.toMap().value("y").toDouble()));
        parts.append(QStringLiteral("%1x%2")
                         .arg(layout.value("width").toDouble())
                         .arg(layout.value("height").toDouble()));
        QTEST(parts.join(QLatin1Char(' ')), "expected");
    }

    // ---------------------------------------------------------------- photo box

    void photoBoxReplacesAndRemovesThePhoto()
    {
        QTemporaryDir dir;
        RecordPhotoService photos(dir.path());
        test::FakeFileChooser chooser;
        const QString id = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
        const QString folder = dir.filePath(QStringLiteral("photos/doi_tuong/"));
        // The record starts with a .jpg so that the new picture has a different extension. Writing
        // it then cannot simply overwrite the old file.
        QVERIFY(test::writeFile(folder + id + ".jpg", "old jpeg"));

        RecordPhotoBoxViewModel box(photos, chooser);
        box.setTable(QStringLiteral("doi_tuong"));
        box.setRecordId(id);
        box.componentComplete();
        QVERIFY(!box.isLoading());
        QVERIFY(box.hasPhoto());
        QCOMPARE(box.photoUrl().toLocalFile(), folder + id + ".jpg");

        QSignalSpy finished(&box, &RecordPhotoBoxViewModel::finished);
        // The stored name is made from the record's id and the extension in lower case. Nothing
        // else of the chosen name is kept, so "Chân dung.PNG" ends up as the id with .png.
        chooser.answer = {{QStringLiteral("Chân dung.PNG"), QByteArray("new png")}};
        box.pick();
        QCOMPARE(chooser.lastExtensions, (QStringList{"jpg", "jpeg", "png", "webp"}));
        // The file work may end after pick() has returned, so the test waits for the signal before
        // it looks at the folder.
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!box.isBusy());
        // The old .jpg has to go as well, or the record would have two photos and it would be open
        // which one is shown.
        QVERIFY(!QFileInfo::exists(folder + id + ".jpg"));
        QFile png(folder + id + ".png");
        QVERIFY(png.open(QIODevice::ReadOnly));
        QCOMPARE(png.readAll(), QByteArray("new png"));
        QCOMPARE(box.photoUrl().toLocalFile(), folder + id + ".png");

        box.remove();
        // Removing reports through the same signal as replacing, which brings the count to two.
        QTRY_COMPARE(finished.count(), 2);
        QVERIFY(!box.hasPhoto());
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
        QVERIFY(!NoticeService::instance().isShown());
    }

    void photoBoxChangesNothingWithoutOneUsablePicture_data()
    {
        QTest::addColumn<QList<ChosenFile>>("answer");
        QTest::addColumn<bool>("notice");
        // Cancelling, choosing several files and a file whose content could not be read all end
        // quietly. Only a file of the wrong type brings up a notice, as the last row expects.
        QTest::newRow("cancelled") << QList<ChosenFile>{} << false;
        QTest::newRow("two files")
            << QList<ChosenFile>{{"a.png", QByteArray("a")}, {"b.png", QByteArray("b")}} << false;
        QTest::newRow("unreadable") << QList<ChosenFile>{{"a.png", std::nullopt}} << false;
        // A typed-in name can slip past the chooser's filter; stored as .gif the picture
        // would never be found and the old one would be lost.
        QTest::newRow("not a picture type")
            << QList<ChosenFile>{{"a.gif", QByteArray("g")}} << true;
    }

    void photoBoxChangesNothingWithoutOneUsablePicture()
    {
        QFETCH(QList<ChosenFile>, answer);
        QFETCH(bool, notice);
        QTemporaryDir dir;
        RecordPhotoService photos(dir.path());
        test::FakeFileChooser chooser;
        const QString folder = dir.filePath(QStringLiteral("photos/doi_tuong/"));
        // A photo is already stored, so each row also proves that an unusable answer does not cost
        // the record its old picture.
        QVERIFY(test::writeFile(folder + "r1.webp", "kept"));
        RecordPhotoBoxViewModel box(photos, chooser);
        box.setTable(QStringLiteral("doi_tuong"));
        box.setRecordId(QStringLiteral("r1"));
        box.componentComplete();

        chooser.answer = answer;
        box.pick();
        // These answers are turned down before any file work starts, so the box is not busy when
        // pick() returns and there is no signal to wait for.
        QVERIFY(!box.isBusy());
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"r1.webp"});
        QVERIFY(box.hasPhoto());
        QCOMPARE(NoticeService::instance().isShown(), notice);
    }

    void photoBoxLeavesItsBusyStateWhenWritingFails()
    {
        QTemporaryDir dir;
        RecordPhotoService photos(dir.path());
        test::FakeFileChooser chooser;
        // A folder where the new file must go: the write cannot succeed, even for root.
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("photos/doi_tuong/r2.png"))));
        RecordPhotoBoxViewModel box(photos, chooser);
        box.setTable(QStringLiteral("doi_tuong"));
        box.setRecordId(QStringLiteral("r2"));
        box.componentComplete();
        // The folder bears the name a photo would have, but it is not a file, so the box must not
        // take it for one.
        QVERIFY(!box.hasPhoto());

        QSignalSpy finished(&box, &RecordPhotoBoxViewModel::finished);
        chooser.answer = {{QStringLiteral("x.png"), QByteArray("png")}};
        box.pick();
        // The finished signal comes after a failure too. The box depends on it to leave its busy
        // state, and the user learns of the failure through the notice.
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!box.isBusy());
        QVERIFY(!box.hasPhoto());
        QVERIFY(NoticeService::instance().text().startsWith(QStringLiteral("Lỗi: ")));
    }

    void photoBoxWithAnIdNoPhotoCanHaveShowsNone()
    {
        QTemporaryDir dir;
        RecordPhotoService photos(dir.path());
        test::FakeFileChooser chooser;
        RecordPhotoBoxViewModel box(photos, chooser);
        box.setTable(QStringLiteral("doi_tuong"));
        // Joined to photos/doi_tuong/, this id would lead out of the photo folder and back to the
        // data folder. The box has to finish loading and show no photo instead of staying in its
        // loading state.
        box.setRecordId(QStringLiteral("../../velmora"));
        box.componentComplete();
        QVERIFY(!box.isLoading());
        QVERIFY(!box.hasPhoto());
    }
};

// The macro creates the application object whose event loop the waiting tests need. The include
// below brings in the generated code for the class declared in this source file; without it the
// test would not link.
QTEST_MAIN(TstRecordFormDetail)
#include "tst_record_form_detail.moc"
