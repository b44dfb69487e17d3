// Edge matching: boundary arcs of the left region set, or straight segments
// fitted to its region outlines, matched into the right image by the
// correlation of a window around each; the search centred by what the
// regions on the arc's sides already know.

#include "photogrammetry/StereoPair.h"

#include "geometry/Curve.h"
#include "geometry/GeomPolygon.h"
#include "numerics/Geometry.h"
#include "numerics/NumericCast.h"
#include "photogrammetry/StereoPairDumps.h"
#include "platform/Dialogs.h"
#include "platform/Interaction.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

namespace {

// The vertex array of GetPolygonVertices, freed on leaving.
struct CVertexArray {
    CPoint2D* p = nullptr;
    ~CVertexArray() { delete[] p; }
};

// The index of a region in its set, -1 when it is not one of the set's.
int RegionIndex(const CGeomPolygon& set, const RegionPolygon* pRegion)
{
    const RegionPolygon* first = set.m_pPolygons.get();
    if (first != nullptr && pRegion >= first && pRegion < first + set.m_nPolygons)
        return static_cast<int>(pRegion - first);
    return -1;
}

// The left set's region of an arc side when its matched position is set
// (not DBL_MAX), else null.
const RegionPolygon* PositionedSide(const CGeomPolygon& set, int nRegion)
{
    if (nRegion < 0 || nRegion >= set.m_nPolygons || !set.m_pPolygons)
        return nullptr;
    const RegionPolygon& r = set.m_pPolygons[static_cast<std::size_t>(nRegion)];
    return r.m_ptMatched.x != DBL_MAX && r.m_ptMatched.y != DBL_MAX ? &r : nullptr;
}

} // namespace

// ---- one arc ------------------------------------------------------------------------------------

const RegionPolygon* CStereoPair::MatchedSide(int nRegion) const
{
    if (!m_pLeftRegions || nRegion < 0 || nRegion >= m_pLeftRegions->m_nPolygons)
        return nullptr;
    const RegionPolygon& r = m_pLeftRegions->m_pPolygons[static_cast<std::size_t>(nRegion)];
    return r.m_nMatchState > 0 ? &r : nullptr;
}

double CStereoPair::MatchEdgeWindow(const TopoArc* pArc, int nOffset, int nRange, int w, int h, CPoint2D* pLeft,
                                    CPoint2D* pRight, bool bNeedMatchedSide)
{
    return MatchEdgeForm(EEdgeForm::Window, pArc, nOffset, nRange, w, h, pLeft, pRight, bNeedMatchedSide);
}

double CStereoPair::MatchEdgeWindowAlt(const TopoArc* pArc, int nOffset, int nRange, int w, int h, CPoint2D* pLeft,
                                       CPoint2D* pRight, bool bNeedMatchedSide)
{
    return MatchEdgeForm(EEdgeForm::Alt, pArc, nOffset, nRange, w, h, pLeft, pRight, bNeedMatchedSide);
}

double CStereoPair::MatchEdgeWindowV2(const TopoArc* pArc, int nOffset, int nRange, int w, int h, CPoint2D* pLeft,
                                      CPoint2D* pRight, bool bNeedMatchedSide)
{
    return MatchEdgeForm(EEdgeForm::V2, pArc, nOffset, nRange, w, h, pLeft, pRight, bNeedMatchedSide);
}

double CStereoPair::MatchEdgeOutline(const TopoArc* pArc, int nOffset, int nRange, int w, int h, CPoint2D* pLeft,
                                     CPoint2D* pRight, bool bNeedMatchedSide)
{
    return MatchEdgeForm(EEdgeForm::Outline, pArc, nOffset, nRange, w, h, pLeft, pRight, bNeedMatchedSide);
}

