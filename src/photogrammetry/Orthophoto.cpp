// Orthophotos: a photo resampled onto a map grid over a DEM, and the ground
// footprint of a photo's raster.

#include "photogrammetry/AerialPhoto.h"

#include "numerics/NumericCast.h"
#include "numerics/Statistics.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The DEM's band-0 height at a map point (the cell holding it under g, the
// DEM's geometry); false outside it and on a cell that holds the no-data
// value.
inline bool DemHeight(const CErdasImage& dem, const CMapGeometry& g, double X, double Y, double* pZ)
{
    int nRow = 0, nCol = 0;
    double v;
    if (!qv::MapToCell(g, X, Y, &nRow, &nCol) || !dem.GetPixel(0, nRow, nCol, &v) || v == kNoDataValue)
        return false;
    *pZ = v;
    return true;
}

// The heights of the cells c1..c2 of one output row at map Y (X of cell c
// = c xCell + xMap): the DEM's where it has one, else the last height met
// in the span, 0.0 before the first. The cells are looked up under g, the
// DEM's geometry, as qv::MapToCell finds them; a 32-bit float DEM is read
// directly.
void SpanHeights(const CErdasImage& dem, const CMapGeometry& g, double Y, int c1, int c2, double xMap, double xCell,
                 double* pZ)
{
    const LanHeader& h = *dem.GetHeader();
    unsigned char** ppBands = dem.GetBands();
    int nRow = 0;
    const bool bFloatRow = h.IPACK == LAN_F32 && dem.GetBytesPerPixel() == 4 && ppBands != nullptr && h.NBANDS > 0
                           && g.IsPlaceable() && qv::TruncToInt((Y - g.dYMap) / g.dYCell, &nRow) && nRow >= 0
                           && nRow < h.IROWS;
    double Z = 0.0;
    if (!bFloatRow) {
        for (int c = c1; c <= c2; ++c) {
            DemHeight(dem, g, c * xCell + xMap, Y, &Z);
            pZ[c - c1] = Z;
        }
        return;
    }
    const float* pRow = reinterpret_cast<const float*>(ppBands[0]) + static_cast<std::size_t>(nRow) * static_cast<std::size_t>(h.ICOLS);
    const double dxMap = g.dXMap, dxCell = g.dXCell;
    for (int c = c1; c <= c2; ++c) {
        int nCol = 0;
        if (qv::TruncToInt((c * xCell + xMap - dxMap) / dxCell, &nCol) && nCol >= 0 && nCol < h.ICOLS) {
            const double v = pRow[nCol];
            if (v != kNoDataValue)
                Z = v;
        }
        pZ[c - c1] = Z;
    }
}

// The photo's raster as the frame holds it.
struct CPhotoWindow {
    double c0, r0, c1, r1;   // frame extent: [c0, c1) x [r0, r1)
    int xs, ys, cols;
};

// The photo pixel numbers (raster row x columns + column) of the span's
// cells, -1 where the projection misses the raster: ground point (X, Y, Z)
// through the ground-to-pixel matrix G, the position truncated. Written
// for the vector units.
inline void SpanOffsets(const double G[9], const double C[3], const CPhotoWindow& w, double Y, int c1, int n,
                        double xMap, double xCell, const double* pZ, std::int64_t* pOff)
{
    const double dy = Y - C[1];
    const double a0 = G[1] * dy, a1 = G[4] * dy, a2 = G[7] * dy;
    for (int k = 0; k < n; ++k) {
        const double dx = (c1 + k) * xCell + xMap - C[0];
        const double dz = pZ[k] - C[2];
        const double h0 = G[0] * dx + a0 + G[2] * dz;
        const double h1 = G[3] * dx + a1 + G[5] * dz;
        const double h2 = G[6] * dx + a2 + G[8] * dz;
        const double col = h0 / h2, row = h1 / h2;
        const bool bIn = (col >= w.c0) & (col < w.c1) & (row >= w.r0) & (row < w.r1);
        const std::int64_t o = static_cast<std::int64_t>(static_cast<int>(bIn ? row : w.r0) - w.ys) * w.cols
                               + (static_cast<int>(bIn ? col : w.c0) - w.xs);
        pOff[k] = bIn ? o : -1;
    }
}

__attribute__((target_clones("avx2", "default"))) void SpanOffsetsClones(const double G[9], const double C[3],
                                                                         const CPhotoWindow& w, double Y, int c1, int n,
                                                                         double xMap, double xCell, const double* pZ,
                                                                         std::int64_t* pOff)
{
    SpanOffsets(G, C, w, Y, c1, n, xMap, xCell, pZ, pOff);
}

} // namespace

