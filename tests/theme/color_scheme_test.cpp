// Checks the Material colour maths against values produced by the reference Material colour
// utilities (tests/theme/data/material_tonal_spot.json): scheme roles, palette tones, and HCT
// conversions in both directions.

#include "theme/color_scheme.h"
#include "theme/color_utils.h"
#include "theme/dynamic_scheme.h"
#include "theme/hct.h"
#include "theme/tonal_palette.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QColor>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>

namespace {

using nlohmann::json;
using namespace wayfern::theme;

// Colours may differ by one step per channel: the reference runs in JavaScript doubles and
// rounds once at the end, so a value sitting on a rounding edge can land either side.
constexpr int kChannelTolerance = 1;
// HCT of a given sRGB colour is a closed formula, so only floating-point noise is allowed.
constexpr double kHctTolerance = 0.01;
// HCT of a solved colour goes through the rounded sRGB result, where one channel step moves
// hue, chroma or tone by up to a few tenths.
constexpr double kSolvedHctTolerance = 0.5;

// Parsed once on the first call and kept in a function-local static; if reading or parsing throws,
// initialisation is tried again on the next call. The file is found through WAYFERN_SOURCE_DIR, so
// running the binary without that variable fails with the message below.
const json& reference()
{
    static const json data = [] {
        const char* sourceDir = std::getenv("WAYFERN_SOURCE_DIR");
        if (sourceDir == nullptr) {
            throw std::runtime_error("WAYFERN_SOURCE_DIR is not set; run the test through ctest");
        }
        const std::string path =
            std::string(sourceDir) + "/tests/theme/data/material_tonal_spot.json";
        std::ifstream in(path);
        if (!in) {
            throw std::runtime_error("cannot open " + path);
        }
        return json::parse(in);
    }();
    return data;
}

// Accepts exactly seven characters starting with '#', e.g. "#1A2B3C" becomes 0xFF1A2B3C, always
// fully opaque. std::stoul throws if no hex digit follows the '#'.
Argb parseHex(const std::string& hex)
{
    if (hex.size() != 7 || hex[0] != '#') {
        throw std::runtime_error("not a #RRGGBB colour: " + hex);
    }
    return 0xFF000000u | static_cast<Argb>(std::stoul(hex.substr(1), nullptr, 16));
}

// The same #RRGGBB form parseHex reads, upper-cased for failure messages.
std::string toHex(Argb argb)
{
    return color_utils::toColor(argb).name(QColor::HexRgb).toUpper().toStdString();
}

// Largest of the three channel differences, with alpha ignored: (10, 20, 30) against (11, 20, 28)
// gives 2.
int channelDeviation(Argb a, Argb b)
{
    return std::max({std::abs(color_utils::redFromArgb(a) - color_utils::redFromArgb(b)),
        std::abs(color_utils::greenFromArgb(a) - color_utils::greenFromArgb(b)),
        std::abs(color_utils::blueFromArgb(a) - color_utils::blueFromArgb(b))});
}

// Shortest angle between two hues, from 0 to 180. For 359 and 1: 359 - 1 + 540 = 898, fmod 360
// gives 178, minus 180 is -2, so the distance is 2.
double hueDistance(double a, double b)
{
    return std::abs(std::fmod(a - b + 540.0, 360.0) - 180.0);
}

// Tracks how many colours were compared and the largest channel difference, for the summary.
struct Tally {
    int checked = 0;
    int maxDeviation = 0;

    // Records the deviation before asserting, so the summary's maximum includes failed comparisons
    // too.
    void expectColor(Argb actual, Argb expected, const std::string& what)
    {
        const int deviation = channelDeviation(actual, expected);
        ++checked;
        maxDeviation = std::max(maxDeviation, deviation);
        EXPECT_LE(deviation, kChannelTolerance)
            << what << ": got " << toHex(actual) << ", expected " << toHex(expected);
    }

