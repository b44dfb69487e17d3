#include "dib/ScrollView.h"

#include <algorithm>

namespace qv {

int CScrollView::ClampAxis(int pos, int total, int client) const
{
    const int nMax = std::max(0, total - client);
    return std::clamp(pos, 0, nMax);
}

void CScrollView::SetScrollSizes(CDibSize total)
{
    m_sizeTotal = CDibSize{std::clamp(total.cx, 0, kMaxScrollExtent), std::clamp(total.cy, 0, kMaxScrollExtent)};
    m_ptScroll.x = ClampAxis(m_ptScroll.x, m_sizeTotal.cx, m_sizeClient.cx);
    m_ptScroll.y = ClampAxis(m_ptScroll.y, m_sizeTotal.cy, m_sizeClient.cy);
    NotifyScroll();
}

void CScrollView::ScrollToPosition(CDibPoint pt)
{
    m_ptScroll.x = ClampAxis(pt.x, m_sizeTotal.cx, m_sizeClient.cx);
    m_ptScroll.y = ClampAxis(pt.y, m_sizeTotal.cy, m_sizeClient.cy);
    NotifyScroll();
}

void CScrollView::SetClientSize(CDibSize client)
{
    m_sizeClient = CDibSize{std::max(0, client.cx), std::max(0, client.cy)};
    m_bHasClient = true;
    // A larger window shows more of the drawing: the position stays within range.
    m_ptScroll.x = ClampAxis(m_ptScroll.x, m_sizeTotal.cx, m_sizeClient.cx);
    m_ptScroll.y = ClampAxis(m_ptScroll.y, m_sizeTotal.cy, m_sizeClient.cy);
}

PaintRect CScrollView::GetClientRectLogical() const
{
    return PaintRect{m_ptScroll.x, m_ptScroll.y, m_ptScroll.x + m_sizeClient.cx, m_ptScroll.y + m_sizeClient.cy};
}

void CScrollView::Invalidate(bool bNow)
{
    if (m_fnInvalidate)
        m_fnInvalidate(bNow);
}

void CScrollView::NotifyScroll()
{
    if (m_fnScrollChanged)
        m_fnScrollChanged();
}

} // namespace qv
