// Correlation of one left window with many windows of a byte raster: the
// engine under the stereo pair's window searches.
//
// A score is the correlation coefficient of the w x h left window and a
// w x h window of the raster, exactly as CorrCoefBytes gives it (1.0 for two
// flat windows, 0.0 when one is flat); -1.0 where the raster window would
// leave the raster (it is never read) and, with a difference gate, where the
// sample deviation of the pixel differences exceeds the gate (as
// StdDevOfDiff gives it). All sums are exact integers, so every position
// scores bit for bit as the one-window functions would score it.
//
// The cross sums of one row of positions are made by 16-bit multiply-add
// over pairs of columns (SSE2, AVX2 or AVX-512 BW), or by four-byte dot
// products of the raster's bytes with the left window's less 128 (AVX-512
// VNNI), chosen at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

// Band rows of a byte raster: row r starts at p + r * nStride.
struct CByteRaster {
    const std::uint8_t* p = nullptr;
    int nCols = 0;
    int nRows = 0;
    std::ptrdiff_t nStride = 0;
};

class CWindowScorer {
public:
    // Takes a left window of w x h bytes (row-major, row stride w); false
    // (no window) for a null window or sizes below 1.
    bool SetLeft(const std::uint8_t* pLeft, int w, int h);
    void Clear() { m_bHasLeft = false; }
    bool HasLeft() const { return m_bHasLeft; }
    int Width() const { return m_nW; }
    int Height() const { return m_nH; }

    // Scores of the windows whose top-left corners are (tx0 + k, ty0 + r),
    // k < n, r < nRowsOut, into pOut[r * n + k]. pMaxDiffStd: the gate, none
    // when null. Without a left window every score is -1.0.
    void ScoreBlock(const CByteRaster& raster, std::int64_t tx0, int n, std::int64_t ty0, int nRowsOut,
                    const double* pMaxDiffStd, double* pOut);
    // The cross sums (left pixel times raster pixel, summed over the
    // window) of the same windows into pOut[r * n + k]; positions whose
    // window leaves the raster are left as they are, and without a left
    // window nothing is written. A left window holding zeros outside a
    // region gives that region's cross sums.
    void CrossSumBlock(const CByteRaster& raster, std::int64_t tx0, int n, std::int64_t ty0, int nRowsOut,
                       std::int64_t* pOut);
    // The score of one window by its top-left corner.
    double ScoreAt(const CByteRaster& raster, std::int64_t tx, std::int64_t ty, const double* pMaxDiffStd) const;

    // The score from exact sums of the two windows (sa, saa: left; sb, sbb:
    // right; sab: cross) over nPixels pixels, with the gate.
    static double ScoreFromSums(std::int64_t sa, std::int64_t saa, std::int64_t sb, std::int64_t sbb,
                                std::int64_t sab, int nPixels, const double* pMaxDiffStd);

    // Limits the instruction set of the inner loop (0 baseline, 1 AVX2, 2
    // AVX-512 BW, 3 AVX-512 VNNI), so that tests can run every road; the
    // processor's own limit still holds.
    static void LimitInstructionSet(int nLevel);
    // The instruction set the inner loop uses now (0 to 3).
    static int InstructionSet();

private:
    // ScoreBlock (pScores) and CrossSumBlock (pSab).
    void BlockSums(const CByteRaster& raster, std::int64_t tx0, int n, std::int64_t ty0, int nRowsOut,
                   const double* pMaxDiffStd, double* pScores, std::int64_t* pSab);

    bool m_bHasLeft = false;
    int m_nW = 0, m_nH = 0, m_nPairs = 0, m_nQuads = 0;
    std::int64_t m_nSa = 0, m_nSaa = 0;
    std::vector<std::uint8_t> m_vLeft;      // w x h
    std::vector<std::uint32_t> m_vCoef;     // per row, pairs of coefficients (left[j], left[j + 1])
    std::vector<std::uint32_t> m_vCoef4;    // per row, fours of left[j] - 128 as signed bytes
    // Work buffers, reused from call to call.
    std::vector<std::uint32_t> m_vQ;
    std::vector<std::int32_t> m_vAcc;
    std::vector<std::int64_t> m_vSab, m_vColS, m_vColSS;
    std::vector<double> m_vRowSb, m_vRowSbb, m_vRowSab;   // one row's sums, for scoring it in one pass
};

} // namespace qv
