// The synthetic photogrammetric test bed (see TestBed.h). Its geometry is
// written out here from first principles: rotations as products of the
// three elementary rotations, the photo affine inverted by Cramer's rule,
// rays met with the terrain by Newton's method.
#include "TestBed.h"

#include "erdasimg/ErdasImage.h"
#include "platform/AtomicReplace.h"
#include "platform/CLocale.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>

namespace qvtest {
namespace {

constexpr double kPi = 3.141592653589793;

double Rad(double deg)
{
    return deg / 180.0 * kPi;
}

// c = a b for row-major 3 x 3 matrices.
void Mul33(const double a[9], const double b[9], double c[9])
{
    // Entry (i, j) is row i of a times column j of b; c must be a separate array, since it is
    // written while a and b are still read.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            c[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
}

// A 64-bit mixer: a constant is added, then two rounds of xor with a right shift and
// multiplication by an odd constant. Each step can be undone, so distinct inputs give distinct
// outputs, while nearby inputs give unrelated ones.
std::uint64_t SplitMix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Folds a lattice index pair and a stream number into one mixed value. Each part is multiplied by
// its own odd constant before the xor, so the same (i, j) under streams 101 and 102 gives
// unrelated draws; negative indices wrap to large unsigned values and stay distinct.
std::uint64_t Key(std::int64_t i, std::int64_t j, std::uint64_t k)
{
    return SplitMix(static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(j) * 0xC2B2AE3D27D4EB4Full
                    ^ k * 0xD6E8FEB86659FD93ull);
}

// Uniform in [0, 1).
double Unit(std::uint64_t h)
{
    // Keeps the top 53 bits, which a double holds exactly, and scales them below 1.
    return static_cast<double>(h >> 11) * (1.0 / 9007199254740992.0);
}

// Standard normal value of a key (Box-Muller).
double Gauss(std::uint64_t h)
{
    // u1 is taken from 1 so it is never 0 and the log stays finite; u2 comes from a differently
    // perturbed key, so the two uniforms of one key are unrelated. One key always gives one value,
    // which keeps the noise reproducible.
    const double u1 = 1.0 - Unit(SplitMix(h));           // (0, 1]
    const double u2 = Unit(SplitMix(h ^ 0x5851F42D4C957F2Dull));
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
}

// Runs body(first, last) over [0, n) rows, in several threads when the work is large.
void ForRows(int nRows, std::int64_t nPixels, const std::function<void(int, int)>& body)
{
    // Threads are used only from 4,000,000 pixels on, at most 8 and at most the reported core
    // count, and only when each thread gets at least two rows. Rows split at k * nRows / nThreads:
    // 100 rows over 8 threads give 0-12, 12-25, 25-37 and so on, disjoint and covering all. body
    // runs concurrently and must write only its own rows.
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    const int nThreads = nPixels >= 4000000 ? static_cast<int>(std::min(hw, 8u)) : 1;
    if (nThreads <= 1 || nRows < 2 * nThreads) {
        body(0, nRows);
        return;
    }
    std::vector<std::thread> threads;
    for (int k = 0; k < nThreads; ++k) {
        const int r0 = static_cast<int>(static_cast<std::int64_t>(nRows) * k / nThreads);
        const int r1 = static_cast<int>(static_cast<std::int64_t>(nRows) * (k + 1) / nThreads);
        threads.emplace_back(body, r0, r1);
    }
    for (auto& t : threads)
        t.join();
}

// Height and gradient at once.
void Terrain(const CSceneOptions& o, double X, double Y, double* h, double* gx, double* gy)
{
    // kx and ky are the wave numbers. The height is A sin(kx X) cos(ky Y) on a plane tilted about
    // the scene centre, and gx, gy are its exact partial derivatives, which the Newton step of
    // MeetTerrain needs.
    const double kx = 2.0 * kPi / o.m_dWaveX, ky = 2.0 * kPi / o.m_dWaveY;
    const double sx = std::sin(2.0 * kPi * X / o.m_dWaveX), cx = std::cos(2.0 * kPi * X / o.m_dWaveX);
    const double sy = std::sin(2.0 * kPi * Y / o.m_dWaveY), cy = std::cos(2.0 * kPi * Y / o.m_dWaveY);
    *h = o.m_dBaseHeight + o.m_dAmplitude * sx * cy + o.m_dTiltX * (X - o.m_dCentreX) + o.m_dTiltY * (Y - o.m_dCentreY);
    *gx = o.m_dAmplitude * kx * cx * cy + o.m_dTiltX;
    *gy = -o.m_dAmplitude * ky * sx * sy + o.m_dTiltY;
}

// The ray C + t d met with the terrain by Newton's method from t; false
// without convergence. The ray is steeper than any terrain slope, so the
// height difference g along it is monotone and the root unique. Along the
// ray's length s, |g''| <= H (the bound of the terrain's curvature) and
// g' >= q (the ray's steepness less the largest slope), so after a step of
// length e the error left is below H / (2 q) e^2: steps are taken until that
// bound is under a nanometre.
bool MeetTerrain(const CTestScene& scene, const CVec3& C, const CVec3& d, double* t)
{
    const CSceneOptions& o = scene.Options();
    const double len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // q is |d.z| / len less MaxSlope times the horizontal part over len; at zero or below, or NaN,
    // some terrain could run as steep as the ray and the root would no longer be unique.
    const double q = (std::fabs(d.z) - scene.MaxSlope() * std::sqrt(d.x * d.x + d.y * d.y)) / len;
    if (!(q > 0.0))
        return false;
    const double H = scene.MaxCurvature();
    // From H / (2 q) e^2 < 1e-9 the step length e must be under sqrt(2 q 1e-9 / H), capped at
    // 1e-4: with q = 0.5 and H = 0.01 the bound is about 3.2e-4, so 1e-4 is used. A flat scene (H
    // = 0) uses the cap alone.
    const double tol = H > 0.0 ? std::min(1e-4, std::sqrt(1e-9 * 2.0 * q / H)) : 1e-4;
    double tt = *t;
    for (int it = 0; it < 50; ++it) {
        const double X = C.x + tt * d.x, Y = C.y + tt * d.y;
        double h, gx, gy;
        Terrain(o, X, Y, &h, &gx, &gy);
        // g is the ray's height above the terrain at parameter tt and dg its derivative in t;
        // Newton moves tt by g / dg.
        const double g = C.z + tt * d.z - h;
        const double dg = d.z - gx * d.x - gy * d.y;
        if (dg == 0.0)
            return false;
        const double step = g / dg;
        tt -= step;
        // The step is measured along the ray, not in t, because d is not a unit vector.
        if (std::fabs(step) * len < tol) {
            *t = tt;
            return std::isfinite(tt);
        }
    }
    // Fifty steps without reaching the tolerance count as no convergence, and *t is left as it
    // was.
    return false;
}

// Starts for MeetTerrain along a row of pixels: the parabola through the
// last three solutions, which leaves Newton a step of a fraction of a
// millimetre.
class CWarmStart {
public:
    // Extrapolates from earlier solutions: none gives the cold start, one repeats it, two extend
    // the line, three fit a parabola. With past solutions 10, 12, 15 (oldest first) the
    // differences 2 and 3 continue to 4, and 3*15 - 3*12 + 10 = 19.
    double Next(double dCold) const
    {
        switch (m_n) {
        case 0: return dCold;
        case 1: return m_t[0];
        case 2: return 2.0 * m_t[0] - m_t[1];
        default: return 3.0 * m_t[0] - 3.0 * m_t[1] + m_t[2];
        }
    }
    // Shifts the history so m_t[0] is the newest solution; m_n counts every addition, and from
    // three on Next uses the parabola.
    void Add(double t)
    {
        m_t[2] = m_t[1];
        m_t[1] = m_t[0];
        m_t[0] = t;
        ++m_n;
    }

private:
    double m_t[3] = {0.0, 0.0, 0.0};
    int m_n = 0;
};

// A start for MeetTerrain: the ray at the base height.
double StartT(const CTestScene& scene, const CVec3& C, const CVec3& d)
{
    // The ray meets the horizontal plane at the base height at this t; the division needs d.z
    // nonzero.
    return (scene.Options().m_dBaseHeight - C.z) / d.z;
}

CVec3 At(const CVec3& C, const CVec3& d, double t)
{
    return {C.x + t * d.x, C.y + t * d.y, C.z + t * d.z};
}

// A photo's rays with its rotation worked out once.
class CRayCaster {
public:
    // Copies the camera and centre and works out the rotation once, so per-pixel Direction and
    // Project calls do no trigonometry.
    explicit CRayCaster(const CTestPhoto& photo)
        : m_cam(photo.m_cam), m_C(photo.m_C)
    {
        photo.Rotation(m_R);
    }
    CVec3 Direction(double col, double row) const
    {
        // Pixel to photo coordinates by the camera affine, less the principal point, with z =
        // -focal, then turned into the ground frame by the transpose of R (its columns). The
        // result is not normalised; MeetTerrain allows for its length.
        const double x = m_cam.a[0] * col + m_cam.a[1] * row + m_cam.a[2] - m_cam.m_dX0;
        const double y = m_cam.b[0] * col + m_cam.b[1] * row + m_cam.b[2] - m_cam.m_dY0;
        const double z = -m_cam.m_dFocal;
        return {m_R[0] * x + m_R[3] * y + m_R[6] * z, m_R[1] * x + m_R[4] * y + m_R[7] * z,
                m_R[2] * x + m_R[5] * y + m_R[8] * z};
    }
    const CVec3& Centre() const { return m_C; }
    // Frame pixel of a ground point, as CTestPhoto::GroundToPixel.
    bool Project(const CVec3& P, double* pCol, double* pRow) const
    {
        // The ground offset turned into camera axes by R. The camera looks along -z, so only u2 <
        // 0 lies in front. x = x0 - f u0 / u2 inverts Direction: a ray (x - x0, y - y0, -f) turned
        // back by R gives u0 / u2 = (x - x0) / -f.
        const double d[3] = {P.x - m_C.x, P.y - m_C.y, P.z - m_C.z};
        const double u0 = m_R[0] * d[0] + m_R[1] * d[1] + m_R[2] * d[2];
        const double u1 = m_R[3] * d[0] + m_R[4] * d[1] + m_R[5] * d[2];
        const double u2 = m_R[6] * d[0] + m_R[7] * d[1] + m_R[8] * d[2];
        if (!(u2 < 0.0))
            return false;
        m_cam.PhotoToPixel(m_cam.m_dX0 - m_cam.m_dFocal * u0 / u2, m_cam.m_dY0 - m_cam.m_dFocal * u1 / u2, pCol, pRow);
        return true;
    }

private:
    CTestCamera m_cam;
    CVec3 m_C;
    double m_R[9];
};

std::string Join(const std::string& folder, const std::string& name)
{
    // No separator is added to an empty folder or one ending in '/': Join("out", "a.lan") is
    // "out/a.lan", Join("", "a.lan") is "a.lan".
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

} // namespace

double Round6(double v)
{
    // Rounds to six decimals, the precision the %.6f text files print, so the printed value is the
    // value the test bed used. A result of -0.0 (from -1e-8, say) compares equal to 0.0 and comes
    // back as +0.0, so no "-0.000000" is printed.
    const double r = std::round(v * 1e6) / 1e6;
    return r == 0.0 ? 0.0 : r;
}

// ---------------------------------------------------------------- scene

CTestScene::CTestScene(const CSceneOptions& o)
    : m_o(o)
{
    // The wave's gradient is at most |A| sqrt(kx^2 + ky^2), as every term carries a sine or cosine
    // factor of at most 1, and the tilt adds its own length. |A| (kx^2 + ky^2) likewise bounds the
    // wave's second derivatives. MeetTerrain, Visible and the block's ray check rely on both being
    // upper bounds.
    const double kx = 2.0 * kPi / m_o.m_dWaveX, ky = 2.0 * kPi / m_o.m_dWaveY;
    m_dMaxSlope = std::fabs(m_o.m_dAmplitude) * std::sqrt(kx * kx + ky * ky)
                  + std::sqrt(m_o.m_dTiltX * m_o.m_dTiltX + m_o.m_dTiltY * m_o.m_dTiltY);
    m_dMaxCurvature = std::fabs(m_o.m_dAmplitude) * (kx * kx + ky * ky);
    // A bounding box per polygon lets PolygonAt skip the crossing test for far points; an empty
    // ring leaves the box inverted, so no point passes it.
    for (const CGroundPolygon& g : m_o.m_vPolygons) {
        DRect box(1e300, 1e300, -1e300, -1e300);
        for (const auto& [X, Y] : g.m_vRing) {
            box.m_dX0 = std::min(box.m_dX0, X);
            box.m_dY0 = std::min(box.m_dY0, Y);
            box.m_dX1 = std::max(box.m_dX1, X);
            box.m_dY1 = std::max(box.m_dY1, Y);
        }
        m_vPolygonBoxes.push_back(box);
    }
}

int CTestScene::PolygonAt(double X, double Y) const
{
    // Polygons are tried in list order and the first one containing the point wins; the result is
    // its index plus one, 0 when none does.
    for (std::size_t k = 0; k < m_vPolygonBoxes.size(); ++k) {
        const DRect& b = m_vPolygonBoxes[k];
        if (X >= b.m_dX0 && X <= b.m_dX1 && Y >= b.m_dY0 && Y <= b.m_dY1 && m_o.m_vPolygons[k].Contains(X, Y))
            return static_cast<int>(k) + 1;
    }
    return 0;
}

bool CGroundPolygon::Contains(double X, double Y) const
{
    bool bIn = false;
    const std::size_t n = m_vRing.size();
    // Even-odd rule: a horizontal ray is cast to the right and each edge it crosses flips bIn; j
    // starts at the last vertex so the closing edge counts. The straddle test comes first, so a
    // horizontal edge never reaches the division. An empty ring gives false.
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const auto [xi, yi] = m_vRing[i];
        const auto [xj, yj] = m_vRing[j];
        if ((yi > Y) != (yj > Y) && X < (xj - xi) * (Y - yi) / (yj - yi) + xi)
            bIn = !bIn;
    }
    return bIn;
}

double CGroundPolygon::BoundaryDistance(double X, double Y) const
{
    // The least distance to any edge, the closing one included: the point is projected onto each
    // edge and clamped to its ends. A zero-length edge gives the distance to its vertex; an empty
    // ring gives 1e300.
    double best = 1e300;
    const std::size_t n = m_vRing.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto [ax, ay] = m_vRing[i];
        const auto [bx, by] = m_vRing[(i + 1) % n];
        const double ex = bx - ax, ey = by - ay, len2 = ex * ex + ey * ey;
        double t = len2 > 0.0 ? ((X - ax) * ex + (Y - ay) * ey) / len2 : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, std::hypot(X - (ax + t * ex), Y - (ay + t * ey)));
    }
    return best;
}

