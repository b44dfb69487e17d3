// Region disparities from control pairs and the object-point filters: the
// average estimate's matched centroid against the mean difference, the
// transform estimate recovering a known x-affine with a row shift, the
// outlier filter against a test-side inverse-distance prediction, the object
// and non-ground filters, and the edge cases of each.
#include "photogrammetry/StereoPair.h"

#include "RegionBed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <sstream>

#include "surface/Surface.h"

using namespace qvtest;

namespace {

// Six boxes on a background; label k's box and its area (pixels, cell size 1).
struct CBoxes {
    static constexpr int W = 240, H = 120;
    struct Box {
        int x0, y0, w, h;
    };
    std::vector<Box> boxes = {{10, 10, 40, 30}, {70, 10, 30, 40}, {120, 20, 50, 25},
                              {190, 10, 30, 30}, {20, 70, 3, 3},  {80, 70, 60, 40}};
    std::vector<std::int32_t> labels;
    std::unique_ptr<CGeomPolygon> set;
    std::vector<int> regionOf;

    CBoxes()
    {
        labels.assign(std::size_t(W) * H, 0);
        for (std::size_t k = 0; k < boxes.size(); ++k)
            for (int y = boxes[k].y0; y < boxes[k].y0 + boxes[k].h; ++y)
                for (int x = boxes[k].x0; x < boxes[k].x0 + boxes[k].w; ++x)
                    labels[std::size_t(y) * W + std::size_t(x)] = int(k) + 1;
        set = VectoriseLabels(labels, W, H);
        regionOf = RegionOfLabel(*set, int(boxes.size()) + 1);
    }
    RegionPolygon& R(int label) { return set->m_pPolygons[std::size_t(regionOf[std::size_t(label)])]; }
};

// Control pairs: left points on whole rows, half a pixel into a column, inside the given labels' boxes
// (n per label), right = f(left).
struct CControl {
    std::unique_ptr<CTinPoints> left = std::make_unique<CTinPoints>();
    std::unique_ptr<CTinPoints> right = std::make_unique<CTinPoints>();
    std::vector<int> labelOf;   // per pair

    void Add(double lx, double ly, double rx, double ry, int label)
    {
        const int id = left->GetCount();
        const TinPoint a{id, lx, ly, 0.0, 0.5};
        const TinPoint b{id, rx, ry, 0.0, 0.5};
        left->AddPoint(&a);
        right->AddPoint(&b);
        labelOf.push_back(label);
    }
    void Index()
    {
        left->UpdateExtent();
        left->BuildGridIndex(5);
    }
    CPoint2D L(int i) const { return CPoint2D(left->GetPoint(i)->x, left->GetPoint(i)->y); }
    CPoint2D Rt(int i) const { return CPoint2D(right->GetPoint(i)->x, right->GetPoint(i)->y); }
    bool Live(int i) const { return left->GetPoint(i)->id >= 0; }
};

// Random pixel centres of a box.
std::vector<CPoint2D> PointsIn(const CBoxes::Box& b, int n, std::mt19937& rng)
{
    std::uniform_int_distribution<int> ux(b.x0, b.x0 + b.w - 1), uy(b.y0, b.y0 + b.h - 1);
    std::vector<CPoint2D> out;
    for (int i = 0; i < n; ++i)
        out.push_back(CPoint2D(ux(rng) + 0.5, uy(rng)));
    return out;
}

// The test's own leave-one-out prediction and filter: in list order, each
// pair's disparity against the 1/distance-weighted mean of all others.
std::vector<int> ExpectedOutliers(const std::vector<CMatchPair>& pairs, double limit)
{
    std::vector<int> out;
    if (pairs.size() < 3)
        return out;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        long double num = 0, den = 0;
        for (std::size_t j = 0; j < pairs.size(); ++j) {
            if (j == k)
                continue;
            const double dx = pairs[j].m_ptLeft.x - pairs[k].m_ptLeft.x, dy = pairs[j].m_ptLeft.y - pairs[k].m_ptLeft.y;
            const double dist = std::sqrt(dx * dx + dy * dy);
            if (dist == 0.0)
                continue;
            num += (pairs[j].m_ptLeft.x - pairs[j].m_ptRight.x) / dist;
            den += 1.0 / dist;
        }
        if (den == 0)
            continue;
        const double d = pairs[k].m_ptLeft.x - pairs[k].m_ptRight.x;
        if (std::fabs(double(num / den) - d) > limit)
            out.push_back(pairs[k].m_nId);
    }
    return out;
}

} // namespace

