/*
 * Builds the conditions that dynamic colours resolve in. The private constructor stores the source
 * colour, brightness, contrast level and six palettes. tonalSpot derives five of those palettes
 * from the source hue and fixes the error palette at hue 25 whatever the source.
 */
#include "theme/dynamic_scheme.h"

#include <utility>

namespace wayfern::theme {

// Palettes are taken by value and moved into the members, so each scheme owns its own palettes.
DynamicScheme::DynamicScheme(const Hct& sourceColorHct, bool isDark, double contrastLevel,
    TonalPalette primary, TonalPalette secondary, TonalPalette tertiary, TonalPalette neutral,
    TonalPalette neutralVariant, TonalPalette error)
    : _sourceColorHct(sourceColorHct)
    , _isDark(isDark)
    , _contrastLevel(contrastLevel)
    , _primary(std::move(primary))
    , _secondary(std::move(secondary))
    , _tertiary(std::move(tertiary))
    , _neutral(std::move(neutral))
    , _neutralVariant(std::move(neutralVariant))
    , _error(std::move(error))
{
}

DynamicScheme DynamicScheme::tonalSpot(const Hct& source, bool isDark, double contrastLevel)
{
    const double hue = source.hue();
    return DynamicScheme(source, isDark, contrastLevel,
        TonalPalette::fromHueAndChroma(hue, 36.0),
        TonalPalette::fromHueAndChroma(hue, 16.0),
        TonalPalette::fromHueAndChroma(color_utils::sanitizeDegrees(hue + 60.0), 24.0),
        TonalPalette::fromHueAndChroma(hue, 6.0),
        TonalPalette::fromHueAndChroma(hue, 8.0),
        // Error is a fixed red whatever the source, so errors always read as errors.
        TonalPalette::fromHueAndChroma(25.0, 84.0));
}

}  // namespace wayfern::theme
