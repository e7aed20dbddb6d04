/*
 * Brings the running application to one requested screen with sample data in it, then saves a
 * picture of the window, counts QML warnings for a self-test, or both, and turns the outcome into
 * an exit code. The command line is read into options; ScreenRun follows the gate's state, seeds
 * the store and signs in where the screen needs it, and waits for the first drawn frame. From
 * there a helper for the screen opens its pages and leads to finish. Pages load in their own time,
 * so the helpers poll with single-shot timers, under one deadline set in the constructor.
 */
#include "screenshot.h"

#include "app/demo_data.h"
#include "data/device_repository.h"
#include "data/local_database.h"
#include "services/auth_service.h"
#include "services/bien_ban_service.h"
#include "services/docgen_service.h"
#include "services/lan/lan_server.h"
#include "services/record_photo_service.h"
#include "services/rental/nha_tro_rules.h"
#include "services/rental/nha_tro_service.h"
#include "services/secure_token.h"
#include "viewmodels/auth_gate_view_model.h"
#include "viewmodels/backup/data_integrity.h"
#include "viewmodels/desktop_shell_view_model.h"
#include "viewmodels/docs/bien_ban_form_view_model.h"
#include "viewmodels/docs/bien_ban_library_view_model.h"
#include "viewmodels/docs/pdf_page_image.h"
#include "viewmodels/docs/print_preview_view_model.h"
#include "viewmodels/page_navigator.h"
#include "viewmodels/records/desktop_master_detail_pane_view_model.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

namespace velmora
{

namespace
{

// Reads both "--size 800x600" and "--size=800x600". The first match wins, and an absent flag, or
// one that is the last word with nothing after it, gives an empty string, which callers take as
// not set.
QString optionValue(const QStringList& arguments, const QString& flag)
{
    // Starts at 1 because the first argument is the program itself.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == flag && i + 1 < arguments.size())
            return arguments.at(i + 1);
        // The '=' belongs to the prefix, so "--screenshot=a.png" is not taken for "--screen". For
        // "--size=800x600" the flag is 6 characters long and the value starts at position 7.
        if (arguments.at(i).startsWith(flag + QLatin1Char('=')))
            return arguments.at(i).mid(flag.size() + 1);
    }
    return QString();
}

// Atomic because Qt calls a message handler on whichever thread logs, while the count is read on
// the main thread.
std::atomic<int> warningCount{0};
// The handler that was in place before ours. Messages are passed on to it, so counting does not
// silence them.
QtMessageHandler previousHandler = nullptr;

// Runs for each message the process logs through Qt: it only counts and forwards, and changes
// neither the text nor the type.
void countingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The category pointer may be null, and the tests below need a string to look at.
    const QLatin1String category(context.category ? context.category : "");
    // A message counts as QML by its category or, failing that, by naming a place in a .qml file
    // in its text, as in "Main.qml:12: ...".
    const bool fromQml =
        category.startsWith(QLatin1String("qml")) || category.startsWith(QLatin1String("js")) ||
        category.startsWith(QLatin1String("qt.qml")) || message.contains(QLatin1String(".qml:"));
    // Warnings and everything graver count. A console.log in QML arrives as a debug message and
    // does not, a console.warn does.
    if (type != QtDebugMsg && type != QtInfoMsg && fromQml)
        ++warningCount;
    if (previousHandler)
        previousHandler(type, context, message);
}

// The first view-model of type T drawn in the item tree (pages pushed on a stack view are
// items of the stack without being its QObject children, so the object tree is no guide).
template <typename T> T* objectIn(QQuickItem* item)
{
    // Callers pass a window's content item straight in, so a null item ends the search quietly.
    if (!item)
        return nullptr;
    // An item's own direct QObject children come first, then its visual children, depth first, so
    // a page's view-model is found before those of the items inside it.
    if (auto* found = item->findChild<T*>(QString(), Qt::FindDirectChildrenOnly))
        return found;
    for (QQuickItem* child : item->childItems()) {
        if (auto* found = objectIn<T>(child))
            return found;
    }
    return nullptr;
}

// The rental screens: the "Nhà trọ" tab, then a house's rooms, one room, its tenant form,
// each opened on top of the one before. Depth 0 is the tab itself.
int rentalDepth(const QString& screen)
{
    // The position in the list is the depth: "rental-room" gives 2. The order must stay that of
    // the steps in openRental, which compares its step number with this one.
    static const QStringList order{QStringLiteral("rental"), QStringLiteral("rental-rooms"),
                                   QStringLiteral("rental-room"), QStringLiteral("rental-tenant")};
    // A name that is no rental screen gives -1, and callers use "depth >= 0" as the test for a
    // rental screen.
    return int(order.indexOf(screen));
}

// The first shown item named so in the item tree (Loaders and stack pages included).
QQuickItem* itemNamed(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    // isVisible is false as well for an item inside a hidden parent, so a page covered by another
    // that hides it is not returned. Callers therefore get the screen that is really up.
    if (item->objectName() == name && item->isVisible())
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = itemNamed(child, name))
            return found;
    return nullptr;
}

// A few houses as the demo tool makes them, and contracts of the first running out within
// the month, so the rooms screen shows its warning panel too.
void seedRentals()
{
    // The sixth and seventh counts are the houses and the rooms in each: five houses of fourteen
    // rooms, 70 in all, and no other records. The fixed seed keeps the contents alike from run to
    // run.
    seedDemoData(LocalDatabase::instance(), {0, 0, 0, 0, 0, 5, 14}, 20240601);
    NhaTroService& service = NhaTroService::instance();
    // Needs at least one house, which the seeding above provides. openRental also takes the first
    // house, so the contracts added here are the ones it shows.
    const QString slug = service.houses().first().text(QStringLiteral("slug"));
    const QDate today = QDate::currentDate();
    const QStringList names{QStringLiteral("Võ Thị Thu Trang"), QStringLiteral("Đỗ Quang Huy"),
                            QStringLiteral("Bùi Ngọc Ánh")};
    // The three contracts began eleven months ago and end 5, 14 and 23 days from today, for A102,
    // A103 and A104. Dates are counted from the current day so that they are about to run out
    // whenever the program is started.
    for (int i = 0; i < names.size(); ++i) {
        TenantForm form;
        form.fullName = names.at(i);
        form.idNumber = QStringLiteral("07909000%1").arg(1200 + i);
        form.startDate = today.addMonths(-11);
        form.endDate = today.addDays(5 + 9 * i);
        form.paymentCycle = QStringLiteral("monthly");
        service.saveTenant(slug, QStringLiteral("A10%1").arg(2 + i), {}, form, today);
    }
}

