#include "screenshot.h"

#include "app/demo_data.h"
#include "data/local_database.h"
#include "services/auth_service.h"
#include "services/docgen_service.h"
#include "services/record_photo_service.h"
#include "viewmodels/auth_gate_view_model.h"
#include "viewmodels/docs/print_preview_view_model.h"
#include "viewmodels/page_navigator.h"
#include "viewmodels/records/desktop_master_detail_pane_view_model.h"

#include <QBuffer>
#include <QCoreApplication>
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

QString optionValue(const QStringList& arguments, const QString& flag)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == flag && i + 1 < arguments.size())
            return arguments.at(i + 1);
        if (arguments.at(i).startsWith(flag + QLatin1Char('=')))
            return arguments.at(i).mid(flag.size() + 1);
    }
    return QString();
}

std::atomic<int> warningCount{0};
QtMessageHandler previousHandler = nullptr;

void countingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QLatin1String category(context.category ? context.category : "");
    const bool fromQml =
        category.startsWith(QLatin1String("qml")) || category.startsWith(QLatin1String("js")) ||
        category.startsWith(QLatin1String("qt.qml")) || message.contains(QLatin1String(".qml:"));
    if (type != QtDebugMsg && type != QtInfoMsg && fromQml)
        ++warningCount;
    if (previousHandler)
        previousHandler(type, context, message);
}

// The first master–detail pane drawn in the item tree (pages pushed on a stack view are
// items of the stack without being its QObject children, so the object tree is no guide).
DesktopMasterDetailPaneViewModel* paneIn(QQuickItem* item)
{
    if (!item)
        return nullptr;
    if (auto* pane = item->findChild<DesktopMasterDetailPaneViewModel*>(QString(),
                                                                        Qt::FindDirectChildrenOnly))
        return pane;
    for (QQuickItem* child : item->childItems()) {
        if (auto* pane = paneIn(child))
            return pane;
    }
    return nullptr;
}

// Animations (page switches, the theme) settle well within this.
constexpr int settleMs = 700;
constexpr int giveUpMs = 30000;

// Record screens: what each opens and on which table.
struct RecordScreen {
    const char* screen;
    const char* type;
    const char* table;
    const char* title;
};
constexpr RecordScreen recordScreens[] = {
    {"record-form", "FormView", "doi_tuong", "Đối tượng"},
    {"record-detail", "DetailView", "doi_tuong", "Đối tượng"},
    {"resident-detail", "DetailView", "nk_thuong_tru", "Thường trú"},
    {"docgen", "DocGenDoiTuongScreen", "doi_tuong", "Tạo văn bản"},
};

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

// The first object of type T drawn in the item tree (see paneIn).
template <typename T> T* objectIn(QQuickItem* item)
{
    if (!item)
        return nullptr;
    if (auto* found = item->findChild<T*>(QString(), Qt::FindDirectChildrenOnly))
        return found;
    for (QQuickItem* child : item->childItems()) {
        if (auto* found = objectIn<T>(child))
            return found;
    }
    return nullptr;
}

// LibreOffice takes seconds to convert, more on a busy machine.
constexpr int previewGiveUpMs = 180000;

void whenPreviewShown(QObject* context, QQuickWindow* window, std::function<void()> done)
{
    auto* preview = objectIn<PrintPreviewViewModel>(window->contentItem());
    if (!preview || preview->isConverting()) {
        QTimer::singleShot(200, context,
                           [context, window, done] { whenPreviewShown(context, window, done); });
        return;
    }
    done();
}

// A subject's built-in record filled as an officer would, shown as its printed pages.
void openPrintPreview(QObject* context, QQuickWindow* window, std::function<void()> done)
{
    LocalDatabase& database = LocalDatabase::instance();
    const QString id =
        database.insertRow(QStringLiteral("doi_tuong"), seededRecord(QStringLiteral("doi_tuong")));
    docx::OrderedValues values;
    for (const DocSection& section :
         NativeDocGenBackend::builtinFields(*database.getRow(QStringLiteral("doi_tuong"), id))) {
        for (const DocField& field : section.fields) {
            if (!field.isSubHeading())
                values.append({field.key, field.value});
        }
    }
    values +=
        docx::OrderedValues{{QStringLiteral("Ngay"), QStringLiteral("16")},
                            {QStringLiteral("Thang"), QStringLiteral("12")},
                            {QStringLiteral("Nam"), QStringLiteral("2026")},
                            {QStringLiteral("CapBac1"), QStringLiteral("Đại úy")},
                            {QStringLiteral("HoVaTen1"), QStringLiteral("Trần Quốc Bảo")},
                            {QStringLiteral("ChucVu1"), QStringLiteral("Phó Trưởng Công an")}};
    DocGenService::instance()
        .generateDoiTuong(id, QStringLiteral("builtin_cam_hoa"), values)
        .then(context, [context, window, done](QFuture<QByteArray> generated) {
            try {
                PageNavigator::instance().open(QStringLiteral("PrintPreviewScreen"),
                                               {{QStringLiteral("docxBytes"), generated.result()},
                                                {QStringLiteral("documentTitle"),
                                                 QStringLiteral("Biên bản cảm hóa giáo dục")}},
                                               QStringLiteral("Xem bản in"));
            } catch (const std::exception& error) {
                std::fprintf(stderr, "document not generated: %s\n", error.what());
                QCoreApplication::exit(4);
                return;
            }
            whenPreviewShown(context, window, done);
        });
}

} // namespace

