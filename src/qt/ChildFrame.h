// The MDI child window of both document types and the two views it can hold:
// the TIN window's view and the image window's view (qt/DibViewWidget.h).
#pragma once

#include "dib/DibDoc.h"
#include "qt/DibViewWidget.h"
#include "shell/CommandRouter.h"
#include "shell/QuorvaneDoc.h"
#include "qt/TinViewWidget.h"

#include <QMdiSubWindow>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class CMainFrame;

class CChildFrame : public QMdiSubWindow {
    Q_OBJECT
public:
    // A TIN window for a TIN document. The windows of a document own it
    // together (Window/New Window shows a document in a second window).
    CChildFrame(std::shared_ptr<CQuorvaneDoc> pDoc, QWidget* parent = nullptr);
    // An image window for an image document, owned as above.
    CChildFrame(std::shared_ptr<CDibDoc> pDoc, CMainFrame* pFrame, QWidget* parent = nullptr);
    ~CChildFrame() override;

    // Window/New Window: another window with a view of this window's document.
    CChildFrame* MakeNewWindow(CMainFrame* pFrame) const;
    // The open windows showing this window's document (this one included),
    // in the order they were made.
    std::vector<CChildFrame*> DocumentWindows() const;
    // True when both windows show the same document.
    bool SameDocument(const CChildFrame& other) const;
    // Refreshes every window of the document after it changed.
    void UpdateAllViews();
    // Renumbers the titles of the document's windows (after one was added).
    void UpdateDocumentTitles();
    // An image window a command opened waits to be sized to its image
    // (CMainFrame::FitToImageLater) until this is cleared.
    bool FitToImagePending() const { return m_bFitToImagePending; }
    void SetFitToImagePending(bool bPending) { m_bFitToImagePending = bPending; }

    WindowKind Kind() const { return m_eKind; }
    CQuorvaneDoc* GetTinDoc() { return m_pTinDoc.get(); }
    CDibDoc* GetDibDoc() { return m_pDibDoc.get(); }
    CTinViewWidget* GetTinView() { return m_pTinView; }
    CImageViewWidget* GetImageView() { return m_pImageView; }

    std::string GetDocTitle() const;
    bool IsDocModified() const;
    // Shows the document's title as the window's title; with several windows
    // on one document, each adds ":" and its number ("site.tin:2").
    void UpdateTitle();

    // The maps of this window on the command route: its frame, view, document.
    const CCommandMap& FrameCommands() const { return m_frameCommands; }
    const CCommandMap* ViewCommands() const;
    const CCommandMap& DocCommands() const { return m_docCommands; }

    // Asks whether a modified document is to be saved; false when the user
    // cancelled (the window then stays open). Closing one of several windows
    // of a document asks nothing unless bEvenIfOthersShowIt.
    bool SaveModified(bool bEvenIfOthersShowIt = false);
    // File/Save and File/Save As (asking the name when bAskName or when the
    // document has no path yet); false when nothing was saved.
    bool DoSave(bool bAskName);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BindCommon();

    WindowKind m_eKind;
    std::shared_ptr<CQuorvaneDoc> m_pTinDoc;
    std::shared_ptr<CDibDoc> m_pDibDoc;
    CMainFrame* m_pFrame = nullptr;
    bool m_bClosing = false; // closed, not yet destroyed
    bool m_bFitToImagePending = false;
    CTinViewWidget* m_pTinView = nullptr;
    CImageViewWidget* m_pImageView = nullptr;
    CCommandMap m_frameCommands;
    CCommandMap m_docCommands;
};

} // namespace qv
