/*
 * Plays a test script against the program's user interaction. Dialogs, message boxes and file
 * choosers take their answers from a queue of expectations, and each thing shown is appended to a
 * shared transcript. TakeExpectation consumes only the front expectation, and only when its kind
 * matches and its match text occurs in what is shown; otherwise the script fails or the default
 * answer applies. The log, graph and image windows made here hold the recorder by weak pointer, so
 * once the recorder is gone their events are dropped. DoModal and FileDialog loop like real modal
 * dialogs, showing themselves again after a refusal until an answer is accepted or none is left.
 */
#include "platform/ScriptedInteraction.h"

#include "platform/CLocale.h"
#include "platform/Dialogs.h"
#include "platform/FileDialog.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qv {
namespace {

using RecorderPtr = std::weak_ptr<CScriptedInteraction::Recorder>;

// The event is written only while the recorder still exists; otherwise it is dropped without
// notice.
void RecordTo(const RecorderPtr& rec, ShownEvent e)
{
    if (auto r = rec.lock())
        r->events.push_back(std::move(e));
}

// Each override records the call and then defers to the base model, so the window behaves as usual
// while tests see every call.
class CScriptedLogWindow final : public CLogWindowModel {
public:
    explicit CScriptedLogWindow(RecorderPtr rec) : m_rec(std::move(rec)) {}
    int SetText(const std::string& text) override
    {
        RecordTo(m_rec, {"log", "Log Window", text, 0, 0, {{"call", "SetText"}}});
        return CLogWindowModel::SetText(text);
    }
    int AppendText(const std::string& text) override
    {
        RecordTo(m_rec, {"log", "Log Window", text, 0, 0, {{"call", "AppendText"}}});
        return CLogWindowModel::AppendText(text);
    }
    void ShowMinimized() override
    {
        RecordTo(m_rec, {"window", "Log Window", "minimised", 0, 0, {}});
        CLogWindowModel::ShowMinimized();
    }

private:
    RecorderPtr m_rec;
};

class CScriptedGraphWindow final : public CGraphModel {
public:
    explicit CScriptedGraphWindow(RecorderPtr rec) : m_rec(std::move(rec)) {}
    void Reset() override
    {
        RecordTo(m_rec, {"plot", "Data Graph", "reset", 0, 0, {}});
        CGraphModel::Reset();
    }
    int AddElement() override
    {
        // The element number is known only after the base adds the element, so here the call comes
        // first and the record second.
        const int e = CGraphModel::AddElement();
        RecordTo(m_rec, {"plot", "Data Graph", FormatC("add element %d", e), 0, 0, {}});
        return e;
    }
    void SetElementColor(int element, unsigned long color) override
    {
        RecordTo(m_rec, {"plot", "Data Graph", FormatC("element %d color 0x%06lx", element, color), 0, 0, {}});
        CGraphModel::SetElementColor(element, color);
    }
    void SetElementStyle(int element, long style) override
    {
        RecordTo(m_rec, {"plot", "Data Graph", FormatC("element %d style %ld", element, style), 0, 0, {}});
        CGraphModel::SetElementStyle(element, style);
    }
    void Update() override
    {
        // One entry per redraw with the point count of every element, rather
        // than one per point.
        std::string counts;
        for (const auto& e : m_elements)
            counts += FormatC(" %zu", e.xy.size() / 2);
        RecordTo(m_rec, {"plot", "Data Graph", "update points:" + counts, 0, 0, {}});
        CGraphModel::Update();
    }

private:
    RecorderPtr m_rec;
};

class CScriptedImageWindow final : public CImageWindowModel {
public:
    // area: the client area; least: the least frame size (cx, cy).
    CScriptedImageWindow(RecorderPtr rec, const std::string& title, const CFramePlace& area, const CFramePlace& least)
        : CImageWindowModel(title), m_rec(std::move(rec)), m_area(area), m_least(least)
    {
        // An image window records its own opening, with its title. The log and graph windows have
        // theirs recorded by the factory.
        RecordTo(m_rec, {"window", title, "open", 0, 0, {}});
    }
    void SetTitle(const std::string& title) override
    {
        RecordTo(m_rec, {"window", title, "title", 0, 0, {}});
        CImageWindowModel::SetTitle(title);
    }
    void Close() override
    {
        // The close is recorded under the title last set.
        RecordTo(m_rec, {"window", m_strTitle, "close", 0, 0, {}});
        CImageWindowModel::Close();
    }
    void PlaceFrame(const CFramePlace& place) override
    {
        RecordTo(m_rec, {"window",
                         m_strTitle,
                         "place",
                         0,
                         0,
                         {{"x", std::to_string(place.x)},
                          {"y", std::to_string(place.y)},
                          {"cx", std::to_string(place.cx)},
                          {"cy", std::to_string(place.cy)}}});
        CImageWindowModel::PlaceFrame(place);
        // The shown frame is at least the least size, and at least 1 each way. It is pushed left
        // and up to end inside the client area, or inside the asked frame where that reaches
        // further, but never past 0. With an area 800 wide, a least width of 200, and x 700 with
        // cx 150: cx becomes 200, the right edge is max(800, 850) = 850, and x becomes min(700,
        // 650) = 650.
        m_shown.cx = std::max({place.cx, m_least.cx, 1});
        m_shown.cy = std::max({place.cy, m_least.cy, 1});
        const int nRight = std::max(m_area.cx, place.x + std::max(place.cx, 1));
        const int nBottom = std::max(m_area.cy, place.y + std::max(place.cy, 1));
        m_shown.x = std::max(std::min(place.x, nRight - m_shown.cx), 0);
        m_shown.y = std::max(std::min(place.y, nBottom - m_shown.cy), 0);
    }
    CFramePlace GetShownFramePlace() const override { return m_shown; }

private:
    RecorderPtr m_rec;
    CFramePlace m_area, m_least, m_shown;
};

// A field without a label goes by its control number, in the transcript and in answers.
std::string ShownName(const CDialogField& f) { return f.strLabel.empty() ? std::to_string(f.nId) : f.strLabel; }

// Why the dialog cannot take a press of this Browse button; empty when it can.
std::string BrowseMisfit(const CDialogModel& dialog, int nBrowseId)
{
    // The last field whose Browse number matches is taken as the owner. A missing owner and a
    // disabled one each get their own message.
    const CDialogField* owner = nullptr;
    for (const auto& f : dialog.Fields())
        if (f.nBrowseId == nBrowseId)
            owner = &f;
    if (owner && owner->bEnabled)
        return {};
    return "dialog \"" + dialog.GetCaption() + "\": Browse " + std::to_string(nBrowseId) +
           (owner ? " is disabled" : " does not exist");
}

// The value prompt is told apart by its type, not by its caption.
bool IsValuePrompt(const CDialogModel& dialog) { return dynamic_cast<const CValueInput*>(&dialog) != nullptr; }

// A key made of digits only, which CDialogModel::FindField takes as a control number.
bool IsControlNumber(const std::string& key)
{
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string ListName(const CDialogModel& dialog)
{
    return dialog.ListLabel().empty() ? std::to_string(dialog.ListId()) : dialog.ListLabel();
}

// The dialog's fields (and its list) by the names they are answered with.
std::string FieldNames(const CDialogModel& dialog)
{
    std::string fields;
    for (const auto& one : dialog.Fields())
        fields += (fields.empty() ? "\"" : ", \"") + ShownName(one) + "\"";
    // A list number of 0 is taken as no list, so nothing is added for it.
    if (dialog.ListId() != 0) {
        const std::size_t n = dialog.ListItems().size();
        fields += (fields.empty() ? "\"" : ", \"") + ListName(dialog) + "\" (" +
                  (n == 0 ? std::string("no items") : "items 1 to " + std::to_string(n)) + ")";
    }
    return fields;
}

// The list's items chosen by a text of their numbers from 1, '|' between
// (blanks around a number allowed; empty: none), into 0-based indices; false
// at a part that is no item's number.
bool ParseListSelection(const std::string& text, std::size_t nItems, std::vector<int>& out, std::string& bad)
{
    out.clear();
    // An empty text, or one of only blanks and tabs, selects nothing and is accepted.
    if (text.find_first_not_of(" \t") == std::string::npos)
        return true;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = text.find('|', start);
        std::string part = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        const std::size_t a = part.find_first_not_of(" \t");
        const std::size_t b = part.find_last_not_of(" \t");
        part = a == std::string::npos ? std::string() : part.substr(a, b - a + 1);
        // The cap of 9 digits keeps stoul and the int cast in range. A part of 0, a number above
        // the item count, or an empty part fails. With 3 items, " 1 | 3" gives indices 0 and 2,
        // while "2||3" fails at its empty part.
        if (!IsControlNumber(part) || part.size() > 9 || std::stoul(part) < 1 || std::stoul(part) > nItems) {
            bad = part;
            return false;
        }
        out.push_back(static_cast<int>(std::stoul(part)) - 1);
        if (bar == std::string::npos)
            return true;
        start = bar + 1;
    }
}

// Why the dialog cannot take this text in the named field (one it lacks or
// one that is disabled, a control number where fields are named by label
// only, items its list lacks), naming the answer and the dialog's fields;
// empty when it can. The value prompt's one field is named by the answer it
// takes.
std::string FieldMisfit(const CDialogModel& dialog, const std::string& key, const std::string& text,
                        bool bByNumber)
{
    // The detail names the answer as written and every field the dialog has, so a failing script
    // shows what it could have used.
    const std::string detail = " (answer " + key + "=" + text + "; its fields: " + FieldNames(dialog) + ")";
    // The list is checked first, by its label, so that label is never looked up as a field.
    if (dialog.IsListLabel(key)) {
        std::vector<int> selection;
        std::string bad;
        if (ParseListSelection(text, dialog.ListItems().size(), selection, bad))
            return {};
        return "dialog \"" + dialog.GetCaption() + "\": list \"" + ListName(dialog) + "\" has no item \"" + bad +
               "\" (items are chosen by their numbers, '|' between)" + detail;
    }
    const bool bNumber = IsControlNumber(key);
    // A key of digits only finds nothing when fields go by label only, even if a field has that
    // number.
    const CDialogField* f = bNumber && !bByNumber ? nullptr : dialog.FindField(key);
    if (f && f->bEnabled)
        return {};
    // Any misfit in a value prompt gets one message, pointing at the value=NUMBER form.
    if (IsValuePrompt(dialog))
        return "value dialog \"" + dialog.GetCaption() + "\" has no field \"" + key + "\" (answer " + key + "=" +
               text + "; it takes a value: value=NUMBER)";
    if (bNumber && !bByNumber)
        return "dialog \"" + dialog.GetCaption() + "\" has no field \"" + key +
               "\": its fields are named by their labels, not by control numbers" + detail;
    return f ? "dialog \"" + dialog.GetCaption() + "\": field \"" + key + "\" is disabled" + detail
             : "dialog \"" + dialog.GetCaption() + "\" has no field \"" + key + "\"" + detail;
}

// Why the dialog cannot take a value answer (it is no value prompt: it has
// fields of its own), naming the answer as written and the dialog's fields;
// empty when it can.
std::string ValueMisfit(const CDialogModel& dialog, const Expectation& e)
{
    if (!e.bValue || IsValuePrompt(dialog))
        return {};
    // The value is the text of the answer's first field pair. An answer with no pairs is shown as
    // cancel.
    const std::string answer = e.fields.empty() ? std::string("cancel") : e.fields.front().second;
    return "dialog \"" + dialog.GetCaption() + "\" takes fields, not a value (answer value=" + answer +
           "; its fields: " + FieldNames(dialog) + ")";
}

} // namespace

