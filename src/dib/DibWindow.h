// What an image window holds besides its look: its document and its view's
// model. Backends whose image windows show documents give both through
// IDibWindow; for the others (the quiet and the scripted backends) CDibWindow
// keeps a document and a view itself around the backend's window, which
// still records and closes.
#pragma once

#include "dib/DibDoc.h"
#include "dib/DibView.h"
#include "platform/Windows.h"

#include <memory>
#include <string>

namespace qv {

class IDibWindow {
public:
    virtual ~IDibWindow() = default;
    // The window's document and view; null once the window is closed.
    virtual CDibDoc* GetDibDoc() = 0;
    virtual CDibView* GetDibView() = 0;
};

class CDibWindow : public IImageWindow, public IDibWindow {
public:
    // Wraps the backend's window (which may be null: a window of its own).
    explicit CDibWindow(std::unique_ptr<IImageWindow> pShown);
    ~CDibWindow() override;

    bool IsOpen() const override;
    // The document's title, shown by the backend's window.
    void SetTitle(const std::string& title) override;
    std::string GetTitle() const override;
    void Invalidate() override;
    void Close() override;
    // Kept here and passed on to the backend's window.
    void PlaceFrame(const CFramePlace& place) override;
    CFramePlace GetFramePlace() const override { return m_place; }
    // The backend's window's, when there is one.
    CFramePlace GetShownFramePlace() const override;

    CDibDoc* GetDibDoc() override;
    CDibView* GetDibView() override;

private:
    std::unique_ptr<IImageWindow> m_pShown;
    std::unique_ptr<CDibDoc> m_pDoc;
    std::unique_ptr<CDibView> m_pView;
    bool m_bClosed = false;
    CFramePlace m_place;
};

// The document and the view of an image window handle; null for a closed
// window, a null handle or one that holds none.
CDibDoc* DibDocOf(IImageWindow* pWnd);
CDibView* DibViewOf(IImageWindow* pWnd);

} // namespace qv
