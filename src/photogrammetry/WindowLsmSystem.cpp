// The dense matcher's window normal equations, built from the sparse rows
// of the design and solved on their band.

#include "photogrammetry/WindowLsmSystem.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <new>

namespace qv {

int CWindowLsmSystem::SmoothnessRow(int nRow, int k, int cols[3], double coefs[3]) const
{
    // Along the row: neighbours k - 1, k + 1 and position j within W; along
    // the column: k - W, k + W and position i within H.
    const int stride = nRow == 0 ? 1 : m_W;
    const int len = nRow == 0 ? m_W : m_H;
    const int pos = nRow == 0 ? k % m_W : k / m_W;
    if (len < 2)
        return 0;
    if (pos == 0) {
        cols[0] = k, coefs[0] = -1.0;
        cols[1] = k + stride, coefs[1] = 1.0;
        return 2;
    }
    if (pos == len - 1) {
        cols[0] = k - stride, coefs[0] = -1.0;
        cols[1] = k, coefs[1] = 1.0;
        return 2;
    }
    cols[0] = k - stride, coefs[0] = -1.0;
    cols[1] = k, coefs[1] = 2.0;
    cols[2] = k + stride, coefs[2] = -1.0;
    return 3;
}

int CWindowLsmSystem::Prepare(int W, int H)
{
    if (W == m_W && H == m_H && m_W > 0)
        return 1;
    m_W = m_H = 0;
    if (W < 1 || H < 1 || std::int64_t(W) * H > INT_MAX / 4)
        return -1;
    const int n = W * H;
    m_W = W;
    m_H = H;
    if (m_smooth.Create(n, 2 * W) != 1 || m_work.Create(n, 2 * W) != 1) {
        m_W = m_H = 0;
        return -1;
    }
    try {
        m_vSmoothRhs.assign(std::size_t(n), 0.0);
        m_vBorder0.assign(std::size_t(n), 0.0);
        m_vBorder1.assign(std::size_t(n), 0.0);
    } catch (const std::bad_alloc&) {
        m_W = m_H = 0;
        return -1;
    }
    // Sum of w a a^T over the 2n condition rows, lower band only.
    for (int k = 0; k < n; ++k)
        for (int nRow = 0; nRow < 2; ++nRow) {
            int cols[3];
            double coefs[3];
            const int m = SmoothnessRow(nRow, k, cols, coefs);
            for (int a = 0; a < m; ++a)
                for (int b = 0; b < m; ++b)
                    if (cols[b] <= cols[a])
                        m_smooth.At(cols[a], cols[b]) += kSmoothWeight * coefs[a] * coefs[b];
        }
    return 1;
}

int CWindowLsmSystem::Solve(const double* gx, const double* lObs, const double* dx, double* corr)
{
    const int n = m_W * m_H;
    if (n < 1)
        return -1;
    m_work.CopyFrom(m_smooth);
    // The conditions' observed minus computed values are minus their rows
    // applied to dx, so their share of the right-hand side is -S dx.
    BandSymMatVec(m_smooth, dx, m_vSmoothRhs.data());
    for (int k = 0; k < n; ++k) {
        m_work.At(k, k) += gx[k] * gx[k];
        corr[k] = -gx[k] * lObs[k] - m_vSmoothRhs[std::size_t(k)];
    }
    return SolveBandCholesky(&m_work, corr);
}

int CWindowLsmSystem::SolveBordered(const double* gx, const double* lObs, const double* r, const double* dx,
                                    double* corr, double rad[2])
{
    const int n = m_W * m_H;
    if (n < 1)
        return -1;
    // [B C; C^T D] [x; z] = [q; t] with B the banded block: B Y = C and
    // B y = q through the band's factor, then (D - C^T Y) z = t - C^T y and
    // x = y - Y z.
    if (Solve(gx, lObs, dx, corr) != 1)
        return -1;
    double D[2][2] = {{0.0, 0.0}, {0.0, 0.0}}, t[2] = {0.0, 0.0};
    for (int k = 0; k < n; ++k) {
        m_vBorder0[std::size_t(k)] = -gx[k];
        m_vBorder1[std::size_t(k)] = -gx[k] * r[k];
        D[0][0] += 1.0;
        D[0][1] += r[k];
        D[1][1] += r[k] * r[k];
        t[0] += lObs[k];
        t[1] += r[k] * lObs[k];
    }
    D[1][0] = D[0][1];
    double C0y = 0.0, C1y = 0.0;
    for (int k = 0; k < n; ++k) {
        C0y += m_vBorder0[std::size_t(k)] * corr[k];
        C1y += m_vBorder1[std::size_t(k)] * corr[k];
    }
    BandCholeskySolve(m_work, m_vBorder0.data());
    BandCholeskySolve(m_work, m_vBorder1.data());
    // C^T Y, with C's columns taken again from gx and r.
    double CY[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
    for (int k = 0; k < n; ++k) {
        const double c0 = -gx[k], c1 = -gx[k] * r[k];
        CY[0][0] += c0 * m_vBorder0[std::size_t(k)];
        CY[0][1] += c0 * m_vBorder1[std::size_t(k)];
        CY[1][0] += c1 * m_vBorder0[std::size_t(k)];
        CY[1][1] += c1 * m_vBorder1[std::size_t(k)];
    }
    const double M[2][2] = {{D[0][0] - CY[0][0], D[0][1] - CY[0][1]}, {D[1][0] - CY[1][0], D[1][1] - CY[1][1]}};
    const double rhs[2] = {t[0] - C0y, t[1] - C1y};
    const double det = M[0][0] * M[1][1] - M[0][1] * M[1][0];
    const double scale = std::fabs(M[0][0] * M[1][1]) + std::fabs(M[0][1] * M[1][0]);
    if (!(std::fabs(det) > 1e-13 * scale))
        return -1;
    rad[0] = (rhs[0] * M[1][1] - M[0][1] * rhs[1]) / det;
    rad[1] = (M[0][0] * rhs[1] - M[1][0] * rhs[0]) / det;
    if (!std::isfinite(rad[0]) || !std::isfinite(rad[1]))
        return -1;
    for (int k = 0; k < n; ++k)
        corr[k] -= m_vBorder0[std::size_t(k)] * rad[0] + m_vBorder1[std::size_t(k)] * rad[1];
    return 1;
}

} // namespace qv
