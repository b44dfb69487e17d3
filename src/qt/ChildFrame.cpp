#include "qt/ChildFrame.h"

#include "platform/FileDialog.h"
#include "platform/Interaction.h"
#include "platform/PathName.h"
#include "qt/MainFrame.h"
#include "qt/QtPainter.h"
#include "shell/CommandIds.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QImage>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qv {

namespace {

// The bitmap as an upright picture; a null image without a bitmap or for a
// format that cannot be shown.
QImage DibToImage(const std::uint8_t* dib)
{
    if (!dib)
        return {};
    return PaintBitmapToQImage(DibPaintBitmap(dib));
}

} // namespace

// The painted surface inside the image view's scroll area.
class CImageCanvas : public QWidget {
public:
    explicit CImageCanvas(CImageViewWidget& view) : m_view(view)
    {
        setMouseTracking(true);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    void Refresh() { update(); }

protected:
    // Paints the image rows and columns that the exposed part shows, one
    // more on every side, through the bitmap painter.
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), palette().window());
        const CDibDoc& doc = m_view.GetDocument();
        const std::uint8_t* dib = doc.GetDib();
        if (!dib)
            return;
        const double z = m_view.GetZoom();
        const int nHeight = DibHeight(dib);
        const QRect r = event->rect();
        const int top = static_cast<int>(std::trunc(r.top() / z)) - 1;
        const int bottom = static_cast<int>(std::trunc((r.bottom() + 1) / z)) + 1;
        const int left = static_cast<int>(std::trunc(r.left() / z)) - 1;
        const int right = static_cast<int>(std::trunc((r.right() + 1) / z)) + 1;
        const PaintRect src{left, nHeight - bottom, right, nHeight - top};
        const PaintRect dst{static_cast<int>(std::trunc(left * z)), static_cast<int>(std::trunc(top * z)),
                            static_cast<int>(std::trunc(right * z)), static_cast<int>(std::trunc(bottom * z))};
        CQtPainter qtPainter(painter);
        DibPaint(qtPainter, dst, dib, src, doc.GetPalette());
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        const QPoint p = event->position().toPoint();
        m_view.ShowReadOut(p.x(), p.y());
        QWidget::mouseMoveEvent(event);
    }

private:
    CImageViewWidget& m_view;
};

// ---------------------------------------------------------------------------

CTinViewWidget::CTinViewWidget(CQuorvaneDoc& doc, QWidget* parent) : QWidget(parent), m_doc(doc)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 150);
}

const CCommandMap& CTinViewWidget::Commands() const
{
    if (m_nGeneration != TinViewHandlersGeneration()) {
        m_commands = CCommandMap();
        for (const auto& [nId, fn] : TinViewHandlers()) {
            TinViewHandler handler = fn;
            m_commands.Bind(nId, [this, handler] { handler(m_doc); });
        }
        m_nGeneration = TinViewHandlersGeneration();
    }
    return m_commands;
}

void CTinViewWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::white);
}

// ---------------------------------------------------------------------------

CImageViewWidget::CImageViewWidget(CDibDoc& doc, CMainFrame* pFrame, QWidget* parent)
    : QScrollArea(parent), m_doc(doc), m_pFrame(pFrame)
{
    auto* pCanvas = new CImageCanvas(*this);
    m_pCanvas = pCanvas;
    setWidget(pCanvas);
    setWidgetResizable(false);
    setMinimumSize(200, 150);
    m_commands.Bind(ID_VIEW_ZOOMIN, [this] { OnZoomIn(); });
    m_commands.Bind(ID_VIEW_ZOOMOUT, [this] { OnZoomOut(); });
    m_commands.Bind(ID_VIEW_ZOOM1TO1, [this] { OnZoom1to1(); });
    m_commands.Bind(ID_VIEW_ZOOM1TO5, [this] { OnZoom1to5(); });
    m_commands.Bind(ID_EDIT_COPY, [this] { OnEditCopy(); }, [this] { return m_doc.GetDib() != nullptr; });
    m_commands.Bind(ID_EDIT_PASTE, [this] { OnEditPaste(); }, [] {
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        return mime && mime->hasImage();
    });
    UpdateScrollSizes();
}

void CImageViewWidget::UpdateScrollSizes()
{
    const CDibSize size = m_doc.GetDocSize();
    const int w = static_cast<int>(std::trunc(size.cx * m_dZoom));
    const int h = static_cast<int>(std::trunc(size.cy * m_dZoom));
    m_pCanvas->resize(std::max(w, 1), std::max(h, 1));
    static_cast<CImageCanvas*>(m_pCanvas)->Refresh();
}

int CImageViewWidget::SetZoom(double dZoom)
{
    m_dZoom = dZoom;
    UpdateScrollSizes();
    m_pCanvas->repaint();
    return 1;
}

