/*
 * Drives the view model of a document form through loading, choosing a template, editing fields,
 * generating, saving and previewing. A test gives it a record id, calls _loadTemplates itself,
 * then waits for the fields of the selected template, which arrive later through a future. Most
 * tests run on a real store with a fake save dialog. Where the order of answers matters,
 * ScriptedBackend holds each field request open until the test answers it. Notices and page
 * openings go through process-wide singletons, so what one test leaves there is still present in
 * the next.
 */
#include "common/bien_ban_support.h"
#include "common/fake_save_dialog.h"
#include "viewmodels/docs/docgen_doi_tuong_view_model.h"
#include "viewmodels/notice_service.h"
#include "viewmodels/page_navigator.h"
#include "viewmodels/screen_catalog.h"

#include <QDir>
#include <QPromise>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <map>
#include <memory>

using namespace velmora;
using velmora::test::BienBanStore;
using velmora::test::FakeSaveDialog;

namespace
{

const QString camHoa = QStringLiteral("builtin_cam_hoa");
const QString camHoaLabel = QStringLiteral("Biên bản cảm hóa giáo dục");

// Adds a record under the given column names and returns its id, which is what setRecordId
// expects. Columns left out of the map are simply not given.
QString subject(BienBanStore& store, const QVariantMap& values)
{
    return store.database.insertRow("doi_tuong", values);
}

// Uploads a small docx made of the paragraphs, then finds its id by searching the full template
// list for the label. The first match wins, so a test must pick a label no other template carries.
// An empty string comes back when the upload is not listed.
QString uploadedKey(BienBanStore& store, const QString& label, const QStringList& paragraphs)
{
    store.service.addCustomTemplate(label, test::minimalDocx(paragraphs));
    for (const BienBanTemplateEntry& entry : store.service.listAllTemplates()) {
        if (entry.label == label)
            return entry.id;
    }
    return QString();
}

// Every row of the field model as "kind|key|label|value".
QStringList linesOf(const DocGenFieldModel& model)
{
    QStringList lines;
    // Rows come out in display order. A part without data stays empty between its bars, so a
    // heading without a key reads "section||Thông tin|".
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        lines.append(index.data(DocGenFieldModel::KindRole).toString() + '|' +
                     index.data(DocGenFieldModel::KeyRole).toString() + '|' +
                     index.data(DocGenFieldModel::LabelRole).toString() + '|' +
                     index.data(DocGenFieldModel::ValueRole).toString());
    }
    return lines;
}

// Runs the event loop until the field request has been dealt with, successfully or not, for at
// most 30 seconds. A timeout marks the test failed but leaves only this helper, so the caller
// still carries on with its next line.
void waitForFields(DocGenDoiTuongViewModel& vm)
{
    QTRY_VERIFY_WITH_TIMEOUT(!vm.isFieldsLoading(), 30000);
}

// Templates and fields handed out by the test, one pending answer per template, so
// answers can arrive in any order.
class ScriptedBackend : public DocGenBackend
{
public:
    QList<DocTemplate> templates;
    // A std::map, because the promises are move-only and Qt's own containers need copyable values.
    // Asking again for the same key replaces the earlier promise, and destroying an unfinished
    // promise cancels its future.
    std::map<QString, std::unique_ptr<QPromise<QList<DocSection>>>> pending;