double CStereoPair::MatchEdgeForm(EEdgeForm form, const TopoArc* pArc, int nOffset, int nRange, int w, int h,
                                  CPoint2D* pLeft, CPoint2D* pRight, bool bNeedMatchedSide)
{
    // The current form counts a side by its match state and keeps the
    // margins; the others count a side by a set matched position, and the
    // earlier forms have no margins.
    const bool bByPosition = form != EEdgeForm::Window;
    const bool bMargins = form == EEdgeForm::Window || form == EEdgeForm::Outline;
    if (pArc == nullptr || pLeft == nullptr || pRight == nullptr || !m_pLeftPhoto || !m_pRightPhoto)
        return -1.0;
    // 1. Too small: less than one ground unit both ways (no points at all).
    DRect box;
    if (PointArrayBounds(pArc->m_pts, &box) < 0)
        return -1.0;
    const double dMinSize = 1.0 / m_pLeftPhoto->m_dGroundPixelX;
    if (std::fabs(box.m_dX1 - box.m_dX0) < dMinSize && std::fabs(box.m_dY1 - box.m_dY0) < dMinSize)
        return -1.0;
    // 2, 3. The centre, then the margins.
    const CPoint2D l((box.m_dX0 + box.m_dX1) / 2, (box.m_dY0 + box.m_dY1) / 2);
    const CImageSize szL = m_pLeftPhoto->m_image.GetSize(), szR = m_pRightPhoto->m_image.GetSize();
    // Squeezed out: nothing of the arc's width left between the margins. An
    // arc without width (a vertical edge) between them stays.
    if (bMargins) {
        const bool bHasWidth = box.m_dX1 > box.m_dX0;
        box.m_dX0 = std::max(box.m_dX0, static_cast<double>(m_pLeftPhoto->m_nEdgeMarginLow));
        box.m_dX1 = std::min(box.m_dX1, static_cast<double>(szL.cx) - m_pLeftPhoto->m_nEdgeMarginHigh);
        if (!(box.m_dX1 >= box.m_dX0) || (bHasWidth && box.m_dX1 == box.m_dX0))
            return -2.0;
    }
    // 4. The window: the box grown to at least w x h inside the left raster.
    const DRect bounds(0.0, 0.0, szL.cx, szL.cy);
    DRectGrowTo(&box, w, h, &bounds);
    const int winW = qv::TruncToIntSaturated(box.m_dX1 - box.m_dX0) + 1;
    const int winH = qv::TruncToIntSaturated(box.m_dY1 - box.m_dY0) + 1;
    // 5. The rows searched; the columns by the offset unless the sides say more.
    const double D = m_pRightPhoto->m_nSearchHalfHeight;
    int rect[4] = {qv::TruncToIntSaturated(nOffset + l.x - nRange), qv::TruncToIntSaturated(l.y - D),
                   qv::TruncToIntSaturated(nOffset + l.x + nRange), qv::TruncToIntSaturated(l.y + D)};
    double d = -nOffset;
    // 6. The matched regions on the arc's two sides.
    double dStart = d;
    if (m_pLeftRegions && form == EEdgeForm::Alt) {
        const RegionPolygon* sides[2] = {PositionedSide(*m_pLeftRegions, pArc->m_nLeft),
                                         PositionedSide(*m_pLeftRegions, pArc->m_nRight)};
        if (bNeedMatchedSide && sides[0] == nullptr && sides[1] == nullptr)
            return 0.0;
        double disp[2] = {double(nRange) - nOffset, -double(nOffset) - nRange};
        for (int k = 0; k < 2; ++k)
            if (sides[k] != nullptr)
                disp[k] = std::trunc(sides[k]->m_ptCentroid.x - sides[k]->m_ptMatched.x);
        rect[0] = qv::TruncToIntSaturated(l.x - std::max(disp[0], disp[1]));
        rect[2] = qv::TruncToIntSaturated(l.x - std::min(disp[0], disp[1]));
        d = dStart = (disp[0] + disp[1]) / 2;
    } else if (m_pLeftRegions) {
        const RegionPolygon* sides[2] = {bByPosition ? PositionedSide(*m_pLeftRegions, pArc->m_nLeft)
                                                     : MatchedSide(pArc->m_nLeft),
                                         bByPosition ? PositionedSide(*m_pLeftRegions, pArc->m_nRight)
                                                     : MatchedSide(pArc->m_nRight)};
        double disp[2] = {0.0, 0.0}, dist[2] = {0.0, 0.0};
        for (int k = 0; k < 2; ++k)
            if (sides[k] != nullptr) {
                disp[k] = std::trunc(sides[k]->m_ptCentroid.x - sides[k]->m_ptMatched.x);
                const double a[2] = {l.x, l.y}, c[2] = {sides[k]->m_ptCentroid.x, sides[k]->m_ptCentroid.y};
                dist[k] = PointDistance(a, c);
            }
        if (bNeedMatchedSide && sides[0] == nullptr && sides[1] == nullptr)
            return 0.0;
        double dHalf = nRange;
        if (sides[0] != nullptr && sides[1] != nullptr) {
            if (dist[0] == 0.0 && dist[1] == 0.0)
                return 0.0;
            // Each side weighted by the other's distance: the nearer weighs more.
            d = (disp[0] * dist[1] + disp[1] * dist[0]) / (dist[0] + dist[1]);
            dHalf = m_nSearchRangeNear;
        } else if (sides[0] != nullptr || sides[1] != nullptr) {
            d = sides[0] != nullptr ? disp[0] : disp[1];
            dHalf = m_nSearchRangeNear * m_dRangeFactor;
        } else if (pArc->m_bFlag != 0) {
            d = pArc->m_ptCorner1.x - pArc->m_ptCorner2.x;
            dHalf = m_nSearchRangeNear * m_dRangeFactor;
        } else {
            d = -nOffset;
            dHalf = nRange;
        }
        // The second form searches m_nSearchRangeNear around every centre.
        if (form == EEdgeForm::V2)
            dHalf = m_nSearchRangeNear;
        dStart = d;
        rect[0] = qv::TruncToIntSaturated(l.x - d - dHalf);
        rect[2] = qv::TruncToIntSaturated(l.x - d + dHalf);
    }
    // 7. Only centres whose windows stay inside the right raster.
    const int rightBounds[4] = {0, 0, szR.cx - 1, szR.cy - 1};
    ShrinkRectByWindow(winW, winH, rect, rightBounds);
    // 8.
    *pLeft = l;
    *pRight = CPoint2D(l.x - dStart, l.y);
    if (form == EEdgeForm::Outline) {
        std::vector<CPoint2D> outline(std::size_t(pArc->PointCount()));
        for (std::size_t k = 0; k < outline.size(); ++k)
            outline[k] = CPoint2D(pArc->m_pts[2 * k], pArc->m_pts[2 * k + 1]);
        return OutlineProfileCC(static_cast<int>(outline.size()), outline.data(), l, pRight, rect);
    }
    return SearchRectCC(l.x, l.y, pRight, winW, winH, rect, false);
}

