// Dense row matching on the banded matrix by maximising: the longest common
// subsequence of a left and a right image row, and a path of maximum score
// whose steps earn window correlations; their common walk back and the two
// commands.

#include "photogrammetry/StereoPair.h"
#include "photogrammetry/StereoPairDumps.h"

#include "numerics/Geometry.h"
#include "platform/Dialogs.h"
#include "platform/Interaction.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <new>
#include <string>

namespace {

// The fixed names the commands write in the working folder.
constexpr const char* kInitCostName = "DPCost_Img_Init.lan";
// The matrix dumped with the row's pixels and, under the next name, without them, after the debug
// row's fill.
constexpr const char* kCostName = "DPCost_Img.lan";
constexpr const char* kCostNoPixelName = "DPCost_Img_NoPixel.lan";
// The debug row's two grey profiles and its matched pairs go to these files.
constexpr const char* kLeftProfileName = "leftProfile.txt";
constexpr const char* kRightProfileName = "rightProfile.txt";
constexpr const char* kSpanPairsName = "DP_Disparity.log";

// Rows left unmatched at the top and bottom of the image.
constexpr int kBorderRows = 9;
// The image row whose matrix and profiles are dumped (under the trace).
constexpr int kLCSDebugRow = 810;
// The max-score fill's debug row; as the row loop starts at kBorderRows, also 9, it is the first
// row matched.
constexpr int kDPMaxDebugRow = 9;
// Half of -DBL_MAX, so a step that adds a finite score to it stays finite rather than overflowing.
constexpr double kMaxScoreInit = -DBL_MAX / 2;
// Marks unscored cells; every comparison with NaN is false, so the fills read such a cell as no
// match.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The smallest and largest j - i over the bands of rows 1..nLeft.
void BandShifts(const CDPMatrix& m, int* pMin, int* pMax)
{
    // If every band is empty (f > l) or nLeft < 1, lo stays INT_MAX and hi INT_MIN, so lo > hi;
    // ScoreBand takes that as nothing to score.
    int lo = INT_MAX, hi = INT_MIN;
    for (int i = 1; i <= m.nLeft; ++i) {
        // Row i's band runs over columns f..l of the matrix.
        const auto& [f, l] = m.bounds[std::size_t(i)];
        if (f > l)
            continue;
        // Example: row 3 with band columns 5..9 gives shifts 2..6.
        lo = std::min(lo, f - i);
        hi = std::max(hi, l - i);
    }
    *pMin = lo;
    *pMax = hi;
}

} // namespace

// ---- band scores ---------------------------------------------------------------------------

qv::CByteRaster CStereoPair::ByteBand0(const CErdasImage& img)
{
    // Stays default unless the image has a first band, a positive size and one byte per pixel and
    // is not one of the pack types LAN_U16..LAN_F64.
    qv::CByteRaster r;
    const int nPack = img.GetPackType();
    if (img.GetBands() == nullptr || img.GetBandCount() < 1 || img.GetSize().cx < 1 || img.GetSize().cy < 1
        || img.GetBytesPerPixel() != 1 || (nPack >= LAN_U16 && nPack <= LAN_F64))
        return r;
    r.p = img.GetBands()[0];
    r.nCols = img.GetSize().cx;
    r.nRows = img.GetSize().cy;
    // Stride equals width, so the rows are read as packed with no padding.
    r.nStride = img.GetSize().cx;
    return r;
}

// Scores lie in nK blocks, one per shift k = j - i from kMin, each of nL entries: left row i at
// shift k sits at (k - kMin) * nL + (i - 1). kMin is passed back so the fills index the same way.
void CStereoPair::ScoreBand(int row, int leftStart, int rightStart, const CDPMatrix& m, double dFloor,
                            int* pShiftMin)
{
    int kMin = 0, kMax = -1;
    BandShifts(m, &kMin, &kMax);
    *pShiftMin = kMin;
    const int nL = m.nLeft;
    if (nL < 1 || kMin > kMax) {
        m_vRowScores.clear();
        return;
    }
    // Done in 64 bits so kMax - kMin cannot overflow. Example: kMin -3, kMax 4 gives nK = 8.
    const std::size_t nK = std::size_t(std::int64_t(kMax) - kMin + 1);
    // Filled with NaN first, so each early return below leaves every cell unscored, which the
    // fills treat as no match.
    m_vRowScores.assign(nK * std::size_t(nL), kNaN);
    if (!m_pLeftPhoto || !m_pRightPhoto)
        return;
    // Left column leftStart + i faces right column rightStart + j = leftStart + i + shift + k, so
    // k0..k1 is the image disparity range. Example: leftStart 100, rightStart 90, kMin -2 gives k0
    // = -12.
    const std::int64_t shift = std::int64_t(rightStart) - leftStart;
    const std::int64_t k0 = shift + kMin, k1 = shift + kMax;
    const std::int64_t xLast = std::int64_t(leftStart) + nL;
    if (k0 < INT_MIN || k1 > INT_MAX || xLast > INT_MAX || leftStart < 0)
        return;
    // The same image row is set on both sides.
    if (!m_rowCorr.SetRows(ByteBand0(m_pLeftPhoto->m_image), ByteBand0(m_pRightPhoto->m_image), m_nWinWidth,
                           m_nWinHeight, row, row))
        return;
    // Window centres are the left image columns leftStart + 1..leftStart + nL, one per matrix row.
    m_vRowCentres.resize(std::size_t(nL));
    for (int i = 1; i <= nL; ++i)
        m_vRowCentres[std::size_t(i - 1)] = leftStart + i;
    m_rowCorr.ScoreFrom(m_vRowCentres.data(), nL, static_cast<int>(k0), static_cast<int>(k1), dFloor,
                        m_vRowScores.data());
}

