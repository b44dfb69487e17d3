// Grid area matching by window correlation along the row band, and the
// two-way check that searches every match back from the right image.

#include "photogrammetry/StereoPair.h"

#include "photogrammetry/StereoPairDumps.h"
#include "platform/CLocale.h"
#include "platform/Dialogs.h"
#include "platform/Interaction.h"
#include "tin/TinFileIo.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Accepts only values that are finite and above zero, so zero, negatives, NaN and both infinities
// all fail; NaN already fails the comparison, and isfinite catches positive infinity.
bool PositiveNumber(double v)
{
    return v > 0.0 && std::isfinite(v);
}

// Swaps the photos of a pair for its lifetime.
class CSwappedPhotos {
public:
    // The constructor swaps and the destructor swaps back, so the pair gets its original photos
    // again even when an exception leaves the scope. Copying is deleted so that no second
    // destructor undoes the swap twice.
    explicit CSwappedPhotos(CStereoPair& pair) : m_pair(pair) { Swap(); }
    ~CSwappedPhotos() { Swap(); }
    CSwappedPhotos(const CSwappedPhotos&) = delete;
    CSwappedPhotos& operator=(const CSwappedPhotos&) = delete;

private:
    void Swap()
    {
        // Photos and headers are swapped together, so each photo keeps its own header.
        std::swap(m_pair.m_pLeftPhoto, m_pair.m_pRightPhoto);
        std::swap(m_pair.m_pLeftHeader, m_pair.m_pRightHeader);
    }
    CStereoPair& m_pair;
};

} // namespace

// Converts the ground spacing into a step in left-image pixels by dividing it by the ground pixel
// size, e.g. spacing 10 with pixel size 2 gives a step of 5. A missing left photo counts as pixel
// size 0 and fails. The outputs are written only on success.
bool CStereoPair::GridSteps(double* pStepX, double* pStepY) const
{
    const double gx = m_pLeftPhoto ? m_pLeftPhoto->m_dGroundPixelX : 0.0;
    const double gy = m_pLeftPhoto ? m_pLeftPhoto->m_dGroundPixelY : 0.0;
    const double sx = m_dSpacingX / gx, sy = m_dSpacingY / gy;
    // The quotients are checked as well, since two valid inputs can still divide to zero
    // (underflow) or to infinity (overflow).
    if (!PositiveNumber(m_dSpacingX) || !PositiveNumber(m_dSpacingY) || !PositiveNumber(gx) || !PositiveNumber(gy)
        || !PositiveNumber(sx) || !PositiveNumber(sy)) {
        qv::AfxMessageBox("The grid spacing (" + qv::FormatC("%g", m_dSpacingX) + ") and the ground pixel size ("
                              + qv::FormatC("%g, %g", gx, gy) + ") must be positive numbers!",
                          qv::MB_ICONEXCLAMATION);
        return false;
    }
    *pStepX = sx;
    *pStepY = sy;
    return true;
}

bool CStereoPair::SavePointsAt(CTinPoints* pPoints, const std::string& strPath) const
{
    if (!CheckOutputName(strPath))
        return false;
    pPoints->UpdateExtent();
    // A negative return from Save becomes -1 and anything else becomes 1. The extent is refreshed
    // first, so the saved file has current bounds.
    return WriteOutputFile(strPath, [&](const std::string& s) { return pPoints->Save(s) < 0 ? -1 : 1; });
}

// Intersects the two image points into one ground point. The point list is created on first use.
// The count serves as the point id and advances only when a point is really added, so ids stay
// consecutive. When a photo is missing or the intersection fails, it returns false and changes
// nothing.
bool CStereoPair::AddGroundPoint(const CPoint2D& left, const CPoint2D& right, double w, std::int32_t* pCount)
{
    CPoint3D P;
    if (!m_pLeftPhoto || !m_pRightPhoto
        || IntersectImagePoints(left, right, m_pLeftPhoto->m_image.GetHeader(), m_pRightPhoto->m_image.GetHeader(), &P)
               != INTERSECT_OK)
        return false;
    if (!m_pGroundPts)
        m_pGroundPts = std::make_unique<CTinPoints>();
    const TinPoint rec{*pCount, P.x, P.y, P.z, w};
    AppendPointOrThrow(m_pGroundPts.get(), rec);
    ++*pCount;
    return true;
}

