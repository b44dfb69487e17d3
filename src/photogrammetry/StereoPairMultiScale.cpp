// Multi-scale region matching: regions seeded by control pairs, the large
// regions matched first by region-to-area correlation with least-squares
// refinement, then level after level the regions next to matched ones,
// searched close to the disparity their neighbours predict.

#include "photogrammetry/StereoPair.h"

#include "classification/ClassDefinition.h"
#include "geometry/GeomPolygon.h"
#include "numerics/NumericCast.h"
#include "platform/Dialogs.h"
#include "platform/Interaction.h"
#include "platform/PathName.h"
#include "platform/TextScan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

// Points per cell of the control points' grid index.
constexpr int kControlPerCell = 5;
// Level 0 and the later levels: smallest region area searched.
constexpr double kLevel0MinArea = 12.0;
constexpr double kLevelMinArea = 1.0;
// Threshold and search range of the later levels.
constexpr double kLevelThresh = 0.75;
constexpr int kLevelRange = 10;

// The level table: search range, window width and height, threshold. Only
// row 1 is read, by the fine stage.
struct CScaleLevel {
    double dRange;
    int nWinWidth, nWinHeight;
    double dThresh;
};
constexpr CScaleLevel kScaleLevels[3] = {{20.0, 17, 17, 0.75}, {10.0, 9, 9, 0.75}, {5.0, 5, 5, 0.9}};
constexpr int kFineLevel = 1;
// The fine stage: off; nothing turns it on.
constexpr bool kRunFineStage = false;
// Regions the fine stage walks: area at least this, in state 4 or 5.
constexpr double kFineMinArea = 12.0;
// The outlier limit of a region's walk pairs.
constexpr double kFineOutlierLimit = 5.0;
// The smallest column half range of a step along a row.
constexpr int kMinRowBand = 3;
// The vertex refinement: the largest distance of a vertex's match from the
// region's prediction, the column half range searched around the previous
// vertex's disparity, and the largest change of disparity from it.
constexpr double kVertexRange = 10.0;
constexpr double kVertexBand = 3.0;
constexpr double kVertexJump = 2.0;

// A position the walks can start from: both coordinates finite and within
// the range where whole pixels are exact (an unset point is not).
bool Usable(const CPoint2D& p) { return std::fabs(p.x) < 1e9 && std::fabs(p.y) < 1e9; }

// The file title: the text after the last '/' or '\' and before the last
// '.' after it.
std::string FileTitleAnySlash(const std::string& strPath)
{
    const std::size_t slash = strPath.find_last_of("/\\");
    std::string name = slash == std::string::npos ? strPath : strPath.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

} // namespace

int CStereoPair::MatchMultiScale()
{
    const CMatchRunEntry entry = CMatchRunEntry(0.2, 55).OwnPhotos().KeepLoaded().WaitAfterOwnPrompts().Uses(
        kCorrelationThreshold | kDisparityRange);
    return RunMatchCommand(entry, [&]() {
        m_bCheckDiffStdev = false;
        const std::optional<int> offset = AskColumnOffset();
        if (!offset)
            return 0;
        const int nOffset = *offset;
        if (ReadRegionFiles(".vec") < 0) {
            qv::AfxMessageBox("Read Regions Error!", qv::MB_ICONEXCLAMATION);
            return -5;
        }
        qv::CWaitCursor wait;
        // The control pairs of the feature and grid matchers.
        const std::string strStem = qv::CutAtLastDotInName(m_strLeftImage);
        std::unique_ptr<CTinPoints> left = std::make_unique<CTinPoints>();
        std::unique_ptr<CTinPoints> right = std::make_unique<CTinPoints>();
        // A missing file adds nothing; pairs the memory cannot hold end the
        // run; a file whose reading stopped before its end is damaged, which
        // the run says, going on with its pairs.
        for (const char* szSuffix : {"_FtPointPair.txt", "_GridPointPair.txt"}) {
            const std::string strPairs = strStem + szSuffix;
            const int nBefore = left->GetCount();
            qv::CListStop stop;
            const int nLoaded = CTinPoints::LoadPointPairs(strPairs, &left, &right, &stop);
            if (nLoaded == -2)
                throw CPointsOutOfMemory();
            if (nLoaded == 1 && stop.nLine > 0)
                qv::AfxMessageBox(qv::IdListStoppedText(strPairs, stop, std::size_t(left->GetCount() - nBefore),
                                                        "control pair"),
                                  qv::MB_ICONEXCLAMATION);
        }
        if (left->GetCount() > 0) {
            left->UpdateExtent();
            left->BuildGridIndex(kControlPerCell);
            EstimateRegionDisparityAverage(m_pLeftRegions.get(), left.get(), right.get(), true, false);
        }
        PointSetsToMatches(left.get(), right.get(), &m_vecPairs);
        if (!m_pGroundPts)
            m_pGroundPts = std::make_unique<CTinPoints>();
        if (IntersectPointSets(left.get(), right.get(), &m_pGroundPts) == -3)
            throw CPointsOutOfMemory();
        const int nLevels = MatchScaleLevels(nOffset);
        if (nLevels < 0)
            return -6;
        if (nLevels == 0)
            return NoMatchFound();
        if (m_pGroundPts->GetCount() > 0) {
            if (m_strMatchedPoints.empty())
                m_strMatchedPoints = OutputName("_MultiScale.pts");
            SavePointsAt(m_pGroundPts.get(), m_strMatchedPoints);
        }
        if (!m_vecPairs.empty()) {
            const std::string strPairs = FileTitleAnySlash(m_strLeftImage) + "_MultiScale.txt";
            if (CheckOutputName(strPairs) && WriteMatchPairs(strPairs, m_vecPairs, 0, 1) != 1)
                qv::AfxMessageBox("Write file " + strPairs + " error!", qv::MB_ICONEXCLAMATION);
        }
        UnloadPair();
        return 1;
    });
}

