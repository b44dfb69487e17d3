#include "qt/ChildFrame.h"

#include "platform/FileDialog.h"
#include "platform/Interaction.h"
#include "platform/PathName.h"
#include "qt/MainFrame.h"
#include "qt/QuorvaneApp.h"
#include "shell/CommandIds.h"

#include <QCloseEvent>
#include <QPainter>
#include <QPaintEvent>

namespace qv {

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

CChildFrame::CChildFrame(std::unique_ptr<CQuorvaneDoc> pDoc, QWidget* parent)
    : QMdiSubWindow(parent), m_eKind(WindowKind::Tin), m_pTinDoc(std::move(pDoc))
{
    m_pTinView = new CTinViewWidget(*m_pTinDoc, this);
    setWidget(m_pTinView);
    BindCommon();
    m_docCommands.Bind(ID_FILE_SAVE, [this] { DoSave(m_pTinDoc->GetPathName().empty()); });
    m_docCommands.Bind(ID_FILE_SAVE_AS, [this] { DoSave(true); });
    UpdateTitle();
}

CChildFrame::CChildFrame(std::unique_ptr<CDibDoc> pDoc, CMainFrame* /*pFrame*/, QWidget* parent)
    : QMdiSubWindow(parent), m_eKind(WindowKind::Image), m_pDibDoc(std::move(pDoc))
{
    m_pImageView = new CImageViewWidget(*m_pDibDoc, this);
    setWidget(m_pImageView);
    BindCommon();
    m_docCommands.Bind(ID_FILE_SAVE, [this] { DoSave(m_pDibDoc->GetPathName().empty()); });
    m_docCommands.Bind(ID_FILE_SAVE_AS, [this] { DoSave(true); });
    UpdateTitle();
}

CChildFrame::~CChildFrame() = default;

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
    setWindowTitle(QString::fromStdString(GetDocTitle()));
}

bool CChildFrame::DoSaveTin(bool bAskName)
{
    std::string path = m_pTinDoc->GetPathName();
    if (bAskName || path.empty()) {
        std::string chosen = path.empty() ? m_pTinDoc->GetTitle() : path;
        if (!AskSaveFile(chosen, "Files(*.tin)|*.tin|All Files (*.*)|*.*||", {}, "TIN",
                         OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, chosen))
            return false;
        path = chosen;
    }
    if (!m_pTinDoc->OnSaveDocument(path))
        return false;
    m_pTinDoc->SetPathName(path);
    UpdateTitle();
    if (CQuorvaneApp* pApp = CQuorvaneApp::Instance()) {
        pApp->AddToRecentFileList(path);
        if (CMainFrame* pFrame = pApp->GetMainWnd())
            pFrame->UpdateFrameTitle();
    }
    return true;
}

bool CChildFrame::DoSave(bool bAskName)
{
    if (m_pTinDoc)
        return DoSaveTin(bAskName);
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
    UpdateTitle();
    return true;
}

bool CChildFrame::SaveModified()
{
    if (!IsDocModified())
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
}

} // namespace qv
