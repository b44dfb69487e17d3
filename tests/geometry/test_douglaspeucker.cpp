// Douglas-Peucker simplification.
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PolylineFixtures.h"
#include "QvTestSupport.h"
#include "geometry/Curve.h"

using qvtest::RandomWalk;

namespace {

// Squared distance from p to the segment a-b.
double SegmentDistSq(const CPoint2D& p, const CPoint2D& a, const CPoint2D& b)
{
    // t is where p projects onto the line through a and b, clamped to [0, 1] so that the distance
    // is taken to the segment; a zero-length segment measures from a.
    const double ux = b.x - a.x, uy = b.y - a.y, wx = p.x - a.x, wy = p.y - a.y;
    const double uu = ux * ux + uy * uy;
    double t = uu > 0 ? (wx * ux + wy * uy) / uu : 0.0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    const double dx = wx - t * ux, dy = wy - t * uy;
    return dx * dx + dy * dy;
}

// Runs f on a thread with the given stack size.
template <typename F>
void RunOnStack(std::size_t stackBytes, F f)
{
    // Box adapts the callable to the pthread entry signature; it lives on this frame until the
    // join, so the pointer handed to the thread stays valid.
    struct Box {
        F* f;
        static void* Run(void* p)
        {
            (*static_cast<Box*>(p)->f)();
            return nullptr;
        }
    } box{&f};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // The stack size set here bounds how deep the callable can nest calls on the new thread.
    pthread_attr_setstacksize(&attr, stackBytes);
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, &attr, &Box::Run, &box), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
}

} // namespace

TEST(DouglasPeucker, SmallCases)
{
    struct Case {
        const char* name;
        std::vector<CPoint2D> pts;
        float tolerance;
        std::vector<int> kept;   // indices PolySimplify keeps
    };
    // Distances are taken to the chord segment: (3, 0.2) is 0.2 from the line but about 1.02 from
    // the end (2, 0), so it stays at 0.9. In the closed ring the chord has length zero, so (1, 1)
    // at about 1.41 is kept, then (1, 0) at 0.71 from (0,0)-(1,1) is dropped. A distance equal to
    // the tolerance is dropped.
    const Case cases[] = {
        {"three collinear points", {{0, 0}, {1, 1}, {2, 2}}, 0.1f, {0, 2}},
        {"two points", {{0, 0}, {5, 1}}, 0.1f, {0, 1}},
        {"a point exactly at the tolerance", {{0, 0}, {1, 0.5}, {2, 0}}, 0.5f, {0, 2}},
        {"a point just beyond it", {{0, 0}, {1, 0.5}, {2, 0}}, 0.49f, {0, 1, 2}},
        {"beyond the chord's end", {{0, 0}, {3, 0.2}, {2, 0}}, 0.9f, {0, 1, 2}},
        {"closed ring: chord of one point", {{0, 0}, {1, 0}, {1, 1}, {0, 0}}, 1.2f, {0, 2, 3}},
        {"the first of equal distances", {{0, 0}, {1, 1}, {2, 0}, {3, -1}, {4, 0}}, 0.5f, {0, 1, 3, 4}},
        {"a spike", {{0, 0}, {1, 0.1}, {2, 1}, {3, 0.1}, {4, 0}}, 0.5f, {0, 2, 4}},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.pts.size());
        // The sentinel shows that PolySimplify appends behind existing contents and returns the
        // count of kept points, both ends included.
        std::vector<CPoint2D> out = {{-9, -9}};
        EXPECT_EQ(CCurve::PolySimplify(c.tolerance, c.pts.data(), 0, n - 1, &out),
                  static_cast<int>(c.kept.size()))
            << c.name;
        ASSERT_EQ(out.size(), c.kept.size() + 1) << c.name;   // appended behind what was there
        for (std::size_t i = 0; i < c.kept.size(); ++i)
            EXPECT_EQ(out[i + 1], c.pts[c.kept[i]]) << c.name;

        // SimplifyDP marks only the inner kept points, by point index.
        std::vector<int> keep(n, 7);
        // SimplifyDP returns 0 when the range has no inner point and writes 1 only at kept inner
        // indices, leaving the 7s elsewhere untouched.
        EXPECT_EQ(CCurve::SimplifyDP(c.tolerance, c.pts.data(), 0, n - 1, keep.data()), n > 2 ? 1 : 0) << c.name;
        for (int k = 0; k < n; ++k) {
            const bool inner = k > 0 && k < n - 1 && std::find(c.kept.begin(), c.kept.end(), k) != c.kept.end();
            EXPECT_EQ(keep[k], inner ? 1 : 7) << c.name << " point " << k;
        }
    }

    std::vector<CPoint2D> out;
    const CPoint2D one(1, 1);
    // A one-point range and null points are refused with -1.
    EXPECT_EQ(CCurve::PolySimplify(1.0f, &one, 0, 0, &out), -1);
    EXPECT_EQ(CCurve::PolySimplify(1.0f, nullptr, 0, 3, &out), -1);
    EXPECT_EQ(CCurve::SimplifyDP(1.0f, nullptr, 0, 3, nullptr), -1);
}