int CStereoPair::MatchScaleLevels(int nOffset)
{
    if (!m_pLeftRegions || !m_pLeftPhoto || !m_pRightPhoto)
        return -1;
    CGeomPolygon& regions = *m_pLeftRegions;
    std::vector<KeyIndex> order;
    SortPolygonsByArea(regions.m_nPolygons, regions.m_pPolygons.get(), &order);
    const std::string strStem = qv::CutAtLastDotInName(m_strLeftImage);
    // Level 0: the large regions, refined where regular. Without a region
    // matched there or seeded before, the run has nothing to build on.
    if (MatchRegionsToArea(nOffset, kLevel0MinArea, true, true, false, &order) < 0)
        return -1;
    const RegionPolygon* pFirst = regions.m_pPolygons.get();
    if (std::none_of(pFirst, pFirst + std::max(regions.m_nPolygons, 0),
                     [](const RegionPolygon& r) { return r.m_nMatchState != 0; }))
        return 0;
    WriteRegionMatches(strStem + "_MatchRegion_L0.txt", regions.m_nPolygons, regions.m_pPolygons.get());
    m_bMultiScale = true;
    MarkMatchedOutlineArcs();
    // The later levels: around the neighbours' predictions, until a level
    // matches nothing. Every level that matches moves regions to state 4
    // or 5 for good, so the levels end.
    m_dMatchThresh = kLevelThresh;
    m_nSearchRange = kLevelRange;
    for (int k = 1;; ++k) {
        const int n = MatchRegionsToArea(nOffset, kLevelMinArea, false, true, true, &order);
        MarkMatchedOutlineArcs();
        if (n <= 0)
            break;
        WriteRegionMatches(strStem + "_MatchRegion_L" + std::to_string(k) + ".txt", regions.m_nPolygons,
                           regions.m_pPolygons.get());
    }
    // The fine stage, with the parameters of level 1 and the ground spacing
    // in left pixels as its step.
    if (kRunFineStage) {
        const CScaleLevel& level = kScaleLevels[kFineLevel];
        MatchRegionOutlines(level.nWinWidth, level.nWinHeight, static_cast<int>(level.dRange), false,
                            CPoint2D(0.0, 0.0), qv::TruncateToInt(m_dSpacingX / m_pLeftPhoto->m_dGroundPixelX),
                            qv::TruncateToInt(m_dSpacingY / m_pLeftPhoto->m_dGroundPixelY), m_dMatchThresh);
    }
    return 1;
}

// ---- the fine stage ----------------------------------------------------------------------------

