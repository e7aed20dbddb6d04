/*
 * Runs the template service against a fresh store for each test, with a real database and a real
 * folder of uploaded files. The tests follow a template from upload through listing, placeholder
 * extraction and filling to deletion, then cover folders, table upgrades, bulk ZIP files and the
 * search for people. Results are checked from outside the service where possible: through the
 * repository, the files on disk, and Python readers for generated DOCX and ZIP data. Asynchronous
 * calls go through test::await, which also lets their exceptions reach the test.
 */
#include "common/bien_ban_support.h"
#include "common/docx_builder.h"
#include "data/bien_ban_dt_config.h"
#include "services/docx/docx_analysis.h"
#include "services/docx/docx_fill.h"

#include <QDir>
#include <QSet>
#include <QTest>

using namespace velmora;
using velmora::test::BienBanStore;

namespace
{

// Both messages are compared word for word below, so a change of wording in the service must be
// repeated here.
const QString notDocx = QStringLiteral("File không phải mẫu .docx hợp lệ.");
const QString notFound = QStringLiteral("Không tìm thấy mẫu.");

// Keeps the order of the results, so a single list comparison covers both the ranking of the
// sources and how many hits each one gave.
QStringList sources(const QList<BienBanSearchResult>& results)
{
    QStringList list;
    for (const BienBanSearchResult& result : results)
        list.append(result.source);
    return list;
}

// The first pair with the key wins. A missing key gives a null string, which compares equal to an
// empty one, so callers should expect a non-empty value.
QString mappedValue(const BienBanSearchResult& result, const QString& key)
{
    for (const auto& [k, v] : result.mapped) {
        if (k == key)
            return v;
    }
    return QString();
}

// Builds the same entry that listAllTemplates() returns for a built-in: the id is the key behind
// "builtin_", so "ma_tuy" becomes "builtin_ma_tuy", and there is no folder.
BienBanTemplateEntry builtin(const QString& key)
{
    return BienBanTemplateEntry{"builtin_" + key, bien_ban_dt::dtTemplateByKey(key).label, true,
                                std::nullopt};
}

// Goes through the service's own listing, so the entry has exactly the form a caller would pass
// back. An unknown id gives a default entry instead of an error.
BienBanTemplateEntry uploadedEntry(BienBanStore& store, const QString& id)
{
    for (const BienBanTemplateEntry& entry : store.service.listAllTemplates()) {
        if (entry.id == id)
            return entry;
    }
    return {};
}

// Every field key of the built-in list, each with a value that shows where it landed.
docx::OrderedValues builtinValues()
{
    // Subheadings carry no value and are skipped. The angle brackets around each key are XML
    // markup characters, so every marker also checks that values are escaped when they are written
    // into the document.
    docx::OrderedValues values;
    for (const DocSection& section : bien_ban_dt::builtinFieldList()) {
        for (const DocField& field : section.fields) {
            if (!field.isSubHeading())
                values.append({field.key, "<" + field.key + ">"});
        }
    }
    return values;
}

} // namespace

class TstBienBanService : public QObject
{
    Q_OBJECT
private slots:
    void withoutUploadsOnlyTheBuiltIns()
    {
        BienBanStore store;
        const QList<BienBanTemplateEntry> entries = store.service.listAllTemplates();
        QCOMPARE(entries.size(), 2);
        // The built-ins come first and in this order. Other tests rely on it: the first uploaded
        // template is found at index 2.
        QCOMPARE(entries.at(0),
                 (BienBanTemplateEntry{"builtin_cam_hoa", "Biên bản cảm hóa giáo dục", true,
                                       std::nullopt}));
        QCOMPARE(entries.at(1),
                 (BienBanTemplateEntry{"builtin_ma_tuy", "Biên bản xét nghiệm ma túy", true,
                                       std::nullopt}));
        QVERIFY(store.service.listFolders().isEmpty());
    }

