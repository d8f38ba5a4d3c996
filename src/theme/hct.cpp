/*
 * Every path ends in fromArgb, so stored hue, chroma and tone are measured from the actual sRGB
 * colour, not copied from the request.
 */
#include "theme/hct.h"

#include "theme/cam16.h"
#include "theme/hct_solver.h"

namespace wayfern::theme {

Hct Hct::from(double hue, double chroma, double tone)
{
    return fromArgb(HctSolver::solveToArgb(hue, chroma, tone));
}

Hct Hct::fromArgb(Argb argb)
{
    const Cam16 cam = Cam16::fromArgb(argb);
    return Hct(cam.hue(), cam.chroma(), color_utils::lstarFromArgb(argb), argb);
}

Hct Hct::fromColor(const QColor& color)
{
    return fromArgb(color_utils::fromColor(color));
}

}  // namespace wayfern::theme
