// The slope filter, smoothing and slopes of a stored TIN: spikes and pits on
// hand-made diamonds, a flat TIN left alone, smoothing by hand-computed
// weights with fresh normals afterwards, slopes against a brute-force pass
// over the triangles, and the slope threshold against the histogram walk.
#include "tin/TIN.h"

#include "numerics/Geometry.h"
#include "platform/ScriptedInteraction.h"
#include "TinModelUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace tintest;
using tinmodel::Load;

namespace {

// A diamond: the centre (0, 0, h) and four neighbours E, N, W, S at
// distance r with the given heights, four counter-clockwise triangles.
std::vector<TinPoint> Diamond(double h, double e, double n, double w, double s, double r = 1.0)
{
    const TinPoint c{0, 0, 0, h, 1}, E{1, r, 0, e, 1}, N{2, 0, r, n, 1}, W{3, -r, 0, w, 1}, S{4, 0, -r, s, 1};
    return {c, E, N, c, N, W, c, W, S, c, S, E};
}

void ExpectFreshNormals(const CTin& tin)
{
    for (int t = 0; t < tin.GetTriangleCount(); ++t) {
        const CTinTriangle* tri = tin.GetTriangle(t);
        const CTinVertex* a = tin.GetVertex(tri->m_nVertex[0]);
        const CTinVertex* b = tin.GetVertex(tri->m_nVertex[1]);
        const CTinVertex* c = tin.GetVertex(tri->m_nVertex[2]);
        // (b - a) x (c - a), scaled to unit length.
        const double ux = b->x - a->x, uy = b->y - a->y, uz = b->z - a->z;
        const double vx = c->x - a->x, vy = c->y - a->y, vz = c->z - a->z;
        double n[3] = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(tri->m_dNormal[k], n[k] / len, 1e-12) << "triangle " << t;
    }
}

TEST(TinSlopeFilter, SpikesAndPitsGoToTheMeanOfTheirNeighbours)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    struct Case {
        const char* name;
        double centre;
        double around[4];
        double radius;
        double angle, step;
        double expected;
        int changed;
    };
    // Each neighbour stands in two of the centre's triangles.
    const Case cases[] = {
        {"spike", 12.0, {1, 2, 3, 4}, 1.0, 45.0, 5.0, 2.5, 1},
        {"pit", -9.0, {1, 2, 3, 4}, 1.0, 45.0, 5.0, 2.5, 1},
        {"step too small", 12.0, {1, 2, 3, 4}, 1.0, 45.0, 20.0, 12.0, 0},
        {"not steep enough", 12.0, {1, 2, 3, 4}, 1.0, 89.0, 5.0, 12.0, 0},
        // A 2.5 m bump 100 m wide rises about two degrees: steep at 0
        // degrees (cos 0 = 1), not at 10.
        {"gentle spike at 0 degrees", 4.5, {2, 2, 2, 2}, 100.0, 0.0, 0.4, 2.0, 1},
        {"gentle spike at 10 degrees", 4.5, {2, 2, 2, 2}, 100.0, 10.0, 0.4, 4.5, 0},
    };
    for (const Case& c : cases) {
        CTin tin;
        ASSERT_EQ(Load(tin, Diamond(c.centre, c.around[0], c.around[1], c.around[2], c.around[3], c.radius), dir), 0) << c.name;
        EXPECT_EQ(tin.SlopeFilter(c.angle, c.step), c.changed) << c.name;
        EXPECT_DOUBLE_EQ(tin.GetVertex(0)->z, c.expected) << c.name;
        for (int v = 1; v < 5; ++v)
            EXPECT_EQ(tin.GetVertex(v)->z, c.around[v - 1]) << c.name;
        ExpectFreshNormals(tin);
    }
}

TEST(TinSlopeFilter, FlatTinIsLeftAlone)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    CTin tin;
    ASSERT_EQ(Load(tin, tinmodel::GridCorners(6, 5, 1.0, [](double, double) { return 7.0; }), dir), 0);
    for (double angle : {0.001, 10.0, 60.0})
        EXPECT_EQ(tin.SlopeFilter(angle, 0.0), 0) << angle;
    ASSERT_EQ(tin.SmoothTin(), 1);
    for (int v = 0; v < tin.GetPointCount(); ++v)
        EXPECT_EQ(tin.GetVertex(v)->z, 7.0);
}

