#include "theme/dynamic_color.h"

#include "theme/color_utils.h"
#include "theme/contrast.h"
#include "theme/dynamic_scheme.h"
#include "theme/tonal_palette.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace wayfern::theme {

namespace {

double lerp(double start, double stop, double amount)
{
    return (1.0 - amount) * start + amount * stop;
}

// Tones 50..59 are the band where neither black nor white text reaches comfortable contrast.
bool inAwkwardZone(double tone)
{
    return 50.0 <= tone && tone < 60.0;
}

}  // namespace

double ContrastCurve::get(double contrastLevel) const
{
    if (contrastLevel <= -1.0) {
        return low;
    }
    if (contrastLevel < 0.0) {
        return lerp(low, normal, contrastLevel + 1.0);
    }
    if (contrastLevel < 0.5) {
        return lerp(normal, medium, contrastLevel / 0.5);
    }
    if (contrastLevel < 1.0) {
        return lerp(medium, high, (contrastLevel - 0.5) / 0.5);
    }
    return high;
}

DynamicColor::DynamicColor(const DynamicColorDefinition& def) : _definition(def)
{
    // A contrast requirement means nothing without something to contrast with, and vice versa.
    const std::string name = def.name;
    if (!def.palette || !def.tone) {
        throw std::logic_error("dynamic colour " + name + " needs a palette and a tone");
    }
    if (!def.background && (def.secondBackground || def.contrastCurve)) {
        throw std::logic_error("dynamic colour " + name + " has a contrast rule but no background");
    }
    if (def.background && !def.contrastCurve) {
        throw std::logic_error("dynamic colour " + name + " has a background but no contrast curve");
    }
}

Hct DynamicColor::hct(const DynamicScheme& scheme) const
{
    // The tone is solved first and the palette's hue and chroma applied afterwards, so a role
    // pushed to a more extreme tone for contrast regains the chroma that tone allows.
    return _definition.palette(scheme).hct(tone(scheme));
}

double DynamicColor::tone(const DynamicScheme& scheme) const
{
    if (_definition.toneDeltaPair) {
        return pairTone(scheme, _definition.toneDeltaPair(scheme));
    }

    double answer = _definition.tone(scheme);
    if (!_definition.background) {
        return answer;
    }

    const bool decreasingContrast = scheme.contrastLevel() < 0.0;
    const double bgTone = _definition.background(scheme).tone(scheme);
    const double desiredRatio = _definition.contrastCurve->get(scheme.contrastLevel());

    // A nominal tone that already contrasts enough is kept; it is not "improved".
    if (contrast::ratioOfTones(bgTone, answer) < desiredRatio) {
        answer = foregroundTone(bgTone, desiredRatio);
    }
    if (decreasingContrast) {
        answer = foregroundTone(bgTone, desiredRatio);
    }
    if (_definition.isBackground && inAwkwardZone(answer)) {
        answer = contrast::ratioOfTones(49.0, bgTone) >= desiredRatio ? 49.0 : 60.0;
    }

    if (!_definition.secondBackground) {
        return answer;
    }

    // Text that may sit on either of two backgrounds must contrast with both.
    const double bgTone1 = _definition.background(scheme).tone(scheme);
    const double bgTone2 = _definition.secondBackground(scheme).tone(scheme);
    const double upper = std::max(bgTone1, bgTone2);
    const double lower = std::min(bgTone1, bgTone2);
    if (contrast::ratioOfTones(upper, answer) >= desiredRatio
        && contrast::ratioOfTones(lower, answer) >= desiredRatio) {
        return answer;
    }

    // -1 where the ratio cannot be reached on that side.
    const double lightOption = contrast::lighter(upper, desiredRatio);
    const double darkOption = contrast::darker(lower, desiredRatio);
    const int available = (lightOption != -1.0 ? 1 : 0) + (darkOption != -1.0 ? 1 : 0);

    if (tonePrefersLightForeground(bgTone1) || tonePrefersLightForeground(bgTone2)) {
        return lightOption < 0.0 ? 100.0 : lightOption;
    }
    if (available == 1) {
        return lightOption != -1.0 ? lightOption : darkOption;
    }
    return darkOption < 0.0 ? 0.0 : darkOption;
}