// The first pair with the name wins. An absent name gives an empty text, the same as an empty
// value.
std::string ShownEvent::Field(const std::string& name) const
{
    for (const auto& [k, v] : fields)
        if (k == name)
            return v;
    return {};
}

CScriptedInteraction::CScriptedInteraction() : m_recorder(std::make_shared<Recorder>()) {}
CScriptedInteraction::~CScriptedInteraction() = default;

void CScriptedInteraction::ExpectDialog(const std::string& caption,
                                        std::vector<std::pair<std::string, std::string>> fields, int button)
{
    Expectation e{"dialog", caption, button};
    e.fields = std::move(fields);
    Expect(std::move(e));
}

void CScriptedInteraction::ExpectValue(const std::string& prompt, const std::string& value, int button)
{
    // A value answer is queued as an ordinary dialog answer whose one field has the control number
    // 1010.
    ExpectDialog(prompt, {{"1010", value}}, button);
}

void CScriptedInteraction::ExpectFile(const std::string& title, const std::string& path, int button)
{
    Expectation e{"file", title, button};
    // Only an OK answer carries a path. FileDialog returns IDCANCEL for any other button before it
    // looks at paths.
    if (button == IDOK)
        e.paths.push_back(path);
    Expect(std::move(e));
}

void CScriptedInteraction::ExpectFiles(const std::string& title, std::vector<std::string> paths)
{
    // Several paths come in one OK answer; FileDialog accepts more than one only from a
    // multi-select dialog.
    Expectation e{"file", title, IDOK};
    e.paths = std::move(paths);
    Expect(std::move(e));
}

