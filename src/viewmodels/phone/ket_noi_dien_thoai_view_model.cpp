/*
 * Joins the phone server, the device store and a one-second timer into the state of one page. The
 * server supplies the pairing payload and its address; from the payload come the picture and the
 * data URL, and from the moment it was fetched comes the countdown. tick() watches for the server
 * starting and for the code running out, while signals from the server reload the device list.
 * Server and store may both be absent, so the methods test for them before use.
 */
#include "ket_noi_dien_thoai_view_model.h"

#include "data/device_repository.h"
#include "data/errors.h"
#include "notice_service.h"
#include "services/lan/lan_server.h"
#include "services/qr_code.h"

#include <QBuffer>
#include <QPainter>

namespace velmora
{

namespace
{

// The code on a transparent ground: the card behind it is white in both themes, and the
// modules stay black.
QImage transparentCode(const QString& payload)
{
    const QImage drawn = qr_code::render(payload.toUtf8(), KetNoiDienThoaiViewModel::qrSize,
                                         KetNoiDienThoaiViewModel::qrBorder);
    if (drawn.isNull())
        return {};
    // The cast of each scan line below needs exactly one 32-bit QRgb per pixel, which this format
    // guarantees.
    QImage image = drawn.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        // Each pixel ends either opaque black or fully transparent: a grey of 127 becomes black,
        // 128 becomes clear.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qGray(line[x]) < 128 ? qRgba(0, 0, 0, 255) : qRgba(0, 0, 0, 0);
    }
    return image;
}

QString pngDataUrl(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

} // namespace

KetNoiDienThoaiViewModel::KetNoiDienThoaiViewModel(LanServer* server, DeviceRepository* devices,
                                                   Clock clock, QObject* parent)
    : QObject(parent), server_(server), devicesStore_(devices), clock_(std::move(clock))
{
    // A server or store that was passed in wins over the shared one. When neither exists the
    // pointer stays null and the page shows no code or no devices.
    if (!server_ && LanServer::hasInstance())
        server_ = &LanServer::instance();
    if (!devicesStore_ && DeviceRepository::hasInstance())
        devicesStore_ = &DeviceRepository::instance();
    if (server_) {
        // Sent from the server's own thread: queued, the list is read on this one.
        // A pairing spends its one-time token: the code on screen is dead from then on, so
        // a new one takes its place for the next phone.
        connect(
            server_, &LanServer::devicePaired, this,
            [this] {
                reloadDevices();
                refreshQr();
            },
            Qt::QueuedConnection);
        connect(server_, &LanServer::syncStored, this, &KetNoiDienThoaiViewModel::reloadDevices,
                Qt::QueuedConnection);
    }
    ticker_.setInterval(1000);
    connect(&ticker_, &QTimer::timeout, this, &KetNoiDienThoaiViewModel::tick);

    loading_ = false;
    // Noted before the first tick, so that tick() reports only a change that comes after this
    // first reading.
    wasRunning_ = isServerRunning();
    refreshQr();
    reloadDevices();
}

QDateTime KetNoiDienThoaiViewModel::now() const
{
    return clock_ ? clock_() : QDateTime::currentDateTimeUtc();
}

void KetNoiDienThoaiViewModel::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    if (active_) {
        ticker_.start();
        tick(); // a code that ran out while the page was hidden is renewed on showing it
    } else {
        ticker_.stop();
    }
    emit activeChanged();
}

bool KetNoiDienThoaiViewModel::isServerRunning() const
{
    // Port 0 stands for a server that is not listening.
    return server_ && server_->port() != 0;
}

QString KetNoiDienThoaiViewModel::serverTitle() const
{
    return isServerRunning() ? QStringLiteral("Đang chạy") : QStringLiteral("Chưa khởi động được");
}

QString KetNoiDienThoaiViewModel::serverSubtitle() const
{
    if (!isServerRunning())
        return {};
    return QStringLiteral("Địa chỉ ") + lanIp_.value_or(QStringLiteral("?")) + u':' +
           QString::number(server_->port());
}

QString KetNoiDienThoaiViewModel::noAddressText()
{
    return QStringLiteral("Không tìm thấy địa chỉ mạng LAN — kiểm tra máy đã kết nối "
                          "Wi-Fi/mạng dây chưa.");
}

QString KetNoiDienThoaiViewModel::forgetDialogText(const QString& deviceName)
{
    return u'"' + deviceName +
           QStringLiteral("\" sẽ không đồng bộ được nữa cho tới khi ghép nối lại bằng mã QR mới.");
}

