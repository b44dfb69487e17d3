// The main view's stereo cursor: the ground point m_stereo.m_ptExam moved by
// keys, the wheel and typed values, shown as a cross in both photo windows,
// taken back from the windows' crosses; the refine keys; and the photo
// windows that show a list of match pairs.
#include "shell/QuorvaneView.h"

#include "platform/CLocale.h"
#include "platform/Dialogs.h"
#include "tin/TINPoints.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Titles that ShowMatchedPairs gives the two photo windows it opens.
constexpr const char* kLeftPhotoTitle = "Left Photo";
constexpr const char* kRightPhotoTitle = "Right Photo";
// Rows searched above and below by the refine keys.
constexpr int kRefineHalfHeight = 5;

// "(v0, v1, ...)" from the values' texts, cut to what the pane holds.
std::string ParenthesisedList(const std::vector<std::string>& parts)
{
    // With parts {"1.5", "2"} the text is "(1.5, 2)" and an empty list gives "()"; the cut keeps
    // only the first kStatusValuesMaxChars characters, so a long list loses its closing
    // parenthesis.
    std::string s = "(";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            s += ", ";
        s += parts[i];
    }
    s += ")";
    if (s.size() > kStatusValuesMaxChars)
        s.resize(kStatusValuesMaxChars);
    return s;
}

} // namespace

void CQuorvaneView::ShowStatusList(const std::vector<std::string>& parts)
{
    const std::string text = ParenthesisedList(parts);
    // The text goes to the status bar when the view has one, else through the view's own
    // SetStatusText.
    if (m_pStatusBar)
        m_pStatusBar->SetStatusText(text);
    else
        SetStatusText(text);
}

// Each move key shifts the examined ground point by one grid spacing; with m_dSpacingX 0.5 and x
// 10.0, kVkCursorXMinus gives 9.5. The typed key lets all three coordinates be edited in a dialog.
bool CQuorvaneView::OnStereoKey(unsigned nChar)
{
    CPoint3D& c = m_stereo.m_ptExam;
    switch (nChar) {
    case kVkCursorXMinus: c.x -= m_stereo.m_dSpacingX; break;
    case kVkCursorXPlus: c.x += m_stereo.m_dSpacingX; break;
    case kVkCursorYPlus: c.y += m_stereo.m_dSpacingY; break;
    case kVkCursorYMinus: c.y -= m_stereo.m_dSpacingY; break;
    case kVkCursorTyped: {
        C3DCoordInput dlg;
        dlg.m_dX = c.x;
        dlg.m_dY = c.y;
        dlg.m_dZ = c.z;
        // A cancelled dialog leaves the point unchanged and repaints the view; this is the only
        // path that returns false.
        if (dlg.DoModal() != IDOK) {
            Invalidate(false);
            return false;
        }
        c = CPoint3D(dlg.m_dX, dlg.m_dY, dlg.m_dZ);
        break;
    }
    case kVkRefineCorr:
    // kVkRefineCorr passes 'C' and kVkRefineLsq passes 'L'; the crosses are not moved afterwards.
    case kVkRefineLsq: RefineProjectedPairs(nChar == kVkRefineCorr ? 'C' : 'L'); return true;
    // Any other key changes nothing and is still reported as handled.
    default: return true;
    }
    // The crosses follow only once a left photo is loaded; ShowCursorInWindows checks the right
    // photo and both windows itself.
    if (m_stereo.m_pLeftPhoto)
        ShowCursorInWindows();
    return true;
}

bool CQuorvaneView::OnMouseWheel(unsigned /*nFlags*/, int zDelta, CDibPoint /*pt*/)
{
    // The step is one m_dZStep whatever the size of zDelta, so +120 and +240 both raise z by one
    // step.
    if (zDelta != 0) {
        m_stereo.m_ptExam.z += zDelta > 0 ? m_stereo.m_dZStep : -m_stereo.m_dZStep;
        // With a left photo loaded, the new coordinates are shown in the status pane and both
        // crosses follow.
        if (m_stereo.m_pLeftPhoto) {
            const CPoint3D& c = m_stereo.m_ptExam;
            const double v[3] = {c.x, c.y, c.z};
            ShowStatusValues(3, v);
            ShowCursorInWindows();
        }
    }
    return true;
}

void CQuorvaneView::OnImageCursorMoved(CDibView& /*view*/) { OnCursorMoved(); }

