/*
 * Scalar colour conversions used by the HCT maths: sRGB channel encoding and decoding, linear sRGB
 * to XYZ under D65, and CIE L* to and from relative luminance Y. labF and labInvF are the
 * piecewise CIE functions behind lstarFromY and yFromLstar. linearized and delinearized are
 * inverses up to rounding.
 */
#include "theme/color_utils.h"

#include <algorithm>
#include <cmath>

namespace wayfern::theme::color_utils {

namespace {

// CIE constants in their exact rational form, as CIE 15 recommends, so L* is continuous at the
// joint of its linear and cube-root segments.
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

double labF(double t)
{
    // Cube root above epsilon, linear below. t = 1 gives 1, so Y 100 gives L* 100. t = 0 gives
    // 16/116, so Y 0 gives L* 0.
    return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
}

double labInvF(double ft)
{
    const double ft3 = ft * ft * ft;
    // Cubes first and tests the cube against the same epsilon, so it inverts labF on both
    // segments.
    return ft3 > kEpsilon ? ft3 : (116.0 * ft - 16.0) / kKappa;
}

}  // namespace

double roundHalfUp(double value)
{
    // 2.5 becomes 3 and -2.5 becomes -2.
    return std::floor(value + 0.5);
}

double sanitizeDegrees(double degrees)
{
    // fmod keeps the dividend's sign, so -30 becomes 330 and 725 becomes 5.
    degrees = std::fmod(degrees, 360.0);
    return degrees < 0.0 ? degrees + 360.0 : degrees;
}

double linearized(int component)
{
    const double normalized = component / 255.0;
    // Channels at or below this encoded threshold lie on the straight segment. Results are scaled
    // so 0 maps to 0 and 255 maps to 100.
    if (normalized <= 0.040449936) {
        return normalized / 12.92 * 100.0;
    }
    return std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

int delinearized(double linear)
{
    const double normalized = linear / 100.0;
    const double encoded = normalized <= 0.0031308
        ? normalized * 12.92
        : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    // Clamping keeps inputs outside 0..100 valid: negative light gives 0, and light above 100
    // gives 255.
    return std::clamp(static_cast<int>(roundHalfUp(encoded * 255.0)), 0, 255);
}

Argb argbFromLinrgb(const std::array<double, 3>& linrgb)
{
    return argbFromRgb(delinearized(linrgb[0]), delinearized(linrgb[1]), delinearized(linrgb[2]));
}

std::array<double, 3> xyzFromArgb(Argb argb)
{
    const double r = linearized(redFromArgb(argb));
    const double g = linearized(greenFromArgb(argb));
    const double b = linearized(blueFromArgb(argb));
    // The middle row is luminance Y. Its weights sum to 1, so white gives Y 100, and the first row
    // sums to about 95.047, matching kWhitePointD65.
    return {
        0.41233895 * r + 0.35762064 * g + 0.18051042 * b,
        0.2126 * r + 0.7152 * g + 0.0722 * b,
        0.01932141 * r + 0.11916382 * g + 0.95034478 * b,
    };
}

double yFromLstar(double lstar)
{
    // L* 50 gives ft = 66/116 ≈ 0.569, which cubes to about 0.184, so Y is about 18.4.
    return 100.0 * labInvF((lstar + 16.0) / 116.0);
}

double lstarFromY(double y)
{
    return labF(y / 100.0) * 116.0 - 16.0;
}

double lstarFromArgb(Argb argb)
{
    return lstarFromY(xyzFromArgb(argb)[1]);
}

Argb argbFromLstar(double lstar)
{
    // Builds a grey of the given tone; L* 100 gives Y 100 and so 255 on every channel.
    const int component = delinearized(yFromLstar(lstar));
    return argbFromRgb(component, component, component);
}

}  // namespace wayfern::theme::color_utils
