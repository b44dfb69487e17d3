// The log window of long-running commands ("Log Window"): a modeless,
// resizable text window. The object keeps the whole text; the window shows
// it. Commands replace the text or append to it.
#pragma once

#include "platform/Windows.h"

#include <memory>
#include <string>

namespace qv {

class CLogWnd {
public:
    CLogWnd() = default;
    // Destroys the window (when the user has not closed it already).
    ~CLogWnd();
    CLogWnd(const CLogWnd&) = delete;
    CLogWnd& operator=(const CLogWnd&) = delete;

    // Creates and shows the window through the interaction seam; its look is
    // always the program's own. The text kept so far is shown. True when the
    // window exists; a second call changes nothing.
    bool Create();
    // True while the window exists and the user has not closed it.
    bool IsWindowOpen() const { return m_pWnd && m_pWnd->IsOpen(); }
    // True once Create made the window (whether or not it is still open).
    bool WasCreated() const { return m_pWnd != nullptr; }

    // The kept text := text; the window shows it. 1. (Once the user closed
    // the window, these keep nothing.)
    int SetText(const std::string& text);
    // Appends text to the kept text (no separator: callers include their own
    // line breaks); the window shows the whole text. 1.
    int AppendText(const std::string& text);
    const std::string& GetText() const { return m_strLog; }
    // Shows or hides the window.
    void ShowWindow(bool bShow);
    // Shows the window minimised.
    void ShowMinimized();

    // The window's handle (null before Create).
    ILogWindow* Window() const { return m_pWnd.get(); }

private:
    // Once the user closed the window, the text is dropped and kept no more.
    bool DropIfClosed();

    std::string m_strLog;
    std::unique_ptr<ILogWindow> m_pWnd;
};

} // namespace qv
