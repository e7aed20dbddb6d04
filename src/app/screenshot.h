#pragma once

#include <QString>

class QQmlApplicationEngine;

namespace velmora
{

// "--screenshot FILE": once the window has settled, saves it as a PNG and quits, so
// any screen can be looked at under xvfb-run or offscreen without clicking.
QString screenshotPathFrom(const QStringList& arguments);
void scheduleScreenshot(QQmlApplicationEngine& engine, const QString& path, int delayMs = 1500);

} // namespace velmora
