#include "shell/LogWnd.h"

#include "platform/Interaction.h"

namespace qv {

CLogWnd::~CLogWnd() = default;

bool CLogWnd::Create()
{
    if (m_pWnd)
        return true;
    m_pWnd = CreateLogWindow();
    if (!m_pWnd)
        return false;
    if (!m_strLog.empty())
        m_pWnd->SetText(m_strLog);
    m_pWnd->Show(true);
    return true;
}

bool CLogWnd::DropIfClosed()
{
    if (!m_pWnd || m_pWnd->IsOpen())
        return false;
    // The user closed the window: its text goes with it.
    std::string().swap(m_strLog);
    return true;
}

int CLogWnd::SetText(const std::string& text)
{
    if (DropIfClosed())
        return 1;
    m_strLog = text;
    if (IsWindowOpen())
        m_pWnd->SetText(text);
    return 1;
}

int CLogWnd::AppendText(const std::string& text)
{
    if (DropIfClosed())
        return 1;
    m_strLog += text;
    if (IsWindowOpen())
        m_pWnd->AppendText(text);
    return 1;
}

void CLogWnd::ShowWindow(bool bShow)
{
    if (IsWindowOpen())
        m_pWnd->Show(bShow);
}

void CLogWnd::ShowMinimized()
{
    if (IsWindowOpen())
        m_pWnd->ShowMinimized();
}

} // namespace qv
