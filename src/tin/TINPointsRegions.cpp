// CTinPoints: selection and deletion inside rectangles, convex polygons and
// scan-converted regions; mask files; compaction; thinning; nearest and
// directional neighbour queries. All of them narrow the records first to the
// grid-index cells under the region's bounding box.

#include "tin/TINPoints.h"

#include "erdasimg/ScanPolygon.h"
#include "numerics/Geometry.h"
#include "platform/CLocale.h"
#include "platform/RegularFile.h"
#include "platform/Runtime.h"
#include "tin/TinFileIo.h"
#include "numerics/NumericCast.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// Reads whitespace-separated tokens of a text stream, numbers in the C locale.
class CTokenReader {
public:
    // Wraps the stream without taking ownership, so the caller opens and closes it.
    explicit CTokenReader(std::FILE* fp) : m_fp(fp) {}

    // Returns false at end of input, or when the token does not begin with an optional sign and a
    // digit; an out-of-range value also fails, through std::errc::result_out_of_range.
    bool NextInt(std::int32_t* v)
    {
        if (!Next())
            return false;
        const char* b = m_token.c_str();
        // std::from_chars accepts a leading '-' but not '+', so a single '+' is stepped over here.
        if (*b == '+')
            ++b;
        const auto r = std::from_chars(b, m_token.c_str() + m_token.size(), *v);
        // "%d" takes the leading digits of a token such as "4.0".
        return r.ec == std::errc() && r.ptr != b;
    }

    bool NextDouble(double* v)
    {
        if (!Next())
            return false;
        const char* end = nullptr;
        // Succeeds only when the parser consumed at least one character of the token.
        return qv::ParseDoubleC(m_token.c_str(), *v, &end) && end != m_token.c_str();
    }

private:
    // Skips whitespace, then gathers characters up to the next whitespace or EOF; false only when
    // no token remains.
    bool Next()
    {
        m_token.clear();
        // Kept as int so that EOF stays distinct from every byte value.
        int c;
        while ((c = std::fgetc(m_fp)) != EOF && std::isspace(c))
            ;
        while (c != EOF && !std::isspace(c)) {
            // A token longer than any number is not one.
            if (m_token.size() < 512)
                m_token.push_back(static_cast<char>(c));
            c = std::fgetc(m_fp);
        }
        return !m_token.empty();
    }

    std::FILE* m_fp;
    std::string m_token;
};

} // namespace

// ---- mask files ------------------------------------------------------------------

int CTinPoints::LoadRegions(const std::string& path, std::vector<CSelectRegion>* regions)
{
    // Returns -1 when the file cannot be opened, otherwise whatever ReadRegions returns.
    std::FILE* fp = qv::OpenRegularFile(path, "r");
    if (!fp)
        return -1;
    const int r = ReadRegions(fp, regions);
    std::fclose(fp);
    return r;
}

// The text is a region count, then for each region its type, a vertex count n and n x y pairs; "1
// 0 2 10 20 30 40" yields one region of type 0 with four values and m_nVertices 2.
int CTinPoints::ReadRegions(std::FILE* fp, std::vector<CSelectRegion>* regions)
{
    // Only null arguments give -1; an empty, short or malformed file still returns 1 with whatever
    // regions were complete or partly read.
    if (!fp || !regions)
        return -1;
    CTokenReader in(fp);
    std::int32_t nRegions = 0;
    if (!in.NextInt(&nRegions))
        return 1;
    // Nothing is sized by the file's counts: a region holds what was read.
    for (std::int32_t i = 0; i < nRegions; ++i) {
        CSelectRegion region;
        std::int32_t n = 0;
        // A region whose type or count is missing is not appended.
        if (!in.NextInt(&region.m_nType) || !in.NextInt(&n))
            break;
        bool bComplete = true;
        for (std::int32_t k = 0; k < n; ++k) {
            double x = 0.0, y = 0.0;
            if (!in.NextDouble(&x) || !in.NextDouble(&y)) {
                bComplete = false;
                break;
            }
            region.m_coords.push_back(x);
            region.m_coords.push_back(y);
        }
        // Counted from the values actually stored, so a dangling x without its y is dropped and a
        // negative n gives 0.
        region.m_nVertices = static_cast<std::int32_t>(region.m_coords.size() / 2);
        regions->push_back(std::move(region));
        // A partly read region is kept, but reading stops there.
        if (!bComplete)
            break;
    }
    return 1;
}

