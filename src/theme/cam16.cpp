/*
 * Computes the CAM16 hue, chroma and lightness J of an sRGB colour under the standard viewing
 * conditions. fromArgb takes the colour through XYZ, then cone responses from coneResponses, then
 * adapted and compressed responses, then opponent signals, and derives the three correlates from
 * those.
 */
#include "theme/cam16.h"

#include "theme/viewing_conditions.h"

#include <cmath>
#include <numbers>

namespace wayfern::theme {

// Plain matrix product: output i is row i of kM16 dotted with xyz.
std::array<double, 3> Cam16::coneResponses(const std::array<double, 3>& xyz)
{
    std::array<double, 3> out {};
    for (std::size_t i = 0; i < 3; ++i) {
        out[i] = kM16[i][0] * xyz[0] + kM16[i][1] * xyz[1] + kM16[i][2] * xyz[2];
    }
    return out;
}

Cam16 Cam16::fromArgb(Argb argb)
{
    const ViewingConditions& vc = ViewingConditions::standard();
    const std::array<double, 3> cone = coneResponses(color_utils::xyzFromArgb(argb));

    std::array<double, 3> adapted {};
    for (std::size_t i = 0; i < 3; ++i) {
        // Each channel is discounted by the viewing conditions' rgbD, then compressed to
        // 400·f/(f+27.13) with f = (fl·|x|/100)^0.42. The sign is put back so negative cone
        // responses stay negative, and the magnitude stays below 400.
        const double discounted = vc.rgbD[i] * cone[i];
        const double factor = std::pow(vc.fl * std::abs(discounted) / 100.0, 0.42);
        const double sign = discounted < 0.0 ? -1.0 : (discounted > 0.0 ? 1.0 : 0.0);
        adapted[i] = sign * 400.0 * factor / (factor + 27.13);
    }
    const double rA = adapted[0];
    const double gA = adapted[1];
    const double bA = adapted[2];

    // Redness-greenness and yellowness-blueness opponent signals.
    const double a = (11.0 * rA - 12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    const double u = (20.0 * rA + 20.0 * gA + 21.0 * bA) / 20.0;
    const double p2 = (40.0 * rA + 20.0 * gA + bA) / 20.0;

    // atan2 gives -180..180 degrees; negative angles gain 360, so -90 becomes 270.
    double hue = std::atan2(b, a) * 180.0 / std::numbers::pi;
    if (hue < 0.0) {
        hue += 360.0;
    } else if (hue >= 360.0) {
        hue -= 360.0;
    }

    const double ac = p2 * vc.nbb;
    // J is 100·(A/aw)^(c·z), so a colour whose achromatic response equals the viewing conditions'
    // aw gets J 100.
    const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);

    // CAM16 unwraps hues below 20.14° before this step, but the cosine makes that a no-op.
    const double eHue = 0.25 * (std::cos(hue * std::numbers::pi / 180.0 + 2.0) + 3.8);
    const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
    const double t = p1 * std::sqrt(a * a + b * b) / (u + 0.305);
    const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    // Chroma scales with the square root of J/100: at equal alpha, J 25 gives half the chroma of J
    // 100.
    const double chroma = alpha * std::sqrt(j / 100.0);
    return Cam16(hue, chroma, j);
}

}  // namespace wayfern::theme
