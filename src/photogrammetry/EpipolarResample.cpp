// Normal (epipolar) images: the common rotation of a normal pair, the extent
// of a source photo on the normal image plane, and the resampling of the
// source raster onto the normal photo's pixel grid through the pixel-to-
// pixel homography of the two cameras (one projection centre).

#include "photogrammetry/AerialPhoto.h"

#include "numerics/Geometry.h"
#include "numerics/NumericCast.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

void NormalCaseAngles(const double B[3], double angles[3])
{
    // M = rotation by kappa about Z, then by phi about the new Y, so that
    // the base runs along the camera x axis (omega 0).
    const double kappa = std::atan2(B[1], B[0]);
    const double phi = -std::atan2(B[2], std::sqrt(B[0] * B[0] + B[1] * B[1]));
    const double cp = std::cos(phi), sp = std::sin(phi), ck = std::cos(kappa), sk = std::sin(kappa);
    const double M[3][3] = {{cp * ck, cp * sk, -sp}, {-sk, ck, 0.0}, {sp * ck, sp * sk, cp}};
    // The photo's own angles (R = R3(kappa) R2(phi) R1(omega)) of M.
    angles[0] = -std::atan2(M[2][1], M[2][2]);
    angles[1] = std::asin(M[2][0]);
    angles[2] = -std::atan2(M[1][0], M[0][0]);
}

int CAerialPhoto::GetNormalPlaneExtent(const CAerialPhoto* pSource, double box[6]) const
{
    if (pSource == nullptr || box == nullptr)
        return -1;
    const double f = m_dFocal;
    const double corners[4][2] = {{box[0], box[1]}, {box[3], box[1]}, {box[3], box[4]}, {box[0], box[4]}};
    double pts[4][3];
    for (int k = 0; k < 4; ++k) {
        const CPoint2D pix(corners[k][0], corners[k][1]);
        double v[3], g[3], u[3];
        pSource->PixelToImage(&pix, v);
        pSource->RotateToGround(v, g);
        RotateToImage(g, u);
        pts[k][0] = u[0] * (-f) / u[2];
        pts[k][1] = u[1] * (-f) / u[2];
        pts[k][2] = -f;
        if (!std::isfinite(pts[k][0]) || !std::isfinite(pts[k][1]))
            return -1;
    }
    ColumnMinMax(&pts[0][0], 4, 3, box);
    return 1;
}

namespace {

// The source frame pixel of normal pixel (col, row): H (col, row, 1) over
// its third component, in one order of operations for the single pixel and
// the whole-raster loop alike.
struct CHomographyRow {
    double x0, y0, w0;   // the row's constant terms
    double hx, hy, hw;   // per column
    CHomographyRow(double** H, double row)
        : x0(H[0][1] * row + H[0][2]), y0(H[1][1] * row + H[1][2]), w0(H[2][1] * row + H[2][2]), hx(H[0][0]),
          hy(H[1][0]), hw(H[2][0])
    {
    }
    void At(double col, double* pX, double* pY) const
    {
        const double w = hw * col + w0;
        *pX = (hx * col + x0) / w;
        *pY = (hy * col + y0) / w;
    }
};

// The source pixel numbers (row x columns + column) of normal row r's
// pixels, -1 where the rounded position leaves the raster: positions above
// -1 and below size - 0.5 round onto it (so -0.7 takes pixel 0, -1.2
// none). (xs, ys) is the raster's frame origin. Written for the vector
// units: one reciprocal a pixel, the tests as masks.
template <class TOffset>
inline void RowOffsets(const CHomographyRow& h, int nCols, double xs, double ys, int sc, int sr, TOffset* pOff)
{
    const double scd = sc, srd = sr;
    const double x0 = h.x0, y0 = h.y0, w0 = h.w0, hx = h.hx, hy = h.hy, hw = h.hw;
    for (int c = 0; c < nCols; ++c) {
        const double cd = c;
        const double iw = 1.0 / (hw * cd + w0);
        const double x = (hx * cd + x0) * iw - xs + 0.5;
        const double y = (hy * cd + y0) * iw - ys + 0.5;
        const bool bIn = (x > -0.5) & (x < scd) & (y > -0.5) & (y < srd);
        // Converted only when inside (a position off the int range is never cast).
        const TOffset o = static_cast<TOffset>(static_cast<int>(bIn ? y : 0.0)) * sc + static_cast<int>(bIn ? x : 0.0);
        pOff[c] = bIn ? o : TOffset(-1);
    }
}

// The same, compiled also for the wider vector units where the processor
// has them (chosen once when the program loads).
__attribute__((target_clones("avx2", "default"))) void RowOffsets32(const CHomographyRow& h, int nCols, double xs,
                                                                    double ys, int sc, int sr, std::int32_t* pOff)
{
    RowOffsets(h, nCols, xs, ys, sc, sr, pOff);
}

// Copies the pixels of one normal row from the source bands.
template <class TOffset>
void GatherRow(const TOffset* pOff, int nCols, unsigned char** ppSrc, unsigned char** ppDst, int nBands,
               std::size_t nBpp, std::size_t nRowStart)
{
    for (int b = 0; b < nBands; ++b) {
        const unsigned char* pS = ppSrc[b];
        unsigned char* pD = ppDst[b] + nRowStart * nBpp;
        if (nBpp == 1) {
            for (int c = 0; c < nCols; ++c) {
                const TOffset o = pOff[c];
                pD[c] = o >= 0 ? pS[o] : 0;
            }
            continue;
        }
        for (int c = 0; c < nCols; ++c, pD += nBpp) {
            const TOffset o = pOff[c];
            if (o >= 0)
                std::memcpy(pD, pS + static_cast<std::size_t>(o) * nBpp, nBpp);
            else
                std::memset(pD, 0, nBpp);
        }
    }
}

} // namespace

