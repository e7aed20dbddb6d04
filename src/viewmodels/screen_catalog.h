#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace velmora
{

// Screens of different areas meet by type name: a tab or a button that opens another
// area's screen asks here whether this build carries it, and shows the titled
// placeholder page until it does, so the areas can land in any order.
class ScreenCatalog : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static ScreenCatalog& instance();
    static ScreenCatalog* create(QQmlEngine*, QJSEngine*);

    // Whether the module carries the QML type `name` (a file name without ".qml").
    Q_INVOKABLE static bool has(const QString& name);
    // The type's file, or the placeholder page's when the module lacks it.
    Q_INVOKABLE static QUrl urlFor(const QString& name);
    static QUrl placeholderUrl();

private:
    ScreenCatalog() = default;
};

} // namespace velmora
