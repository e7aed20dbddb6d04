/*
 * Runs the document generator against a fresh store and checks the steps a caller goes through:
 * listing the templates for a subject, asking for a template's form fields, and generating the
 * docx from typed values. Subjects are inserted straight into the doi_tuong table and uploads go
 * through the store's service; both are then read back through store.docgen. Built-in templates
 * have a fixed form and print values as typed, whereas an upload gets a form built from its own
 * placeholders and has derived and clock values filled in at generation.
 */
#include "common/bien_ban_support.h"
#include "data/bien_ban_dt_config.h"

#include <QTest>

using namespace velmora;
using velmora::test::BienBanStore;

namespace
{

// Used as a column name when a subject is inserted, so the text must stay exact. The value of this
// column prefills the NoiDungViPham field.
const QString violations =
    QStringLiteral("Tiền án, tiền sự (Tội danh, hành vi vi phạm, cơ quan xử lý, hình thức xử lý)");

// The map keys are column names of doi_tuong. The returned row id is what the docgen calls take as
// the subject.
QString subject(BienBanStore& store, const QVariantMap& values)
{
    return store.database.insertRow("doi_tuong", values);
}

// Flattens the sections into a lookup by key. A key that occurs twice keeps only its last field,
// so heading entries, which have __sub__ as their key, are better checked by position in their
// section.
QHash<QString, DocField> fieldsByKey(const QList<DocSection>& sections)
{
    QHash<QString, DocField> fields;
    for (const DocSection& section : sections) {
        for (const DocField& field : section.fields)
            fields.insert(field.key, field);
    }
    return fields;
}

// Keeps the form order, so comparing the result checks the order of the fields as well as which
// ones are present.
QStringList keysOf(const DocSection& section)
{
    QStringList keys;
    for (const DocField& field : section.fields)
        keys.append(field.key);
    return keys;
}

// Uploads a docx made of these paragraphs and returns the id that docgen accepts as a template
// key. It takes entry 0 of the template list, so call it once per store, while no other upload
// exists.
QString uploadedKey(BienBanStore& store, const QStringList& paragraphs)
{
    store.service.addCustomTemplate("Giấy mời", test::minimalDocx(paragraphs));
    return store.repository.listTemplates().at(0).id;
}

// Returns the message of the DocGenException thrown by call. If nothing is thrown, the text in
// parentheses comes back, which matches no expected message and so fails the comparison.
// Exceptions of other types are not caught here and reach Qt Test.
template <typename Call> QString docGenMessage(Call&& call)
{
    try {
        call();
    } catch (const DocGenException& error) {
        return error.message();
    }
    return QStringLiteral("(no DocGenException)");
}

} // namespace

class TstDocGenService : public QObject
{
    Q_OBJECT
private slots:
    void templatesForASubject()
    {
        BienBanStore store;
        const QString id = subject(store, {{"Họ và tên", "Trần Văn Hùng"}});
        const QString uploaded = uploadedKey(store, {"«HoTen»"});
        // The order matters: built-ins come first, then the upload, listed under its repository
        // id.
        QCOMPARE(store.docgen.doiTuongTemplates(id),
                 (QList<DocTemplate>{{"builtin_cam_hoa", "Biên bản cảm hóa giáo dục"},
                                     {"builtin_ma_tuy", "Biên bản xét nghiệm ma túy"},
                                     {uploaded, "Giấy mời"}}));
        // A soft-deleted subject still has its documents.
        store.database.softDeleteRow("doi_tuong", id);
        QCOMPARE(store.docgen.doiTuongTemplates(id).size(), 3);
    }

