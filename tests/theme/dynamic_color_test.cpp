// The contrast rules of dynamic colours, checked as properties over seeds, both brightnesses
// and the whole contrast range: the reference values cover only the light standard scheme.

#include "theme/color_scheme.h"
#include "theme/contrast.h"
#include "theme/dynamic_color.h"
#include "theme/dynamic_scheme.h"
#include "theme/hct.h"

#include <gtest/gtest.h>

#include <QColor>

#include <algorithm>
#include <string>

namespace {

using namespace wayfern::theme;

// One point of the sweep, seed colour text, brightness and contrast level, kept together so
// describe can label any failing expectation with all three.
struct Conditions {
    const char* seed;
    bool isDark;
    double contrastLevel;
};

// Builds the failure label; for example seed "#6750A4", dark, level 0.5 gives "seed #6750A4 dark
// contrast 0.500000 role " followed by the role name, since std::to_string prints six decimals.
std::string describe(const Conditions& c, const char* role)
{
    return std::string("seed ") + c.seed + (c.isDark ? " dark" : " light") + " contrast "
        + std::to_string(c.contrastLevel) + " role " + role;
}

TEST(DynamicColor, ContrastRulesHoldForEveryRoleBrightnessAndContrastLevel)
{
    // Blue, purple, pure green, yellow (the hue with the least room at dark tones), near-black
    // and white.
    const char* const seeds[] = {"#5D6FE6", "#6750A4", "#00FF00", "#FFDE3F", "#1B1B1B", "#FFFFFF"};
    // Covers the whole contrast range from -1 to 1 in steps of 0.5, so both ends and the default 0
    // are checked.
    const double levels[] = {-1.0, -0.5, 0.0, 0.5, 1.0};
    // Counts every role evaluated; the final check keeps an empty roles() list from letting the
    // test pass without checking anything.
    int checked = 0;

    for (const char* seed : seeds) {
        for (const bool isDark : {false, true}) {
            for (const double level : levels) {
                const Conditions c {seed, isDark, level};
                // A fresh tonal-spot scheme for each seed, brightness and level; every role's tone
                // below is read from it.
                const DynamicScheme scheme =
                    DynamicScheme::tonalSpot(Hct::fromColor(QColor(seed)), isDark, level);

                for (const ColorScheme::Role& role : ColorScheme::roles()) {
                    const DynamicColor& color = role.dynamicColor();
                    const DynamicColorDefinition& def = color.definition();
                    const std::string what = describe(c, color.name());
                    // Computed once and reused by the range, band and contrast checks that follow.
                    const double tone = color.tone(scheme);
                    ++checked;

                    // ASSERT rather than EXPECT: an out-of-range tone ends the test at once,
                    // because the ratio checks after it would mean nothing.
                    ASSERT_GE(tone, 0.0) << what;
                    ASSERT_LE(tone, 100.0) << what;
                    if (def.isBackground) {
                        // The band is half-open: tone 60.0 is allowed, and so is 49.99, but
                        // anything from 50.0 up to just below 60.0 fails.
                        EXPECT_FALSE(50.0 <= tone && tone < 60.0)
                            << what << ": background tone " << tone << " in the 50..59 band";
                    }

                    // Roles tied by a tone-delta pair are checked only for their spacing; because
                    // of the else-if they skip the ratio-against-background check.
                    if (def.toneDeltaPair) {
                        const ToneDeltaPair pair = def.toneDeltaPair(scheme);
                        // Decides which role sits nearer the background: always roleA for Nearer,
                        // roleA for Lighter in a light scheme, roleA for Darker in a dark scheme,
                        // and roleB in every other case.
                        const bool aIsNearer = pair.polarity == TonePolarity::Nearer
                            || (pair.polarity == TonePolarity::Lighter && !isDark)
                            || (pair.polarity == TonePolarity::Darker && isDark);
                        const DynamicColor& nearer = aIsNearer ? *pair.roleA : *pair.roleB;
                        const DynamicColor& farther = aIsNearer ? *pair.roleB : *pair.roleA;
                        // The sign turns "farther from the background" into a positive difference:
                        // in a light scheme farther is darker, so nearer 40 and farther 30 give
                        // (30 - 40) * -1 = 10.
                        const double awayFromBackground = isDark ? 1.0 : -1.0;
                        // The 1e-9 slack lets a spacing of exactly delta pass despite
                        // floating-point rounding.
                        EXPECT_GE(
                            (farther.tone(scheme) - nearer.tone(scheme)) * awayFromBackground,
                            pair.delta - 1e-9)
                            << what << ": " << nearer.name() << " and " << farther.name()
                            << " closer than " << pair.delta;
                    } else if (def.background && !def.secondBackground) {
                        // The requested ratio, or the best either extreme can give when the
                        // request is out of reach; the tie-break between two equally short
                        // extremes may cost up to 0.1.
                        const double bgTone = def.background(scheme).tone(scheme);
                        // The ratio this role asks for at the current contrast level.
                        const double desired = def.contrastCurve->get(level);
                        // The best ratio any tone can give on this background, since black or
                        // white is always the extreme.
                        const double reachable = std::max(
                            contrast::ratioOfTones(0.0, bgTone), contrast::ratioOfTones(100.0, bgTone));
                        // When the request is out of reach, the role may fall 0.1 short of the
                        // best extreme, per the tie-break noted above.
                        const double floor = desired <= reachable ? desired : reachable - 0.1;
                        EXPECT_GE(contrast::ratioOfTones(tone, bgTone), floor)
                            << what << ": tone " << tone << " on " << bgTone << ", wanted "
                            << desired;
                    }
                }
            }
        }
    }
    // Fails if the loops above ran no role checks at all.
    EXPECT_GT(checked, 0);
}

TEST(DynamicColor, ForegroundToneReachesTheRatioOnTheSidePeoplePrefer)
{
    // One case: the background tone, the ratio wanted, and whether the tone returned should lie
    // above the background.
    struct Row {
        const char* name;
        double bgTone;
        double ratio;
        bool expectLighter;
    };
    // Light text up to about T60, dark text above; a side that cannot reach the ratio loses to
    // one that can.
    const Row rows[] = {
        {"dark background, light text", 20.0, 4.5, true},
        {"T59 still prefers light text", 59.0, 3.0, true},
        {"light background, dark text", 90.0, 4.5, false},
        {"T60 prefers dark text", 60.0, 3.0, false},
        {"mid background, light side out of reach", 55.0, 4.5, false},
        {"neither side reaches: the stronger one", 65.0, 10.0, false},
        {"both fall equally short: light text kept", 49.4, 21.0, true},
    };
    for (const Row& row : rows) {
        // The tone the library picks for text on this background at this ratio.
        const double tone = DynamicColor::foregroundTone(row.bgTone, row.ratio);
        const double achieved = contrast::ratioOfTones(tone, row.bgTone);
        // Strictly above the background counts as the lighter side; an equal tone counts as
        // darker.
        const bool tookLighter = tone > row.bgTone;
        // A negative result from lighter or darker means that side cannot reach the ratio; the
        // ratio is enforced only when at least one side can, so the last two rows test only the
        // side chosen.
        if (contrast::lighter(row.bgTone, row.ratio) >= 0.0
            || contrast::darker(row.bgTone, row.ratio) >= 0.0) {
            EXPECT_GE(achieved, row.ratio) << row.name << ": tone " << tone;
        }
        // Every row, reachable or not, must land on the expected side.
        EXPECT_EQ(tookLighter, row.expectLighter) << row.name << ": tone " << tone;
    }
}

}  // namespace
