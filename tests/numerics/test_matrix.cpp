/*
 * Tests the dense matrix routines: storage in one zeroed row-major block, the Gauss-Jordan, LU and
 * Cholesky solvers, least squares in plain, weighted and constant-term forms, matrix products, and
 * the text writers for matrices and linear systems. Mat gives each test matrix its own storage and
 * frees it at scope end. RandomMatrix makes well-conditioned systems so that disagreements point
 * at the solvers, and Residual scores solutions without needing the exact answer. The solvers
 * overwrite their inputs, so every solver gets its own copy of the matrix. Gauss-Jordan is also
 * compared bit for bit with PlainGaussJordan.
 */
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/DoubleMatrix.h"
#include "numerics/Matrix.h"
#include "PlainGaussJordan.h"
#include "QvTestSupport.h"

namespace {

// Owns an AllocMatrix matrix for the length of a test.
struct Mat {
    // Shape as allocated; m is the AllocMatrix block that the destructor frees.
    int rows, cols;
    double** m;
    Mat(int r, int c) : rows(r), cols(c), m(AllocMatrix(r, c)) {}
    // The column count comes from the first row. Entries that a shorter row leaves out keep the
    // zero that AllocMatrix writes.
    Mat(std::initializer_list<std::initializer_list<double>> v)
        : rows(static_cast<int>(v.size())), cols(static_cast<int>(v.begin()->size())), m(AllocMatrix(rows, cols))
    {
        int r = 0;
        for (const auto& row : v) {
            int c = 0;
            for (double x : row)
                m[r][c++] = x;
            ++r;
        }
    }
    // Allocates fresh storage and copies every entry, so the copy and the original never share
    // rows. Assignment is deleted, so ownership never moves.
    Mat(const Mat& o) : Mat(o.rows, o.cols)
    {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                m[r][c] = o.m[r][c];
    }
    Mat& operator=(const Mat&) = delete;
    ~Mat() { FreeMatrix(m); }
    // Hands back the row pointer, so m[i][j] works on a const Mat too.
    double* operator[](int r) const { return m[r]; }
};

// A well-conditioned random system: entries in [-1, 1] with a dominant
// diagonal, or a symmetric positive definite B^T B + n I.
Mat RandomMatrix(int n, std::mt19937& rng, bool bSpd)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Mat a(n, n);
    // Dominant rows: each diagonal entry is at least n - 1, which no row's n - 1 off-diagonal
    // entries in [-1, 1] can exceed in sum.
    if (!bSpd) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                a[i][j] = u(rng) + (i == j ? n : 0.0);
        return a;
    }
    Mat b(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            b[i][j] = u(rng);
    // a = B^T B + n I: s starts at n on the diagonal and adds column i of B dotted with column j.
    // Every eigenvalue is then at least n, so Cholesky applies.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = i == j ? n : 0.0;
            for (int k = 0; k < n; ++k)
                s += b[k][i] * b[k][j];
            a[i][j] = s;
        }
    return a;
}

// max |A x - b| / (max|A| max|x| n + max|b|): the relative residual.
double Residual(const Mat& a, const std::vector<double>& x, const std::vector<double>& b)
{
    // Dividing by max|A| max|x| n + max|b| makes the score scale-free. For example, a worst error
    // of 1e-13 with max|A| 2, max|x| 3, n 4 and max|b| 1 scores 1e-13 / 25 = 4e-15.
    const int n = a.rows;
    double worst = 0, na = 0, nx = 0, nb = 0;
    for (int i = 0; i < n; ++i) {
        double s = 0;
        for (int j = 0; j < n; ++j) {
            s += a[i][j] * x[j];
            na = std::max(na, std::fabs(a[i][j]));
        }
        worst = std::max(worst, std::fabs(s - b[i]));
        nx = std::max(nx, std::fabs(x[i]));
        nb = std::max(nb, std::fabs(b[i]));
    }
    return worst / (na * nx * n + nb);
}

std::string ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

} // namespace

