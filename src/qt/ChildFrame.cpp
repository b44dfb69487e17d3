#include "qt/ChildFrame.h"

#include "commands/CommandSupport.h"
#include "platform/FileDialog.h"
#include "platform/Interaction.h"
#include "platform/PathName.h"
#include "qt/MainFrame.h"
#include "qt/QtWindows.h"
#include "qt/QuorvaneApp.h"
#include "shell/CommandIds.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QPainter>
#include <QPaintEvent>

namespace qv {

namespace {

// The name a save dialog proposes for a document that has no file yet.
std::string ProposedName(const CQuorvaneDoc& doc) { return doc.GetTitle(); }
std::string ProposedName(const CDibDoc& doc) { return doc.ProposedFileName(); }

// The rasters that the image windows open in the program were made from
// (the saved document's own among them): a bitmap save replaces none of
// them. The document's own file is not among them: saving a document to its
// own file writes the file it was read from, even while another window made
// from that file is open.
std::vector<std::string> OpenWindowSources(const CDibDoc& doc, const QMdiArea* pArea)
{
    std::vector<std::string> sources = doc.GetSourceFiles();
    auto add = [&sources](const CDibDoc& other) {
        sources.insert(sources.end(), other.GetSourceFiles().begin(), other.GetSourceFiles().end());
    };
    if (pArea)
        for (QMdiSubWindow* pWindow : pArea->subWindowList())
            if (auto* pChild = qobject_cast<CChildFrame*>(pWindow); pChild && !pChild->isHidden())
                if (const CDibDoc* pOther = pChild->GetDibDoc())
                    add(*pOther);
    for (const CDibDoc* pOther : CQtImageFrame::OpenDocuments())
        add(*pOther);
    if (!doc.GetPathName().empty())
        std::erase_if(sources, [&doc](const std::string& s) { return IsSameFile(s, doc.GetPathName()); });
    return sources;
}

// File/Save and File/Save As of a document: asks the name when bAskName or
// when the document has none yet, saves, and names the document after the
// file. A name chosen in the dialog that the refusal turns down (a raster an
// open window was made from, after the shared message) is refused before the
// question whether to replace an existing file, and nothing is written. A
// save without the dialog writes the document's own file, which the refusal
// never turns down. False when nothing was saved; path is the file written.
template <class TDoc>
bool SaveDocument(TDoc& doc, bool bAskName, const char* szFilter, const char* szDefExt,
                  const FileNameRefusal& fnRefuse, std::string& path)
{
    path = doc.GetPathName();
    if (bAskName || path.empty()) {
        CFileDialog dlg(false, szDefExt, path.empty() ? ProposedName(doc) : path,
                        OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, szFilter);
        dlg.m_fnRefuse = fnRefuse;
        if (dlg.DoModal() != IDOK)
            return false;
        path = dlg.GetPathName();
    }
    if (!doc.OnSaveDocument(path))
        return false;
    doc.SetPathName(path);
    doc.SetTitle(FileNamePart(path));
    return true;
}

} // namespace

// ---------------------------------------------------------------------------

CChildFrame::CChildFrame(std::shared_ptr<CQuorvaneDoc> pDoc, QWidget* parent)
    : QMdiSubWindow(parent), m_eKind(WindowKind::Tin), m_pTinDoc(std::move(pDoc))
{
    m_pTinView = new CTinViewWidget(*m_pTinDoc, this);
    setWidget(m_pTinView);
    BindCommon();
    m_docCommands.Bind(ID_FILE_SAVE, [this] { DoSave(m_pTinDoc->GetPathName().empty()); });
    m_docCommands.Bind(ID_FILE_SAVE_AS, [this] { DoSave(true); });
    UpdateTitle();
}

CChildFrame::CChildFrame(std::shared_ptr<CDibDoc> pDoc, CMainFrame* pFrame, QWidget* parent)
    : QMdiSubWindow(parent), m_eKind(WindowKind::Image), m_pDibDoc(std::move(pDoc)), m_pFrame(pFrame)
{
    m_pImageView = new CImageViewWidget(*m_pDibDoc, this);
    m_pImageView->Model().m_fnUpdateAllViews = [this] { UpdateAllViews(); };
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
        pNew->m_pImageView->Model().m_nPaneSlot = m_pImageView->Model().m_nPaneSlot;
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
            pWindow->m_pTinView->OnUpdate();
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
    std::string path;
    if (m_pTinDoc) {
        if (!SaveDocument(*m_pTinDoc, bAskName, "Files(*.tin)|*.tin|All Files (*.*)|*.*||", "TIN", {}, path))
            return false;
        if (CQuorvaneApp* pApp = CQuorvaneApp::Instance())
            pApp->AddToRecentFileList(path);
    } else if (m_pDibDoc) {
        const FileNameRefusal fnRefuse = [this](const std::string& strPath) {
            return OutputReplacesInput(strPath, OpenWindowSources(*m_pDibDoc, mdiArea()));
        };
        if (!SaveDocument(*m_pDibDoc, bAskName, "Bitmap Files (*.bmp)|*.bmp|All Files (*.*)|*.*||", "bmp", fnRefuse,
                          path))
            return false;
    } else {
        return false;
    }
    UpdateDocumentTitles();
    if (CQuorvaneApp* pApp = CQuorvaneApp::Instance())
        if (CMainFrame* pFrame = pApp->GetMainWnd())
            pFrame->UpdateFrameTitle();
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
