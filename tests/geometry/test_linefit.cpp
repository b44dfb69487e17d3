// Line fitting, residuals, projection, segment geometry and profile peaks.
#include <cfloat>
#include <cmath>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QvTestSupport.h"
#include "geometry/Curve.h"

namespace {

// Angle between two undirected directions, 0 .. pi/2.
double DirectionAngle(double ux, double uy, double vx, double vy)
{
    // The cross product's magnitude is |u||v|·sin and the dot product's is |u||v|·cos, so atan2
    // cancels both lengths and the inputs need not be unit vectors. Taking fabs of the dot product
    // folds opposite directions together: (1, 0) against (-1, 1) gives atan2(1, 1) = pi/4, not
    // 3pi/4.
    return std::atan2(std::fabs(ux * vy - uy * vx), std::fabs(ux * vx + uy * vy));
}

// A named point set; the name labels failing expectations.
struct Cloud {
    std::string name;
    std::vector<CPoint2D> pts;
};

// An elongated Gaussian cloud: spreads sigma along the angle and
// sigma / aspect across it, centred at (cx, cy). Mirrored, every point has
// its mirror image across the axis, so the axis is exactly the angle.
Cloud MakeCloud(std::mt19937_64& rng, const std::string& name, int n, double angle, double sigma, double aspect,
                double cx, double cy, bool mirrored = false)
{
    std::normal_distribution<double> g(0.0, 1.0);
    Cloud c{name, {}};
    const double ca = std::cos(angle), sa = std::sin(angle);
    for (int i = 0; i < n; ++i) {
        // u runs along the axis and v across it, then both are rotated by angle about (cx, cy).
        const double u = sigma * g(rng), v = sigma / aspect * g(rng);
        c.pts.emplace_back(cx + u * ca - v * sa, cy + u * sa + v * ca);
        // The mirror negates v, reflecting the point across the axis, so a mirrored cloud holds 2n
        // points.
        if (mirrored)
            c.pts.emplace_back(cx + u * ca + v * sa, cy + u * sa - v * ca);
    }
    return c;
}

} // namespace

TEST(FitLineTLS, WorkedCasesAndDegenerateSets)
{
    struct Case {
        const char* name;
        std::vector<CPoint2D> pts;
        double a, b, c;
    };
    // Lines are a·x + b·y = c with (a, b) not scaled to unit length, so each row fixes the fit's
    // scale as well as its direction. In the degenerate rows the expected normal is (0, -1), and c
    // is minus the mean y: one point (3, 4) gives -y = -4.
    const Case cases[] = {
        {"points on y = 0", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 0.0, -10.0, 0.0},
        {"points on x = 2", {{2, 0}, {2, 1}, {2, 3}}, 1.0, 0.0, 2.0},
        {"points on y = x", {{0, 0}, {1, 1}, {2, 2}}, 4.0, -4.0, 0.0},
        // No preferred direction: the horizontal line through the mean.
        {"a square's corners", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0.0, -1.0, -0.5},
        {"one point", {{3, 4}}, 0.0, -1.0, -4.0},
        {"two equal points", {{7, -2}, {7, -2}}, 0.0, -1.0, 2.0},
        {"a cross of equal arms", {{-1, 5}, {1, 5}, {0, 4}, {0, 6}}, 0.0, -1.0, -5.0},
    };
    for (const Case& c : cases) {
        // Seeding with NaN shows that every coefficient is written.
        double line[3] = {NAN, NAN, NAN};
        EXPECT_EQ(CCurve::FitLineTLS(static_cast<int>(c.pts.size()), c.pts.data(), line), 1) << c.name;
        EXPECT_DOUBLE_EQ(line[0], c.a) << c.name;
        EXPECT_DOUBLE_EQ(line[1], c.b) << c.name;
        EXPECT_DOUBLE_EQ(line[2], c.c) << c.name;
        double dev = NAN;
        // Even a one-point or two-equal-point set must give a residual deviation that is a number.
        EXPECT_EQ(CCurve::LineResidualStats(static_cast<int>(c.pts.size()), c.pts.data(), line, &dev), 1) << c.name;
        EXPECT_FALSE(std::isnan(dev)) << c.name;
    }

    double line[3];
    // An empty set returns -1 but still writes a horizontal normal (0, -1).
    EXPECT_EQ(CCurve::FitLineTLS(0, nullptr, line), -1);
    EXPECT_EQ(line[0], 0.0);
    EXPECT_EQ(line[1], -1.0);
}

