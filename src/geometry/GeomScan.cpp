// Scan conversion of region polygons into rows of column crossings, the
// per-polygon and per-row scan tables, and their text dumps.

#include "geometry/GeomPolygon.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "erdasimg/PixelConvert.h"
#include "geometry/GeomTextWriter.h"

namespace {

// The most rows one ring or one row table may span.
constexpr std::int64_t kMaxScanRows = std::int64_t(1) << 26;

// floor(v) without a library call for the usual magnitudes.
inline double Floor(double v)
{
    if (v > -4.0e15 && v < 4.0e15) {
        const double t = static_cast<double>(static_cast<std::int64_t>(v));
        return t > v ? t - 1.0 : t;
    }
    return std::floor(v);
}

bool RowsCanBeHad(std::int64_t rows)
{
    return rows >= 0 && rows <= kMaxScanRows
           && qv::MemoryCanHold(static_cast<std::uint64_t>(rows) * sizeof(std::vector<ScanLine>));
}

} // namespace

bool ScanLineLess(const ScanLine& a, const ScanLine& b)
{
    if (a.m_xs.empty() || b.m_xs.empty())
        return a.m_xs.empty() && !b.m_xs.empty();
    return a.m_xs.front() < b.m_xs.front();
}

int CGeomPolygon::ScanConvertRing(int n, const CPoint2D* points, int index, std::vector<ScanLine>* out, double x0,
                                  double y0, double dy, double dx)
{
    if (points == nullptr || out == nullptr || n < 1 || !(dy > 0.0) || !(dx > 0.0))
        return -1;
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y))
            return -1;
    double ymin = points[0].y, ymax = points[0].y;
    for (int i = 1; i < n; ++i) {
        ymin = std::min(ymin, points[i].y);
        ymax = std::max(ymax, points[i].y);
    }
    const double fr0 = std::floor((ymin - y0) / dy), fr1 = std::ceil((ymax - y0) / dy);   // rows of the ring
    if (!std::isfinite(fr0) || !std::isfinite(fr1) || fr0 < INT_MIN / 2 || fr1 > INT_MAX / 2
        || !RowsCanBeHad(static_cast<std::int64_t>(fr1 - fr0) + 1))
        return -1;
    const int r0 = static_cast<int>(fr0), r1 = static_cast<int>(fr1);
    const std::size_t base = out->size();
    try {
        out->resize(base + static_cast<std::size_t>(r1 - r0 + 1));
    } catch (const std::bad_alloc&) {
        out->resize(base);
        return -1;
    }
    for (int r = r0; r <= r1; ++r) {
        ScanLine& line = (*out)[base + static_cast<std::size_t>(r - r0)];
        line.m_nIndex = index;
        line.m_dY = r;
    }
    // Grid positions; the unit grid (every caller's) needs no division.
    const bool unit = dy == 1.0 && dx == 1.0;
    auto rowOf = [&](double y) { return Floor(unit ? y - y0 : (y - y0) / dy); };
    auto colOf = [&](double x) { return Floor(unit ? x - x0 : (x - x0) / dx); };
    // Two passes over the edges: the crossings of each row are counted
    // first, so every row's list is allocated once.
    auto edgeRows = [&](int i, int* lo, int* hi) {
        const CPoint2D& P = points[i];
        const CPoint2D& C = points[(i + 1) % n];
        if (P.y == C.y)
            return false;   // horizontal edges cross no row
        const double rs = rowOf(P.y), re = rowOf(C.y);
        // The rows from the upper end row to the lower end row, the latter
        // excluded.
        *lo = static_cast<int>(std::max(std::min(rs, re), fr0));
        *hi = static_cast<int>(std::min(std::max(rs, re), fr1 + 1.0));
        return true;
    };
    std::vector<int> counts(static_cast<std::size_t>(r1 - r0 + 1), 0);
    for (int i = 0; i < n; ++i) {
        int lo = 0, hi = 0;
        if (edgeRows(i, &lo, &hi))
            for (int r = lo; r < hi; ++r)
                ++counts[static_cast<std::size_t>(r - r0)];
    }
    for (std::size_t k = 0; k < counts.size(); ++k)
        if (counts[k] > 0)
            (*out)[base + k].m_xs.reserve(static_cast<std::size_t>(counts[k]));
    for (int i = 0; i < n; ++i) {
        int lo = 0, hi = 0;
        if (!edgeRows(i, &lo, &hi))
            continue;
        const CPoint2D& P = points[i];
        const CPoint2D& C = points[(i + 1) % n];
        if (P.x == C.x) {
            // A vertical edge crosses every row at its own column.
            const double col = colOf(P.x);
            for (int r = lo; r < hi; ++r)
                (*out)[base + static_cast<std::size_t>(r - r0)].m_xs.push_back(col);
            continue;
        }
        const double slope = (C.x - P.x) / (C.y - P.y);
        for (int r = lo; r < hi; ++r)
            (*out)[base + static_cast<std::size_t>(r - r0)].m_xs.push_back(colOf(P.x + slope * (y0 + r * dy - P.y)));
    }
    for (std::size_t k = base; k < out->size(); ++k)
        std::sort((*out)[k].m_xs.begin(), (*out)[k].m_xs.end());
    return 1;
}

int CGeomPolygon::ScanConvertPolygon(int poly, std::vector<ScanLine>* out, bool /*flag*/) const
{
    if (!m_pPolygons || poly < 0 || poly >= m_nPolygons || out == nullptr)
        return -1;
    std::vector<CPoint2D> pts;
    const int n = CollectVertices(m_pPolygons[std::size_t(poly)], pts);
    if (n < 1)
        return -1;
    return ScanConvertRing(n, pts.data(), poly, out, 0.0, 0.0, 1.0, 1.0);
}

