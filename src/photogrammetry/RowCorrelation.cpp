// The row correlator: column sums of one row band of each raster, window
// sums by sliding, and per shift the cross sums of the band by columns.
#include "photogrammetry/RowCorrelation.h"

#include "numerics/Geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv {

namespace {

constexpr double kNoScore = std::numeric_limits<double>::quiet_NaN();
// Largest window whose cross sums stay exact in 32 bits (33025 * 255^2 <
// 2^31) and whose approximation numerators stay exact in doubles.
constexpr std::int64_t kMaxApproxPixels = 33025;

} // namespace

bool CRowCorrelator::SetRows(const CByteRaster& left, const CByteRaster& right, int w, int h, int yl, int yr)
{
    m_bReady = false;
    if (left.p == nullptr || right.p == nullptr || left.nCols < 1 || left.nRows < 1 || right.nCols < 1
        || right.nRows < 1 || w < 1 || h < 1 || std::int64_t(w) * h > (std::int64_t(1) << 30))
        return false;
    const std::int64_t topL = std::int64_t(yl) - h / 2, topR = std::int64_t(yr) - h / 2;
    if (topL < 0 || topL + h > left.nRows || topR < 0 || topR + h > right.nRows)
        return false;
    m_nW = w;
    m_nH = h;
    m_nPixels = w * h;
    m_nLeftCols = left.nCols;
    m_nRightCols = right.nCols;
    m_vLeftRows.resize(std::size_t(h));
    m_vRightRows.resize(std::size_t(h));
    for (int r = 0; r < h; ++r) {
        m_vLeftRows[std::size_t(r)] = left.p + (topL + r) * left.nStride;
        m_vRightRows[std::size_t(r)] = right.p + (topR + r) * right.nStride;
    }
    m_bApprox = m_nPixels <= kMaxApproxPixels;
    // The approximation is within a few units of rounding of the true
    // coefficient; the correlation's own formula (differences of sums of
    // squares) within about n^2 255^2 of them. Twice the sum of both.
    const double n = m_nPixels;
    m_dTol = m_bApprox ? 8.0 * std::numeric_limits<double>::epsilon() * n * n * 65025.0 + 1e-12
                       : std::numeric_limits<double>::infinity();
    MakeSums(m_vLeftRows.data(), m_nLeftCols, &m_left);
    MakeSums(m_vRightRows.data(), m_nRightCols, &m_right);
    m_bReady = true;
    return true;
}

void CRowCorrelator::MakeSums(const std::uint8_t* const* rows, int nCols, CWindowSums* pOut) const
{
    const int w = m_nW;
    const std::size_t nWin = nCols >= w ? std::size_t(nCols - w + 1) : 0;
    pOut->s.assign(nWin, 0);
    pOut->ss.assign(nWin, 0);
    pOut->sd.assign(nWin, 0.0);
    pOut->inv.assign(nWin, 0.0);
    pOut->flat.assign(nWin, 0);
    if (nWin == 0)
        return;
    std::vector<std::int64_t> c1(std::size_t(nCols), 0), c2(std::size_t(nCols), 0);
    for (int r = 0; r < m_nH; ++r) {
        const std::uint8_t* p = rows[r];
        for (int c = 0; c < nCols; ++c) {
            c1[std::size_t(c)] += p[c];
            c2[std::size_t(c)] += std::int64_t(p[c]) * p[c];
        }
    }
    std::int64_t s = 0, ss = 0;
    for (int c = 0; c < w; ++c)
        s += c1[std::size_t(c)], ss += c2[std::size_t(c)];
    const double n = m_nPixels;
    for (std::size_t t = 0; t < nWin; ++t) {
        if (t > 0) {
            s += c1[t + std::size_t(w) - 1] - c1[t - 1];
            ss += c2[t + std::size_t(w) - 1] - c2[t - 1];
        }
        pOut->s[t] = s;
        pOut->ss[t] = ss;
        pOut->sd[t] = static_cast<double>(s);
        // Flat as CorrCoefFromSums decides it.
        const double sd = static_cast<double>(s), ssd = static_cast<double>(ss);
        const bool bFlat = !(ssd - sd * sd / n > 0.0);
        pOut->flat[t] = bFlat;
        if (!bFlat && m_bApprox)
            pOut->inv[t] = 1.0 / std::sqrt(static_cast<double>(std::int64_t(m_nPixels) * ss - s * s));
    }
}

double CRowCorrelator::Exact(int x, int k) const
{
    if (!m_bReady || !LeftInside(x) || !RightInside(std::int64_t(x) + k))
        return kNoScore;
    const int tx = x - m_nW / 2, rx = tx + k;
    std::int64_t sab = 0;
    for (int r = 0; r < m_nH; ++r) {
        const std::uint8_t* a = m_vLeftRows[std::size_t(r)] + tx;
        const std::uint8_t* b = m_vRightRows[std::size_t(r)] + rx;
        std::uint32_t t = 0;   // one window row: at most 2^30 / 255^2 products
        for (int c = 0; c < m_nW; ++c)
            t += std::uint32_t(a[c]) * b[c];
        sab += t;
    }
    return CWindowScorer::ScoreFromSums(m_left.s[std::size_t(tx)], m_left.ss[std::size_t(tx)],
                                        m_right.s[std::size_t(rx)], m_right.ss[std::size_t(rx)], sab, m_nPixels,
                                        nullptr);
}

