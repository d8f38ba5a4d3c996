/*
 * Builds the application's look from one colour scheme and installs it on a QApplication: a
 * QPalette, a style sheet and per-class fonts taken from a type scale. appTheme creates a single
 * light theme on first use; its scheme comes from a seed colour, with the surfaces forced to
 * white. palette and styleSheet both read that scheme, and font looks up sizes and weights in a
 * fixed table by enum index. applyTheme sets the locale, style, palette and fonts, and then the
 * style sheet, on the running application.
 */
#include "theme/app_theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLocale>
#include <QStyle>
#include <QStyleFactory>
#include <QToolTip>

#include <array>

Q_LOGGING_CATEGORY(lcTheme, "wayfern.theme")

namespace wayfern::theme {

namespace {

// The preferred family. textFamily falls back to the system font when this family is not
// installed.
const QString kInter = QStringLiteral("Inter");

// Material Design 3's type scale (sizes in logical pixels).
constexpr std::array<TextStyleSpec, kTextStyleCount> kTextStyles{{
    {"displayLarge", 57, 400},
    {"displayMedium", 45, 400},
    {"displaySmall", 36, 400},
    {"headlineLarge", 32, 400},
    {"headlineMedium", 28, 400},
    {"headlineSmall", 24, 400},
    {"titleLarge", 22, 400},
    {"titleMedium", 16, 500},
    {"titleSmall", 14, 500},
    {"bodyLarge", 16, 400},
    {"bodyMedium", 14, 400},
    {"bodySmall", 12, 400},
    {"labelLarge", 14, 500},
    {"labelMedium", 12, 500},
    {"labelSmall", 11, 500},
}};

// Drops alpha: the sheet sees "#rrggbb", so a translucent colour comes out opaque.
QString hex(const QColor& c)
{
    return c.name(QColor::HexRgb);
}

// A state layer: the colour at the opacity Material uses for hover (8 %), focus and press (10-12 %).
QString overlay(const QColor& c, double opacity)
{
    // Alpha is written on a 0-255 scale. For example, 0.08 gives qRound(20.4) = 20, 0.12 gives 31
    // and 0.38 gives 97.
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(qRound(opacity * 255));
}

// `top` at `opacity` painted over an opaque `base`, for surfaces that must stay opaque.
QColor blend(const QColor& base, const QColor& top, double opacity)
{
    // Interpolates each channel linearly. A red of 0.4 over a base of 1.0 at 0.40 gives 1.0 + (0.4
    // - 1.0) * 0.4 = 0.76. The result is fully opaque, whatever alpha the inputs carry.
    return QColor::fromRgbF(float(base.redF() + (top.redF() - base.redF()) * opacity),
                            float(base.greenF() + (top.greenF() - base.greenF()) * opacity),
                            float(base.blueF() + (top.blueF() - base.blueF()) * opacity));
}

QColor withAlpha(QColor c, double alpha)
{
    // Works on a copy, so the scheme's own colour stays unchanged.
    c.setAlphaF(float(alpha));
    return c;
}

}  // namespace

const TextStyleSpec& textStyleSpec(TextStyle style)
{
    // The enum's value indexes the table, so the enumerators must keep the table's order. A value
    // past the last entry makes at() throw std::out_of_range.
    return kTextStyles.at(static_cast<std::size_t>(style));
}

AppTheme AppTheme::light()
{
    AppTheme theme;
    // Starts from the seeded scheme, then makes surface and background pure white and clears
    // surfaceTint to transparent.
    theme.scheme = ColorScheme::fromSeed(QColor::fromRgb(kSeed));
    theme.scheme.surface = Qt::white;
    theme.scheme.background = Qt::white;
    theme.scheme.surfaceTint = Qt::transparent;
    theme.screenBackground = QColor::fromRgb(kScreenBackground);
    return theme;
}

QPalette AppTheme::palette() const
{
    const ColorScheme& s = scheme;
    QPalette p;
    // Every role in every group is set, so nothing is resolved against the system's (possibly
    // dark) palette.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // Disabled text is onSurface at 38 % opacity, the same level the sheet's :disabled rules
        // use.
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? withAlpha(s.onSurface, 0.38) : s.onSurface;
        p.setColor(group, QPalette::Window, screenBackground);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, s.surface);
        p.setColor(group, QPalette::AlternateBase, s.surfaceContainerLow);
        p.setColor(group, QPalette::ToolTipBase, s.inverseSurface);
        p.setColor(group, QPalette::ToolTipText, s.inverseOnSurface);
        p.setColor(group, QPalette::PlaceholderText, s.onSurfaceVariant);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, s.surfaceContainerLow);
        // Button text takes primary, matching the text-button colour in the style sheet.
        p.setColor(group, QPalette::ButtonText, disabled ? withAlpha(s.onSurface, 0.38) : s.primary);
        p.setColor(group, QPalette::BrightText, s.onError);
        p.setColor(group, QPalette::Light, s.surface);
        p.setColor(group, QPalette::Midlight, s.surfaceContainerLow);
        p.setColor(group, QPalette::Mid, s.outlineVariant);
        p.setColor(group, QPalette::Dark, s.outline);
        p.setColor(group, QPalette::Shadow, s.shadow);
        // The selection is primary mixed 40 % into the surface and kept opaque, with onSurface as
        // its text colour. The line edit's selection uses the same blend.
        p.setColor(group, QPalette::Highlight, blend(s.surface, s.primary, 0.40));
        p.setColor(group, QPalette::HighlightedText, s.onSurface);
        p.setColor(group, QPalette::Link, s.primary);
        p.setColor(group, QPalette::LinkVisited, s.tertiary);
        p.setColor(group, QPalette::NoRole, Qt::transparent);
    }
    return p;
}