// ---- predicates ----------------------------------------------------------------------

double CTinPoints::Cross(const double* a, const double* b, const double* c)
{
    return Cross2D(a, b, c);
}

int CTinPoints::InsideConvexPolygon(const double* p, const double* ring, int n, char refSign)
{
    for (int k = 1; k < n; ++k)
        if (static_cast<char>(IsCrossNegative(ring + 2 * (k - 1), ring + 2 * k, p)) != refSign)
            return -1;
    return 0;
}

// Returns 1 when p lies within one of the x intervals of the span row under y, and -1 otherwise;
// with m_dMinY 10 and y 12.7 the row is 2, and its xs {3,5,8,9} contain x 4.
int CTinPoints::InsideScanPolygon(const double* p, const ScanPolygon* poly)
{
    if (!poly || !poly->m_pSpans)
        return -1;
    const double x = p[0], y = p[1];
    if (!(poly->m_dMinY <= y && y <= poly->m_dMaxY))
        return -1;
    const ScanSpan* s = poly->GetSpan(qv::TruncToIntSaturated(y - poly->m_dMinY));
    if (!s || !s->m_pXs)
        return -1;
    // Values are read as closed [start, end] pairs; an odd trailing value is ignored.
    for (int k = 0; k + 1 < s->m_nCount; k += 2)
        if (s->m_pXs[std::size_t(k)] <= x && x <= s->m_pXs[std::size_t(k + 1)])
            return 1;
    return -1;
}

// ---- selection and deletion ------------------------------------------------------------

namespace {

struct CWholeRect {
    int left, top, right, bottom;
};

// The rectangle region's corners truncated toward zero and ordered; false
// when the region holds fewer than two corners.
bool WholeRect(const CSelectRegion& region, CWholeRect* r)
{
    if (region.m_coords.size() < 4)
        return false;
    const double* c = region.m_coords.data();
    // With corners (2.9,-1.5) and (0.2,3.7), x becomes 2 and 0, then swaps to 0..2, and y spans
    // -1..3.
    int x0 = qv::TruncToIntSaturated(c[0]), y0 = qv::TruncToIntSaturated(c[1]), x1 = qv::TruncToIntSaturated(c[2]), y1 = qv::TruncToIntSaturated(c[3]);
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    *r = {x0, y0, x1, y1};
    return true;
}

// A polygon region with at least 4 stored vertices (and as many values).
bool UsablePolygon(const CSelectRegion& region)
{
    return region.m_nVertices >= 4 && region.m_coords.size() >= std::size_t(region.m_nVertices) * 2;
}

} // namespace

// Appends ids (not record indices) of live points, returns -1 for a null or unusable region and 1
// otherwise; the rectangle test compares unrounded coordinates inclusively, so x 2.0 is inside
// 0..2 but 2.5 is not.
int CTinPoints::SelectInRegion(const CSelectRegion* region, std::vector<int>* out) const
{
    if (!region || !out)
        return -1;
    std::vector<int> candidates;
    if (region->m_nType == CSelectRegion::kRectangle) {
        CWholeRect r;
        if (!WholeRect(*region, &r))
            return -1;
        m_gridIndex.QueryRect(r.left, r.top, r.right, r.bottom, &candidates);
        for (int e : candidates) {
            const TinPoint* p = GetPoint(e);
            if (!p || p->id < 0)
                continue;
            const double x = p->x, y = p->y;
            if (r.left <= x && x <= r.right && r.top <= y && y <= r.bottom)
                out->push_back(p->id);
        }
        return 1;
    }
    if (!UsablePolygon(*region))
        return -1;
    // No grid candidates under the polygon's box is success with nothing appended.
    if (m_gridIndex.QueryPolygonBox(region->m_coords, &candidates) == 0 || candidates.empty())
        return 1;
    const double* ring = region->m_coords.data();
    // The turn of the first three vertices sets the side every edge test must match, so either
    // winding order of the ring works.
    const char refSign = static_cast<char>(IsCrossNegative(ring, ring + 2, ring + 4));
    for (int e : candidates) {
        const TinPoint* p = GetPoint(e);
        if (!p || p->id < 0)
            continue;
        const double xy[2] = {p->x, p->y};
        if (InsideConvexPolygon(xy, ring, region->m_nVertices, refSign) >= 0)
            out->push_back(p->id);
    }
    return 1;
}

