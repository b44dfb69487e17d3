// Relaxation matching: every grid pixel keeps all right positions of its
// row whose window correlation passes the threshold; one histogram of their
// disparities over the whole pair then decides, for each pixel, which of its
// candidates it takes.

#include "photogrammetry/StereoPair.h"

#include "numerics/NumericCast.h"
#include "platform/Dialogs.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The bin of a disparity, -1 when it has none.
std::int64_t BinOf(double lx, double rx, std::int64_t nFirstDisp, std::int64_t nBins)
{
    // The disparity is truncated toward zero, not floored, before the shift. For example, lx = 100
    // and rx = 93.6 give d = 6; with nFirstDisp = 2 that is bin 4, kept only if nBins > 4. lx - rx
    // = -3.7 truncates to -3.
    const double d = std::trunc(lx - rx);
    const double bin = d - static_cast<double>(nFirstDisp);
    return bin >= 0.0 && bin < static_cast<double>(nBins) ? static_cast<std::int64_t>(bin) : -1;
}

// One grid column: its left column, start and search columns.
struct CRelaxColumn {
    // lx is the grid column in the left image. x0 is the start column, clamped into the right
    // raster's usable columns. lo and hi are the clamped search bounds; they may cross (lo > hi),
    // and then the column adds no disparity to the bin range.
    std::int64_t lx, x0, lo, hi;
};

} // namespace

// The sum is accumulated through Int64FromDouble at each step, so it is meant for count-valued
// bins. A null pointer, an empty range (first > last, as when there are no bins) or a zero sum
// returns 0 and leaves the bins as they were. Otherwise each bin is divided by the sum and 1 is
// returned.
int CStereoPair::NormaliseHistogram(double* pBins, int first, int last)
{
    if (pBins == nullptr || first > last)
        return 0;
    std::int64_t sum = 0;
    for (int i = first; i <= last; ++i)
        sum = qv::Int64FromDouble(static_cast<double>(sum) + pBins[i]);
    if (sum == 0)
        return 0;
    const double dSum = static_cast<double>(sum);
    for (int i = first; i <= last; ++i)
        pBins[i] /= dSum;
    return 1;
}

// A candidate is valued by the histogram bin of its disparity, and 0 when it has no bin or pBins
// is null. The strict > keeps the earliest candidate on ties, so with an all-zero or null
// histogram index 0 wins. An empty record returns 0 without touching *pIndex.
double CStereoPair::BestRelaxCandidate(const CRelaxCandidate& rec, const double* pBins, int nFirstDisp, int nBins,
                                       int* pIndex)
{
    if (rec.m_vRights.empty())
        return 0.0;
    auto value = [&](std::size_t k) {
        const std::int64_t bin = pBins ? BinOf(rec.m_ptLeft.x, rec.m_vRights[k].x, nFirstDisp, nBins) : -1;
        return bin >= 0 ? pBins[bin] : 0.0;
    };
    double best = value(0);
    int nBest = 0;
    for (std::size_t k = 1; k < rec.m_vRights.size(); ++k) {
        const double v = value(k);
        if (v > best) {
            best = v;
            nBest = static_cast<int>(k);
        }
    }
    if (pIndex != nullptr)
        *pIndex = nBest;
    return best;
}

// Returns -1 when either photo or pOut is missing. Records with no candidates or with mismatched
// right and score lists are skipped, as are those whose intersection fails. Appended points are
// numbered from 0 in this call's order, and each takes the score of its chosen candidate.
int CStereoPair::AssignRelaxCandidates(const std::vector<CRelaxCandidate>& list, const double* pBins, int nFirstDisp,
                                       int nBins, CTinPoints* pOut) const
{
    if (!m_pLeftPhoto || !m_pRightPhoto || pOut == nullptr)
        return -1;
    const LanHeader* hl = m_pLeftPhoto->m_image.GetHeader();
    const LanHeader* hr = m_pRightPhoto->m_image.GetHeader();
    std::int32_t nCount = 0;
    for (const CRelaxCandidate& rec : list) {
        int k = 0;
        if (rec.m_vRights.empty() || rec.m_vCCs.size() != rec.m_vRights.size())
            continue;
        // k is set only through pIndex. Empty records were skipped above, so k always names a
        // valid candidate here.
        BestRelaxCandidate(rec, pBins, nFirstDisp, nBins, &k);
        CPoint3D P;
        if (IntersectImagePoints(rec.m_ptLeft, rec.m_vRights[std::size_t(k)], hl, hr, &P) != INTERSECT_OK)
            continue;
        const TinPoint p{nCount++, P.x, P.y, P.z, rec.m_vCCs[std::size_t(k)]};
        AppendPointOrThrow(pOut, p);
    }
    return 1;
}

