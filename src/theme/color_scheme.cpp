/*
 * Resolves Material colour roles into a ColorScheme of concrete QColors. The kRoles table binds
 * each role's name, the ColorScheme field that stores it (a pointer to member) and the
 * MaterialDynamicColors accessor whose rule computes it. fromDynamicScheme walks this table and
 * fills one field per entry. fromSeed first builds a tonal-spot DynamicScheme from the seed, then
 * resolves it the same way. roles() exposes the same table to callers, so they can list or compare
 * roles without naming each field.
 */
#include "theme/color_scheme.h"

#include "theme/color_utils.h"
#include "theme/dynamic_color.h"
#include "theme/dynamic_scheme.h"
#include "theme/hct.h"
#include "theme/material_dynamic_colors.h"

#include <array>

namespace wayfern::theme {

namespace {

using S = ColorScheme;
using M = MaterialDynamicColors;

// 49 entries, one per ColorScheme field. The field and the accessor in an entry must name the same
// role, because nothing checks that pairing. The size check below only compares counts, so each
// field must be listed exactly once, by hand.
constexpr std::array kRoles {
    S::Role {"primary", &S::primary, &M::primary},
    S::Role {"onPrimary", &S::onPrimary, &M::onPrimary},
    S::Role {"primaryContainer", &S::primaryContainer, &M::primaryContainer},
    S::Role {"onPrimaryContainer", &S::onPrimaryContainer, &M::onPrimaryContainer},
    S::Role {"inversePrimary", &S::inversePrimary, &M::inversePrimary},
    S::Role {"primaryFixed", &S::primaryFixed, &M::primaryFixed},
    S::Role {"primaryFixedDim", &S::primaryFixedDim, &M::primaryFixedDim},
    S::Role {"onPrimaryFixed", &S::onPrimaryFixed, &M::onPrimaryFixed},
    S::Role {"onPrimaryFixedVariant", &S::onPrimaryFixedVariant, &M::onPrimaryFixedVariant},

    S::Role {"secondary", &S::secondary, &M::secondary},
    S::Role {"onSecondary", &S::onSecondary, &M::onSecondary},
    S::Role {"secondaryContainer", &S::secondaryContainer, &M::secondaryContainer},
    S::Role {"onSecondaryContainer", &S::onSecondaryContainer, &M::onSecondaryContainer},
    S::Role {"secondaryFixed", &S::secondaryFixed, &M::secondaryFixed},
    S::Role {"secondaryFixedDim", &S::secondaryFixedDim, &M::secondaryFixedDim},
    S::Role {"onSecondaryFixed", &S::onSecondaryFixed, &M::onSecondaryFixed},
    S::Role {"onSecondaryFixedVariant", &S::onSecondaryFixedVariant, &M::onSecondaryFixedVariant},

    S::Role {"tertiary", &S::tertiary, &M::tertiary},
    S::Role {"onTertiary", &S::onTertiary, &M::onTertiary},
    S::Role {"tertiaryContainer", &S::tertiaryContainer, &M::tertiaryContainer},
    S::Role {"onTertiaryContainer", &S::onTertiaryContainer, &M::onTertiaryContainer},
    S::Role {"tertiaryFixed", &S::tertiaryFixed, &M::tertiaryFixed},
    S::Role {"tertiaryFixedDim", &S::tertiaryFixedDim, &M::tertiaryFixedDim},
    S::Role {"onTertiaryFixed", &S::onTertiaryFixed, &M::onTertiaryFixed},
    S::Role {"onTertiaryFixedVariant", &S::onTertiaryFixedVariant, &M::onTertiaryFixedVariant},

    S::Role {"error", &S::error, &M::error},
    S::Role {"onError", &S::onError, &M::onError},
    S::Role {"errorContainer", &S::errorContainer, &M::errorContainer},
    S::Role {"onErrorContainer", &S::onErrorContainer, &M::onErrorContainer},

    S::Role {"background", &S::background, &M::background},
    S::Role {"onBackground", &S::onBackground, &M::onBackground},
    S::Role {"surface", &S::surface, &M::surface},
    S::Role {"onSurface", &S::onSurface, &M::onSurface},
    S::Role {"surfaceVariant", &S::surfaceVariant, &M::surfaceVariant},
    S::Role {"onSurfaceVariant", &S::onSurfaceVariant, &M::onSurfaceVariant},
    S::Role {"surfaceDim", &S::surfaceDim, &M::surfaceDim},
    S::Role {"surfaceBright", &S::surfaceBright, &M::surfaceBright},
    S::Role {"surfaceContainerLowest", &S::surfaceContainerLowest, &M::surfaceContainerLowest},
    S::Role {"surfaceContainerLow", &S::surfaceContainerLow, &M::surfaceContainerLow},
    S::Role {"surfaceContainer", &S::surfaceContainer, &M::surfaceContainer},
    S::Role {"surfaceContainerHigh", &S::surfaceContainerHigh, &M::surfaceContainerHigh},
    S::Role {"surfaceContainerHighest", &S::surfaceContainerHighest, &M::surfaceContainerHighest},
    S::Role {"inverseSurface", &S::inverseSurface, &M::inverseSurface},
    S::Role {"inverseOnSurface", &S::inverseOnSurface, &M::inverseOnSurface},
    S::Role {"outline", &S::outline, &M::outline},
    S::Role {"outlineVariant", &S::outlineVariant, &M::outlineVariant},
    S::Role {"shadow", &S::shadow, &M::shadow},
    S::Role {"scrim", &S::scrim, &M::scrim},
    S::Role {"surfaceTint", &S::surfaceTint, &M::surfaceTint},
};

// A field added to ColorScheme without an entry here would silently stay black.
static_assert(kRoles.size() * sizeof(QColor) == sizeof(ColorScheme),
    "every ColorScheme field needs exactly one role entry");

}  // namespace

// The seed becomes HCT, then a tonal-spot scheme built with false and a contrast level of 0.0.
// That level is the point where ContrastCurve::get returns each curve's normal value.
ColorScheme ColorScheme::fromSeed(QColor seed)
{
    return fromDynamicScheme(DynamicScheme::tonalSpot(Hct::fromColor(seed), false, 0.0));
}

ColorScheme ColorScheme::fromDynamicScheme(const DynamicScheme& scheme)
{
    // Each field is computed from the scheme alone, never from fields already filled, so the order
    // of the table does not change the result.
    ColorScheme out;
    for (const Role& role : kRoles) {
        // Writes through the pointer to member; toColor keeps the alpha byte of the ARGB value.
        out.*role.field = color_utils::toColor(role.dynamicColor().argb(scheme));
    }
    return out;
}

std::span<const ColorScheme::Role> ColorScheme::roles()
{
    // A span over the static table, so it stays valid for the whole run.
    return kRoles;
}

}  // namespace wayfern::theme