// Every region holding control points: matched = centroid - mean
// difference (removed outliers included in the mean), state by count; the
// filter deletes the outliers of regions with 3 or more pairs; append adds
// the filtered pairs; regions without points or of area 0.0 stay.
TEST(RegionDisparity, AverageEstimate)
{
    for (const bool bFilter : {false, true}) {
        CBoxes b;
        CControl c;
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> ud(-1.0, 1.0);
        const int counts[] = {0, 1, 2, 7, 9, 0, 12};   // per label (label 5 none)
        const int kOutlier = 1 + 2 + 7;                 // label 4's first pair
        for (int lab = 1; lab <= 6; ++lab)
            for (const CPoint2D& p : PointsIn(b.boxes[std::size_t(lab - 1)], counts[lab], rng)) {
                // Disparity 20 with noise; the first pair of label 4 is off by 30.
                const bool bOutlier = lab == 4 && c.left->GetCount() == kOutlier;
                c.Add(p.x, p.y, p.x - 20.0 - ud(rng) - (bOutlier ? 15.0 : 0.0), p.y + ud(rng), lab);
            }
        c.Index();
        b.R(6).m_dArea = 0.0;   // skipped
        b.R(0).m_dArea = 0.0;   // the background's outer ring holds every point
        CStereoPair sp;
        ASSERT_EQ(sp.EstimateRegionDisparityAverage(b.set.get(), c.left.get(), c.right.get(), bFilter, true), 1);
        std::size_t nAppended = 0;
        for (int lab = 1; lab <= 6; ++lab) {
            const RegionPolygon& r = b.R(lab);
            if (lab == 5 || lab == 6) {
                EXPECT_EQ(r.m_nMatchState, 0) << lab;
                EXPECT_TRUE(r.m_ptMatched.IsUnset()) << lab;
                continue;
            }
            double mx = 0, my = 0;
            int n = 0;
            std::vector<CMatchPair> pairs;
            for (int i = 0; i < c.left->GetCount(); ++i)
                if (c.labelOf[std::size_t(i)] == lab) {
                    mx += c.L(i).x - c.Rt(i).x;
                    my += c.L(i).y - c.Rt(i).y;
                    ++n;
                    pairs.push_back(CMatchPair(i, c.L(i), c.Rt(i), -1.0));
                }
            EXPECT_EQ(r.m_nMatchState, std::min(n, 3)) << lab;
            EXPECT_NEAR(r.m_ptMatched.x, r.m_ptCentroid.x - mx / n, 1e-9) << lab;
            EXPECT_NEAR(r.m_ptMatched.y, r.m_ptCentroid.y - my / n, 1e-9) << lab;
            const std::vector<int> out = bFilter ? ExpectedOutliers(pairs, 10.0) : std::vector<int>();
            if (bFilter && lab == 4) {
                EXPECT_NE(std::find(out.begin(), out.end(), kOutlier), out.end());
            }
            for (const CMatchPair& m : pairs) {
                const bool bRemoved = std::find(out.begin(), out.end(), m.m_nId) != out.end();
                EXPECT_EQ(c.Live(m.m_nId), !bRemoved) << lab << " pair " << m.m_nId;
            }
            nAppended += pairs.size() - out.size();
        }
        EXPECT_EQ(sp.m_vecPairs.size(), nAppended);
        for (const CMatchPair& m : sp.m_vecPairs) {
            EXPECT_TRUE(c.Live(m.m_nId));
            EXPECT_EQ(m.m_ptRight, c.Rt(m.m_nId));
            EXPECT_EQ(m.m_dScore, -1.0);
        }
    }
}