int KetNoiDienThoaiViewModel::secondsLeft() const
{
    if (!qrPayload_ || !codeIssuedAt_.isValid())
        return 0;
    const qint64 ms = now().msecsTo(codeIssuedAt_.addSecs(codeLifetimeSeconds));
    // Rounded up, so that 0 means the code has really run out: 1 ms left gives 1, and 299001 ms
    // gives 300.
    return ms <= 0 ? 0 : int((ms + 999) / 1000);
}

QString KetNoiDienThoaiViewModel::timeLeftText() const
{
    if (!qrPayload_)
        return {};
    const int left = secondsLeft();
    if (left == 0)
        return QStringLiteral("Mã đã hết hạn — bấm \"Làm mới mã QR\".");
    // The seconds are padded to two digits: 65 seconds left reads 1:05.
    return QStringLiteral("Mã còn hiệu lực %1:%2")
        .arg(left / 60)
        .arg(left % 60, 2, 10, QLatin1Char('0'));
}

void KetNoiDienThoaiViewModel::refreshQr()
{
    std::optional<QString> payload;
    std::optional<QString> address;
    if (server_) {
        payload = server_->pairingQrPayload();
        address = server_->lanIp();
    }
    qrPayload_ = payload;
    lanIp_ = address;
    // The lifetime counts from this fetch, and it is set before the signals so that their readers
    // see the full time. Both signals are needed: the countdown properties notify through
    // timeChanged alone.
    codeIssuedAt_ = now();
    renderQr();
    emit changed();
    emit timeChanged();
}

void KetNoiDienThoaiViewModel::renderQr()
{
    qrImage_ = qrPayload_ ? transparentCode(*qrPayload_) : QImage();
    qrSource_ = qrImage_.isNull() ? QString() : pngDataUrl(qrImage_);
}

// A start noticed while the page is hidden stays noted in missedStart_ until the page is active,
// and the code is fetched then. Without a payload and without a missed start nothing is fetched,
// so a stopped server is not asked again each second.
void KetNoiDienThoaiViewModel::tick()
{
    const bool running = isServerRunning();
    if (running != wasRunning_) {
        wasRunning_ = running;
        // The server finished starting after the page was made (its first start makes a
        // key, which takes a while): the code it could not give then is made when shown.
        missedStart_ = running && !qrPayload_;
        emit changed();
    }
    if (active_ && (missedStart_ || (qrPayload_ && secondsLeft() == 0))) {
        missedStart_ = false;
        refreshQr();
        // refreshQr() has already emitted timeChanged.
        return;
    }
    emit timeChanged();
}

void KetNoiDienThoaiViewModel::reloadDevices()
{
    if (!devicesStore_)
        return;
    try {
        // Filled aside and swapped in only once complete, so a failing read leaves the earlier
        // list on screen.
        QVariantList list;
        for (const DeviceRow& device : devicesStore_->listDevices()) {
            const QString subtitle = device.lastSyncAt
                                         ? QStringLiteral("Đồng bộ gần nhất: ") + *device.lastSyncAt
                                         : QStringLiteral("Chưa đồng bộ lần nào");
            list.append(QVariantMap{{QStringLiteral("id"), device.id},
                                    {QStringLiteral("name"), device.name},
                                    {QStringLiteral("subtitle"), subtitle}});
        }
        devices_ = list;
        emit changed();
    } catch (const VelmoraError& error) {
        NoticeService::instance().showError(error.message());
    }
}

void KetNoiDienThoaiViewModel::requestForget(const QString& deviceId)
{
    // Only an id in the current list opens the question; an unknown one changes nothing.
    for (const QVariant& entry : std::as_const(devices_)) {
        const QVariantMap device = entry.toMap();
        if (device.value(QStringLiteral("id")).toString() != deviceId)
            continue;
        forgetId_ = deviceId;
        forgetText_ = forgetDialogText(device.value(QStringLiteral("name")).toString());
        emit forgetChanged();
        return;
    }
}

void KetNoiDienThoaiViewModel::cancelForget()
{
    if (!forgetId_)
        return;
    forgetId_.reset();
    emit forgetChanged();
}

void KetNoiDienThoaiViewModel::confirmForget()
{
    if (!forgetId_ || !devicesStore_)
        return;
    // Copied first, because the reset on the next line destroys the stored id. The question closes
    // before the delete is tried, whatever its outcome.
    const QString id = *forgetId_;
    forgetId_.reset();
    emit forgetChanged();
    try {
        devicesStore_->deleteDevice(id);
    } catch (const VelmoraError& error) {
        NoticeService::instance().showError(error.message());
    }
    // Runs after a failed delete as well, so the list shows what the store really holds.
    reloadDevices();
}

} // namespace velmora