    // The built-in documents ask only for keys of the built-in field list, so a document
    // generated from that list never shows a raw «Key».
    void builtInTemplatesUseTheBuiltInFieldKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("cam_hoa") << "cam_hoa";
        QTest::newRow("ma_tuy") << "ma_tuy";
    }
    void builtInTemplatesUseTheBuiltInFieldKeys()
    {
        QFETCH(QString, key);
        BienBanStore store;
        const QStringList keys = test::await(store.service.extractPlaceholders(builtin(key)));
        QSet<QString> fieldKeys;
        for (const auto& [k, v] : builtinValues())
            fieldKeys.insert(k);
        // A lower bound is needed because the loop below would pass without checking anything if
        // extraction returned an empty list.
        QVERIFY(keys.size() >= 30);
        for (const QString& placeholder : keys)
            QVERIFY2(fieldKeys.contains(placeholder), qPrintable(placeholder));
        QVERIFY(keys.contains("HoTen") && keys.contains("YKienNguoiDuocCamHoa") &&
                keys.contains("GioKetThuc"));

        // The flow comes from the same template by a second route, and the bound makes sure it
        // holds a whole document and not just a few nodes.
        const QList<docx::DocFlowNode> flow =
            test::await(store.service.extractDocumentFlow(builtin(key)));
        QVERIFY(flow.size() > 20);
    }

    void generatedBuiltInDocumentsCarryTheValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("title");
        QTest::newRow("cam_hoa") << "cam_hoa"
                                 << "Về việc cảm hóa, giáo dục đối tượng";
        QTest::newRow("ma_tuy") << "ma_tuy"
                                << "Xét nghiệm chất ma túy trong cơ thể";
    }
    void generatedBuiltInDocumentsCarryTheValues()
    {
        QFETCH(QString, key);
        QFETCH(QString, title);
        BienBanStore store;
        docx::OrderedValues values = builtinValues();
        // Overrides the "<HoTen>" marker, since the later of two pairs with one key counts. The
        // ampersand and the brackets must come back unchanged from the finished document, which
        // proves they were escaped once and not twice.
        values.append(qMakePair(QString("HoTen"), QString("Nguyễn Văn An & <Bình>")));
        // An empty value is not left as a gap: the sentence checked below shows ten dots in its
        // place, room to fill in the day by hand.
        values.append(qMakePair(QString("Ngay"), QString()));
        const QByteArray bytes = test::await(store.service.generate(builtin(key), values));
        // The text is read by python-docx, not by the project's own DOCX code, so a package that
        // only our reader accepts would not pass. An empty string means that reading failed.
        const QString text = test::docxBodyText(bytes, store.dir.path());
        QVERIFY2(!text.isEmpty(), "python-docx could not read the document");
        QVERIFY(text.contains("CỘNG HÒA XÃ HỘI CHỦ NGHĨA VIỆT NAM"));
        QVERIFY(text.contains("Độc lập - Tự do - Hạnh phúc"));
        QVERIFY(text.contains(title));
        QVERIFY(text.contains("Họ và tên: Nguyễn Văn An & <Bình>; giới tính: <GioiTinh>."));
        QVERIFY(text.contains("Hôm nay, vào hồi <GioLapBienBan> giờ <PhutLapBienBan> phút, ngày "
                              ".......... tháng <Thang> năm <Nam>, tại <DiaDiem>."));
        QVERIFY(text.contains("<YKienNguoiDuocCamHoa>"));
        // These are the characters « and », which enclose a placeholder. One left in the text
        // would mean that a key was not replaced.
        QVERIFY2(!text.contains(QChar(0x00AB)) && !text.contains(QChar(0x00BB)), qPrintable(text));
    }

    void uploadStoresFileNamedByIdOnly_data()
    {
        QTest::addColumn<QString>("label");
        QTest::newRow("plain") << "Biên bản làm việc";
        // This label and the two after it would point outside the folder, or into a subfolder, if
        // any part of them were used as a file name.
        QTest::newRow("parent path") << "../../x";
        QTest::newRow("absolute path") << "/tmp/velmora_escape";
        QTest::newRow("separators") << "a/b\\c.docx";
    }
    void uploadStoresFileNamedByIdOnly()
    {
        QFETCH(QString, label);
        BienBanStore store;
        const BienBanFolder folder = store.service.createFolder("Hồ sơ");
        store.service.addCustomTemplate(label, test::minimalDocx({"Họ tên: «HoTen»"}), folder.id);

        const QList<BienBanCustomTemplate> stored = store.repository.listTemplates();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.at(0).label, label);
        // The name on disk is made from the generated id alone, while the label is kept unchanged
        // in the database, slashes included.
        QCOMPARE(stored.at(0).fileName, stored.at(0).id + ".docx");
        QCOMPARE(stored.at(0).folderId, std::optional<QString>(folder.id));
        QCOMPARE(QDir(store.path("bien_ban_mau")).entryList(QDir::Files),
                 QStringList{stored.at(0).id + ".docx"});
        // Nothing landed beside the data folder's own files.
        QCOMPARE(QDir(store.dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(),
                 QDir(store.dir.path()).entryList({"velmora.db*", "bien_ban_mau"}).size());
        QVERIFY(!QFile::exists(QDir(store.dir.path()).filePath("../../x")));
        QVERIFY(!QFile::exists("/tmp/velmora_escape"));

        const QList<BienBanTemplateEntry> entries = store.service.listAllTemplates();
        QCOMPARE(entries.size(), 3);
        // Uploads follow the two built-ins, so the only one is at index 2. The entry is then used
        // to read the stored file back and find its placeholder.
        QCOMPARE(entries.at(2), (BienBanTemplateEntry{stored.at(0).id, label, false, folder.id}));
        QCOMPARE(test::await(store.service.extractPlaceholders(entries.at(2))),
                 QStringList{"HoTen"});
    }

    void uploadRefusesWhatIsNotADocx_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message"); // empty: the ZIP reader's own error
        QTest::newRow("plain text") << QByteArray("Họ tên: «HoTen»") << QString();
        QTest::newRow("empty") << QByteArray() << QString();
        ZipArchive noDocument;
        noDocument.set("word/styles.xml", "<w:styles/>");
        noDocument.set("document.xml", "<w:document/>");
        QTest::newRow("zip without word/document.xml") << noDocument.write() << notDocx;
        // Part names are compared with regard to case, so word/Document.xml does not stand in for
        // word/document.xml.
        ZipArchive wrongCase;
        wrongCase.set("word/Document.xml", "<w:document/>");
        QTest::newRow("name differs in case") << wrongCase.write() << notDocx;
        // Packages that are DOCX files but could never be filled: refused with the reason.
        QTest::newRow("document that is not well-formed")
            << test::DocxBuilder().rawDocument("<w:document><w:body><w:p>«HoTen»").build()
            << QStringLiteral(
                   "Mẫu DOCX không hợp lệ: phần word/document.xml không phải XML hợp lệ");
    }
    void uploadRefusesWhatIsNotADocx()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        BienBanStore store;
        // The exception type depends on how far the bytes get. Data that is no ZIP at all ends in
        // ZipError, a ZIP without the main part in BienBanFormatError, and a broken main part in
        // DocxError. The last is compared by its beginning only, as the parser's details may
        // follow.
        try {
            store.service.addCustomTemplate("Mẫu", bytes);
            QFAIL("upload accepted");
        } catch (const BienBanFormatError& error) {
            QCOMPARE(error.message(), message);
        } catch (const docx::DocxError& error) {
            QVERIFY2(!message.isEmpty() && error.message().startsWith(message),
                     qPrintable(error.message()));
        } catch (const ZipError&) {
            QVERIFY(message.isEmpty());
        }
        // A refused upload must leave neither a row nor a file behind; either one alone would make
        // the table and the folder disagree.
        QVERIFY(store.repository.listTemplates().isEmpty());
        QVERIFY(QDir(store.path("bien_ban_mau")).entryList(QDir::Files).isEmpty());
    }

    void deleteRemovesRowThenFile()
    {
        BienBanStore store;
        store.service.addCustomTemplate("A", test::minimalDocx({"«HoTen»"}));
        const BienBanCustomTemplate stored = store.repository.listTemplates().at(0);
        const QString file = store.path("bien_ban_mau/" + stored.fileName);
        // Confirms that the path is right before the deletion. Otherwise a wrong path would make
        // the final check pass without proving anything.
        QVERIFY(QFile::exists(file));
        store.service.deleteCustomTemplate(stored.id);
        QVERIFY(store.repository.listTemplates().isEmpty());
        QVERIFY(!QFile::exists(file));
    }

    void unknownTemplatesAreRefused_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("unknown id") << "00000000-0000-4000-8000-000000000000";
        // This id exists in the listing but has no row in the table, so it is refused with the
        // same message as an unknown one.
        QTest::newRow("built-in") << "builtin_cam_hoa";
    }
    void unknownTemplatesAreRefused()
    {
        QFETCH(QString, id);
        BienBanStore store;
        try {
            store.service.deleteCustomTemplate(id);
            QFAIL("deleted");
        } catch (const BienBanStateError& error) {
            QCOMPARE(error.message(), notFound);
        }
        try {
            // The false flag marks the entry as an upload, and that decides where the template is
            // looked up, not the prefix of the id. Even "builtin_cam_hoa" is therefore reported as
            // not found here.
            test::await(store.service.generate(BienBanTemplateEntry{id, "x", false, {}}, {}));
            QFAIL("generated");
        } catch (const BienBanStateError& error) {
            QCOMPARE(error.message(), notFound);
        }
        // The opposite case: the flag says built-in but the key is unknown. loadBytes() throws
        // directly, so no await is needed.
        QVERIFY_THROWS_EXCEPTION(BienBanStateError,
                                 store.service.loadBytes({"builtin_khong_co", "x", true, {}}));
    }

    void missingStoredFileIsAnIoError()
    {
        BienBanStore store;
        store.service.addCustomTemplate("A", test::minimalDocx({"«HoTen»"}));
        const BienBanCustomTemplate stored = store.repository.listTemplates().at(0);
        // Removes only the file and keeps the row, so the template is still listed. Generating
        // must then report an IoError, which differs from the BienBanStateError for a template
        // that has no row.
        QVERIFY(QFile::remove(store.path("bien_ban_mau/" + stored.fileName)));
        QVERIFY_THROWS_EXCEPTION(
            IoError, test::await(store.service.generate(uploadedEntry(store, stored.id), {})));
    }

    void foldersMoveAndDelete()
    {
        BienBanStore store;
        const BienBanFolder top = store.service.createFolder("b hồ sơ");
        const BienBanFolder child = store.service.createFolder("Con", top.id);
        const BienBanFolder grandChild = store.service.createFolder("cháu", child.id);
        store.service.createFolder("A đầu");
        QStringList names;
        for (const BienBanFolder& folder : store.service.listFolders())
            names.append(folder.name);
        // Folders are listed by name without regard to case and not as a tree: "cháu" comes before
        // "Con" because h sorts before o. Plain byte order would put "Con" ahead of "b hồ sơ".
        QCOMPARE(names, QStringList({"A đầu", "b hồ sơ", "cháu", "Con"}));

        store.service.addCustomTemplate("Một", test::minimalDocx({"«HoTen»"}), top.id);
        store.service.addCustomTemplate("Hai", test::minimalDocx({"«HoTen»"}), top.id);
        store.service.addCustomTemplate("Ba", test::minimalDocx({"«HoTen»"}), child.id);
        store.service.renameFolder(child.id, "Con đã đổi");

        QString moved;
        for (const BienBanCustomTemplate& templ : store.repository.listTemplates()) {
            if (templ.label == "Ba")
                moved = templ.id;
        }
        // Moves the template out of every folder first and then into the innermost one, so both a
        // null target and a real one are accepted.
        store.service.moveCustomTemplate(moved, std::nullopt);
        store.service.moveCustomTemplate(moved, grandChild.id);

        // Deleting a folder does not delete what it holds. Its direct subfolder and its two
        // templates move to the top level, while anything deeper stays where it is: "cháu" remains
        // under the renamed folder and "Ba" remains in "cháu".
        store.service.deleteFolder(top.id);
        QHash<QString, std::optional<QString>> parents;
        for (const BienBanFolder& folder : store.service.listFolders())
            parents.insert(folder.name, folder.parentId);
        QVERIFY(!parents.contains("b hồ sơ"));
        QCOMPARE(parents.value("Con đã đổi"), std::nullopt);
        QCOMPARE(parents.value("cháu"), std::optional<QString>(child.id));

        QHash<QString, std::optional<QString>> homes;
        for (const BienBanCustomTemplate& templ : store.repository.listTemplates())
            homes.insert(templ.label, templ.folderId);
        QCOMPARE(homes.value("Một"), std::nullopt);
        QCOMPARE(homes.value("Hai"), std::nullopt);
        QCOMPARE(homes.value("Ba"), std::optional<QString>(grandChild.id));
    }

    void olderTablesGainTheirNewColumns()
    {
        BienBanStore store;
        SqliteConnection& db = store.database.database();
        // The tables are created by hand before the repository is first used. These statements
        // have no IF NOT EXISTS, so they would fail if opening the store had already created the
        // tables.
        db.exec("CREATE TABLE bien_ban_templates (id TEXT PRIMARY KEY, label TEXT NOT NULL, "
                "file_name TEXT NOT NULL, created_at TEXT NOT NULL)");
        db.exec("CREATE TABLE bien_ban_folders (id TEXT PRIMARY KEY, name TEXT NOT NULL, "
                "created_at TEXT NOT NULL)");
        db.exec("INSERT INTO bien_ban_templates VALUES ('t1', 'Cũ', 't1.docx', "
                "'2024-01-01T00:00:00.000Z')");

        // This first call to the repository upgrades the old tables. The row written before must
        // survive it, with no folder assigned.
        const QList<BienBanCustomTemplate> templates = store.repository.listTemplates();
        QCOMPARE(templates.size(), 1);
        QCOMPARE(templates.at(0).label, QString("Cũ"));
        QCOMPARE(templates.at(0).folderId, std::nullopt);
        const auto columns = [&db](const QString& table) {
            SqliteStatement info = db.prepare("SELECT name FROM pragma_table_info(?)");
            info.bind(1, table);
            QStringList names;
            while (info.step())
                names.append(info.columnText(0));
            return names;
        };
        // Added columns come after the existing ones, so the old columns keep their positions. The
        // folder table is upgraded too, although only templates were asked for.
        QCOMPARE(
            columns("bien_ban_templates"),
            QStringList({"id", "label", "file_name", "created_at", "folder_id", "content_hash"}));
        QCOMPARE(columns("bien_ban_folders"),
                 QStringList({"id", "name", "created_at", "parent_id"}));
    }

    void bulkNamesAreUnique_data()
    {
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("three alike")
            << QStringList{"Biên bản", "Biên bản", "Biên bản"}
            << QStringList{"Biên_bản.docx", "Biên_bản_2.docx", "Biên_bản_3.docx"};
        // The second "a" cannot become a_2.docx because the label "a_2" already took that name, so
        // the number goes on to 3.
        QTest::newRow("a label that looks numbered")
            << QStringList{"a", "a_2", "a"} << QStringList{"a.docx", "a_2.docx", "a_3.docx"};
        // The dots and slashes in front are dropped and the inner slash becomes an underscore.
        // Blanks and asterisks leave nothing usable, so both labels fall back to ban_ghi, and the
        // second of them is numbered.
        QTest::newRow("path tricks and blanks")
            << QStringList{"../../etc/passwd", "   ", "***"}
            << QStringList{"etc_passwd.docx", "ban_ghi.docx", "ban_ghi_2.docx"};
    }
    void bulkNamesAreUnique()
    {
        QFETCH(QStringList, labels);
        QFETCH(QStringList, names);
        QTemporaryDir scratch;
        // All entries share the same bytes, since only their names matter here.
        const QByteArray docx = test::minimalDocx({"Họ tên: «HoTen»"});
        QList<QPair<QString, QByteArray>> templates;
        for (const QString& label : labels)
            templates.append({label, docx});
        const QByteArray zip =
            NativeBienBanBackend::buildBulkZip(templates, {{"HoTen", "Trần Thị Mai"}}, {});
        QCOMPARE(test::zipNamesByPython(zip, scratch.path()), names);
    }

    void bulkZipOfStoredTemplates()
    {
        BienBanStore store;
        for (int i = 0; i < 3; ++i)
            store.service.addCustomTemplate(
                "Biên bản", test::minimalDocx({"Số " + QString::number(i) + ": «HoTen»"}));
        QList<BienBanTemplateEntry> entries = store.service.listAllTemplates();
        QCOMPARE(entries.size(), 5);
        const QByteArray zip = test::await(store.service.generateBulkZip(
            entries, {{"HoTen", "Lê Thị Hồng"}, {"DiaDiem", "Trụ sở"}}));
        // Names follow the order of the entries, with spaces turned into underscores and accents
        // kept. Python reads the ZIP, so this also shows that the names are stored in an encoding
        // that other programs understand.
        QCOMPARE(test::zipNamesByPython(zip, store.dir.path()),
                 QStringList({"Biên_bản_cảm_hóa_giáo_dục.docx", "Biên_bản_xét_nghiệm_ma_túy.docx",
                              "Biên_bản.docx", "Biên_bản_2.docx", "Biên_bản_3.docx"}));
        const QHash<QString, QString> texts = test::zipDocxTextsByPython(zip, store.dir.path());
        QCOMPARE(texts.size(), 5);
        // The same values go into every document, built-in or uploaded. "DiaDiem" has no
        // placeholder in the uploaded ones, and such an extra key does no harm.
        for (auto it = texts.begin(); it != texts.end(); ++it)
            QVERIFY2(it.value().contains("Lê Thị Hồng"), qPrintable(it.key()));
        QVERIFY(texts.value("Biên_bản_cảm_hóa_giáo_dục.docx").contains("tại Trụ sở."));

        // One entry that cannot be read ends the whole operation.
        entries.append(BienBanTemplateEntry{"khong-co", "x", false, {}});
        QVERIFY_THROWS_EXCEPTION(BienBanStateError,
                                 test::await(store.service.generateBulkZip(entries, {})));
    }

    void searchQuotasAndOrder()
    {
        BienBanStore store;
        LocalDatabase& db = store.database;
        // Each source gets more matching rows than it may return, except permanent residence with
        // its four. From 7, 4, 3 and 4 rows the search keeps 5, 4, 1 and 2: five subjects, five
        // residents from both tables together and two tenants, 12 in all.
        for (int i = 0; i < 7; ++i)
            db.insertRow("doi_tuong", {{"Họ và tên", QString("Đỗ Văn An %1").arg(i)},
                                       {"ĐDCN", QString("07909000000%1").arg(i)}});
        for (int i = 0; i < 4; ++i)
            db.insertRow("nk_thuong_tru", {{"Họ Tên", QString("Lý Thị An %1").arg(i)}});
        for (int i = 0; i < 3; ++i)
            db.insertRow("nk_tam_tru", {{"Họ tên", QString("Hồ An %1").arg(i)},
                                        {"Số đinh danh cá nhân", "0790"}});
        // The slug links tenants to their house, and the house's name then becomes part of the
        // source text. The house's name also contains "An", but a house is not a result of its
        // own.
        const QString slug = "nha-an-1a2b3c4d";
        db.insertRow("nt_houses", {{"slug", slug}, {"name", "Nhà trọ Bình An"}});
        for (int i = 0; i < 4; ++i)
            db.insertRow("nt_tenants", {{"house_slug", slug},
                                        {"full_name", QString("Mai An %1").arg(i)},
                                        {"phone", "0909"}});

        // The spaces around the query are ignored, and so is case, since "an" must find "An".
        const QList<BienBanSearchResult> results = store.service.search("  an ");
        QCOMPARE(results.size(), 12);
        QStringList expected;
        expected << QStringList(5, "Đối tượng") << QStringList(4, "Nhân khẩu – Thường trú")
                 << "Nhân khẩu – Tạm trú" << QStringList(2, "Nhà trọ – Nhà trọ Bình An");
        QCOMPARE(sources(results), expected);
        // Rows of one source come in the order they were inserted, so number 0 is first. The label
        // is the name followed by the identity number in brackets, and the same number is mapped
        // to the field key "CCCD".
        QCOMPARE(results.at(0).label, QString("Đỗ Văn An 0 (079090000000)"));
        QCOMPARE(mappedValue(results.at(0), "CCCD"), QString("079090000000"));
        QCOMPARE(results.at(5).label, QString("Lý Thị An 0"));
        // The temporary-residence table names its columns "Họ tên" and "Số đinh danh cá nhân".
        QCOMPARE(results.at(9).label, QString("Hồ An 0 (0790)"));
        // A tenant inserted without an identity number shows the phone number in the brackets
        // instead.
        QCOMPARE(results.at(10).label, QString("Mai An 0 (0909)"));
        QCOMPARE(mappedValue(results.at(10), "SoDT"), QString("0909"));
    }

    void searchMatching_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("found");
        // After trimming, one letter is left. The name below does contain an N, so finding nothing
        // shows that queries this short are not run at all.
        QTest::newRow("one letter") << " N " << 0;
        QTest::newRow("no accent folding") << "nguyen" << 0;
        // Needs case folding beyond ASCII, because "Ễ" must match "ễ". SQLite's built-in LIKE
        // folds only the ASCII letters by default.
        QTest::newRow("capitals ignored") << "NGUYỄN" << 1;
        QTest::newRow("any column") << "quận 7" << 1;
        QTest::newRow("bookkeeping columns too") << "@created" << 1;
        QTest::newRow("soft-deleted left out") << "Xoá Bỏ" << 0;
    }
    void searchMatching()
    {
        QFETCH(QString, query);
        QFETCH(int, found);
        // The data row holds a marker because the real query depends on the current date. In UTC
        // it becomes something like "2031-04-" and matches the creation time that the database
        // sets itself.
        if (query == "@created") // the year and month of created_at
            query = QDateTime::currentDateTimeUtc().toString("yyyy-MM-");
        BienBanStore store;
        store.database.insertRow("doi_tuong",
                                 {{"Họ và tên", "Nguyễn Văn Nam"}, {"Nơi ở hiện nay", "Quận 7"}});
        // The deleted row would match its query by name, so zero hits can only come from the soft
        // deletion.
        const QString gone = store.database.insertRow("doi_tuong", {{"Họ và tên", "Xoá Bỏ"}});
        store.database.softDeleteRow("doi_tuong", gone);
        QCOMPARE(store.service.search(query).size(), found);
    }

    void searchLabelsForMissingNames()
    {
        BienBanStore store;
        LocalDatabase& db = store.database;
        // The name is empty, so the row is found through its "Khu phố" column. The label then
        // shows a fixed text for the missing name, and the number is trimmed from " 079 " to
        // "079".
        db.insertRow(
            "nk_thuong_tru",
            {{"Họ Tên", ""}, {"Số Căn Cước/Số ĐDCN", " 079 "}, {"Khu phố", "Khu phố Hoà"}});
        db.insertRow("nk_khai_bao", {{"Họ Tên", "Vũ Hoà"}});
        // A house name of blanks counts as missing, and the source falls back to the slug.
        db.insertRow("nt_houses", {{"slug", "tro-hoa-0a0b0c0d"}, {"name", "  "}});
        db.insertRow("nt_tenants",
                     {{"house_slug", "tro-hoa-0a0b0c0d"}, {"full_name", " Đinh Hoà "}});
        // No house has this slug. The tenant must still be found, with a source that names no
        // house, so a missing house may not drop the row from the search.
        db.insertRow("nt_tenants", {{"house_slug", "khong-co"}, {"full_name", "Hoà Bình"}});
        const QList<BienBanSearchResult> results = store.service.search("hoà");
        QCOMPARE(results.size(), 4);
        QCOMPARE(results.at(0).source, QString("Nhân khẩu – Thường trú"));
        QCOMPARE(results.at(0).label, QString("(Chưa có tên) (079)"));
        QCOMPARE(results.at(1).source, QString("Nhân khẩu – Khai báo nơi ở"));
        QCOMPARE(results.at(2).source, QString("Nhà trọ – tro-hoa-0a0b0c0d"));
        QCOMPARE(results.at(2).label, QString("Đinh Hoà"));
        QCOMPARE(results.at(3).source, QString("Nhà trọ"));
    }
};

QTEST_GUILESS_MAIN(TstBienBanService)
#include "tst_bien_ban_service.moc"