// Appends one block per widget kind. Each block fills its own placeholders before the next block
// is added, so each block numbers its %N from 1. The button block has twelve placeholders, but
// QString::arg takes at most nine strings per call. Its first call therefore fills %1 to %9, and
// the second call fills the remaining %10 to %12 in order.
QString AppTheme::styleSheet() const
{
    const ColorScheme& s = scheme;
    QString css;
    // The border repeats the background colour, so the tooltip reads as one flat block.
    css += QStringLiteral(R"(
QToolTip { color: %1; background-color: %2; border: 1px solid %2; padding: 4px 8px; }
)").arg(hex(s.inverseOnSurface), hex(s.inverseSurface));

    // Text button by default: Material dialogs and app-bar actions use them.
    css += QStringLiteral(R"(
QPushButton { color: %1; background-color: transparent; border: none; border-radius: 20px; padding: 0px 12px; min-height: 40px; }
QPushButton:hover, QPushButton:focus { background-color: %2; }
QPushButton:pressed { background-color: %3; }
QPushButton:disabled { color: %4; background-color: transparent; }
QPushButton[variant="filled"] { color: %5; background-color: %1; padding: 0px 24px; }
QPushButton[variant="filled"]:hover, QPushButton[variant="filled"]:focus { background-color: %6; }
QPushButton[variant="filled"]:pressed { background-color: %7; }
QPushButton[variant="filled"]:disabled { color: %4; background-color: %8; }
QPushButton[variant="tonal"] { color: %9; background-color: %10; padding: 0px 24px; }
QPushButton[variant="tonal"]:hover, QPushButton[variant="tonal"]:focus { background-color: %11; }
QPushButton[variant="tonal"]:pressed { background-color: %12; }
)")
               .arg(hex(s.primary), overlay(s.primary, 0.08), overlay(s.primary, 0.12), overlay(s.onSurface, 0.38),
                    hex(s.onPrimary), hex(blend(s.primary, s.onPrimary, 0.08)), hex(blend(s.primary, s.onPrimary, 0.12)),
                    overlay(s.onSurface, 0.12), hex(s.onSecondaryContainer))
               .arg(hex(s.secondaryContainer), hex(blend(s.secondaryContainer, s.onSecondaryContainer, 0.08)),
                    hex(blend(s.secondaryContainer, s.onSecondaryContainer, 0.12)));

    // Icon buttons.
    css += QStringLiteral(R"(
QToolButton { color: %1; background-color: transparent; border: none; border-radius: 20px; padding: 8px; }
QToolButton:hover, QToolButton:focus { background-color: %2; }
QToolButton:pressed { background-color: %3; }
)").arg(hex(s.onSurfaceVariant), overlay(s.onSurfaceVariant, 0.08), overlay(s.onSurfaceVariant, 0.12));

    // Filled text field.
    css += QStringLiteral(R"(
QLineEdit { color: %1; background-color: %2; border: none; border-bottom: 1px solid %3;
            border-top-left-radius: 4px; border-top-right-radius: 4px; padding: 0px 16px; min-height: 55px;
            selection-background-color: %4; selection-color: %1; }
QLineEdit:hover { background-color: %5; border-bottom: 1px solid %1; }
QLineEdit:focus { border-bottom: 2px solid %6; min-height: 54px; }
QLineEdit:disabled { color: %7; border-bottom: 1px solid %7; }
)")
               .arg(hex(s.onSurface), hex(s.surfaceContainerHighest), hex(s.onSurfaceVariant),
                    hex(blend(s.surface, s.primary, 0.40)), hex(blend(s.surfaceContainerHighest, s.onSurface, 0.08)),
                    hex(s.primary), overlay(s.onSurface, 0.38));

    // Primary tabs: label in primary with a 3 px indicator when selected, a divider below the row.
    css += QStringLiteral(R"(
QTabWidget::pane { border: none; border-top: 1px solid %1; top: -1px; }
QTabBar { qproperty-drawBase: 0; }
QTabBar::tab { color: %2; background-color: transparent; border: none; border-bottom: 3px solid transparent;
               padding: 0px 16px; min-height: 45px; min-width: 72px; }
QTabBar::tab:hover { background-color: %3; }
QTabBar::tab:selected { color: %4; border-bottom: 3px solid %4; }
)").arg(hex(s.surfaceVariant), hex(s.onSurfaceVariant), overlay(s.onSurface, 0.08), hex(s.primary));

    // Lists: flat on white, a state layer for hover and selection.
    css += QStringLiteral(R"(
QAbstractItemView { color: %1; background-color: %2; border: none; outline: 0;
                    selection-background-color: %3; selection-color: %1; }
QAbstractItemView::item:hover { background-color: %4; }
QAbstractItemView::item:selected { background-color: %3; color: %1; }
)").arg(hex(s.onSurface), hex(s.surface), overlay(s.primary, 0.12), overlay(s.onSurface, 0.08));

    // Thin scroll bars with no arrows: the step buttons are sized to zero and the page areas left
    // unpainted, so only the handle shows on a transparent track.
    css += QStringLiteral(R"(
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 32px; margin: 0px 1px; }
QScrollBar::handle:horizontal { background: %1; border-radius: 3px; min-width: 32px; margin: 1px 0px; }
QScrollBar::handle:hover { background: %2; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
)").arg(hex(s.outlineVariant), hex(s.outline));

    // Menus and dialogs sit on raised container surfaces. %3 serves as both the menu border and
    // the separator line.
    css += QStringLiteral(R"(
QMenu { color: %1; background-color: %2; border: 1px solid %3; padding: 8px 0px; }
QMenu::item { padding: 8px 24px 8px 12px; background-color: transparent; }
QMenu::item:selected { background-color: %4; }
QMenu::item:disabled { color: %5; }
QMenu::separator { height: 1px; background: %3; margin: 8px 0px; }
QDialog { background-color: %6; }
)").arg(hex(s.onSurface), hex(s.surfaceContainer), hex(s.outlineVariant), overlay(s.onSurface, 0.08),
                overlay(s.onSurface, 0.38), hex(s.surfaceContainerHigh));

    // Widgets opt into these looks through a "variant" dynamic property, as buttons do with
    // "filled" and "tonal". The snackbar takes the inverse colours, like the tooltip.
    css += QStringLiteral(R"(
QLabel[variant="snackbar"] { color: %1; background-color: %2; border-radius: 4px; padding: 14px 16px; }
QFrame[variant="panel"] { background-color: %3; border: 1px solid %4; border-radius: 12px; }
)").arg(hex(s.inverseOnSurface), hex(s.inverseSurface), hex(s.surface), hex(QColor(0xE0, 0xE0, 0xE0)));
    return css;
}