int CGeomPolygon::BuildScanIndex(bool /*flag*/)
{
    if (m_pPolyScan && m_pRowScan)
        return 1;
    if (!m_pPolyScan) {
        m_pPolyScan.reset(new (std::nothrow) std::vector<ScanLine>[static_cast<std::size_t>(std::max(m_nPolygons, 0))]);
        if (!m_pPolyScan)
            return -1;
        std::vector<CPoint2D> pts;
        for (int p = 0; p < m_nPolygons; ++p) {
            const int n = CollectVertices(m_pPolygons[std::size_t(p)], pts);
            if (n >= 1)
                ScanConvertRing(n, pts.data(), p, &m_pPolyScan[std::size_t(p)], 0.0, 0.0, 1.0, 1.0);
        }
    }
    m_pRowScan.reset();
    m_nRowScanCount = 0;
    const double ymin = m_rcExtent.m_dY0;
    const double span = std::trunc(m_rcExtent.m_dY1 - ymin + 1.0);
    if (!std::isfinite(span) || span > double(kMaxScanRows) || !RowsCanBeHad(static_cast<std::int64_t>(std::max(span, 0.0))))
        return -1;
    const int nRows = static_cast<int>(std::max(span, 0.0));
    m_pRowScan.reset(new (std::nothrow) std::vector<ScanLine>[static_cast<std::size_t>(nRows)]);
    if (!m_pRowScan)
        return -1;
    m_nRowScanCount = nRows;
    auto rowOf = [&](const ScanLine& line) {
        if (line.m_xs.empty())
            return -1;
        const double row = std::floor(line.m_dY - ymin);
        return row >= 0.0 && row < nRows ? static_cast<int>(row) : -1;
    };
    std::vector<int> counts(static_cast<std::size_t>(nRows), 0);
    for (int p = 0; p < m_nPolygons; ++p)
        for (const ScanLine& line : m_pPolyScan[std::size_t(p)])
            if (const int r = rowOf(line); r >= 0)
                ++counts[std::size_t(r)];
    for (int r = 0; r < nRows; ++r)
        m_pRowScan[std::size_t(r)].reserve(static_cast<std::size_t>(counts[std::size_t(r)]));
    for (int p = 0; p < m_nPolygons; ++p)
        for (const ScanLine& line : m_pPolyScan[std::size_t(p)])
            if (const int r = rowOf(line); r >= 0)
                m_pRowScan[std::size_t(r)].push_back(line);
    // By ScanLineLess (every line here has crossings); lines that compare
    // equal keep the polygon order in which they came. The keys are sorted
    // apart from the lines, which then move into place.
    std::vector<std::pair<double, std::uint32_t>> keys;
    std::vector<ScanLine> sorted;
    for (int r = 0; r < nRows; ++r) {
        std::vector<ScanLine>& list = m_pRowScan[std::size_t(r)];
        if (list.size() < 2)
            continue;
        keys.resize(list.size());
        for (std::size_t i = 0; i < list.size(); ++i)
            keys[i] = {list[i].m_xs.front(), static_cast<std::uint32_t>(i)};
        std::sort(keys.begin(), keys.end());
        sorted.clear();
        sorted.reserve(list.size());
        for (const auto& k : keys)
            sorted.push_back(std::move(list[k.second]));
        list.swap(sorted);
    }
    return 1;
}

namespace {

void PutCrossings(qv::CGeomTextWriter& out, const double* xs, std::size_t n)
{
    for (std::size_t k = 0; k < n; ++k)
        out.DumpNum(xs[k]).Put(' ');
}

} // namespace

int WriteScanLines(const std::string& path, const std::vector<ScanLine>& lines)
{
    qv::CGeomTextWriter out(path);
    if (!out.Open())
        return -1;
    if (!lines.empty()) {
        out.Int(lines.front().m_nIndex).Put('\n');
        for (const ScanLine& line : lines) {
            if (line.m_xs.empty())
                continue;
            out.DumpNum(line.m_dY).Put(", ");
            PutCrossings(out, line.m_xs.data(), line.m_xs.size());
            out.Put('\n');
        }
    }
    return out.Commit() ? 1 : -1;
}

int WriteRowScanTable(const std::string& path, const std::vector<ScanLine>* table, int count)
{
    if (table == nullptr || count < 1)
        return 0;
    qv::CGeomTextWriter out(path);
    if (!out.Open())
        return -1;
    for (int i = 0; i < count; ++i) {
        out.Put("row ").Int(i).Put(", \n");
        for (const ScanLine& line : table[i]) {
            out.Int(line.m_nIndex).Put(": ");
            PutCrossings(out, line.m_xs.data(), line.m_xs.size());
            out.Put('\n');
        }
    }
    return out.Commit() ? 1 : -1;
}

int WriteScanPolygonText(const std::string& path, const ScanPolygon& polygon)
{
    qv::CGeomTextWriter out(path);
    if (!out.Open())
        return -1;
    if (polygon.m_nLines > 0 && polygon.m_pSpans) {
        out.Int(polygon.m_nId).Put('\n');
        for (int i = 0; i < polygon.m_nLines; ++i) {
            const ScanSpan& s = polygon.m_pSpans[std::size_t(i)];
            if (s.m_nCount < 1 || !s.m_pXs)
                continue;
            out.DumpNum(s.m_dY).Put(", ");
            PutCrossings(out, s.m_pXs.get(), static_cast<std::size_t>(s.m_nCount));
            out.Put('\n');
        }
    }
    return out.Commit() ? 1 : -1;
}
