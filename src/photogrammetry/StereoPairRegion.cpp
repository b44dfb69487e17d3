// Region files of the stereo pair and the object and region matchers: left
// regions matched to right regions by their shape measures, ground points
// from the rows where the two outlines run parallel, a plane through them
// and the left outline cut with that plane.

#include "photogrammetry/StereoPair.h"

#include "geometry/GeomPolygon.h"
#include "numerics/Geometry.h"
#include "numerics/NumericCast.h"
#include "photogrammetry/StereoPairDumps.h"
#include "platform/Interaction.h"
#include "platform/PathName.h"
#include "platform/TextScan.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Candidate test bounds.
constexpr double kMinOverlapRatio = 0.7;
// A candidate's extent height and width may differ from the left region's by at most this share of
// the left value. With a left height of 40, right heights from 28 to 52 pass.
constexpr double kMaxExtentDiff = 1.0 - 0.7;
// Area and perimeter may differ by at most this share of the left value. A left area of 500 admits
// right areas from 350 to 650.
constexpr double kMaxMeasureDiff = 0.3;
// The row-end refinement: window and column half range.
constexpr int kRefineWindow = 5;
// Only the column half range is fixed here; the row half range of the refinement comes from the
// right photo's search half height in RasterRowsToGroundPoints.
constexpr int kRefineColumns = 2;
// Row points a region pair needs for its plane.
constexpr int kMinRowPoints = 3;

// The row table's list of the image row trunc(y); null outside the table.
const std::vector<ScanLine>* RowTableAt(const CGeomPolygon& set, double y)
{
    // A set without a row table, or with an empty one, has no row to give.
    if (!set.m_pRowScan || set.m_nRowScanCount < 1)
        return nullptr;
    // Rows count from the set's extent top. With a top of 100.5 and y 130.9, trunc gives 130 and
    // the index is floor(29.5) = 29.
    const double row = std::floor(std::trunc(y) - set.m_rcExtent.m_dY0);
    if (!(row >= 0.0 && row < static_cast<double>(set.m_nRowScanCount)))
        return nullptr;
    // The pointer refers into the set's own table, so it stays usable only while that table is not
    // rebuilt.
    return &set.m_pRowScan[static_cast<std::size_t>(row)];
}

// The region's scan line of image row y (its list starts at its extent's
// top); null when it has none there or the line holds no crossing.
const ScanLine* RegionRowAt(const std::vector<ScanLine>& rows, const RegionPolygon& r, double y)
{
    // With an extent top of 20 and y 25.7 the index is trunc(5.7) = 5. A y above the top gives a
    // negative index and so null.
    const double idx = std::trunc(y - r.m_rcExtent.m_dY0);
    if (!(idx >= 0.0 && idx < static_cast<double>(rows.size())))
        return nullptr;
    const ScanLine& line = rows[static_cast<std::size_t>(idx)];
    // A line without crossings counts as no row, so callers may read front() and back() of m_xs
    // without checking.
    return line.m_xs.empty() ? nullptr : &line;
}

