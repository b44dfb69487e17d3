#include "qt/TinViewWidget.h"

#include "platform/BufferPainter.h"
#include "platform/Interaction.h"
#include "qt/QtInteraction.h"
#include "qt/QtPainter.h"
#include "qt/QtWindows.h"
#include "shell/CommandIds.h"

#include <QKeyEvent>
#include <QWheelEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace qv {

namespace {

// The virtual key of a Qt key the view handles, 0 for others.
unsigned VirtualKey(const QKeyEvent& e)
{
    switch (e.key()) {
    case Qt::Key_Up: return kVkZoomIn;
    case Qt::Key_Down: return kVkZoomOut;
    default: break;
    }
    if (e.key() >= Qt::Key_A && e.key() <= Qt::Key_Z &&
        !(e.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return static_cast<unsigned>(e.key()); // the letters' virtual keys are their upper-case codes
    return 0;
}

} // namespace

CTinViewWidget::CTinViewWidget(CQuorvaneDoc& doc, QWidget* parent)
    : CScrollViewWidget(parent), m_doc(doc), m_view(doc),
      m_printing(*this, [this](QPainter& painter, const QSize& page) { PaintPage(painter, page); },
                 [this] { return m_doc.GetTitle(); })
{
    setMinimumSize(200, 150);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    Attach(m_view);
    m_view.m_fnGraphCreated = [this](IGraphWindow& graph) {
        if (auto* q = dynamic_cast<CQtGraphWindow*>(&graph)) {
            q->EmbedIn(viewport(), viewport()->rect());
            m_pGraph = q->Widget();
        }
    };
    m_view.m_fnSetFocus = [this] { setFocus(Qt::OtherFocusReason); };
    m_view.OnInitialUpdate();
}

CTinViewWidget::~CTinViewWidget()
{
    m_view.m_fnGraphCreated = nullptr;
    m_view.m_fnSetFocus = nullptr;
    Detach();
}

const CCommandMap& CTinViewWidget::Commands() const
{
    if (m_nGeneration != TinViewHandlersGeneration()) {
        m_commands = CCommandMap();
        auto* self = const_cast<CTinViewWidget*>(this);
        for (const auto& [nId, fn] : TinViewHandlers()) {
            TinViewHandler handler = fn;
            m_commands.Bind(nId, [self, handler] { handler(self->m_view); });
        }
        self->m_printing.Bind(m_commands);
        m_nGeneration = TinViewHandlersGeneration();
    }
    return m_commands;
}

void CTinViewWidget::OnUpdate()
{
    m_view.OnUpdate();
    viewport()->update();
}

void CTinViewWidget::OnClientSize(int cx, int cy)
{
    m_view.OnSize(cx, cy);
    if (m_pGraph)
        m_pGraph->setGeometry(viewport()->rect());
}

void CTinViewWidget::paintEvent(QPaintEvent* event)
{
    CPaintingScope painting;
    const QRect r = event->rect();
    if (m_buffer.size() != viewport()->size())
        m_buffer = QImage(viewport()->size(), QImage::Format_RGB32);
    if (m_buffer.isNull())
        return;
    {
        QPainter fill(&m_buffer);
        fill.fillRect(r, Qt::white);
    }
    // The view draws in logical (scrolled) coordinates, straight into the
    // image's pixels.
    const CDibPoint scroll = m_view.GetScrollPosition();
    CBufferPainter dc(reinterpret_cast<std::uint32_t*>(m_buffer.bits()), m_buffer.width(), m_buffer.height(),
                      static_cast<std::size_t>(m_buffer.bytesPerLine() / 4), scroll.x, scroll.y);
    const PaintRect clip = LogicalRect(r);
    m_view.OnDraw(dc, &clip);
    QPainter painter(viewport());
    painter.drawImage(r.topLeft(), m_buffer, r);
}

void CTinViewWidget::keyPressEvent(QKeyEvent* event)
{
    const unsigned nKey = VirtualKey(*event);
    if (nKey == 0) {
        CScrollViewWidget::keyPressEvent(event);
        return;
    }
    m_view.OnKeyDown(nKey, static_cast<unsigned>(std::max(1, event->count())), 0);
    // Up and Down zoom; they never scroll the drawing.
    event->accept();
}

void CTinViewWidget::wheelEvent(QWheelEvent* event)
{
    // The stereo cursor's Z follows each wheel message; the drawing then
    // scrolls as usual.
    const QPoint at = event->position().toPoint();
    m_view.OnMouseWheel(0, event->angleDelta().y(), CDibPoint{at.x(), at.y()});
    CScrollViewWidget::wheelEvent(event);
}

void CTinViewWidget::PaintPage(QPainter& painter, const QSize& page)
{
    CPaintingScope painting; // the preview asks for pages while it paints
    CQtPainter dc(painter);
    m_view.OnPrint(dc, PaintRect{0, 0, page.width(), page.height()});
}

} // namespace qv
