// Region disparities from control pairs (a mean shift or a linear fit per
// region) and the filters of control pairs by regions: regular and small
// objects, non-ground objects and disparity outliers.

#include "photogrammetry/StereoPair.h"

#include "classification/ClassDefinition.h"
#include "geometry/GeomPolygon.h"
#include "numerics/Geometry.h"
#include "photogrammetry/TransformEstimation.h"
#include "surface/Surface.h"

#include <climits>
#include <cmath>
#include <new>

namespace {

// Outlier limits of the estimates and of the object filter.
constexpr double kEstimateOutlierLimit = 10.0;
constexpr double kObjectOutlierLimit = 5.0;
// Regions below this area lose their control points in the object filter.
constexpr double kSmallRegionArea = 12.0;
// Control pairs a linear fit needs.
constexpr int kFitPairs = 3;
// The surface of the surface outlier filter: smoothing and shape.
constexpr double kSurfaceLambda = 10.0;
constexpr double kSurfaceShape = 1.0;

// The control pairs of one region: the indices of the left points inside
// its scan polygon and the pairs they make.
struct CRegionControl {
    std::vector<int> ids;
    std::vector<CMatchPair> pairs;
    double mx = 0.0, my = 0.0;   // mean left - right difference over all of them
};

// Calls f(region index, region, control) for every region from nFirst whose
// area is not 0.0 and which holds control points.
template <class F> void ForRegionsWithControl(CGeomPolygon& regions, const CTinPoints& left, const CTinPoints& right,
                                              int nFirst, F f)
{
    regions.BuildScanIndex(true);
    if (!regions.m_pPolyScan)
        return;
    CRegionControl ctl;
    ScanPolygon poly;
    std::vector<int> selected;
    for (int i = nFirst; i < regions.m_nPolygons; ++i) {
        RegionPolygon& region = regions.m_pPolygons[std::size_t(i)];
        if (region.m_dArea == 0.0)
            continue;
        if (CErdasImage::BuildScanPolygon(regions.m_pPolyScan[std::size_t(i)], &poly) != 1)
            continue;
        selected.clear();
        left.SelectInScanPolygon(&poly, &selected);
        ctl.ids.clear();
        ctl.pairs.clear();
        double sx = 0.0, sy = 0.0;
        for (const int id : selected) {
            // The ids index both sets; one the right set lacks is no pair.
            const TinPoint* a = left.GetPoint(id);
            const TinPoint* b = right.GetPoint(id);
            if (a == nullptr || b == nullptr)
                continue;
            const double ax = a->x, ay = a->y, bx = b->x, by = b->y;
            ctl.ids.push_back(id);
            ctl.pairs.push_back(CMatchPair(a->id, CPoint2D(ax, ay), CPoint2D(bx, by), -1.0));
            sx += ax - bx;
            sy += ay - by;
        }
        if (ctl.ids.empty())
            continue;
        const double n = static_cast<double>(ctl.ids.size());
        ctl.mx = sx / n;
        ctl.my = sy / n;
        f(i, region, ctl);
    }
}

// The region's centroid less the mean difference, as its matched position.
void StoreMeanShift(RegionPolygon& region, const CRegionControl& ctl)
{
    region.m_ptMatched = CPoint2D(region.m_ptCentroid.x - ctl.mx, region.m_ptCentroid.y - ctl.my);
}

// Deletes the region's outliers (limit) from the left set.
void DeleteOutliers(CRegionControl& ctl, double dLimit, CTinPoints* pLeft)
{
    std::vector<int> removed;
    CStereoPair::RemoveOutlierPairs(&ctl.pairs, dLimit, &removed);
    pLeft->DeleteByIndexList(&removed);
}

} // namespace