// Animations (page switches, the theme) settle well within this.
constexpr int settleMs = 700;
// Limit for a whole run, from the construction of ScreenRun to finish, for screens that convert no
// document.
constexpr int giveUpMs = 30000;

// Record screens: what each opens and on which table.
struct RecordScreen {
    // The name given to --screen. It is compared as Latin-1, so it has to stay plain ASCII.
    const char* screen;
    // The page name handed to PageNavigator. openRecordScreen also branches on it to choose which
    // properties the page gets.
    const char* type;
    const char* table;
    // Holds accented text, so it has to be read with fromUtf8, not as Latin-1.
    const char* title;
};
// openRecordScreen inserts seededRecord(table) for the chosen entry. An entry on a new table needs
// its own branch there, or it is given the columns of a subject.
constexpr RecordScreen recordScreens[] = {
    {"record-form", "FormView", "doi_tuong", "Đối tượng"},
    {"record-detail", "DetailView", "doi_tuong", "Đối tượng"},
    {"resident-detail", "DetailView", "nk_thuong_tru", "Thường trú"},
    {"docgen", "DocGenDoiTuongScreen", "doi_tuong", "Tạo văn bản"},
};

// Gives null for a screen that is not in the table, which screenNeedsSignIn uses as a membership
// test. The pointer leads into a constant array and stays valid for the whole run.
const RecordScreen* recordScreen(const QString& screen)
{
    for (const RecordScreen& entry : recordScreens)
        if (screen == QLatin1String(entry.screen))
            return &entry;
    return nullptr;
}

// A plausible record, so every group and the two-column cards have something to show.
QVariantMap seededRecord(const QString& table)
{
    // The keys go to insertRow exactly as written here, accents and punctuation included, so they
    // have to follow the columns of the table.
    if (table == QLatin1String("nk_thuong_tru"))
        return {{QStringLiteral("Họ Tên"), QStringLiteral("Trần Thị Bích Ngọc")},
                {QStringLiteral("Ngày sinh"), QStringLiteral("14/03/1987")},
                {QStringLiteral("Giới tính"), QStringLiteral("Nữ")},
                {QStringLiteral("Số Căn Cước/Số ĐDCN"), QStringLiteral("079187004512")},
                {QStringLiteral("Dân tộc"), QStringLiteral("Kinh")},
                {QStringLiteral("Tôn giáo"), QStringLiteral("Không")},
                {QStringLiteral("Quốc tịch"), QStringLiteral("Việt Nam")},
                {QStringLiteral("Quê quán cấp xã"), QStringLiteral("Xã Hòa Phước")},
                {QStringLiteral("Quê quán cấp tỉnh"), QStringLiteral("Đà Nẵng")},
                {QStringLiteral("Địa chỉ thường trú"),
                 QStringLiteral("27 Lê Văn Sỹ, Phường 13, Quận 3, TP. Hồ Chí Minh")},
                {QStringLiteral("Khu phố"), QStringLiteral("Khu phố 4")},
                {QStringLiteral("Họ tên chủ hộ"), QStringLiteral("Trần Văn Hùng")},
                {QStringLiteral("Mối quan hệ với chủ hộ"), QStringLiteral("Con")},
                {QStringLiteral("Số hồ sơ cư trú"), QStringLiteral("HS-2019-0412")},
                {QStringLiteral("Số điện thoại"), QStringLiteral("0903 456 789")},
                {QStringLiteral("Diện"), QStringLiteral("Thường trú")},
                {QStringLiteral("Lập hồ sơ xoá"), QStringLiteral("X")}};
    // The answer for any other table. openPrintPreview relies on it too: its document is filled
    // from this same record.
    return {{QStringLiteral("Họ và tên"), QStringLiteral("Nguyễn Văn Minh")},
            {QStringLiteral("Tên gọi khác"), QStringLiteral("Minh \"còi\"")},
            {QStringLiteral("ĐDCN"), QStringLiteral("079095001234")},
            {QStringLiteral("Ngày sinh"), QStringLiteral("02/09/1995")},
            {QStringLiteral("Giới tính"), QStringLiteral("Nam")},
            {QStringLiteral("HKTT"), QStringLiteral("112 Nguyễn Thiện Thuật, Phường 2, Quận 3")},
            {QStringLiteral("Nơi ở hiện nay"), QStringLiteral("Phòng 5, 48/3 Trần Quốc Thảo")},
            {QStringLiteral("Diện quản lý"), QStringLiteral("Quản lý cư trú")},
            {QStringLiteral("Loại đối tượng"), QStringLiteral("Sau cai nghiện")},
            {QStringLiteral("Tiền án, tiền sự (Tội danh, hành vi vi phạm, cơ quan xử lý, "
                            "hình thức xử lý)"),
             QStringLiteral("Năm 2016: tàng trữ trái phép chất ma tuý, TAND Quận 3, 18 tháng tù")},
            {QStringLiteral("Trạng thái"), QStringLiteral("Đang quản lý")},
            {QStringLiteral("Nghề nghiệp"), QStringLiteral("Phụ hồ")},
            {QStringLiteral("Số điện thoại"), QStringLiteral("0912 345 678")},
            {QStringLiteral("Ghi chú"), QStringLiteral("Thường vắng mặt vào cuối tuần.")}};
}

// The three routes share seedLibrary and openLibrary and differ only in the last step, where the
// help is opened or a template is moved.
bool isLibraryScreen(const QString& screen)
{
    return screen == QLatin1String("bienban") || screen == QLatin1String("bienban-help") ||
           screen == QLatin1String("bienban-move");
}