bool CScriptedInteraction::TakeExpectation(const std::string& kind, const std::string& shown, Expectation& out,
                                           bool required)
{
    // Expectations are consumed strictly in order, and an empty match text accepts anything of
    // that kind.
    if (!m_queue.empty() && m_queue.front().kind == kind) {
        Expectation e = m_queue.front();
        if (!e.match.empty() && shown.find(e.match) == std::string::npos) {
            if (!required)
                return false; // an unqueued message box; the expectation waits for its own
            // A required mismatch is recorded and the expectation dropped, so whatever is shown
            // next is compared with the one after it.
            Fail("expected " + kind + " matching \"" + e.match + "\" but was shown \"" + shown + "\"");
            m_queue.pop_front();
            return false;
        }
        m_queue.pop_front();
        out = std::move(e);
        return true;
    }
    // A miss that is not required leaves the queue alone and records no failure. Unscripted
    // message boxes therefore pass unless strict messages are on.
    if (required) {
        std::string want = m_queue.empty() ? std::string("nothing")
                                           : m_queue.front().kind + " \"" + m_queue.front().match + "\"";
        Fail("unexpected " + kind + " \"" + shown + "\" (expected " + want + ")");
    }
    return false;
}

int CScriptedInteraction::MessageBox(const std::string& text, const std::string& caption, unsigned type)
{
    Expectation e;
    int answer;
    if (TakeExpectation("message", text, e, m_bStrictMessages)) {
        answer = e.button;
    } else {
        // An unscripted box gets its affirmative answer: Yes for Yes/No and Yes/No/Cancel boxes,
        // OK for every other kind, OK/Cancel included.
        const unsigned buttons = type & MB_TYPEMASK;
        answer = (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) ? IDYES : IDOK;
    }
    // The box is recorded after the answer is chosen, so its entry carries the button returned.
    Record({"message", caption, text, type, answer, {}});
    return answer;
}

