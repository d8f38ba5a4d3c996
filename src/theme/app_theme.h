#pragma once

#include "theme/color_scheme.h"

#include <QColor>
#include <QFont>
#include <QLoggingCategory>
#include <QPalette>
#include <QString>

class QApplication;

Q_DECLARE_LOGGING_CATEGORY(lcTheme)

namespace wayfern::theme {

// The one light theme of the application.
//
// Widgets pick their look through the style sheet; a few take a `variant` dynamic property that
// the style sheet matches (set it with setProperty("variant", "...") before the widget is shown):
//   QPushButton  "filled"    filled button in primary (default QPushButton: text button)
//   QPushButton  "tonal"     filled tonal button in secondaryContainer
//   QLabel       "snackbar"  transient notice: inverse surface, rounded
//   QFrame       "panel"     white card with a thin grey border and rounded corners
//   QWidget      "page"      white page background (the transfer screen)
// QToolButtons are icon buttons: round, transparent, with a hover overlay.

// The type scale of Material Design 3, each style in "Inter" at its size and weight.
enum class TextStyle {
    DisplayLarge,
    DisplayMedium,
    DisplaySmall,
    HeadlineLarge,
    HeadlineMedium,
    HeadlineSmall,
    TitleLarge,
    TitleMedium,
    TitleSmall,
    BodyLarge,
    BodyMedium,
    BodySmall,
    LabelLarge,
    LabelMedium,
    LabelSmall,
};

struct TextStyleSpec final {
    const char* name;
    int pixelSize;
    int weight;  // 100..900
};

// Every style of the scale with its Material name, size in logical pixels and weight.
const TextStyleSpec& textStyleSpec(TextStyle style);
inline constexpr int kTextStyleCount = 15;

struct AppTheme final {
    // The brand colour every role is derived from.
    static constexpr QRgb kSeed = 0xFF5D6FE6;
    // The background of screens that do not set their own.
    static constexpr QRgb kScreenBackground = 0xFFF4F4F6;

    ColorScheme scheme;
    QColor screenBackground;

    // The scheme generated from kSeed, then surface and background made white and the surface
    // tint transparent, so raised surfaces stay white.
    static AppTheme light();

    QPalette palette() const;
    QString styleSheet() const;
};

// The process's theme, computed once.
const AppTheme& appTheme();

// The family used for text: "Inter" when the system has it, else the platform's default family.
QString textFamily();

// A text style of the theme as a font.
QFont font(TextStyle style);

// Makes the application look like the theme: Fusion style, the palette (set for every role and
// group, so a dark system palette cannot show through), the style sheet, the fonts per widget
// class, and US English for Qt's own texts. Safe to call again.
void applyTheme(QApplication& app);

}  // namespace wayfern::theme
