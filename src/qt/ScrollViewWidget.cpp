#include "qt/ScrollViewWidget.h"

#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace qv {

CScrollViewWidget::CScrollViewWidget(QWidget* parent) : QAbstractScrollArea(parent) {}

CScrollViewWidget::~CScrollViewWidget() { Detach(); }

void CScrollViewWidget::Attach(CScrollView& view)
{
    m_pScrollView = &view;
    view.m_fnInvalidate = [this](bool bNow) {
        if (bNow)
            viewport()->repaint();
        else
            viewport()->update();
    };
    view.m_fnScrollChanged = [this] { SyncScrollBars(); };
    view.SetClientSize(CDibSize{viewport()->width(), viewport()->height()});
}

void CScrollViewWidget::Detach()
{
    // The view may not call back into a widget that is going away.
    if (m_pScrollView) {
        m_pScrollView->m_fnInvalidate = nullptr;
        m_pScrollView->m_fnScrollChanged = nullptr;
        m_pScrollView = nullptr;
    }
}

void CScrollViewWidget::SyncScrollBars()
{
    if (m_bSyncing || !m_pScrollView)
        return;
    m_bSyncing = true;
    const CDibSize total = m_pScrollView->GetTotalSize();
    const CDibSize client = m_pScrollView->GetClientSize();
    const CDibPoint pos = m_pScrollView->GetScrollPosition();
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    // A drawing that fits the window without scroll bars needs none (the
    // bars shown now take room the drawing would fit in).
    const QSize room = maximumViewportSize();
    const bool bFits = total.cx <= room.width() && total.cy <= room.height();
    h->setRange(0, bFits ? 0 : std::max(0, total.cx - client.cx));
    h->setPageStep(std::max(1, client.cx));
    h->setSingleStep(std::max(1, client.cx / 10));
    v->setRange(0, bFits ? 0 : std::max(0, total.cy - client.cy));
    v->setPageStep(std::max(1, client.cy));
    v->setSingleStep(std::max(1, client.cy / 10));
    h->setValue(pos.x);
    v->setValue(pos.y);
    m_bSyncing = false;
    viewport()->update();
}

PaintRect CScrollViewWidget::LogicalRect(const QRect& r) const
{
    const CDibPoint scroll = m_pScrollView ? m_pScrollView->GetScrollPosition() : CDibPoint{};
    return PaintRect{r.left() + scroll.x, r.top() + scroll.y, r.right() + 1 + scroll.x, r.bottom() + 1 + scroll.y};
}

void CScrollViewWidget::OnClientSize(int cx, int cy)
{
    if (m_pScrollView)
        m_pScrollView->SetClientSize(CDibSize{cx, cy});
}

void CScrollViewWidget::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    OnClientSize(viewport()->width(), viewport()->height());
    SyncScrollBars();
}

void CScrollViewWidget::scrollContentsBy(int /*dx*/, int /*dy*/)
{
    if (!m_bSyncing && m_pScrollView) {
        m_bSyncing = true;
        m_pScrollView->ScrollToPosition(CDibPoint{horizontalScrollBar()->value(), verticalScrollBar()->value()});
        m_bSyncing = false;
    }
    viewport()->update();
}

} // namespace qv
