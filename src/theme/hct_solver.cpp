/*
 * Turns a hue, chroma and tone request into an Argb colour in two stages. solveToArgb sends
 * near-grey or extreme-tone requests straight to argbFromLstar. Otherwise it tries findResultByJ,
 * which iterates on CAM16 lightness through the inverse model and reports 0 when the colour leaves
 * the RGB cube. Only on that 0 does it fall back to bisectToLimit, which picks the edge of the
 * constant-luminance slice of the cube whose hue range holds the target and narrows it over the
 * 8-bit critical planes. Both stages read the conversion matrices that tables() derives once from
 * the standard viewing conditions.
 */
#include "theme/hct_solver.h"

#include "theme/cam16.h"
#include "theme/viewing_conditions.h"

#include <array>
#include <cmath>
#include <numbers>

namespace wayfern::theme {

namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

constexpr double kPi = std::numbers::pi;
// Luminance weights of linear sRGB (the Y row of its XYZ matrix).
constexpr Vec3 kYFromLinrgb {0.2126, 0.7152, 0.0722};
// Row 1 equals kYFromLinrgb, so the luminance that nthVertex and findResultByJ compute matches the
// Y this matrix gives.
constexpr Mat3 kXyzFromLinrgb {{
    {0.41233895, 0.35762064, 0.18051042},
    {0.2126, 0.7152, 0.0722},
    {0.01932141, 0.11916382, 0.95034478},
}};

// Returns m·v with v as a column: output i is row i of m dotted with v, whatever the argument
// order suggests.
Vec3 multiply(const Vec3& v, const Mat3& m)
{
    return {
        v[0] * m[0][0] + v[1] * m[0][1] + v[2] * m[0][2],
        v[0] * m[1][0] + v[1] * m[1][1] + v[2] * m[1][2],
        v[0] * m[2][0] + v[1] * m[2][1] + v[2] * m[2][2],
    };
}

// Adjugate over determinant, so m must be non-singular. It is used once, to invert
// scaledDiscountFromLinrgb.
Mat3 inverse(const Mat3& m)
{
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1])
        - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
        + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Mat3 r {};
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

// Linear sRGB straight to the scaled, illuminant-discounted cone responses that CAM16 feeds into
// its compression (M16 · XYZ, times D and F_L / 100), and its inverse. The reference ships these
// as precomputed tables; deriving them from the same viewing conditions gives the same values.
struct Tables {
    Mat3 scaledDiscountFromLinrgb {};
    Mat3 linrgbFromScaledDiscount {};
    // Linear values (0..100) halfway between adjacent 8-bit sRGB codes: crossing one of these
    // planes changes the rounded colour, so the boundary search only stops at them.
    std::array<double, 255> criticalPlanes {};
};

const Tables& tables()
{
    // Built on the first call and kept for the life of the process; every hueOf and findResultByJ
    // call reads this one instance.
    static const Tables t = [] {
        Tables out;
        const ViewingConditions& vc = ViewingConditions::standard();
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t j = 0; j < 3; ++j) {
                double sum = 0.0;
                for (std::size_t k = 0; k < 3; ++k) {
                    sum += Cam16::kM16[i][k] * kXyzFromLinrgb[k][j];
                }
                // Each row of M16·XYZ gets its own rgbD factor, so the scaling is applied after
                // the sum over k, not inside it.
                out.scaledDiscountFromLinrgb[i][j] = vc.fl / 100.0 * vc.rgbD[i] * sum;
            }
        }
        // The inverse lets findResultByJ go from cone responses back to linear RGB in a single
        // multiply.
        out.linrgbFromScaledDiscount = inverse(out.scaledDiscountFromLinrgb);
        for (std::size_t i = 0; i < out.criticalPlanes.size(); ++i) {
            // Plane i sits at code i + 0.5, decoded with the sRGB curve. For i = 0, 0.5 / 255 ≈
            // 0.00196 is below the linear-segment threshold, so the plane is 0.00196 / 12.92 · 100
            // ≈ 0.0152.
            const double normalized = (static_cast<double>(i) + 0.5) / 255.0;
            out.criticalPlanes[i] = normalized <= 0.040449936
                ? normalized / 12.92 * 100.0
                : std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
        }
        return out;
    }();
    return t;
}