int CAerialPhoto::NormalPixelToSourcePixel(const CAerialPhoto* /*pSource*/, double col, double row, double* pX,
                                           double* pY) const
{
    if (pX == nullptr || pY == nullptr)
        return -1;
    double x, y;
    CHomographyRow(m_mHomography, row).At(col, &x, &y);
    if (!std::isfinite(x) || !std::isfinite(y))
        return -1;
    *pX = x;
    *pY = y;
    return 1;
}

int CAerialPhoto::ResampleToNormalImage(const CAerialPhoto* pSource, const double box[6], double s)
{
    if (pSource == nullptr || box == nullptr)
        return -1;
    const double as = std::fabs(s);
    const double xmin = box[0], ymin = box[1], xmax = box[3], ymax = box[4];
    int nCols = 0, nRows = 0;
    if (!(as > 0.0) || !qv::TruncToInt((xmax - xmin) / as, &nCols) || !qv::TruncToInt((ymax - ymin) / as, &nRows))
        return -1;

    // 1. Normal pixel (c, r) is the camera point (x min + s c, y max - s r, -f).
    double** I = m_mInterior;
    I[0][0] = as, I[0][1] = 0.0, I[0][2] = xmin;
    I[1][0] = 0.0, I[1][1] = -as, I[1][2] = ymax;
    I[2][0] = 0.0, I[2][1] = 0.0, I[2][2] = -m_dFocal;
    // The inverse and the projections follow the new interior, so the photo
    // projects onto its new raster.
    UpdateMatrices();
    ComputeHomographyTo(pSource);

    // 2. The raster: the source's pixel type and bands on the normal grid.
    const CErdasImage& src = pSource->m_image;
    LanHeader h = *src.GetHeader();
    h.ICOLS = nCols;
    h.IROWS = nRows;
    h.XSTART = 0;
    h.YSTART = 0;
    h.XMAP = static_cast<float>(xmin);
    h.YMAP = static_cast<float>(ymax);
    h.XCELL = static_cast<float>(as);
    h.YCELL = static_cast<float>(-as);
    if (m_image.CreateFromHeader(&h, false) < 0)
        return -1;
    m_ptOrigin = {0, 0};

    // 3. Every pixel: the source pixel at the rounded position (raster
    // position = frame pixel less the source's origin), 0 outside.
    unsigned char** ppSrc = src.GetBands();
    unsigned char** ppDst = m_image.GetBands();
    if (ppSrc == nullptr || ppDst == nullptr)
        return 1;
    const int nBands = m_image.GetBandCount();
    const std::size_t nBpp = static_cast<std::size_t>(m_image.GetBytesPerPixel());
    const bool bRaw = src.GetBytesPerPixel() == m_image.GetBytesPerPixel() && src.GetBandCount() == nBands;
    const int sc = src.GetSize().cx, sr = src.GetSize().cy;
    const double xs = src.GetHeader()->XSTART, ys = src.GetHeader()->YSTART;
    // Pixel numbers in 32 bits while the source allows.
    const bool bWide = static_cast<std::int64_t>(sc) * sr > INT32_MAX;
    std::vector<std::int32_t> off32(bWide ? 0 : static_cast<std::size_t>(nCols));
    std::vector<std::int64_t> off64(bWide ? static_cast<std::size_t>(nCols) : 0);
    for (int r = 0; r < nRows; ++r) {
        const CHomographyRow hr(m_mHomography, r);
        const std::size_t nRowStart = static_cast<std::size_t>(r) * static_cast<std::size_t>(nCols);
        if (bWide)
            RowOffsets(hr, nCols, xs, ys, sc, sr, off64.data());
        else
            RowOffsets32(hr, nCols, xs, ys, sc, sr, off32.data());
        if (bRaw) {
            if (bWide)
                GatherRow(off64.data(), nCols, ppSrc, ppDst, nBands, nBpp, nRowStart);
            else
                GatherRow(off32.data(), nCols, ppSrc, ppDst, nBands, nBpp, nRowStart);
            continue;
        }
        // Pixel sizes that differ: value by value.
        for (int c = 0; c < nCols; ++c)
            for (int b = 0; b < nBands; ++b) {
                const std::int64_t o = bWide ? off64[std::size_t(c)] : off32[std::size_t(c)];
                double v = 0.0;
                if (o >= 0)
                    src.GetPixel(b, static_cast<int>(o / sc), static_cast<int>(o % sc), &v);
                m_image.SetPixel(b, r, c, v);
            }
    }
    return 1;
}