ScreenRunOptions screenRunOptionsFrom(const QStringList& arguments)
{
    ScreenRunOptions options;
    options.screenshotPath = optionValue(arguments, QStringLiteral("--screenshot"));
    options.screen = optionValue(arguments, QStringLiteral("--screen"));
    options.selfTest = arguments.contains(QStringLiteral("--self-test"));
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
                                     QStringLiteral("docgen"),
                                     QStringLiteral("print-preview")};
    return screens;
}

bool screenNeedsSignIn(const QString& screen)
{
    static const QStringList signedIn{
        QStringLiteral("shell"),           QStringLiteral("change-password"),
        QStringLiteral("manage-accounts"), QStringLiteral("register-account"),
        QStringLiteral("about"),           QStringLiteral("privacy"),
        QStringLiteral("records"),         QStringLiteral("print-preview")};
    return signedIn.contains(screen) || recordScreen(screen) != nullptr;
}

void installWarningCounter()
{
    previousHandler = qInstallMessageHandler(countingHandler);
}

int qmlWarningCount()
{
    return warningCount.load();
}

ScreenRun::ScreenRun(QQmlApplicationEngine& engine, AuthGateViewModel& gate, AuthService& auth,
                     ScreenRunOptions options, QString adminPassword, QElapsedTimer clock,
                     QObject* parent)
    : QObject(parent), engine_(engine), gate_(gate), auth_(auth), options_(std::move(options)),
      adminPassword_(std::move(adminPassword)), clock_(clock)
{
    connect(&gate_, &AuthGateViewModel::stateChanged, this, &ScreenRun::onGateChanged);
    const bool converts = options_.screen == QLatin1String("print-preview");
    QTimer::singleShot(converts ? previewGiveUpMs : giveUpMs, this, [] {
        std::fprintf(stderr, "the requested screen was not reached in time\n");
        QCoreApplication::exit(3);
    });
    onGateChanged();
}

void ScreenRun::onGateChanged()
{
    if (reached_)
        return;
    using State = AuthGateViewModel::State;
    const State state = gate_.state();
    State wanted = State::SignedOut;
    if (options_.screen == QLatin1String("first-run"))
        wanted = State::FirstRun;
    else if (options_.screen == QLatin1String("error"))
        wanted = State::Failed;
    else if (screenNeedsSignIn(options_.screen))
        wanted = State::SignedIn;

    if (wanted == State::SignedIn && state == State::SignedOut && !signingIn_) {
        signingIn_ = true;
        // The account list is worth looking at with a few ordinary users in it.
        QFuture<QString> seeded = QtFuture::makeReadyFuture(QString());
        // The management screen is worth looking at with a few hundred records listed.
        if (options_.screen == QLatin1String("records")) {
            try {
                seedDemoData(LocalDatabase::instance(), {400, 40, 40, 40, 40, 0, 0}, 20240601);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "records not seeded: %s\n", error.what());
                QCoreApplication::exit(4);
                return;
            }
        }
        if (options_.screen == QLatin1String("manage-accounts") ||
            options_.screen == QLatin1String("register-account")) {
            seeded = auth_.createAccount(QStringLiteral("canbo.ha"), adminPassword_, adminPassword_)
                         .then(this,
                               [this](const QString&) {
                                   return auth_.createAccount(QStringLiteral("nguyen.van.an"),
                                                              adminPassword_, adminPassword_);
                               })
                         .unwrap();
        }
        seeded
            .then(this,
                  [this](const QString&) {
                      return auth_.login(QStringLiteral("admin"), adminPassword_);
                  })
            .unwrap()
            .then(this, [](const QString& error) {
                if (!error.isEmpty()) {
                    std::fprintf(stderr, "sign-in failed: %s\n", qPrintable(error));
                    QCoreApplication::exit(4);
                }
            });
        return;
    }
    if (state != wanted)
        return;
    reached_ = true;
    whenDrawn();
}