int CStereoPair::WalkSegment(bool bAlongX, bool bLsm, const CPoint2D& left, const CPoint2D& right, int nEnd, int w,
                             int h, int nRange, double dThresh, int* pCounter, std::vector<CMatchPair>* pOut)
{
    if (pOut == nullptr || !m_pLeftPhoto || !m_pRightPhoto || !Usable(left) || !Usable(right))
        return -1;
    int nCounter = 0;
    int& counter = pCounter ? *pCounter : nCounter;
    const std::int64_t x0 = qv::Int64FromDouble(std::trunc(left.x)), y0 = qv::Int64FromDouble(std::trunc(left.y));
    const std::int64_t start = bAlongX ? x0 : y0;
    const int dir = nEnd >= start ? 1 : -1;
    // The disparity of the last accepted pair and where it was accepted.
    double dx = right.x - left.x, dy = right.y - left.y;
    std::int64_t last = start;
    int nPairs = 0;
    for (std::int64_t t = start + dir; dir > 0 ? t <= nEnd : t >= nEnd; t += dir) {
        const CPoint2D l(double(bAlongX ? t : x0), double(bAlongX ? y0 : t));
        const CPoint2D predicted(l.x + dx, l.y + dy);
        // The change of the predicted position since the last accepted one.
        std::int64_t b = std::llabs(t - last);
        b = bAlongX ? std::max<std::int64_t>(b, kMinRowBand) : std::min<std::int64_t>(b, std::max(nRange, 0));
        const double px = std::trunc(predicted.x), py = std::trunc(predicted.y);
        if (!(std::fabs(px) + double(b) < 1e9 && std::fabs(py) < 1e9))
            continue;
        CPoint2D r = predicted;
        double score;
        if (bLsm) {
            const int cx = static_cast<int>(px), cy = static_cast<int>(py), nb = static_cast<int>(b);
            score = SearchRectLSM(l, &r, w, h, cx - nb, cy, cx + nb, cy);
        } else {
            const int range[2] = {0, static_cast<int>(b)};
            score = LocalSearchCC(l.x, l.y, &r, w, h, range);
        }
        if (!(score > dThresh))
            continue;
        pOut->push_back(CMatchPair(counter++, l, r, score));
        ++nPairs;
        dx = r.x - l.x;
        dy = r.y - l.y;
        last = t;
    }
    return nPairs;
}

int CStereoPair::MatchSegmentAlongX(const CPoint2D& left, const CPoint2D& right, int nEndX, int w, int h, int nRange,
                                    double dThresh, int* pCounter, std::vector<CMatchPair>* pOut)
{
    return WalkSegment(true, true, left, right, nEndX, w, h, nRange, dThresh, pCounter, pOut);
}

int CStereoPair::MatchSegmentAlongY(const CPoint2D& left, const CPoint2D& right, int nEndY, int w, int h, int nRange,
                                    double dThresh, int* pCounter, std::vector<CMatchPair>* pOut)
{
    return WalkSegment(false, true, left, right, nEndY, w, h, nRange, dThresh, pCounter, pOut);
}

int CStereoPair::MatchSegmentAlongXCC(const CPoint2D& left, const CPoint2D& right, int nEndX, int w, int h,
                                      int nRange, double dThresh, int* pCounter, std::vector<CMatchPair>* pOut)
{
    return WalkSegment(true, false, left, right, nEndX, w, h, nRange, dThresh, pCounter, pOut);
}

int CStereoPair::MatchSegmentAlongYCC(const CPoint2D& left, const CPoint2D& right, int nEndY, int w, int h,
                                      int nRange, double dThresh, int* pCounter, std::vector<CMatchPair>* pOut)
{
    return WalkSegment(false, false, left, right, nEndY, w, h, nRange, dThresh, pCounter, pOut);
}

int CStereoPair::BuildOutlineSegments(const std::vector<CMatchPair>& pairs, bool bByX, double dOrigin, int nStep,
                                      std::vector<CMatchPair>* pOut)
{
    if (pOut == nullptr)
        return -1;
    const double step = std::max(nStep, 1);
    // Bin -> the pair kept: the highest score, the earlier of equal ones.
    std::map<std::int64_t, std::size_t> kept;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const double v = bByX ? pairs[k].m_ptLeft.x : pairs[k].m_ptLeft.y;
        const double bin = std::floor((v - dOrigin) / step);
        if (!(std::fabs(bin) < 9e18))
            continue;
        const auto [it, bNew] = kept.emplace(static_cast<std::int64_t>(bin), k);
        if (!bNew && pairs[k].m_dScore > pairs[it->second].m_dScore)
            it->second = k;
    }
    for (const auto& [bin, k] : kept)
        pOut->push_back(pairs[k]);
    return static_cast<int>(kept.size());
}