int CStereoPair::EstimateRegionDisparityAverage(CGeomPolygon* pRegions, CTinPoints* pLeft, const CTinPoints* pRight,
                                                bool bFilter, bool bAppend)
{
    if (pRegions == nullptr || pLeft == nullptr || pRight == nullptr)
        return -1;
    ForRegionsWithControl(*pRegions, *pLeft, *pRight, 0, [&](int, RegionPolygon& region, CRegionControl& ctl) {
        if (bFilter)
            DeleteOutliers(ctl, kEstimateOutlierLimit, pLeft);
        if (bAppend)
            m_vecPairs.insert(m_vecPairs.end(), ctl.pairs.begin(), ctl.pairs.end());
        StoreMeanShift(region, ctl);
        const std::size_t n = ctl.ids.size();
        region.m_nMatchState = static_cast<std::uint8_t>(n >= 3 ? 3 : n);
    });
    return 1;
}

int CStereoPair::EstimateRegionDisparityTransform(CGeomPolygon* pRegions, CTinPoints* pLeft, const CTinPoints* pRight,
                                                  bool bFilter, bool bAppend)
{
    if (pRegions == nullptr || pLeft == nullptr || pRight == nullptr)
        return -1;
    ForRegionsWithControl(*pRegions, *pLeft, *pRight, 1, [&](int, RegionPolygon& region, CRegionControl& ctl) {
        const std::size_t n = ctl.ids.size();
        if (n < std::size_t(kFitPairs)) {
            region.m_nMatchState = 2;
            StoreMeanShift(region, ctl);
            return;
        }
        double sy = 0.0;
        for (const CMatchPair& p : ctl.pairs)
            sy += p.m_ptLeft.y - p.m_ptRight.y;
        // All right points equal: no fit, the region stays as it was.
        if (AllPairsCoincide(ctl.pairs))
            return;
        if (bFilter)
            DeleteOutliers(ctl, kEstimateOutlierLimit, pLeft);
        if (bAppend)
            m_vecPairs.insert(m_vecPairs.end(), ctl.pairs.begin(), ctl.pairs.end());
        double c[3] = {0.0, 0.0, 0.0};
        if (FitLinearMatches(&ctl.pairs, c, nullptr) < 0) {
            // Too few pairs left, or collinear left points: the mean shift.
            region.m_nMatchState = 2;
            StoreMeanShift(region, ctl);
            return;
        }
        const double cx = region.m_ptCentroid.x, cy = region.m_ptCentroid.y;
        double* p = region.m_dMatchParams;
        p[2] = c[0];
        p[3] = c[1];
        p[4] = c[2];
        p[5] = cy - sy / static_cast<double>(n);
        p[6] = 0.0;
        p[7] = 1.0;
        // The shift goes into the matched position, the stored transform
        // keeps the linear terms about the centroid.
        region.m_ptMatched = CPoint2D(p[2] + p[3] * cx + p[4] * cy, p[5]);
        p[2] = 0.0;
        p[5] = 0.0;
        region.m_nMatchState = 3;
    });
    return 1;
}

int CStereoPair::FilterObjectPoints(CGeomPolygon* pRegions, CTinPoints* pLeft, const CTinPoints* pRight, bool bFilter,
                                    bool bRebuild)
{
    if (pRegions == nullptr || pLeft == nullptr || pRight == nullptr)
        return -1;
    ForRegionsWithControl(*pRegions, *pLeft, *pRight, 0, [&](int, RegionPolygon& region, CRegionControl& ctl) {
        if (IsRegularShapeClass(region.m_nClass) || region.m_dArea < kSmallRegionArea) {
            pLeft->DeleteByIndexList(&ctl.ids);
        } else if (bFilter) {
            DeleteOutliers(ctl, kObjectOutlierLimit, pLeft);
        }
    });
    if (bRebuild)
        PointSetsToMatches(pLeft, pRight, &m_vecPairs);
    return 1;
}

