#include "window_geometry.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QScreen>
#include <algorithm>

namespace velmora
{

WindowGeometry* WindowGeometry::create(QQmlEngine*, QJSEngine*)
{
    return new WindowGeometry;
}

QRect WindowGeometry::initial(const QRect& available)
{
    const int width =
        std::max(minimumSize.width(),
                 std::min(preferredSize.width(), available.width() - frameAllowance.width()));
    const int height =
        std::max(minimumSize.height(),
                 std::min(preferredSize.height(), available.height() - frameAllowance.height()));
    // Centred with its frame on the area; a screen smaller than the minimum keeps the
    // title bar on screen so the window can still be grabbed. Positions are of the
    // content, below the title bar.
    const int x = available.x() + std::max(0, (available.width() - width) / 2);
    const int y = available.y() + titleBarAllowance +
                  std::max(0, (available.height() - frameAllowance.height() - height) / 2);
    return QRect(x, y, width, height);
}

QRect WindowGeometry::initialOnPrimaryScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return initial(screen ? screen->availableGeometry() : QRect(QPoint(0, 0), preferredSize));
}

} // namespace velmora