// A few folders and uploads, the uploads made from the built-in templates.
void seedLibrary(BienBanService& library)
{
    // The built-in templates are addressed by their ids, and their bytes are reused below as the
    // content of the uploads, so no document files have to be shipped for the sake of the picture.
    const QByteArray camHoa = library.loadBytes({QStringLiteral("builtin_cam_hoa"), {}, true, {}});
    const QByteArray maTuy = library.loadBytes({QStringLiteral("builtin_ma_tuy"), {}, true, {}});
    const BienBanFolder giaoDuc = library.createFolder(QStringLiteral("Cảm hóa giáo dục"));
    // Nested by the parent's id, so the parent has to be created first.
    const BienBanFolder nam2025 = library.createFolder(QStringLiteral("Năm 2025"), giaoDuc.id);
    const BienBanFolder xuPhat = library.createFolder(QStringLiteral("Xử phạt hành chính"));
    // Nothing is uploaded into this folder, so the list also shows an empty one.
    library.createFolder(QStringLiteral("Tạm trú"));
    library.addCustomTemplate(QStringLiteral("Biên bản làm việc với gia đình"), camHoa, giaoDuc.id);
    library.addCustomTemplate(QStringLiteral("Bản cam kết không tái phạm"), camHoa, giaoDuc.id);
    library.addCustomTemplate(QStringLiteral("Biên bản cảm hóa quý I"), camHoa, nam2025.id);
    library.addCustomTemplate(QStringLiteral("Biên bản vi phạm hành chính"), maTuy, xuPhat.id);
    // Given no folder id, unlike the four uploads above, so the list has templates outside the
    // folders as well.
    library.addCustomTemplate(QStringLiteral("Biên bản kiểm tra tạm trú"), maTuy);
    library.addCustomTemplate(QStringLiteral("Giấy mời làm việc"), camHoa);
}

// The official-record form routes: "bienban-form" opens a built-in template with a few
// blanks filled, "bienban-bulk" a folder of three uploaded templates.
bool isBienBanScreen(const QString& screen)
{
    return screen == QLatin1String("bienban-form") || screen == QLatin1String("bienban-bulk");
}

// Opens the form page for one template or for several. The page gets only ids and a title and
// reads the templates itself, which is why fillBienBanForm has to wait for it afterwards.
void openBienBanForm(const QString& screen)
{
    BienBanService& library = BienBanService::instance();
    const QList<BienBanTemplateEntry> builtins = library.listAllTemplates();
    // Both routes need at least one built-in template: the single form opens the first, and the
    // bulk route copies their bytes.
    QStringList ids{builtins.first().id};
    QString title = builtins.first().label;
    if (screen == QLatin1String("bienban-bulk")) {
        title = QStringLiteral("Hồ sơ cảm hóa");
        const BienBanFolder folder = library.createFolder(title);
        const QStringList labels{QStringLiteral("Biên bản làm việc"), QStringLiteral("Bản cam kết"),
                                 QStringLiteral("Biên bản xét nghiệm")};
        // The remainder lets three uploads be made from fewer built-ins: with two of them, the
        // uploads take the bytes of number 0, 1 and 0.
        for (int i = 0; i < labels.size(); ++i)
            library.addCustomTemplate(
                labels.at(i), library.loadBytes(builtins.at(i % builtins.size())), folder.id);
        // Drops the built-in's id, so the bulk form holds nothing but the uploads of the new
        // folder. Their ids are gathered by listing the templates again and keeping those with
        // this folder's id.
        ids.clear();
        for (const BienBanTemplateEntry& entry : library.listAllTemplates())
            if (entry.folderId == folder.id)
                ids.append(entry.id);
    }
    PageNavigator::instance().open(
        QStringLiteral("BienBanFormScreen"),
        {{QStringLiteral("templateIds"), ids}, {QStringLiteral("title"), title}}, title);
}

// Once the form has read its templates, fills a few blanks as a search result would.
void fillBienBanForm(QQuickWindow* window, QObject* context, std::function<void()> done)
{
    // Looked up afresh on every try: the page may not have been built yet, and a pointer kept
    // across timer rounds could outlive its object.
    auto* form = objectIn<BienBanFormViewModel>(window->contentItem());
    if (!form || form->isLoading()) {
        // There is no limit on the rounds here; the deadline of ScreenRun ends a form that never
        // loads. The context object cancels the pending timer when it is destroyed.
        QTimer::singleShot(100, context,
                           [window, context, done] { fillBienBanForm(window, context, done); });
        return;
    }
    const QList<QPair<const char*, const char*>> values{
        {"HoTen", "Nguyễn Văn Minh"},
        {"NgaySinh", "02/09/1995"},
        {"GioiTinh", "Nam"},
        {"CCCD", "079095001234"},
        {"DonViLapHoSo", "Công an phường Bình Phú"},
        {"NoiDKTT", "112 Nguyễn Thiện Thuật, Phường 2, Quận 3"}};
    // A key that the opened template does not have yields no field and is passed over, so the same
    // values serve different templates.
    for (const auto& [key, value] : values)
        if (BienBanFieldValue* field = form->field(QString::fromUtf8(key)))
            field->setText(QString::fromUtf8(value));
    // Called on the same pass that fills the form; the caller adds the time for the page to
    // settle.
    done();
}

// LibreOffice takes seconds to convert, more on a busy machine.
constexpr int previewGiveUpMs = 180000;

// Counts the page items made so far and those of them that show their page.
void countPages(QQuickItem* item, int& made, int& drawn)
{
    // Counts over the item tree into the caller's totals, so both have to start at zero. The
    // search goes on below a page item as well.
    if (auto* page = qobject_cast<PdfPageImage*>(item)) {
        ++made;
        drawn += page->isReady() ? 1 : 0;
    }
    for (QQuickItem* child : item->childItems())
        countPages(child, made, drawn);
}