// Calls f(left line, right line) for every row both regions hold, from the
// top of their common rows to its bottom.
template <class F> void ForCommonRows(const RegionPolygon& L, const std::vector<ScanLine>& lr, const RegionPolygon& R,
                                      const std::vector<ScanLine>& rr, F f)
{
    // VerticalOverlap fills the common vertical range of the two extents.
    double top = 0.0, bottom = 0.0;
    VerticalOverlap(&L.m_rcExtent, &R.m_rcExtent, &top, &bottom);
    // When there is no common range, or a bound is NaN, no row is visited.
    if (!(top <= bottom))
        return;
    // Rows beyond either list hold nothing: the loop stays within them.
    const double first = std::max({std::trunc(top), std::floor(L.m_rcExtent.m_dY0) - 1.0,
                                   std::floor(R.m_rcExtent.m_dY0) - 1.0});
    // The last row is the lower of the overlap's bottom and each list's end row counted from its
    // extent top, so the loop does not step far past either list.
    const double last = std::min({std::trunc(bottom), std::ceil(L.m_rcExtent.m_dY0) + double(lr.size()),
                                  std::ceil(R.m_rcExtent.m_dY0) + double(rr.size())});
    // Infinite or NaN bounds stop the walk before they are turned into whole rows.
    if (!std::isfinite(first) || !std::isfinite(last))
        return;
    // Both ends are inclusive. RegionRowAt decides for each row whether a list holds it, so rows
    // that lie outside a list only yield null.
    for (std::int64_t y = qv::Int64FromDouble(first), y1 = qv::Int64FromDouble(last); y <= y1; ++y) {
        const ScanLine* a = RegionRowAt(lr, L, static_cast<double>(y));
        const ScanLine* b = RegionRowAt(rr, R, static_cast<double>(y));
        // Only rows that both regions cross reach the callback, which receives them in top-down
        // order.
        if (a != nullptr && b != nullptr)
            f(*a, *b);
    }
}

// Gives the sample standard deviation from running sums, with divisor n - 1. Sums 10 and 34 over n
// = 3 give mean 3.33, variance (34 - 33.33) / 2 = 0.33 and deviation 0.58. A variance that is not
// positive gives 0. The callers in this file pass n of 2 or more.
double SampleDeviation(double sum, double sumSq, double n)
{
    const double mean = sum / n;
    const double var = (sumSq - n * mean * mean) / (n - 1.0);
    return var > 0.0 ? std::sqrt(var) : 0.0;
}

// A region set's scan index, with its row table dumped under the trace.
void BuildIndexDumped(CGeomPolygon& set, const char* pszDump)
{
    // The dump reads the row table that this build leaves in the set, so the build must come
    // first.
    set.BuildScanIndex(true);
    if (qv::TraceEnabled())
        WriteRowScanTable(pszDump, set.m_pRowScan.get(), set.m_nRowScanCount);
}

} // namespace

// ---- region files --------------------------------------------------------------------------

int CStereoPair::ReadRegionFiles(const std::string& strExt)
{
    // Both image names are needed, because the region files and the match file are named from
    // them.
    if (m_strLeftImage.empty() || m_strRightImage.empty())
        return -1;
    // The left stem names both the left region file and the region match file.
    const std::string strLeftStem = qv::CutAtLastDotInName(m_strLeftImage);
    // Each read starts from an empty set, so arcs and scan tables always
    // belong to the polygons just read.
    auto read = [](const std::string& strPath, CRegionSetPtr* pSet) {
        // Each read fills a new set. The member changes only after ReadVec succeeds, so a failed
        // read leaves the earlier set in place.
        CRegionSetPtr set(new CGeomPolygon());
        if (set->ReadVec(strPath) < 0)
            return false;
        *pSet = std::move(set);
        return true;
    };
    // A failed read of either side gives -2. When only the right read fails, the left set has
    // already been replaced.
    if (!read(strLeftStem + strExt, &m_pLeftRegions))
        return -2;
    if (!read(qv::CutAtLastDotInName(m_strRightImage) + strExt, &m_pRightRegions))
        return -2;
    // Region matches found before; a missing file gives none.
    CGeomPolygon& left = *m_pLeftRegions;
    // The match file sits beside the left image, under the left stem followed by a fixed suffix.
    const std::string strMatches = strLeftStem + "_MatchRegion.txt";
    qv::CListStop stop;
    // The message appears only when the reader reports a positive stop line. A negative result
    // with no line gives no message, and the function still returns 1.
    if (ReadRegionMatches(strMatches, left.m_nPolygons, left.m_pPolygons.get(), &stop) < 0 && stop.nLine > 0)
        qv::AfxMessageBox(qv::ReadingStoppedText(strMatches, stop, "a region match of the left regions") +
                              ". The region matches before it were read; the rest of the file was not.",
                          qv::MB_ICONEXCLAMATION);
    // Reaching here means both region sets were read, whatever happened to the match file.
    return 1;
}

