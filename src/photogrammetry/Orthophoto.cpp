// Orthophotos: a photo resampled onto a map grid over a DEM, and the ground
// footprint of a photo's raster.

#include "photogrammetry/AerialPhoto.h"

#include "numerics/NumericCast.h"
#include "numerics/Statistics.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The DEM's band-0 height at a map point; false outside it and on a cell
// that holds the no-data value.
inline bool DemHeight(const CErdasImage& dem, double X, double Y, double* pZ)
{
    double v;
    if (!dem.GetPixelAtMap(0, X, Y, &v) || v == kNoDataValue)
        return false;
    *pZ = v;
    return true;
}

} // namespace

int CAerialPhoto::Orthorectify(const CPoint2D corners[4], bool bCornersArePixels, const CErdasImage* pDem,
                               CErdasImage* pOut) const
{
    if (corners == nullptr || pDem == nullptr || pOut == nullptr || pOut->GetBandCount() != m_image.GetBandCount())
        return 0;

    // The ground polygon: pixel corners go to the ground at the height
    // straight under the projection centre.
    double xy[8];
    if (bCornersArePixels) {
        double Zc = 0.0;
        DemHeight(*pDem, m_dXs, m_dYs, &Zc);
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
    const double xMap = oh.XMAP, yMap = oh.YMAP, xCell = oh.XCELL, yCell = oh.YCELL;
    ScanPolygon poly;
    if (CErdasImage::RasterizePolygon(4, xy, xMap, yMap, yCell, xCell, &poly) < 0)
        return 0;

    // The photo raster as the frame holds it.
    const LanHeader& ph = *m_image.GetHeader();
    const double pc0 = ph.XSTART, pr0 = ph.YSTART;
    const double pc1 = pc0 + ph.ICOLS, pr1 = pr0 + ph.IROWS;
    const int nBands = m_image.GetBandCount();
    unsigned char** ppSrc = m_image.GetBands();
    unsigned char** ppDst = pOut->GetBands();
    const bool bRaw = ppSrc != nullptr && ppDst != nullptr && m_image.GetPackType() == pOut->GetPackType()
                      && m_image.GetBytesPerPixel() == pOut->GetBytesPerPixel();
    const std::size_t nBpp = static_cast<std::size_t>(m_image.GetBytesPerPixel());
    const std::size_t nSrcCols = static_cast<std::size_t>(std::max(ph.ICOLS, 0));
    const std::size_t nDstCols = static_cast<std::size_t>(std::max(oh.ICOLS, 0));
    std::vector<double> values(static_cast<std::size_t>(std::max(nBands, 1)), 0.0);
    double** G = m_mGroundToPixel;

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
        const double dy = Y - m_dYs;
        for (int j = 0; j + 1 < span->m_nCount; j += 2) {
            const int c1 = std::max(qv::TruncToIntSaturated(span->m_pXs[j]), 0);
            const int c2 = std::min(qv::TruncToIntSaturated(span->m_pXs[j + 1]), oh.ICOLS - 1);
            double Z = 0.0;
            for (int c = c1; c <= c2; ++c) {
                const double X = c * xCell + xMap;
                DemHeight(*pDem, X, Y, &Z);
                // GroundToPixel, written out.
                const double v[3] = {X - m_dXs, dy, Z - m_dZs};
                const double h0 = G[0][0] * v[0] + G[0][1] * v[1] + G[0][2] * v[2];
                const double h1 = G[1][0] * v[0] + G[1][1] * v[1] + G[1][2] * v[2];
                const double h2 = G[2][0] * v[0] + G[2][1] * v[1] + G[2][2] * v[2];
                if (h2 == 0.0)
                    continue;
                const double col = h0 / h2, row = h1 / h2;
                if (!(col >= pc0 && col < pc1 && row >= pr0 && row < pr1))
                    continue;
                // The pixel holding the position (truncated).
                const int sc = static_cast<int>(col) - ph.XSTART, sr = static_cast<int>(row) - ph.YSTART;
                if (bRaw) {
                    const std::size_t so = (static_cast<std::size_t>(sr) * nSrcCols + static_cast<std::size_t>(sc)) * nBpp;
                    const std::size_t dO = (static_cast<std::size_t>(r) * nDstCols + static_cast<std::size_t>(c)) * nBpp;
                    for (int b = 0; b < nBands; ++b)
                        std::memcpy(ppDst[b] + dO, ppSrc[b] + so, nBpp);
                } else if (m_image.GetPixelAllBands(sr, sc, values.data())) {
                    pOut->SetPixelAllBands(r, c, values.data());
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