bool pagesDrawn(QQuickItem* root)
{
    int made = 0;
    int drawn = 0;
    countPages(root, made, drawn);
    // The first half matters before any page item exists: 0 made and 0 drawn would otherwise pass
    // for finished. With 3 made and 2 drawn the wait goes on.
    return made > 0 && drawn == made;
}

// Polls until the preview has stopped converting and, if it shows pages, until each page item made
// so far has its image. A preview that shows no pages once converting is over counts as shown, so
// the run does not hang on it.
void whenPreviewShown(QObject* context, QQuickWindow* window, std::function<void()> done)
{
    auto* preview = objectIn<PrintPreviewViewModel>(window->contentItem());
    if (!preview || preview->isConverting() ||
        (preview->showsPages() && !pagesDrawn(window->contentItem()))) {
        QTimer::singleShot(200, context,
                           [context, window, done] { whenPreviewShown(context, window, done); });
        return;
    }
    done();
}

// A subject's built-in record filled as an officer would, shown as its printed pages.
void openPrintPreview(QObject* context, QQuickWindow* window, std::function<void()> done)
{
    // The document is generated for a stored record by its id, so the record goes into the store
    // first and its fields are then read back from there.
    LocalDatabase& database = LocalDatabase::instance();
    const QString id =
        database.insertRow(QStringLiteral("doi_tuong"), seededRecord(QStringLiteral("doi_tuong")));
    docx::OrderedValues values;
    // getRow is dereferenced without a test: the row was inserted just above. The fields come
    // prefilled from the record, grouped in sections, and are flattened here in their order.
    for (const DocSection& section :
         NativeDocGenBackend::builtinFields(*database.getRow(QStringLiteral("doi_tuong"), id))) {
        for (const DocField& field : section.fields) {
            // Subheadings only divide a section on screen and have no blank in the document to
            // fill.
            if (!field.isSubHeading())
                values.append({field.key, field.value});
        }
    }
    // The date and the signing officer do not come from the record's fields, so they are added as
    // fixed values after them, giving 16/12/2026 in three parts.
    values +=
        docx::OrderedValues{{QStringLiteral("Ngay"), QStringLiteral("16")},
                            {QStringLiteral("Thang"), QStringLiteral("12")},
                            {QStringLiteral("Nam"), QStringLiteral("2026")},
                            {QStringLiteral("CapBac1"), QStringLiteral("Đại úy")},
                            {QStringLiteral("HoVaTen1"), QStringLiteral("Trần Quốc Bảo")},
                            {QStringLiteral("ChucVu1"), QStringLiteral("Phó Trưởng Công an")}};
    // Generation is asynchronous. The continuation is tied to the context object, so it runs on
    // that object's thread, where pages may be opened, and is dropped if the object is gone.
    DocGenService::instance()
        .generateDoiTuong(id, QStringLiteral("builtin_cam_hoa"), values)
        .then(context, [context, window, done](QFuture<QByteArray> generated) {
            // The continuation takes the future rather than its value, because result() then
            // rethrows a failure of the generation here, inside the try, instead of the
            // continuation being skipped in silence.
            try {
                PageNavigator::instance().open(QStringLiteral("PrintPreviewScreen"),
                                               {{QStringLiteral("docxBytes"), generated.result()},
                                                {QStringLiteral("documentTitle"),
                                                 QStringLiteral("Biên bản cảm hóa giáo dục")}},
                                               QStringLiteral("Xem bản in"));
            } catch (const std::exception& error) {
                std::fprintf(stderr, "document not generated: %s\n", error.what());
                QCoreApplication::exit(4);
                // exit only asks the event loop to end, so the function must leave by itself, or
                // it would start polling for a preview that was never opened.
                return;
            }
            whenPreviewShown(context, window, done);
        });
}

} // namespace

// Turns the arguments into the options of a run. Nothing is checked here: main compares the screen
// name with knownScreens and refuses an unknown one.
ScreenRunOptions screenRunOptionsFrom(const QStringList& arguments)
{
    ScreenRunOptions options;
    options.screenshotPath = optionValue(arguments, QStringLiteral("--screenshot"));
    options.screen = optionValue(arguments, QStringLiteral("--screen"));
    options.selfTest = arguments.contains(QStringLiteral("--self-test"));
    options.quitAtOnce = arguments.contains(QStringLiteral("--quit-at-once"));
    // "1366x768" splits into two parts. Without the option there is one empty part, so windowSize
    // is left untouched and whenDrawn chooses the size.
    const QStringList size =
        optionValue(arguments, QStringLiteral("--size")).split(QLatin1Char('x'));
    if (size.size() == 2)
        options.windowSize = QSize(size.at(0).toInt(), size.at(1).toInt());
    return options;
}

QString screenshotPathFrom(const QStringList& arguments)
{
    return optionValue(arguments, QStringLiteral("--screenshot"));
}

// main refuses a name that is not listed here before any window opens. A new screen is entered
// here and, if it lies behind the sign-in, must be covered by screenNeedsSignIn as well, otherwise
// ScreenRun waits for the signed-out state.
const QStringList& knownScreens()
{
    static const QStringList screens{QStringLiteral("login"),
                                     QStringLiteral("setup"),
                                     QStringLiteral("first-run"),
                                     QStringLiteral("shell"),
                                     QStringLiteral("change-password"),
                                     QStringLiteral("manage-accounts"),
                                     QStringLiteral("register-account"),
                                     QStringLiteral("about"),
                                     QStringLiteral("privacy"),
                                     QStringLiteral("error"),
                                     QStringLiteral("record-form"),
                                     QStringLiteral("record-detail"),
                                     QStringLiteral("resident-detail"),
                                     QStringLiteral("records"),
                                     QStringLiteral("bienban"),
                                     QStringLiteral("bienban-help"),
                                     QStringLiteral("bienban-move"),
                                     QStringLiteral("phone"),
                                     QStringLiteral("stats"),
                                     QStringLiteral("ct12kv8"),
                                     QStringLiteral("rental"),
                                     QStringLiteral("rental-rooms"),
                                     QStringLiteral("rental-room"),
                                     QStringLiteral("rental-tenant"),
                                     QStringLiteral("backup"),
                                     QStringLiteral("damaged"),
                                     QStringLiteral("read-only"),
                                     QStringLiteral("bienban-form"),
                                     QStringLiteral("bienban-bulk"),
                                     QStringLiteral("docgen"),
                                     QStringLiteral("print-preview")};
    return screens;
}

