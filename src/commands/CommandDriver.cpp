#include "commands/CommandDriver.h"

#include "platform/CLocale.h"
#include "platform/Dialogs.h"
#include "platform/PathName.h"
#include "shell/CommandTable.h"
#include "shell/QuorvaneDoc.h"
#include "shell/QuorvaneView.h"
#include "platform/RegularFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <set>
#include <system_error>

namespace qv {

namespace {

namespace fs = std::filesystem;

constexpr int kValueDialogId = 139;

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The parts of text between the separators (empty parts kept).
std::vector<std::string> SplitAt(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t pos = text.find(sep, start);
        parts.push_back(text.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos)
            return parts;
        start = pos + 1;
    }
}

std::string Quoted(const std::string& text) { return QuotedText(text); }

std::string ButtonName(int answer)
{
    switch (answer) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return std::to_string(answer);
    }
}

std::string Describe(const CFileDialogRequest& req)
{
    std::string s = "the file dialog " + Quoted(req.strTitle) + " (" + (req.bOpen ? "open" : "save");
    if (req.MultiSelect())
        s += ", several files";
    if (!req.strFilter.empty())
        s += "; filter " + Quoted(req.strFilter);
    if (!req.strDefExt.empty())
        s += "; default extension " + Quoted(req.strDefExt);
    return s + ")";
}

// A showing of a dialog as the transcript records it, with the texts it held.
std::string DescribeShowing(const ShownEvent& shown)
{
    if (shown.type == kValueDialogId)
        return "the value dialog " + Quoted(shown.title) + " (showing " + shown.Field("1010") + ")";
    std::string s = "the dialog " + Quoted(shown.title) + " (fields:";
    bool bFirst = true;
    for (const auto& [name, text] : shown.fields) {
        s += (bFirst ? " " : ", ") + name + "=" + text;
        bFirst = false;
    }
    return s + ")";
}

// The dialog as its members fill it.
std::string Describe(const CDialogModel& dialog)
{
    return DescribeShowing(DialogShowing(dialog, dialog.GetState(), IDCANCEL));
}

// Thrown through the command when the run stops at a dialog; caught where
// the command was started.
struct CRunStopped {
};

// The scripted backend, which also names the first dialog that had no
// answer, and stops the run at a dialog its answer does not fit: a field the
// dialog lacks or that is disabled, a control number in place of a label,
// items its list lacks, a title it does not have, an answer of another kind
// (a value answer at a dialog with fields among them), a text its check
// refused without a corrected answer after it, a re-asked value prompt that
// refused its value with no answer left. The dialog ends with Cancel and the
// command is left at once, so nothing after that dialog runs or is written.
// What was typed follows each showing, as the user wrote it.
class CHeadlessInteraction final : public CScriptedInteraction {
public:
    CHeadlessInteraction()
    {
        SetStopAtMisfit(true);
        SetLabelsOnly(true);
    }

    int FileDialog(const CFileDialogRequest& req, std::vector<std::string>& paths) override
    {
        return ShowFileDialog(req, paths, Describe(req));
    }

    int DoModal(CDialogModel& dialog) override
    {
        const Expectation* next = NextExpectation();
        if (next && next->kind == "dialog") {
            const std::size_t nFailures = FailureCount();
            const int answer = CScriptedInteraction::DoModal(dialog);
            if (FailureCount() > nFailures)
                Stop(LastShowing(dialog));
            return answer;
        }
        NoAnswer(Describe(dialog), next);
        Record(DialogShowing(dialog, dialog.GetState(), IDCANCEL));
        if (next)
            Stop(Describe(dialog));
        return IDCANCEL;
    }

    void NoAnswerLeft(const CDialogModel& dialog) override
    {
        const std::string shown = Describe(dialog) + ", asked again: the command refused the value entered";
        NoAnswer(shown, NextExpectation());
        Record(DialogShowing(dialog, dialog.GetState(), IDCANCEL));
        Stop(shown);
    }

    void CommandEndsOnValue(const CDialogModel& dialog) override
    {
        Stop(Describe(dialog) + ", on which the command ends without a word");
    }

    const std::string& Unanswered() const { return m_strUnanswered; }
    const std::string& Stopped() const { return m_strStopped; }

protected:
    void OnTyped(const CDialogModel& dialog, const Expectation& e) override
    {
        if (e.fields.empty())
            return;
        // As the user wrote it (a value answer by its kind).
        std::vector<std::pair<std::string, std::string>> typed = e.fields;
        if (e.bValue)
            for (auto& [key, text] : typed)
                key = "value";
        Record({"typed", dialog.GetCaption(), {}, 0, e.button, std::move(typed)});
    }