// Maps any angle above −8π into [0, 2π). For example, −π/2 becomes 7.5π mod 2π = 1.5π. Adding 8π
// first keeps the result non-negative, since fmod keeps the sign of its first argument.
double sanitizeRadians(double angle)
{
    return std::fmod(angle + kPi * 8.0, kPi * 2.0);
}

// Linear 0..100 to an unrounded 8-bit code 0..255.
double trueDelinearized(double rgbComponent)
{
    // Inverse of the critical-plane formula: the plane-0 value 0.0152 maps back to 0.5, so
    // subtracting 0.5 from the result gives a plane index.
    const double normalized = rgbComponent / 100.0;
    const double encoded = normalized <= 0.0031308
        ? normalized * 12.92
        : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    return encoded * 255.0;
}

double signum(double x)
{
    return x < 0.0 ? -1.0 : (x > 0.0 ? 1.0 : 0.0);
}

// CAM16 response compression, applied with the sign kept so negative cone responses stay negative.
// Magnitudes approach 400 but stay below it, since af / (af + 27.13) < 1.
double chromaticAdaptation(double component)
{
    const double af = std::pow(std::abs(component), 0.42);
    return signum(component) * 400.0 * af / (af + 27.13);
}

double inverseChromaticAdaptation(double adapted)
{
    const double adaptedAbs = std::abs(adapted);
    // The clamp at 0 covers magnitudes above 400, where the fraction turns negative and pow would
    // give NaN. Round trip: 200 gives 27.13·200 / 200 = 27.13, then 27.13^(1/0.42); the forward
    // function takes that back to 400·27.13 / 54.26 = 200.
    const double base = std::max(0.0, 27.13 * adaptedAbs / (400.0 - adaptedAbs));
    return signum(adapted) * std::pow(base, 1.0 / 0.42);
}