// ---- the commands --------------------------------------------------------------------------

int CStereoPair::MatchObjects() { return RunRegionPropertyCommand(true); }

// Regions and objects share one command body; the flag picks the file extension, the cell size,
// the matcher and the outputs.
int CStereoPair::MatchRegions() { return RunRegionPropertyCommand(false); }

// The lambda's result becomes the command's result; -5 stands for an input that failed and -6 for
// a matcher that failed.
int CStereoPair::RunRegionPropertyCommand(bool bObjects)
{
    // The command body runs inside RunMatchCommand, configured with the entry flags OwnPhotos and
    // KeepLoaded.
    return RunMatchCommand(CMatchRunEntry().OwnPhotos().KeepLoaded(), [&]() {
        // The objects' classes take the DEM's heights under their outlines.
        if (bObjects && m_pDEM && !m_pDEM->CheckMapGeometry(m_strDem))
            return -5;
        // Objects are read from the "_obj.vec" files and regions from the ".vec" files.
        if (ReadRegionFiles(bObjects ? "_obj.vec" : ".vec") < 0) {
            qv::AfxMessageBox("Read Regions Error!", qv::MB_ICONEXCLAMATION);
            return -5;
        }
        if (bObjects) {
            // Both sets take the pair's region cell size. The left one later scales the oriented
            // length when objects are classed.
            m_pRightRegions->m_dCellSize = m_dRegionCellSize;
            m_pLeftRegions->m_dCellSize = m_pRightRegions->m_dCellSize;
        }
        // The ground list is created on first use. Points from earlier runs stay in it, which is
        // why the count is taken before matching.
        if (!m_pGroundPts)
            m_pGroundPts = std::make_unique<CTinPoints>();
        // A run counts as finding nothing when it adds no ground point, whatever the matcher
        // returned.
        const int nBefore = m_pGroundPts->GetCount();
        if ((bObjects ? MatchObjectProperties() : MatchRegionProperties()) < 0)
            return -6;
        // NoMatchFound supplies the result for a run that added no ground point.
        if (m_pGroundPts->GetCount() == nBefore)
            return NoMatchFound();
        const bool bPoints = m_pGroundPts->GetCount() > 0;
        if (bObjects) {
            if (bPoints)
                SavePointsAt(m_pGroundPts.get(), OutputName("_Obj_Match.pts"));
            // Only the object command writes the pairs and the left outline file. The region
            // command writes only its points, under a fixed name.
            WritePairsBeside(m_vecPairs, "_MatchPair.txt");
            const std::string strVec = OutputName("_Obj_Match.vec");
            if (CheckOutputName(strVec))
                m_pLeftRegions->WriteVec(strVec);
        } else if (bPoints) {
            SavePointsAt(m_pGroundPts.get(), "RegionMatch_Pt.pts");
        }
        // The photos are unloaded only after every output is written.
        UnloadPair();
        return 1;
    });
}

// ---- the candidate loop ----------------------------------------------------------------------

int CStereoPair::MatchRegionProperties() { return MatchPropertiesLoop(false); }

int CStereoPair::MatchObjectProperties() { return MatchPropertiesLoop(true); }