double CTestScene::Height(double X, double Y) const
{
    double h, gx, gy;
    Terrain(m_o, X, Y, &h, &gx, &gy);
    return h;
}

void CTestScene::Gradient(double X, double Y, double* pdZdX, double* pdZdY) const
{
    double h;
    Terrain(m_o, X, Y, &h, pdZdX, pdZdY);
}

double CTestScene::Noise(double X, double Y) const
{
    struct Octave {
        double cell;
        double amplitude;
    };
    // Three octaves of value noise around 125, with cells c, 2c and 16c and amplitudes 35, 30 and
    // 20. Each octave stays within [-amp, amp), so the sum stays between 40 and 210 and never
    // needs clamping to a byte.
    const double c = m_o.m_dTextureCell;
    const Octave octaves[] = {{c, 35.0}, {2.0 * c, 30.0}, {16.0 * c, 20.0}};
    double v = 125.0;
    std::uint64_t k = 1;
    for (const Octave& oc : octaves) {
        const double u = X / oc.cell, w = Y / oc.cell;
        const double fu = std::floor(u), fw = std::floor(w);
        const auto i = static_cast<std::int64_t>(fu);
        const auto j = static_cast<std::int64_t>(fw);
        double s = u - fu, t = w - fw;
        // Smoothstep weights s^2 (3 - 2 s) have zero slope at the cell edges, so no creases show
        // along the lattice.
        s = s * s * (3.0 - 2.0 * s);
        t = t * t * (3.0 - 2.0 * t);
        // Lattice values come from Key with stream k = 1, 2, 3, one per octave, so the octaves are
        // unrelated while each cell corner keeps one fixed value.
        auto L = [&](std::int64_t a, std::int64_t b) { return 2.0 * Unit(Key(a, b, k)) - 1.0; };
        const double top = L(i, j) * (1.0 - s) + L(i + 1, j) * s;
        const double bottom = L(i, j + 1) * (1.0 - s) + L(i + 1, j + 1) * s;
        v += oc.amplitude * (top * (1.0 - t) + bottom * t);
        ++k;
    }
    return v;
}

void CTestScene::NearestTargetXY(double X, double Y, double* pX, double* pY) const
{
    // Targets sit on a grid of m_dTargetSpacing about the scene centre; the node nearest (X, Y) is
    // found by rounding, and its target is moved by up to J in x and y using streams 101 and 102
    // of that node's key.
    const auto i = static_cast<std::int64_t>(std::floor((X - m_o.m_dCentreX) / m_o.m_dTargetSpacing + 0.5));
    const auto j = static_cast<std::int64_t>(std::floor((Y - m_o.m_dCentreY) / m_o.m_dTargetSpacing + 0.5));
    const double J = m_o.m_dTargetJitter;
    *pX = m_o.m_dCentreX + static_cast<double>(i) * m_o.m_dTargetSpacing + J * (2.0 * Unit(Key(i, j, 101)) - 1.0);
    *pY = m_o.m_dCentreY + static_cast<double>(j) * m_o.m_dTargetSpacing + J * (2.0 * Unit(Key(i, j, 102)) - 1.0);
}

CTarget CTestScene::TargetAt(int i, int j) const
{
    CTarget t;
    t.m_nI = i;
    t.m_nJ = j;
    // Passing the node's own position makes NearestTargetXY round back to (i, j); the height comes
    // from the terrain, so the target lies on it.
    NearestTargetXY(m_o.m_dCentreX + i * m_o.m_dTargetSpacing, m_o.m_dCentreY + j * m_o.m_dTargetSpacing, &t.m_P.x,
                    &t.m_P.y);
    t.m_P.z = Height(t.m_P.x, t.m_P.y);
    return t;
}

bool CTestScene::NearTarget(double X, double Y, double dMargin) const
{
    double tx, ty;
    NearestTargetXY(X, Y, &tx, &ty);
    // A square test: within half the plate plus the margin of the target's centre, in x and in y
    // alike.
    const double half = m_o.m_dTargetPlate / 2.0 + dMargin;
    return std::fabs(X - tx) <= half && std::fabs(Y - ty) <= half;
}

double CTestScene::Grey(double X, double Y) const
{
    double tx, ty;
    NearestTargetXY(X, Y, &tx, &ty);
    const double dx = std::fabs(X - tx), dy = std::fabs(Y - ty);
    // Inside a plate a cross of bar width m_dTargetBar and arm length m_dTargetArm, in both
    // directions, gets the cross grey, the rest plate grey. Plates thus cover polygons and
    // texture; outside them the texture gets the grey offset of the first polygon containing the
    // point.
    if (dx <= m_o.m_dTargetPlate / 2.0 && dy <= m_o.m_dTargetPlate / 2.0) {
        const double bar = m_o.m_dTargetBar / 2.0, arm = m_o.m_dTargetArm / 2.0;
        if ((dx <= bar && dy <= arm) || (dy <= bar && dx <= arm))
            return m_o.m_dCrossGrey;
        return m_o.m_dPlateGrey;
    }
    const int k = PolygonAt(X, Y);
    return Noise(X, Y) + (k > 0 ? m_o.m_vPolygons[std::size_t(k - 1)].m_dGreyOffset : 0.0);
}

std::vector<CTarget> CTestScene::Targets(const DRect& box) const
{
    const double S = m_o.m_dTargetSpacing;
    // The index range is widened by one node on each side: a node outside it lies more than a
    // spacing beyond the box, so only a jitter of a spacing or more could bring its target in.
    // Targets are then kept only inside the box and numbered 0, 1, 2 ... row by row, so an id
    // depends on the box passed.
    const int i0 = static_cast<int>(std::floor((box.m_dX0 - m_o.m_dCentreX) / S)) - 1;
    const int i1 = static_cast<int>(std::ceil((box.m_dX1 - m_o.m_dCentreX) / S)) + 1;
    const int j0 = static_cast<int>(std::floor((box.m_dY0 - m_o.m_dCentreY) / S)) - 1;
    const int j1 = static_cast<int>(std::ceil((box.m_dY1 - m_o.m_dCentreY) / S)) + 1;
    std::vector<CTarget> out;
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) {
            CTarget t = TargetAt(i, j);
            if (t.m_P.x < box.m_dX0 || t.m_P.x > box.m_dX1 || t.m_P.y < box.m_dY0 || t.m_P.y > box.m_dY1)
                continue;
            t.m_nId = static_cast<int>(out.size());
            out.push_back(t);
        }
    return out;
}

