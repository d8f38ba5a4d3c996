#pragma once

#include <array>

namespace wayfern::theme {

// The CAM16 parameters that describe how a colour is seen. HCT always uses the standard set:
// sRGB's D65 white, a mid-grey (L* 50) background, an average surround and a display bright
// enough that the adapting field is about 11.7 cd/m², so only that set is offered.
struct ViewingConditions final {
    double n = 0.0;
    double aw = 0.0;
    double nbb = 0.0;
    double ncb = 0.0;
    double c = 0.0;
    double nc = 0.0;
    std::array<double, 3> rgbD {};
    double fl = 0.0;
    double flRoot = 0.0;
    double z = 0.0;

    static const ViewingConditions& standard();
};

}  // namespace wayfern::theme
