// Douglas-Peucker simplification of polylines. The ranges still to be split
// wait on a stack of their own, so a split that nests as deep as the
// polyline is long needs no deeper call stack.
#include <new>
#include <utility>
#include <vector>

#include "geometry/Curve.h"

namespace {

// Plain double-precision 2D vector built from a CPoint2D; Along(u, t) gives this + t·u, the point
// at parameter t on a line through this with direction u.
struct Planar {
    double x, y;
    explicit Planar(const CPoint2D& p) : x(p.x), y(p.y) {}
    Planar(double dx, double dy) : x(dx), y(dy) {}
    Planar operator-(const Planar& o) const { return {x - o.x, y - o.y}; }
    double Dot(const Planar& o) const { return x * o.x + y * o.y; }
    Planar Along(const Planar& u, double t) const { return {x + t * u.x, y + t * u.y}; }
};

// The same as Planar over x, y and z, so that MarkKept serves CPoint2D and CGeomPoint with one
// body.
struct Spatial {
    double x, y, z;
    explicit Spatial(const CGeomPoint& p) : x(p.x), y(p.y), z(p.z) {}
    Spatial(double dx, double dy, double dz) : x(dx), y(dy), z(dz) {}
    Spatial operator-(const Spatial& o) const { return {x - o.x, y - o.y, z - o.z}; }
    double Dot(const Spatial& o) const { return x * o.x + y * o.y + z * o.z; }
    Spatial Along(const Spatial& u, double t) const { return {x + t * u.x, y + t * u.y, z + t * u.z}; }
};

// Marks keep[k - base] for the kept points strictly between i0 and i1.
template <typename V, typename P>
void MarkKept(float tolerance, const P* points, int i0, int i1, int* keep, int base)
{
    // Squared in single precision because the distances below are compared as floats too.
    const float tol2 = tolerance * tolerance;
    std::vector<std::pair<int, int>> ranges;
    ranges.emplace_back(i0, i1);
    // Depth-first: the second half is pushed first, so the first half (a, kmax) is popped and
    // split before it.
    while (!ranges.empty()) {
        const auto [a, b] = ranges.back();
        ranges.pop_back();
        // A range with no inner point needs no work; this also drops any range with b < a.
        if (b <= a + 1)
            continue;
        const V p0(points[a]), p1(points[b]);
        const V u = p1 - p0;
        // cu is 0 when the chord's ends coincide; then cw is 0 for every point, the first branch
        // is taken and no division by cu happens.
        const double cu = u.Dot(u);
        float dmax = 0.0f;
        int kmax = -1;
        for (int k = a + 1; k < b; ++k) {
            const V pk(points[k]);
            const V w = pk - p0;
            const double cw = w.Dot(u);
            double d2;
            // Squared distance to the chord as a segment, not as a line: to p0 before it, to p1
            // past it, else to the foot at t = cw / cu. Example: p0 (0,0), p1 (4,0), pk (2,3): cw
            // 8, cu 16, foot (2,0), d2 9.
            if (cw <= 0.0) {
                d2 = w.Dot(w);
            } else if (cu <= cw) {
                const V v = pk - p1;
                d2 = v.Dot(v);
            } else {
                const V v = pk - p0.Along(u, cw / cu);
                d2 = v.Dot(v);
            }
            const float f = static_cast<float>(d2);
            // Strict comparison: the first of equal distances wins, and when every inner point
            // lies on the chord kmax stays -1 and nothing is kept.
            if (f > dmax) {
                dmax = f;
                kmax = k;
            }
        }
        if (kmax >= 0 && dmax > tol2) {
            // base shifts the index: 0 for a keep array indexed by point, i0 for PolySimplify's
            // range-sized marks.
            keep[kmax - base] = 1;
            // The first half is treated before the second.
            ranges.emplace_back(kmax, b);
            ranges.emplace_back(a, kmax);
        }
    }
}

template <typename V, typename P>
int SimplifyChecked(float tolerance, const P* points, int i0, int i1, int* keep)
{
    if (points == nullptr || keep == nullptr || i0 < 0)
        return -1;
    if (i1 <= i0 + 1)
        return 0;
    // A failed allocation of the range stack is reported as -2; marks already set stay.
    try {
        MarkKept<V>(tolerance, points, i0, i1, keep, 0);
    } catch (const std::bad_alloc&) {
        return -2;
    }
    return 1;
}

} // namespace

int CCurve::SimplifyDP(float tolerance, const CPoint2D* points, int i0, int i1, int* keep)
{
    return SimplifyChecked<Planar>(tolerance, points, i0, i1, keep);
}

int CCurve::SimplifyDPGeom(float tolerance, const CGeomPoint* points, int i0, int i1, int* keep)
{
    return SimplifyChecked<Spatial>(tolerance, points, i0, i1, keep);
}

int CCurve::PolySimplify(float tolerance, const CPoint2D* points, int i0, int i1, std::vector<CPoint2D>* out)
{
    if (points == nullptr || out == nullptr || i0 < 0 || i1 <= i0)
        return -1;
    try {
        // One mark per point of the range, point k at position k - i0.
        std::vector<int> keep(static_cast<std::size_t>(i1 - i0) + 1, 0);
        // The two ends are always kept, so the result holds at least two points.
        keep.front() = 1;
        keep.back() = 1;
        MarkKept<Planar>(tolerance, points, i0, i1, keep.data(), i0);
        int count = 0;
        for (int k = i0; k <= i1; ++k) {
            if (keep[k - i0]) {
                out->push_back(points[k]);
                ++count;
            }
        }
        return count;
    } catch (const std::bad_alloc&) {
        return -2;
    }
}