const AppTheme& appTheme()
{
    // Built on first use and shared for the rest of the run. A function-local static is
    // initialised only once, even with concurrent first callers.
    static const AppTheme theme = AppTheme::light();
    return theme;
}

QString textFamily()
{
    // The font database is asked only once, so the choice and the one warning on fallback hold for
    // the run. QFontDatabase needs a QGuiApplication, so the first call has to come after one
    // exists.
    static const QString family = [] {
        if (QFontDatabase::families().contains(kInter)) {
            return kInter;
        }
        const QString fallback = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
        qCWarning(lcTheme).noquote() << "the Inter typeface is not installed; text uses" << fallback
                                     << "(install fonts-inter)";
        return fallback;
    }();
    return family;
}

QFont font(TextStyle style)
{
    const TextStyleSpec& spec = textStyleSpec(style);
    QFont f(textFamily());
    f.setPixelSize(spec.pixelSize);
    // QFont::Weight uses the same 100-900 scale as the table, so 400 maps to Normal and 500 to
    // Medium.
    f.setWeight(static_cast<QFont::Weight>(spec.weight));
    f.setStyle(QFont::StyleNormal);
    return f;
}

void applyTheme(QApplication& app)
{
    // Qt's own texts (text-field menus, dialog buttons) follow the default locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    app.setLayoutDirection(Qt::LeftToRight);

    // create returns null when the style is not available. The current style then stays, and the
    // palette and sheet are applied over it.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion);
    } else {
        qCWarning(lcTheme) << "the Fusion style is missing; using" << app.style()->name();
    }

    const AppTheme& theme = appTheme();
    QApplication::setPalette(theme.palette());

    // Per widget class, the text style Material gives that kind of control.
    QApplication::setFont(font(TextStyle::BodyMedium));
    // A class-specific font applies to that class and its subclasses, so push and tool buttons
    // alike get labelLarge.
    QApplication::setFont(font(TextStyle::LabelLarge), "QAbstractButton");
    QApplication::setFont(font(TextStyle::TitleSmall), "QTabBar");
    QApplication::setFont(font(TextStyle::BodyLarge), "QLineEdit");
    QApplication::setFont(font(TextStyle::LabelLarge), "QMenu");
    // Tooltips keep their own font and palette, apart from the application's, so both are set here
    // as well.
    QToolTip::setFont(font(TextStyle::BodySmall));
    QToolTip::setPalette(theme.palette());

    // Set last, so the sheet's rules take precedence over the palette for the widgets they match.
    app.setStyleSheet(theme.styleSheet());
}

}  // namespace wayfern::theme