void CRowCorrelator::Approximate(const int* xs, int nx, int k0, int k1, double* pOut)
{
    ScoreFrom(xs, nx, k0, k1, std::numeric_limits<double>::infinity(), pOut);
}

void CRowCorrelator::ScoreFrom(const int* xs, int nx, int k0, int k1, double dFloor, double* pOut)
{
    if (nx < 1 || k1 < k0)
        return;
    const std::size_t nAll = std::size_t(nx) * std::size_t(std::int64_t(k1) - k0 + 1);
    if (!m_bReady) {
        std::fill(pOut, pOut + nAll, kNoScore);
        return;
    }
    const int w = m_nW, hw = m_nW / 2;
    const double n = m_nPixels;
    const double dExactFrom = dFloor - m_dTol;
    for (std::int64_t k = k0; k <= k1; ++k) {
        double* o = pOut + std::size_t(k - k0) * std::size_t(nx);
        // The left centres whose two windows lie inside: one run of xs.
        const std::int64_t xLo = std::max<std::int64_t>(hw, hw - k);
        const std::int64_t xHi = std::min<std::int64_t>(std::int64_t(m_nLeftCols) - w + hw,
                                                        std::int64_t(m_nRightCols) - w + hw - k);
        const int tA = static_cast<int>(std::lower_bound(xs, xs + nx, xLo) - xs);
        const int tB = static_cast<int>(std::upper_bound(xs, xs + nx, xHi) - xs) - 1;
        if (tA > tB) {
            std::fill(o, o + nx, kNoScore);
            continue;
        }
        std::fill(o, o + tA, kNoScore);
        std::fill(o + tB + 1, o + nx, kNoScore);
        const int kk = static_cast<int>(k);
        if (!m_bApprox) {
            for (int t = tA; t <= tB; ++t)
                o[t] = Exact(xs[t], kk);
            continue;
        }
        // Cross sums of the band by columns, then their running total (in
        // 32 bits, wrapping: a window's difference is exact below 2^31).
        const int cs = xs[tA] - hw;
        const int len = xs[tB] - hw + w - cs;
        m_vCol.assign(std::size_t(len), 0);
        std::int32_t* col = m_vCol.data();
        for (int r = 0; r < m_nH; ++r) {
            const std::uint8_t* a = m_vLeftRows[std::size_t(r)] + cs;
            const std::uint8_t* b = m_vRightRows[std::size_t(r)] + cs + kk;
            for (int c = 0; c < len; ++c)
                col[c] += std::int32_t(a[c]) * std::int32_t(b[c]);
        }
        m_vPrefix.resize(std::size_t(len) + 1);
        std::uint32_t* pre = m_vPrefix.data();
        pre[0] = 0;
        for (int c = 0; c < len; ++c)
            pre[c + 1] = pre[c] + static_cast<std::uint32_t>(col[c]);
        const double* il = m_left.inv.data();
        const double* ir = m_right.inv.data();
        auto sab = [&](int t) { return static_cast<std::int32_t>(pre[xs[t] - hw - cs + w] - pre[xs[t] - hw - cs]); };
        if (xs[tB] - xs[tA] == tB - tA) {
            // Consecutive centres: one straight loop.
            const int lx0 = xs[tA] - hw;
            const double* s1 = m_left.sd.data() + lx0;
            const double* s2 = m_right.sd.data() + lx0 + kk;
            const double* i1 = il + lx0;
            const double* i2 = ir + lx0 + kk;
            const std::uint32_t* p0 = pre + (lx0 - cs);
            double* oo = o + tA;
            const int m = tB - tA + 1;
            for (int t = 0; t < m; ++t) {
                const double cross = static_cast<double>(static_cast<std::int32_t>(p0[t + w] - p0[t]));
                const double num = n * cross - s1[t] * s2[t];
                oo[t] = num * i1[t] * i2[t];
            }
        } else {
            for (int t = tA; t <= tB; ++t) {
                const int lx = xs[t] - hw;
                const double num = n * static_cast<double>(sab(t))
                                   - m_left.sd[std::size_t(lx)] * m_right.sd[std::size_t(lx + kk)];
                o[t] = num * il[lx] * ir[lx + kk];
            }
        }
        // Exact scores where asked for, and where the left window is flat
        // (the approximation knows only the case of a flat right window).
        for (int t = tA; t <= tB; ++t) {
            const int lx = xs[t] - hw;
            if (m_left.flat[std::size_t(lx)] || o[t] >= dExactFrom)
                o[t] = CWindowScorer::ScoreFromSums(m_left.s[std::size_t(lx)], m_left.ss[std::size_t(lx)],
                                                    m_right.s[std::size_t(lx + kk)],
                                                    m_right.ss[std::size_t(lx + kk)], sab(t), m_nPixels, nullptr);
        }
    }
}

} // namespace qv
