// Polygon records from the arcs: arc lists chained into rings, vertex arrays
// and ring lists.

#include "geometry/GeomPolygon.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>

#include "numerics/NumericCast.h"

namespace {

// The ends of an arc run in the direction of its signed id, on coordinates
// truncated to integers.
struct RunEnds {
    bool ok = false;
    std::int64_t sx = 0, sy = 0;     // start point
    std::int64_t ex = 0, ey = 0;     // end point
    std::int64_t fdx = 0, fdy = 0;   // first step
    std::int64_t ldx = 0, ldy = 0;   // last step
};

const TopoArc* ArcOf(const std::vector<TopoArc>& arcs, int signedId)
{
    if (signedId == 0 || signedId == INT_MIN)
        return nullptr;
    const std::size_t k = static_cast<std::size_t>(std::abs(signedId));
    return k <= arcs.size() && arcs[k - 1].PointCount() > 0 ? &arcs[k - 1] : nullptr;
}

RunEnds EndsOf(const std::vector<TopoArc>& arcs, int signedId)
{
    RunEnds e;
    const TopoArc* arc = ArcOf(arcs, signedId);
    if (!arc)
        return e;
    const std::vector<double>& p = arc->m_pts;
    const std::size_t n = p.size() / 2;
    auto X = [&](std::size_t i) { return qv::Int64FromDouble(p[2 * i]); };
    auto Y = [&](std::size_t i) { return qv::Int64FromDouble(p[2 * i + 1]); };
    std::size_t i0 = 0, i1 = n > 1 ? 1 : 0, j1 = n > 1 ? n - 2 : 0, j0 = n - 1;
    if (signedId < 0) {
        std::swap(i0, j0);
        std::swap(i1, j1);
    }
    e.ok = true;
    e.sx = X(i0);
    e.sy = Y(i0);
    e.ex = X(j0);
    e.ey = Y(j0);
    e.fdx = X(i1) - e.sx;
    e.fdy = Y(i1) - e.sy;
    e.ldx = e.ex - X(j1);
    e.ldy = e.ey - Y(j1);
    return e;
}

// Chains the arcs of a list into rings: a ring starts with the first arc
// not yet taken and goes on, at its end point E reached by the step
// (dx, dy), with the first arc in list order that starts at E by the step
// (dy, -dx) (a left turn on the image, into a diagonally touching part),
// or else the last arc in list order that starts at E; it ends where no
// arc not yet taken starts. Returns the rings as positions in the list
// (only the first ring when firstOnly); untaken positions go to *rest in
// list order.
std::vector<std::vector<int>> ChainRings(const std::vector<TopoArc>& arcs, const std::vector<int>& list, bool firstOnly,
                                         std::vector<int>* rest)
{
    const int k = static_cast<int>(list.size());
    std::vector<RunEnds> ends(list.size());
    std::vector<int> byStart;
    byStart.reserve(list.size());
    for (int i = 0; i < k; ++i) {
        ends[std::size_t(i)] = EndsOf(arcs, list[std::size_t(i)]);
        if (ends[std::size_t(i)].ok)
            byStart.push_back(i);
    }
    auto startLess = [&](int a, int b) {
        const RunEnds &ea = ends[std::size_t(a)], &eb = ends[std::size_t(b)];
        if (ea.sx != eb.sx)
            return ea.sx < eb.sx;
        if (ea.sy != eb.sy)
            return ea.sy < eb.sy;
        return a < b;
    };
    std::sort(byStart.begin(), byStart.end(), startLess);

    std::vector<char> used(list.size(), 0);
    std::vector<std::vector<int>> rings;
    int nextFirst = 0;
    while (true) {
        while (nextFirst < k && used[std::size_t(nextFirst)])
            ++nextFirst;
        if (nextFirst == k)
            break;
        std::vector<int> ring{nextFirst};
        used[std::size_t(nextFirst)] = 1;
        RunEnds cur = ends[std::size_t(nextFirst)];
        while (cur.ok) {
            // Candidates: untaken arcs starting at the current end point.
            auto lo = std::partition_point(byStart.begin(), byStart.end(), [&](int i) {
                const RunEnds& e = ends[std::size_t(i)];
                return e.sx < cur.ex || (e.sx == cur.ex && e.sy < cur.ey);
            });
            int take = -1, last = -1;
            for (auto it = lo; it != byStart.end(); ++it) {
                const RunEnds& e = ends[std::size_t(*it)];
                if (e.sx != cur.ex || e.sy != cur.ey)
                    break;
                if (used[std::size_t(*it)])
                    continue;
                if (e.fdx == cur.ldy && e.fdy == -cur.ldx) {
                    take = *it;
                    break;
                }
                last = *it;
            }
            if (take < 0)
                take = last;
            if (take < 0)
                break;
            used[std::size_t(take)] = 1;
            ring.push_back(take);
            cur = ends[std::size_t(take)];
        }
        rings.push_back(std::move(ring));
        if (firstOnly)
            break;
    }
    if (rest) {
        rest->clear();
        for (int i = 0; i < k; ++i)
            if (!used[std::size_t(i)])
                rest->push_back(i);
    }
    return rings;
}

// Vertex count and twice the signed area of a ring of signed arc ids.
void RingMeasures(const std::vector<TopoArc>& arcs, const std::vector<int>& list, const std::vector<int>& ring,
                  std::int64_t* vertices, double* area2)
{
    std::int64_t nv = 0;
    double a2 = 0.0;
    bool first = true;
    double x0 = 0.0, y0 = 0.0, px = 0.0, py = 0.0;
    for (int pos : ring) {
        const int id = list[std::size_t(pos)];
        const TopoArc* arc = ArcOf(arcs, id);
        if (!arc)
            continue;
        const int n = arc->PointCount();
        nv += n - 1;
        for (int j = 0; j < n; ++j) {
            const int i = id > 0 ? j : n - 1 - j;
            const double x = arc->m_pts[std::size_t(2 * i)], y = arc->m_pts[std::size_t(2 * i + 1)];
            if (first) {
                x0 = x;
                y0 = y;
                first = false;
            } else {
                a2 += px * y - x * py;
            }
            px = x;
            py = y;
        }
    }
    if (!first)
        a2 += px * y0 - x0 * py;
    *vertices = nv;
    *area2 = a2;
}

} // namespace