TEST(TinSlopeFilter, ReplacementNeedsTheMeanNormalSteep)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    CTin tin;
    ASSERT_EQ(Load(tin, Diamond(10, 0, 0, 0, 0), dir), 0);
    // Two steep triangles and two flat ones: the mean normal z is 0.5 + the
    // steep ones' half.
    const double steep = tin.GetTriangle(0)->m_dNormal[2];
    for (int t : {2, 3}) {
        CTinTriangle* tri = tin.GetTriangle(t);
        tri->m_dNormal[0] = tri->m_dNormal[1] = 0.0;
        tri->m_dNormal[2] = 1.0;
    }
    const double mean = (2.0 * steep + 2.0) / 4.0;
    EXPECT_EQ(tin.SpikeReplacementZ(0, mean - 1e-9), kNoHeight);
    EXPECT_EQ(tin.SpikeReplacementZ(0, mean + 1e-9), 0.0);
    EXPECT_EQ(tin.HighestCorner(0), 0);
    EXPECT_EQ(tin.LowestCorner(0), 1); // E and N tie at 0: the lower corner
}

TEST(TinSmooth, OneStepMovesHalfwayByInverseDistanceWeights)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    CTin tin;
    const double h = 2.0;
    ASSERT_EQ(Load(tin, Diamond(h, 0, 0, 0, 0), dir), 0);
    ASSERT_EQ(tin.SmoothTin(), 1);
    // Centre: four neighbours at one distance, each met twice; its new
    // height lies halfway between its own and their mean.
    EXPECT_NEAR(tin.GetVertex(0)->z, h / 2.0, 1e-12);
    // E: the centre twice at sqrt(1 + h^2), N and S once each at sqrt(2),
    // all from the old heights.
    const double dc = std::sqrt(1.0 + h * h), dn = std::sqrt(2.0);
    const double mean = (2.0 * h / dc) / (2.0 / dc + 2.0 / dn);
    for (int v = 1; v < 5; ++v)
        EXPECT_NEAR(tin.GetVertex(v)->z, mean / 2.0, 1e-12) << v;
    // Later passes see the new planes.
    ExpectFreshNormals(tin);
    const double centroid[3] = {1.0 / 3.0, 1.0 / 3.0, 0.0};
    EXPECT_NEAR(tin.InterpolateZ(centroid, 0), (h / 2.0 + mean) / 3.0, 1e-12);
}

TEST(TinSmooth, NeighboursAreToldApartByVertexNotId)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    auto z = [](double x, double y) { return std::sin(x) + 0.3 * y * y; };
    std::vector<double> reference;
    // Unique ids, every id -1 (as the surface commands leave them), and
    // one id for all: the same heights after a step.
    for (int scheme = 0; scheme < 3; ++scheme) {
        std::vector<TinPoint> c = tinmodel::GridCorners(5, 4, 1.0, z);
        for (TinPoint& p : c)
            if (scheme > 0)
                p.id = scheme == 1 ? -1 : 7;
        CTin tin;
        ASSERT_EQ(Load(tin, c, dir), 0);
        ASSERT_EQ(tin.GetPointCount(), 20);
        ASSERT_EQ(tin.SmoothTin(), 1);
        std::vector<double> got;
        for (int v = 0; v < tin.GetPointCount(); ++v)
            got.push_back(tin.GetVertex(v)->z);
        if (scheme == 0)
            reference = got;
        else
            EXPECT_EQ(got, reference) << "scheme " << scheme;
    }
}