int PlanEpipolarPair(const CAerialPhoto* pLeft, const CAerialPhoto* pRight, double p, CAerialPhoto* pEpiLeft,
                     CAerialPhoto* pEpiRight, double boxL[6], double boxR[6], double* pS)
{
    if (pLeft == nullptr || pRight == nullptr || pEpiLeft == nullptr || pEpiRight == nullptr || boxL == nullptr
        || boxR == nullptr || pS == nullptr || !(p > 0.0))
        return EPIPOLAR_NO_INPUT;
    const double s = std::trunc(std::fabs(pLeft->m_mInterior[0][0]) * 1000.0 + 0.5) / 1000.0;
    if (!(s > 0.0))
        return EPIPOLAR_NO_PIXEL;
    const double B[3] = {pRight->m_dXs - pLeft->m_dXs, pRight->m_dYs - pLeft->m_dYs, pRight->m_dZs - pLeft->m_dZs};
    double ang[3];
    NormalCaseAngles(B, ang);
    const double oL[9] = {pLeft->m_dFocal, 0.0, 0.0, pLeft->m_dXs, pLeft->m_dYs, pLeft->m_dZs, ang[0], ang[1], ang[2]};
    const double oR[9] = {pLeft->m_dFocal, 0.0, 0.0, pRight->m_dXs, pRight->m_dYs, pRight->m_dZs, ang[0], ang[1], ang[2]};
    pEpiLeft->SetOrientation(oL);
    pEpiRight->SetOrientation(oR);

    // The source rectangles in frame pixels.
    const LanHeader& hl = *pLeft->m_image.GetHeader();
    const LanHeader& hr = *pRight->m_image.GetHeader();
    const double bl[6] = {hl.XSTART + std::trunc((1.0 - p) * hl.ICOLS), double(hl.YSTART), 1.0,
                          double(hl.XSTART) + hl.ICOLS, double(hl.YSTART) + hl.IROWS, 1.0};
    const double br[6] = {double(hr.XSTART), double(hr.YSTART), 1.0, hr.XSTART + std::trunc(p * hr.ICOLS),
                          double(hr.YSTART) + hr.IROWS, 1.0};
    std::copy(bl, bl + 6, boxL);
    std::copy(br, br + 6, boxR);
    if (pEpiLeft->GetNormalPlaneExtent(pLeft, boxL) < 0 || pEpiRight->GetNormalPlaneExtent(pRight, boxR) < 0)
        return EPIPOLAR_NO_EXTENT;
    // The rows both hold, on the grid (towards zero); the left edges too.
    const double ymax = std::trunc(std::min(boxL[4], boxR[4]) / s) * s;
    const double ymin = std::trunc(std::max(boxL[1], boxR[1]) / s) * s;
    if (!(ymin < ymax))
        return EPIPOLAR_NO_ROWS;
    for (double* box : {boxL, boxR}) {
        box[1] = ymin;
        box[4] = ymax;
        box[0] = std::trunc(box[0] / s) * s;
    }
    *pS = s;
    return EPIPOLAR_OK;
}

int MakeEpipolarPair(const CAerialPhoto* pLeft, const CAerialPhoto* pRight, double p, CAerialPhoto* pEpiLeft,
                     CAerialPhoto* pEpiRight)
{
    double boxL[6], boxR[6], s = 0.0;
    if (PlanEpipolarPair(pLeft, pRight, p, pEpiLeft, pEpiRight, boxL, boxR, &s) != EPIPOLAR_OK)
        return -1;
    if (pEpiLeft->ResampleToNormalImage(pLeft, boxL, s) < 0 || pEpiRight->ResampleToNormalImage(pRight, boxR, s) < 0)
        return -1;
    return 1;
}
