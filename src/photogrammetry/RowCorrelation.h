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
// The sums over a band are made per shift with column sums (h products a
// column, w additions a window), and the scores first approximated from
// exact integer sums without a division; an approximation lies within
// Tolerance() of the exact score, so a caller that needs exact scores only
// near a threshold or a maximum asks Exact() for those few. Exact() scores bit
// for bit as CorrCoefBytes does.
#pragma once

#include "photogrammetry/WindowScores.h"

#include <cstdint>
#include <vector>

namespace qv {

class CRowCorrelator {
public:
    // Left windows centred on row yl, right windows on row yr. False (no
    // pair scores) for an empty raster, a window below 1 x 1, or window rows
    // that leave either raster.
    bool SetRows(const CByteRaster& left, const CByteRaster& right, int w, int h, int yl, int yr);
    bool Ready() const { return m_bReady; }
    int Width() const { return m_nW; }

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

private:
    // Window sums of one raster row band, by the window's first column.
    struct CWindowSums {
        std::vector<std::int64_t> s, ss;     // sum, sum of squares
        std::vector<double> sd;              // the sum as a double (exact)
        std::vector<double> inv;             // 1 / sqrt(n ss - s^2), 0 for a flat window
        std::vector<std::uint8_t> flat;      // flat as the correlation's own formula sees it
    };
    void MakeSums(const std::uint8_t* const* rows, int nCols, CWindowSums* pOut) const;
    bool LeftInside(int x) const { return x - m_nW / 2 >= 0 && x - m_nW / 2 + m_nW <= m_nLeftCols; }
    bool RightInside(std::int64_t x) const { return x - m_nW / 2 >= 0 && x - m_nW / 2 + m_nW <= m_nRightCols; }

    bool m_bReady = false;
    bool m_bApprox = false;          // the integer road holds (else every score is exact)
    int m_nW = 0, m_nH = 0, m_nPixels = 0;
    int m_nLeftCols = 0, m_nRightCols = 0;
    double m_dTol = 0.0;
    std::vector<const std::uint8_t*> m_vLeftRows, m_vRightRows;
    CWindowSums m_left, m_right;
    // Work buffers, reused from call to call.
    std::vector<std::int32_t> m_vCol;
    std::vector<std::uint32_t> m_vPrefix;
};

} // namespace qv