bool CTestScene::Visible(const CVec3& P, const CVec3& C) const
{
    const double dx = C.x - P.x, dy = C.y - P.y, dz = C.z - P.z;
    const double D = std::sqrt(dx * dx + dy * dy);
    // A point straight below C is seen when C lies above it.
    if (D == 0.0)
        return dz > 0.0;
    // The terrain cannot rise faster than its largest slope.
    if (dz / D > MaxSlope())
        return true;
    // The segment is sampled at steps of at most 0.5 of its horizontal length, from just past P up
    // to C itself: D = 2.1 gives 5 samples. The point is hidden if the terrain rises above the
    // line at any sample.
    const int steps = static_cast<int>(std::ceil(D / 0.5));
    for (int k = 1; k <= steps; ++k) {
        const double s = static_cast<double>(k) / steps;
        if (Height(P.x + s * dx, P.y + s * dy) > P.z + s * dz)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- camera

CTestCamera CTestCamera::Aerial(int n)
{
    CTestCamera cam;
    // A fixed aerial camera: focal 153, a small principal point offset, a frame 230 wide of n x n
    // pixels. s is the pixel size in photo units, c the frame centre in pixels: n = 1000 gives s =
    // 0.23 and c = 499.5. Coefficients are rounded to six decimals so the orientation text carries
    // them exactly.
    cam.m_dFocal = 153.0;
    cam.m_dX0 = 0.010;
    cam.m_dY0 = -0.020;
    cam.m_nFrameCols = cam.m_nFrameRows = n;
    cam.m_dFrameWidth = 230.0;
    // x = s (cos t u + (g - sin t) v), y = s (sin t u + cos t v) with
    // u = col - centre, v = centre - row: a small rotation t and shear g.
    const double s = 230.0 / n;
    const double t = 0.0015, g = 0.0008;
    const double c = (n - 1) / 2.0;
    cam.a[0] = Round6(s * std::cos(t));
    cam.a[1] = Round6(-s * (g - std::sin(t)));
    // Expanding x = s (cos t (col - c) + (g - sin t)(c - row)) gives the column, row and constant
    // terms a[0], a[1], a[2]; y expands the same way into b.
    cam.a[2] = Round6(s * (std::cos(t) * -c + (g - std::sin(t)) * c));
    cam.b[0] = Round6(s * std::sin(t));
    cam.b[1] = Round6(-s * std::cos(t));
    cam.b[2] = Round6(s * (std::sin(t) * -c + std::cos(t) * c));
    return cam;
}

CTestCamera CTestCamera::Normal(double dFocal, double dPixel, int nCols, int nRows)
{
    // An ideal camera: square pixels of size s, no rotation or shear, the principal point at the
    // frame centre, rows running down while y runs up (b[1] = -s). With nCols = 1000 and s = 0.1,
    // a[2] = -49.95, so column 0 lies at x = -49.95 and column 999 at +49.95.
    CTestCamera cam;
    const double s = Round6(dPixel);
    cam.m_dFocal = Round6(dFocal);
    cam.m_dX0 = cam.m_dY0 = 0.0;
    cam.m_nFrameCols = nCols;
    cam.m_nFrameRows = nRows;
    cam.m_dFrameWidth = Round6(s * nCols);
    cam.a[0] = s;
    cam.a[1] = 0.0;
    cam.a[2] = Round6(-s * (nCols - 1) / 2.0);
    cam.b[0] = 0.0;
    cam.b[1] = -s;
    cam.b[2] = Round6(s * (nRows - 1) / 2.0);
    return cam;
}

void CTestCamera::PixelToPhoto(double col, double row, double* pX, double* pY) const
{
    *pX = a[0] * col + a[1] * row + a[2];
    *pY = b[0] * col + b[1] * row + b[2];
}

void CTestCamera::PhotoToPixel(double x, double y, double* pCol, double* pRow) const
{
    // Inverts PixelToPhoto by Cramer's rule after taking off the constant terms, so a pixel sent
    // through both comes back to itself.
    const double det = a[0] * b[1] - a[1] * b[0];
    const double dx = x - a[2], dy = y - b[2];
    *pCol = (b[1] * dx - a[1] * dy) / det;
    *pRow = (a[0] * dy - b[0] * dx) / det;
}

double CTestCamera::PixelSize() const
{
    // The mean length of one column step and one row step in photo units; for a Normal camera it
    // is s itself.
    return 0.5 * (std::hypot(a[0], b[0]) + std::hypot(a[1], b[1]));
}

// ---------------------------------------------------------------- photo

void CTestPhoto::Rotation(double R[9]) const
{
    // R = R3 R2 R1 with the kappa, phi and omega rotations of the axes; R1 acts first, so R21 = R2
    // R1 is formed before R3. Rows of R are the camera axes in ground coordinates; Project uses R,
    // Direction its transpose.
    const double o = Rad(m_dOmegaDeg), p = Rad(m_dPhiDeg), k = Rad(m_dKappaDeg);
    // Elementary rotations of the axes about x, y and z.
    const double R1[9] = {1, 0, 0, 0, std::cos(o), std::sin(o), 0, -std::sin(o), std::cos(o)};
    const double R2[9] = {std::cos(p), 0, -std::sin(p), 0, 1, 0, std::sin(p), 0, std::cos(p)};
    const double R3[9] = {std::cos(k), std::sin(k), 0, -std::sin(k), std::cos(k), 0, 0, 0, 1};
    double R21[9];
    Mul33(R2, R1, R21);
    Mul33(R3, R21, R);
}

bool CTestPhoto::GroundToPixel(const CVec3& P, double* pCol, double* pRow) const
{
    // Builds a CRayCaster, and so a rotation, on each call; loops over many pixels keep their own
    // CRayCaster instead.
    return CRayCaster(*this).Project(P, pCol, pRow);
}

CVec3 CTestPhoto::RayDirection(double col, double row) const
{
    return CRayCaster(*this).Direction(col, row);
}

bool CTestPhoto::PixelToGroundAtZ(double col, double row, double Z, double* pX, double* pY) const
{
    const CVec3 d = RayDirection(col, row);
    // A horizontal ray never meets the plane and is refused.
    if (d.z == 0.0)
        return false;
    const double t = (Z - m_C.z) / d.z;
    *pX = m_C.x + t * d.x;
    *pY = m_C.y + t * d.y;
    return true;
}

bool CTestPhoto::PixelToTerrain(const CTestScene& scene, double col, double row, CVec3* pP) const
{
    const CVec3 d = RayDirection(col, row);
    // Only rays pointing down can meet the terrain below the camera; the search starts where the
    // ray crosses the base height.
    if (!(d.z < 0.0))
        return false;
    double t = StartT(scene, m_C, d);
    if (!MeetTerrain(scene, m_C, d, &t))
        return false;
    *pP = At(m_C, d, t);
    return true;
}

bool CTestPhoto::InRaster(double col, double row, double dMargin) const
{
    // Pixel centres sit at integer raster coordinates, so the raster spans [-0.5, n - 0.5) each
    // way, shrunk by the margin. With m_nXStart 10 and m_nCols 100, frame columns from 9.5 up to
    // but not including 109.5 pass at margin 0.
    const double c = col - m_nXStart, r = row - m_nYStart;
    return c >= -0.5 + dMargin && c < m_nCols - 0.5 - dMargin && r >= -0.5 + dMargin && r < m_nRows - 0.5 - dMargin;
}

std::string CTestPhoto::OrientationText(const std::string& strImagePath, const std::string& strLabel) const
{
    const CTestCamera& c = m_cam;
    // Line order: header, focal, centre, omega phi kappa, frame width with two zeros, the a row,
    // the b row, principal point, then the ground pixel twice; six decimals match Round6.
    std::string s = "ORIENTATION " + strImagePath + " " + strLabel + "\n";
    s += qv::FormatC("\t%.6f\n", c.m_dFocal);
    s += qv::FormatC("\t%.6f\t%.6f\t%.6f\n", m_C.x, m_C.y, m_C.z);
    s += qv::FormatC("\t%.6f\t%.6f\t%.6f\n", m_dOmegaDeg, m_dPhiDeg, m_dKappaDeg);
    s += qv::FormatC("\t%.6f\t%.6f\t%.6f\n", c.m_dFrameWidth, 0.0, 0.0);
    s += qv::FormatC("\t%.6f\t%.6f\t%.6f\n", c.a[0], c.a[1], c.a[2]);
    s += qv::FormatC("\t%.6f\t%.6f\t%.6f\n", c.b[0], c.b[1], c.b[2]);
    s += qv::FormatC("%.6f %.6f\n", c.m_dX0, c.m_dY0);
    s += qv::FormatC("%.6f %.6f\n", m_dGroundPixel, m_dGroundPixel);
    return s;
}

std::vector<CTargetObs> ObserveTargets(const std::vector<CTarget>& targets, const CTestPhoto& photo, double dMargin)
{
    std::vector<CTargetObs> out;
    for (const CTarget& t : targets) {
        CTargetObs o;
        // A target counts only when it lies in front of the camera and its pixel lies inside the
        // raster by the margin; its id, true position and raster coordinates are kept.
        if (!photo.GroundToPixel(t.m_P, &o.m_dCol, &o.m_dRow) || !photo.InRaster(o.m_dCol, o.m_dRow, dMargin))
            continue;
        o.m_nTarget = t.m_nId;
        o.m_P = t.m_P;
        photo.FrameToRaster(o.m_dCol, o.m_dRow, &o.m_dRasterCol, &o.m_dRasterRow);
        out.push_back(o);
    }
    return out;
}

// ---------------------------------------------------------------- rendering and files

std::vector<std::uint8_t> RenderPhoto(const CTestScene& scene, const CTestPhoto& photo, double dNoiseSigma,
                                      std::uint64_t nSeed, int nTargetRays)
{
    const int nCols = photo.m_nCols, nRows = photo.m_nRows;
    // One byte per raster pixel, row by row; raster pixel (rc, rr) is frame pixel (rc + m_nXStart,
    // rr + m_nYStart), sampled by the ray through that integer position.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(nCols) * static_cast<std::size_t>(nRows));
    // Pixels whose ground point lies this close to a target plate are
    // averaged over sub-pixel rays, so that target edges fall where they are.
    const double margin = 3.0 * (photo.m_dGroundPixel > 0.0 ? photo.m_dGroundPixel : 1.0);
    const int nSub = std::max(1, nTargetRays);
    const CRayCaster ray(photo);
    // Atomic because rows run in several threads; a failing thread leaves its remaining rows
    // unrendered, and the exception is thrown only after ForRows has joined every thread.
    std::atomic<bool> bFailed{false};
    ForRows(nRows, static_cast<std::int64_t>(nCols) * nRows, [&](int r0, int r1) {
        for (int rr = r0; rr < r1; ++rr) {
            const double row = rr + photo.m_nYStart;
            // The extrapolation restarts with each row, since a row's last solution says little
            // about the next row's first pixel and rows may run in different threads.
            CWarmStart start;
            double t = 0.0;
            for (int rc = 0; rc < nCols; ++rc) {
                const double col = rc + photo.m_nXStart;
                const CVec3 d = ray.Direction(col, row);
                // Only the first pixel of a row starts from the base height plane; later ones
                // start from the extrapolated solution.
                t = start.Next(StartT(scene, photo.m_C, d));
                if (!MeetTerrain(scene, photo.m_C, d, &t)) {
                    bFailed = true;
                    return;
                }
                start.Add(t);
                const CVec3 P = At(photo.m_C, d, t);
                double v;
                if (scene.NearTarget(P.x, P.y, margin)) {
                    v = 0.0;
                    for (int i = 0; i < nSub; ++i)
                        for (int j = 0; j < nSub; ++j) {
                            // nSub x nSub rays at offsets (j + 0.5) / nSub - 0.5: nSub = 2 gives
                            // -0.25 and +0.25 in column and row, nSub = 1 the centre ray again.
                            // Each starts Newton from the centre pixel's solution.
                            const CVec3 ds = ray.Direction(col + (j + 0.5) / nSub - 0.5, row + (i + 0.5) / nSub - 0.5);
                            double ts = t;
                            if (!MeetTerrain(scene, photo.m_C, ds, &ts)) {
                                bFailed = true;
                                return;
                            }
                            const CVec3 Q = At(photo.m_C, ds, ts);
                            v += scene.Grey(Q.x, Q.y);
                        }
                    v /= nSub * nSub;
                } else {
                    v = scene.Grey(P.x, P.y);
                }
                // The noise depends only on the frame pixel and the seed, so the picture is the
                // same whatever the thread split.
                if (dNoiseSigma > 0.0)
                    v += dNoiseSigma * Gauss(Key(static_cast<std::int64_t>(col), static_cast<std::int64_t>(row), nSeed));
                // Rounded half up, then clamped to 0 .. 255 before the byte cast.
                v = std::floor(v + 0.5);
                out[static_cast<std::size_t>(rr) * static_cast<std::size_t>(nCols) + static_cast<std::size_t>(rc)] =
                    static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
            }
        }
    });
    if (bFailed)
        throw std::runtime_error("test bed: a ray of " + photo.m_strName + " does not meet the terrain");
    return out;
}

// ---------------------------------------------------------------- region files

std::vector<std::uint8_t> RegionLabels(const CTestScene& scene, const CTestPhoto& photo)
{
    const int nCols = photo.m_nCols, nRows = photo.m_nRows;
    // Each pixel holds the polygon number under the ground point seen at rc + 0.5, rr + 0.5 after
    // the start offset, 0 where none lies there and at most 255.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(nCols) * static_cast<std::size_t>(nRows), 0);
    const CRayCaster ray(photo);
    std::atomic<bool> bFailed{false};
    ForRows(nRows, static_cast<std::int64_t>(nCols) * nRows, [&](int r0, int r1) {
        for (int rr = r0; rr < r1; ++rr) {
            CWarmStart start;
            for (int rc = 0; rc < nCols; ++rc) {
                const CVec3 d = ray.Direction(rc + 0.5 + photo.m_nXStart, rr + 0.5 + photo.m_nYStart);
                double t = start.Next(StartT(scene, photo.m_C, d));
                if (!MeetTerrain(scene, photo.m_C, d, &t)) {
                    bFailed = true;
                    return;
                }
                start.Add(t);
                const CVec3 P = At(photo.m_C, d, t);
                out[static_cast<std::size_t>(rr) * static_cast<std::size_t>(nCols) + static_cast<std::size_t>(rc)] =
                    static_cast<std::uint8_t>(std::min(scene.PolygonAt(P.x, P.y), 255));
            }
        }
    });
    if (bFailed)
        throw std::runtime_error("test bed: a ray of " + photo.m_strName + " does not meet the terrain");
    return out;
}

CGroundPolygon GroundPolygonUnder(const CTestScene& scene, const CTestPhoto& photo,
                                  const std::vector<std::pair<double, double>>& ring, double dGreyOffset)
{
    // The ring is given in raster pixels; each vertex is moved to the frame by the start offset
    // and carried along its ray to the terrain, keeping X and Y. A vertex whose ray misses throws.
    CGroundPolygon g;
    g.m_dGreyOffset = dGreyOffset;
    for (const auto& [c, r] : ring) {
        CVec3 P;
        if (!photo.PixelToTerrain(scene, c + photo.m_nXStart, r + photo.m_nYStart, &P))
            throw std::runtime_error("test bed: a polygon vertex's ray does not meet the terrain");
        g.m_vRing.emplace_back(P.x, P.y);
    }
    return g;
}

namespace {

// Smooth noise of one region: the mean of 3 x 3 hashed values around (x, y),
// greys about 30 .. 225.
std::uint8_t RegionTexture(std::uint64_t seed, int id, int x, int y)
{
    // Nine hashed values around (x, y) keyed by seed and region id; neighbouring pixels share six
    // of them, which smooths the texture. It depends on absolute x, so the same id at a shifted x
    // reproduces it elsewhere.
    double s = 0.0;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
            s += Unit(Key(x + j, y + i, seed * 1000003u + static_cast<std::uint64_t>(id)));
    // The mean of nine uniforms spreads about 0.1 around 0.5: stretched.
    return static_cast<std::uint8_t>(std::clamp(std::floor(127.5 + (s / 9.0 - 0.5) * 500.0 + 0.5), 0.0, 255.0));
}

bool InShape(std::uint8_t shape, int x, int y, int x0, int y0, int w, int h)
{
    const int dx = x - x0, dy = y - y0;
    // Pixels outside the w x h box are never in the shape.
    if (dx < 0 || dy < 0 || dx >= w || dy >= h)
        return false;
    switch (shape) {
    case SHAPE_ELLIPSE: {
        // The pixel centre scaled to the half axes, so the ellipse fills its box.
        const double u = (dx + 0.5 - w / 2.0) / (w / 2.0), v = (dy + 0.5 - h / 2.0) / (h / 2.0);
        return u * u + v * v <= 1.0;
    }
    // With w = h = 5, w / 2 = 2, so columns 2 .. 4 of rows 0 .. 1 are removed; rows count down, so
    // that is the upper right.
    case SHAPE_LSHAPE:
        // The box less its upper right quarter.
        return !(dx >= w / 2 && dy < h / 2);
    default:
        return true;
    }
}

} // namespace

CRegionPair MakeRegionPair(const CRegionPairOptions& o)
{
    // Label 0 is the background with the background disparity; each new region appends its shape
    // and disparity, so a label indexes m_vShape and m_vDisparity alike.
    CRegionPair p;
    const int W = o.m_nCols, H = o.m_nRows;
    p.m_nCols = W;
    p.m_nRows = H;
    const std::size_t n = static_cast<std::size_t>(W) * static_cast<std::size_t>(H);
    p.m_vLabels.assign(n, 0);
    p.m_vDisparity.push_back(o.m_nBackgroundDisparity);
    p.m_vShape.push_back(SHAPE_BACKGROUND);
    std::uint64_t draw = 0;
    // Each draw takes the next counter value under the seed, so the picture depends only on the
    // seed and the order of draws; adding a draw anywhere shifts every later one.
    auto uniform = [&]() { return Unit(Key(static_cast<std::int64_t>(++draw), 7, o.m_nSeed)); };
    // An integer in [lo, hi], both ends included: lo = 2, hi = 5 scales the uniform by 4, floors
    // to 0 .. 3 and gives 2 .. 5.
    auto between = [&](int lo, int hi) { return lo + static_cast<int>(std::floor(uniform() * (hi - lo + 1))); };
    const int cell = std::max(o.m_nCell, 4);
    // Grid size rounded up: W = 100 and cell = 32 give 4 columns, the last partly outside the
    // picture.
    const int gc = (W + cell - 1) / cell, gr = (H + cell - 1) / cell;
    if (o.m_bTiled) {
        // A jittered Voronoi tiling: one seed per cell, each pixel to its nearest.
        std::vector<double> sx, sy;
        for (int i = 0; i < gr; ++i)
            for (int j = 0; j < gc; ++j) {
                // Each cell's seed falls in the middle 70% of the cell in x and y; its disparity
                // follows a smooth wave over the seed position about the background value,
                // rounded.
                sx.push_back((j + 0.15 + 0.7 * uniform()) * cell);
                sy.push_back((i + 0.15 + 0.7 * uniform()) * cell);
                const double d = o.m_nBackgroundDisparity
                                 + o.m_dWave * std::sin(2.0 * kPi * sx.back() / 400.0) * std::cos(2.0 * kPi * sy.back() / 300.0);
                p.m_vDisparity.push_back(static_cast<int>(std::lround(d)));
                p.m_vShape.push_back(SHAPE_CELL);
            }
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int ci = y / cell, cj = x / cell;
                double best = 1e300;
                int lab = 0;
                // Only the 3 x 3 block of cells around the pixel's own cell is searched; the
                // strict < lets the first of equally near seeds win, and a label is the seed's
                // index plus one.
                for (int di = -1; di <= 1; ++di)
                    for (int dj = -1; dj <= 1; ++dj) {
                        const int i = ci + di, j = cj + dj;
                        if (i < 0 || j < 0 || i >= gr || j >= gc)
                            continue;
                        const std::size_t k = static_cast<std::size_t>(i) * static_cast<std::size_t>(gc) + static_cast<std::size_t>(j);
                        const double ex = sx[k] - (x + 0.5), ey = sy[k] - (y + 0.5);
                        if (ex * ex + ey * ey < best) {
                            best = ex * ex + ey * ey;
                            lab = static_cast<int>(k) + 1;
                        }
                    }
                p.m_vLabels[static_cast<std::size_t>(y) * static_cast<std::size_t>(W) + static_cast<std::size_t>(x)] = lab;
            }
    } else {
        // One shape per grid cell, inside the cell with a gap of at least
        // (cell - size) / 2 on every side.
        int nShape = 0;
        for (int i = 0; i < gr; ++i)
            for (int j = 0; j < gc; ++j) {
                // Sizes are drawn for every cell, even when the shape is then skipped, so the
                // draws that follow do not depend on which shapes fit.
                const int w = between(o.m_nMinSize, o.m_nMaxSize), h = between(o.m_nMinSize, o.m_nMaxSize);
                // The shape is centred in its cell; one wider than the cell reaches into its
                // neighbours, where later shapes overwrite it. Shapes within a pixel of the
                // picture's edge are dropped.
                const int x0 = j * cell + (cell - w) / 2, y0 = i * cell + (cell - h) / 2;
                if (x0 < 1 || y0 < 1 || x0 + w >= W - 1 || y0 + h >= H - 1)
                    continue;
                // Kept shapes take SHAPE_RECTANGLE and the two codes after it in turn.
                const std::uint8_t shape = static_cast<std::uint8_t>(SHAPE_RECTANGLE + nShape % 3);
                ++nShape;
                const int lab = static_cast<int>(p.m_vShape.size());
                p.m_vShape.push_back(shape);
                p.m_vDisparity.push_back(between(o.m_nMinDisparity, o.m_nMaxDisparity));
                for (int y = y0; y < y0 + h; ++y)
                    for (int x = x0; x < x0 + w; ++x)
                        if (InShape(shape, x, y, x0, y0, w, h))
                            p.m_vLabels[static_cast<std::size_t>(y) * static_cast<std::size_t>(W) + static_cast<std::size_t>(x)] = lab;
            }
    }
    // Blobs: 3 x 3 inside a region (all nine pixels and their ring of
    // neighbours in it), with the region's disparity.
    const int nBase = static_cast<int>(p.m_vShape.size());
    // Labels below nBase are regions, so a blob never hosts another blob. At most 100 tries per
    // wanted blob: a picture without room ends with fewer blobs instead of looping on.
    for (int b = 0, tries = 0; b < o.m_nBlobs && tries < 100 * o.m_nBlobs; ++tries) {
        // x0 in [2, W - 6] keeps the 5 x 5 test square x0 - 1 .. x0 + 3 inside [1, W - 3]; y the
        // same.
        const int x0 = between(2, W - 6), y0 = between(2, H - 6);
        const int host = p.Label(x0 + 1, y0 + 1);
        if (host == 0 || host >= nBase)
            continue;
        bool ok = true;
        for (int y = y0 - 1; y <= y0 + 3 && ok; ++y)
            for (int x = x0 - 1; x <= x0 + 3 && ok; ++x)
                ok = p.Label(x, y) == host;
        if (!ok)
            continue;
        const int lab = static_cast<int>(p.m_vShape.size());
        p.m_vShape.push_back(SHAPE_BLOB);
        // A blob shares its host's disparity, so it differs from the host only by its label and so
        // its texture or flat grey.
        p.m_vDisparity.push_back(p.m_vDisparity[static_cast<std::size_t>(host)]);
        for (int y = y0; y < y0 + 3; ++y)
            for (int x = x0; x < x0 + 3; ++x)
                p.m_vLabels[static_cast<std::size_t>(y) * static_cast<std::size_t>(W) + static_cast<std::size_t>(x)] = lab;
        ++b;
    }
    const int nLabels = static_cast<int>(p.m_vShape.size());
    p.m_vFlat.assign(static_cast<std::size_t>(nLabels), 0);
    // Every m_nFlatEvery-th label is flat, the background never: with 3, labels 3, 6, 9 ... get
    // one grey each.
    if (o.m_nFlatEvery > 0)
        for (int k = 1; k < nLabels; ++k)
            p.m_vFlat[static_cast<std::size_t>(k)] = k % o.m_nFlatEvery == 0;
    p.m_vArea.assign(static_cast<std::size_t>(nLabels), 0);
    auto grey = [&](int lab, int x, int y) -> std::uint8_t {
        if (p.m_vFlat[static_cast<std::size_t>(lab)])
            return static_cast<std::uint8_t>(60 + (lab * 37) % 140);
        return RegionTexture(o.m_nSeed, lab, x, y);
    };
    p.m_vLeft.resize(n);
    p.m_vRight.resize(n);
    // Tiled right labels start at nLabels, a value no region holds, for pixels no region covers;
    // otherwise at the background label 0.
    p.m_vRightLabels.assign(n, o.m_bTiled ? nLabels : 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::size_t k = static_cast<std::size_t>(y) * static_cast<std::size_t>(W) + static_cast<std::size_t>(x);
            const int lab = p.m_vLabels[k];
            ++p.m_vArea[static_cast<std::size_t>(lab)];
            // Because RegionTexture depends on absolute x, right background pixel x matches left
            // background pixel x + m_nBackgroundDisparity, the same shift the regions get below.
            p.m_vLeft[k] = grey(lab, x, y);
            // Right pixels no region covers: the background shifted, or (tiled) a texture of their own.
            p.m_vRight[k] = o.m_bTiled ? RegionTexture(o.m_nSeed, nLabels + 1, x, y)
                                       : RegionTexture(o.m_nSeed, 0, x + o.m_nBackgroundDisparity, y);
        }
    // Regions painted by disparity, the larger on top (blobs above their host).
    std::vector<int> order;
    for (int k = 1; k < nLabels; ++k)
        order.push_back(k);
    // Regions are painted in ascending disparity, so where two land on one right pixel the larger
    // ends on top; stable_sort keeps label order among equal disparities, which puts blobs, made
    // later, above their host.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return p.m_vDisparity[static_cast<std::size_t>(a)] < p.m_vDisparity[static_cast<std::size_t>(b)];
    });
    std::vector<std::vector<std::size_t>> pixels(static_cast<std::size_t>(nLabels));
    // Pixels are bucketed by label once, so each region is painted without scanning the picture
    // again.
    for (std::size_t k = 0; k < n; ++k)
        pixels[static_cast<std::size_t>(p.m_vLabels[k])].push_back(k);
    for (const int lab : order) {
        const int d = p.m_vDisparity[static_cast<std::size_t>(lab)];
        for (const std::size_t k : pixels[static_cast<std::size_t>(lab)]) {
            const int x = static_cast<int>(k % static_cast<std::size_t>(W)), y = static_cast<int>(k / static_cast<std::size_t>(W));
            // A left pixel at x shows at x - d in the right picture; pixels moved off either side
            // are dropped.
            const int xr = x - d;
            if (xr >= 0 && xr < W) {
                const std::size_t kr = static_cast<std::size_t>(y) * static_cast<std::size_t>(W) + static_cast<std::size_t>(xr);
                p.m_vRight[kr] = p.m_vLeft[k];
                p.m_vRightLabels[kr] = lab;
            }
        }
    }
    return p;
}