// ---- ground points and pairs ------------------------------------------------------------------

int CStereoPair::ArcToGroundPoints(const TopoArc* pArc, double dx, double dy)
{
    if (pArc == nullptr || !m_pLeftPhoto || !m_pRightPhoto)
        return -1;
    if (!m_pGroundPts)
        m_pGroundPts = std::make_unique<CTinPoints>();
    const LanHeader* hl = m_pLeftPhoto->m_image.GetHeader();
    const LanHeader* hr = m_pRightPhoto->m_image.GetHeader();
    for (int k = 1; k < pArc->PointCount(); ++k) {
        const CPoint2D left(pArc->m_pts[2 * std::size_t(k)], pArc->m_pts[2 * std::size_t(k) + 1]);
        const CPoint2D right(left.x + dx, left.y + dy);
        CPoint3D P;
        if (IntersectImagePoints(left, right, hl, hr, &P) != INTERSECT_OK)
            continue;
        const TinPoint rec{m_pGroundPts->GetCount(), P.x, P.y, P.z, 0.0};
        AppendPointOrThrow(m_pGroundPts.get(), rec);
    }
    return 1;
}

int CStereoPair::ArcToGroundPointsTwoSided(const TopoArc* pArc, const CPoint2D& centroid, const CPoint2D& matched,
                                           const double params[8])
{
    if (pArc == nullptr || params == nullptr || !m_pLeftPhoto || !m_pRightPhoto)
        return -1;
    if (!m_pGroundPts)
        m_pGroundPts = std::make_unique<CTinPoints>();
    const LanHeader* hl = m_pLeftPhoto->m_image.GetHeader();
    const LanHeader* hr = m_pRightPhoto->m_image.GetHeader();
    const double cx = std::trunc(centroid.x), cy = std::trunc(centroid.y);
    const double* p = params;
    for (int k = 0; k < pArc->PointCount(); ++k) {
        const CPoint2D left(pArc->m_pts[2 * std::size_t(k)], pArc->m_pts[2 * std::size_t(k) + 1]);
        const double u = left.x - cx, v = left.y - cy;
        const CPoint2D right(p[2] + p[3] * u + p[4] * v + matched.x, p[5] + p[6] * u + p[7] * v + matched.y);
        CPoint3D P;
        if (IntersectImagePoints(left, right, hl, hr, &P) != INTERSECT_OK)
            continue;
        const TinPoint rec{m_pGroundPts->GetCount(), P.x, P.y, P.z, 0.0};
        AppendPointOrThrow(m_pGroundPts.get(), rec);
    }
    return 1;
}