// Marks points by setting id to -1 instead of removing them; Compact drops the marked records
// afterwards.
int CTinPoints::DeleteInRegion(const CSelectRegion* region)
{
    if (!region)
        return -1;
    std::vector<int> candidates;
    if (region->m_nType == CSelectRegion::kRectangle) {
        CWholeRect r;
        if (!WholeRect(*region, &r))
            return -1;
        m_gridIndex.QueryRect(r.left, r.top, r.right, r.bottom, &candidates);
        for (int e : candidates) {
            TinPoint* p = GetPoint(e);
            if (!p)
                continue;
            const int x = qv::TruncToIntSaturated(p->x), y = qv::TruncToIntSaturated(p->y);
            // Here coordinates are truncated and the far edges are excluded: in rectangle 0..2, x
            // 1.9 (truncated to 1) is deleted, while x 2.0 and 2.5 (truncated to 2) are kept.
            if (r.left <= x && x < r.right && r.top <= y && y < r.bottom)
                p->id = -1;
        }
        return 1;
    }
    if (!UsablePolygon(*region))
        return -1;
    if (m_gridIndex.QueryPolygonBox(region->m_coords, &candidates) == 0 || candidates.empty())
        return 1;
    const double* ring = region->m_coords.data();
    const char refSign = static_cast<char>(IsCrossNegative(ring, ring + 2, ring + 4));
    for (int e : candidates) {
        TinPoint* p = GetPoint(e);
        if (!p)
            continue;
        const double xy[2] = {p->x, p->y};
        if (InsideConvexPolygon(xy, ring, region->m_nVertices, refSign) >= 0)
            p->id = -1;
    }
    return 1;
}

// Returns 0 for null arguments or when no candidate lies in the truncated bounding box, 1
// otherwise.
int CTinPoints::SelectInScanPolygon(const ScanPolygon* poly, std::vector<int>* out) const
{
    if (!poly || !out)
        return 0;
    std::vector<int> candidates;
    if (m_gridIndex.QueryRect(qv::TruncToIntSaturated(poly->m_dMinX), qv::TruncToIntSaturated(poly->m_dMinY), qv::TruncToIntSaturated(poly->m_dMaxX),
                              qv::TruncToIntSaturated(poly->m_dMaxY), &candidates) == 0
        || candidates.empty())
        return 0;
    for (int e : candidates) {
        const TinPoint* p = GetPoint(e);
        if (!p || p->id < 0)
            continue;
        const double xy[2] = {p->x, p->y};
        if (InsideScanPolygon(xy, poly) > 0)
            out->push_back(p->id);
    }
    return 1;
}

// Always returns 1; a null list is a no-op and negative entries are skipped.
int CTinPoints::DeleteByIndexList(const std::vector<int>* list)
{
    if (!list)
        return 1;
    for (int i : *list)
        if (i >= 0)
            DeletePoint(i);
    return 1;
}

// Moves live records down in their original order and recomputes the x and y extent from them;
// when none survive, the count becomes 0 and the old extent stays.
int CTinPoints::Compact()
{
    std::int32_t k = 0;
    double ext[6] = {0, 0, 0, 0, 0, 0};
    bool bAny = false;
    for (std::int32_t i = 0; i < m_nPoints; ++i) {
        // Taken by value; since k never exceeds i, the write at k cannot overwrite a record not
        // yet read.
        const TinPoint p = m_pPoints[std::size_t(i)];
        if (p.id < 0)
            continue;
        const double x = p.x, y = p.y;
        if (!bAny) {
            ext[0] = ext[1] = x;
            ext[2] = ext[3] = y;
            bAny = true;
        } else {
            ext[0] = std::min(ext[0], x);
            ext[1] = std::max(ext[1], x);
            ext[2] = std::min(ext[2], y);
            ext[3] = std::max(ext[3], y);
        }
        // Record indices change here, so index lists and grid-index cells taken earlier no longer
        // point at the same records.
        m_pPoints[std::size_t(k++)] = p;
    }
    m_nPoints = k;
    if (bAny) {
        m_dXMin = ext[0];
        m_dXMax = ext[1];
        m_dYMin = ext[2];
        m_dYMax = ext[3];
    }
    return 0;
}

// ---- thinning ----------------------------------------------------------------------------

