// Interactive point refinement: the right positions of ground points
// projected into both photos searched again by window correlation and/or
// least-squares matching (the keys C and L of the stereo display).

#include "photogrammetry/StereoPair.h"

#include "numerics/NumericCast.h"

#include <cmath>

namespace {

// The template of the least-squares step: columns trunc(x - hw) ..
// trunc(x + hw), rows likewise, inside the raster.
bool TemplateInRaster(const CErdasImage& img, double x, double y, int hw, int hh)
{
    const CImageSize sz = img.GetSize();
    const double x0 = std::trunc(x - hw), x1 = std::trunc(x + hw);
    const double y0 = std::trunc(y - hh), y1 = std::trunc(y + hh);
    return x0 >= 0.0 && y0 >= 0.0 && x1 < sz.cx && y1 < sz.cy;
}

// The centre pixel of the window of width w around x: the window covers
// trunc(x - w/2) .. + w - 1.
double WindowCentre(double x, int w)
{
    return std::trunc(x - w / 2) + w / 2;
}

} // namespace

int CStereoPair::RefinePointPairs(CTinPoints* pLeft, CTinPoints* pRight, char cMethod)
{
    if (!m_pLeftPhoto || !m_pRightPhoto || pLeft == nullptr || pRight == nullptr)
        return -1;
    const int n = pLeft->GetCount();
    if (n == 0 || n != pRight->GetCount())
        return -2;
    const bool bCorr = cMethod == 'C' || cMethod == 'B';
    const bool bLsm = cMethod == 'L' || cMethod == 'B';
    if (!bCorr && !bLsm)
        return 1;
    const int w = m_nWinWidth, h = m_nWinHeight, hw = w / 2, hh = h / 2;
    const double R = m_nSearchRange, D = m_pRightPhoto->m_nSearchHalfHeight;
    const CErdasImage& leftImage = m_pLeftPhoto->m_image;
    for (int i = 0; i < n; ++i) {
        const TinPoint lp = *pLeft->GetPoint(i);
        TinPoint* rp = pRight->GetPoint(i);
        const CPoint2D l(lp.x, lp.y);
        CPoint2D r(rp->x, rp->y);
        // The left window (and template) must lie inside the left raster.
        if ((bCorr && !WindowInRaster(leftImage, l.x, l.y, w, h)) || (bLsm && !TemplateInRaster(leftImage, l.x, l.y, hw, hh)))
            continue;
        double score = -1.0;
        if (bCorr) {
            const int rect[4] = {qv::TruncToIntSaturated(r.x - R), qv::TruncToIntSaturated(r.y - D),
                                 qv::TruncToIntSaturated(r.x + R), qv::TruncToIntSaturated(r.y + D)};
            score = SearchRectCC(l.x, l.y, &r, w, h, rect, false);
            // The search pairs the left window's centre pixel with the centre
            // pixel of the window found; the left point lies a fraction of a
            // pixel beside its centre pixel, and its partner as far beside
            // the one found.
            r = CPoint2D(WindowCentre(r.x, w) + (l.x - WindowCentre(l.x, w)),
                         WindowCentre(r.y, h) + (l.y - WindowCentre(l.y, h)));
        }
        if (bLsm)
            score = RefineByLeastSquares(l, hw, hh, &r);
        if (!(score > m_dMatchThresh))
            continue;
        m_vecPairs.push_back(CMatchPair(lp.id, l, r, score));
        rp->x = r.x;
        rp->y = r.y;
        rp->w = score;
    }
    return 1;
}

double CStereoPair::RefineByLeastSquares(const CPoint2D& l, int hw, int hh, CPoint2D* pRight)
{
    const int x0 = qv::TruncToIntSaturated(l.x - hw), x1 = qv::TruncToIntSaturated(l.x + hw);
    const int y0 = qv::TruncToIntSaturated(l.y - hh), y1 = qv::TruncToIntSaturated(l.y + hh);
    // The matcher places the template's centre pixel; the left point lies a
    // fraction of a pixel beside it, and its partner as far beside the
    // matched centre (through the fitted affine part).
    const double fx = l.x - (x0 + (x1 - x0) / 2.0), fy = l.y - (y0 + (y1 - y0) / 2.0);
    double p[8] = {0.0, 1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    CPoint2D pos(pRight->x - fx, pRight->y - fy);
    const double score = MatchLeftWindowLsm(x0, x1, y0, y1, &pos, p, true);
    if (score > m_dMatchThresh)
        *pRight = CPoint2D(pos.x + p[3] * fx + p[4] * fy, pos.y + p[6] * fx + p[7] * fy);
    return score;
}
