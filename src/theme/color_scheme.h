#pragma once

#include <QColor>

#include <span>
#include <string_view>

namespace wayfern::theme {

class DynamicColor;
class DynamicScheme;

// The Material Design 3 colour roles, resolved to concrete colours.
struct ColorScheme final {
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor inversePrimary;
    QColor primaryFixed;
    QColor primaryFixedDim;
    QColor onPrimaryFixed;
    QColor onPrimaryFixedVariant;

    QColor secondary;
    QColor onSecondary;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor secondaryFixed;
    QColor secondaryFixedDim;
    QColor onSecondaryFixed;
    QColor onSecondaryFixedVariant;

    QColor tertiary;
    QColor onTertiary;
    QColor tertiaryContainer;
    QColor onTertiaryContainer;
    QColor tertiaryFixed;
    QColor tertiaryFixedDim;
    QColor onTertiaryFixed;
    QColor onTertiaryFixedVariant;

    QColor error;
    QColor onError;
    QColor errorContainer;
    QColor onErrorContainer;

    QColor background;
    QColor onBackground;
    QColor surface;
    QColor onSurface;
    QColor surfaceVariant;
    QColor onSurfaceVariant;
    QColor surfaceDim;
    QColor surfaceBright;
    QColor surfaceContainerLowest;
    QColor surfaceContainerLow;
    QColor surfaceContainer;
    QColor surfaceContainerHigh;
    QColor surfaceContainerHighest;
    QColor inverseSurface;
    QColor inverseOnSurface;
    QColor outline;
    QColor outlineVariant;
    QColor shadow;
    QColor scrim;
    QColor surfaceTint;

    // Light brightness, tonal-spot variant, standard contrast: the scheme Material Design 3
    // generates by default from a seed colour.
    static ColorScheme fromSeed(QColor seed);
    static ColorScheme fromDynamicScheme(const DynamicScheme& scheme);

    // Every role with its Material name ("primary", "onPrimaryContainer", ...), the field that
    // holds it and the rule that computes it, so roles can be listed, looked up by name or
    // compared without naming each field.
    struct Role final {
        std::string_view name;
        QColor ColorScheme::*field;
        const DynamicColor& (*dynamicColor)();
    };
    static std::span<const Role> roles();

    bool operator==(const ColorScheme&) const = default;
};

}  // namespace wayfern::theme