void CImageViewWidget::ZoomKeepingCentre(double dNewZoom, double dStep)
{
    QScrollBar* bars[2] = {horizontalScrollBar(), verticalScrollBar()};
    const int client[2] = {viewport()->width(), viewport()->height()};
    const int old[2] = {bars[0]->value(), bars[1]->value()};
    m_dZoom = dNewZoom;
    UpdateScrollSizes();
    const CDibSize size = m_doc.GetDocSize();
    const int newSize[2] = {static_cast<int>(std::trunc(size.cx * m_dZoom)),
                            static_cast<int>(std::trunc(size.cy * m_dZoom))};
    for (int a = 0; a < 2; ++a) {
        int pos = 0;
        if (newSize[a] >= client[a])
            pos = static_cast<int>(std::trunc((old[a] + client[a] / 2.0) * dStep - client[a] / 2.0));
        bars[a]->setValue(pos);
    }
    m_pCanvas->repaint();
}

void CImageViewWidget::OnZoomIn() { ZoomKeepingCentre(m_dZoom * m_dZoomStep, m_dZoomStep); }

void CImageViewWidget::OnZoomOut() { ZoomKeepingCentre(m_dZoom / m_dZoomStep, 1.0 / m_dZoomStep); }

void CImageViewWidget::OnZoom1to1() { SetZoom(1.0); }

void CImageViewWidget::OnZoom1to5() { ZoomKeepingCentre(5.0, m_dZoomStep); }

void CImageViewWidget::OnEditCopy()
{
    const std::uint8_t* dib = m_doc.GetDib();
    if (!dib)
        return;
    CWaitCursor wait;
    const QImage image = DibToImage(dib);
    if (!image.isNull())
        QGuiApplication::clipboard()->setImage(image);
}

void CImageViewWidget::OnEditPaste()
{
    PackedDib dib;
    {
        CWaitCursor wait;
        const QImage image = QGuiApplication::clipboard()->image();
        if (image.isNull())
            return;
        dib = PackedDibFromQImage(image);
    }
    if (dib.empty())
        return;
    m_doc.ReplaceDib(std::move(dib));
    m_doc.InitDibData();
    m_doc.SetModifiedFlag(true);
    UpdateScrollSizes();
    if (m_fnDocChanged)
        m_fnDocChanged();
}

std::string CImageViewWidget::ReadOut(int nCanvasX, int nCanvasY) const
{
    const int col = static_cast<int>(std::trunc(nCanvasX / m_dZoom));
    const int row = static_cast<int>(std::trunc(nCanvasY / m_dZoom));
    char buf[64];
    std::snprintf(buf, sizeof buf, "(col:%d, row:%d)", col, row);
    std::string text = buf;
    const std::uint8_t* dib = m_doc.GetDib();
    if (!dib)
        return text;
    std::uint8_t p[3] = {0, 0, 0};
    const int n = DibGetPixel(dib, col, DibHeight(dib) - row - 1, p);
    if (n == -1) {
        text += "(Out of range)";
    } else if (n == -2) {
        text += "(Format not supported)";
    } else {
        for (int i = 0; i < n; ++i) {
            std::snprintf(buf, sizeof buf, i == 0 ? " (%u" : ",%u", static_cast<unsigned>(p[i]));
            text += buf;
        }
        text += ")";
    }
    return text;
}

void CImageViewWidget::ShowReadOut(int nCanvasX, int nCanvasY)
{
    const std::string text = ReadOut(nCanvasX, nCanvasY);
    if (!m_doc.GetDib()) {
        if (m_pFrame)
            m_pFrame->SetPaneText(0, text);
        return;
    }
    if (m_pFrame) {
        if (std::string* part = m_pFrame->GetPaneTextBuffer(m_nPaneSlot))
            *part = text;
        m_pFrame->UpdateStatusPane(0);
    }
}

// ---------------------------------------------------------------------------

CChildFrame::CChildFrame(std::shared_ptr<CQuorvaneDoc> pDoc, QWidget* parent)
    : QMdiSubWindow(parent), m_eKind(WindowKind::Tin), m_pTinDoc(std::move(pDoc))
{
    m_pTinView = new CTinViewWidget(*m_pTinDoc, this);
    setWidget(m_pTinView);
    BindCommon();
    UpdateTitle();
}

CChildFrame::CChildFrame(std::shared_ptr<CDibDoc> pDoc, CMainFrame* pFrame, QWidget* parent)
    : QMdiSubWindow(parent), m_eKind(WindowKind::Image), m_pDibDoc(std::move(pDoc)), m_pFrame(pFrame)
{
    m_pImageView = new CImageViewWidget(*m_pDibDoc, pFrame, this);
    m_pImageView->m_fnDocChanged = [this] { UpdateAllViews(); };
    setWidget(m_pImageView);
    BindCommon();
    m_docCommands.Bind(ID_FILE_SAVE, [this] { DoSave(m_pDibDoc->GetPathName().empty()); });
    m_docCommands.Bind(ID_FILE_SAVE_AS, [this] { DoSave(true); });
    UpdateTitle();
}

