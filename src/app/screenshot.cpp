#include "screenshot.h"

#include <QCoreApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>

namespace velmora
{

QString screenshotPathFrom(const QStringList& arguments)
{
    const QString flag = QStringLiteral("--screenshot");
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == flag && i + 1 < arguments.size())
            return arguments.at(i + 1);
        if (arguments.at(i).startsWith(flag + QLatin1Char('=')))
            return arguments.at(i).mid(flag.size() + 1);
    }
    return QString();
}

void scheduleScreenshot(QQmlApplicationEngine& engine, const QString& path, int delayMs)
{
    QTimer::singleShot(delayMs, &engine, [&engine, path] {
        const auto roots = engine.rootObjects();
        auto* window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
        const bool saved = window && window->grabWindow().save(path);
        if (!saved)
            std::fprintf(stderr, "screenshot not written: %s\n", qPrintable(path));
        QCoreApplication::exit(saved ? 0 : 1);
    });
}

} // namespace velmora