TEST(MatrixStorage, OneZeroedBlockInRowOrder)
{
    // Whatever the third argument means, this call must return zeroed entries laid out row after
    // row in one block, as &m[r][c] == m[0] + r * 4 + c checks.
    double** m = AllocMatrix(3, 4, 8);
    ASSERT_NE(m, nullptr);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(m[r][c], 0.0);
            EXPECT_EQ(&m[r][c], m[0] + r * 4 + c);
        }
    // FreeMatrix returns 0 for a real matrix and for null alike.
    EXPECT_EQ(FreeMatrix(m), 0);
    EXPECT_EQ(FreeMatrix(nullptr), 0);

    // Sizes that cannot be had are a null result, not a crash.
    EXPECT_EQ(AllocMatrix(INT_MAX, INT_MAX), nullptr);
    EXPECT_EQ(AllocMatrix(0, 5), nullptr);
    EXPECT_EQ(AllocMatrix(5, -1), nullptr);
    EXPECT_EQ(AllocMatrix(2, 2, 4), nullptr);

    CDoubleMatrix t(2, 3);
    ASSERT_NE(t.m_ppData, nullptr);
    // Because the storage is one block, six writes through row 0 also fill row 1, so t[1][2] is
    // the sixth value.
    for (int i = 0; i < 6; ++i)
        t.m_ppData[0][i] = i + 1.0;   // the six affine coefficients through row 0
    EXPECT_EQ(t[1][2], 6.0);
    // Copying CDoubleMatrix is deep: changing the copy leaves t unchanged.
    CDoubleMatrix copy = t;
    copy[0][0] = -1;
    EXPECT_EQ(t[0][0], 1.0);
    EXPECT_EQ(copy[1][0], 4.0);
}

TEST(LinearAlgebra, WorkedExamples)
{
    {
        // det = 5 and inverse [[3, -1], [-1, 2]] / 5 = [[0.6, -0.2], [-0.2, 0.4]], so x = (1.8 -
        // 1, -0.6 + 2) = (0.8, 1.4). GaussJordan leaves the inverse in a and the solution in b.
        Mat a{{2, 1}, {1, 3}}, b{{3}, {5}};
        ASSERT_EQ(GaussJordan(a.m, 2, b.m, 1), 1);
        EXPECT_NEAR(b[0][0], 0.8, 1e-15);
        EXPECT_NEAR(b[1][0], 1.4, 1e-15);
        EXPECT_NEAR(a[0][0], 0.6, 1e-15);
        EXPECT_NEAR(a[0][1], -0.2, 1e-15);
        EXPECT_NEAR(a[1][0], -0.2, 1e-15);
        EXPECT_NEAR(a[1][1], 0.4, 1e-15);
    }
    {
        Mat a{{1, 2}, {2, 4}}, b{{1}, {1}};
        EXPECT_EQ(GaussJordan(a.m, 2, b.m, 1), -1);
    }
    {
        // The permutation matrix needs one row swap, so the sign d comes back as -1. Solving it
        // with b = (2, 3) swaps to x = (3, 2).
        Mat a{{0, 1}, {1, 0}};
        int indx[2];
        double d = 0;
        ASSERT_EQ(LUDecompose(a.m, 2, indx, &d), 1);
        EXPECT_EQ(d, -1.0);
        Mat a2{{0, 1}, {1, 0}};
        double b[2] = {2, 3};
        ASSERT_EQ(SolveLU(a2.m, 2, b), 1);
        EXPECT_EQ(b[0], 3.0);
        EXPECT_EQ(b[1], 2.0);
    }
    {
        // A zero first row makes the matrix singular, so decomposition and solve both fail.
        Mat a{{0, 0}, {1, 1}};
        int indx[2];
        double d = 0;
        EXPECT_EQ(LUDecompose(a.m, 2, indx, &d), -1);
        Mat a2{{0, 0}, {1, 1}};
        double b[2] = {1, 1};
        EXPECT_EQ(SolveLU(a2.m, 2, b), -1);
    }
    {
        // L = [[2, 0], [1, sqrt(2)]], since 3 - 1 * 1 = 2. The diagonal goes to diag and the entry
        // below it to a[1][0], while the upper triangle and diagonal of a keep the input.
        Mat a{{4, 2}, {2, 3}};
        double diag[2];
        ASSERT_EQ(CholeskyDecompose(a.m, 2, diag), 1);
        EXPECT_DOUBLE_EQ(diag[0], 2.0);
        EXPECT_DOUBLE_EQ(diag[1], std::sqrt(2.0));
        EXPECT_DOUBLE_EQ(a[1][0], 1.0);
        EXPECT_EQ(a[0][1], 2.0);   // upper triangle and diagonal kept
        EXPECT_EQ(a[1][1], 3.0);
        // det = -3, so the matrix is indefinite and has no Cholesky factor.
        Mat bad{{1, 2}, {2, 1}};
        EXPECT_EQ(CholeskyDecompose(bad.m, 2, diag), -1);
        Mat bad2{{1, 2}, {2, 1}};
        double b[2] = {1, 1};
        EXPECT_EQ(SolveCholesky(bad2.m, 2, b), -1);
    }
    {
        CPoint2D p(1, 0);
        // A quarter turn takes (1, 0) to (0, 1). The rectangle's corners map (x, y) to (-y, x), so
        // x spans -1..0 and y spans 0..2.
        EXPECT_EQ(RotatePoint(&p, M_PI / 2), 0);
        EXPECT_NEAR(p.x, 0.0, 1e-15);
        EXPECT_NEAR(p.y, 1.0, 1e-15);
        DRect r(0, 0, 2, 1);
        RotatedRectBounds(&r, M_PI / 2);
        EXPECT_NEAR(r.m_dX0, -1, 1e-15);
        EXPECT_NEAR(r.m_dX1, 0, 1e-15);
        EXPECT_NEAR(r.m_dY0, 0, 1e-15);
        EXPECT_NEAR(r.m_dY1, 2, 1e-15);
    }
}