// Works in the opposite direction to ShowCursorInWindows. The crosses set in the two windows
// (m_markerXY holds x, then y) are turned back into photo pixels by adding each photo's origin.
// They are then intersected as rays to give a new ground point.
int CQuorvaneView::OnCursorMoved()
{
    CDibDoc* pLeft = m_pLeftView.Doc();
    CDibDoc* pRight = m_pRightView.Doc();
    // Nothing changes until both windows, both photos and both crosses exist; the result is 1 on
    // every path.
    if (!pLeft || !pRight || !m_stereo.m_pLeftPhoto || !m_stereo.m_pRightPhoto || pLeft->m_markerXY.size() < 2 ||
        pRight->m_markerXY.size() < 2)
        return 1;
    const CPixelPoint lo = m_stereo.m_pLeftPhoto->m_ptOrigin;
    const CPixelPoint ro = m_stereo.m_pRightPhoto->m_ptOrigin;
    const CPoint2D left(pLeft->m_markerXY[0] + lo.x, pLeft->m_markerXY[1] + lo.y);
    const CPoint2D right(pRight->m_markerXY[0] + ro.x, pRight->m_markerXY[1] + ro.y);
    CPoint3D p;
    if (m_stereo.IntersectRays(left, right, &p) != INTERSECT_OK)
        return 1; // rays that do not meet leave the cursor where it is
    m_stereo.m_ptExam = p;
    const double v[3] = {p.x, p.y, p.z};
    ShowStatusValues(3, v);
    return 1;
}

// Projects the ground point into one photo, then puts that window's cross there and centres the
// view on it. Window coordinates are photo pixels minus m_ptOrigin; for example, column 1250 with
// origin x 1000 puts the cross at x 250. Returns 0 when the photo, document or view is missing, or
// when GroundToPixel does not return 1.
int CQuorvaneView::ProjectCursorToImage(const double xyz[3], CAerialPhoto* pPhoto, const CImageWindowRef& wnd)
{
    CDibDoc* pDoc = wnd.Doc();
    CDibView* pView = wnd.View();
    if (!pPhoto || !pDoc || !pView)
        return 0;
    double col = 0.0, row = 0.0;
    if (pPhoto->GroundToPixel(xyz[0], xyz[1], xyz[2], &col, &row) != 1)
        return 0;
    const double x = col - pPhoto->m_ptOrigin.x;
    const double y = row - pPhoto->m_ptOrigin.y;
    pDoc->m_markerXY.assign({x, y});
    // The middle pixel, saturated for a point far off the raster.
    auto pixel = [](double v) { return static_cast<int>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0)); };
    // Truncation goes toward zero, so -3.7 centres on -3, and 5e9 saturates to 2147483647 rather
    // than overflowing the cast.
    pView->CenterOn(pixel(x), pixel(y));
    // The repaint makes the moved cross show.
    if (IImageWindow* w = wnd.Window())
        w->Invalidate();
    return 1;
}

int CQuorvaneView::ShowCursorInWindows()
{
    if (!m_stereo.m_pLeftPhoto || !m_stereo.m_pRightPhoto || !m_pLeftView || !m_pRightView)
        return 0;
    const CPoint3D& c = m_stereo.m_ptExam;
    const double xyz[3] = {c.x, c.y, c.z};
    // Both windows are always tried, so a failure on the left still moves the right cross; the
    // result is 1 only when both succeed.
    const int l = ProjectCursorToImage(xyz, m_stereo.m_pLeftPhoto.get(), m_pLeftView);
    const int r = ProjectCursorToImage(xyz, m_stereo.m_pRightPhoto.get(), m_pRightView);
    return l == 1 && r == 1 ? 1 : 0;
}

int CQuorvaneView::ShowStatusValues(int n, const double* values)
{
    std::vector<std::string> parts;
    // A null array or n <= 0 shows "()".
    for (int i = 0; values && i < n; ++i) {
        std::string s;
        AppendFixedC(s, values[i], 6);
        parts.push_back(std::move(s));
    }
    ShowStatusList(parts);
    return 1;
}

// Works like ShowStatusValues for integers; {3, -1} shows "(3, -1)".
int CQuorvaneView::ShowStatusInts(int n, const int* values)
{
    std::vector<std::string> parts;
    for (int i = 0; values && i < n; ++i)
        parts.push_back(std::to_string(values[i]));
    ShowStatusList(parts);
    return 1;
}