int CStereoPair::MatchOutlineSegments(const RegionPolygon* pRegion, const CPoint2D& left, const CPoint2D& right, int w,
                                      int h, int nRange, double dThresh, const CPoint2D& origin, int nStepX,
                                      int nStepY, int* pCounter, std::vector<CMatchPair>* pOut)
{
    if (pRegion == nullptr || pOut == nullptr)
        return -1;
    const DRect& e = pRegion->m_rcExtent;
    const double ends[4] = {e.m_dX0, e.m_dX1, e.m_dY0, e.m_dY1};
    if (!std::all_of(ends, ends + 4, [](double v) { return std::fabs(v) < 1e9; }))
        return -1;
    int nPairs = 0;
    std::vector<CMatchPair> walk;
    for (int side = 0; side < 4; ++side) {
        const bool bAlongX = side < 2;
        const int nEnd = static_cast<int>(std::trunc(ends[side]));
        walk.clear();
        if (WalkSegment(bAlongX, true, left, right, nEnd, w, h, nRange, dThresh, pCounter, &walk) < 0)
            return -1;
        // One pair per step of the ground spacing along the walk.
        nPairs += BuildOutlineSegments(walk, bAlongX, bAlongX ? origin.x : origin.y, bAlongX ? nStepX : nStepY, pOut);
    }
    return nPairs;
}

int CStereoPair::MatchRegionOutlines(int w, int h, int nRange, bool /*bFlag*/, const CPoint2D& origin, int nStepX,
                                     int nStepY, double dThresh)
{
    if (!m_pLeftRegions || !m_pLeftPhoto || !m_pRightPhoto)
        return -1;
    CGeomPolygon& regions = *m_pLeftRegions;
    int counter = 0;
    std::vector<CMatchPair> pairs;
    for (int i = 0; i < regions.m_nPolygons; ++i) {
        const RegionPolygon& r = regions.m_pPolygons[std::size_t(i)];
        if ((r.m_nMatchState != 4 && r.m_nMatchState != 5) || !(r.m_dArea >= kFineMinArea)
            || IsRegularShapeClass(r.m_nClass) || !Usable(r.m_ptMatched))
            continue;
        const CPoint2D left(std::trunc(r.m_ptCentroid.x), std::trunc(r.m_ptCentroid.y));
        const CPoint2D right(std::trunc(r.m_ptMatched.x), std::trunc(r.m_ptMatched.y));
        pairs.clear();
        if (MatchOutlineSegments(&r, left, right, w, h, nRange, dThresh, origin, nStepX, nStepY, &counter, &pairs) < 1)
            continue;
        RemoveOutlierPairs(&pairs, kFineOutlierLimit, nullptr);
        m_vecPairs.insert(m_vecPairs.end(), pairs.begin(), pairs.end());
        if (IntersectMatchPairs(pairs, &m_pGroundPts) == -3)
            throw CPointsOutOfMemory();
    }
    return 1;
}

// ---- further searches of the family ---------------------------------------------------------

CPoint2D CStereoPair::RegionMapsTo(const RegionPolygon& r, double x, double y)
{
    const double* p = r.m_dMatchParams;
    const double u = x - r.m_ptCentroid.x, v = y - r.m_ptCentroid.y;
    return CPoint2D(p[2] + p[3] * u + p[4] * v + r.m_ptMatched.x, p[5] + p[6] * u + p[7] * v + r.m_ptMatched.y);
}