int CStereoPair::ArcMatchToGroundPoints(const TopoArc* pArc)
{
    if (pArc == nullptr)
        return 0;
    switch (pArc->m_bFlag) {
    case 1:
    case -1:
        ArcToGroundPoints(pArc, pArc->m_ptCorner2.x - pArc->m_ptCorner1.x, pArc->m_ptCorner2.y - pArc->m_ptCorner1.y);
        return 1;
    case 2:
    case -2: {
        const int nRegion = pArc->m_bFlag == 2 ? pArc->m_nRight : pArc->m_nLeft;
        if (!m_pLeftRegions || nRegion < 0 || nRegion >= m_pLeftRegions->m_nPolygons)
            return -1;
        const RegionPolygon& r = m_pLeftRegions->m_pPolygons[static_cast<std::size_t>(nRegion)];
        ArcToGroundPointsTwoSided(pArc, r.m_ptCentroid, r.m_ptMatched, r.m_dMatchParams);
        return 1;
    }
    default:
        return 0;
    }
}

int CStereoPair::AllArcsToGroundPoints(const std::vector<TopoArc>& arcs)
{
    for (const TopoArc& arc : arcs)
        ArcMatchToGroundPoints(&arc);
    return 1;
}

void CStereoPair::AddEdgeGroundPoints(const TopoArc& arc, const CPoint2D& l, const CPoint2D& r, double cc,
                                      std::int32_t* pCount)
{
    m_vecPairs.push_back(CMatchPair(arc.m_nId, l, r, cc));
    AddGroundPoint(l, r, cc, pCount);
    ArcToGroundPoints(&arc, r.x - l.x, r.y - l.y);
}

