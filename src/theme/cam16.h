#pragma once

#include "theme/color_utils.h"

#include <array>

namespace wayfern::theme {

// The CAM16 colour appearance of an sRGB colour under the standard viewing conditions. HCT
// takes its hue and chroma from here; only the correlates HCT needs are kept.
class Cam16 final {
public:
    static Cam16 fromArgb(Argb argb);

    // Hue angle in degrees, 0 <= hue < 360.
    double hue() const { return _hue; }
    double chroma() const { return _chroma; }
    // Lightness J.
    double j() const { return _j; }

    // XYZ to the CAM16 cone space (the M16 matrix), shared with the viewing conditions and the
    // solver so the three can never disagree.
    static std::array<double, 3> coneResponses(const std::array<double, 3>& xyz);
    static constexpr std::array<std::array<double, 3>, 3> kM16 {{
        {0.401288, 0.650173, -0.051461},
        {-0.250268, 1.204414, 0.045854},
        {-0.002079, 0.048952, 0.953127},
    }};

private:
    Cam16(double hue, double chroma, double j) : _hue(hue), _chroma(chroma), _j(j) { }

    double _hue;
    double _chroma;
    double _j;
};

}  // namespace wayfern::theme