void CScriptedInteraction::SetStatusText(const std::string& text) { Record({"status", {}, text, 0, 0, {}}); }

void CScriptedInteraction::SetStatusPart(int nSlot, const std::string& text)
{
    // The slot number travels in the event's type field.
    Record({"statuspart", {}, text, static_cast<unsigned>(nSlot), 0, {}});
}

void CScriptedInteraction::SetWaitCursor(bool on) { Record({"wait", {}, on ? "on" : "off", 0, 0, {}}); }

void CScriptedInteraction::Trace(std::string_view text) { Record({"trace", {}, std::string(text), 0, 0, {}}); }

int CScriptedInteraction::FileDialog(const CFileDialogRequest& req, std::vector<std::string>& paths)
{
    paths.clear();
    // The template starts out answered with IDCANCEL. Each pass copies it, so every showing of the
    // dialog gets its own entry.
    const ShownEvent shown{"file", req.strTitle, {}, req.nFlags, IDCANCEL,
                           {{"mode", req.bOpen ? "open" : "save"},
                            {"filter", req.strFilter},
                            {"defext", req.strDefExt},
                            {"initial", req.strFileName}}};
    // The last name refused and why, while the dialog stays open for another.
    std::string refused;
    for (;;) {
        ShownEvent ev = shown;
        if (!refused.empty() && (m_queue.empty() || m_queue.front().kind != "file")) {
            // Still open after a refusal, with nobody to choose another name.
            Record(std::move(ev));
            Fail("file dialog \"" + req.strTitle + "\" refused " + refused + ", and no answer is left to correct it");
            return IDCANCEL;
        }
        Expectation e;
        if (!TakeExpectation("file", req.strTitle, e, true) || e.button != IDOK) {
            Record(std::move(ev));
            return IDCANCEL;
        }
        // No path at all, or several for a single-choice dialog, fails the script and cancels.
        if (e.paths.empty() || (e.paths.size() > 1 && !req.MultiSelect())) {
            Fail("file dialog \"" + req.strTitle + "\" answered with " + std::to_string(e.paths.size()) + " paths");
            Record(std::move(ev));
            return IDCANCEL;
        }
        // As the Qt dialog does: a folder is opened in the dialog (and takes
        // no default extension); in a dialog whose files must exist, a name
        // of no file is told and refused. The dialog stays open either way.
        std::error_code ec;
        refused.clear();
        const auto folder = std::find_if(e.paths.begin(), e.paths.end(),
                                         [&](const std::string& p) { return std::filesystem::is_directory(p, ec); });
        if (folder != e.paths.end())
            refused = *folder + " (a folder: the dialog opens it)";
        for (auto& p : e.paths) {
            // The default extension is added only when no folder was picked. Each final name is
            // appended to the event's text, one per line.
            if (refused.empty())
                p = ApplyDefaultExtension(p, req.strDefExt);
            ev.text += (ev.text.empty() ? "" : "\n") + p;
        }
        std::string message, missing;
        if (refused.empty() && req.ChosenFilesMustExist()) {
            const auto absent = std::find_if(e.paths.begin(), e.paths.end(),
                                             [&](const std::string& p) { return !std::filesystem::exists(p, ec); });
            if (absent != e.paths.end()) {
                missing = *absent;
                message = FileNotFoundText(missing);
                refused = missing + " (File not found.)";
            }
        }
        // A refusal records the dialog as answered OK. The not-found box then goes through
        // MessageBox, so it is scripted like any other, and its entry is tagged with the missing
        // name. The loop then takes the next file answer.
        if (!refused.empty()) {
            ev.answer = IDOK;
            Record(std::move(ev));
            if (!message.empty()) {
                const std::size_t nShown = Transcript().size();
                MessageBox(message, req.strTitle, MB_ICONEXCLAMATION);
                if (Transcript().size() > nShown && Transcript().back().kind == "message")
                    m_recorder->events.back().fields.emplace_back("refused", missing);
            }
            continue;
        }
        if (!req.bOpen && req.fnRefuse && req.fnRefuse(e.paths.front())) {
            // A refused name ends the dialog before any question to replace it.
            ev.text.clear();
            Record(std::move(ev));
            return IDCANCEL;
        }
        if (req.OverwritePrompt() && std::filesystem::exists(e.paths.front(), ec)) {
            // The dialog asks before replacing; after "No" it stays open
            // for another name, as the window's dialog does.
            Expectation q;
            // The overwrite question is optional in the script: without an overwrite answer at the
            // front of the queue, Yes is assumed. Any answer other than Yes or OK passes the
            // chosen name to FileDialogShownAgain.
            const int yes = TakeExpectation("overwrite", e.paths.front(), q, false) ? q.button : IDYES;
            Record({"overwrite", req.strTitle, e.paths.front(), 0, yes, {}});
            if (yes != IDYES && yes != IDOK)
                return FileDialogShownAgain(req, e.paths.front(), paths);
        }
        ev.answer = IDOK;
        Record(std::move(ev));
        // paths is filled only here, on OK; every other exit leaves it as cleared at the start.
        paths = std::move(e.paths);
        return IDOK;
    }
}