// Random well-conditioned systems: the three solvers agree with each other
// and reproduce A x = b.
TEST(LinearAlgebra, SolversAgreeOnRandomSystems)
{
    std::mt19937 rng(20261213);
    std::uniform_real_distribution<double> u(-10.0, 10.0);
    // Symmetric positive definite matrices suit all three solvers; sizes run from the 1 x 1 edge
    // to 120.
    for (int n : {1, 2, 3, 7, 31, 120}) {
        const Mat a = RandomMatrix(n, rng, true);
        std::vector<double> b(n);
        for (double& v : b)
            v = u(rng);

        // Each solver overwrites its matrix, so each works on its own copy of a.
        Mat ag(a), bg(n, 1);
        for (int i = 0; i < n; ++i)
            bg[i][0] = b[i];
        ASSERT_EQ(GaussJordan(ag.m, n, bg.m, 1), 1) << n;
        std::vector<double> xg(n);
        for (int i = 0; i < n; ++i)
            xg[i] = bg[i][0];

        Mat al(a);
        std::vector<double> xl = b;
        ASSERT_EQ(SolveLU(al.m, n, xl.data()), 1) << n;

        Mat ac(a);
        std::vector<double> xc = b;
        ASSERT_EQ(SolveCholesky(ac.m, n, xc.data()), 1) << n;

        EXPECT_LT(Residual(a, xg, b), 1e-12) << n;
        EXPECT_LT(Residual(a, xl, b), 1e-12) << n;
        EXPECT_LT(Residual(a, xc, b), 1e-12) << n;
        for (int i = 0; i < n; ++i) {
            // The tolerance grows with |x| for large components and stays 1e-9 below 1.
            const double scale = std::max(1.0, std::fabs(xg[i]));
            EXPECT_NEAR(xl[i], xg[i], 1e-9 * scale) << n << " " << i;
            EXPECT_NEAR(xc[i], xg[i], 1e-9 * scale) << n << " " << i;
        }
        // ag now holds the inverse: inverse times a is the identity.
        Mat prod(n, n);
        MatMulSquare(ag.m, a.m, prod.m, n, n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                EXPECT_NEAR(prod[i][j], i == j ? 1.0 : 0.0, 1e-9) << n;
    }
}

TEST(LinearAlgebra, NonSymmetricSystemsAndSeveralRightHandSides)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-5.0, 5.0);
    const int n = 40, m = 3;
    const Mat a = RandomMatrix(n, rng, false);
    // The matrix is not symmetric, so Cholesky is left out. The m right-hand sides are solved in
    // one GaussJordan call and also kept as separate columns for LU and the residual.
    Mat ag(a), bg(n, m);
    std::vector<std::vector<double>> cols(m, std::vector<double>(n));
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < n; ++i)
            bg[i][j] = cols[j][i] = u(rng);
    ASSERT_EQ(GaussJordan(ag.m, n, bg.m, m), 1);
    for (int j = 0; j < m; ++j) {
        std::vector<double> xg(n), xl = cols[j];
        for (int i = 0; i < n; ++i)
            xg[i] = bg[i][j];
        Mat al(a);
        ASSERT_EQ(SolveLU(al.m, n, xl.data()), 1);
        EXPECT_LT(Residual(a, xg, cols[j]), 1e-12);
        EXPECT_LT(Residual(a, xl, cols[j]), 1e-12);
    }
    // InvertMatrix leaves the inverse in both matrices.
    Mat ai(a);
    double** inv = nullptr;
    // inv is allocated by the call and freed with FreeMatrix below, and the inverse is left in ai
    // as well; EXPECT_EQ demands the two match exactly.
    ASSERT_EQ(InvertMatrix(ai.m, &inv, n), 1);
    Mat prod(n, n);
    MatMul(inv, a.m, prod.m, n, n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            EXPECT_NEAR(prod[i][j], i == j ? 1.0 : 0.0, 1e-12);
            EXPECT_EQ(inv[i][j], ai[i][j]);
        }
    FreeMatrix(inv);
}