namespace {

// A one-band raster of the header's type holding the data.
bool MakeLanBand(CErdasImage* pImage, LanHeader h, const void* pData, std::size_t nBytes)
{
    // Any band count in h is replaced by one; the image's data size must equal nBytes exactly, or
    // nothing is copied.
    h.NBANDS = 1;
    if (pImage->CreateFromHeader(&h, false) != 1 || static_cast<std::uint64_t>(pImage->GetDataSize()) != nBytes)
        return false;
    std::memcpy(pImage->GetBands()[0], pData, nBytes);
    return true;
}

// A one-band LAN file of nCols x nRows pixels of the header's type.
bool WriteLanBand(const std::string& strPath, const LanHeader& h, const void* pData, std::size_t nBytes)
{
    CErdasImage image;
    // True only when the raster was built and WriteImage reported ERDAS_WRITE_LAN_OK.
    return MakeLanBand(&image, h, pData, nBytes) && image.WriteImage(strPath) == ERDAS_WRITE_LAN_OK;
}

LanHeader ByteHeader(int nCols, int nRows, int nXStart, int nYStart)
{
    // Starts from the header of a fresh CErdasImage, so fields not set here keep their defaults.
    LanHeader h = *CErdasImage().GetHeader();
    h.IPACK = LAN_U8;
    h.ICOLS = nCols;
    h.IROWS = nRows;
    h.XSTART = nXStart;
    h.YSTART = nYStart;
    return h;
}

} // namespace