// Of the known screens only login, setup, first-run and error are not covered, and these are the
// ones shown without an account.
bool screenNeedsSignIn(const QString& screen)
{
    static const QStringList signedIn{
        QStringLiteral("shell"),           QStringLiteral("change-password"),
        QStringLiteral("manage-accounts"), QStringLiteral("register-account"),
        QStringLiteral("about"),           QStringLiteral("privacy"),
        QStringLiteral("records"),         QStringLiteral("phone"),
        QStringLiteral("stats"),           QStringLiteral("ct12kv8"),
        QStringLiteral("backup"),          QStringLiteral("damaged"),
        QStringLiteral("read-only"),       QStringLiteral("print-preview")};
    return signedIn.contains(screen) || recordScreen(screen) != nullptr ||
           isLibraryScreen(screen) || rentalDepth(screen) >= 0 || isBienBanScreen(screen);
}

// Call it once, and before the QML engine loads, so that its first warnings count too. A second
// call would store our own handler as the previous one, and each message would then call itself
// without end.
void installWarningCounter()
{
    previousHandler = qInstallMessageHandler(countingHandler);
}

int qmlWarningCount()
{
    return warningCount.load();
}

// The engine, the gate and the auth service are used, not owned, and must outlive this object;
// main declares them before it. The clock is a copy of the one started at the top of main, so the
// time reported covers the whole start-up.
ScreenRun::ScreenRun(QQmlApplicationEngine& engine, AuthGateViewModel& gate, AuthService& auth,
                     ScreenRunOptions options, QString adminPassword, QElapsedTimer clock,
                     QObject* parent)
    : QObject(parent), engine_(engine), gate_(gate), auth_(auth), options_(std::move(options)),
      adminPassword_(std::move(adminPassword)), clock_(clock)
{
    // Connected before the direct call at the end of the constructor, so no change of state can
    // slip in between the two.
    connect(&gate_, &AuthGateViewModel::stateChanged, this, &ScreenRun::onGateChanged);
    const bool converts = options_.screen == QLatin1String("print-preview");
    // The deadline is not lifted when the screen is reached, so it also bounds the polling of the
    // helpers that follow. A print preview gets 180 seconds, other screens 30.
    QTimer::singleShot(converts ? previewGiveUpMs : giveUpMs, this, [] {
        std::fprintf(stderr, "the requested screen was not reached in time\n");
        QCoreApplication::exit(3);
    });
    // The gate may already be in the wanted state, in which case no signal would come, so the
    // state is looked at once by hand.
    onGateChanged();
}

// Runs on each change of the gate. It works out the state the screen needs, starts the seeding and
// sign-in if that state is signed in, and otherwise waits. The successful sign-in brings it back
// here, and only then does it go on to whenDrawn.
void ScreenRun::onGateChanged()
{
    // Later changes of the gate must not start the drawing steps a second time.
    if (reached_)
        return;
    using State = AuthGateViewModel::State;
    const State state = gate_.state();
    // Stands for login, setup and a run without a screen name, which end at the sign-in page.
    State wanted = State::SignedOut;
    if (options_.screen == QLatin1String("first-run"))
        wanted = State::FirstRun;
    else if (options_.screen == QLatin1String("error"))
        wanted = State::Failed;
    else if (screenNeedsSignIn(options_.screen))
        wanted = State::SignedIn;

    // The gate may report the signed-out state more than once before the sign-in is through. The
    // flag keeps the seeding and the login to one round.
    if (wanted == State::SignedIn && state == State::SignedOut && !signingIn_) {
        signingIn_ = true;
        // The account list is worth looking at with a few ordinary users in it.
        QFuture<QString> seeded = QtFuture::makeReadyFuture(QString());
        // The management screen is worth looking at with a few hundred records listed.
        if (options_.screen == QLatin1String("records")) {
            // An exception must not leave a function that Qt calls as a slot, so each seeding is
            // caught on the spot, and a failed one returns before the login is started.
            try {
                // 400 permanent residents and 40 each of the temporary and declared residents,
                // subjects and establishments, with no rental houses.
                seedDemoData(LocalDatabase::instance(), {400, 40, 40, 40, 40, 0, 0}, 20240601);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "records not seeded: %s\n", error.what());
                QCoreApplication::exit(4);
                return;
            }
        }
        if (isLibraryScreen(options_.screen)) {
            try {
                // Done before the login, so the folders and uploads are in the store by the time
                // the signed-in pages read it.
                seedLibrary(BienBanService::instance());
            } catch (const std::exception& error) {
                std::fprintf(stderr, "library not seeded: %s\n", error.what());
                QCoreApplication::exit(4);
                return;
            }
        }
        if (rentalDepth(options_.screen) >= 0) {
            try {
                seedRentals();
            } catch (const std::exception& error) {
                std::fprintf(stderr, "rental houses not seeded: %s\n", error.what());
                QCoreApplication::exit(4);
                return;
            }
        }
        // The statistics and report screens: a ward's worth of residents to count.
        if (options_.screen == QLatin1String("stats") ||
            options_.screen == QLatin1String("ct12kv8")) {
            try {
                // 3000 permanent, 400 temporary and 150 declared residents, 3550 people in all;
                // subjects, establishments and houses are left at zero.
                seedDemoData(LocalDatabase::instance(), {3000, 400, 150, 0, 0, 0, 0}, 20240601);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "residents not seeded: %s\n", error.what());
                QCoreApplication::exit(4);
                return;
            }
        }
        if (options_.screen == QLatin1String("phone"))
            preparePhoneScreen();
        if (options_.screen == QLatin1String("manage-accounts") ||
            options_.screen == QLatin1String("register-account")) {
            // The accounts are created one after the other. The inner call returns a future of its
            // own, and unwrap makes the chain wait for that one rather than for the step that
            // started it.
            seeded = auth_.createAccount(QStringLiteral("canbo.ha"), adminPassword_, adminPassword_)
                         .then(this,
                               [this](const QString&) {
                                   return auth_.createAccount(QStringLiteral("nguyen.van.an"),
                                                              adminPassword_, adminPassword_);
                               })
                         .unwrap();
        }
        // For the other screens this is the ready future from above, so one chain serves both
        // cases and the login comes after the accounts.
        seeded
            .then(this,
                  [this](const QString&) {
                      return auth_.login(QStringLiteral("admin"), adminPassword_);
                  })
            .unwrap()
            .then(this, [](const QString& error) {
                // An empty string means success. Nothing more is done then, since the gate's
                // change of state carries the run on.
                if (!error.isEmpty()) {
                    std::fprintf(stderr, "sign-in failed: %s\n", qPrintable(error));
                    QCoreApplication::exit(4);
                }
            });
        return;
    }
    // Also the way out while the sign-in is under way: the state is still signed out then, and the
    // next change brings us back.
    if (state != wanted)
        return;
    // Set before the drawing begins, so that a change of state during it finds the run already
    // past this point.
    reached_ = true;
    whenDrawn();
}