// Small-integer matrices are full of equal magnitudes: the pivots, and so
// every bit of the inverse, must be those of the plain formulation (the
// last of equal candidates wins).
TEST(LinearAlgebra, GaussJordanPivotsAsThePlainFormulation)
{
    // Integers in -3..3 make equal magnitudes common. PlainGaussJordan takes the last of equal
    // candidates (>= in its search), so matching it bit for bit pins the tie rule as well as the
    // result code.
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> u(-3, 3);
    int nInverted = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const int n = 2 + trial % 9;
        Mat a(n, n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                a[i][j] = u(rng);
        Mat ours(a), plain(a);
        // Null and 0 ask only for the inverse, with no right-hand side.
        const int rc = GaussJordan(ours.m, n, nullptr, 0);
        ASSERT_EQ(rc, PlainGaussJordan(plain.m, n)) << trial;
        if (rc < 0)
            continue;
        ++nInverted;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                ASSERT_EQ(ours[i][j], plain[i][j]) << trial << " " << i << " " << j;
    }
    // Enough of the 60 random matrices must be non-singular for the comparison to count.
    EXPECT_GT(nInverted, 30);
}

TEST(LinearAlgebra, SingularSystemsAreRefused)
{
    std::mt19937 rng(3);
    // A zero column: no non-zero pivot can be found for it.
    Mat a = RandomMatrix(6, rng, false);
    for (int i = 0; i < 6; ++i)
        a[i][4] = 0.0;
    Mat b(6, 1);
    EXPECT_EQ(GaussJordan(a.m, 6, b.m, 1), -1);
    double** inv = nullptr;
    Mat a2{{1, 2}, {2, 4}};
    // inv is freed after the failed call too, which FreeMatrix allows when it is null.
    EXPECT_EQ(InvertMatrix(a2.m, &inv, 2), -1);
    FreeMatrix(inv);
    Mat a3{{1, 2}, {2, 4}}, b3{{1, 0}, {0, 1}};
    // GaussJordanSquare reports success with 0, not with 1 as GaussJordan does, and leaves the
    // inverse in its second matrix: column 0 of the inverse of [[2, 1], [1, 3]] is 0.6, -0.2.
    EXPECT_EQ(GaussJordanSquare(a3.m, b3.m, 2), -1);
    Mat a4{{2, 1}, {1, 3}}, b4{{1, 0}, {0, 1}};
    EXPECT_EQ(GaussJordanSquare(a4.m, b4.m, 2), 0);
    EXPECT_NEAR(b4[0][0], 0.6, 1e-15);
    EXPECT_NEAR(b4[1][0], -0.2, 1e-15);
    // NaN entries never become pivots.
    Mat an{{NAN, NAN}, {NAN, NAN}};
    // Every comparison with NaN is false, so no entry qualifies as a pivot.
    EXPECT_EQ(GaussJordan(an.m, 2, nullptr, 0), -1);
    // A symmetric matrix with a zero row and column is not positive definite.
    Mat s = RandomMatrix(5, rng, true);
    for (int i = 0; i < 5; ++i)
        s[i][2] = s[2][i] = 0.0;
    double diag[5];
    EXPECT_EQ(CholeskyDecompose(s.m, 5, diag), -1);
}