void CStereoPair::FinishGroundPoints()
{
    // The log is written even when there are no points. The file is saved only when there are
    // points and an output name is set.
    WritePointsResult("GroundPts.log", m_pGroundPts.get());
    if (m_pGroundPts && m_pGroundPts->GetCount() > 0 && !m_strMatchedPoints.empty())
        SavePointsAt(m_pGroundPts.get(), m_strMatchedPoints);
}

int CStereoPair::RunGridMatchCommand(const CMatchRunEntry& entry, const std::function<int(double, double)>& work)
{
    // Tells a -4 that GridSteps produced apart from a -4 that RunMatchCommand returns for other
    // reasons.
    bool bStepsRefused = false;
    // The outputs of a grid run are put in place together.
    CMatchRunEntry held = entry;
    held.HoldOutputs();
    const int nResult = RunMatchCommand(held, [&]() {
        double stepX = 0.0, stepY = 0.0;
        if (!GridSteps(&stepX, &stepY)) {
            bStepsRefused = true;
            return -4;
        }
        return work(stepX, stepY);
    });
    // A spacing that is not a positive number already stops the overlap area.
    if (nResult == -4 && !bStepsRefused && m_pLeftPhoto) {
        // The result is thrown away. The call is only there for its message, which appears only
        // when the spacing or the pixel size is invalid.
        double sx = 0.0, sy = 0.0;
        GridSteps(&sx, &sy);
    }
    return nResult;
}

// Walks a grid over the left image and calls visit once per cell with the left window centre, a
// search rectangle in the right image and a start position. Columns: trunc((width - W) / stepX +
// 1), e.g. width 100, W 11, step 5 gives 18 columns, with centres 5 to 90. Rows also keep D rows
// free above and below so that the search band stays inside the image. Counts are capped at 2e9,
// and a negative count becomes 0.
void CStereoPair::VisitAreaGrid(double stepX, double stepY, int nOffset, bool bProgress, const CGridCellVisitor& visit)
{
    const int W = m_nWinWidth, H = m_nWinHeight, hw = W / 2, hh = H / 2;
    const std::int64_t R = m_nSearchRange, D = m_pRightPhoto->m_nSearchHalfHeight;
    const CImageSize szL = m_pLeftPhoto->m_image.GetSize(), szR = m_pRightPhoto->m_image.GetSize();
    const double dCols = std::trunc((szL.cx - W) / stepX + 1.0);
    const double dRows = std::trunc((szL.cy - H - 2.0 * double(D)) / stepY + 1.0);
    const std::int64_t nCols = dCols > 0.0 ? static_cast<std::int64_t>(std::min(dCols, 2e9)) : 0;
    const std::int64_t nRows = dRows > 0.0 ? static_cast<std::int64_t>(std::min(dRows, 2e9)) : 0;
    // The rightmost window centre that still fits in the right image, e.g. width 100 and W 11 give
    // 94, a window covering 89 to 99.
    const std::int64_t xmax = std::int64_t(szR.cx) - W + hw;
    for (std::int64_t r = 0; r < nRows; ++r) {
        const std::int64_t ly = static_cast<std::int64_t>(std::trunc(double(r) * stepY + hh + double(D)));
        if (bProgress && m_pStatusBar)
            ShowProgress(qv::FormatC("Done %d%% ...", static_cast<int>(r * 100 / nRows)));
        for (std::int64_t c = 0; c < nCols; ++c) {
            const std::int64_t lx = static_cast<std::int64_t>(std::trunc(hw + double(c) * stepX));
            // The band is centred at lx plus the column offset and reaches R either way. A cell is
            // skipped only when the whole band lies outside the image. Otherwise it is clipped to
            // [hw, xmax]. Example: lx 5, offset -10, R 20 gives -25..15, which is clipped to
            // 5..15, and the start is clamped from -5 to 5.
            std::int64_t x0 = lx + nOffset, lo = x0 - R, hi = x0 + R;
            if (lo > szR.cx || hi < 0)
                continue;
            lo = std::max<std::int64_t>(lo, hw);
            hi = std::min<std::int64_t>(hi, xmax);
            // The std::max keeps the clamp bounds ordered when the right image is narrower than
            // one window, where xmax would fall below hw.
            x0 = std::clamp<std::int64_t>(x0, hw, std::max<std::int64_t>(hw, xmax));
            // Order: left column, top row, right column, bottom row, a band of ±D rows around ly.
            const int rect[4] = {static_cast<int>(lo), static_cast<int>(ly - D), static_cast<int>(hi),
                                 static_cast<int>(ly + D)};
            visit(lx, ly, rect, CPoint2D(static_cast<double>(x0), static_cast<double>(ly)));
        }
    }
}