    // Save As shown again after "No" to replacing a file: answered as any
    // showing, by the next file answer; without one it is named and cancelled.
    int FileDialogShownAgain(const CFileDialogRequest& req, const std::string& strKept,
                             std::vector<std::string>& paths) override
    {
        return ShowFileDialog(req, paths, Describe(req) + ", shown again after the answer not to replace " + strKept);
    }

private:
    // One showing of a file dialog, named what where it has no answer or
    // its answer does not fit.
    int ShowFileDialog(const CFileDialogRequest& req, std::vector<std::string>& paths, const std::string& what)
    {
        const Expectation* next = NextExpectation();
        if (next && next->kind == "file") {
            const std::size_t nFailures = FailureCount();
            const int answer = CScriptedInteraction::FileDialog(req, paths);
            if (FailureCount() > nFailures)
                Stop(what);
            return answer;
        }
        paths.clear();
        NoAnswer(what, next);
        Record({"file", req.strTitle, {}, req.nFlags, IDCANCEL,
                {{"mode", req.bOpen ? "open" : "save"},
                 {"filter", req.strFilter},
                 {"defext", req.strDefExt},
                 {"initial", req.strFileName}}});
        if (next)
            Stop(what);
        return IDCANCEL;
    }

    // The dialog as it was shown last: after a refusal, with the texts typed
    // and refused.
    std::string LastShowing(const CDialogModel& dialog) const
    {
        const auto& shown = Transcript();
        for (auto it = shown.rbegin(); it != shown.rend(); ++it)
            if (it->kind == "dialog")
                return DescribeShowing(*it);
        return Describe(dialog);
    }

    void NoAnswer(const std::string& what, const Expectation* next)
    {
        if (!m_strUnanswered.empty())
            return;
        m_strUnanswered = what;
        if (next) {
            const std::string kind = next->kind != "dialog" ? next->kind
                                     : next->bValue       ? std::string("value dialog")
                                                          : std::string("parameter dialog");
            m_strUnanswered += "; the next answer is for a " + kind;
        }
    }

    [[noreturn]] void Stop(std::string where)
    {
        m_strStopped = std::move(where);
        throw CRunStopped{};
    }

    std::string m_strUnanswered;
    std::string m_strStopped;
};

// A file counts as written when it is new, or another file (a writer that
// replaces a file by rename makes a new one: device and inode tell it, even
// where it has the earlier one's size and, from a clock moving in steps of
// milliseconds, its time), or its size or time changed.
struct FileStamp {
    std::uintmax_t size = 0;
    fs::file_time_type time;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileStamp&) const = default;
};

using Snapshot = std::map<std::string, FileStamp>;

void AddFolder(std::set<std::string>& folders, const std::string& path)
{
    std::error_code ec;
    fs::path p = fs::absolute(path.empty() ? fs::path(".") : fs::path(path), ec);
    if (ec)
        return;
    p = p.lexically_normal();
    if (fs::is_directory(p, ec))
        folders.insert(p.string());
}

Snapshot TakeSnapshot(const std::set<std::string>& folders)
{
    Snapshot snap;
    for (const std::string& folder : folders) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code e2;
            if (!it->is_regular_file(e2))
                continue;
            FileStamp st;
            st.size = it->file_size(e2);
            st.time = it->last_write_time(e2);
            struct stat id {};
            if (::stat(it->path().c_str(), &id) == 0) {
                st.device = id.st_dev;
                st.inode = id.st_ino;
            }
            snap[it->path().lexically_normal().string()] = st;
        }
    }
    return snap;
}

} // namespace

