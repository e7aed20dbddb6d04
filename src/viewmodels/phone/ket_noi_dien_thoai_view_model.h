#pragma once

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

namespace velmora
{

class DeviceRepository;
class LanServer;

// The phone connection page: whether the phone server listens and where, the pairing QR
// code with the time its one-time token has left (renewed by itself when it runs out
// while the page is shown, and after a phone has paired with it), and the paired phones
// with forgetting one. The device list follows the server: a pairing or a stored sync
// reloads it.
class KetNoiDienThoaiViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
    // Whether the page is on screen; only then does the code renew by itself.
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool serverRunning READ isServerRunning NOTIFY changed)
    Q_PROPERTY(QString serverTitle READ serverTitle NOTIFY changed)
    Q_PROPERTY(QString serverSubtitle READ serverSubtitle NOTIFY changed)
    Q_PROPERTY(bool hasQr READ hasQr NOTIFY changed)
    Q_PROPERTY(QString qrPayload READ qrPayload NOTIFY changed)
    // The code as a PNG data URL, for an Image; empty without a code.
    Q_PROPERTY(QString qrSource READ qrSource NOTIFY changed)
    Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY timeChanged)
    Q_PROPERTY(QString timeLeftText READ timeLeftText NOTIFY timeChanged)
    Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)
    Q_PROPERTY(bool forgetAsking READ isForgetAsking NOTIFY forgetChanged)
    Q_PROPERTY(QString forgetText READ forgetText NOTIFY forgetChanged)

public:
    using Clock = std::function<QDateTime()>;
    static constexpr int qrSize = 220;
    static constexpr int qrBorder = 10;
    static constexpr int codeLifetimeSeconds = 300;

    explicit KetNoiDienThoaiViewModel(QObject* parent = nullptr)
        : KetNoiDienThoaiViewModel(nullptr, nullptr, {}, parent)
    {
    }
    // Tests give their server, device store and clock; none means the process-wide ones
    // and the system clock.
    KetNoiDienThoaiViewModel(LanServer* server, DeviceRepository* devices, Clock clock,
                             QObject* parent = nullptr);

    bool isLoading() const { return loading_; }
    bool isActive() const { return active_; }
    void setActive(bool active);
    bool isServerRunning() const;
    QString serverTitle() const;
    QString serverSubtitle() const;
    bool hasQr() const { return qrPayload_.has_value(); }
    QString qrPayload() const { return qrPayload_.value_or(QString()); }
    QString qrSource() const { return qrSource_; }
    // The drawn code: 220 × 220, black modules on a transparent ground; null without a code.
    QImage qrImage() const { return qrImage_; }
    int secondsLeft() const;
    QString timeLeftText() const;
    // Each: {"id", "name", "subtitle"}, newest pairing first.
    QVariantList devices() const { return devices_; }
    bool isForgetAsking() const { return forgetId_.has_value(); }
    QString forgetText() const { return forgetText_; }

    Q_INVOKABLE void refreshQr(); // "Làm mới mã QR": a new payload with a new token
    Q_INVOKABLE void reloadDevices();
    // The trash button of a row: asks first (forgetAsking, forgetText).
    Q_INVOKABLE void requestForget(const QString& deviceId);
    Q_INVOKABLE void confirmForget();
    Q_INVOKABLE void cancelForget();
    // One second of the countdown: renews an expired code while shown and follows the
    // server's start. Driven by the page's timer; tests call it after moving their clock.
    Q_INVOKABLE void tick();

    Q_INVOKABLE static QString forgetDialogText(const QString& deviceName);
    static QString noAddressText();

signals:
    void changed();
    void activeChanged();
    void timeChanged();
    void forgetChanged();

private:
    QDateTime now() const;
    void renderQr();

    LanServer* server_;
    DeviceRepository* devicesStore_;
    Clock clock_;
    QTimer ticker_;

    bool loading_ = true;
    bool active_ = false;
    bool wasRunning_ = false;
    bool missedStart_ = false;
    std::optional<QString> qrPayload_;
    std::optional<QString> lanIp_;
    QDateTime codeIssuedAt_;
    QImage qrImage_;
    QString qrSource_;
    QVariantList devices_;
    std::optional<QString> forgetId_;
    QString forgetText_;
};

} // namespace velmora