// A known x-affine right x = c0 + c1 x + c2 y with the row shifted by s:
// the stored transform and matched position reproduce it at every pixel of
// the region to 1e-9; fewer than 3 pairs give the mean shift (state 2); the
// set's first region is never estimated; coinciding right points leave the
// region as it was; collinear left points give the mean shift.
TEST(RegionDisparity, TransformEstimate)
{
    CBoxes b;
    CControl c;
    std::mt19937 rng(9);
    const double c0 = -14.25, c1 = 0.97, c2 = 0.031, s = 1.75;
    auto rx = [&](double x, double y) { return c0 + c1 * x + c2 * y; };
    const int counts[] = {0, 6, 5, 2, 8, 0, 11};   // per label
    for (int lab = 1; lab <= 6; ++lab)
        for (const CPoint2D& p : PointsIn(b.boxes[std::size_t(lab - 1)], counts[lab], rng))
            c.Add(p.x, p.y, rx(p.x, p.y), p.y - s, lab);
    // Background points (region 0) and label 4's right points all equal.
    c.Add(5.5, 110.5, rx(5.5, 110.5), 110.5 - s, 0);
    c.Add(230.5, 60.5, rx(230.5, 60.5), 60.5 - s, 0);
    c.Add(230.5, 100.5, rx(230.5, 100.5), 100.5 - s, 0);
    for (int i = 0; i < c.left->GetCount(); ++i)
        if (c.labelOf[std::size_t(i)] == 4)
            c.right->SetPointXY(i, 50.0, 60.0, i);
    // Label 6: its points on one row (collinear).
    for (int i = 0; i < c.left->GetCount(); ++i)
        if (c.labelOf[std::size_t(i)] == 6) {
            const double x = c.L(i).x;
            c.left->SetPointXY(i, x, 90.5, i);
            c.right->SetPointXY(i, rx(x, 90.5), 90.5 - s, i);
        }
    c.Index();
    ASSERT_EQ(b.regionOf[0], 0);
    CStereoPair sp;
    ASSERT_EQ(sp.EstimateRegionDisparityTransform(b.set.get(), c.left.get(), c.right.get(), false, false), 1);
    EXPECT_TRUE(sp.m_vecPairs.empty());
    EXPECT_EQ(b.R(0).m_nMatchState, 0);
    EXPECT_EQ(b.R(4).m_nMatchState, 0);
    EXPECT_TRUE(b.R(4).m_ptMatched.IsUnset());
    EXPECT_EQ(b.R(5).m_nMatchState, 0);
    for (const int lab : {1, 2}) {
        const RegionPolygon& r = b.R(lab);
        ASSERT_EQ(r.m_nMatchState, 3) << lab;
        const double* p = r.m_dMatchParams;
        EXPECT_EQ(p[2], 0.0);
        EXPECT_EQ(p[5], 0.0);
        const CBoxes::Box& bx = b.boxes[std::size_t(lab - 1)];
        for (int y = bx.y0; y < bx.y0 + bx.h; ++y)
            for (int x = bx.x0; x < bx.x0 + bx.w; ++x) {
                const double cx = r.m_ptCentroid.x, cy = r.m_ptCentroid.y;
                const double gotX = p[2] + p[3] * (x - cx) + p[4] * (y - cy) + r.m_ptMatched.x;
                const double gotY = p[5] + p[6] * (x - cx) + p[7] * (y - cy) + r.m_ptMatched.y;
                EXPECT_NEAR(gotX, rx(x, y), 1e-9) << lab;
                EXPECT_NEAR(gotY, y - s, 1e-9) << lab;
            }
    }
    // Two pairs (label 3) and collinear left points (label 6): the mean shift.
    for (const int lab : {3, 6}) {
        double mx = 0, my = 0;
        int n = 0;
        for (int i = 0; i < c.left->GetCount(); ++i)
            if (c.labelOf[std::size_t(i)] == lab) {
                mx += c.L(i).x - c.Rt(i).x;
                my += c.L(i).y - c.Rt(i).y;
                ++n;
            }
        const RegionPolygon& r = b.R(lab);
        EXPECT_EQ(r.m_nMatchState, 2) << lab;
        EXPECT_NEAR(r.m_ptMatched.x, r.m_ptCentroid.x - mx / n, 1e-9) << lab;
        EXPECT_NEAR(r.m_ptMatched.y, r.m_ptCentroid.y - my / n, 1e-9) << lab;
    }
    // The average estimate does estimate the first region.
    ASSERT_EQ(sp.EstimateRegionDisparityAverage(b.set.get(), c.left.get(), c.right.get(), false, false), 1);
    EXPECT_EQ(b.R(0).m_nMatchState, 3);
    // Missing inputs.
    EXPECT_EQ(sp.EstimateRegionDisparityTransform(nullptr, c.left.get(), c.right.get(), false, false), -1);
    EXPECT_EQ(sp.EstimateRegionDisparityAverage(b.set.get(), nullptr, c.right.get(), false, false), -1);
}

