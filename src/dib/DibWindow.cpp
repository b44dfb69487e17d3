#include "dib/DibWindow.h"

namespace qv {

CDibWindow::CDibWindow(std::unique_ptr<IImageWindow> pShown)
    : m_pShown(std::move(pShown)), m_pDoc(std::make_unique<CDibDoc>()), m_pView(std::make_unique<CDibView>(*m_pDoc))
{
    m_pDoc->OnNewDocument();
    if (m_pShown)
        m_pDoc->SetTitle(m_pShown->GetTitle());
    m_pView->OnInitialUpdate();
}

CDibWindow::~CDibWindow() = default;

bool CDibWindow::IsOpen() const { return !m_bClosed && (!m_pShown || m_pShown->IsOpen()); }

void CDibWindow::SetTitle(const std::string& title)
{
    m_pDoc->SetTitle(title);
    if (m_pShown)
        m_pShown->SetTitle(title);
}

std::string CDibWindow::GetTitle() const { return m_pDoc->GetTitle(); }

void CDibWindow::Invalidate()
{
    if (m_pShown)
        m_pShown->Invalidate();
}

void CDibWindow::Close()
{
    if (m_bClosed)
        return;
    m_bClosed = true;
    if (m_pShown)
        m_pShown->Close();
}

void CDibWindow::PlaceFrame(const CFramePlace& place)
{
    m_place = place;
    if (m_pShown)
        m_pShown->PlaceFrame(place);
}

CFramePlace CDibWindow::GetShownFramePlace() const
{
    return m_pShown ? m_pShown->GetShownFramePlace() : m_place;
}

CDibDoc* CDibWindow::GetDibDoc() { return IsOpen() ? m_pDoc.get() : nullptr; }

CDibView* CDibWindow::GetDibView() { return IsOpen() ? m_pView.get() : nullptr; }

CDibDoc* DibDocOf(IImageWindow* pWnd)
{
    auto* p = dynamic_cast<IDibWindow*>(pWnd);
    return p && pWnd->IsOpen() ? p->GetDibDoc() : nullptr;
}

CDibView* DibViewOf(IImageWindow* pWnd)
{
    auto* p = dynamic_cast<IDibWindow*>(pWnd);
    return p && pWnd->IsOpen() ? p->GetDibView() : nullptr;
}

} // namespace qv
