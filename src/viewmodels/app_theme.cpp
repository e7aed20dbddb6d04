/*
 * Chooses between light and dark and moves the visible colours from one set to the other. A new
 * mode or a changed application palette leads to apply(), which does nothing unless the brightness
 * really flips. When it does, the animation blends from_ into to_ and each step replaces current_
 * and emits colorsChanged(), which the card shadow follows too.
 */
#include "app_theme.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlEngine>
#include <QScreen>

namespace velmora
{

namespace
{

QString loadIconFont()
{
    // A font that fails to load gives the id -1, which has no families, so the fixed family name
    // is used instead.
    const int id =
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QStringLiteral("Material Icons") : families.first();
}

QString normalisedMode(const QString& mode)
{
    // " Dark " becomes "dark", while an empty or unknown text becomes "system".
    const QString m = mode.trimmed().toLower();
    return (m == QLatin1String("dark") || m == QLatin1String("light")) ? m
                                                                       : QStringLiteral("system");
}

} // namespace

AppTheme::AppTheme(const QString& envMode, QObject* parent)
    : QObject(parent), mode_(normalisedMode(envMode)), iconFont_(loadIconFont())
{
    // The first colours are set directly, without animation or signal, because nothing can be
    // connected yet.
    dark_ = wantsDark();
    current_ = dark_ ? AppColorsExt::dark() : AppColorsExt::light();
    animation_.setDuration(switchMs);
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& t) {
        current_ = from_.lerp(to_, t.toDouble());
        emit colorsChanged();
    });
    if (qApp)
        qApp->installEventFilter(this);
}

AppTheme::~AppTheme()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

AppTheme& AppTheme::instance()
{
    // Built once and not deleted here, so references handed to the screens stay valid until the
    // process ends.
    static AppTheme* theme = new AppTheme(qEnvironmentVariable("VELMORA_THEME"));
    return *theme;
}

AppTheme* AppTheme::create(QQmlEngine*, QJSEngine*)
{
    // Without this the QML engine would take ownership of the object and delete it along with
    // itself.
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

bool AppTheme::paletteIsDark(const QPalette& palette)
{
    // Lightness runs from 0 to 255, so a window grey of 30 counts as dark and one of 128 as light.
    return palette.color(QPalette::Window).lightness() < 128;
}

bool AppTheme::wantsDark() const
{
    if (mode_ == QLatin1String("dark"))
        return true;
    if (mode_ == QLatin1String("light"))
        return false;
    // Without a GUI application there is no palette to ask, and the answer is light.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
           paletteIsDark(QGuiApplication::palette());
}

void AppTheme::setMode(const QString& mode)
{
    const QString m = normalisedMode(mode);
    if (m == mode_)
        return;
    // Must be stored before apply(), because wantsDark() reads it.
    mode_ = m;
    apply(true);
    // apply() is silent when the brightness stays, as when "system" becomes "dark" on a dark
    // system, so the mode change is announced here.
    emit modeChanged();
}

bool AppTheme::isAnimating() const
{
    return animation_.state() == QAbstractAnimation::Running;
}

void AppTheme::apply(bool animate)
{
    const bool dark = wantsDark();
    if (dark == dark_)
        return;
    dark_ = dark;
    from_ = current_; // a switch during a switch continues from where the colours are
    to_ = dark ? AppColorsExt::dark() : AppColorsExt::light();
    // start() has no effect on a running animation, so it is stopped first to begin again from 0.
    animation_.stop();
    if (animate) {
        animation_.start();
    } else {
        current_ = to_;
        emit colorsChanged();
    }
    emit modeChanged();
}

bool AppTheme::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application object sees the events of all objects, so the receiver is
    // checked as well. Under a fixed mode apply() finds no change and returns.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        apply(true);
    return QObject::eventFilter(watched, event);
}

QVariantMap AppTheme::lightRoles()
{
    QVariantMap map;
    const AppColorsExt light = AppColorsExt::light();
    const auto roles = light.roles();
    for (int i = 0; i < AppColorsExt::roleCount; ++i)
        map.insert(QLatin1String(AppColorsExt::roleNames()[i]), *roles[i]);
    return map;
}

double AppTheme::pt(double px) const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    // A point is 1/72 inch: 16 px gives 12 pt at 96 dpi and 9.6 pt at 120 dpi. A missing screen or
    // a zero dpi counts as 96.
    return px * 72.0 / (dpi > 0 ? dpi : 96.0);
}

QColor AppTheme::alpha(const QColor& color, double opacity) const
{
    QColor c = color;
    c.setAlphaF(float(opacity));
    return c;
}

AppShadows::AppShadows(AppTheme& theme, QObject* parent) : QObject(parent), theme_(theme)
{
    // The shadow takes its colour from textPrimary, so it has to be read again at each animation
    // step.
    connect(&theme_, &AppTheme::colorsChanged, this, &AppShadows::softChanged);
}

AppShadows* AppShadows::create(QQmlEngine*, QJSEngine*)
{
    static AppShadows* shadows = new AppShadows(AppTheme::instance());
    QQmlEngine::setObjectOwnership(shadows, QQmlEngine::CppOwnership);
    return shadows;
}

QVariantMap AppShadows::soft() const
{
    QColor color = theme_.textPrimary();
    color.setAlphaF(0.06f);
    return {{QStringLiteral("color"), color},
            {QStringLiteral("offsetX"), 0},
            {QStringLiteral("offsetY"), 4},
            {QStringLiteral("blurRadius"), 16}};
}

} // namespace velmora