int CScriptedInteraction::DoModal(CDialogModel& dialog)
{
    // state holds the texts and list selection as typed. It is kept across passes, so a dialog
    // shown again after a refusal still shows what was typed.
    CDialogState state = dialog.GetState();
    // The last refusal: the refused field's name and text, and the message.
    std::string refused;
    for (;;) {
        // Each pass records the dialog as shown with the current state before any answer is taken.
        ShownEvent ev = DialogShowing(dialog, state, IDCANCEL);
        if (!refused.empty() && !CanAnswerDialog()) {
            // Shown again after a refusal, with nobody to correct the text.
            Record(std::move(ev));
            Fail((IsValuePrompt(dialog) ? "value dialog \"" : "dialog \"") + dialog.GetCaption() + "\" refused " +
                 refused + ", and no answer is left to correct it");
            return IDCANCEL;
        }
        Expectation e;
        if (!TakeExpectation("dialog", dialog.GetCaption(), e, true)) {
            Record(std::move(ev));
            return IDCANCEL;
        }
        const std::string valueMisfit = ValueMisfit(dialog, e);
        // Control numbers are accepted as keys unless labels-only is set. A value answer to a
        // value prompt is still taken by number.
        const bool bByNumber = !m_bLabelsOnly || (e.bValue && IsValuePrompt(dialog));
        // In stop-at-misfit mode every problem with the answer is gathered first, and any one of
        // them cancels before anything is pressed or typed. Otherwise each bad part fails alone,
        // and the rest is still applied below.
        if (m_bStopAtMisfit) {
            std::vector<std::string> misfits;
            if (!valueMisfit.empty())
                misfits.push_back(valueMisfit);
            for (int id : e.browse)
                if (std::string m = BrowseMisfit(dialog, id); !m.empty())
                    misfits.push_back(std::move(m));
            // Field problems are not checked when the answer gives a value to a dialog with
            // fields, since that misfit alone already blocks typing.
            if (valueMisfit.empty())
                for (const auto& [key, text] : e.fields)
                    if (std::string m = FieldMisfit(dialog, key, text, bByNumber); !m.empty())
                        misfits.push_back(std::move(m));
            if (!misfits.empty()) {
                // Nothing is pressed or typed: the dialog ends with Cancel.
                Record(std::move(ev));
                for (std::string& m : misfits)
                    Fail(std::move(m));
                return IDCANCEL;
            }
        }
        // Any button other than OK is recorded as Cancel.
        ev.answer = e.button == IDOK ? IDOK : IDCANCEL;
        Record(std::move(ev));

        // Browse buttons are pressed before any text is typed, so a typed text overwrites what a
        // browse put in. RefreshTexts pulls the dialog's texts back into state after a press that
        // returns true.
        for (int id : e.browse) {
            if (std::string m = BrowseMisfit(dialog, id); !m.empty()) {
                Fail(std::move(m));
                continue;
            }
            if (dialog.OnBrowse(id))
                dialog.RefreshTexts(state);
        }
        if (!valueMisfit.empty()) {
            // A value is never typed into a dialog's field.
            Fail(valueMisfit);
            e.fields.clear();
        }
        for (const auto& [key, text] : e.fields) {
            if (std::string m = FieldMisfit(dialog, key, text, bByNumber); !m.empty()) {
                Fail(std::move(m));
                continue;
            }
            if (dialog.IsListLabel(key)) {
                std::string bad;
                // FieldMisfit already accepted this selection, so the parse succeeds here and
                // replaces the previous selection.
                ParseListSelection(text, dialog.ListItems().size(), state.selection, bad);
            } else {
                // FindField is not null here: FieldMisfit returned empty, which for a non-list key
                // happens only for an enabled field it found.
                state.texts[dialog.FindField(key)->nId] = text;
            }
        }
        // A selection given outright in the answer replaces one chosen through the list's label.
        if (e.bSelect)
            state.selection = e.selection;
        OnTyped(dialog, e);
        // A cancelled answer returns before OnOK, so the dialog's checks never run on it.
        if (e.button != IDOK)
            return IDCANCEL;
        std::string message;
        int failId = 0;
        // On refusal, OnOK fills in the message and the control number of the failing field.
        if (dialog.OnOK(state, message, failId))
            return IDOK;
        // Refused: the framework's message, then the dialog is shown again
        // with the texts as typed.
        const CDialogField* failed = dialog.FindField(failId);
        const std::string name = failed ? ShownName(*failed) : std::to_string(failId);
        // A value prompt has one text: the text typed names it (its box gave the message).
        refused = IsValuePrompt(dialog) ? state.texts[failId]
                                        : name + "=" + state.texts[failId] + " (" + QuotedText(message) + ")";
        const std::size_t nShown = Transcript().size();
        MessageBox(message, kAppTitle, MB_ICONEXCLAMATION);
        // The box's entry is tagged with the refused field's name, so a test can tell which field
        // caused it. The loop then shows the dialog again.
        if (Transcript().size() > nShown && Transcript().back().kind == "message")
            m_recorder->events.back().fields.emplace_back("refused", name);
    }
}