TEST(LeastSquares, OverdeterminedExactSystemsGiveExactParameters)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-3.0, 3.0), pw(0.5, 2.0);
    // b is exactly A p, so every weighting has the same exact solution p, and all four solvers
    // must recover it.
    const int rows = 60, cols = 5;
    Mat A(rows, cols);
    std::vector<double> p(cols), b(rows), w(rows);
    for (double& v : p)
        v = u(rng);
    for (int r = 0; r < rows; ++r) {
        double s = 0;
        for (int c = 0; c < cols; ++c) {
            // Some exact zeros, as in sparse design matrices.
            A[r][c] = (r + c) % 4 == 0 ? 0.0 : u(rng);
            s += A[r][c] * p[c];
        }
        b[r] = s;
        w[r] = pw(rng);
    }
    using Solver = int (*)(double**, const double*, const double*, int, int, double*);
    const struct { const char* name; Solver f; } solvers[] = {
        {"plain", [](double** a, const double* bb, const double*, int r, int c, double* x) { return LeastSquares(a, bb, r, c, x); }},
        {"weighted", WeightedLeastSquares},
        {"Cholesky", [](double** a, const double* bb, const double*, int r, int c, double* x) { return LeastSquaresCholesky(a, bb, r, c, x); }},
        {"weighted Cholesky", WeightedLeastSquaresCholesky},
    };
    for (const auto& s : solvers) {
        std::vector<double> x(cols, 0.0);
        ASSERT_EQ(s.f(A.m, b.data(), w.data(), rows, cols, x.data()), 1) << s.name;
        for (int c = 0; c < cols; ++c)
            EXPECT_NEAR(x[c], p[c], 1e-10) << s.name << " " << c;
    }

    // Plane through (x, y, z) rows with a constant: z = 2 x - 3 y + 0.5.
    Mat M(8, 3);
    for (int r = 0; r < 8; ++r) {
        M[r][0] = r * 0.7;
        M[r][1] = (r * r) % 5;
        M[r][2] = 2 * M[r][0] - 3 * M[r][1] + 0.5;
    }
    double plane[3];
    ASSERT_EQ(LeastSquaresWithConstant(M.m, 8, 3, plane), 1);
    EXPECT_NEAR(plane[0], 2.0, 1e-10);
    EXPECT_NEAR(plane[1], -3.0, 1e-10);
    EXPECT_NEAR(plane[2], 0.5, 1e-10);

    // The points (0, 1), (1, 3) and (2, 5) lie on z = 2 x + 1.
    Mat L{{0, 1}, {1, 3}, {2, 5}};
    double line[2];
    ASSERT_EQ(LeastSquaresWithConstant(L.m, 3, 2, line), 1);
    EXPECT_NEAR(line[0], 2.0, 1e-12);
    EXPECT_NEAR(line[1], 1.0, 1e-12);

    const double xs[] = {0, 1, 2, 3};
    const double ys[] = {1, 3, 5, 7};
    const unsigned char yb[] = {1, 3, 5, 7};
    double fit[2];
    // FitLine returns the slope and then the intercept; FitLineBytes takes the y values as bytes.
    ASSERT_EQ(FitLine(xs, ys, 4, fit), 1);
    EXPECT_NEAR(fit[0], 2.0, 1e-12);
    EXPECT_NEAR(fit[1], 1.0, 1e-12);
    ASSERT_EQ(FitLineBytes(xs, yb, 4, fit), 1);
    EXPECT_NEAR(fit[0], 2.0, 1e-12);
}

// A singular normal system comes back as -1 from every form, and the
// unknowns are left alone.
TEST(LeastSquares, SingularNormalEquationsAreFailures)
{
    // With rank 1 the normal matrix is singular in every form, and x keeps 42.
    Mat A{{1, 2}, {2, 4}, {3, 6}};   // second column twice the first
    const double b[] = {1, 2, 3};
    const double w[] = {1, 1, 1};
    double x[2] = {42, 42};
    EXPECT_EQ(LeastSquares(A.m, b, 3, 2, x), -1);
    EXPECT_EQ(WeightedLeastSquares(A.m, b, w, 3, 2, x), -1);
    EXPECT_EQ(LeastSquaresCholesky(A.m, b, 3, 2, x), -1);
    EXPECT_EQ(WeightedLeastSquaresCholesky(A.m, b, w, 3, 2, x), -1);
    EXPECT_EQ(x[0], 42);
    EXPECT_EQ(x[1], 42);

    // A constant x column is a multiple of the constant column, so no slope can be separated.
    Mat vertical{{2, 1}, {2, 3}, {2, 5}};   // every x equal: no slope
    EXPECT_EQ(LeastSquaresWithConstant(vertical.m, 3, 2, x), -1);
    const double xs[] = {2, 2, 2};
    EXPECT_EQ(FitLine(xs, b, 3, x), -1);
}