CRegionPairPhotos MakeRegionPairPhotos(int nCols, int nRows)
{
    // The frame is kRegionPairXStart columns wider than each raster: the left raster starts at
    // that column, the right at 0. With a base of 25 along x and height 765, the ground pixel is
    // 0.1 * 765 / 153 = 0.5.
    const double dFocal = 153.0, dPixel = 0.1, dHeight = 765.0, dGround = 240.0, dBase = 25.0;
    const CTestCamera cam = CTestCamera::Normal(dFocal, dPixel, nCols + kRegionPairXStart, nRows);
    CRegionPairPhotos photos;
    for (CTestPhoto* p : {&photos.m_left, &photos.m_right}) {
        const bool bLeft = p == &photos.m_left;
        p->m_strName = bLeft ? "regions" : "regions_right";
        p->m_cam = cam;
        p->m_C = {666000.0 + (bLeft ? 0.0 : dBase), 201000.0, dGround + dHeight};
        p->m_dGroundPixel = Round6(dPixel * dHeight / dFocal);
        p->m_nXStart = bLeft ? kRegionPairXStart : 0;
        p->m_nCols = nCols;
        p->m_nRows = nRows;
    }
    return photos;
}

bool MakeLanBytes(CErdasImage* pImage, const std::vector<std::uint8_t>& data, int nCols, int nRows, int nXStart,
                  int nYStart)
{
    return MakeLanBand(pImage, ByteHeader(nCols, nRows, nXStart, nYStart), data.data(), data.size());
}

bool WriteLanBytes(const std::string& strPath, const std::vector<std::uint8_t>& data, int nCols, int nRows, int nXStart,
                   int nYStart)
{
    return WriteLanBand(strPath, ByteHeader(nCols, nRows, nXStart, nYStart), data.data(), data.size());
}

bool WriteLanFloats(const std::string& strPath, const std::vector<float>& data, int nCols, int nRows, double dXMap,
                    double dYMap, double dXCell, double dYCell)
{
    LanHeader h = *CErdasImage().GetHeader();
    h.IPACK = LAN_F32;
    h.ICOLS = nCols;
    h.IROWS = nRows;
    h.XMAP = static_cast<float>(dXMap);
    h.YMAP = static_cast<float>(dYMap);
    h.XCELL = static_cast<float>(dXCell);
    h.YCELL = static_cast<float>(dYCell);
    return WriteLanBand(strPath, h, data.data(), data.size() * sizeof(float));
}

bool WriteTextFile(const std::string& strPath, const std::string& strText)
{
    // Commit is reached only after every byte of the text was written.
    qv::CAtomicReplace file(strPath);
    if (!file.Create() || file.Stream() == nullptr)
        return false;
    if (std::fwrite(strText.data(), 1, strText.size(), file.Stream()) != strText.size())
        return false;
    return file.Commit();
}

std::string TruthTableText(const std::vector<std::pair<std::string, std::vector<CTargetObs>>>& photos)
{
    // One header line, then one line per observation, grouped by photo in the order given; pixel
    // coordinates carry nine decimals.
    std::string s = "# target X Y Z photo col row rastercol rasterrow\n";
    for (const auto& [name, obs] : photos)
        for (const CTargetObs& o : obs)
            s += qv::FormatC("%d %.6f %.6f %.6f %s %.9f %.9f %.9f %.9f\n", o.m_nTarget, o.m_P.x, o.m_P.y, o.m_P.z,
                             name.c_str(), o.m_dCol, o.m_dRow, o.m_dRasterCol, o.m_dRasterRow);
    return s;
}

// ---------------------------------------------------------------- normal pair

