// What the template library screen shows and does, on a real record file and the real
// template library in a temporary folder.
#include "common/bien_ban_support.h"
#include "common/fake_platform.h"
#include "viewmodels/docs/bien_ban_library_view_model.h"
#include "viewmodels/notice_service.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

using namespace velmora;

namespace
{

// Drives the template library's view-model without any drawn screen, checking both what it would
// show and what ends up in the store. Tests arrange folders and uploads directly through
// store.service, then call vm.reload() so that the view-model picks them up. Actions that need an
// answer run in two steps: the first call fills vm.dialog(), and submitName, confirm,
// chooseMoveTarget or cancelDialog settles it. An accepted upload finishes later, so those tests
// wait for uploadFinished. Notices go through one shared NoticeService, which is why it is hidden
// before each test.
struct Library {
    test::BienBanStore store;
    test::FakeFileChooser chooser;
    // Holds on to the service and the chooser, so it stays declared after both: members are built
    // in this order and destroyed in reverse.
    BienBanLibraryViewModel vm{store.service, chooser};

    QString folder(const QString& name, const QString& parent = {})
    {
        // An empty parent becomes nullopt, which creates a top-level folder. The explicit optional
        // gives both branches of the conditional a common type.
        return store.service
            .createFolder(name, parent.isEmpty() ? std::nullopt : std::optional<QString>(parent))
            .id;
    }
    // Uploads a small valid template straight through the library; returns its id.
    QString upload(const QString& label, const QString& folderId = {})
    {
        // The folder id is passed on unchecked, so a test can hang an upload on a folder that does
        // not exist. The new id is then looked up by label, so labels within one test have to
        // differ.
        store.service.addCustomTemplate(label, test::minimalDocx({"«HoTen»"}),
                                        folderId.isEmpty() ? std::nullopt
                                                           : std::optional<QString>(folderId));
        return idOf(label);
    }
    // Returns the first entry with this label, built-ins included, or an empty string when there
    // is none.
    QString idOf(const QString& label)
    {
        for (const BienBanTemplateEntry& entry : store.service.listAllTemplates()) {
            if (entry.label == label)
                return entry.id;
        }
        return QString();
    }
    // Where an upload hangs: its folder id, or "root".
    QString placeOf(const QString& id)
    {
        for (const BienBanTemplateEntry& entry : store.service.listAllTemplates()) {
            // An entry without a folder gives "root", while an id that is no longer listed falls
            // through to "missing", so a moved upload and a lost one cannot be confused.
            if (entry.id == id)
                return entry.folderId.value_or("root");
        }
        return "missing";
    }
    // The store lists the two built-in templates along with the uploads, so they are taken off:
    // three entries mean one upload.
    int uploadCount() { return int(store.service.listAllTemplates().size()) - 2; }
    QStringList storedFiles() const
    {
        // Names the files on disk rather than the recorded entries, so a file left behind by a
        // refused upload would show up here.
        return QDir(store.path("bien_ban_mau")).entryList(QDir::Files);
    }
};

// The drawn list in short: one line per item.
QStringList shape(const BienBanLibraryViewModel& vm)
{
    // Headings start with "# ", folders with "+ " when closed and "- " when open, and a row of
    // templates is put in brackets. Leading dots stand for the indent, so a nesting mistake shows
    // up as a plain text difference.
    QStringList lines;
    for (const QVariant& item : vm.rows()) {
        const QVariantMap row = item.toMap();
        const QString kind = row.value("kind").toString();
        if (kind == u"heading") {
            lines << "# " + row.value("text").toString();
        } else if (kind == u"folder") {
            // Repeats the dot once per unit of indent: an indent of 8 on a closed folder titled
            // "AN NINH (1)" gives "........+ AN NINH (1)".
            lines << QString(row.value("indent").toInt(), u'.') +
                         (row.value("collapsed").toBool() ? "+ " : "- ") +
                         row.value("title").toString();
        } else if (kind == u"empty") {
            // The line an open folder shows in place of templates when it has nothing to list.
            lines << QString(row.value("indent").toInt(), u'.') + row.value("text").toString();
        } else {
            QStringList labels;
            for (const QVariant& templ : row.value("templates").toList()) {
                const QVariantMap t = templ.toMap();
                // The subtitle is added only when there is one: an upload reads "Mẫu gốc 1 /Mẫu
                // riêng", a built-in just its label.
                labels << t.value("label").toString() +
                              (t.value("subtitle").toString().isEmpty()
                                   ? QString()
                                   : " /" + t.value("subtitle").toString());
            }
            lines << QString(row.value("indent").toInt(), u'.') + "[" + labels.join(" | ") + "]";
        }
    }
    return lines;
}

QString folderIdNamed(const BienBanLibraryViewModel& vm, const QString& name)
{
    // Searches the entries of the move sheet, so a hit also proves that the view-model has taken
    // in the folder, not just the store. The first match wins and an unknown name gives an empty
    // id.
    for (const QVariant& entry : vm.moveEntries()) {
        if (entry.toMap().value("name").toString() == name)
            return entry.toMap().value("id").toString();
    }
    return QString();
}

QString noticeShown()
{
    // The text counts only while the notice is shown, so whatever a hidden notice still holds
    // reads as no notice at all.
    return NoticeService::instance().isShown() ? NoticeService::instance().text() : QString();
}

// The row of built-ins as shape() writes it, in drawn order and without subtitles.
const QString builtins = "[Biên bản cảm hóa giáo dục | Biên bản xét nghiệm ma túy]";

} // namespace