// CAM16 hue, in radians, of a linear RGB colour.
double hueOf(const Vec3& linrgb)
{
    const Vec3 scaled = multiply(linrgb, tables().scaledDiscountFromLinrgb);
    const double rA = chromaticAdaptation(scaled[0]);
    const double gA = chromaticAdaptation(scaled[1]);
    const double bA = chromaticAdaptation(scaled[2]);
    // CAM16 opponent axes. atan2 returns −π..π; callers compare hues only through
    // areInCyclicOrder, which wraps the differences.
    const double a = (11.0 * rA - 12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    return std::atan2(b, a);
}

// True when, turning counterclockwise from a, b comes before c. With a = 350°, b = 10°, c = 30°
// (as radians) the offsets are 20° and 40°, so the result is true.
bool areInCyclicOrder(double a, double b, double c)
{
    return sanitizeRadians(b - a) < sanitizeRadians(c - a);
}

Vec3 lerpPoint(const Vec3& source, double t, const Vec3& target)
{
    return {
        source[0] + (target[0] - source[0]) * t,
        source[1] + (target[1] - source[1]) * t,
        source[2] + (target[2] - source[2]) * t,
    };
}

// Where the segment source→target crosses the plane `axis` = coordinate.
Vec3 setCoordinate(const Vec3& source, double coordinate, const Vec3& target, std::size_t axis)
{
    // The two ends must differ on this axis or t divides by zero; bisectToLimit skips axes where
    // they are equal.
    const double t = (coordinate - source[axis]) / (target[axis] - source[axis]);
    return lerpPoint(source, t, target);
}

bool isBounded(double x)
{
    return 0.0 <= x && x <= 100.0;
}

// Marks an edge that the luminance plane misses. Every real vertex has all components of at least
// 0, so callers test only component 0 for a negative value.
constexpr Vec3 kNoVertex {-1.0, -1.0, -1.0};

// The n-th (0..11) candidate corner of the polygon where the plane of luminance y cuts the
// RGB cube: each of the cube's 12 edges gives at most one.
Vec3 nthVertex(double y, int n)
{
    const double kR = kYFromLinrgb[0];
    const double kG = kYFromLinrgb[1];
    const double kB = kYFromLinrgb[2];
    // n % 4 gives the two fixed coordinates of the edge: 0 → (0, 0), 1 → (0, 100), 2 → (100, 0), 3
    // → (100, 100). n / 4 chooses the axis the edge runs along.
    const double coordA = n % 4 <= 1 ? 0.0 : 100.0;
    const double coordB = n % 2 == 0 ? 0.0 : 100.0;
    // Edges along R: solve y = kR·r + kG·g + kB·b for r. For y = 50 and n = 0 (g = b = 0), r = 50
    // / 0.2126 ≈ 235 is outside 0..100, so there is no vertex. For n = 4, the G-axis branch gives
    // (0, 50 / 0.7152 ≈ 69.9, 0).
    if (n < 4) {
        const double g = coordA;
        const double b = coordB;
        const double r = (y - g * kG - b * kB) / kR;
        return isBounded(r) ? Vec3 {r, g, b} : kNoVertex;
    }
    if (n < 8) {
        const double b = coordA;
        const double r = coordB;
        const double g = (y - r * kR - b * kB) / kG;
        return isBounded(g) ? Vec3 {r, g, b} : kNoVertex;
    }
    const double r = coordA;
    const double g = coordB;
    const double b = (y - r * kR - g * kG) / kB;
    return isBounded(b) ? Vec3 {r, g, b} : kNoVertex;
}

// The edge of that polygon whose hue range contains the target hue.
std::array<Vec3, 2> bisectToSegment(double y, double targetHue)
{
    Vec3 left = kNoVertex;
    Vec3 right = kNoVertex;
    double leftHue = 0.0;
    double rightHue = 0.0;
    bool initialized = false;
    // With both ends on the first vertex, no hue lies strictly between them, so uncut lets the
    // second vertex in unconditionally. After that, a vertex counts only when its hue lies inside
    // the current left→right arc, so each accepted vertex narrows the arc.
    bool uncut = true;
    for (int n = 0; n < 12; ++n) {
        const Vec3 mid = nthVertex(y, n);
        if (mid[0] < 0.0) {
            continue;
        }
        const double midHue = hueOf(mid);
        if (!initialized) {
            left = mid;
            right = mid;
            leftHue = midHue;
            rightHue = midHue;
            initialized = true;
            continue;
        }
        if (uncut || areInCyclicOrder(leftHue, midHue, rightHue)) {
            uncut = false;
            // Keeps the half of the arc that holds the target: if the target lies between left and
            // mid, mid becomes the new right end, otherwise the new left end.
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rightHue = midHue;
            } else {
                left = mid;
                leftHue = midHue;
            }
        }
    }
    return {left, right};
}

Vec3 bisectToLimit(double y, double targetHue)
{
    const auto& planes = tables().criticalPlanes;
    // The segment ends are real polygon vertices. Each axis then shrinks the segment between
    // critical planes, so the answer lands where rounding to 8 bits is decided.
    auto [left, right] = bisectToSegment(y, targetHue);
    double leftHue = hueOf(left);
    for (std::size_t axis = 0; axis < 3; ++axis) {
        // An axis that is constant along the segment crosses no plane and would make setCoordinate
        // divide by zero.
        if (left[axis] == right[axis]) {
            continue;
        }
        int lPlane = 0;
        int rPlane = 0;
        // The plane indices bracket the ends from outside. A coordinate at code 10.3 gives
        // floor(9.8) = 9 as a low end and ceil(9.8) = 10 as a high end, the planes at codes 9.5
        // and 10.5.
        if (left[axis] < right[axis]) {
            lPlane = static_cast<int>(std::floor(trueDelinearized(left[axis]) - 0.5));
            rPlane = static_cast<int>(std::ceil(trueDelinearized(right[axis]) - 0.5));
        } else {
            lPlane = static_cast<int>(std::ceil(trueDelinearized(left[axis]) - 0.5));
            rPlane = static_cast<int>(std::floor(trueDelinearized(right[axis]) - 0.5));
        }
        // Eight halvings cover all 255 planes.
        for (int i = 0; i < 8; ++i) {
            // Adjacent indices leave no critical plane strictly between the ends.
            if (std::abs(rPlane - lPlane) <= 1) {
                break;
            }
            const int mPlane = static_cast<int>(std::floor((lPlane + rPlane) / 2.0));
            const Vec3 mid = setCoordinate(left, planes.at(static_cast<std::size_t>(mPlane)),
                right, axis);
            const double midHue = hueOf(mid);
            // leftHue is refreshed only when left moves. The right hue is never needed, because
            // the test only asks whether the target comes before mid.
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rPlane = mPlane;
            } else {
                left = mid;
                leftHue = midHue;
                lPlane = mPlane;
            }
        }
    }
    // The midpoint of the final left and right points, as linear RGB on the 0..100 scale.
    return {(left[0] + right[0]) / 2.0, (left[1] + right[1]) / 2.0, (left[2] + right[2]) / 2.0};
}