int CGeomPolygon::BuildPolygons()
{
    const std::size_t nRegions = m_mapRegions.size();
    if (nRegions > static_cast<std::size_t>(INT_MAX))
        return -1;
    m_nPolygons = static_cast<int>(nRegions);
    m_pPolygons = std::make_unique<RegionPolygon[]>(nRegions);
    for (const auto& entry : m_mapRegions) {
        const RegionInfo& info = entry.second;
        if (info.id < 0 || info.id >= m_nPolygons)
            continue;
        RegionPolygon& rec = m_pPolygons[std::size_t(info.id)];
        rec.m_nId = info.id;
        rec.m_dwKey = info.key;
        rec.m_nVertices = 0;
    }
    for (const TopoArc& arc : m_arcs) {
        const int nv = std::max(arc.PointCount() - 1, 0);
        if (arc.m_nLeft >= 0 && arc.m_nLeft < m_nPolygons) {
            RegionPolygon& rec = m_pPolygons[std::size_t(arc.m_nLeft)];
            rec.m_arcIds.push_back(-arc.m_nId);
            rec.m_nVertices += nv;
        }
        if (arc.m_nRight >= 0 && arc.m_nRight < m_nPolygons) {
            RegionPolygon& rec = m_pPolygons[std::size_t(arc.m_nRight)];
            rec.m_arcIds.push_back(arc.m_nId);
            rec.m_nVertices += nv;
        }
    }
    // Chain every ring; the outer ring with the most vertices goes first.
    for (int p = 0; p < m_nPolygons; ++p) {
        RegionPolygon& rec = m_pPolygons[std::size_t(p)];
        if (rec.m_arcIds.empty())
            continue;
        const std::vector<int> list(rec.m_arcIds.begin(), rec.m_arcIds.end());
        const std::vector<std::vector<int>> rings = ChainRings(m_arcs, list, false, nullptr);
        std::size_t best = 0;
        std::int64_t bestVertices = -1;
        for (std::size_t r = 0; r < rings.size(); ++r) {
            std::int64_t nv = 0;
            double a2 = 0.0;
            RingMeasures(m_arcs, list, rings[r], &nv, &a2);
            if (a2 > 0.0 && nv > bestVertices) {
                best = r;
                bestVertices = nv;
            }
        }
        rec.m_arcIds.clear();
        for (int pos : rings[best])
            rec.m_arcIds.push_back(list[std::size_t(pos)]);
        for (std::size_t r = 0; r < rings.size(); ++r)
            if (r != best)
                for (int pos : rings[r])
                    rec.m_arcIds.push_back(list[std::size_t(pos)]);
    }
    return 1;
}

int CGeomPolygon::OrderRings(RegionPolygon* polygon) const
{
    if (polygon == nullptr || polygon->m_arcIds.empty())
        return -1;
    const std::vector<int> list(polygon->m_arcIds.begin(), polygon->m_arcIds.end());
    std::vector<int> rest;
    const std::vector<std::vector<int>> rings = ChainRings(m_arcs, list, true, &rest);
    polygon->m_arcIds.clear();
    for (int pos : rings.front())
        polygon->m_arcIds.push_back(list[std::size_t(pos)]);
    for (int pos : rest)
        polygon->m_arcIds.push_back(list[std::size_t(pos)]);
    return static_cast<int>(rings.front().size());
}

int CGeomPolygon::ChainFirstRing(RegionPolygon* polygon) const { return OrderRings(polygon) < 0 ? -1 : 1; }

int CGeomPolygon::CountRingVertices(const std::list<int>* arcIds) const
{
    if (arcIds == nullptr || arcIds->empty())
        return -1;
    std::int64_t n = 0;
    for (int id : *arcIds)
        if (const TopoArc* arc = ArcOf(m_arcs, id))
            n += arc->PointCount() - 1;
    return static_cast<int>(std::min<std::int64_t>(n, INT_MAX));
}