// ---- fills and walk ------------------------------------------------------------------------

int CStereoPair::FillLCSCost(int row, int leftStart, int rightStart, int nLeft, const unsigned char* pLeft, int nRight,
                             const unsigned char* pRight, CDPMatrix* m, double threshold, double noData)
{
    // -1 when the matrix is missing, unallocated or of another size; nothing is written.
    if (m == nullptr || !m->IsAllocated() || nLeft != m->nLeft || nRight != m->nRight)
        return -1;
    // With any other method no cell is equal, so the fill only carries its neighbours' values.
    const bool bDiff = m_strMethod == "DIFF", bCC = m_strMethod == "CC";
    if (bDiff && (pLeft == nullptr || pRight == nullptr))
        return -1;
    int kMin = 0;
    // Only CC reads window scores; for DIFF kMin stays 0 and is not used.
    if (bCC)
        ScoreBand(row, leftStart, rightStart, *m, threshold, &kMin);
    const std::size_t nL = std::size_t(nLeft);
    const double* scores = m_vRowScores.data();
    ForEachBandCell(m, [&](int i, int j, DPCell& c, double diag, double left, double up) {
        bool bEqual = false;
        if (bDiff) {
            // Matrix rows and columns count from 1, and the pointers are already offset to the
            // stretch start.
            const double a = pLeft[i], b = pRight[j];
            // A pixel of no data is never equal, whatever the threshold.
            bEqual = a != noData && b != noData && std::fabs(a - b) <= threshold;
        } else if (bCC) {
            // Example: i 4, j 6, kMin -2, nL 50 gives (6 - 4 + 2) * 50 + 3 = 203.
            bEqual = scores[std::size_t(j - i - kMin) * nL + std::size_t(i - 1)] >= threshold;
        }
        // A match adds one to the diagonal; otherwise the larger of left and up is carried, and a
        // tie goes to up ('R').
        if (bEqual)
            c = DPCell{3, diag + 1.0, 'M'};
        else if (left > up)
            c = DPCell{1, left, 'L'};
        else
            c = DPCell{2, up, 'R'};
        return c.cost;
    });
    return 1;
}

// pRight is not read: the window scores are computed in any case, and only the left grey value
// weighs them.
int CStereoPair::FillDPMaxCost(int row, int leftStart, int rightStart, int nLeft, const unsigned char* pLeft,
                               int nRight, const unsigned char* /*pRight*/, CDPMatrix* m, double threshold)
{
    if (m == nullptr || !m->IsAllocated() || nLeft != m->nLeft || nRight != m->nRight || pLeft == nullptr)
        return -1;
    int kMin = 0;
    ScoreBand(row, leftStart, rightStart, *m, threshold, &kMin);
    const std::size_t nL = std::size_t(nLeft);
    const double* scores = m_vRowScores.data();
    const double init = m->dInit;
    ForEachBandCell(m, [&](int i, int j, DPCell& c, double diag, double left, double up) {
        double s = scores[std::size_t(j - i - kMin) * nL + std::size_t(i - 1)];
        // Below the threshold, or a window outside its raster: no score.
        if (!(s >= threshold))
            s = 0.0;
        // A score is multiplied by the left pixel's grey value, so a zero pixel adds nothing.
        s *= pLeft[i];
        // The comparison is std::greater, so the largest of the three sums is chosen.
        ChooseDPStep(s + diag, s + left, s + up, init, std::greater<double>(), &c.cost, &c.direction, &c.label);
        return c.cost;
    });
    return 1;
}

