// Point location in a stored TIN, height interpolation on its triangles'
// planes, and sampling the TIN on a regular grid into a DEM raster.
#include "tin/TIN.h"

#include "erdasimg/ErdasImage.h"
#include "numerics/Geometry.h"
#include "platform/CLocale.h"
#include "platform/Interaction.h"
#include "platform/Runtime.h"

#include <cmath>
#include <cstring>

namespace {

// The largest side a DEM may have: the raster header holds int32 sizes.
constexpr double kMaxDemSide = 2147483647.0;

} // namespace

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
    const double x0 = g.dXMap, y0 = g.dYMap, cx = g.dXCell, cy = -g.dYCell;
    unsigned char* band = dem.GetBands()[0];

    // Cell centres by repeated addition of the cell, half a cell inside the
    // box; row 0 at the top.
    double y = y0 - 0.5 * cy;
    for (int r = 0; r < nRows; ++r, y -= cy) {
        float* row = reinterpret_cast<float*>(band) + std::size_t(r) * std::size_t(nCols);
        double x = x0 + 0.5 * cx;
        for (int c = 0; c < nCols; ++c, x += cx) {
            const double pt[3] = {x, y, noData};
            int tri = -1;
            const int code = FindTriangle(pt, &tri);
            double z = noData;
            if (code >= 0 && code <= 2)
                z = m_pVertices[std::size_t(m_pTriangles[std::size_t(tri)].m_nVertex[code])].z;
            else if (code == 3)
                z = InterpolateZ(pt, tri);
            const float f = static_cast<float>(z);
            std::memcpy(row + c, &f, sizeof f);
        }
    }
    const int written = dem.WriteImage(path);
    if (written < 0)
        return written;
    qv::ShowElapsedTime(start, qv::CurrentTime());
    return 0;
}
