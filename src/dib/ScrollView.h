// The state of a scrolling view, free of any window toolkit: the scroll area
// in logical pixels, the scroll position (the logical point at the client
// area's top-left corner) and the client size. Positions stay within
// [0, max(0, scroll size - client size)] on each axis, as the scroll bars
// keep them.
//
// A widget renders a view built on it: it tells the view its client size,
// reports every scroll the user makes through ScrollToPosition, paints with
// the painter's origin moved by the scroll position, and follows the view's
// scroll state whenever the view asks (m_fnScrollChanged).
#pragma once

#include "dib/DibDoc.h"

#include <functional>

namespace qv {

// A position in pixels.
struct CDibPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const CDibPoint&, const CDibPoint&) = default;
};

class CScrollView {
public:
    // The largest scroll area on either axis: drawing coordinates of a
    // scrolled view stay far inside what painters handle.
    static constexpr int kMaxScrollExtent = 1 << 24;

    virtual ~CScrollView() = default;

    CDibSize GetTotalSize() const { return m_sizeTotal; }
    CDibPoint GetScrollPosition() const { return m_ptScroll; }
    CDibSize GetClientSize() const { return m_sizeClient; }
    // True once the widget told its client size.
    bool HasClientSize() const { return m_bHasClient; }
    // Sets the scroll area (each side within [0, kMaxScrollExtent]) and
    // clamps the position into it.
    void SetScrollSizes(CDibSize total);
    // Scrolls to a position, clamped into the scroll range.
    void ScrollToPosition(CDibPoint pt);
    // The widget's client size; the position stays within range.
    void SetClientSize(CDibSize client);
    // The client area in logical coordinates (at the scroll position).
    PaintRect GetClientRectLogical() const;

    // Hooks the widget sets (each may be empty).
    std::function<void(bool bNow)> m_fnInvalidate; // repaint (at once when bNow)
    std::function<void()> m_fnScrollChanged;       // scroll size or position changed

protected:
    int ClampAxis(int pos, int total, int client) const;
    void Invalidate(bool bNow);
    void NotifyScroll();

    CDibSize m_sizeTotal{0, 0};
    CDibPoint m_ptScroll;
    CDibSize m_sizeClient{0, 0};
    bool m_bHasClient = false;
};

} // namespace qv
