#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace velmora
{

// Opens a page over the main window from anywhere in the screens (a detail view's
// "Tạo văn bản", the resident pane's statistics button): the shell listens and pushes the
// page on its stack, so nested views need no path to the shell. A screen this build does
// not carry yet opens as the titled placeholder page.
class PageNavigator : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static PageNavigator& instance();
    static PageNavigator* create(QQmlEngine*, QJSEngine*);

    // screen: the QML type name; title: what the placeholder shows when the type is missing.
    Q_INVOKABLE void open(const QString& screen, const QVariantMap& properties = {},
                          const QString& title = {});
    Q_INVOKABLE void back();

signals:
    void openRequested(const QUrl& url, const QVariantMap& properties);
    void backRequested();

private:
    PageNavigator() = default;
};

} // namespace velmora
