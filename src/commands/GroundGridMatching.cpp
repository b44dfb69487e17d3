#include "commands/GroundGridMatching.h"

#include "commands/CommandSupport.h"

#include "erdasimg/ErdasImage.h"
#include "numerics/NumericCast.h"
#include "numerics/Points.h"
#include "photogrammetry/AerialPhoto.h"
#include "photogrammetry/StereoPair.h"
#include "platform/Dialogs.h"
#include "platform/Interaction.h"
#include "tin/TinFileIo.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>

namespace qv {

namespace {

// Pixels kept free at every raster edge beyond half a window.
constexpr double kEdgeMargin = CStereoPair::kGroundGridEdgeMargin;
// The contrast test of the left point and the rings searched for it.
constexpr double kContrastThreshold = 0.3;

// The frame pixels a node may project to, bounds included.
struct CSearchRect {
    double l = 0.0, t = 0.0, r = -1.0, b = -1.0;
    CSearchRect(const CAerialPhoto& p, int w, int h, std::int64_t inset)
    {
        const CImageSize sz = p.m_image.GetSize();
        const double ox = p.m_ptOrigin.x, oy = p.m_ptOrigin.y;
        const double k = static_cast<double>(inset);
        l = w / 2 + kEdgeMargin + k + ox;
        t = h / 2 + kEdgeMargin + k + oy;
        r = sz.cx - w / 2 - kEdgeMargin - k + ox;
        b = sz.cy - h / 2 - kEdgeMargin - k + oy;
    }
    bool Holds(double col, double row) const { return l <= col && col <= r && t <= row && row <= b; }
};

bool Project(const CAerialPhoto& p, double X, double Y, double Z, CPoint2D* pPix)
{
    return p.GroundToPixel(X, Y, Z, &pPix->x, &pPix->y) > 0;
}

// The ground point below a pixel at height Z, projected into the other photo.
bool Transfer(const CAerialPhoto& from, const CAerialPhoto& to, const CPoint2D& pix, double Z, CPoint2D* pOut)
{
    double X = 0.0, Y = 0.0;
    return from.PixelToGroundAtZ(&pix, &Z, &X, &Y) > 0 && Project(to, X, Y, Z, pOut);
}

// v held within [lo, hi]; a value that is not a number leaves old as it is.
double HoldWithin(double v, double lo, double hi, double old)
{
    if (std::isnan(v))
        return old;
    return std::min(std::max(v, lo), hi);
}

// The photos, the DEM and the template lent out of the left raster.
struct CGroundMatchState {
    CAerialPhoto left, right;
    CErdasImage dem;
    CErdasImage tmpl;   // borrows the left raster's window buffer
    ~CGroundMatchState() { tmpl.SetBands(nullptr); }
};

// Ground-Based Matching at one node: false when the node is skipped; else
// the record in rec (X, Y, Z, score).
bool MatchNodeGroundBased(CGroundMatchState& st, const CGroundMatchParams& prm, const CSearchRect& rcL,
                          const CSearchRect& rcR, int k, double X, double Y, double Z, double rec[4])
{
    CAerialPhoto& L = st.left;
    CAerialPhoto& R = st.right;
    // 1. The node in the left photo.
    CPoint2D pix;
    if (!Project(L, X, Y, Z, &pix) || !rcL.Holds(pix.x, pix.y))
        return false;
    // 2. A contrast-rich pixel near it.
    int x = 0, y = 0;
    if (!TruncToInt(pix.x, &x) || !TruncToInt(pix.y, &y))
        return false;
    x -= L.m_ptOrigin.x;
    y -= L.m_ptOrigin.y;
    L.m_image.FindContrastPoint(&x, &y, k, kContrastThreshold);
    const CPoint2D pL(x + L.m_ptOrigin.x, y + L.m_ptOrigin.y);
    // 3. Its place in the right photo at the node's height.
    CPoint2D pR0;
    if (!Transfer(L, R, pL, Z, &pR0) || !rcR.Holds(pR0.x, pR0.y))
        return false;

    CPoint2D best = pR0;
    double score = DBL_EPSILON;
    // 4. The segment of heights Z + a .. Z - a in the right photo; a segment
    // without a slope (no height range, or upright in the right photo)
    // leaves the node unmatched.
    CPoint2D P1, P2;
    const double a = prm.dDemAccuracy;
    bool bSearch = Transfer(L, R, pL, Z + a, &P1) && Transfer(L, R, pL, Z - a, &P2);
    double m = 0.0, q = 0.0;
    if (bSearch) {
        m = (P2.y - P1.y) / (P2.x - P1.x);
        q = P1.y - m * P1.x;
        bSearch = std::isfinite(m) && std::isfinite(q);
    }
    // 5. The template: exactly w x h pixels, placed as the vertical line
    // locus places its windows (first column x - w/2).
    if (bSearch) {
        const std::int64_t x0 = std::int64_t(x) - prm.nWidth / 2, y0 = std::int64_t(y) - prm.nHeight / 2;
        bSearch = x0 >= 0 && y0 >= 0 && x0 + prm.nWidth - 1 <= INT_MAX && y0 + prm.nHeight - 1 <= INT_MAX
                  && L.m_image.CropTo(int(x0), int(x0 + prm.nWidth - 1), int(y0), int(y0 + prm.nHeight - 1), true,
                                      &st.tmpl) == 1;
    }
    if (bSearch) {
        double start = P1.x, end = P2.x;
        for (const CPoint2D* P : {&P1, &P2}) {
            if (P->y <= rcR.t)
                start = HoldWithin((rcR.t - q) / m, rcR.l, rcR.r, start);
            else if (P->y >= rcR.b)
                end = HoldWithin((rcR.b - q) / m, rcR.l, rcR.r, end);
        }
        if (start > end)
            std::swap(start, end);
        st.tmpl.ComputeSums();
        // 6. The search (kept inside the right raster by MatchAlongLine).
        const double line[2] = {m, q};
        score = R.MatchAlongLine(&st.tmpl, TruncToIntSaturated(start), TruncToIntSaturated(end), line, &best);
    }
    // 7. The rays through pL and the best position.
    double XYZ[3] = {X, Y, Z};
    L.IntersectRays(&R, pL, best, XYZ);
    rec[0] = XYZ[0];
    rec[1] = XYZ[1];
    rec[2] = XYZ[2];
    rec[3] = score;
    return true;
}

// Vertical Line Locus at one node.
bool MatchNodeVll(CGroundMatchState& st, const CGroundMatchParams& prm, const CSearchRect& rcL,
                  const CSearchRect& rcR, double X, double Y, double Z, double rec[4])
{
    CAerialPhoto& L = st.left;
    CAerialPhoto& R = st.right;
    CPoint2D pl, pr;
    if (!Project(L, X, Y, Z, &pl) || !rcL.Holds(pl.x, pl.y) || !Project(R, X, Y, Z, &pr) || !rcR.Holds(pr.x, pr.y))
        return false;
    const double a = prm.dDemAccuracy;
    // About one pixel a step along the longer image of the search range; a
    // range shorter than half a pixel is searched in one step.
    auto steps = [&](const CAerialPhoto& p) {
        CPoint2D top, bottom;
        if (!Project(p, X, Y, Z + a, &top) || !Project(p, X, Y, Z - a, &bottom))
            return 0;
        return TruncToIntSaturated(std::hypot(top.x - bottom.x, top.y - bottom.y) + 0.5);
    };
    const int n = std::max({steps(L), steps(R), 1});
    const double dZ = 2.0 * a / n;
    CPoint3D P(X, Y, Z);
    const double score = CAerialPhoto::MatchVerticalLineLocus(&L, &R, &P, Z + a, Z - a, dZ, prm.nWidth, prm.nHeight);
    rec[0] = X;
    rec[1] = Y;
    rec[2] = P.z;
    rec[3] = score;
    return true;
}

} // namespace

std::string MatchOrientationPath(const std::string& image, const std::string& orn)
{
    return orn.empty() && !image.empty() ? DeriveOrientationPath(image) : orn;
}

std::string CheckGroundGridAnswers(const CMatchInput& answered)
{
    CAerialPhoto L, R;
    if (L.LoadOrientation(MatchOrientationPath(answered.m_strLeftImage, answered.m_strLeftOrn)) != 1
        || R.LoadOrientation(MatchOrientationPath(answered.m_strRightImage, answered.m_strRightOrn)) != 1)
        return {};
    const double bx = R.m_dXs - L.m_dXs, by = R.m_dYs - L.m_dYs;
    if (!CStereoPair::SharedAreaGridFits(bx, by, kDefaultOverlap, answered.m_dGroundSpacing))
        return tinio::kMsgNoMemoryForPoints;
    return CStereoPair::SharedAreaNodeRefusal(bx, by, kDefaultOverlap, answered.m_dGroundSpacing);
}

std::string CheckGroundWindowAnswers(const CMatchInput& answered, int* pFocusId)
{
    return CStereoPair::CheckMatchFields(answered, {}, CStereoPair::kGroundGridWindow, pFocusId);
}

int RunGroundGridMatch(EGroundMatcher kind, const CGroundMatchParams& prm)
{
    const bool bGround = kind == EGroundMatcher::GroundBased;
    CGroundMatchState st;
    CAerialPhoto& L = st.left;
    CAerialPhoto& R = st.right;
    // Inputs, stopping at the first that fails.
    if (L.LoadOrientation(prm.strLeftOrn) != 1) {
        AfxMessageBox(MsgOpen("Left Orientation Parameters File"), MB_ICONEXCLAMATION);
        return -1;
    }
    if (R.LoadOrientation(prm.strRightOrn) != 1) {
        AfxMessageBox(MsgOpen("Right Orientation Parameters File"), MB_ICONEXCLAMATION);
        return -1;
    }
    if (L.OpenImage(prm.strLeftImage) != 1) {
        AfxMessageBox(MsgOpen("Left Image"), MB_ICONEXCLAMATION);
        return -1;
    }
    if (R.OpenImage(prm.strRightImage) != 1) {
        AfxMessageBox(MsgOpen("Right Image"), MB_ICONEXCLAMATION);
        return -1;
    }
    if (st.dem.Open(prm.strDem) < 0) {
        AfxMessageBox(MsgOpen("DEM File"), MB_ICONEXCLAMATION);
        return -1;
    }
    // The nodes take their heights from where the DEM lies.
    if (!st.dem.CheckMapGeometry(prm.strDem))
        return -1;
    // The output, whole or not at all.
    if (OutputReplacesInput(prm.strPoints, {prm.strLeftImage, prm.strRightImage, prm.strLeftOrn, prm.strRightOrn,
                                            prm.strDem}))
        return -1;
    tinio::CPointsFileWriter file;
    if (!file.Open(prm.strPoints)) {
        AfxMessageBox(MsgOpenFile(prm.strPoints), MB_ICONEXCLAMATION);
        return -1;
    }
    // The overlap, a fraction strictly between 0 and 1 at which the grid's
    // nodes can be held: one they cannot is refused with the message of
    // points that cannot be held, and asked again.
    const double Bx = R.m_dXs - L.m_dXs, By = R.m_dYs - L.m_dYs;
    const double D = std::sqrt(Bx * Bx + By * By);
    const double sp = prm.dSpacing;
    double p = kDefaultOverlap;
    CValueRule overlapRule;
    overlapRule.refuse = [&](double v) -> std::string {
        if (!(v > 0.0 && v < 1.0))
            return "Please enter a number greater than 0 and less than 1.";
        if (!CStereoPair::SharedAreaGridFits(Bx, By, v, sp))
            return tinio::kMsgNoMemoryForPoints;
        return CStereoPair::SharedAreaNodeRefusal(Bx, By, v, sp, true);
    };
    if (!AskValueUntil(kOverlapPrompt, p, overlapRule))
        return -1;

    // The area seen by both photos, in a frame along the base, turned
    // onto the ground axes.
    double box[4];
    CStereoPair::SharedAreaBox(Bx, By, p, box);
    const double xmin = box[0], ymin = box[1], xmax = box[2], ymax = box[3];
    // The grid. A spacing of 0 or one that is not finite has no node,
    // as a negative one has none.
    const bool bSpacing = sp > 0.0 && std::isfinite(sp);
    std::int64_t nx = 0, ny = 0;
    double x0 = std::trunc(xmin + L.m_dXs), y0 = std::trunc(ymin + L.m_dYs);
    double gridX1 = x0, gridY1 = y0;
    if (std::isfinite(sp) && sp != 0.0) {
        nx = Int64FromDouble(std::trunc((xmax - xmin) / sp));
        ny = Int64FromDouble(std::trunc((ymax - ymin) / sp));
        x0 = std::trunc(x0 / sp) * sp;
        y0 = std::trunc(y0 / sp) * sp;
        gridX1 = x0 + static_cast<double>(nx) * sp;
        gridY1 = y0 + static_cast<double>(ny) * sp;
    }
    // The terrain height seen from the overlap.
    const double H0 = L.m_dZs - D * L.m_dFocal / ((1.0 - p) * L.m_dFrameWidth);
    // Where nodes may project; the left photo of Ground-Based Matching
    // keeps room for the contrast search of k pixels.
    std::int64_t k = 0;
    if (bGround && bSpacing) {
        const double g = std::fabs(L.m_mInterior[0][0]) * (L.m_dZs - H0) / L.m_dFocal;
        const double kd = std::trunc(sp / 2.0 / g);
        const CImageSize sz = L.m_image.GetSize();
        if (kd > 0.0)
            k = static_cast<std::int64_t>(std::min(kd, static_cast<double>(std::max(sz.cx, sz.cy))));
    }
    const CSearchRect rcL(L, prm.nWidth, prm.nHeight, k), rcR(R, prm.nWidth, prm.nHeight, 0);
    // The ray intersection needs each photo's partner.
    if (bGround) {
        L.SetPartner(&R);
        R.SetPartner(&L);
    }

    // The walk: columns of nodes west to east, each south to north.
    double exMin = gridX1, exMax = x0, eyMin = gridY1, eyMax = y0;
    double Z = H0;
    bool bWritten = true;
    double X = bGround ? x0 + sp / 2.0 : x0;
    for (std::int64_t i = 0; i < nx && bWritten; ++i, X += sp) {
        double Y = bGround ? y0 + sp / 2.0 : y0;
        for (std::int64_t j = 0; j < ny; ++j, Y += sp) {
            double v = 0.0;
            if (st.dem.GetPixelAtMap(0, X, Y, &v))
                Z = v;
            double rec[4];
            const bool bPoint = bGround ? MatchNodeGroundBased(st, prm, rcL, rcR, static_cast<int>(k), X, Y, Z, rec)
                                        : MatchNodeVll(st, prm, rcL, rcR, X, Y, Z, rec);
            if (!bPoint)
                continue;
            if (!file.Add(rec[0], rec[1], rec[2], rec[3])) {
                bWritten = false;
                break;
            }
            exMin = std::min(exMin, rec[0]);
            exMax = std::max(exMax, rec[0]);
            eyMin = std::min(eyMin, rec[1]);
            eyMax = std::max(eyMax, rec[1]);
        }
    }
    st.tmpl.SetBands(nullptr);
    // No node matched: no points file (an earlier one stays).
    if (bWritten && file.Count() == 0)
        return CStereoPair::NoMatchFound();
    if (!bWritten || !file.Finish(exMin, eyMax, exMax, eyMin, sp, sp)) {
        AfxMessageBox(MsgWriteFile(prm.strPoints), MB_ICONEXCLAMATION);
        return -1;
    }
    return file.Count();
}

} // namespace qv
