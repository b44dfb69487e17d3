// Searches along a line: heights along the vertical line through a ground
// point (vertical line locus) and positions along an epipolar band, each
// scored by window correlation. Windows that would leave a raster are
// skipped.

#include "photogrammetry/AerialPhoto.h"

#include "numerics/Geometry.h"
#include "numerics/NumericCast.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

namespace {

// The w x h window of band 0 around the ground point's projection (first
// column trunc(col - w/2 - origin), first row likewise), or null when the
// point cannot be projected or the window leaves the raster.
const unsigned char* ProjectedWindow(CAerialPhoto& photo, double X, double Y, double Z, int w, int h)
{
    double col, row;
    if (photo.GroundToPixel(X, Y, Z, &col, &row) < 0)
        return nullptr;
    int x0, y0;
    if (!qv::TruncToInt(col - w / 2 - photo.m_ptOrigin.x, &x0) || !qv::TruncToInt(row - h / 2 - photo.m_ptOrigin.y, &y0))
        return nullptr;
    if (x0 > INT_MAX - w || y0 > INT_MAX - h)
        return nullptr;
    unsigned char** ppWin = photo.m_image.ExtractWindow(x0, x0 + w - 1, y0, y0 + h - 1);
    return ppWin != nullptr ? ppWin[0] : nullptr;
}

} // namespace

double CAerialPhoto::MatchVerticalLineLocus(CAerialPhoto* pLeft, CAerialPhoto* pRight, CPoint3D* pP, double Zmax,
                                            double Zmin, double dZ, int w, int h)
{
    if (pLeft == nullptr || pRight == nullptr || pP == nullptr || w < 1 || h < 1 || w > INT_MAX / h)
        return DBL_EPSILON;
    double best = 0.0;
    double Z = Zmin;
    for (;;) {
        const double Zn = Z + dZ;
        const unsigned char* a = ProjectedWindow(*pLeft, pP->x, pP->y, Zn, w, h);
        const unsigned char* b = a != nullptr ? ProjectedWindow(*pRight, pP->x, pP->y, Zn, w, h) : nullptr;
        if (b != nullptr) {
            const double score = CorrCoefBytes(a, b, w * h);
            if (score > best) {
                best = score;
                pP->z = Zn;
            }
        }
        // Up to and including the first height at or above Zmax; a step
        // that does not raise the height (0, negative, lost in rounding)
        // ends the search.
        if (!(Zn < Zmax) || !(Zn > Z))
            break;
        Z = Zn;
    }
    return best == 0.0 ? DBL_EPSILON : best;
}

double CAerialPhoto::MatchAlongLine(const CErdasImage* pTemplate, int colFrom, int colTo, const double line[2],
                                    CPoint2D* pBest) const
{
    if (pTemplate == nullptr || line == nullptr || pBest == nullptr || m_image.GetBands() == nullptr)
        return DBL_EPSILON;
    const int ox = m_ptOrigin.x, oy = m_ptOrigin.y;
    const double a = line[0];
    const double b = a * ox + line[1] - oy;   // the line in raster positions
    const int tw = pTemplate->GetSize().cx, th = pTemplate->GetSize().cy;
    const int cols = m_image.GetSize().cx, rows = m_image.GetSize().cy;
    // Window (c - tw/2 .. c - tw/2 + tw - 1) inside the raster.
    const std::int64_t cMin = std::max<std::int64_t>(std::int64_t(colFrom) - ox, tw / 2);
    const std::int64_t cMax = std::min<std::int64_t>(std::int64_t(colTo) - ox, std::int64_t(cols) - tw + tw / 2);
    const std::int64_t rMin = th / 2, rMax = std::int64_t(rows) - th + th / 2;
    const std::int64_t half = std::max(m_nSearchHalfHeight, 0);
    const double threshold = static_cast<double>(0.3f);
    double best = 0.0;
    std::int64_t bestC = 0, bestR = 0;
    for (std::int64_t c = cMin; c <= cMax; ++c) {
        const std::int64_t r0 = qv::TruncToIntSaturated(a * static_cast<double>(c) + b);
        for (std::int64_t r = std::max(r0 - half, rMin); r <= std::min(r0 + half, rMax); ++r) {
            if (m_image.TestContrast3x3(static_cast<int>(c), static_cast<int>(r), threshold) <= 0)
                continue;
            const double score = pTemplate->CorrelationAt(&m_image, static_cast<int>(c), static_cast<int>(r));
            if (score > best) {
                best = score;
                bestC = c;
                bestR = r;
            }
        }
    }
    if (best == 0.0)
        return DBL_EPSILON;
    *pBest = CPoint2D(static_cast<double>(bestC + ox), static_cast<double>(bestR + oy));
    return best;
}
