#pragma once

#include <QColor>

#include <array>
#include <cstdint>

namespace wayfern::theme {

// Opaque colours travel as 0xAARRGGBB integers inside the colour maths, as in the reference
// Material colour utilities, so results can be compared with published values bit for bit.
using Argb = std::uint32_t;

namespace color_utils {

constexpr Argb argbFromRgb(int red, int green, int blue)
{
    return 0xFF000000u | (static_cast<Argb>(red & 0xFF) << 16)
        | (static_cast<Argb>(green & 0xFF) << 8) | static_cast<Argb>(blue & 0xFF);
}
constexpr int redFromArgb(Argb argb) { return static_cast<int>((argb >> 16) & 0xFF); }
constexpr int greenFromArgb(Argb argb) { return static_cast<int>((argb >> 8) & 0xFF); }
constexpr int blueFromArgb(Argb argb) { return static_cast<int>(argb & 0xFF); }

inline QColor toColor(Argb argb) { return QColor::fromRgba(argb); }
inline Argb fromColor(const QColor& color) { return color.rgba() | 0xFF000000u; }

// The reference rounds with Java/JavaScript Math.round (halves go up); std::round would send
// negative halves the other way.
double roundHalfUp(double value);
double sanitizeDegrees(double degrees);

// sRGB channel 0..255 to linear light 0..100, and back (rounded and clamped to 0..255).
double linearized(int component);
int delinearized(double linear);
Argb argbFromLinrgb(const std::array<double, 3>& linrgb);
std::array<double, 3> xyzFromArgb(Argb argb);

// Tone is CIE L*; Y is relative luminance on a 0..100 scale.
double yFromLstar(double lstar);
double lstarFromY(double y);
double lstarFromArgb(Argb argb);
Argb argbFromLstar(double lstar);

// D65 white, the white point of sRGB.
constexpr std::array<double, 3> kWhitePointD65 {95.047, 100.0, 108.883};

}  // namespace color_utils
}  // namespace wayfern::theme