TEST(MatrixProducts, AgreeWithEachOther)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    const int rows = 9, cols = 4;
    Mat A(rows, cols);
    std::vector<double> v(rows), y(cols);
    for (int r = 0; r < rows; ++r) {
        // The exact zeros in A and v exercise the products' handling of zero entries.
        for (int c = 0; c < cols; ++c)
            A[r][c] = (r * c) % 3 == 1 ? 0.0 : u(rng);
        v[r] = r == 4 ? 0.0 : u(rng);
    }
    Mat At(cols, rows);
    // Arguments go source, destination, then the destination's rows and columns.
    MatTranspose(A.m, At.m, cols, rows);
    EXPECT_EQ(At[2][7], A[7][2]);
    Mat AtA(cols, cols);
    MatMul(At.m, A.m, AtA.m, cols, rows, cols);
    double** N = nullptr;
    // NormalMatrix allocates N = A^T A; it is compared with the explicit product and then freed.
    ASSERT_EQ(NormalMatrix(A.m, rows, cols, &N), 1);
    for (int i = 0; i < cols; ++i)
        for (int j = 0; j < cols; ++j)
            EXPECT_NEAR(N[i][j], AtA[i][j], 1e-12);
    FreeMatrix(N);

    double* atv = nullptr;
    // atv is allocated by the call and released with delete[], unlike the FreeMatrix blocks.
    ASSERT_EQ(MatTVecMul(A.m, v.data(), rows, cols, &atv), 1);
    MatVecMul(At.m, v.data(), y.data(), cols, rows);
    for (int c = 0; c < cols; ++c)
        EXPECT_NEAR(atv[c], y[c], 1e-12);
    delete[] atv;

    double** sub = nullptr;
    // Rows 2..4 and columns 1..3 are inclusive, giving 3 x 3, so sub[2][2] is A[4][3]. A reversed
    // row range is refused.
    ASSERT_EQ(SubMatrix(A.m, 2, 4, 1, 3, &sub), 1);
    EXPECT_EQ(sub[0][0], A[2][1]);
    EXPECT_EQ(sub[2][2], A[4][3]);
    Mat D(3, 3);
    MatSub(sub, sub, D.m, 3, 3);
    EXPECT_EQ(D[1][1], 0.0);
    FreeMatrix(sub);
    EXPECT_EQ(SubMatrix(A.m, 3, 2, 0, 0, &sub), -1);

    double** I = nullptr;
    // MakeIdentity reports success with 0.
    ASSERT_EQ(MakeIdentity(&I, 3), 0);
    EXPECT_EQ(I[1][1], 1.0);
    EXPECT_EQ(I[1][2], 0.0);
    FreeMatrix(I);
}

