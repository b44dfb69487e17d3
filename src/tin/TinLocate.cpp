// Point location in a stored TIN, height interpolation on its triangles'
// planes, and sampling the TIN on a regular grid into a DEM raster.
#include "tin/TIN.h"

#include "erdasimg/ErdasImage.h"
#include "erdasimg/PixelConvert.h"
#include "numerics/Geometry.h"
#include "platform/CLocale.h"
#include "platform/Interaction.h"
#include "platform/Runtime.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The largest side a DEM may have: the raster header holds int32 sizes.
constexpr double kMaxDemSide = 2147483647.0;

// What a walk over cell centres does after a cell.
enum class EWalk { Next, NextRow, Stop };

// Calls cell(row, col, x, y) at the centre of every cell of a grid of
// nRows x nCols placed by g, row by row from the top, as long as it gives
// Next (NextRow leaves the rest of the row, Stop the walk): centres by
// repeated addition of the cell, half a cell inside the grid. rowOn(y)
// false passes a row over.
template <class RowOn, class Cell>
void ForEachCentre(const CMapGeometry& g, int nRows, int nCols, RowOn rowOn, Cell cell)
{
    const double x0 = g.dXMap, y0 = g.dYMap, cx = g.dXCell, cy = -g.dYCell;
    double y = y0 - 0.5 * cy;
    for (int r = 0; r < nRows; ++r, y -= cy) {
        if (!rowOn(y))
            continue;
        double x = x0 + 0.5 * cx;
        for (int c = 0; c < nCols; ++c, x += cx) {
            const EWalk next = cell(r, c, x, y);
            if (next == EWalk::Stop)
                return;
            if (next == EWalk::NextRow)
                break;
        }
    }
}

} // namespace

CTin::CDemGrid CTin::DemGridOf(double cell, const double ext[4])
{
    CDemGrid grid;
    grid.dCols = std::ceil((ext[2] - ext[0]) / cell);
    grid.dRows = std::ceil((ext[3] - ext[1]) / cell);
    if (!(cell > 0.0) || !std::isfinite(cell))
        grid.eFit = EDemGridFit::BadCell;
    else if (!std::isfinite(ext[0]) || !std::isfinite(ext[1]) || !std::isfinite(ext[2]) || !std::isfinite(ext[3])
             || !(ext[2] > ext[0]) || !(ext[3] > ext[1]))
        grid.eFit = EDemGridFit::NoCell;
    else if (!(grid.dCols <= kMaxDemSide && grid.dRows <= kMaxDemSide))
        grid.eFit = EDemGridFit::TooManyCells;
    else if (!qv::MemoryCanHold(std::uint64_t(grid.dCols) * std::uint64_t(grid.dRows) * sizeof(float)))
        grid.eFit = EDemGridFit::TooLarge;
    return grid;
}

bool CTin::DemMeetsTin(const std::string& path, double cell, const double ext[4]) const
{
    const CDemGrid grid = DemGridOf(cell, ext);
    if (grid.eFit != EDemGridFit::Fits || !m_triGrid.HasCells())
        return false;
    const CMapGeometry g = MapGeometryForPath({ext[0], ext[3], cell, -cell}, path);
    bool bMeets = false;
    // Rows and columns outside the TIN's extent hold no centre on it.
    ForEachCentre(
        g, static_cast<int>(grid.dRows), static_cast<int>(grid.dCols),
        [&](double y) { return y >= m_dMinY && y <= m_dMaxY; },
        [&](int, int, double x, double y) {
            // Centres run east along a row.
            if (x > m_dMaxX)
                return EWalk::NextRow;
            const double pt[2] = {x, y};
            bMeets = FindTriangle(pt, nullptr) >= 0;
            return bMeets ? EWalk::Stop : EWalk::Next;
        });
    return bMeets;
}

bool CTin::MeetsBox(const double ext[4]) const
{
    // The box cut to the TIN's extent; NaN bounds meet nothing.
    const double x0 = std::max(ext[0], m_dMinX), y0 = std::max(ext[1], m_dMinY);
    const double x1 = std::min(ext[2], m_dMaxX), y1 = std::min(ext[3], m_dMaxY);
    if (!(x0 <= x1 && y0 <= y1) || !m_triGrid.HasCells())
        return false;
    // A triangle and the box are apart when their projections on an axis of
    // either (x, y, the normal of an edge) do not overlap.
    auto apart = [&](const double (&p)[3][2]) {
        if (std::max({p[0][0], p[1][0], p[2][0]}) < x0 || std::min({p[0][0], p[1][0], p[2][0]}) > x1
            || std::max({p[0][1], p[1][1], p[2][1]}) < y0 || std::min({p[0][1], p[1][1], p[2][1]}) > y1)
            return true;
        for (int k = 0; k < 3; ++k) {
            const double nx = p[(k + 1) % 3][1] - p[k][1], ny = p[k][0] - p[(k + 1) % 3][0];
            const double t0 = nx * p[0][0] + ny * p[0][1], t1 = nx * p[1][0] + ny * p[1][1],
                         t2 = nx * p[2][0] + ny * p[2][1];
            const double b0 = nx * x0 + ny * y0, b1 = nx * x1 + ny * y0, b2 = nx * x0 + ny * y1,
                         b3 = nx * x1 + ny * y1;
            if (std::max({t0, t1, t2}) < std::min({b0, b1, b2, b3})
                || std::min({t0, t1, t2}) > std::max({b0, b1, b2, b3}))
                return true;
        }
        return false;
    };
    for (int r = GridRow(y0); r <= GridRow(y1); ++r)
        for (int c = GridCol(x0); c <= GridCol(x1); ++c)
            for (std::int32_t t : m_triGrid.Cell(r, c)) {
                const CTinTriangle& tri = m_pTriangles[std::size_t(t)];
                double p[3][2];
                for (int k = 0; k < 3; ++k) {
                    const CTinVertex& v = m_pVertices[std::size_t(tri.m_nVertex[k])];
                    p[k][0] = v.x;
                    p[k][1] = v.y;
                }
                if (!apart(p))
                    return true;
            }
    return false;
}

