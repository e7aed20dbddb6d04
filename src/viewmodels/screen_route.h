#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace velmora
{

// The screen a screenshot or self-test run asked for ("login", "shell", "about", …);
// empty in normal use. The shell and the sign-in screen open it once they are shown.
class ScreenRoute : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString requested READ requested CONSTANT)

public:
    static ScreenRoute& instance();
    static ScreenRoute* create(QQmlEngine*, QJSEngine*);
    QString requested() const { return requested_; }
    void setRequested(const QString& screen) { requested_ = screen; }

private:
    // Private so that QML takes the shared instance from create() instead of making one.
    ScreenRoute() = default;
    QString requested_;
};

} // namespace velmora
