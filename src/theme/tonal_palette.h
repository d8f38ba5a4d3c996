#pragma once

#include "theme/color_utils.h"
#include "theme/hct.h"

#include <QColor>

namespace wayfern::theme {

// All tones of one hue and chroma. Light and dark tones cannot hold much chroma, so their
// colours come out greyer than the palette's nominal chroma.
class TonalPalette final {
public:
    static TonalPalette fromHueAndChroma(double hue, double chroma);
    static TonalPalette fromHct(const Hct& hct);

    double hue() const { return _hue; }
    double chroma() const { return _chroma; }
    // The colour that best represents the palette: the tone nearest T50 that reaches its chroma.
    const Hct& keyColor() const { return _keyColor; }
    bool isYellowHue() const { return Hct::isYellow(_hue); }

    Argb tone(double tone) const;
    QColor color(double tone) const { return color_utils::toColor(this->tone(tone)); }
    Hct hct(double tone) const;

private:
    TonalPalette(double hue, double chroma, const Hct& keyColor)
        : _hue(hue), _chroma(chroma), _keyColor(keyColor)
    {
    }

    double _hue;
    double _chroma;
    Hct _keyColor;
};

}  // namespace wayfern::theme
