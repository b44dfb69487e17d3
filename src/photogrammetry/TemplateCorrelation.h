// Correlation of a byte template with the windows of band 0 of a byte
// search raster, for the template searches. A window is centred on its
// position (c, r): its top-left pixel is (c - w/2, r - h/2). Positions whose
// window leaves the raster are never scored. Every score equals the one
// CErdasImage::CorrelationAt gives (the same exact integer sums), whichever
// way it is computed: a whole range row by row, with the window sums kept
// running and the cross sums of a row taken together (vectorised where the
// processor allows), or one position at a time.
#pragma once

#include "erdasimg/ErdasImage.h"

#include <cstdint>
#include <vector>

namespace qv {

// The kernels that sum a row's cross products, from the plainest; the
// processor decides which it can run.
enum class ETemplateKernel { Scalar = 0, Avx2 = 1, Avx512Vnni = 2 };
// The fastest kernel this processor runs.
ETemplateKernel BestTemplateKernel();

class CTemplateCorrelator {
public:
    // Both rasters must hold byte pixels; the template's sums must be
    // computed. The rasters are only read, and must outlive the correlator.
    CTemplateCorrelator(const CErdasImage& search, const CErdasImage& templ);

    // Narrows the range (inclusive) to the positions whose window lies
    // inside the raster; false when none is left.
    bool ClipToInside(int* pX0, int* pY0, int* pX1, int* pY1) const;

    // The score at one position (0.0 when its window leaves the raster).
    double At(int c, int r) const;
    // The score counting only template pixels that differ from nMask, with
    // the template's stored sums (0.0 when none counts or the window leaves).
    double MaskedAt(int c, int r, int nMask) const;

    // Calls f(c, r, score) for every position of the range whose window is
    // inside, rows outer, columns inner, in increasing order.
    template <class F> void ScanRange(int x0, int y0, int x1, int y1, F&& f)
    {
        if (!ClipToInside(&x0, &y0, &x1, &y1))
            return;
        if (!BeginRows(x0, x1, y0)) {
            for (int r = y0; r <= y1; ++r)
                for (int c = x0; c <= x1; ++c)
                    f(c, r, At(c, r));
            return;
        }
        for (int r = y0; r <= y1; ++r) {
            ScoreRow(r);
            for (int c = x0; c <= x1; ++c)
                f(c, r, m_vScores[std::size_t(c - x0)]);
        }
    }

    // The kernel rows were last scored with (for the tests).
    ETemplateKernel UsedKernel() const { return m_eUsed; }
    // Uses no kernel beyond this one (for the tests: every kernel gives the same scores).
    void LimitKernel(ETemplateKernel e) { m_eLimit = e; }

private:
    // Prepares row scoring of columns xa..xb from row ya on; false when the
    // work storage cannot be had (the caller scores position by position).
    bool BeginRows(int xa, int xb, int ya);
    // Fills m_vScores with the scores of row r (rows in increasing order).
    void ScoreRow(int r);
    void AddRowToColumnSums(int sr, bool bAdd);
    void BuildPairRow(int sr);

    const CErdasImage& m_search;
    const CErdasImage& m_templ;
    int m_nW = 0, m_nH = 0;
    double m_dN = 0.0;
    ETemplateKernel m_eLimit = ETemplateKernel::Avx512Vnni;
    ETemplateKernel m_eUsed = ETemplateKernel::Scalar;
    bool m_bVector = false;

    // Row scoring state.
    int m_nXa = 0, m_nM = 0, m_nSpan = 0, m_nLastRow = 0;
    bool m_bFirstRow = true;
    std::vector<std::uint64_t> m_vColSum, m_vColSq;
    std::vector<double> m_vCross;   // exact: whole numbers below 2^53
    std::vector<double> m_vWinSum, m_vWinSq, m_vScores;
    // Vector kernels: the template as groups of m_nPack values per row (16-
    // or 8-bit), and a ring of h search rows as groups (pixel k, k + 1 ..).
    int m_nPack = 2, m_nGroups = 0, m_nPairLen = 0;
    std::vector<std::int32_t> m_vTemplPairs, m_vRing;
    std::vector<const std::int32_t*> m_vRowPtrs;   // the ring's rows in window order
};

} // namespace qv