CChildFrame::~CChildFrame() = default;

CChildFrame* CChildFrame::MakeNewWindow(CMainFrame* pFrame) const
{
    CChildFrame* pNew = m_pTinDoc ? new CChildFrame(m_pTinDoc) : new CChildFrame(m_pDibDoc, pFrame);
    if (m_pImageView) {
        pNew->m_pImageView->m_nPaneSlot = m_pImageView->m_nPaneSlot;
        pNew->m_pImageView->SetZoom(m_pImageView->GetZoom());
    }
    return pNew;
}

bool CChildFrame::SameDocument(const CChildFrame& other) const
{
    return (m_pTinDoc && m_pTinDoc == other.m_pTinDoc) || (m_pDibDoc && m_pDibDoc == other.m_pDibDoc);
}

std::vector<CChildFrame*> CChildFrame::DocumentWindows() const
{
    std::vector<CChildFrame*> windows;
    QMdiArea* pArea = mdiArea();
    if (!pArea) {
        if (!m_bClosing)
            windows.push_back(const_cast<CChildFrame*>(this));
        return windows;
    }
    for (QMdiSubWindow* pWindow : pArea->subWindowList(QMdiArea::CreationOrder))
        if (auto* pChild = qobject_cast<CChildFrame*>(pWindow))
            if (!pChild->m_bClosing && SameDocument(*pChild))
                windows.push_back(pChild);
    return windows;
}

void CChildFrame::UpdateAllViews()
{
    for (CChildFrame* pWindow : DocumentWindows()) {
        if (pWindow->m_pImageView && pWindow != this)
            pWindow->m_pImageView->UpdateScrollSizes();
        if (pWindow->m_pTinView)
            pWindow->m_pTinView->update();
        pWindow->UpdateTitle();
    }
}

void CChildFrame::UpdateDocumentTitles()
{
    for (CChildFrame* pWindow : DocumentWindows())
        pWindow->UpdateTitle();
}

void CChildFrame::BindCommon()
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_frameCommands.Bind(ID_FILE_CLOSE, [this] { close(); });
}

const CCommandMap* CChildFrame::ViewCommands() const
{
    if (m_pTinView)
        return &m_pTinView->Commands();
    if (m_pImageView)
        return &m_pImageView->Commands();
    return nullptr;
}

std::string CChildFrame::GetDocTitle() const
{
    if (m_pTinDoc)
        return m_pTinDoc->GetTitle();
    if (m_pDibDoc)
        return m_pDibDoc->GetTitle();
    return {};
}

bool CChildFrame::IsDocModified() const
{
    return (m_pTinDoc && m_pTinDoc->IsModified()) || (m_pDibDoc && m_pDibDoc->IsModified());
}

void CChildFrame::UpdateTitle()
{
    std::string title = GetDocTitle();
    const std::vector<CChildFrame*> windows = DocumentWindows();
    if (windows.size() > 1) {
        const auto it = std::find(windows.begin(), windows.end(), this);
        if (it != windows.end()) {
            title += ':';
            title += std::to_string(it - windows.begin() + 1);
        }
    }
    setWindowTitle(QString::fromStdString(title));
}

bool CChildFrame::DoSave(bool bAskName)
{
    if (!m_pDibDoc)
        return false;
    std::string path = m_pDibDoc->GetPathName();
    if (bAskName || path.empty()) {
        std::string chosen = path.empty() ? m_pDibDoc->GetTitle() : path;
        if (!AskSaveFile(chosen, "Bitmap Files (*.bmp)|*.bmp|All Files (*.*)|*.*||", {}, "bmp",
                         OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, chosen))
            return false;
        path = chosen;
    }
    if (!m_pDibDoc->OnSaveDocument(path))
        return false;
    m_pDibDoc->SetPathName(path);
    m_pDibDoc->SetTitle(FileNamePart(path));
    UpdateDocumentTitles();
    return true;
}

bool CChildFrame::SaveModified(bool bEvenIfOthersShowIt)
{
    if (!IsDocModified() || (!bEvenIfOthersShowIt && DocumentWindows().size() > 1))
        return true;
    const int nAnswer = AfxMessageBox("Save changes to " + GetDocTitle() + "?", MB_YESNOCANCEL | MB_ICONEXCLAMATION);
    if (nAnswer == IDCANCEL)
        return false;
    if (nAnswer != IDYES)
        return true;
    return DoSave(false);
}

void CChildFrame::closeEvent(QCloseEvent* event)
{
    if (!SaveModified()) {
        event->ignore();
        return;
    }
    QMdiSubWindow::closeEvent(event);
    if (event->isAccepted()) {
        m_bClosing = true;
        UpdateDocumentTitles();
    }
}

} // namespace qv