double CTin::Cross(const double a[2], const double b[2], const double c[2])
{
    return Cross2D(a, b, c);
}

bool CTin::IsCrossPositive(const double a[2], const double b[2], const double c[2])
{
    return Cross(a, b, c) > 0.0;
}

bool CTin::IsCrossNegative(const double a[2], const double b[2], const double c[2])
{
    return Cross(a, b, c) < 0.0;
}

bool CTin::IsCrossZero(const double a[2], const double b[2], const double c[2])
{
    return Cross(a, b, c) == 0.0;
}

int CTin::TestPointInTriangle(const double pt[2], int tri) const
{
    const CTinTriangle* t = GetTriangle(tri);
    if (!t)
        return -1;
    double corner[3][2];
    for (int k = 0; k < 3; ++k) {
        const CTinVertex& v = m_pVertices[std::size_t(t->m_nVertex[k])];
        corner[k][0] = v.x;
        corner[k][1] = v.y;
    }
    for (int k = 0; k < 3; ++k) {
        if (pt[0] == corner[k][0] && pt[1] == corner[k][1])
            return k;
        if (IsCrossNegative(corner[k], corner[(k + 1) % 3], pt))
            return -1;
    }
    return 3;
}

int CTin::FindTriangle(const double pt[2], int* tri) const
{
    // NaN compares false everywhere: it is outside too.
    if (!(pt[0] >= m_dMinX && pt[0] <= m_dMaxX && pt[1] >= m_dMinY && pt[1] <= m_dMaxY))
        return -1;
    if (!m_triGrid.HasCells())
        return -2;
    for (std::int32_t t : m_triGrid.Cell(GridRow(pt[1]), GridCol(pt[0]))) {
        const int code = TestPointInTriangle(pt, t);
        if (code >= 0) {
            if (tri)
                *tri = t;
            return code;
        }
    }
    return -2;
}

double CTin::InterpolateZByVertex(const double pt[3], int vertex, const double normal[3]) const
{
    const CTinVertex* p = GetVertex(vertex);
    if (!p || std::fabs(normal[2]) < 1e-12)
        return pt[2];
    const double d = normal[0] * p->x + normal[1] * p->y + normal[2] * p->z;
    return (d - normal[0] * pt[0] - normal[1] * pt[1]) / normal[2];
}

double CTin::InterpolateZ(const double pt[3], int tri) const
{
    const CTinTriangle* t = GetTriangle(tri);
    if (!t)
        return pt[2];
    return InterpolateZByVertex(pt, t->m_nVertex[0], t->m_dNormal);
}

int CTin::CreateDem(const std::string& path, double cell, const double ext[4], double noData)
{
    const std::int64_t start = qv::CurrentTime();
    if (!(cell > 0.0) || !std::isfinite(cell)) {
        qv::AfxMessageBox(qv::FormatC("CreateDem: the cell size %g is not a positive number!", cell),
                          qv::MB_ICONEXCLAMATION);
        return -1;
    }
    const double xmin = ext[0], ymin = ext[1], xmax = ext[2], ymax = ext[3];
    const double cols = std::ceil((xmax - xmin) / cell), rows = std::ceil((ymax - ymin) / cell);
    if (!(cols >= 1.0 && rows >= 1.0 && cols <= kMaxDemSide && rows <= kMaxDemSide) || !std::isfinite(xmin)
        || !std::isfinite(ymax)) {
        qv::AfxMessageBox(qv::FormatC("CreateDem: the box %g %g %g %g holds no cell of %g!", xmin, ymin, xmax, ymax, cell),
                          qv::MB_ICONEXCLAMATION);
        return -1;
    }
    const int nCols = static_cast<int>(cols), nRows = static_cast<int>(rows);

    LanHeader h;
    h.SetLanMagic();
    h.IPACK = LAN_F32;
    h.NBANDS = 1;
    h.ICOLS = nCols;
    h.IROWS = nRows;
    h.XSTART = 0;
    h.YSTART = 0;
    CErdasImage dem;
    // The allocation reports a size that cannot be had itself.
    if (dem.CreateFromHeader(&h, true) != 1)
        return -1;
    // The file says where its cells lie: a GeoTIFF exactly, a LAN header in
    // floats. The heights are sampled where the file says.
    const CMapGeometry g = MapGeometryForPath({xmin, ymax, cell, -cell}, path);
    dem.SetMapGeometry(g);
    float* band = reinterpret_cast<float*>(dem.GetBands()[0]);

    // Row 0 at the top.
    ForEachCentre(
        g, nRows, nCols, [](double) { return true; },
        [&](int r, int c, double x, double y) {
            const double pt[3] = {x, y, noData};
            int tri = -1;
            const int code = FindTriangle(pt, &tri);
            double z = noData;
            if (code >= 0 && code <= 2)
                z = m_pVertices[std::size_t(m_pTriangles[std::size_t(tri)].m_nVertex[code])].z;
            else if (code == 3)
                z = InterpolateZ(pt, tri);
            const float f = static_cast<float>(z);
            std::memcpy(band + std::size_t(r) * std::size_t(nCols) + std::size_t(c), &f, sizeof f);
            return EWalk::Next;
        });
    const int written = dem.WriteImage(path);
    if (written < 0)
        return written;
    qv::ShowElapsedTime(start, qv::CurrentTime());
    return 0;
}
