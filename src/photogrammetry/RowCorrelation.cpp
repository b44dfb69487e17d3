// The row correlator: window sums of one row band of each raster, the rows
// as pairs for the 16-bit multiply-add, and per shift the cross sums of the
// band by columns, their window sums and the approximate scores.
#include "photogrammetry/RowCorrelation.h"

#include "numerics/Geometry.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace qv {

// The inner loops of each instruction set (RowCorrelationKernels.inc).
#define QV_RC_DECLARE_KERNELS                                                                                          \
    void CrossColumnPairs(const std::uint32_t* A, std::ptrdiff_t aStride, const std::uint32_t* B,                     \
                          std::ptrdiff_t bStride, int np, int nPad, std::int32_t* col);                               \
    void WindowSums(const std::int32_t* col, int w, int m, std::uint32_t* pre, std::int32_t* win);                    \
    void Scores(const std::int32_t* sab, const double* sa, const double* sb, const double* ia, const double* ib,      \
                double n, int m, double* o);                                                                          \
    void ScoreAndTrack(const std::int32_t* sab, const double* sa, const double* sb, const double* ib, double n, int m, \
                       int k, const int* kLo, const int* kHi, double* best, double* second, int* arg,                 \
                       std::int32_t* bestSab);                                                                        \
    void WindowFactors(const double* s, const double* ss, double n, int m, double* inv, std::uint8_t* flat);          \
    void RollColumns(const std::uint32_t* R, const std::uint32_t* S, int nPad, std::int32_t* col);                    \
    void ScoreAndTrackF(const std::int32_t* sab, const std::int32_t* sa, const std::int32_t* sb, const float* ib,      \
                        int n, int m, int k, const int* kLo, const int* kHi, float* best, float* second, int* arg,    \
                        std::int32_t* bestSab);

namespace rc_baseline {
QV_RC_DECLARE_KERNELS
} // namespace rc_baseline
#if defined(__x86_64__)
namespace rc_avx2 {
QV_RC_DECLARE_KERNELS
} // namespace rc_avx2
namespace rc_avx512 {
QV_RC_DECLARE_KERNELS
} // namespace rc_avx512
#endif
#undef QV_RC_DECLARE_KERNELS

namespace {

constexpr double kNoScore = std::numeric_limits<double>::quiet_NaN();
constexpr double kMinusInf = -std::numeric_limits<double>::infinity();
// Largest window whose cross sums stay exact in 32 bits (33025 * 255^2 <
// 2^31) and whose approximation numerators stay exact in doubles.
constexpr std::int64_t kMaxApproxPixels = 33025;
// Columns past the end of the paired rows: the widest kernel step (two
// vectors of 16 lanes) may read them.
constexpr int kPad = 32;
// How much wider than its own shifts a neighbour's may make a shared band.
constexpr std::int64_t kBandSlack = 64;
// Searches of one run: their columns and work stay in the first-level cache
// from shift to shift.
constexpr int kMaxRun = 1024;
// Items of one range scored without range checks when this many or more.
constexpr int kMinSegment = 32;
// Largest window whose search numerators n sab - sa sb stay exact in 32
// bits (181^2 255^2 < 2^31), for the single-precision road of the searches.
constexpr int kMaxFloatPixels = 181;
// How far the single-precision road may take a score (in units of the
// coefficient): three roundings of 2^-24, doubled.
constexpr double kFloatTol = 4e-7;
// Column sums kept from row to row: at most this many (256 MB).
constexpr std::size_t kMaxCacheInts = std::size_t(1) << 26;

std::atomic<int> s_nIsaLimit{2};

struct CKernels {
    decltype(&rc_baseline::CrossColumnPairs) cross;
    decltype(&rc_baseline::WindowSums) windows;
    decltype(&rc_baseline::Scores) scores;
    decltype(&rc_baseline::ScoreAndTrack) scoreTrack;
    decltype(&rc_baseline::WindowFactors) factors;
    decltype(&rc_baseline::ScoreAndTrackF) scoreTrackF;
    decltype(&rc_baseline::RollColumns) roll;
};

#define QV_RC_KERNELS(ns) \
    CKernels { ns::CrossColumnPairs, ns::WindowSums, ns::Scores, ns::ScoreAndTrack, ns::WindowFactors, ns::ScoreAndTrackF, ns::RollColumns }

CKernels ChooseKernels()
{
    int nLevel = std::min(2, s_nIsaLimit.load(std::memory_order_relaxed));
#if defined(__x86_64__)
    static const int s_nCpu = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
            return 2;
        return __builtin_cpu_supports("avx2") ? 1 : 0;
    }();
    nLevel = std::min(nLevel, s_nCpu);
    if (nLevel >= 2)
        return QV_RC_KERNELS(rc_avx512);
    if (nLevel == 1)
        return QV_RC_KERNELS(rc_avx2);
#endif
    (void)nLevel;
    return QV_RC_KERNELS(rc_baseline);
}

} // namespace