int CTinPoints::WriteThinned(const std::string& path, double size) const
{
    // Writes one randomly chosen record from each non-empty grid cell, row by row; -1 when
    // opening, adding or finishing the output fails.
    tinio::CPointsFileWriter file;
    if (!file.Open(path))
        return -1;
    const CGridIndex& g = m_gridIndex;
    for (int r = 0; r < g.m_nRows && g.HasCells(); ++r)
        for (int c = 0; c < g.m_nCols; ++c) {
            const CIndexList& cell = g.Cell(r, c);
            if (cell.empty())
                continue;
            const TinPoint* p = GetPoint(cell[qv::Rand() % cell.size()]);
            if (p && !file.Add(p->x, p->y, p->z, p->w))
                return -1;
        }
    return file.Finish(size) ? 0 : -1;
}

// ---- nearest and directional neighbours ------------------------------------------------------

namespace {

// Searches only the grid cell containing (x, y), not its neighbours; returns the index of the live
// point strictly closer (squared) than bestSq, or -1 when none exists or the point lies outside
// the grid.
int NearestInCell(const CTinPoints& pts, double x, double y, double bestSq)
{
    const CGridIndex& g = pts.m_gridIndex;
    int c, r;
    if (!g.HasCells() || !g.FindCell(x, y, &c, &r))
        return -1;
    int best = -1;
    for (int e : g.Cell(r, c)) {
        const TinPoint* p = pts.GetPoint(e);
        if (!p || p->id < 0)
            continue;
        const double d = DistanceSq2D(p->x, p->y, x, y);
        // Strict comparison, so the first of two equally distant points is kept.
        if (d < bestSq) {
            bestSq = d;
            best = e;
        }
    }
    return best;
}

} // namespace

int CTinPoints::FindNearestInCell(double x, double y) const
{
    return NearestInCell(*this, x, y, HUGE_VAL);
}

int CTinPoints::FindNearestInCellWithin(int x, int y, double radius) const
{
    // The squared radius bounds the search, so with radius 3 a point at distance exactly 3 is not
    // returned.
    return NearestInCell(*this, x, y, radius * radius);
}

// Finds a live point ahead of record i along -x (0), +x (1), -y (2) or +y (3); returns -1 for no
// cells, -2 for an invalid record or one outside the grid, -3 for a bad direction and -4 when the
// walk leaves the grid.
int CTinPoints::FindNeighbourInDirection(int i, int dir) const
{
    const CGridIndex& g = m_gridIndex;
    if (!g.HasCells())
        return -1;
    const TinPoint* pi = GetPoint(i);
    int c, r;
    if (!pi || !g.FindCell(pi->x, pi->y, &c, &r))
        return -2;
    if (dir < 0 || dir > 3)
        return -3;
    const double px = pi->x, py = pi->y;
    double dx, dy;
    GetCellSize(&dx, &dy);
    // The sideways band is one cell wide: the cell width for x directions, the cell height for y
    // directions.
    const double h = dir < 2 ? dx : dy;
    for (;;) {
        int best = -1;
        double bestScore = HUGE_VAL;
        for (int e : g.Cell(r, c)) {
            const TinPoint* q = GetPoint(e);
            if (!q || q->id < 0)
                continue;
            const double qx = q->x, qy = q->y;
            double f, l;
            switch (dir) {
            case 0: f = px - qx; l = qy - py; break;
            case 1: f = qx - px; l = qy - py; break;
            case 2: f = py - qy; l = qx - px; break;
            default: f = qy - py; l = qx - px; break;
            }
            // f > 0 excludes record i itself and anything level with or behind it.
            if (f > 0.0 && std::fabs(l) < h) {
                // Sideways offset counts half: going +x from (0,0), (4,6) scores 7 and (6,0)
                // scores 6, so (6,0) wins; (4,12) is excluded when h is 10.
                const double score = f + std::fabs(l) / 2.0;
                if (best < 0 || score < bestScore) {
                    bestScore = score;
                    best = e;
                }
            }
        }
        // The first cell holding any qualifying point ends the search; cells further on are not
        // compared.
        if (best >= 0)
            return best;
        // Steps one column or row in the search direction, then scans that cell on the next pass.
        switch (dir) {
        case 0: --c; break;
        case 1: ++c; break;
        case 2: --r; break;
        default: ++r; break;
        }
        if (c < 0 || c >= g.m_nCols || r < 0 || r >= g.m_nRows)
            return -4;
    }
}
