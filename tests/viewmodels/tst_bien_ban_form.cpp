// The official-record form's decisions, on a real template library in a temporary
// folder (built-in templates from the source tree, uploads written as real DOCX files);
// generated documents are read back with python-docx.
#include "common/bien_ban_support.h"
#include "common/docx_builder.h"
#include "common/fake_platform.h"
#include "common/fake_save_dialog.h"
#include "services/placeholder_values.h"
#include "viewmodels/docs/bien_ban_form_view_model.h"
#include "viewmodels/notice_service.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

using namespace velmora;
using namespace velmora::test;

namespace
{

// The text goes into the document as markup, not escaped here or by the builder: theFlowAsDrawn
// passes an already escaped ampersand and expects it to be shown as one character.
QString p(const QString& text)
{
    return DocxBuilder::paragraph({text});
}

// One table row of cells, each cell one paragraph, over a grid of column widths.
QString row(const QList<int>& grid, const QStringList& cells)
{
    // Widths go into the grid only and the cells carry none, so the two lists should be of equal
    // length, as with {2000, 6000} and two cells. Nothing here compares them.
    QString xml = QStringLiteral("<w:tbl><w:tblGrid>");
    for (int width : grid)
        xml += QStringLiteral("<w:gridCol w:w=\"%1\"/>").arg(width);
    xml += QStringLiteral("</w:tblGrid><w:tr>");
    for (const QString& cell : cells)
        xml += QStringLiteral("<w:tc>") + p(cell) + QStringLiteral("</w:tc>");
    return xml + QStringLiteral("</w:tr></w:tbl>");
}

QByteArray makeDocx(const QString& bodyXml, const QString& footerXml = {})
{
    DocxBuilder builder;
    builder.body(bodyXml);
    // Without footer text no footer is given to the builder at all, rather than an empty one.
    if (!footerXml.isEmpty())
        builder.footer(1, footerXml);
    return builder.build();
}

// Work that ends quickly may report before the spy waits: a continuation attached to a
// finished future runs at once.
bool signalled(QSignalSpy& spy, int timeoutMs = 30000)
{
    // A signal recorded earlier counts as well, so a spy that is used a second time has to be
    // cleared first, as the search test does. The result is false only when the wait runs out.
    return !spy.isEmpty() || spy.wait(timeoutMs);
}

QStringList keysOfTemplate(const QByteArray& bytes)
{
    return docx::extractPlaceholders(bytes);
}

} // namespace

// Checks the form through its public calls. A test makes its own BienBanStore, uploads small
// templates with upload(), gets a loaded form from open(), then sets fields and compares what the
// form reports. Files and save paths come from two fakes shared by the tests and reset in init().
// The store is declared before the form in the tests, so it is destroyed after it.
class BienBanFormTest : public QObject
{
    Q_OBJECT

private:
    // An uploaded template with this body; its id.
    QString upload(BienBanStore& store, const QString& label, const QByteArray& bytes)
    {
        // The id is found by looking the label up again, so labels in one store must differ: with
        // two alike the first one listed is returned, and with none an empty string.
        store.service.addCustomTemplate(label, bytes);
        for (const BienBanTemplateEntry& entry : store.service.listAllTemplates())
            if (!entry.builtin && entry.label == label)
                return entry.id;
        return QString();
    }

    // A loaded form over the given template ids.
    std::unique_ptr<BienBanFormViewModel> open(BienBanStore& store, const QStringList& ids,
                                               const QString& title = QStringLiteral("Biên bản"))
    {
        // The form works on the fakes themselves, so an answer set after this call still takes
        // effect. They are members of the test class and therefore outlive the form.
        auto form = std::make_unique<BienBanFormViewModel>(store.service, chooser_, dialog_);
        form->setTemplateIds(ids);
        form->setTitle(title);
        // The spy is attached before load(), otherwise a load that ends at once would go
        // unrecorded and the wait below would run its full time.
        QSignalSpy loaded(form.get(), &BienBanFormViewModel::loaded);
        form->load();
        signalled(loaded);
        return form;
    }

    // Tests set answer before the call that asks for a file or a path; the form gets that answer
    // back without any window.
    FakeFileChooser chooser_;
    FakeSaveDialog dialog_;

private slots:
    // Qt Test runs this before each test function and again before each data row, so a path or
    // file set by one case is not handed to the next.
    void init()
    {
        dialog_.answer.reset();
        dialog_.calls.clear();
        chooser_.answer.clear();
    }