// With filtering, a region left with fewer than 3 pairs after the outlier
// filter takes the mean shift of all its pairs (state 2).
TEST(RegionDisparity, TransformWithFilterFallsBackToTheMeanShift)
{
    CBoxes b;
    CControl c;
    // Label 2: three pairs, one 15 px off: the filter takes it out alone.
    c.Add(72.5, 12, 52.5, 12, 2);
    c.Add(97.5, 12, 77.5, 12, 2);
    c.Add(85.5, 40, 50.5, 40, 2);
    c.Index();
    CStereoPair sp;
    ASSERT_EQ(sp.EstimateRegionDisparityTransform(b.set.get(), c.left.get(), c.right.get(), true, true), 1);
    const RegionPolygon& r = b.R(2);
    EXPECT_EQ(r.m_nMatchState, 2);
    EXPECT_NEAR(r.m_ptMatched.x, r.m_ptCentroid.x - (20.0 + 20.0 + 35.0) / 3.0, 1e-9);
    EXPECT_TRUE(c.Live(0));
    EXPECT_TRUE(c.Live(1));
    EXPECT_FALSE(c.Live(2));
    EXPECT_EQ(sp.m_vecPairs.size(), 2u);
}

// The outlier filter against the test's own computation on random lists,
// and its bounds: fewer than 3 pairs, a residual of exactly the limit.
TEST(RegionDisparity, OutlierFilter)
{
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(0.0, 100.0), noise(-2.0, 2.0);
    for (int trial = 0; trial < 40; ++trial) {
        const int n = 3 + trial % 25;
        std::vector<CMatchPair> pairs;
        for (int i = 0; i < n; ++i) {
            const double x = u(rng), y = u(rng);
            const double d = 12.0 + 0.05 * x + noise(rng) + (i % 7 == 3 ? 15.0 : 0.0);
            pairs.push_back(CMatchPair(100 + i, CPoint2D(x, y), CPoint2D(x - d, y + noise(rng)), 0.5));
        }
        const std::vector<int> want = ExpectedOutliers(pairs, 10.0);
        std::vector<CMatchPair> kept = pairs;
        std::vector<int> removed;
        ASSERT_EQ(CStereoPair::RemoveOutlierPairs(&kept, 10.0, &removed), 1);
        EXPECT_EQ(removed, want) << "trial " << trial;
        // The others stay, in order.
        std::vector<CMatchPair> rest;
        for (const CMatchPair& m : pairs)
            if (std::find(want.begin(), want.end(), m.m_nId) == want.end())
                rest.push_back(m);
        ASSERT_EQ(kept.size(), rest.size());
        for (std::size_t i = 0; i < rest.size(); ++i)
            EXPECT_EQ(kept[i].m_nId, rest[i].m_nId);
    }
    struct Case {
        const char* name;
        std::vector<CMatchPair> pairs;
        int result;
        std::vector<int> removed;
    };
    auto P = [](int id, double x, double y, double d) { return CMatchPair(id, CPoint2D(x, y), CPoint2D(x - d, y), -1.0); };
    const std::vector<Case> cases = {
        {"two pairs: nothing done", {P(0, 0, 0, 0), P(1, 10, 0, 50)}, 0, {}},
        // Pair 2 between 0 and 1: predicted 0, residual exactly 10.
        {"residual equal to the limit stays", {P(0, 0, 0, 0), P(1, 20, 0, 0), P(2, 10, 0, 10)}, 1, {}},
        {"residual just above the limit goes", {P(0, 0, 0, 0), P(1, 20, 0, 0), P(2, 10, 0, 10.000001)}, 1, {2}},
        // All at one position: no prediction, nothing removed.
        {"no prediction", {P(0, 5, 5, 0), P(1, 5, 5, 40), P(2, 5, 5, -40)}, 1, {}},
    };
    for (const Case& c : cases) {
        std::vector<CMatchPair> pairs = c.pairs;
        std::vector<int> removed;
        EXPECT_EQ(CStereoPair::RemoveOutlierPairs(&pairs, 10.0, &removed), c.result) << c.name;
        EXPECT_EQ(removed, c.removed) << c.name;
        EXPECT_EQ(pairs.size(), c.pairs.size() - c.removed.size()) << c.name;
    }
}