bool CTestNormalPair::Conjugate(const CTestScene& scene, double col, double row, double* pCol, double* pRow,
                                int* pMask) const
{
    CVec3 P;
    // False when the left ray misses the terrain or the point lies behind the right camera.
    // Otherwise the mask tells outside the right raster, seen, or hidden by terrain on the line to
    // the right centre.
    if (!m_left.PixelToTerrain(scene, col, row, &P) || !m_right.GroundToPixel(P, pCol, pRow))
        return false;
    if (!m_right.InRaster(*pCol, *pRow))
        *pMask = NORMAL_OUTSIDE;
    else
        *pMask = scene.Visible(P, m_right.m_C) ? NORMAL_SEEN : NORMAL_HIDDEN;
    return true;
}

void CTestNormalPair::ComputeTruth(const CTestScene& scene)
{
    const int nCols = Cols(), nRows = Rows();
    const std::size_t n = static_cast<std::size_t>(nCols) * static_cast<std::size_t>(nRows);
    // Truth for every left raster pixel; the mask starts as NORMAL_OUTSIDE.
    m_vConjCol.assign(n, 0.0f);
    m_vConjRow.assign(n, 0.0f);
    m_vMask.assign(n, NORMAL_OUTSIDE);
    const CRayCaster ray(m_left), rightRay(m_right);
    std::atomic<bool> bFailed{false};
    ForRows(nRows, static_cast<std::int64_t>(n), [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            CWarmStart start;
            for (int c = 0; c < nCols; ++c) {
                const CVec3 d = ray.Direction(c, r);
                double t = start.Next(StartT(scene, m_left.m_C, d));
                double cr, rr;
                // One pixel whose ray misses, or lands behind the right camera, stops its thread
                // and makes the whole computation throw.
                if (!MeetTerrain(scene, m_left.m_C, d, &t) || !rightRay.Project(At(m_left.m_C, d, t), &cr, &rr)) {
                    bFailed = true;
                    return;
                }
                start.Add(t);
                const CVec3 P = At(m_left.m_C, d, t);
                const std::size_t k = static_cast<std::size_t>(r) * static_cast<std::size_t>(nCols) + static_cast<std::size_t>(c);
                m_vConjCol[k] = static_cast<float>(cr);
                m_vConjRow[k] = static_cast<float>(rr);
                if (!m_right.InRaster(cr, rr))
                    m_vMask[k] = NORMAL_OUTSIDE;
                else
                    m_vMask[k] = scene.Visible(P, m_right.m_C) ? NORMAL_SEEN : NORMAL_HIDDEN;
            }
        }
    });
    if (bFailed)
        throw std::runtime_error("test bed: a ray of the normal pair does not meet the terrain");
}

CNormalPairFiles CTestNormalPair::Write(const CTestScene& scene, const std::string& strFolder)
{
    // The truth is computed on the first Write only; later calls reuse it.
    if (m_vMask.empty())
        ComputeTruth(scene);
    CNormalPairFiles f;
    f.m_strLeft = Join(strFolder, "normal_left.lan");
    f.m_strRight = Join(strFolder, "normal_right.lan");
    f.m_strLeftOrn = Join(strFolder, "normal_left.orn");
    f.m_strRightOrn = Join(strFolder, "normal_right.orn");
    f.m_strConjCol = Join(strFolder, "normal_conj_col.lan");
    f.m_strConjRow = Join(strFolder, "normal_conj_row.lan");
    f.m_strMask = Join(strFolder, "normal_mask.lan");
    f.m_strTargets = Join(strFolder, "normal_targets.txt");
    const int nCols = Cols(), nRows = Rows();
    // The && chain stops at the first failure; files written before it stay on disk.
    bool ok = WriteLanBytes(f.m_strLeft, RenderPhoto(scene, m_left), nCols, nRows)
              && WriteLanBytes(f.m_strRight, RenderPhoto(scene, m_right), nCols, nRows)
              && WriteTextFile(f.m_strLeftOrn, m_left.OrientationText(f.m_strLeft, m_left.m_strName))
              && WriteTextFile(f.m_strRightOrn, m_right.OrientationText(f.m_strRight, m_right.m_strName))
              && WriteLanFloats(f.m_strConjCol, m_vConjCol, nCols, nRows)
              && WriteLanFloats(f.m_strConjRow, m_vConjRow, nCols, nRows)
              && WriteLanBytes(f.m_strMask, m_vMask, nCols, nRows);
    if (ok) {
        // Targets over both footprints.
        double xmin = 1e300, xmax = -1e300, ymin = 1e300, ymax = -1e300;
        // The footprint comes from the four frame corners of both photos: bit 0 of k picks the
        // last column, bit 1 the last row. Corners whose ray misses are left out.
        for (const CTestPhoto* p : {&m_left, &m_right})
            for (int k = 0; k < 4; ++k) {
                CVec3 P;
                if (p->PixelToTerrain(scene, (k & 1) ? nCols - 1 : 0, (k & 2) ? nRows - 1 : 0, &P)) {
                    xmin = std::min(xmin, P.x);
                    xmax = std::max(xmax, P.x);
                    ymin = std::min(ymin, P.y);
                    ymax = std::max(ymax, P.y);
                }
            }
        const std::vector<CTarget> targets = scene.Targets(DRect(xmin, ymin, xmax, ymax));
        ok = WriteTextFile(f.m_strTargets, TruthTableText({{m_left.m_strName, ObserveTargets(targets, m_left)},
                                                           {m_right.m_strName, ObserveTargets(targets, m_right)}}));
    }
    if (!ok)
        throw std::runtime_error("test bed: the normal pair cannot be written into " + strFolder);
    return f;
}

// ---------------------------------------------------------------- block

namespace {

// Offsets of the six photos from their nominal place: centre (m) and
// angles (degrees), kappa added to the strip's heading.
struct CPhotoOffset {
    double dx, dy, dz, omega, phi, kappa;
};
// Fixed offsets for the first six photos, so a small block does not depend on the hash.
constexpr CPhotoOffset kOffsets[6] = {
    {3.217341, -2.108253, 1.704216, 0.413527, -0.731842, 0.562913},
    {-1.824619, 2.937104, -2.415338, -0.627451, 0.381276, -0.914035},
    {2.436182, 1.318947, 0.926471, 0.852364, 0.524718, 0.271649},
    {-2.719364, -1.604827, -1.137592, -0.334816, -0.942157, 0.641283},
    {1.148275, 3.416039, 2.218564, 0.716392, 0.263841, -0.817326},
    {-3.306418, -0.827146, -1.925837, -0.481739, 0.672518, 0.354862},
};

} // namespace

CTestBed::CTestBed(const CTestBedOptions& o)
    : m_o(o), m_scene(o.m_scene), m_cam(CTestCamera::Aerial(o.m_nFramePixels))
{
    const CSceneOptions& s = o.m_scene;
    // The 230-wide frame scaled by height over focal: a flying height of 1530 with focal 153
    // covers 2300 on the ground. B is the base along a strip, side the spacing between strips.
    const double W = 230.0 * o.m_dFlyingHeight / m_cam.m_dFocal;   // footprint side
    const double B = (1.0 - o.m_dForwardOverlap) * W;
    const double side = (1.0 - o.m_dSideOverlap) * W;
    const int nStrips = o.m_nStrips, nPerStrip = o.m_nPhotosPerStrip;
    if (nStrips < 1 || nPerStrip < 1)
        throw std::invalid_argument("test bed: a block needs a strip and a photo");
    for (int k = 0; k < nStrips * nPerStrip; ++k) {
        // Photos are numbered strip by strip: with 3 per strip, k = 4 is strip 1, index 1, named
        // s2p2.
        const int strip = k / nPerStrip, index = k % nPerStrip;
        CPhotoOffset off{};
        if (k < 6) {
            off = kOffsets[k];
        } else {
            // Photos after the sixth take offsets from stream 77 of key (k, n): up to 3.5 in x and
            // y, 2.5 in height and 0.9 degrees per angle, rounded to six decimals.
            auto u = [&](int n) { return 2.0 * Unit(Key(k, n, 77)) - 1.0; };
            off = {Round6(3.5 * u(0)), Round6(3.5 * u(1)), Round6(2.5 * u(2)), Round6(0.9 * u(3)), Round6(0.9 * u(4)),
                   Round6(0.9 * u(5))};
        }
        CTestPhoto p;
        p.m_strName = qv::FormatC("s%dp%d", strip + 1, index + 1);
        p.m_nStrip = strip + 1;
        p.m_nIndex = index + 1;
        p.m_cam = m_cam;
        // Strips fly east and west in turn.
        const double half = (nPerStrip - 1) / 2.0;
        // With 3 per strip, half = 1: even strips place indices 0, 1, 2 at -B, 0, +B, odd strips
        // at +B, 0, -B; odd strips also turn kappa by 180 degrees.
        const double along = strip % 2 == 0 ? (index - half) * B : (half - index) * B;
        p.m_C.x = Round6(s.m_dCentreX + along + off.dx);
        // Strips are centred on the scene's Y centre.
        p.m_C.y = Round6(s.m_dCentreY + (strip - (nStrips - 1) / 2.0) * side + off.dy);
        p.m_C.z = Round6(s.m_dBaseHeight + o.m_dFlyingHeight + off.dz);
        p.m_dOmegaDeg = off.omega;
        p.m_dPhiDeg = off.phi;
        p.m_dKappaDeg = (strip % 2 == 0 ? 0.0 : 180.0) + off.kappa;
        // Ground pixel at the photo's own height above the base.
        p.m_dGroundPixel = Round6(m_cam.PixelSize() * (p.m_C.z - s.m_dBaseHeight) / m_cam.m_dFocal);
        p.m_nCols = m_cam.m_nFrameCols;
        p.m_nRows = m_cam.m_nFrameRows;
        // The cutout photo's raster drops 11% of the frame on the left, 7% on top, 4% on the right
        // and 9% at the bottom: n = 1000 gives starts 110 and 70 and 850 x 840 pixels.
        if (k == o.m_nCutoutPhoto) {
            const int n = o.m_nFramePixels;
            p.m_nXStart = static_cast<int>(std::lround(0.11 * n));
            p.m_nYStart = static_cast<int>(std::lround(0.07 * n));
            p.m_nCols = n - p.m_nXStart - static_cast<int>(std::lround(0.04 * n));
            p.m_nRows = n - p.m_nYStart - static_cast<int>(std::lround(0.09 * n));
        }
        m_photos.push_back(p);
    }

    // Every ray must be steeper than the terrain, so that it meets it once.
    double xmin = 1e300, xmax = -1e300, ymin = 1e300, ymax = -1e300;
    for (const CTestPhoto& p : m_photos)
        for (int k = 0; k < 4; ++k) {
            // Only the four frame corners are tested; their horizontal part times the largest
            // slope must stay under 90% of the vertical part, a margin beyond MeetTerrain's own
            // test.
            const double col = (k & 1) ? m_cam.m_nFrameCols - 1 : 0, row = (k & 2) ? m_cam.m_nFrameRows - 1 : 0;
            const CVec3 d = p.RayDirection(col, row);
            if (std::hypot(d.x, d.y) * m_scene.MaxSlope() >= 0.9 * std::fabs(d.z))
                throw std::invalid_argument("test bed: a ray is not steeper than the terrain");
            CVec3 P;
            if (!p.PixelToTerrain(m_scene, col, row, &P))
                throw std::invalid_argument("test bed: a frame corner does not meet the terrain");
            xmin = std::min(xmin, P.x);
            xmax = std::max(xmax, P.x);
            ymin = std::min(ymin, P.y);
            ymax = std::max(ymax, P.y);
        }
    constexpr double kMargin = 60.0;
    // The corner footprint widened by 60 and snapped outward to multiples of 10: xmin = 1234.5
    // gives floor(117.45) * 10 = 1170.
    m_extent = DRect(std::floor((xmin - kMargin) / 10.0) * 10.0, std::floor((ymin - kMargin) / 10.0) * 10.0,
                     std::ceil((xmax + kMargin) / 10.0) * 10.0, std::ceil((ymax + kMargin) / 10.0) * 10.0);
    m_targets = m_scene.Targets(m_extent);
}

