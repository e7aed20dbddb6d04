#pragma once

#include <QObject>
#include <QRect>
#include <QSize>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace velmora
{

// Where the main window first opens: the preferred size, shrunk to fit the screen's
// available area with room for the window frame (a 1366×768 laptop has less height than
// the preferred 780 px), never below the minimum, centred in that area.
class WindowGeometry : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static constexpr QSize preferredSize{1200, 780};
    static constexpr QSize minimumSize{900, 600};
    // Room kept for the title bar and borders the window manager adds around the content.
    static constexpr QSize frameAllowance{16, 48};
    static constexpr int titleBarAllowance = 40;

    static WindowGeometry* create(QQmlEngine*, QJSEngine*);

    // The content rectangle for a screen whose available area is available.
    Q_INVOKABLE static QRect initial(const QRect& available);
    // The same for the available area of the primary screen (panels and docks left out).
    Q_INVOKABLE static QRect initialOnPrimaryScreen();

private:
    WindowGeometry() = default;
};

} // namespace velmora
