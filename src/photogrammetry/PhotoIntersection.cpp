// Intersections of a photo's rays: with a partner photo's ray (closest
// approach), with a plane, and by a height search along both rays.

#include "photogrammetry/AerialPhoto.h"
#include "photogrammetry/RayIntersection.h"

#include <cmath>

namespace {

// Rays whose directions' cross product is this small against their lengths
// (the sine of their angle below 1e-10) are taken as parallel.
constexpr double kParallelSine2 = 1e-20;

double Dot(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void Cross(const double a[3], const double b[3], double out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void CentreOf(const CAerialPhoto& p, double C[3])
{
    C[0] = p.m_dXs;
    C[1] = p.m_dYs;
    C[2] = p.m_dZs;
}

void RayOf(const CAerialPhoto& p, const CPoint2D& pix, double d[3])
{
    const double v[2] = {pix.x, pix.y};
    p.PixelToRayDir(v, d);
}

} // namespace

// Finds the closest approach of the rays C1 + t1 d1 and C2 + t2 d2, with B taken as the base from
// C1 to C2, and returns the midpoint of the two nearest points. With n = d1 x d2 and m = n x B, t1
// = m.d2 / |n|^2 and t2 = m.d1 / |n|^2. out is written only on INTERSECT_OK.
int MidpointOfRays(const double C1[3], const double d1[3], const double C2[3], const double d2[3], const double B[3],
                   double out[3])
{
    double n[3], m[3];
    Cross(d1, d2, n);
    const double nn = Dot(n, n);
    // Compares |d1 x d2|^2 with 1e-20 |d1|^2 |d2|^2, so the test needs no normalised directions.
    // The negated form also rejects a NaN product.
    if (!(nn > kParallelSine2 * Dot(d1, d1) * Dot(d2, d2)))
        return INTERSECT_PARALLEL;
    Cross(n, B, m);
    const double t1 = Dot(m, d2) / nn;
    const double t2 = Dot(m, d1) / nn;
    double P[3];
    for (int k = 0; k < 3; ++k) {
        P[k] = ((C1[k] + t1 * d1[k]) + (C2[k] + t2 * d2[k])) / 2.0;
        // A huge or NaN t from near-parallel rays counts as parallel, and out is left alone.
        if (!std::isfinite(P[k]))
            return INTERSECT_PARALLEL;
    }
    for (int k = 0; k < 3; ++k)
        out[k] = P[k];
    return INTERSECT_OK;
}

int IntersectPhotoRays(const CAerialPhoto& a, const CPoint2D& pixA, const CAerialPhoto& b, const CPoint2D& pixB,
                       const double B[3], double out[3])
{
    double C1[3], C2[3], d1[3], d2[3];
    CentreOf(a, C1);
    CentreOf(b, C2);
    RayOf(a, pixA, d1);
    RayOf(b, pixB, d2);
    return MidpointOfRays(C1, d1, C2, d2, B, out);
}

int CAerialPhoto::IntersectRays(const CAerialPhoto* pPartner, const CPoint2D& pixThis, const CPoint2D& pixPartner,
                                double XYZ[3]) const
{
    if (pPartner == nullptr || XYZ == nullptr)
        return INTERSECT_NO_INPUT;
    // The base is read from the photo's stored base members, not from the two centres.
    const double B[3] = {m_dBaseX, m_dBaseY, m_dBaseZ};
    return IntersectPhotoRays(*this, pixThis, *pPartner, pixPartner, B, XYZ);
}

int CAerialPhoto::IntersectTwoPhotos(const CAerialPhoto* pA, const CAerialPhoto* pB, const CPoint2D& pixA,
                                     const CPoint2D& pixB, double XYZ[3])
{
    if (pA == nullptr || pB == nullptr || XYZ == nullptr)
        return INTERSECT_NO_INPUT;
    // The base runs from A's projection centre to B's, as MidpointOfRays expects.
    const double B[3] = {pB->m_dXs - pA->m_dXs, pB->m_dYs - pA->m_dYs, pB->m_dZs - pA->m_dZs};
    return IntersectPhotoRays(*pA, pixA, *pB, pixB, B, XYZ);
}

int CAerialPhoto::IntersectRayPlane(const CPoint2D& pix, double XYZ[3], const double plane[3]) const
{
    if (XYZ == nullptr || plane == nullptr)
        return INTERSECT_NO_INPUT;
    double d[3];
    RayOf(*this, pix, d);
    const double a = plane[0], b = plane[1], c = plane[2];
    // Solves for the plane Z = a X + b Y + c. Putting the ray C + t d into the plane gives t (dZ -
    // a dX - b dY) = a Xs + b Ys + c - Zs.
    const double denom = d[2] - a * d[0] - b * d[1];
    if (denom == 0.0)
        return INTERSECT_PARALLEL;
    const double t = (a * m_dXs + b * m_dYs + c - m_dZs) / denom;
    const double P[3] = {m_dXs + t * d[0], m_dYs + t * d[1], m_dZs + t * d[2]};
    if (!std::isfinite(P[0]) || !std::isfinite(P[1]) || !std::isfinite(P[2]))
        return INTERSECT_PARALLEL;
    XYZ[0] = P[0];
    XYZ[1] = P[1];
    XYZ[2] = P[2];
    return INTERSECT_OK;
}

namespace {

// The two pixels taken to the ground at height Z: B's point less A's.
bool GroundGap(const CAerialPhoto& A, const CAerialPhoto& B, const CPoint2D& pixA, const CPoint2D& pixB, double Z,
               double gap[2], double pA[2], double pB[2])
{
    // Fails when either pixel cannot be taken to the ground at Z. pA and pB may already be written
    // by then.
    if (A.PixelToGroundAtZ(&pixA, &Z, &pA[0], &pA[1]) < 0 || B.PixelToGroundAtZ(&pixB, &Z, &pB[0], &pB[1]) < 0)
        return false;
    gap[0] = pB[0] - pA[0];
    gap[1] = pB[1] - pA[1];
    return true;
}

} // namespace

// Runs a secant search on height. The gaps at Z - dZ and Z + dZ give signed distances, and the
// line through them is solved for zero gap. The window keeps its half-width dZ and re-centres on
// each new estimate. It stops when the estimate moves less than 0.01, or after ten rounds.
int CAerialPhoto::IntersectByHeightSearch(const CAerialPhoto* pA, const CAerialPhoto* pB, const CPoint2D& pixA,
                                          const CPoint2D& pixB, double Z, double dZ, double XYZ[3])
{
    constexpr int kRounds = 10;
    constexpr double kSettled = 0.01;
    if (pA == nullptr || pB == nullptr || XYZ == nullptr || !(dZ != 0.0) || !std::isfinite(dZ) || !std::isfinite(Z))
        return INTERSECT_NO_INPUT;
    // The order of the two ground points is judged along the base's
    // horizontal direction (any base direction works, north-south too);
    // for a vertical base, by the direction of the first gap.
    const double bx = pB->m_dXs - pA->m_dXs, by = pB->m_dYs - pA->m_dYs;
    for (int round = 0; round < kRounds; ++round) {
        const double Z1 = Z - dZ, Z2 = Z + dZ;
        double g1[2], g2[2], a[2], b[2];
        if (!GroundGap(*pA, *pB, pixA, pixB, Z1, g1, a, b) || !GroundGap(*pA, *pB, pixA, pixB, Z2, g2, a, b))
            return INTERSECT_PARALLEL;
        const double d1 = std::hypot(g1[0], g1[1]);
        double d2 = std::hypot(g2[0], g2[1]);
        const bool bHasBase = bx != 0.0 || by != 0.0;
        // With no horizontal base, s1 is |g1|^2, which is never negative. s2 then measures g2
        // along g1, so a sign flip means the gap reversed.
        const double s1 = bHasBase ? g1[0] * bx + g1[1] * by : g1[0] * g1[0] + g1[1] * g1[1];
        const double s2 = bHasBase ? g2[0] * bx + g2[1] * by : g2[0] * g1[0] + g2[1] * g1[1];
        // Opposite signs mean zero gap lies between Z1 and Z2, so d2 is made negative. A zero
        // projection leaves d2 positive.
        if ((s1 < 0.0) != (s2 < 0.0) && s1 != 0.0 && s2 != 0.0)
            d2 = -d2;
        if (d2 == d1)
            return INTERSECT_PARALLEL;
        // Finds where the line through (Z1, d1) and (Z2, d2) reaches zero. For example, Z1 = 90,
        // d1 = 4, Z2 = 110 and d2 = -6 give (90(-6) - 110(4)) / (-10) = 98.
        const double Znew = (Z1 * d2 - Z2 * d1) / (d2 - d1);
        if (!std::isfinite(Znew))
            return INTERSECT_PARALLEL;
        if (std::fabs(Znew - Z) < kSettled) {
            double g[2];
            if (!GroundGap(*pA, *pB, pixA, pixB, Znew, g, a, b))
                return INTERSECT_PARALLEL;
            // The point is the horizontal midpoint of the two ground points at the settled height.
            XYZ[0] = (a[0] + b[0]) / 2.0;
            XYZ[1] = (a[1] + b[1]) / 2.0;
            XYZ[2] = Znew;
            return INTERSECT_OK;
        }
        Z = Znew;
    }
    return INTERSECT_NO_CONVERGENCE;
}