// The loop serves both commands. The row table selects candidates, the first candidate is matched
// as a pair, and objects are then classed.
int CStereoPair::MatchPropertiesLoop(bool bObjects)
{
    if (!m_pLeftRegions || !m_pRightRegions)
        return -1;
    CGeomPolygon& left = *m_pLeftRegions;
    CGeomPolygon& right = *m_pRightRegions;
    // Both sets need their scan index: the right set's row table supplies candidates, and the scan
    // lists of both sets feed the pair match.
    BuildIndexDumped(left, "Left_Raster.txt");
    BuildIndexDumped(right, "Right_Raster.txt");
    // A vector file holds no principal axes: the classes need them.
    if (bObjects)
        left.ComputePrincipalAxes();
    if (!m_pGroundPts)
        m_pGroundPts = std::make_unique<CTinPoints>();
    // "Match_Region.txt": one line per left region with candidates.
    std::string strLog;
    const bool bTrace = qv::TraceEnabled();
    std::vector<int> candidates;
    // Each left region is handled once, in index order.
    for (int i = 0; i < left.m_nPolygons; ++i) {
        RegionPolygon& region = left.m_pPolygons[std::size_t(i)];
        candidates.clear();
        // Candidates arrive in the order of the right set's row table at the left centroid's row.
        FindRegionCandidates(&region, &right, &candidates);
        if (candidates.empty())
            continue;
        int nVertices = 0, nFirst = 0;
        // Only the first candidate is matched as a pair; the other candidates show up only in the
        // trace log.
        const int nMatched =
            MatchRegionPairImpl(&left, i, &right, candidates.front(), &nVertices, &nFirst, bObjects);
        if (bTrace) {
            // Each log line holds the left region's id and a colon, then each candidate: the right
            // region's id for objects and its index for regions.
            strLog += std::to_string(region.m_nId);
            strLog += ": ";
            for (const int c : candidates) {
                strLog += ' ';
                strLog += std::to_string(bObjects ? right.m_pPolygons[std::size_t(c)].m_nId : c);
            }
            strLog += '\n';
        }
        // For regions the pair match is the whole work; only objects go on to be classed.
        if (!bObjects)
            continue;
        // The object's class: a positive length along its axis makes it a
        // regular object; otherwise its outline's height above the DEM.
        double across = 0.0, along = 0.0;
        RectSide sides[4];
        // GetOrientedRect gives the lengths across and along the object's axis, together with its
        // four sides.
        left.GetOrientedRect(i, &across, &along, sides);
        // A positive length along the axis, in map units, makes the object class 1 without any use
        // of the DEM.
        if (along * left.m_dCellSize > 0.0) {
            region.m_nClass = 1;
            continue;
        }
        // The DEM check comes only for objects that reach this point, so a run may class some
        // objects before it stops. The log gathered so far is still written.
        if (!m_pDEM) {
            qv::AfxMessageBox("Please load the DEM file first!", qv::MB_ICONEXCLAMATION);
            DumpText("Match_Region.txt", strLog);
            return -1;
        }
        // Class 2 needs a pair match that added outline points whose mean height above the DEM is
        // not negative. The outline points start at nFirst, because the pair's row points were
        // removed again. Other objects keep their class.
        if (nMatched == 1 && nVertices > 0
            && MeanHeightAboveDEM(nVertices, m_pGroundPts->GetPoints() + nFirst) >= 0.0)
            region.m_nClass = 2;
    }
    // The log is written even when it is empty, that is, when the trace is off.
    DumpText("Match_Region.txt", strLog);
    return 1;
}

// Collects the indices of the right regions that may match one left region, by shape measures
// alone.
int CStereoPair::FindRegionCandidates(const RegionPolygon* pLeft, const CGeomPolygon* pRight,
                                      std::vector<int>* pOut) const
{
    if (pLeft == nullptr || pRight == nullptr || pOut == nullptr)
        return -1;
    // Candidates come only from right regions that cross the image row of the left centroid.
    const std::vector<ScanLine>* pRow = RowTableAt(*pRight, pLeft->m_ptCentroid.y);
    if (pRow == nullptr || pRow->empty())
        return -1;
    const DRect& L = pLeft->m_rcExtent;
    const double lh = L.m_dY1 - L.m_dY0, lw = L.m_dX1 - L.m_dX0;
    for (const ScanLine& line : *pRow) {
        // m_nIndex is the right region's index in its set; values outside the set are passed by.
        const int c = line.m_nIndex;
        if (c < 0 || c >= pRight->m_nPolygons)
            continue;
        const RegionPolygon& C = pRight->m_pPolygons[std::size_t(c)];
        const DRect& E = C.m_rcExtent;
        // Every test fails on a value that is not a number (a left region
        // of zero height, width, area or perimeter).
        const bool bPass = VerticalOverlapRatio(&L, &E) >= kMinOverlapRatio
                           && std::fabs(((E.m_dY1 - E.m_dY0) - lh) / lh) <= kMaxExtentDiff
                           && std::fabs(((E.m_dX1 - E.m_dX0) - lw) / lw) <= kMaxExtentDiff
                           && std::fabs((pLeft->m_dArea - C.m_dArea) / pLeft->m_dArea) <= kMaxMeasureDiff
                           && std::fabs((pLeft->m_dPerimeter - C.m_dPerimeter) / pLeft->m_dPerimeter) <= kMaxMeasureDiff;
        if (bPass)
            pOut->push_back(c);
    }
    // Returns 1 even when no candidate passed; the caller looks at the list.
    return 1;
}

