// Correlation of many window pairs along one row of a left and one row of a
// right byte raster: the engine under the dense row matchers, which score
// every left pixel of a row against a band of right positions.
//
// A left centre x (on the left centre row) is paired with the right centre
// x + k (on the right centre row) for every shift k of a band. Windows are
// w x h and placed as the stereo pair's window measures place them (columns
// x - w/2 .. x - w/2 + w - 1, rows y - h/2 .. y - h/2 + h - 1), so a score is
// the one CorrCoefBytes gives for the two windows (1.0 for two flat windows,
// 0.0 when one is flat). A pair whose window leaves its raster has no score
// (NaN); nothing outside a raster is read.
//
// The sums over a band are made per shift from column sums (two rows a
// 16-bit multiply-add, SSE2, AVX2 or AVX-512 BW chosen at run time), and the
// scores first approximated from exact integer sums without a division; an
// approximation lies within Tolerance() of the exact score, so only the few
// pairs near a threshold or a maximum are scored exactly. Exact scores are
// bit for bit those of CorrCoefBytes.
#pragma once

#include "photogrammetry/WindowScores.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <unordered_map>
#include <vector>

namespace qv {

class CRowCorrelator {
public:
    // Left windows centred on row yl, right windows on row yr. False (no
    // pair scores) for an empty raster, a window below 1 x 1, or window rows
    // that leave either raster.
    bool SetRows(const CByteRaster& left, const CByteRaster& right, int w, int h, int yl, int yr);
    bool Ready() const { return m_bReady; }
    // Column sums are kept from band to band of the same rasters (a band
    // one row lower rolls them on): after the rasters' pixels change in
    // place, Forget them.
    void Forget();

    // Approximate scores of the left centres xs[t] (t < nx, increasing)
    // against the right centres xs[t] + k, k0 <= k <= k1, into
    // pOut[(k - k0) * nx + t]; NaN where a window leaves its raster.
    void Approximate(const int* xs, int nx, int k0, int k1, double* pOut);
    // The same, exact wherever the exact score reaches dFloor; an entry
    // below dFloor is only known to be below it.
    void ScoreFrom(const int* xs, int nx, int k0, int k1, double dFloor, double* pOut);
    // The exact score of left centre x against right centre x + k; NaN when
    // a window leaves its raster or no rows are set.
    double Exact(int x, int k) const;
    // How far an approximation may lie from the exact score.
    double Tolerance() const { return m_dTol; }

    // One search: the start shift first, when bStart, then the shifts kLo
    // .. kHi upwards (the start's skipped); a score strictly better than the
    // best so far replaces it; without a start the best begins at dInitial.
    struct CSearch {
        int x = 0;
        int kStart = 0;
        bool bStart = false;
        int kLo = 0, kHi = -1;
        double dInitial = 0.0;
    };
    struct CFound {
        bool bScored = false;   // some pair of the search has a score
        int k = 0;              // the shift of the best (the start's when nothing beat dInitial)
        double dScore = 0.0;    // its exact score (or dInitial)
    };
    // Every search, in order of increasing x; the found into pOut[i].
    void Search(const CSearch* pItems, int n, CFound* pOut);

    // Limits the instruction set of the cross sums (0 baseline, 1 AVX2, 2
    // AVX-512), so that tests can run every road; the processor's own limit
    // still holds.
    static void LimitInstructionSet(int nLevel);

private:
    // Window sums of one raster row band, by the window's first column.
    struct CWindowSums {
        std::vector<std::int64_t> s, ss;     // sum, sum of squares
        std::vector<double> sd, ssd;         // the two as doubles (exact)
        std::vector<double> inv;             // 1 / sqrt(n ss - s^2), 0 for a flat window
        std::vector<std::uint8_t> flat;      // flat as the correlation's own formula sees it
        std::vector<std::int32_t> si;        // small windows: the sum in 32 bits
        std::vector<float> invf;             // small windows: inv in single precision
        std::vector<std::int64_t> col1, col2;   // column sums over the band (of squares)
    };
    // pEnter, pLeave: the rows entering and leaving the band when it lies
    // one row below the one of pOut's column sums (null: made anew).
    void MakeSums(const std::uint8_t* const* rows, int nCols, const std::uint8_t* pEnter, const std::uint8_t* pLeave,
                  CWindowSums* pOut) const;
    // The rows of one side as pairs of 16-bit pixels (rows 2p, 2p + 1), past
    // the end zero.
    void MakePairs(const std::uint8_t* const* rows, int nCols, std::vector<std::uint32_t>* pOut,
                   std::ptrdiff_t* pStride) const;
    // The window cross sums of shift k for the centres xs[t], t in the run
    // *pA .. *pB whose windows lie inside (empty: *pA > *pB), at m_pSab[t -
    // *pA].
    void CrossSums(const int* xs, int nx, int k, int* pA, int* pB);
    // from[xs[t] - w/2 + k] for t = tA .. tA + m - 1: a pointer into from for
    // consecutive centres, else gathered into *pTo.
    template <class T>
    const T* Gather(const std::vector<T>& from, const int* xs, int tA, int m, int k, std::vector<T>* pTo) const;
    // The exact score from the cross sum of left window lx and right window rx.
    double ExactFromSum(int lx, int rx, std::int32_t sab) const;
    bool LeftInside(std::int64_t x) const { return x - m_nW / 2 >= 0 && x - m_nW / 2 + m_nW <= m_nLeftCols; }
    bool RightInside(std::int64_t x) const { return x - m_nW / 2 >= 0 && x - m_nW / 2 + m_nW <= m_nRightCols; }

