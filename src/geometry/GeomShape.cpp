// Shape measures of region polygons, oriented extents and the rectangle fit.

#include "geometry/GeomPolygon.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "geometry/Curve.h"
#include "numerics/Geometry.h"
#include "numerics/Matrix.h"

namespace {

std::vector<double> FlatXY(const CPoint2D* pts, int n)
{
    std::vector<double> xy(2 * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        xy[2 * std::size_t(i)] = pts[i].x;
        xy[2 * std::size_t(i) + 1] = pts[i].y;
    }
    return xy;
}

// Area, perimeter, centroid, extent and axis of a ring of n points.
void RingMeasures(const CPoint2D* pts, int n, double cellSize, RegionPolygon* rec)
{
    const std::vector<double> xy = FlatXY(pts, n);
    CPoint2D c;
    const double a = PolygonCentroidArea(n, xy.data(), &c);
    rec->m_dArea = a * cellSize * cellSize;
    rec->m_ptCentroid = a != 0.0 ? c : CPoint2D();
    rec->m_dPerimeter = n * cellSize;
    PolygonBounds(xy.data(), n, &rec->m_rcExtent);
    CCurve::FitLineTLS(n, pts, rec->m_dAxis);
}

// Extremes of p1 = a x + b y and p2 = -b x + a y over the points.
void ProjectionRange(int n, const CPoint2D* pts, double a, double b, double r[4])
{
    double min1 = HUGE_VAL, max1 = -HUGE_VAL, min2 = HUGE_VAL, max2 = -HUGE_VAL;
    for (int i = 0; i < n; ++i) {
        const double p1 = a * pts[i].x + b * pts[i].y;
        const double p2 = -b * pts[i].x + a * pts[i].y;
        min1 = std::min(min1, p1);
        max1 = std::max(max1, p1);
        min2 = std::min(min2, p2);
        max2 = std::max(max2, p2);
    }
    r[0] = min1;
    r[1] = max1;
    r[2] = min2;
    r[3] = max2;
}

} // namespace

int CGeomPolygon::ComputeShapeMeasures()
{
    std::vector<CPoint2D> pts;
    for (int p = 0; p < m_nPolygons && m_pPolygons; ++p) {
        RegionPolygon& rec = m_pPolygons[std::size_t(p)];
        rec.m_dArea = 0.0;
        rec.m_dPerimeter = 0.0;
        rec.m_ptCentroid = CPoint2D(-1.0, -1.0);
        if (rec.m_nVertices <= 0)
            continue;
        const int n = CollectVertices(rec, pts);
        if (n < 1)
            continue;
        RingMeasures(pts.data(), n, m_dCellSize, &rec);
    }
    return 1;
}

int CGeomPolygon::ComputeShapeMeasuresFor(std::vector<RegionPolygon>* list) const
{
    if (list == nullptr)
        return 1;
    for (RegionPolygon& rec : *list) {
        if (rec.m_pVertices == nullptr || rec.m_nVertices < 1) {
            rec.m_dArea = 0.0;
            rec.m_dPerimeter = 0.0;
            rec.m_ptCentroid = CPoint2D(-1.0, -1.0);
            continue;
        }
        RingMeasures(rec.m_pVertices, rec.m_nVertices, m_dCellSize, &rec);
    }
    return 1;
}

int CGeomPolygon::ComputePrincipalAxes()
{
    std::vector<CPoint2D> pts;
    for (int p = 0; p < m_nPolygons && m_pPolygons; ++p) {
        RegionPolygon& rec = m_pPolygons[std::size_t(p)];
        CollectVertices(rec, pts);
        if (!pts.empty())
            CCurve::FitLineTLS(static_cast<int>(pts.size()), pts.data(), rec.m_dAxis);
    }
    return 1;
}

