#include "qt/TinViewWidget.h"

#include "platform/AtomicReplace.h"
#include "platform/BufferPainter.h"
#include "platform/FileDialog.h"
#include "platform/Interaction.h"
#include "platform/PathName.h"
#include "qt/QtInteraction.h"
#include "qt/QtPainter.h"
#include "qt/QtWindows.h"
#include "qt/QuorvaneApp.h"
#include "shell/CommandIds.h"

#include <QKeyEvent>
#include <QWheelEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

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

constexpr const char* kPdfFilter = "PDF Files (*.pdf)|*.pdf|All Files (*.*)|*.*||";
constexpr const char* kPrintFailed = "The page could not be printed.";

} // namespace

CTinViewWidget::CTinViewWidget(CQuorvaneDoc& doc, QWidget* parent) : CScrollViewWidget(parent), m_doc(doc), m_view(doc)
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
        m_commands.Bind(ID_FILE_PRINT, [self] { self->OnFilePrint(); });
        m_commands.Bind(ID_FILE_PRINT_DIRECT, [self] { self->OnFilePrintDirect(); });
        m_commands.Bind(ID_FILE_PRINT_PREVIEW, [self] { self->OnFilePrintPreview(); });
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

QPrinter& CTinViewWidget::Printer()
{
    if (CQuorvaneApp* app = CQuorvaneApp::Instance())
        return *app->GetPrinter();
    if (!m_pOwnPrinter)
        m_pOwnPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_pOwnPrinter;
}

void CTinViewWidget::PaintPage(QPainter& painter, const QSize& page)
{
    CPaintingScope painting; // the preview asks for pages while it paints
    CQtPainter dc(painter);
    m_view.OnPrint(dc, PaintRect{0, 0, page.width(), page.height()});
}

bool CTinViewWidget::PrintTo(QPrinter& printer)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    PaintPage(painter, QSize(printer.width(), printer.height()));
    return painter.end();
}

void CTinViewWidget::DoPrint(bool bDialog)
{
    QPrinter& printer = Printer();
    if (printer.outputFormat() == QPrinter::PdfFormat || printer.printerName().isEmpty()) {
        // A PDF file: its name is asked, and an existing file is replaced
        // only by a whole new one.
        std::string path = CutAtLastDotInName(m_doc.GetTitle().empty() ? std::string("untitled") : m_doc.GetTitle()) + ".pdf";
        if (!AskSaveFile(path, kPdfFilter, "Print to File", "pdf"))
            return;
        CAtomicReplace out(path);
        if (!out.Create()) {
            AfxMessageBox("Write file " + path + " error!", MB_ICONEXCLAMATION);
            return;
        }
        out.ReleaseHandle();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(out.TempPath()));
        const bool bPrinted = PrintTo(printer);
        printer.setOutputFileName(QString());
        if (!bPrinted || !out.Commit()) {
            out.Abort();
            AfxMessageBox("Write file " + path + " error!", MB_ICONEXCLAMATION);
        }
        return;
    }
    if (bDialog) {
        QPrintDialog dlg(&printer, this);
        if (dlg.exec() != QDialog::Accepted)
            return;
    }
    if (!PrintTo(printer))
        AfxMessageBox(kPrintFailed, MB_ICONEXCLAMATION);
}

void CTinViewWidget::OnFilePrint() { DoPrint(true); }

void CTinViewWidget::OnFilePrintDirect() { DoPrint(false); }

void CTinViewWidget::OnFilePrintPreview()
{
    QPrintPreviewDialog dlg(&Printer(), window());
    dlg.setWindowTitle(QStringLiteral("Print Preview"));
    connect(&dlg, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* printer) { PrintTo(*printer); });
    dlg.exec();
}

} // namespace qv
