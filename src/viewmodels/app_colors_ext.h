#pragma once

#include <QColor>
#include <QVariant>
#include <array>

namespace velmora
{

// The eighteen named colour roles every screen reads instead of fixed colours, in a
// light and a dark set, with the linear blend used while the theme animates.
struct AppColorsExt {
    QColor primary, primaryStrong, primarySoft;
    QColor textPrimary, textSecondary, textMuted;
    QColor border, borderStrong, divider;
    QColor background, surface, surfaceMuted;
    QColor success, successSoft, warning, warningSoft, danger, dangerSoft;

    static constexpr int roleCount = 18;
    static const std::array<const char*, roleCount>& roleNames();

    static AppColorsExt light();
    static AppColorsExt dark();

    // The roles in their fixed order, so loops need no list of members.
    std::array<QColor*, roleCount> roles();
    std::array<const QColor*, roleCount> roles() const;

    // Each role blended linearly towards the other set's by t (0 = this, 1 = other).
    AppColorsExt lerp(const AppColorsExt& other, double t) const;
    // Blends towards other when it holds a role set; otherwise answers this unchanged.
    AppColorsExt lerp(const QVariant& other, double t) const;

    // The role set a theme carries, or the light set when it carries none.
    static AppColorsExt of(const QVariant& theme);

    bool operator==(const AppColorsExt& other) const;
};

// Linear blend of two opaque colours, channel by channel.
QColor lerpColor(const QColor& from, const QColor& to, double t);

} // namespace velmora

Q_DECLARE_METATYPE(velmora::AppColorsExt)