int CGeomPolygon::ComputeExtent()
{
    if (m_nPolygons < 1 || !m_pPolygons)
        return 0;
    // The first polygon with vertices starts the extent (polygon 0 when none has).
    int first = 0;
    while (first < m_nPolygons && m_pPolygons[std::size_t(first)].m_nVertices == 0)
        ++first;
    if (first == m_nPolygons)
        first = 0;
    DRect rc = m_pPolygons[std::size_t(first)].m_rcExtent;
    for (int p = first + 1; p < m_nPolygons; ++p) {
        const RegionPolygon& rec = m_pPolygons[std::size_t(p)];
        if (rec.m_nVertices == 0)
            continue;
        if (rec.m_rcExtent.m_dX0 < rc.m_dX0)
            rc.m_dX0 = rec.m_rcExtent.m_dX0;
        if (rec.m_rcExtent.m_dY0 < rc.m_dY0)
            rc.m_dY0 = rec.m_rcExtent.m_dY0;
        if (rec.m_rcExtent.m_dX1 > rc.m_dX1)
            rc.m_dX1 = rec.m_rcExtent.m_dX1;
        if (rec.m_rcExtent.m_dY1 > rc.m_dY1)
            rc.m_dY1 = rec.m_rcExtent.m_dY1;
    }
    m_rcExtent = rc;
    return 1;
}

int CGeomPolygon::ProjectExtent(int n, const CPoint2D* points, const double axis[3], double /*cx*/, double /*cy*/,
                                double* across, double* along, RectSide sides[4])
{
    if (points == nullptr || n < 1 || axis == nullptr)
        return -1;
    const double a = axis[0], b = axis[1];
    double r[4];
    ProjectionRange(n, points, a, b, r);
    const double norm = std::sqrt(a * a + b * b);
    if (across)
        *across = (r[1] - r[0]) / norm;
    if (along)
        *along = (r[3] - r[2]) / norm;
    if (sides) {
        sides[0] = {a, b, r[1]};
        sides[1] = {a, b, r[0]};
        sides[2] = {-b, a, r[2]};
        sides[3] = {-b, a, r[3]};
    }
    return 1;
}

int CGeomPolygon::GetOrientedRect(int poly, double* across, double* along, RectSide sides[4]) const
{
    if (!m_pPolygons || poly < 0 || poly >= m_nPolygons)
        return 1;
    const RegionPolygon& rec = m_pPolygons[std::size_t(poly)];
    std::vector<CPoint2D> pts;
    CollectVertices(rec, pts);
    if (pts.empty())
        return 1;
    RectSide s[4];
    ProjectExtent(static_cast<int>(pts.size()), pts.data(), rec.m_dAxis, 0.0, 0.0, across, along, s);
    if (sides) {
        sides[0] = s[0];
        sides[1] = s[1];
        sides[2] = s[3];
        sides[3] = s[2];
    }
    return 1;
}

int CGeomPolygon::FitRectangle(int n, const CPoint2D* points, const double axis[3], double cx, double cy,
                               RectSide sides[4], CPoint2D corners[5])
{
    if (points == nullptr || n < 1 || axis == nullptr || sides == nullptr)
        return -1;
    ProjectExtent(n, points, axis, cx, cy, nullptr, nullptr, sides);
    const double a = axis[0], b = axis[1];
    const double norm = std::sqrt(a * a + b * b);
    m_nFitMaxIter = 1;
    for (int pass = 0; pass < m_nFitMaxIter; ++pass) {
        double sum[4] = {0.0, 0.0, 0.0, 0.0};
        int count[4] = {0, 0, 0, 0};
        for (int i = 0; i < n; ++i) {
            const double p1 = a * points[i].x + b * points[i].y;
            const double p2 = -b * points[i].x + a * points[i].y;
            const double res[4] = {p1 - sides[0].c, p1 - sides[1].c, p2 - sides[2].c, p2 - sides[3].c};
            int k = 0;
            for (int j = 1; j < 4; ++j)
                if (std::fabs(res[j]) < std::fabs(res[k]))
                    k = j;
            sum[k] += res[k];
            ++count[k];
        }
        bool moved = false;
        for (int k = 0; k < 4; ++k) {
            if (count[k] == 0)
                continue;   // no point is nearest to this side: it stays
            const double mean = sum[k] / count[k];
            sides[k].c += mean;
            if (std::fabs(mean) / norm > m_dFitTolerance)
                moved = true;
        }
        if (!moved)
            break;
    }
    if (corners) {
        IntersectLines(&sides[0], &sides[2], &corners[0]);
        IntersectLines(&sides[2], &sides[1], &corners[1]);
        IntersectLines(&sides[1], &sides[3], &corners[2]);
        IntersectLines(&sides[3], &sides[0], &corners[3]);
        corners[4] = corners[0];
    }
    return 1;
}