int CStereoPair::RunGroundPointGrid(const CMatchRunEntry& entry, const CCellSearch& search)
{
    // Unlike MatchAreaCC, the offset asked for here is not kept in m_nColOffset. Cancelling the
    // prompt returns 0.
    return RunGridMatchCommand(entry, [&](double stepX, double stepY) {
        // The offset of this run only.
        const std::optional<int> offset = AskColumnOffsetOrPreset("Please input a value.", -10.0);
        if (!offset)
            return 0;
        if (!m_pGroundPts)
            m_pGroundPts = std::make_unique<CTinPoints>();
        const int nBefore = m_pGroundPts->GetCount();
        // Ids restart at 0 on each run, even when the list already holds points.
        std::int32_t nCount = 0;
        VisitAreaGrid(stepX, stepY, *offset, false, [&](std::int64_t lx, std::int64_t ly, const int rect[4], CPoint2D pos) {
            const CPoint2D left(static_cast<double>(lx), static_cast<double>(ly));
            const double score = search(left, &pos, rect);
            if (score > m_dMatchThresh)
                AddGroundPoint(left, pos, score, &nCount);
        });
        if (nCount == 0) {
            // Leaves the list at its size from before the run.
            m_pGroundPts->Truncate(nBefore);
            return NoMatchFound();
        }
        FinishGroundPoints();
        return 1;
    });
}

// Matches every grid cell by correlation and records a pair for each score above the threshold.
// When pPoints is given, the pair is also intersected into a ground point. Pairs go to the
// caller's vector, or to a local one when pPrs is null.
int CStereoPair::MatchAreaCC(std::vector<CMatchPair>* pPairs, CTinPoints* pPoints, bool bWritePairs,
                             std::uint64_t nNodeBytes)
{
    std::vector<CMatchPair> localPairs;
    std::vector<CMatchPair>& pairs = pPairs ? *pPairs : localPairs;
    const CMatchRunEntry entry =
        CMatchRunEntry(0.75, 55).OwnPhotos().KeepLoaded().Uses(kUsesWindow | kCorrelationThreshold).AreaGrid(nNodeBytes);
    return RunGridMatchCommand(entry, [&](double stepX, double stepY) {
        const int W = m_nWinWidth, H = m_nWinHeight;
        const std::optional<int> offset = AskColumnOffsetOrPreset("Please input a value.", -10.0);
        if (!offset)
            return 0;
        m_nColOffset = *offset;
        const LanHeader* hl = m_pLeftPhoto->m_image.GetHeader();
        const LanHeader* hr = m_pRightPhoto->m_image.GetHeader();
        std::int32_t nCount = 0;
        // Memory that cannot be had ends the run (RunMatchCommand) with the
        // caller's pairs and points as they were.
        const std::size_t nPairsBefore = pairs.size();
        const int nPointsBefore = pPoints != nullptr ? pPoints->GetCount() : 0;
        try {
            const auto visit = [&](std::int64_t lx, std::int64_t ly, const int rect[4], CPoint2D pos) {
                const double score = SearchRectCC(static_cast<double>(lx), static_cast<double>(ly), &pos, W, H, rect,
                                                  m_bCheckDiffStdev);
                // Written as a negated comparison so that a NaN score is rejected too.
                if (!(score > m_dMatchThresh))
                    return;
                const CPoint2D left(static_cast<double>(lx), static_cast<double>(ly));
                pairs.push_back(CMatchPair(nCount, left, pos, score));
                if (pPoints != nullptr) {
                    CPoint3D P;
                    // A failed intersection adds no point but still uses up an id, so point ids
                    // can have gaps while pair ids stay consecutive.
                    if (IntersectImagePoints(left, pos, hl, hr, &P) == INTERSECT_OK) {
                        const TinPoint rec{nCount, P.x, P.y, P.z, score};
                        AppendPointOrThrow(pPoints, rec);
                    }
                }
                ++nCount;
            };
            VisitAreaGrid(stepX, stepY, m_nColOffset, true, visit);
        } catch (const std::bad_alloc&) {
            // Removes only what this run appended and rethrows, so entries the caller had before
            // are kept.
            pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(nPairsBefore), pairs.end());
            if (pPoints != nullptr)
                pPoints->Truncate(nPointsBefore);
            throw;
        }
        if (nCount == 0)
            return NoMatchFound();
        WritePointsResult("GroundPts.log", pPoints);
        if (pPoints != nullptr && pPoints->GetCount() > 0 && !m_strMatchedPoints.empty())
            SavePointsAt(pPoints, m_strMatchedPoints);
        if (bWritePairs)
            WritePairsBeside(pairs, "_GridMatchPair.txt");
        // Set only when the run has produced pairs.
        m_bOwnPhotos = true;
        return 1;
    });
}

