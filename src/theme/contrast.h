#pragma once

namespace wayfern::theme::contrast {

// WCAG contrast ratios (1..21) expressed through HCT tone, which is L*: the ratio of two
// colours depends on their tones alone.

// Tones outside 0..100 are clamped.
double ratioOfTones(double toneA, double toneB);
double ratioOfYs(double y1, double y2);

// The lowest tone >= `tone` (or highest <= `tone`) reaching `ratio`, or -1 when none does.
double lighter(double tone, double ratio);
double darker(double tone, double ratio);
// As above, but 100 (or 0) when the ratio cannot be reached: the best that can be done.
double lighterUnsafe(double tone, double ratio);
double darkerUnsafe(double tone, double ratio);

}  // namespace wayfern::theme::contrast
