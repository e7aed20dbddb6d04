/*
 * Defines the light and dark colour sets and handles a whole set by walking its roles by position.
 * roles() lays the named members out as an array of pointers, and filling, blending and comparing
 * pair entries with the same index. The role names, both hex lists and both roles() overloads must
 * therefore keep one order: index 3 is textPrimary in all of them.
 */
#include "app_colors_ext.h"

#include <cmath>

namespace velmora
{

const std::array<const char*, AppColorsExt::roleCount>& AppColorsExt::roleNames()
{
    // The array type rejects a surplus name at compile time, but a missing one would leave a null
    // pointer at the end.
    static const std::array<const char*, roleCount> names{
        "primary", "primaryStrong", "primarySoft", "textPrimary", "textSecondary", "textMuted",
        "border",  "borderStrong",  "divider",     "background",  "surface",       "surfaceMuted",
        "success", "successSoft",   "warning",     "warningSoft", "danger",        "dangerSoft"};
    return names;
}

namespace
{

AppColorsExt fromHex(const std::array<const char*, AppColorsExt::roleCount>& hex)
{
    AppColorsExt colors;
    // These pointers lead into the local set, so writing through them fills its members. They are
    // not used after the return.
    const auto roles = colors.roles();
    for (int i = 0; i < AppColorsExt::roleCount; ++i)
        *roles[i] = QColor(QLatin1String(hex[i]));
    return colors;
}

} // namespace

AppColorsExt AppColorsExt::light()
{
    // Values follow the role order: the first is primary, and the tenth, "#F2F2F7", is background.
    return fromHex({"#2563EB", "#1D4ED8", "#EFF6FF", "#0F172A", "#475569", "#64748B", "#E2E8F0",
                    "#C6C6C8", "#E5E5EA", "#F2F2F7", "#FFFFFF", "#F1F5F9", "#16A34A", "#F0FDF4",
                    "#D97706", "#FFFBEB", "#DC2626", "#FEF2F2"});
}

AppColorsExt AppColorsExt::dark()
{
    return fromHex({"#3B82F6", "#60A5FA", "#1E3A5F", "#F1F5F9", "#CBD5E1", "#94A3B8", "#334155",
                    "#475569", "#334155", "#0F172A", "#1E293B", "#28374C", "#22C55E", "#14291D",
                    "#F59E0B", "#2C2410", "#EF4444", "#2C1618"});
}

std::array<QColor*, AppColorsExt::roleCount> AppColorsExt::roles()
{
    // The pointers are valid only while this object lives, and a copy of the set needs its own
    // call.
    return {&primary, &primaryStrong, &primarySoft, &textPrimary, &textSecondary, &textMuted,
            &border,  &borderStrong,  &divider,     &background,  &surface,       &surfaceMuted,
            &success, &successSoft,   &warning,     &warningSoft, &danger,        &dangerSoft};
}

std::array<const QColor*, AppColorsExt::roleCount> AppColorsExt::roles() const
{
    return {&primary, &primaryStrong, &primarySoft, &textPrimary, &textSecondary, &textMuted,
            &border,  &borderStrong,  &divider,     &background,  &surface,       &surfaceMuted,
            &success, &successSoft,   &warning,     &warningSoft, &danger,        &dangerSoft};
}

QColor lerpColor(const QColor& from, const QColor& to, double t)
{
    // Rounds to the nearest step: red 37 towards 59 at t = 0.5 gives 48. t must stay within 0 to
    // 1, since nothing here clamps the result to the 0 to 255 that QColor accepts.
    const auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()),
                  mix(from.blue(), to.blue()), mix(from.alpha(), to.alpha()));
}

AppColorsExt AppColorsExt::lerp(const AppColorsExt& other, double t) const
{
    AppColorsExt result;
    const auto from = roles();
    const auto to = other.roles();
    const auto out = result.roles();
    for (int i = 0; i < roleCount; ++i)
        *out[i] = lerpColor(*from[i], *to[i], t);
    return result;
}

AppColorsExt AppColorsExt::lerp(const QVariant& other, double t) const
{
    // Being convertible is not enough: the stored type must be exactly AppColorsExt. An empty
    // variant therefore gives back this set, whatever t is.
    if (!other.canConvert<AppColorsExt>() ||
        other.metaType() != QMetaType::fromType<AppColorsExt>())
        return *this;
    return lerp(other.value<AppColorsExt>(), t);
}

AppColorsExt AppColorsExt::of(const QVariant& theme)
{
    if (theme.metaType() == QMetaType::fromType<AppColorsExt>())
        return theme.value<AppColorsExt>();
    return light();
}

bool AppColorsExt::operator==(const AppColorsExt& other) const
{
    const auto a = roles();
    const auto b = other.roles();
    // Stops at the first differing role, so sets are equal only when all roles match.
    for (int i = 0; i < roleCount; ++i)
        if (*a[i] != *b[i])
            return false;
    return true;
}

} // namespace velmora
