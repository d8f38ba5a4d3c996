#pragma once

#include "theme/color_utils.h"

namespace wayfern::theme {

// Finds the sRGB colour for a requested HCT hue, chroma and tone. Hue and tone are met as
// closely as sRGB allows; when the chroma is out of gamut for that hue and tone, the most
// chromatic colour on the gamut boundary is returned instead. This is the closed-form solver of
// the Material colour utilities: Newton iteration on CAM16 lightness for in-gamut requests, and
// a bisection along the edges of the constant-Y slice of the RGB cube otherwise.
class HctSolver final {
public:
    HctSolver() = delete;

    static Argb solveToArgb(double hueDegrees, double chroma, double lstar);
};

}  // namespace wayfern::theme
