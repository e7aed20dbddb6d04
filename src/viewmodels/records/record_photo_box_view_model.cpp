/*
 * Keeps the path and change stamp of one record's photo and replaces or removes the file on a
 * worker thread. Setting the table or record id reloads the photo once the QML component is
 * complete. The pick and remove actions both go through runBusy(), which holds the busy flag while
 * the work runs, then reloads and signals the end on the object's own thread.
 */
#include "record_photo_box_view_model.h"

#include "data/errors.h"
#include "notice_service.h"
#include "platform/file_chooser.h"
#include "services/record_photo_service.h"

#include <QFuture>
#include <QUrlQuery>
#include <QtConcurrent>

namespace velmora
{

RecordPhotoBoxViewModel::RecordPhotoBoxViewModel(QObject* parent) : QObject(parent) {}

RecordPhotoBoxViewModel::RecordPhotoBoxViewModel(RecordPhotoService& photos, FileChooser& chooser,
                                                 QObject* parent)
    : QObject(parent), photos_(&photos), chooser_(&chooser)
{
}

RecordPhotoService& RecordPhotoBoxViewModel::photos() const
{
    // Resolved at each use, so a box made by QML touches the shared instance only when it needs
    // it.
    return photos_ ? *photos_ : RecordPhotoService::instance();
}

FileChooser& RecordPhotoBoxViewModel::chooser() const
{
    if (chooser_)
        return *chooser_;
    return FileChooser::instance();
}

void RecordPhotoBoxViewModel::setTable(const QString& table)
{
    if (table == table_)
        return;
    table_ = table;
    emit recordChanged();
    // Before completion QML is still assigning properties one by one; waiting spares a read with
    // only one of table and id set.
    if (completed_)
        load();
}

void RecordPhotoBoxViewModel::setRecordId(const QString& id)
{
    if (id == recordId_)
        return;
    recordId_ = id;
    emit recordChanged();
    if (completed_)
        load();
}

QUrl RecordPhotoBoxViewModel::photoUrl() const
{
    if (photoPath_.isEmpty())
        return {};
    QUrl url = QUrl::fromLocalFile(photoPath_);
    // The stamp changes the URL though the path stays the same: with token 7 it ends in ?v=7, so
    // an image cached under the old URL is not reused.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("v"), token_);
    url.setQuery(query);
    return url;
}

void RecordPhotoBoxViewModel::componentComplete()
{
    completed_ = true;
    load();
}

void RecordPhotoBoxViewModel::load()
{
    photoPath_.clear();
    token_.clear();
    if (!table_.isEmpty() && !recordId_.isEmpty()) {
        try {
            if (const std::optional<PhotoInfo> info = photos().info(table_, recordId_)) {
                photoPath_ = photos().find(table_, recordId_).value_or(QString());
                token_ = info->token;
            }
        } catch (const VelmoraError&) {
            // An id no photo can belong to, or a folder that cannot be made: no photo.
            photoPath_.clear();
        }
    }
    loading_ = false;
    emit stateChanged();
}

template <typename Work> void RecordPhotoBoxViewModel::runBusy(Work work)
{
    // The work must capture copies and not this, because the box may be destroyed while it runs.
    // The continuation has this as its context, so it is dropped when the box is gone.
    busy_ = true;
    emit stateChanged();
    QtConcurrent::run([work = std::move(work)]() -> QString {
        try {
            work();
            return QString();
        } catch (const VelmoraError& error) {
            return error.message();
        }
    }).then(this, [this](const QString& error) {
        if (!error.isEmpty())
            NoticeService::instance().showError(error);
        // Cleared before load(), whose stateChanged() then announces the idle state and the new
        // photo together.
        busy_ = false;
        load();
        emit finished();
    });
}

void RecordPhotoBoxViewModel::pick()
{
    if (busy_ || table_.isEmpty() || recordId_.isEmpty())
        return;
    const std::optional<PickedPhoto> picked = pickRecordPhoto(chooser());
    if (!picked)
        return;
    if (!RecordPhotoService::isAllowedExt(picked->ext)) {
        // Stored under any other name it would never be found again, and the old photo
        // would already be gone.
        NoticeService::instance().showError(QStringLiteral("Định dạng ảnh không hỗ trợ."));
        return;
    }
    RecordPhotoService* photos = &this->photos();
    // Table and id are copied, so switching the box to another record during the write cannot
    // redirect it.
    runBusy([photos, table = table_, id = recordId_, photo = *picked] {
        photos->save(table, id, photo.bytes, photo.ext);
    });
}

void RecordPhotoBoxViewModel::remove()
{
    if (busy_ || table_.isEmpty() || recordId_.isEmpty())
        return;
    RecordPhotoService* photos = &this->photos();
    runBusy([photos, table = table_, id = recordId_] { photos->deletePhoto(table, id); });
}

} // namespace velmora