    void keysFromTheFlow_data()
    {
        // A row gives the template's body and footer, then what the form must make of them: text
        // keys in order, image keys in order, and whether a derived key is present.
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("footer");
        QTest::addColumn<QStringList>("fieldKeys");
        QTest::addColumn<QStringList>("imageKeys");
        QTest::addColumn<bool>("derived");

        // The flow reads NgaySinh, HoTen, NgaySinh, HoTen, CCCD; repeats are dropped where they
        // recur, which leaves NgaySinh, HoTen, CCCD.
        QTest::newRow("first occurrence decides")
            << p("«NgaySinh» «HoTen» và «NgaySinh»") + p("«HoTen» «CCCD»") << QString()
            << QStringList{"NgaySinh", "HoTen", "CCCD"} << QStringList{} << false;
        QTest::newRow("time keys get no field")
            << p("Hồi «GioLapBienBan» giờ «PhutLapBienBan», ngày «Ngay»/«Thang»/«Nam», «HoTen»")
            << QString() << QStringList{"HoTen"} << QStringList{} << false;
        // The body gives A1, then B1 and a repeated A1 in the first cell and C1 in the second. The
        // footer adds only D1, as its C1 is already known.
        QTest::newRow("table cells in reading order, footer last")
            << p("«A1»") + row({2000, 6000}, {"«B1» «A1»", "«C1»"}) << p("«D1» «C1»")
            << QStringList{"A1", "B1", "C1", "D1"} << QStringList{} << false;
        // AnhChanDung stands twice but gives one image key, and it is left out of the text keys.
        QTest::newRow("images apart; lower-case anh is text")
            << p("«AnhChanDung» «anhKhac» «HoTen» «AnhChanDung»") << QString()
            << QStringList{"anhKhac", "HoTen"} << QStringList{"AnhChanDung"} << false;
        // DonViLapHoSoHoa and DiaDanhDayDu are worked out from DonViLapHoSo, so they get no field
        // of their own. The template never names the unit, so the form appends it after HoTen,
        // although a derived key comes first in the text.
        QTest::newRow("a derived key adds the issuing unit last")
            << p("«DonViLapHoSoHoa»") + p("«HoTen» tại «DiaDanhDayDu»") << QString()
            << QStringList{"HoTen", "DonViLapHoSo"} << QStringList{} << true;
        // The unit is already a field from its own placeholder, so the derived key beside it
        // neither moves it nor adds it a second time.
        QTest::newRow("the issuing unit typed inline keeps its place")
            << p("«DonViLapHoSo» «ChucDanhTruongCongAn» «HoTen»") << QString()
            << QStringList{"DonViLapHoSo", "HoTen"} << QStringList{} << true;
        QTest::newRow("the issuing unit without a derived key")
            << p("«DonViLapHoSo» «HoTen»") << QString() << QStringList{"DonViLapHoSo", "HoTen"}
            << QStringList{} << false;
    }

    void keysFromTheFlow()
    {
        QFETCH(QString, body);
        QFETCH(QString, footer);
        QFETCH(QStringList, fieldKeys);
        QFETCH(QStringList, imageKeys);
        QFETCH(bool, derived);

        BienBanStore store;
        const QString id = upload(store, QStringLiteral("Mẫu"), makeDocx(body, footer));
        auto form = open(store, {id});
        // Checked first, so a template that failed to load is reported as such and not as a wrong
        // list of keys.
        QCOMPARE(form->loadError(), QString());
        QCOMPARE(form->fieldKeys(), fieldKeys);
        QCOMPARE(form->imageKeys(), imageKeys);
        QCOMPARE(form->hasDerivedKeys(), derived);
        // A listed key must also have its value object, since the other tests use field() and
        // image() without checking the pointer.
        for (const QString& key : fieldKeys)
            QVERIFY2(form->field(key), qPrintable(key));
        for (const QString& key : imageKeys)
            QVERIFY2(form->image(key), qPrintable(key));
        // Holds for all rows, including the one whose text contains this clock key.
        QVERIFY(!form->field(QStringLiteral("GioLapBienBan")));
    }

    void keysAcrossABulkForm()
    {
        BienBanStore store;
        const QString a = upload(store, QStringLiteral("A"), makeDocx(p("«HoTen» «SoDT»")));
        const QString b = upload(store, QStringLiteral("B"), makeDocx(p("«CCCD» «HoTen» «AnhX»")));
        auto form = open(store, {a, b});
        // Keys are merged in the order of the ids: A gives HoTen and SoDT, B then adds only CCCD,
        // because its HoTen is the same field.
        QCOMPARE(form->fieldKeys(), (QStringList{"HoTen", "SoDT", "CCCD"}));
        QCOMPARE(form->imageKeys(), QStringList{"AnhX"});
        QVERIFY(form->isMulti());
        // After loading, the panel of the first template is the open one.
        QCOMPARE(form->expandedEntry(), a);
        // One value per key across both templates.
        form->field(QStringLiteral("HoTen"))->setText(QStringLiteral("Lê Văn Tám"));
        // With HoTen filled, A still lacks SoDT, which makes 1. B lacks CCCD and the image AnhX,
        // which makes 2.
        QCOMPARE(form->missingCount(a), 1);
        QCOMPARE(form->missingCount(b), 2);
    }

    void anUnknownTemplateFailsTheLoad()
    {
        BienBanStore store;
        auto form = open(store, {QStringLiteral("khong-co")});
        // A failed load still has to end: the loading state is lowered and the reason is kept in
        // loadError().
        QVERIFY(!form->isLoading());
        QCOMPARE(form->loadError(), QStringLiteral("Lỗi: Không tìm thấy mẫu."));
    }