std::vector<CTargetObs> CTestBed::ObserveTargets(int nPhoto, double dMargin) const
{
    return qvtest::ObserveTargets(m_targets, Photo(nPhoto), dMargin);
}

std::vector<std::uint8_t> CTestBed::RenderPhoto(int nPhoto) const
{
    // Seed nPhoto + 1 gives each photo its own noise.
    return qvtest::RenderPhoto(m_scene, Photo(nPhoto), m_o.m_dNoiseSigma, static_cast<std::uint64_t>(nPhoto) + 1,
                               m_o.m_nTargetRays);
}

std::string CTestBed::WritePhoto(int nPhoto, const std::string& strFolder) const
{
    const CTestPhoto& p = Photo(nPhoto);
    const std::string lan = Join(strFolder, p.m_strName + ".lan");
    // An empty path marks failure; the orientation names the LAN path just written.
    if (!WriteLanBytes(lan, RenderPhoto(nPhoto), p.m_nCols, p.m_nRows, p.m_nXStart, p.m_nYStart)
        || !WriteOrientation(nPhoto, Join(strFolder, p.m_strName + ".orn"), lan))
        return {};
    return lan;
}

bool CTestBed::WriteOrientation(int nPhoto, const std::string& strOrnPath, const std::string& strImagePath) const
{
    const CTestPhoto& p = Photo(nPhoto);
    return WriteTextFile(strOrnPath, p.OrientationText(strImagePath, p.m_strName));
}

std::vector<float> CTestBed::DemHeights(int* pCols, int* pRows) const
{
    const double cell = m_o.m_dDemCell;
    // Rounding up lets the grid reach past the extent's east and south edges: a width of 100 with
    // cell 3 gives 34 columns. Rows run from north (Y1) down, with heights at cell centres.
    const int nCols = static_cast<int>(std::ceil((m_extent.m_dX1 - m_extent.m_dX0) / cell));
    const int nRows = static_cast<int>(std::ceil((m_extent.m_dY1 - m_extent.m_dY0) / cell));
    std::vector<float> z(static_cast<std::size_t>(nCols) * static_cast<std::size_t>(nRows));
    for (int r = 0; r < nRows; ++r)
        for (int c = 0; c < nCols; ++c)
            z[static_cast<std::size_t>(r) * static_cast<std::size_t>(nCols) + static_cast<std::size_t>(c)] =
                static_cast<float>(m_scene.Height(m_extent.m_dX0 + (c + 0.5) * cell, m_extent.m_dY1 - (r + 0.5) * cell));
    *pCols = nCols;
    *pRows = nRows;
    return z;
}

std::string CTestBed::WriteDem(const std::string& strFolder) const
{
    int nCols = 0, nRows = 0;
    const std::vector<float> z = DemHeights(&nCols, &nRows);
    const std::string path = Join(strFolder, "dem.lan");
    // The map origin is the upper left corner (X0, Y1) with a negative y cell, matching the
    // north-first row order.
    if (!WriteLanFloats(path, z, nCols, nRows, m_extent.m_dX0, m_extent.m_dY1, m_o.m_dDemCell, -m_o.m_dDemCell))
        return {};
    return path;
}

std::string CTestBed::WriteTruthTable(const std::string& strFolder) const
{
    std::vector<std::pair<std::string, std::vector<CTargetObs>>> all;
    for (int i = 0; i < PhotoCount(); ++i)
        all.emplace_back(Photo(i).m_strName, ObserveTargets(i));
    const std::string path = Join(strFolder, "targets.txt");
    return WriteTextFile(path, TruthTableText(all)) ? path : std::string();
}

CBlockFiles CTestBed::WriteBlock(const std::string& strFolder) const
{
    CBlockFiles f;
    // The first photo that cannot be written throws; photos before it stay written.
    for (int i = 0; i < PhotoCount(); ++i) {
        const std::string lan = WritePhoto(i, strFolder);
        if (lan.empty())
            throw std::runtime_error("test bed: photo " + Photo(i).m_strName + " cannot be written into " + strFolder);
        f.m_vLan.push_back(lan);
        f.m_vOrn.push_back(Join(strFolder, Photo(i).m_strName + ".orn"));
    }
    f.m_strDem = WriteDem(strFolder);
    f.m_strTruth = WriteTruthTable(strFolder);
    if (f.m_strDem.empty() || f.m_strTruth.empty())
        throw std::runtime_error("test bed: the DEM or truth table cannot be written into " + strFolder);
    return f;
}

CTestNormalPair CTestBed::MakeNormalPair(const CNormalPairOptions& o) const
{
    const CTestPhoto& L = Photo(o.m_nLeft);
    const CTestPhoto& R = Photo(o.m_nRight);
    // Camera axes: x along the base, z as near the vertical as the base allows.
    CVec3 bx{R.m_C.x - L.m_C.x, R.m_C.y - L.m_C.y, R.m_C.z - L.m_C.z};
    const double nb = std::sqrt(bx.x * bx.x + bx.y * bx.y + bx.z * bx.z);
    // The unit base vector becomes the camera x axis of both photos.
    bx = {bx.x / nb, bx.y / nb, bx.z / nb};
    CVec3 ez{-bx.z * bx.x, -bx.z * bx.y, 1.0 - bx.z * bx.z};   // up less its part along the base
    const double nz = std::sqrt(ez.x * ez.x + ez.y * ez.y + ez.z * ez.z);
    ez = {ez.x / nz, ez.y / nz, ez.z / nz};
    // ey = ez x bx completes the right-handed frame (bx, ey, ez).
    const CVec3 ey{ez.y * bx.z - ez.z * bx.y, ez.z * bx.x - ez.x * bx.z, ez.x * bx.y - ez.y * bx.x};
    // Rows of R are the camera axes; R = R3 R2 R1 gives row 2 = (sin phi,
    // -sin omega cos phi, cos omega cos phi) and row 0, 1 first elements
    // (cos phi cos kappa, -cos phi sin kappa).
    const double phi = std::asin(ez.x);
    const double omega = std::atan2(-ez.y, ez.z);
    const double kappa = std::atan2(-ey.x, bx.x);

    // Zero or negative options fall back to the block camera's frame and pixel size.
    const int nCols = o.m_nCols > 0 ? o.m_nCols : m_cam.m_nFrameCols;
    const int nRows = o.m_nRows > 0 ? o.m_nRows : m_cam.m_nFrameRows;
    const double pixel = o.m_dPixel > 0.0 ? o.m_dPixel : m_cam.PixelSize();
    const CTestCamera cam = CTestCamera::Normal(m_cam.m_dFocal, pixel, nCols, nRows);

    CTestNormalPair pair;
    for (CTestPhoto* p : {&pair.m_left, &pair.m_right}) {
        const CTestPhoto& src = p == &pair.m_left ? L : R;
        p->m_strName = "normal_" + src.m_strName;
        p->m_nStrip = src.m_nStrip;
        p->m_nIndex = src.m_nIndex;
        p->m_cam = cam;
        // Centres stay the originals'; only rotation and camera change.
        p->m_C = src.m_C;
        p->m_dOmegaDeg = Round6(omega * 180.0 / kPi);
        p->m_dPhiDeg = Round6(phi * 180.0 / kPi);
        p->m_dKappaDeg = Round6(kappa * 180.0 / kPi);
        p->m_dGroundPixel = Round6(cam.a[0] * (src.m_C.z - m_o.m_scene.m_dBaseHeight) / cam.m_dFocal);
        p->m_nCols = nCols;
        p->m_nRows = nRows;
    }
    return pair;
}

// ---------------------------------------------------------------- photo project

namespace {

// Calibrated fiducial marks (photo coordinates, mm): the four corners, then
// the four edge midpoints.
constexpr double kFiducials[8][2] = {{-110.0, 110.0}, {110.0, 110.0},  {110.0, -110.0}, {-110.0, -110.0},
                                     {0.0, 112.0},    {112.0, 0.0},    {0.0, -112.0},   {-112.0, 0.0}};

} // namespace

