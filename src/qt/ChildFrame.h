// The MDI child window of both document types and the two views it can hold:
// the TIN window's view and the image window's view (qt/DibViewWidget.h).
#pragma once

#include "dib/DibDoc.h"
#include "qt/DibViewWidget.h"
#include "shell/CommandRouter.h"
#include "shell/QuorvaneDoc.h"

#include <QMdiSubWindow>
#include <QWidget>

#include <memory>
#include <string>

namespace qv {

class CMainFrame;

// The view of a TIN window. It binds every registered analysis handler; an
// analysis command without one is shown disabled.
class CTinViewWidget : public QWidget {
    Q_OBJECT
public:
    CTinViewWidget(CQuorvaneDoc& doc, QWidget* parent = nullptr);
    CQuorvaneDoc& GetDocument() { return m_doc; }
    // The view's commands: every registered analysis handler.
    const CCommandMap& Commands() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CQuorvaneDoc& m_doc;
    mutable CCommandMap m_commands;
    mutable int m_nGeneration = -1; // of the handlers bound in m_commands
};

class CChildFrame : public QMdiSubWindow {
    Q_OBJECT
public:
    // A TIN window for a TIN document (owned by the window).
    CChildFrame(std::unique_ptr<CQuorvaneDoc> pDoc, QWidget* parent = nullptr);
    // An image window for an image document (owned by the window).
    CChildFrame(std::unique_ptr<CDibDoc> pDoc, CMainFrame* pFrame, QWidget* parent = nullptr);
    ~CChildFrame() override;

    WindowKind Kind() const { return m_eKind; }
    CQuorvaneDoc* GetTinDoc() { return m_pTinDoc.get(); }
    CDibDoc* GetDibDoc() { return m_pDibDoc.get(); }
    CTinViewWidget* GetTinView() { return m_pTinView; }
    CImageViewWidget* GetImageView() { return m_pImageView; }

    std::string GetDocTitle() const;
    bool IsDocModified() const;
    // Shows the document's title as the window's title.
    void UpdateTitle();

    // The maps of this window on the command route: its frame, view, document.
    const CCommandMap& FrameCommands() const { return m_frameCommands; }
    const CCommandMap* ViewCommands() const;
    const CCommandMap& DocCommands() const { return m_docCommands; }

    // Asks whether a modified document is to be saved; false when the user
    // cancelled (the window then stays open).
    bool SaveModified();
    // File/Save and File/Save As (asking the name when bAskName or when the
    // document has no path yet); false when nothing was saved.
    bool DoSave(bool bAskName);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BindCommon();

    WindowKind m_eKind;
    std::unique_ptr<CQuorvaneDoc> m_pTinDoc;
    std::unique_ptr<CDibDoc> m_pDibDoc;
    CTinViewWidget* m_pTinView = nullptr;
    CImageViewWidget* m_pImageView = nullptr;
    CCommandMap m_frameCommands;
    CCommandMap m_docCommands;
};

} // namespace qv