// The surface outlier filter: its surface is the fit numpy makes of the
// same system (kernel block with n x 10.0 on its diagonal, the thin plate's
// polynomial 1, x, y, x^2, y^2 unsmoothed) on the pairs' (x, y, disparity)
// without the later pair at a repeated position; the planted outliers go,
// the pairs well inside the limit stay, and the removal follows numpy's
// residuals.
TEST(RegionDisparity, SurfaceOutlierFilter)
{
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> u(0.0, 400.0), noise(-0.5, 0.5);
    std::vector<CMatchPair> pairs;
    std::set<int> planted;
    for (int i = 0; i < 80; ++i) {
        const double x = u(rng), y = u(rng);
        double d = 20.0 + 0.03 * x - 0.02 * y + 2e-5 * x * x + noise(rng);
        if (i % 19 == 7) {
            d += (i % 2 ? 20.0 : -25.0);
            planted.insert(200 + i);
        }
        pairs.push_back(CMatchPair(200 + i, CPoint2D(x, y), CPoint2D(x - d, y + noise(rng)), 0.5));
    }
    // A later pair at an earlier pair's position (not fitted, still tested).
    pairs.push_back(CMatchPair(300, pairs[3].m_ptLeft, CPoint2D(pairs[3].m_ptRight.x - 0.3, pairs[3].m_ptLeft.y), 0.5));
    ASSERT_EQ(planted.size(), 4u);

    Scratch dir("qv_surface_outliers");
    std::ostringstream data;
    data.precision(17);
    for (const CMatchPair& m : pairs)
        data << m.m_ptLeft.x << " " << m.m_ptLeft.y << " " << m.m_ptLeft.x - m.m_ptRight.x << "\n";
    WriteAllText(dir.File("pairs.txt"), data.str());
    const char* script = R"(
import sys
import numpy as np
p = np.loadtxt(sys.argv[1]); kernel = int(sys.argv[2]); lam = 10.0; c = 1.0
seen = set(); d = []
for x, y, z in p:
    if (x, y) not in seen:
        seen.add((x, y)); d.append((x, y, z))
d = np.array(d); n = len(d)
def phi(r2):
    if kernel == 1:
        out = np.zeros_like(r2); nz = r2 > 0
        out[nz] = r2[nz] / 2.0 * np.log10(r2[nz]); return out
    return np.exp(-c * c * r2)
m = 5 if kernel == 1 else 0
A = np.zeros((n + m, n + m))
r2 = (d[:, 0, None] - d[None, :, 0]) ** 2 + (d[:, 1, None] - d[None, :, 1]) ** 2
A[:n, :n] = phi(r2)
if m:
    P = np.column_stack([np.ones(n), d[:, 0], d[:, 1], d[:, 0] ** 2, d[:, 1] ** 2])
    A[:n, n:] = P; A[n:, :n] = P.T
A[:n, :n] += n * lam * np.eye(n)
w = np.linalg.solve(A, np.concatenate([d[:, 2], np.zeros(m)]))
for x, y, z in p:
    r2 = (x - d[:, 0]) ** 2 + (y - d[:, 1]) ** 2
    v = w[:n] @ phi(r2)
    if m:
        v += w[n] + w[n + 1] * x + w[n + 2] * y + w[n + 3] * x * x + w[n + 4] * y * y
    print(repr(v))
)";
    for (const int kernel : {1, 3}) {
        SCOPED_TRACE(kernel);
        const auto r = RunPython(dir, script, {dir.File("pairs.txt"), std::to_string(kernel)});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::istringstream in(r.output);
        std::vector<double> peer;
        for (double v; in >> v;)
            peer.push_back(v);
        ASSERT_EQ(peer.size(), pairs.size());

        std::vector<CMatchPair> kept = pairs;
        std::vector<int> removed;
        CRbfSurface surface;
        ASSERT_EQ(CStereoPair::RemoveOutliersBySurface(&kept, kernel, 5.0, &surface, &removed), 1);
        std::set<int> want, near;
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            CPoint3D q(pairs[k].m_ptLeft.x, pairs[k].m_ptLeft.y, 0.0);
            ASSERT_EQ(surface.Evaluate(&q), 1);
            EXPECT_NEAR(q.z, peer[k], 1e-6 * std::max(1.0, std::fabs(peer[k]))) << "pair " << k;
            const double res = std::fabs(peer[k] - (pairs[k].m_ptLeft.x - pairs[k].m_ptRight.x));
            if (res > 5.0 + 1e-6)
                want.insert(pairs[k].m_nId);
            if (std::fabs(res - 5.0) <= 1e-6)
                near.insert(pairs[k].m_nId);
        }
        std::set<int> got(removed.begin(), removed.end());
        for (const int id : near)
            got.erase(id);
        EXPECT_EQ(got, want);
        EXPECT_EQ(kept.size() + removed.size(), pairs.size());
        if (kernel != 1)
            continue;
        // The thin plate carries the trend: every planted pair goes, and
        // hardly a clean one (one near a planted pair at the edge, pulled
        // off by it).
        const std::set<int> gone(removed.begin(), removed.end());
        for (const int id : planted)
            EXPECT_TRUE(gone.count(id)) << id;
        EXPECT_LE(gone.size(), planted.size() + 1);
        for (std::size_t k = 1; k < kept.size(); ++k)
            EXPECT_LT(kept[k - 1].m_nId, kept[k].m_nId);   // order kept
    }

    // Fewer than 3 positions: the fit's refusal, the pairs unchanged.
    std::vector<CMatchPair> few = {pairs[0], pairs[1], CMatchPair(9, pairs[1].m_ptLeft, CPoint2D(0, 0), 0.5)};
    std::vector<int> removed;
    CRbfSurface surface;
    EXPECT_EQ(CStereoPair::RemoveOutliersBySurface(&few, 1, 5.0, &surface, &removed), -1);
    EXPECT_EQ(few.size(), 3u);
    EXPECT_TRUE(removed.empty());
    EXPECT_FALSE(surface.IsFitted());
    EXPECT_EQ(CStereoPair::RemoveOutliersBySurface(nullptr, 1, 5.0, &surface, &removed), -1);
}

