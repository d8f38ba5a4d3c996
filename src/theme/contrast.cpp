#include "theme/contrast.h"

#include "theme/color_utils.h"

#include <algorithm>
#include <cmath>

namespace wayfern::theme::contrast {

namespace {

// A result is accepted this far below the requested ratio: luminance arithmetic near the ends
// of the range cannot always hit it exactly.
constexpr double kRatioTolerance = 0.04;
// Colours are later rounded to 8-bit channels, which can move tone by a few tenths; the answer
// is nudged outward by this much so the rounded colour still reaches the ratio.
constexpr double kGamutMargin = 0.4;

}  // namespace

double ratioOfYs(double y1, double y2)
{
    const double lighterY = std::max(y1, y2);
    const double darkerY = std::min(y1, y2);
    return (lighterY + 5.0) / (darkerY + 5.0);
}

double ratioOfTones(double toneA, double toneB)
{
    toneA = std::clamp(toneA, 0.0, 100.0);
    toneB = std::clamp(toneB, 0.0, 100.0);
    return ratioOfYs(color_utils::yFromLstar(toneA), color_utils::yFromLstar(toneB));
}

double lighter(double tone, double ratio)
{
    if (tone < 0.0 || tone > 100.0) {
        return -1.0;
    }
    const double darkY = color_utils::yFromLstar(tone);
    const double lightY = ratio * (darkY + 5.0) - 5.0;
    const double realContrast = ratioOfYs(lightY, darkY);
    if (realContrast < ratio && std::abs(realContrast - ratio) > kRatioTolerance) {
        return -1.0;
    }
    const double answer = color_utils::lstarFromY(lightY) + kGamutMargin;
    return answer < 0.0 || answer > 100.0 ? -1.0 : answer;
}

double darker(double tone, double ratio)
{
    if (tone < 0.0 || tone > 100.0) {
        return -1.0;
    }
    const double lightY = color_utils::yFromLstar(tone);
    const double darkY = (lightY + 5.0) / ratio - 5.0;
    const double realContrast = ratioOfYs(lightY, darkY);
    if (realContrast < ratio && std::abs(realContrast - ratio) > kRatioTolerance) {
        return -1.0;
    }
    const double answer = color_utils::lstarFromY(darkY) - kGamutMargin;
    return answer < 0.0 || answer > 100.0 ? -1.0 : answer;
}

double lighterUnsafe(double tone, double ratio)
{
    const double safe = lighter(tone, ratio);
    return safe < 0.0 ? 100.0 : safe;
}

double darkerUnsafe(double tone, double ratio)
{
    const double safe = darker(tone, ratio);
    return safe < 0.0 ? 0.0 : safe;
}

}  // namespace wayfern::theme::contrast
