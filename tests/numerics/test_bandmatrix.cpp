// Symmetric band matrices: the band Cholesky against the dense one on random
// positive definite band matrices of several orders and bands, the product,
// and the refusal of singular and indefinite matrices.
#include "numerics/BandMatrix.h"
#include "numerics/Matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// A random symmetric band matrix made positive definite by its diagonal
// (dominance), as band and as dense rows.
struct CRandomBand {
    CBandMatrix band;
    std::vector<std::vector<double>> dense;
    CRandomBand(int n, int b, unsigned seed, double dominance)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        EXPECT_EQ(band.Create(n, b), 1);
        dense.assign(std::size_t(n), std::vector<double>(std::size_t(n), 0.0));
        for (int i = 0; i < n; ++i)
            for (int j = std::max(0, i - b); j < i; ++j) {
                const double v = u(rng);
                band.At(i, j) = v;
                dense[std::size_t(i)][std::size_t(j)] = dense[std::size_t(j)][std::size_t(i)] = v;
            }
        for (int i = 0; i < n; ++i) {
            const double d = dominance * (2 * b + 1) + u(rng);
            band.At(i, i) = d;
            dense[std::size_t(i)][std::size_t(i)] = d;
        }
    }
};

} // namespace

TEST(BandMatrix, CholeskyEqualsTheDenseSolve)
{
    struct Case {
        int n, b;
        double dominance;   // below 1 the matrices need not be dominant
    };
    const Case cases[] = {{1, 0, 1.0}, {5, 0, 1.0}, {7, 2, 1.0}, {30, 6, 0.6}, {81, 18, 0.5}, {50, 49, 0.5},
                          {12, 40, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "n " << c.n << ", band " << c.b);
        CRandomBand m(c.n, c.b, unsigned(c.n * 31 + c.b), c.dominance);
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> u(-10.0, 10.0);
        std::vector<double> rhs(std::size_t(c.n));
        for (double& v : rhs)
            v = u(rng);
        // The product first, then the solve.
        std::vector<double> y(std::size_t(c.n));
        BandSymMatVec(m.band, rhs.data(), y.data());
        for (int i = 0; i < c.n; ++i) {
            double s = 0.0;
            for (int j = 0; j < c.n; ++j)
                s += m.dense[std::size_t(i)][std::size_t(j)] * rhs[std::size_t(j)];
            EXPECT_NEAR(y[std::size_t(i)], s, 1e-12 * (1.0 + std::fabs(s)));
        }
        double** A = AllocMatrix(c.n, c.n);
        for (int i = 0; i < c.n; ++i)
            for (int j = 0; j < c.n; ++j)
                A[i][j] = m.dense[std::size_t(i)][std::size_t(j)];
        std::vector<double> want = rhs, got = rhs;
        ASSERT_EQ(SolveCholesky(A, c.n, want.data()), 1);
        FreeMatrix(A);
        ASSERT_EQ(SolveBandCholesky(&m.band, got.data()), 1);
        for (int i = 0; i < c.n; ++i)
            EXPECT_NEAR(got[std::size_t(i)], want[std::size_t(i)], 1e-10 * (1.0 + std::fabs(want[std::size_t(i)])));
    }
}

// A matrix with a null vector (a discrete Laplacian with free ends) and an
// indefinite one are refused; a matrix of no order cannot be made.
TEST(BandMatrix, RefusesSingularAndIndefinite)
{
    for (const double scale : {1.0, 100.0, 1e-6}) {
        CBandMatrix L;
        ASSERT_EQ(L.Create(9, 1), 1);
        for (int i = 0; i < 9; ++i) {
            L.At(i, i) = scale * ((i == 0 || i == 8) ? 1.0 : 2.0);
            if (i > 0)
                L.At(i, i - 1) = -scale;
        }
        std::vector<double> b(9, 1.0);
        EXPECT_EQ(SolveBandCholesky(&L, b.data()), -1) << scale;
    }
    CBandMatrix I;
    ASSERT_EQ(I.Create(3, 1), 1);
    I.At(0, 0) = 1.0;
    I.At(1, 0) = 2.0;
    I.At(1, 1) = 1.0;
    I.At(2, 2) = 1.0;
    double b[3] = {1, 1, 1};
    EXPECT_EQ(SolveBandCholesky(&I, b), -1);
    CBandMatrix none;
    EXPECT_EQ(none.Create(0, 3), -1);
    EXPECT_EQ(none.Create(4, -1), -1);
    EXPECT_EQ(SolveBandCholesky(&none, b), -1);
}