    QList<DocTemplate> doiTuongTemplates(const QString&) override { return templates; }
    QFuture<QList<DocSection>> doiTuongTemplateFields(const QString&, const QString& key) override
    {
        // The future is taken before the promise moves into the map and is returned unfinished.
        // The view model therefore stays in its loading state until answer() is called for this
        // key.
        auto promise = std::make_unique<QPromise<QList<DocSection>>>();
        promise->start();
        QFuture<QList<DocSection>> future = promise->future();
        pending[key] = std::move(promise);
        return future;
    }
    QFuture<QByteArray> generateDoiTuong(const QString&, const QString&,
                                         const docx::OrderedValues&) override
    {
        // Generation finishes at once with two placeholder bytes, since the tests on this backend
        // look only at templates and fields.
        return QtFuture::makeReadyFuture(QByteArray("PK"));
    }
    // Completes the request for one template. The key must have been asked for, because at()
    // throws otherwise. The value carries the template's key, so answer("b", "KeyB") yields the
    // row "field|KeyB|KeyB|b-value" and shows whose answer filled the form.
    void answer(const QString& key, const QString& fieldKey)
    {
        QPromise<QList<DocSection>>& promise = *pending.at(key);
        promise.addResult(QList<DocSection>{
            DocSection{"Thông tin", {DocField{fieldKey, fieldKey, "text", key + "-value"}}}});
        // Finishing, not adding the result, is what completes the future and lets the waiting
        // continuation run.
        promise.finish();
    }
};

} // namespace

class TstDocGenDoiTuong : public QObject
{
    Q_OBJECT
private slots:
    void opensWithTheFirstTemplateFilledFromTheSubject()
    {
        BienBanStore store;
        FakeSaveDialog dialog;
        // The columns cover different cases: two plain values, one under a column name unlike the
        // form's field name, and one empty string that must not override a default.
        const QString id = subject(store, {{"Họ và tên", "Lê Thị Hoa"},
                                           {"ĐDCN", "079301000123"},
                                           {"Giới tính", ""},
                                           {"Ngày sinh", "05/06/2001"}});
        DocGenDoiTuongViewModel vm(store.docgen, dialog);
        vm.setRecordId(id);
        // Setting the id leaves the view model loading, without a form, until the templates have
        // been read.
        QVERIFY(vm.isLoading());
        QVERIFY(!vm.showsForm());

        // The template list and the first selection are in place as soon as this call returns.
        // Only the fields of the selected template are still on their way.
        vm._loadTemplates();
        QVERIFY(!vm.isLoading());
        QCOMPARE(vm.templates().size(), 2);
        QCOMPARE(vm.selectedKey(), camHoa);
        waitForFields(vm);

        QVERIFY(vm.showsForm());
        QVERIFY(!vm.showsErrorView());
        QVERIFY(vm.canGenerate());
        QCOMPARE(vm.generateText(), QStringLiteral("Tạo văn bản & Chia sẻ"));
        const QStringList lines = linesOf(*vm.fields());
        QCOMPARE(lines.first(), QStringLiteral("section||Thông tin biên bản|"));
        QVERIFY(lines.contains(QStringLiteral("field|HoTen|Họ và tên|Lê Thị Hoa")));
        // The value stored under ĐDCN reaches the field keyed CCCD, so filling relies on a mapping
        // and not on equal names.
        QVERIFY(lines.contains(QStringLiteral("field|CCCD|Số CCCD/Hộ chiếu|079301000123")));
        // An empty column keeps the list's default.
        QVERIFY(lines.contains(QStringLiteral("field|GioiTinh|Giới tính|Nam")));
        // The record has a Ngày sinh, yet Ngay stays blank: the birth date must not land in a
        // field whose name merely resembles it.
        QVERIFY(lines.contains(QStringLiteral("field|Ngay|Ngày|")));
        QVERIFY(lines.contains(QStringLiteral("sub||Nhân thân|")));
        // Sub-headings have no text of their own and are not handed to generation.
        const docx::OrderedValues values = vm.fields()->values();
        // The values keep the order of the form, which is why the first pair can be compared
        // directly.
        QCOMPARE(values.first(), (QPair<QString, QString>{"GioLapBienBan", "08"}));
        for (const auto& pair : values)
            QVERIFY2(!pair.first.isEmpty() && pair.first != "__sub__", qPrintable(pair.first));
        // Counts the rows of kind "field" only. The bar is escaped because it would otherwise mean
        // "or" in the expression and match every line.
        QCOMPARE(values.size(), lines.filter(QRegularExpression("^field\\|")).size());
    }

