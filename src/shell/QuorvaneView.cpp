/*
 * Gives the TIN view its scroll area, zoom, drawing, graph plotting and the windows it opens. The
 * scroll size comes from the TIN extent times m_dScale, and zooming doubles or halves that scale
 * within limits. Image windows come from templates: NewImageWindow ties each new window's view
 * back to this view, and PruneClosedWindows drops closed log windows, templates and image windows
 * before each listing or creation. Plotting first calls PrepareGraph, which creates the graph
 * window on first use, then picks an element with ChooseElement, sets its colour and style, adds
 * points and calls UpdatePlot. ReadImageObject checks an image file's header against the file's
 * size before it allocates anything.
 */
#include "shell/QuorvaneView.h"

#include "erdasimg/ErdasImage.h"
#include "erdasimg/PixelConvert.h"
#include "geometry/GeomPolygon.h"
#include "numerics/NumericCast.h"
#include "tin/TIN.h"
#include "platform/RegularFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <new>

namespace qv {

namespace {

constexpr const char* kGraphCannotBeCreated = "Can not create the graph window! Please register NTGraph.ocx";

// The TIN's edges and its selection.
constexpr PaintPen kTinPen{PaintRgb(255, 0, 0), 1};
constexpr PaintPen kSelectionPen{PaintRgb(0, 255, 0), 1};

// A clip that holds every drawing position.
constexpr PaintRect kEverything{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30};

} // namespace

// ---------------------------------------------------------------------------
// Image window handles and templates

IImageWindow* CImageWindowRef::Window() const
{
    // Returns null once the window has been destroyed or has closed, so a stale reference is
    // detected rather than used.
    const std::shared_ptr<IImageWindow> p = m_pWnd.lock();
    return p && p->IsOpen() ? p.get() : nullptr;
}

CImageTemplate::~CImageTemplate() { CloseAllDocuments(); }

std::shared_ptr<IImageWindow> CImageTemplate::OpenDocumentFile()
{
    std::unique_ptr<IImageWindow> pShown =
        m_eKind == Kind::Frame ? CreateFrameImageWindow(std::string()) : CreateImageWindow(std::string());
    if (!pShown)
        return nullptr;
    std::shared_ptr<IImageWindow> pWnd;
    // A backend window that is not an IDibWindow is wrapped in a CDibWindow, which holds the
    // document and view here.
    if (dynamic_cast<IDibWindow*>(pShown.get()))
        pWnd = std::move(pShown);
    else // a backend that shows no documents: the document and view live here
        pWnd = std::make_shared<CDibWindow>(std::move(pShown));
    // Marks the template as used; pruning drops only templates that have opened a window and have
    // none open now.
    m_bOpened = true;
    // Only Frame templates keep a list. Child templates track nothing, so CloseAllDocuments and
    // HasOpenWindows see Frame windows only.
    if (m_eKind == Kind::Frame) {
        // Closed windows are removed before the new one is appended, so the list does not keep
        // growing.
        std::erase_if(m_windows, [](const auto& w) { return !w->IsOpen(); });
        m_windows.push_back(pWnd);
    }
    return pWnd;
}

void CImageTemplate::CloseAllDocuments()
{
    for (const auto& w : m_windows)
        if (w->IsOpen())
            w->Close();
    m_windows.clear();
}

bool CImageTemplate::HasOpenWindows() const
{
    return std::any_of(m_windows.begin(), m_windows.end(), [](const auto& w) { return w->IsOpen(); });
}

// A single Child template, created on the first call and shared by every caller.
CImageTemplate& AppImageTemplate()
{
    static CImageTemplate s_template(CImageTemplate::Kind::Child);
    return s_template;
}

// ---------------------------------------------------------------------------
// Construction and destruction

CQuorvaneView::CQuorvaneView(CQuorvaneDoc& doc) : m_doc(doc) {}

// Order matters here. First the owner pointers of surviving image views are cleared so they stop
// calling back into this view. Then the left and right templates close their windows, the
// templates are freed, and after them the log windows and the owned data.
CQuorvaneView::~CQuorvaneView()
{
    // Image windows that stay open no longer tell this view anything.
    auto release = [this](IImageWindow* w) {
        if (CDibView* v = DibViewOf(w); v && v->m_pOwnerView == this)
            v->m_pOwnerView = nullptr;
    };
    for (const auto& w : m_imageWindows)
        release(w.get());
    // The view's own image templates close their windows, left first.
    for (CImageTemplate* t : {m_pLeftTemplate, m_pRightTemplate})
        if (t)
            t->CloseAllDocuments();
    m_templates.clear();
    m_pLeftTemplate = m_pRightTemplate = nullptr;
    // Then the log windows, then the owned data.
    m_pLogWnd = nullptr;
    m_logWindows.clear();
    m_pVectorizer.reset();
    m_pProfileImage.reset();
}

// ---------------------------------------------------------------------------
// Scroll area and zoom

const double* CQuorvaneView::CurrentExtent()
{
    // Refreshes the cached pointer only when one is already set. Before OnInitialUpdate has found
    // triangles it stays null, and callers then skip rescaling.
    if (m_pTinExtent)
        m_pTinExtent = m_doc.GetTin()->GetExtent();
    return m_pTinExtent;
}

void CQuorvaneView::OnInitialUpdate()
{
    // Starts with a 100 x 100 area. The TIN extent is taken only when the TIN is drawn and has
    // triangles.
    SetScrollSizes(CDibSize{100, 100});
    if (m_bDrawTin && m_doc.GetTriangleCount() > 0) {
        m_pTinExtent = m_doc.GetTin()->GetExtent();
        SetScrollSizesFromExtent(m_pTinExtent);
    }
    m_pStatusBar = &Ui();
}

void CQuorvaneView::OnUpdate()
{
    // Rescales only when an extent was taken before.
    if (m_bDrawTin && m_pTinExtent)
        SetScrollSizesFromExtent(CurrentExtent());
}

int CQuorvaneView::SetScrollSizesFromExtent(const double* e)
{
    if (!e)
        return 0;
    // For example, an extent x 0..500, y 0..300 at scale 2 gives an area of 1000 x 600. The values
    // are truncated and saturated into the int range.
    int width = TruncToIntSaturated(std::trunc((e[1] - e[0]) * m_dScale));
    int height = TruncToIntSaturated(std::trunc((e[3] - e[2]) * m_dScale));
    // A degenerate or inverted extent gives a width or height below 1, which falls back to 100.
    if (width < 1)
        width = 100;
    if (height < 1)
        height = 100;
    const CDibSize old = GetTotalSize();
    CDibPoint pos = GetScrollPosition();
    // Keeps the same relative spot. For example, a 500 x 300 area scrolled to (250, 150) that
    // becomes 1000 x 600 is scrolled to (500, 300).
    if (old.cx != 0)
        pos.x = TruncToIntSaturated(width * (double(pos.x) / old.cx));
    if (old.cy != 0)
        pos.y = TruncToIntSaturated(height * (double(pos.y) / old.cy));
    SetScrollSizes(CDibSize{width, height});
    ScrollToPosition(pos);
    return 1;
}

bool CQuorvaneView::OnKeyDown(unsigned nChar, unsigned /*nRepCnt*/, unsigned /*nFlags*/)
{
    // Any key other than the two zoom keys goes to the stereo handling.
    if (nChar != kVkZoomIn && nChar != kVkZoomOut)
        return OnStereoKey(nChar);
    if (nChar == kVkZoomIn || nChar == kVkZoomOut) {
        // Zooming in doubles the scale and zooming out halves it. A step outside [kMinScale,
        // kMaxScale], or one that would push the area past kMaxScrollExtent, is refused and the
        // scale stays unchanged. The key counts as handled in both cases.
        const double s = nChar == kVkZoomIn ? m_dScale * 2.0 : m_dScale / 2.0;
        bool bAllowed = s >= kMinScale && s <= kMaxScale;
        const double* e = CurrentExtent();
        if (bAllowed && e) {
            // The scroll area must stay within its limit (and its values
            // within int range) at the new scale.
            const double w = std::trunc((e[1] - e[0]) * s), h = std::trunc((e[3] - e[2]) * s);
            bAllowed = !(w > kMaxScrollExtent) && !(h > kMaxScrollExtent);
        }
        if (bAllowed) {
            m_dScale = s;
            SetScrollSizesFromExtent(e);
            Invalidate(false);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Drawing and printing

void CQuorvaneView::OnDraw(IPainter& dc, const PaintRect* pClip)
{
    // Stats are reset on every call, so a draw that returns early reports zero.
    m_lastDraw = CTinDrawStats();
    CTin* pTin = m_doc.GetTin();
    if (!m_bDrawTin || !pTin || pTin->GetTriangleCount() <= 0)
        return;
    CWaitCursor wait;
    // The clip is the page when printing, otherwise the client rectangle in logical units. Before
    // any client size is known it is kEverything.
    const PaintRect clip = pClip ? *pClip : (HasClientSize() ? GetClientRectLogical() : kEverything);
    DrawTinClipped(*pTin, dc, m_dScale, clip, kTinPen, &m_drawScratch, &m_lastDraw);
    // The selection is drawn after the edges so it lies on top of them.
    pTin->DrawSelection(&dc, m_dScale, kSelectionPen);
}

void CQuorvaneView::OnPrint(IPainter& dc, const PaintRect& page) { OnDraw(dc, &page); }

void CQuorvaneView::RedrawTin()
{
    // Erases the background and redraws, then hands focus back through the optional callback.
    Invalidate(true);
    if (m_fnSetFocus)
        m_fnSetFocus();
}

void CQuorvaneView::OnSize(int cx, int cy)
{
    SetClientSize(CDibSize{cx, cy});
    // The graph is resized to cover the whole client area, with negative sizes clamped to 0.
    if (m_graph.IsCreated())
        m_graph.MoveWindow(PaintRect{0, 0, std::max(cx, 0), std::max(cy, 0)});
}

// ---------------------------------------------------------------------------
// Log windows, templates and image windows

void CQuorvaneView::PruneClosedWindows()
{
    // The current log window is kept even after it closes, and so are the left and right
    // templates. A window or template that was never created or used is kept as well.
    m_logWindows.remove_if([this](const std::unique_ptr<CLogWnd>& w) {
        return w.get() != m_pLogWnd && w->WasCreated() && !w->IsWindowOpen();
    });
    m_templates.remove_if([this](const std::unique_ptr<CImageTemplate>& t) {
        return t.get() != m_pLeftTemplate && t.get() != m_pRightTemplate && t->HasOpened() && !t->HasOpenWindows();
    });
    std::erase_if(m_imageWindows, [](const auto& w) { return !w->IsOpen(); });
}

CLogWnd* CQuorvaneView::NewLogWindow()
{
    PruneClosedWindows();
    auto pWnd = std::make_unique<CLogWnd>();
    if (!pWnd->Create())
        return nullptr;
    m_pLogWnd = pWnd.get();
    m_logWindows.push_back(std::move(pWnd));
    // m_pLogWnd now points at the new window, so the previous one, if closed, can be dropped.
    PruneClosedWindows(); // the one current before may have been closed
    return m_pLogWnd;
}

std::vector<CLogWnd*> CQuorvaneView::LogWindows()
{
    PruneClosedWindows();
    std::vector<CLogWnd*> open;
    for (const auto& w : m_logWindows)
        if (w->IsWindowOpen())
            open.push_back(w.get());
    return open;
}

std::vector<CDibDoc*> CQuorvaneView::OpenImageDocuments()
{
    PruneClosedWindows();
    std::vector<CDibDoc*> docs;
    for (const auto& w : m_imageWindows)
        if (CDibDoc* pDoc = DibDocOf(w.get()))
            docs.push_back(pDoc);
    return docs;
}

CImageTemplate* CQuorvaneView::MakeImageTemplate()
{
    PruneClosedWindows();
    m_templates.push_back(std::make_unique<CImageTemplate>(CImageTemplate::Kind::Frame));
    return m_templates.back().get();
}

std::shared_ptr<IImageWindow> CQuorvaneView::NewImageWindow(CImageTemplate& t, CDibDoc** ppDoc, CDibView** ppView)
{
    PruneClosedWindows();
    // The template may fail to open a window, or may give one without a DIB document or view. In
    // either case null is returned, and *ppDoc or *ppView may be null.
    std::shared_ptr<IImageWindow> pWnd = t.OpenDocumentFile();
    *ppDoc = DibDocOf(pWnd.get());
    *ppView = DibViewOf(pWnd.get());
    if (!*ppDoc || !*ppView)
        return nullptr;
    (*ppView)->m_pOwnerView = this;
    m_imageWindows.push_back(pWnd);
    return pWnd;
}

namespace {

// The scroll area of a new image window: its bitmap's size, 100 x 100 without one.
CImageWindowRef SizedToBitmap(const std::shared_ptr<IImageWindow>& pWnd, CDibDoc& doc, CDibView& view)
{
    // A document without a bitmap keeps the 100 x 100 fallback.
    CDibSize size{100, 100};
    if (const std::uint8_t* p = doc.GetDib())
        size = CDibSize{DibWidth(p), DibHeight(p)};
    view.SetScrollSizes(size);
    return CImageWindowRef(pWnd);
}

} // namespace

CImageWindowRef CQuorvaneView::OpenImageWindow(CImageTemplate& t, const CErdasImage* pImage)
{
    CDibDoc* pDoc = nullptr;
    CDibView* pView = nullptr;
    std::shared_ptr<IImageWindow> pWnd = NewImageWindow(t, &pDoc, &pView);
    if (!pWnd)
        return CImageWindowRef();
    if (pImage) {
        PackedDib dib = pImage->CreateDib();
        // An empty DIB leaves the document without a bitmap; the source file is still recorded.
        if (!dib.empty()) {
            pDoc->SetDib(std::move(dib));
            pDoc->InitDibData();
        }
        // Saving the window must never write a bitmap over its raster.
        pDoc->AddSourceFile(pImage->GetFileName());
    }
    return SizedToBitmap(pWnd, *pDoc, *pView);
}

CImageWindowRef CQuorvaneView::OpenBandsWindow(CImageTemplate& t, int nBands, int nRows, int nCols,
                                               const std::uint8_t* const* bandRows, const std::string& strSource)
{
    CDibDoc* pDoc = nullptr;
    CDibView* pView = nullptr;
    std::shared_ptr<IImageWindow> pWnd = NewImageWindow(t, &pDoc, &pView);
    if (!pWnd)
        return CImageWindowRef();
    // InitDibData runs only when the bands were built, that is when BuildDibFromBands returns 1.
    if (pDoc->BuildDibFromBands(nBands, nRows, nCols, bandRows) == 1)
        pDoc->InitDibData();
    pDoc->AddSourceFile(strSource);
    return SizedToBitmap(pWnd, *pDoc, *pView);
}

// ---------------------------------------------------------------------------
// Plotting

bool CQuorvaneView::PrepareGraph(bool bReset)
{
    const CDibSize client = GetClientSize();
    const PaintRect rc{0, 0, client.cx, client.cy};
    if (!m_graph.IsCreated()) {
        // The graph is created on first use, covering the current client area.
        if (!m_graph.Create(CNTGraph::kWindowName, rc, CNTGraph::kChildId)) {
            AfxMessageBox(kGraphCannotBeCreated, MB_ICONEXCLAMATION);
            return false;
        }
        // The creation hook runs once, with the window that was just made.
        if (m_fnGraphCreated)
            m_fnGraphCreated(*m_graph.Window());
    } else if (bReset) {
        // An existing graph is cleared only on request. Otherwise new elements are added to what
        // is already plotted.
        m_graph.ResetPlot();
    }
    m_graph.ShowWindow(true);
    // The plot area is set to white on every call.
    m_graph.SetAreaColor(static_cast<long>(MakeColor(255, 255, 255)));
    return true;
}

short CQuorvaneView::ChooseElement(int element)
{
    const int count = m_graph.GetElementCount();
    // -1, or a number past the last element, appends a new element. For example, with 3 elements a
    // request for 7 gives element 3. Once the count passes kMaxElements, the last number is reused
    // instead.
    if (element == -1 || element >= count) {
        if (count > CNTGraph::kMaxElements) {
            element = CNTGraph::kMaxElements;
        } else {
            element = count;
            m_graph.AddElement();
        }
    }
    // Clamped to the 16-bit range the graph uses for element numbers.
    const auto e = static_cast<short>(std::clamp(element, -32768, 32767));
    m_graph.SetElement(e);
    return e;
}

int CQuorvaneView::PlotHistogram(short element, int n, const double* x, const int* count)
{
    if (!PrepareGraph(true))
        return -1;
    // The element is used as given, without ChooseElement; EnsureElement creates it when the
    // colour is set.
    m_graph.SetElement(element);
    m_graph.SetElementColor(static_cast<long>(MakeColor(255, 0, 0)));
    m_graph.SetElementStyle(8);
    // Without both arrays the graph is only reset, coloured and updated.
    if (x && count)
        m_graph.PlotXYArrays(element, n, x, count);
    m_graph.UpdatePlot();
    return 1;
}

int CQuorvaneView::PlotByteRow(short element, int n, double x0, const std::uint8_t* v, long style, long colour)
{
    if (!PrepareGraph(false))
        return -1;
    const short e = ChooseElement(element);
    m_graph.SetElementColor(colour);
    m_graph.SetElementStyle(style);
    // Point i is placed at x0 + i, so the row starts at x0 with a step of 1.
    for (int i = 0; v && i < n; ++i)
        m_graph.PlotXY(x0 + i, v[i], e);
    m_graph.UpdatePlot();
    return 1;
}

int CQuorvaneView::PlotXY(int element, long style, int n, const double* xy, long colour, bool bFlipY, double c)
{
    if (!PrepareGraph(false))
        return -1;
    const short e = ChooseElement(element);
    m_graph.SetElementColor(colour);
    m_graph.SetElementStyle(style);
    for (int i = 0; xy && i < n; ++i) {
        // xy holds n interleaved (x, y) pairs. With bFlipY set, y is mirrored as c - y; for
        // example, c = 100 and y = 30 give 70.
        const double y = xy[2 * std::size_t(i) + 1];
        m_graph.PlotXY(xy[2 * std::size_t(i)], bFlipY ? c - y : y, e);
    }
    m_graph.UpdatePlot();
    return 1;
}

int CQuorvaneView::PlotXYVector(int element, long style, int n, const std::vector<double>& v, long colour, bool bReset)
{
    if (!PrepareGraph(bReset))
        return -1;
    const short e = ChooseElement(element);
    m_graph.SetElementColor(colour);
    m_graph.SetElementStyle(style);
    // Only the pairs the vector holds.
    const std::size_t pairs = std::min<std::size_t>(n > 0 ? std::size_t(n) : 0, v.size() / 2);
    for (std::size_t i = 0; i < pairs; ++i)
        m_graph.PlotXY(v[2 * i], v[2 * i + 1], e);
    m_graph.UpdatePlot();
    return 1;
}

int CQuorvaneView::ReadImageObject(const std::string& strPath, std::uint8_t** ppBuffer)
{
    auto fail = [&strPath] {
        AfxMessageBox("Open file " + strPath + " error!", MB_ICONEXCLAMATION);
        return -1;
    };
    if (ppBuffer == nullptr)
        return fail();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenRegularFile(strPath, "rb"), &std::fclose);
    if (!file)
        return fail();
    // The header's size is checked against the file before a buffer is had.
    struct stat st {};
    // A file that is not regular is refused before its header is read.
    if (::fstat(::fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode))
        return fail();
    CErdasImage img;
    if (img.ReadHeader(file.get()) != 1)
        return fail();
    const LanHeader& h = *img.GetHeader();
    // Only pixels of one byte can be read as bytes.
    if (h.IPACK >= LAN_U16 && h.IPACK <= LAN_F64)
        return fail();
    std::uint64_t nBytes = 0;
    const std::uint64_t nFile = static_cast<std::uint64_t>(st.st_size);
    // The image's bytes must fit in the file after the header and in size_t before any buffer is
    // sized by them.
    if (h.ICOLS < 1 || h.IROWS < 1 || h.NBANDS < 1 || !ImageBytes(h.IROWS, h.ICOLS, h.NBANDS, &nBytes)
        || nFile < sizeof(LanHeader) || nFile - sizeof(LanHeader) < nBytes || nBytes > SIZE_MAX)
        return fail();
    // Rewound so that ReadLanRgb starts at the first byte of the file.
    std::rewind(file.get());

    std::uint8_t* pOwn = nullptr;
    // A buffer the caller passes is filled as it is. Only a null one is allocated here,
    // zero-filled.
    if (*ppBuffer == nullptr) {
        if (!MemoryCanHold(nBytes))
            return fail();
        pOwn = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(nBytes)]();
        if (pOwn == nullptr)
            return fail();
    }
    const int r = img.ReadLanRgb(file.get(), pOwn ? pOwn : *ppBuffer);
    if (r != 1) {
        delete[] pOwn;
        return fail();
    }
    // The new buffer goes to the caller only on success, who then owns it (delete[]). On failure
    // it is freed here and *ppBuffer stays null.
    if (pOwn)
        *ppBuffer = pOwn;
    return r;
}

} // namespace qv
