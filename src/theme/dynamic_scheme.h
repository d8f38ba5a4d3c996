#pragma once

#include "theme/hct.h"
#include "theme/tonal_palette.h"

namespace wayfern::theme {

// The conditions a set of dynamic colours is resolved in: the source colour's palettes, light
// or dark, and the contrast level (-1 reduced, 0 standard, 0.5 medium, 1 high).
class DynamicScheme final {
public:
    // The tonal-spot variant: a calm primary (chroma 36) at the source hue, a muted secondary,
    // and a tertiary 60° round the hue circle.
    static DynamicScheme tonalSpot(const Hct& sourceColorHct, bool isDark, double contrastLevel);

    const Hct& sourceColorHct() const { return _sourceColorHct; }
    bool isDark() const { return _isDark; }
    double contrastLevel() const { return _contrastLevel; }

    const TonalPalette& primaryPalette() const { return _primary; }
    const TonalPalette& secondaryPalette() const { return _secondary; }
    const TonalPalette& tertiaryPalette() const { return _tertiary; }
    const TonalPalette& neutralPalette() const { return _neutral; }
    const TonalPalette& neutralVariantPalette() const { return _neutralVariant; }
    const TonalPalette& errorPalette() const { return _error; }

private:
    DynamicScheme(const Hct& sourceColorHct, bool isDark, double contrastLevel,
        TonalPalette primary, TonalPalette secondary, TonalPalette tertiary,
        TonalPalette neutral, TonalPalette neutralVariant, TonalPalette error);

    Hct _sourceColorHct;
    bool _isDark;
    double _contrastLevel;
    TonalPalette _primary;
    TonalPalette _secondary;
    TonalPalette _tertiary;
    TonalPalette _neutral;
    TonalPalette _neutralVariant;
    TonalPalette _error;
};

}  // namespace wayfern::theme