int CStereoPair::BacktrackDPMax(CDPMatrix* m, std::vector<int>* path)
{
    if (m == nullptr || !m->IsAllocated() || path == nullptr || m->nLeft < 1 || m->nRight < 1)
        return -1;
    const int nL = m->nLeft, band = m->band;
    auto bounds = [m](int i) { return m->bounds[static_cast<std::size_t>(i)]; };
    // The end cell: the last row's first band + 1 columns (a larger one
    // wins), then per row from the last up its first band column (as large
    // wins) and its last (larger wins).
    double best = -DBL_MAX;
    int endI = -1, endJ = -1;
    const auto [fL, lL] = bounds(nL);
    // Example: fL 40, band 5, lL 60 scans columns 40..45.
    for (int j = fL; j <= std::min(fL + band, lL); ++j) {
        const double c = m->Cost(nL, j);
        if (c > best) {
            best = c;
            endI = nL;
            endJ = j;
        }
    }
    // The scan runs upward; with >= an upper row's first column takes an equal cost, while a last
    // column must be strictly larger.
    for (int i = nL; i >= 1; --i) {
        const auto [f, l] = bounds(i);
        if (f > l)
            continue;
        if (m->Cost(i, f) >= best) {
            best = m->Cost(i, f);
            endI = i;
            endJ = f;
        }
        if (m->Cost(i, l) > best) {
            best = m->Cost(i, l);
            endI = i;
            endJ = l;
        }
    }
    // endJ stays -1 when no cost beats -DBL_MAX, e.g. when all end costs are NaN.
    if (endJ < 0)
        return -1;
    int i = endI, j = endJ;
    while (i > 0 && j > 0) {
        // Slide left over the cells of the row holding the same cost.
        const int f = bounds(i).first;
        const double c0 = m->Cost(i, j);
        // Backtracking starts from the first column of a run of equal costs. Example: costs 7, 7,
        // 7 at j 10..12, starting at 12, move j to 10.
        while (j > f && m->Cost(i, j - 1) == c0)
            --j;
        const DPCell* c = m->Cell(i, j);
        if (c == nullptr)
            return -1;
        // Matches are pushed as 0-based left then right indices, from the end of the row back to
        // its start.
        if (c->label == 'M') {
            path->push_back(i - 1);
            path->push_back(j - 1);
        }
        // On a failed step, -1 is returned and the pairs pushed so far stay in path.
        if (!StepBackDP(*c, &i, &j))
            return -1;
    }
    return 1;
}

// ---- the commands ----------------------------------------------------------------------------