TEST(MatrixText, WriterFormats)
{
    const qvtest::Scratch dir("qv_numerics");
    const std::string path = dir.File("matrix.txt");
    Mat row{{1.5, 0}};
    // Zero is written as "%.0f" only in the last column here; other entries use "%f", and ", "
    // separates columns.
    ASSERT_EQ(WriteMatrixFile(path.c_str(), 1, 2, row.m, ","), 1);
    EXPECT_EQ(ReadAll(path), "1.500000, 0\n");

    Mat m{{0, -2.25, 0}, {1.0 / 3, 0, 7}};
    ASSERT_EQ(WriteMatrixFile(path.c_str(), 2, 3, m.m, ","), 1);
    EXPECT_EQ(ReadAll(path), "0.000000, -2.250000, 0\n0.333333, 0.000000, 7.000000\n");

    // The header form writes rows and columns first and flips the rule: zeros outside the last
    // column are "0", while the last column always uses "%f". The space separator plus the
    // trailing space makes the double gap.
    ASSERT_EQ(WriteMatrixFileWithHeader(path.c_str(), 2, 3, m.m, " "), 1);
    EXPECT_EQ(ReadAll(path), "2 3\n0  -2.250000  0.000000\n0.333333  0  7.000000\n");

    const double b[] = {0, 2.5};
    // The system form writes rows and cols + 1, writes every zero as "0", and appends b as a last
    // column.
    ASSERT_EQ(WriteLinearSystem(path.c_str(), 2, 3, m.m, b, ","), 1);
    EXPECT_EQ(ReadAll(path), "2,4\n0, -2.250000, 0, 0\n0.333333, 0, 7.000000, 2.500000\n");

    // An unwritable place is -1 and the earlier file stays whole.
    EXPECT_EQ(WriteMatrixFile(dir.File("missing/dir/m.txt").c_str(), 1, 2, row.m, ","), -1);
    EXPECT_EQ(ReadAll(path), "2,4\n0, -2.250000, 0, 0\n0.333333, 0, 7.000000, 2.500000\n");
}

namespace {

// Formats with the C library's printf in the current locale; sep, when given, fills a second %s.
std::string Printf(const char* fmt, double v, const char* sep = nullptr)
{
    char buf[512];
    if (sep != nullptr)
        std::snprintf(buf, sizeof buf, fmt, v, sep);
    else
        std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

} // namespace

// The three writers against the C library's printf with the documented
// formats (negative zero, rounding at the sixth decimal, large and tiny
// values), written while the process runs in a decimal-comma locale.
TEST(MatrixText, FormatsMatchPrintfWhateverTheLocale)
{
    const int rows = 2, cols = 5;
    // -0.0 compares equal to 0.0, so it takes the "%.0f" path and prints "-0". The other values
    // sit at the sixth-decimal rounding edge or are very large or very small.
    const double vals[rows * cols] = {0.0,        -0.0,  1.0 / 3,    -2.5e-7, 5e-7,
                                      0.0000015, -1e20, 123456789.125, 1e-300, -0.0};
    Mat m(rows, cols);
    for (int i = 0; i < rows * cols; ++i)
        m[i / cols][i % cols] = vals[i];
    const double b[rows] = {-0.0, 7.0000004999};
    const char* sep = ";";

    // The expected text is built here, still in the original locale, so it uses a decimal point;
    // the writers must give the same text under a comma locale.
    std::string expMatrix, expSystem, expHeader;
    char head[64];
    std::snprintf(head, sizeof head, "%d%s%d\n", rows, sep, cols + 1);
    expSystem = head;
    std::snprintf(head, sizeof head, "%d%s%d\n", rows, sep, cols);
    expHeader = head;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const double v = m[r][c];
            expSystem += Printf(v == 0.0 ? "%.0f%s " : "%f%s ", v, sep);
            if (c + 1 < cols) {
                expMatrix += Printf("%f%s ", v, sep);
                expHeader += Printf(v == 0.0 ? "%.0f%s " : "%f%s ", v, sep);
            } else {
                expMatrix += Printf(v == 0.0 ? "%.0f\n" : "%f\n", v);
                expHeader += Printf("%f\n", v);
            }
        }
        expSystem += Printf(b[r] == 0.0 ? "%.0f\n" : "%f\n", b[r]);
    }

    // The locale is restored before any ASSERT can return early, so later tests never run in the
    // comma locale.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    bool bComma = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            bComma = true;
            break;
        }
    const qvtest::Scratch dir("qv_numerics");
    const std::string base = dir.File("printf_");
    const int r1 = WriteMatrixFile((base + "m.txt").c_str(), rows, cols, m.m, sep);
    const int r2 = WriteLinearSystem((base + "s.txt").c_str(), rows, cols, m.m, b, sep);
    const int r3 = WriteMatrixFileWithHeader((base + "h.txt").c_str(), rows, cols, m.m, sep);
    std::setlocale(LC_NUMERIC, saved.c_str());

    ASSERT_EQ(r1, 1);
    ASSERT_EQ(r2, 1);
    ASSERT_EQ(r3, 1);
    EXPECT_EQ(ReadAll(base + "m.txt"), expMatrix);
    EXPECT_EQ(ReadAll(base + "s.txt"), expSystem);
    EXPECT_EQ(ReadAll(base + "h.txt"), expHeader);
    // The skip comes after the checks, so the C-locale output is still verified.
    if (!bComma)
        GTEST_SKIP() << "no locale with a decimal comma installed: written in the C locale only";
}

