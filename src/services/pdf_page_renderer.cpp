#include "pdf_page_renderer.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPdfDocument>
#include <QThreadPool>
#include <cstdlib>

namespace velmora
{

// Everything the render work and the renderer share, behind one lock. Only the work on
// the pool touches the document, one step at a time, so a render never meets a document
// being replaced or deleted.
struct PdfRenderState {
    struct Request {
        int page;
        QSize pixels;
    };

    QMutex mutex;
    // Null once the renderer is gone: the work then stops after the step it is in.
    PdfPageRenderer* receiver = nullptr;
    std::unique_ptr<QPdfDocument> document;
    // Raised by every open and close; answers for an older document are dropped.
    int generation = 0;
    QString pathToOpen;
    bool closeWanted = false;
    QList<Request> queue;
    int focusPage = 0;
    bool working = false;
};

namespace
{

// Outside the lock: deleting a document is a library call like any other.
void discard(QMutexLocker<QMutex>& lock, std::unique_ptr<QPdfDocument> document)
{
    if (!document)
        return;
    lock.unlock();
    document.reset();
    lock.relock();
}

qsizetype nearestRequest(const PdfRenderState& state)
{
    qsizetype best = 0;
    for (qsizetype i = 1; i < state.queue.size(); ++i) {
        if (std::abs(state.queue.at(i).page - state.focusPage) <
            std::abs(state.queue.at(best).page - state.focusPage))
            best = i;
    }
    return best;
}

} // namespace

// Runs on the pool until nothing is left to do; at most one runs per document.
void PdfPageRenderer::work(std::shared_ptr<PdfRenderState> state)
{
    QMutexLocker lock(&state->mutex);
    while (state->receiver) {
        if (state->closeWanted) {
            state->closeWanted = false;
            discard(lock, std::move(state->document));
            continue;
        }
        if (!state->pathToOpen.isEmpty()) {
            const QString path = std::exchange(state->pathToOpen, QString());
            const int generation = state->generation;
            discard(lock, std::move(state->document));
            lock.unlock();
            auto document = std::make_unique<QPdfDocument>();
            const bool ok = document->load(path) == QPdfDocument::Error::None &&
                            document->status() == QPdfDocument::Status::Ready;
            QList<QSizeF> sizes;
            for (int page = 0; ok && page < document->pageCount(); ++page)
                sizes.append(document->pagePointSize(page));
            // Later steps may run on other pool threads, and the last owner may be the
            // UI thread: the document belongs to no thread's event loop.
            document->moveToThread(nullptr);
            lock.relock();
            if (!ok)
                discard(lock, std::move(document));
            if (generation != state->generation || !state->receiver) {
                discard(lock, std::move(document));
                continue;
            }
            state->document = std::move(document);
            PdfPageRenderer* receiver = state->receiver;
            // Posted under the lock: the renderer cannot go between the check and the post,
            // and an event posted to it is dropped when it goes later.
            QMetaObject::invokeMethod(
                receiver,
                [receiver, generation, sizes, ok] {
                    receiver->deliverOpened(generation, sizes, ok);
                },
                Qt::QueuedConnection);
            continue;
        }
        if (state->queue.isEmpty() || !state->document)
            break;
        const PdfRenderState::Request request = state->queue.takeAt(nearestRequest(*state));
        const int generation = state->generation;
        QPdfDocument* document = state->document.get();
        lock.unlock();
        const QImage image = document->render(request.page, request.pixels);
        lock.relock();
        if (generation != state->generation || !state->receiver)
            continue;
        PdfPageRenderer* receiver = state->receiver;
        QMetaObject::invokeMethod(
            receiver,
            [receiver, generation, page = request.page, image] {
                receiver->deliverRendered(generation, page, image);
            },
            Qt::QueuedConnection);
    }
    state->working = false;
}

PdfPageRenderer::PdfPageRenderer(QObject* parent)
    : QObject(parent), state_(std::make_shared<PdfRenderState>())
{
    state_->receiver = this;
}

PdfPageRenderer::~PdfPageRenderer()
{
    QMutexLocker lock(&state_->mutex);
    state_->receiver = nullptr;
    state_->queue.clear();
    // A render still running keeps the state, and the document with it, until it returns.
}

void PdfPageRenderer::startWork()
{
    if (state_->working)
        return;
    state_->working = true;
    QThreadPool::globalInstance()->start([state = state_] { work(state); });
}

void PdfPageRenderer::open(const QString& path)
{
    pageSizes_.clear();
    QMutexLocker lock(&state_->mutex);
    ++state_->generation;
    state_->queue.clear();
    state_->closeWanted = false;
    state_->pathToOpen = path;
    startWork();
}

void PdfPageRenderer::close()
{
    pageSizes_.clear();
    QMutexLocker lock(&state_->mutex);
    ++state_->generation;
    state_->queue.clear();
    state_->pathToOpen.clear();
    state_->closeWanted = true;
    startWork();
}

void PdfPageRenderer::request(int page, QSize pixels)
{
    if (page < 0 || page >= pageSizes_.size() || pixels.isEmpty())
        return;
    QMutexLocker lock(&state_->mutex);
    for (PdfRenderState::Request& waiting : state_->queue) {
        if (waiting.page == page) {
            waiting.pixels = pixels;
            return;
        }
    }
    state_->queue.append({page, pixels});
    startWork();
}

void PdfPageRenderer::release(int page)
{
    QMutexLocker lock(&state_->mutex);
    state_->queue.removeIf([page](const PdfRenderState::Request& r) { return r.page == page; });
}

void PdfPageRenderer::setFocusPage(int page)
{
    QMutexLocker lock(&state_->mutex);
    state_->focusPage = page;
}

int PdfPageRenderer::pendingCount() const
{
    QMutexLocker lock(&state_->mutex);
    return int(state_->queue.size());
}

void PdfPageRenderer::deliverOpened(int generation, const QList<QSizeF>& sizes, bool ok)
{
    {
        QMutexLocker lock(&state_->mutex);
        if (generation != state_->generation)
            return;
    }
    if (!ok) {
        pageSizes_.clear();
        emit failed();
        return;
    }
    pageSizes_ = sizes;
    emit opened(int(sizes.size()));
}

void PdfPageRenderer::deliverRendered(int generation, int page, const QImage& image)
{
    {
        QMutexLocker lock(&state_->mutex);
        if (generation != state_->generation)
            return;
    }
    emit rendered(page, image);
}

} // namespace velmora
