/*
 * Turns a request for a screen by name into a signal with a page URL and its properties. It opens
 * nothing itself: a listener has to act on the signals.
 */
#include "page_navigator.h"

#include "screen_catalog.h"

#include <QQmlEngine>

namespace velmora
{

PageNavigator& PageNavigator::instance()
{
    static PageNavigator* navigator = new PageNavigator;
    return *navigator;
}

PageNavigator* PageNavigator::create(QQmlEngine*, QJSEngine*)
{
    PageNavigator* navigator = &instance();
    QQmlEngine::setObjectOwnership(navigator, QQmlEngine::CppOwnership);
    return navigator;
}

void PageNavigator::open(const QString& screen, const QVariantMap& properties, const QString& title)
{
    if (ScreenCatalog::has(screen)) {
        emit openRequested(ScreenCatalog::urlFor(screen), properties);
        return;
    }
    // The caller's properties are dropped here; the placeholder gets a title and its back button
    // instead.
    emit openRequested(ScreenCatalog::placeholderUrl(),
                       {{QStringLiteral("title"), title}, {QStringLiteral("showBack"), true}});
}

void PageNavigator::back()
{
    emit backRequested();
}

} // namespace velmora