// Newton's method on CAM16 J for the exact colour; 0 (transparent black, never a valid result)
// when it leaves the RGB cube, which means the chroma is out of gamut.
Argb findResultByJ(double hueRadians, double chroma, double y)
{
    const ViewingConditions& vc = ViewingConditions::standard();
    // A starting J taken from the target luminance, which the loop then corrects.
    double j = std::sqrt(y) * 11.0;
    // These terms depend only on hue and viewing conditions, so they are computed once, outside
    // the loop.
    const double tInnerCoeff = 1.0 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double hSin = std::sin(hueRadians);
    const double hCos = std::cos(hueRadians);
    const Mat3& toLinrgb = tables().linrgbFromScaledDiscount;
    for (int round = 0; round < 5; ++round) {
        const double jNormalized = j / 100.0;
        // Keeps zero chroma or zero J from dividing by √0; alpha 0 then gives t = 0 and a colour
        // with no chroma.
        const double alpha = chroma == 0.0 || j == 0.0 ? 0.0 : chroma / std::sqrt(jNormalized);
        const double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
        const double ac = vc.aw * std::pow(jNormalized, 1.0 / vc.c / vc.z);
        const double p2 = ac / vc.nbb;
        const double gamma =
            23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
        const double a = gamma * hCos;
        const double b = gamma * hSin;
        const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
        const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
        const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
        const Vec3 linrgb = multiply({inverseChromaticAdaptation(rA),
                                         inverseChromaticAdaptation(gA),
                                         inverseChromaticAdaptation(bA)},
            toLinrgb);
        // A negative channel puts the colour outside the cube at this J. Since chroma is held
        // fixed, the request counts as out of gamut and the caller falls back to bisection.
        if (linrgb[0] < 0.0 || linrgb[1] < 0.0 || linrgb[2] < 0.0) {
            return 0;
        }
        const double fnj =
            kYFromLinrgb[0] * linrgb[0] + kYFromLinrgb[1] * linrgb[1] + kYFromLinrgb[2] * linrgb[2];
        if (fnj <= 0.0) {
            return 0;
        }
        // Accepts once Y is within 0.002 of the target, or on the fifth round. Only then is the
        // upper bound checked, with 0.01 of slack so that round-off near 100 is not rejected.
        if (round == 4 || std::abs(fnj - y) < 0.002) {
            if (linrgb[0] > 100.01 || linrgb[1] > 100.01 || linrgb[2] > 100.01) {
                return 0;
            }
            return color_utils::argbFromLinrgb(linrgb);
        }
        // Y grows roughly with J², so 2·f(J)/J stands in for the derivative.
        j = j - (fnj - y) * j / (2.0 * fnj);
    }
    return 0;
}

}  // namespace

Argb HctSolver::solveToArgb(double hueDegrees, double chroma, double lstar)
{
    // Near-zero chroma, or a tone at either end, goes straight to argbFromLstar and ignores the
    // hue. This also keeps findResultByJ's chroma above 0.0001 and its Y away from the ends.
    if (chroma < 0.0001 || lstar < 0.0001 || lstar > 99.9999) {
        return color_utils::argbFromLstar(lstar);
    }
    const double hueRadians = color_utils::sanitizeDegrees(hueDegrees) / 180.0 * kPi;
    const double y = color_utils::yFromLstar(lstar);
    if (const Argb exact = findResultByJ(hueRadians, chroma, y); exact != 0) {
        return exact;
    }
    // Reached only on the 0 signal: the boundary search keeps hue and tone and gives up chroma.
    return color_utils::argbFromLinrgb(bisectToLimit(y, hueRadians));
}

}  // namespace wayfern::theme