void ScreenRun::whenDrawn()
{
    const auto roots = engine_.rootObjects();
    auto* window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
    if (!window) {
        std::fprintf(stderr, "no window\n");
        QCoreApplication::exit(1);
        return;
    }
    if (options_.windowSize.isValid())
        window->resize(options_.windowSize);
    // The records screen is looked at in the size of a common office laptop.
    else if (options_.screen == QLatin1String("records"))
        window->resize(1366, 768);
    // The first frame drawn after the screen is in place. frameSwapped comes from the
    // render thread, so a second swap may already be queued when the first is handled:
    // disconnecting is not enough, the flag keeps the report to one.
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto handled = std::make_shared<bool>(false);
    *connection =
        connect(window, &QQuickWindow::frameSwapped, this, [this, window, connection, handled] {
            disconnect(*connection);
            if (std::exchange(*handled, true))
                return;
            if (options_.selfTest)
                std::printf("ready in %lld ms\n", static_cast<long long>(clock_.elapsed()));
            openRecordScreen();
            std::fflush(stdout);
            // A plain self-test ends at the first frame of the sign-in screen; a named screen
            // is given time to open what it opens on top, so its warnings count too.
            if (options_.screenshotPath.isEmpty() && options_.screen.isEmpty())
                finish();
            else if (options_.screen == QLatin1String("records"))
                openFirstRecord(window);
            else if (options_.screen == QLatin1String("print-preview"))
                openPrintPreview(this, window, [this] {
                    QTimer::singleShot(settleMs, this, &ScreenRun::finish);
                });
            else
                QTimer::singleShot(settleMs, this, &ScreenRun::finish);
        });
    window->update();
}

void ScreenRun::openRecordScreen()
{
    const RecordScreen* entry = recordScreen(options_.screen);
    if (!entry)
        return;
    const QString table = QString::fromUtf8(entry->table);
    const QString title = QString::fromUtf8(entry->title);
    LocalDatabase& database = LocalDatabase::instance();
    const QString id = database.insertRow(table, seededRecord(table));
    if (table == QLatin1String("doi_tuong")) {
        // A small portrait, so the photo box shows a picture rather than the placeholder.
        QImage portrait(160, 160, QImage::Format_RGB32);
        QPainter painter(&portrait);
        painter.fillRect(portrait.rect(), QColor(0x93, 0xC5, 0xFD));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x1E, 0x3A, 0x8A));
        painter.drawEllipse(QPointF(80, 62), 30, 30);
        painter.drawEllipse(QPointF(80, 160), 58, 52);
        painter.end();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        portrait.save(&buffer, "PNG");
        RecordPhotoService::instance().save(table, id, png, QStringLiteral("png"));
    }
    if (QLatin1String(entry->type) == QLatin1String("DocGenDoiTuongScreen")) {
        PageNavigator::instance().open(QString::fromUtf8(entry->type),
                                       {{QStringLiteral("recordId"), id}}, title);
        return;
    }
    QVariantMap properties{{QStringLiteral("table"), table}, {QStringLiteral("title"), title}};
    if (QLatin1String(entry->type) == QLatin1String("FormView"))
        properties.insert(QStringLiteral("recordId"), id);
    else
        properties.insert(QStringLiteral("record"), database.getRow(table, id)->toVariantMap());
    PageNavigator::instance().open(QString::fromUtf8(entry->type), properties, title);
}

void ScreenRun::openFirstRecord(QQuickWindow* window)
{
    // The pane lists off the UI thread: wait for its first listing, then open its first row.
    auto* pane = paneIn(window->contentItem());
    if (!pane || pane->isLoading() || pane->rows()->count() == 0) {
        QTimer::singleShot(100, this, [this, window] { openFirstRecord(window); });
        return;
    }
    pane->_selectRow(pane->rows()->rows()->first().text(QStringLiteral("_id")));
    QTimer::singleShot(settleMs, this, &ScreenRun::finish);
}

void ScreenRun::finish()
{
    int code = 0;
    if (!options_.screenshotPath.isEmpty()) {
        const auto roots = engine_.rootObjects();
        auto* window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
        if (!window || !window->grabWindow().save(options_.screenshotPath)) {
            std::fprintf(stderr, "screenshot not written: %s\n",
                         qPrintable(options_.screenshotPath));
            code = 1;
        }
    }
    if (options_.selfTest && qmlWarningCount() > 0) {
        std::fprintf(stderr, "%d QML warning(s)\n", qmlWarningCount());
        code = 2;
    }
    QCoreApplication::exit(code);
}

} // namespace velmora