// The system written row by row, whole or by its nonzero entries, is the
// text WriteLinearSystem makes of the same rows; a writer left short or
// given columns out of order keeps the old file.
TEST(MatrixText, LinearSystemWrittenRowByRow)
{
    const qvtest::Scratch dir("qv_numerics");
    const std::string whole = dir.File("whole.txt");
    const std::string rows = dir.File("rows.txt");
    Mat m{{0, -2.5, 0, 1e-9}, {0, 0, 0, 0}, {-0.0, 3, 0, 7.25}};
    const double b[] = {1.5, 0, -0.0};
    ASSERT_EQ(WriteLinearSystem(whole.c_str(), 3, 4, m.m, b, ";"), 1);
    {
        // Rows must arrive in order. A sparse row lists its nonzero columns and values, and the
        // columns it leaves out are written as zeros. The written file must equal
        // WriteLinearSystem's output for the same rows.
        CLinearSystemWriter w;
        ASSERT_TRUE(w.Open(rows.c_str(), 3, 4, ";"));
        const int c0[] = {1, 3};
        const double v0[] = {-2.5, 1e-9};
        w.WriteSparseRow(2, c0, v0, 1.5);
        w.WriteSparseRow(0, nullptr, nullptr, 0.0);
        w.WriteRow(m[2], -0.0);
        ASSERT_TRUE(w.Commit());
    }
    EXPECT_EQ(ReadAll(rows), ReadAll(whole));
    {
        CLinearSystemWriter w;
        ASSERT_TRUE(w.Open(rows.c_str(), 3, 4, ";"));
        w.WriteRow(m[0], 1.0);
        // Committing with fewer rows than Open declared fails.
        EXPECT_FALSE(w.Commit());   // two rows missing
    }
    {
        CLinearSystemWriter w;
        ASSERT_TRUE(w.Open(rows.c_str(), 1, 4, ";"));
        const int c[] = {3, 1};
        const double v[] = {1.0, 2.0};
        // Columns given in descending order are refused at Commit.
        w.WriteSparseRow(2, c, v, 0.0);
        EXPECT_FALSE(w.Commit());
    }
    // Neither failed writer touched the file from the first commit.
    EXPECT_EQ(ReadAll(rows), ReadAll(whole));
    CLinearSystemWriter w;
    EXPECT_FALSE(w.Open(dir.File("missing/dir/s.txt").c_str(), 1, 1, ","));
}

// A normal matrix that is singular only within rounding passes the plain
// Cholesky test but not the checked one.
TEST(Matrix, CheckedCholeskyRefusesRankDeficiency)
{
    // A^T A of rows that span two of three directions.
    const double rowsA[3][3] = {{1.0, 2.0, 3.0}, {0.1, -0.3, 0.7}, {0.32, 0.54, 1.04}};   // 0.3 r0 + 0.2 r1
    Mat N(3, 3);
    for (const auto& r : rowsA)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                N[i][j] += r[i] * r[j];
    double b[3] = {1.0, 2.0, 3.0};
    Mat a(3, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            a[i][j] = N[i][j];
    Mat plain(N);
    double bp[3] = {1.0, 2.0, 3.0};
    // The plain solver accepts that tiny pivot, while the checked one refuses it at tolerance
    // 1e-12 and leaves b as it was.
    EXPECT_EQ(SolveCholesky(plain.m, 3, bp), 1);
    EXPECT_EQ(SolveCholeskyChecked(a.m, 3, b, 1e-12), -1);
    EXPECT_EQ(b[0], 1.0);
    // A regular one is solved as by SolveCholesky.
    Mat c{{4, 1, 0}, {1, 3, 1}, {0, 1, 2}};
    Mat d{{4, 1, 0}, {1, 3, 1}, {0, 1, 2}};
    double x[3] = {1, 2, 3}, y[3] = {1, 2, 3};
    ASSERT_EQ(SolveCholeskyChecked(c.m, 3, x, 1e-12), 1);
    ASSERT_EQ(SolveCholesky(d.m, 3, y), 1);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(x[k], y[k]);
}