CTestProject CTestBed::MakeProject(const CProjectOptions& o) const
{
    CTestProject prj;
    // The truth photos are copied; the start orientations are copies perturbed further down.
    prj.m_vTruth = m_photos;
    prj.m_nStrips = m_o.m_nStrips;
    prj.m_nPhotosPerStrip = m_o.m_nPhotosPerStrip;
    prj.m_cam = m_cam;

    // Where a ground point is measured (true frame pixels).
    auto observe = [&](const CVec3& P) {
        std::vector<CProjectMeasurement> meas;
        for (int i = 0; i < PhotoCount(); ++i) {
            const CTestPhoto& ph = m_photos[static_cast<std::size_t>(i)];
            CProjectMeasurement m;
            m.m_nPhoto = i;
            // A photo measures a point when it lies in front, inside the raster by the margin, and
            // no terrain blocks the line to the camera.
            if (ph.GroundToPixel(P, &m.m_dTrueCol, &m.m_dTrueRow) && ph.InRaster(m.m_dTrueCol, m.m_dTrueRow, o.m_dMargin)
                && m_scene.Visible(P, ph.m_C))
                meas.push_back(m);
        }
        return meas;
    };

    // Targets seen twice or more; the control points are those nearest the
    // corners of the block's extent, then its centre.
    std::vector<CProjectPoint> targets;
    for (const CTarget& t : m_targets) {
        CProjectPoint pt;
        pt.m_strName = qv::FormatC("T%d", t.m_nId);
        pt.m_P = t.m_P;
        pt.m_vMeas = observe(t.m_P);
        // Only targets measured on two or more photos are kept, named T and their id.
        if (pt.m_vMeas.size() >= 2)
            targets.push_back(pt);
    }
    const DRect& e = m_extent;
    const double places[5][2] = {{e.m_dX0, e.m_dY0}, {e.m_dX1, e.m_dY0}, {e.m_dX1, e.m_dY1}, {e.m_dX0, e.m_dY1},
                                 {(e.m_dX0 + e.m_dX1) / 2.0, (e.m_dY0 + e.m_dY1) / 2.0}};
    // At most five control points: the targets nearest the extent's four corners, then its centre.
    // A target already made control is skipped, so each place gets a different one; with too few
    // targets some places get none.
    const int nControl = std::clamp(o.m_nControl, 0, 5);
    for (int c = 0; c < nControl; ++c) {
        int best = -1;
        double bestD = 1e300;
        for (std::size_t k = 0; k < targets.size(); ++k) {
            if (targets[k].m_cType == 'c')
                continue;
            const double d = std::hypot(targets[k].m_P.x - places[c][0], targets[k].m_P.y - places[c][1]);
            if (d < bestD) {
                bestD = d;
                best = static_cast<int>(k);
            }
        }
        if (best >= 0)
            targets[static_cast<std::size_t>(best)].m_cType = 'c';
    }
    // Control points go first in m_vPoints, then pass points; the noise keys and ProjectText
    // follow this order.
    for (const CProjectPoint& t : targets)
        if (t.m_cType == 'c')
            prj.m_vPoints.push_back(t);
    std::vector<CProjectPoint> pass;
    for (const CProjectPoint& t : targets)
        if (t.m_cType == 'p')
            pass.push_back(t);
    if (o.m_dTerrainSpacing > 0.0) {
        const double sp = o.m_dTerrainSpacing;
        int n = 0;
        // Terrain points lie on a grid starting half a spacing inside the extent; only points
        // measured twice are kept, and the G numbers count kept points only.
        for (double Y = e.m_dY0 + sp / 2.0; Y < e.m_dY1; Y += sp)
            for (double X = e.m_dX0 + sp / 2.0; X < e.m_dX1; X += sp) {
                CProjectPoint pt;
                pt.m_P = {X, Y, m_scene.Height(X, Y)};
                pt.m_vMeas = observe(pt.m_P);
                if (pt.m_vMeas.size() < 2)
                    continue;
                pt.m_strName = qv::FormatC("G%d", n++);
                pass.push_back(pt);
            }
    }
    // Truncation keeps the targets, which come first, before terrain points.
    if (o.m_nMaxPassPoints > 0 && pass.size() > static_cast<std::size_t>(o.m_nMaxPassPoints))
        pass.resize(static_cast<std::size_t>(o.m_nMaxPassPoints));
    prj.m_vPoints.insert(prj.m_vPoints.end(), pass.begin(), pass.end());

    // Measurements as written: the truth, with noise when asked.
    for (std::size_t k = 0; k < prj.m_vPoints.size(); ++k)
        for (CProjectMeasurement& m : prj.m_vPoints[k].m_vMeas) {
            m.m_dCol = m.m_dTrueCol;
            m.m_dRow = m.m_dTrueRow;
            if (o.m_dNoisePx > 0.0) {
                // Noise is keyed by point index, photo and streams 2 seed and 2 seed + 1, so
                // column and row noise differ and each measurement's noise is fixed by the seed.
                m.m_dCol += o.m_dNoisePx * Gauss(Key(static_cast<std::int64_t>(k), m.m_nPhoto, 2 * o.m_nSeed));
                m.m_dRow += o.m_dNoisePx * Gauss(Key(static_cast<std::int64_t>(k), m.m_nPhoto, 2 * o.m_nSeed + 1));
            }
        }

    // Start orientations.
    prj.m_vStart = m_photos;
    for (std::size_t i = 0; i < prj.m_vStart.size(); ++i) {
        CTestPhoto& p = prj.m_vStart[i];
        auto sign = [&](int n) {
            // Only the sign comes from the key's lowest bit: every photo's centre moves by exactly
            // the centre offset on each axis and every angle by exactly the angle offset.
            return (Key(static_cast<std::int64_t>(i), n, 3 * o.m_nSeed + 5) & 1) ? 1.0 : -1.0;
        };
        p.m_C.x = Round6(p.m_C.x + sign(0) * o.m_dCentreOffset);
        p.m_C.y = Round6(p.m_C.y + sign(1) * o.m_dCentreOffset);
        p.m_C.z = Round6(p.m_C.z + sign(2) * o.m_dCentreOffset);
        p.m_dOmegaDeg = Round6(p.m_dOmegaDeg + sign(3) * o.m_dAngleOffsetDeg);
        p.m_dPhiDeg = Round6(p.m_dPhiDeg + sign(4) * o.m_dAngleOffsetDeg);
        p.m_dKappaDeg = Round6(p.m_dKappaDeg + sign(5) * o.m_dAngleOffsetDeg);
    }
    // At most the eight calibrated marks of kFiducials.
    prj.m_nFiducials = std::clamp(o.m_nFiducials, 0, 8);
    return prj;
}

int CTestProject::ControlCount() const
{
    return static_cast<int>(std::count_if(m_vPoints.begin(), m_vPoints.end(),
                                          [](const CProjectPoint& p) { return p.m_cType == 'c'; }));
}

int CTestProject::PassCount() const
{
    // Every point that is not control counts as pass.
    return static_cast<int>(m_vPoints.size()) - ControlCount();
}

int CTestProject::MeasurementCount() const
{
    int n = 0;
    for (const CProjectPoint& p : m_vPoints)
        n += static_cast<int>(p.m_vMeas.size());
    return n;
}

std::string CTestProject::CameraText() const
{
    // Camera name, focal, fiducial count, the principal point as mark 0, then the first
    // m_nFiducials calibrated marks and a closing line of zeros.
    std::string s = "CAMERA QuorvaneTestCamera\n";
    s += qv::FormatC("FOCAL %.6f\n", m_cam.m_dFocal);
    s += qv::FormatC("FIDUCIALS %d\n", m_nFiducials);
    s += qv::FormatC("0 %.6f %.6f\n", m_cam.m_dX0, m_cam.m_dY0);
    for (int k = 0; k < m_nFiducials; ++k)
        s += qv::FormatC("%d %.6f %.6f\n", k, kFiducials[k][0], kFiducials[k][1]);
    s += "0 0.0 0.0 0.0 0.0 0.0\n";
    return s;
}

std::string CTestProject::GroundPointText() const
{
    // Control points only: the count, then per point its name with 3, its coordinates with nine
    // decimals and three standard deviations of 0.01; a final 0 ends the list.
    std::string s = "GroundPoints\n" + std::to_string(ControlCount()) + "\n";
    for (const CProjectPoint& p : m_vPoints)
        if (p.m_cType == 'c')
            s += qv::FormatC("%s 3\n%.9f %.9f %.9f\n0.010000 0.010000 0.010000\n", p.m_strName.c_str(), p.m_P.x, p.m_P.y,
                             p.m_P.z);
    s += "0\n";
    return s;
}

std::string CTestProject::ProjectText(const std::string& strFolder, const std::string& strCamera) const
{
    // Header, camera path, focal with four zeros, the strips with their photo counts, the image
    // list, then a measurement block per photo and an orientation block per photo.
    std::string s = "PROJECT\nTestBlock\n" + strCamera + "\n";
    s += qv::FormatC("%.6f 0.0 0.0 0.0 0.0\n", m_cam.m_dFocal);
    s += std::to_string(m_nStrips) + "\n";
    for (int k = 0; k < m_nStrips; ++k)
        s += std::to_string(m_nPhotosPerStrip) + " strip" + std::to_string(k + 1) + "\n";
    for (const CTestPhoto& p : m_vTruth)
        s += Join(strFolder, p.m_strName + ".lan") + " " + p.m_strName + "\n";
    // Measurement blocks: fiducial marks, the affine, then the pass and the
    // control measurements.
    for (std::size_t i = 0; i < m_vTruth.size(); ++i) {
        const CTestPhoto& p = m_vTruth[i];
        s += qv::FormatC("%d %d %d %s\n", m_nFiducials, p.m_nStrip, p.m_nIndex, p.m_strName.c_str());
        for (int k = 0; k < m_nFiducials; ++k) {
            double col, row;
            // Fiducial pixel positions come from the calibrated marks through the block camera,
            // the same for every photo.
            m_cam.PhotoToPixel(kFiducials[k][0], kFiducials[k][1], &col, &row);
            s += qv::FormatC("%d %.6f %.6f\n", k, col, row);
        }
        for (double v : {m_cam.a[0], m_cam.a[1], m_cam.a[2], m_cam.b[0], m_cam.b[1], m_cam.b[2]})
            s += qv::FormatC("%.6f\n", v);
        // Index 0 gathers pass and 1 control measurements; the counts line lists pass first, and
        // the lines follow in that order.
        std::string lines[2];
        int counts[2] = {0, 0};
        for (const CProjectPoint& pt : m_vPoints)
            for (const CProjectMeasurement& m : pt.m_vMeas)
                if (m.m_nPhoto == static_cast<int>(i)) {
                    const int t = pt.m_cType == 'c' ? 1 : 0;
                    lines[t] += qv::FormatC("%s %.9f %.9f\n", pt.m_strName.c_str(), m.m_dCol, m.m_dRow);
                    ++counts[t];
                }
        s += qv::FormatC("%d %d\n", counts[0], counts[1]);
        s += lines[0] + lines[1];
    }
    // Orientation blocks: a line the reader passes over, then the start.
    for (const CTestPhoto& p : m_vStart) {
        // Orientation blocks carry the perturbed start values, not the truth.
        s += qv::FormatC("0 %d %d %s\n", p.m_nStrip, p.m_nIndex, p.m_strName.c_str());
        s += "0.0 0.0 0.0 0.0 0.0 0.0\n";
        s += qv::FormatC("%.6f %.6f %.6f %.6f %.6f %.6f\n", p.m_dOmegaDeg, p.m_dPhiDeg, p.m_dKappaDeg, p.m_C.x, p.m_C.y,
                         p.m_C.z);
    }
    return s;
}

CProjectFiles CTestProject::Write(const std::string& strFolder, const std::string& strStem) const
{
    CProjectFiles f;
    f.m_strProject = Join(strFolder, strStem + ".pj");
    f.m_strGpt = Join(strFolder, strStem + ".gpt");
    f.m_strCamera = Join(strFolder, strStem + ".cam");
    for (const CTestPhoto& p : m_vTruth) {
        f.m_vImage.push_back(Join(strFolder, p.m_strName + ".lan"));
        f.m_vOrn.push_back(Join(strFolder, p.m_strName + ".orn"));
    }
    // Written camera, ground points, then project; the first failure throws and leaves the earlier
    // files written.
    if (!WriteTextFile(f.m_strCamera, CameraText()) || !WriteTextFile(f.m_strGpt, GroundPointText())
        || !WriteTextFile(f.m_strProject, ProjectText(strFolder, f.m_strCamera)))
        throw std::runtime_error("test bed: the project cannot be written into " + strFolder);
    return f;
}

} // namespace qvtest
