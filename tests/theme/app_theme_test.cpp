/*
 * Checks the application theme against the colour scheme it comes from and against what Qt really
 * renders. It covers the light scheme's roles, the resolved text fonts, and the palette and locale
 * left by applyTheme over a dark system palette. It also samples pixels grabbed from themed
 * widgets. Font checks are skipped or left out when the Inter family is missing, since a fallback
 * family would fail them. applyTheme changes application-wide palette, font and locale, so tests
 * running after it in this binary see the themed application.
 */
#include "theme/app_theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTabBar>

#include <gtest/gtest.h>

using namespace wayfern::theme;

namespace {

bool interInstalled()
{
    // An absent family here means Qt would draw text in a substituted face.
    return QFontDatabase::families().contains(QStringLiteral("Inter"));
}

// What a dark system setting would hand the application before the theme is applied.
QPalette darkPalette()
{
    // Only six roles are set, in all three groups; the rest keep the default palette's colours,
    // and the applied theme must override every role regardless.
    QPalette dark;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        dark.setColor(group, QPalette::Window, QColor(0x20, 0x20, 0x20));
        dark.setColor(group, QPalette::WindowText, Qt::white);
        dark.setColor(group, QPalette::Base, QColor(0x10, 0x10, 0x10));
        dark.setColor(group, QPalette::Text, Qt::white);
        dark.setColor(group, QPalette::Button, QColor(0x30, 0x30, 0x30));
        dark.setColor(group, QPalette::ButtonText, Qt::white);
    }
    return dark;
}

TEST(AppTheme, SchemeIsTheSeedsSchemeWithWhiteSurfacesAndNoTint)
{
    const AppTheme theme = AppTheme::light();
    const ColorScheme generated = ColorScheme::fromSeed(QColor(0x5D, 0x6F, 0xE6));
    for (const ColorScheme::Role& role : ColorScheme::roles()) {
        SCOPED_TRACE(std::string(role.name));
        const QColor actual = theme.scheme.*role.field;
        // White surfaces and a fully transparent tint are the only roles allowed to differ from
        // the scheme generated from the same seed; every other role must equal it exactly.
        if (role.name == "surface" || role.name == "background") {
            EXPECT_EQ(actual, QColor(Qt::white));
        } else if (role.name == "surfaceTint") {
            EXPECT_EQ(actual.alpha(), 0);
        } else {
            EXPECT_EQ(actual, generated.*role.field);
        }
    }
    EXPECT_EQ(theme.screenBackground, QColor(0xF4, 0xF4, 0xF6));
    // The seed's own hue leads the primary role: bluish, not grey.
    EXPECT_GT(theme.scheme.primary.blue(), theme.scheme.primary.red() + 40);
}

TEST(AppTheme, EveryTextStyleIsInterAtItsSizeAndWeight)
{
    if (!interInstalled()) {
        GTEST_SKIP() << "Inter is not installed (fonts-inter); the fallback is the default family";
    }
    // Casting each index to TextStyle relies on the enum running contiguously from zero to
    // kTextStyleCount - 1.
    for (int i = 0; i < kTextStyleCount; ++i) {
        const auto style = static_cast<TextStyle>(i);
        const TextStyleSpec& spec = textStyleSpec(style);
        SCOPED_TRACE(spec.name);
        const QFont f = font(style);
        EXPECT_EQ(f.pixelSize(), spec.pixelSize);
        EXPECT_EQ(f.weight(), spec.weight);
        EXPECT_EQ(f.style(), QFont::StyleNormal);
        // The face really drawn, not only the one asked for.
        const QFontInfo drawn(f);
        EXPECT_EQ(drawn.family(), QStringLiteral("Inter"));
        EXPECT_EQ(drawn.weight(), spec.weight);
        EXPECT_FALSE(drawn.italic());
    }
}

