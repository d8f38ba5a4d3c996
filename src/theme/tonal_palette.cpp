#include "theme/tonal_palette.h"

#include <array>
#include <cmath>
#include <optional>

namespace wayfern::theme {

namespace {

// Binary search for the tone whose gamut first allows the requested chroma, pivoting around
// T50 because mid tones hold the most chroma for most hues.
Hct findKeyColor(double hue, double requestedChroma)
{
    // Asking for more chroma than any sRGB colour has yields the gamut limit at that tone.
    constexpr double kMaxChroma = 200.0;
    constexpr int kPivotTone = 50;
    constexpr int kToneStep = 1;
    // Accepts values a hair below the request, which the solver's rounding can produce.
    constexpr double kEpsilon = 0.01;

    std::array<std::optional<double>, 102> cache {};
    auto maxChroma = [&](int tone) {
        auto& slot = cache.at(static_cast<std::size_t>(tone));
        if (!slot) {
            slot = Hct::from(hue, kMaxChroma, tone).chroma();
        }
        return *slot;
    };

    int lowerTone = 0;
    int upperTone = 100;
    while (lowerTone < upperTone) {
        const int midTone = (lowerTone + upperTone) / 2;
        const bool isAscending = maxChroma(midTone) < maxChroma(midTone + kToneStep);
        const bool sufficientChroma = maxChroma(midTone) >= requestedChroma - kEpsilon;
        if (sufficientChroma) {
            // Both halves may hold an answer; keep the one nearer the pivot.
            if (std::abs(lowerTone - kPivotTone) < std::abs(upperTone - kPivotTone)) {
                upperTone = midTone;
            } else {
                if (lowerTone == midTone) {
                    return Hct::from(hue, requestedChroma, lowerTone);
                }
                lowerTone = midTone;
            }
        } else if (isAscending) {
            // Not enough chroma here: walk towards the chroma peak.
            lowerTone = midTone + kToneStep;
        } else {
            upperTone = midTone;
        }
    }
    return Hct::from(hue, requestedChroma, lowerTone);
}

Argb average(Argb a, Argb b)
{
    auto mean = [](int x, int y) { return static_cast<int>(color_utils::roundHalfUp((x + y) / 2.0)); };
    return color_utils::argbFromRgb(
        mean(color_utils::redFromArgb(a), color_utils::redFromArgb(b)),
        mean(color_utils::greenFromArgb(a), color_utils::greenFromArgb(b)),
        mean(color_utils::blueFromArgb(a), color_utils::blueFromArgb(b)));
}

}  // namespace

TonalPalette TonalPalette::fromHueAndChroma(double hue, double chroma)
{
    return TonalPalette(hue, chroma, findKeyColor(hue, chroma));
}

TonalPalette TonalPalette::fromHct(const Hct& hct)
{
    return TonalPalette(hct.hue(), hct.chroma(), hct);
}

Argb TonalPalette::tone(double tone) const
{
    if (tone == 99.0 && isYellowHue()) {
        return average(this->tone(98.0), this->tone(100.0));
    }
    return Hct::from(_hue, _chroma, tone).toArgb();
}

Hct TonalPalette::hct(double tone) const
{
    if (tone == 99.0 && isYellowHue()) {
        return Hct::fromArgb(this->tone(99.0));
    }
    return Hct::from(_hue, _chroma, tone);
}

}  // namespace wayfern::theme