// Refines the two photos' projected point sets with the given method and saves the resulting match
// pairs. It then copies the right set's points into the right window's point list. Returns
// RefinePointPairs' result, or 0 without both photos.
int CQuorvaneView::RefineProjectedPairs(char cMethod)
{
    CAerialPhoto* pLeft = m_stereo.m_pLeftPhoto.get();
    CAerialPhoto* pRight = m_stereo.m_pRightPhoto.get();
    if (!pLeft || !pRight)
        return 0;
    // The refine searches kRefineHalfHeight rows above and below, set on the right photo before
    // the call.
    pRight->m_nSearchHalfHeight = kRefineHalfHeight;
    int nResult = 0;
    {
        // The wait cursor lives only for the refine call and is gone before the file and the
        // window are touched.
        CWaitCursor wait;
        nResult = m_stereo.RefinePointPairs(pLeft->m_pProjected.get(), pRight->m_pProjected.get(), cMethod);
    }
    // Pairs are written only when the refine left some, and a failed write does not stop the
    // update below.
    if (!m_stereo.m_vecPairs.empty())
        CStereoPair::WriteMatchPairs(kRefinedPairsFile, m_stereo.m_vecPairs, 0, 1); // -1: not written, go on
    const int n = pLeft->m_pProjected ? pLeft->m_pProjected->GetCount() : 0;
    CDibDoc* pDoc = m_pRightView.Doc();
    if (n > 0 && pDoc) {
        // Only the points both sets hold.
        const int m = pRight->m_pProjected ? std::min(n, pRight->m_pProjected->GetCount()) : 0;
        // The right window's old points are replaced, not appended; 40 left and 37 right points
        // give 37 x, y pairs, and a missing right set leaves the list empty.
        pDoc->m_pointXY.clear();
        for (int i = 0; i < m; ++i) {
            const TinPoint* p = pRight->m_pProjected->GetPoint(i);
            const double x = p->x, y = p->y; // the record is packed
            pDoc->m_pointXY.push_back(x);
            pDoc->m_pointXY.push_back(y);
        }
    }
    return nResult;
}

CFramePlace CQuorvaneView::PhotoFramePlace(bool bRight, int W, int H)
{
    // Each frame takes a third of the width and half the height, 160 down, with the left at x 10
    // and the right at W/3 + 20. For W 1200 and H 800 that gives {10, 160, 400, 400} and {420,
    // 160, 400, 400}, and PlaceWithinArea then fits each into the client area.
    return PlaceWithinArea(CFramePlace{bRight ? W / 3 + 20 : 10, 160, W / 3, H / 2}, CFramePlace{0, 0, W, H});
}

// Opens a new window on each photo's image, then titles the windows and places them side by side.
// When there is more than one pair, it marks each pair's points in both windows, labelled with the
// pair's index.
int CQuorvaneView::ShowMatchedPairs(CAerialPhoto* pLeft, CAerialPhoto* pRight, const std::vector<CMatchPair>& pairs)
{
    if (!pLeft || !pRight)
        return 0;
    m_pLeftView = OpenImageWindow(AppImageTemplate(), &pLeft->m_image);
    m_pRightView = OpenImageWindow(AppImageTemplate(), &pRight->m_image);
    if (CDibView* v = m_pRightView.View())
        v->m_nPaneSlot = 1;
    if (IImageWindow* w = m_pRightView.Window())
        w->SetTitle(kRightPhotoTitle);
    if (IImageWindow* w = m_pLeftView.Window())
        w->SetTitle(kLeftPhotoTitle);
    const CFramePlace area = GetClientArea();
    if (IImageWindow* w = m_pLeftView.Window())
        w->PlaceFrame(PhotoFramePlace(false, area.cx, area.cy));
    if (IImageWindow* w = m_pRightView.Window())
        w->PlaceFrame(PhotoFramePlace(true, area.cx, area.cy));
    // A single pair, like none, adds no marks. Otherwise pair i is labelled "i" starting from 0,
    // its points are appended to what the documents hold, and both windows are repainted.
    if (pairs.size() > 1) {
        CDibDoc* pl = m_pLeftView.Doc();
        CDibDoc* pr = m_pRightView.Doc();
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const std::string label = std::to_string(i);
            if (pl) {
                pl->m_pointXY.push_back(pairs[i].m_ptLeft.x);
                pl->m_pointXY.push_back(pairs[i].m_ptLeft.y);
                pl->m_labels.push_back(DibLabel{pairs[i].m_ptLeft.x, pairs[i].m_ptLeft.y, label});
            }
            if (pr) {
                pr->m_pointXY.push_back(pairs[i].m_ptRight.x);
                pr->m_pointXY.push_back(pairs[i].m_ptRight.y);
                pr->m_labels.push_back(DibLabel{pairs[i].m_ptRight.x, pairs[i].m_ptRight.y, label});
            }
        }
        for (const CImageWindowRef* r : {&m_pLeftView, &m_pRightView})
            if (IImageWindow* w = r->Window())
                w->Invalidate();
    }
    return 1;
}

} // namespace qv
