// Symmetric band matrices: column-oriented (right-looking) Cholesky over the
// stored band, the columns after each panel of four updated on contiguous
// memory. The kernels are built for the baseline instruction
// set and for AVX2 with FMA, chosen when the program starts.

#include "numerics/BandMatrix.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

namespace {

// A pivot at or below this share of its diagonal entry has lost every digit
// to cancellation: the matrix is singular.
constexpr double kPivotShare = 1e-13;

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QV_BAND_CLONES __attribute__((target_clones("arch=haswell", "default")))
#else
#define QV_BAND_CLONES
#endif

// Four columns at a time: the panel's columns are factorised among
// themselves, then the columns after it are updated by all four at once
// (four multiply-adds per element loaded and stored). A panel column's
// rows past its band read as zeros from the padding.
QV_BAND_CLONES int Factor(double* v, int n, int b, std::size_t stride, const double* diag)
{
    for (int k = 0; k < n; k += 4) {
        const int kb = std::min(4, n - k);
        for (int q = 0; q < kb; ++q) {
            const int kk = k + q;
            double* ck = v + std::size_t(kk) * stride;
            const double d = ck[0];
            if (!(d > kPivotShare * std::fabs(diag[kk])))
                return -1;
            const double l = std::sqrt(d);
            ck[0] = l;
            const int m = std::min(b, n - 1 - kk);
            const double inv = 1.0 / l;
            for (int t = 1; t <= m; ++t)
                ck[t] *= inv;
            // The panel's later columns: a(i, j) -= L(i, kk) L(j, kk).
            for (int t = 1; t < kb - q && t <= m; ++t) {
                double* cj = v + std::size_t(kk + t) * stride;
                const double* src = ck + t;
                const double ljk = ck[t];
                const int len = m - t + 1;
                for (int s = 0; s < len; ++s)
                    cj[s] -= src[s] * ljk;
            }
        }
        // Columns j after the panel, rows j .. k + kb - 1 + b (within the matrix).
        const int last = std::min(k + kb - 1 + b, n - 1);
        for (int j = k + kb; j <= last; ++j) {
            double* cj = v + std::size_t(j) * stride;
            const int len = last - j + 1;
            if (kb == 4) {
                const double* s0 = v + std::size_t(k) * stride + (j - k);
                const double* s1 = v + std::size_t(k + 1) * stride + (j - k - 1);
                const double* s2 = v + std::size_t(k + 2) * stride + (j - k - 2);
                const double* s3 = v + std::size_t(k + 3) * stride + (j - k - 3);
                const double l0 = s0[0], l1 = s1[0], l2 = s2[0], l3 = s3[0];
                for (int s = 0; s < len; ++s)
                    cj[s] -= s0[s] * l0 + s1[s] * l1 + s2[s] * l2 + s3[s] * l3;
            } else {
                for (int q = 0; q < kb; ++q) {
                    const double* sq = v + std::size_t(k + q) * stride + (j - k - q);
                    const double l = sq[0];
                    for (int s = 0; s < len; ++s)
                        cj[s] -= sq[s] * l;
                }
            }
        }
    }
    return 1;
}

QV_BAND_CLONES void Substitute(const double* v, int n, int b, std::size_t stride, double* x)
{
    // L y = b: each solved value leaves its share in the rows below.
    for (int k = 0; k < n; ++k) {
        const double* ck = v + std::size_t(k) * stride;
        const int m = std::min(b, n - 1 - k);
        const double xk = x[k] / ck[0];
        x[k] = xk;
        double* xs = x + k;
        for (int t = 1; t <= m; ++t)
            xs[t] -= ck[t] * xk;
    }
    // L^T x = y, from the last row up.
    for (int k = n - 1; k >= 0; --k) {
        const double* ck = v + std::size_t(k) * stride;
        const int m = std::min(b, n - 1 - k);
        const double* xs = x + k;
        double s0 = 0.0, s1 = 0.0;
        int t = 1;
        for (; t + 1 <= m; t += 2) {
            s0 += ck[t] * xs[t];
            s1 += ck[t + 1] * xs[t + 1];
        }
        for (; t <= m; ++t)
            s0 += ck[t] * xs[t];
        x[k] = (x[k] - (s0 + s1)) / ck[0];
    }
}

} // namespace

int CBandMatrix::Create(int n, int b)
{
    m_n = 0;
    m_b = 0;
    m_v.clear();
    m_vDiag.clear();
    if (n < 1 || b < 0)
        return -1;
    b = std::min(b, n - 1);
    try {
        m_v.assign(std::size_t(n) * (std::size_t(b) + 1 + kPadding), 0.0);
        m_vDiag.assign(std::size_t(n), 0.0);
    } catch (const std::bad_alloc&) {
        m_v.clear();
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
    for (int k = 0; k < a->m_n; ++k)
        a->m_vDiag[std::size_t(k)] = a->At(k, k);
    return Factor(a->m_v.data(), a->m_n, a->m_b, a->Stride(), a->m_vDiag.data());
}

void BandCholeskySolve(const CBandMatrix& l, double* x)
{
    if (l.Order() > 0)
        Substitute(l.Column(0), l.Order(), l.HalfBand(), l.Stride(), x);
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
    for (int j = 0; j < n; ++j) {
        const double* cj = a.Column(j);
        const int m = std::min(b, n - 1 - j);
        double s = cj[0] * x[j];
        for (int t = 1; t <= m; ++t) {
            s += cj[t] * x[j + t];
            y[j + t] += cj[t] * x[j];
        }
        y[j] += s;
    }
}