void CRowCorrelator::Forget()
{
    m_bReady = false;
    m_lastLeft = CByteRaster{};
    m_lastRight = CByteRaster{};
    m_cache.clear();
    m_nCacheInts = 0;
    m_left.col1.clear();
    m_right.col1.clear();
}

void CRowCorrelator::LimitInstructionSet(int nLevel)
{
    s_nIsaLimit.store(std::clamp(nLevel, 0, 2), std::memory_order_relaxed);
}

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
    m_nPairs = (h + 1) / 2;
    m_nLeftCols = left.nCols;
    m_nRightCols = right.nCols;
    m_vLeftRows.resize(std::size_t(h));
    m_vRightRows.resize(std::size_t(h));
    for (int r = 0; r < h; ++r) {
        m_vLeftRows[std::size_t(r)] = left.p + (topL + r) * left.nStride;
        m_vRightRows[std::size_t(r)] = right.p + (topR + r) * right.nStride;
    }
    m_bApprox = m_nPixels <= kMaxApproxPixels;
    const CKernels kernels = ChooseKernels();
    m_cross = kernels.cross;
    m_windows = kernels.windows;
    m_roll = kernels.roll;
    // The band one row below the band before, in the same rasters and of
    // the same height: the column sums kept from it roll on by a row.
    const bool bSameRasters = left.p == m_lastLeft.p && left.nStride == m_lastLeft.nStride
                              && left.nCols == m_lastLeft.nCols && left.nRows == m_lastLeft.nRows
                              && right.p == m_lastRight.p && right.nStride == m_lastRight.nStride
                              && right.nCols == m_lastRight.nCols && right.nRows == m_lastRight.nRows
                              && h == m_nLastH;
    const bool bBelow = bSameRasters && topL == m_nTopL + 1 && topR == m_nTopR + 1;
    const bool bSameBand = bSameRasters && topL == m_nTopL && topR == m_nTopR;
    m_bRolls = bBelow && w == m_nLastW && m_bApprox;
    if (!(m_bRolls || (bSameBand && w == m_nLastW))) {
        m_cache.clear();
        m_nCacheInts = 0;
    }
    const std::uint8_t* inL = left.p + (topL + h - 1) * left.nStride;
    const std::uint8_t* outL = left.p + (topL - 1) * left.nStride;
    const std::uint8_t* inR = right.p + (topR + h - 1) * right.nStride;
    const std::uint8_t* outR = right.p + (topR - 1) * right.nStride;
    if (m_bRolls) {
        // Each column's entering row against its right row, and its leaving
        // row (negated) against its right row.
        m_vRollLeft.assign(std::size_t(left.nCols) + kPad, 0u);
        m_vRollRight.assign(std::size_t(right.nCols) + kPad, 0u);
        for (int c = 0; c < left.nCols; ++c)
            m_vRollLeft[std::size_t(c)] = std::uint32_t(inL[c]) | (std::uint32_t(std::uint16_t(-int(outL[c]))) << 16);
        for (int c = 0; c < right.nCols; ++c)
            m_vRollRight[std::size_t(c)] = std::uint32_t(inR[c]) | (std::uint32_t(outR[c]) << 16);
    }
    // The approximation is within a few units of rounding of the true
    // coefficient; the correlation's own formula (differences of sums of
    // squares) within about n^2 255^2 of them. Twice the sum of both.
    const double n = m_nPixels;
    m_dTol = m_bApprox ? 8.0 * std::numeric_limits<double>::epsilon() * n * n * 65025.0 + 1e-12
                       : std::numeric_limits<double>::infinity();
    MakeSums(m_vLeftRows.data(), m_nLeftCols, bBelow ? inL : nullptr, bBelow ? outL : nullptr, &m_left);
    MakeSums(m_vRightRows.data(), m_nRightCols, bBelow ? inR : nullptr, bBelow ? outR : nullptr, &m_right);
    m_lastLeft = left;
    m_lastRight = right;
    m_nLastW = w;
    m_nLastH = h;
    m_nTopL = topL;
    m_nTopR = topR;
    m_bPairs = false;   // made when first needed
    m_bReady = true;
    return true;
}