int CStereoPair::RegionToMatchPairs(const RegionPolygon* pRegion)
{
    if (pRegion == nullptr || !m_pLeftRegions)
        return -1;
    const int nIndex = RegionIndex(*m_pLeftRegions, pRegion);
    if (nIndex < 0)
        return -1;
    int nTotal = 0;
    CVertexArray verts;
    const int n = m_pLeftRegions->GetPolygonVertices(nIndex, &nTotal, &verts.p);
    const CPoint2D c = pRegion->m_ptCentroid, m = pRegion->m_ptMatched;
    const double* p = pRegion->m_dMatchParams;
    std::int32_t nId = static_cast<std::int32_t>(m_vecPairs.size());
    for (int i = 0; i < n; ++i) {
        const double u = verts.p[i].x - c.x, v = verts.p[i].y - c.y;
        const CPoint2D right(p[2] + p[3] * u + p[4] * v + m.x, p[5] + p[6] * u + p[7] * v + m.y);
        m_vecPairs.push_back(CMatchPair(nId++, verts.p[i], right, 0.0));
    }
    m_vecPairs.push_back(CMatchPair(nId, c, m, 0.0));
    return 1;
}

// ---- arcs and fitted segments ------------------------------------------------------------------

int CStereoPair::MatchArcs(int nOffset, bool bNeedMatchedSide)
{
    if (!m_pLeftRegions)
        return -1;
    std::int32_t nCount = 0;
    bool bMatched = false;
    for (const TopoArc& arc : m_pLeftRegions->m_arcs) {
        CPoint2D l, r;
        const double cc = MatchEdgeWindow(&arc, nOffset, m_nSearchRange, m_nWinWidth, m_nWinHeight, &l, &r,
                                          bNeedMatchedSide);
        if (cc > m_dMatchThresh) {
            AddEdgeGroundPoints(arc, l, r, cc, &nCount);
            bMatched = true;
        }
    }
    // A run that matched no arc writes nothing.
    if (bMatched)
        WriteFixedResult("Polylines.txt",
                         [&](const std::string& s) { return DumpArcCentres(s, m_pLeftRegions->m_arcs); });
    return 1;
}

int CStereoPair::MatchRegionLineSegments(const RegionPolygon* pRegion, int nOffset, double dTolerance,
                                         bool bNeedMatchedSide)
{
    if (pRegion == nullptr || !m_pLeftRegions)
        return -1;
    const int nIndex = RegionIndex(*m_pLeftRegions, pRegion);
    int nTotal = 0;
    CVertexArray verts;
    const int n = nIndex < 0 ? -1 : m_pLeftRegions->GetPolygonVertices(nIndex, &nTotal, &verts.p);
    if (n < 2)
        return -1;
    CCurve curve;
    std::vector<LineSegRecord> segments;
    curve.ExtractLineSegments(n, verts.p, &segments, dTolerance);
    std::int32_t nCount = m_pGroundPts ? m_pGroundPts->GetCount() : 0;
    double d = 0.0;
    if (pRegion->m_nMatchState != 0)
        d = pRegion->m_ptCentroid.x - pRegion->m_ptMatched.x;
    else if (bNeedMatchedSide)
        return -2;
    for (const LineSegRecord& seg : segments) {
        CPoint2D* run = nullptr;
        bool bCopied = false;
        if (curve.GetClosedRun(&seg, &run, &bCopied) != 1)
            continue;
        TopoArc arc = TopoArc::FromPoints(seg.nPts, run);
        if (pRegion->m_nMatchState != 0 && seg.nPts > 0) {
            arc.m_ptCorner1 = run[seg.nPts / 2];
            arc.m_ptCorner2 = CPoint2D(arc.m_ptCorner1.x - d, arc.m_ptCorner1.y);
            arc.m_bFlag = 1;
        }
        CPoint2D l, r;
        const double cc = MatchEdgeWindow(&arc, nOffset, m_nSearchRange, m_nWinWidth, m_nWinHeight, &l, &r, false);
        if (cc > m_dMatchThresh)
            AddEdgeGroundPoints(arc, l, r, cc, &nCount);
        if (bCopied) {
            curve.PutClosedRun(&seg, run);
            delete[] run;
        }
    }
    return 1;
}

