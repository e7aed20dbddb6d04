#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace velmora
{

// The floating notices at the bottom of the window: one at a time, the newest
// replacing the one shown, each hidden again after its duration.
class NoticeService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool shown READ isShown NOTIFY changed)
    Q_PROPERTY(int serial READ serial NOTIFY changed)

public:
    static constexpr int defaultDurationMs = 4000;

    static NoticeService& instance();
    static NoticeService* create(QQmlEngine*, QJSEngine*);

    Q_INVOKABLE void show(const QString& text, int durationMs = defaultDurationMs);
    Q_INVOKABLE void hide();
    // A database or file failure as the screens show it: "Lỗi: " and the message, a
    // system error put in Vietnamese words first (userErrorText).
    void showError(const QString& message);
    // After a produced file was saved: "Đã lưu " and its file name in quotes, so the
    // officer knows it is done and under which name; nothing for a cancelled save.
    void showSaved(const std::optional<QString>& path);
    static QString savedText(const QString& path);

    QString text() const { return text_; }
    bool isShown() const { return shown_; }
    int serial() const { return serial_; }

signals:
    void changed();

private:
    // Private so that QML takes the shared instance from create() instead of making one.
    NoticeService();

    QString text_;
    bool shown_ = false;
    int serial_ = 0;
    QTimer timer_;
};

} // namespace velmora
