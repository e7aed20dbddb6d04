// The official-record form on a three-page template with about 80 keys: opening it (the
// flow read and the preview's first screen built and drawn once), the same until the whole
// preview is made, one keystroke in an inline field (the value set and the next frame
// drawn), "Tạo văn bản" to bytes ready, and a bulk form over 20 templates opening. Run
// offscreen with the software renderer:
//   ./build/bench/bench_bien_ban_form --benchmark_repetitions=3
#include "data/bien_ban_template_repository.h"
#include "data/local_database.h"
#include "platform/file_chooser.h"
#include "platform/save_dialog.h"
#include "services/bien_ban_service.h"
#include "viewmodels/docs/bien_ban_form_view_model.h"

// The test helpers' package writer, so the benchmark's template is built as the tests' are.
#include "../tests/common/minimal_docx.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <memory>

// The screens' QML module lives in the core library; benchmarks link no plugin, so its
// types are registered by hand.
void qml_register_types_Velmora();

using namespace velmora;

namespace
{

class NoChooser : public FileChooser
{
public:
    QList<ChosenFile> choose(const QString&, const QStringList&) override { return {}; }
};

class NoSave : public SaveDialog
{
public:
    std::optional<QString> chooseSavePath(const QString&, const QString&,
                                          const QByteArray&) override
    {
        return std::nullopt;
    }
};

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

QString paragraph(const QString& text, const char* jc = nullptr)
{
    QString properties;
    if (jc)
        properties = QStringLiteral("<w:pPr><w:jc w:val=\"%1\"/></w:pPr>").arg(QLatin1String(jc));
    return QStringLiteral("<w:p>") + properties +
           QStringLiteral("<w:r><w:t xml:space=\"preserve\">") + escaped(text) +
           QStringLiteral("</w:t></w:r></w:p>");
}

// About three printed pages: a two-cell heading row, the clock line, 80 keys over 120
// paragraphs of prose (each key used once or twice), an officers' table, a signature row
// and the derived unit names.
QByteArray threePageTemplate()
{
    QString body;
    body += QStringLiteral("<w:tbl><w:tblGrid><w:gridCol w:w=\"4000\"/><w:gridCol "
                           "w:w=\"6000\"/></w:tblGrid><w:tr><w:tc>") +
            paragraph(QStringLiteral("«DonViLapHoSoHoa»"), "center") +
            QStringLiteral("</w:tc><w:tc>") +
            paragraph(QStringLiteral("CỘNG HÒA XÃ HỘI CHỦ NGHĨA VIỆT NAM"), "center") +
            paragraph(QStringLiteral("Độc lập - Tự do - Hạnh phúc"), "center") +
            QStringLiteral("</w:tc></w:tr></w:tbl>");
    body += paragraph(QStringLiteral("«DiaDanh», ngày «Ngay» tháng «Thang» năm «Nam»"), "right");
    body += paragraph(QStringLiteral("BIÊN BẢN LÀM VIỆC"), "center");
    body += paragraph(QStringLiteral("Hồi «GioLapBienBan» giờ «PhutLapBienBan» phút, tại "
                                     "«DiaDiem», chúng tôi gồm có:"));
    for (int i = 1; i <= 3; ++i)
        body += paragraph(QStringLiteral("%1. Đồng chí «HoVaTen%1», cấp bậc «CapBac%1», chức vụ "
                                         "«ChucVu%1», đơn vị «CoQuan%1».")
                              .arg(i));
    const QString prose = QStringLiteral(
        "Căn cứ tình hình thực tế tại địa bàn, sau khi xác minh và làm việc với các bên có liên "
        "quan, cán bộ thực hiện đã ghi nhận đầy đủ nội dung như sau: ");
    int key = 0;
    for (int i = 0; i < 120; ++i) {
        QString text = prose;
        if (key < 66) {
            text += QStringLiteral("mục %1 là «Truong%2»").arg(i).arg(++key);
            if (i % 3 == 0)
                text += QStringLiteral(", đối chiếu với «Truong%1»").arg(key);
            text += QStringLiteral(".");
        }
        body += paragraph(text, i % 10 == 0 ? "both" : nullptr);
    }
    body += paragraph(QStringLiteral("Họ tên: «HoTen», sinh ngày «NgaySinh», CCCD «CCCD»."));
    body += paragraph(QStringLiteral("Kết thúc lúc «GioKetThuc» giờ «PhutKetThuc» phút."));
    body += QStringLiteral("<w:tbl><w:tblGrid><w:gridCol w:w=\"5000\"/><w:gridCol "
                           "w:w=\"5000\"/></w:tblGrid><w:tr><w:tc>") +
            paragraph(QStringLiteral("NGƯỜI ĐƯỢC CẢM HÓA"), "center") +
            paragraph(QStringLiteral("«HoTen»"), "center") + QStringLiteral("</w:tc><w:tc>") +
            paragraph(QStringLiteral("«ChucDanhTruongCongAn»"), "center") +
            paragraph(QStringLiteral("«DiaDanhDayDu»"), "center") +
            QStringLiteral("</w:tc></w:tr></w:tbl>");

    return test::minimalDocxPackage(body.toUtf8());
}

// A data folder with the template library, 20 uploads of the big template, and the
// process-wide parts the screen reaches.
struct Library {
    Library()
        : database(dir.filePath(QStringLiteral("velmora.db"))), repository(database, dir.path()),
          service(database, repository, QStringLiteral(":"))
    {
        const QByteArray bytes = threePageTemplate();
        for (int i = 0; i < 20; ++i)
            service.addCustomTemplate(QStringLiteral("Biên bản %1").arg(i + 1, 2, 10, QChar('0')),
                                      bytes);
        for (const BienBanTemplateEntry& entry : service.listAllTemplates())
            if (!entry.builtin)
                ids.append(entry.id);
        BienBanService::installInstance(&service);
        FileChooser::installInstance(&chooser);
        SaveDialog::installInstance(&saveDialog);
    }
    QTemporaryDir dir;
    LocalDatabase database;
    BienBanTemplateRepository repository;
    BienBanService service;
    NoChooser chooser;
    NoSave saveDialog;
    QStringList ids;
};

Library& library()
{
    static Library instance;
    return instance;
}

QQmlEngine& engine()
{
    static QQmlEngine instance;
    return instance;
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The form screen in a window of its own, made and loaded, its first frame drawn.
struct ShownForm {
    explicit ShownForm(const QStringList& ids)
    {
        window.resize(1366, 768);
        // As in the application, whose window hands its controller to the engine: the
        // nodes of a long template below the first screen are made between frames.
        engine().setIncubationController(window.incubationController());
        QQmlComponent component(&engine());
        component.loadUrl(QUrl(QStringLiteral("qrc:/Velmora/BienBanFormScreen.qml")));
        screen.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{QStringLiteral("templateIds"), ids},
             {QStringLiteral("title"), QStringLiteral("Biên bản")}})));
        if (!screen)
            qFatal("%s", qPrintable(component.errorString()));
        screen->setParentItem(window.contentItem());
        screen->setSize(QSizeF(1366, 768));
        form = screen->property("viewModel").value<BienBanFormViewModel*>();
        if (!waitUntil([this] { return !form->isLoading(); }))
            qFatal("the form did not load");
        frame();
    }
    void frame() { window.grabWindow(); }
    // Every node of the single preview made, the asynchronous ones included.
    bool complete() const
    {
        const auto* view = screen->findChild<QQuickItem*>(QStringLiteral("docFlowView"));
        return view && view->property("complete").toBool();
    }

    QQuickWindow window;
    std::unique_ptr<QQuickItem> screen;
    BienBanFormViewModel* form = nullptr;
};