    // One test body serves three operations, chosen by name. With no subject, the missing record
    // is reported even though the template key is a valid one. The list operation takes no
    // template key, so it has no unknown-template row; the last row shows that the builtin_ prefix
    // alone does not make a key known.
    void missingSubjectOrTemplate_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("subjectExists");
        QTest::addColumn<QString>("templateKey");
        QTest::addColumn<QString>("message");
        const QString noRecord = "Không tìm thấy hồ sơ.";
        const QString noTemplate = "Không tìm thấy mẫu.";
        for (const char* operation : {"templates", "fields", "generate"})
            QTest::addRow("%s, no subject", operation)
                << operation << false << "builtin_cam_hoa" << noRecord;
        QTest::newRow("fields, unknown upload") << "fields" << true << "khong-co" << noTemplate;
        QTest::newRow("generate, unknown upload") << "generate" << true << "khong-co" << noTemplate;
        QTest::newRow("generate, unknown built-in")
            << "generate" << true << "builtin_khong_co" << noTemplate;
    }
    void missingSubjectOrTemplate()
    {
        QFETCH(QString, operation);
        QFETCH(bool, subjectExists);
        QFETCH(QString, templateKey);
        QFETCH(QString, message);
        BienBanStore store;
        // The fallback id was never inserted, so in this empty store it cannot match a row.
        const QString id =
            subjectExists ? subject(store, {{"Họ và tên", "A"}}) : QStringLiteral("khong-co-ho-so");
        // The await calls must stay inside the lambda: an error that arrives with the awaited
        // result has to surface while docGenMessage is still in its try block.
        QCOMPARE(docGenMessage([&] {
                     if (operation == "templates")
                         store.docgen.doiTuongTemplates(id);
                     else if (operation == "fields")
                         test::await(store.docgen.doiTuongTemplateFields(id, templateKey));
                     else
                         test::await(store.docgen.generateDoiTuong(id, templateKey, {}));
                 }),
                 message);
    }

    void builtInFieldsArePrefilledFromTheSubject()
    {
        BienBanStore store;
        const QString id = subject(store, {{"Họ và tên", "Trần Văn Hùng"},
                                           {"Giới tính", ""},
                                           {"ĐDCN", "079090001234"},
                                           {"Ngày sinh", "05/06/1990"},
                                           {"HKTT", "12 Lê Lợi"},
                                           {violations, "Trộm cắp tài sản"}});
        const QList<DocSection> sections =
            test::await(store.docgen.doiTuongTemplateFields(id, "builtin_ma_tuy"));
        QCOMPARE(sections.size(), 4);
        QStringList titles;
        QList<int> counts;
        for (const DocSection& section : sections) {
            titles.append(section.title);
            counts.append(section.fields.size());
        }
        QCOMPARE(titles, QStringList({"Thông tin biên bản", "Thông tin Công an (cán bộ tham gia)",
                                      "Thông tin người được mời làm việc", "Nội dung làm việc"}));
        // The counts line up with the titles above, 41 entries in all. Heading entries are counted
        // too: the 19 of the third section include the __sub__ entry at index 0. A change to the
        // built-in form has to be repeated here.
        QCOMPARE(counts, QList<int>({8, 11, 19, 3}));
        QCOMPARE(sections.at(2).fields.at(0), (DocField{"__sub__", "Nhân thân", "__sub__", ""}));

        const QHash<QString, DocField> fields = fieldsByKey(sections);
        // Column names and field keys differ: ĐDCN fills CCCD, HKTT fills NoiDKTT, and the
        // violations column fills NoiDungViPham.
        QCOMPARE(fields.value("HoTen").value, QString("Trần Văn Hùng"));
        QCOMPARE(fields.value("GioiTinh").value, QString("Nam")); // empty column keeps the default
        QCOMPARE(fields.value("CCCD").value, QString("079090001234"));
        QCOMPARE(fields.value("CCCD").label, QString("Số CCCD/Hộ chiếu"));
        QCOMPARE(fields.value("NgaySinh").label, QString("Ngày sinh (dd/mm/yyyy)"));
        QCOMPARE(fields.value("NoiDKTT").value, QString("12 Lê Lợi"));
        QCOMPARE(fields.value("NoiDungViPham"),
                 (DocField{"NoiDungViPham", "Nội dung vi phạm", "textarea", "Trộm cắp tài sản"}));
        QCOMPARE(fields.value("YKienNguoiDuocCamHoa").label, QString("Ý kiến người được cảm hóa"));
        // From here on the values do not come from the subject row. The day is left blank for the
        // user, while the times (08:30 to 09:15), place, position and issuing office are defaults
        // of the form.
        QCOMPARE(fields.value("Ngay").value, QString());
        QCOMPARE(fields.value("GioLapBienBan").value, QString("08"));
        QCOMPARE(fields.value("PhutLapBienBan").value, QString("30"));
        QCOMPARE(fields.value("GioKetThuc").value, QString("09"));
        QCOMPARE(fields.value("PhutKetThuc").value, QString("15"));
        QCOMPARE(fields.value("DiaDiem").value, QString("Công an Phường Bình Phú"));
        QCOMPARE(fields.value("ChucVu2").value, QString("Cán bộ CSKV"));
        QCOMPARE(fields.value("NoiCapCCCD").value, QString("Cục CSQLHC về TTXH"));
        // Uses contains() because value() on an absent key returns a default field, which would
        // look like an empty one.
        QVERIFY(!fields.contains("CoQuan3"));
        // Both built-ins offer the same list.
        QCOMPARE(test::await(store.docgen.doiTuongTemplateFields(id, "builtin_cam_hoa")), sections);
    }

    // Each row gives the paragraphs of an upload and the keys expected in the main and officer
    // sections, in form order. An empty list means that the section must be absent, not present
    // and empty.
    void uploadedFieldsComeFromPlaceholders_data()
    {
        QTest::addColumn<QStringList>("paragraphs");
        QTest::addColumn<QStringList>("mainKeys");
        QTest::addColumn<QStringList>("officerKeys");
        // Officer keys move to their own section, and HoVaTen1 is offered once although it is used
        // twice. Ngay, Thang and Nam are not offered, since generation takes the date from the
        // clock.
        QTest::newRow("officers")
            << QStringList{"«CapBac1» «HoVaTen1» mời «HoTen», «Ngay»/«Thang»/«Nam» «HoVaTen1»"}
            << QStringList{"HoTen"} << QStringList{"CapBac1", "HoVaTen1"};
        QTest::newRow("no officers")
            << QStringList{"«HoTen» sinh «NgaySinh»", "«NoiDungViPham»", "«GioKetThuc»"}
            << QStringList{"HoTen", "NgaySinh", "NoiDungViPham"} << QStringList{};
        // Neither derived key is asked for. Both are worked out from DonViLapHoSo, so that field
        // is added after MaLa even though no placeholder names it.
        QTest::newRow("derived key brings the issuing unit")
            << QStringList{"«DiaDanhDayDu», «ChucDanhTruongCongAn»", "«MaLa»"}
            << QStringList{"MaLa", "DonViLapHoSo"} << QStringList{};
        // DonViLapHoSoHoa is the upper-case form of DonViLapHoSo, so one field covers both
        // placeholders.
        QTest::newRow("issuing unit typed in the template")
            << QStringList{"«DonViLapHoSo» «DonViLapHoSoHoa»"} << QStringList{"DonViLapHoSo"}
            << QStringList{};
        QTest::newRow("only time keys")
            << QStringList{"«Ngay» «PhutLapBienBan»"} << QStringList{} << QStringList{};
    }
    void uploadedFieldsComeFromPlaceholders()
    {
        QFETCH(QStringList, paragraphs);
        QFETCH(QStringList, mainKeys);
        QFETCH(QStringList, officerKeys);
        BienBanStore store;
        const QString id =
            subject(store, {{"Họ và tên", "Trần Văn Hùng"}, {violations, "Cướp giật"}});
        const QList<DocSection> sections =
            test::await(store.docgen.doiTuongTemplateFields(id, uploadedKey(store, paragraphs)));
        QList<DocSection> expectedShape;
        // Counts the sections matched so far. An absent section does not advance it, so the next
        // one is expected in its place, and the size check at the end rejects extra sections.
        // value() returns a default section when the list is too short, which makes the title
        // comparison fail instead of reading out of range.
        int index = 0;
        if (!mainKeys.isEmpty()) {
            QCOMPARE(sections.value(index).title, QString("Thông tin"));
            QCOMPARE(keysOf(sections.value(index++)), mainKeys);
        }
        if (!officerKeys.isEmpty()) {
            QCOMPARE(sections.value(index).title, QString("Cán bộ tham gia"));
            QCOMPARE(keysOf(sections.value(index++)), officerKeys);
        }
        QCOMPARE(sections.size(), index);

        const QHash<QString, DocField> fields = fieldsByKey(sections);
        // The rows use different placeholders, so a field is compared only where the template
        // yields it.
        if (fields.contains("HoTen"))
            QCOMPARE(fields.value("HoTen"),
                     (DocField{"HoTen", "Họ và tên", "text", "Trần Văn Hùng"}));
        if (fields.contains("NoiDungViPham"))
            QCOMPARE(fields.value("NoiDungViPham"),
                     (DocField{"NoiDungViPham", "Nội dung vi phạm / tiền án tiền sự", "textarea",
                               "Cướp giật"}));
        // The number at the end of the key is carried into the label, and officer names are not
        // prefilled from the subject.
        if (fields.contains("HoVaTen1"))
            QCOMPARE(fields.value("HoVaTen1"), (DocField{"HoVaTen1", "Họ và tên 1", "text", ""}));
        // A key without a label of its own is shown under its own name.
        if (fields.contains("MaLa"))
            QCOMPARE(fields.value("MaLa").label, QString("MaLa"));
    }

    void builtInDocumentTakesTheValuesAsTyped()
    {
        BienBanStore store;
        const QString id = subject(store, {{"Họ và tên", "Trần Văn Hùng"}});
        // GioiTinh, Thang and Nam are left out and Ngay is passed as empty, because the two cases
        // print differently.
        const docx::OrderedValues values{{"HoTen", "Trần Văn Hùng"},
                                         {"Ngay", ""},
                                         {"GioLapBienBan", "08"},
                                         {"PhutLapBienBan", "30"},
                                         {"DiaDiem", "Trụ sở Công an"},
                                         {"YeuCauCamKet", "Không tái phạm"},
                                         {"DonViLapHoSo", "Công an phường Bình Phú"}};
        const QByteArray bytes =
            test::await(store.docgen.generateDoiTuong(id, "builtin_cam_hoa", values));
        const QString text = test::docxBodyText(bytes, store.dir.path());
        // A key that is absent from the values keeps its placeholder in the document, while a key
        // with an empty value prints as a dotted blank: Ngay becomes dots, but «Thang» and «Nam»
        // stay.
        QVERIFY(text.contains("Họ và tên: Trần Văn Hùng; giới tính: «GioiTinh»."));
        QVERIFY(text.contains("Hôm nay, vào hồi 08 giờ 30 phút, ngày .......... tháng «Thang» năm "
                              "«Nam», tại Trụ sở Công an."));
        QVERIFY(text.contains("Không tái phạm"));
        QVERIFY(!text.contains("CÔNG AN PHƯỜNG BÌNH PHÚ")); // nothing derived for built-ins
    }

    void uploadedDocumentGetsDerivedAndClockValues()
    {
        BienBanStore store;
        const QString id = subject(store, {{"Họ và tên", "Trần Văn Hùng"}});
        // Each paragraph comes back as one line of the body text, so the indexes 0 to 4 below
        // follow this order.
        const QString key = uploadedKey(
            store, {"«DonViLapHoSoHoa»", "«ChucDanhTruongCongAn»",
                    "«DiaDanhDayDu», ngày «Ngay» tháng «Thang» năm «Nam»",
                    "Từ «GioLapBienBan»:«PhutLapBienBan» đến «GioKetThuc»:«PhutKetThuc»",
                    "Họ tên: «HoTen»"});
        // The clock is read before and after generation, so a minute or a date that changes during
        // the call still matches one of the two readings.
        const QDateTime before = QDateTime::currentDateTime();
        // Nam, GioKetThuc and DiaDanhDayDu are passed with values that must lose: the first two to
        // the clock, the last to the place name derived from DonViLapHoSo.
        const QByteArray bytes =
            test::await(store.docgen.generateDoiTuong(id, key,
                                                      {{"HoTen", "Trần Văn Hùng"},
                                                       {"Nam", "1999"},
                                                       {"GioKetThuc", "23"},
                                                       {"DonViLapHoSo", "Công an xã tân lập"},
                                                       {"DiaDanhDayDu", "gõ tay"}}));
        const QDateTime after = QDateTime::currentDateTime();
        const QStringList lines = test::docxBodyText(bytes, store.dir.path()).split('\n');
        // From «Công an xã tân lập» come the whole name in capitals, the chief's title for a xã,
        // and the place name «Xã Tân Lập» with each word capitalised.
        QCOMPARE(lines.value(0), QString("CÔNG AN XÃ TÂN LẬP"));
        QCOMPARE(lines.value(1), QString("TRƯỞNG CÔNG AN XÃ"));
        QStringList dateLines;
        QStringList timeLines;
        for (const QDateTime& instant : {before, after}) {
            // Text in single quotes is literal to toString. The second format repeats hh:mm
            // because the start and end times are both filled with the current time.
            dateLines.append(instant.toString("'Xã Tân Lập, ngày 'dd' tháng 'MM' năm 'yyyy"));
            timeLines.append(instant.toString("'Từ 'hh:mm' đến 'hh:mm"));
        }
        QVERIFY2(dateLines.contains(lines.value(2)), qPrintable(lines.value(2)));
        QVERIFY2(timeLines.contains(lines.value(3)), qPrintable(lines.value(3)));
        QCOMPARE(lines.value(4), QString("Họ tên: Trần Văn Hùng"));
    }
};

// Runs the slots under a QCoreApplication, without a GUI. The moc include has to follow because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TstDocGenService)
#include "tst_docgen_service.moc"