TEST(DouglasPeucker, RangesInsideLongerArrays)
{
    const std::vector<CPoint2D> walk = RandomWalk(400, 5, 1.0);
    for (int i0 : {0, 37, 150}) {
        const int i1 = i0 + 200;
        // The marks of PolySimplify are per position in the range: a range
        // that starts late writes nothing past them (checked by the sanitizer).
        std::vector<CPoint2D> got;
        // Simplifying the range in place must equal simplifying a copy of just that range.
        const int count = CCurve::PolySimplify(1.5f, walk.data(), i0, i1, &got);
        const std::vector<CPoint2D> part(walk.begin() + i0, walk.begin() + i1 + 1);
        std::vector<CPoint2D> want;
        EXPECT_EQ(CCurve::PolySimplify(1.5f, part.data(), 0, i1 - i0, &want), count);
        EXPECT_EQ(got, want) << i0;

        // SimplifyDP marks by point index and leaves outside marks alone.
        std::vector<int> keep(walk.size(), 0);
        ASSERT_EQ(CCurve::SimplifyDP(1.5f, walk.data(), i0, i1, keep.data()), 1);
        int inner = 0;
        for (int k = 0; k < static_cast<int>(walk.size()); ++k) {
            if (k <= i0 || k >= i1) {
                EXPECT_EQ(keep[k], 0) << k;
            }
            inner += keep[k];
        }
        // The range's end points are never marked, so the inner marks plus two must match the
        // count from PolySimplify.
        EXPECT_EQ(inner + 2, count) << i0;
    }
}

TEST(DouglasPeucker, ThreeDimensionalPoints)
{
    const std::vector<CPoint2D> walk = RandomWalk(300, 8, 1.0);
    std::vector<CGeomPoint> flat(walk.size());
    for (std::size_t i = 0; i < walk.size(); ++i) {
        flat[i].x = walk[i].x;
        flat[i].y = walk[i].y;
    }
    std::vector<int> k2(walk.size(), 0), k3(walk.size(), 0);
    CCurve::SimplifyDP(2.0f, walk.data(), 0, 299, k2.data());
    // The same walk as CGeomPoint, differing from walk only in type, must get the same marks from
    // the 3D version.
    CCurve::SimplifyDPGeom(2.0f, flat.data(), 0, 299, k3.data());
    EXPECT_EQ(k2, k3);

    // A point that leaves the chord only in z is kept.
    std::vector<CGeomPoint> line(3);
    for (int i = 0; i < 3; ++i)
        line[i].x = i;
    // (1, 0, 3) lies on the chord in x and y but is 3 off it in z, beyond the tolerance of 1.
    line[1].z = 3.0;
    std::vector<int> keep(3, 0);
    EXPECT_EQ(CCurve::SimplifyDPGeom(1.0f, line.data(), 0, 2, keep.data()), 1);
    EXPECT_EQ(keep[1], 1);
}

