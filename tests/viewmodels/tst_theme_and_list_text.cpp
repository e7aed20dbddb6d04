/*
 * Checks the light and dark colour sets, how they blend, how a theme picks between them, the soft
 * shadow and the capitalising of list text. The colour slots work on AppColorsExt values alone,
 * while the theme slots build an AppTheme from a mode string and read back its brightness and
 * colours. The application palette is shared by all slots: two of them replace it, and each puts a
 * light or default one back at its end.
 */
#include "viewmodels/app_colors_ext.h"
#include "viewmodels/app_theme.h"
#include "viewmodels/list_text.h"

#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>

using namespace velmora;

class TstThemeAndListText : public QObject
{
    Q_OBJECT

private slots:
    void roleSetsHoldTheGivenColours_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("light");
        QTest::addColumn<QString>("dark");
        // The order matters: a row's position is the index later used to look the role up in
        // roles().
        const QList<std::tuple<const char*, const char*, const char*>> rows{
            {"primary", "#2563eb", "#3b82f6"},       {"primaryStrong", "#1d4ed8", "#60a5fa"},
            {"primarySoft", "#eff6ff", "#1e3a5f"},   {"textPrimary", "#0f172a", "#f1f5f9"},
            {"textSecondary", "#475569", "#cbd5e1"}, {"textMuted", "#64748b", "#94a3b8"},
            {"border", "#e2e8f0", "#334155"},        {"borderStrong", "#c6c6c8", "#475569"},
            {"divider", "#e5e5ea", "#334155"},       {"background", "#f2f2f7", "#0f172a"},
            {"surface", "#ffffff", "#1e293b"},       {"surfaceMuted", "#f1f5f9", "#28374c"},
            {"success", "#16a34a", "#22c55e"},       {"successSoft", "#f0fdf4", "#14291d"},
            {"warning", "#d97706", "#f59e0b"},       {"warningSoft", "#fffbeb", "#2c2410"},
            {"danger", "#dc2626", "#ef4444"},        {"dangerSoft", "#fef2f2", "#2c1618"},
        };
        for (int i = 0; i < int(rows.size()); ++i) {
            const auto& [name, light, dark] = rows.at(i);
            // Ties each position to its role name before the index goes into the table, so a
            // reordered role list fails here and not as a puzzling colour mismatch.
            QCOMPARE(QByteArray(AppColorsExt::roleNames()[i]), QByteArray(name));
            QTest::newRow(name) << i << light << dark;
        }
    }

    void roleSetsHoldTheGivenColours()
    {
        QFETCH(int, role);
        QFETCH(QString, light);
        QFETCH(QString, dark);
        const AppColorsExt l = AppColorsExt::light();
        const AppColorsExt d = AppColorsExt::dark();
        // QColor::name() gives lowercase #rrggbb, which is why the table is in lowercase. It also
        // leaves the alpha out, so opacity needs its own check below.
        QCOMPARE(l.roles()[role]->name(), light);
        QCOMPARE(d.roles()[role]->name(), dark);
        QCOMPARE(l.roles()[role]->alpha(), 255); // all colours are opaque
        QCOMPARE(d.roles()[role]->alpha(), 255);
    }

    // Reads the colours through the named members, where the table above goes through positions in
    // roles().
    void darkCardsSitOnADarkPage()
    {
        const AppColorsExt d = AppColorsExt::dark();
        QCOMPARE(d.surface, QColor("#1E293B"));
        QCOMPARE(d.background, QColor("#0F172A"));
        QCOMPARE(d.primarySoft, QColor("#1E3A5F"));
    }

    void interpolationBlendsEveryRole()
    {
        const AppColorsExt light = AppColorsExt::light();
        const AppColorsExt dark = AppColorsExt::dark();
        // Halves round up: the red of surface is 285/2 = 142.5 and is expected as 143.
        const AppColorsExt half = light.lerp(dark, 0.5);
        // #FFFFFF and #1E293B meet at (255+30)/2, (255+41)/2, (255+59)/2.
        QCOMPARE(half.surface, QColor(143, 148, 157));
        // The ends must be exact, so that a finished blend equals the target set with no rounding
        // left over.
        QCOMPARE(light.lerp(dark, 0.0), light);
        QCOMPARE(light.lerp(dark, 1.0), dark);
        const auto h = half.roles();
        const auto a = light.roles();
        const auto b = dark.roles();
        // The average of two whole numbers can end in a half, so either neighbour is accepted. For
        // border, red is (226+51)/2 = 138.5, and 138 or 139 passes.
        for (int i = 0; i < AppColorsExt::roleCount; ++i)
            QVERIFY(qAbs(h[i]->red() - (a[i]->red() + b[i]->red()) / 2.0) <= 0.5);
    }

    // A QVariant that holds no role set, whether empty or a plain colour, leaves the set as it was
    // at any fraction. One that does hold a set is blended as usual, so 1.0 gives the dark set.
    void interpolationWithSomethingElseKeepsTheSet()
    {
        const AppColorsExt light = AppColorsExt::light();
        QCOMPARE(light.lerp(QVariant(), 0.5), light);
        QCOMPARE(light.lerp(QVariant(QColor(Qt::black)), 0.5), light);
        QCOMPARE(light.lerp(QVariant::fromValue(AppColorsExt::dark()), 1.0), AppColorsExt::dark());
    }

    // The lookup falls back to the light set for an empty or unrelated value, so callers get
    // usable colours without checking first.
    void aThemeWithoutRolesGetsTheLightSet()
    {
        QCOMPARE(AppColorsExt::of(QVariant()), AppColorsExt::light());
        QCOMPARE(AppColorsExt::of(QVariant(QStringLiteral("material"))), AppColorsExt::light());
        QCOMPARE(AppColorsExt::of(QVariant::fromValue(AppColorsExt::dark())), AppColorsExt::dark());
    }

    void overrideChoosesTheBrightness_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << "dark" << true;
        QTest::newRow("light") << "light" << false;
        // The mode is matched without regard to case or surrounding spaces.
        QTest::newRow("capitals") << " DARK " << true;
    }

    void overrideChoosesTheBrightness()
    {
        QFETCH(QString, mode);
        QFETCH(bool, dark);
        AppTheme theme(mode);
        QCOMPARE(theme.isDark(), dark);
        QCOMPARE(theme.colors(), dark ? AppColorsExt::dark() : AppColorsExt::light());
    }

    void systemModeFollowsThePaletteAndAnimates()
    {
        QPalette light;
        light.setColor(QPalette::Window, QColor("#F0F0F0"));
        // Set before the theme is built, so the starting brightness does not depend on the desktop
        // the test runs on.
        QGuiApplication::setPalette(light);
        AppTheme theme(QStringLiteral("system"));
        QVERIFY(!theme.isDark());

        // Attached after construction, so it counts only the changes caused by the palette switch.
        QSignalSpy colours(&theme, &AppTheme::colorsChanged);
        QPalette dark;
        dark.setColor(QPalette::Window, QColor("#202124"));
        QGuiApplication::setPalette(dark);
        // The change may arrive through the event loop, so this polls while events run. isDark()
        // already reports the new brightness while the colours are still on their way, which is
        // why the animation check has to follow immediately.
        QTRY_VERIFY(theme.isDark());
        QVERIFY(theme.isAnimating());
        QTRY_VERIFY_WITH_TIMEOUT(!theme.isAnimating(), 2000);
        QCOMPARE(theme.colors(), AppColorsExt::dark());
        QVERIFY(colours.count() > 2); // intermediate colours were shown on the way
        // Covers the way back, and also leaves a light palette for the slots that follow.
        QGuiApplication::setPalette(light);
        QTRY_VERIFY(!theme.isDark());
    }

    void overrideIgnoresThePalette()
    {
        AppTheme theme(QStringLiteral("light"));
        QPalette dark;
        dark.setColor(QPalette::Window, QColor("#202124"));
        QGuiApplication::setPalette(dark);
        // Delivers pending events first, so a theme that wrongly reacted to the palette would have
        // done so before the check.
        QCoreApplication::processEvents();
        QVERIFY(!theme.isDark());
        QGuiApplication::setPalette(QPalette());
    }

    void softShadowIsTextPrimaryAtSixPercent()
    {
        AppTheme theme(QStringLiteral("light"));
        AppShadows shadows(theme);
        const QVariantMap soft = shadows.soft();
        const QColor color = soft.value("color").value<QColor>();
        // rgb() ignores the alpha, so the base colour and the opacity are checked apart.
        QCOMPARE(color.rgb(), QColor("#0F172A").rgb());
        // The tolerance allows for alpha stored in steps: 0.06 × 255 = 15.3, and 15/255 is about
        // 0.059.
        QVERIFY(qAbs(color.alphaF() - 0.06) < 0.01);
        QCOMPARE(soft.value("offsetX").toInt(), 0);
        QCOMPARE(soft.value("offsetY").toInt(), 4);
        QCOMPARE(soft.value("blurRadius").toInt(), 16);
    }

    void capitalizeFirst_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("latin") << "nam"
                               << "Nam";
        QTest::newRow("vietnamese d with stroke") << "đường Lê Lợi"
                                                  << "Đường Lê Lợi";
        QTest::newRow("precomposed vowel") << "ấp 3"
                                           << "Ấp 3";
        QTest::newRow("digit first") << "1a"
                                     << "1a";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("already capital") << "Nữ"
                                         << "Nữ";
        QTest::newRow("rest untouched") << "nguyễn vĂN a"
                                        << "Nguyễn vĂN a";
        // One letter becomes two, so the result can be longer than the input and a
        // character-by-character upper case would not do.
        QTest::newRow("sharp s, full mapping") << "ßa"
                                               << "SSa";
    }

    void capitalizeFirst()
    {
        QFETCH(QString, value);
        QFETCH(QString, shown);
        // The namespace is needed because this slot has the same name and would hide the free
        // function.
        QCOMPARE(velmora::capitalizeFirst(value), shown);
    }
};

// The palette calls need a GUI application object, which this main creates before the slots run.
QTEST_MAIN(TstThemeAndListText)
#include "tst_theme_and_list_text.moc"