// ---- one region pair -------------------------------------------------------------------------

int CStereoPair::MatchObjectPair(CGeomPolygon* pLeft, int nLeft, CGeomPolygon* pRight, int nRight, int* pVertexCount,
                                 int* pFirst)
{
    // The flag asks for one match pair per outline point.
    return MatchRegionPairImpl(pLeft, nLeft, pRight, nRight, pVertexCount, pFirst, true);
}

int CStereoPair::MatchRegionPair(CGeomPolygon* pLeft, int nLeft, CGeomPolygon* pRight, int nRight, int* pVertexCount,
                                 int* pFirst)
{
    // Same pair match as MatchObjectPair, but without the match pairs.
    return MatchRegionPairImpl(pLeft, nLeft, pRight, nRight, pVertexCount, pFirst, false);
}

int CStereoPair::MatchRegionPairImpl(CGeomPolygon* pLeft, int nLeft, CGeomPolygon* pRight, int nRight,
                                     int* pVertexCount, int* pFirst, bool bPairs)
{
    // The outputs are set first, so every early return leaves a vertex count of 0 and the ground
    // count as it stood.
    if (pVertexCount)
        *pVertexCount = 0;
    if (pFirst)
        *pFirst = m_pGroundPts ? m_pGroundPts->GetCount() : 0;
    if (pLeft == nullptr || pRight == nullptr || nLeft < 0 || nLeft >= pLeft->m_nPolygons || nRight < 0
        || nRight >= pRight->m_nPolygons)
        return 0;
    // The scan index is built on each call, because the pair reads the per-polygon scan lists.
    pLeft->BuildScanIndex(true);
    pRight->BuildScanIndex(true);
    if (!pLeft->m_pPolyScan || !pRight->m_pPolyScan)
        return 0;
    if (!m_pGroundPts)
        m_pGroundPts = std::make_unique<CTinPoints>();
    CTinPoints& ground = *m_pGroundPts;
    const RegionPolygon& L = pLeft->m_pPolygons[std::size_t(nLeft)];
    const RegionPolygon& R = pRight->m_pPolygons[std::size_t(nRight)];
    const std::vector<ScanLine>& lr = pLeft->m_pPolyScan[std::size_t(nLeft)];
    const std::vector<ScanLine>& rr = pRight->m_pPolyScan[std::size_t(nRight)];
    // 1. Statistics (zero when the pair has too few common rows: then no
    // row end passes).
    RowEndDisparityStats stats;
    // The statistics give the mean and deviation of the left-end and right-end disparities, which
    // filter the row ends below.
    RegionRowDisparityStats(&L, &lr, &R, &rr, &stats);
    // 2 to 4. Row points.
    const int nFirst = ground.GetCount();
    // Row points are appended to the ground list only to serve as plane samples; they are removed
    // below.
    RasterRowsToGroundPoints(&L, &lr, &R, &rr, &stats, true);
    const int nRowPoints = ground.GetCount() - nFirst;
    // 5. The plane; a pair without enough row points or without a plane
    // yields nothing.
    double plane[3] = {0.0, 0.0, 0.0};
    // The plane is fitted only over the row points just appended, and needs at least 3 of them.
    const bool bPlane = nRowPoints >= kMinRowPoints && ground.FitPlane(nFirst, nRowPoints, plane) == 1;
    // The row points are removed whether or not the plane fits, so the ground list grows only by
    // outline points.
    ground.Truncate(nFirst);
    if (!bPlane)
        return 0;
    // 6. The outline on the plane.
    int nTotal = 0;
    CPoint2D* pVertices = nullptr;
    // GetPolygonVertices allocates the vertex array; the unique_ptr takes ownership of it.
    pLeft->GetPolygonVertices(nLeft, &nTotal, &pVertices);
    std::unique_ptr<CPoint2D[]> vertices(pVertices);
    // Outline points are appended from nFirst on, at the place where the row points were.
    const int nAdded = pVertices != nullptr ? VerticesToPlanePoints(nTotal, pVertices, plane) : 0;
    if (pVertexCount)
        *pVertexCount = std::max(nAdded, 0);
    // 7. One pair per outline point.
    if (bPairs) {
        for (int k = 0; k < nAdded; ++k) {
            const TinPoint* p = ground.GetPoint(nFirst + k);
            CPoint2D l, r;
            // Each outline point is projected back into both photos; a point that either photo
            // cannot take is passed by.
            if (p == nullptr || GroundPointToMatchPair(p, &l, &r) != 1)
                continue;
            // These pairs carry id -1 and the point's weight, which VerticesToPlanePoints sets to
            // 0.
            m_vecPairs.push_back(CMatchPair(-1, l, r, p->w));
        }
    }
    return 1;
}