TEST(DouglasPeucker, KeepsThePointsShapelyKeeps)
{
    struct Case {
        int n;
        unsigned seed;
        double step;
        // 0.5, 2, 1.25, 8, 0.125 and 30 are exact in float, so the double printed for shapely is
        // the same tolerance PolySimplify gets.
        float tolerance;   // exactly representable in single precision
    };
    const Case cases[] = {{3000, 1, 1.0, 0.5f}, {3000, 2, 1.0, 2.0f},  {5000, 3, 0.25, 1.25f},
                          {2000, 4, 10.0, 8.0f}, {4000, 5, 1.0, 0.125f}, {1500, 6, 3.0, 30.0f}};
    qvtest::Scratch dir("qv_dp");
    std::vector<std::vector<CPoint2D>> walks;
    std::string list;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        walks.push_back(RandomWalk(cases[i].n, cases[i].seed, cases[i].step));
        const std::string file = dir.File("walk" + std::to_string(i) + ".bin");
        // Written as raw doubles, which the script reads as little-endian x, y pairs.
        qvtest::WriteAllBytes(file, walks.back().data(), walks.back().size() * sizeof(CPoint2D));
        char tol[64];
        std::snprintf(tol, sizeof tol, "%.17g", static_cast<double>(cases[i].tolerance));
        list += file + " " + tol + "\n";
    }
    qvtest::WriteAllText(dir.File("list.txt"), list);
    // preserve_topology=False asks shapely for plain Douglas-Peucker, so the kept points must
    // match exactly.
    const auto r = qvtest::RunPython(dir, R"(
import sys
import numpy as np
from shapely.geometry import LineString
for row in open(sys.argv[1]):
    path, tol = row.split()
    xy = np.fromfile(path, dtype='<f8').reshape(-1, 2)
    s = LineString(xy).simplify(float(tol), preserve_topology=False)
    np.asarray(s.coords, dtype='<f8').tofile(path + '.out')
)",
                                     {dir.File("list.txt")});
    ASSERT_EQ(r.exitCode, 0) << r.output;

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto bytes = qvtest::ReadAllBytes(dir.File("walk" + std::to_string(i) + ".bin.out"));
        std::vector<CPoint2D> want(bytes.size() / sizeof(CPoint2D));
        std::memcpy(want.data(), bytes.data(), want.size() * sizeof(CPoint2D));
        std::vector<CPoint2D> got;
        const int n = static_cast<int>(walks[i].size());
        const int count = CCurve::PolySimplify(cases[i].tolerance, walks[i].data(), 0, n - 1, &got);
        EXPECT_EQ(count, static_cast<int>(got.size()));
        EXPECT_GT(got.size(), 10u) << i;
        EXPECT_EQ(got, want) << "case " << i;
    }
}

TEST(DouglasPeucker, MillionPointsWithinTolerance)
{
    const int n = 1000000;
    const std::vector<CPoint2D> walk = RandomWalk(n, 12, 1.0);
    std::vector<int> keep(n, 0);
    // SimplifyDP marks only inner points, so the ends are marked by hand to start and end the
    // chord walk.
    keep[0] = keep[n - 1] = 1;
    const float tol = 3.0f;
    ASSERT_EQ(CCurve::SimplifyDP(tol, walk.data(), 0, n - 1, keep.data()), 1);
    // Every dropped point lies within the tolerance of the kept chord
    // around it.
    int a = 0;
    // a is the last kept point and b the next one; every point between them must lie within 3 of
    // the chord a-b, that is a squared distance of 9, with slack for rounding.
    for (int b = 1; b < n; ++b) {
        if (!keep[b])
            continue;
        for (int k = a + 1; k < b; ++k)
            ASSERT_LE(SegmentDistSq(walk[k], walk[a], walk[b]), 9.0 * (1 + 1e-6)) << k;
        a = b;
    }
}

// 128 KB over 8000 levels leaves about 16 bytes per level, so passing shows the splits are not
// held as one call each.
TEST(DouglasPeucker, DeepSplitsNeedNoDeepCallStack)
{
    // Splits nesting 8000 deep: deeper than a 128 KB stack could hold as calls.
    const int n = 8000;
    const std::vector<CPoint2D> zig = qvtest::ShrinkingZigzag(n);
    std::vector<CPoint2D> out;
    RunOnStack(128 * 1024, [&] { CCurve::PolySimplify(0.25f, zig.data(), 0, n - 1, &out); });
    // The tolerance of 0.25 is below 1/2, so the zigzag keeps all n points.
    ASSERT_EQ(out.size(), static_cast<std::size_t>(n));
}
