#pragma once

#include "theme/color_utils.h"
#include "theme/hct.h"

#include <optional>

namespace wayfern::theme {

class DynamicColor;
class DynamicScheme;
class TonalPalette;

// A value (a tone or a contrast ratio) for each contrast level: -1, 0, 0.5 and 1, linear in
// between.
struct ContrastCurve final {
    double low = 0.0;
    double normal = 0.0;
    double medium = 0.0;
    double high = 0.0;

    double get(double contrastLevel) const;
};

enum class TonePolarity {
    Darker,   // role A is darker than role B
    Lighter,  // role A is lighter than role B
    Nearer,   // role A is nearer the background than role B
    Farther,  // role A is farther from the background than role B
};

// Two roles that must stay at least `delta` tones apart (a container and its accent, say), so
// they remain distinguishable after contrast adjustment.
struct ToneDeltaPair final {
    const DynamicColor* roleA = nullptr;
    const DynamicColor* roleB = nullptr;
    double delta = 0.0;
    TonePolarity polarity = TonePolarity::Nearer;
    // Keep both on the same side of the 50..59 band when one of them has to leave it.
    bool stayTogether = false;
};

// How a role is resolved. Everything depending on other roles is a function, so roles can refer
// to each other (a colour and its background) without being built in any order.
struct DynamicColorDefinition final {
    const char* name = "";
    const TonalPalette& (*palette)(const DynamicScheme&) = nullptr;
    double (*tone)(const DynamicScheme&) = nullptr;
    bool isBackground = false;
    const DynamicColor& (*background)(const DynamicScheme&) = nullptr;
    const DynamicColor& (*secondBackground)(const DynamicScheme&) = nullptr;
    std::optional<ContrastCurve> contrastCurve;
    ToneDeltaPair (*toneDeltaPair)(const DynamicScheme&) = nullptr;
};

// A colour role whose tone is chosen per scheme: it starts from the role's nominal tone and is
// moved just enough to reach the contrast its curve asks for against its background, to keep
// its distance from a paired role, and to stay out of the 50..59 band where neither black nor
// white text reads well. Hue and chroma come from the role's palette, so a role keeps its
// colourfulness while its tone moves.
class DynamicColor final {
public:
    explicit DynamicColor(const DynamicColorDefinition& definition);

    const char* name() const { return _definition.name; }
    const DynamicColorDefinition& definition() const { return _definition; }
    double tone(const DynamicScheme& scheme) const;
    Hct hct(const DynamicScheme& scheme) const;
    Argb argb(const DynamicScheme& scheme) const { return hct(scheme).toArgb(); }

    // The tone nearest `ratio` against `bgTone`, preferring the lighter side on dark
    // backgrounds.
    static double foregroundTone(double bgTone, double ratio);
    // People prefer white text on tones up to about T60 (observed, and in APCA research).
    static bool tonePrefersLightForeground(double tone);
    // Whether white text can reach 4.5 against this tone.
    static bool toneAllowsLightForeground(double tone);

private:
    double pairTone(const DynamicScheme& scheme, const ToneDeltaPair& pair) const;

    DynamicColorDefinition _definition;
};

}  // namespace wayfern::theme