    // The inner loops of the instruction set chosen when the rows were set.
    using CrossFn = void (*)(const std::uint32_t*, std::ptrdiff_t, const std::uint32_t*, std::ptrdiff_t, int, int,
                             std::int32_t*);
    using WindowsFn = void (*)(const std::int32_t*, int, int, std::uint32_t*, std::int32_t*);
    using RollFn = void (*)(const std::uint32_t*, const std::uint32_t*, int, std::int32_t*);
    CrossFn m_cross = nullptr;
    WindowsFn m_windows = nullptr;
    RollFn m_roll = nullptr;

    // Column cross sums by first column, length and shift, kept from band
    // to band: a band one row below the last rolls them on by a row (the row
    // entering against its right row less the row leaving against its).
    struct CCacheKey {
        int cs = 0, len = 0, k = 0;
        bool operator==(const CCacheKey& o) const { return cs == o.cs && len == o.len && k == o.k; }
    };
    struct CCacheHash {
        std::size_t operator()(const CCacheKey& key) const
        {
            return std::hash<std::uint64_t>()((std::uint64_t(std::uint32_t(key.cs)) << 40)
                                              ^ (std::uint64_t(std::uint32_t(key.len)) << 20)
                                              ^ std::uint64_t(std::uint32_t(key.k)));
        }
    };
    struct CCacheEntry {
        std::vector<std::int32_t> col;
        std::int64_t nTop = -2;   // the left band's first row they hold
    };
    std::unordered_map<CCacheKey, CCacheEntry, CCacheHash> m_cache;
    std::size_t m_nCacheInts = 0;
    bool m_bRolls = false;
    CByteRaster m_lastLeft, m_lastRight;
    int m_nLastW = 0, m_nLastH = 0;
    std::int64_t m_nTopL = -10, m_nTopR = -10;
    std::vector<std::uint32_t> m_vRollLeft, m_vRollRight;

    bool m_bReady = false;
    bool m_bPairs = false;           // the rows of the band paired (made when first needed)
    bool m_bApprox = false;          // the integer road holds (else every score is exact)
    int m_nW = 0, m_nH = 0, m_nPixels = 0, m_nPairs = 0;
    int m_nLeftCols = 0, m_nRightCols = 0;
    double m_dTol = 0.0;
    std::vector<const std::uint8_t*> m_vLeftRows, m_vRightRows;
    std::vector<std::uint32_t> m_vLeftPairs, m_vRightPairs;
    std::ptrdiff_t m_nLeftStride = 0, m_nRightStride = 0;
    CWindowSums m_left, m_right;
    // Work buffers, reused from call to call.
    std::vector<std::int32_t> m_vCol, m_vWin, m_vSab;
    const std::int32_t* m_pSab = nullptr;
    std::vector<std::uint32_t> m_vPrefix;
    std::vector<double> m_vSa, m_vIa, m_vSb, m_vIb, m_vScore;
    std::vector<double> m_vBest, m_vSecond;
    std::vector<float> m_vBestF, m_vSecondF, m_vIbf;
    std::vector<std::int32_t> m_vSai, m_vSbi;
    std::vector<int> m_vArg, m_vKLo, m_vKHi, m_vXs;
    std::vector<std::int32_t> m_vBestSab;
    // A search whose left window is flat, tracked with exact scores.
    struct CFlatTrack {
        int t = 0, kLo = 0, kHi = -1;
        double best = -std::numeric_limits<double>::infinity();
        double second = -std::numeric_limits<double>::infinity();
        int arg = 0;
    };
    std::vector<CFlatTrack> m_vFlat;
    // Items t0 .. t1 - 1 of a run; uniform: all of one range of shifts.
    struct CSegment {
        int t0 = 0, t1 = 0;
        bool bUniform = false;
    };
    std::vector<CSegment> m_vSegments;
};

} // namespace qv