void BM_OpenForm(benchmark::State& state)
{
    const QStringList ids{library().ids.first()};
    for (auto _ : state) {
        ShownForm shown(ids);
        benchmark::DoNotOptimize(shown.form);
    }
    ShownForm shown(ids);
    state.counters["keys"] = double(shown.form->fieldKeys().size());
}

// The same opening, until the whole preview is made and drawn: the cost of the nodes
// made between frames after the form is shown.
void BM_OpenFormComplete(benchmark::State& state)
{
    const QStringList ids{library().ids.first()};
    for (auto _ : state) {
        ShownForm shown(ids);
        if (!waitUntil([&shown] { return shown.complete(); }))
            qFatal("the preview was not completed");
        shown.frame();
    }
}

void BM_Keystroke(benchmark::State& state)
{
    ShownForm shown({library().ids.first()});
    // The key's places include the last row: the whole preview is typed into.
    if (!waitUntil([&shown] { return shown.complete(); }))
        qFatal("the preview was not completed");
    BienBanFieldValue* name = shown.form->field(QStringLiteral("HoTen"));
    QString text;
    for (auto _ : state) {
        text += QLatin1Char(text.size() % 2 ? 'a' : 'n');
        if (text.size() > 30)
            text.clear();
        name->setText(text);
        shown.frame();
    }
}

void BM_GenerateBytes(benchmark::State& state)
{
    auto form = std::make_unique<BienBanFormViewModel>(library().service, library().chooser,
                                                       library().saveDialog);
    form->setTemplateIds({library().ids.first()});
    form->load();
    waitUntil([&form] { return !form->isLoading(); });
    for (const QString& key : form->fieldKeys())
        form->field(key)->setText(QStringLiteral("Giá trị của ") + key);
    const BienBanTemplateEntry entry = library().service.listAllTemplates().last();
    for (auto _ : state) {
        QFuture<QByteArray> bytes = library().service.generate(
            entry, form->generationValues(QDateTime::currentDateTime()), form->generationImages());
        waitUntil([&bytes] { return bytes.isFinished(); });
        benchmark::DoNotOptimize(bytes.result().size());
    }
}

void BM_OpenBulkForm20(benchmark::State& state)
{
    for (auto _ : state) {
        ShownForm shown(library().ids);
        benchmark::DoNotOptimize(shown.form);
    }
}

} // namespace

BENCHMARK(BM_OpenForm)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenFormComplete)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_GenerateBytes)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OpenBulkForm20)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    qml_register_types_Velmora();
    library();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
