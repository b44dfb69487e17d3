#include "shell/TinDrawing.h"

#include "numerics/NumericCast.h"
#include "tin/TIN.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Lines are left out only when they lie this far (pixels) outside the clip,
// whatever the painter's caps.
constexpr int kLineMargin = 2;
// The clip area (pixels) up to which drawn short lines are remembered.
constexpr std::int64_t kMaxRememberedPixels = std::int64_t(1) << 23;
// Below this share of the grid's cells in view, the triangles are found
// through the grid; above it, walking all of them in order is cheaper.
constexpr double kWholeTinShare = 0.25;

// Hands lines to the painter, leaving out those that cannot paint inside the
// clip and short ones (a point, or a step to one of the eight neighbours)
// already drawn from the same pixel in the same direction: the painter would
// paint the very same pixels again.
class CLineSink {
public:
    CLineSink(IPainter& dc, const PaintRect& clip, const PaintPen& pen, std::vector<std::uint16_t>* pPainted)
        : m_dc(dc), m_pen(pen), m_clip(clip)
    {
        m_x0 = std::int64_t{clip.left} - kLineMargin;
        m_y0 = std::int64_t{clip.top} - kLineMargin;
        m_x1 = std::int64_t{clip.right} + kLineMargin;
        m_y1 = std::int64_t{clip.bottom} + kLineMargin;
        const std::int64_t w = std::int64_t{clip.right} - clip.left, h = std::int64_t{clip.bottom} - clip.top;
        if (pPainted && w > 0 && h > 0 && w * h <= kMaxRememberedPixels) {
            pPainted->assign(static_cast<std::size_t>(w * h), 0);
            m_pPainted = pPainted->data();
            m_nWidth = w;
        }
    }

    void Line(int ax, int ay, int bx, int by)
    {
        if (std::max(ax, bx) < m_x0 || std::min(ax, bx) >= m_x1 || std::max(ay, by) < m_y0 ||
            std::min(ay, by) >= m_y1)
            return;
        const int dx = bx - ax, dy = by - ay;
        if (m_pPainted && dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1 && ax >= m_clip.left && ax < m_clip.right &&
            ay >= m_clip.top && ay < m_clip.bottom) {
            const std::uint16_t bit = static_cast<std::uint16_t>(1u << ((dx + 1) * 3 + (dy + 1)));
            std::uint16_t& cell = m_pPainted[(std::int64_t{ay} - m_clip.top) * m_nWidth + (std::int64_t{ax} - m_clip.left)];
            if (cell & bit)
                return;
            cell = static_cast<std::uint16_t>(cell | bit);
        }
        m_dc.Line(ax, ay, bx, by, m_pen);
        ++m_nLines;
    }

    void Triangle(const int* x, const int* y)
    {
        Line(x[0], y[0], x[1], y[1]);
        Line(x[1], y[1], x[2], y[2]);
        Line(x[2], y[2], x[0], y[0]);
    }

    std::int64_t Lines() const { return m_nLines; }

private:
    IPainter& m_dc;
    const PaintPen m_pen;
    const PaintRect m_clip;
    std::int64_t m_x0, m_y0, m_x1, m_y1;
    std::uint16_t* m_pPainted = nullptr;
    std::int64_t m_nWidth = 0;
    std::int64_t m_nLines = 0;
};

// The cell of a coordinate, as the TIN enters its triangles in the grid (the
// range in view is taken one cell wider on every side, so that rounding
// can lose nothing).
int GridAxis(double v, double origin, double cell, int count)
{
    return std::clamp(TruncToIntSaturated((v - origin) / cell), 0, count - 1);
}

} // namespace