// Each test builds its own Library, so no folders, uploads or open dialogs carry over from one
// test or data row to the next.
class TstBienBanLibrary : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and every data row. The notice service outlives
    // the tests, so without it a notice from an earlier row would still be seen by noticeShown().
    void init() { NoticeService::instance().hide(); }

    void treeOfBuiltinsFoldersAndUploads()
    {
        Library library;
        const QString a = library.folder("an ninh");
        const QString b = library.folder("Báo cáo");
        // Nested in "an ninh" to show that counts and visibility are worked out per folder.
        const QString sub = library.folder("Con", a);
        library.upload("Mẫu gốc 1");
        library.upload("Trong A", a);
        library.upload("Trong Con", sub);
        library.upload("Mẫu gốc 2");
        library.upload("Lạc", "khong-co-thu-muc"); // its folder does not exist: shown nowhere
        library.vm.reload();

        // On the first load every folder is closed. The count covers direct uploads only: "AN
        // NINH" shows 1 although its sub-folder holds another. Uploads outside folders come newest
        // first, so "Mẫu gốc 2" stands before "Mẫu gốc 1".
        QCOMPARE(shape(library.vm), QStringList({"# MẪU CÓ SẴN", builtins, "........+ AN NINH (1)",
                                                 "........+ BÁO CÁO (0)", "# CHƯA PHÂN LOẠI",
                                                 "[Mẫu gốc 2 /Mẫu riêng | Mẫu gốc 1 /Mẫu riêng]"}));

        library.vm.toggleFolder(a);
        library.vm.toggleFolder(sub); // opened although its parent was closed when drawn
        library.vm.toggleFolder(b);
        // An open folder lists its own templates first and its sub-folders after them. "Báo cáo"
        // is open but empty, so it gets the explanatory line instead of a template row.
        QCOMPARE(shape(library.vm),
                 QStringList({"# MẪU CÓ SẴN", builtins, "........- AN NINH (1)",
                              "[Trong A /Mẫu riêng]", "........................- CON (1)",
                              "................[Trong Con /Mẫu riêng]", "........- BÁO CÁO (0)",
                              "Chưa có mẫu nào trong thư mục này.", "# CHƯA PHÂN LOẠI",
                              "[Mẫu gốc 2 /Mẫu riêng | Mẫu gốc 1 /Mẫu riêng]"}));

        library.vm.toggleFolder(a); // closing a folder hides its sub-folders too
        // Skips the heading and the built-in row. "BÁO CÁO" directly after the closed "AN NINH"
        // proves that "CON" is no longer drawn, even though it was left open itself.
        QCOMPARE(shape(library.vm).mid(2, 2),
                 QStringList({"........+ AN NINH (1)", "........- BÁO CÁO (0)"}));
    }

    void foldersStartCollapsedAndNewOnesOpen()
    {
        Library library;
        const QString old1 = library.folder("Cũ 1");
        const QString old2 = library.folder("Cũ 2");
        library.vm.reload();
        // Folders that exist at the first load all go into the collapsed set.
        QCOMPARE(library.vm.collapsedFolders(), QSet<QString>({old1, old2}));

        library.vm.newFolder();
        QCOMPARE(library.vm.dialog().value("kind").toString(), QString("name"));
        // The padding has to be gone by the time the folder is stored, since the lookup below asks
        // for the exact name "Mới".
        library.vm.submitName("  Mới  ");
        const QString made = folderIdNamed(library.vm, "Mới");
        QVERIFY(!made.isEmpty());
        // The new folder is missing from the set, which means it is open, and adding it did not
        // disturb the two older ones.
        QCOMPARE(library.vm.collapsedFolders(), QSet<QString>({old1, old2}));

        // Uses the same name dialog as a new top-level folder, with the chosen folder as the
        // parent.
        library.vm.folderAction(made, "subfolder");
        library.vm.submitName("Con của mới");
        const QString child = folderIdNamed(library.vm, "Con của mới");
        QVERIFY(!child.isEmpty());
        QVERIFY(!library.vm.collapsedFolders().contains(child));
        // The line can only be drawn if the parent is open too, and its "- " shows that the child
        // itself starts open.
        QVERIFY(shape(library.vm).contains("........................- CON CỦA MỚI (0)"));

        // A reload keeps what the officer opened and closed.
        library.vm.toggleFolder(old1);
        // Only folders the view-model has not seen before get a starting state. Here old1 was
        // opened by hand and must not be closed again.
        library.vm.reload();
        QCOMPARE(library.vm.collapsedFolders(), QSet<QString>({old2}));
    }

    void selectionDroppedOnReload_data()
    {
        // Two flags cover the four combinations: what is selected, and whether it is deleted
        // through the screen's own question or behind its back in the store.
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("throughDialog");
        QTest::newRow("template deleted in the screen") << false << true;
        QTest::newRow("template deleted elsewhere") << false << false;
        QTest::newRow("folder deleted in the screen") << true << true;
        QTest::newRow("folder deleted elsewhere") << true << false;
    }
    void selectionDroppedOnReload()
    {
        QFETCH(bool, folder);
        QFETCH(bool, throughDialog);
        Library library;
        const QString folderId = library.folder("Hàng loạt");
        const QString templateId = library.upload("Mẫu X", folderId);
        library.vm.reload();
        if (folder)
            library.vm.folderAction(folderId, "bulk");
        else
            library.vm.selectTemplate(templateId);
        QVERIFY(library.vm.isPaneOpen());
        // Attached after the selection is made, so that only the signal for dropping it is
        // counted.
        QSignalSpy selection(&library.vm, &BienBanLibraryViewModel::selectionChanged);

        if (throughDialog) {
            if (folder)
                library.vm.folderAction(folderId, "delete");
            else
                library.vm.deleteTemplate(templateId);
            // The delete calls above only raise the question; nothing is removed until this
            // answer.
            library.vm.confirm();
        } else {
            if (folder)
                library.store.service.deleteFolder(folderId);
            else
                library.store.service.deleteCustomTemplate(templateId);
            // The view-model is not told about a deletion made in the store, so it finds out here
            // that its selection is gone.
            library.vm.reload();
        }
        QVERIFY(!library.vm.isPaneOpen());
        QCOMPARE(library.vm.paneKey(), QString());
        QCOMPARE(library.vm.selectedTemplateId(), QString());
        QCOMPARE(library.vm.selectedFolderId(), QString());
        // Exactly one signal, so a pane bound to it is torn down once, even where the deletion and
        // the reload both touch the selection.
        QCOMPARE(selection.size(), 1);
        QCOMPARE(noticeShown(), QString());
    }

    void selectionKeepsOneAndKeysThePane()
    {
        Library library;
        const QString folderId = library.folder("Hồ sơ tháng 5");
        const QString sub = library.folder("Con", folderId);
        const QString first = library.upload("Một", folderId);
        library.upload("Ở con", sub);
        const QString second = library.upload("Hai", folderId);
        library.vm.reload();

        library.vm.selectTemplate("builtin_cam_hoa");
        // The key joins the kind of selection and the id, so a template and a folder cannot share
        // a pane state even if their ids were equal.
        QCOMPARE(library.vm.paneKey(), QString("template-builtin_cam_hoa"));
        QCOMPARE(library.vm.paneTitle(), QString("Biên bản cảm hóa giáo dục"));
        QCOMPARE(library.vm.paneTemplateIds(), QStringList({"builtin_cam_hoa"}));

        library.vm.folderAction(folderId, "bulk");
        // Template and folder selections exclude each other: choosing the folder clears the
        // template, and the reverse is checked further down.
        QCOMPARE(library.vm.selectedTemplateId(), QString());
        QCOMPARE(library.vm.paneKey(), "folder-" + folderId);
        QCOMPARE(library.vm.paneTitle(), QString("Hồ sơ tháng 5"));
        // The folder's own uploads, in list order (newest first); a sub-folder's are not.
        QCOMPARE(library.vm.paneTemplateIds(), QStringList({second, first}));

        library.vm.selectTemplate(first);
        QCOMPARE(library.vm.selectedFolderId(), QString());
        QCOMPARE(library.vm.paneKey(), "template-" + first);
        // An unknown id is ignored rather than treated as a deselection, so the pane stays on the
        // template chosen before.
        library.vm.selectTemplate("khong-co");
        QCOMPARE(library.vm.paneKey(), "template-" + first);

        library.vm.closePane();
        QVERIFY(!library.vm.isPaneOpen());
    }

    void bulkNeedsUploadsDirectlyInTheFolder_data()
    {
        QTest::addColumn<bool>("direct");
        QTest::addColumn<bool>("inSubFolder");
        QTest::addColumn<bool>("selected");
        // The sub-folder's upload must not make its parent eligible, because a bulk run takes
        // direct uploads only.
        QTest::newRow("all templates in a sub-folder") << false << true << false;
        QTest::newRow("empty folder") << false << false << false;
        QTest::newRow("one direct upload") << true << true << true;
    }
    void bulkNeedsUploadsDirectlyInTheFolder()
    {
        QFETCH(bool, direct);
        QFETCH(bool, inSubFolder);
        QFETCH(bool, selected);
        Library library;
        const QString folderId = library.folder("Cha");
        const QString sub = library.folder("Con", folderId);
        if (direct)
            library.upload("Trực tiếp", folderId);
        if (inSubFolder)
            library.upload("Trong con", sub);
        library.vm.reload();
        // Something is selected beforehand so that a refusal can be seen to leave it alone. With
        // an empty selection, a refusal that wrongly cleared it would go unnoticed.
        library.vm.selectTemplate("builtin_ma_tuy");

        library.vm.folderAction(folderId, "bulk");
        QCOMPARE(library.vm.selectedFolderId(), selected ? folderId : QString());
        // Accepted, the folder replaces the built-in; refused, the built-in stays selected and the
        // notice gives the reason.
        QCOMPARE(library.vm.selectedTemplateId(), selected ? QString() : QString("builtin_ma_tuy"));
        QCOMPARE(noticeShown(), selected ? QString() : QString("Thư mục chưa có mẫu nào để tạo."));
        // Pins the duration as a constant; no time is actually waited for.
        QCOMPARE(BienBanLibraryViewModel::bulkRefusedNoticeMs, 4000);
    }

    void moveSheetIsTheTreeDepthFirst()
    {
        Library library;
        // Created before "A" on purpose: the expected list has "A" first, so the sheet follows the
        // sorted order and not the order of creation.
        const QString b = library.folder("b");
        const QString a = library.folder("A");
        const QString c = library.folder("c", b);
        library.folder("d", c);
        library.folder("z", a);
        library.folder("Ă", b); // a second child, placed wherever the store sorts it
        const QString templateId = library.upload("Mẫu chuyển");
        library.vm.reload();

        library.vm.moveTemplate(templateId);
        const QVariantMap dialog = library.vm.dialog();
        QCOMPARE(dialog.value("kind").toString(), QString("move"));
        QCOMPARE(dialog.value("title").toString(), QString("Chuyển vào thư mục"));
        QStringList drawn;
        for (const QVariant& entry : dialog.value("entries").toList()) {
            // The indent starts at 16 and grows by 20 per level: "b" is at 16, its child "c" at 36
            // and the grandchild "d" at 56.
            const QVariantMap e = entry.toMap();
            drawn << QString::number(e.value("indent").toInt()) + " " + e.value("name").toString();
        }
        // Children follow their parent in the order the store lists folders.
        QStringList expected{"16 Chưa phân loại", "16 A", "36 z", "16 b"};
        // The order of "c" and "Ă" is read from the store instead of being written down, so the
        // test does not depend on how accented letters sort.
        for (const BienBanFolder& child : library.store.service.listFolders()) {
            if (child.parentId == b) {
                expected << "36 " + child.name;
                // "d" comes straight after its parent "c", before any remaining sibling; this is
                // what makes the order depth first.
                if (child.id == c)
                    expected << "56 d";
            }
        }
        QCOMPARE(drawn, expected);

        const QString d = folderIdNamed(library.vm, "d");
        // Choosing a target is the answer itself: it moves the template and closes the sheet with
        // no further confirmation.
        library.vm.chooseMoveTarget(d);
        QCOMPARE(library.placeOf(templateId), d);
        QCOMPARE(library.vm.dialog().value("kind").toString(), QString());

        library.vm.moveTemplate(templateId);
        library.vm.chooseMoveTarget("khong-co-thu-muc"); // never offered: nothing moves
        QCOMPARE(library.placeOf(templateId), d);

        library.vm.moveTemplate(templateId);
        // The empty id stands for the place outside all folders, so it is a valid target and not a
        // cancel.
        library.vm.chooseMoveTarget(QString());
        QCOMPARE(library.placeOf(templateId), QString("root"));

        library.vm.moveTemplate(templateId);
        library.vm.cancelDialog();
        library.vm.chooseMoveTarget(a); // after a dismissed sheet nothing is pending
        QCOMPARE(library.placeOf(templateId), QString("root"));
    }

    void questionsAndTheirTexts()
    {
        Library library;
        const QString folderId = library.folder("Tổ 3");
        const QString templateId = library.upload("Biên bản \"A\"");
        library.vm.reload();

        library.vm.folderAction(folderId, "delete");
        // Compares the whole map, so a missing, extra or misspelt key fails as well as a changed
        // text.
        QCOMPARE(library.vm.dialog(),
                 QVariantMap({{"kind", "confirm"},
                              {"title", "Xoá thư mục?"},
                              {"message", "\"Tổ 3\" sẽ bị xoá. Các mẫu bên trong KHÔNG bị xoá — "
                                          "chuyển về mục \"Chưa phân loại\"."},
                              {"actionText", "Xoá"}}));
        library.vm.cancelDialog();
        library.vm.confirm(); // a dismissed question is no
        QCOMPARE(library.store.service.listFolders().size(), 1);

        library.vm.deleteTemplate(templateId);
        QCOMPARE(library.vm.dialog().value("title").toString(), QString("Xoá mẫu?"));
        // The label goes into the message as it is, so its own quotation marks end up next to the
        // surrounding ones.
        QCOMPARE(library.vm.dialog().value("message").toString(),
                 QString("\"Biên bản \"A\"\" sẽ bị xoá khỏi danh sách."));
        library.vm.cancelDialog();

        library.vm.folderAction(folderId, "rename");
        // The dialog starts from the current name, which lets the user edit it instead of typing
        // it again.
        QCOMPARE(library.vm.dialog(), QVariantMap({{"kind", "name"},
                                                   {"title", "Đổi tên thư mục"},
                                                   {"hint", "Tên thư mục"},
                                                   {"text", "Tổ 3"}}));
        library.vm.cancelDialog();

        library.vm.deleteTemplate("builtin_cam_hoa"); // built-ins are not deleted or moved
        library.vm.moveTemplate("builtin_cam_hoa");
        // Both calls leave the dialog without a kind, which is how the view-model says that
        // nothing is being asked.
        QCOMPARE(library.vm.dialog().value("kind").toString(), QString());

        QStringList menu;
        for (const QVariant& item : library.vm.folderMenuItems())
            menu << item.toMap().value("value").toString() + "=" +
                        item.toMap().value("text").toString();
        // Pins the order as well as the texts. The values on the left are the words folderAction()
        // takes.
        QCOMPARE(menu, QStringList({"bulk=Tạo hàng loạt cho 1 người", "subfolder=Thư mục con",
                                    "rename=Đổi tên", "delete=Xoá thư mục"}));
    }

    void namesAreTrimmedAndBlankOnesIgnored_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("new folder") << "new"
                                    << "  Tổ 4 " << QStringList({"Gốc", "Tổ 4"});
        QTest::newRow("new folder, blank") << "new"
                                           << "   " << QStringList({"Gốc"});
        QTest::newRow("rename") << "rename"
                                << " Gốc mới " << QStringList({"Gốc mới"});
        QTest::newRow("rename, blank") << "rename"
                                       << "  " << QStringList({"Gốc"});
        // After trimming this equals the current name, so the stored list has to come out
        // unchanged.
        QTest::newRow("rename, same name") << "rename"
                                           << " Gốc" << QStringList({"Gốc"});
    }
    void namesAreTrimmedAndBlankOnesIgnored()
    {
        QFETCH(QString, action);
        QFETCH(QString, answer);
        QFETCH(QStringList, names);
        Library library;
        const QString folderId = library.folder("Gốc");
        library.vm.reload();
        if (action == "new")
            library.vm.newFolder();
        else
            library.vm.folderAction(folderId, "rename");
        // The same call answers both dialogs; which one was opened decides whether a folder is
        // created or renamed.
        library.vm.submitName(answer);
        QStringList stored;
        for (const BienBanFolder& each : library.store.service.listFolders())
            stored << each.name;
        // Compares the complete list of names, so a blank answer that created a nameless folder
        // would fail here too.
        QCOMPARE(stored, names);
    }

    void failuresAreShown()
    {
        Library library;
        const QString templateId = library.upload("Sắp mất");
        library.vm.reload();
        library.vm.deleteTemplate(templateId);
        // Removes the template while the question is still open, so that the confirmed deletion
        // meets a missing entry.
        library.store.service.deleteCustomTemplate(templateId); // gone before the answer
        library.vm.confirm();
        QCOMPARE(noticeShown(), QString("Lỗi: Không tìm thấy mẫu."));
        // The list is refreshed even though the deletion failed. The heading goes because no
        // upload is left outside the folders.
        QVERIFY(!shape(library.vm).contains("# CHƯA PHÂN LOẠI"));
    }

    void uploadOffersTheFileNameAsLabel_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("offered");
        // The extension is matched without regard to case and cut once, at the end. Names without
        // it, or with another such as "mau.doc", are offered whole.
        QTest::newRow("capital extension") << "Mẫu A.DOCX"
                                           << "Mẫu A";
        QTest::newRow("mixed capitals") << "bien ban.DocX"
                                        << "bien ban";
        QTest::newRow("only the last extension") << "a.docx.docx"
                                                 << "a.docx";
        QTest::newRow("no extension") << "Mẫu B"
                                      << "Mẫu B";
        QTest::newRow("another extension") << "mau.doc"
                                           << "mau.doc";
    }
    void uploadOffersTheFileNameAsLabel()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, offered);
        Library library;
        library.vm.reload();
        // The chooser's answer pairs a file name with its bytes, so no file has to exist on disk.
        library.chooser.answer = {{fileName, test::minimalDocx({"Ông/bà «HoTen»"})}};
        library.vm.upload();
        // The filter is a bare extension, without a dot or a wildcard.
        QCOMPARE(library.chooser.lastExtensions, QStringList({"docx"}));
        QCOMPARE(
            library.vm.dialog(),
            QVariantMap(
                {{"kind", "name"}, {"title", "Tên mẫu"}, {"hint", QString()}, {"text", offered}}));

        // Attached before the name is submitted, because that is what starts the work; attached
        // later, it could miss the signal.
        QSignalSpy finished(&library.vm, &BienBanLibraryViewModel::uploadFinished);
        library.vm.submitName("  " + offered + " ");
        // Keeps the event loop running while it waits, which the result needs in order to get back
        // from the pool.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QCOMPARE(noticeShown(), QString());
        const QList<BienBanTemplateEntry> entries = library.store.service.listAllTemplates();
        QCOMPARE(entries.size(), 3);
        // Uploads are listed after the two built-ins, so index 2 is the new one. Its label is the
        // trimmed answer.
        QCOMPARE(entries.at(2).label, offered);
        QCOMPARE(library.placeOf(entries.at(2).id), QString("root"));
        // Skips the built-in heading and row, leaving what the finished upload added without an
        // explicit reload by the test.
        QCOMPARE(shape(library.vm).mid(2),
                 QStringList({"# CHƯA PHÂN LOẠI", "[" + offered + " /Mẫu riêng]"}));
        QVERIFY(!library.vm.isBusy());
    }

    void uploadRefusedChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        // Begins with the signature of a zip file but has no archive behind it. An empty reason in
        // these rows means that the wording after the prefix is not pinned.
        QTest::newRow("not a package")
            << QByteArray("PK\3\4 but not really a zip archive") << QString();
        // A real archive that lacks word/document.xml, the part holding a document's text.
        ZipArchive noDocument;
        noDocument.set("word/styles.xml", "<w:styles/>");
        QTest::newRow("package without a document")
            << noDocument.write() << QString("File không phải mẫu .docx hợp lệ.");
        ZipArchive broken;
        // The part exists, but its elements are left open, so the failure comes from parsing and
        // not from a missing entry.
        broken.set("word/document.xml", "<w:document><w:body><w:p>");
        QTest::newRow("document that is not well formed") << broken.write() << QString();
    }
    void uploadRefusedChangesNothing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        Library library;
        library.upload("Có sẵn");
        library.vm.reload();
        // Taken before the attempt so that files, entries and drawn rows can each be compared with
        // what was there.
        const QStringList filesBefore = library.storedFiles();
        const QStringList shapeBefore = shape(library.vm);

        library.chooser.answer = {{"hong.docx", bytes}};
        library.vm.upload();
        // Attaching after upload() loses nothing: that call has only opened the name dialog, and
        // the check starts with submitName().
        QSignalSpy finished(&library.vm, &BienBanLibraryViewModel::uploadFinished);
        library.vm.submitName("Hỏng");
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);

        const QString notice = noticeShown();
        QVERIFY2(notice.startsWith("Không thêm được mẫu: "), qPrintable(notice));
        // Some reason has to follow the prefix, even in the rows that do not pin its wording.
        QVERIFY2(notice.size() > QString("Không thêm được mẫu: ").size(), qPrintable(notice));
        if (!reason.isEmpty())
            QCOMPARE(notice, "Không thêm được mẫu: " + reason);
        QCOMPARE(library.uploadCount(), 1);
        QCOMPARE(library.storedFiles(), filesBefore);
        QCOMPARE(shape(library.vm), shapeBefore);
        QVERIFY(!library.vm.isBusy());
    }

    // The upload is checked once, on the pool; what is stored afterwards is the checked
    // package. One that never passed the check is still refused.
    void onlyACheckedPackageSkipsTheCheck()
    {
        Library library;
        // A default-constructed package has not been through check(), so the overload that skips
        // the check has to turn it down.
        QVERIFY_THROWS_EXCEPTION(std::exception, library.store.service.addCustomTemplate(
                                                     "Rỗng", CheckedTemplatePackage()));
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 CheckedTemplatePackage::check("PK\3\4 not a package"));
        // Neither exception left an entry behind.
        QCOMPARE(library.uploadCount(), 0);
        const CheckedTemplatePackage package =
            CheckedTemplatePackage::check(test::minimalDocx({"«HoTen»"}));
        QVERIFY(package.isChecked());
        // Uses the overload taking a package, with one that check() produced from valid bytes.
        library.store.service.addCustomTemplate("Đã kiểm", package);
        QCOMPARE(library.uploadCount(), 1);
    }

    void uploadCancelledDoesNothing_data()
    {
        QTest::addColumn<bool>("chooserCancelled");
        QTest::addColumn<QString>("answer");
        // A null answer means the dialog is cancelled, while the row of spaces is a real answer
        // that turns out blank; isNull() tells them apart below.
        QTest::newRow("chooser cancelled") << true << QString();
        QTest::newRow("dialog cancelled") << false << QString();
        QTest::newRow("blank label") << false << QString("   ");
    }
    void uploadCancelledDoesNothing()
    {
        QFETCH(bool, chooserCancelled);
        QFETCH(QString, answer);
        Library library;
        library.vm.reload();
        // When the chooser is to be cancelled, its answer is left unset.
        if (!chooserCancelled)
            library.chooser.answer = {{"mau.docx", test::minimalDocx({"«HoTen»"})}};
        library.vm.upload();
        if (chooserCancelled) {
            QCOMPARE(library.vm.dialog().value("kind").toString(), QString());
        } else if (answer.isNull()) {
            library.vm.cancelDialog();
        } else {
            library.vm.submitName(answer);
        }
        // Nothing is expected to happen, so there is no signal to wait for. The short wait runs
        // the event loop and gives an upload started by mistake time to show.
        QTest::qWait(50);
        QCOMPARE(library.uploadCount(), 0);
        QVERIFY(!library.vm.isBusy());
        QCOMPARE(noticeShown(), QString());
    }

    void unreadableChosenFileIsReported()
    {
        Library library;
        library.vm.reload();
        // A file was chosen but has no contents, which is how the fake reports one that cannot be
        // read. Unlike a cancelled chooser, this has to produce a notice.
        library.chooser.answer = {{"khoa.docx", std::nullopt}};
        library.vm.upload();
        // The failure is reported at once, before any name is asked for.
        QCOMPARE(library.vm.dialog().value("kind").toString(), QString());
        QVERIFY(noticeShown().startsWith("Không thêm được mẫu: "));
        QCOMPARE(library.uploadCount(), 0);
    }
};

// The class is defined in a source file, so the moc output for its Q_OBJECT has to be included
// after it, as the next line does.
QTEST_MAIN(TstBienBanLibrary)
#include "tst_bien_ban_library.moc"
