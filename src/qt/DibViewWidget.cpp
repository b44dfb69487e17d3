#include "qt/DibViewWidget.h"

#include "qt/QtInteraction.h"
#include "qt/QtPainter.h"
#include "shell/CommandIds.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// The virtual key of a Qt key, 0 for keys the view does not know by code.
unsigned VirtualKey(const QKeyEvent& e)
{
    switch (e.key()) {
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_L:
        return (e.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) ? 0u : VK_L;
    default: return 0;
    }
}

} // namespace

CImageViewWidget::CImageViewWidget(CDibDoc& doc, QWidget* parent)
    : CScrollViewWidget(parent), m_doc(doc), m_view(doc),
      m_printing(
          *this,
          [this](QPainter& painter, const QSize&) {
              CPaintingScope painting; // the preview asks for pages while it paints
              CQtPainter dc(painter);
              m_view.OnDraw(dc); // on a printer: the page
          },
          [this] { return m_doc.GetTitle(); })
{
    setMinimumSize(200, 150);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    Attach(m_view);
    m_view.OnInitialUpdate();

    m_commands.Bind(ID_VIEW_ZOOMIN, [this] { OnZoomIn(); });
    m_commands.Bind(ID_VIEW_ZOOMOUT, [this] { OnZoomOut(); });
    m_commands.Bind(ID_VIEW_ZOOM1TO1, [this] { OnZoom1to1(); });
    m_commands.Bind(ID_VIEW_ZOOM1TO5, [this] { OnZoom1to5(); });
    m_commands.Bind(ID_EDIT_COPY, [this] { OnEditCopy(); }, [this] { return m_view.CanEditCopy(); });
    m_commands.Bind(ID_EDIT_PASTE, [this] { OnEditPaste(); }, [this] { return m_view.CanEditPaste(); });
    m_printing.Bind(m_commands);
}

CImageViewWidget::~CImageViewWidget()
{
    // The model may not call back into a widget that is going away.
    m_view.m_fnUpdateAllViews = nullptr;
    Detach();
}

void CImageViewWidget::UpdateScrollSizes()
{
    const CDibSize doc = m_doc.GetDocSize();
    const double z = m_view.m_dZoom;
    m_view.SetScrollSizes(CDibSize{static_cast<int>(std::min(std::trunc(std::max(doc.cx, 0) * z), 2147483647.0)),
                                   static_cast<int>(std::min(std::trunc(std::max(doc.cy, 0) * z), 2147483647.0))});
    viewport()->update();
}

std::string CImageViewWidget::ReadOut(int nClientX, int nClientY) const
{
    return m_view.ReadOutText(CDibPoint{nClientX, nClientY});
}

void CImageViewWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().base());
    // The model draws in logical (scrolled) coordinates.
    const CDibPoint scroll = m_view.GetScrollPosition();
    painter.translate(-scroll.x, -scroll.y);
    const PaintRect clip = LogicalRect(event->rect());
    CQtPainter qtPainter(painter);
    m_view.OnDraw(qtPainter, &clip);
}

void CImageViewWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    m_view.OnMouseMove(0, CDibPoint{p.x(), p.y()});
    QAbstractScrollArea::mouseMoveEvent(event);
}

void CImageViewWidget::keyPressEvent(QKeyEvent* event)
{
    const unsigned nKey = VirtualKey(*event);
    if (nKey == 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const bool bPassOn = m_view.OnKeyDown(nKey, static_cast<unsigned>(std::max(1, event->count())), 0);
    // The arrow keys move the marker; they never scroll the picture.
    if (!bPassOn || nKey != VK_L)
        event->accept();
    else
        QAbstractScrollArea::keyPressEvent(event);
}

} // namespace qv