int CStereoPair::RemoveNonGroundObjectPoints(CGeomPolygon* pRegions, CTinPoints* pLeft, const CTinPoints* pRight,
                                             bool bRebuild)
{
    if (pRegions == nullptr || pLeft == nullptr || pRight == nullptr)
        return -1;
    ForRegionsWithControl(*pRegions, *pLeft, *pRight, 0, [&](int, RegionPolygon& region, CRegionControl& ctl) {
        if (region.m_nClass == 2)
            pLeft->DeleteByIndexList(&ctl.ids);
    });
    if (bRebuild)
        PointSetsToMatches(pLeft, pRight, &m_vecPairs);
    return 1;
}

int CStereoPair::RemoveOutlierPairs(std::vector<CMatchPair>* pPairs, double dLimit, std::vector<int>* pRemoved)
{
    if (pPairs == nullptr || pPairs->size() < 3)
        return 0;
    const std::size_t n = pPairs->size();
    if (n > std::size_t(INT_MAX))
        return -1;
    std::vector<CPoint3D> pts;
    std::vector<char> erased;
    try {
        pts.resize(n);
        erased.assign(n, 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (std::size_t k = 0; k < n; ++k) {
        const CMatchPair& p = (*pPairs)[k];
        pts[k] = CPoint3D(p.m_ptLeft.x, p.m_ptLeft.y, p.m_ptLeft.x - p.m_ptRight.x);
    }
    // Every prediction is made from all the points as they came in.
    for (std::size_t k = 0; k < n; ++k) {
        CPoint3D pred;
        if (IdwLeaveOneOutArray(static_cast<int>(n), pts.data(), static_cast<int>(k), &pred) != 1)
            continue;
        if (std::fabs(pred.z - pts[k].z) > dLimit) {
            erased[k] = 1;
            if (pRemoved)
                pRemoved->push_back((*pPairs)[k].m_nId);
        }
    }
    std::size_t w = 0;
    for (std::size_t k = 0; k < n; ++k)
        if (!erased[k])
            (*pPairs)[w++] = (*pPairs)[k];
    pPairs->resize(w);
    return 1;
}

int CStereoPair::RemoveOutliersBySurface(std::vector<CMatchPair>* pPairs, int nKernel, double dLimit,
                                         CRbfSurface* pSurface, std::vector<int>* pRemoved)
{
    if (pPairs == nullptr || pSurface == nullptr)
        return -1;
    std::vector<CPoint3D> pts;
    try {
        pts.reserve(pPairs->size());
        for (const CMatchPair& p : *pPairs)
            pts.emplace_back(p.m_ptLeft.x, p.m_ptLeft.y, p.m_ptLeft.x - p.m_ptRight.x);
    } catch (const std::bad_alloc&) {
        return -2;
    }
    if (pts.size() > std::size_t(INT_MAX))
        return -2;
    // One point per position: the surface cannot pass through two values.
    int n = static_cast<int>(pts.size());
    if (n > 0 && RemoveDuplicateXY(&n, pts.data()) != 1)
        return -2;
    pts.resize(static_cast<std::size_t>(n));
    const int nFit = pSurface->Fit(std::move(pts), nKernel, kSurfaceLambda, kSurfaceShape);
    if (nFit != 1)
        return nFit;
    std::size_t w = 0;
    for (std::size_t k = 0; k < pPairs->size(); ++k) {
        const CMatchPair& p = (*pPairs)[k];
        CPoint3D q(p.m_ptLeft.x, p.m_ptLeft.y, 0.0);
        pSurface->Evaluate(&q);
        if (std::fabs(q.z - (p.m_ptLeft.x - p.m_ptRight.x)) > dLimit) {
            if (pRemoved)
                pRemoved->push_back(p.m_nId);
            continue;
        }
        (*pPairs)[w++] = p;
    }
    pPairs->resize(w);
    return 1;
}

int CStereoPair::PointListToMatchPairs(const std::vector<CPoint3D>& points, double dRowShift,
                                       std::vector<CMatchPair>* pPairs)
{
    if (pPairs == nullptr)
        return -1;
    for (const CPoint3D& p : points)
        pPairs->push_back(CMatchPair(-1, CPoint2D(p.x, p.y), CPoint2D(p.x - p.z, p.y - dRowShift), -1.0));
    return 1;
}