int CStereoPair::MatchMaxRows(ERowMaxFill fill, int nOffset, int nBand, CErdasImage* pDisp,
                              std::vector<TinPoint>* pGround, int nGroundStep)
{
    if (!m_pLeftPhoto || !m_pRightPhoto)
        return -1;
    const CErdasImage& left = m_pLeftPhoto->m_image;
    const CErdasImage& right = m_pRightPhoto->m_image;
    const bool bLCS = fill == ERowMaxFill::LCS;
    CDPStretch s;
    CDPMatrix m;
    if (nBand < 1)
        return -1;
    // LCS uses no margin and starts from 0; the max fill keeps half a window width and starts from
    // kMaxScoreInit. Any result other than 1 is passed back unchanged.
    const int nPrepared = PrepareDPRows(left, right, nOffset, bLCS ? 0 : m_nWinWidth / 2, nBand,
                                        bLCS ? 0.0 : kMaxScoreInit, pDisp, &s, &m);
    if (nPrepared != 1)
        return nPrepared;
    m_rowCorr.Forget();
    // Diagnostic files are written under the trace only, never over an input.
    auto dumpTo = [this](const char* pName) { return qv::TraceEnabled() && CheckOutputName(pName); };
    if (dumpTo(kInitCostName))
        DumpDPCostImage(m, kInitCostName, nullptr, nullptr);
    const int nDebugRow = bLCS ? kLCSDebugRow : kDPMaxDebugRow;
    std::vector<unsigned char> leftRow, rightRow;
    std::vector<int> path;
    std::int64_t nPoints = 0;   // ground points made so far
    const int h = left.GetSize().cy;
    const int hRight = right.GetSize().cy;
    // Example: with height 100, rows 9..90 are matched; the loop also stops at the right image's
    // height.
    for (int r = kBorderRows; r < h - kBorderRows; ++r) {
        if (r >= hRight)
            break;
        ReadDPRowBytes(left, r, leftRow);
        ReadDPRowBytes(right, r, rightRow);
        // Matrix index i then reads leftRow[nLeftStart + i]; both sides use the same length s.n.
        const unsigned char* pL = leftRow.data() + s.nLeftStart;
        const unsigned char* pR = rightRow.data() + s.nRightStart;
        if (bLCS)
            FillLCSCost(r, s.nLeftStart, s.nRightStart, s.n, pL, s.n, pR, &m, m_dMatchThresh, 0.0);
        else
            FillDPMaxCost(r, s.nLeftStart, s.nRightStart, s.n, pL, s.n, pR, &m, m_dMatchThresh);
        // Return values are ignored: after a failed fill or walk, the row's path, possibly
        // partial, is still stored and sampled.
        BacktrackDPMax(&m, &path);
        const bool bDebug = r == nDebugRow;
        auto dumpMatrix = [&] {
            if (dumpTo(kCostName))
                DumpDPCostImage(m, kCostName, pL, pR);
            if (dumpTo(kCostNoPixelName))
                DumpDPCostImage(m, kCostNoPixelName, nullptr, nullptr);
        };
        auto dumpProfiles = [&] {
            if (dumpTo(kLeftProfileName))
                DumpByteArray(kLeftProfileName, left.GetSize().cx, 0.0, leftRow.data() + 1, 1, ' ', true);
            if (dumpTo(kRightProfileName))
                DumpByteArray(kRightProfileName, right.GetSize().cx, 0.0, rightRow.data() + 1, 1, ' ', true);
            if (dumpTo(kSpanPairsName))
                DumpSpanPairs(kSpanPairsName, path, s.nLeftStart, s.nRightStart);
        };
        // LCS dumps its matrix before the disparities are stored, the max fill after.
        if (bDebug && bLCS)
            dumpMatrix();
        if (pDisp)
            StoreRowDisparities(r, pDisp, path, s.nLeftStart, s.nRightStart, !bLCS);
        if (bDebug && !bLCS)
            dumpMatrix();
        // No reset: the fills write every band cell from the initial value
        // (the longest common subsequence from its neighbours) and leave the
        // cells outside the bands as allocated.
        if (bDebug)
            dumpProfiles();
        // nPoints runs across all rows, so the ground points are counted over the whole image.
        SampleRowGround(r, r, path, s, nGroundStep, &nPoints, pGround);
        // BacktrackDPMax only appends, so each row must start from an empty path.
        path.clear();
    }
    // The matrix is freed only on this path; the early returns above come before the row loop.
    FreeDPMatrix(s.n, &m);
    return 1;
}

int CStereoPair::MaxRowsWork(ERowMaxFill fill, double dOffsetPreset)
{
    // The same margin that MatchMaxRows passes to PrepareDPRows, so the offset is checked against
    // the margin that will be used.
    const int nMargin = fill == ERowMaxFill::LCS ? 0 : m_nWinWidth / 2;
    const std::optional<int> offset = AskColumnOffsetOrPreset("Please input a value.", dOffsetPreset,
                                                              RowOffsetRule(nMargin));
    // 0 when no offset is given; nothing is matched.
    if (!offset)
        return 0;
    const int nOffset = *offset;
    const qv::CWaitCursor wait;
    // The matching inputs refuse a smaller range (kDisparityRange).
    if (m_nSearchRange < 1) {
        qv::AfxMessageBox("The maximum disparity must be at least 1!", qv::MB_ICONEXCLAMATION);
        return 0;
    }
    return FinishRowMatcher(nOffset, nMargin, [&](CErdasImage* pDisp, std::vector<TinPoint>* pGround) {
        // The search range serves as the band, and every 30th sample becomes a ground point.
        return MatchMaxRows(fill, nOffset, m_nSearchRange, pDisp, pGround, 30);
    });
}

int CStereoPair::MatchLCS()
{
    return RunMatchCommand(CMatchRunEntry(15.0, 12).WaitAfterOwnPrompts().Uses(kDisparityRange), [this] {
        // Pixels are compared by their grey values.
        m_strMethod = "DIFF";
        // DIFF makes FillLCSCost compare grey values, with m_dMatchThresh as the largest absolute
        // difference counted as equal.
        return MaxRowsWork(ERowMaxFill::LCS, -5.0);
    });
}

int CStereoPair::MatchDPMax()
{
    const CMatchRunEntry entry =
        CMatchRunEntry(0.5, 55).WaitAfterOwnPrompts().Uses(kRowStretchWindow | kCorrelationThreshold | kDisparityRange);
    return RunMatchCommand(entry, [this] {
        m_strMethod = "CC";
        // The disparity scale is set to 1 before the run.
        m_nDispScale = 1;
        return MaxRowsWork(ERowMaxFill::DPMax, -10.0);
    });
}