TEST(TinSlopes, LargestRiseOverRunAgainstEveryTrianglePair)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> u(0.0, 3.0);
    std::vector<TinPoint> c = tinmodel::GridCorners(7, 6, 1.5, [&](double, double) { return u(rng); });
    // Heights per id, so that each id's records agree.
    std::vector<double> zs(42);
    for (double& v : zs)
        v = u(rng);
    for (TinPoint& p : c)
        p.z = zs[std::size_t(p.id)];
    // And three corners at one place (ids 100..102) hung on a far triangle:
    // they see each other at no horizontal distance.
    c.insert(c.end(), {{100, 20, 20, 5, 1}, {101, 20, 20, 9, 1}, {102, 20, 20, 1, 1}});
    CTin tin;
    ASSERT_EQ(Load(tin, c, dir), 0);
    ASSERT_EQ(tin.CalcPointSlopes(), 1);
    const int n = tin.GetPointCount();
    std::vector<double> brute(std::size_t(n), 0.0);
    for (int t = 0; t < tin.GetTriangleCount(); ++t)
        for (int a : tin.GetTriangle(t)->m_nVertex)
            for (int b : tin.GetTriangle(t)->m_nVertex) {
                const CTinVertex* p = tin.GetVertex(a);
                const CTinVertex* q = tin.GetVertex(b);
                const double d = std::hypot(p->x - q->x, p->y - q->y);
                if (a != b && d > 0.0)
                    brute[std::size_t(a)] = std::max(brute[std::size_t(a)], std::fabs(p->z - q->z) / d);
            }
    for (int v = 0; v < n; ++v)
        EXPECT_NEAR(tin.m_pSlopes[std::size_t(v)], brute[std::size_t(v)], 1e-12) << v;
    for (int v = n - 3; v < n; ++v)
        EXPECT_EQ(tin.m_pSlopes[std::size_t(v)], 0.0);
}

// The threshold without any histogram: the lower edge of the bin (of the
// given width, counted from the smallest slope) that holds the target-th
// largest slope, the target being the given fraction of the vertices.
double TopBinEdge(const CTin& tin, double bin, double fraction)
{
    std::vector<double> s = tin.m_pSlopes;
    std::sort(s.begin(), s.end(), std::greater<>());
    const double lo = s.back();
    const double top = s[std::size_t(int(tin.GetPointCount() * fraction)) - 1];
    return std::trunc((top - lo) / bin) * bin + lo;
}

TEST(TinSlopes, ThresholdIsTheEdgeOfTheBinOfTheTargetSlope)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    std::mt19937 rng(7);
    for (int trial = 0; trial < 6; ++trial) {
        std::uniform_real_distribution<double> u(0.0, 4.0);
        std::vector<TinPoint> c = tinmodel::GridCorners(12, 10, 1.0, [](double, double) { return 0.0; });
        std::vector<double> zs(120);
        for (double& v : zs)
            v = std::round(u(rng) * 4.0) / 4.0; // ties across bins
        // The last trials rise a billion metres a metre around every other
        // vertex: bin numbers beyond an int.
        for (std::size_t i = 0; trial == 5 && i < zs.size(); i += 2)
            zs[i] += 1e12;
        for (TinPoint& p : c)
            p.z = zs[std::size_t(p.id)];
        // A millimetre step with a rise of one metre or more: slopes of
        // 1000 and up, far more bins than vertices.
        const double rise = trial < 3 ? 1.0 + trial : 1e6;
        c.insert(c.end(), {{500, 30, 30, 0, 1}, {501, 30.001, 30, rise, 1}, {502, 30, 31, 0, 1}});
        CTin tin;
        ASSERT_EQ(Load(tin, c, dir), 0);
        ASSERT_EQ(tin.CalcPointSlopes(), 1);
        double got = -1.0;
        ASSERT_EQ(tin.SlopeThreshold(0.1, 0.05, &got), 1) << trial;
        EXPECT_EQ(got, TopBinEdge(tin, 0.1, 0.05)) << trial;
        if (trial == 5) {
            EXPECT_GT(got, 1e11) << trial;
            continue;
        }
        // Wide bins too.
        ASSERT_EQ(tin.SlopeThreshold(1e4, 0.05, &got), 1);
        EXPECT_EQ(got, TopBinEdge(tin, 1e4, 0.05)) << trial;
    }
}

TEST(TinSlopes, ThresholdNeedsTwentyVertices)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    for (int cols : {4, 5}) {
        CTin tin;
        ASSERT_EQ(Load(tin, tinmodel::GridCorners(cols, 4, 1.0, [](double x, double y) { return x * y; }), dir), 0);
        ASSERT_EQ(tin.CalcPointSlopes(), 1);
        double t = -7.0;
        EXPECT_EQ(tin.SlopeThreshold(0.1, 0.05, &t), cols * 4 >= 20 ? 1 : -1) << cols;
        EXPECT_EQ(tin.SurfaceReduction(1.0), cols * 4 >= 20 ? 1 : -1) << cols;
    }
}

} // namespace
