// Region-to-area matching: each left region's pixels correlated with the
// right image at every shift of a search rectangle, the best shift giving
// the region's match, its centroid pair and ground point, its outline pairs
// and its pixels in a disparity raster.
//
// The search scores all shifts of a rectangle at once: the region's pixels
// as a window over its bounding box (zeros outside the region) give the
// cross sums through the window scorer, and prefix sums of the right rows
// give the sums of the right pixels under the region. All sums are exact
// integers, so every shift scores as the region correlation itself does.

#include "photogrammetry/StereoPair.h"

#include "classification/ClassDefinition.h"
#include "geometry/GeomPolygon.h"
#include "numerics/Geometry.h"
#include "numerics/NumericCast.h"
#include "photogrammetry/StereoPairDumps.h"
#include "platform/CLocale.h"
#include "platform/Dialogs.h"
#include "platform/Interaction.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <new>

namespace {

// Both edge margins of the left photo during the region loop.
constexpr int kEdgeMargin = 100;
// The least-squares refinement: grid of the region's box, eight parameters.
constexpr int kLsmMode = 3;
// The outline pairs' mode: the affine about the right centre.
constexpr int kOutlineMode = 2;
// Where the search dumps its shifted polygon while the trace is on.
constexpr int kDumpX = 697;
constexpr int kDumpY = 191;
// Positions of one score map block (rows of positions scored together).
constexpr int kMapBlockRows = 32;
// The most positions one score map holds.
constexpr std::int64_t kMaxMapPositions = std::int64_t(1) << 28;

// Start parameters of the least-squares matchers, with entries 1 and 3 and 7 set to 1. The outline
// and disparity code reads entries 2 to 4 as the column's shift and linear terms and 5 to 7 as the
// row's.
constexpr double kIdentity[8] = {0.0, 1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};

// NaN marks a position that was not scored. Since NaN never compares greater, such a position
// never wins a search.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Saturating truncation, so bounds far off the raster compare as large ints instead of wrapping.
int TruncSat(double v) { return qv::TruncToIntSaturated(v); }

// True for finite whole numbers below 1e9 in size, which convert to int exactly.
bool IsWhole(double v) { return std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e9; }

// The fast paths read the first band as one byte per pixel, so they need that band and a raster
// that is not empty.
bool IsBytes(const CErdasImage& img)
{
    return img.GetBands() != nullptr && img.GetBands()[0] != nullptr && img.GetBandCount() >= 1
           && img.GetSize().cx > 0 && img.GetSize().cy > 0 && img.GetBytesPerPixel() == 1;
}

// True when every span of the polygon shifted by (dx, dy) lies on the
// raster, as the pixel extraction truncates it.
bool ShiftedInside(const ScanPolygon& p, double dx, double dy, int nCols, int nRows)
{
    if (p.m_nLines < 1 || !p.m_pSpans)
        return false;
    // Columns may reach the width, because a span's end column is exclusive; rows must stay below
    // the height. A polygon over columns 10 to 40 shifted by -12 fails, since 10 - 12 = -2.
    return TruncSat(p.m_dMinX + dx) >= 0 && TruncSat(p.m_dMaxX + dx) <= nCols && TruncSat(p.m_dMinY + dy) >= 0
           && TruncSat(p.m_dMaxY + dy) < nRows;
}

// The region as a masked window: its bounding box (columns x0 .. x0 + w - 1,
// rows y0 .. y0 + h - 1) with the left pixels inside the region and zeros
// outside, the spans as (row, column from, column to) and the left sums.
struct CRegionWindow {
    // x0 and y0 are the box's top-left corner in the left raster; w and h are its size.
    int x0 = 0, y0 = 0, w = 0, h = 0;
    // Pixels of the box stored row by row, w per row.
    std::vector<std::uint8_t> px;
    struct Run {
        int row, c0, c1;   // columns c0 .. c1 - 1 of the row
    };
    std::vector<Run> runs;
    // sa and saa are the sum of the left region's pixels and the sum of their squares; n is the
    // region's pixel count.
    std::int64_t sa = 0, saa = 0;
    int n = 0;

