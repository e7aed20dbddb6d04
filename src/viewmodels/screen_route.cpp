/*
 * Gives C++ and QML the same instance, and keeps the QML engine from taking ownership of it.
 */
#include "screen_route.h"

#include <QQmlEngine>

namespace velmora
{

ScreenRoute& ScreenRoute::instance()
{
    static ScreenRoute* route = new ScreenRoute;
    return *route;
}

ScreenRoute* ScreenRoute::create(QQmlEngine*, QJSEngine*)
{
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

} // namespace velmora