// Sizes the window, then waits for one frame and dispatches to the helper of the screen. The
// helpers start after that frame because they search an item tree that has to be in place.
void ScreenRun::whenDrawn()
{
    const auto roots = engine_.rootObjects();
    auto* window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
    if (!window) {
        std::fprintf(stderr, "no window\n");
        QCoreApplication::exit(1);
        return;
    }
    // A size from the command line goes before the laptop size, and a screen with neither keeps
    // the size its QML gives it.
    if (options_.windowSize.isValid())
        window->resize(options_.windowSize);
    // The records screen is looked at in the size of a common office laptop.
    else if (options_.screen == QLatin1String("records") || rentalDepth(options_.screen) >= 0 ||
             isBienBanScreen(options_.screen))
        window->resize(1366, 768);
    // The first frame drawn after the screen is in place. frameSwapped comes from the
    // render thread, so a second swap may already be queued when the first is handled:
    // disconnecting is not enough, the flag keeps the report to one.
    auto connection = std::make_shared<QMetaObject::Connection>();
    // Shared with the handler because the lambda may still be called after whenDrawn has returned.
    // The exchange below sets the flag and tells whether it was set before, in one step.
    auto handled = std::make_shared<bool>(false);
    *connection =
        connect(window, &QQuickWindow::frameSwapped, this, [this, window, connection, handled] {
            disconnect(*connection);
            if (std::exchange(*handled, true))
                return;
            // Taken before any page is opened on top, so the figure is the time to the first frame
            // and leaves out the work of the screen's own pages.
            if (options_.selfTest)
                std::printf("ready in %lld ms\n", static_cast<long long>(clock_.elapsed()));
            // This call and the next do nothing for screens that are not theirs. They come before
            // the dispatch, since fillBienBanForm waits for the form that is opened here.
            openRecordScreen();
            openBackupScreen();
            std::fflush(stdout);
            // A plain self-test ends at the first frame of the sign-in screen; a named screen
            // is given time to open what it opens on top, so its warnings count too.
            if (options_.screenshotPath.isEmpty() && options_.screen.isEmpty())
                finish();
            else if (options_.screen == QLatin1String("records"))
                openFirstRecord(window);
            else if (isLibraryScreen(options_.screen))
                openLibrary(window);
            else if (options_.screen == QLatin1String("phone"))
                openPhoneSection(window, 0);
            // The report pages count a seeded ward off the UI thread before they draw it.
            else if (options_.screen == QLatin1String("stats") ||
                     options_.screen == QLatin1String("ct12kv8"))
                QTimer::singleShot(3 * settleMs, this, &ScreenRun::finish);
            else if (rentalDepth(options_.screen) >= 0)
                openRental(window, 0);
            else if (isBienBanScreen(options_.screen))
                fillBienBanForm(window, this,
                                [this] { QTimer::singleShot(settleMs, this, &ScreenRun::finish); });
            else if (options_.screen == QLatin1String("print-preview"))
                openPrintPreview(this, window, [this] {
                    // The preview is drawn by now; the extra wait lets the switch to its page come
                    // to rest before the picture is taken.
                    QTimer::singleShot(settleMs, this, &ScreenRun::finish);
                });
            else
                QTimer::singleShot(settleMs, this, &ScreenRun::finish);
            // Everything above has started its work; the window closes under it.
            if (options_.quitAtOnce)
                QTimer::singleShot(0, this, &ScreenRun::finish);
        });
    // Asks for a frame. A window that has already been drawn and has nothing to change might not
    // swap again, and the handler above would then never run.
    window->update();
}

