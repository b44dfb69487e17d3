// The one seam through which every user interaction passes: message boxes,
// status texts, the wait cursor and the debug trace. Engines and command
// handlers call the free functions below; the active backend (the Qt program
// or the scripted test backend) decides what the user sees.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Message-box type bits and answers, with the values the program has always used.
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_ICONHAND = 0x10;
inline constexpr unsigned MB_ICONSTOP = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr unsigned MB_TYPEMASK = 0x0F;
inline constexpr unsigned MB_ICONMASK = 0xF0;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// The caption of message boxes that name none.
inline constexpr const char* kAppTitle = "Quorvane";

class IInteraction {
public:
    virtual ~IInteraction() = default;

    // Shows a modal message box; returns the button pressed (IDOK ...).
    virtual int MessageBox(const std::string& text, const std::string& caption, unsigned type) = 0;
    // Replaces the text of status pane 0 and repaints it at once.
    virtual void SetStatusText(const std::string& text) = 0;
    // Called when the wait cursor turns on (depth 0 -> 1) and off (1 -> 0).
    virtual void SetWaitCursor(bool on) = 0;
    // The debug trace sink; only called while tracing is on.
    virtual void Trace(std::string_view text) = 0;
};

// The active backend. With none installed, a quiet backend answers IDOK and
// drops everything, so engines can run from plain programs.
IInteraction& Ui();
// Installs a backend (not owned); nullptr restores the quiet one.
void SetUi(IInteraction* backend);

// A message box with the program's title as caption.
int AfxMessageBox(const std::string& text, unsigned type = MB_OK);
int MessageBox(const std::string& text, const std::string& caption, unsigned type = MB_OK);
void SetStatusText(const std::string& text);

// The debug trace, off unless asked for. Check TraceEnabled() before
// formatting anything in a loop.
bool TraceEnabled();
void EnableTrace(bool on);
void TraceText(std::string_view text);

// Nested wait cursor: the cursor shows while at least one guard lives.
void BeginWaitCursor();
void EndWaitCursor();
int WaitCursorDepth();

class CWaitCursor {
public:
    CWaitCursor() { BeginWaitCursor(); }
    ~CWaitCursor() { EndWaitCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

} // namespace qv