    void failedLoadOffersRetry()
    {
        BienBanStore store;
        FakeSaveDialog dialog;
        DocGenDoiTuongViewModel vm(store.docgen, dialog);
        // No record has this id, so the load fails before any template is offered, and the error
        // view takes the place of the form.
        vm.setRecordId("khong-co");
        vm._loadTemplates();
        QVERIFY(vm.showsErrorView());
        QCOMPARE(vm.errorViewText(), QStringLiteral("Không tìm thấy hồ sơ."));
        QVERIFY(vm.canRetry());
        QVERIFY(!vm.showsForm());
        QVERIFY(!vm.canGenerate());

        // The record is there on the retry: the form replaces the error.
        vm.setRecordId(subject(store, {{"Họ và tên", "Phạm Văn Tý"}}));
        // The same view model is loaded again. The old error must be cleared by this call, not
        // merely hidden behind the new form.
        vm._loadTemplates();
        QVERIFY(!vm.showsErrorView());
        QVERIFY(vm.loadError().isEmpty());
        waitForFields(vm);
        QVERIFY(vm.showsForm());
    }

    void noTemplateAtAllShowsTheEmptyTextWithoutRetry()
    {
        // The backend's template list is left empty. That is a successful load with nothing to
        // choose, so a text is shown but retry is not offered, unlike after a missing record.
        auto backend = std::make_unique<ScriptedBackend>();
        DocGenService service(std::move(backend));
        FakeSaveDialog dialog;
        DocGenDoiTuongViewModel vm(service, dialog);
        vm.setRecordId("x");
        vm._loadTemplates();
        QVERIFY(vm.showsErrorView());
        QCOMPARE(vm.errorViewText(), QStringLiteral("Chưa có mẫu văn bản nào."));
        QVERIFY(!vm.canRetry());
        QVERIFY(!vm.showsForm());
        QVERIFY(vm.selectedKey().isEmpty());
        vm._generate(); // nothing selected: nothing happens
        QVERIFY(!vm.isGenerating());
    }

    void onlyTheLastSelectedTemplateFillsTheForm_data()
    {
        // True means the answer for "a", the template already left, comes in before the answer for
        // "b". False means it comes in after "b" has filled the form.
        QTest::addColumn<bool>("lateAnswerFirst");
        QTest::newRow("first answer arrives last") << false;
        QTest::newRow("first answer arrives first") << true;
    }
    void onlyTheLastSelectedTemplateFillsTheForm()
    {
        QFETCH(bool, lateAnswerFirst);
        auto owned = std::make_unique<ScriptedBackend>();
        // Kept because ownership moves into the service below. The reference stays valid as long
        // as the service does, which covers the whole test.
        ScriptedBackend& backend = *owned;
        backend.templates = {{"a", "Mẫu A"}, {"b", "Mẫu B"}};
        DocGenService service(std::move(owned));
        FakeSaveDialog dialog;
        DocGenDoiTuongViewModel vm(service, dialog);
        vm.setRecordId("x");
        vm._loadTemplates();
        QCOMPARE(vm.selectedKey(), QStringLiteral("a"));
        // A tap while fields load is ignored; the screen's own switch is not.
        vm.chooseTemplate("b");
        QCOMPARE(vm.selectedKey(), QStringLiteral("a"));
        // From here on two requests are open, one for "a" and one for "b", and only the second may
        // have any effect.
        vm._selectTemplate("b");
        QCOMPARE(vm.selectedKey(), QStringLiteral("b"));

        QSignalSpy ready(&vm, &DocGenDoiTuongViewModel::fieldsReady);
        if (lateAnswerFirst) {
            backend.answer("a", "KeyA");
            // Gives the event loop time to deliver the answer for "a". The form must still be
            // loading afterwards, which shows that the answer was dropped and did not end the wait
            // for "b".
            QTest::qWait(50);
            QVERIFY(vm.isFieldsLoading());
            backend.answer("b", "KeyB");
        } else {
            backend.answer("b", "KeyB");
            // The form is already filled from "b" when the answer for "a" arrives, so that answer
            // has something to overwrite if it is wrongly accepted.
            QTRY_COMPARE(ready.size(), 1);
            backend.answer("a", "KeyA");
        }
        QTRY_COMPARE(ready.size(), 1);
        // The check above passes at the first signal. Waiting a little longer gives a second,
        // unwanted one the chance to show up before the count is checked again.
        QTest::qWait(50);
        QCOMPARE(ready.size(), 1);
        QCOMPARE(linesOf(*vm.fields()),
                 (QStringList{"section||Thông tin|", "field|KeyB|KeyB|b-value"}));
        QVERIFY(!vm.isFieldsLoading());
        // Choosing the selected template again reads nothing.
        backend.pending.clear();
        vm.chooseTemplate("b");
        QVERIFY(backend.pending.empty());
    }