// Opens the page for the statistics, report, form and record screens and returns for the others.
// Record screens get a record of their own, inserted now, whose id or content is handed to the
// page.
void ScreenRun::openRecordScreen()
{
    if (options_.screen == QLatin1String("stats")) {
        PageNavigator::instance().open(QStringLiteral("NhanKhauStatsDesktopScreen"), {},
                                       QStringLiteral("Thống kê Nhân khẩu"));
        return;
    }
    if (options_.screen == QLatin1String("ct12kv8")) {
        PageNavigator::instance().open(QStringLiteral("NhanKhauCt12Kv8Screen"),
                                       {{QStringLiteral("initialTab"), 0}},
                                       QStringLiteral("CT12 / KV8"));
        return;
    }
    if (isBienBanScreen(options_.screen)) {
        openBienBanForm(options_.screen);
        return;
    }
    const RecordScreen* entry = recordScreen(options_.screen);
    if (!entry)
        return;
    const QString table = QString::fromUtf8(entry->table);
    const QString title = QString::fromUtf8(entry->title);
    LocalDatabase& database = LocalDatabase::instance();
    // The id is made by the store, so it has to be taken from here for both the photo and the
    // page.
    const QString id = database.insertRow(table, seededRecord(table));
    if (table == QLatin1String("doi_tuong")) {
        // A small portrait, so the photo box shows a picture rather than the placeholder.
        QImage portrait(160, 160, QImage::Format_RGB32);
        QPainter painter(&portrait);
        painter.fillRect(portrait.rect(), QColor(0x93, 0xC5, 0xFD));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x1E, 0x3A, 0x8A));
        // A head of radius 30 around (80, 62), down to y = 92. The shoulders are an ellipse
        // centred on the lower edge, so only their upper half, from y = 108, falls inside the
        // picture.
        painter.drawEllipse(QPointF(80, 62), 30, 30);
        painter.drawEllipse(QPointF(80, 160), 58, 52);
        // The painter has to let go of the image before the image is written out.
        painter.end();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        portrait.save(&buffer, "PNG");
        // Saved under the record's table and id before the page is opened, so the page finds the
        // photo when it loads.
        RecordPhotoService::instance().save(table, id, png, QStringLiteral("png"));
    }
    // This page takes the record's id alone, without the table and title that the other two types
    // need.
    if (QLatin1String(entry->type) == QLatin1String("DocGenDoiTuongScreen")) {
        PageNavigator::instance().open(QString::fromUtf8(entry->type),
                                       {{QStringLiteral("recordId"), id}}, title);
        return;
    }
    QVariantMap properties{{QStringLiteral("table"), table}, {QStringLiteral("title"), title}};
    // The form is given the id of the record, the detail view the record itself as a map. The row
    // read for it was inserted above, so it is dereferenced without a test.
    if (QLatin1String(entry->type) == QLatin1String("FormView"))
        properties.insert(QStringLiteral("recordId"), id);
    else
        properties.insert(QStringLiteral("record"), database.getRow(table, id)->toVariantMap());
    PageNavigator::instance().open(QString::fromUtf8(entry->type), properties, title);
}

// Opens the backup page, or raises one of the two data banners over the shell without opening a
// page.
void ScreenRun::openBackupScreen()
{
    if (options_.screen == QLatin1String("backup")) {
        PageNavigator::instance().open(QStringLiteral("BackupScreen"), {},
                                       QStringLiteral("Sao lưu dữ liệu"));
    } else if (options_.screen == QLatin1String("damaged")) {
        // The banner as a damaged file raises it: a file that is no database at all is
        // checked in place of the throwaway folder's own, which stays sound.
        const QString damaged = QDir(QFileInfo(LocalDatabase::instance().filePath()).absolutePath())
                                    .filePath(QStringLiteral("damaged.db"));
        // 8192 bytes of one repeated value, written next to the database under a name of its own,
        // so the open database is not touched.
        QFile file(damaged);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(8192, '\x5a'));
        // Closed before the check, which is given only the path, so that all the bytes have
        // reached the file by then.
        file.close();
        DataIntegrity::instance().check(damaged);
    } else if (options_.screen == QLatin1String("read-only")) {
        // The banner of a folder its owner made read-only (the throwaway folder is not).
        DataIntegrity::instance().holdForReadOnlyFolder();
    }
}

void ScreenRun::openFirstRecord(QQuickWindow* window)
{
    // The pane lists off the UI thread: wait for its first listing, then open its first row.
    auto* pane = objectIn<DesktopMasterDetailPaneViewModel>(window->contentItem());
    // An empty list counts as not ready, which also makes sure that first() below has a row to
    // return. The records were seeded before the sign-in, so a row is expected to come.
    if (!pane || pane->isLoading() || pane->rows()->count() == 0) {
        QTimer::singleShot(100, this, [this, window] { openFirstRecord(window); });
        return;
    }
    pane->_selectRow(pane->rows()->rows()->first().text(QStringLiteral("_id")));
    QTimer::singleShot(settleMs, this, &ScreenRun::finish);
}

// Brings up the library tab, waits for its list, then opens a folder and chooses an upload. Each
// retry starts again from the top, but the part that changes the list is reached only once, when
// all the waiting is over.
void ScreenRun::openLibrary(QQuickWindow* window)
{
    const auto retry = [this, window] {
        QTimer::singleShot(100, this, [this, window] { openLibrary(window); });
    };
    QQuickItem* library = itemNamed(window->contentItem(), QStringLiteral("bienBanScreen"));
    if (!library) {
        // The library is found only once its tab is the current one. The tab page itself may be
        // missing in the first rounds, and then there is just another try; setting the same index
        // again changes nothing.
        if (QQuickItem* tabs =
                itemNamed(window->contentItem(), QStringLiteral("desktopQuanLyScreen")))
            tabs->setProperty("currentIndex", 4);
        retry();
        return;
    }
    // The view-model is reached through the QML property "vm" of the page. A value of another type
    // casts to null and is treated as not ready.
    auto* vm = qobject_cast<BienBanLibraryViewModel*>(library->property("vm").value<QObject*>());
    if (!vm || vm->isLoading()) {
        retry();
        return;
    }
    // The first top-level folder opened, and its first upload chosen.
    for (const QVariant& row : vm->rows()) {
        const QVariantMap entry = row.toMap();
        // Stops at the first folder, because a toggle on each would open them all.
        if (entry.value(QStringLiteral("kind")) == QLatin1String("folder")) {
            vm->toggleFolder(entry.value(QStringLiteral("id")).toString());
            break;
        }
    }
    QString chosen;
    // The rows are asked for again, since the toggle may have changed them. Rows without a
    // "templates" list simply add nothing.
    for (const QVariant& row : vm->rows()) {
        for (const QVariant& templ : row.toMap().value(QStringLiteral("templates")).toList()) {
            // Built-in templates are skipped: the first upload found is kept and later ones do not
            // replace it.
            if (chosen.isEmpty() && !templ.toMap().value(QStringLiteral("builtin")).toBool())
                chosen = templ.toMap().value(QStringLiteral("id")).toString();
        }
    }
    vm->selectTemplate(chosen);
    if (options_.screen == QLatin1String("bienban-help"))
        QMetaObject::invokeMethod(library, "openHelp");
    else if (options_.screen == QLatin1String("bienban-move"))
        vm->moveTemplate(chosen);
    QTimer::singleShot(settleMs, this, &ScreenRun::finish);
}