int DrawTinClipped(const CTin& tin, IPainter& dc, double scale, const PaintRect& clip, const PaintPen& pen,
                   CTinDrawScratch* pScratch, CTinDrawStats* pStats)
{
    CTinDrawStats stats;
    if (pStats)
        *pStats = stats;
    if (tin.m_pTriangles.empty() || !(scale > 0.0) || !std::isfinite(scale))
        return -1;
    if (clip.right <= clip.left || clip.bottom <= clip.top)
        return 1;
    CTinDrawScratch local;
    CTinDrawScratch& scratch = pScratch ? *pScratch : local;
    CLineSink sink(dc, clip, pen, &scratch.m_painted);

    const double minX = tin.m_dMinX, maxY = tin.m_dMaxY;
    const auto& tris = tin.m_pTriangles;
    const auto& verts = tin.m_pVertices;
    auto px = [&](double x) { return TruncToIntSaturated((x - minX) * scale); };
    auto py = [&](double y) { return TruncToIntSaturated((maxY - y) * scale); };

    // The ground box that the clip shows, a few pixels wider on every side.
    const double gx0 = minX + (double(clip.left) - kLineMargin - 1) / scale;
    const double gx1 = minX + (double(clip.right) + kLineMargin + 1) / scale;
    const double gy0 = maxY - (double(clip.bottom) + kLineMargin + 1) / scale;
    const double gy1 = maxY - (double(clip.top) - kLineMargin - 1) / scale;
    if (gx1 < tin.m_dMinX || gx0 > tin.m_dMaxX || gy1 < tin.m_dMinY || gy0 > tin.m_dMaxY)
        return 1; // the clip shows none of the TIN

    const auto& grid = tin.m_triGrid;
    const double cell = grid.m_dCellSize;
    const bool bGrid = grid.HasCells() && grid.m_nRows > 0 && grid.m_nCols > 0 && cell > 0.0 && std::isfinite(cell);
    int r0 = 0, r1 = 0, c0 = 0, c1 = 0;
    if (bGrid) {
        c0 = std::max(GridAxis(gx0, tin.m_dMinX, cell, grid.m_nCols) - 1, 0);
        c1 = std::min(GridAxis(gx1, tin.m_dMinX, cell, grid.m_nCols) + 1, grid.m_nCols - 1);
        r0 = std::max(GridAxis(gy0, tin.m_dMinY, cell, grid.m_nRows) - 1, 0);
        r1 = std::min(GridAxis(gy1, tin.m_dMinY, cell, grid.m_nRows) + 1, grid.m_nRows - 1);
    }
    const double share = bGrid ? (double(r1 - r0 + 1) * double(c1 - c0 + 1)) / (double(grid.m_nRows) * double(grid.m_nCols)) : 1.0;

    if (!bGrid || share >= kWholeTinShare) {
        // Every triangle in order; each vertex's position is computed once.
        stats.bWholeTin = true;
        std::vector<std::int32_t>& xy = scratch.m_vertexXY;
        xy.resize(verts.size() * 2);
        for (std::size_t v = 0; v < verts.size(); ++v) {
            xy[2 * v] = px(verts[v].x);
            xy[2 * v + 1] = py(verts[v].y);
        }
        for (const CTinTriangle& t : tris) {
            int x[3], y[3];
            for (int k = 0; k < 3; ++k) {
                const std::size_t v = static_cast<std::size_t>(t.m_nVertex[k]);
                x[k] = xy[2 * v];
                y[k] = xy[2 * v + 1];
            }
            sink.Triangle(x, y);
        }
        stats.nVisited = stats.nTriangles = static_cast<std::int64_t>(tris.size());
    } else {
        // The triangles of the cells in view. A triangle lies in every cell
        // its bounding box touches; it is drawn when first met.
        std::vector<std::uint32_t>& stamps = scratch.m_stamps;
        if (stamps.size() != tris.size() || ++scratch.m_nStamp == 0) {
            stamps.assign(tris.size(), 0);
            scratch.m_nStamp = 1;
        }
        const std::uint32_t stamp = scratch.m_nStamp;
        for (int r = r0; r <= r1; ++r) {
            for (int c = c0; c <= c1; ++c) {
                for (std::int32_t ti : grid.Cell(r, c)) {
                    ++stats.nVisited;
                    std::uint32_t& seen = stamps[static_cast<std::size_t>(ti)];
                    if (seen == stamp)
                        continue;
                    seen = stamp;
                    ++stats.nTriangles;
                    const CTinTriangle& t = tris[static_cast<std::size_t>(ti)];
                    int x[3], y[3];
                    for (int k = 0; k < 3; ++k) {
                        const CTinVertex& v = verts[static_cast<std::size_t>(t.m_nVertex[k])];
                        x[k] = px(v.x);
                        y[k] = py(v.y);
                    }
                    sink.Triangle(x, y);
                }
            }
        }
    }
    stats.nLines = sink.Lines();
    if (pStats)
        *pStats = stats;
    return 1;
}

} // namespace qv
