// Regions of a stored TIN: connected sets of vertices at or above a cut
// height, grown over the neighbour lists, with their areas; surface
// reduction, surface smoothing and plane-cut segmentation built on them.
#include "tin/TIN.h"

#include "numerics/Geometry.h"
#include "numerics/NumericCast.h"
#include "numerics/RepeatedSum.h"
#include "platform/CLocale.h"
#include "platform/Interaction.h"
#include "surface/Surface.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <new>
#include <numeric>

bool CompareSlopeRecordZ(const SlopeRecord& a, const SlopeRecord& b)
{
    return a.z < b.z;
}

// ---------------------------------------------------------------- labels and growing

int CTin::ResetLabels(int label)
{
    try {
        m_pLabels.assign(m_pVertices.size(), label);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 1;
}

bool CTin::HasRegionData()
{
    if (m_pNeighbours.empty() && BuildVertexNeighbours() < 0)
        return false;
    if (m_pLabels.size() != m_pVertices.size() && ResetLabels(-1) < 0)
        return false;
    return m_pNeighbours.size() == m_pVertices.size();
}

int CTin::LabelRegionVertices(const CTinRegion& region, int label)
{
    if (m_pLabels.size() != m_pVertices.size() && ResetLabels(-1) < 0)
        return -1;
    for (std::int32_t m : region.m_members)
        if (m >= 0 && std::size_t(m) < m_pLabels.size())
            m_pLabels[std::size_t(m)] = label;
    return 1;
}

int CTin::GrowRegion(int seed, double cut, int label, CTinRegion* region)
{
    if (!region || !GetVertex(seed) || !HasRegionData())
        return -1;
    region->m_nLabel = label;
    region->m_dHeight = cut;
    region->m_dArea = 0.0;
    region->m_members.clear();
    region->m_boundary.clear();
    try {
        region->m_members.push_back(seed);
        m_pLabels[std::size_t(seed)] = label;
        // Breadth first over the member list while it grows. A vertex of
        // another region is taken over (that region keeps it listed).
        for (std::size_t i = 0; i < region->m_members.size(); ++i) {
            for (std::int32_t j : m_pNeighbours[std::size_t(region->m_members[i])]) {
                if (m_pVertices[std::size_t(j)].z >= cut && m_pLabels[std::size_t(j)] != label) {
                    m_pLabels[std::size_t(j)] = label;
                    region->m_members.push_back(j);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 1;
}

int CTin::LabelRegionsAbove(double cut, int* label)
{
    if (!label || !HasRegionData())
        return -1;
    const int unlabelled = *label;
    int next = *label;
    try {
        for (std::int32_t v = 0; v < m_nPoints; ++v) {
            if (!(m_pVertices[std::size_t(v)].z >= cut) || m_pLabels[std::size_t(v)] != unlabelled)
                continue;
            if (next == INT_MAX)
                return -1; // no label left
            CTinRegion region;
            if (GrowRegion(v, cut, ++next, &region) < 0)
                return -1;
            m_regions.push_back(std::move(region));
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    *label = next;
    return 1;
}

int CTin::SplitRegionAbove(int region, double cut, int* label)
{
    if (!label || region < 0 || std::size_t(region) >= m_regions.size() || !HasRegionData())
        return -1;
    // Appending moves the regions: work from a copy of the members.
    const std::vector<std::int32_t> members = m_regions[std::size_t(region)].m_members;
    const int own = m_regions[std::size_t(region)].m_nLabel;
    try {
        for (std::int32_t m : members) {
            if (!(m_pVertices[std::size_t(m)].z >= cut) || m_pLabels[std::size_t(m)] != own)
                continue;
            if (*label == INT_MAX)
                return -1; // no label left
            CTinRegion grown;
            if (GrowRegion(m, cut, ++*label, &grown) < 0)
                return -1;
            m_regions.push_back(std::move(grown));
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 1;
}

// ---------------------------------------------------------------- areas

double CTin::TriangleArea(const double a[2], const double b[2], const double c[2])
{
    return Cross2D(a, b, c) / 2.0;
}

int CTin::CalcTrianglesArea()
{
    if (m_pTriangles.empty()) {
        qv::AfxMessageBox("CalcTrianglesArea(): No TIN read", qv::MB_OK);
        return -1;
    }
    try {
        m_pTriangleAreas.resize(m_pTriangles.size());
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (std::size_t t = 0; t < m_pTriangles.size(); ++t) {
        double p[3][2];
        for (int k = 0; k < 3; ++k) {
            const CTinVertex& v = m_pVertices[std::size_t(m_pTriangles[t].m_nVertex[k])];
            p[k][0] = v.x;
            p[k][1] = v.y;
        }
        m_pTriangleAreas[t] = TriangleArea(p[0], p[1], p[2]);
    }
    return 1;
}

double CTin::RegionArea(CTinRegion* region)
{
    if (!region)
        return 0.0;
    region->m_dArea = 0.0;
    if (m_pTriangleAreas.size() != m_pTriangles.size() || m_pLabels.size() != m_pVertices.size())
        return 0.0;
    // A visit mark per triangle, told apart from earlier visits by a stamp,
    // so that a small region costs no sweep over all triangles.
    try {
        if (m_triangleStamps.size() != m_pTriangles.size()) {
            m_triangleStamps.assign(m_pTriangles.size(), 0);
            m_nStamp = 0;
        }
    } catch (const std::bad_alloc&) {
        return 0.0;
    }
    if (++m_nStamp == 0) {
        std::fill(m_triangleStamps.begin(), m_triangleStamps.end(), 0u);
        m_nStamp = 1;
    }
    const int label = region->m_nLabel;
    double area = 0.0;
    for (std::int32_t m : region->m_members) {
        for (std::int32_t t : m_pVertices[std::size_t(m)].m_triangles) {
            if (m_triangleStamps[std::size_t(t)] == m_nStamp)
                continue;
            m_triangleStamps[std::size_t(t)] = m_nStamp;
            const CTinTriangle& tri = m_pTriangles[std::size_t(t)];
            if (m_pLabels[std::size_t(tri.m_nVertex[0])] == label && m_pLabels[std::size_t(tri.m_nVertex[1])] == label
                && m_pLabels[std::size_t(tri.m_nVertex[2])] == label)
                area += std::fabs(m_pTriangleAreas[std::size_t(t)]);
        }
    }
    region->m_dArea = area;
    return area;
}

int CTin::CalcRegionAreas()
{
    for (CTinRegion& r : m_regions)
        RegionArea(&r);
    return 1;
}

// ---------------------------------------------------------------- surface reduction

namespace {

// Disjoint sets of vertices with the area and count of the triangles whose
// corners all lie in a set.
class CHeightComponents {
public:
    bool Init(std::size_t n)
    {
        try {
            m_parent.resize(n);
            m_area.assign(n, 0.0);
            m_triangles.assign(n, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        std::iota(m_parent.begin(), m_parent.end(), 0);
        return true;
    }
    std::int32_t Find(std::int32_t v)
    {
        while (m_parent[std::size_t(v)] != v) {
            m_parent[std::size_t(v)] = m_parent[std::size_t(m_parent[std::size_t(v)])];
            v = m_parent[std::size_t(v)];
        }
        return v;
    }
    void Unite(std::int32_t a, std::int32_t b)
    {
        a = Find(a);
        b = Find(b);
        if (a == b)
            return;
        if (m_triangles[std::size_t(a)] < m_triangles[std::size_t(b)])
            std::swap(a, b);
        m_parent[std::size_t(b)] = a;
        m_area[std::size_t(a)] += m_area[std::size_t(b)];
        m_triangles[std::size_t(a)] += m_triangles[std::size_t(b)];
    }
    void AddTriangle(std::int32_t v, double area)
    {
        const std::int32_t r = Find(v);
        m_area[std::size_t(r)] += area;
        ++m_triangles[std::size_t(r)];
    }
    double Area(std::int32_t v) { return m_area[std::size_t(Find(v))]; }

private:
    std::vector<std::int32_t> m_parent;
    std::vector<double> m_area;
    std::vector<std::int64_t> m_triangles;
};

} // namespace

int CTin::ReduceFromSeed(std::int32_t seed, double cut, double minArea, int* label)
{
    CTinRegion region;
    if (GrowRegion(seed, cut, *label, &region) < 0)
        return -1;
    if (RegionArea(&region) >= minArea) {
        // Ground: its members go back to no region.
        for (std::int32_t m : region.m_members)
            m_pLabels[std::size_t(m)] = -1;
        return 1;
    }
    try {
        m_regions.push_back(std::move(region));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    ++*label;
    return 1;
}

int CTin::SurfaceReduction(double minArea)
{
    double threshold = 0.0;
    if (CalcPointSlopes() < 0 || SlopeThreshold(0.1, 0.05, &threshold) < 0)
        return -1;
    std::vector<SlopeRecord> records;
    try {
        for (std::int32_t v = 0; v < m_nPoints; ++v)
            if (m_pSlopes[std::size_t(v)] > threshold)
                records.push_back(SlopeRecord{m_pVertices[std::size_t(v)].z, m_pSlopes[std::size_t(v)], v});
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // Equal heights keep their vertex order.
    std::stable_sort(records.begin(), records.end(), CompareSlopeRecordZ);
    if (ResetLabels(-1) < 0 || CalcTrianglesArea() != 1 || !HasRegionData())
        return -1;

    // A seed grows the connected set of vertices at or above its own height
    // (the cut only rises from seed to seed, so no set grown later reaches a
    // kept one: it would lie inside it and be smaller still). Growing every
    // large ground set again for each seed in it would take quadratic time;
    // instead the area each seed's set would have is found for all seeds at
    // once, joining vertices in descending height, and only the sets that
    // are kept, or whose area lies too near minArea to be sure of the
    // comparison in another order of summing, are grown.
    std::vector<double> seedArea;
    if (!SeedRegionAreas(records, &seedArea))
        return -1;
    // Sums of the same positive terms in two orders differ by far less than
    // this.
    const double rounding = 8.0 * (double(m_pTriangles.size()) + 8.0) * DBL_EPSILON;
    int label = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const SlopeRecord& rec = records[i];
        if (m_pLabels[std::size_t(rec.vertex)] != -1)
            continue;
        if (seedArea[i] >= minArea + rounding * std::max(std::fabs(minArea), seedArea[i]))
            continue; // ground, for sure: growing and dropping it changes nothing
        if (ReduceFromSeed(rec.vertex, rec.z, minArea, &label) < 0)
            return -1;
    }
    MarkRegionPointsRemoved();
    return 1;
}

bool CTin::SeedRegionAreas(const std::vector<SlopeRecord>& records, std::vector<double>* seedArea)
{
    const std::size_t n = m_pVertices.size();
    CHeightComponents sets;
    std::vector<std::int32_t> order;
    std::vector<unsigned char> active;
    std::vector<unsigned char> cornersIn;
    try {
        seedArea->assign(records.size(), 0.0);
        if (!sets.Init(n))
            return false;
        // Vertices by descending height (NaN heights are never at or above a
        // cut and take no part).
        for (std::size_t v = 0; v < n; ++v)
            if (!std::isnan(m_pVertices[v].z))
                order.push_back(std::int32_t(v));
        active.assign(n, 0);
        cornersIn.assign(m_pTriangles.size(), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
        return m_pVertices[std::size_t(a)].z > m_pVertices[std::size_t(b)].z;
    });
    // The seeds by descending height too, to be answered as each height is
    // reached.
    std::vector<std::size_t> seeds(records.size());
    std::iota(seeds.begin(), seeds.end(), 0);
    std::sort(seeds.begin(), seeds.end(), [&](std::size_t a, std::size_t b) { return records[a].z > records[b].z; });
    std::size_t next = 0;
    for (std::size_t i = 0; i < order.size();) {
        // All vertices of one height join before a seed of that height asks.
        const double z = m_pVertices[std::size_t(order[i])].z;
        std::size_t j = i;
        for (; j < order.size() && m_pVertices[std::size_t(order[j])].z == z; ++j) {
            const std::int32_t v = order[j];
            active[std::size_t(v)] = 1;
            for (std::int32_t u : m_pNeighbours[std::size_t(v)])
                if (active[std::size_t(u)])
                    sets.Unite(v, u);
            // A triangle whose last corner arrives lies within one set (its
            // corners are neighbours of one another).
            for (std::int32_t t : m_pVertices[std::size_t(v)].m_triangles)
                if (++cornersIn[std::size_t(t)] == 3)
                    sets.AddTriangle(v, std::fabs(m_pTriangleAreas[std::size_t(t)]));
        }
        for (; next < seeds.size() && records[seeds[next]].z >= z; ++next)
            (*seedArea)[seeds[next]] = sets.Area(records[seeds[next]].vertex);
        i = j;
    }
    return true;
}

int CTin::SurfaceReductionOld(double minArea)
{
    double threshold = 0.0;
    if (CalcPointSlopes() < 0 || SlopeThreshold(0.1, 0.05, &threshold) < 0)
        return -1;
    if (ResetLabels(-1) < 0 || CalcTrianglesArea() != 1 || !HasRegionData())
        return -1;
    int label = 0;
    for (std::int32_t v = 0; v < m_nPoints; ++v) {
        if (!(m_pSlopes[std::size_t(v)] >= threshold) || m_pLabels[std::size_t(v)] != -1)
            continue;
        if (ReduceFromSeed(v, m_pVertices[std::size_t(v)].z, minArea, &label) < 0)
            return -1;
    }
    MarkRegionPointsRemoved();
    return 1;
}

// ---------------------------------------------------------------- surface smoothing

int CTin::BuildTiles(int perTile, std::vector<std::vector<std::int32_t>>* tiles, int* rows, int* cols)
{
    if (!tiles || !rows || !cols || m_nPoints <= 0 || perTile <= 0)
        return 0;
    const double w = m_dMaxX - m_dMinX, h = m_dMaxY - m_dMinY;
    double cell = std::sqrt(w * h * perTile / m_nPoints);
    if (!(cell > 0.0) || !std::isfinite(cell)) {
        qv::AfxMessageBox(qv::FormatC("BuildTiles: the tile size %g is not a positive number!", cell),
                          qv::MB_ICONEXCLAMATION);
        return 0;
    }
    double nc = std::trunc(w / cell + 1.0), nr = std::trunc(h / cell + 1.0);
    // A sliver extent (far longer than wide) would get more tiles along its
    // length than there are vertices, gigabytes of empty tiles: its tiles are
    // then made at least perTile / n of the longer side, so that rows and
    // columns each stay within n / perTile + 1. Any extent of sane shape
    // keeps the square tiles above.
    if (nc * nr > 4.0 * m_nPoints + 16.0) {
        cell = std::max(cell, std::max(w, h) * perTile / m_nPoints);
        nc = std::trunc(w / cell + 1.0);
        nr = std::trunc(h / cell + 1.0);
    }
    if (!(nc * nr <= double(INT_MAX)))
        return 0;
    *cols = int(nc);
    *rows = int(nr);
    try {
        tiles->assign(std::size_t(*rows) * std::size_t(*cols), {});
        for (std::int32_t v = 0; v < m_nPoints; ++v) {
            const CTinVertex& p = m_pVertices[std::size_t(v)];
            const int r = std::clamp(qv::TruncToIntSaturated((p.y - m_dMinY) / cell), 0, *rows - 1);
            const int c = std::clamp(qv::TruncToIntSaturated((p.x - m_dMinX) / cell), 0, *cols - 1);
            (*tiles)[std::size_t(r) * std::size_t(*cols) + std::size_t(c)].push_back(v);
        }
    } catch (const std::bad_alloc&) {
        tiles->clear();
        return 0;
    }
    return int(tiles->size());
}

int CTin::FitTileRbf(CRbfSurface* surface, const std::vector<std::int32_t>& tile, double lambda, double c)
{
    if (!surface)
        return -1;
    std::vector<CPoint3D> pts;
    try {
        for (std::int32_t v : tile) {
            const CTinVertex& p = m_pVertices[std::size_t(v)];
            if (p.id != -1)
                pts.emplace_back(p.x, p.y, p.z);
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // The thin plate's polynomial needs five points.
    if (pts.size() < 5)
        return -1;
    return surface->Fit(std::move(pts), 1, lambda, c);
}

int CTin::TileResiduals(CRbfSurface* surface, const std::vector<std::int32_t>& tile, std::vector<double>* fitted,
                        std::vector<double>* resid)
{
    if (!surface || !fitted || !resid)
        return -1;
    try {
        fitted->resize(tile.size());
        resid->resize(tile.size());
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (std::size_t k = 0; k < tile.size(); ++k) {
        const CTinVertex& p = m_pVertices[std::size_t(tile[k])];
        CPoint3D q(p.x, p.y, 0.0);
        if (surface->Evaluate(&q) < 0)
            return -1;
        (*fitted)[k] = q.z;
        (*resid)[k] = q.z - p.z;
    }
    return 1;
}

int CTin::MarkResidualOutliers(const std::vector<std::int32_t>& tile, const std::vector<double>& resid, double threshold,
                               CTinRegion* region)
{
    if (!region || resid.size() < tile.size())
        return -1;
    if (m_pLabels.size() != m_pVertices.size() && ResetLabels(-1) < 0)
        return -1;
    try {
        for (std::size_t k = 0; k < tile.size(); ++k) {
            const std::int32_t v = tile[k];
            if (std::fabs(resid[k]) >= threshold && m_pVertices[std::size_t(v)].id != -1) {
                m_pLabels[std::size_t(v)] = region->m_nLabel;
                region->m_members.push_back(v);
            }
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 1;
}

int CTin::SurfaceSmooth(double lambda, double c, double threshold)
{
    std::vector<std::vector<std::int32_t>> tiles;
    int rows = 0, cols = 0;
    if (BuildTiles(2000, &tiles, &rows, &cols) <= 0)
        return -1;
    if (m_pLabels.size() != m_pVertices.size() && ResetLabels(-1) < 0)
        return -1;
    int label = m_regions.empty() ? 0 : m_regions.back().m_nLabel + 1;
    std::vector<double> fitted, resid;
    for (const std::vector<std::int32_t>& tile : tiles) {
        // One label per tile, used or not.
        const int own = label++;
        CRbfSurface surface;
        // A tile whose fit fails (too few live vertices, coincident points,
        // a singular system) is skipped rather than judged by no surface.
        if (FitTileRbf(&surface, tile, lambda, c) < 0)
            continue;
        if (TileResiduals(&surface, tile, &fitted, &resid) < 0)
            continue;
        CTinRegion region;
        region.m_nLabel = own;
        if (MarkResidualOutliers(tile, resid, threshold, &region) < 0)
            return -1;
        if (!region.m_members.empty()) {
            try {
                m_regions.push_back(std::move(region));
            } catch (const std::bad_alloc&) {
                return -1;
            }
        }
    }
    return 1;
}

// ---------------------------------------------------------------- plane cuts and region queries

namespace {

// Skips the plane cuts that split regions into themselves: below the lowest
// member of a large region (above a far outlier, say) every cut does, and
// the regions visited one by one would be visited again at every step.
//
// A region that such a cut made ("a copy": one region of as many members
// as the region split) is cut again in its turn, and when every region
// still to visit is a copy, whole rounds of cuts over them are taken at
// once. A round cuts region r, r + 1, ... in turn one step higher, each into
// the same vertices, reached in the same order, under the next label, its
// copy appended and the region removed. That holds for a region while it is
// all the vertices at or above its height that it reaches, its members carry
// its label and no other vertex around it does, and its lowest member stays
// at or above the cut. Where the list was made from unlabelled vertices that
// is so of every region; otherwise (regions and labels left from before)
// each region is checked before its rounds are taken.
class CCutSkipper {
public:
    CCutSkipper(CTin& tin, double zMax, double step, double minArea, bool clean)
        : m_tin(tin), m_zMax(zMax), m_step(step), m_minArea(minArea), m_bClean(clean)
    {
    }

    // The regions of the list when the cuts start; false without memory.
    bool Start()
    {
        try {
            m_info.resize(m_tin.m_regions.size());
            if (!m_bClean)
                m_mark.assign(m_tin.m_pVertices.size(), 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        m_nUnknown = m_info.size();
        return true;
    }

    // Before region r is visited: takes the rounds of cuts that all regions
    // from r on can take (the regions, *label and *cut then stand as those
    // cuts leave them).
    void BeforeVisit(std::size_t r, int* label, double* cut)
    {
        if (m_nWait == 0 && m_nUnknown == 0)
            SkipRounds(r, label, cut);
        if (m_nWait > 0)
            --m_nWait;
    }

    // Region r was split into the regions appended from index `before` on;
    // it had `members` members. False without memory.
    bool Split(std::size_t r, std::size_t before, std::size_t members)
    {
        const std::vector<CTinRegion>& regions = m_tin.m_regions;
        const bool copy = regions.size() == before + 1 && regions.back().m_members.size() == members;
        try {
            for (std::size_t i = before; i < regions.size(); ++i)
                m_info.push_back(copy ? CInfo{true, m_info[r].dLowest} : CInfo{});
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (!copy)
            m_nUnknown += regions.size() - before;
        return true;
    }

    // Region r is removed (split) or passed (kept).
    void Leave(std::size_t r, bool removed)
    {
        if (!m_info[r].bCopy)
            --m_nUnknown;
        if (removed)
            m_info.erase(m_info.begin() + std::ptrdiff_t(r));
    }

private:
    struct CInfo {
        bool bCopy = false;
        double dLowest = std::numeric_limits<double>::quiet_NaN(); // lowest member height, once found
    };

    double Lowest(std::size_t i)
    {
        if (std::isnan(m_info[i].dLowest)) {
            double lowest = std::numeric_limits<double>::infinity();
            for (std::int32_t v : m_tin.m_regions[i].m_members)
                lowest = std::min(lowest, m_tin.m_pVertices[std::size_t(v)].z);
            m_info[i].dLowest = lowest;
        }
        return m_info[i].dLowest;
    }

    // In a list with regions and labels from before: whether region i can
    // be cut into itself as the rounds do, and its lowest member height.
    // Its members must all carry its label (the first one seeds its copy,
    // and each counts its triangles), every other vertex next to it must
    // lie below its next cut (it is all it reaches) and carry another label
    // (only its own triangles count: the area of every copy, which others
    // of the copy's label can only enlarge), and that area must be above the
    // minimum.
    bool Holds(std::size_t i, double* lowest)
    {
        const CTinRegion& region = m_tin.m_regions[i];
        const int own = region.m_nLabel;
        if (++m_nMark == 0) {
            std::fill(m_mark.begin(), m_mark.end(), 0u);
            m_nMark = 1;
        }
        *lowest = std::numeric_limits<double>::infinity();
        for (std::int32_t v : region.m_members) {
            if (m_tin.m_pLabels[std::size_t(v)] != own)
                return false;
            m_mark[std::size_t(v)] = m_nMark;
            *lowest = std::min(*lowest, m_tin.m_pVertices[std::size_t(v)].z);
        }
        // A neighbour at or above the region's height was kept out of it, as
        // it grew, only by carrying its label. A later region that took the
        // neighbour at a cut no higher than the members beside it took those
        // members too, and no label is given twice in a run (the test above
        // fails). Rounds need the lowest member at or above the next cut, so
        // a neighbour exactly at that cut still carries the label here:
        // whether it counts as below the cut changes nothing. The height test
        // holds off neighbours above the members, taken by a region cut above
        // them.
        const double first = region.m_dHeight + m_step;
        for (std::int32_t v : region.m_members)
            for (std::int32_t w : m_tin.m_pNeighbours[std::size_t(v)])
                if (m_mark[std::size_t(w)] != m_nMark
                    && (!(m_tin.m_pVertices[std::size_t(w)].z < first) || m_tin.m_pLabels[std::size_t(w)] == own))
                    return false;
        CTinRegion probe;
        probe.m_nLabel = own;
        try {
            probe.m_members = region.m_members;
        } catch (const std::bad_alloc&) {
            return false;
        }
        return m_tin.RegionArea(&probe) > m_minArea;
    }

    void SkipRounds(std::size_t r, int* label, double* cut)
    {
        std::vector<CTinRegion>& regions = m_tin.m_regions;
        const std::size_t m = regions.size() - r;
        std::uint64_t rounds = std::uint64_t(INT_MAX - *label) / m; // labels left
        std::size_t lastStuck = regions.size();
        for (std::size_t i = r; i < regions.size(); ++i) {
            double lowest = 0.0;
            std::uint64_t steps = 0;
            bool holds = true;
            if (m_bClean)
                lowest = Lowest(i);
            else if ((holds = Holds(i, &lowest)))
                m_info[i].dLowest = lowest; // what a copy was given from before may not hold here
            if (holds)
                qv::AdvanceRepeatedSum(regions[i].m_dHeight, m_step, std::min(lowest, m_zMax),
                                       std::max<std::uint64_t>(rounds, 1), &steps);
            if (steps == 0)
                lastStuck = i;
            rounds = std::min(rounds, steps);
        }
        if (rounds == 0) {
            m_nWait = lastStuck < regions.size() ? lastStuck - r + 1 : m;
            return;
        }
        // In round k (from 0) region r + i takes the label base + k m + i + 1.
        const std::int64_t base = *label;
        for (std::size_t i = r; i < regions.size(); ++i) {
            CTinRegion& region = regions[i];
            std::uint64_t steps = 0;
            region.m_dHeight =
                qv::AdvanceRepeatedSum(region.m_dHeight, m_step, std::min(Lowest(i), m_zMax), rounds, &steps);
            region.m_nLabel = int(base + std::int64_t(rounds - 1) * std::int64_t(m) + std::int64_t(i - r) + 1);
            for (std::int32_t v : region.m_members)
                m_tin.m_pLabels[std::size_t(v)] = region.m_nLabel;
        }
        *label = int(base + std::int64_t(rounds) * std::int64_t(m));
        *cut = regions.back().m_dHeight;
    }

    CTin& m_tin;
    const double m_zMax, m_step, m_minArea;
    const bool m_bClean;
    std::vector<CInfo> m_info;   // one per region of the list
    std::size_t m_nUnknown = 0;  // regions from r on that are no copies
    std::size_t m_nWait = 0;     // regions to visit before the next try
    std::vector<std::uint32_t> m_mark; // member marks of Holds
    std::uint32_t m_nMark = 0;
};

} // namespace

int CTin::SegmentByPlaneCut(double z0, double zMax, double step, double minArea)
{
    if (!(step > 0.0) || !std::isfinite(step)) {
        qv::AfxMessageBox(qv::FormatC("SegmentByPlaneCut: the step %g is not a positive number!", step),
                          qv::MB_ICONEXCLAMATION);
        return -1;
    }
    if (!HasRegionData() || CalcTrianglesArea() != 1)
        return -1;
    const bool clean = m_regions.empty()
                       && std::all_of(m_pLabels.begin(), m_pLabels.end(), [](std::int32_t l) { return l == -1; });
    int label = -1;
    double cut = z0 + step;
    auto failed = [&] {
        if (label == INT_MAX)
            qv::AfxMessageBox(qv::FormatC("SegmentByPlaneCut: the cuts from %g in steps of %g make more regions than "
                                          "there are labels!",
                                          z0, step),
                              qv::MB_ICONEXCLAMATION);
        return -1;
    };
    if (LabelRegionsAbove(cut, &label) < 0)
        return failed();
    CCutSkipper skipper(*this, zMax, step, minArea, clean);
    if (!skipper.Start())
        return -1;
    std::size_t r = 0;
    while (r < m_regions.size() && cut <= zMax) {
        skipper.BeforeVisit(r, &label, &cut);
        // A step lost in rounding against the region's height (a step of a
        // metre at 1e17) would split the region into itself for ever.
        const double next = m_regions[r].m_dHeight + step;
        if (RegionArea(&m_regions[r]) > minArea && next > m_regions[r].m_dHeight) {
            cut = next;
            const std::size_t before = m_regions.size();
            const std::size_t members = m_regions[r].m_members.size();
            if (SplitRegionAbove(int(r), cut, &label) < 0)
                return failed();
            // The new regions were appended and are visited later.
            if (m_regions.size() > before) {
                if (!skipper.Split(r, before, members))
                    return -1;
                skipper.Leave(r, true);
                m_regions.erase(m_regions.begin() + std::ptrdiff_t(r));
                continue;
            }
        }
        skipper.Leave(r, false);
        ++r;
    }
    return 1;
}

bool CTin::IsRegionFlat(const CTinRegion& region, double minSlope) const
{
    for (std::int32_t m : region.m_members)
        if (std::size_t(m) < m_pSlopes.size() && m_pSlopes[std::size_t(m)] > minSlope)
            return false;
    return true;
}

int CTin::RemoveFlatRegions(double minSlope)
{
    if (m_pSlopes.size() != m_pVertices.size() && CalcPointSlopes() < 0)
        return -1;
    m_regions.erase(std::remove_if(m_regions.begin(), m_regions.end(),
                                   [&](const CTinRegion& r) { return IsRegionFlat(r, minSlope); }),
                    m_regions.end());
    return 1;
}

bool CTin::IsLocalMinimum(int vertex) const
{
    if (vertex < 0 || std::size_t(vertex) >= m_pNeighbours.size())
        return false;
    const double z = m_pVertices[std::size_t(vertex)].z;
    for (std::int32_t j : m_pNeighbours[std::size_t(vertex)])
        if (m_pVertices[std::size_t(j)].z < z)
            return false;
    return true;
}

int CTin::FindSteepLowPoints(double minSlope, std::vector<int>* out)
{
    if (!out)
        return -1;
    out->clear();
    if (m_pSlopes.size() != m_pVertices.size() || m_pNeighbours.size() != m_pVertices.size())
        return -1;
    try {
        for (std::int32_t v = 0; v < m_nPoints; ++v)
            if (m_pSlopes[std::size_t(v)] > minSlope && IsLocalMinimum(v))
                out->push_back(v);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 1;
}

int CTin::FindRegionBoundary(CTinRegion* region)
{
    if (!region || !HasRegionData())
        return -1;
    region->m_boundary.clear();
    try {
        for (std::int32_t m : region->m_members) {
            bool lower = false;
            for (std::int32_t j : m_pNeighbours[std::size_t(m)])
                lower = lower || m_pVertices[std::size_t(j)].z < region->m_dHeight;
            if (lower && std::find(region->m_boundary.begin(), region->m_boundary.end(), m) == region->m_boundary.end())
                region->m_boundary.push_back(m);
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 1;
}

int CTin::MarkRegionPointsRemoved()
{
    for (const CTinRegion& r : m_regions)
        for (std::int32_t m : r.m_members)
            if (CTinVertex* v = GetVertex(m))
                v->id = -1;
    return 1;
}

int CTin::MarkPointsRemoved(const std::vector<int>* vertices)
{
    if (!vertices)
        return -1;
    for (int m : *vertices)
        if (CTinVertex* v = GetVertex(m))
            v->id = -1;
    return 1;
}

int CTin::DrawSelection(qv::IPainter* dc, double scale, const qv::PaintPen& pen)
{
    if (!dc)
        return -1;
    auto px = [&](const CTinVertex& v) { return qv::TruncToIntSaturated((v.x - m_dMinX) * scale); };
    auto py = [&](const CTinVertex& v) { return qv::TruncToIntSaturated((m_dMaxY - v.y) * scale); };
    for (std::int32_t t : m_selected) {
        const CTinTriangle* tri = GetTriangle(t);
        if (!tri)
            continue;
        for (int k = 0; k < 3; ++k) {
            const CTinVertex& a = m_pVertices[std::size_t(tri->m_nVertex[k])];
            const CTinVertex& b = m_pVertices[std::size_t(tri->m_nVertex[(k + 1) % 3])];
            dc->Line(px(a), py(a), px(b), py(b), pen);
        }
    }
    if (m_regions.empty())
        return 1;
    if (!HasRegionData())
        return -1;
    for (const CTinRegion& r : m_regions) {
        for (std::int32_t m : r.m_members) {
            const int own = m_pLabels[std::size_t(m)];
            const CTinVertex& a = m_pVertices[std::size_t(m)];
            for (std::int32_t j : m_pNeighbours[std::size_t(m)]) {
                if (m_pLabels[std::size_t(j)] != own)
                    continue;
                const CTinVertex& b = m_pVertices[std::size_t(j)];
                dc->Line(px(a), py(a), px(b), py(b), pen);
            }
        }
    }
    return 1;
}