// Runs the forward grid match without points, then searches each forward match back from the right
// image. A pair is kept when the back score passes the threshold and BackMatchAgrees accepts the
// position that was found. Outputs are committed only on the last line; every earlier return skips
// Commit.
int CStereoPair::MatchTwoWay(std::vector<CMatchPair>* pForward, std::vector<CMatchPair>* pTwoWay, bool bWritePairs,
                             bool bMakePoints, bool bEntropyGate)
{
    std::vector<CMatchPair> localForward, localTwoWay;
    std::vector<CMatchPair>& forward = pForward ? *pForward : localForward;
    std::vector<CMatchPair>& twoWay = pTwoWay ? *pTwoWay : localTwoWay;
    // The forward pairs' file and the two-way results are put in place
    // together, once the check has kept pairs.
    CHeldOutputs held(*this);
    if (MatchAreaCC(&forward, nullptr, true, kTwoWayNodeBytes) != 1 || forward.empty())
        return 0;
    const std::size_t n = forward.size();
    const int W = m_nWinWidth, H = m_nWinHeight;
    // The header, the search sizes and the image reference are taken before the swap, so they
    // still describe the original left photo, which the back search targets, and D is the original
    // right photo's half-height.
    const LanHeader leftHeader = *m_pLeftPhoto->m_image.GetHeader();
    const int R = m_nSearchRange, D = m_pRightPhoto->m_nSearchHalfHeight;
    CErdasImage& leftImage = m_pLeftPhoto->m_image;
    {
        CSwappedPhotos swapped(*this);
        const double backOffset = -static_cast<double>(m_nColOffset);
        qv::CWaitCursor wait;
        std::vector<double> entropy;
        for (std::size_t i = 0; i < n; ++i) {
            const CMatchPair p = forward[i];
            // Pairs whose left window cannot be measured, or whose entropy is below 3.0, are
            // dropped before any search.
            if (bEntropyGate) {
                entropy.clear();
                if (leftImage.WindowEntropy(p.m_ptLeft.x, p.m_ptLeft.y, W, H, &entropy) != 1 || entropy.empty()
                    || entropy[0] < 3.0)
                    continue;
            }
            // The forward offset is undone, e.g. offset -10 and a right x of 40 give a back start
            // at 50.
            CPoint2D b(p.m_ptRight.x + backOffset, p.m_ptRight.y);
            int rect[4];
            PredictSearchWindow(&b, W, H, R, D, &leftHeader, rect);
            const double score = SearchRectCC(p.m_ptRight.x, p.m_ptRight.y, &b, W, H, rect, false);
            if (score > m_dMatchThresh && BackMatchAgrees(p.m_ptLeft, b))
                twoWay.push_back(p);
        }
    }
    if (twoWay.empty())
        return NoMatchFound();
    if (bWritePairs)
        WritePairsBeside(twoWay, "_GridMatchPair2Way.txt");
    if (bMakePoints && !twoWay.empty()) {
        const int nBefore = m_pGroundPts ? m_pGroundPts->GetCount() : 0;
        // A result of -3 is reported as lack of memory, and the list is cut back to its size from
        // before.
        if (IntersectMatchPairs(twoWay, &m_pGroundPts) == -3) {
            m_pGroundPts->Truncate(nBefore);
            qv::AfxMessageBox(tinio::kMsgNoMemoryForPoints, qv::MB_ICONEXCLAMATION);
            return -5;
        }
        if (m_pGroundPts && m_pGroundPts->GetCount() > 0) {
            if (m_strMatchedPoints.empty())
                m_strMatchedPoints = OutputName("_TwoWay.pts");
            SavePointsAt(m_pGroundPts.get(), m_strMatchedPoints);
        }
    }
    return held.Commit() ? 1 : -5;
}
