/*
 * Defines each Material colour role as a function-local static DynamicColor, built on first call
 * from a definition made only of constants and plain function pointers. Palettes, tones,
 * backgrounds and tone-delta pairs are all looked up through those pointers when a scheme is
 * resolved, so roles can name each other, and themselves, in any order. The templates in the
 * anonymous namespace turn constant tones and role accessors into such pointers. Pure surfaces
 * name no background. Text and accent roles name one through highestSurface or always<...>, with a
 * ContrastCurve for the contrast to keep against it.
 */
#include "theme/material_dynamic_colors.h"

#include "theme/dynamic_color.h"
#include "theme/dynamic_scheme.h"
#include "theme/tonal_palette.h"

namespace wayfern::theme {

namespace {

// Adapters from the scheme's member functions to the plain function type that
// DynamicColorDefinition::palette expects.
const TonalPalette& primaryPalette(const DynamicScheme& s) { return s.primaryPalette(); }
const TonalPalette& secondaryPalette(const DynamicScheme& s) { return s.secondaryPalette(); }
const TonalPalette& tertiaryPalette(const DynamicScheme& s) { return s.tertiaryPalette(); }
const TonalPalette& neutralPalette(const DynamicScheme& s) { return s.neutralPalette(); }
const TonalPalette& neutralVariantPalette(const DynamicScheme& s)
{
    return s.neutralVariantPalette();
}
const TonalPalette& errorPalette(const DynamicScheme& s) { return s.errorPalette(); }

// A nominal tone for light schemes and one for dark schemes.
template <double Light, double Dark>
double lightDark(const DynamicScheme& s)
{
    // Each Light/Dark pair instantiates a separate function, so a constant tone becomes a function
    // pointer with no captured state; double template parameters need C++20.
    return s.isDark() ? Dark : Light;
}

// A nominal tone that varies with the contrast level, separately for light and dark schemes.
template <double LightLow, double LightNormal, double LightMedium, double LightHigh,
    double DarkLow, double DarkNormal, double DarkMedium, double DarkHigh>
double byContrast(const DynamicScheme& s)
{
    // The curve interpolates between the four levels. For surfaceContainer in a light scheme at
    // contrast 0.25, that is halfway from 94 to 92, giving tone 93.
    const ContrastCurve curve = s.isDark()
        ? ContrastCurve {DarkLow, DarkNormal, DarkMedium, DarkHigh}
        : ContrastCurve {LightLow, LightNormal, LightMedium, LightHigh};
    return curve.get(s.contrastLevel());
}

// A background that is the same role in every scheme.
template <const DynamicColor& (*Role)()>
const DynamicColor& always(const DynamicScheme&)
{
    // Role is called only when the background is asked for, so the role it names is built on
    // demand rather than while this role's static is still being built.
    return Role();
}

// Body text: WCAG AA (4.5) at standard contrast, AAA (7) at medium.
constexpr ContrastCurve kBodyText {4.5, 7.0, 11.0, 21.0};
// Text that may be a step softer (on containers, secondary labels): AA for large text at
// standard contrast.
constexpr ContrastCurve kSubtleText {3.0, 4.5, 7.0, 11.0};
// Accents against the surface: legible as large text and icons.
constexpr ContrastCurve kAccent {3.0, 4.5, 7.0, 7.0};
// Containers only need to be told apart from the surface at higher contrast levels.
constexpr ContrastCurve kContainer {1.0, 1.0, 3.0, 4.5};

}  // namespace

// In light schemes this is surfaceDim, lower in tone than background, surface and every
// surface_container role at each contrast level. In dark schemes it is surfaceBright, higher than
// all of them.
const DynamicColor& MaterialDynamicColors::highestSurface(const DynamicScheme& scheme)
{
    return scheme.isDark() ? surfaceBright() : surfaceDim();
}

// Surfaces ----------------------------------------------------------------------------------

const DynamicColor& MaterialDynamicColors::background()
{
    // The same definition as surface; as a background it sets no background or contrast curve of
    // its own.
    static const DynamicColor color({
        .name = "background",
        .palette = neutralPalette,
        .tone = lightDark<98.0, 6.0>,
        .isBackground = true,
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::onBackground()
{
    // Measured against background rather than highestSurface, with its own curve. At contrast 0.75
    // that curve asks for 5.75, halfway from 4.5 to 7.
    static const DynamicColor color({
        .name = "on_background",
        .palette = neutralPalette,
        .tone = lightDark<10.0, 90.0>,
        .background = always<background>,
        .contrastCurve = ContrastCurve {3.0, 3.0, 4.5, 7.0},
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::surface()
{
    static const DynamicColor color({
        .name = "surface",
        .palette = neutralPalette,
        .tone = lightDark<98.0, 6.0>,
        .isBackground = true,
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::surfaceDim()
{
    // The light tone falls as contrast rises (87 down to 75), while the dark tone stays 6 at every
    // level.
    static const DynamicColor color({
        .name = "surface_dim",
        .palette = neutralPalette,
        .tone = byContrast<87.0, 87.0, 80.0, 75.0, 6.0, 6.0, 6.0, 6.0>,
        .isBackground = true,
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::surfaceBright()
{
    // The reverse of surfaceDim: the light tone holds at 98, while the dark tone climbs from 24 to
    // 34 at high contrast.
    static const DynamicColor color({
        .name = "surface_bright",
        .palette = neutralPalette,
        .tone = byContrast<98.0, 98.0, 98.0, 98.0, 24.0, 24.0, 29.0, 34.0>,
        .isBackground = true,
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::surfaceContainerLowest()
{
    // Going from lowest to highest, the containers step down in tone in light schemes (100, 96,
    // 94, 92, 90 at normal contrast) and up in dark ones (4, 10, 12, 17, 22).
    static const DynamicColor color({
        .name = "surface_container_lowest",
        .palette = neutralPalette,
        .tone = byContrast<100.0, 100.0, 100.0, 100.0, 4.0, 4.0, 2.0, 0.0>,
        .isBackground = true,
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::surfaceContainerLow()
{
    // The light tone moves only at high contrast, from 96 to 95.
    static const DynamicColor color({
        .name = "surface_container_low",
        .palette = neutralPalette,
        .tone = byContrast<96.0, 96.0, 96.0, 95.0, 10.0, 10.0, 11.0, 12.0>,
        .isBackground = true,
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::surfaceContainer()
{
    // In a dark scheme at contrast 0.25, the tone is halfway from 12 to 16, giving 14.
    static const DynamicColor color({
        .name = "surface_container",
        .palette = neutralPalette,
        .tone = byContrast<94.0, 94.0, 92.0, 90.0, 12.0, 12.0, 16.0, 20.0>,
        .isBackground = true,
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::surfaceContainerHigh()
{
    // At contrast 1 the light tone reaches 85, two below surfaceDim's 87 at normal contrast.
    static const DynamicColor color({
        .name = "surface_container_high",
        .palette = neutralPalette,
        .tone = byContrast<92.0, 92.0, 88.0, 85.0, 17.0, 17.0, 21.0, 25.0>,
        .isBackground = true,
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::surfaceContainerHighest()
{
    // At high contrast this reaches 80 in light schemes and 30 in dark ones, the farthest of the
    // containers from background.
    static const DynamicColor color({
        .name = "surface_container_highest",
        .palette = neutralPalette,
        .tone = byContrast<90.0, 90.0, 84.0, 80.0, 22.0, 22.0, 26.0, 30.0>,
        .isBackground = true,
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::onSurface()
{
    // kBodyText against highestSurface; at contrast 0.75 the curve gives 16, halfway between its
    // medium 11 and high 21.
    static const DynamicColor color({
        .name = "on_surface",
        .palette = neutralPalette,
        .tone = lightDark<10.0, 90.0>,
        .background = highestSurface,
        .contrastCurve = kBodyText,
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::surfaceVariant()
{
    // Uses the neutral-variant palette, which tonalSpot gives chroma 8 against neutral's 6.
    static const DynamicColor color({
        .name = "surface_variant",
        .palette = neutralVariantPalette,
        .tone = lightDark<90.0, 30.0>,
        .isBackground = true,
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::onSurfaceVariant()
{
    // kSubtleText; at contrast 0.75 it asks for 9, halfway from 7 to 11.
    static const DynamicColor color({
        .name = "on_surface_variant",
        .palette = neutralVariantPalette,
        .tone = lightDark<30.0, 80.0>,
        .background = highestSurface,
        .contrastCurve = kSubtleText,
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::inverseSurface()
{
    // Dark in light schemes (tone 20) and light in dark ones (tone 90), the opposite of the
    // regular surfaces.
    static const DynamicColor color({
        .name = "inverse_surface",
        .palette = neutralPalette,
        .tone = lightDark<20.0, 90.0>,
        .isBackground = true,
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::inverseOnSurface()
{
    // Measured against inverseSurface in every scheme, because it sits on the inverted surface,
    // not on highestSurface.
    static const DynamicColor color({
        .name = "inverse_on_surface",
        .palette = neutralPalette,
        .tone = lightDark<95.0, 20.0>,
        .background = always<inverseSurface>,
        .contrastCurve = kBodyText,
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::outline()
{
    // Its own curve starts at 1.5 at the lowest level; at contrast −0.5 it is halfway to 3.0,
    // giving 2.25.
    static const DynamicColor color({
        .name = "outline",
        .palette = neutralVariantPalette,
        .tone = lightDark<50.0, 60.0>,
        .background = highestSurface,
        .contrastCurve = ContrastCurve {1.5, 3.0, 4.5, 7.0},
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::outlineVariant()
{
    // kContainer asks for a ratio of 1.0 at low and normal contrast, which any tone meets, so only
    // medium and high contrast demand separation.
    static const DynamicColor color({
        .name = "outline_variant",
        .palette = neutralVariantPalette,
        .tone = lightDark<80.0, 30.0>,
        .background = highestSurface,
        .contrastCurve = kContainer,
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::shadow()
{
    // Shadow and scrim are tone 0 in both schemes and set no background, curve or pair.
    static const DynamicColor color({
        .name = "shadow",
        .palette = neutralPalette,
        .tone = lightDark<0.0, 0.0>,
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::scrim()
{
    static const DynamicColor color({
        .name = "scrim",
        .palette = neutralPalette,
        .tone = lightDark<0.0, 0.0>,
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::surfaceTint()
{
    // Same palette and nominal tones as primary, but with no background, curve or pair set.
    static const DynamicColor color({
        .name = "surface_tint",
        .palette = primaryPalette,
        .tone = lightDark<40.0, 80.0>,
        .isBackground = true,
    });
    return color;
}

// Primary -----------------------------------------------------------------------------------

const DynamicColor& MaterialDynamicColors::primary()
{
    // Designated initializers must follow DynamicColorDefinition's member order: name, palette,
    // tone, isBackground, background, secondBackground, contrastCurve, toneDeltaPair. Members left
    // out keep their defaults. isBackground is set because onPrimary is measured against this
    // role.
    static const DynamicColor color({
        .name = "primary",
        .palette = primaryPalette,
        .tone = lightDark<40.0, 80.0>,
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kAccent,
        .toneDeltaPair = [](const DynamicScheme&) {
            // The lambda is only stored here, and calls primary() when it is run, after this
            // static is complete. primary and primaryContainer return the same pair, with the
            // container as roleA, so both follow one rule: the container sits 10 tones nearer the
            // background than primary.
            return ToneDeltaPair {&primaryContainer(), &primary(), 10.0, TonePolarity::Nearer, false};
        },
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::onPrimary()
{
    // A nominal tone of 100 in light schemes on a tone-40 primary; kBodyText is measured against
    // whatever tone primary resolves to.
    static const DynamicColor color({
        .name = "on_primary",
        .palette = primaryPalette,
        .tone = lightDark<100.0, 20.0>,
        .background = always<primary>,
        .contrastCurve = kBodyText,
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::primaryContainer()
{
    // kContainer against highestSurface only matters at medium and high contrast; at 0.75 it asks
    // for 3.75.
    static const DynamicColor color({
        .name = "primary_container",
        .palette = primaryPalette,
        .tone = lightDark<90.0, 30.0>,
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kContainer,
        .toneDeltaPair = [](const DynamicScheme&) {
            return ToneDeltaPair {&primaryContainer(), &primary(), 10.0, TonePolarity::Nearer, false};
        },
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::onPrimaryContainer()
{
    // kSubtleText, measured against the container rather than against the surface.
    static const DynamicColor color({
        .name = "on_primary_container",
        .palette = primaryPalette,
        .tone = lightDark<30.0, 90.0>,
        .background = always<primaryContainer>,
        .contrastCurve = kSubtleText,
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::inversePrimary()
{
    // Sits on inverseSurface, so its tones are primary's swapped: 80 in light schemes, 40 in dark
    // ones.
    static const DynamicColor color({
        .name = "inverse_primary",
        .palette = primaryPalette,
        .tone = lightDark<80.0, 40.0>,
        .background = always<inverseSurface>,
        .contrastCurve = kAccent,
    });
    return color;
}

// Secondary ---------------------------------------------------------------------------------

const DynamicColor& MaterialDynamicColors::secondary()
{
    // The same structure as primary on the secondary palette, which tonalSpot gives chroma 16
    // instead of 36.
    static const DynamicColor color({
        .name = "secondary",
        .palette = secondaryPalette,
        .tone = lightDark<40.0, 80.0>,
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kAccent,
        .toneDeltaPair = [](const DynamicScheme&) {
            // The same pair as secondaryContainer returns, so both roles apply one 10-tone rule.
            return ToneDeltaPair {
                &secondaryContainer(), &secondary(), 10.0, TonePolarity::Nearer, false};
        },
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::onSecondary()
{
    // kBodyText against secondary, whatever tone secondary resolves to.
    static const DynamicColor color({
        .name = "on_secondary",
        .palette = secondaryPalette,
        .tone = lightDark<100.0, 20.0>,
        .background = always<secondary>,
        .contrastCurve = kBodyText,
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::secondaryContainer()
{
    // Marked as a background because onSecondaryContainer is measured against it.
    static const DynamicColor color({
        .name = "secondary_container",
        .palette = secondaryPalette,
        .tone = lightDark<90.0, 30.0>,
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kContainer,
        .toneDeltaPair = [](const DynamicScheme&) {
            return ToneDeltaPair {
                &secondaryContainer(), &secondary(), 10.0, TonePolarity::Nearer, false};
        },
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::onSecondaryContainer()
{
    // kSubtleText against secondaryContainer, just as onPrimaryContainer is against
    // primaryContainer.
    static const DynamicColor color({
        .name = "on_secondary_container",
        .palette = secondaryPalette,
        .tone = lightDark<30.0, 90.0>,
        .background = always<secondaryContainer>,
        .contrastCurve = kSubtleText,
    });
    return color;
}

// Tertiary ----------------------------------------------------------------------------------

const DynamicColor& MaterialDynamicColors::tertiary()
{
    // The tertiary palette, whose hue tonalSpot places 60° from the source hue with chroma 24.
    static const DynamicColor color({
        .name = "tertiary",
        .palette = tertiaryPalette,
        .tone = lightDark<40.0, 80.0>,
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kAccent,
        .toneDeltaPair = [](const DynamicScheme&) {
            // Shared with tertiaryContainer, keeping the container 10 tones nearer the background.
            return ToneDeltaPair {
                &tertiaryContainer(), &tertiary(), 10.0, TonePolarity::Nearer, false};
        },
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::onTertiary()
{
    // kBodyText against tertiary in every scheme.
    static const DynamicColor color({
        .name = "on_tertiary",
        .palette = tertiaryPalette,
        .tone = lightDark<100.0, 20.0>,
        .background = always<tertiary>,
        .contrastCurve = kBodyText,
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::tertiaryContainer()
{
    // kContainer against highestSurface, like the other containers.
    static const DynamicColor color({
        .name = "tertiary_container",
        .palette = tertiaryPalette,
        .tone = lightDark<90.0, 30.0>,
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kContainer,
        .toneDeltaPair = [](const DynamicScheme&) {
            return ToneDeltaPair {
                &tertiaryContainer(), &tertiary(), 10.0, TonePolarity::Nearer, false};
        },
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::onTertiaryContainer()
{
    // kSubtleText against tertiaryContainer.
    static const DynamicColor color({
        .name = "on_tertiary_container",
        .palette = tertiaryPalette,
        .tone = lightDark<30.0, 90.0>,
        .background = always<tertiaryContainer>,
        .contrastCurve = kSubtleText,
    });
    return color;
}

// Error -------------------------------------------------------------------------------------

const DynamicColor& MaterialDynamicColors::error()
{
    // In tonalSpot the error palette has a fixed hue and chroma, so these roles look the same for
    // any source colour; only their tones follow the scheme.
    static const DynamicColor color({
        .name = "error",
        .palette = errorPalette,
        .tone = lightDark<40.0, 80.0>,
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kAccent,
        .toneDeltaPair = [](const DynamicScheme&) {
            // The same pair as errorContainer returns, with the container as roleA.
            return ToneDeltaPair {&errorContainer(), &error(), 10.0, TonePolarity::Nearer, false};
        },
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::onError()
{
    // kBodyText against error.
    static const DynamicColor color({
        .name = "on_error",
        .palette = errorPalette,
        .tone = lightDark<100.0, 20.0>,
        .background = always<error>,
        .contrastCurve = kBodyText,
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::errorContainer()
{
    // Marked as a background because onErrorContainer is measured against it.
    static const DynamicColor color({
        .name = "error_container",
        .palette = errorPalette,
        .tone = lightDark<90.0, 30.0>,
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kContainer,
        .toneDeltaPair = [](const DynamicScheme&) {
            return ToneDeltaPair {&errorContainer(), &error(), 10.0, TonePolarity::Nearer, false};
        },
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::onErrorContainer()
{
    // kSubtleText against errorContainer.
    static const DynamicColor color({
        .name = "on_error_container",
        .palette = errorPalette,
        .tone = lightDark<30.0, 90.0>,
        .background = always<errorContainer>,
        .contrastCurve = kSubtleText,
    });
    return color;
}

// Fixed roles: the same tones in light and dark schemes, for content that must not change
// with the brightness. Each fixed/fixed-dim pair stays together outside the 50..59 band.

const DynamicColor& MaterialDynamicColors::primaryFixed()
{
    // Tone 90 in both schemes. The pair makes primaryFixed (roleA) 10 tones lighter than
    // primaryFixedDim, with stayTogether set.
    static const DynamicColor color({
        .name = "primary_fixed",
        .palette = primaryPalette,
        .tone = lightDark<90.0, 90.0>,
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kContainer,
        .toneDeltaPair = [](const DynamicScheme&) {
            // The same pair as primaryFixedDim returns, so both roles read one rule.
            return ToneDeltaPair {
                &primaryFixed(), &primaryFixedDim(), 10.0, TonePolarity::Lighter, true};
        },
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::primaryFixedDim()
{
    // Tone 80 in both schemes, the darker side of the fixed pair.
    static const DynamicColor color({
        .name = "primary_fixed_dim",
        .palette = primaryPalette,
        .tone = lightDark<80.0, 80.0>,
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kContainer,
        .toneDeltaPair = [](const DynamicScheme&) {
            return ToneDeltaPair {
                &primaryFixed(), &primaryFixedDim(), 10.0, TonePolarity::Lighter, true};
        },
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::onPrimaryFixed()
{
    // Sits on either fixed surface, so it names both: the dim one as background and the lighter
    // one as secondBackground.
    static const DynamicColor color({
        .name = "on_primary_fixed",
        .palette = primaryPalette,
        .tone = lightDark<10.0, 10.0>,
        .background = always<primaryFixedDim>,
        .secondBackground = always<primaryFixed>,
        .contrastCurve = kBodyText,
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::onPrimaryFixedVariant()
{
    // Tone 30 with kSubtleText, against the same two fixed backgrounds as onPrimaryFixed.
    static const DynamicColor color({
        .name = "on_primary_fixed_variant",
        .palette = primaryPalette,
        .tone = lightDark<30.0, 30.0>,
        .background = always<primaryFixedDim>,
        .secondBackground = always<primaryFixed>,
        .contrastCurve = kSubtleText,
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::secondaryFixed()
{
    // The secondary-palette counterpart of primaryFixed, with the same tones, curve and Lighter
    // pair.
    static const DynamicColor color({
        .name = "secondary_fixed",
        .palette = secondaryPalette,
        .tone = lightDark<90.0, 90.0>,
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kContainer,
        .toneDeltaPair = [](const DynamicScheme&) {
            return ToneDeltaPair {
                &secondaryFixed(), &secondaryFixedDim(), 10.0, TonePolarity::Lighter, true};
        },
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::secondaryFixedDim()
{
    // Tone 80, the darker side of the secondary fixed pair.
    static const DynamicColor color({
        .name = "secondary_fixed_dim",
        .palette = secondaryPalette,
        .tone = lightDark<80.0, 80.0>,
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kContainer,
        .toneDeltaPair = [](const DynamicScheme&) {
            return ToneDeltaPair {
                &secondaryFixed(), &secondaryFixedDim(), 10.0, TonePolarity::Lighter, true};
        },
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::onSecondaryFixed()
{
    // Names both secondary fixed roles as backgrounds, dim first.
    static const DynamicColor color({
        .name = "on_secondary_fixed",
        .palette = secondaryPalette,
        .tone = lightDark<10.0, 10.0>,
        .background = always<secondaryFixedDim>,
        .secondBackground = always<secondaryFixed>,
        .contrastCurve = kBodyText,
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::onSecondaryFixedVariant()
{
    // Tone 30 with kSubtleText against both secondary fixed roles.
    static const DynamicColor color({
        .name = "on_secondary_fixed_variant",
        .palette = secondaryPalette,
        .tone = lightDark<30.0, 30.0>,
        .background = always<secondaryFixedDim>,
        .secondBackground = always<secondaryFixed>,
        .contrastCurve = kSubtleText,
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::tertiaryFixed()
{
    // The tertiary counterpart of primaryFixed; tertiaryFixed is roleA, 10 tones lighter than
    // tertiaryFixedDim.
    static const DynamicColor color({
        .name = "tertiary_fixed",
        .palette = tertiaryPalette,
        .tone = lightDark<90.0, 90.0>,
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kContainer,
        .toneDeltaPair = [](const DynamicScheme&) {
            return ToneDeltaPair {
                &tertiaryFixed(), &tertiaryFixedDim(), 10.0, TonePolarity::Lighter, true};
        },
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::tertiaryFixedDim()
{
    // Tone 80 in both schemes.
    static const DynamicColor color({
        .name = "tertiary_fixed_dim",
        .palette = tertiaryPalette,
        .tone = lightDark<80.0, 80.0>,
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kContainer,
        .toneDeltaPair = [](const DynamicScheme&) {
            return ToneDeltaPair {
                &tertiaryFixed(), &tertiaryFixedDim(), 10.0, TonePolarity::Lighter, true};
        },
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::onTertiaryFixed()
{
    // kBodyText against both tertiary fixed roles, dim first.
    static const DynamicColor color({
        .name = "on_tertiary_fixed",
        .palette = tertiaryPalette,
        .tone = lightDark<10.0, 10.0>,
        .background = always<tertiaryFixedDim>,
        .secondBackground = always<tertiaryFixed>,
        .contrastCurve = kBodyText,
    });
    return color;
}

const DynamicColor& MaterialDynamicColors::onTertiaryFixedVariant()
{
    // Tone 30 with kSubtleText against both tertiary fixed roles.
    static const DynamicColor color({
        .name = "on_tertiary_fixed_variant",
        .palette = tertiaryPalette,
        .tone = lightDark<30.0, 30.0>,
        .background = always<tertiaryFixedDim>,
        .secondBackground = always<tertiaryFixed>,
        .contrastCurve = kSubtleText,
    });
    return color;
}

}  // namespace wayfern::theme