std::unique_ptr<ILogWindow> CScriptedInteraction::CreateLogWindow()
{
    // The opening is recorded here, before the recording model exists; the model records only
    // later calls.
    Record({"window", "Log Window", "open", 0, 0, {}});
    return std::make_unique<CScriptedLogWindow>(m_recorder);
}

std::unique_ptr<IGraphWindow> CScriptedInteraction::CreateGraphWindow()
{
    Record({"window", "Data Graph", "open", 0, 0, {}});
    return std::make_unique<CScriptedGraphWindow>(m_recorder);
}

std::unique_ptr<IImageWindow> CScriptedInteraction::CreateImageWindow(const std::string& title)
{
    // The client area and least frame size are copied into the window at creation. Later changes
    // to them do not reach windows already open.
    return std::make_unique<CScriptedImageWindow>(m_recorder, title, GetClientArea(),
                                                  CFramePlace{0, 0, m_nLeastWidth, m_nLeastHeight});
}

bool CScriptedInteraction::SetClipboardDib(const std::vector<std::uint8_t>& block)
{
    // While the clipboard is closed, setting fails and getting returns an empty block, and neither
    // is recorded.
    if (!m_bClipboardOpen)
        return false;
    m_clipboard = block;
    // The entry keeps only the block's size, not its bytes.
    Record({"clipboard", {}, "set", static_cast<unsigned>(block.size()), 0, {}});
    return true;
}