    void unreadableTemplateSaysWhy()
    {
        BienBanStore store;
        FakeSaveDialog dialog;
        const QString id = subject(store, {{"Họ và tên", "Đỗ Văn Nam"}});
        // Uploaded before the view model loads its templates, so the list it reads already
        // contains this one.
        const QString broken = uploadedKey(store, "Giấy triệu tập", {"«HoTen»"});
        // The uploaded file is gone from the library's folder.
        QDir folder(store.path("bien_ban_mau"));
        // Only the files go. The template can still be chosen by its key, and the failure comes
        // when its fields are read.
        for (const QString& name : folder.entryList(QDir::Files))
            QVERIFY(folder.remove(name));

        DocGenDoiTuongViewModel vm(store.docgen, dialog);
        vm.setRecordId(id);
        vm._loadTemplates();
        waitForFields(vm);
        // Taken while the built-in template fills the form, to compare with after the failed
        // switch.
        const int fieldRows = vm.fields()->rowCount();
        // The notice service is shared by the whole process, so a notice from before is put away
        // ahead of the step that must raise one.
        NoticeService::instance().hide();
        vm.chooseTemplate(broken);
        waitForFields(vm);
        QVERIFY2(NoticeService::instance().text().startsWith(QStringLiteral("Lỗi tải mẫu: ")),
                 qPrintable(NoticeService::instance().text()));
        // Longer than the bare prefix, so an actual reason follows it.
        QVERIFY(NoticeService::instance().text().size() > QStringLiteral("Lỗi tải mẫu: ").size());
        // The screen stays usable: the last fields stay, another template can be chosen.
        QCOMPARE(vm.fields()->rowCount(), fieldRows);
        vm.chooseTemplate(camHoa);
        waitForFields(vm);
        QVERIFY(vm.canGenerate());
    }

    void placeNameFollowsTheIssuingUnitUntilTypedByHand()
    {
        BienBanStore store;
        FakeSaveDialog dialog;
        const QString id = subject(store, {{"Họ và tên", "Vũ Thị Lan"}});
        // This template names both the unit and the place, so the form has a field for each and
        // one can follow the other.
        const QString withPlace =
            uploadedKey(store, "Giấy mời", {"«DonViLapHoSo»", "«DiaDanh», ngày «Ngay»"});
        // This one asks for DiaDanhDayDu, for which the form offers the field DonViLapHoSo and no
        // DiaDanh field at all.
        const QString unitOnly = uploadedKey(store, "Thông báo", {"«DiaDanhDayDu» «HoTen»"});

        DocGenDoiTuongViewModel vm(store.docgen, dialog);
        vm.setRecordId(id);
        vm._loadTemplates();
        waitForFields(vm);
        vm.chooseTemplate(withPlace);
        waitForFields(vm);
        QVERIFY(vm.fields()->hasKey("DiaDanh"));

        // Created after the fields have loaded, so it counts edits alone.
        QSignalSpy changed(vm.fields(), &QAbstractItemModel::dataChanged);
        vm.setValue("DonViLapHoSo", "Công an phường Bình Phú");
        // The place name is what remains of the unit without its leading words: "Công an phường
        // Bình Phú" gives "Bình Phú".
        QCOMPARE(vm.value("DiaDanh"), QStringLiteral("Bình Phú"));
        QCOMPARE(changed.size(), 2); // the unit's row and the place name's row redraw

        vm.setValue("DiaDanh", "Quận 6");
        // The hand-typed place name ends the link. Without that rule this change of unit would
        // replace "Quận 6" with "Tân Lập".
        vm.setValue("DonViLapHoSo", "Công an xã Tân Lập");
        QCOMPARE(vm.value("DiaDanh"), QStringLiteral("Quận 6"));

        // Another template, then back: the place name follows the unit again.
        vm.chooseTemplate(unitOnly);
        waitForFields(vm);
        QVERIFY(vm.fields()->hasKey("DonViLapHoSo"));
        QVERIFY(!vm.fields()->hasKey("DiaDanh"));
        vm.setValue("DonViLapHoSo", "Công an thị trấn Cần Thạnh"); // nothing to follow
        vm.chooseTemplate(withPlace);
        waitForFields(vm);
        vm.setValue("DonViLapHoSo", "Công an xã Tân Lập");
        // The same unit that left "Quận 6" alone now changes the place name, so loading the
        // template's fields has restored the link.
        QCOMPARE(vm.value("DiaDanh"), QStringLiteral("Tân Lập"));
    }

