// Pieces the least-squares matchers share: the bilinear sample of a raster
// with its central-difference gradients, read straight from a byte band
// where the 4 x 4 block lies inside, and the solution of a small dense
// normal system.
#pragma once

#include "erdasimg/ErdasImage.h"
#include "numerics/Matrix.h"

#include <cmath>
#include <cstddef>

namespace qv::lsm {

// The raster's bilinear value at (row y, column x) and its central
// differences / 2 of bilinear values one pixel either side (outside pixels
// count 215), exactly as GetPixelBilinear and GradientBilinear give them;
// the row gradient only with kRowGradient (pGy then unused). bByteFast:
// band 0 holds bytes, read straight from the band where the block lies inside.
template <bool kRowGradient>
inline void SampleBilinear(const CErdasImage& img, bool bByteFast, double y, double x, double* pF, double* pGx,
                           double* pGy)
{
    const LanHeader& h = img.m_Header;
    const double yLo = kRowGradient ? 1.0 : 0.0, yHi = kRowGradient ? 2.0 : 1.0;
    if (bByteFast && x >= 1.0 && y >= yLo && x < double(h.ICOLS) - 2.0 && y < double(h.IROWS) - yHi) {
        const int ix = static_cast<int>(x), iy = static_cast<int>(y);
        const double fc = x - ix, fr = y - iy;
        const std::size_t nCols = static_cast<std::size_t>(h.ICOLS);
        const unsigned char* p1 = img.m_ppBands[0] + static_cast<std::size_t>(iy) * nCols + static_cast<std::size_t>(ix);
        const unsigned char* p2 = p1 + nCols;
        const double* d = qv::kByteToDouble.data();
        const double gc = 1.0 - fc, gr = 1.0 - fr;
        // Row interpolations at columns x - 1, x and x + 1.
        const double h1m = gc * d[p1[-1]] + fc * d[p1[0]], h1 = gc * d[p1[0]] + fc * d[p1[1]];
        const double h1p = gc * d[p1[1]] + fc * d[p1[2]];
        const double h2m = gc * d[p2[-1]] + fc * d[p2[0]], h2 = gc * d[p2[0]] + fc * d[p2[1]];
        const double h2p = gc * d[p2[1]] + fc * d[p2[2]];
        *pF = gr * h1 + fr * h2;
        *pGx = ((gr * h1p + fr * h2p) - (gr * h1m + fr * h2m)) / 2.0;
        if constexpr (kRowGradient) {
            const unsigned char* p0 = p1 - nCols;
            const unsigned char* p3 = p2 + nCols;
            const double h0 = gc * d[p0[0]] + fc * d[p0[1]];
            const double h3 = gc * d[p3[0]] + fc * d[p3[1]];
            *pGy = ((gr * h2 + fr * h3) - (gr * h0 + fr * h1)) / 2.0;
        }
        return;
    }
    double gy;
    img.GetPixelBilinear(0, y, x, pF);
    img.GradientBilinear(0, y, x, pGx, kRowGradient ? pGy : &gy);
}

inline void SampleWithGradient(const CErdasImage& img, bool bByteFast, double y, double x, double* pF, double* pGx,
                               double* pGy)
{
    SampleBilinear<true>(img, bByteFast, y, x, pF, pGx, pGy);
}

inline void SampleWithColumnGradient(const CErdasImage& img, bool bByteFast, double y, double x, double* pF,
                                     double* pGx)
{
    SampleBilinear<false>(img, bByteFast, y, x, pF, pGx, nullptr);
}

// Largest order of the small systems.
inline constexpr int kMaxSmallOrder = 16;

// Solves the n x n system N x = c (N row-major with nStride values a row,
// n <= kMaxSmallOrder; N and c are left alone) by Cholesky or by Gauss-Jordan with full pivoting. x is
// written only on success; false when N is singular or the solution is not
// finite.
inline bool SolveSmallSystem(const double* N, int nStride, const double* c, int n, bool bCholesky, double* x)
{
    if (n < 1 || n > kMaxSmallOrder)
        return false;
    double a[kMaxSmallOrder][kMaxSmallOrder];
    double rhs[kMaxSmallOrder];
    double* rows[kMaxSmallOrder];
    double* b[kMaxSmallOrder];
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j)
            a[i][j] = N[i * nStride + j];
        rhs[i] = c[i];
        rows[i] = a[i];
        b[i] = &rhs[i];
    }
    const int rc = bCholesky ? SolveCholesky(rows, n, rhs) : GaussJordan(rows, n, b, 1);
    if (rc < 0)
        return false;
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(rhs[i]))
            return false;
    for (int i = 0; i < n; ++i)
        x[i] = rhs[i];
    return true;
}

// trunc(1000 v) / 1000, as the matchers' traces print their shifts.
inline double Trunc3(double v) { return std::trunc(1000.0 * v) / 1000.0; }

} // namespace qv::lsm
