// Least-squares polynomial fit of CCurve.
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QvTestSupport.h"
#include "geometry/Curve.h"

// 1 + x + x^2 passes through (0,1), (1,3) and (2,7), so all three coefficients are 1, with
// m_pCoef[k] being the coefficient of x^k; kernel 4 is the polynomial fit.
TEST(PolynomialFit, WorkedQuadraticReproducesItsPoints)
{
    std::vector<CPoint2D> pts = {{0, 1}, {1, 3}, {2, 7}};
    CCurve curve;
    ASSERT_EQ(curve.Fit(3, pts.data(), 4), 1);
    ASSERT_NE(curve.m_pCoef, nullptr);
    EXPECT_EQ(curve.m_nSize, 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(curve.m_pCoef[k], 1.0, 1e-14) << k;
    // EvaluatePolynomial writes y in place from x alone: at x = -3 it gives 1 - 3 + 9 = 7.
    std::vector<CPoint2D> at = {{0, 0}, {1, 0}, {2, 0}, {-3, 0}};
    ASSERT_EQ(curve.EvaluatePolynomial(4, at.data()), 1);
    const double want[] = {1, 3, 7, 7};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(at[i].y, want[i], 1e-13) << i;
    std::vector<CPoint2D> quad = {{-3, 0}};
    // EvaluateQuadratic must give the same value from the same degree-2 coefficients.
    ASSERT_EQ(curve.EvaluateQuadratic(1, quad.data()), 1);
    EXPECT_NEAR(quad[0].y, 7.0, 1e-13);
    const CPoint2D p(2.0, 0.0);
    EXPECT_NEAR(curve.Evaluate(&p), 7.0, 1e-13);
}

TEST(PolynomialFit, RefusesUndeterminedFitsAndKeepsNoCoefficients)
{
    // good lies on 1 + x + x^2 at x = 0..3; twoX has only the x values 1 and 2.
    std::vector<CPoint2D> good = {{0, 1}, {1, 3}, {2, 7}, {3, 13}};
    std::vector<CPoint2D> twoX = {{1, 1}, {1, 2}, {2, 5}, {2, 6}};
    struct Case {
        const char* name;
        int degree;
        int n;
        CPoint2D* pts;
        int kernel;
    };
    // With the points and kernel 4, only the undetermined systems fail; each of the other kernels
    // is refused by Fit here.
    const Case cases[] = {
        {"two points", 2, 2, good.data(), 4},
        {"no points", 2, 3, nullptr, 4},
        {"two distinct x for three coefficients", 2, 4, twoX.data(), 4},
        {"four distinct x for a quartic", 4, 4, good.data(), 4},
        {"linear radial kernel", 2, 4, good.data(), 0},
        {"thin plate kernel", 2, 4, good.data(), 1},
        {"multiquadric kernel", 2, 4, good.data(), 2},
        {"Gaussian kernel", 2, 4, good.data(), 3},
        {"unknown kernel", 2, 4, good.data(), 9},
    };
    for (const Case& c : cases) {
        CCurve curve(c.degree);
        // The fit of good comes first, so a refused fit is shown to drop coefficients it already
        // held; a quartic over four points is itself undetermined, hence -1.
        ASSERT_EQ(curve.Fit(4, good.data(), 4), c.degree <= 3 ? 1 : -1) << c.name;   // a fit held before
        EXPECT_EQ(curve.Fit(c.n, c.pts, c.kernel), -1) << c.name;
        EXPECT_EQ(curve.m_pCoef, nullptr) << c.name;
        std::vector<CPoint2D> at = {{1, 42}};
        // Without coefficients EvaluatePolynomial returns -1 and leaves y as it was, and Evaluate
        // gives 0.
        EXPECT_EQ(curve.EvaluatePolynomial(1, at.data()), -1) << c.name;
        EXPECT_EQ(at[0].y, 42) << c.name;
        EXPECT_EQ(curve.Evaluate(&at[0]), 0.0) << c.name;
    }

    // The same two distinct x fit a line.
    CCurve line(1);
    // Least squares through two x values passes through the mean of each pair, (1, 1.5) and (2,
    // 5.5): slope 4, intercept 1.5 - 4 = -2.5.
    ASSERT_EQ(line.Fit(4, twoX.data(), 4), 1);
    EXPECT_NEAR(line.m_pCoef[0], -2.5, 1e-14);
    EXPECT_NEAR(line.m_pCoef[1], 4.0, 1e-14);
}

TEST(PolynomialFit, CentredSystemKeepsDigitsFarFromZero)
{
    // y = 3 + 0.5 t - 0.01 t^2 with t = x - x0.
    for (double x0 : {0.0, 500000.0}) {
        std::vector<CPoint2D> pts;
        for (int i = -60; i <= 60; ++i) {
            const double t = i * 0.75;
            pts.emplace_back(x0 + t, 3.0 + 0.5 * t - 0.01 * t * t);
        }
        CCurve curve;
        ASSERT_EQ(curve.Fit(static_cast<int>(pts.size()), pts.data(), 4), 1) << x0;
        // Expanding 3 + 0.5(x - x0) - 0.01(x - x0)^2 in powers of x; at x0 = 500000 the constant
        // term is about -2.5e9, yet a relative error of 1e-10 is demanded.
        const double exact[3] = {3.0 - 0.5 * x0 - 0.01 * x0 * x0, 0.5 + 0.02 * x0, -0.01};
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(curve.m_pCoef[k], exact[k], 1e-10 * std::fabs(exact[k])) << "x0 " << x0 << " coef " << k;

        std::vector<CPoint2D> at = pts;
        ASSERT_EQ(curve.EvaluatePolynomial(static_cast<int>(at.size()), at.data()), 1);
        // Far from zero the terms are near 1e9 and cancel to values near 3, so the reproduced y is
        // held to 2e-6 rather than 1e-12.
        const double tol = x0 == 0.0 ? 1e-12 : 2e-6;
        for (std::size_t i = 0; i < at.size(); ++i)
            ASSERT_NEAR(at[i].y, pts[i].y, tol) << "x0 " << x0 << " at " << pts[i].x;
    }

    // A cubic through a constructor of its degree.
    std::vector<CPoint2D> cubic;
    for (int i = 0; i < 9; ++i)
        cubic.emplace_back(1000.0 + i, 2.0 - (i - 4.0) + 0.25 * (i - 4.0) * (i - 4.0) * (i - 4.0));
    CCurve curve(3);
    // The degree constructor sizes the fit at degree + 1 coefficients and defaults to kernel 4.
    EXPECT_EQ(curve.m_nSize, 4);
    EXPECT_EQ(curve.m_nKernel, 4);
    ASSERT_EQ(curve.Fit(9, cubic.data(), 4), 1);
    std::vector<CPoint2D> at = cubic;
    curve.EvaluatePolynomial(9, at.data());
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(at[i].y, cubic[i].y, 1e-7) << i;
}

TEST(PolynomialFit, EqualsNumpyPolyfitOnNoisyData)
{
    std::mt19937_64 rng(11);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::uniform_real_distribution<double> ux(-4.0, 5.0);
    struct Case {
        int degree;
        std::vector<CPoint2D> pts;
    };
    std::vector<Case> cases;
    // Degree 2 appears twice; the generator keeps running, so the second pass draws other points,
    // making eight cases in all.
    for (int degree : {1, 2, 3, 2})
        for (int n : {12, 200}) {
            Case c{degree, {}};
            for (int i = 0; i < n; ++i) {
                const double x = ux(rng);
                c.pts.emplace_back(x, 1.5 - 0.7 * x + 0.2 * x * x - 0.03 * x * x * x + noise(rng));
            }
            cases.push_back(c);
        }

    qvtest::Scratch dir("qv_polyfit");
    std::string text;
    for (const Case& c : cases) {
        std::ostringstream s;
        // Seventeen significant digits let numpy read back exactly the doubles fitted here.
        s.precision(17);
        s << c.degree;
        for (const CPoint2D& p : c.pts)
            s << ' ' << p.x << ' ' << p.y;
        text += s.str() + "\n";
    }
    qvtest::WriteAllText(dir.File("data.txt"), text);
    // np.polyfit lists the highest power first, so the script reverses it into the order of
    // m_pCoef.
    const auto r = qvtest::RunPython(dir, R"(
import sys
import numpy as np
for row in open(sys.argv[1]):
    v = row.split()
    deg = int(v[0])
    xy = np.array(v[1:], dtype=float).reshape(-1, 2)
    c = np.polyfit(xy[:, 0], xy[:, 1], deg)[::-1]
    print(' '.join(repr(float(a)) for a in c))
)",
                                     {dir.File("data.txt")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream in(r.output);
    for (Case& c : cases) {
        CCurve curve(c.degree);
        ASSERT_EQ(curve.Fit(static_cast<int>(c.pts.size()), c.pts.data(), 4), 1);
        for (int k = 0; k <= c.degree; ++k) {
            double want = 0;
            ASSERT_TRUE(in >> want);
            EXPECT_NEAR(curve.m_pCoef[k], want, 1e-9 * std::fabs(want))
                << "degree " << c.degree << " n " << c.pts.size() << " coef " << k;
        }
    }
}