std::vector<std::uint8_t> CScriptedInteraction::GetClipboardDib()
{
    if (!m_bClipboardOpen)
        return {};
    Record({"clipboard", {}, "get", static_cast<unsigned>(m_clipboard.size()), 0, {}});
    return m_clipboard;
}

std::vector<std::string> CScriptedInteraction::Messages() const
{
    std::vector<std::string> out;
    for (const auto& e : Transcript())
        if (e.kind == "message")
            out.push_back(e.text);
    return out;
}

std::string CScriptedInteraction::LastStatus() const
{
    // The search runs from the end, so the latest status text is returned. An empty text means
    // none was set.
    for (auto it = Transcript().rbegin(); it != Transcript().rend(); ++it)
        if (it->kind == "status")
            return it->text;
    return {};
}

const ShownEvent* CScriptedInteraction::LastDialog() const
{
    for (auto it = Transcript().rbegin(); it != Transcript().rend(); ++it)
        if (it->kind == "dialog")
            return &*it;
    return nullptr;
}

std::vector<ShownEvent> CScriptedInteraction::EventsOf(const std::string& kind) const
{
    std::vector<ShownEvent> out;
    for (const auto& e : Transcript())
        if (e.kind == kind)
            out.push_back(e);
    return out;
}

std::vector<std::string> CScriptedInteraction::Failures() const
{
    std::vector<std::string> out = m_failures;
    // Each expectation still queued adds one failure, after those recorded during the run.
    for (const auto& e : m_queue)
        out.push_back("expected " + e.kind + " \"" + e.match + "\" was never shown");
    return out;
}

std::string QuotedText(const std::string& text)
{
    std::string out = "\"";
    // Only newlines and double quotes are escaped, so a"b becomes "a\"b"; a backslash passes
    // through unchanged.
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"')
            out += "\\\"";
        else
            out += c;
    }
    return out + "\"";
}

std::string FormatListSelection(const std::vector<int>& selection)
{
    std::string text;
    for (int i : selection) {
        if (!text.empty())
            text += '|';
        // Indices are 0-based in state and shown from 1, the reverse of ParseListSelection: {0, 2}
        // gives "1|3".
        text += std::to_string(i + 1);
    }
    return text;
}

ShownEvent DialogShowing(const CDialogModel& dialog, const CDialogState& state, int answer)
{
    // The dialog number travels in the type field. Every field is listed, with an empty text where
    // state has none, so the transcript shows the whole dialog.
    ShownEvent ev{"dialog", dialog.GetCaption(), {}, static_cast<unsigned>(dialog.GetDialogId()), answer, {}};
    for (const auto& f : dialog.Fields()) {
        const auto it = state.texts.find(f.nId);
        ev.fields.emplace_back(ShownName(f), it == state.texts.end() ? std::string() : it->second);
    }
    if (dialog.ListId() != 0) {
        ev.fields.emplace_back(ListName(dialog), FormatListSelection(state.selection));
        // The list items are added to the event's text, each after a newline.
        for (const std::string& item : dialog.ListItems())
            ev.text += "\n" + item;
    }
    return ev;
}

} // namespace qv
