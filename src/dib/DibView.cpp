#include "dib/DibView.h"

#include "numerics/NumericCast.h"
#include "platform/CLocale.h"
#include "platform/Interaction.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace qv {

namespace {

constexpr PaintColor kRed = PaintRgb(255, 0, 0);
constexpr PaintColor kCyan = PaintRgb(0, 255, 255);
constexpr PaintPen kMarkerPen{kRed, 1};
// A polyline whose pen index names no overlay pen is drawn with the
// surface's default pen.
constexpr PaintPen kDefaultPen{PaintRgb(0, 0, 0), 1};
// How far beyond the clip rectangle overlay coordinates are still drawn as
// they are; anything further is cut (lines) or left out (points, crosses,
// labels), which nobody can see, and keeps every coordinate small.
constexpr int kDrawMargin = 1 << 20;

int ClampToInt(std::int64_t v)
{
    return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

bool Inside(const PaintRect& box, double x, double y)
{
    return x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
}

// Cuts the segment to the box (Liang-Barsky); false when nothing of it lies
// inside. A segment that lies inside is left exactly as it is.
bool ClipSegment(const PaintRect& box, double& x0, double& y0, double& x1, double& y1)
{
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return false;
    if (Inside(box, x0, y0) && Inside(box, x1, y1))
        return true;
    const double dx = x1 - x0, dy = y1 - y0;
    double t0 = 0.0, t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - box.left, box.right - x0, y0 - box.top, box.bottom - y0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    const double ax = x0 + t0 * dx, ay = y0 + t0 * dy;
    const double bx = x0 + t1 * dx, by = y0 + t1 * dy;
    x0 = ax, y0 = ay, x1 = bx, y1 = by;
    return true;
}

} // namespace

CDibView::CDibView(CDibDoc& doc) : m_doc(doc) {}

// ---------------------------------------------------------------------------
// Zoom and scroll area

bool CDibView::ScrollSizeAt(double z, CDibSize& size) const
{
    if (!(z >= kMinZoom && z <= kMaxZoom))
        return false;
    const CDibSize doc = m_doc.GetDocSize();
    const double w = std::trunc(std::max(doc.cx, 0) * z);
    const double h = std::trunc(std::max(doc.cy, 0) * z);
    if (w > kMaxScrollExtent || h > kMaxScrollExtent)
        return false;
    size = CDibSize{static_cast<int>(w), static_cast<int>(h)};
    return true;
}

// ---------------------------------------------------------------------------
// Zoom

void CDibView::OnInitialUpdate()
{
    SetScrollSizes(m_doc.GetDocSize());
}

int CDibView::SetZoom(double dZoom)
{
    CDibSize size;
    if (!ScrollSizeAt(dZoom, size))
        return 0;
    m_dZoom = dZoom;
    SetScrollSizes(size);
    Invalidate(true);
    return 1;
}

int CDibView::CenterOn(int x, int y)
{
    const int px = TruncToIntSaturated(x * m_dZoom - m_sizeClient.cx / 2.0);
    const int py = TruncToIntSaturated(y * m_dZoom - m_sizeClient.cy / 2.0);
    ScrollToPosition(CDibPoint{px, py});
    Invalidate(false);
    return 1;
}

void CDibView::ZoomScaled(double dNewZoom)
{
    CDibSize size;
    if (!ScrollSizeAt(dNewZoom, size))
        return;
    const double step = m_dZoomStep;
    const int oldPos[2] = {m_ptScroll.x, m_ptScroll.y};
    const int client[2] = {m_sizeClient.cx, m_sizeClient.cy};
    const int newSize[2] = {size.cx, size.cy};
    m_dZoom = dNewZoom;
    int pos[2];
    for (int a = 0; a < 2; ++a) {
        if (!m_bHasClient)
            pos[a] = TruncToIntSaturated(newSize[a] / 2.0);
        else if (newSize[a] < client[a])
            pos[a] = 0;
        else
            pos[a] = TruncToIntSaturated((oldPos[a] + client[a] / 2.0) * step - client[a] / 2.0);
    }
    SetScrollSizes(size);
    ScrollToPosition(CDibPoint{pos[0], pos[1]});
    Invalidate(true);
}

void CDibView::OnZoomIn() { ZoomScaled(m_dZoom * m_dZoomStep); }

void CDibView::OnZoom1to5() { ZoomScaled(5.0); }

void CDibView::OnZoomOut()
{
    const double step = m_dZoomStep;
    CDibSize size;
    if (!ScrollSizeAt(m_dZoom / step, size))
        return;
    m_dZoom /= step;
    const int oldPos[2] = {m_ptScroll.x, m_ptScroll.y};
    const int client[2] = {m_sizeClient.cx, m_sizeClient.cy};
    const int newSize[2] = {size.cx, size.cy};
    int pos[2];
    for (int a = 0; a < 2; ++a)
        pos[a] = m_bHasClient ? TruncToIntSaturated((oldPos[a] + client[a] / 2.0) / step - client[a] / 2.0)
                              : TruncToIntSaturated(newSize[a] / 2.0);
    SetScrollSizes(size);
    ScrollToPosition(CDibPoint{pos[0], pos[1]});
    SetScrollSizes(size);
    Invalidate(true);
}

void CDibView::OnZoom1to1()
{
    m_dZoom = 1.0;
    SetScrollSizes(m_doc.GetDocSize());
    Invalidate(true);
}

// ---------------------------------------------------------------------------
// Drawing

PaintRect CDibView::DrawingBox(const PaintRect& clip) const
{
    return PaintRect{ClampToInt(std::int64_t{clip.left} - kDrawMargin), ClampToInt(std::int64_t{clip.top} - kDrawMargin),
                     ClampToInt(std::int64_t{clip.right} + kDrawMargin),
                     ClampToInt(std::int64_t{clip.bottom} + kDrawMargin)};
}

void CDibView::OnDraw(IPainter& dc, const PaintRect* pClip)
{
    const PaintDeviceCaps caps = dc.DeviceCaps();
    PaintRect clip = pClip ? *pClip
                           : PaintRect{m_ptScroll.x, m_ptScroll.y, m_ptScroll.x + m_sizeClient.cx,
                                       m_ptScroll.y + m_sizeClient.cy};
    if (caps.m_bPrinting)
        clip = PaintRect{0, 0, caps.m_nWidth, caps.m_nHeight};
    m_rcDrawBox = DrawingBox(clip);
    const double z = m_dZoom;
    // On the screen the overlays follow the zoom; on a printed page they
    // follow the picture, which fills the page's width (below), so that every
    // mark stays on the pixel it marks.
    m_dOverlayZoomX = z;
    m_dOverlayZoomY = z;

    if (const std::uint8_t* dib = m_doc.GetDib()) {
        const int W = DibWidth(dib);
        const int H = DibHeight(dib);
        if (W > 0 && H > 0) {
            if (caps.m_bPrinting) {
                // The whole picture across the page's width, its height in proportion.
                const double h = std::trunc(static_cast<double>(H) * caps.m_nWidth * caps.m_nDpiY /
                                            (static_cast<double>(W) * caps.m_nDpiX));
                const PaintRect dst{0, 0, caps.m_nWidth, TruncToIntSaturated(h)};
                DibPaint(dc, dst, dib, PaintRect{0, 0, W, H}, m_doc.GetPalette());
                m_dOverlayZoomX = static_cast<double>(caps.m_nWidth) / W;
                m_dOverlayZoomY = caps.m_nDpiX > 0 && caps.m_nDpiY > 0
                                      ? static_cast<double>(caps.m_nWidth) * caps.m_nDpiY /
                                            (static_cast<double>(W) * caps.m_nDpiX)
                                      : m_dOverlayZoomX;
            } else {
                // The rows and columns the clip shows, one more on every side,
                // then cut to the picture before any pixel is read.
                const std::int64_t top = Int64FromDouble(std::trunc(clip.top / z)) - 1;
                const std::int64_t bottom = Int64FromDouble(std::trunc(clip.bottom / z)) + 1;
                const std::int64_t left = Int64FromDouble(std::trunc(clip.left / z)) - 1;
                const std::int64_t right = Int64FromDouble(std::trunc(clip.right / z)) + 1;
                const int t = static_cast<int>(std::clamp<std::int64_t>(top, 0, H));
                const int b = static_cast<int>(std::clamp<std::int64_t>(bottom, 0, H));
                const int l = static_cast<int>(std::clamp<std::int64_t>(left, 0, W));
                const int r = static_cast<int>(std::clamp<std::int64_t>(right, 0, W));
                if (l < r && t < b) {
                    const PaintRect src{l, H - b, r, H - t};
                    const PaintRect dst{TruncToIntSaturated(l * z), TruncToIntSaturated(t * z),
                                        TruncToIntSaturated(r * z), TruncToIntSaturated(b * z)};
                    DibPaint(dc, dst, dib, src, m_doc.GetPalette());
                }
            }
        }
        if (m_bShowMarkers)
            for (std::size_t i = 0; i + 1 < m_doc.m_markerXY.size(); i += 2)
                DrawCross(dc, m_doc.m_markerXY[i], m_doc.m_markerXY[i + 1]);
    }

    DrawPolylines(dc);
    if (m_bShowLabels)
        DrawLabels(dc);

    // Points: one screen pixel each, at the pixel's centre unless asked otherwise.
    const PaintColor color = m_doc.m_polylines.empty() ? kRed : kCyan;
    const double offset = m_bNoPixelOffset ? 0.0 : 0.5;
    for (std::size_t i = 0; i + 1 < m_doc.m_pointXY.size(); i += 2) {
        const double px = std::trunc((m_doc.m_pointXY[i] + offset) * m_dOverlayZoomX);
        const double py = std::trunc((m_doc.m_pointXY[i + 1] + offset) * m_dOverlayZoomY);
        if (Inside(m_rcDrawBox, px, py))
            dc.Pixel(static_cast<int>(px), static_cast<int>(py), color);
    }
    m_dOverlayZoomX = m_dOverlayZoomY = 0.0;
}

namespace {

// A line of overlay coordinates (already zoomed), truncated to whole pixels
// as the drawing rules say, and cut to the drawing box.
void OverlayLine(IPainter& dc, const PaintRect& box, double x0, double y0, double x1, double y1, const PaintPen& pen)
{
    x0 = std::trunc(x0), y0 = std::trunc(y0), x1 = std::trunc(x1), y1 = std::trunc(y1);
    if (!ClipSegment(box, x0, y0, x1, y1))
        return;
    dc.Line(static_cast<int>(std::trunc(x0)), static_cast<int>(std::trunc(y0)), static_cast<int>(std::trunc(x1)),
            static_cast<int>(std::trunc(y1)), pen);
}

} // namespace

double CDibView::OverlayZoomX() const { return m_dOverlayZoomX > 0.0 ? m_dOverlayZoomX : m_dZoom; }

double CDibView::OverlayZoomY() const { return m_dOverlayZoomY > 0.0 ? m_dOverlayZoomY : m_dZoom; }

int CDibView::DrawCross(IPainter& dc, double x, double y)
{
    const double zx = OverlayZoomX(), zy = OverlayZoomY();
    OverlayLine(dc, m_rcDrawBox, (x - 1.5) * zx + 0.5, y * zy, (x + 1.5) * zx + 0.5, y * zy, kMarkerPen);
    OverlayLine(dc, m_rcDrawBox, x * zx, (y - 1.5) * zy + 0.5, x * zx, (y + 1.5) * zy + 0.5, kMarkerPen);
    return 1;
}

int CDibView::DrawPolylines(IPainter& dc)
{
    const double zx = OverlayZoomX(), zy = OverlayZoomY();
    for (const std::vector<double>& p : m_doc.m_polylines) {
        // {pen, x0, y0, x1, y1, ...}: only whole x, y pairs after the pen are vertices.
        const std::size_t n = p.empty() ? 0 : (p.size() - 1) / 2;
        if (n < 2)
            continue;
        int nPen = -1;
        const PaintPen& pen =
            TruncToInt(p[0], &nPen) && nPen >= 0 && nPen < kOverlayPenCount ? g_overlayPens[nPen] : kDefaultPen;
        for (std::size_t k = 1; k < n; ++k)
            OverlayLine(dc, m_rcDrawBox, p[2 * k - 1] * zx, p[2 * k] * zy, p[2 * k + 1] * zx, p[2 * k + 2] * zy, pen);
    }
    return 1;
}

int CDibView::DrawLabels(IPainter& dc)
{
    const double zx = OverlayZoomX(), zy = OverlayZoomY();
    for (const DibLabel& label : m_doc.m_labels) {
        const double x = std::trunc(label.x * zx);
        const double y = std::trunc(label.y * zy);
        if (Inside(m_rcDrawBox, x, y))
            dc.Text(static_cast<int>(x), static_cast<int>(y), label.text, kRed, true);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Read-out and keys

std::string CDibView::ReadOutText(CDibPoint client) const
{
    const double lx = static_cast<double>(client.x) + m_ptScroll.x;
    const double ly = static_cast<double>(client.y) + m_ptScroll.y;
    const int col = TruncToIntSaturated(lx / m_dZoom);
    const int row = TruncToIntSaturated(ly / m_dZoom);
    std::string text = FormatC("(col:%d, row:%d)", col, row);
    const std::uint8_t* dib = m_doc.GetDib();
    if (!dib)
        return text;
    std::uint8_t p[3] = {0, 0, 0};
    // Rows are counted from the picture's top, the bitmap stores them bottom-up.
    const std::int64_t y = std::int64_t{DibHeight(dib)} - row - 1;
    const int n = (y < std::numeric_limits<int>::min() || y > std::numeric_limits<int>::max())
                      ? -1
                      : DibGetPixel(dib, col, static_cast<int>(y), p);
    if (n == -1) {
        text += "(Out of range)";
    } else if (n == -2) {
        text += "(Format not supported)";
    } else {
        for (int i = 0; i < n; ++i)
            text += FormatC(i == 0 ? " (%u" : ",%u", static_cast<unsigned>(p[i]));
        text += ")";
    }
    return text;
}

void CDibView::OnMouseMove(unsigned /*nFlags*/, CDibPoint client)
{
    const std::string text = ReadOutText(client);
    if (!m_doc.GetDib())
        SetStatusText(text);
    else
        SetStatusPart(m_nPaneSlot, text);
}

bool CDibView::OnKeyDown(unsigned nChar, unsigned nRepCnt, unsigned /*nFlags*/)
{
    if (nChar >= VK_LEFT && nChar <= VK_DOWN) {
        std::vector<double>& markers = m_doc.m_markerXY;
        if (markers.size() < 2)
            return false;
        const double step = nRepCnt;
        switch (nChar) {
        case VK_LEFT: markers[0] -= step; break;
        case VK_UP: markers[1] -= step; break;
        case VK_RIGHT: markers[0] += step; break;
        default: markers[1] += step; break;
        }
        Invalidate(false);
        if (m_pOwnerView)
            m_pOwnerView->OnImageCursorMoved(*this);
        return true;
    }
    if (nChar == VK_L) {
        m_bShowLabels = m_bShowLabels ? 0 : 1;
        Invalidate(false);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Clipboard

void CDibView::OnEditCopy()
{
    if (!m_doc.GetDib())
        return;
    CWaitCursor wait;
    SetClipboardDib(m_doc.GetDibBlock());
}

bool CDibView::CanEditPaste() const { return ClipboardHasDib(); }

void CDibView::OnEditPaste()
{
    PackedDib dib;
    {
        CWaitCursor wait;
        std::vector<std::uint8_t> block = GetClipboardDib();
        // What another program put there is checked before it is used.
        if (!block.empty() && DibCheck(block.data(), block.size()) == 1)
            dib = std::move(block);
    }
    if (dib.empty())
        return;
    m_doc.ReplaceDib(std::move(dib));
    m_doc.InitDibData();
    m_doc.SetModifiedFlag(true);
    // The scroll area is the picture's size at zoom 1, whatever the zoom.
    SetScrollSizes(m_doc.GetDocSize());
    if (m_fnUpdateAllViews)
        m_fnUpdateAllViews();
    Invalidate(false);
}

} // namespace qv