bool ParseCommandAnswer(const std::string& text, Expectation& out, std::string& error)
{
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) {
        error = "\"" + text + "\" is not an answer (kind=answer, as file=PATH or value=2.5)";
        return false;
    }
    std::string kind = text.substr(0, eq);
    const std::string answer = text.substr(eq + 1);
    std::string match;
    if (const std::size_t at = kind.find('@'); at != std::string::npos) {
        match = kind.substr(at + 1);
        kind = kind.substr(0, at);
    }
    kind = Lower(kind);
    const std::string word = Lower(answer);
    out = Expectation{};
    out.match = match;
    if (kind == "file" || kind == "files") {
        out.kind = "file";
        if (word == "cancel") {
            out.button = IDCANCEL;
            return true;
        }
        out.paths = kind == "files" ? SplitAt(answer, '|') : std::vector<std::string>{answer};
        if (std::find(out.paths.begin(), out.paths.end(), std::string()) != out.paths.end()) {
            error = "\"" + text + "\" names an empty path";
            return false;
        }
        return true;
    }
    if (kind == "value") {
        out.kind = "dialog";
        out.bValue = true;
        if (word == "cancel") {
            out.button = IDCANCEL;
            return true;
        }
        double v = 0.0;
        const char* end = nullptr;
        const bool bNumber = ParseDoubleC(answer.c_str(), v, &end) &&
                             answer.find_first_not_of(" \t", std::size_t(end - answer.c_str())) == std::string::npos;
        if (!bNumber) {
            error = "\"" + text + "\": the value dialog takes a number";
            return false;
        }
        out.fields.emplace_back("1010", answer);
        return true;
    }
    if (kind == "dialog") {
        out.kind = "dialog";
        if (word == "cancel") {
            out.button = IDCANCEL;
            return true;
        }
        if (word == "ok")
            return true;
        for (const std::string& one : SplitAt(answer, ';')) {
            const std::size_t feq = one.find('=');
            if (feq == std::string::npos || feq == 0) {
                error = "\"" + text + "\": each field of a dialog answer is LABEL=TEXT, separated by ';'";
                return false;
            }
            out.fields.emplace_back(one.substr(0, feq), one.substr(feq + 1));
        }
        return true;
    }
    if (kind == "message" || kind == "overwrite") {
        out.kind = kind;
        const std::map<std::string, int> buttons{{"ok", IDOK}, {"cancel", IDCANCEL}, {"yes", IDYES}, {"no", IDNO}};
        const auto it = buttons.find(word);
        if (it == buttons.end()) {
            error = "\"" + text + "\": a " + kind + " is answered with ok, cancel, yes or no";
            return false;
        }
        out.button = it->second;
        return true;
    }
    error = "\"" + text + "\": unknown kind \"" + kind + "\" (file, files, value, dialog, message, overwrite)";
    return false;
}

bool ReadCommandAnswers(const std::string& path, std::vector<std::string>& answers, std::string& error)
{
    std::ifstream in;
    if (qv::IsRegularFile(path))
        in.open(path);
    if (!in.is_open() || !in) {
        error = "cannot read the answers file " + path;
        return false;
    }
    // A read that fails is told, not taken for the file's end; memory that
    // cannot be had goes on to the caller as it came (std::bad_alloc).
    in.exceptions(std::ios::badbit);
    try {
        std::string line;
        while (std::getline(in, line)) {
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
                line.pop_back();
            std::size_t first = line.find_first_not_of(" \t");
            if (first == std::string::npos || line[first] == '#')
                continue;
            answers.push_back(line.substr(first));
        }
    } catch (const std::ios_base::failure&) {
        error = "cannot read the answers file " + path;
        return false;
    }
    return true;
}