    void missingCounts_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QVariantMap>("typed");
        QTest::addColumn<bool>("withImage");
        QTest::addColumn<int>("missing");

        // Three places to fill over two keys, so counting places and counting keys give different
        // results.
        const QString twice = p("«HoTen» và «HoTen», «SoDT»");
        QTest::newRow("repeated key counted at each occurrence")
            << twice << QVariantMap{} << false << 3;
        QTest::newRow("typed once fills every occurrence")
            << twice << QVariantMap{{"HoTen", "An"}} << false << 1;
        // A text field counts as filled as soon as its text is not empty; it is not trimmed first.
        QTest::newRow("spaces count as filled")
            << twice << QVariantMap{{"HoTen", "  "}, {"SoDT", " "}} << false << 0;
        const QString derived = p("«DonViLapHoSoHoa» «HoTen»");
        // The unit is judged differently from other fields: three spaces are still blank here, so
        // the derived key has nothing to be built from and counts as 1.
        QTest::newRow("derived adds one while the unit is blank")
            << derived << QVariantMap{{"HoTen", "An"}, {"DonViLapHoSo", "   "}} << false << 1;
        QTest::newRow("derived complete")
            << derived << QVariantMap{{"HoTen", "An"}, {"DonViLapHoSo", "Công an phường Bình Phú"}}
            << false << 0;
        // The unit's own placeholder counts 1 and the derived key that depends on it counts
        // another 1.
        QTest::newRow("inline unit and derived key: both count while blank")
            << p("«DonViLapHoSo» «DiaDanhDayDu»") << QVariantMap{} << false << 2;
        QTest::newRow("clock keys never missing")
            << p("«Ngay» «Thang» «Nam» «GioKetThuc»") << QVariantMap{} << false << 0;
        const QString image = p("«AnhChanDung» «AnhChanDung» «HoTen»");
        // HoTen is filled, so the 2 comes from the two places of the one empty image.
        QTest::newRow("empty image holder at each occurrence")
            << image << QVariantMap{{"HoTen", "An"}} << false << 2;
        QTest::newRow("chosen image") << image << QVariantMap{{"HoTen", "An"}} << true << 0;
    }

    void missingCounts()
    {
        QFETCH(QString, body);
        QFETCH(QVariantMap, typed);
        QFETCH(bool, withImage);
        QFETCH(int, missing);

        BienBanStore store;
        const QString id = upload(store, QStringLiteral("Mẫu"), makeDocx(body));
        auto form = open(store, {id});
        // The rows type only into keys that the template yields, since field() is used unchecked.
        // In the derived rows DonViLapHoSo exists because the form adds it.
        for (auto it = typed.begin(); it != typed.end(); ++it)
            form->field(it.key())->setText(it.value().toString());
        if (withImage) {
            // The bytes are not a real picture; for the count it is enough that the holder has an
            // image.
            chooser_.answer = {ChosenFile{QStringLiteral("a.png"), QByteArray("PNGDATA")}};
            form->chooseImage(QStringLiteral("AnhChanDung"));
        }
        QCOMPARE(form->missingCount(id), missing);
        // The list entry must agree with missingCount() and put it in words: 3 gives "3 chỗ cần
        // điền", 0 gives "Đã đủ".
        const QVariantMap entry = form->entries().first().toMap();
        QCOMPARE(entry.value("missing").toInt(), missing);
        QCOMPARE(entry.value("missingText").toString(),
                 missing == 0 ? QStringLiteral("Đã đủ")
                              : QString::number(missing) + QStringLiteral(" chỗ cần điền"));
    }

    void imagesAreChosenAndCleared()
    {
        BienBanStore store;
        const QString id = upload(store, QStringLiteral("Mẫu"), makeDocx(p("«AnhChanDung»")));
        auto form = open(store, {id});
        // The same holder object is used to the end of the test, so choosing and clearing must
        // change it in place and not replace it.
        BienBanImageValue* holder = form->image(QStringLiteral("AnhChanDung"));
        chooser_.answer = {};
        form->chooseImage(QStringLiteral("AnhChanDung"));
        QVERIFY(!holder->hasImage()); // a cancelled chooser changes nothing
        QVERIFY(chooser_.lastExtensions.contains(QStringLiteral("png")));

        chooser_.answer = {ChosenFile{QStringLiteral("a.png"), QByteArray("PNGDATA")}};
        form->chooseImage(QStringLiteral("AnhChanDung"));
        QVERIFY(holder->hasImage());
        // The thumbnail is a real file on disk, reached through a local URL, while generation
        // below receives the chosen bytes unchanged.
        QVERIFY(QFile::exists(holder->thumbnailUrl().toLocalFile()));
        QCOMPARE(form->generationImages(),
                 (docx::OrderedImages{{QStringLiteral("AnhChanDung"), QByteArray("PNGDATA")}}));

        // Cancelling when an image is already there keeps that image; only clearImage() empties
        // the holder.
        chooser_.answer = {};
        form->chooseImage(QStringLiteral("AnhChanDung"));
        QVERIFY(holder->hasImage());
        form->clearImage(QStringLiteral("AnhChanDung"));
        QVERIFY(!holder->hasImage());
        // A cleared image leaves the list altogether, it does not stay as a key with empty bytes.
        QVERIFY(form->generationImages().isEmpty());
    }

    void placeNameFollowsTheUnitUntilEditedByHand()
    {
        BienBanStore store;
        // DiaDanh is an ordinary typed field. The unit field is there only because DonViLapHoSoHoa
        // needs it.
        const QString id = upload(store, QStringLiteral("Mẫu"),
                                  makeDocx(p("«DonViLapHoSoHoa»") + p("«DiaDanh», ngày «Ngay»")));
        auto form = open(store, {id});
        BienBanFieldValue* unit = form->field(QStringLiteral("DonViLapHoSo"));
        BienBanFieldValue* place = form->field(QStringLiteral("DiaDanh"));
        QVERIFY(unit && place);

        // The place is the unit's name without its leading words: "Công an phường Bình Phú" gives
        // "Bình Phú".
        unit->setText(QStringLiteral("Công an phường Bình Phú"));
        QCOMPARE(place->text(), QStringLiteral("Bình Phú"));
        // A second change shows that the form's own writing into DiaDanh is not taken for a hand
        // edit; if it were, the place would have stayed at "Bình Phú".
        unit->setText(QStringLiteral("Công an xã Tân Lập"));
        QCOMPARE(place->text(), QStringLiteral("Tân Lập"));
        QVERIFY(!form->placeNameEditedByHand());
        QCOMPARE(form->derivedValues().value(QStringLiteral("DonViLapHoSoHoa")).toString(),
                 QStringLiteral("CÔNG AN XÃ TÂN LẬP"));

        // Text set on the field from outside counts as a hand edit. From then on a new unit no
        // longer touches the place, so "An Khánh" must not appear below.
        place->setText(QStringLiteral("Thủ Đức"));
        QVERIFY(form->placeNameEditedByHand());
        unit->setText(QStringLiteral("Công an phường An Khánh"));
        QCOMPARE(place->text(), QStringLiteral("Thủ Đức"));
    }

    void placeNameWithoutAUnitFieldIsLeftAlone()
    {
        BienBanStore store;
        const QString id = upload(store, QStringLiteral("Mẫu"), makeDocx(p("«DiaDanh» «HoTen»")));
        auto form = open(store, {id});
        // DiaDanh is not a derived key, so it does not bring the unit field with it and there is
        // nothing for the place to follow.
        QVERIFY(!form->field(QStringLiteral("DonViLapHoSo")));
        form->field(QStringLiteral("DiaDanh"))->setText(QStringLiteral("Bình Phú"));
        QCOMPARE(form->field(QStringLiteral("DiaDanh"))->text(), QStringLiteral("Bình Phú"));
    }

    void searchWaitsAndNeedsTwoCharacters()
    {
        BienBanStore store;
        // The record's columns have other names than the template's keys: "Họ và tên" has to end
        // up in HoTen and "ĐDCN" in CCCD. There is no phone number, which the SoDT check below
        // relies on.
        store.database.insertRow(QStringLiteral("doi_tuong"),
                                 {{QStringLiteral("Họ và tên"), QStringLiteral("Nguyễn Văn Minh")},
                                  {QStringLiteral("ĐDCN"), QStringLiteral("079095001234")},
                                  {QStringLiteral("Ngày sinh"), QStringLiteral("02/09/1995")}});
        const QString id =
            upload(store, QStringLiteral("Mẫu"), makeDocx(p("«HoTen» «NgaySinh» «SoDT» «CCCD»")));
        auto form = open(store, {id});
        form->field(QStringLiteral("SoDT"))->setText(QStringLiteral("0909"));
        QSignalSpy searched(form.get(), &BienBanFormViewModel::searched);

        // One character: nothing is scheduled, nothing runs.
        form->setSearchText(QStringLiteral("N"));
        // Waits past the debounce, so a search that had been scheduled would have shown up by now.
        QTest::qWait(BienBanFormViewModel::searchDebounceMs + 150);
        QCOMPARE(searched.count(), 0);
        QVERIFY(form->results().isEmpty());

        // Keystrokes within the debounce make one search, for the last text.
        form->setSearchText(QStringLiteral("Ng"));
        // Must stay shorter than the debounce, otherwise "Ng" would be searched by itself and the
        // count of one would fail.
        QTest::qWait(100);
        form->setSearchText(QStringLiteral("Nguyễn"));
        QCOMPARE(searched.count(), 0);
        QVERIFY(signalled(searched, 2000));
        // Waits one more debounce after the search, to catch a second one still pending from the
        // earlier text "Ng".
        QTest::qWait(BienBanFormViewModel::searchDebounceMs + 100);
        QCOMPARE(searched.count(), 1);
        QVERIFY(!form->isSearching());
        QCOMPARE(form->results().size(), 1);
        const QVariantMap result = form->results().first().toMap();
        QCOMPARE(result.value("label").toString(),
                 QStringLiteral("Nguyễn Văn Minh (079095001234)"));
        QCOMPARE(result.value("source").toString(), QStringLiteral("Đối tượng"));

        // Applying a result writes the record's values into the matching fields, then empties the
        // result list and the search box and puts up a notice.
        form->applyResult(0);
        QCOMPARE(form->field(QStringLiteral("HoTen"))->text(), QStringLiteral("Nguyễn Văn Minh"));
        QCOMPARE(form->field(QStringLiteral("NgaySinh"))->text(), QStringLiteral("02/09/1995"));
        QCOMPARE(form->field(QStringLiteral("CCCD"))->text(), QStringLiteral("079095001234"));
        // A field the record has no value for keeps what was typed.
        QCOMPARE(form->field(QStringLiteral("SoDT"))->text(), QStringLiteral("0909"));
        QVERIFY(form->results().isEmpty());
        QCOMPARE(form->searchText(), QString());
        QCOMPARE(NoticeService::instance().text(),
                 QStringLiteral("Đã điền theo \"Nguyễn Văn Minh (079095001234)\"."));

        // Shortening below two characters clears the results at once.
        searched.clear();
        form->setSearchText(QStringLiteral("Ng"));
        QVERIFY(signalled(searched, 2000));
        QVERIFY(!form->results().isEmpty());
        form->setSearchText(QStringLiteral("N"));
        // Read without returning to the event loop, so the clearing has to happen inside
        // setSearchText() and not after the debounce.
        QVERIFY(form->results().isEmpty());
    }

    void generationValues()
    {
        BienBanStore store;
        const QString id = upload(store, QStringLiteral("Mẫu"),
                                  makeDocx(p("«HoTen» «DonViLapHoSoHoa» «DiaDanhDayDu» «Ngay»")));
        // Built by hand instead of with open(), because the clock has to be set before load():
        // that is when the form takes the opening time and date.
        auto form = std::make_unique<BienBanFormViewModel>(store.service, chooser_, dialog_);
        QDateTime clock(QDate(2024, 3, 5), QTime(8, 7));
        form->setClock([&clock] { return clock; });
        form->setTemplateIds({id});
        QSignalSpy loaded(form.get(), &BienBanFormViewModel::loaded);
        form->load();
        QVERIFY(signalled(loaded, 30000));

        form->field(QStringLiteral("HoTen"))->setText(QStringLiteral("  Trần Thị B  "));
        form->field(QStringLiteral("DonViLapHoSo"))
            ->setText(QStringLiteral("Công an phường Bình Phú"));
        // The clock moves to the next day after loading. The value passed in gives only the
        // closing time, 10:45; hour, minute and date of the opening must stay 08:07 on 5 March.
        clock = QDateTime(QDate(2024, 3, 6), QTime(10, 45));
        const docx::OrderedValues values = form->generationValues(clock);
        // The order is compared too: clock values padded to two digits, then the typed fields in
        // form order, then the three derived values. ChucDanhTruongCongAn is sent although the
        // template does not use it. From "Công an phường Bình Phú" come the upper-case name, the
        // chief's title without the place name, and "Phường Bình Phú".
        const docx::OrderedValues expected{{"GioLapBienBan", "08"},
                                           {"PhutLapBienBan", "07"},
                                           {"GioKetThuc", "10"},
                                           {"PhutKetThuc", "45"},
                                           {"Ngay", "05"},
                                           {"Thang", "03"},
                                           {"Nam", "2024"},
                                           {"HoTen", "  Trần Thị B  "}, // untrimmed
                                           {"DonViLapHoSo", "Công an phường Bình Phú"},
                                           {"DonViLapHoSoHoa", "CÔNG AN PHƯỜNG BÌNH PHÚ"},
                                           {"ChucDanhTruongCongAn", "TRƯỞNG CÔNG AN PHƯỜNG"},
                                           {"DiaDanhDayDu", "Phường Bình Phú"}};
        QCOMPARE(values, expected);
    }

    void everyFieldGoesToGenerationEvenEmpty()
    {
        BienBanStore store;
        const QString id =
            upload(store, QStringLiteral("Mẫu"), makeDocx(p("«DonViLapHoSo» «Nam» «HoTen»")));
        auto form = open(store, {id});
        const docx::OrderedValues values = form->generationValues(QDateTime::currentDateTime());
        // Looks for the exact pair of key and empty text, so a missing HoTen and a doubled one
        // both fail.
        QCOMPARE(values.count({QStringLiteral("HoTen"), QString()}), 1); // empty included
        int derived = 0;
        for (const auto& [key, value] : values) {
            if (placeholders::isDerivedKey(key)) {
                ++derived;
                QCOMPARE(value, QString());
            }
        }
        // The template has no derived key and the unit is blank, yet all three derived values are
        // handed over, as empty texts.
        QCOMPARE(derived, 3);
    }

    void buttonAndFileNames_data()
    {
        QTest::addColumn<int>("templates");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("fileName");

        // One template makes a .docx and several make a .zip, with the number of templates in the
        // button text.
        QTest::newRow("one") << 1 << QStringLiteral("Biên bản cảm hóa giáo dục")
                             << QStringLiteral("Tạo văn bản")
                             << QStringLiteral("Biên_bản_cảm_hóa_giáo_dục.docx");
        // The two spaces in the title become two underscores: they are replaced one by one and not
        // merged.
        QTest::newRow("three") << 3 << QStringLiteral("Hồ sơ  tháng 3")
                               << QStringLiteral("Tạo 3 văn bản & tải về")
                               << QStringLiteral("Hồ_sơ__tháng_3.zip");
    }

    void buttonAndFileNames()
    {
        QFETCH(int, templates);
        QFETCH(QString, title);
        QFETCH(QString, button);
        QFETCH(QString, fileName);

        BienBanStore store;
        QStringList ids;
        // The numbered labels keep the uploads apart, as upload() finds an id by its label.
        for (int i = 0; i < templates; ++i)
            ids << upload(store, QStringLiteral("Mẫu %1").arg(i), makeDocx(p("«HoTen»")));
        auto form = open(store, ids, title);
        QCOMPARE(form->buttonText(), button);
        QCOMPARE(form->fileName(), fileName);
        QCOMPARE(form->previewHeading(), templates == 1 ? QStringLiteral("Xem trước văn bản")
                                                        : QStringLiteral("Xem trước từng văn bản"));
    }

    void panelsOpenOneAtATime()
    {
        BienBanStore store;
        QStringList ids;
        for (int i = 0; i < 3; ++i)
            ids << upload(store, QStringLiteral("Mẫu %1").arg(i), makeDocx(p("«HoTen»")));
        auto form = open(store, ids);
        QCOMPARE(form->expandedEntry(), ids.at(0));
        // Opening the third panel closes the first, since only one id is held as expanded.
        // Toggling the open panel again leaves none.
        form->toggleEntry(ids.at(2));
        QCOMPARE(form->expandedEntry(), ids.at(2));
        QVERIFY(form->isPrintPreviewAvailable());
        form->toggleEntry(ids.at(2));
        QCOMPARE(form->expandedEntry(), QString());
        QVERIFY(!form->isPrintPreviewAvailable()); // no document is shown to preview
    }

    void theFlowAsDrawn()
    {
        BienBanStore store;
        const QString id =
            upload(store, QStringLiteral("Mẫu"),
                   makeDocx(DocxBuilder::paragraph({"Hồi «GioLapBienBan» giờ"},
                                                   "<w:pPr><w:jc w:val=\"center\"/></w:pPr>") +
                            p("Họ tên: «HoTen» «DonViLapHoSoHoa» «AnhX»") +
                            row({2000, 6000, 2000}, {"a", "«SoDT»", "c"}) +
                            p("A &amp; B  lúc «GioLapBienBan»:«HoTen»")));
        auto form = std::make_unique<BienBanFormViewModel>(store.service, chooser_, dialog_);
        // A fixed time, set before load(), makes the 09 in the expected texts below predictable.
        form->setClock([] { return QDateTime(QDate(2024, 1, 2), QTime(9, 5)); });
        form->setTemplateIds({id});
        QSignalSpy loaded(form.get(), &BienBanFormViewModel::loaded);
        form->load();
        QVERIFY(signalled(loaded, 30000));
        const QVariantList nodes = form->flowOf(id);
        // Three paragraphs and one table row, in document order.
        QCOMPARE(nodes.size(), 4);

        const QVariantMap clockLine = nodes.at(0).toMap();
        // A line whose only placeholders are clock keys has nothing to type into, so it comes as
        // one finished piece of rich text.
        QVERIFY(!clockLine.value("editable").toBool());
        QCOMPARE(clockLine.value("align").toInt(), int(Qt::AlignHCenter));
        QCOMPARE(clockLine.value("html").toString(),
                 QStringLiteral("Hồi <b><font color=\"#64748B\">09</font></b> giờ"));

        // A line with editors: the texts between them, and each editor with the position of
        // its object in the line's plain text.
        const QVariantMap editableLine = nodes.at(1).toMap();
        QVERIFY(editableLine.value("editable").toBool());
        // There is one more part than there are editors: three editors, four parts. The last part
        // is empty because the line ends with AnhX.
        QCOMPARE(editableLine.value("parts").toStringList(),
                 (QStringList{"Họ tên: ", " ", " ", ""}));
        QStringList kinds;
        // Joins kind, key and position for a compact comparison. Here 2 is a typed field, 3 a
        // derived value and 4 an image. An editor takes up one character: "Họ tên: " fills
        // positions 0 to 7, HoTen sits at 8, a space at 9, the next editor at 10, and the last at
        // 12.
        for (const QVariant& piece : editableLine.value("pieces").toList())
            kinds << piece.toMap().value("kind").toString() +
                         piece.toMap().value("key").toString() + "@" +
                         piece.toMap().value("at").toString();
        QCOMPARE(kinds, (QStringList{"2HoTen@8", "3DonViLapHoSoHoa@10", "4AnhX@12"}));

        const QVariantMap table = nodes.at(2).toMap();
        QVERIFY(table.value("table").toBool());
        QList<int> flex;
        for (const QVariant& cell : table.value("cells").toList())
            flex << cell.toMap().value("flex").toInt();
        // The flex factors keep the proportions of the grid: 2000 becomes 200 and 6000 becomes
        // 600.
        QCOMPARE(flex, (QList<int>{200, 600, 200}));

        // Positions count characters as shown, not as written in the markup: an escaped "&"
        // and a clock value in bold are one and two characters; spaces are kept as typed.
        const QVariantMap clockAndField = nodes.at(3).toMap();
        QCOMPARE(clockAndField.value("parts").toStringList(),
                 (QStringList{"A &amp; B  lúc <b><font color=\"#64748B\">09</font></b>:", ""}));
        const QVariantList after = clockAndField.value("pieces").toList();
        QCOMPARE(after.size(), 1);
        // "A & B" is 5 characters, the two spaces make 7, "lúc" and its space 11, the clock value
        // 13 and the colon 14, so the editor sits at 14.
        QCOMPARE(after.at(0).toMap().value("at").toInt(), 14);
    }

    void generatesAndSaves()
    {
        BienBanStore store;
        const QString id = upload(store, QStringLiteral("Mẫu"), makeDocx(p("Họ tên: «HoTen»")));
        auto form = open(store, {id}, QStringLiteral("Biên bản cảm hóa giáo dục"));
        form->field(QStringLiteral("HoTen"))->setText(QStringLiteral("Phạm Thị Lan"));
        dialog_.answer = store.path(QStringLiteral("out.docx"));
        QSignalSpy finished(form.get(), &BienBanFormViewModel::finished);
        form->generate();
        QVERIFY(signalled(finished, 30000));
        QVERIFY(!form->isGenerating());
        QCOMPARE(dialog_.calls.size(), 1);
        QCOMPARE(dialog_.calls.first().proposedName,
                 QStringLiteral("Biên_bản_cảm_hóa_giáo_dục.docx"));
        QCOMPARE(dialog_.calls.first().title, QStringLiteral("Biên bản cảm hóa giáo dục"));
        // Reads the file on disk and not the bytes the fake recorded, so the test covers the
        // saving as well.
        QFile saved(store.path(QStringLiteral("out.docx")));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(docxBodyText(saved.readAll(), store.dir.path()),
                 QStringLiteral("Họ tên: Phạm Thị Lan"));
    }

    void aFailureIsShownAndGeneratingLowered()
    {
        BienBanStore store;
        const QString id = upload(store, QStringLiteral("Mẫu"), makeDocx(p("«HoTen»")));
        auto form = open(store, {id});
        // The stored file goes away behind the form's back.
        for (const QFileInfo& file :
             QDir(store.path(QStringLiteral("bien_ban_mau"))).entryInfoList(QDir::Files))
            QFile::remove(file.filePath());
        QSignalSpy finished(form.get(), &BienBanFormViewModel::finished);
        form->generate();
        QVERIFY(signalled(finished, 30000));
        QVERIFY(!form->isGenerating());
        // The document is made before the user is asked where to save it, so a failure never gets
        // as far as the dialog.
        QVERIFY(dialog_.calls.isEmpty());
        // The notice service is one instance for the whole run and init() does not reset it; the
        // prefix tells an error from a notice such as the one left by applyResult().
        QVERIFY2(NoticeService::instance().text().startsWith(QStringLiteral("Lỗi: ")),
                 qPrintable(NoticeService::instance().text()));
    }

    void bulkCanBeCancelled()
    {
        BienBanStore store;
        QStringList ids;
        for (int i = 0; i < 3; ++i)
            ids << upload(store, QStringLiteral("Mẫu %1").arg(i), makeDocx(p("«HoTen»")));
        auto form = open(store, ids);
        dialog_.answer = store.path(QStringLiteral("out.zip"));
        // Every worker busy, so the archive cannot be made before "Huỷ".
        QThreadPool* pool = QThreadPool::globalInstance();
        // Starts with no permits, so a blocker sleeps in acquire() and holds its thread. The
        // lambdas refer to this local, so they must all have ended before the test returns.
        QSemaphore release;
        QList<QFuture<void>> blockers;
        for (int i = 0; i < pool->maxThreadCount(); ++i)
            blockers << QtConcurrent::run([&release] { release.acquire(); });
        form->generate();
        // Raised by generate() itself, before any worker has had a chance to run.
        QVERIFY(form->isGenerating());
        QCOMPARE(form->buttonText(), QStringLiteral("Đang tạo văn bản..."));
        form->cancelGeneration();
        // Cancelling takes effect at once in the form; it does not wait for the queued work, which
        // cannot have started yet.
        QVERIFY(!form->isGenerating());
        QCOMPARE(form->buttonText(), QStringLiteral("Tạo 3 văn bản & tải về"));
        // One permit per blocker; with fewer, the waits below would never end.
        release.release(int(blockers.size()));
        for (QFuture<void>& blocker : blockers)
            blocker.waitForFinished();
        pool->waitForDone(30000);
        // An idle pool is not enough: a result is handed to the form through the event loop, so it
        // must run for a while before the empty call list proves anything.
        QTest::qWait(200);
        QVERIFY(dialog_.calls.isEmpty()); // the dropped archive is never offered
    }

    // Every typed value reaches the document and no placeholder is left, for the built-in
    // templates, an uploaded one and a bulk archive.
    void generatedDocumentsHoldEveryValue_data()
    {
        QTest::addColumn<QStringList>("ids");
        // "uploaded" is not a real id but a mark that the test swaps for the id it gets from its
        // own upload.
        QTest::newRow("cam hoa") << QStringList{"builtin_cam_hoa"};
        QTest::newRow("ma tuy") << QStringList{"builtin_ma_tuy"};
        QTest::newRow("uploaded") << QStringList{"uploaded"};
        QTest::newRow("bulk") << QStringList{"uploaded", "builtin_cam_hoa"};
    }

    void generatedDocumentsHoldEveryValue()
    {
        QFETCH(QStringList, ids);
        BienBanStore store;
        // One template with the different kinds of place: a derived key, the place name, clock
        // keys, table cells, a repeated HoTen, and GhiChu in the footer.
        const QByteArray uploaded =
            makeDocx(p("«DonViLapHoSoHoa»") + p("«DiaDanh», ngày «Ngay» tháng «Thang» năm «Nam»") +
                         row({3000, 7000}, {"Họ tên: «HoTen»", "CCCD: «CCCD» «HoTen»"}),
                     p("«GhiChu»"));
        for (QString& id : ids)
            if (id == u"uploaded")
                id = upload(store, QStringLiteral("Mẫu riêng"), uploaded);
        auto form = open(store, ids, QStringLiteral("Hồ sơ"));
        QCOMPARE(form->loadError(), QString());

        QStringList placed; // keys typed in the templates themselves
        for (const BienBanTemplateEntry& entry : store.service.listAllTemplates())
            if (ids.contains(entry.id))
                placed += keysOfTemplate(store.service.loadBytes(entry));
        QHash<QString, QString> typed;
        int n = 0;
        for (const QString& key : form->fieldKeys()) {
            // The numbers make the values distinct, and the closing "ạ" keeps "Giá trị 1" from
            // being found inside "Giá trị 10".
            const QString value = key == u"DonViLapHoSo" ? QStringLiteral("Công an phường Bình Phú")
                                                         : QStringLiteral("Giá trị %1 ạ").arg(++n);
            form->field(key)->setText(value);
            // The form may add DonViLapHoSo only to feed derived keys. Its text as typed then
            // appears nowhere in the document, just forms such as the upper-case one, so it must
            // not be looked for.
            if (placed.contains(key))
                typed.insert(key, form->field(key)->text());
        }
        // With nothing collected, the loop at the end would pass without checking a single value.
        QVERIFY(!typed.isEmpty());

        dialog_.answer = store.path(QStringLiteral("out"));
        QSignalSpy finished(form.get(), &BienBanFormViewModel::finished);
        form->generate();
        QVERIFY(signalled(finished, 60000));
        QCOMPARE(dialog_.calls.size(), 1);
        // Takes the bytes offered for saving, which are a document for one template and an archive
        // for several.
        const QByteArray bytes = dialog_.calls.first().bytes;
        QStringList texts;
        if (ids.size() == 1) {
            texts << docxAllText(bytes, store.dir.path());
        } else {
            QCOMPARE(zipNamesByPython(bytes, store.dir.path()).size(), ids.size());
            texts = zipDocxTextsByPython(bytes, store.dir.path()).values();
            QCOMPARE(dialog_.calls.first().proposedName, QStringLiteral("Hồ_sơ.zip"));
        }
        QCOMPARE(texts.size(), ids.size());
        for (const QString& text : texts) {
            QVERIFY2(!text.isEmpty(), "python-docx read nothing");
            // The two characters are the « and » around a placeholder, so one left over means a
            // key was not replaced.
            QVERIFY2(!text.contains(QChar(0x00AB)) && !text.contains(QChar(0x00BB)),
                     qPrintable(text));
        }
        // The documents are searched as one text, because in the bulk case a key may belong to
        // only one of the templates.
        const QString all = texts.join(QLatin1Char('\n'));
        for (auto it = typed.begin(); it != typed.end(); ++it) {
            // The footer is not in a bulk reading (bodies only); the rest must be.
            if (ids.size() > 1 && it.key() == u"GhiChu")
                continue;
            QVERIFY2(all.contains(it.value()),
                     qPrintable(it.key() + QStringLiteral(": ") + it.value()));
        }
    }
};

// Supplies main() with an application object, whose event loop the spies and qWait() need. The moc
// file is included after it because the Q_OBJECT class is declared in a source file and not in a
// header.
QTEST_MAIN(BienBanFormTest)
#include "tst_bien_ban_form.moc"
