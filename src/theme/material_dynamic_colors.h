#pragma once

namespace wayfern::theme {

class DynamicColor;
class DynamicScheme;

// The Material Design 3 colour roles with the 2021 dynamic-colour rules (nominal tones,
// contrast curves and tone pairs) of the Material colour utilities, for the tonal-spot
// variant. Each role is built once and shared.
class MaterialDynamicColors final {
public:
    MaterialDynamicColors() = delete;

    static const DynamicColor& background();
    static const DynamicColor& onBackground();
    static const DynamicColor& surface();
    static const DynamicColor& surfaceDim();
    static const DynamicColor& surfaceBright();
    static const DynamicColor& surfaceContainerLowest();
    static const DynamicColor& surfaceContainerLow();
    static const DynamicColor& surfaceContainer();
    static const DynamicColor& surfaceContainerHigh();
    static const DynamicColor& surfaceContainerHighest();
    static const DynamicColor& onSurface();
    static const DynamicColor& surfaceVariant();
    static const DynamicColor& onSurfaceVariant();
    static const DynamicColor& inverseSurface();
    static const DynamicColor& inverseOnSurface();
    static const DynamicColor& outline();
    static const DynamicColor& outlineVariant();
    static const DynamicColor& shadow();
    static const DynamicColor& scrim();
    static const DynamicColor& surfaceTint();

    static const DynamicColor& primary();
    static const DynamicColor& onPrimary();
    static const DynamicColor& primaryContainer();
    static const DynamicColor& onPrimaryContainer();
    static const DynamicColor& inversePrimary();

    static const DynamicColor& secondary();
    static const DynamicColor& onSecondary();
    static const DynamicColor& secondaryContainer();
    static const DynamicColor& onSecondaryContainer();

    static const DynamicColor& tertiary();
    static const DynamicColor& onTertiary();
    static const DynamicColor& tertiaryContainer();
    static const DynamicColor& onTertiaryContainer();

    static const DynamicColor& error();
    static const DynamicColor& onError();
    static const DynamicColor& errorContainer();
    static const DynamicColor& onErrorContainer();

    static const DynamicColor& primaryFixed();
    static const DynamicColor& primaryFixedDim();
    static const DynamicColor& onPrimaryFixed();
    static const DynamicColor& onPrimaryFixedVariant();

    static const DynamicColor& secondaryFixed();
    static const DynamicColor& secondaryFixedDim();
    static const DynamicColor& onSecondaryFixed();
    static const DynamicColor& onSecondaryFixedVariant();

    static const DynamicColor& tertiaryFixed();
    static const DynamicColor& tertiaryFixedDim();
    static const DynamicColor& onTertiaryFixed();
    static const DynamicColor& onTertiaryFixedVariant();

    // The surface that on-surface roles must contrast with: the dimmest surface in a light
    // scheme, the brightest in a dark one.
    static const DynamicColor& highestSurface(const DynamicScheme& scheme);
};

}  // namespace wayfern::theme