TEST(AppTheme, InterIsAvailableInAllNineWeights)
{
    if (!interInstalled()) {
        GTEST_SKIP() << "Inter is not installed (fonts-inter)";
    }
    // The steps 100, 200 … 900 give nine weights; each must resolve to a face of exactly that
    // weight, not the nearest one available.
    for (int weight = 100; weight <= 900; weight += 100) {
        SCOPED_TRACE(weight);
        QFont f(textFamily());
        f.setWeight(static_cast<QFont::Weight>(weight));
        const QFontInfo drawn(f);
        EXPECT_EQ(drawn.family(), QStringLiteral("Inter"));
        EXPECT_EQ(drawn.weight(), weight);
    }
}

TEST(AppTheme, AppliedThemeIsLightEvenOverADarkSystemPalette)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    // Set first, so the checks show whether the theme replaces a dark palette rather than
    // inheriting from it.
    QApplication::setPalette(darkPalette());
    applyTheme(*app);

    const AppTheme& theme = appTheme();
    const QPalette palette = QApplication::palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        EXPECT_EQ(palette.color(group, QPalette::Window), QColor(0xF4, 0xF4, 0xF6));
        EXPECT_EQ(palette.color(group, QPalette::Base), QColor(Qt::white));
        EXPECT_EQ(palette.color(group, QPalette::Text), theme.scheme.onSurface);
        EXPECT_EQ(palette.color(group, QPalette::WindowText), theme.scheme.onSurface);
        EXPECT_EQ(palette.color(group, QPalette::Button), theme.scheme.surfaceContainerLow);
    }
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Window), QColor(0xF4, 0xF4, 0xF6));
    // Disabled text only has to be partly transparent; its exact colour is not pinned.
    EXPECT_LT(palette.color(QPalette::Disabled, QPalette::Text).alpha(), 255);
    // Nothing is left to be filled in from the system palette.
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        // NoRole lies inside 0..NColorRoles but is not a paintable role, so it is skipped.
        if (role == QPalette::NoRole) {
            continue;
        }
        SCOPED_TRACE(role);
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            EXPECT_TRUE(theme.palette().isBrushSet(group, static_cast<QPalette::ColorRole>(role)));
        }
    }
    // applyTheme must also leave US English as the default locale.
    EXPECT_EQ(QLocale(), QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST(AppTheme, WidgetsArePaintedInTheSchemesRolesAndFonts)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    applyTheme(*app);
    const ColorScheme& scheme = appTheme().scheme;

    QPushButton filled(QStringLiteral("Send"));
    filled.setProperty("variant", QStringLiteral("filled"));
    filled.resize(160, 48);
    const QImage button = filled.grab().toImage();
    // Row 6 at mid-width lies in the button's fill above its centred label, so the pixel shows the
    // primary role rather than text.
    EXPECT_EQ(button.pixelColor(button.width() / 2, 6).rgb(), scheme.primary.rgb());

    QLineEdit field;
    field.resize(240, 56);
    const QImage fieldImage = field.grab().toImage();
    // The centre of an empty field shows only its fill colour.
    EXPECT_EQ(fieldImage.pixelColor(fieldImage.width() / 2, fieldImage.height() / 2).rgb(),
              scheme.surfaceContainerHighest.rgb());

    if (interInstalled()) {
        EXPECT_EQ(QFontInfo(filled.font()).family(), QStringLiteral("Inter"));
        EXPECT_EQ(filled.font().weight(), 500);
        EXPECT_EQ(field.font().pixelSize(), 16);
        QTabBar tabs;
        // Class fonts reach a widget when it is polished, as every widget is before it shows.
        tabs.ensurePolished();
        EXPECT_EQ(tabs.font().weight(), 500);
        EXPECT_EQ(tabs.font().pixelSize(), 14);
        EXPECT_EQ(QApplication::font().pixelSize(), 14);
        EXPECT_EQ(QApplication::font().family(), QStringLiteral("Inter"));
    }
}

}  // namespace