    // False when the polygon is not a set of whole-pixel runs inside the
    // raster that cover each pixel once, or is too large for a window.
    bool Build(const ScanPolygon& p, const CErdasImage& img)
    {
        // The runs from any earlier build are dropped first, so a failed build leaves no stale
        // runs.
        runs.clear();
        const CImageSize sz = img.GetSize();
        // The bounds must be whole numbers inside the raster: the column end may equal the width,
        // and the row end must be below the height.
        if (p.m_nLines < 1 || !p.m_pSpans || p.m_nPixels < 1 || !IsWhole(p.m_dMinX) || !IsWhole(p.m_dMaxX)
            || !IsWhole(p.m_dMinY) || !IsWhole(p.m_dMaxY) || p.m_dMinX < 0.0 || p.m_dMaxX > sz.cx || p.m_dMinY < 0.0
            || p.m_dMaxY >= sz.cy || p.m_dMaxX <= p.m_dMinX || p.m_dMaxY < p.m_dMinY)
            return false;
        x0 = static_cast<int>(p.m_dMinX);
        y0 = static_cast<int>(p.m_dMinY);
        // The column end is exclusive and the row end inclusive. Columns 10 to 40 and rows 5 to 8
        // give w 30 and h 4.
        w = static_cast<int>(p.m_dMaxX) - x0;
        h = static_cast<int>(p.m_dMaxY) - y0 + 1;
        // Boxes above 2^30 pixels are refused before any allocation.
        if (std::int64_t(w) * h > (std::int64_t(1) << 30))
            return false;
        std::int64_t nTotal = 0;
        for (int i = 0; i < p.m_nLines; ++i) {
            const ScanSpan& s = p.m_pSpans[std::size_t(i)];
            if (s.m_nCount < 1)
                continue;
            // A row needs crossings in pairs and a whole row number; a span without crossings is
            // passed by.
            if (s.m_nCount % 2 != 0 || !s.m_pXs || !IsWhole(s.m_dY))
                return false;
            const int row = static_cast<int>(s.m_dY);
            int prevEnd = INT_MIN;
            // Each pair (a, b) covers columns a to b - 1. The runs of a row must ascend without
            // overlap, which prevEnd checks. An empty run (a == b) is allowed but not stored.
            for (int k = 0; k < s.m_nCount / 2; ++k) {
                const double a = s.m_pXs[std::size_t(2 * k)], b = s.m_pXs[std::size_t(2 * k + 1)];
                if (!IsWhole(a) || !IsWhole(b) || a > b || a < x0 || b > x0 + w || a < prevEnd)
                    return false;
                prevEnd = static_cast<int>(b);
                if (b > a)
                    runs.push_back({row, static_cast<int>(a), static_cast<int>(b)});
                nTotal += static_cast<std::int64_t>(b - a);
            }
        }
        // The runs must add up to the polygon's pixel count, so no pixel is counted twice and none
        // is missed.
        if (nTotal != p.m_nPixels)
            return false;
        n = p.m_nPixels;
        // A box too large to allocate makes the build fail instead of throwing.
        try {
            px.assign(std::size_t(w) * std::size_t(h), 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        sa = saa = 0;
        const unsigned char* band = img.GetBands()[0];
        // Only run pixels are copied. The rest of the box stays 0 and adds nothing to the cross
        // sums.
        for (const Run& r : runs) {
            const unsigned char* src = band + std::size_t(r.row) * std::size_t(sz.cx);
            std::uint8_t* dst = px.data() + std::size_t(r.row - y0) * std::size_t(w);
            for (int c = r.c0; c < r.c1; ++c) {
                const std::uint8_t v = src[c];
                dst[c - x0] = v;
                sa += v;
                // Both sums are exact 64-bit integers, as the score from sums needs.
                saa += std::int64_t(v) * v;
            }
        }
        return true;
    }
};

// The inverse-distance mean of the disparities read off a region's arcs.
// pick(arc, signedId, &at, &disparity) gives a point and its disparity, or
// false to pass the arc by; a point on the region's own centroid has no
// weight. Returns 1 with *pDisparity and *pFound set when any arc counted.
template <class Pick>
int InverseDistanceDisparity(const CGeomPolygon& set, const RegionPolygon& region, Pick pick, double* pDisparity,
                             bool* pFound)
{
    // The arc count is taken as 64-bit so that the negation below cannot overflow for INT_MIN.
    const std::int64_t nArcs = static_cast<std::int64_t>(set.m_arcs.size());
    double num = 0.0, den = 0.0;
    bool bFound = false;
    for (const int a : region.m_arcIds) {
        // Arc ids are signed and start at 1: -3 and 3 both name arcs[2], and the sign is passed on
        // to pick.
        const std::int64_t k = a < 0 ? -std::int64_t(a) : std::int64_t(a);
        if (k < 1 || k > nArcs)
            continue;
        CPoint2D at;
        double d = 0.0;
        if (!pick(set.m_arcs[std::size_t(k - 1)], a, &at, &d))
            continue;
        const double dist = Distance2D(at.x, at.y, region.m_ptCentroid.x, region.m_ptCentroid.y);
        // Each arc's disparity is weighted by 1/dist. Disparities 4 at distance 2 and 10 at
        // distance 10 give (2 + 1) / (0.5 + 0.1) = 5.
        const double v = d / dist;
        // A distance of zero or NaN, or a ratio that is not finite, passes the arc by.
        if (!(dist > 0.0) || !std::isfinite(v) || !std::isfinite(1.0 / dist))
            continue;
        num += v;
        den += 1.0 / dist;
        bFound = true;
    }
    if (!bFound)
        return 0;
    *pDisparity = num / den;
    if (pFound)
        *pFound = true;
    return 1;
}

} // namespace

// ---- the command ------------------------------------------------------------------------

int CStereoPair::MatchRegionArea()
{
    // The run uses a column spacing of 5; the saved value is put back below only for the result
    // -1.
    const double dSpacing = m_dSpacingX;
    m_dSpacingX = 5.0;
    const CMatchRunEntry entry = CMatchRunEntry(0.2, 55).OwnPhotos().KeepLoaded().WaitAfterOwnPrompts().Uses(
        kCorrelationThreshold | kDisparityRange);
    const int nResult = RunMatchCommand(entry, [&]() {
        if (ReadRegionFiles(".vec") < 0) {
            qv::AfxMessageBox("Read Regions Error!", qv::MB_ICONEXCLAMATION);
            return -5;
        }
        // With no value the command ends with 0 and without reading any further.
        const std::optional<int> offset = AskColumnOffsetOrPreset("Please input initial column offset", -10.0);
        if (!offset)
            return 0;
        const int nOffset = *offset;
        if (!m_pGroundPts)
            m_pGroundPts = std::make_unique<CTinPoints>();
        qv::CWaitCursor wait;
        // The command matches with least area 0 and without least-squares refinement, ordering or
        // multi-scale prediction.
        const int nMatched = MatchRegionsToArea(nOffset, 0.0, false, false, false, nullptr);
        if (nMatched < 0)
            return -6;
        if (nMatched == 0)
            return NoMatchFound();
        WritePointsResult("DP_GroundPts.log", m_pGroundPts.get());
        // The raster is created on first use from the left photo; regions that were not matched
        // stay unfilled.
        BuildRegionDisparityImage(m_pLeftRegions.get(), &m_pDispImage);
        if (m_pDispImage) {
            const std::string strDisp = OutputName("_DispMap.lan");
            if (CheckOutputName(strDisp))
                m_pDispImage->WriteImage(strDisp);
        }
        if (m_pGroundPts->GetCount() > 0) {
            // The default name is set only when no name is there, and it is then kept for later
            // runs.
            if (m_strMatchedPoints.empty())
                m_strMatchedPoints = OutputName("_region.pts");
            SavePointsAt(m_pGroundPts.get(), m_strMatchedPoints);
        }
        if (!m_vecPairs.empty()) {
            // Pairs go into five files, 1.txt to 5.txt; each call gets its file's index from 0 to
            // 4 and the count 5.
            for (int k = 1; k <= 5; ++k) {
                const std::string strName = std::to_string(k) + ".txt";
                if (WriteMatchPairs(strName, m_vecPairs, k - 1, 5) != 1)
                    qv::AfxMessageBox("Write file " + strName + " error!", qv::MB_ICONEXCLAMATION);
            }
        }
        UnloadPair();
        return 1;
    });
    // For any other result the spacing stays at 5.
    if (nResult == -1)
        m_dSpacingX = dSpacing;
    return nResult;
}

// ---- the region loop ------------------------------------------------------------------------

int CStereoPair::MatchRegionsToArea(int nOffset, double dMinArea, bool bLsm, bool bOrdered, bool bMultiScale,
                                    const std::vector<KeyIndex>* pOrder)
{
    // The current form with the caller's settings.
    return RegionLoop(ERegionLoopForm::Current, nOffset, dMinArea, bLsm, bOrdered, bMultiScale, pOrder);
}

int CStereoPair::MatchRegionsToAreaV1(int nOffset)
{
    // The first form: least area 1, which must be exceeded, and none of the options.
    return RegionLoop(ERegionLoopForm::V1, nOffset, 1.0, false, false, false, nullptr);
}

int CStereoPair::MatchRegionsToAreaV2(int nOffset, double dMinArea, bool bLsm, bool bOrdered, bool bMultiScale,
                                      const std::vector<KeyIndex>* pOrder)
{
    // The second form differs from the current one only in adding no outline pairs.
    return RegionLoop(ERegionLoopForm::V2, nOffset, dMinArea, bLsm, bOrdered, bMultiScale, pOrder);
}

int CStereoPair::RegionLoop(ERegionLoopForm form, int nOffset, double dMinArea, bool bLsm, bool bOrdered,
                            bool bMultiScale, const std::vector<KeyIndex>* pOrder)
{
    if (!m_pLeftRegions || !m_pLeftPhoto || !m_pRightPhoto)
        return -1;
    CGeomPolygon& left = *m_pLeftRegions;
    // The left scan lists must exist before any region polygon is built.
    left.BuildScanIndex(true);
    if (qv::TraceEnabled())
        WriteRowScanTable("Left_Raster.txt", left.m_pRowScan.get(), left.m_nRowScanCount);
    const LanHeader hl = *m_pLeftPhoto->m_image.GetHeader();
    const LanHeader hr = *m_pRightPhoto->m_image.GetHeader();
    // Both margins stay set on the left photo after the loop; MatchRegionProfile clips each
    // polygon to them.
    m_pLeftPhoto->m_nEdgeMarginLow = kEdgeMargin;
    m_pLeftPhoto->m_nEdgeMarginHigh = kEdgeMargin;
    if (!m_pGroundPts)
        m_pGroundPts = std::make_unique<CTinPoints>();
    const int nRegions = left.m_nPolygons;
    // The order's size is capped at INT_MAX, so it can be compared with the int loop counter.
    const int nOrder = pOrder ? static_cast<int>(std::min<std::size_t>(pOrder->size(), INT_MAX)) : 0;
    int nMatched = 0;
    for (int k = 0; k < nRegions; ++k) {
        if (m_pStatusBar)
            ShowProgress(qv::FormatC("Processing region %d ...", k));
        int idx = k;
        if (bOrdered) {
            if (k >= nOrder)
                break;
            // An ordered run reads pOrder from its end backwards and stops after as many regions
            // as the order holds. With 3 entries it visits the indices at positions 2, 1 and 0.
            idx = (*pOrder)[std::size_t(nOrder - 1 - k)].index;
        }
        if (idx < 0 || idx >= nRegions)
            continue;
        RegionPolygon& region = left.m_pPolygons[std::size_t(idx)];
        // A match sets state 4 and a refinement sets 5. Regions at either state, or under the
        // least area, are passed by, so a new run keeps earlier matches.
        if (region.m_nMatchState >= 4 || region.m_dArea < dMinArea)
            continue;
        // The earlier loop: areas above its least only, the extent clipped
        // to the margins while the region is searched.
        if (form == ERegionLoopForm::V1 && !(region.m_dArea > dMinArea))
            continue;
        double savedExtent[4];
        // The first form narrows the extent's columns to the margins only while the region is
        // searched.
        const bool bClipV1 = form == ERegionLoopForm::V1 && RegionInMargin(&region, m_pLeftPhoto.get());
        if (bClipV1)
            ClipRegionExtent(&region, kEdgeMargin, hl.ICOLS - kEdgeMargin, savedExtent);
        CPoint2D lp, rp;
        // The profile search fills lp and rp, the left centroid and its best right position.
        const double score = MatchRegionProfile(&region, nOffset, &lp, &rp, bMultiScale);
        if (bClipV1)
            region.m_rcExtent = DRect(savedExtent[0], savedExtent[1], savedExtent[2], savedExtent[3]);
        if (form == ERegionLoopForm::V1 && qv::TraceEnabled()) {
            ScanPolygon poly, moved;
            if (LeftRegionPolygon(&region, &poly)) {
                WriteScanPolygonText("RegionProfile_Test.txt", poly);
                moved.CopyFrom(poly);
                if (score > m_dMatchThresh && poly.OffsetTo(rp.x - lp.x, rp.y - lp.y, &moved) == 1)
                    WriteScanPolygonText("RegionProfile_Test_RL.txt", moved);
            }
        }
        if (!(score > m_dMatchThresh))
            continue;
        // The id counts matched regions from 0 and becomes the ground point's id.
        const std::int32_t nId = nMatched++;
        region.m_nMatchState = 4;
        region.m_dMatchScore = score;
        const bool bRegular = IsRegularShapeClass(region.m_nClass);
        double lsmScore = 0.0;
        // Only regions of a regular shape class are refined by least squares.
        if (bLsm && bRegular) {
            double saved[4];
            const bool bClip = RegionInMargin(&region, m_pLeftPhoto.get());
            if (bClip)
                ClipRegionExtent(&region, kEdgeMargin, hl.ICOLS - kEdgeMargin, saved);
            double T[8];
            std::copy(kIdentity, kIdentity + 8, T);
            CPoint2D start = rp;
            // The refinement starts from the searched position in mode 3 and moves start onto its
            // result.
            lsmScore = MatchRegionLSM(&region, &start, T, kLsmMode, false, nullptr, 0);
            if (lsmScore > 0.0) {
                // The shift lives in the matched position; the stored
                // transform keeps the radiometry and the linear terms.
                rp = start;
                T[2] = 0.0;
                T[5] = 0.0;
                // The stored parameters are what FillRegionDisparity and the outline pairs read
                // later.
                std::copy(T, T + 8, region.m_dMatchParams);
                region.m_nMatchState = 5;
            }
            // A refinement that did not converge leaves the searched position.
            if (bClip)
                region.m_rcExtent = DRect(saved[0], saved[1], saved[2], saved[3]);
        }
        // The pair keeps the search score even after a refinement has moved rp.
        m_vecPairs.push_back(CMatchPair(region.m_nId, lp, rp, score));
        // The matched position serves later neighbours' predictions and the disparity raster.
        region.m_ptMatched = rp;
        CPoint3D P;
        // When the rays do not meet, the region stays matched and keeps its pair, but adds no
        // ground point.
        if (IntersectImagePoints(lp, rp, &hl, &hr, &P) == INTERSECT_OK) {
            const TinPoint rec{nId, P.x, P.y, P.z, score};
            AppendPointOrThrow(m_pGroundPts.get(), rec);
        }
        // Outline pairs follow the identity without least squares, and the stored parameters only
        // after a refinement that converged.
        if (bRegular && form != ERegionLoopForm::V2) {
            if (!bLsm)
                RegionOutlineToMatchPairs(&region, rp, kIdentity, kOutlineMode);
            else if (lsmScore > 0.0)
                RegionOutlineToMatchPairs(&region, rp, region.m_dMatchParams, kOutlineMode);
        }
    }
    return nMatched;
}

// ---- the search of one region -----------------------------------------------------------------

bool CStereoPair::LeftRegionPolygon(const RegionPolygon* pRegion, ScanPolygon* pOut) const
{
    // The region's id serves as its index into the left scan lists.
    if (pRegion == nullptr || !m_pLeftRegions)
        return false;
    const CGeomPolygon& left = *m_pLeftRegions;
    const int id = pRegion->m_nId;
    if (!left.m_pPolyScan || id < 0 || id >= left.m_nPolygons)
        return false;
    // Fails when the conversion fails or yields no lines.
    return CErdasImage::BuildScanPolygon(left.m_pPolyScan[std::size_t(id)], pOut) == 1 && pOut->m_nLines > 0;
}

double CStereoPair::MatchRegionProfile(const RegionPolygon* pRegion, int nOffset, CPoint2D* pLeft, CPoint2D* pRight,
                                       bool bMultiScale)
{
    // A null region gives -1, like the background; other failures give 0. Both stay at or below
    // the match threshold only when that threshold is not below them.
    if (pRegion == nullptr)
        return -1.0;
    if (!m_pLeftPhoto || !m_pRightPhoto || pLeft == nullptr || pRight == nullptr)
        return 0.0;
    if (m_pLeftRegions)
        m_pLeftRegions->BuildScanIndex(true);
    ScanPolygon poly;
    if (!LeftRegionPolygon(pRegion, &poly))
        return 0.0;
    const CImageSize szL = m_pLeftPhoto->m_image.GetSize();
    const CImageSize szR = m_pRightPhoto->m_image.GetSize();
    // The background: the whole width, touching the top or the bottom.
    if (poly.m_dMinX == 0.0 && poly.m_dMaxX == szL.cx && (poly.m_dMinY == 0.0 || poly.m_dMaxY >= szL.cy - 1))
        return -1.0;
    const int nLow = m_pLeftPhoto->m_nEdgeMarginLow, nHigh = m_pLeftPhoto->m_nEdgeMarginHigh;
    // Polygons that reach into the margins are clipped to them first, so their scores cover only
    // the inner columns.
    if (poly.m_dMinX < nLow || poly.m_dMaxX > double(szL.cx) - nHigh) {
        if (poly.ClipX(nLow, szL.cx - nHigh) < 0)
            return 0.0;
    }
    if (poly.m_nLines < 1 || poly.m_nPixels < 1)
        return 0.0;
    const double cx = pRegion->m_ptCentroid.x, cy = pRegion->m_ptCentroid.y;
    // A centroid outside the clipped columns cannot anchor the search.
    if (!(cx >= poly.m_dMinX && cx <= poly.m_dMaxX))
        return 0.0;
    // A region outside the left raster cannot be read.
    if (!ShiftedInside(poly, 0.0, 0.0, szL.cx, szL.cy))
        return 0.0;
    // The left anchor is the truncated centroid, so the region window builds from whole pixels.
    const CPoint2D lp(std::trunc(cx), std::trunc(cy));
    // The start disparity is minus the offset. An offset of -10 gives d = 10 and a right start 10
    // columns left of the centroid.
    double d = -static_cast<double>(nOffset);
    std::int64_t range = m_nSearchRange;
    bool bFound = false;
    // The member switch lets a neighbour prediction narrow the search; the parameter makes a
    // region without a prediction give -1.
    if (m_bMultiScale) {
        double pred = 0.0;
        if (PredictRegionDisparity(pRegion, &pred, &bFound) == 1 && bFound) {
            d = pred;
            range = m_nSearchRangeNear;
        }
    }
    if (bMultiScale && !bFound)
        return -1.0;
    *pLeft = lp;
    CPoint2D rp(lp.x - d, lp.y);
    *pRight = rp;
    // The rectangle that keeps the shifted polygon in the right raster.
    const double xL = std::trunc(poly.m_dMinX - d), xR = std::trunc(poly.m_dMaxX - d);
    const double yT = std::trunc(poly.m_dMinY), yB = std::trunc(poly.m_dMaxY);
    const double r = static_cast<double>(range), h = m_pRightPhoto->m_nSearchHalfHeight;
    const double rect[4] = {std::trunc(rp.x - std::min(r, xL)), std::trunc(rp.y - std::min(h, yT)),
                            std::trunc(rp.x + std::min(r, szR.cx - xR)), std::trunc(rp.y + std::min(h, szR.cy - yB))};
    int irect[4];
    // A bound that does not fit an int gives 0 for the region.
    for (int k = 0; k < 4; ++k)
        if (!qv::TruncToInt(rect[k], &irect[k]))
            return 0.0;
    // The search may move rp anywhere in the rectangle; its result is handed back as the right
    // point.
    const double score = SearchRegionCC(lp, &rp, &poly, irect[0], irect[1], irect[2], irect[3]);
    *pRight = rp;
    return score;
}

double CStereoPair::SearchRegionCC(const CPoint2D& left, CPoint2D* pRight, const ScanPolygon* pRegion, int nLeft,
                                   int nTop, int nRight, int nBottom)
{
    if (pRight == nullptr || pRegion == nullptr || !m_pRightPhoto)
        return 0.0;
    // The start is kept so that it is scored once and skipped in the scan.
    const CPoint2D start = *pRight;
    double best = 0.0;
    // When nothing scores above 0, the right point comes back as (-1, -1) with score 0.
    CPoint2D pos(-1.0, -1.0);
    const CImageSize szR = m_pRightPhoto->m_image.GetSize();
    ScanPolygon shifted;
    shifted.CopyFrom(*pRegion);
    // The left pixels are extracted by the first score and again where the
    // trace dumps them.
    auto scoreAt = [&](double x, double y, bool bDump) {
        const double dx = x - left.x, dy = y - left.y;
        if (!ShiftedInside(*pRegion, dx, dy, szR.cx, szR.cy) || pRegion->OffsetTo(dx, dy, &shifted) != 1)
            return kNaN;
        // RegionCC extracts the left pixels again when the dump asks for it or LeftWindowReady
        // reports false.
        return RegionCC(pRegion, bDump || !LeftWindowReady(pRegion->m_nPixels, 1, true), &shifted);
    };
    // The start competes when it lies in the rectangle's columns and its
    // polygon on the right raster.
    if (start.x >= nLeft && start.x <= nRight) {
        const double cc = scoreAt(start.x, start.y, true);
        if (!std::isnan(cc)) {
            best = cc;
            pos = start;
        }
    }
    const int rect[4] = {nLeft, nTop, nRight, nBottom};
    std::vector<double> map;
    const bool bTrace = qv::TraceEnabled();
    // Without the trace the whole rectangle is scored at once. With the trace on, or when the map
    // fails, positions are scored one by one so that the dump position is reached.
    if (!bTrace && RegionScoreMap(left, pRegion, rect, &map) == 1) {
        std::size_t i = 0;
        for (std::int64_t y = nTop; y <= nBottom; ++y)
            for (std::int64_t x = nLeft; x <= nRight; ++x, ++i) {
                // The start was scored above and is not counted twice.
                if (double(x) == start.x && double(y) == start.y)
                    continue;
                // A strictly greater score wins, so on ties the first position in row order stays.
                if (map[i] > best) {
                    best = map[i];
                    pos = CPoint2D(double(x), double(y));
                }
            }
    } else if (nLeft <= nRight && nTop <= nBottom) {
        for (std::int64_t y = nTop; y <= nBottom; ++y)
            for (std::int64_t x = nLeft; x <= nRight; ++x) {
                if (double(x) == start.x && double(y) == start.y)
                    continue;
                const bool bDump = bTrace && x == kDumpX && y == kDumpY;
                if (bDump && pRegion->OffsetTo(double(x) - left.x, double(y) - left.y, &shifted) == 1)
                    WriteScanPolygonText("RegionProfile_Right.txt", shifted);
                const double cc = scoreAt(double(x), double(y), bDump);
                if (cc > best) {
                    best = cc;
                    pos = CPoint2D(double(x), double(y));
                }
            }
    }
    *pRight = pos;
    return best;
}

int CStereoPair::RegionScoreMap(const CPoint2D& left, const ScanPolygon* pRegion, const int rect[4],
                                std::vector<double>* pOut)
{
    if (pRegion == nullptr || rect == nullptr || pOut == nullptr || !m_pLeftPhoto || !m_pRightPhoto)
        return -1;
    // The rectangle is inclusive: columns 250 to 350 give nx = 101.
    const std::int64_t nx = std::int64_t(rect[2]) - rect[0] + 1, ny = std::int64_t(rect[3]) - rect[1] + 1;
    // Maps of more than 2^28 positions are refused, and the caller falls back to scoring positions
    // one by one.
    if (nx < 1 || ny < 1 || nx * ny > kMaxMapPositions || pRegion->m_nLines < 1 || pRegion->m_nPixels < 1)
        return -1;
    try {
        // Positions left at NaN never beat a score in the caller's scan.
        pOut->assign(std::size_t(nx * ny), kNaN);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    const CErdasImage& limg = m_pLeftPhoto->m_image;
    const CErdasImage& rimg = m_pRightPhoto->m_image;
    // Rasters that are not bytes leave the map all NaN and still report 1.
    if (!IsBytes(limg) || !IsBytes(rimg))
        return 1;
    // When difference checking is on, its deviation limit is passed to the scorer for each
    // position.
    const double* pGate = m_bCheckDiffStdev ? &m_dMaxDiffStdev : nullptr;
    const CImageSize szR = rimg.GetSize();
    CRegionWindow win;
    // A left anchor that is not whole, or a polygon that is not whole-pixel runs, falls back to
    // the region correlation at each position.
    if (!IsWhole(left.x) || !IsWhole(left.y) || !win.Build(*pRegion, limg)) {
        // Not whole-pixel runs: each position by the region correlation.
        ScanPolygon shifted;
        shifted.CopyFrom(*pRegion);
        std::size_t i = 0;
        for (std::int64_t y = rect[1]; y <= rect[3]; ++y)
            for (std::int64_t x = rect[0]; x <= rect[2]; ++x, ++i) {
                const double dx = double(x) - left.x, dy = double(y) - left.y;
                if (!ShiftedInside(*pRegion, dx, dy, szR.cx, szR.cy) || pRegion->OffsetTo(dx, dy, &shifted) != 1)
                    continue;
                (*pOut)[i] = RegionCC(pRegion, !LeftWindowReady(pRegion->m_nPixels, 1, true), &shifted);
            }
        return 1;
    }
    // Shifts of the window's top-left corner that keep it on the raster.
    const std::int64_t lx = static_cast<std::int64_t>(left.x), ly = static_cast<std::int64_t>(left.y);
    // A position x is lx + dx; dx must keep window columns x0 + dx to x0 + dx + w - 1 on the
    // raster. With rect columns 250 to 350, lx 300, x0 120, w 60 and width 1000, dx runs from
    // max(-50, -120) = -50 to min(50, 820) = 50.
    const std::int64_t dx0 = std::max<std::int64_t>(rect[0] - lx, -std::int64_t(win.x0));
    const std::int64_t dx1 = std::min<std::int64_t>(rect[2] - lx, std::int64_t(szR.cx) - win.w - win.x0);
    const std::int64_t dy0 = std::max<std::int64_t>(rect[1] - ly, -std::int64_t(win.y0));
    const std::int64_t dy1 = std::min<std::int64_t>(rect[3] - ly, std::int64_t(szR.cy) - win.h - win.y0);
    // A rectangle entirely off the raster leaves the map at NaN.
    if (dx0 > dx1 || dy0 > dy1)
        return 1;
    // mx is the number of shifts scored per row of shifts.
    const int mx = static_cast<int>(dx1 - dx0 + 1);
    qv::CWindowScorer scorer;
    // The masked box is the left window, so its cross sums are exactly the region's cross sums.
    if (!scorer.SetLeft(win.px.data(), win.w, win.h))
        return -1;
    const qv::CByteRaster raster = RightRaster();
    // Prefix sums of the right rows under the shifted runs: columns from
    // cBase, one extra entry in front.
    const std::int64_t cBase = win.x0 + dx0;
    // All shifts together cover w + mx - 1 columns of each right row.
    const std::int64_t nc = std::int64_t(win.w) + mx - 1;   // columns cBase .. cBase + nc - 1
    std::vector<std::int64_t> sab, sb, sbb, pre, preSq;
    try {
        sab.resize(std::size_t(mx) * kMapBlockRows);
        sb.resize(std::size_t(mx));
        sbb.resize(std::size_t(mx));
        pre.resize(std::size_t(nc) + 1);
        preSq.resize(std::size_t(nc) + 1);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // Rows of shifts are scored in blocks of 32, so the cross-sum buffer holds 32 rows of mx
    // values.
    for (std::int64_t dyb = dy0; dyb <= dy1; dyb += kMapBlockRows) {
        const int nRows = static_cast<int>(std::min<std::int64_t>(kMapBlockRows, dy1 - dyb + 1));
        // The scorer fills the cross sums of the box with the right raster for the block's rows,
        // laid out row by row with mx values per row.
        scorer.CrossSumBlock(raster, win.x0 + dx0, mx, win.y0 + dyb, nRows, sab.data());
        for (int t = 0; t < nRows; ++t) {
            const std::int64_t dy = dyb + t;
            // The right sums start again at zero for each shift row.
            std::fill(sb.begin(), sb.end(), 0);
            std::fill(sbb.begin(), sbb.end(), 0);
            int prevRow = INT_MIN;
            for (const CRegionWindow::Run& run : win.runs) {
                // Runs of one region row arrive together, as Build pushes them span by span, so
                // each right row's prefix sums are built once.
                if (run.row != prevRow) {
                    // The prefix sums of the right row under this region row.
                    prevRow = run.row;
                    // The region row run.row shifted by dy is the right row read here.
                    const std::uint8_t* src = raster.p + (run.row + dy) * raster.nStride + cBase;
                    std::int64_t s = 0, ss = 0;
                    for (std::int64_t c = 0; c < nc; ++c) {
                        const std::int64_t v = src[c];
                        s += v;
                        ss += v * v;
                        pre[std::size_t(c + 1)] = s;
                        preSq[std::size_t(c + 1)] = ss;
                    }
                }
                // Run columns c0 .. c1 - 1 at shift dx0 + k start at
                // prefix index c0 + dx0 + k - cBase = c0 - x0 + k.
                const std::size_t a = std::size_t(run.c0 - win.x0), b = std::size_t(run.c1 - win.x0);
                for (int k = 0; k < mx; ++k) {
                    // The prefix sums of a run at shift k are pre[b + k] - pre[a + k]. A run from
                    // x0 + 2 to x0 + 5 gives a = 2 and b = 5, so shift 0 sums columns cBase + 2 to
                    // cBase + 4.
                    sb[std::size_t(k)] += pre[b + std::size_t(k)] - pre[a + std::size_t(k)];
                    sbb[std::size_t(k)] += preSq[b + std::size_t(k)] - preSq[a + std::size_t(k)];
                }
            }
            // Map index of the first shift in this row: row ly + dy - rect top, column lx + dx0 -
            // rect left.
            const std::size_t row = std::size_t(ly + dy - rect[1]) * std::size_t(nx) + std::size_t(lx + dx0 - rect[0]);
            // Each score comes from exact integer sums, matching what the region correlation gives
            // at that position.
            for (int k = 0; k < mx; ++k)
                (*pOut)[row + std::size_t(k)] =
                    qv::CWindowScorer::ScoreFromSums(win.sa, win.saa, sb[std::size_t(k)], sbb[std::size_t(k)],
                                                     sab[std::size_t(t) * std::size_t(mx) + std::size_t(k)], win.n,
                                                     pGate);
        }
    }
    return 1;
}

// ---- predictions, margins and outlines -------------------------------------------------------------

int CStereoPair::PredictRegionDisparity(const RegionPolygon* pRegion, double* pDisparity, bool* pFound)
{
    // *pFound is cleared first, so every early return reports no prediction.
    if (pFound)
        *pFound = false;
    if (pRegion == nullptr || pDisparity == nullptr || !m_pLeftRegions)
        return 0;
    const CGeomPolygon& set = *m_pLeftRegions;
    return InverseDistanceDisparity(
        set, *pRegion,
        [&set](const TopoArc& arc, int a, CPoint2D* pAt, double* pD) {
            // The neighbour across the arc, once it has a match of its own.
            const int nb = a > 0 ? arc.m_nLeft : arc.m_nRight;
            if (nb < 0 || nb >= set.m_nPolygons)
                return false;
            const RegionPolygon& N = set.m_pPolygons[std::size_t(nb)];
            // Only matched neighbours that are not of a regular shape class count.
            if (N.m_nMatchState == 0 || IsRegularShapeClass(N.m_nClass))
                return false;
            *pAt = N.m_ptCentroid;
            *pD = N.m_ptCentroid.x - N.m_ptMatched.x;
            return true;
        },
        pDisparity, pFound);
}

bool CStereoPair::RegionInMargin(const RegionPolygon* pRegion, const CAerialPhoto* pPhoto) const
{
    if (pRegion == nullptr || pPhoto == nullptr)
        return false;
    // True when the extent reaches into either column margin of the photo.
    return pRegion->m_rcExtent.m_dX0 < pPhoto->m_nEdgeMarginLow
           || pRegion->m_rcExtent.m_dX1 > double(pPhoto->m_image.GetSize().cx) - pPhoto->m_nEdgeMarginHigh;
}

// Saves the extent as left, top, right and bottom, then narrows only its columns; the rows stay.
int CStereoPair::ClipRegionExtent(RegionPolygon* pRegion, int x0, int x1, double* pSaved)
{
    if (pRegion == nullptr)
        return -1;
    DRect& e = pRegion->m_rcExtent;
    if (pSaved) {
        pSaved[0] = e.m_dX0;
        pSaved[1] = e.m_dY0;
        pSaved[2] = e.m_dX1;
        pSaved[3] = e.m_dY1;
    }
    e.m_dX0 = std::max(e.m_dX0, double(x0));
    e.m_dX1 = std::min(e.m_dX1, double(x1));
    return 1;
}

int CStereoPair::RegionOutlineToMatchPairs(const RegionPolygon* pRegion, const CPoint2D& rightCentre,
                                           const double* pParams, int nMode)
{
    // Mode 1 shifts the columns by the affine and the rows by the centre, mode 2 is the affine
    // about the right centre, and 21 and 22 are quadratic.
    if (nMode != 1 && nMode != 2 && nMode != 21 && nMode != 22)
        return -1;
    if (pRegion == nullptr || pParams == nullptr || !m_pLeftRegions || !m_pLeftPhoto || !m_pRightPhoto)
        return -1;
    // Vertices are taken relative to the truncated left centroid.
    const double cx = std::trunc(pRegion->m_ptCentroid.x), cy = std::trunc(pRegion->m_ptCentroid.y);
    int nTotal = 0;
    CPoint2D* pVertices = nullptr;
    // The returned count bounds the loop; the array is owned by the unique_ptr.
    const int nRing = m_pLeftRegions->GetPolygonVertices(pRegion->m_nId, &nTotal, &pVertices);
    std::unique_ptr<CPoint2D[]> vertices(pVertices);
    if (!m_pGroundPts)
        m_pGroundPts = std::make_unique<CTinPoints>();
    const LanHeader* hl = m_pLeftPhoto->m_image.GetHeader();
    const LanHeader* hr = m_pRightPhoto->m_image.GetHeader();
    const double* p = pParams;
    const double rx0 = rightCentre.x, ry0 = rightCentre.y;
    std::int32_t id = m_pGroundPts->GetCount();
    for (int i = 0; i < nRing && pVertices != nullptr; ++i) {
        const CPoint2D v = pVertices[i];
        const double dx = std::trunc(v.x) - cx, dy = std::trunc(v.y) - cy;
        CPoint2D r;
        switch (nMode) {
        // Mode 1 takes the affine shift away from the vertex's column and moves the row by ry0 -
        // cy.
        case 1:
            r = CPoint2D(std::trunc(v.x) - (p[2] + p[3] * dx + p[4] * dy), std::trunc(v.y) + ry0 - cy);
            break;
        // With the identity, a vertex 5 columns right of the centroid maps to rightCentre.x + 5.
        case 2:
            r = CPoint2D(p[2] + p[3] * dx + p[4] * dy + rx0, p[5] + p[6] * dx + p[7] * dy + ry0);
            break;
        // The quadratic modes read up to p[13], so they need 14 parameters; mode 21 keeps the row
        // offset as it is.
        default: {
            const double x = p[2] + p[3] * dx + p[4] * dy + p[5] * dx * dx + p[6] * dx * dy + p[7] * dy * dy + rx0;
            const double y = nMode == 21 ? dy + ry0
                                         : p[8] + p[9] * dx + p[10] * dy + p[11] * dx * dx + p[12] * dx * dy
                                               + p[13] * dy * dy + ry0;
            r = CPoint2D(x, y);
            break;
        }
        }
        CPoint3D P;
        if (IntersectImagePoints(v, r, hl, hr, &P) == INTERSECT_OK) {
            const TinPoint rec{id, P.x, P.y, P.z, 0.0};
            AppendPointOrThrow(m_pGroundPts.get(), rec);
        }
        // The pair is added even when the rays do not meet. The id advances for every vertex, so
        // ground ids may skip.
        m_vecPairs.push_back(CMatchPair(id, v, r, 0.0));
        ++id;
    }
    return 1;
}

// ---- the disparity raster ---------------------------------------------------------------------

int CStereoPair::BuildRegionDisparityImage(CGeomPolygon* pRegions, std::unique_ptr<CErdasImage>* ppRaster)
{
    if (pRegions == nullptr || ppRaster == nullptr)
        return -1;
    // Scan lists are built first, because the fill reads them per region.
    pRegions->BuildScanIndex(true);
    // An existing raster is reused; otherwise a one-band 16-bit raster is made to fit the left
    // photo.
    if (!*ppRaster) {
        if (!m_pLeftPhoto || m_pLeftPhoto->m_image.GetHeader() == nullptr)
            return -1;
        auto raster = std::make_unique<CErdasImage>();
        if (raster->CreateFromImage(m_pLeftPhoto->m_image, LAN_I16, 1, true) != 1)
            return -1;
        *ppRaster = std::move(raster);
    }
    if (!pRegions->m_pPolyScan)
        return 1;
    ScanPolygon poly;
    for (int i = 0; i < pRegions->m_nPolygons; ++i) {
        const RegionPolygon& region = pRegions->m_pPolygons[std::size_t(i)];
        // Unmatched regions and regions of zero area leave their pixels as they are.
        if (region.m_nMatchState == 0 || region.m_dArea == 0.0)
            continue;
        if (CErdasImage::BuildScanPolygon(pRegions->m_pPolyScan[std::size_t(i)], &poly) == 1)
            FillRegionDisparity(&poly, &region, ppRaster->get());
    }
    return 1;
}

int CStereoPair::FillRegionDisparity(const ScanPolygon* pPolygon, const RegionPolygon* pRegion,
                                     CErdasImage* pRaster) const
{
    if (pPolygon == nullptr || pRegion == nullptr || pRaster == nullptr)
        return -1;
    const CImageSize sz = pRaster->GetSize();
    // Pixel offsets are taken from the truncated centroid, as the outline pairs take them.
    const double cx = std::trunc(pRegion->m_ptCentroid.x), cy = std::trunc(pRegion->m_ptCentroid.y);
    const double* p = pRegion->m_dMatchParams;
    const double mx = pRegion->m_ptMatched.x;
    for (int i = 0; i < pPolygon->m_nLines && pPolygon->m_pSpans; ++i) {
        const ScanSpan& s = pPolygon->m_pSpans[std::size_t(i)];
        if (s.m_nCount < 2 || !s.m_pXs)
            continue;
        const double y = std::trunc(s.m_dY);
        if (!(y >= 0.0 && y < sz.cy))
            continue;
        for (int k = 0; k + 1 < s.m_nCount; k += 2) {
            // Columns from trunc(start) while below the end, inside the raster.
            const double x0 = std::max(std::trunc(s.m_pXs[std::size_t(k)]), 0.0);
            const double x1 = std::min(s.m_pXs[std::size_t(k + 1)], double(sz.cx));
            for (double x = x0; x < x1; x += 1.0) {
                // With p[2] 0, p[3] 1 and p[4] 0, x 120, cx 110 and mx 95 give rx = 105, and the
                // pixel holds 15 times the scale.
                const double rx = std::trunc(p[2] + p[3] * (x - cx) + p[4] * (y - cy) + mx);
                const double v = (x - rx) * m_nDispScale;
                // A value that is not finite is written as 0.
                pRaster->SetPixel(0, static_cast<int>(y), static_cast<int>(x), std::isfinite(v) ? v : 0.0);
            }
        }
    }
    return 1;
}

// ---- least-squares window search ----------------------------------------------------------

double CStereoPair::LSMAtPoint(double x, double y, CPoint2D* pRight, int w, int h, double params[8])
{
    if (pRight == nullptr || params == nullptr || !m_pLeftPhoto || !m_pRightPhoto || w < 1 || h < 1)
        return -1.0;
    int cx = 0, cy = 0;
    if (!qv::TruncToInt(x, &cx) || !qv::TruncToInt(y, &cy))
        return -1.0;
    // The window is centred on the truncated point: w = 5 at x 10.7 spans columns 8 to 12.
    const std::int64_t x0 = std::int64_t(cx) - w / 2, x1 = std::int64_t(cx) + w / 2;
    const std::int64_t y0 = std::int64_t(cy) - h / 2, y1 = std::int64_t(cy) + h / 2;
    // A window that starts left of or above the raster, or that ends beyond int, gives -1.
    if (x0 < 0 || y0 < 0 || x1 > INT_MAX || y1 > INT_MAX)
        return -1.0;
    return MatchLeftWindowLsm(static_cast<int>(x0), static_cast<int>(x1), static_cast<int>(y0), static_cast<int>(y1),
                              pRight, params, true);
}

double CStereoPair::SearchRectLSM(const CPoint2D& left, CPoint2D* pRight, int w, int h, int nLeft, int nTop,
                                  int nRight, int nBottom)
{
    if (pRight == nullptr)
        return 0.0;
    const CPoint2D start = *pRight;
    double best = 0.0;
    CPoint2D bestPos = start;
    // Each position starts afresh from the identity and from its own grid point.
    const auto scoreAt = [&](double x, double y, CPoint2D* pRefined) {
        double p[8];
        std::copy(kIdentity, kIdentity + 8, p);
        *pRefined = CPoint2D(x, y);
        return LSMAtPoint(left.x, left.y, pRefined, w, h, p);
    };
    // The start competes only when it lies inside the rectangle.
    if (start.x >= nLeft && start.x <= nRight && start.y >= nTop && start.y <= nBottom) {
        CPoint2D refined;
        best = scoreAt(start.x, start.y, &refined);
        bestPos = refined;
    }
    // Every second row and column, from one inside the rectangle.
    const std::int64_t x0 = nRight > nLeft ? std::int64_t(nLeft) + 1 : nLeft;
    const std::int64_t y0 = nBottom > nTop ? std::int64_t(nTop) + 1 : nTop;
    for (std::int64_t y = y0; y <= nBottom; y += 2)
        for (std::int64_t x = x0; x <= nRight; x += 2) {
            if (double(x) == start.x && double(y) == start.y)
                continue;
            CPoint2D refined;
            const double score = scoreAt(double(x), double(y), &refined);
            // The winner's refined position is kept, not its grid point.
            if (score > best) {
                best = score;
                bestPos = refined;
            }
        }
    *pRight = bestPos;
    return best;
}

// ---- variants of the family that no command runs ------------------------------------------------

double CStereoPair::WindowSADAlt(double lx, double ly, double rx, double ry, bool bExtractLeft)
{
    // Uses the pair's window size.
    return WindowSAD(lx, ly, rx, ry, bExtractLeft, m_nWinWidth, m_nWinHeight);
}

double CStereoPair::OutlineProfileCC(int n, const CPoint2D* pOutline, const CPoint2D& left, CPoint2D* pRight,
                                     const int rect[4])
{
    if (pRight == nullptr || pOutline == nullptr || rect == nullptr || n < 1 || !m_pLeftPhoto || !m_pRightPhoto)
        return 0.0;
    const CErdasImage& limg = m_pLeftPhoto->m_image;
    const CErdasImage& rimg = m_pRightPhoto->m_image;
    if (!IsBytes(limg) || !IsBytes(rimg))
        return 0.0;
    const CImageSize szL = limg.GetSize(), szR = rimg.GetSize();
    // Samples at unit steps along each segment, the last vertex too; those
    // on the left raster kept with their grey values.
    std::vector<CPoint2D> at;
    std::vector<std::uint8_t> lv;
    const auto sample = [&](double x, double y) {
        // Samples off the left raster are dropped, so the right samples pair with the left ones by
        // index.
        if (!(x >= 0.0 && y >= 0.0 && x < szL.cx && y < szL.cy))
            return;
        at.push_back(CPoint2D(x, y));
        lv.push_back(limg.GetBands()[0][std::size_t(y) * std::size_t(szL.cx) + std::size_t(x)]);
    };
    for (int i = 0; i + 1 < n; ++i) {
        const CPoint2D a = pOutline[i], b = pOutline[i + 1];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        if (!std::isfinite(len) || len > 1e7)
            return 0.0;
        // A segment of length 2.5 gives 3 samples, at t 0, 1/3 and 2/3; its end is sampled by the
        // next segment or as the last vertex.
        const int steps = static_cast<int>(std::ceil(len));
        for (int k = 0; k < steps; ++k) {
            const double t = double(k) / steps;
            sample(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y));
        }
    }
    sample(pOutline[n - 1].x, pOutline[n - 1].y);
    if (at.empty())
        return 0.0;
    std::vector<std::uint8_t> rv(at.size());
    const auto scoreAt = [&](double x, double y) {
        const double dx = x - left.x, dy = y - left.y;
        // A position scores only when every sample lands on the right raster.
        for (std::size_t k = 0; k < at.size(); ++k) {
            const double sx = at[k].x + dx, sy = at[k].y + dy;
            if (!(sx >= 0.0 && sy >= 0.0 && sx < szR.cx && sy < szR.cy))
                return kNaN;
            rv[k] = rimg.GetBands()[0][std::size_t(sy) * std::size_t(szR.cx) + std::size_t(sx)];
        }
        return CorrCoefBytes(lv.data(), rv.data(), static_cast<int>(at.size()));
    };
    const CPoint2D start = *pRight;
    double best = 0.0;
    CPoint2D pos = start;
    bool bScored = false;
    // When the start cannot be scored, the first position that can be scored wins whatever its
    // value.
    const double s0 = scoreAt(start.x, start.y);
    if (!std::isnan(s0)) {
        best = s0;
        bScored = true;
    }
    for (std::int64_t y = rect[1]; y <= rect[3]; ++y)
        for (std::int64_t x = rect[0]; x <= rect[2]; ++x) {
            if (double(x) == start.x && double(y) == start.y)
                continue;
            const double cc = scoreAt(double(x), double(y));
            if (std::isnan(cc))
                continue;
            if (!bScored || cc > best) {
                best = cc;
                pos = CPoint2D(double(x), double(y));
                bScored = true;
            }
        }
    *pRight = pos;
    return best;
}

double CStereoPair::RegionDifference(const ScanPolygon* pLeft, bool bExtractLeft, const ScanPolygon* pRight, int nMode)
{
    if ((nMode != 1 && nMode != 2) || !m_pLeftPhoto || !m_pRightPhoto || pLeft == nullptr || pRight == nullptr)
        return -1.0;
    // The right list must hold at least as many pixels as the left one.
    if (!IsBytes(m_pLeftPhoto->m_image) || !IsBytes(m_pRightPhoto->m_image) || pRight->m_nPixels < pLeft->m_nPixels)
        return -1.0;
    // The lists as the region correlation takes them.
    std::vector<unsigned char> leftCopy;
    const unsigned char* pL = nullptr;
    const unsigned char* pR = nullptr;
    int n = 0;
    if (!RegionPixelLists(pLeft, bExtractLeft, pRight, leftCopy, &pL, &pR, &n))
        return -1.0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = double(pL[i]) - double(pR[i]);
        // Mode 1 sums absolute differences and mode 2 squared differences; both are 0 for equal
        // lists.
        sum += nMode == 1 ? std::fabs(d) : d * d;
    }
    if (bExtractLeft)
        DumpRegionPixelLists(pL, n, pR, pRight->m_nPixels);
    return sum;
}

// Smaller is better here; DBL_MAX with (-1, -1) means no position could be scored.
double CStereoPair::SearchRegionDifference(const CPoint2D& left, CPoint2D* pRight, const ScanPolygon* pRegion,
                                           int nLeft, int nTop, int nRight, int nBottom, int nMode)
{
    if (pRight == nullptr || pRegion == nullptr || !m_pRightPhoto)
        return DBL_MAX;
    const CPoint2D start = *pRight;
    double best = DBL_MAX;
    CPoint2D pos(-1.0, -1.0);
    const CImageSize szR = m_pRightPhoto->m_image.GetSize();
    ScanPolygon shifted;
    shifted.CopyFrom(*pRegion);
    bool bExtract = true;
    const auto scoreAt = [&](double x, double y) {
        const double dx = x - left.x, dy = y - left.y;
        if (!ShiftedInside(*pRegion, dx, dy, szR.cx, szR.cy) || pRegion->OffsetTo(dx, dy, &shifted) != 1)
            return -1.0;
        const double v = RegionDifference(pRegion, bExtract || !LeftWindowReady(pRegion->m_nPixels, 1, true),
                                          &shifted, nMode);
        // After the first call the left pixels are extracted again only when LeftWindowReady
        // reports false.
        bExtract = false;
        return v;
    };
    if (start.x >= nLeft && start.x <= nRight) {
        const double v = scoreAt(start.x, start.y);
        if (v >= 0.0) {
            best = v;
            pos = start;
        }
    }
    for (std::int64_t y = nTop; y <= nBottom; ++y)
        for (std::int64_t x = nLeft; x <= nRight; ++x) {
            if (double(x) == start.x && double(y) == start.y)
                continue;
            const double v = scoreAt(double(x), double(y));
            if (v >= 0.0 && v < best) {
                best = v;
                pos = CPoint2D(double(x), double(y));
            }
        }
    *pRight = pos;
    return best;
}

// Uses the same inverse-distance mean, read off the marked arcs.
int CStereoPair::OutlineArcStats(const RegionPolygon* pRegion, double* pDisparity, bool* pFound)
{
    if (pFound)
        *pFound = false;
    if (pRegion == nullptr || pDisparity == nullptr || !m_pLeftRegions)
        return 0;
    return InverseDistanceDisparity(
        *m_pLeftRegions, *pRegion,
        [](const TopoArc& arc, int, CPoint2D* pAt, double* pD) {
            // A marked arc's corners: its left point and its right match.
            if (arc.m_bFlag == 0)
                return false;
            *pAt = arc.m_ptCorner1;
            *pD = arc.m_ptCorner1.x - arc.m_ptCorner2.x;
            return true;
        },
        pDisparity, pFound);
}

// Every crossing of every span becomes a ground point at one fixed disparity; interior pixels are
// not used.
int CStereoPair::RegionSpansToGroundPoints(const RegionPolygon* pRegion, double dDisparity)
{
    if (pRegion == nullptr || !m_pLeftRegions || !m_pLeftPhoto || !m_pRightPhoto)
        return -1;
    m_pLeftRegions->BuildScanIndex(true);
    ScanPolygon poly;
    if (!LeftRegionPolygon(pRegion, &poly))
        return -1;
    if (!m_pGroundPts)
        m_pGroundPts = std::make_unique<CTinPoints>();
    const LanHeader* hl = m_pLeftPhoto->m_image.GetHeader();
    const LanHeader* hr = m_pRightPhoto->m_image.GetHeader();
    int nAdded = 0;
    for (int i = 0; i < poly.m_nLines && poly.m_pSpans; ++i) {
        const ScanSpan& s = poly.m_pSpans[std::size_t(i)];
        for (int k = 0; k < s.m_nCount && s.m_pXs; ++k) {
            const CPoint2D l(s.m_pXs[std::size_t(k)], s.m_dY);
            CPoint3D P;
            if (IntersectImagePoints(l, CPoint2D(l.x - dDisparity, l.y), hl, hr, &P) != INTERSECT_OK)
                continue;
            // The id is the ground count before the append, so ids follow the list's positions.
            const TinPoint rec{m_pGroundPts->GetCount(), P.x, P.y, P.z, 0.0};
            AppendPointOrThrow(m_pGroundPts.get(), rec);
            ++nAdded;
        }
    }
    return nAdded;
}

int CStereoPair::MatchRegionCentres(int nOffset)
{
    if (!m_pLeftRegions || !m_pLeftPhoto || !m_pRightPhoto)
        return -1;
    if (!m_pGroundPts)
        m_pGroundPts = std::make_unique<CTinPoints>();
    const LanHeader* hl = m_pLeftPhoto->m_image.GetHeader();
    const LanHeader* hr = m_pRightPhoto->m_image.GetHeader();
    const CImageSize szL = m_pLeftPhoto->m_image.GetSize(), szR = m_pRightPhoto->m_image.GetSize();
    const int rightBounds[4] = {0, 0, szR.cx - 1, szR.cy - 1};
    const double D = m_pRightPhoto->m_nSearchHalfHeight;
    int nMatched = 0;
    for (int i = 0; i < m_pLeftRegions->m_nPolygons; ++i) {
        const RegionPolygon& r = m_pLeftRegions->m_pPolygons[std::size_t(i)];
        const DRect& e = r.m_rcExtent;
        // Regions that touch the left edge or the last column are passed by.
        if (e.m_dX0 == 0.0 || e.m_dX1 >= szL.cx - 1)
            continue;
        const double cx = std::trunc(r.m_ptCentroid.x), cy = std::trunc(r.m_ptCentroid.y);
        // The window reaches the nearer extent edge. A centroid at 150 with an extent from 120 to
        // 200 gives hw 30 and w 61.
        const double hw = std::trunc(std::min(cx - e.m_dX0, e.m_dX1 - cx));
        const double hh = std::trunc(std::min(cy - e.m_dY0, e.m_dY1 - cy));
        if (!(hw >= 0.0 && hh >= 0.0 && hw < 1e6 && hh < 1e6))
            continue;
        const int w = 2 * int(hw) + 1, h = 2 * int(hh) + 1;
        // The search is centred on the centroid moved by the offset.
        int rect[4] = {TruncSat(cx + nOffset - m_nSearchRange), TruncSat(cy - D),
                       TruncSat(cx + nOffset + m_nSearchRange), TruncSat(cy + D)};
        // The rectangle is shrunk so that windows of this size stay inside the right raster.
        ShrinkRectByWindow(w, h, rect, rightBounds);
        CPoint2D right(cx + nOffset, cy);
        const double score = SearchRectCC(cx, cy, &right, w, h, rect, false);
        if (!(score > m_dMatchThresh))
            continue;
        const CPoint2D left(cx, cy);
        m_vecPairs.push_back(CMatchPair(r.m_nId, left, right, score));
        CPoint3D P;
        if (IntersectImagePoints(left, right, hl, hr, &P) == INTERSECT_OK) {
            // The id counts accepted regions, including those whose rays did not meet, so ids may
            // skip.
            const TinPoint rec{nMatched, P.x, P.y, P.z, score};
            AppendPointOrThrow(m_pGroundPts.get(), rec);
        }
        ++nMatched;
    }
    return nMatched;
}

int CStereoPair::MatchRegionAreaByCentroid()
{
    return RunMatchCommand(CMatchRunEntry(0.5, 55).OwnPhotos().KeepLoaded().WaitAfterOwnPrompts(), [&]() {
        if (ReadRegionFiles(".vec") < 0) {
            qv::AfxMessageBox("Read Regions Error!", qv::MB_ICONEXCLAMATION);
            return -5;
        }
        const std::optional<int> offset = AskColumnOffsetOrPreset("Please input a value.", -10.0);
        if (!offset)
            return 0;
        const int nOffset = *offset;
        if (!m_pGroundPts)
            m_pGroundPts = std::make_unique<CTinPoints>();
        qv::CWaitCursor wait;
        MatchRegionCentres(nOffset);
        // Points are saved only when a name is already set; this command sets no default name.
        if (!m_strMatchedPoints.empty() && m_pGroundPts->GetCount() > 0)
            SavePointsAt(m_pGroundPts.get(), m_strMatchedPoints);
        WritePairsBeside(m_vecPairs, "_MatchPair.txt");
        UnloadPair();
        return 1;
    });
}
