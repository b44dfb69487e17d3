// Symmetric band matrices: row-oriented Cholesky over the stored band.

#include "numerics/BandMatrix.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

namespace {

// A pivot at or below this share of its diagonal entry has lost every digit
// to cancellation: the matrix is singular.
constexpr double kPivotShare = 1e-13;

// Dot product of two contiguous runs, four sums at a time.
inline double Dot(const double* a, const double* b, int n)
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        s0 += a[k] * b[k];
        s1 += a[k + 1] * b[k + 1];
        s2 += a[k + 2] * b[k + 2];
        s3 += a[k + 3] * b[k + 3];
    }
    for (; k < n; ++k)
        s0 += a[k] * b[k];
    return (s0 + s2) + (s1 + s3);
}

} // namespace

int CBandMatrix::Create(int n, int b)
{
    m_n = 0;
    m_b = 0;
    m_v.clear();
    if (n < 1 || b < 0)
        return -1;
    b = std::min(b, n - 1);
    try {
        m_v.assign(std::size_t(n) * std::size_t(b + 1), 0.0);
    } catch (const std::bad_alloc&) {
        return -1;
    } catch (const std::length_error&) {
        return -1;
    }
    m_n = n;
    m_b = b;
    return 1;
}

void CBandMatrix::Zero() { std::fill(m_v.begin(), m_v.end(), 0.0); }

bool CBandMatrix::CopyFrom(const CBandMatrix& other)
{
    if (other.m_n != m_n || other.m_b != m_b)
        return false;
    std::copy(other.m_v.begin(), other.m_v.end(), m_v.begin());
    return true;
}

int BandCholeskyDecompose(CBandMatrix* a)
{
    if (a == nullptr || a->Order() < 1)
        return -1;
    const int n = a->Order(), b = a->HalfBand();
    for (int i = 0; i < n; ++i) {
        double* ri = a->Row(i);          // ri[k - i + b] = L(i, k)
        const int k0 = std::max(0, i - b);
        for (int j = k0; j < i; ++j) {
            const double* rj = a->Row(j);
            // L(i, j) = (a(i, j) - sum_k L(i, k) L(j, k)) / L(j, j), k from k0 to j - 1.
            const double s = ri[j - i + b] - Dot(ri + (k0 - i + b), rj + (k0 - j + b), j - k0);
            ri[j - i + b] = s / rj[b];
        }
        const double d = ri[b];
        const double s = d - Dot(ri + (k0 - i + b), ri + (k0 - i + b), i - k0);
        if (!(s > kPivotShare * std::fabs(d)))
            return -1;
        ri[b] = std::sqrt(s);
    }
    return 1;
}

void BandCholeskySolve(const CBandMatrix& l, double* x)
{
    const int n = l.Order(), b = l.HalfBand();
    // L y = b, row by row.
    for (int i = 0; i < n; ++i) {
        const double* ri = l.Row(i);
        const int k0 = std::max(0, i - b);
        x[i] = (x[i] - Dot(ri + (k0 - i + b), x + k0, i - k0)) / ri[b];
    }
    // L^T x = y, from the last row up: x(i) leaves its share in the rows above.
    for (int i = n - 1; i >= 0; --i) {
        const double* ri = l.Row(i);
        const double xi = x[i] / ri[b];
        x[i] = xi;
        const int k0 = std::max(0, i - b);
        for (int k = k0; k < i; ++k)
            x[k] -= ri[k - i + b] * xi;
    }
}

int SolveBandCholesky(CBandMatrix* a, double* b)
{
    if (a == nullptr || b == nullptr || BandCholeskyDecompose(a) != 1)
        return -1;
    BandCholeskySolve(*a, b);
    return 1;
}

void BandSymMatVec(const CBandMatrix& a, const double* x, double* y)
{
    const int n = a.Order(), b = a.HalfBand();
    std::fill(y, y + n, 0.0);
    for (int i = 0; i < n; ++i) {
        const double* ri = a.Row(i);
        const int k0 = std::max(0, i - b);
        double s = ri[b] * x[i];
        for (int k = k0; k < i; ++k) {
            s += ri[k - i + b] * x[k];
            y[k] += ri[k - i + b] * x[i];
        }
        y[i] += s;
    }
}