namespace {

// Installs a backend for its lifetime.
class CInstalledUi {
public:
    explicit CInstalledUi(IInteraction* pUi) : m_pPrevious(&Ui()) { SetUi(pUi); }
    ~CInstalledUi() { SetUi(m_pPrevious); }
    CInstalledUi(const CInstalledUi&) = delete;
    CInstalledUi& operator=(const CInstalledUi&) = delete;

private:
    IInteraction* m_pPrevious;
};

void RunHeadless(const HeadlessRun& run, HeadlessResult& result)
{
    RegisterAnalysisCommands();

    std::set<std::string> folders;
    AddFolder(folders, ".");
    if (!run.strTinPath.empty())
        AddFolder(folders, FolderPart(run.strTinPath));
    for (const Expectation& e : run.answers)
        for (const std::string& p : e.paths)
            AddFolder(folders, FolderPart(p));
    for (const std::string& f : run.watchFolders)
        AddFolder(folders, f);
    if (!run.strSavePath.empty())
        AddFolder(folders, FolderPart(run.strSavePath));

    CHeadlessInteraction ui;
    {
        const CInstalledUi installed(&ui);
        CQuorvaneDoc doc;
        if (!run.strTinPath.empty()) {
            result.bTinOpened = doc.OnOpenDocument(run.strTinPath);
            if (result.bTinOpened)
                doc.SetPathName(run.strTinPath);
        }
        // The answers are the command's: what opening the TIN shows is answered OK.
        for (const Expectation& e : run.answers)
            ui.Expect(e);
        if (result.bTinOpened) {
            const Snapshot before = TakeSnapshot(folders);
            CQuorvaneView view(doc);
            view.OnInitialUpdate();
            result.nCommandStart = ui.Transcript().size();
            result.bCommandStarted = true;
            try {
                result.eRun = RunAnalysisCommand(view, run.nId);
            } catch (const CRunStopped&) {
                result.eRun = ECommandRun::Ran;
            }
            for (std::size_t i = result.nCommandStart; i < ui.Transcript().size(); ++i)
                if (ReportsFailure(ui.Transcript()[i]))
                    result.failures.push_back(ui.Transcript()[i].text);
            if (!run.strSavePath.empty() && result.eRun == ECommandRun::Ran && ui.Stopped().empty())
                result.bSaveFailed = !doc.OnSaveDocument(run.strSavePath);
            result.bDocumentModified = doc.IsModified();
            result.strDocumentPath = doc.GetPathName();
            result.strDocumentTitle = doc.GetTitle();
            const Snapshot after = TakeSnapshot(folders);
            for (const auto& [path, stamp] : after) {
                const auto it = before.find(path);
                if (it == before.end() || !(it->second == stamp))
                    result.written.push_back(path);
            }
        }
    }
    result.transcript = ui.Transcript();
    result.strUnanswered = ui.Unanswered();
    result.strStopped = ui.Stopped();
    if (result.eRun == ECommandRun::Ran) {
        result.nUnusedAnswers = ui.QueueSize();
        result.problems = ui.Failures();
        // The base names the unused answers last; the caller names them by their text.
        result.problems.resize(result.problems.size() - std::min(result.problems.size(), result.nUnusedAnswers));
    }
}

} // namespace

HeadlessResult RunCommandHeadless(const HeadlessRun& run)
{
    HeadlessResult result;
    try {
        RunHeadless(run, result);
    } catch (const std::bad_alloc&) {
        result.bOutOfMemory = true;
    }
    return result;
}

bool ReportsFailure(const ShownEvent& e)
{
    if (e.kind != "message")
        return false;
    // A dialog's refusal of a text typed into it belongs to the dialog, which
    // stays open for a corrected text.
    if (!e.Field("refused").empty())
        return false;
    // A question leaves the choice to the user.
    const unsigned buttons = e.type & MB_TYPEMASK;
    if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL)
        return false;
    const unsigned icon = e.type & MB_ICONMASK;
    if (icon == MB_ICONHAND || icon == MB_ICONEXCLAMATION)
        return true;
    // Boxes without the warning icon: the read and open failures ("Read
    // points file error!", "Can not allocate memory for points!", "There is
    // no Points in the comparing area!", "StoreTriangle: No TIN read", the
    // grid spacing refused by Model Merge) beside the results that are
    // reported the same way (the elapsed time, statistics).
    static const char* const kWords[] = {"error", "fail", "cannot", "can not", "there is no", "no tin read",
                                         "too large", "does match the ground spacing"};
    std::string text = e.text;
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    for (const char* szWord : kWords)
        if (text.find(szWord) != std::string::npos)
            return true;
    return false;
}

std::string MessageBoxTypeName(unsigned type)
{
    static const std::map<unsigned, const char*> kButtons{{MB_OK, "MB_OK"},
                                                         {MB_OKCANCEL, "MB_OKCANCEL"},
                                                         {MB_YESNOCANCEL, "MB_YESNOCANCEL"},
                                                         {MB_YESNO, "MB_YESNO"}};
    static const std::map<unsigned, const char*> kIcons{{MB_ICONHAND, "MB_ICONHAND"},
                                                       {MB_ICONQUESTION, "MB_ICONQUESTION"},
                                                       {MB_ICONEXCLAMATION, "MB_ICONEXCLAMATION"},
                                                       {MB_ICONINFORMATION, "MB_ICONINFORMATION"}};
    const unsigned buttons = type & MB_TYPEMASK;
    const unsigned icon = type & MB_ICONMASK;
    std::string s;
    const auto b = kButtons.find(buttons);
    if (buttons != MB_OK || icon == 0)
        s = b != kButtons.end() ? b->second : FormatC("0x%x", buttons);
    if (icon != 0) {
        const auto i = kIcons.find(icon);
        s += std::string(s.empty() ? "" : " | ") + (i != kIcons.end() ? i->second : FormatC("0x%x", icon));
    }
    const unsigned rest = type & ~(MB_TYPEMASK | MB_ICONMASK);
    if (rest != 0)
        s += FormatC(" | 0x%x", rest);
    return s;
}

