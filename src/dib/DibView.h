// The image view's own behaviour, free of any window toolkit: the zoom and
// the scroll position it implies, drawing the bitmap and the document's
// overlays through the painter, the pixel read-out in the status bar, the
// arrow and L keys, and copy and paste through the clipboard of the
// interaction seam.
//
// A widget renders it: the widget tells the view its client size and every
// scroll it makes, forwards mouse moves and keys, paints by calling OnDraw
// with the painter's origin moved by the scroll position (the view draws in
// logical, scrolled coordinates, as a scrolling view does), and follows the
// view's scroll state when the view asks (m_fnScrollChanged).
#pragma once

#include "dib/DibDoc.h"
#include "dib/ScrollView.h"
#include "platform/Painter.h"

#include <cstdint>
#include <functional>
#include <string>

namespace qv {

class CDibView;

// The message an image window sends to the main view that opened it after
// the arrow keys moved the first cross marker (both parameters 0).
inline constexpr unsigned WM_IMAGE_CURSOR_MOVED = 0x405;

// Virtual key codes the view handles.
inline constexpr unsigned VK_LEFT = 37;
inline constexpr unsigned VK_UP = 38;
inline constexpr unsigned VK_RIGHT = 39;
inline constexpr unsigned VK_DOWN = 40;
inline constexpr unsigned VK_L = 0x4C;

// What the view's owner (the main view that opened the window) hears.
class IDibViewOwner {
public:
    virtual ~IDibViewOwner() = default;
    // WM_IMAGE_CURSOR_MOVED: handled before the key handling returns.
    virtual void OnImageCursorMoved(CDibView& view) = 0;
};

class CDibView : public CScrollView {
public:
    // Zoom limits: every zoom lies in [kMinZoom, kMaxZoom], and the scroll
    // area (the picture's size times the zoom) stays within kMaxScrollExtent
    // on both axes, so that no scroll position or drawing coordinate can
    // overflow. A zoom command that would leave them changes nothing.
    static constexpr double kMinZoom = 1.0 / 128.0;
    static constexpr double kMaxZoom = 128.0;

    explicit CDibView(CDibDoc& doc);
    ~CDibView() override = default;
    CDibView(const CDibView&) = delete;
    CDibView& operator=(const CDibView&) = delete;

    CDibDoc* GetDocument() { return &m_doc; }
    const CDibDoc* GetDocument() const { return &m_doc; }

    std::uint8_t m_bShowMarkers = 0;   // draw the document's cross markers
    std::uint8_t m_bNoPixelOffset = 0; // points at the pixel corner, not its centre
    std::uint8_t m_bShowLabels = 1;    // draw the labels; the L key toggles it
    // The main view that opened this window (not owned); it clears this when
    // it goes away, so that a window without owner sends nothing.
    IDibViewOwner* m_pOwnerView = nullptr;
    double m_dZoom = 1.0;     // screen pixels per image pixel
    double m_dZoomStep = 2.0; // factor of Zoom In and Zoom Out
    int m_nPaneSlot = 0;      // the status bar's read-out part this window writes (0 to 2)

    // ---- the scrolling view's state: CScrollView (scroll area at the
    // current zoom, scroll position, client size)

    // ---- operations
    // Scroll area := the document's size at zoom 1.
    void OnInitialUpdate();
    // Draws the bitmap (the client area's rows and columns, one more on every
    // side, clipped to the picture) and the overlays. The clip rectangle (in
    // logical coordinates) defaults to the client area; when the painter
    // prints, the whole picture fills the page width (its height in
    // proportion, by the page's resolution), the overlays are drawn at the
    // picture's scale on the page, and the clip is the page.
    void OnDraw(IPainter& dc, const PaintRect* pClip = nullptr);
    // zoom := the value; scroll area := the picture at that zoom; repaint.
    // 1, or 0 (nothing changed) for a zoom outside the limits.
    int SetZoom(double dZoom);
    // Scrolls so that image pixel (x, y) is at the middle of the client area; 1.
    int CenterOn(int x, int y);
    // Overlay steps of OnDraw (also used by printing).
    int DrawCross(IPainter& dc, double x, double y);
    int DrawLabels(IPainter& dc);
    int DrawPolylines(IPainter& dc);

    // Zoom In keeps the image point at the client's middle in the middle;
    // Zoom Out likewise; Zoom 1:1 leaves the positions to the scroll clamp;
    // Zoom 1:5 places them as Zoom In computes them.
    void OnZoomIn();
    void OnZoomOut();
    void OnZoom1to1();
    void OnZoom1to5();

    // The read-out text of the pixel under a client point: "(col:%d, row:%d)"
    // and the pixel's values, "(Out of range)" or "(Format not supported)".
    std::string ReadOutText(CDibPoint client) const;
    // Shows the read-out: in the window's part of the status bar, or, without
    // a bitmap, in pane 0.
    void OnMouseMove(unsigned nFlags, CDibPoint client);
    // Arrow keys move the first cross marker by the repeat count and tell the
    // owner; L toggles the labels. True when the key goes on to the base view.
    bool OnKeyDown(unsigned nChar, unsigned nRepCnt, unsigned nFlags);

    // Edit/Copy: the whole bitmap block to the clipboard (only with a bitmap).
    void OnEditCopy();
    bool CanEditCopy() const { return m_doc.GetDib() != nullptr; }
    // Edit/Paste: the clipboard's bitmap replaces the document's; the
    // document is then modified and the scroll area is the picture's size.
    void OnEditPaste();
    bool CanEditPaste() const;

    // Hook the widget sets (may be empty), beside those of CScrollView.
    std::function<void()> m_fnUpdateAllViews; // the document changed (Paste)

protected:
    // The scroll area of the picture at zoom z; false when it passes the limits.
    bool ScrollSizeAt(double z, CDibSize& size) const;
    // Zoom In and Zoom 1:5: the new zoom, positions scaled by the zoom step.
    void ZoomScaled(double dNewZoom);
    // The box drawing coordinates are clipped to: the clip rectangle grown by
    // a wide margin, far beyond what can be seen but well inside int range.
    PaintRect DrawingBox(const PaintRect& clip) const;

    // The overlays' scale in device pixels per image pixel on each axis: the
    // zoom, or during a printed OnDraw the picture's scale on the page.
    double OverlayZoomX() const;
    double OverlayZoomY() const;

    CDibDoc& m_doc;
    PaintRect m_rcDrawBox; // during OnDraw: where overlay coordinates are drawn
    double m_dOverlayZoomX = 0.0; // during OnDraw: the overlays' scale (0: the zoom)
    double m_dOverlayZoomY = 0.0;
};

} // namespace qv