int CAerialPhoto::Orthorectify(const CPoint2D corners[4], bool bCornersArePixels, const CErdasImage* pDem,
                               CErdasImage* pOut) const
{
    if (corners == nullptr || pDem == nullptr || pOut == nullptr || pOut->GetBandCount() != m_image.GetBandCount())
        return 0;
    // Both grids exactly where they lie (a LAN header's floats are its own
    // truth); one that places no cell gives no map position.
    const CMapGeometry demGeometry = pDem->GetMapGeometry();
    const CMapGeometry outGeometry = pOut->GetMapGeometry();
    if (!demGeometry.IsPlaceable() || !outGeometry.IsPlaceable())
        return 0;

    // The ground polygon: pixel corners go to the ground at the height
    // straight under the projection centre.
    double xy[8];
    if (bCornersArePixels) {
        double Zc = 0.0;
        DemHeight(*pDem, demGeometry, m_dXs, m_dYs, &Zc);
        for (int k = 0; k < 4; ++k)
            if (PixelToGroundAtZ(&corners[k], &Zc, &xy[2 * k], &xy[2 * k + 1]) < 0)
                return 0;
    } else {
        for (int k = 0; k < 4; ++k) {
            xy[2 * k] = corners[k].x;
            xy[2 * k + 1] = corners[k].y;
        }
    }
    const LanHeader& oh = *pOut->GetHeader();
    const double xMap = outGeometry.dXMap, yMap = outGeometry.dYMap, xCell = outGeometry.dXCell,
                 yCell = outGeometry.dYCell;
    ScanPolygon poly;
    if (CErdasImage::RasterizePolygon(4, xy, xMap, yMap, yCell, xCell, &poly) < 0)
        return 0;

    const LanHeader& ph = *m_image.GetHeader();
    const CPhotoWindow win{double(ph.XSTART), double(ph.YSTART), double(ph.XSTART) + ph.ICOLS,
                           double(ph.YSTART) + ph.IROWS, ph.XSTART, ph.YSTART, ph.ICOLS};
    const int nBands = m_image.GetBandCount();
    unsigned char** ppSrc = m_image.GetBands();
    unsigned char** ppDst = pOut->GetBands();
    const bool bRaw = ppSrc != nullptr && ppDst != nullptr && m_image.GetPackType() == pOut->GetPackType()
                      && m_image.GetBytesPerPixel() == pOut->GetBytesPerPixel();
    const std::size_t nBpp = static_cast<std::size_t>(m_image.GetBytesPerPixel());
    const std::size_t nDstCols = static_cast<std::size_t>(std::max(oh.ICOLS, 0));
    std::vector<double> values(static_cast<std::size_t>(std::max(nBands, 1)), 0.0);
    double G[9];
    for (int i = 0; i < 9; ++i)
        G[i] = m_mGroundToPixel[i / 3][i % 3];
    const double C[3] = {m_dXs, m_dYs, m_dZs};
    std::vector<double> heights;
    std::vector<std::int64_t> offsets;

    for (int i = 0; i < poly.m_nLines; ++i) {
        const ScanSpan* span = poly.GetSpan(i);
        if (span->m_nCount == 0)
            continue;
        if (span->m_nCount % 2 != 0)
            return 0;
        const int r = qv::TruncToIntSaturated(span->m_dY);
        if (r < 0 || r >= oh.IROWS)
            continue;
        const double Y = r * yCell + yMap;
        for (int j = 0; j + 1 < span->m_nCount; j += 2) {
            const int c1 = std::max(qv::TruncToIntSaturated(span->m_pXs[j]), 0);
            const int c2 = std::min(qv::TruncToIntSaturated(span->m_pXs[j + 1]), oh.ICOLS - 1);
            if (c2 < c1)
                continue;
            const int n = c2 - c1 + 1;
            if (heights.size() < static_cast<std::size_t>(n)) {
                heights.resize(static_cast<std::size_t>(n));
                offsets.resize(static_cast<std::size_t>(n));
            }
            SpanHeights(*pDem, demGeometry, Y, c1, c2, xMap, xCell, heights.data());
            SpanOffsetsClones(G, C, win, Y, c1, n, xMap, xCell, heights.data(), offsets.data());
            const std::size_t nRowStart = static_cast<std::size_t>(r) * nDstCols + static_cast<std::size_t>(c1);
            if (bRaw && nBpp == 1) {
                for (int b = 0; b < nBands; ++b) {
                    const unsigned char* pS = ppSrc[b];
                    unsigned char* pD = ppDst[b] + nRowStart;
                    for (int k = 0; k < n; ++k)
                        if (offsets[std::size_t(k)] >= 0)
                            pD[k] = pS[offsets[std::size_t(k)]];
                }
            } else if (bRaw) {
                for (int b = 0; b < nBands; ++b)
                    for (int k = 0; k < n; ++k)
                        if (offsets[std::size_t(k)] >= 0)
                            std::memcpy(ppDst[b] + (nRowStart + std::size_t(k)) * nBpp,
                                        ppSrc[b] + static_cast<std::size_t>(offsets[std::size_t(k)]) * nBpp, nBpp);
            } else {
                for (int k = 0; k < n; ++k) {
                    const std::int64_t o = offsets[std::size_t(k)];
                    if (o >= 0 && m_image.GetPixelAllBands(static_cast<int>(o / ph.ICOLS), static_cast<int>(o % ph.ICOLS), values.data()))
                        pOut->SetPixelAllBands(r, c1 + k, values.data());
                }
            }
        }
    }
    return 1;
}

int CAerialPhoto::GroundFootprint(const double m[4], double Z, CPoint2D corners[4]) const
{
    if (m == nullptr || corners == nullptr)
        return -1;
    const LanHeader& h = *m_image.GetHeader();
    const double cA = h.XSTART + h.ICOLS * m[0], cB = h.XSTART + h.ICOLS * (1.0 - m[1]);
    const double rA = h.YSTART + h.IROWS * m[2], rB = h.YSTART + h.IROWS * (1.0 - m[3]);
    const CPoint2D pix[4] = {{cA, rA}, {cA, rB}, {cB, rB}, {cB, rA}};
    int result = 1;
    for (int k = 0; k < 4; ++k) {
        double X, Y;
        if (PixelToGroundAtZ(&pix[k], &Z, &X, &Y) < 0) {
            result = -1;
            continue;
        }
        corners[k] = CPoint2D(X, Y);
    }
    return result;
}
