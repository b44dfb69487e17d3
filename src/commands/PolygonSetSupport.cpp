/*
 * Gives the shape and vector commands two things: the view's polygon set, read from a vector file
 * into the view when the view holds none, and the image window they draw into, which is the view's
 * last one or a new blank one of the drawing's size. The label, polygon-number, rule and ring-plot
 * helpers work on a set the caller already has, mostly one returned by GetPolygonSet, and read its
 * records only within its count.
 */
#include "commands/PolygonSetSupport.h"

#include "commands/CommandSupport.h"
#include "geometry/GeomPolygon.h"
#include "numerics/NumericCast.h"
#include "platform/Windows.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <memory>

namespace qv {

CGeomPolygon* GetPolygonSet(CQuorvaneView& view, std::string* pChosen, bool bAxes)
{
    if (pChosen)
        pChosen->clear();
    if (view.m_pVectorizer) {
        if (bAxes)
            EnsurePrincipalAxes(*view.m_pVectorizer, false);
        return view.m_pVectorizer.get();
    }

    // The new set becomes the view's before the dialog opens, so every failure below must reset
    // it. Otherwise the next call would find an empty set at the top and return it without asking
    // for a file.
    view.m_pVectorizer = std::make_unique<CGeomPolygon>();
    view.m_pVectorizer->m_dCellSize = view.m_stereo.m_dRegionCellSize;
    CFileDialog dlg(true, {}, {}, kFileDialogFlags, kVectorFileFilter);
    if (dlg.DoModal() != IDOK) {
        view.m_pVectorizer.reset();
        return nullptr;
    }
    const std::string path = dlg.GetPathName();
    if (view.m_pVectorizer->ReadVec(path) < 0) {
        AfxMessageBox(MsgOpenVectorFile(path), MB_ICONEXCLAMATION);
        view.m_pVectorizer.reset();
        return nullptr;
    }
    if (pChosen)
        *pChosen = path;
    // A file read just now passes bRead true, so the axes are computed whatever the file held.
    if (bAxes)
        EnsurePrincipalAxes(*view.m_pVectorizer, true);
    return view.m_pVectorizer.get();
}

void EnsurePrincipalAxes(CGeomPolygon& set, bool bRead)
{
    // With bRead the scan is skipped and the axes are always computed. Otherwise it stops at the
    // first polygon with vertices whose two axis values are both DBL_MAX. A set with no records,
    // or a null record array, computes nothing.
    bool bMissing = bRead;
    for (int i = 0; !bMissing && set.m_pPolygons && i < set.m_nPolygons; ++i) {
        const RegionPolygon& rec = set.m_pPolygons[std::size_t(i)];
        bMissing = rec.m_nVertices > 0 && rec.m_dAxis[0] == DBL_MAX && rec.m_dAxis[1] == DBL_MAX;
    }
    if (bMissing)
        set.ComputePrincipalAxes();
}

namespace {

void AddLabel(const RegionPolygon& rec, std::vector<DibLabel>* labels)
{
    // Only an area of exactly zero is skipped, so a negative or tiny area still gets a label.
    if (rec.m_dArea == 0.0)
        return;
    // 16 bytes hold any int in decimal: "-2147483648" is 11 characters plus the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", rec.m_nId);
    labels->push_back(DibLabel{rec.m_ptCentroid.x, rec.m_ptCentroid.y, text});
}

} // namespace

int AddRegionLabels(int count, const RegionPolygon* records, std::vector<DibLabel>* labels)
{
    // Null arguments are not reported: the result is 1 either way.
    if (records == nullptr || labels == nullptr)
        return 1;
    for (int i = 0; i < count; ++i)
        AddLabel(records[i], labels);
    return 1;
}

int AddPolygonLabels(const std::vector<RegionPolygon>* records, std::vector<DibLabel>* labels)
{
    if (records == nullptr || labels == nullptr)
        return 1;
    for (const RegionPolygon& rec : *records)
        AddLabel(rec, labels);
    return 1;
}

// The saturating truncation keeps a huge extent within int, and max turns a negative one into a
// 0-pixel side. For example, m_dX1 = 640.7 gives a width of 640, and m_dX1 = -3.0 gives 0.
CImageWindowRef PolygonDrawingWindow(CQuorvaneView& view, const CGeomPolygon& set, const std::string* pTitle)
{
    // An extent read from a file may hold anything: the size stays a size.
    return LastOrBlankImageWindow(view, pTitle, std::max(0, TruncToIntSaturated(set.m_rcExtent.m_dX1)),
                                  std::max(0, TruncToIntSaturated(set.m_rcExtent.m_dY1)));
}

CImageWindowRef LastOrBlankImageWindow(CQuorvaneView& view, const std::string* pTitle, int nWidth, int nHeight,
                                       bool* pbNew)
{
    if (pbNew)
        *pbNew = false;
    // An open last window is returned unchanged: its size and title are not touched, and *pbNew
    // stays false.
    if (view.m_pImageView)
        return view.m_pImageView;
    CImageWindowRef wnd = view.OpenImageWindow(AppImageTemplate(), nullptr);
    CDibDoc* pDoc = wnd.Doc();
    CDibView* pView = wnd.View();
    // The handle is not stored when it lacks a document or view, so the view still has no last
    // window and the next call opens another.
    if (!pDoc || !pView)
        return CImageWindowRef();
    view.m_pImageView = wnd;
    if (pbNew)
        *pbNew = true;
    if (pTitle)
        wnd.Window()->SetTitle(*pTitle);
    const CDibSize size{nWidth, nHeight};
    pDoc->SetDocSize(size.cx, size.cy);
    pView->SetScrollSizes(size);
    pView->m_bNoPixelOffset = 1;
    pView->m_dZoom = 1.0;
    return wnd;
}

bool PolygonNumberOf(const CGeomPolygon& set, double value, int* pNumber)
{
    int n = -1;
    // Truncation happens before the range check, so in a set of 4 polygons 3.9 selects 3 while 4.0
    // and -1 are refused.
    if (!TruncToInt(value, &n) || n < 0 || n >= set.m_nPolygons || !set.m_pPolygons) {
        AfxMessageBox(kMsgPolygonOutOfRange, MB_ICONEXCLAMATION);
        return false;
    }
    *pNumber = n;
    return true;
}

CValueRule PolygonNumberRule(const CGeomPolygon& set)
{
    if (set.m_nPolygons < 1 || !set.m_pPolygons)
        return {};
    // The count is captured by value, so the rule checks against the count the set had when the
    // rule was made. With 5 polygons the message offers 0 to 4.
    const int n = set.m_nPolygons;
    return ValueRule(
        [n](double v) {
            int k = -1;
            return TruncToInt(v, &k) && k >= 0 && k < n;
        },
        std::string(kMsgPolygonOutOfRange) + " " + IntegerRangeMessage("0", std::to_string(n - 1)));
}

void PlotPolygonRing(CQuorvaneView& view, const CGeomPolygon& set, int number, bool bFlipY)
{
    int nTotal = 0;
    CPoint2D* pVertices = nullptr;
    // The vertex array is freed by the unique_ptr even when nRing is not positive. Only the first
    // nRing of the nTotal vertices, the first ring, are plotted.
    const int nRing = set.GetPolygonVertices(number, &nTotal, &pVertices);
    const std::unique_ptr<CPoint2D[]> vertices(pVertices);
    if (nRing > 0)
        view.PlotXY(-1, 0, nRing, FlatPoints(nRing, vertices.get()).data(), static_cast<long>(MakeColor(255, 0, 0)),
                    bFlipY, 0.0);
}

std::vector<double> FlatPoints(int n, const CPoint2D* points)
{
    std::vector<double> xy;
    if (points == nullptr || n < 1)
        return xy;
    // n is at least 1 here, so 2 * n cannot wrap when converted. Two doubles are reserved per
    // point.
    xy.reserve(2 * std::size_t(n));
    for (int i = 0; i < n; ++i) {
        xy.push_back(points[i].x);
        xy.push_back(points[i].y);
    }
    return xy;
}

} // namespace qv
