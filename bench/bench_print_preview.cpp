// The print preview on a 50-page document: opening it up to its first page drawn at
// 100 %, and one page drawn at 100 % and at 300 % (a zoom step renders the pages in view
// again at the new size). Run offscreen:
//   QT_QPA_PLATFORM=offscreen ./build/bench/bench_print_preview --benchmark_repetitions=3
#include "../tests/common/print_preview_pdf.h"
#include "services/pdf_page_renderer.h"

#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

using namespace velmora;

namespace
{

// A4 at 96 pixels per inch.
const QSize pageAt100{794, 1123};

QString fiftyPages()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("ban_in.pdf"));
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write(test::pdfOfPages(50));
        return file;
    }();
    return path;
}

// Runs the event loop until the signal arrives (or a minute passes).
template <typename Signal> void waitFor(PdfPageRenderer& renderer, Signal signal)
{
    QEventLoop loop;
    QObject::connect(&renderer, signal, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_OpenToFirstPage(benchmark::State& state)
{
    const QString path = fiftyPages();
    for (auto _ : state) {
        PdfPageRenderer renderer;
        renderer.open(path);
        waitFor(renderer, &PdfPageRenderer::opened);
        renderer.request(0, pageAt100);
        waitFor(renderer, &PdfPageRenderer::rendered);
    }
}
BENCHMARK(BM_OpenToFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderOnePage(benchmark::State& state)
{
    const qreal zoom = qreal(state.range(0)) / 100;
    PdfPageRenderer renderer;
    renderer.open(fiftyPages());
    waitFor(renderer, &PdfPageRenderer::opened);
    int page = 0;
    for (auto _ : state) {
        renderer.request(page, pageAt100 * zoom);
        waitFor(renderer, &PdfPageRenderer::rendered);
        page = (page + 1) % renderer.pageCount();
    }
}
BENCHMARK(BM_RenderOnePage)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