int CStereoPair::RegionRowDisparityStats(const RegionPolygon* pLeft, const std::vector<ScanLine>* pLeftRows,
                                         const RegionPolygon* pRight, const std::vector<ScanLine>* pRightRows,
                                         RowEndDisparityStats* pOut) const
{
    if (pLeft == nullptr || pLeftRows == nullptr || pRight == nullptr || pRightRows == nullptr || pOut == nullptr)
        return -1;
    double sL = 0.0, sLL = 0.0, sR = 0.0, sRR = 0.0;
    std::int64_t n = 0;
    ForCommonRows(*pLeft, *pLeftRows, *pRight, *pRightRows, [&](const ScanLine& a, const ScanLine& b) {
        // Each end's disparity is the right crossing minus the left one. Left ends at 100 and 140
        // against right ends at 92 and 131 give -8 and -9.
        const double dL = b.m_xs.front() - a.m_xs.front();
        const double dR = b.m_xs.back() - a.m_xs.back();
        sL += dL;
        sLL += dL * dL;
        sR += dR;
        sRR += dR * dR;
        ++n;
    });
    // A deviation needs at least two common rows; with fewer, the outputs are left unchanged.
    if (n < 2)
        return -1;
    const double dn = static_cast<double>(n);
    pOut->meanLeft = sL / dn;
    pOut->sdLeft = SampleDeviation(sL, sLL, dn);
    pOut->meanRight = sR / dn;
    pOut->sdRight = SampleDeviation(sR, sRR, dn);
    // The pooled figures treat both ends of every row as 2n samples of one spread.
    pOut->meanBoth = (sL + sR) / (2.0 * dn);
    pOut->sdBoth = SampleDeviation(sL + sR, sLL + sRR, 2.0 * dn);
    return 1;
}

double CStereoPair::RegionRowDisparitySpread(const RegionPolygon* pLeft, const std::vector<ScanLine>* pLeftRows,
                                             const RegionPolygon* pRight,
                                             const std::vector<ScanLine>* pRightRows) const
{
    RowEndDisparityStats stats;
    // The pooled deviation, or 0 when the statistics fail.
    return RegionRowDisparityStats(pLeft, pLeftRows, pRight, pRightRows, &stats) == 1 ? stats.sdBoth : 0.0;
}

