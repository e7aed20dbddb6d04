/*
 * Holds one house's rooms, tenants and contracts in memory and derives the figures, lists and
 * search results from them whenever they are read. reload() refills these copies from the service,
 * and adding, editing or deleting a room ends with it so the screen follows the stored data. The
 * Excel import is a chain: importExcel() has the file read through runPure(), a continuation
 * starts the import, and runImportStep() writes it in short batches until endImport() clears the
 * state. busy_ spans that whole chain and keeps a second import from starting.
 */
#include "nha_tro_rooms_view_model.h"
#include "viewmodels/error_text.h"

#include "data/errors.h"
#include "notice_service.h"
#include "platform/file_chooser.h"
#include "platform/save_dialog.h"
#include "services/excel/file_share.h"
#include "services/excel/xlsx_reader.h"
#include "services/pure_task.h"
#include "services/rental/nha_tro_rules.h"
#include "services/rental/nha_tro_service.h"

#include <QHash>

namespace velmora
{

namespace
{

QString orDash(const QString& text)
{
    // Only an empty text becomes a dash; one made of spaces is returned as it is.
    return text.isEmpty() ? QStringLiteral("-") : text;
}

} // namespace

NhaTroRoomsViewModel::NhaTroRoomsViewModel(NhaTroService* service, FileChooser* chooser,
                                           SaveDialog* saveDialog, QObject* parent)
    : QObject(parent), service_(service), chooser_(chooser), saveDialog_(saveDialog)
{
    // Fires once per import, so work that ends within progressDelayMs never flashes the progress
    // display.
    progressDelay_.setSingleShot(true);
    progressDelay_.setInterval(progressDelayMs);
    connect(&progressDelay_, &QTimer::timeout, this, [this] {
        if (busy_) {
            progressVisible_ = true;
            emit progressChanged();
        }
    });
}

// Defined here because the header only forward-declares NhaTroImport, and unique_ptr needs the
// full type to delete it.
NhaTroRoomsViewModel::~NhaTroRoomsViewModel() = default;

NhaTroService& NhaTroRoomsViewModel::service() const
{
    return service_ ? *service_ : NhaTroService::instance();
}

QDate NhaTroRoomsViewModel::today() const
{
    // An unset today_ is an invalid QDate, so the clock is read on each call. The expiring list
    // therefore follows the current day, while letCodes_ keeps the day of the last reload().
    return today_.isValid() ? today_ : QDate::currentDate();
}

void NhaTroRoomsViewModel::setHouseSlug(const QString& slug)
{
    // Setting the same house again does not query the service a second time.
    if (slug == slug_)
        return;
    slug_ = slug;
    reload();
}

void NhaTroRoomsViewModel::reload()
{
    loading_ = true;
    // Announces the loading state before the queries; the second signal below announces their
    // result.
    emit changed();
    try {
        rooms_ = service().rooms(slug_);
        tenants_ = service().tenants(slug_);
        contracts_ = service().contracts(slug_);
        // Derived from contracts_, so it has to come after that list is refreshed.
        letCodes_ = nha_tro::letRoomCodes(contracts_, today());
    } catch (const VelmoraError& error) {
        NoticeService::instance().showError(error.message());
    }
    // Reached after a service error too, so the screen does not stay in its loading state.
    loading_ = false;
    emit changed();
}

int NhaTroRoomsViewModel::total() const
{
    return nha_tro::occupancy(rooms_, letCodes_).total;
}

int NhaTroRoomsViewModel::letCount() const
{
    return nha_tro::occupancy(rooms_, letCodes_).let;
}

QString NhaTroRoomsViewModel::letCaption() const
{
    return QStringLiteral("Đang thuê · %1% lấp đầy")
        .arg(nha_tro::occupancy(rooms_, letCodes_).percent);
}

QString NhaTroRoomsViewModel::expiringTitle() const
{
    const qsizetype count = nha_tro::_expiringContracts(contracts_, today()).size();
    return count == 0 ? QString() : QStringLiteral("Hợp đồng sắp hết hạn (%1)").arg(count);
}

QStringList NhaTroRoomsViewModel::expiringLines() const
{
    // Contracts carry only the tenant's id, so names are indexed once instead of searching the
    // tenants for each line.
    QHash<QString, QString> names;
    for (const Row& tenant : tenants_)
        names.insert(tenant.text(QStringLiteral("tenant_id")),
                     tenant.text(QStringLiteral("full_name")));
    const QList<Row> expiring = nha_tro::_expiringContracts(contracts_, today());
    QStringList lines;
    // With 7 expiring contracts this gives five lines, and the check below adds "…và 2 hợp đồng
    // khác".
    for (qsizetype i = 0; i < expiring.size() && i < 5; ++i) {
        const Row& contract = expiring.at(i);
        const QString tenantId = contract.text(QStringLiteral("tenant_id"));
        // A contract whose tenant is not in the list still gets its line, with a dash for the
        // name.
        lines.append(names.value(tenantId, QStringLiteral("—")) + QStringLiteral(" · Phòng ") +
                     nha_tro::roomCode(contract) + QStringLiteral(" · Hết hạn ") +
                     nha_tro::_fmtDate(contract.text(QStringLiteral("end_date"))));
    }
    if (expiring.size() > 5)
        lines.append(QStringLiteral("…và %1 hợp đồng khác").arg(expiring.size() - 5));
    return lines;
}

QVariantList NhaTroRoomsViewModel::rooms() const
{
    QVariantList shown;
    // roomQuery_ is already trimmed and in lower case, as setRoomQuery() stores it.
    for (const Row& room : nha_tro::_filteredRooms(rooms_, roomQuery_)) {
        const QString code = nha_tro::roomCode(room);
        shown.append(QVariantMap{
            {QStringLiteral("id"), room.text(QStringLiteral("_id"))},
            {QStringLiteral("code"), code},
            {QStringLiteral("title"), code.isEmpty() ? QStringLiteral("(chưa có mã)") : code},
            {QStringLiteral("detail"),
             QStringLiteral("Khu ") + orDash(room.text(QStringLiteral("zone"))) +
                 QStringLiteral(" · Số ") + orDash(room.text(QStringLiteral("room_number")))},
            {QStringLiteral("let"), letCodes_.contains(code)},
            {QStringLiteral("synced"), room.value(QStringLiteral("is_synced")).toInt() != 0},
        });
    }
    return shown;
}

QVariantList NhaTroRoomsViewModel::tenantHits() const
{
    // Contracts name their room by code, while opening a room needs its record id. value() below
    // gives an empty id when the code matches no room of this house.
    QHash<QString, QString> roomIds;
    for (const Row& room : rooms_)
        roomIds.insert(nha_tro::roomCode(room), room.text(QStringLiteral("_id")));
    QVariantList hits;
    for (const nha_tro::_TenantHit& hit :
         nha_tro::_tenantSearchResults(tenants_, contracts_, tenantQuery_, today())) {
        // A tenant without a contract gets an empty code, which selects the "no current room"
        // wording and an empty record id.
        const QString code = hit.contract ? nha_tro::roomCode(*hit.contract) : QString();
        const QString number = hit.tenant.text(QStringLiteral("id_number"));
        hits.append(QVariantMap{
            {QStringLiteral("name"), hit.tenant.text(QStringLiteral("full_name"))},
            {QStringLiteral("line"),
             QStringLiteral("CCCD: ") + orDash(number) +
                 (code.isEmpty() ? QStringLiteral(" · Không có phòng hiện tại")
                                 : QStringLiteral(" · Phòng ") + code)},
            {QStringLiteral("roomRecordId"), code.isEmpty() ? QString() : roomIds.value(code)},
            {QStringLiteral("roomCode"), code},
        });
    }
    return hits;
}

void NhaTroRoomsViewModel::setRoomQuery(const QString& text)
{
    roomQuery_ = text.trimmed().toLower();
    emit changed();
}

void NhaTroRoomsViewModel::setTenantQuery(const QString& text)
{
    // Trimming makes a query of spaces empty, so showTenantResults() stays false for it.
    tenantQuery_ = text.trimmed().toLower();
    emit changed();
}

QString NhaTroRoomsViewModel::addRoom(const QString& code, const QString& zone,
                                      const QString& number, const QString& note)
{
    // A blank code is turned away before the service is called; the returned text is the field's
    // message.
    if (code.trimmed().isEmpty())
        return QStringLiteral("Không được để trống");
    try {
        service().addRoom(slug_, code, zone, number, note);
    } catch (const VelmoraError& error) {
        NoticeService::instance().showError(error.message());
    }
    reload();
    return QString();
}

void NhaTroRoomsViewModel::editRoom(const QString& roomRecordId, const QString& zone,
                                    const QString& number, const QString& note)
{
    try {
        service().editRoom(roomRecordId, zone, number, note);
    } catch (const VelmoraError& error) {
        NoticeService::instance().showError(error.message());
    }
    reload();
}

void NhaTroRoomsViewModel::deleteRoom(const QString& roomRecordId, const QString& code)
{
    try {
        service().deleteRoom(slug_, roomRecordId, code);
    } catch (const VelmoraError& error) {
        NoticeService::instance().showError(error.message());
    }
    reload();
}

QString NhaTroRoomsViewModel::deleteRoomText(const QString& code) const
{
    // Judged by the contracts as of the last reload(); a let room gets the stronger warning that
    // its contracts go too.
    if (letCodes_.contains(code.trimmed()))
        return QStringLiteral("Phòng \"") + code +
               QStringLiteral("\" đang có khách thuê. Xoá phòng sẽ xoá luôn hợp đồng thuê liên "
                              "quan (không xoá hồ sơ khách). Hành động này không thể hoàn tác.");
    return QStringLiteral("Phòng \"") + code +
           QStringLiteral("\" sẽ bị xoá. Hành động này không thể hoàn tác.");
}

QVariantMap NhaTroRoomsViewModel::roomValues(const QString& roomRecordId) const
{
    // An id that matches no loaded room falls through to an empty map.
    for (const Row& room : rooms_)
        if (room.text(QStringLiteral("_id")) == roomRecordId)
            return {{QStringLiteral("code"), nha_tro::roomCode(room)},
                    {QStringLiteral("zone"), room.text(QStringLiteral("zone"))},
                    {QStringLiteral("number"), room.text(QStringLiteral("room_number"))},
                    {QStringLiteral("note"), room.text(QStringLiteral("note"))}};
    return {};
}

void NhaTroRoomsViewModel::downloadTemplate()
{
    try {
        SaveDialog& dialog = saveDialog_ ? *saveDialog_ : SaveDialog::instance();
        NoticeService::instance().showSaved(saveAndShareBytes(
            dialog, NhaTroService::_buildNhaTroTemplateXlsx(), NhaTroService::templateFileName()));
    } catch (const VelmoraError& error) {
        NoticeService::instance().showError(error.message());
    }
}

void NhaTroRoomsViewModel::importExcel()
{
    if (busy_)
        return;
    FileChooser& chooser = chooser_ ? *chooser_ : FileChooser::instance();
    const QList<ChosenFile> files =
        chooser.choose(QStringLiteral("Nhập từ Excel"), {QStringLiteral("xlsx")});
    // A cancelled choice or a file without bytes stops here, before busy_ is set, so
    // importFinished is not emitted.
    if (files.isEmpty() || !files.first().bytes)
        return;
    busy_ = true;
    cancelRequested_ = false;
    progressDone_ = 0;
    progressTotal_ = 0;
    // Started before the workbook is read, so reading time counts towards the delay.
    progressDelay_.start();
    emit progressChanged();
    // Copied now because the house may be switched while the workbook is being read; the rows
    // still go to the house the import was started for.
    const QString slug = slug_;
    const QDate day = today();
    // The task owns a copy of the bytes and does not touch this object, since files is gone once
    // this function returns.
    runPure([bytes = *files.first().bytes]() {
        return NhaTroService::readWorkbook(bytes);
    }).then(this, [this, slug, day](QFuture<NhaTroWorkbook> read) {
        // Taking the QFuture rather than its value lets result() rethrow a reading error here, on
        // this object's thread, where notices can be shown.
        try {
            import_ = service().startImport(slug, read.result(), day);
        } catch (const xlsx::XlsxReadError& error) {
            NoticeService::instance().show(QStringLiteral("File không hợp lệ: ") +
                                           userErrorText(error.message()));
            endImport();
            return;
        } catch (const VelmoraError& error) {
            NoticeService::instance().showError(error.message());
            endImport();
            return;
        }
        progressTotal_ = import_->total();
        emit progressChanged();
        runImportStep();
    });
}

void NhaTroRoomsViewModel::runImportStep()
{
    if (!import_)
        return;
    // A cancel request takes effect only here, between batches, so a running step is never cut
    // short.
    if (cancelRequested_)
        import_->cancel();
    if (!import_->finished())
        import_->step(std::chrono::milliseconds(batchBudgetMs));
    // Signals only when the count has moved, not after every batch.
    if (progressDone_ != import_->done()) {
        progressDone_ = import_->done();
        emit progressChanged();
    }
    if (!import_->finished()) {
        // Back to the event loop between batches: the window draws and "Huỷ" is heard.
        QTimer::singleShot(0, this, &NhaTroRoomsViewModel::runImportStep);
        return;
    }
    // A refused row ends the import where it happened; the rows before it stay written.
    if (import_->error().isEmpty())
        NoticeService::instance().show(import_->message());
    else
        NoticeService::instance().showError(import_->error());
    // The message and the error are read above, because this call destroys import_.
    endImport();
    // Loads the house now shown, which may differ from the one the rows were written to.
    reload();
}

void NhaTroRoomsViewModel::endImport()
{
    import_.reset();
    // Stops a delay still running, so the progress display cannot appear after the end.
    progressDelay_.stop();
    busy_ = false;
    progressVisible_ = false;
    emit progressChanged();
    // Sent last, when busy_ is already false, so a handler may start another import.
    emit importFinished();
}

void NhaTroRoomsViewModel::cancelImport()
{
    // Only sets a flag. Pressed while the workbook is still being read, it waits until the first
    // runImportStep().
    if (busy_)
        cancelRequested_ = true;
}

} // namespace velmora