void CRowCorrelator::MakeSums(const std::uint8_t* const* rows, int nCols, const std::uint8_t* pEnter,
                              const std::uint8_t* pLeave, CWindowSums* pOut) const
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
    // Column sums over the band: rolled on from the band one row above (the
    // row entering less the row leaving), or made anew.
    std::vector<std::int64_t>& c1 = pOut->col1;
    std::vector<std::int64_t>& c2 = pOut->col2;
    if (pEnter != nullptr && c1.size() == std::size_t(nCols)) {
        for (int c = 0; c < nCols; ++c) {
            const std::int64_t a = pEnter[c], b = pLeave[c];
            c1[std::size_t(c)] += a - b;
            c2[std::size_t(c)] += a * a - b * b;
        }
    } else {
        c1.assign(std::size_t(nCols), 0);
        c2.assign(std::size_t(nCols), 0);
        for (int r = 0; r < m_nH; ++r) {
            const std::uint8_t* p = rows[r];
            for (int c = 0; c < nCols; ++c) {
                c1[std::size_t(c)] += p[c];
                c2[std::size_t(c)] += std::int64_t(p[c]) * p[c];
            }
        }
    }
    std::int64_t s = 0, ss = 0;
    for (int c = 0; c < w; ++c)
        s += c1[std::size_t(c)], ss += c2[std::size_t(c)];
    pOut->ssd.resize(nWin);
    for (std::size_t t = 0; t < nWin; ++t) {
        if (t > 0) {
            s += c1[t + std::size_t(w) - 1] - c1[t - 1];
            ss += c2[t + std::size_t(w) - 1] - c2[t - 1];
        }
        pOut->s[t] = s;
        pOut->ss[t] = ss;
        pOut->sd[t] = static_cast<double>(s);
        pOut->ssd[t] = static_cast<double>(ss);
    }
    // Flat as CorrCoefFromSums decides it; the factors from exact sums
    // (n ss and s^2 below 2^53 on the approximating road).
    ChooseKernels().factors(pOut->sd.data(), pOut->ssd.data(), double(m_nPixels), static_cast<int>(nWin),
                            pOut->inv.data(), pOut->flat.data());
    if (m_nPixels <= kMaxFloatPixels) {
        pOut->si.resize(nWin);
        pOut->invf.resize(nWin);
        for (std::size_t t = 0; t < nWin; ++t) {
            pOut->si[t] = static_cast<std::int32_t>(pOut->s[t]);
            pOut->invf[t] = static_cast<float>(pOut->inv[t]);
        }
    }
}

void CRowCorrelator::MakePairs(const std::uint8_t* const* rows, int nCols, std::vector<std::uint32_t>* pOut,
                               std::ptrdiff_t* pStride) const
{
    const std::ptrdiff_t stride = std::ptrdiff_t(nCols) + kPad;
    pOut->assign(std::size_t(m_nPairs) * std::size_t(stride), 0u);
    for (int p = 0; p < m_nPairs; ++p) {
        std::uint32_t* q = pOut->data() + std::size_t(p) * std::size_t(stride);
        const std::uint8_t* a = rows[2 * p];
        const std::uint8_t* b = 2 * p + 1 < m_nH ? rows[2 * p + 1] : nullptr;
        for (int c = 0; c < nCols; ++c)
            q[c] = std::uint32_t(a[c]) | (b ? std::uint32_t(b[c]) << 16 : 0u);
    }
    *pStride = stride;
}