int CStereoPair::MatchRelaxation()
{
    const CMatchRunEntry entry =
        CMatchRunEntry(0.75, 55).Uses(kUsesWindow | kCorrelationThreshold).AreaGrid(kRelaxNodeBytes);
    return RunGridMatchCommand(entry, [&](double stepX, double stepY) {
        const int W = m_nWinWidth, H = m_nWinHeight, hw = W / 2, hh = H / 2;
        const std::int64_t R = m_nSearchRange;
        if (!m_pGroundPts)
            m_pGroundPts = std::make_unique<CTinPoints>();
        // The offset of this run only.
        const std::optional<int> offset = AskColumnOffsetOrPreset("Please input a value.", -10.0);
        if (!offset)
            return 0;
        const int nOffset = *offset;
        const CImageSize szL = m_pLeftPhoto->m_image.GetSize(), szR = m_pRightPhoto->m_image.GetSize();
        // The count of grid positions whose window fits. For example, width 1000, W = 11 and stepX
        // = 5 give 989 / 5 + 1 = 198.8, which becomes 198. A negative count becomes 0 and a huge
        // one is capped at 2e9.
        const double dCols = std::trunc((szL.cx - W) / stepX + 1.0);
        const double dRows = std::trunc((szL.cy - H) / stepY + 1.0);
        const std::int64_t nCols = dCols > 0.0 ? static_cast<std::int64_t>(std::min(dCols, 2e9)) : 0;
        const std::int64_t nRows = dRows > 0.0 ? static_cast<std::int64_t>(std::min(dRows, 2e9)) : 0;
        // The largest right column whose window still fits. For example, szR.cx = 1000, W = 11 and
        // hw = 5 give 994, whose window spans columns 989 to 999.
        const std::int64_t xmax = std::int64_t(szR.cx) - W + hw;
        // The columns and the disparities their clamped rectangles reach:
        // the histogram's bins.
        std::vector<CRelaxColumn> columns;
        std::int64_t dMin = INT64_MAX, dMax = INT64_MIN;
        for (std::int64_t i = 0; i < nCols; ++i) {
            const std::int64_t lx = static_cast<std::int64_t>(std::trunc(hw + double(i) * stepX));
            const std::int64_t x0 = lx + nOffset, lo = x0 - R, hi = x0 + R;
            if (lo > szR.cx || hi < 0)
                continue;
            // For example, lx = 5, nOffset = -10 and R = 20 give x0 = -5, lo = -25 and hi = 15.
            // After clamping, x0 = 5, lo = 5 and hi = 15 (when xmax >= 15), so the disparities run
            // from lx - hi = -10 to lx - lo = 0.
            const CRelaxColumn col{lx, std::clamp<std::int64_t>(x0, hw, std::max<std::int64_t>(hw, xmax)),
                                   std::max<std::int64_t>(lo, hw), std::min(hi, xmax)};
            columns.push_back(col);
            if (col.lo <= col.hi) {
                dMin = std::min(dMin, lx - col.hi);
                dMax = std::max(dMax, lx - col.lo);
            }
        }
        // Both ends lie within a raster's width of 0, so the count fits an int.
        const int nFirst = dMin <= dMax ? static_cast<int>(dMin) : 0;
        const int nBins = dMin <= dMax ? static_cast<int>(dMax - dMin + 1) : 0;
        std::vector<double> hist(std::size_t(nBins), 0.0);
        std::vector<CRelaxCandidate> list;
        CRelaxCandidate rec;
        for (const CRelaxColumn& col : columns) {
            for (std::int64_t j = 0; j < nRows; ++j) {
                const std::int64_t ly = static_cast<std::int64_t>(std::trunc(hh + double(j) * stepY));
                // Rows whose window leaves the right raster give nothing.
                if (ly - hh + H > szR.cy)
                    break;
                rec.m_ptLeft = CPoint2D(static_cast<double>(col.lx), static_cast<double>(ly));
                rec.m_vRights.clear();
                rec.m_vCCs.clear();
                CPoint2D start(static_cast<double>(col.x0), static_cast<double>(ly));
                // The search rectangle covers columns lo to hi of row ly alone, so candidates are
                // only sought along the left pixel's row.
                const int rect[4] = {static_cast<int>(col.lo), static_cast<int>(ly), static_cast<int>(col.hi),
                                     static_cast<int>(ly)};
                CollectRelaxCandidates(rec.m_ptLeft.x, rec.m_ptLeft.y, &start, W, H, rect, &rec, hist.data(), nFirst,
                                       nBins);
                // A candidate without a bin (a clamped start) is dropped.
                std::size_t n = 0;
                // Compaction in place: n trails k, so each kept right position and its score stay
                // at the same index in both lists.
                for (std::size_t k = 0; k < rec.m_vRights.size(); ++k) {
                    if (BinOf(rec.m_ptLeft.x, rec.m_vRights[k].x, nFirst, nBins) < 0)
                        continue;
                    rec.m_vRights[n] = rec.m_vRights[k];
                    rec.m_vCCs[n++] = rec.m_vCCs[k];
                }
                rec.m_vRights.resize(n);
                rec.m_vCCs.resize(n);
                if (n > 0)
                    list.push_back(rec);
            }
        }
        // Normalising before assignment turns bin counts into fractions. If every bin is zero,
        // nothing changes and each pixel takes its first candidate.
        NormaliseHistogram(hist.data(), 0, nBins - 1);
        // Points already present from earlier runs are not counted as this run's matches.
        const int nBefore = m_pGroundPts->GetCount();
        AssignRelaxCandidates(list, hist.data(), nFirst, nBins, m_pGroundPts.get());
        if (m_pGroundPts->GetCount() == nBefore)
            return NoMatchFound();
        FinishGroundPoints();
        return 1;
    });
}
