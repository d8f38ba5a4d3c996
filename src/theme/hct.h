#pragma once

#include "theme/color_utils.h"

#include <QColor>

namespace wayfern::theme {

// A colour as hue, chroma and tone: CAM16 hue and chroma (standard viewing conditions) with
// CIE L* as tone, so that equal tone differences give predictable contrast ratios. Values are
// always those of a real sRGB colour: a request outside the gamut keeps hue and tone and gives
// up chroma.
class Hct final {
public:
    static Hct from(double hue, double chroma, double tone);
    static Hct fromArgb(Argb argb);
    static Hct fromColor(const QColor& color);

    double hue() const { return _hue; }
    double chroma() const { return _chroma; }
    double tone() const { return _tone; }
    Argb toArgb() const { return _argb; }
    QColor toColor() const { return color_utils::toColor(_argb); }

    // Hues whose tone-99 colour looks sickly, so palettes mix it instead of solving for it.
    static bool isYellow(double hue) { return hue >= 105.0 && hue < 125.0; }

private:
    Hct(double hue, double chroma, double tone, Argb argb)
        : _hue(hue), _chroma(chroma), _tone(tone), _argb(argb)
    {
    }

    double _hue;
    double _chroma;
    double _tone;
    Argb _argb;
};

}  // namespace wayfern::theme