int CStereoPair::RasterRowsToGroundPoints(const RegionPolygon* pLeft, const std::vector<ScanLine>* pLeftRows,
                                          const RegionPolygon* pRight, const std::vector<ScanLine>* pRightRows,
                                          const RowEndDisparityStats* pStats, bool bRefine)
{
    if (pLeft == nullptr || pLeftRows == nullptr || pRight == nullptr || pRightRows == nullptr || pStats == nullptr
        || !m_pLeftPhoto || !m_pRightPhoto)
        return -1;
    if (!m_pGroundPts)
        m_pGroundPts = std::make_unique<CTinPoints>();
    CTinPoints& ground = *m_pGroundPts;
    // New ids continue from the current ground count.
    std::int32_t id = ground.GetCount();
    // The refinement searches rows within the right photo's search half height and columns within
    // 2.
    const int range[2] = {m_pRightPhoto->m_nSearchHalfHeight, kRefineColumns};
    const CPixelPoint lo = m_pLeftPhoto->m_ptOrigin, ro = m_pRightPhoto->m_ptOrigin;
    auto end = [&](double xL, double yL, double xR, double yR, double mean, double sd) {
        // Strictly within one deviation: equal differences (sd 0) keep nothing.
        if (!(std::fabs((xR - xL) - mean) < sd))
            return;
        CPoint2D right(xR, yR);
        // The local correlation may move the right end within the range before the rays are cut.
        if (bRefine)
            LocalSearchCC(xL, yL, &right, kRefineWindow, kRefineWindow, range);
        CPoint3D P;
        // IntersectRays takes full-photo pixels, so each photo's origin is added to its raster
        // coordinates.
        if (IntersectRays(CPoint2D(xL + lo.x, yL + lo.y), CPoint2D(right.x + ro.x, right.y + ro.y), &P) != INTERSECT_OK)
            return;
        const TinPoint rec{id, P.x, P.y, P.z, 0.0};
        // The id advances only when a point is added, so ids stay consecutive.
        AppendPointOrThrow(&ground, rec);
        ++id;
    };
    ForCommonRows(*pLeft, *pLeftRows, *pRight, *pRightRows, [&](const ScanLine& a, const ScanLine& b) {
        // Each end is tested against the statistics of its own end.
        end(a.m_xs.front(), a.m_dY, b.m_xs.front(), b.m_dY, pStats->meanLeft, pStats->sdLeft);
        end(a.m_xs.back(), a.m_dY, b.m_xs.back(), b.m_dY, pStats->meanRight, pStats->sdRight);
    });
    return 1;
}

int CStereoPair::VerticesToPlanePoints(int n, const CPoint2D* pVertices, const double plane[3])
{
    // A vertex array is required only when n is positive; n of 0 adds nothing and returns 0.
    if (!m_pLeftPhoto || plane == nullptr || (n > 0 && pVertices == nullptr))
        return -1;
    if (!m_pGroundPts)
        m_pGroundPts = std::make_unique<CTinPoints>();
    CTinPoints& ground = *m_pGroundPts;
    // The ray cut takes full-photo pixels, so the left photo's origin is added to each vertex.
    const CPixelPoint o = m_pLeftPhoto->m_ptOrigin;
    std::int32_t id = ground.GetCount();
    int nAdded = 0;
    for (int i = 0; i < n; ++i) {
        double XYZ[3];
        // A vertex whose ray does not meet the plane is passed by, and its id is not used.
        if (m_pLeftPhoto->IntersectRayPlane(CPoint2D(pVertices[i].x + o.x, pVertices[i].y + o.y), XYZ, plane) != 1)
            continue;
        const TinPoint rec{id, XYZ[0], XYZ[1], XYZ[2], 0.0};
        AppendPointOrThrow(&ground, rec);
        ++id;
        ++nAdded;
    }
    // Returns the count added, which lets callers address the new points starting at the old
    // count.
    return nAdded;
}