double CRowCorrelator::ExactFromSum(int lx, int rx, std::int32_t sab) const
{
    return CWindowScorer::ScoreFromSums(m_left.s[std::size_t(lx)], m_left.ss[std::size_t(lx)],
                                        m_right.s[std::size_t(rx)], m_right.ss[std::size_t(rx)], sab, m_nPixels,
                                        nullptr);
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

void CRowCorrelator::CrossSums(const int* xs, int nx, int k, int* pA, int* pB)
{
    const int w = m_nW, hw = m_nW / 2;
    // The left centres whose two windows lie inside: one run of xs.
    const std::int64_t xLo = std::max<std::int64_t>(hw, std::int64_t(hw) - k);
    const std::int64_t xHi = std::min<std::int64_t>(std::int64_t(m_nLeftCols) - w + hw,
                                                    std::int64_t(m_nRightCols) - w + hw - k);
    const int tA = static_cast<int>(std::lower_bound(xs, xs + nx, xLo) - xs);
    const int tB = static_cast<int>(std::upper_bound(xs, xs + nx, xHi) - xs) - 1;
    *pA = tA;
    *pB = tB;
    if (tA > tB)
        return;
    const int cs = xs[tA] - hw;
    const int len = xs[tB] - hw + w - cs;
    const int nPad = (len + kPad - 1) / kPad * kPad;
    // The column sums of these columns and shift: kept from the row above
    // and rolled on, kept from this row, or made anew (and kept while the
    // cache has room).
    std::int32_t* col = nullptr;
    const CCacheKey key{cs, len, k};
    auto it = m_cache.find(key);
    if (it != m_cache.end() && it->second.nTop == m_nTopL - 1 && m_bRolls) {
        m_roll(m_vRollLeft.data() + cs, m_vRollRight.data() + cs + k, nPad, it->second.col.data());
        it->second.nTop = m_nTopL;
        col = it->second.col.data();
    } else if (it != m_cache.end() && it->second.nTop == m_nTopL) {
        col = it->second.col.data();
    } else {
        if (it == m_cache.end() && m_nCacheInts + std::size_t(nPad) <= kMaxCacheInts) {
            it = m_cache.emplace(key, CCacheEntry{}).first;
            m_nCacheInts += std::size_t(nPad);
        }
        std::vector<std::int32_t>& dst = it != m_cache.end() ? it->second.col : m_vCol;
        dst.resize(std::size_t(nPad));
        if (!m_bPairs) {
            MakePairs(m_vLeftRows.data(), m_nLeftCols, &m_vLeftPairs, &m_nLeftStride);
            MakePairs(m_vRightRows.data(), m_nRightCols, &m_vRightPairs, &m_nRightStride);
            m_bPairs = true;
        }
        m_cross(m_vLeftPairs.data() + cs, m_nLeftStride, m_vRightPairs.data() + cs + k, m_nRightStride, m_nPairs,
                nPad, dst.data());
        if (it != m_cache.end())
            it->second.nTop = m_nTopL;
        col = dst.data();
    }
    const int m = len - w + 1;
    m_vPrefix.resize(std::size_t(len) + 1);
    m_vWin.resize(std::size_t(m));
    m_windows(col, w, m, m_vPrefix.data(), m_vWin.data());
    if (xs[tB] - xs[tA] == tB - tA) {
        m_pSab = m_vWin.data();   // consecutive centres: the window sums themselves
        return;
    }
    m_vSab.resize(std::size_t(tB - tA + 1));
    for (int t = tA; t <= tB; ++t)
        m_vSab[std::size_t(t - tA)] = m_vWin[std::size_t(xs[t] - hw - cs)];
    m_pSab = m_vSab.data();
}

template <class T>
const T* CRowCorrelator::Gather(const std::vector<T>& from, const int* xs, int tA, int m, int k,
                                std::vector<T>* pTo) const
{
    const int hw = m_nW / 2;
    if (xs[tA + m - 1] - xs[tA] == m - 1)
        return from.data() + (xs[tA] - hw + k);
    pTo->resize(std::size_t(m));
    for (int t = 0; t < m; ++t)
        (*pTo)[std::size_t(t)] = from[std::size_t(xs[tA + t] - hw + k)];
    return pTo->data();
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
    const int hw = m_nW / 2;
    const double dExactFrom = dFloor - m_dTol;
    const CKernels kernels = ChooseKernels();
    for (std::int64_t kk = k0; kk <= k1; ++kk) {
        const int k = static_cast<int>(kk);
        double* o = pOut + std::size_t(kk - k0) * std::size_t(nx);
        if (!m_bApprox) {
            for (int t = 0; t < nx; ++t)
                o[t] = Exact(xs[t], k);
            continue;
        }
        int tA = 0, tB = -1;
        CrossSums(xs, nx, k, &tA, &tB);
        if (tA > tB) {
            std::fill(o, o + nx, kNoScore);
            continue;
        }
        std::fill(o, o + tA, kNoScore);
        std::fill(o + tB + 1, o + nx, kNoScore);
        const int m = tB - tA + 1;
        kernels.scores(m_pSab, Gather(m_left.sd, xs, tA, m, 0, &m_vSa), Gather(m_right.sd, xs, tA, m, k, &m_vSb),
                       Gather(m_left.inv, xs, tA, m, 0, &m_vIa), Gather(m_right.inv, xs, tA, m, k, &m_vIb),
                       double(m_nPixels), m, o + tA);
        // Exact scores where asked for, and where the left window is flat
        // (the approximation knows only the case of a flat right window).
        for (int t = tA; t <= tB; ++t) {
            const int lx = xs[t] - hw;
            if (m_left.flat[std::size_t(lx)] || o[t] >= dExactFrom)
                o[t] = ExactFromSum(lx, lx + k, m_pSab[t - tA]);
        }
    }
}

void CRowCorrelator::Search(const CSearch* pItems, int n, CFound* pOut)
{
    for (int i = 0; i < n; ++i)
        pOut[i] = CFound{};
    if (!m_bReady || n < 1)
        return;
    const int hw = m_nW / 2;
    const CKernels kernels = ChooseKernels();
    // The shifts an item scores.
    auto shifts = [](const CSearch& s, std::int64_t* pLo, std::int64_t* pHi) {
        std::int64_t lo = INT64_MAX, hi = INT64_MIN;
        if (s.kLo <= s.kHi) {
            lo = s.kLo;
            hi = s.kHi;
        }
        if (s.bStart) {
            lo = std::min<std::int64_t>(lo, s.kStart);
            hi = std::max<std::int64_t>(hi, s.kStart);
        }
        *pLo = lo;
        *pHi = hi;
        return lo <= hi;
    };
    // Scans an item in its order with exact scores.
    auto scan = [this](const CSearch& s, CFound* pF) {
        pF->k = s.kStart;
        pF->dScore = s.dInitial;
        if (s.bStart) {
            const double v = Exact(s.x, s.kStart);
            if (!std::isnan(v)) {
                pF->bScored = true;
                pF->dScore = v;
            }
        }
        for (int k = s.kLo; k <= s.kHi; ++k) {
            if (s.bStart && k == s.kStart)
                continue;
            const double v = Exact(s.x, k);
            if (std::isnan(v))
                continue;
            pF->bScored = true;
            if (v > pF->dScore) {
                pF->dScore = v;
                pF->k = k;
            }
        }
        if (!pF->bScored) {
            pF->k = 0;
            pF->dScore = 0.0;
        }
    };
    int a = 0;
    while (a < n) {
        std::int64_t lo, hi;
        if (!shifts(pItems[a], &lo, &hi)) {
            ++a;
            continue;
        }
        // A run of neighbouring items shares one band of shifts while it
        // stays not much wider than their own searches.
        std::int64_t widest = hi - lo + 1;
        int b = a + 1;
        for (; b < n; ++b) {
            std::int64_t l2, h2;
            if (b - a >= kMaxRun || !shifts(pItems[b], &l2, &h2) || pItems[b].x <= pItems[b - 1].x)
                break;
            const std::int64_t w2 = std::max(widest, h2 - l2 + 1);
            if (std::max(hi, h2) - std::min(lo, l2) + 1 > w2 + kBandSlack)
                break;
            lo = std::min(lo, l2);
            hi = std::max(hi, h2);
            widest = w2;
        }
        const int nr = b - a;
        const CSearch* items = pItems + a;
        CFound* found = pOut + a;
        a = b;
        if (!m_bApprox) {
            for (int t = 0; t < nr; ++t)
                scan(items[t], &found[t]);
            continue;
        }
        m_vXs.resize(std::size_t(nr));
        m_vKLo.resize(std::size_t(nr));
        m_vKHi.resize(std::size_t(nr));
        // Small windows take the single-precision road.
        const bool bFloat = m_nPixels <= kMaxFloatPixels;
        m_vBest.assign(std::size_t(nr), kMinusInf);
        m_vSecond.assign(std::size_t(nr), kMinusInf);
        if (bFloat) {
            m_vBestF.assign(std::size_t(nr), -std::numeric_limits<float>::infinity());
            m_vSecondF.assign(std::size_t(nr), -std::numeric_limits<float>::infinity());
        }
        m_vArg.assign(std::size_t(nr), 0);
        m_vBestSab.assign(std::size_t(nr), 0);
        // Items whose left window is flat are tracked apart with exact
        // scores (the kernel skips them: an empty range).
        m_vFlat.clear();
        for (int t = 0; t < nr; ++t) {
            const CSearch& it = items[t];
            m_vXs[std::size_t(t)] = it.x;
            // The range is tracked; a start outside it is scored apart.
            int kLo = it.kLo, kHi = it.kHi;
            if (LeftInside(it.x) && m_left.flat[std::size_t(it.x - hw)]) {
                m_vFlat.push_back(CFlatTrack{t, kLo, kHi});
                kLo = 1;
                kHi = 0;
            }
            m_vKLo[std::size_t(t)] = kLo;
            m_vKHi[std::size_t(t)] = kHi;
        }
        // Segments of items that take the same shifts: a shift inside their
        // range is scored without range checks, one outside skips them;
        // stretches of short segments are scored with the checks.
        m_vSegments.clear();
        for (int t = 0; t < nr;) {
            int u = t + 1;
            while (u < nr && m_vKLo[std::size_t(u)] == m_vKLo[std::size_t(t)]
                   && m_vKHi[std::size_t(u)] == m_vKHi[std::size_t(t)])
                ++u;
            const bool bLong = u - t >= kMinSegment;
            if (!bLong && !m_vSegments.empty() && !m_vSegments.back().bUniform)
                m_vSegments.back().t1 = u;
            else
                m_vSegments.push_back(CSegment{t, u, bLong});
            t = u;
        }
        for (std::int64_t kk = lo; kk <= hi; ++kk) {
            const int k = static_cast<int>(kk);
            int tA = 0, tB = -1;
            CrossSums(m_vXs.data(), nr, k, &tA, &tB);
            if (tA > tB)
                continue;
            const int m = tB - tA + 1;
            const int* xs = m_vXs.data();
            if (bFloat) {
                const std::int32_t* sa = Gather(m_left.si, xs, tA, m, 0, &m_vSai);
                const std::int32_t* sb = Gather(m_right.si, xs, tA, m, k, &m_vSbi);
                const float* ib = Gather(m_right.invf, xs, tA, m, k, &m_vIbf);
                for (const CSegment& g : m_vSegments) {
                    const int u0 = std::max(g.t0, tA), u1 = std::min(g.t1, tB + 1);
                    if (u0 >= u1)
                        continue;
                    const bool bIn = k >= m_vKLo[std::size_t(g.t0)] && k <= m_vKHi[std::size_t(g.t0)];
                    if (g.bUniform && !bIn)
                        continue;
                    const int o = u0 - tA;
                    kernels.scoreTrackF(m_pSab + o, sa + o, sb + o, ib + o, m_nPixels, u1 - u0, k,
                                        g.bUniform ? nullptr : m_vKLo.data() + u0,
                                        g.bUniform ? nullptr : m_vKHi.data() + u0, m_vBestF.data() + u0,
                                        m_vSecondF.data() + u0, m_vArg.data() + u0, m_vBestSab.data() + u0);
                }
            } else {
                kernels.scoreTrack(m_pSab, Gather(m_left.sd, xs, tA, m, 0, &m_vSa),
                                   Gather(m_right.sd, xs, tA, m, k, &m_vSb), Gather(m_right.inv, xs, tA, m, k, &m_vIb),
                                   double(m_nPixels), m, k, m_vKLo.data() + tA, m_vKHi.data() + tA,
                                   m_vBest.data() + tA, m_vSecond.data() + tA, m_vArg.data() + tA,
                                   m_vBestSab.data() + tA);
            }
            for (CFlatTrack& f : m_vFlat) {
                if (f.t < tA || f.t > tB || k < f.kLo || k > f.kHi)
                    continue;
                const int lx = xs[f.t] - hw;
                const double v = ExactFromSum(lx, lx + k, m_pSab[f.t - tA]);
                if (v > f.best) {
                    f.second = f.best;
                    f.best = v;
                    f.arg = k;
                } else if (v > f.second) {
                    f.second = v;
                }
            }
        }
        if (bFloat)
            for (int t = 0; t < nr; ++t) {
                m_vBest[std::size_t(t)] = m_vBestF[std::size_t(t)];
                m_vSecond[std::size_t(t)] = m_vSecondF[std::size_t(t)];
            }
        // The flat items' exact best two, in place of the kernel's.
        for (const CFlatTrack& f : m_vFlat) {
            m_vBest[std::size_t(f.t)] = f.best;
            m_vSecond[std::size_t(f.t)] = f.second;
            m_vArg[std::size_t(f.t)] = f.arg;
        }
        std::size_t iFlat = 0;
        for (int t = 0; t < nr; ++t) {
            const CSearch& it = items[t];
            CFound& f = found[t];
            const bool bFlat = iFlat < m_vFlat.size() && m_vFlat[iFlat].t == t;
            iFlat += bFlat;
            const double best = m_vBest[std::size_t(t)];   // over the range
            const bool bStartIn = it.bStart && it.kLo <= it.kStart && it.kStart <= it.kHi;
            if (best == kMinusInf) {
                // Nothing of the range scored: the start alone, if anything.
                const double e = it.bStart ? Exact(it.x, it.kStart) : kNoScore;
                if (!std::isnan(e)) {
                    f.bScored = true;
                    f.k = it.kStart;
                    f.dScore = e;
                }
                continue;
            }
            const int lx = it.x - hw;
            // Scores without the left factor: the tolerance scaled alike.
            const double tol = bFlat ? 0.0 : 2.0 * (m_dTol + (bFloat ? kFloatTol : 0.0)) / m_left.inv[std::size_t(lx)];
            const bool bUnique = m_vSecond[std::size_t(t)] < best - tol;
            if (!bUnique && !bFlat) {
                scan(it, &f);   // near ties: every shift exactly, in order
                continue;
            }
            // The range's winner: the first shift that reached its best.
            const int kr = m_vArg[std::size_t(t)];
            const double er = bFlat ? best : ExactFromSum(lx, lx + kr, m_vBestSab[std::size_t(t)]);
            // The start's score: known below the winner when it lies in the
            // range of a unique best that is not its own; else exactly.
            double es = kNoScore;
            if (it.bStart) {
                if (bStartIn && !bFlat)
                    es = !RightInside(std::int64_t(it.x) + it.kStart) ? kNoScore : kr == it.kStart ? er : kMinusInf;
                else
                    es = Exact(it.x, it.kStart);
            }
            f.bScored = true;
            const double before = std::isnan(es) ? it.dInitial : es;   // the start first, else dInitial
            if (er > before) {
                f.k = kr;
                f.dScore = er;
            } else {
                f.k = it.kStart;
                f.dScore = before;
            }
        }
    }
}

} // namespace qv