int CStereoPair::MatchGridInRegion(const RegionPolygon* pRegion, int nStepX, int nStepY, int w, int h, char cMethod,
                                   std::vector<CMatchPair>* pOut)
{
    if (pRegion == nullptr || pOut == nullptr || !m_pLeftPhoto || !m_pRightPhoto || pRegion->m_nMatchState == 0
        || !Usable(pRegion->m_ptMatched) || (cMethod != 'L' && cMethod != 'C' && cMethod != 'R'))
        return -1;
    if (m_pLeftRegions)
        m_pLeftRegions->BuildScanIndex(true);
    ScanPolygon poly;
    if (!LeftRegionPolygon(pRegion, &poly))
        return 0;
    const std::int64_t sx = std::max(nStepX, 1), sy = std::max(nStepY, 1);
    const LanHeader* pHeader = m_pRightPhoto->m_image.GetHeader();
    int nPairs = 0;
    for (int k = 0; k < poly.m_nLines; ++k) {
        const ScanSpan& line = poly.m_pSpans[std::size_t(k)];
        if (line.m_nCount < 2 || !line.m_pXs || !(std::fabs(line.m_dY) < 1e9))
            continue;
        const std::int64_t y = qv::Int64FromDouble(std::trunc(line.m_dY));
        if (y % sy != 0)
            continue;
        for (int s = 0; s + 1 < line.m_nCount; s += 2) {
            const double a = line.m_pXs[s], b = line.m_pXs[s + 1];
            if (!(std::fabs(a) < 1e9 && std::fabs(b) < 1e9))
                continue;
            // The grid columns the span covers: trunc(a) up to trunc(b), exclusive.
            const std::int64_t c0 = qv::Int64FromDouble(std::trunc(a)), c1 = qv::Int64FromDouble(std::trunc(b));
            for (std::int64_t x = c0 + ((sx - c0 % sx) % sx); x < c1; x += sx) {
                const CPoint2D l{double(x), double(y)};
                const CPoint2D predicted = RegionMapsTo(*pRegion, l.x, l.y);
                int rect[4];
                if (PredictSearchWindow(&predicted, w, h, m_nSearchRange, m_pRightPhoto->m_nSearchHalfHeight, pHeader,
                                        rect) != 1
                    || rect[0] > rect[2] || rect[1] > rect[3])
                    continue;
                CPoint2D r = predicted;
                double score = 0.0, ratio = 0.0;
                if (cMethod == 'L')
                    score = SearchRectLSM(l, &r, w, h, rect[0], rect[1], rect[2], rect[3]);
                else if (cMethod == 'C')
                    score = SearchRectCC(l.x, l.y, &r, w, h, rect, false);
                else
                    score = SearchRectCCRatio(l.x, l.y, &r, w, h, rect, &ratio);
                if (!(score > m_dMatchThresh))
                    continue;
                pOut->push_back(CMatchPair(static_cast<std::int32_t>(pOut->size()), l, r, score));
                ++nPairs;
            }
        }
    }
    return nPairs;
}

int CStereoPair::MatchOutlineVertices(const RegionPolygon* pRegion, int w, int h, double dThresh,
                                      std::vector<CMatchPair>* pOut)
{
    if (pRegion == nullptr || pOut == nullptr || !m_pLeftRegions || !m_pLeftPhoto || !m_pRightPhoto
        || pRegion->m_nMatchState == 0 || !Usable(pRegion->m_ptMatched))
        return -1;
    const int id = pRegion->m_nId;
    if (id < 0 || id >= m_pLeftRegions->m_nPolygons)
        return -1;
    int nTotal = 0;
    CPoint2D* pv = nullptr;
    const int nFirstRing = m_pLeftRegions->GetPolygonVertices(id, &nTotal, &pv);
    const std::unique_ptr<CPoint2D[]> vertices(pv);
    if (pv == nullptr || nFirstRing < 1)
        return 0;
    // The region's disparity at its centre, and the last accepted one.
    const CPoint2D c0 = RegionMapsTo(*pRegion, pRegion->m_ptCentroid.x, pRegion->m_ptCentroid.y);
    const double rdx = c0.x - pRegion->m_ptCentroid.x;
    double dx = rdx, dy = c0.y - pRegion->m_ptCentroid.y;
    int nPairs = 0;
    for (int k = 0; k < std::min(nFirstRing, nTotal); ++k) {
        const CPoint2D l(std::trunc(pv[k].x), std::trunc(pv[k].y));
        if (!(std::fabs(l.x) < 1e9 && std::fabs(l.y) < 1e9))
            continue;
        const CPoint2D predicted(l.x + dx, l.y + dy);
        const int cx = static_cast<int>(std::trunc(predicted.x)), cy = static_cast<int>(std::trunc(predicted.y));
        const int band = static_cast<int>(kVertexBand);
        CPoint2D r = predicted;
        const double score = SearchRectLSM(l, &r, w, h, cx - band, cy, cx + band, cy);
        if (!(score > dThresh))
            continue;
        const double ndx = r.x - l.x;
        if (std::fabs(ndx - rdx) > kVertexRange || std::fabs(ndx - dx) > kVertexJump)
            continue;
        pOut->push_back(CMatchPair(static_cast<std::int32_t>(pOut->size()), l, r, score));
        ++nPairs;
        dx = ndx;
        dy = r.y - l.y;
    }
    return nPairs;
}
