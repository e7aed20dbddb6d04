/*
 * Keeps the one notice on screen together with its timer. A new text replaces the old one,
 * restarts the countdown and raises the serial; hiding, by the timer or by a call, drops only the
 * shown flag and keeps the text.
 */
#include "notice_service.h"

#include "error_text.h"

#include <QFileInfo>
#include <QQmlEngine>

namespace velmora
{

NoticeService::NoticeService()
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &NoticeService::hide);
}

NoticeService& NoticeService::instance()
{
    static NoticeService* service = new NoticeService;
    return *service;
}

NoticeService* NoticeService::create(QQmlEngine*, QJSEngine*)
{
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

void NoticeService::show(const QString& text, int durationMs)
{
    text_ = text;
    shown_ = true;
    // Showing the same text twice changes neither text nor flag; the serial still tells the two
    // apart.
    ++serial_;
    timer_.start(durationMs > 0 ? durationMs : defaultDurationMs);
    emit changed();
}

void NoticeService::hide()
{
    timer_.stop();
    if (!shown_)
        return;
    shown_ = false;
    emit changed();
}

void NoticeService::showError(const QString& message)
{
    show(QStringLiteral("Lỗi: ") + userErrorText(message));
}

QString NoticeService::savedText(const QString& path)
{
    return QStringLiteral("Đã lưu \"") + QFileInfo(path).fileName() + QStringLiteral("\".");
}

void NoticeService::showSaved(const std::optional<QString>& path)
{
    if (path)
        show(savedText(*path));
}

} // namespace velmora
