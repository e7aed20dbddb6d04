/*
 * Lists the rental houses as QML-ready maps and passes additions and deletions to the service.
 * Both changes are followed by a reload, so the list comes from the store and is not patched in
 * place. Service errors end as notices here and do not reach QML.
 */
#include "nha_tro_houses_view_model.h"

#include "data/errors.h"
#include "notice_service.h"
#include "services/rental/nha_tro_service.h"

namespace velmora
{

NhaTroHousesViewModel::NhaTroHousesViewModel(NhaTroService* service, QObject* parent)
    : QObject(parent), service_(service)
{
}

NhaTroService& NhaTroHousesViewModel::service() const
{
    return service_ ? *service_ : NhaTroService::instance();
}

QString NhaTroHousesViewModel::headerText() const
{
    // Counts the entries last read, so three houses give "Nhà trọ (3)".
    return QStringLiteral("Nhà trọ (%1)").arg(houses_.size());
}

QString NhaTroHousesViewModel::emptyText()
{
    return QStringLiteral("Chưa có nhà trọ nào.\nBấm \"Thêm mới\" ở phía trên để bắt đầu.");
}

QString NhaTroHousesViewModel::deleteDialogText(const QString& displayName)
{
    return u'"' + displayName +
           QStringLiteral("\" và toàn bộ phòng/khách thuê bên trong sẽ bị xoá. Hành động này "
                          "không thể hoàn tác.");
}

void NhaTroHousesViewModel::reload()
{
    loading_ = true;
    emit changed();
    try {
        // Built in a local list and assigned only when complete: if the service throws, the
        // previous houses stay on show.
        QVariantList houses;
        for (const Row& row : service().houses()) {
            const QString slug = row.text(QStringLiteral("slug"));
            // A blank name falls back to the slug, so each entry has the slug to show when there
            // is no name.
            const QString name = row.text(QStringLiteral("name")).trimmed();
            houses.append(QVariantMap{
                {QStringLiteral("slug"), slug},
                {QStringLiteral("name"), name.isEmpty() ? slug : name},
                {QStringLiteral("synced"), row.value(QStringLiteral("is_synced")).toInt() != 0}});
        }
        houses_ = houses;
    } catch (const VelmoraError& error) {
        NoticeService::instance().showError(error.message());
    }
    loading_ = false;
    emit changed();
}

void NhaTroHousesViewModel::addHouse(const QString& name)
{
    try {
        // A false result means nothing was added, so the list is left as it is.
        if (service().addHouse(name))
            reload();
    } catch (const VelmoraError& error) {
        NoticeService::instance().showError(error.message());
    }
}

void NhaTroHousesViewModel::deleteHouse(const QString& slug)
{
    try {
        service().deleteHouse(slug);
    } catch (const VelmoraError& error) {
        NoticeService::instance().showError(error.message());
    }
    // Runs after a failure too, so the list shows what is really stored.
    reload();
}

} // namespace velmora