int CGeomPolygon::FitPolygonRectangle(int poly, RectSide sides[4], CPoint2D corners[5])
{
    if (!m_pPolygons || poly < 0 || poly >= m_nPolygons)
        return -1;
    const RegionPolygon& rec = m_pPolygons[std::size_t(poly)];
    std::vector<CPoint2D> pts;
    const int n = CollectVertices(rec, pts);
    if (n < 1)
        return 1;
    FitRectangle(n, pts.data(), rec.m_dAxis, rec.m_ptCentroid.x, rec.m_ptCentroid.y, sides, corners);
    return 1;
}

int CGeomPolygon::SetRectangleOutline(const RectSide sides[4], const CPoint2D corners[], RegionPolygon* polygon) const
{
    if (polygon == nullptr || sides == nullptr || corners == nullptr || polygon->m_nVertices < 1)
        return -1;
    CPoint2D* verts = new (std::nothrow) CPoint2D[8];
    if (verts == nullptr)
        return -1;
    // Segment i runs from corner i to corner i + 1, which lie on the sides
    // 2, 1, 3 and 0 in turn (corner 0 = sides 0 and 2, 1 = 2 and 1,
    // 2 = 1 and 3, 3 = 3 and 0).
    constexpr int kSideOfSegment[4] = {2, 1, 3, 0};
    for (int i = 0; i < 4; ++i) {
        const RectSide& s = sides[kSideOfSegment[i]];
        const double line[3] = {s.a, s.b, s.c};
        polygon->m_segments.emplace_back(2, 2 * i, line, 0.0);
        verts[2 * i] = corners[i];
        verts[2 * i + 1] = corners[(i + 1) % 4];
    }
    polygon->m_pVertices = verts;
    polygon->m_nVertices = 8;
    return 1;
}

double CGeomPolygon::GetArcLength(int arc) const
{
    if (arc < 1 || static_cast<std::size_t>(arc) > m_arcs.size())
        return 0.0;
    return m_arcs[std::size_t(arc) - 1].PointCount() * m_dCellSize;
}

int CGeomPolygon::ComputePolygonArea(int poly)
{
    if (!m_pPolygons || poly < 0 || poly >= m_nPolygons)
        return -1;
    RegionPolygon& rec = m_pPolygons[std::size_t(poly)];
    std::vector<CPoint2D> pts;
    CollectVertices(rec, pts);
    const std::vector<double> xy = FlatXY(pts.data(), static_cast<int>(pts.size()));
    rec.m_dArea = pts.empty() ? 0.0 : PolygonAreaSigned(static_cast<int>(pts.size()), xy.data()) * m_dCellSize * m_dCellSize;
    return 1;
}

int CGeomPolygon::ComputePolygonPerimeter(int poly)
{
    if (!m_pPolygons || poly < 0 || poly >= m_nPolygons)
        return -1;
    RegionPolygon& rec = m_pPolygons[std::size_t(poly)];
    rec.m_dPerimeter = std::max(rec.m_nVertices, 0) * m_dCellSize;
    return 1;
}

int IntersectLines(const RectSide* l1, const RectSide* l2, CPoint2D* out)
{
    if (l1 == nullptr || l2 == nullptr || out == nullptr)
        return -1;
    double** a = AllocMatrix(2, 2);
    double** b = AllocMatrix(2, 1);
    int rc = -1;
    *out = CPoint2D();
    if (a != nullptr && b != nullptr) {
        a[0][0] = l1->a;
        a[0][1] = l1->b;
        a[1][0] = l2->a;
        a[1][1] = l2->b;
        b[0][0] = l1->c;
        b[1][0] = l2->c;
        rc = GaussJordan(a, 2, b, 1);
        if (rc >= 1)
            *out = CPoint2D(b[0][0], b[1][0]);
    }
    FreeMatrix(a);
    FreeMatrix(b);
    return rc;
}