std::string FormatShownEvent(const ShownEvent& e)
{
    if (e.kind == "message")
        return "message " + MessageBoxTypeName(e.type) + " " + Quoted(e.text) + " -> " + ButtonName(e.answer);
    if (e.kind == "status")
        return "status " + Quoted(e.text);
    if (e.kind == "statuspart")
        return "status part " + std::to_string(e.type) + " " + Quoted(e.text);
    if (e.kind == "wait")
        return "wait " + e.text;
    if (e.kind == "trace")
        return "trace " + Quoted(e.text);
    if (e.kind == "file") {
        std::string s = "file " + e.Field("mode") + " " + Quoted(e.title) + FormatC(" flags 0x%x", e.type) +
                        " filter " + Quoted(e.Field("filter"));
        if (!e.Field("defext").empty())
            s += " defext " + Quoted(e.Field("defext"));
        if (!e.Field("initial").empty())
            s += " initial " + Quoted(e.Field("initial"));
        if (e.answer != IDOK)
            return s + " -> Cancel";
        std::string paths = e.text;
        std::replace(paths.begin(), paths.end(), '\n', '|');
        return s + " -> " + paths;
    }
    if (e.kind == "overwrite")
        return "overwrite " + Quoted(e.text) + " -> " + ButtonName(e.answer);
    if (e.kind == "dialog" && e.type == kValueDialogId)
        return "value " + Quoted(e.title) + " showing " + e.Field("1010") + " -> " + ButtonName(e.answer);
    if (e.kind == "dialog") {
        std::string s = "dialog " + Quoted(e.title) + " {";
        bool bFirst = true;
        for (const auto& [k, v] : e.fields) {
            s += (bFirst ? "" : ", ") + k + "=" + v;
            bFirst = false;
        }
        s += "} -> " + ButtonName(e.answer);
        // A list's items, by the list's label (the last field) and number.
        if (!e.text.empty() && !e.fields.empty()) {
            const std::vector<std::string> items = SplitAt(e.text.substr(1), '\n');
            for (std::size_t i = 0; i < items.size(); ++i)
                s += "\n  " + e.fields.back().first + " item " + std::to_string(i + 1) + " " + Quoted(items[i]);
        }
        return s;
    }
    if (e.kind == "typed") {
        std::string s = "  typed";
        for (const auto& [k, v] : e.fields)
            s += " " + k + "=" + v;
        return s;
    }
    if (e.kind == "log")
        return "log " + e.Field("call") + " " + Quoted(e.text);
    if (e.kind == "plot")
        return "plot " + e.text;
    if (e.kind == "window")
        return "window " + Quoted(e.title) + " " + e.text;
    return e.kind + " " + Quoted(e.title) + " " + Quoted(e.text);
}

std::string FormatCommandTable()
{
    RegisterAnalysisCommands();
    auto line = [](const CommandEntry& e) {
        const RegisteredCommand* r = FindRegisteredCommand(e.nId);
        const char* state = !e.szHandler ? "no handler" : r ? "built" : "not built";
        const char* guard = r && r->eGuard == ECommandGuard::DocumentTin ? "TIN guard" : "-";
        std::string handler = e.szHandler ? e.szHandler : "-";
        return FormatC("%5d  %-10s  %-9s  %-34s  ", e.nId, state, guard, handler.c_str()) +
               (e.szPlace ? std::string(e.szPlace) : std::string("(no menu)")) + "  \"" + CommandPrompt(e.nId) +
               "\"\n";
    };
    std::string out = FormatC("%5s  %-10s  %-9s  %-34s  %s\n", "id", "state", "guard", "handler",
                              "menu place  \"status-bar prompt\"");
    for (const CommandEntry& e : AnalysisCommands())
        out += line(e);
    for (const CommandEntry& e : HiddenAnalysisCommands())
        out += line(e);
    return out;
}

} // namespace qv
