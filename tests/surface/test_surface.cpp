// The radial-basis surface: interpolation by every kernel, the thin plate's
// polynomial reproducing planes and its regularised system checked against
// numpy solving the same equations, refusals (too few, coincident, too many
// points, singular systems) and evaluation only after a sound fit.
#include "surface/Surface.h"

#include "platform/ScriptedInteraction.h"
#include "QvTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Scattered points near the origin in general position.
std::vector<CPoint3D> Scatter(int n, unsigned seed, double (*f)(double, double))
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-5.0, 5.0);
    std::vector<CPoint3D> pts;
    for (int i = 0; i < n; ++i) {
        const double x = u(rng), y = u(rng);
        pts.emplace_back(x, y, f(x, y));
    }
    return pts;
}

double Bumpy(double x, double y) { return std::sin(x) * std::cos(0.7 * y) + 0.1 * x * y; }
double Plane(double x, double y) { return 3.0 - 0.5 * x + 1.25 * y; }
double Quadric(double x, double y) { return 1.0 + 0.3 * x - 0.2 * y + 0.05 * x * x - 0.04 * y * y; }

TEST(RbfSurface, EveryKernelInterpolatesItsPointsWithoutRegularisation)
{
    struct Case {
        int kernel;
        double c;
        const char* name;
    };
    const Case cases[] = {{0, 1.0, "linear"}, {1, 1.0, "thin plate"}, {2, 0.5, "multiquadric"}, {3, 1.0, "gaussian"}};
    const std::vector<CPoint3D> pts = Scatter(40, 11, Bumpy);
    for (const Case& k : cases) {
        CRbfSurface s;
        ASSERT_EQ(s.Fit(pts, k.kernel, 0.0, k.c), 1) << k.name;
        for (const CPoint3D& p : pts) {
            CPoint3D q(p.x, p.y, -99.0);
            ASSERT_EQ(s.Evaluate(&q), 1);
            EXPECT_NEAR(q.z, p.z, 1e-7) << k.name << " at " << p.x << " " << p.y;
        }
    }
}

TEST(RbfSurface, SmoothingLeavesAPlaneFarFromHeightZeroInPlace)
{
    // Terrain at 250 m: smoothing must not pull it towards height 0.
    const std::vector<CPoint3D> pts = Scatter(30, 6, [](double x, double y) { return 250.0 + 0.4 * x - 0.3 * y; });
    for (double lambda : {0.001, 0.1, 10.0}) {
        CRbfSurface s;
        ASSERT_EQ(s.Fit(pts, 1, lambda, 1.0), 1);
        for (const CPoint3D& p : pts) {
            CPoint3D q(p.x, p.y, 0.0);
            ASSERT_EQ(s.Evaluate(&q), 1);
            EXPECT_NEAR(q.z, p.z, 1e-8) << lambda;
        }
    }
}

TEST(RbfSurface, ThinPlateReproducesPlanesAndItsQuadraticTerms)
{
    // The polynomial part (1, x, y, x^2, y^2) carries such surfaces whole:
    // the kernel weights vanish and every position, not only the data,
    // lies on the surface.
    const std::vector<std::pair<const char*, double (*)(double, double)>> shapes = {{"plane", Plane}, {"quadric", Quadric}};
    for (const auto& [name, f] : shapes) {
        CRbfSurface s;
        ASSERT_EQ(s.Fit(Scatter(30, 5, f), 1, 0.0, 1.0), 1) << name;
        std::mt19937 rng(9);
        std::uniform_real_distribution<double> u(-6.0, 6.0);
        for (int i = 0; i < 50; ++i) {
            CPoint3D q(u(rng), u(rng), 0.0);
            ASSERT_EQ(s.Evaluate(&q), 1);
            EXPECT_NEAR(q.z, f(q.x, q.y), 1e-8) << name << " at " << q.x << " " << q.y;
        }
        for (int i = 0; i < 30; ++i)
            EXPECT_NEAR(s.Weights()[i], 0.0, 1e-9) << name;
    }
}

