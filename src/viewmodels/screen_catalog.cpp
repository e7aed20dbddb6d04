/*
 * Turns a QML type name into the URL of its file in the compiled-in resources, or of a placeholder
 * page when has() finds no such file.
 */
#include "screen_catalog.h"

#include <QFile>
#include <QQmlEngine>

namespace velmora
{

ScreenCatalog& ScreenCatalog::instance()
{
    static ScreenCatalog* catalog = new ScreenCatalog;
    return *catalog;
}

ScreenCatalog* ScreenCatalog::create(QQmlEngine*, QJSEngine*)
{
    ScreenCatalog* catalog = &instance();
    // The engine must not delete an instance that C++ callers share.
    QQmlEngine::setObjectOwnership(catalog, QQmlEngine::CppOwnership);
    return catalog;
}

bool ScreenCatalog::has(const QString& name)
{
    // QFile takes the ":/" form of the path that QUrl writes as "qrc:/".
    return !name.isEmpty() && QFile::exists(QStringLiteral(":/Velmora/%1.qml").arg(name));
}

QUrl ScreenCatalog::urlFor(const QString& name)
{
    return has(name) ? QUrl(QStringLiteral("qrc:/Velmora/%1.qml").arg(name)) : placeholderUrl();
}

QUrl ScreenCatalog::placeholderUrl()
{
    return QUrl(QStringLiteral("qrc:/Velmora/SectionPlaceholder.qml"));
}

} // namespace velmora