    // The bracketed prefix lines the summary up with gtest's own output columns.
    void report(const std::string& what) const
    {
        std::cout << "[          ] " << checked << ' ' << what
                  << " compared, largest channel difference " << maxDeviation << '\n';
    }
};

// Hue is compared by angular distance, so 359.9 and 0.1 count as close; chroma and tone are plain
// differences, all under the same tolerance.
void expectHct(const Hct& actual, const json& expected, double tolerance, const std::string& what)
{
    EXPECT_LE(hueDistance(actual.hue(), expected.at("hue").get<double>()), tolerance)
        << what << ": hue " << actual.hue() << ", expected " << expected.at("hue");
    EXPECT_NEAR(actual.chroma(), expected.at("chroma").get<double>(), tolerance)
        << what << ": chroma";
    EXPECT_NEAR(actual.tone(), expected.at("tone").get<double>(), tolerance) << what << ": tone";
}

// Keys are the palette names used in the reference JSON, each mapped to the DynamicScheme accessor
// for that palette. A name missing here is reported as unknown inside the test rather than
// skipped.
const std::map<std::string, std::function<const TonalPalette&(const DynamicScheme&)>>
    kPalettes {
        {"primary", &DynamicScheme::primaryPalette},
        {"secondary", &DynamicScheme::secondaryPalette},
        {"tertiary", &DynamicScheme::tertiaryPalette},
        {"neutral", &DynamicScheme::neutralPalette},
        {"neutralVariant", &DynamicScheme::neutralVariantPalette},
        {"error", &DynamicScheme::errorPalette},
    };

TEST(ColorScheme, EveryRoleOfEverySeedMatchesTheReference)
{
    Tally tally;
    for (const auto& [seedKey, seed] : reference().at("seeds").items()) {
        const Argb seedArgb = parseHex(seed.at("seed").get<std::string>());
        const ColorScheme scheme = ColorScheme::fromSeed(color_utils::toColor(seedArgb));
        const json& roles = seed.at("roles");

        // Both ways: no role the reference lists is missing, and none is invented.
        EXPECT_EQ(ColorScheme::roles().size(), roles.size()) << "seed " << seedKey;
        // Together with the size check, this catches a scheme role the reference lacks; the loop
        // below reports reference roles the scheme lacks, by name.
        for (const ColorScheme::Role& role : ColorScheme::roles()) {
            EXPECT_TRUE(roles.contains(role.name)) << "seed " << seedKey << ": role " << role.name
                                                   << " is not in the reference";
        }

        for (const auto& [roleName, expected] : roles.items()) {
            // The role list is fetched again for each reference entry and searched linearly by
            // name.
            const auto roleList = ColorScheme::roles();
            const auto role = std::find_if(roleList.begin(), roleList.end(),
                [&](const ColorScheme::Role& r) { return r.name == roleName; });
            if (role == roleList.end()) {
                ADD_FAILURE() << "seed " << seedKey << ": no role " << roleName;
                continue;
            }
            // Scheme roles are QColor, converted to Argb so both sides compare channel by channel.
            tally.expectColor(color_utils::fromColor(scheme.*(role->field)),
                parseHex(expected.get<std::string>()), "seed " + seedKey + " role " + roleName);
        }
    }
    EXPECT_GT(tally.checked, 0);
    tally.report("roles");
}

TEST(TonalPalette, EveryPaletteToneOfEverySeedMatchesTheReference)
{
    Tally tally;
    for (const auto& [seedKey, seed] : reference().at("seeds").items()) {
        const Hct source = Hct::fromArgb(parseHex(seed.at("seed").get<std::string>()));
        // The seed's own HCT is checked first, since every palette derives from it.
        expectHct(source, seed.at("seedHct"), kHctTolerance, "seed " + seedKey);

        // Built from the HCT source through DynamicScheme rather than ColorScheme, so palette
        // values are compared directly, not through roles.
        const DynamicScheme scheme = DynamicScheme::tonalSpot(source, false, 0.0);
        const json& palettes = seed.at("palettes");
        EXPECT_EQ(palettes.size(), kPalettes.size()) << "seed " << seedKey;
        for (const auto& [paletteName, expected] : palettes.items()) {
            const std::string where = "seed " + seedKey + " palette " + paletteName;
            const auto accessor = kPalettes.find(paletteName);
            if (accessor == kPalettes.end()) {
                ADD_FAILURE() << where << ": unknown palette";
                continue;
            }
            const TonalPalette& palette = accessor->second(scheme);
            EXPECT_LE(hueDistance(palette.hue(), expected.at("hue").get<double>()), kHctTolerance)
                << where << ": hue " << palette.hue();
            EXPECT_NEAR(palette.chroma(), expected.at("chroma").get<double>(), kHctTolerance)
                << where << ": chroma";
            EXPECT_EQ(palette.isYellowHue(), expected.at("isYellowHue").get<bool>()) << where;
            tally.expectColor(palette.keyColor().toArgb(),
                parseHex(expected.at("keyColor").get<std::string>()), where + " key colour");

            // Both tables map tone strings to hex colours; std::stod turns a key such as "99" into
            // 99.0, and fractional keys work too.
            for (const char* table : {"tones", "extraTones"}) {
                for (const auto& [tone, hex] : expected.at(table).items()) {
                    tally.expectColor(palette.tone(std::stod(tone)),
                        parseHex(hex.get<std::string>()), where + " tone " + tone);
                }
            }
        }
    }
    EXPECT_GT(tally.checked, 0);
    tally.report("palette colours");
}

TEST(Hct, SrgbToHctMatchesTheReference)
{
    Tally tally;
    for (const json& row : reference().at("hct")) {
        const std::string hex = row.at("argb").get<std::string>();
        const Hct hct = Hct::fromArgb(parseHex(hex));
        // The expected hue, chroma and tone are read from the row itself, which also holds "argb"
        // and "roundTrip".
        expectHct(hct, row, kHctTolerance, hex);
        // Solving the colour's own HCT must give the colour back.
        tally.expectColor(Hct::from(hct.hue(), hct.chroma(), hct.tone()).toArgb(),
            parseHex(row.at("roundTrip").get<std::string>()), hex + " round trip");
    }
    // Guards against an empty or missing table passing with nothing compared; the same check ends
    // each test.
    EXPECT_GT(tally.checked, 0);
    tally.report("round trips");
}

TEST(Hct, HctToSrgbMatchesTheReference)
{
    Tally tally;
    for (const json& row : reference().at("fromHct")) {
        const double hue = row.at("hue").get<double>();
        const double chroma = row.at("chroma").get<double>();
        const double tone = row.at("tone").get<double>();
        // std::to_string prints six decimals, so 27.5 shows as 27.500000 in failure messages.
        const std::string what = "HCT(" + std::to_string(hue) + ", " + std::to_string(chroma)
            + ", " + std::to_string(tone) + ")";
        const Hct solved = Hct::from(hue, chroma, tone);
        tally.expectColor(solved.toArgb(), parseHex(row.at("argb").get<std::string>()), what);
        // Compared with the reference's resultHct rather than the requested inputs, which the
        // solved colour need not match.
        expectHct(solved, row.at("resultHct"), kSolvedHctTolerance, what);
    }
    EXPECT_GT(tally.checked, 0);
    tally.report("solved colours");
}

}  // namespace
