#pragma once

#include "app_colors_ext.h"

#include <QColor>
#include <QObject>
#include <QVariantAnimation>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace velmora
{

// The application's one look in two brightnesses: the current colour roles (animated
// over 200 ms when the brightness changes), which brightness applies (the system's,
// read from the application palette, unless VELMORA_THEME says "dark" or "light"), the
// icon font and the size helper the screens use.
class AppTheme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ isDark NOTIFY modeChanged)
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QString iconFont READ iconFont CONSTANT)
    Q_PROPERTY(QString textFont READ textFont CONSTANT)
    // The light roles by name, for views that keep a light look in both brightnesses
    // (the white sign-in card, menus).
    Q_PROPERTY(QVariantMap lightRoles READ lightRoles CONSTANT)
    Q_PROPERTY(QColor primary READ primary NOTIFY colorsChanged)
    Q_PROPERTY(QColor primaryStrong READ primaryStrong NOTIFY colorsChanged)
    Q_PROPERTY(QColor primarySoft READ primarySoft NOTIFY colorsChanged)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY colorsChanged)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY colorsChanged)
    Q_PROPERTY(QColor textMuted READ textMuted NOTIFY colorsChanged)
    Q_PROPERTY(QColor border READ border NOTIFY colorsChanged)
    Q_PROPERTY(QColor borderStrong READ borderStrong NOTIFY colorsChanged)
    Q_PROPERTY(QColor divider READ divider NOTIFY colorsChanged)
    Q_PROPERTY(QColor background READ background NOTIFY colorsChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceMuted READ surfaceMuted NOTIFY colorsChanged)
    Q_PROPERTY(QColor success READ success NOTIFY colorsChanged)
    Q_PROPERTY(QColor successSoft READ successSoft NOTIFY colorsChanged)
    Q_PROPERTY(QColor warning READ warning NOTIFY colorsChanged)
    Q_PROPERTY(QColor warningSoft READ warningSoft NOTIFY colorsChanged)
    Q_PROPERTY(QColor danger READ danger NOTIFY colorsChanged)
    Q_PROPERTY(QColor dangerSoft READ dangerSoft NOTIFY colorsChanged)
    // Behind a modal dialog or sheet, in both brightnesses: the style's own dims a dark page
    // with a light veil, washing it out.
    Q_PROPERTY(QColor scrim READ scrim CONSTANT)

public:
    static constexpr int switchMs = 200;

    // envMode: "dark", "light" or anything else for following the system. Not default-
    // constructible on purpose: QML must take the shared instance from create().
    explicit AppTheme(const QString& envMode, QObject* parent = nullptr);
    ~AppTheme() override;

    // The one instance the screens share (built on first use from VELMORA_THEME).
    static AppTheme& instance();
    static AppTheme* create(QQmlEngine*, QJSEngine*);

    // The role set of each brightness.
    static AppColorsExt lightColors() { return AppColorsExt::light(); }
    static AppColorsExt darkColors() { return AppColorsExt::dark(); }
    // Whether a palette counts as dark: its window colour is closer to black.
    static bool paletteIsDark(const QPalette& palette);

    bool isDark() const { return dark_; }
    QString mode() const { return mode_; }
    // "dark", "light" or "system".
    void setMode(const QString& mode);
    const AppColorsExt& colors() const { return current_; }
    bool isAnimating() const;

    QString iconFont() const { return iconFont_; }
    static QVariantMap lightRoles();
    QString textFont() const { return QStringLiteral("Roboto"); }
    // Sizes are given in logical pixels; fonts take points, and pixelSize takes no fractions.
    Q_INVOKABLE double pt(double px) const;
    // A role with its opacity changed, for tints (badges at 14 %, dots at 40 %).
    Q_INVOKABLE QColor alpha(const QColor& color, double opacity) const;
    QColor scrim() const { return QColor(0, 0, 0, 82); } // black at 32 %

#define VELMORA_ROLE(name)                                                                         \
    QColor name() const                                                                            \
    {                                                                                              \
        return current_.name;                                                                      \
    }
    VELMORA_ROLE(primary)
    VELMORA_ROLE(primaryStrong)
    VELMORA_ROLE(primarySoft)
    VELMORA_ROLE(textPrimary)
    VELMORA_ROLE(textSecondary)
    VELMORA_ROLE(textMuted)
    VELMORA_ROLE(border)
    VELMORA_ROLE(borderStrong)
    VELMORA_ROLE(divider)
    VELMORA_ROLE(background)
    VELMORA_ROLE(surface)
    VELMORA_ROLE(surfaceMuted)
    VELMORA_ROLE(success)
    VELMORA_ROLE(successSoft)
    VELMORA_ROLE(warning)
    VELMORA_ROLE(warningSoft)
    VELMORA_ROLE(danger)
    VELMORA_ROLE(dangerSoft)
#undef VELMORA_ROLE

signals:
    void modeChanged();
    void colorsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply(bool animate);
    bool wantsDark() const;

    QString mode_;
    bool dark_ = false;
    AppColorsExt current_;
    AppColorsExt from_;
    AppColorsExt to_;
    QVariantAnimation animation_;
    QString iconFont_;
};

// The one card shadow: textPrimary at 6 % opacity, 4 px down, blur radius 16.
class AppShadows : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantMap soft READ soft NOTIFY softChanged)

public:
    explicit AppShadows(AppTheme& theme, QObject* parent = nullptr);
    static AppShadows* create(QQmlEngine*, QJSEngine*);
    QVariantMap soft() const;

signals:
    void softChanged();

private:
    AppTheme& theme_;
};

} // namespace velmora