int CStereoPair::GroundPointToMatchPair(const TinPoint* pPoint, CPoint2D* pLeft, CPoint2D* pRight) const
{
    if (pPoint == nullptr || pLeft == nullptr || pRight == nullptr || !m_pLeftPhoto || !m_pRightPhoto)
        return -1;
    const double X = pPoint->x, Y = pPoint->y, Z = pPoint->z;
    CPoint2D l, r;
    // The outputs change only when both projections succeed.
    if (m_pLeftPhoto->GroundToPixel(X, Y, Z, &l.x, &l.y) != 1 || m_pRightPhoto->GroundToPixel(X, Y, Z, &r.x, &r.y) != 1)
        return -1;
    *pLeft = l;
    *pRight = r;
    return 1;
}

double CStereoPair::MeanHeightAboveDEM(int n, const TinPoint* pPoints) const
{
    // With no points or no DEM the mean is 0, which the object test treats as not below the DEM.
    if (n < 1 || pPoints == nullptr || !m_pDEM)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const TinPoint p = pPoints[i];
        double v = 0.0;
        // A cell that the DEM cannot give counts as height 0, so the point's whole Z enters the
        // sum.
        if (!m_pDEM->GetPixelAtMap(0, p.x, p.y, &v))
            v = 0.0;
        sum += p.z - v;
    }
    return sum / n;
}

// Also true for an empty list, since then the loop has nothing to compare.
bool CStereoPair::AllPairsCoincide(const std::vector<CMatchPair>& pairs)
{
    for (const CMatchPair& p : pairs)
        if (!(p.m_ptRight == pairs.front().m_ptRight))
            return false;
    return true;
}

// Cuts pixel's ray from photo A with the plane and projects the ground point into photo B. Origins
// are added on the way in and taken off on the way out, so both pixels are raster coordinates.
int CStereoPair::ProjectPlanePoint(const CAerialPhoto* pA, const CPoint2D& pixel, const double plane[3],
                                   const CAerialPhoto* pB, double* pCol, double* pRow) const
{
    if (pA == nullptr || pB == nullptr || plane == nullptr || pCol == nullptr || pRow == nullptr)
        return -1;
    double XYZ[3];
    if (pA->IntersectRayPlane(CPoint2D(pixel.x + pA->m_ptOrigin.x, pixel.y + pA->m_ptOrigin.y), XYZ, plane) != 1)
        return -1;
    double c = 0.0, r = 0.0;
    if (pB->GroundToPixel(XYZ[0], XYZ[1], XYZ[2], &c, &r) != 1)
        return -1;
    *pCol = c - pB->m_ptOrigin.x;
    *pRow = r - pB->m_ptOrigin.y;
    return 1;
}

// The region's id serves as its index in the left set; its outline vertices are cut with the
// plane.
int CStereoPair::PolygonToGroundPoints(const RegionPolygon* pLeft, const std::vector<ScanLine>* /*pLeftRows*/,
                                       const RegionPolygon* /*pRight*/, const std::vector<ScanLine>* /*pRightRows*/,
                                       const double plane[3])
{
    if (pLeft == nullptr || plane == nullptr || !m_pLeftRegions || !m_pLeftPhoto)
        return -1;
    CGeomPolygon& left = *m_pLeftRegions;
    const int id = pLeft->m_nId;
    if (id < 0 || id >= left.m_nPolygons)
        return -1;
    int nTotal = 0;
    CPoint2D* pVertices = nullptr;
    left.GetPolygonVertices(id, &nTotal, &pVertices);
    const std::unique_ptr<CPoint2D[]> vertices(pVertices);
    // A region without vertices adds nothing and returns 0.
    if (pVertices == nullptr)
        return 0;
    return VerticesToPlanePoints(nTotal, pVertices, plane);
}

// Returns 1 whatever it is given.
int CStereoPair::RegionStub(const RegionPolygon* /*pLeft*/, const RegionPolygon* /*pRight*/, int /*nIndex*/)
{
    return 1;
}