// The object filter deletes all control points of regular objects (class
// 1 or 2) and of regions below area 12.0, and the 5.0 outliers of the
// others; the non-ground filter those of class 2; rebuild appends the live
// pairs; deleted pairs keep their right records.
TEST(RegionDisparity, ObjectFilters)
{
    for (const bool bNonGround : {false, true}) {
        CBoxes b;
        CControl c;
        std::mt19937 rng(3);
        for (int lab = 1; lab <= 6; ++lab)
            for (const CPoint2D& p : PointsIn(b.boxes[std::size_t(lab - 1)], 6, rng))
                c.Add(p.x, p.y, p.x - 20.0, p.y, lab);
        // An outlier of 8 px in label 6 (class 0): above 5.0, below 10.0.
        c.right->SetPointXY(c.left->GetCount() - 1, c.L(c.left->GetCount() - 1).x - 28.0, c.L(c.left->GetCount() - 1).y,
                            c.left->GetCount() - 1);
        c.Index();
        b.R(1).m_nClass = 1;
        b.R(2).m_nClass = 2;
        b.R(3).m_dArea = 11.9;   // small
        ASSERT_LT(b.R(5).m_dArea, 12.0);
        CStereoPair sp;
        if (bNonGround)
            ASSERT_EQ(sp.RemoveNonGroundObjectPoints(b.set.get(), c.left.get(), c.right.get(), true), 1);
        else
            ASSERT_EQ(sp.FilterObjectPoints(b.set.get(), c.left.get(), c.right.get(), true, true), 1);
        int nLive = 0;
        for (int i = 0; i < c.left->GetCount(); ++i) {
            const int lab = c.labelOf[std::size_t(i)];
            bool bGone;
            if (bNonGround)
                bGone = lab == 2;
            else
                bGone = lab == 1 || lab == 2 || lab == 3 || lab == 5 || i == c.left->GetCount() - 1;
            EXPECT_EQ(c.Live(i), !bGone) << "non-ground " << bNonGround << " pair " << i << " label " << lab;
            EXPECT_EQ(c.right->GetPoint(i)->id, i);
            nLive += c.Live(i);
        }
        ASSERT_EQ(sp.m_vecPairs.size(), std::size_t(nLive));
        for (std::size_t k = 0; k < sp.m_vecPairs.size(); ++k)
            EXPECT_EQ(sp.m_vecPairs[k].m_nId, int(k));
        EXPECT_EQ(sp.FilterObjectPoints(b.set.get(), nullptr, c.right.get(), true, true), -1);
        EXPECT_EQ(sp.RemoveNonGroundObjectPoints(nullptr, c.left.get(), c.right.get(), true), -1);
    }
}
