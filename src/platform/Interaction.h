// The one seam through which every user interaction passes: message boxes,
// status texts, the wait cursor, the debug trace, file dialogs, parameter
// dialogs and the log, graph and image windows. Engines and command handlers
// call the free functions below (and CFileDialog, the dialog models of
// platform/Dialogs.h); the active backend (the Qt program or the scripted
// test backend) decides what the user sees.
#pragma once

#include "platform/FileDialog.h"
#include "platform/Windows.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class CDialogModel;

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

    // The operations below have quiet defaults (nothing shown, dialogs
    // cancelled, windows kept in memory), so a backend implements what it shows.

    // Writes read-out part nSlot (0 to 2) of the status bar, which the main
    // frame joins into pane 0.
    virtual void SetStatusPart(int nSlot, const std::string& text);
    // Shows a file dialog; on IDOK fills paths (one path unless multiple
    // selection was asked). Returns IDOK or IDCANCEL.
    virtual int FileDialog(const CFileDialogRequest& req, std::vector<std::string>& paths);
    // Shows a parameter dialog modally until the user cancels or the model
    // accepts the controls (CDialogModel::OnOK). Returns IDOK or IDCANCEL.
    virtual int DoModal(CDialogModel& dialog);
    // Whether a dialog shown now would be answered by someone (a user, or a
    // script with a dialog answer queued). Loops that re-ask until a value is
    // valid stop when nobody is left to answer.
    virtual bool CanAnswerDialog() const { return false; }
    // Such a loop gives up here: the dialog refused its last answer and
    // nobody is left to answer its next showing (CanAnswerDialog false).
    // Nothing is shown; a scripting backend may record it, or stop the run.
    virtual void NoAnswerLeft(const CDialogModel&) {}
    // A value prompt closed on a value its command ends on without a word,
    // by its design (CValueRule::ends), or kept a preset its rule does not
    // take: the command ends now, reading and writing nothing more. Nothing
    // is shown; a scripting backend may record it, or stop the run there.
    virtual void CommandEndsOnValue(const CDialogModel&) {}
    // Windows; a null graph window means it cannot be created.
    virtual std::unique_ptr<ILogWindow> CreateLogWindow();
    virtual std::unique_ptr<IGraphWindow> CreateGraphWindow();
    virtual std::unique_ptr<IImageWindow> CreateImageWindow(const std::string& title);
    // An image window in a top-level frame of its own rather than a child of
    // the main window; by default the same as CreateImageWindow.
    virtual std::unique_ptr<IImageWindow> CreateFrameImageWindow(const std::string& title);
    // The width and height in pixels of the area image windows are placed
    // in: the main window's client area, where the program has one, else the
    // screen's; 1280 x 1024 for backends that show nothing. Places are
    // relative to its top-left corner (x and y are 0).
    virtual CFramePlace GetClientArea() const { return CFramePlace{0, 0, 1280, 1024}; }
    // The clipboard's bitmap, as one packed device-independent bitmap block
    // (header, colour table, rows). Putting one there replaces what the
    // clipboard held; false when the clipboard cannot be had. Taking one
    // gives a copy, empty when the clipboard offers no bitmap.
    virtual bool SetClipboardDib(const std::vector<std::uint8_t>& block);
    virtual bool ClipboardHasDib() const;
    virtual std::vector<std::uint8_t> GetClipboardDib();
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
// Read-out part nSlot (0 to 2) of the status bar; other slots are ignored.
void SetStatusPart(int nSlot, const std::string& text);

// The log window ("Log Window"), the graph window ("Data Graph", null when it
// cannot be created) and an image window (a child of the main window, or in
// a top-level frame), made by the active backend.
std::unique_ptr<ILogWindow> CreateLogWindow();
std::unique_ptr<IGraphWindow> CreateGraphWindow();
std::unique_ptr<IImageWindow> CreateImageWindow(const std::string& title);
std::unique_ptr<IImageWindow> CreateFrameImageWindow(const std::string& title);
// The area windows are placed in, through the active backend (cx, cy; x and
// y are 0).
CFramePlace GetClientArea();

// The clipboard's bitmap through the active backend (see IInteraction).
bool SetClipboardDib(const std::vector<std::uint8_t>& block);
bool ClipboardHasDib();
std::vector<std::uint8_t> GetClipboardDib();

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