int CStereoPair::MatchFittedRegionEdges(int nOffset, double dTolerance, double dMinArea, bool bNeedMatchedSide)
{
    if (!m_pLeftRegions || !m_pLeftPhoto)
        return -1;
    const CImageSize szL = m_pLeftPhoto->m_image.GetSize();
    const CGeomPolygon& set = *m_pLeftRegions;
    for (int i = 0; i < set.m_nPolygons; ++i) {
        const RegionPolygon& r = set.m_pPolygons[static_cast<std::size_t>(i)];
        const DRect& e = r.m_rcExtent;
        // The frame region: the whole width, touching the top or the bottom.
        if (e.m_dX0 == 0.0 && e.m_dX1 == szL.cx && (e.m_dY0 == 0.0 || e.m_dY1 >= szL.cy - 1))
            continue;
        if (r.m_dArea < dMinArea)
            continue;
        MatchRegionLineSegments(&r, nOffset, dTolerance, bNeedMatchedSide);
    }
    return 1;
}

// ---- the commands ------------------------------------------------------------------------------

void CStereoPair::WriteEdgeOutputs()
{
    if (m_pGroundPts && m_pGroundPts->GetCount() > 0) {
        if (m_strMatchedPoints.empty())
            m_strMatchedPoints = OutputName("_Edge_Match.pts");
        SavePointsAt(m_pGroundPts.get(), m_strMatchedPoints);
    }
    WritePairsBeside(m_vecPairs, "_MatchPair.txt");
}

namespace {

// The common part of both edge commands: the region files and the offset.
// 1, or -5 after "Read Regions Error!", 0 when the command ends on the
// offset kept.
int PrepareEdgeRun(CStereoPair& sp, int* pOffset)
{
    if (sp.ReadRegionFiles(".vec") < 0) {
        qv::AfxMessageBox("Read Regions Error!", qv::MB_ICONEXCLAMATION);
        return -5;
    }
    const std::optional<int> offset = sp.AskColumnOffsetOrPreset("Please input a value.", -10.0);
    if (!offset)
        return 0;
    *pOffset = *offset;
    if (!sp.m_pGroundPts)
        sp.m_pGroundPts = std::make_unique<CTinPoints>();
    return 1;
}

} // namespace

int CStereoPair::MatchRegionEdges()
{
    const CMatchRunEntry entry = CMatchRunEntry(std::nullopt, 55).OwnPhotos().KeepLoaded().Uses(
        kUsesWindow | kCorrelationThreshold | kDisparityRange);
    return RunMatchCommand(entry, [&]() {
        int nOffset = 0;
        const int nPrepared = PrepareEdgeRun(*this, &nOffset);
        if (nPrepared != 1)
            return nPrepared;
        m_dRangeFactor = 1.5;
        const std::size_t nBefore = m_vecPairs.size();
        if (MatchArcs(nOffset, false) < 0)
            return -6;
        if (m_vecPairs.size() == nBefore)
            return NoMatchFound();
        WriteEdgeOutputs();
        UnloadPair();
        return 1;
    });
}

int CStereoPair::MatchFittedEdges()
{
    const CMatchRunEntry entry = CMatchRunEntry(std::nullopt, 55).OwnPhotos().KeepLoaded().Uses(
        kUsesWindow | kCorrelationThreshold | kDisparityRange);
    return RunMatchCommand(entry, [&]() {
        int nOffset = 0;
        const int nPrepared = PrepareEdgeRun(*this, &nOffset);
        if (nPrepared != 1)
            return nPrepared;
        m_pLeftPhoto->m_nEdgeMarginLow = 100;
        m_pLeftPhoto->m_nEdgeMarginHigh = 100;
        const std::size_t nBefore = m_vecPairs.size();
        if (MatchFittedRegionEdges(nOffset, 1.0, 12.0, false) < 0)
            return -6;
        if (m_vecPairs.size() == nBefore)
            return NoMatchFound();
        WriteEdgeOutputs();
        UnloadPair();
        return 1;
    });
}