    void generationOffersTheDocumentUnderItsLabel()
    {
        BienBanStore store;
        FakeSaveDialog dialog;
        const QString id = subject(store, {{"Họ và tên", "Ngô Văn Khải"}});
        DocGenDoiTuongViewModel vm(store.docgen, dialog);
        vm.setRecordId(id);
        vm._loadTemplates();
        waitForFields(vm);
        vm.setValue("NoiSinh", "Thừa Thiên Huế");
        vm.setValue("HoVaTen1", "Trần Quốc Bảo");
        // The path the fake dialog hands back as the user's choice.
        dialog.answer = store.path("saved.docx");

        QSignalSpy finished(&vm, &DocGenDoiTuongViewModel::generationFinished);
        // Looked at while the save dialog is open: the generation is surely still running
        // then, however quickly the document was filled.
        bool generatingWhileOpen = false;
        bool couldGenerateWhileOpen = true;
        QString textWhileOpen;
        // The fake dialog calls this while it counts as open. The lambda holds references to
        // locals, and it must be set before _generate starts the work.
        dialog.whileOpen = [&] {
            generatingWhileOpen = vm.isGenerating();
            couldGenerateWhileOpen = vm.canGenerate();
            textWhileOpen = vm.generateText();
            vm._generate(); // a second press while one runs starts nothing
        };
        vm._generate();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QVERIFY(generatingWhileOpen);
        QVERIFY(!couldGenerateWhileOpen);
        QCOMPARE(textWhileOpen, QStringLiteral("Đang tạo văn bản..."));
        QVERIFY(!vm.isGenerating());

        // One call, although _generate ran twice: the press made while the dialog was open opened
        // no second one.
        QCOMPARE(dialog.calls.size(), 1);
        // The proposed file name is the label with spaces turned into underscores and ".docx"
        // added, while the dialog's title keeps the label unchanged.
        QCOMPARE(dialog.calls.first().proposedName,
                 QStringLiteral("Biên_bản_cảm_hóa_giáo_dục.docx"));
        QCOMPARE(dialog.calls.first().title, camHoaLabel);
        QFile saved(store.path("saved.docx"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // Reads back the file on disk, so the check covers filling and saving together.
        const QString text = test::docxBodyText(saved.readAll(), store.dir.path());
        QVERIFY2(text.contains("Ngô Văn Khải"), qPrintable(text));
        QVERIFY2(text.contains("Thừa Thiên Huế"), qPrintable(text));
        QVERIFY2(text.contains("Trần Quốc Bảo"), qPrintable(text));
        // No opening placeholder mark is left, so fields the test never filled must not leave
        // theirs behind either.
        QVERIFY(!text.contains(QStringLiteral("«")));
        // The notice names the file only, not the folder it went to.
        QCOMPARE(NoticeService::instance().text(), QStringLiteral("Đã lưu \"saved.docx\"."));
    }

    void failedSaveIsReportedNotSwallowed()
    {
        BienBanStore store;
        FakeSaveDialog dialog;
        DocGenDoiTuongViewModel vm(store.docgen, dialog);
        vm.setRecordId(subject(store, {{"Họ và tên", "Lý Văn Tư"}}));
        vm._loadTemplates();
        waitForFields(vm);
        // The folder in this path does not exist, so writing the file fails after the dialog has
        // been answered.
        dialog.answer = store.path("khong-co-thu-muc/van-ban.docx");
        NoticeService::instance().hide();
        QSignalSpy finished(&vm, &DocGenDoiTuongViewModel::generationFinished);
        vm._generate();
        // generationFinished is emitted after a failure too. That lets one wait serve both
        // outcomes and brings the button back for another try.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QVERIFY2(NoticeService::instance().text().startsWith(QStringLiteral("Lỗi: ")),
                 qPrintable(NoticeService::instance().text()));
        QVERIFY(!vm.isGenerating());
        QVERIFY(vm.canGenerate());
    }

    void previewOpensThePagesOfTheFilledDocument()
    {
        BienBanStore store;
        FakeSaveDialog dialog;
        DocGenDoiTuongViewModel vm(store.docgen, dialog);
        vm.setRecordId(subject(store, {{"Họ và tên", "Hà Văn Sơn"}}));
        vm._loadTemplates();
        waitForFields(vm);
        vm.setValue("NoiSinh", "Nghệ An");

        // Listens on the shared navigator, so an opening asked for by any object would be counted.
        // The spies are created before preview() to miss nothing.
        QSignalSpy opened(&PageNavigator::instance(), &PageNavigator::openRequested);
        QSignalSpy finished(&vm, &DocGenDoiTuongViewModel::generationFinished);
        // Looked at as the preview opens: still busy then, however quickly it was filled.
        bool previewingAsItOpens = false;
        bool couldGenerateAsItOpens = true;
        // The lambda refers to locals of this test while the navigator outlives it, so the
        // connection is cut as soon as the preview has finished.
        const QMetaObject::Connection watch =
            connect(&PageNavigator::instance(), &PageNavigator::openRequested, this, [&] {
                previewingAsItOpens = vm.isPreviewing();
                couldGenerateAsItOpens = vm.canGenerate();
            });
        vm.preview();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        disconnect(watch);
        QVERIFY(previewingAsItOpens);
        QVERIFY(!couldGenerateAsItOpens);
        QVERIFY(!vm.isPreviewing());
        QVERIFY(dialog.calls.isEmpty()); // nothing is saved for a preview
        QCOMPARE(opened.size(), 1);
        // Checked only now, so a build without that screen still tests the busy state, the
        // untouched save dialog and the single opening.
        if (!ScreenCatalog::has("PrintPreviewScreen"))
            QSKIP("this build carries no print preview screen");
        QCOMPARE(opened.first().at(0).toUrl(), ScreenCatalog::urlFor("PrintPreviewScreen"));
        // The request carries the screen's address first and its initial properties second. The
        // document travels as bytes in those properties, not as a path to a file.
        const QVariantMap properties = opened.first().at(1).toMap();
        QCOMPARE(properties.value("documentTitle").toString(), camHoaLabel);
        const QByteArray bytes = properties.value("docxBytes").toByteArray();
        const QString text = test::docxBodyText(bytes, store.dir.path());
        QVERIFY2(text.contains("Hà Văn Sơn") && text.contains("Nghệ An"), qPrintable(text));
    }
};

// Runs on a core application: the futures and timed waits need an event loop, but nothing here
// needs a display.
QTEST_GUILESS_MAIN(TstDocGenDoiTuong)
#include "tst_docgen_doi_tuong.moc"
