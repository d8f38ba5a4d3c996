/*
 * Builds the CAM16 viewing parameters from a white point, adapting luminance, background L*,
 * surround and an illuminant-discounting flag, deriving each field from the ones computed before
 * it. Only the standard set is exposed, and it is computed once and then shared by reference.
 */
#include "theme/viewing_conditions.h"

#include "theme/cam16.h"
#include "theme/color_utils.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace wayfern::theme {

namespace {

double lerp(double start, double stop, double amount)
{
    return (1.0 - amount) * start + amount * stop;
}

ViewingConditions make(const std::array<double, 3>& whitePoint, double adaptingLuminance,
    double backgroundLstar, double surround, bool discountingIlluminant)
{
    const std::array<double, 3> rgbW = Cam16::coneResponses(whitePoint);
    // With the standard surround of 2.0, f is 1.0, so c takes the upper branch: lerp(0.59, 0.69,
    // 1.0) = 0.69.
    const double f = 0.8 + surround / 10.0;
    const double c = f >= 0.9 ? lerp(0.59, 0.69, (f - 0.9) * 10.0)
                              : lerp(0.525, 0.59, (f - 0.8) * 10.0);
    double d = discountingIlluminant
        ? 1.0
        : f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
    // Discounting the illuminant means full adaptation (d = 1); otherwise the clamp keeps the
    // degree of adaptation within 0 to 1.
    d = std::clamp(d, 0.0, 1.0);

    ViewingConditions vc;
    vc.nc = f;
    vc.c = c;
    for (std::size_t i = 0; i < 3; ++i) {
        // At d = 1 each channel is scaled by 100 / rgbW so the white point maps to 100; at d = 0
        // the factor is 1.
        vc.rgbD[i] = d * (100.0 / rgbW[i]) + 1.0 - d;
    }
    const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
    const double k4 = k * k * k * k;
    const double k4F = 1.0 - k4;
    vc.fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
    vc.flRoot = std::pow(vc.fl, 0.25);
    // n is the background's luminance relative to the white point's Y, and z and nbb are both
    // derived from it.
    vc.n = color_utils::yFromLstar(backgroundLstar) / whitePoint[1];
    vc.z = 1.48 + std::sqrt(vc.n);
    vc.nbb = 0.725 / std::pow(vc.n, 0.2);
    vc.ncb = vc.nbb;

    std::array<double, 3> rgbA {};
    for (std::size_t i = 0; i < 3; ++i) {
        const double factor = std::pow(vc.fl * vc.rgbD[i] * rgbW[i] / 100.0, 0.42);
        rgbA[i] = 400.0 * factor / (factor + 27.13);
    }
    vc.aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * vc.nbb;
    return vc;
}

}  // namespace

const ViewingConditions& ViewingConditions::standard()
{
    // A function-local static, so it is built on the first call only and later calls return the
    // same object.
    static const ViewingConditions conditions = make(color_utils::kWhitePointD65,
        (200.0 / std::numbers::pi) * color_utils::yFromLstar(50.0) / 100.0, 50.0, 2.0, false);
    return conditions;
}

}  // namespace wayfern::theme