int CGeomPolygon::CollectVertices(const RegionPolygon& polygon, std::vector<CPoint2D>& out) const
{
    out.clear();
    out.reserve(static_cast<std::size_t>(std::max(polygon.m_nVertices, 0)));
    std::int64_t firstRing = -1;
    bool havePrev = false;
    double ex = 0.0, ey = 0.0;   // end point of the arc before
    for (int id : polygon.m_arcIds) {
        const TopoArc* arc = ArcOf(m_arcs, id);
        if (!arc) {
            if (firstRing < 0 && havePrev)
                firstRing = static_cast<std::int64_t>(out.size());
            continue;
        }
        const std::size_t n = arc->m_pts.size() / 2;
        const double* p = arc->m_pts.data();
        const std::size_t s = id > 0 ? 0 : n - 1, e = id > 0 ? n - 1 : 0;
        if (firstRing < 0 && havePrev && !(p[2 * s] == ex && p[2 * s + 1] == ey))
            firstRing = static_cast<std::int64_t>(out.size());
        if (id > 0) {
            for (std::size_t i = 0; i + 1 < n; ++i)
                out.emplace_back(p[2 * i], p[2 * i + 1]);
        } else {
            for (std::size_t i = n - 1; i > 0; --i)
                out.emplace_back(p[2 * i], p[2 * i + 1]);
        }
        ex = p[2 * e];
        ey = p[2 * e + 1];
        havePrev = true;
    }
    if (firstRing < 0)
        firstRing = static_cast<std::int64_t>(out.size());
    return static_cast<int>(std::min<std::int64_t>(firstRing, INT_MAX));
}

int CGeomPolygon::GetPolygonVertices(int poly, int* nTotal, CPoint2D** verts) const
{
    if (verts && *verts) {
        delete[] *verts;
        *verts = nullptr;
    }
    if (!m_pPolygons || poly < 0 || poly >= m_nPolygons || verts == nullptr || nTotal == nullptr) {
        if (nTotal)
            *nTotal = 0;
        return -1;
    }
    const RegionPolygon& rec = m_pPolygons[std::size_t(poly)];
    *nTotal = rec.m_nVertices;
    if (rec.m_nVertices <= 0)
        return 0;
    std::vector<CPoint2D> pts;
    const int first = CollectVertices(rec, pts);
    *verts = new (std::nothrow) CPoint2D[static_cast<std::size_t>(rec.m_nVertices)];
    if (*verts == nullptr)
        return -1;
    const std::size_t n = std::min(pts.size(), static_cast<std::size_t>(rec.m_nVertices));
    std::copy(pts.begin(), pts.begin() + static_cast<std::ptrdiff_t>(n), *verts);
    return std::min(first, rec.m_nVertices);
}

int CGeomPolygon::GetPolygonVerticesAlt(int poly, int* nTotal, CPoint2D** verts) const
{
    return GetPolygonVertices(poly, nTotal, verts);
}

int CGeomPolygon::GetAllPolygonVertices(int poly, int* nTotal, CPoint2D** verts) const
{
    if (GetPolygonVertices(poly, nTotal, verts) < 0)
        return -1;
    return *nTotal > 0 ? 1 : 0;
}

int CGeomPolygon::GetPolygonRings(std::vector<std::vector<double>>* out) const
{
    std::vector<CPoint2D> pts;
    for (int p = 0; p < m_nPolygons && m_pPolygons; ++p) {
        const RegionPolygon& rec = m_pPolygons[std::size_t(p)];
        const int n = CollectVertices(rec, pts);
        if (n < 1)
            continue;
        std::vector<double> ring;
        ring.reserve(2 * std::size_t(n) + 3);
        ring.push_back(static_cast<double>(rec.m_nClass));
        for (int i = 0; i < n; ++i) {
            ring.push_back(pts[std::size_t(i)].x);
            ring.push_back(pts[std::size_t(i)].y);
        }
        if (!(pts[std::size_t(n - 1)] == pts[0])) {
            ring.push_back(pts[0].x);
            ring.push_back(pts[0].y);
        }
        out->push_back(std::move(ring));
    }
    return 1;
}

int CGeomPolygon::GetPolygonArcPointVectors(std::vector<std::vector<double>*>* out, int poly)
{
    if (!m_pPolygons || poly < 0 || poly >= m_nPolygons)
        return -1;
    for (int id : m_pPolygons[std::size_t(poly)].m_arcIds)
        if (ArcOf(m_arcs, id))
            out->push_back(&m_arcs[std::size_t(std::abs(id)) - 1].m_pts);
    return 1;
}

int SortPolygonsByArea(int n, const RegionPolygon* polys, std::vector<KeyIndex>* out)
{
    if (n < 1 || polys == nullptr || out == nullptr)
        return -1;
    for (int i = 0; i < n; ++i)
        out->emplace_back(polys[i].m_dArea, i);
    if (n >= 2)
        std::stable_sort(out->begin(), out->end());
    return 1;
}