// Runs before the sign-in, so the devices are stored and the server is starting by the time the
// page is shown.
void ScreenRun::preparePhoneScreen()
{
    // Two paired phones, one of which has never synced, and the server running.
    DeviceRepository& devices = DeviceRepository::instance();
    // Only the hash of a random token is stored and the token itself is dropped, so these devices
    // serve for display and no phone holds their token.
    const auto pair = [&devices](const QString& name) {
        return devices.createDevice(
            name, secure_token::sha256Hex(secure_token::generateUrlSafeToken(32)));
    };
    devices.touchLastSync(pair(QStringLiteral("iPhone của Hà")));
    pair(QStringLiteral("Samsung Galaxy A54"));
    // main does not start the server for an active screen run, so this screen does it itself.
    LanServer::instance().start();
}

void ScreenRun::openPhoneSection(QQuickWindow* window, int attempt)
{
    // The first start makes the server's key, which takes a moment: the page follows the
    // server once a second, so the picture waits for both.
    DesktopShellViewModel* shell = objectIn<DesktopShellViewModel>(window->contentItem());
    // Up to 200 tries of 100 ms, about 20 seconds, which stays within the 30-second deadline.
    // After that the run goes on with what there is, so the shell can still be null below.
    if ((!shell || !LanServer::instance().isRunning()) && attempt < 200) {
        QTimer::singleShot(100, this,
                           [this, window, attempt] { openPhoneSection(window, attempt + 1); });
        return;
    }
    if (shell) {
        const QVariantList sections = shell->sections();
        // The section is found by its label, not by a fixed index, so its place among the tabs may
        // change but its wording may not.
        for (int i = 0; i < sections.size(); ++i)
            if (sections.at(i).toMap().value(QStringLiteral("label")) ==
                QStringLiteral("Kết nối điện thoại"))
                shell->selectTab(i);
    }
    // 700 + 1200 = 1900 ms, longer than the one-second interval at which the page follows the
    // server, so the picture shows its running state.
    QTimer::singleShot(settleMs + 1200, this, &ScreenRun::finish);
}

// One step per call: step 0 selects the tab and step n opens the screen of depth n. For
// "rental-room", depth 2, steps 0 to 2 act and step 3 finishes, after three waits of 700 ms, 2100
// ms in all.
void ScreenRun::openRental(QQuickWindow* window, int step)
{
    QQuickItem* root = window->contentItem();
    // Each step looks up the screen that the step before it opened, so there has to be time
    // between them for the page to be built and the switch to end.
    const auto next = [this, window, step] {
        QTimer::singleShot(settleMs, this, [this, window, step] { openRental(window, step + 1); });
    };
    if (step == 0) {
        if (QQuickItem* screen = itemNamed(root, QStringLiteral("desktopQuanLyScreen")))
            screen->setProperty("currentIndex", 3);
        return next();
    }
    // The requested depth has been opened and has settled, so the picture can be taken.
    if (step > rentalDepth(options_.screen))
        return finish();
    NhaTroService& service = NhaTroService::instance();
    const Row house = service.houses().first();
    const QString slug = house.text(QStringLiteral("slug"));
    if (step == 1) {
        // The QML function is called by name, and its untyped parameters are passed as QVariant;
        // another argument type would not match.
        QMetaObject::invokeMethod(itemNamed(root, QStringLiteral("nhaTroHousesScreen")),
                                  "openHouse", Q_ARG(QVariant, slug),
                                  Q_ARG(QVariant, house.text(QStringLiteral("name"))));
        return next();
    }
    // The first room with someone in it.
    const QSet<QString> let = nha_tro::letRoomCodes(service.contracts(slug), QDate::currentDate());
    Row room;
    // Takes the first room whose code is among those let today. seedRentals signed three contracts
    // in this house, so there is one to find.
    for (const Row& candidate : service.rooms(slug))
        if (let.contains(nha_tro::roomCode(candidate))) {
            room = candidate;
            break;
        }
    if (step == 2) {
        QMetaObject::invokeMethod(itemNamed(root, QStringLiteral("nhaTroRoomsScreen")), "openRoom",
                                  Q_ARG(QVariant, room.text(QStringLiteral("_id"))),
                                  Q_ARG(QVariant, nha_tro::roomCode(room)));
        return next();
    }
    const QList<nha_tro::_TenantWithContract> tenants =
        nha_tro::roomTenants(nha_tro::roomCode(room), service.tenants(slug),
                             service.contracts(slug), QDate::currentDate());
    // The form opens for the room's first current tenant, identified by the record's _id.
    QMetaObject::invokeMethod(
        itemNamed(root, QStringLiteral("nhaTroRoomDetailScreen")), "openTenantForm",
        Q_ARG(QVariant,
              tenants.isEmpty() ? QString() : tenants.first().tenant.text(QStringLiteral("_id"))));
    // Moves on to step 4, which is past the deepest screen and so ends the run after the form has
    // settled.
    next();
}

// Saves the picture if one was asked for and ends the event loop. The code becomes the result of
// exec in main: 0 for success, 1 for a picture that was not written, 2 for QML warnings in a
// self-test.
void ScreenRun::finish()
{
    int code = 0;
    if (!options_.screenshotPath.isEmpty()) {
        const auto roots = engine_.rootObjects();
        auto* window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
        // save picks the image format from the suffix of the path, and returns false for one it
        // does not know or a place it cannot write to.
        if (!window || !window->grabWindow().save(options_.screenshotPath)) {
            std::fprintf(stderr, "screenshot not written: %s\n",
                         qPrintable(options_.screenshotPath));
            code = 1;
        }
    }
    // Comes after the picture, so warnings raised up to then count, and 2 replaces a 1 from above.
    // Without --self-test the warnings leave the code alone.
    if (options_.selfTest && qmlWarningCount() > 0) {
        std::fprintf(stderr, "%d QML warning(s)\n", qmlWarningCount());
        code = 2;
    }
    QCoreApplication::exit(code);
}

} // namespace velmora