double DynamicColor::pairTone(const DynamicScheme& scheme, const ToneDeltaPair& pair) const
{
    const bool isDark = scheme.isDark();
    const bool aIsNearer = pair.polarity == TonePolarity::Nearer
        || (pair.polarity == TonePolarity::Lighter && !isDark)
        || (pair.polarity == TonePolarity::Darker && isDark);
    const DynamicColor& nearer = aIsNearer ? *pair.roleA : *pair.roleB;
    const DynamicColor& farther = aIsNearer ? *pair.roleB : *pair.roleA;
    const bool amNearer = this == &nearer;
    const double delta = pair.delta;
    // Away from the background: darker on light schemes, lighter on dark ones.
    const double expansionDir = isDark ? 1.0 : -1.0;

    double nTone = nearer._definition.tone(scheme);
    double fTone = farther._definition.tone(scheme);

    // First round: each role on its own reaches its minimum contrast.
    if (_definition.background && nearer._definition.contrastCurve && farther._definition.contrastCurve) {
        const double bgTone = _definition.background(scheme).tone(scheme);
        const double nContrast = nearer._definition.contrastCurve->get(scheme.contrastLevel());
        const double fContrast = farther._definition.contrastCurve->get(scheme.contrastLevel());
        if (contrast::ratioOfTones(bgTone, nTone) < nContrast) {
            nTone = foregroundTone(bgTone, nContrast);
        }
        if (contrast::ratioOfTones(bgTone, fTone) < fContrast) {
            fTone = foregroundTone(bgTone, fContrast);
        }
        if (scheme.contrastLevel() < 0.0) {
            // Reduced contrast takes the bare minimum.
            nTone = foregroundTone(bgTone, nContrast);
            fTone = foregroundTone(bgTone, fContrast);
        }
    }

    // Second round: push the farther one out to the delta; third: pull the nearer one in when
    // the farther one hit the end of the tone range.
    if ((fTone - nTone) * expansionDir < delta) {
        fTone = std::clamp(nTone + delta * expansionDir, 0.0, 100.0);
        if ((fTone - nTone) * expansionDir < delta) {
            nTone = std::clamp(fTone - delta * expansionDir, 0.0, 100.0);
        }
    }

    if (inAwkwardZone(nTone)) {
        // Leave the band, taking the farther role along.
        if (expansionDir > 0.0) {
            nTone = 60.0;
            fTone = std::max(fTone, nTone + delta * expansionDir);
        } else {
            nTone = 49.0;
            fTone = std::min(fTone, nTone + delta * expansionDir);
        }
    } else if (inAwkwardZone(fTone)) {
        if (pair.stayTogether) {
            // Moving only one would put the two on opposite sides of the band.
            if (expansionDir > 0.0) {
                nTone = 60.0;
                fTone = std::max(fTone, nTone + delta * expansionDir);
            } else {
                nTone = 49.0;
                fTone = std::min(fTone, nTone + delta * expansionDir);
            }
        } else {
            fTone = expansionDir > 0.0 ? 60.0 : 49.0;
        }
    }

    return amNearer ? nTone : fTone;
}

double DynamicColor::foregroundTone(double bgTone, double ratio)
{
    const double lighterTone = contrast::lighterUnsafe(bgTone, ratio);
    const double darkerTone = contrast::darkerUnsafe(bgTone, ratio);
    const double lighterRatio = contrast::ratioOfTones(lighterTone, bgTone);
    const double darkerRatio = contrast::ratioOfTones(darkerTone, bgTone);

    if (tonePrefersLightForeground(bgTone)) {
        // When neither side reaches a high requested ratio and both fall about equally short,
        // stay light rather than flip to black for a sliver more contrast.
        const bool negligibleDifference = std::abs(lighterRatio - darkerRatio) < 0.1
            && lighterRatio < ratio && darkerRatio < ratio;
        return lighterRatio >= ratio || lighterRatio >= darkerRatio || negligibleDifference
            ? lighterTone
            : darkerTone;
    }
    return darkerRatio >= ratio || darkerRatio >= lighterRatio ? darkerTone : lighterTone;
}

bool DynamicColor::tonePrefersLightForeground(double tone)
{
    return color_utils::roundHalfUp(tone) < 60.0;
}

bool DynamicColor::toneAllowsLightForeground(double tone)
{
    return color_utils::roundHalfUp(tone) <= 49.0;
}

}  // namespace wayfern::theme
