// The scripted backend: answers interactions from a queue of expectations and
// records everything shown, so that commands run end to end in tests.
//
// Kinds of interactions and transcript entries:
//   "message"   message box (title = caption, text, type bits, answer)
//   "status"    status pane 0 text; "statuspart" a read-out part (type = slot)
//   "wait"      wait cursor "on"/"off"; "trace" debug trace text
//   "file"      file dialog (title; text = chosen paths, one a line; type = flags;
//               fields: mode, filter, defext, initial)
//   "overwrite" the save dialog's question before replacing an existing file
//   "dialog"    a parameter dialog showing (title = caption; fields = every
//               control's label and text as shown; answer = button); a
//               dialog with a list has it last among the fields, by its
//               label, with the numbers of the chosen items (FormatListSelection),
//               and its items in text, each after a '\n'
//   "message"   a dialog's refusal of a text typed into it has the field
//               "refused" (the field's name); an open dialog's refusal of a
//               file that does not exist, the field "refused" (the path)
//   "log", "plot", "window"  calls on log, graph and image windows (an image
//               window placed: text "place", fields x, y, cx, cy)
//   "clipboard" a bitmap put on the clipboard ("set") or taken from it ("get");
//               type = the block's size in bytes
#pragma once

#include "platform/Interaction.h"

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qv {

struct CDialogState;

// One thing shown to the user, as recorded in the transcript.
struct ShownEvent {
    std::string kind;    // see above
    std::string title;   // caption or dialog title
    std::string text;    // message text, status text, "on"/"off" for the wait cursor, chosen paths
    unsigned type = 0;   // message-box type bits, file-dialog flags, status slot
    int answer = 0;      // what the script answered
    // Dialogs: (label, text) of every control as shown, in layout order; a
    // control without label is named by its id. File dialogs: details.
    std::vector<std::pair<std::string, std::string>> fields;

    // The text of the named field ("" when there is none).
    std::string Field(const std::string& name) const;
};

// One expected interaction: its kind, a text it must contain (title or
// message; empty matches any) and the answer to give.
struct Expectation {
    std::string kind;
    std::string match;
    int button = IDOK;
    // Dialogs: texts typed into controls, named by label ("Maximum Slope:",
    // with or without ':') or by control id ("1010"; see SetLabelsOnly). A
    // list is named by its label (CDialogModel::ListLabel), and its text
    // chooses items by their numbers from 1, '|' between ("2|4"; empty: none).
    std::vector<std::pair<std::string, std::string>> fields = {};
    // File dialogs: the chosen path(s).
    std::vector<std::string> paths = {};
    // Dialogs: Browse buttons pressed (in order) before the fields are typed.
    std::vector<int> browse = {};
    // Dialogs with a list: when bSelect is set, the entries selected on OK
    // (otherwise the initial selection stays).
    std::vector<int> selection = {};
    bool bSelect = false;
    // An answer for the value prompt only (qvrun's "value=NUMBER", the
    // number in fields as control 1010): a dialog with fields of its own
    // takes it as an answer of another kind, a misfit, and nothing of it is
    // typed there.
    bool bValue = false;
};

class CScriptedInteraction : public IInteraction {
public:
    CScriptedInteraction();
    ~CScriptedInteraction() override;

    // Queues the answer for the next interaction of this kind.
    void Expect(Expectation e) { m_queue.push_back(std::move(e)); }
    void ExpectMessage(const std::string& match, int button = IDOK) { Expect({"message", match, button}); }
    // A parameter dialog whose caption contains the match: types the fields,
    // then presses the button. A dialog re-shown after a refusal needs its
    // own expectation.
    void ExpectDialog(const std::string& caption, std::vector<std::pair<std::string, std::string>> fields = {},
                      int button = IDOK);
    // The value dialog with this prompt: types the value and presses Enter
    // (IDOK) or Escape (IDCANCEL).
    void ExpectValue(const std::string& prompt, const std::string& value, int button = IDOK);
    // A file dialog whose title contains the match; answers with the path(s)
    // or, with IDCANCEL, cancels it. As the Qt dialog does, a dialog takes
    // no folder (it opens it and stays open), and one whose files must exist
    // (CFileDialogRequest::ChosenFilesMustExist) refuses a name of no file
    // with the message FileNotFoundText and stays open: the next file answer
    // is taken; with none left the dialog ends with Cancel and a failure
    // naming the dialog and the name. A save dialog that asks before
    // replacing a file (an "overwrite" answer, Yes unless queued) stays open
    // after "No" and takes the next file answer too.
    void ExpectFile(const std::string& title, const std::string& path, int button = IDOK);
    void ExpectFiles(const std::string& title, std::vector<std::string> paths);

    // Message boxes that nobody queued are answered with OK (or Yes) and
    // recorded; set strict to count them as failures instead. Every other
    // interaction must be queued: an unqueued one is a failure naming what
    // was shown, and is cancelled.
    void SetStrictMessages(bool strict) { m_bStrictMessages = strict; }
    // An answer a dialog cannot take (a field it lacks or that is disabled,
    // a Browse button it lacks or that is disabled, a value answer at a
    // dialog with fields) is a failure that names the dialog, the answer and
    // the dialog's fields. Unless set, the rest of the answer is still typed
    // (a value never is) and the dialog ends as answered; when set, nothing
    // is typed and the dialog ends with Cancel.
    void SetStopAtMisfit(bool bStop) { m_bStopAtMisfit = bStop; }
    // When set, a control number names no field (an answer naming one does
    // not fit), but for the value prompt's number in a value answer (bValue).
    void SetLabelsOnly(bool bLabelsOnly) { m_bLabelsOnly = bLabelsOnly; }

    const std::vector<ShownEvent>& Transcript() const { return m_recorder->events; }
    // Texts of every message box shown, in order.
    std::vector<std::string> Messages() const;
    // The last status text, empty when none was set.
    std::string LastStatus() const;
    // The last showing of a parameter dialog, null when none.
    const ShownEvent* LastDialog() const;
    // Every transcript entry of one kind.
    std::vector<ShownEvent> EventsOf(const std::string& kind) const;
    // Unexpected or mismatched interactions, and expectations never used.
    std::vector<std::string> Failures() const;
    bool QueueEmpty() const { return m_queue.empty(); }
    // The answer queued for the next interaction, null when none is left.
    const Expectation* NextExpectation() const { return m_queue.empty() ? nullptr : &m_queue.front(); }
    std::size_t QueueSize() const { return m_queue.size(); }

    int MessageBox(const std::string& text, const std::string& caption, unsigned type) override;
    void SetStatusText(const std::string& text) override;
    void SetWaitCursor(bool on) override;
    void Trace(std::string_view text) override;
    void SetStatusPart(int nSlot, const std::string& text) override;
    int FileDialog(const CFileDialogRequest& req, std::vector<std::string>& paths) override;
    int DoModal(CDialogModel& dialog) override;
    bool CanAnswerDialog() const override { return !m_queue.empty() && m_queue.front().kind == "dialog"; }
    std::unique_ptr<ILogWindow> CreateLogWindow() override;
    std::unique_ptr<IGraphWindow> CreateGraphWindow() override;
    std::unique_ptr<IImageWindow> CreateImageWindow(const std::string& title) override;
    // The fixed client area windows are placed in (1280 x 1024 unless set).
    CFramePlace GetClientArea() const override { return CFramePlace{0, 0, m_nAreaWidth, m_nAreaHeight}; }
    void SetClientArea(int cx, int cy)
    {
        m_nAreaWidth = cx;
        m_nAreaHeight = cy;
    }
    // The least size of the image windows opened from then on (none unless
    // set), as a backend keeps a window at least as large as its title bar,
    // frame and scroll bars: a window placed smaller stands that large, moved
    // up and left as far as it then reaches beyond the client area (or
    // beyond the place asked, where that reached beyond the area: the area
    // scrolls), never past its top-left corner (GetShownFramePlace; the
    // transcript records the place asked).
    void SetLeastFrameSize(int cx, int cy)
    {
        m_nLeastWidth = cx;
        m_nLeastHeight = cy;
    }
    // An in-memory clipboard, empty at first.
    bool SetClipboardDib(const std::vector<std::uint8_t>& block) override;
    bool ClipboardHasDib() const override { return m_bClipboardOpen && !m_clipboard.empty(); }
    std::vector<std::uint8_t> GetClipboardDib() override;
    // While unavailable the clipboard cannot be opened (as when another
    // program holds it): nothing is put there or taken from it.
    void SetClipboardAvailable(bool bOpen) { m_bClipboardOpen = bOpen; }
    const std::vector<std::uint8_t>& Clipboard() const { return m_clipboard; }

    // Windows record into this; they may outlive the backend safely.
    struct Recorder {
        std::vector<ShownEvent> events;
    };

protected:
    // Takes the front expectation when it is of this kind; records a failure
    // naming what was shown otherwise. Returns false when nothing matched.
    bool TakeExpectation(const std::string& kind, const std::string& shown, Expectation& out, bool required);
    void Record(ShownEvent e) { m_recorder->events.push_back(std::move(e)); }
    void Fail(std::string what) { m_failures.push_back(std::move(what)); }
    // How many failures were recorded so far (the expectations never used
    // not counted).
    std::size_t FailureCount() const { return m_failures.size(); }
    // Called at every showing of a dialog whose answer fitted, once its
    // texts and list choice are typed, before its button is pressed.
    virtual void OnTyped(const CDialogModel&, const Expectation&) {}
    // A save dialog answered "No" at the question whether to replace
    // strKept stays open for another name: it is shown again, as a showing
    // of its own (FileDialog), taking the next file answer.
    virtual int FileDialogShownAgain(const CFileDialogRequest& req, const std::string& strKept,
                                     std::vector<std::string>& paths)
    {
        (void)strKept;
        return FileDialog(req, paths);
    }

private:
    std::deque<Expectation> m_queue;
    std::shared_ptr<Recorder> m_recorder;
    std::vector<std::string> m_failures;
    bool m_bStrictMessages = false;
    bool m_bStopAtMisfit = false;
    bool m_bLabelsOnly = false;
    std::vector<std::uint8_t> m_clipboard;
    bool m_bClipboardOpen = true;
    int m_nAreaWidth = 1280;
    int m_nAreaHeight = 1024;
    int m_nLeastWidth = 0;
    int m_nLeastHeight = 0;
};

// A text in double quotes on one transcript line: a line break inside it is
// written "\n", a double quote "\"".
std::string QuotedText(const std::string& text);

// The numbers (from 1) of a list's chosen items, '|' between: "1|3" for the
// selection {0, 2}; "" for none.
std::string FormatListSelection(const std::vector<int>& selection);

// A dialog's showing as the transcript records it: its fields' texts in
// state, its list (if any) with the items chosen in state, the button answered.
ShownEvent DialogShowing(const CDialogModel& dialog, const CDialogState& state, int answer);

// Installs a scripted backend for the life of the guard.
class CScriptedUiGuard {
public:
    CScriptedUiGuard() { SetUi(&m_ui); }
    ~CScriptedUiGuard() { SetUi(nullptr); }
    CScriptedInteraction& ui() { return m_ui; }
    CScriptedInteraction* operator->() { return &m_ui; }

private:
    CScriptedInteraction m_ui;
};

} // namespace qv