// numpy's eigh sorts eigenvalues in ascending order, so column 1 is the eigenvector of the largest
// eigenvalue of the centred scatter matrix: the cloud's long axis.
TEST(FitLineTLS, DirectionEqualsNumpyEigenvector)
{
    std::mt19937_64 rng(20240523);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Cloud> clouds;
    // Clouds centred within their own spread of the origin.
    for (int i = 0; i < 40; ++i) {
        // sigma is log-uniform over 0.1 .. 100, and the point counts cycle through 5, 60 and 700.
        const double sigma = std::pow(10.0, -1.0 + 3.0 * unit(rng));
        const int n = i % 3 == 0 ? 5 : i % 3 == 1 ? 60 : 700;
        clouds.push_back(MakeCloud(rng, "near origin " + std::to_string(i), n, std::numbers::pi * unit(rng), sigma,
                                   2.0 + 30.0 * unit(rng), sigma * (2 * unit(rng) - 1), sigma * (2 * unit(rng) - 1)));
    }
    // Nearly vertical and nearly horizontal lines, where a plain evaluation
    // of the normal cancels.
    for (double angle : {std::numbers::pi / 2, std::numbers::pi / 2 + 1e-9, std::numbers::pi / 2 - 3e-7, 1e-9, 0.0})
        clouds.push_back(MakeCloud(rng, "axis-near " + std::to_string(angle), 100, angle, 5.0, 20.0, 1.0, -2.0, true));
    // Pixel coordinates far from the origin: the sums are taken relative to
    // a point of the cloud, so these keep the same accuracy.
    for (int i = 0; i < 20; ++i) {
        // Spreads of 1 .. 1000 placed anywhere in a 1e4 square.
        const double sigma = std::pow(10.0, 3.0 * unit(rng));
        clouds.push_back(MakeCloud(rng, "pixels " + std::to_string(i), 300, std::numbers::pi * unit(rng), sigma,
                                   2.0 + 30.0 * unit(rng), 1e4 * unit(rng), 1e4 * unit(rng)));
    }

    qvtest::Scratch dir("qv_linefit");
    std::string text;
    for (const Cloud& c : clouds) {
        std::ostringstream line;
        // Seventeen significant digits let every double reach Python unchanged.
        line.precision(17);
        for (const CPoint2D& p : c.pts)
            line << p.x << ' ' << p.y << ' ';
        text += line.str() + "\n";
    }
    qvtest::WriteAllText(dir.File("clouds.txt"), text);
    const auto r = qvtest::RunPython(dir, R"(
import sys
import numpy as np
for row in open(sys.argv[1]):
    v = np.array(row.split(), dtype=float).reshape(-1, 2)
    d = v - v.mean(axis=0)
    w, e = np.linalg.eigh(d.T @ d)
    print(repr(e[0, 1]), repr(e[1, 1]))
)",
                                     {dir.File("clouds.txt")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream in(r.output);
    for (const Cloud& c : clouds) {
        double vx = 0, vy = 0;
        ASSERT_TRUE(in >> vx >> vy) << c.name;
        double line[3];
        ASSERT_EQ(CCurve::FitLineTLS(static_cast<int>(c.pts.size()), c.pts.data(), line), 1);
        // The fitted direction is (-b, a), perpendicular to the normal; it is compared with
        // numpy's axis without regard to sign.
        EXPECT_LE(DirectionAngle(-line[1], line[0], vx, vy), 1e-12) << c.name;
        // Through the mean.
        double mx = 0, my = 0;
        for (const CPoint2D& p : c.pts) {
            mx += p.x;
            my += p.y;
        }
        mx /= c.pts.size();
        my /= c.pts.size();
        // This is the signed distance of the mean from the line; the tolerance grows with the size
        // of the mean's coordinates for the far-off pixel clouds.
        EXPECT_NEAR((line[0] * mx + line[1] * my - line[2]) / std::hypot(line[0], line[1]), 0.0,
                    1e-12 * (1.0 + std::fabs(mx) + std::fabs(my)))
            << c.name;
    }
}

TEST(LineResidualStats, SampleDeviationOfDistances)
{
    // Distances 0, 1, 2, 3 to y = 0: mean 1.5, sample deviation sqrt(5 / 3).
    const std::vector<CPoint2D> pts = {{4, 0}, {-1, 1}, {2, -2}, {9, 3}};
    const double y0[3] = {0.0, 2.0, 0.0};   // 2y = 0, an unnormalised normal
    double dev = -1;
    // Distances are divided by the normal's length 2, so they come out as |y|.
    EXPECT_EQ(CCurve::LineResidualStats(4, pts.data(), y0, &dev), 1);
    EXPECT_NEAR(dev, std::sqrt(5.0 / 3.0), 1e-15);

    // Points alternating at equal distance from their line deviate by 0.
    const std::vector<CPoint2D> zigzag = {{0, 1}, {1, -1}, {2, -1}, {3, 1}, {4, 1}, {5, -1}, {6, -1}, {7, 1}};
    double line[3];
    // The fit is y = 0, and every point lies at distance 1. The deviation is of absolute
    // distances, so it is 0; signed distances would not give 0.
    CCurve::FitLineTLS(8, zigzag.data(), line);
    EXPECT_EQ(line[0], 0.0);
    EXPECT_EQ(CCurve::LineResidualStats(8, zigzag.data(), line, &dev), 1);
    EXPECT_EQ(dev, 0.0);

    const double none[3] = {0.0, 0.0, 5.0};
    dev = -1;
    // A zero normal gives no distances: the call returns -1 and sets the deviation to 0.
    EXPECT_EQ(CCurve::LineResidualStats(4, pts.data(), none, &dev), -1);
    EXPECT_EQ(dev, 0.0);

    CCurve curve;
    // CoefResidualStats uses the line held in m_pCoef.
    EXPECT_EQ(curve.CoefResidualStats(4, pts.data(), &dev), -1);   // no line held
    double held[3] = {0.0, 1.0, 0.0};
    // m_pCoef points at a local array and is reset afterwards, so the curve does not keep that
    // address.
    curve.m_pCoef = held;
    EXPECT_EQ(curve.CoefResidualStats(4, pts.data(), &dev), 1);
    EXPECT_NEAR(dev, std::sqrt(5.0 / 3.0), 1e-15);
    curve.m_pCoef = nullptr;
}

TEST(ProjectToLine, MovesAlongTheAxisFacingTheLine)
{
    struct Case {
        const char* name;
        double line[3];
        bool movesX;
    };
    // Each point moves along x when |a| > |b| and along y otherwise; the diagonal's tie |a| = |b|
    // goes by y. The other coordinate must stay exactly as it was.
    const Case cases[] = {
        {"steep line 3x - y = 1", {3.0, -1.0, 1.0}, true},
        {"flat line x - 4y = -2", {1.0, -4.0, -2.0}, false},
        {"diagonal goes by y", {1.0, -1.0, 0.5}, false},
    };
    for (const Case& c : cases) {
        std::vector<CPoint2D> pts = {{0.5, 2.0}, {-3.0, 1.0}, {10.0, -7.0}};
        const std::vector<CPoint2D> before = pts;
        CCurve curve;
        double line[3] = {c.line[0], c.line[1], c.line[2]};
        curve.m_pCoef = line;
        // The return value counts the points moved.
        EXPECT_EQ(curve.ProjectToLine(3, pts.data()), 3) << c.name;
        for (std::size_t i = 0; i < pts.size(); ++i) {
            EXPECT_NEAR(line[0] * pts[i].x + line[1] * pts[i].y, line[2], 1e-12) << c.name;
            EXPECT_EQ(c.movesX ? pts[i].y : pts[i].x, c.movesX ? before[i].y : before[i].x) << c.name;
        }
        curve.m_pCoef = nullptr;
    }

    // Lines without a normal, or without the divisor, leave points alone.
    CCurve curve;
    std::vector<CPoint2D> pts = {{1.0, 2.0}};
    EXPECT_EQ(curve.ProjectToLine(1, pts.data()), 0);
    double zero[3] = {0.0, 0.0, 1.0};
    curve.m_pCoef = zero;
    EXPECT_EQ(curve.ProjectToLine(1, pts.data()), 0);
    double vertical[3] = {1.0, 0.0, 4.0};
    curve.m_pCoef = vertical;
    // Solving for y divides by b, which is 0 here, so nothing moves. Solving for x gives x = (4 -
    // 0·2) / 1 = 4.
    EXPECT_EQ(curve.ProjectYFromX(1, pts.data()), 0);
    EXPECT_EQ(curve.ProjectXFromY(1, pts.data()), 1);
    EXPECT_EQ(pts[0].x, 4.0);
    EXPECT_EQ(pts[0].y, 2.0);
    double horizontal[3] = {0.0, 2.0, 6.0};
    curve.m_pCoef = horizontal;
    EXPECT_EQ(curve.ProjectXFromY(1, pts.data()), 0);
    // y = (6 - 0·x) / 2 = 3.
    EXPECT_EQ(curve.ProjectYFromX(1, pts.data()), 1);
    EXPECT_EQ(pts[0].y, 3.0);
    curve.m_pCoef = nullptr;
}

TEST(SegmentGeometry, FootOfPerpendicularAndAngle)
{
    struct Case {
        const char* name;
        double line[3];
        CPoint2D p, foot;
    };
    // Each foot is p minus ((a·px + b·py - c) / (a² + b²))·(a, b); onto x + y = 2, (3, 3) moves
    // back by (4 / 2)·(1, 1) to (1, 1).
    const Case cases[] = {
        {"onto y = 2", {0.0, 1.0, 2.0}, {5.0, -1.0}, {5.0, 2.0}},
        {"onto x = -1", {3.0, 0.0, -3.0}, {4.0, 7.0}, {-1.0, 7.0}},
        {"onto x + y = 2", {1.0, 1.0, 2.0}, {3.0, 3.0}, {1.0, 1.0}},
        {"a point on the line", {2.0, -1.0, 1.0}, {1.0, 1.0}, {1.0, 1.0}},
    };
    for (const Case& c : cases) {
        const LineSegRecord seg(2, 0, c.line, 0.0);
        CPoint2D foot;
        EXPECT_EQ(FootOfPerpendicular(&c.p, &seg, &foot), 1) << c.name;
        EXPECT_NEAR(foot.x, c.foot.x, 1e-15) << c.name;
        EXPECT_NEAR(foot.y, c.foot.y, 1e-15) << c.name;
    }
    const double none[3] = {0.0, 0.0, 1.0};
    const LineSegRecord bad(2, 0, none, 0.0);
    const CPoint2D p(1.0, 2.0);
    CPoint2D foot;
    // With a zero normal the call fails and leaves the foot at the point itself.
    EXPECT_EQ(FootOfPerpendicular(&p, &bad, &foot), -1);
    EXPECT_EQ(foot, p);

    const double h[3] = {0.0, -3.0, 1.0}, v[3] = {2.0, 0.0, 0.0}, d[3] = {1.0, -1.0, 0.0}, hn[3] = {0.0, 5.0, 0.0};
    struct AngleCase {
        const double* l1;
        const double* l2;
        double angle;
    };
    // h and hn have opposite normals yet give 0, so the angle is between undirected lines. A zero
    // normal also gives 0.
    const AngleCase angles[] = {{h, v, std::numbers::pi / 2}, {h, d, std::numbers::pi / 4},
                                {h, hn, 0.0}, {d, v, std::numbers::pi / 4}, {h, none, 0.0}};
    for (const AngleCase& c : angles) {
        const LineSegRecord s1(2, 0, c.l1, 0.0), s2(2, 0, c.l2, 0.0);
        EXPECT_NEAR(CCurve::SegmentAngle(&s1, &s2), c.angle, 1e-15);
    }
    // The cosine of a line with itself may round above 1: never NaN.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-1e3, 1e3);
    // A cosine one ulp below 1 gives an angle near sqrt(2·2.2e-16), about 2e-8, hence the bound of
    // 1e-7.
    for (int i = 0; i < 2000; ++i) {
        const double l[3] = {u(rng), u(rng), u(rng)};
        const LineSegRecord s(2, 0, l, 0.0);
        const double a = CCurve::SegmentAngle(&s, &s);
        ASSERT_FALSE(std::isnan(a)) << i;
        ASSERT_LT(a, 1e-7);
    }
}

TEST(FindPeaks, ProfilesAndIteratedLevels)
{
    // x is the sample index, so peaks are identified by their x.
    auto profile = [](std::vector<double> ys) {
        std::vector<CPoint2D> p;
        for (std::size_t i = 0; i < ys.size(); ++i)
            p.emplace_back(static_cast<double>(i), ys[i]);
        return p;
    };
    auto xs = [](const std::vector<CPoint2D>& p) {
        std::vector<double> v;
        for (const CPoint2D& q : p)
            v.push_back(q.x);
        return v;
    };

    struct Case {
        const char* name;
        std::vector<double> ys;
        int rc;
        std::vector<double> peaks;   // by x
    };
    // A plateau reports its first point, a rising end counts as a peak, and a single point gives
    // no peaks and returns 0. In the first row, 3, 3 at x 1 and 2 reports x 1, and the final 5 at
    // x 4 counts.
    const Case cases[] = {
        {"rise, plateau, dip, rise", {1, 3, 3, 2, 5}, 1, {1, 4}},
        {"falling start is a peak", {5, 4, 6, 6}, 1, {0, 2}},
        {"flat profile: only the first", {2, 2, 2}, 1, {0}},
        {"two points rising", {0, 1}, 1, {1}},
        {"one point", {3}, 0, {}},
    };
    for (const Case& c : cases) {
        const auto p = profile(c.ys);
        std::vector<CPoint2D> out;
        EXPECT_EQ(CCurve::FindPeaks(static_cast<int>(p.size()), p.data(), &out), c.rc) << c.name;
        EXPECT_EQ(xs(out), c.peaks) << c.name;
        std::vector<CPoint2D> again;
        // FindPeaksOfPeaks takes the profile as a vector and matches FindPeaks on these rows.
        EXPECT_EQ(CCurve::FindPeaksOfPeaks(&p, &again), c.rc) << c.name;
        EXPECT_EQ(xs(again), c.peaks) << c.name;
    }

    // Peaks of peaks: on y 0,1,0,3,0,2,0,5,0,1,0,4 level 1 gives x 1,3,5,7,9,11,
    // level 2 x 3,7,11 and level 3 x 7; on y 0,1,0,3,0 level 2 gives x 3 alone.
    const std::vector<double> deep = {0, 1, 0, 3, 0, 2, 0, 5, 0, 1, 0, 4}, shallow = {0, 1, 0, 3, 0}, single = {4};
    struct LevelCase {
        const std::vector<double>& ys;
        int levels;
        int rc;
        std::vector<double> peaks;
    };
    // Level 2 of deep runs on the level-1 peaks y 1, 3, 2, 5, 1, 4: the 3, the 5 and the final 4
    // stand out, at x 3, 7 and 11. Level 3 then runs on 3, 5, 4 and keeps only the 5 at x 7.
    const LevelCase levels[] = {
        {deep, 1, 1, {1, 3, 5, 7, 9, 11}},
        {deep, 2, 1, {3, 7, 11}},
        {deep, 3, 1, {7}},
        // Level 4 gets one point: fails, *out keeps level 3's peaks.
        {deep, 4, 0, {7}},
        {shallow, 2, 1, {3}},
        // Level 3 gets one point: fails, *out emptied (level 2 was even).
        {shallow, 3, 0, {}},
        {single, 1, 0, {}},
    };
    for (const LevelCase& c : levels) {
        const auto p = profile(c.ys);
        // The sentinel point shows that *out is always overwritten or cleared, never left as it
        // came in.
        std::vector<CPoint2D> out = {{-1, -1}};
        EXPECT_EQ(CCurve::FindPeaksIterated(static_cast<int>(p.size()), p.data(), c.levels, &out), c.rc) << c.levels;
        EXPECT_EQ(xs(out), c.peaks) << c.levels;
    }
}