TEST(RbfSurface, RegularisedThinPlateMatchesNumpySolvingTheSameSystem)
{
    // n lambda on the kernel part's diagonal; the kernel r^2/2 log10(r^2).
    // numpy builds and solves the system on its own.
    qvtest::Scratch dir("qv_rbf");
    const std::vector<CPoint3D> pts = Scatter(25, 3, Bumpy);
    const double lambda = 0.01;
    CRbfSurface s;
    ASSERT_EQ(s.Fit(pts, 1, lambda, 1.0), 1);
    std::ostringstream data, probes;
    data.precision(17);
    probes.precision(17);
    for (const CPoint3D& p : pts)
        data << p.x << " " << p.y << " " << p.z << "\n";
    std::vector<CPoint3D> at = Scatter(12, 8, Plane);
    at.push_back(pts[0]);
    for (CPoint3D& q : at) {
        ASSERT_EQ(s.Evaluate(&q), 1);
        probes << q.x << " " << q.y << " " << q.z << "\n";
    }
    qvtest::WriteAllText(dir.File("data.txt"), data.str());
    qvtest::WriteAllText(dir.File("probes.txt"), probes.str());
    const auto r = qvtest::RunPython(dir, R"(
import sys
import numpy as np
d = np.loadtxt(sys.argv[1]); q = np.loadtxt(sys.argv[2]); lam = float(sys.argv[3])
n = len(d); N = n + 5
def phi(r2):
    out = np.zeros_like(r2)
    nz = r2 > 0
    out[nz] = r2[nz] / 2.0 * np.log10(r2[nz])
    return out
A = np.zeros((N, N))
r2 = (d[:, 0, None] - d[None, :, 0]) ** 2 + (d[:, 1, None] - d[None, :, 1]) ** 2
A[:n, :n] = phi(r2)
P = np.column_stack([np.ones(n), d[:, 0], d[:, 1], d[:, 0] ** 2, d[:, 1] ** 2])
A[:n, n:] = P
A[n:, :n] = P.T
A[:n, :n] += n * lam * np.eye(n)
b = np.concatenate([d[:, 2], np.zeros(5)])
w = np.linalg.solve(A, b)
for x, y, z in q:
    r2 = (x - d[:, 0]) ** 2 + (y - d[:, 1]) ** 2
    v = w[:n] @ phi(r2) + w[n] + w[n + 1] * x + w[n + 2] * y + w[n + 3] * x * x + w[n + 4] * y * y
    if abs(v - z) > 1e-8 * max(1.0, abs(v)):
        print("differs", x, y, z, v); sys.exit(1)
print("ok")
)",
                                    {dir.File("data.txt"), dir.File("probes.txt"), "0.01"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST(RbfSurface, RefusedFitsLeaveNothingToEvaluate)
{
    qv::CScriptedUiGuard ui;
    const std::vector<CPoint3D> good = Scatter(10, 1, Plane);
    std::vector<CPoint3D> coincident = good;
    coincident[7] = CPoint3D(good[2].x, good[2].y, good[2].z + 1.0);
    std::vector<CPoint3D> collinear;
    for (int i = 0; i < 8; ++i)
        collinear.emplace_back(i, 2.0 * i + 1.0, double(i % 3));
    struct Case {
        const char* name;
        std::vector<CPoint3D> pts;
        int kernel;
        int expected;
    };
    const std::vector<Case> cases = {
        {"two points", {good.begin(), good.begin() + 2}, 3, -1},
        {"coincident x and y", coincident, 3, -1},
        {"coincident, thin plate", coincident, 1, -1},
        {"unknown kernel", good, 4, -1},
        // Four points cannot fix five polynomial terms.
        {"thin plate on four points", {good.begin(), good.begin() + 4}, 1, -1},
        // On a line x^2 and y^2 follow from 1, x and y.
        {"thin plate on a line", collinear, 1, -1},
    };
    for (const Case& c : cases) {
        CRbfSurface s;
        // A sound fit first: a refused refit must not leave it standing.
        ASSERT_EQ(s.Fit(good, 3, 0.0, 1.0), 1);
        EXPECT_EQ(s.Fit(c.pts, c.kernel, 0.0, 1.0), c.expected) << c.name;
        CPoint3D q(0.5, 0.5, 42.0);
        EXPECT_EQ(s.Evaluate(&q), -1) << c.name;
        EXPECT_EQ(q.z, 42.0) << c.name;
        EXPECT_EQ(s.EvaluatePoints(1, &q), -1) << c.name;
        std::vector<CPoint3D> grid;
        const double box[4] = {0, 0, 2, 2};
        EXPECT_EQ(s.EvaluateGrid(box, 1.0, 1.0, &grid), -1) << c.name;
        EXPECT_TRUE(grid.empty());
    }
    EXPECT_TRUE(ui->Messages().empty());
}

TEST(RbfSurface, TooManyPointsAreRefusedWithAMessageAndTheArrayIsTakenOver)
{
    qv::CScriptedUiGuard ui;
    const int n = CRbfSurface::kMaxPoints + 1;
    // The array is the surface's whatever the result (the sanitizer sees a
    // leak or a double free otherwise).
    auto* pts = new CPoint3D[std::size_t(n)];
    for (int i = 0; i < n; ++i)
        pts[i] = CPoint3D(i % 100, i / 100, 0.0);
    CRbfSurface s;
    EXPECT_EQ(s.Fit(n, pts, 1, 0.0, 1.0), -2);
    ASSERT_EQ(ui->Messages().size(), 1u);
    EXPECT_NE(ui->Messages()[0].find("8001"), std::string::npos);
    EXPECT_FALSE(s.IsFitted());
    EXPECT_EQ(s.Fit(2, new CPoint3D[2], 3, 0.0, 1.0), -1);
    EXPECT_EQ(s.Fit(0, nullptr, 3, 0.0, 1.0), -1);
}

TEST(RbfSurface, GridRunsXSlowestOverWholeSteps)
{
    qv::CScriptedUiGuard ui;
    CRbfSurface s;
    ASSERT_EQ(s.Fit(Scatter(12, 2, Plane), 1, 0.0, 1.0), 1);
    const double box[4] = {0.0, 0.0, 10.0, 5.0};
    std::vector<CPoint3D> grid;
    ASSERT_EQ(s.EvaluateGrid(box, 1.0, 1.0, &grid), 1);
    ASSERT_EQ(grid.size(), 50u);
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 5; ++j) {
            const CPoint3D& p = grid[std::size_t(i * 5 + j)];
            EXPECT_EQ(p.x, i);
            EXPECT_EQ(p.y, j);
            EXPECT_NEAR(p.z, Plane(i, j), 1e-8);
        }
    // A box that is not a whole number of steps drops the partial step.
    grid.clear();
    const double odd[4] = {0.0, 0.0, 2.5, 1.5};
    ASSERT_EQ(s.EvaluateGrid(odd, 1.0, 1.0, &grid), 1);
    EXPECT_EQ(grid.size(), 2u);
    for (double step : {0.0, -1.0, std::nan("")}) {
        grid.clear();
        EXPECT_EQ(s.EvaluateGrid(box, step, 1.0, &grid), -1);
        EXPECT_EQ(s.EvaluateGrid(box, 1.0, step, &grid), -1);
        EXPECT_TRUE(grid.empty());
    }
    EXPECT_EQ(ui->Messages().size(), 6u);
}

} // namespace
