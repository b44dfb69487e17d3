// The headless driver and qvrun: answers as text, commands by id or menu
// place, the transcript lines, the table listing, and the failures qvrun
// names (a dialog without an answer, an answer not used, a command not built).
#include "CommandTestSupport.h"

#include "commands/CommandDriver.h"
#include "platform/CLocale.h"
#include "shell/CommandRouter.h"
#include "shell/CommandTable.h"

#include "BedPhotos.h"
#include "FlatPhotos.h"
#include "ImageTestSupport.h"
#include "MultiModelBed.h"
#include "RegionBed.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

using namespace qv;
using qvtest::CCommandFixture;

namespace {

// The bytes of a run's outputs in dir, each expected written; the files are
// removed, so that the next run writes them anew.
std::vector<std::vector<std::uint8_t>> TakeOutputs(const std::string& dir, const std::vector<std::string>& outputs,
                                                   const std::string& runOutput)
{
    std::vector<std::vector<std::uint8_t>> bytes;
    for (const std::string& o : outputs) {
        EXPECT_TRUE(std::filesystem::exists(dir + "/" + o)) << o << "\n" << runOutput;
        bytes.push_back(qvtest::ReadAllBytes(dir + "/" + o));
        std::filesystem::remove(dir + "/" + o);
    }
    return bytes;
}

// The outputs in dir hold the bytes taken from another run; removed after.
void ExpectSameOutputs(const std::string& dir, const std::vector<std::string>& outputs,
                       const std::vector<std::vector<std::uint8_t>>& bytes)
{
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        const std::string o = dir + "/" + outputs[k];
        EXPECT_TRUE(qvtest::ReadAllBytes(o) == bytes[k]) << outputs[k];
        std::filesystem::remove(o);
    }
}

TEST(QvRunAnswers, ParsesEveryKind)
{
    struct Case {
        const char* szText;
        const char* szKind;
        const char* szMatch;
        int nButton;
        std::vector<std::string> paths;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    const Case cases[] = {
        {"file=/data/a.pts", "file", "", IDOK, {"/data/a.pts"}, {}},
        {"file@Choose a Points Set.=a b.pts", "file", "Choose a Points Set.", IDOK, {"a b.pts"}, {}},
        {"files=/d/1.pts|/d/2.pts|/d/3.pts", "file", "", IDOK, {"/d/1.pts", "/d/2.pts", "/d/3.pts"}, {}},
        {"file=cancel", "file", "", IDCANCEL, {}, {}},
        {"File=CANCEL", "file", "", IDCANCEL, {}, {}},
        {"value=0.25", "dialog", "", IDOK, {}, {{"1010", "0.25"}}},
        {"value=-1e3", "dialog", "", IDOK, {}, {{"1010", "-1e3"}}},
        {"value@bin interval=2", "dialog", "bin interval", IDOK, {}, {{"1010", "2"}}},
        {"value=cancel", "dialog", "", IDCANCEL, {}, {}},
        {"dialog=Maximum Slope=30;Minimum Elevation:=2.5", "dialog", "", IDOK, {},
         {{"Maximum Slope", "30"}, {"Minimum Elevation:", "2.5"}}},
        {"dialog=ok", "dialog", "", IDOK, {}, {}},
        {"dialog@Inputs for matching=cancel", "dialog", "Inputs for matching", IDCANCEL, {}, {}},
        {"message=no", "message", "", IDNO, {}, {}},
        {"message@Open file=cancel", "message", "Open file", IDCANCEL, {}, {}},
        {"overwrite=yes", "overwrite", "", IDYES, {}, {}},
    };
    for (const Case& c : cases) {
        Expectation e;
        std::string error;
        ASSERT_TRUE(ParseCommandAnswer(c.szText, e, error)) << c.szText << ": " << error;
        EXPECT_EQ(e.kind, c.szKind) << c.szText;
        EXPECT_EQ(e.match, c.szMatch) << c.szText;
        EXPECT_EQ(e.button, c.nButton) << c.szText;
        EXPECT_EQ(e.paths, c.paths) << c.szText;
        EXPECT_EQ(e.fields, c.fields) << c.szText;
        // Only a value answer is marked for the value prompt alone.
        EXPECT_EQ(e.bValue, std::string(c.szText).rfind("value", 0) == 0) << c.szText;
    }
    for (const char* bad : {"file", "=x", "file=", "files=a||b", "value=abc", "value=1.5x", "dialog=Slope",
                            "message=maybe", "colour=red"}) {
        Expectation e;
        std::string error;
        EXPECT_FALSE(ParseCommandAnswer(bad, e, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(QvRunCommands, FoundByIdOrMenuPlace)
{
    struct Case {
        const char* szText;
        int nId; // 0: none
    };
    const Case cases[] = {
        {"32781", 32781},
        {"TIN > Create TIN", 32781},
        {"  tin>create   TIN ", 32781},
        {"Utilities > Create TIN", 32781},
        {"Matching > Edges ( of Regions)", 32870},
        {"Utilities > View/Change Points Head", 32813},
        {"32797", 32797}, // hidden: by id only
        {"32884", 32884},
        {"TIN", 0},
        {"TIN > Create", 0},
        {"99999", 0},
        {"57601", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        const CommandEntry* e = FindCommandEntry(std::string(c.szText));
        EXPECT_EQ(e ? e->nId : 0, c.nId) << "\"" << c.szText << "\"";
    }
}

TEST(QvRunTranscript, LinesNameTypesAnswersAndPaths)
{
    struct Case {
        ShownEvent e;
        const char* szLine;
    };
    const Case cases[] = {
        {{"message", "Quorvane", "No TIN Read! Please load a TIN first!", MB_ICONEXCLAMATION, IDOK, {}},
         "message MB_ICONEXCLAMATION \"No TIN Read! Please load a TIN first!\" -> OK"},
        {{"message", "Quorvane", "Read points file error!\n", MB_OK, IDOK, {}},
         "message MB_OK \"Read points file error!\\n\" -> OK"},
        {{"message", "Quorvane", "x", MB_OKCANCEL, IDCANCEL, {}}, "message MB_OKCANCEL \"x\" -> Cancel"},
        {{"message", "Quorvane", "x", MB_YESNO | MB_ICONQUESTION, IDNO, {}},
         "message MB_YESNO | MB_ICONQUESTION \"x\" -> No"},
        {{"message", "Quorvane", "x", MB_ICONHAND, IDOK, {}}, "message MB_ICONHAND \"x\" -> OK"},
        {{"status", "", "Done 50% ...", 0, 0, {}}, "status \"Done 50% ...\""},
        {{"wait", "", "on", 0, 0, {}}, "wait on"},
        {{"file", "Open", "/a/b.pts", OFN_OVERWRITEPROMPT, IDOK,
          {{"mode", "open"}, {"filter", "P|*.pts|"}, {"defext", ""}, {"initial", ""}}},
         "file open \"Open\" flags 0x2 filter \"P|*.pts|\" -> /a/b.pts"},
        {{"file", "Save As", "", OFN_OVERWRITEPROMPT, IDCANCEL,
          {{"mode", "save"}, {"filter", "T|*.tin|"}, {"defext", "tin"}, {"initial", "*.tin"}}},
         "file save \"Save As\" flags 0x2 filter \"T|*.tin|\" defext \"tin\" initial \"*.tin\" -> Cancel"},
        {{"file", "Open", "/a/1.pts\n/a/2.pts", 0x81200, IDOK,
          {{"mode", "open"}, {"filter", ""}, {"defext", ""}, {"initial", ""}}},
         "file open \"Open\" flags 0x81200 filter \"\" -> /a/1.pts|/a/2.pts"},
        {{"dialog", "Please input a value.", "", 139, IDOK, {{"1010", "1"}}},
         "value \"Please input a value.\" showing 1 -> OK"},
        {{"dialog", "Input Slope Filter Parameters", "", 131, IDCANCEL,
          {{"Maximum Slope:", "0"}, {"Minimum Elevation:", "0"}}},
         "dialog \"Input Slope Filter Parameters\" {Maximum Slope:=0, Minimum Elevation:=0} -> Cancel"},
        {{"typed", "Please input a value.", "", 0, IDOK, {{"value", "2.5"}}}, "  typed value=2.5"},
        {{"typed", "Input Slope Filter Parameters", "", 0, IDOK, {{"Maximum Slope", "30"}}},
         "  typed Maximum Slope=30"},
        // A list: its label, the numbers of the items chosen, then each item.
        {{"dialog", "Select Model(s) to Match", "\na.lan   b.lan\nb.lan   c.lan\n\"d\"", 142, IDOK,
          {{"Models", "1|3"}}},
         "dialog \"Select Model(s) to Match\" {Models=1|3} -> OK\n  Models item 1 \"a.lan   b.lan\"\n  Models item 2 "
         "\"b.lan   c.lan\"\n  Models item 3 \"\\\"d\\\"\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatShownEvent(c.e), c.szLine);
}

TEST(QvRunTable, ListsEveryPlaceAndTheHiddenIdWithItsState)
{
    const std::string table = FormatCommandTable();
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < table.size();) {
        const std::size_t nl = table.find('\n', start);
        lines.push_back(table.substr(start, nl - start));
        start = nl + 1;
    }
    const auto places = AnalysisCommands();
    ASSERT_EQ(lines.size(), 1 + places.size() + HiddenAnalysisCommands().size());
    for (std::size_t i = 0; i < places.size(); ++i) {
        const std::string& line = lines[i + 1];
        const CommandEntry& e = places[i];
        EXPECT_EQ(line.rfind(std::to_string(e.nId), 0), 0u) << line;
        EXPECT_NE(line.find(e.szPlace), std::string::npos) << line;
        EXPECT_NE(line.find("\"" + CommandPrompt(e.nId) + "\""), std::string::npos) << line;
        const char* state = !e.szHandler ? "no handler" : FindRegisteredCommand(e.nId) ? "built" : "not built";
        EXPECT_NE(line.find(std::string("  ") + state + " "), std::string::npos) << line;
        const bool bGuard = FindRegisteredCommand(e.nId) &&
                            FindRegisteredCommand(e.nId)->eGuard == ECommandGuard::DocumentTin;
        EXPECT_EQ(line.find("TIN guard") != std::string::npos, bGuard) << line;
    }
    EXPECT_NE(lines.back().find("32797"), std::string::npos);
    EXPECT_NE(lines.back().find("(no menu)"), std::string::npos);
    EXPECT_NE(lines.back().find("OnMatchGroundBased"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Runs

HeadlessRun RunOf(int nId, const std::vector<std::string>& texts, const std::string& tin = {})
{
    HeadlessRun run;
    run.nId = nId;
    run.strTinPath = tin;
    for (const std::string& t : texts) {
        Expectation e;
        std::string error;
        EXPECT_TRUE(ParseCommandAnswer(t, e, error)) << error;
        run.answers.push_back(e);
    }
    return run;
}

TEST(QvRunDriver, NamesTheDialogWithoutAnAnswerAndTheAnswersNotUsed)
{
    CCommandFixture fx; // current folder: the scratch folder
    const std::string list = fx.IdPointsText();

    // No answer for the file dialog: it is named, and cancelled.
    HeadlessResult r = RunCommandHeadless(RunOf(32910, {}));
    EXPECT_EQ(r.eRun, ECommandRun::Ran);
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.strUnanswered, "the file dialog \"Open\" (open; filter \"Points Files (*.txt)|*.txt|Log Files "
                               "(*.log)|*.log|All Files (*.*)|*.*|\")");

    // An answer of another kind waits: the dialog shown is named with it.
    r = RunCommandHeadless(RunOf(32910, {"value=2"}));
    EXPECT_NE(r.strUnanswered.find("the file dialog \"Open\""), std::string::npos);
    EXPECT_NE(r.strUnanswered.find("the next answer is for a value dialog"), std::string::npos);
    r = RunCommandHeadless(RunOf(32910, {"dialog=ok"}));
    EXPECT_NE(r.strUnanswered.find("the next answer is for a parameter dialog"), std::string::npos);

    // The value dialog without an answer (its result is not consulted: the run goes on).
    r = RunCommandHeadless(RunOf(32910, {"file=" + list}));
    EXPECT_EQ(r.strUnanswered, "the value dialog \"Please input the histogram bin interval\" (showing 0.05)");

    // Answered fully: no problem; one more answer is reported as not used.
    r = RunCommandHeadless(RunOf(32910, {"file=" + list, "value=0.5"}));
    EXPECT_TRUE(r.Ok()) << r.strUnanswered;
    EXPECT_TRUE(r.written.empty());
    r = RunCommandHeadless(RunOf(32910, {"file=" + list, "value=0.5", "file=" + list}));
    EXPECT_EQ(r.nUnusedAnswers, 1u);
    EXPECT_TRUE(r.problems.empty());
    EXPECT_FALSE(r.Ok());

    // An answer that names another dialog is a problem.
    r = RunCommandHeadless(RunOf(32910, {"file@Choose a Points Set.=" + list, "value=0.5"}));
    EXPECT_FALSE(r.problems.empty());
}

TEST(QvRunDriver, OpensTheTinFirstAndReportsWhatCannotRun)
{
    CCommandFixture fx;
    const std::string tin = fx.TinFile();

    HeadlessResult r = RunCommandHeadless(RunOf(32833, {}, tin));
    EXPECT_TRUE(r.Ok());
    ASSERT_LT(r.nCommandStart, r.transcript.size());
    // What opening the TIN showed comes first; the command's own entries after.
    bool bOpened = false;
    for (std::size_t i = 0; i < r.nCommandStart; ++i)
        bOpened = bOpened || r.transcript[i].text == "Done reading TIN.";
    EXPECT_TRUE(bOpened);
    for (std::size_t i = r.nCommandStart; i < r.transcript.size(); ++i)
        EXPECT_NE(r.transcript[i].kind, "message") << r.transcript[i].text;

    r = RunCommandHeadless(RunOf(32833, {}, fx.File("missing.tin")));
    EXPECT_FALSE(r.bTinOpened);
    EXPECT_FALSE(r.Ok());

    r = RunCommandHeadless(RunOf(32884, {}));
    EXPECT_EQ(r.eRun, ECommandRun::NoHandler);
    EXPECT_TRUE(r.transcript.empty());
}

// Puts the id's own handler (if built) back when a test's stand-in is done.
class CStandInHandler {
public:
    explicit CStandInHandler(int nId) : m_nId(nId)
    {
        RegisterAnalysisCommands();
        const auto it = TinViewHandlers().find(nId);
        if (it != TinViewHandlers().end())
            m_own = it->second;
    }
    ~CStandInHandler()
    {
        if (m_own)
            RegisterTinViewHandler(m_nId, m_own);
        else
            UnregisterTinViewHandler(m_nId);
    }
    CStandInHandler(const CStandInHandler&) = delete;
    CStandInHandler& operator=(const CStandInHandler&) = delete;

private:
    int m_nId;
    TinViewHandler m_own;
};

TEST(QvRunDriver, ListsTheFilesACommandWrote)
{
    namespace fs = std::filesystem;
    CCommandFixture fx;
    // A stand-in command on an id whose handler is not built: it writes beside
    // its input, in the current folder, and over its input.
    const int nId = 32837; // Utilities > Test
    const CStandInHandler standIn(nId);
    fs::create_directory(fx.File("out.d"));
    const std::string input = fx.TextFile("out.d/in.txt", "1\n");
    fx.TextFile("untouched.txt", "1\n");
    RegisterTinViewHandler(nId, [](CQuorvaneView&) {
        std::string path;
        if (!AskOpenFile(path, kTextFilter))
            return;
        qvtest::WriteAllText(OutputName(path, "_copy.txt"), "1\n");
        qvtest::WriteAllText("fixed.log", "x");
        qvtest::WriteAllText(path, "changed\n");
    });
    const HeadlessResult r = RunCommandHeadless(RunOf(nId, {"file=" + input}));
    EXPECT_TRUE(r.Ok());
    std::vector<std::string> written;
    for (const std::string& p : r.written)
        written.push_back(fs::weakly_canonical(p).string());
    std::vector<std::string> expected;
    for (const char* name : {"fixed.log", "out.d/in.txt", "out.d/in_copy.txt"})
        expected.push_back(fs::weakly_canonical(fx.File(name)).string());
    std::sort(written.begin(), written.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(written, expected);
}

// A file a command replaces by rename is written, even with the very same
// bytes and the earlier file's time (as a clock that moves in steps of
// milliseconds stamps a write made within one step): the run's list names
// it by the file's identity. A file left alone is not named.
TEST(QvRunDriver, ListsAFileReplacedByRenameWithItsSizeAndTime)
{
    namespace fs = std::filesystem;
    CCommandFixture fx; // current folder: the scratch folder
    const int nId = 32837; // Utilities > Test, a stand-in
    const CStandInHandler standIn(nId);
    const std::string replaced = fx.TextFile("isoDataLog.txt", "the same log\n");
    fx.TextFile("untouched.txt", "1\n");
    RegisterTinViewHandler(nId, [&](CQuorvaneView&) {
        struct stat before {};
        ASSERT_EQ(::stat(replaced.c_str(), &before), 0);
        const std::string temp = fx.File(".isoDataLog.txt.tmp");
        qvtest::WriteAllText(temp, "the same log\n");
        const struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, temp.c_str(), times, 0), 0);
        ASSERT_EQ(std::rename(temp.c_str(), replaced.c_str()), 0);
        struct stat after {};
        ASSERT_EQ(::stat(replaced.c_str(), &after), 0);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    });
    const HeadlessResult r = RunCommandHeadless(RunOf(nId, {}));
    EXPECT_TRUE(r.Ok());
    ASSERT_EQ(r.written.size(), 1u);
    EXPECT_EQ(fs::weakly_canonical(r.written.front()), fs::weakly_canonical(replaced));
}

TEST(QvRunDriver, MessageAnswersGoToTheCommandNotToOpeningTheTin)
{
    CCommandFixture fx;
    const int nId = 32837; // Utilities > Test, a stand-in
    const CStandInHandler standIn(nId);
    int answer = 0;
    RegisterTinViewHandler(nId, [&answer](CQuorvaneView&) { answer = AfxMessageBox("Go on?", MB_OKCANCEL); });
    const HeadlessResult r = RunCommandHeadless(RunOf(nId, {"message=cancel"}, fx.TinFile()));
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(answer, IDCANCEL);
    ASSERT_GT(r.nCommandStart, 0u);
    EXPECT_EQ(FormatShownEvent(r.transcript.back()), "message MB_OKCANCEL \"Go on?\" -> Cancel");
}

// Every answer a dialog cannot take stops the run at that dialog, before a
// command that consults no dialog's result writes its file; a dialog left
// without any answer is only cancelled, and the run goes on. At a misfit
// nothing of the answer is typed, so the dialog's own check never refuses a
// text beside it; only a value the check refuses shows the check's message,
// which is no failure of the command: a corrected answer after it runs on.
// The problems name the answers as written, never a control number they
// did not name.
TEST(QvRunDriver, AnAnswerADialogCannotTakeStopsTheRun)
{
    CCommandFixture fx;
    const int nId = 32837; // Utilities > Test, a stand-in
    const CStandInHandler standIn(nId);
    RegisterTinViewHandler(nId, [](CQuorvaneView&) {
        CParamInput dlg;
        dlg.DoModal();
        std::string path;
        AskOpenFile(path, kTextFilter);
        qvtest::WriteAllText("after.txt", "x");
    });
    const std::string list = fx.IdPointsText();
    struct Case {
        const char* szName;
        std::vector<std::string> answers;
        const char* szStoppedAt; // empty: the run goes to its end
        const char* szProblem = ""; // in the first problem named
        const char* szStoppedHolds = ""; // in the stop's naming of the dialog: the texts it held
    };
    const Case cases[] = {
        {"answered", {"dialog=Maximum Slope=30", "file=" + list}, ""},
        {"no answer left", {}, ""},
        {"a field the dialog lacks", {"dialog=Maximum Slop=30", "file=" + list}, "the dialog \"Input Slope",
         "has no field \"Maximum Slop\" (answer Maximum Slop=30;"},
        {"a field the dialog lacks beside a value its check refuses",
         {"dialog=Maximum Slop=30;Maximum Slope=95", "file=" + list}, "the dialog \"Input Slope",
         "has no field \"Maximum Slop\"", "Maximum Slope:=0,"},
        {"a value answer at the dialog", {"value=30", "file=" + list}, "the dialog \"Input Slope",
         "dialog \"Input Slope Filter Parameters\" takes fields, not a value (answer value=30; its fields: "
         "\"Maximum Slope:\""},
        {"a value Cancel at the dialog", {"value=cancel", "file=" + list}, "the dialog \"Input Slope",
         "takes fields, not a value (answer value=cancel;"},
        {"another dialog's title", {"dialog@Inputs for matching=Maximum Slope=30", "file=" + list},
         "the dialog \"Input Slope"},
        {"a file answer at the dialog", {"file=" + list}, "the dialog \"Input Slope"},
        {"a value the check refuses", {"dialog=Maximum Slope=95", "file=" + list}, "the dialog \"Input Slope",
         "refused Maximum Slope:=95 (\"Please enter a number between 0 and 90.\"), and no answer is left",
         "Maximum Slope:=95,"},
        // Refused, then an answer that does not fit: the dialog holds the
        // text refused.
        {"a value the check refuses, then a misfit", {"dialog=Maximum Slope=95", "value=30", "file=" + list},
         "the dialog \"Input Slope", "takes fields, not a value (answer value=30;", "Maximum Slope:=95,"},
        // A corrected answer after the refusal: the run goes on.
        {"a value the check refuses, then one it takes",
         {"dialog=Maximum Slope=95", "dialog=Maximum Slope=30", "file=" + list}, ""},
        {"a control number", {"dialog=1002=30", "file=" + list}, "the dialog \"Input Slope",
         "has no field \"1002\": its fields are named by their labels"},
        {"a value answer at the file dialog", {"dialog=ok", "value=2"}, "the file dialog \"Open\""},
        {"another file dialog's title", {"dialog=ok", "file@Save As=" + list}, "the file dialog \"Open\""},
        {"two files at a dialog of one", {"dialog=ok", "files=" + list + "|" + list}, "the file dialog \"Open\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        std::filesystem::remove(fx.File("after.txt"));
        const HeadlessResult r = RunCommandHeadless(RunOf(nId, c.answers));
        EXPECT_EQ(r.eRun, ECommandRun::Ran);
        EXPECT_EQ(r.strStopped.rfind(c.szStoppedAt, 0), 0u) << r.strStopped;
        EXPECT_EQ(r.strStopped.empty(), *c.szStoppedAt == '\0') << r.strStopped;
        EXPECT_EQ(std::filesystem::exists(fx.File("after.txt")), *c.szStoppedAt == '\0');
        EXPECT_EQ(r.Ok(), *c.szStoppedAt == '\0' && !c.answers.empty());
        EXPECT_TRUE(r.failures.empty()) << r.failures.front();
        if (*c.szProblem) {
            ASSERT_FALSE(r.problems.empty());
            EXPECT_NE(r.problems.front().find(c.szProblem), std::string::npos) << r.problems.front();
        }
        EXPECT_NE(r.strStopped.find(c.szStoppedHolds), std::string::npos) << r.strStopped;
        for (const std::string& problem : r.problems)
            EXPECT_EQ(problem.find("1010"), std::string::npos) << problem;
    }
}

// Memory the run cannot have outside the command's handler (whose safety
// net makes it "Not enough memory to finish the command.") ends the run,
// never the process: here every block the heap can still give is taken
// before the run, within an address space that cannot grow, so the driver
// cannot even begin; it returns, saying so, with no command started.
TEST(QvRunDriver, MemoryTheRunCannotHaveEndsTheRunNotTheProcess)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit in a limited address space";
#endif
    // 0 when the run returned saying so; 1 it did not say so, 2 it said the
    // command started; 9 and 10 a child that could not be set up, 11 the
    // run threw.
    const int r = qvtest::RunInChild([] {
        HeadlessRun run;
        run.nId = 32833;
        std::vector<void*> held;
        held.reserve(std::size_t(1) << 22);
        if (!qvtest::LimitAddressSpace(0))
            return 9;
        while (held.size() < held.capacity()) {
            void* p = std::malloc(64);
            if (p == nullptr)
                break;
            held.push_back(p);
        }
        if (held.size() == held.capacity())
            return 10;
        try {
            const HeadlessResult result = RunCommandHeadless(run);
            return (result.bOutOfMemory ? 0 : 1) | (result.bCommandStarted ? 2 : 0);
        } catch (...) {
            return 11;   // the memory the driver could not have went on past it
        }
    });
    EXPECT_EQ(r, 0);
}

// ---------------------------------------------------------------------------
// The program

#ifdef QV_QVRUN
qvtest::ProcessResult QvRun(const std::string& args)
{
    return qvtest::RunCommand(std::string("'") + QV_QVRUN + "' " + args);
}

TEST(QvRunProgram, ListsRunsAndFailsWithClearMessages)
{
    CCommandFixture fx;
    const std::string dir = fx.Dir().Path().string();
    const std::string list = fx.IdPointsText();
    const std::string tin = fx.TinFile();

    qvtest::ProcessResult p = QvRun("--list");
    EXPECT_EQ(p.exitCode, 0);
    for (const CommandEntry& e : AnalysisCommands())
        EXPECT_NE(p.output.find(e.szPlace), std::string::npos) << e.szPlace;

    // By menu place, answers on the command line.
    p = QvRun("'TIN > Point Value Histgram' 'file=" + list + "' value=0.5");
    EXPECT_EQ(p.exitCode, 0) << p.output;
    EXPECT_NE(p.output.find("run 32910 TIN > Point Value Histgram\n"), std::string::npos) << p.output;
    EXPECT_NE(p.output.find("value \"Please input the histogram bin interval\" showing 0.05 -> OK\n  typed "
                            "value=0.5\n"),
              std::string::npos)
        << p.output;

    // Answers from a file, then those of the command line.
    const std::string answers = fx.TextFile("answers.txt", "# the list\nfile=" + list + "\n\n");
    p = QvRun("--answers '" + answers + "' 32910 value=cancel");
    EXPECT_EQ(p.exitCode, 0) << p.output;
    EXPECT_NE(p.output.find("-> Cancel"), std::string::npos) << p.output;

    // The guard on an empty window (a failure the command reports); the TIN given.
    p = QvRun("32833");
    EXPECT_EQ(p.exitCode, 6) << p.output;
    EXPECT_NE(p.output.find("message MB_ICONEXCLAMATION \"No TIN Read! Please load a TIN first!\" -> OK"),
              std::string::npos);
    p = QvRun("--tin '" + tin + "' 32833");
    EXPECT_EQ(p.exitCode, 0) << p.output;
    EXPECT_EQ(p.output.find("No TIN Read!"), std::string::npos);

    // Failures.
    p = QvRun("32910");
    EXPECT_EQ(p.exitCode, 2);
    EXPECT_NE(p.output.find("qvrun: no answer for the file dialog \"Open\""), std::string::npos) << p.output;
    p = QvRun("32910 'file=" + list + "' value=1 value=2");
    EXPECT_EQ(p.exitCode, 2);
    EXPECT_NE(p.output.find("answer 3 (value=2) was not used"), std::string::npos) << p.output;
    p = QvRun("--tin '" + dir + "/none.tin' 32833");
    EXPECT_EQ(p.exitCode, 4) << p.output;
    p = QvRun("'TIN > No Such Item'");
    EXPECT_EQ(p.exitCode, 1);
    EXPECT_NE(p.output.find("is no command"), std::string::npos) << p.output;
    p = QvRun("32910 value=abc");
    EXPECT_EQ(p.exitCode, 1);
    p = QvRun("--bogus 32910");
    EXPECT_EQ(p.exitCode, 1);
    p = QvRun("32884");
    EXPECT_EQ(p.exitCode, 3);
    EXPECT_NE(p.output.find("has no handler"), std::string::npos);
    for (const CommandEntry& e : AnalysisCommands()) {
        if (!e.szHandler || FindRegisteredCommand(e.nId))
            continue;
        p = QvRun(std::to_string(e.nId));
        EXPECT_EQ(p.exitCode, 3);
        EXPECT_NE(p.output.find("is not available"), std::string::npos) << p.output;
        break; // one is enough: the driver's table test covers the others
    }
}

// A command that reports a failure ends qvrun with status 6, after its
// message was printed; one that succeeds (or only reports a result) with 0.
TEST(QvRunProgram, AFailureTheCommandReportsEndsWithStatusSix)
{
    CCommandFixture fx;
    const std::string dir = fx.Dir().Path().string();
    const std::string image = fx.LanImage();
    const std::string segParams = ";Sigma of Gaussian=0.5;Segmentation Scale=100;Min Region Size=2";
    struct Case {
        const char* szName;
        std::string args;
        int nStatus;
        const char* szShown; // printed before qvrun ends (empty: nothing to look for)
    };
    const Case cases[] = {
        {"Create TIN, points file missing",
         "'TIN > Create TIN' 'file=" + dir + "/none.pts' 'file=" + dir + "/none.tin'", 6,
         "\"Open points file error!\\n\" -> OK"},
        {"Create TIN", "'TIN > Create TIN' 'file=" + fx.PointsFile() + "' 'file=" + dir + "/made.tin'", 0, ""},
        {"Segmention, image missing",
         "'Image > Segmention' 'dialog=Input Image=" + dir + "/none.lan;Output Image=" + dir + "/seg1.lan" +
             segParams + "'",
         6, "\"Read image failed!\" -> OK"},
        {"Segmention",
         "'Image > Segmention' 'dialog=Input Image=" + image + ";Output Image=" + dir + "/seg2.lan" + segParams + "'",
         0, ""},
        {"Bundle Adjustment, no ground point file beside the project",
         "'Image > Bundle Adjustment' 'file=" + fx.TextFile("alone.pj", "x\n") + "'", 6,
         "\"Read GPT File Error!\" -> OK"},
        // The elapsed-time box and a histogram are results, not failures.
        {"Point Value Histgram", "'TIN > Point Value Histgram' 'file=" + fx.IdPointsText() + "' value=0.5", 0, ""},
        // A list whose reading stopped before its end is a failure, though
        // the histogram of the points before the stop is drawn.
        {"Point Value Histgram, a list that stopped",
         "'TIN > Point Value Histgram' 'file=" + fx.TextFile("stopped.txt", "0, 1, 2, 0.5\nend\n1, 1, 2, 0.7\n") +
             "' value=0.5",
         6, "stopped at line 2, which is not a row of a whole-number id and numbers separated by commas: \"end\". "
            "The 1 point read before it was used"},
        // A failure outranks the answer the command never came to.
        {"Create TIN, points file missing, an answer left",
         "'TIN > Create TIN' 'file=" + dir + "/none.pts' 'file=" + dir + "/none.tin' value=3", 6,
         "answer 3 (value=3) was not used"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const qvtest::ProcessResult p = QvRun(c.args);
        EXPECT_EQ(p.exitCode, c.nStatus) << p.output;
        EXPECT_NE(p.output.find(c.szShown), std::string::npos) << p.output;
        const bool bNamed = p.output.find("qvrun: the command reported a failure: ") != std::string::npos;
        EXPECT_EQ(bNamed, c.nStatus == 6) << p.output;
    }
    EXPECT_TRUE(std::filesystem::exists(dir + "/made.tin"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/seg2.lan"));
}

// An answer its dialog cannot take stops the run at that dialog: qvrun names
// the dialog, the answer as typed and the dialog's fields (never a control
// number), ends with status 2 and writes nothing after it, also where the
// command goes on after a Cancel (the value dialog of Text Points(IDXYZ) to
// Bin), and does not save the TIN (--save). A value answer fits the value
// prompt only. Beside a misfit nothing is typed, so the dialog's check never
// refuses; a value the check refuses stops the run with the check's message
// (status 6). Each row is then run answered right, which writes the output.
TEST(QvRunProgram, AnAnswerThatFitsNoFieldStopsTheRunAtItsDialog)
{
    namespace fs = std::filesystem;
    CCommandFixture fx;
    const std::string dir = fx.Dir().Path().string();
    const std::string batch = fx.TextFile("batch.txt", fx.TinFile() + " " + dir + "/filtered.tin\n");
    qvtest::CRegionPairOptions o;
    o.m_nCols = 320;
    o.m_nRows = 240;
    o.m_nCell = 50;
    const qvtest::CRegionPair regions = qvtest::MakeRegionPair(o);
    for (const char* suffix : {".vec", "_obj.vec"})
        qvtest::WriteRegionPair(regions, fx.Dir(), "rp", suffix);
    const std::string pair = "Left Image=" + dir + "/rp_l.lan;Right Image=" + dir + "/rp_r.lan";
    const std::string matchInputs = "'dialog=" + pair + ";Matched Points=" + dir + "/region_area.pts;";
    const std::string tin = fx.TinFile();
    struct Case {
        const char* szName;
        std::string bad, good; // the arguments: one answer does not fit, then the same answer right
        const char* szOutput;  // in the scratch folder
        int nStatus;           // of the bad run
        std::vector<std::string> shown; // printed by the bad run
        std::vector<std::string> hidden = {}; // not printed by the bad run
        bool bTyped = false; // the bad answer fits, and is typed before the run stops
    };
    const Case cases[] = {
        {"extent dialog",
         "'Utilities > DEM > DEM to ASCII Grid' 'file=" + fx.LanImage() + "' 'file=" + dir +
             "/a.asc' dialog=Cellsize=2",
         "'Utilities > DEM > DEM to ASCII Grid' 'file=" + fx.LanImage() + "' 'file=" + dir +
             "/a.asc' 'dialog=Cell Size=2'",
         "a.asc", 2,
         {"dialog \"Input the extent for the image\" has no field \"Cellsize\" (answer Cellsize=2; its fields: "
          "\"XStart:\", \"YStart:\", \"XEnd\", \"YEnd:\", \"Cell Size\", \"No-Data Value:\")",
          "qvrun: the run stopped at the dialog \"Input the extent for the image\" (fields: XStart:=0,"}},
        {"slope-filter dialog", "'TIN > Filter (Batch)' 'dialog=Maximum Slop=30' 'file=" + batch + "'",
         "'TIN > Filter (Batch)' 'dialog=Maximum Slope=30' 'file=" + batch + "'", "filtered.tin", 2,
         {"dialog \"Input Slope Filter Parameters\" has no field \"Maximum Slop\" (answer Maximum Slop=30; its "
          "fields: \"Maximum Slope:\", \"Minimum Elevation:\", \"(For Points Output) Points Interval:\")",
          "qvrun: the run stopped at the dialog \"Input Slope Filter Parameters\"",
          "answer 2 (file=" + batch + ") was not used: the run stopped before it"}},
        {"matching inputs", "'Matching > Region Area' " + matchInputs + "Max Disparty=40' value=-10",
         "'Matching > Region Area' " + matchInputs + "Max Disparity=40' value=-10", "region_area.pts", 2,
         {"dialog \"Inputs for matching\" has no field \"Max Disparty\" (answer Max Disparty=40; its fields: "
          "\"Left Image:\", \"Right Image:\", \"DEM(As Approx):\", \"Matched Points:\"",
          "\"Max Disparity:\", \"Match Threshold:\")",
          "qvrun: the run stopped at the dialog \"Inputs for matching\""}},
        // The value's result is not consulted: a Cancel alone would go on and write.
        {"value dialog", "'Utilities > Points > Text Points(IDXYZ) to Bin' 'file=" + fx.IdPointsText() + "' 'file=" +
             dir + "/idxyz.pts' dialog=Value=2",
         "'Utilities > Points > Text Points(IDXYZ) to Bin' 'file=" + fx.IdPointsText() + "' 'file=" + dir +
             "/idxyz.pts' value=2",
         "idxyz.pts", 2,
         {"value dialog \"Please input a value.\" has no field \"Value\" (answer Value=2; it takes a value: "
          "value=NUMBER)",
          "qvrun: the run stopped at the value dialog \"Please input a value.\" (showing 1)"}},
        // A value answer at a dialog with fields, even one with a control of
        // the value prompt's number ("Target Window Width").
        {"a value answer at the matching inputs", "'Matching > Relaxation Match' value=5",
         "'Matching > Relaxation Match' 'dialog=" + pair + ";Matched Points=" + dir +
             "/relaxation.pts;Ground Spacing=8' value=-10",
         "relaxation.pts", 2,
         {"dialog \"Inputs for matching\" takes fields, not a value (answer value=5; its fields: \"Left Image:\", "
          "\"Right Image:\", \"DEM(As Approx):\", \"Matched Points:\", \"Target Window Width:\"",
          "qvrun: the run stopped at the dialog \"Inputs for matching\" (fields: Left Image:=,"}},
        {"answers in the wrong order",
         "'Matching > Dense Match > Dynamic Programming' value=-10 'dialog=" + pair + "'",
         "'Matching > Dense Match > Dynamic Programming' 'dialog=" + pair + "' value=-10", "DisparityMap.lan", 2,
         {"takes fields, not a value (answer value=-10;",
          "qvrun: the run stopped at the dialog \"Inputs for matching\"",
          "answer 2 (dialog=" + pair + ") was not used: the run stopped before it"},
         {"Please enter"}},
        {"a value answer at the extent dialog",
         "'Utilities > DEM > DEM to ASCII Grid' 'file=" + fx.LanImage() + "' 'file=" + dir + "/a.asc' value=5",
         "'Utilities > DEM > DEM to ASCII Grid' 'file=" + fx.LanImage() + "' 'file=" + dir + "/a.asc' dialog=ok",
         "a.asc", 2,
         {"dialog \"Input the extent for the image\" takes fields, not a value (answer value=5; its fields: "
          "\"XStart:\", \"YStart:\", \"XEnd\", \"YEnd:\", \"Cell Size\", \"No-Data Value:\")",
          "qvrun: the run stopped at the dialog \"Input the extent for the image\""},
         {"has no field"}},
        // Nothing is typed beside a misfit: the slope the check would refuse
        // never reaches it.
        {"a field the dialog lacks beside a value its check refuses",
         "'TIN > Filter (Batch)' 'dialog=Maximum Slop=30;Maximum Slope=95' 'file=" + batch + "'",
         "'TIN > Filter (Batch)' 'dialog=Maximum Slope=30' 'file=" + batch + "'", "filtered.tin", 2,
         {"has no field \"Maximum Slop\"", "qvrun: the run stopped at the dialog \"Input Slope Filter Parameters\""},
         {"Please enter a number between 0 and 90.", "the command reported a failure"}},
        // A run that stopped saves no TIN.
        {"--save after a stop",
         "--tin '" + tin + "' --save '" + dir + "/saved.tin' 'TIN > Slope Filter' 'dialog=Maximum Slop=30'",
         "--tin '" + tin + "' --save '" + dir + "/saved.tin' 'TIN > Slope Filter' 'dialog=Maximum Slope=30'",
         "saved.tin", 2,
         {"has no field \"Maximum Slop\"", "qvrun: the run stopped at the dialog \"Input Slope Filter Parameters\""}},
        // A refusal is the dialog's, not a failure of the command: with no
        // corrected answer after it the run stops as at any misfit.
        {"a value the check refuses", "'TIN > Filter (Batch)' 'dialog=Maximum Slope=95' 'file=" + batch + "'",
         "'TIN > Filter (Batch)' 'dialog=Maximum Slope=30' 'file=" + batch + "'", "filtered.tin", 2,
         {"\"Please enter a number between 0 and 90.\"",
          "dialog \"Input Slope Filter Parameters\" refused Maximum Slope:=95 (\"Please enter a number between 0 "
          "and 90.\"), and no answer is left to correct it",
          "qvrun: the run stopped at the dialog"},
         {"the command reported a failure"},
         true},
        // Fields are answered by their labels: a control number is no label,
        // also where it is the control's own.
        {"a control number at the value prompt",
         "'Utilities > Points > Text Points(IDXYZ) to Bin' 'file=" + fx.IdPointsText() + "' 'file=" + dir +
             "/idxyz.pts' dialog=1010=2",
         "'Utilities > Points > Text Points(IDXYZ) to Bin' 'file=" + fx.IdPointsText() + "' 'file=" + dir +
             "/idxyz.pts' value=2",
         "idxyz.pts", 2,
         {"value dialog \"Please input a value.\" has no field \"1010\" (answer 1010=2; it takes a value: "
          "value=NUMBER)",
          "qvrun: the run stopped at the value dialog \"Please input a value.\" (showing 1)"}},
        {"a control number at Slope Filter",
         "--tin '" + tin + "' --save '" + dir + "/saved.tin' 'TIN > Slope Filter' dialog=1002=30",
         "--tin '" + tin + "' --save '" + dir + "/saved.tin' 'TIN > Slope Filter' 'dialog=Maximum Slope=30'",
         "saved.tin", 2,
         {"dialog \"Input Slope Filter Parameters\" has no field \"1002\": its fields are named by their labels, "
          "not by control numbers (answer 1002=30; its fields: \"Maximum Slope:\", \"Minimum Elevation:\", "
          "\"(For Points Output) Points Interval:\")",
          "qvrun: the run stopped at the dialog \"Input Slope Filter Parameters\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const std::string output = dir + "/" + c.szOutput;
        qvtest::ProcessResult p = QvRun(c.bad);
        EXPECT_EQ(p.exitCode, c.nStatus) << p.output;
        for (const std::string& text : c.shown)
            EXPECT_NE(p.output.find(text), std::string::npos) << text << "\n" << p.output;
        for (const std::string& text : c.hidden)
            EXPECT_EQ(p.output.find(text), std::string::npos) << text << "\n" << p.output;
        // No control number is named but the one an answer named.
        if (c.bad.find("=1010=") == std::string::npos) {
            for (const char* control : {"\"1010\"", "1010="})
                EXPECT_EQ(p.output.find(control), std::string::npos) << p.output;
        }
        // Nothing of an answer that does not fit is typed.
        EXPECT_EQ(p.output.find("  typed ") != std::string::npos, c.bTyped) << p.output;
        EXPECT_EQ(p.output.find("written "), std::string::npos) << p.output;
        EXPECT_FALSE(fs::exists(output));
        p = QvRun(c.good);
        EXPECT_EQ(p.exitCode, 0) << p.output;
        EXPECT_TRUE(fs::exists(output)) << p.output;
        fs::remove(output);
    }
}

// The lines of a program's output.
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A refused answer is never success, a corrected one never failure. A value
// a value prompt refuses (its rule: what the command can use), or a text a
// dialog's check refuses, with no answer left to correct it, stops the run
// there: status 2, the prompt (and the text typed, never a control number)
// or dialog named, nothing written, no --save, and an earlier file of an
// output's name as it was. Followed by an answer that is
// accepted, the run ends with 0 and writes what the accepted answer alone
// writes, byte for byte (and plots what it plots), and each typed text
// follows its own showing.
TEST(QvRunProgram, ARefusedAnswerStopsTheRunACorrectedOneRunsOn)
{
    namespace fs = std::filesystem;
    CCommandFixture fx;
    const std::string dir = fx.Dir().Path().string();
    const std::string xyz = fx.TextFile("xyz.txt", "1 2 3\n4 5 6\n7 8 1\n2 9 4\n");
    const std::string image = fx.LanImage(); // 16 x 12
    const std::string scene = qvtest::WriteCornerScene(fx.File("scene.lan")); // 48 x 40, corners inside
    const std::string list = fx.IdPointsText();
    const qvtest::CRenderedBed& rb = qvtest::RenderedBed();
    auto matchInputs = [&](const char* szSpacing) {
        return "'dialog=Left Image=" + rb.Lan(0) + ";Right Image=" + rb.Lan(1) + ";DEM(As Approx)=" + rb.Dem() +
               ";Matched Points=" + dir + "/vll.pts;Ground Spacing=" + szSpacing + ";Accuracy of DEM=2'";
    };
    const std::string extent = "'Utilities > DEM > DEM to ASCII Grid' 'file=" + fx.LanImage() + "' 'file=" + dir +
                               "/grid.asc'";
    // Fixed-name files go to the scratch folder.
    const std::string in = "--dir '" + dir + "' ";
    // The extent dialog's commands.
    constexpr const char kExtentShowing[] = "dialog \"Input the extent for the image\"";
    constexpr const char kExtentStop[] = "qvrun: the run stopped at the dialog \"Input the extent for the image\"";
    // A refusal of the extent dialog, naming the field of its cause as typed.
    auto refusedField = [](const std::string& field, const std::string& message) {
        return "qvrun: dialog \"Input the extent for the image\" refused " + field + " (\"" + message;
    };
    auto refusedExtent = [&](const std::string& typed, const std::string& message) {
        return refusedField("XStart:=" + typed, message);
    };
    const std::string createDem = "'Utilities > DEM > Create DEM' 'file=" + fx.TinFile() + "' 'file=" + dir +
                                   "/dem.tif'";
    const std::string flatDem = "'Utilities > DEM > Generate Flat DEM'";
    const std::string subset = "'Utilities > Image > Subset' 'file=" + image + "' ";
    const std::string ortho = "'Image > Create Orthophoto' 'file=" +
                              qvtest::WriteFlatDem(dir + "/flat.dem", -300.0, 300.0, 300, 300, 2.0) + "' 'files=" +
                              qvtest::CFlatPhoto{}.Write(dir + "/photo") + "'";
    std::vector<TinPoint> onTin;
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 8; ++i)
            onTin.push_back(TinPoint{j * 8 + i, 102.5 + 5 * i, 202.5 + 5 * j, 0.25 * i + 0.5 * j, 1.0});
    const std::string checkPoints = dir + "/check.pts";
    qvtest::WritePointsFile(checkPoints, onTin);
    const std::string comparing = "--tin '" + fx.TinFile() + "' 'TIN > TIN/Points Comparing' 'file=" +
                                  checkPoints + "'";
    auto refusedValue = [](const std::string& prompt, const std::string& typed) {
        return "qvrun: value dialog \"" + prompt + "\" refused " + typed +
               ", and no answer is left to correct it\nqvrun: the run stopped at the value dialog \"" + prompt +
               "\" (showing " + typed + ")";
    };
    struct Case {
        const char* szName;
        std::string head;      // the command and the answers before the refused one
        std::string refused, corrected;
        std::string tail;      // the answers after the corrected one
        std::vector<std::string> outputs; // in the scratch folder
        const char* szShowing; // the start of each showing's line
        const char* szShownAgain; // in the second showing's line: the refused text
        std::string stop;      // printed by the run without a corrected answer
        const char* szMessage = nullptr; // the refusal, where the row checks it
    };
    const char* const kCornerThresholdRefusal =
        "Please enter a number whose whole part is between -2147483647 and 2147483647.";
    const Case cases[] = {
        {"value prompt, cell size", "'Utilities > Points > Text Points(XYZ) to Bin' 'file=" + xyz + "' 'file=" +
             dir + "/xyz.pts'",
         "value=0", "value=2", "", {"xyz.pts"}, "value \"Please input the cell size\"", "showing 0 -> ",
         refusedValue("Please input the cell size", "0")},
        {"value prompt, overlap", "'Matching > Vertical Line Locus > Vertical Line Locus' " + matchInputs("40"),
         "value=1.5", "value=0.6", "", {"vll.pts"}, "value \"Please input the overlap % of the stereo pair\"",
         "showing 1.5 -> ", refusedValue("Please input the overlap % of the stereo pair", "1.5")},
        // The overlap typed is checked, not the preset 0.6 (whose grid fits at
        // this spacing): its grid has more nodes than the memory can hold.
        {"value prompt, overlap whose grid cannot be held", "'Matching > Vertical Line Locus > Vertical Line Locus' " +
             matchInputs("20"),
         "value=0.9999", "value=0.6", "", {"vll.pts"}, "value \"Please input the overlap % of the stereo pair\"",
         "showing 0.9999 -> ", refusedValue("Please input the overlap % of the stereo pair", "0.9999")},
        {"Gaussian Smooth, sigma 0", in + "'Image > Gaussian Smooth' 'file=" + image + "'", "value=0", "value=2",
         "'file=" + dir + "/smooth.lan'", {"smooth.lan"}, "value \"Please input Sigma value of Gaussian\"",
         "showing 0 -> ", refusedValue("Please input Sigma value of Gaussian", "0")},
        {"Gaussian Smooth, sigma -1", in + "'Image > Gaussian Smooth' 'file=" + image + "'", "value=-1", "value=1.5",
         "'file=" + dir + "/smooth.lan'", {"smooth.lan"}, "value \"Please input Sigma value of Gaussian\"",
         "showing -1 -> ", refusedValue("Please input Sigma value of Gaussian", "-1")},
        {"Harris Corner, sigma -1", in + "'Features > Harris Corner' 'file=" + scene + "'", "value=-1", "value=2",
         "value=500", {"cornerResponse.lan", "scene_Pt.txt"}, "value \"Input the sigma value\"", "showing -1 -> ",
         refusedValue("Input the sigma value", "-1")},
        // Every corner search asks its threshold with one rule: a whole part
        // an int holds, never clamped to a threshold nobody typed.
        {"Harris Corner, threshold 1e308", in + "'Features > Harris Corner' 'file=" + scene + "' value=2",
         "value=1e308", "value=500", "", {"cornerResponse.lan", "scene_Pt.txt"},
         "value \"Input corner strength thresh\"", "showing 1e308 -> ",
         refusedValue("Input corner strength thresh", "1e308"), kCornerThresholdRefusal},
        {"Harris Corner, threshold -1e308", in + "'Features > Harris Corner' 'file=" + scene + "' value=2",
         "value=-1e308", "value=500", "", {"cornerResponse.lan", "scene_Pt.txt"},
         "value \"Input corner strength thresh\"", "showing -1e308 -> ",
         refusedValue("Input corner strength thresh", "-1e308"), kCornerThresholdRefusal},
        {"Structural Feature, threshold 1e308", in + "'Features > Structural Feature' 'file=" + scene + "'",
         "value=1e308", "value=500", "value=7", {"Descriptor.txt", "cornerResponse.lan", "scene_Pt.txt"},
         "value \"Input corner strength thresh\"", "showing 1e308 -> ",
         refusedValue("Input corner strength thresh", "1e308"), kCornerThresholdRefusal},
        {"Spiral Descriptor, threshold -1e308", in + "'Features > Spiral Descriptor' 'file=" + scene + "'",
         "value=-1e308", "value=500", "value=17", {"Spiral_Descrip.txt", "cornerResponse.lan", "scene_Pt.txt"},
         "value \"Input corner strength thresh\"", "showing -1e308 -> ",
         refusedValue("Input corner strength thresh", "-1e308"), kCornerThresholdRefusal},
        {"Zero Crossing, sigma -1", in + "'Image > Zero Crossing' 'file=" + image + "'", "value=-1", "value=1.5",
         "value=0", {"image_LoG.lan", "image_0X.lan", "image_Pt.txt"}, "value \"Zero-crossing smoothing sigma:\"",
         "showing -1 -> ", refusedValue("Zero-crossing smoothing sigma:", "-1")},
        {"Image Profile, row -1", in + "'Image > Image Profile' 'file=" + image + "'", "value=-1", "value=3", "", {},
         "value \"Input the row#(0-11)\"", "showing -1 -> ", refusedValue("Input the row#(0-11)", "-1")},
        {"Image Profile, row past the last", in + "'Image > Image Profile' 'file=" + image + "'", "value=12",
         "value=11", "", {}, "value \"Input the row#(0-11)\"", "showing 12 -> ",
         refusedValue("Input the row#(0-11)", "12")},
        {"Point Value Histgram, bin 0", in + "'TIN > Point Value Histgram' 'file=" + list + "'", "value=0",
         "value=0.5", "", {}, "value \"Please input the histogram bin interval\"", "showing 0 -> ",
         refusedValue("Please input the histogram bin interval", "0")},
        {"Structural Feature, window 0", in + "'Features > Structural Feature' 'file=" + scene + "' value=500",
         "value=0", "value=3", "", {"Descriptor.txt", "cornerResponse.lan", "scene_Pt.txt"},
         "value \"Input feature descriptor window size\"", "showing 0 -> ",
         refusedValue("Input feature descriptor window size", "0")},
        {"Spiral Descriptor, window -5", in + "'Features > Spiral Descriptor' 'file=" + scene + "' value=500",
         "value=-5", "value=8", "", {"Spiral_Descrip.txt", "cornerResponse.lan", "scene_Pt.txt"},
         "value \"Input feature descriptor window size\"", "showing -5 -> ",
         refusedValue("Input feature descriptor window size", "-5")},
        // Windows that give no feature file the feature reader takes: a 1 x 1
        // ring is empty; from half the image's smaller side up no corner lies
        // far enough inside (the largest is 19 on the 40 rows).
        {"Structural Feature, window 1", in + "'Features > Structural Feature' 'file=" + scene + "' value=500",
         "value=1", "value=5", "", {"Descriptor.txt", "cornerResponse.lan", "scene_Pt.txt"},
         "value \"Input feature descriptor window size\"", "showing 1 -> ",
         refusedValue("Input feature descriptor window size", "1"), "Please enter an odd integer between 3 and 19."},
        {"Structural Feature, window past the image",
         in + "'Features > Structural Feature' 'file=" + scene + "' value=500", "value=21", "value=7", "",
         {"Descriptor.txt", "cornerResponse.lan", "scene_Pt.txt"}, "value \"Input feature descriptor window size\"",
         "showing 21 -> ", refusedValue("Input feature descriptor window size", "21"),
         "Please enter an odd integer between 3 and 19."},
        {"Structural Feature, window 2147483647",
         in + "'Features > Structural Feature' 'file=" + scene + "' value=500", "value=2147483647", "value=7", "",
         {"Descriptor.txt", "cornerResponse.lan", "scene_Pt.txt"}, "value \"Input feature descriptor window size\"",
         "showing 2147483647 -> ", refusedValue("Input feature descriptor window size", "2147483647"),
         "Please enter an odd integer between 3 and 19."},
        {"Spiral Descriptor, margin past the image", in + "'Features > Spiral Descriptor' 'file=" + scene +
             "' value=500",
         "value=20", "value=9", "", {"Spiral_Descrip.txt", "cornerResponse.lan", "scene_Pt.txt"},
         "value \"Input feature descriptor window size\"", "showing 20 -> ",
         refusedValue("Input feature descriptor window size", "20"),
         "Please enter a number whose whole part is between 8 and 19."},
        // A window of 46341 (whose pixel count overflows an int: "Out of
        // memory." after the prompt before) and one higher than the image (a
        // map of nothing but 0): refused at the prompt, naming the limit,
        // here the image's 12 rows.
        {"Entropy Map, window 46341", in + "'Matching > Exams > Entropy Map' 'file=" + image + "'",
         "value=46341", "value=5", "", {"image_EntropyMap.lan"}, "value \"Please input the window size\"",
         "showing 46341 -> ", refusedValue("Please input the window size", "46341"),
         "The window size must be from 1 to 12: a window may not be wider or higher than the image!"},
        {"Entropy Map, window past the image", in + "'Matching > Exams > Entropy Map' 'file=" + image + "'",
         "value=13", "value=12", "", {"image_EntropyMap.lan"}, "value \"Please input the window size\"",
         "showing 13 -> ", refusedValue("Please input the window size", "13"),
         "The window size must be from 1 to 12: a window may not be wider or higher than the image!"},
        // A refusal whose message ends in a line break is summed up on one line.
        {"dialog with fields, a refusal of two lines", "'Matching > Vertical Line Locus > Vertical Line Locus'",
         matchInputs("0.0001"), matchInputs("40"), "value=0.6", {"vll.pts"}, "dialog \"Inputs for matching\"",
         "Ground Spacing:=0.0001",
         "qvrun: dialog \"Inputs for matching\" refused Ground Spacing:=0.0001 (\"Can not allocate memory for "
         "points!\\n\"), and no answer is left to correct it\n"},
        {"Sample Image, a step past the raster", in + "'Utilities > Image > Sample Image' 'file=" + image + "'",
         "value=100000", "value=3", "", {"image_S3.lan"}, "value \"Please input a value.\"", "showing 100000 -> ",
         refusedValue("Please input a value.", "100000")},
        {"dialog with fields, cell size", extent, "'dialog=Cell Size=0'", "'dialog=Cell Size=2'", "", {"grid.asc"},
         "dialog \"Input the extent for the image\"", "Cell Size=0,",
         "dialog \"Input the extent for the image\" refused Cell Size=0 (\"Please enter a number greater than "
         "0.\"), and no answer is left to correct it"},
        {"dialog with fields, --save", "--tin '" + fx.TinFile() + "' --save '" + dir +
             "/saved.tin' 'TIN > Slope Filter'",
         "'dialog=Maximum Slope=95'", "'dialog=Maximum Slope=30'", "", {"saved.tin"},
         "dialog \"Input Slope Filter Parameters\"", "Maximum Slope:=95,",
         "qvrun: the run stopped at the dialog \"Input Slope Filter Parameters\""},
        // Rectangles that hold nothing the command can use, refused at OK of
        // the extent dialog with their cause. The TIN covers [100, 140] x
        // [200, 230]; the image has 16 x 12 pixels; the photo's footprint
        // lies around (0, 0) on the flat DEM.
        {"Create DEM, a rectangle beside the TIN", createDem, "'dialog=XStart=0;XEnd=10;YStart=0;YEnd=10'",
         "'dialog=XStart=99;XEnd=141;YStart=199;YEnd=231'", "", {"dem.tif"}, kExtentShowing, "XStart:=0,",
         refusedExtent("0", "The rectangle holds no part of " + fx.TinFile() + "!")},
        // A cell larger than the rectangle, which holds the whole TIN: the
        // DEM's one cell has its centre off the TIN. The cause is the cell
        // size, and the refusal names it.
        {"Create DEM, a cell of 1e30", createDem, "'dialog=Cell Size=1e30'", "'dialog=Cell Size=2'", "",
         {"dem.tif"}, kExtentShowing, "Cell Size=1e30,",
         refusedField("Cell Size=1e30", "The cell size 1e+30 is larger than the rectangle (42 x 32): no cell's "
                                        "centre lies on " + fx.TinFile() + "!")},
        {"Create DEM, a cell of 1e-30", createDem, "'dialog=Cell Size=1e-30'", "'dialog=Cell Size=0.7'", "",
         {"dem.tif"}, kExtentShowing, "Cell Size=1e-30,",
         refusedField("Cell Size=1e-30", "The rectangle holds 4.2e+31 x 3.2e+31 cells of 1e-30, more than a DEM "
                                         "can hold (2147483647 columns or rows)!")},
        {"Create DEM, the least cell size", createDem, "'dialog=Cell Size=1.1755e-38'", "'dialog=Cell Size=0.7'",
         "", {"dem.tif"}, kExtentShowing, "Cell Size=1.1755e-38,",
         refusedField("Cell Size=1.1755e-38", "The rectangle holds 3.57294768183752e+39 x 2.72224585282858e+39 "
                                              "cells of 1.1755e-38, more than a DEM can hold")},
        {"Create DEM, a cell of 1e-45", createDem, "'dialog=Cell Size=1e-45'", "'dialog=Cell Size=0.7'", "",
         {"dem.tif"}, kExtentShowing, "Cell Size=1e-45,", kExtentStop},
        {"Create DEM, a box far too large", createDem, "'dialog=XStart=-1e9;XEnd=1e9;YStart=-1e9;YEnd=1e9'",
         "'dialog=XStart=99;XEnd=141;YStart=199;YEnd=231'", "", {"dem.tif"}, kExtentShowing, "XStart:=-1e9,",
         refusedExtent("-1e9", "The rectangle holds 2000000000 x 2000000000 cells of 1: a DEM of 15258789062500 "
                               "MB, more than the memory can hold!")},
        {"Generate Flat DEM, reversed", flatDem, "'dialog=XStart=1;XEnd=-1'", "'dialog=XStart=-1;XEnd=1'",
         "'file=" + dir + "/flat.tif'", {"flat.tif"}, kExtentShowing, "XStart:=1,",
         refusedExtent("1", "The rectangle holds no cell: XEnd must be greater than XStart and YEnd greater than "
                            "YStart!")},
        {"Generate Flat DEM, zero width", flatDem, "'dialog=XStart=1;XEnd=1'", "'dialog=XStart=-1;XEnd=1'",
         "'file=" + dir + "/flat.tif'", {"flat.tif"}, kExtentShowing, "XStart:=1,",
         refusedExtent("1", "The rectangle holds no cell: XEnd must be greater")},
        {"Generate Flat DEM, XEnd 1e308", flatDem, "'dialog=XEnd=1e308'", "'dialog=XEnd=1'",
         "'file=" + dir + "/flat.tif'", {"flat.tif"}, kExtentShowing, "XEnd=1e308,",
         refusedExtent("-1", "The rectangle holds 1e+308 x 2 cells of 1, more than a DEM can hold (2147483647 "
                             "columns or rows)!")},
        {"Generate Flat DEM, a cell of 1e-30", flatDem, "'dialog=Cell Size=1e-30'", "'dialog=Cell Size=0.7'",
         "'file=" + dir + "/flat.tif'", {"flat.tif"}, kExtentShowing, "Cell Size=1e-30,",
         refusedField("Cell Size=1e-30", "The rectangle holds 2e+30 x 2e+30 cells of 1e-30, more than a DEM can "
                                         "hold (2147483647 columns or rows)!")},
        {"Generate Flat DEM, a cell of more than twice the rectangle", flatDem, "'dialog=Cell Size=5'",
         "'dialog=Cell Size=0.7'", "'file=" + dir + "/flat.tif'", {"flat.tif"}, kExtentShowing, "Cell Size=5,",
         refusedField("Cell Size=5", "The rectangle holds no cell of 5: its width and height must be at least "
                                     "half a cell!")},
        {"Generate Flat DEM, a cell of 1e-45", flatDem, "'dialog=Cell Size=1e-45'", "'dialog=Cell Size=0.7'",
         "'file=" + dir + "/flat.tif'", {"flat.tif"}, kExtentShowing, "Cell Size=1e-45,", kExtentStop},
        {"Subset, reversed", subset + "'file=" + dir + "/sub.lan'", "'dialog=XStart=399;XEnd=0'",
         "'dialog=XStart=0;XEnd=15'", "", {"sub.lan"}, kExtentShowing, "XStart:=399,",
         refusedExtent("399", "The rectangle holds no cell of " + image + "!")},
        {"Subset, beside the image", subset + "'file=" + dir + "/sub.lan'", "'dialog=XStart=500;XEnd=600'",
         "'dialog=XStart=2;XEnd=9'", "", {"sub.lan"}, kExtentShowing, "XStart:=500,",
         refusedExtent("500", "The rectangle holds no cell of " + image + "!")},
        {"Subset (to Text), beside the image", "'Utilities > Image > Subset (to Text)' 'file=" + image + "' 'file=" +
             dir + "/sub.txt'",
         "'dialog=YStart=12;YEnd=20'", "'dialog=YStart=0;YEnd=11'", "", {"sub.txt"}, kExtentShowing, "YStart:=12,",
         refusedExtent("0", "The rectangle holds no cell of " + image + "!")},
        {"Create Orthophoto, beside the photo", ortho, "'dialog=XStart=500;YStart=500;XEnd=600;YEnd=600'",
         "'dialog=XStart=-100;YStart=-100;XEnd=100;YEnd=100;Cell Size=2'", "'file=" + dir + "/ortho.lan'",
         {"ortho.lan"}, kExtentShowing, "XStart:=500,",
         refusedExtent("500", "The rectangle meets no photo's footprint!")},
        // Beside the TIN and the points alike: refused at OK as the others,
        // and the corrected rectangle compares.
        {"TIN/Points Comparing, beside the TIN and the points", comparing,
         "'dialog=XStart=0;XEnd=10;YStart=0;YEnd=10'", "'dialog=XStart=99;XEnd=141;YStart=199;YEnd=231'", "",
         {"site.log"}, kExtentShowing, "XStart:=0,",
         refusedExtent("0", "The rectangle holds no point of " + checkPoints + "!\")")},
        {"TIN/Points Comparing, no point in the rectangle", comparing,
         "'dialog=XStart=103;XEnd=104;YStart=203;YEnd=204'", "'dialog=XStart=99;XEnd=141;YStart=199;YEnd=231'", "",
         {"site.log"}, kExtentShowing, "XStart:=103,",
         refusedExtent("103", "The rectangle holds no point of " + checkPoints + " on the TIN!")},
    };
    auto typed = [](const std::string& answer) {
        std::string t = answer;
        t.erase(std::remove(t.begin(), t.end(), '\''), t.end());
        if (t.rfind("dialog=", 0) != 0)
            return "  typed " + t;
        // A dialog's fields, a blank between them.
        t = t.substr(7);
        std::replace(t.begin(), t.end(), ';', ' ');
        return "  typed " + t;
    };
    // What a run plots: its plot lines.
    auto plots = [](const std::string& output) {
        std::vector<std::string> shown;
        for (const std::string& line : LinesOf(output))
            if (line.rfind("plot ", 0) == 0)
                shown.push_back(line);
        return shown;
    };
    const std::string earlier = "written by an earlier run\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // Files of the outputs' names from an earlier run, but for an output
        // chosen in a save dialog before the refused answer (the dialog would
        // ask whether to replace it).
        std::vector<std::string> kept;
        for (const std::string& o : c.outputs)
            if (c.head.find(dir + "/" + o) == std::string::npos) {
                qvtest::WriteAllText(dir + "/" + o, earlier);
                kept.push_back(o);
            }
        qvtest::ProcessResult p = QvRun(c.head + " " + c.refused);
        EXPECT_EQ(p.exitCode, 2) << p.output;
        EXPECT_NE(p.output.find(c.stop), std::string::npos) << c.stop << "\n" << p.output;
        if (c.szMessage) {
            EXPECT_NE(p.output.find(std::string("message MB_ICONEXCLAMATION \"") + c.szMessage + "\" -> OK"),
                      std::string::npos)
                << c.szMessage << "\n" << p.output;
        }
        EXPECT_EQ(p.output.find("the command reported a failure"), std::string::npos) << p.output;
        EXPECT_EQ(p.output.find("was cancelled"), std::string::npos) << p.output;
        EXPECT_EQ(p.output.find("1010"), std::string::npos) << p.output;
        EXPECT_EQ(p.output.find("written "), std::string::npos) << p.output;
        EXPECT_TRUE(plots(p.output).empty()) << p.output;
        for (const std::string& o : c.outputs) {
            if (std::find(kept.begin(), kept.end(), o) == kept.end()) {
                EXPECT_FALSE(fs::exists(dir + "/" + o)) << o;
                continue;
            }
            EXPECT_EQ(qvtest::ReadAllText(dir + "/" + o), earlier) << o;
            fs::remove(dir + "/" + o);
        }
        // The closing line names a dialog with fields by the texts it held:
        // those typed and refused, never the ones it opened with.
        if (std::string(c.szShowing).rfind("dialog ", 0) == 0) {
            const std::vector<std::string> said = LinesOf(p.output);
            const auto stop = std::find_if(said.begin(), said.end(), [](const std::string& line) {
                return line.rfind("qvrun: the run stopped at the dialog ", 0) == 0;
            });
            ASSERT_NE(stop, said.end()) << p.output;
            EXPECT_NE(stop->find(c.szShownAgain), std::string::npos) << c.szShownAgain << "\n" << *stop;
        }

        // Refused, then corrected.
        p = QvRun(c.head + " " + c.refused + " " + c.corrected + " " + c.tail);
        EXPECT_EQ(p.exitCode, 0) << p.output;
        const std::vector<std::string> lines = LinesOf(p.output);
        std::vector<std::size_t> showings;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(c.szShowing, 0) == 0)
                showings.push_back(i);
        ASSERT_EQ(showings.size(), 2u) << p.output;
        EXPECT_NE(lines[showings[1]].find(c.szShownAgain), std::string::npos) << lines[showings[1]];
        for (std::size_t k = 0; k < 2; ++k) {
            ASSERT_LT(showings[k] + 1, lines.size());
            EXPECT_EQ(lines[showings[k] + 1], typed(k == 0 ? c.refused : c.corrected)) << p.output;
        }
        const std::vector<std::string> plotted = plots(p.output);
        const std::vector<std::vector<std::uint8_t>> corrected = TakeOutputs(dir, c.outputs, p.output);

        // The accepted answer alone writes the very same files.
        p = QvRun(c.head + " " + c.corrected + " " + c.tail);
        EXPECT_EQ(p.exitCode, 0) << p.output;
        EXPECT_EQ(plots(p.output), plotted);
        ExpectSameOutputs(dir, c.outputs, corrected);
    }
}

// The question whether to replace a file, answered No, shows the Save As
// again, as the window's dialog does: the next file answer answers it, and
// the run writes what that name alone writes, byte for byte, leaving the
// file not replaced as it was. Left without a file answer, the Save As shown
// again is named and cancelled (status 2, nothing written); an answer of
// another kind after the No stops the run there.
TEST(QvRunProgram, AnswerNoToReplacingAFileShowsTheSaveAsAgain)
{
    namespace fs = std::filesystem;
    CCommandFixture fx;
    const std::string dir = fx.Dir().Path().string();
    const std::string xyz = fx.TextFile("xyz.txt", "1 2 3\n4 5 6\n7 8 1\n2 9 4\n");
    const std::string kept = fx.TextFile("kept.pts", "an earlier points file");
    const std::string other = dir + "/other.pts";
    const std::string head = "'Utilities > Points > Text Points(XYZ) to Bin' 'file=" + xyz + "' 'file=" + kept +
                             "' overwrite=no ";
    const std::string saveAs = "the file dialog \"Save As\" (save; filter \"Binary Points Files (*.pts)|*.pts|All "
                               "Files (*.*)|*.*|\"; default extension \"BIN\"), shown again after the answer not to "
                               "replace " + kept;

    // Answered again: the other name is written.
    qvtest::ProcessResult p = QvRun(head + "'file=" + other + "' value=2");
    EXPECT_EQ(p.exitCode, 0) << p.output;
    const std::vector<std::string> lines = LinesOf(p.output);
    const auto question = std::find(lines.begin(), lines.end(), "overwrite \"" + kept + "\" -> No");
    ASSERT_NE(question, lines.end()) << p.output;
    ASSERT_NE(question + 1, lines.end());
    EXPECT_EQ((question + 1)->rfind("file save \"Save As\""), 0u) << *(question + 1);
    EXPECT_NE((question + 1)->find(" -> " + other), std::string::npos) << *(question + 1);
    EXPECT_NE(p.output.find("written " + other), std::string::npos) << p.output;
    EXPECT_EQ(p.output.find("written " + kept), std::string::npos) << p.output;
    EXPECT_EQ(qvtest::ReadAllText(kept), "an earlier points file");
    const std::vector<std::vector<std::uint8_t>> written = TakeOutputs(dir, {"other.pts"}, p.output);
    p = QvRun("'Utilities > Points > Text Points(XYZ) to Bin' 'file=" + xyz + "' 'file=" + other + "' value=2");
    EXPECT_EQ(p.exitCode, 0) << p.output;
    ExpectSameOutputs(dir, {"other.pts"}, written);

    // Asked again at the second name, answered Yes: that file is replaced.
    p = QvRun(head + "'file=" + kept + "' overwrite=yes value=2");
    EXPECT_EQ(p.exitCode, 0) << p.output;
    EXPECT_NE(p.output.find("overwrite \"" + kept + "\" -> Yes"), std::string::npos) << p.output;
    EXPECT_TRUE(qvtest::ReadAllBytes(kept) == written.front()) << p.output;
    qvtest::WriteAllText(kept, "an earlier points file");

    // No answer left for it, or one of another kind: named, nothing written.
    const struct {
        const char* szTail;
        std::string said;
    } unanswered[] = {
        {"", "qvrun: no answer for " + saveAs + "; it was cancelled"},
        {"value=2", "qvrun: no answer for " + saveAs + "; the next answer is for a value dialog; it was cancelled\n"
                    "qvrun: the run stopped at " + saveAs + ": nothing after it was run or written"},
    };
    for (const auto& u : unanswered) {
        SCOPED_TRACE(u.szTail);
        p = QvRun(head + u.szTail);
        EXPECT_EQ(p.exitCode, 2) << p.output;
        EXPECT_NE(p.output.find(u.said), std::string::npos) << u.said << "\n" << p.output;
        EXPECT_NE(p.output.find("\" -> Cancel"), std::string::npos) << p.output;
        EXPECT_EQ(p.output.find("written "), std::string::npos) << p.output;
        EXPECT_EQ(qvtest::ReadAllText(kept), "an earlier points file");
    }
}

// The two values on which a command ends without a word by design (Sample
// Image's skip factor below 2, Scale Pixel Value's divisor below 1): the
// window ends the command silently, and the run knows: status 2, the prompt
// and the value named, nothing written.
TEST(QvRunProgram, AValueTheCommandEndsOnIsNoRunAsAnswered)
{
    namespace fs = std::filesystem;
    CCommandFixture fx;
    const std::string dir = fx.Dir().Path().string();
    const std::string image = fx.LanImage();
    struct End {
        const char* szName;
        std::string answers;
        std::string stop;
    };
    const End ends[] = {
        {"Sample Image, 1", "'Utilities > Image > Sample Image' 'file=" + image + "' value=1",
         "qvrun: the run stopped at the value dialog \"Please input a value.\" (showing 1), on which the command "
         "ends without a word"},
        {"Sample Image, 1.9", "'Utilities > Image > Sample Image' 'file=" + image + "' value=1.9",
         "(showing 1.9), on which the command ends without a word"},
        {"Scale Pixel Value, 0", "'Utilities > Image > Scale Pixel Value' 'file=" + image + "' value=0 'file=" + dir +
             "/scaled.lan'",
         "qvrun: the run stopped at the value dialog \"Input the scale factor\" (showing 0), on which the command "
         "ends without a word"},
    };
    for (const End& e : ends) {
        SCOPED_TRACE(e.szName);
        const qvtest::ProcessResult p = QvRun("--dir '" + dir + "' " + e.answers);
        EXPECT_EQ(p.exitCode, 2) << p.output;
        EXPECT_NE(p.output.find(e.stop), std::string::npos) << e.stop << "\n" << p.output;
        EXPECT_EQ(p.output.find("written "), std::string::npos) << p.output;
        EXPECT_FALSE(fs::exists(dir + "/scaled.lan"));
        EXPECT_FALSE(fs::exists(dir + "/image_S1.lan"));
    }
}

// A value a re-asked prompt refused is the value it shows: Cancel then shows
// the prompt again with it, never going on with the preset. A run whose
// answers end there stops with status 2, naming the prompt and the value,
// with nothing written; one corrected after the Cancel writes what the
// corrected value alone writes, byte for byte.
TEST(QvRunProgram, CancelAfterARefusalShowsTheRefusedValueAgain)
{
    namespace fs = std::filesystem;
    CCommandFixture fx;
    const std::string dir = fx.Dir().Path().string();
    const std::string xyz = fx.TextFile("xyz.txt", "1 2 3\n4 5 6\n7 8 1\n2 9 4\n");
    qvtest::CFlatPhoto left, right;
    right.X = 20.0;
    const std::string leftLan = left.Write(dir + "/left"), rightLan = right.Write(dir + "/right");
    // Five points, and the same under x' = 1.25 x + 2, y' = 1.25 y + 3.
    const std::string first = fx.TextFile("first.txt", "0, 0, 0\n1, 10, 0\n2, 0, 10\n3, 10, 10\n4, 3, 7\n");
    const std::string second =
        fx.TextFile("second.txt", "0, 2, 3\n1, 14.5, 3\n2, 2, 15.5\n3, 14.5, 15.5\n4, 5.75, 11.75\n");
    const qvtest::CRenderedBed& rb = qvtest::RenderedBed();
    const std::string groundInputs = "'dialog=Left Image=" + rb.Lan(0) + ";Right Image=" + rb.Lan(1) +
                                     ";DEM(As Approx)=" + rb.Dem() + ";Matched Points=" + dir +
                                     "/ground.pts;Ground Spacing=40;Accuracy of DEM=2'";
    struct Case {
        const char* szName;
        std::string head;      // the command and the answers before the refused one
        std::string refused, corrected;
        std::string tail;      // the answers after the corrected one
        std::vector<std::string> outputs; // in the scratch folder
        std::string prompt;
        std::string shown;     // the refused value as the prompt shows it
    };
    const std::string overlap = "Please input the overlap % of the stereo pair";
    const Case cases[] = {
        {"Text Points(XYZ) to Bin, cell size 0",
         "'Utilities > Points > Text Points(XYZ) to Bin' 'file=" + xyz + "' 'file=" + dir + "/xyz.pts'", "value=0",
         "value=2", "", {"xyz.pts"}, "Please input the cell size", "0"},
        {"Text Points(IDXYZ) to Bin, cell size -1",
         "'Utilities > Points > Text Points(IDXYZ) to Bin' 'file=" + fx.IdPointsText() + "' 'file=" + dir +
             "/idxyz.pts'",
         "value=-1", "value=0.5", "", {"idxyz.pts"}, "Please input a value.", "-1"},
        {"Create Epipolar Images, overlap 1.5",
         "'Matching > Create Epipolar Images' 'file=" + leftLan + "' 'file=" + rightLan + "'", "value=1.5",
         "value=0.6", "", {"leftEpi_L.lan", "leftEpi_L.orn", "rightEpi_R.lan", "rightEpi_R.orn"}, overlap, "1.5"},
        {"Invariant Fit, min scale 0",
         "'Matching > Feature Point > Invariant Fit' 'file=" + first + "' 'file=" + second + "'", "value=0",
         "value=0.5", "value=2", {"InvariantFit_Log.txt", "first_FtPointPair.txt"},
         "Please input the min transform scale", "0"},
        {"Invariant Fit, max scale below the min",
         "'Matching > Feature Point > Invariant Fit' 'file=" + first + "' 'file=" + second + "' value=0.5",
         "value=0.25", "value=2", "", {"InvariantFit_Log.txt", "first_FtPointPair.txt"},
         "Please input the max transform scale", "0.25"},
        {"Ground-Based Matching, overlap 1", "'Matching > Feature Point > Ground-Based Matching' " + groundInputs,
         "value=1", "value=0.6", "", {"ground.pts"}, overlap, "1"},
    };
    auto showings = [](const std::vector<std::string>& lines, const std::string& prompt) {
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind("value \"" + prompt + "\" showing ", 0) == 0)
                at.push_back(i);
        return at;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // Refused, then Cancel, and no answer left.
        qvtest::ProcessResult p = QvRun(c.head + " " + c.refused + " value=cancel");
        EXPECT_EQ(p.exitCode, 2) << p.output;
        const std::string stop = "qvrun: the run stopped at the value dialog \"" + c.prompt + "\" (showing " +
                                 c.shown + "), asked again: the command refused the value entered";
        EXPECT_NE(p.output.find(stop), std::string::npos) << stop << "\n" << p.output;
        EXPECT_EQ(p.output.find("written "), std::string::npos) << p.output;
        for (const std::string& o : c.outputs)
            EXPECT_FALSE(fs::exists(dir + "/" + o)) << o;

        // Refused, Cancel, corrected: the prompt shows the refused value after the Cancel.
        p = QvRun(c.head + " " + c.refused + " value=cancel " + c.corrected + " " + c.tail);
        EXPECT_EQ(p.exitCode, 0) << p.output;
        const std::vector<std::string> lines = LinesOf(p.output);
        const std::vector<std::size_t> at = showings(lines, c.prompt);
        ASSERT_EQ(at.size(), 3u) << p.output;
        EXPECT_EQ(lines[at[1]], "value \"" + c.prompt + "\" showing " + c.shown + " -> Cancel");
        EXPECT_EQ(lines[at[2]], "value \"" + c.prompt + "\" showing " + c.shown + " -> OK");
        const std::vector<std::vector<std::uint8_t>> corrected = TakeOutputs(dir, c.outputs, p.output);

        // The corrected value alone writes the very same files.
        p = QvRun(c.head + " " + c.corrected + " " + c.tail);
        EXPECT_EQ(p.exitCode, 0) << p.output;
        ExpectSameOutputs(dir, c.outputs, corrected);
    }
}

// A run that can make nothing from its input says why and ends as a failure
// (status 6), never with 0 and nothing, or a file the program's own reader
// refuses: a raster of one row or column no factor can sample; an image the
// descriptors do not take, or too small for any window (before any value
// is asked); no corner to list or describe (no window, and the feature file
// and the corner list not written: earlier ones stay byte for byte, only
// the corner response is written); values whose range no histogram bin can
// divide.
TEST(QvRunProgram, ARunThatCanMakeNothingSaysWhyAndFails)
{
    namespace fs = std::filesystem;
    CCommandFixture fx;
    const std::string dir = fx.Dir().Path().string();
    const auto ramp = [](int r, int c) { return r + 2 * c; };
    const std::string row = qvtest::WriteRaster(dir + "/row.tif", LAN_U8, 50, 1, ramp);
    const std::string column = qvtest::WriteRaster(dir + "/column.tif", LAN_U8, 1, 50, ramp);
    const std::string pixel = qvtest::WriteRaster(dir + "/pixel.lan", LAN_U8, 1, 1, ramp);
    const std::string strip = qvtest::WriteRaster(dir + "/strip.lan", LAN_U8, 60, 16, ramp);
    const std::string scene = qvtest::WriteCornerScene(dir + "/scene.lan");
    const std::string floats = qvtest::WriteRaster(dir + "/floats.lan", LAN_F32, qvtest::kCornerSceneCols,
                                                   qvtest::kCornerSceneRows,
                                                   [](int r, int c) { return qvtest::CornerSceneValue(r, c, 100.0); });
    const std::string flat = qvtest::WriteRaster(dir + "/flat.lan", LAN_U8, 40, 30, [](int, int) { return 90.0; });
    const std::string wide = fx.TextFile("wide.txt", "1 0 0 -1e308\n2 1 1 1e308\n3 2 2 0\n");
    struct Case {
        const char* szName;
        std::string args;
        std::string message;
        std::vector<std::string> unwritten; // in the scratch folder
        std::vector<std::string> kept = {}; // from an earlier run, in the scratch folder: left as they were
    };
    const Case cases[] = {
        {"Sample Image, one row", "'Utilities > Image > Sample Image' 'file=" + row + "'",
         "The image has only one row: every factor of 2 or more would leave no row, so it cannot be sampled!",
         {"row_S2.lan"}},
        {"Sample Image, one column", "'Utilities > Image > Sample Image' 'file=" + column + "'",
         "The image has only one column: every factor of 2 or more would leave no column, so it cannot be sampled!",
         {"column_S2.lan"}},
        {"Sample Image, one pixel", "'Utilities > Image > Sample Image' 'file=" + pixel + "'",
         "The image has only one pixel: every factor of 2 or more would leave nothing, so it cannot be sampled!",
         {"pixel_S2.lan"}},
        {"Structural Feature, a float image", "'Features > Structural Feature' 'file=" + floats + "'",
         "Data type is not supported!", {"cornerResponse.lan", "Descriptor.txt", "floats_Pt.txt"}},
        {"Spiral Descriptor, 16 rows", "'Features > Spiral Descriptor' 'file=" + strip + "'",
         "The image has 60 columns and 16 rows: a corner can be described only in an image of at least 17 columns "
         "and 17 rows!",
         {"cornerResponse.lan", "Spiral_Descrip.txt", "strip_Pt.txt"}},
        {"Structural Feature, threshold above every response",
         "'Features > Structural Feature' 'file=" + scene + "' value=1e9 value=7",
         "No corner response exceeds the threshold 1000000000: there is no corner to describe!", {},
         {"Descriptor.txt", "scene_Pt.txt"}},
        {"Spiral Descriptor, threshold above every response",
         "'Features > Spiral Descriptor' 'file=" + scene + "' value=1e9 value=17",
         "No corner response exceeds the threshold 1000000000: there is no corner to describe!", {},
         {"Spiral_Descrip.txt", "scene_Pt.txt"}},
        {"Harris Corner, threshold above every response",
         "'Features > Harris Corner' 'file=" + scene + "' value=2 value=1e9",
         "No corner response exceeds the threshold 1000000000: no corner was found!", {}, {"scene_Pt.txt"}},
        {"Harris Corner, a flat image at the presets",
         "'Features > Harris Corner' 'file=" + flat + "' value=2 value=1200",
         "No corner response exceeds the threshold 1200: no corner was found!", {}, {"flat_Pt.txt"}},
        {"Point Value Histgram, values from -1e308 to 1e308", "'TIN > Point Value Histgram' 'file=" + wide + "'",
         "The values range from -1e+308 to 1e+308, a range wider than the largest number: no bin width can divide "
         "it!",
         {}},
    };
    const std::string earlier = "written by an earlier run\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        for (const std::string& o : c.kept)
            qvtest::WriteAllText(dir + "/" + o, earlier);
        const qvtest::ProcessResult p = QvRun("--dir '" + dir + "' " + c.args);
        EXPECT_EQ(p.exitCode, 6) << p.output;
        EXPECT_NE(p.output.find("message MB_ICONEXCLAMATION \"" + c.message + "\" -> OK"), std::string::npos)
            << p.output;
        EXPECT_NE(p.output.find("qvrun: the command reported a failure: " + c.message), std::string::npos)
            << p.output;
        EXPECT_EQ(p.output.find("plot "), std::string::npos) << p.output;
        EXPECT_EQ(p.output.find("was not used"), std::string::npos) << p.output;
        for (const std::string& o : c.unwritten)
            EXPECT_FALSE(fs::exists(dir + "/" + o)) << o;
        for (const std::string& o : c.kept) {
            EXPECT_EQ(qvtest::ReadAllText(dir + "/" + o), earlier) << o;
            EXPECT_EQ(p.output.find("written " + dir + "/" + o), std::string::npos) << o;
            fs::remove(dir + "/" + o);
        }
        EXPECT_EQ(p.output.find("\nwindow "), std::string::npos) << p.output;
    }
}

// Match Muiti-Models' model list: qvrun shows it by its label with its
// items; "Models=2|4" chooses the second and the fourth model, and the run
// writes what choosing those two in the dialog writes. An answer the list
// cannot take stops the run at it (status 2), naming the list.
TEST(QvRunProgram, AListIsAnsweredByItsLabelWithTheNumbersOfItsItems)
{
    namespace fs = std::filesystem;
    const qvtest::CMultiModelBed& mb = qvtest::MultiModelBed();
    const std::string dem = mb.Patch(20);
    const std::string project = mb.project.m_strProject;
    auto inputs = [&dem](const CCommandFixture& fx) {
        return "DEM(As Approx)=" + dem + ";Matched Points=" + fx.File("stem.pts") +
               ";Ground Spacing=1;Accuracy of DEM=3";
    };
    auto filesIn = [](const CCommandFixture& fx) {
        std::map<std::string, std::vector<std::uint8_t>> files;
        for (const auto& e : fs::directory_iterator(fx.Dir().Path()))
            if (e.is_regular_file())
                files[e.path().filename().string()] = qvtest::ReadAllBytes(e.path().string());
        return files;
    };
    const std::string head = "'Matching > Match Muiti-Models' 'file=" + project + "' ";
    auto name = [&mb](int i) { return fs::path(mb.project.m_vImage[std::size_t(i)]).filename().string(); };

    std::map<std::string, std::vector<std::uint8_t>> byQvrun;
    {
        CCommandFixture fx;
        const qvtest::ProcessResult p = QvRun(head + "'dialog=Models=2|4' 'dialog=" + inputs(fx) + "'");
        EXPECT_EQ(p.exitCode, 0) << p.output;
        const std::string shown = "dialog \"Select Model(s) to Match\" {Models=1|2|3|4} -> OK\n"
                                  "  Models item 1 \"" + name(0) + "   " + name(1) + "\"\n"
                                  "  Models item 2 \"" + name(1) + "   " + name(2) + "\"\n"
                                  "  Models item 3 \"" + name(3) + "   " + name(4) + "\"\n"
                                  "  Models item 4 \"" + name(4) + "   " + name(5) + "\"\n"
                                  "  typed Models=2|4\n";
        EXPECT_NE(p.output.find(shown), std::string::npos) << shown << "\n" << p.output;
        byQvrun = filesIn(fx);
    }
    {
        CCommandFixture fx;
        fx.Ui().ExpectFile("Choose a Project.", project);
        Expectation two{"dialog", "Select Model(s) to Match", IDOK};
        two.selection = {1, 3};
        two.bSelect = true;
        fx.Ui().Expect(two);
        fx.Ui().ExpectDialog("Inputs for matching", {{"DEM(As Approx):", dem},
                                                     {"Matched Points:", fx.File("stem.pts")},
                                                     {"Ground Spacing:", "1"},
                                                     {"Accuracy of DEM:", "3"}});
        EXPECT_EQ(fx.Run(32810), ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        EXPECT_EQ(fx.Written(), (std::vector<std::string>{"stem-s1-2.pts", "stem-s2-2.pts", "stem.pts"}));
        const auto byDialog = filesIn(fx);
        EXPECT_EQ(byDialog.size(), 3u);
        EXPECT_TRUE(byQvrun == byDialog);
    }

    struct Misfit {
        const char* szAnswer;
        const char* szNamed;
    };
    const Misfit misfits[] = {
        {"value=5", "dialog \"Select Model(s) to Match\" takes fields, not a value (answer value=5; its fields: "
                    "\"Models\" (items 1 to 4))"},
        {"dialog=Models=2|5", "dialog \"Select Model(s) to Match\": list \"Models\" has no item \"5\" (items are "
                              "chosen by their numbers, '|' between) (answer Models=2|5; its fields: \"Models\" "
                              "(items 1 to 4))"},
        {"dialog=Models=0", "list \"Models\" has no item \"0\""},
        {"dialog=Models=2,4", "list \"Models\" has no item \"2,4\""},
        {"dialog=Model=2", "dialog \"Select Model(s) to Match\" has no field \"Model\" (answer Model=2; its "
                           "fields: \"Models\" (items 1 to 4))"},
        {"dialog=1017=2", "dialog \"Select Model(s) to Match\" has no field \"1017\": its fields are named by "
                          "their labels, not by control numbers"},
    };
    for (const Misfit& m : misfits) {
        SCOPED_TRACE(m.szAnswer);
        CCommandFixture fx;
        const qvtest::ProcessResult p = QvRun(head + "'" + m.szAnswer + "' 'dialog=" + inputs(fx) + "'");
        EXPECT_EQ(p.exitCode, 2) << p.output;
        EXPECT_NE(p.output.find(m.szNamed), std::string::npos) << p.output;
        EXPECT_NE(p.output.find("qvrun: the run stopped at the dialog \"Select Model(s) to Match\" (fields: "
                                "Models=1|2|3|4)"),
                  std::string::npos)
            << p.output;
        EXPECT_EQ(p.output.find("  typed "), std::string::npos) << p.output;
        EXPECT_TRUE(filesIn(fx).empty());
    }
}

// An open dialog whose files must exist refuses a name of no file, as the
// window program's dialog does: with the message that dialog shows, then it
// takes the next file answer. With none left the run stops at that dialog
// (status 2, nothing written, the dialog and the name named); with a good
// name after the refused one it runs on (status 0) and writes what a run
// answered with the good name alone writes, byte for byte. A multi-selection
// dialog refuses a list that holds a name of no file.
TEST(QvRunProgram, AFileThatMustExistIsRefusedAtItsDialog)
{
    namespace fs = std::filesystem;
    CCommandFixture fx;
    const std::string dir = fx.Dir().Path().string();
    const qvtest::CTestBed bed;
    fs::create_directory(dir + "/block");
    const std::string project = bed.MakeProject().Write(dir + "/block", "block").m_strProject;
    const std::string a = fx.PointsFile("a.pts"), b = fx.PointsFile("b.pts");
    fs::create_directory(dir + "/run");
    const std::string run = dir + "/run";
    const std::string notFound = "\\nFile not found.\\nPlease verify the correct file name was given.\" -> OK";
    struct Case {
        const char* szName;
        std::string head;      // the command and the answers before the file dialog's
        std::string refused;   // the answer naming no file
        std::string good;      // an answer of files that exist
        const char* szDialog;  // its title
        const char* szMessage; // the start of the refusal's line
        std::string stop;      // printed by the run without a good answer
    };
    const Case cases[] = {
        {"Bundle Adjustment, the project", "--dir '" + run + "' 'Image > Bundle Adjustment'",
         "'file=" + dir + "/nothere.pj'", "'file=" + project + "'", "Choose a Project File.",
         "message MB_ICONEXCLAMATION \"nothere.pj",
         "qvrun: file dialog \"Choose a Project File.\" refused " + dir + "/nothere.pj"},
        {"Merge Grid Points, several files",
         "--dir '" + run + "' 'Utilities > Points > Merge Grid Points' 'file=" + run + "/merged.pts'",
         "'files=" + a + "|" + dir + "/none'", "'files=" + a + "|" + b + "'", "Open",
         "message MB_ICONEXCLAMATION \"none.pts", "qvrun: file dialog \"Open\" refused " + dir + "/none.pts"},
    };
    auto listing = [](const std::string& folder) {
        std::map<std::string, std::vector<std::uint8_t>> files;
        for (const auto& entry : fs::directory_iterator(folder))
            files[entry.path().filename().string()] = qvtest::ReadAllBytes(entry.path().string());
        return files;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // The good answer alone: what a clean run writes.
        fs::remove_all(run);
        fs::create_directory(run);
        qvtest::ProcessResult p = QvRun(c.head + " " + c.good);
        ASSERT_EQ(p.exitCode, 0) << p.output;
        const auto clean = listing(run);
        ASSERT_FALSE(clean.empty()) << p.output;

        // The name of no file alone.
        fs::remove_all(run);
        fs::create_directory(run);
        p = QvRun(c.head + " " + c.refused);
        EXPECT_EQ(p.exitCode, 2) << p.output;
        EXPECT_NE(p.output.find(c.szMessage + notFound), std::string::npos) << p.output;
        EXPECT_NE(p.output.find(c.stop), std::string::npos) << c.stop << "\n" << p.output;
        EXPECT_NE(p.output.find(std::string("qvrun: the run stopped at the file dialog \"") + c.szDialog + "\""),
                  std::string::npos)
            << p.output;
        EXPECT_EQ(p.output.find("the command reported a failure"), std::string::npos) << p.output;
        EXPECT_EQ(p.output.find("written "), std::string::npos) << p.output;
        EXPECT_TRUE(listing(run).empty());

        // Refused, then a good name: the dialog's lines, the refusal between.
        p = QvRun(c.head + " " + c.refused + " " + c.good);
        EXPECT_EQ(p.exitCode, 0) << p.output;
        const std::vector<std::string> lines = LinesOf(p.output);
        std::vector<std::size_t> showings;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(std::string("file open \"") + c.szDialog + "\"", 0) == 0)
                showings.push_back(i);
        ASSERT_EQ(showings.size(), 2u) << p.output;
        EXPECT_EQ(showings[1], showings[0] + 2) << p.output;
        EXPECT_EQ(lines[showings[0] + 1].rfind(c.szMessage, 0), 0u) << p.output;
        EXPECT_TRUE(listing(run) == clean) << p.output;
    }
}

// A run ended by SIGINT or SIGTERM while it writes removes the temporary
// file it holds beside its output, leaves the earlier output as it was and
// ends killed by that signal. Vertical Line Locus at a spacing of 5 cm walks
// millions of nodes, writing its points file all the while; the signal
// comes once the temporary file exists.
TEST(QvRunProgram, AnInterruptedRunLeavesNoTemporaryFileAndTheEarlierOutput)
{
    const qvtest::CRenderedBed& rb = qvtest::RenderedBed();
    for (const int nSignal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(nSignal));
        CCommandFixture fx;
        const std::string dir = fx.Dir().Path().string();
        const std::string output = dir + "/vll.pts";
        qvtest::WriteAllText(output, "the points of an earlier run\n");
        const std::string args = "'Matching > Vertical Line Locus > Vertical Line Locus' 'dialog=Left Image=" +
                                 rb.Lan(0) + ";Right Image=" + rb.Lan(1) + ";DEM(As Approx)=" + rb.Dem() +
                                 ";Matched Points=" + output + ";Ground Spacing=0.05;Accuracy of DEM=2' value=0.6";
        const std::vector<std::string> before = qvtest::FolderNames(dir);
        const qvtest::InterruptedRun r = qvtest::InterruptWhenFileAppears(std::string("'") + QV_QVRUN + "' " + args,
                                                                          dir, ".vll.pts.qvtmp", nSignal);
        ASSERT_TRUE(r.bSeen) << "the run ended before it made its temporary file";
        EXPECT_TRUE(r.bKilledBy(nSignal)) << "wait status " << r.nWaitStatus;
        EXPECT_EQ(qvtest::FolderNames(dir), before);
        EXPECT_EQ(qvtest::ReadAllText(output), "the points of an earlier run\n");
    }
}

// A text list that stops being numbers before its end. A first line of
// words is a header: told on the status bar, passed over, the run ends 0
// and Create TIN takes the points. A comment line or a "nan" height in the
// middle ends the reading: the run says at which line, with its text and
// the points read (status 6), and writes those points. A list of ";"
// separators gives no point: said, nothing written, an earlier file kept;
// no such list shows the failure to convert. The stop line is quoted to 80
// characters, a control character as '?'.
TEST(QvRunProgram, ATextListThatStopsEarlySaysWhereAndWritesThePointsBeforeIt)
{
    namespace fs = std::filesystem;
    CCommandFixture fx;
    const std::string dir = fx.Dir().Path().string();
    // Row i: 500000 + i + 0.5, 5200000 + (7919 i mod 1000) + 0.25, i mod 17
    // (exact in binary).
    auto rows = [](int first, int count, const char* szSep, bool bWithId) {
        std::string text;
        for (int i = first; i < first + count; ++i)
            text += (bWithId ? std::to_string(i + 1) + szSep : std::string()) +
                    FormatC("%d.5%s%d.25%s%d\r\n", 500000 + i, szSep, 5200000 + 7919 * i % 1000, szSep, i % 17);
        return text;
    };
    auto quoted = [](const std::string& text) {
        std::string q;
        for (char c : text)
            q += c == '"' ? std::string("\\\"") : std::string(1, c);
        return q;
    };
    struct Case {
        const char* szName;
        const char* szCommand;
        std::string text;
        int nStatus;
        std::string shown; // in the transcript, its quotes escaped there
        int nPoints;       // the rows 0 .. nPoints - 1 written; -1: nothing written
    };
    const std::string xyz = "'Utilities > Points > Text Points(XYZ) to Bin'";
    const std::string idxyz = "'Utilities > Points > Text Points(IDXYZ) to Bin'";
    const std::string list = dir + "/list.txt", pts = dir + "/list.pts";
    const Case cases[] = {
        {"a header line", xyz.c_str(), "X Y Z\r\n" + rows(0, 1000, " ", false), 0,
         "status \"Line 1 of " + list + " is taken as a header: " + quoted("\"X Y Z\"") + "\"", 1000},
        {"a comment in the middle", xyz.c_str(), rows(0, 500, ",", false) + "# flight line 2\r\n" +
             rows(500, 500, ",", false), 6,
         quoted("Reading " + list + " stopped at line 501, which is not a row of numbers separated by commas: "
                "\"# flight line 2\". The 500 points read before it were written to " + pts +
                "; the rest of the list was not read."),
         500},
        {"nan", xyz.c_str(), rows(0, 500, " ", false) + "500500.5 5200500.25 nan\r\n" + rows(501, 499, " ", false),
         6,
         quoted("stopped at line 501, which is not a row of numbers separated by blanks: \"500500.5 5200500.25 "
                "nan\". The 500 points read before it"),
         500},
        {"semicolons", xyz.c_str(), "X;Y;Z\r\n" + rows(0, 1000, ";", false), 6,
         quoted("No point was read from " + list + ": line 2 is not a row of numbers separated by commas: "
                "\"500000.5;5200000.25;0\". Nothing was written."),
         -1},
        {"IDXYZ, a header line", idxyz.c_str(), "id, x, y, z\r\n" + rows(0, 1000, ", ", true), 0,
         "status \"Line 1 of " + list + " is taken as a header: " + quoted("\"id, x, y, z\"") + "\"", 1000},
        {"IDXYZ, a comment in the middle", idxyz.c_str(), rows(0, 700, ", ", true) + "# strip 2\r\n" +
             rows(700, 300, ", ", true), 6,
         quoted("Reading " + list + " stopped at line 701, which is not a row of a whole-number id and numbers "
                "separated by commas: \"# strip 2\". The 700 points read before it were written to " + pts),
         700},
        // The line quoted whole at 80 characters, a DEL in it as '?'; cut
        // with "..." at 81.
        {"a stop line of 80 characters", xyz.c_str(), rows(0, 10, ",", false) + "#\x7f" + std::string(78, 'x') +
             "\r\n" + rows(10, 10, ",", false), 6,
         quoted("stopped at line 11, which is not a row of numbers separated by commas: \"#?" + std::string(78, 'x') +
                "\". The 10 points read before it"),
         10},
        {"a stop line of 81 characters", xyz.c_str(), rows(0, 10, "\t", false) + std::string(81, 'y') + "\r\n", 6,
         quoted("stopped at line 11, which is not a row of numbers separated by tabs: \"" + std::string(80, 'y') +
                "...\". The 10 points"),
         10},
        {"a header, then a comment", xyz.c_str(), "x,y,z\r\n# flight line 1\r\n" + rows(0, 10, ",", false), 6,
         quoted("No point was read from " + list + ": line 2 is not a row of numbers separated by commas or blanks: "
                "\"# flight line 1\". Nothing was written."),
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        qvtest::WriteAllText(list, c.text);
        qvtest::WriteAllText(pts, "an earlier file");
        const qvtest::ProcessResult p =
            QvRun(std::string(c.szCommand) + " 'file=" + list + "' 'file=" + pts + "' value=2");
        EXPECT_EQ(p.exitCode, c.nStatus) << p.output;
        EXPECT_NE(p.output.find(c.shown), std::string::npos) << c.shown << "\n" << p.output;
        // A list that was read is no failure to convert, whatever it gave.
        EXPECT_EQ(p.output.find("Failed to convert"), std::string::npos) << p.output;
        if (c.nPoints < 0) {
            EXPECT_EQ(qvtest::ReadAllText(pts), "an earlier file");
            EXPECT_EQ(p.output.find("written "), std::string::npos) << p.output;
            continue;
        }
        const std::vector<std::uint8_t> b = qvtest::ReadAllBytes(pts);
        ASSERT_EQ(b.size(), 52u + 32u * std::size_t(c.nPoints));
        std::int32_t n = 0;
        std::memcpy(&n, b.data(), 4);
        EXPECT_EQ(n, c.nPoints);
        for (int i = 0; i < c.nPoints; ++i) {
            double v[4];
            std::memcpy(v, b.data() + 52 + 32 * std::size_t(i), 32);
            ASSERT_EQ(v[0], 500000 + i + 0.5) << i;
            ASSERT_EQ(v[1], 5200000 + 7919 * i % 1000 + 0.25) << i;
            ASSERT_EQ(v[2], i % 17) << i;
            ASSERT_EQ(v[3], 1.0) << i;
        }
        // Create TIN reads what a list with a header gave.
        if (c.nStatus != 0)
            continue;
        const qvtest::ProcessResult tin = QvRun("'TIN > Create TIN' 'file=" + pts + "' 'file=" + dir + "/list.tin'");
        EXPECT_EQ(tin.exitCode, 0) << tin.output;
    }
}

// Every line of a text list is a row, whatever its separator: 20,000 rows
// separated by blanks, tabs or commas, line 50 with x and y only and line
// 10,000 with a number more than the list's rows read, give every other
// row's record bit for bit (w kept from the row before where a row has
// none). The run ends 0: the short row told in an information with its
// line and the points read, the long one on the status bar with its line.
// An id, x, y, z, w, class list, a byte-order mark and rows ending in a
// comma read whole.
TEST(QvRunProgram, ATextListIsReadALineARowWhateverItsSeparator)
{
    CCommandFixture fx;
    const std::string dir = fx.Dir().Path().string();
    const std::string list = dir + "/list.txt", pts = dir + "/list.pts";
    constexpr int kRows = 20000;
    // Row i's numbers after its id: x, y, z, w, then a class (exact in
    // binary, written exactly).
    auto number = [](int i, int k) {
        const double v[5] = {612000.5 + i, 5412000.25 + 7919 * i % 1000, 650.125 + i % 17, double(i % 256), 2.0};
        return v[std::min(k, 4)];
    };
    struct Case {
        const char* szName;
        bool bWithId;
        const char* szSep;
        int nNumbers;          // after the id, on every row
        std::string head;      // before the first row (a header line, a byte-order mark)
        const char* szRowEnd;  // after a row's last number
        int nShortRow, nLongRow; // the row of x and y only, the row of one number more; -1 none
        std::vector<std::string> shown;
    };
    const std::string xyz = "'Utilities > Points > Text Points(XYZ) to Bin'";
    const std::string idxyz = "'Utilities > Points > Text Points(IDXYZ) to Bin'";
    // The information and the status text as the transcript shows them.
    auto skipped = [&](int line, const std::string& text, const char* szFewer) {
        return "message MB_ICONINFORMATION " +
               QuotedText("1 row with fewer than " + std::string(szFewer) + " was skipped, the first at line " +
                          std::to_string(line) + ": \"" + text + "\"; " + std::to_string(kRows - 1) +
                          " points were read from " + list + ".");
    };
    auto longer = [&](const std::string& what, int line, const std::string& text) {
        return "status " + QuotedText("1 row of " + list + " holds more than " + what + ", the first at line " +
                                      std::to_string(line) + ": \"" + text + "\"; the rest of that line was not read");
    };
    // The beginning of a transcript text.
    auto opening = [](const std::string& text) {
        const std::string q = QuotedText(text);
        return q.substr(0, q.size() - 1);
    };
    // The text of row i as a case writes it.
    auto rowText = [&](const Case& c, int i) {
        std::string row = c.bWithId ? std::to_string(301 + i) + c.szSep : std::string();
        const int nRead = c.bWithId ? 4 : c.nNumbers;
        const int nShown = i == c.nShortRow ? 2 : i == c.nLongRow ? std::max(nRead, c.nNumbers) + 1 : c.nNumbers;
        for (int k = 0; k < nShown; ++k)
            row += (k ? c.szSep : "") + FormatC("%.3f", number(i, k));
        return row + c.szRowEnd;
    };
    std::vector<Case> cases = {
        {"blanks", false, " ", 3, "", "", 49, 9999, {}},
        {"tabs", false, "\t", 3, "", "", 49, 9999, {}},
        {"commas", false, ",", 3, "", "", 49, 9999, {}},
        {"four columns, blanks", false, " ", 4, "", "", 49, 9999, {}},
        {"IDXYZ, blanks, no w", true, " ", 3, "", "", 49, 9999, {}},
        {"IDXYZ, tabs", true, "\t", 4, "", "", 49, 9999, {}},
        {"id,x,y,z,w,class", true, ",", 5, "id,x,y,z,w,class\r\n", "", -1, -1,
         {"status " + opening("Line 1 of " + list + " is taken as a header: \"id,x,y,z,w,class\". 20000 rows of " +
                              list + " hold more than an id, x, y, z and w, the first at line 2: \"301,612000.500,")}},
        {"a byte-order mark", false, ", ", 3, "\xEF\xBB\xBF", "", -1, -1, {}},
        {"rows ending in a comma", false, ",", 4, "", ",", -1, -1, {}},
    };
    for (Case& c : cases) {
        if (c.nShortRow < 0)
            continue;
        const char* szFewer = c.bWithId ? "an id and three numbers" : "three numbers";
        const char* szRead = c.bWithId ? "an id, x, y, z and w" : c.nNumbers == 4 ? "x, y, z and w" : "x, y and z";
        c.shown = {skipped(c.nShortRow + 1, rowText(c, c.nShortRow), szFewer),
                   longer(szRead, c.nLongRow + 1, rowText(c, c.nLongRow))};
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        std::string text = c.head;
        std::vector<std::array<double, 4>> want;
        double w = 1.0;
        for (int i = 0; i < kRows; ++i) {
            text += rowText(c, i) + (i % 2 ? "\r\n" : "\n");
            if (i == c.nShortRow)
                continue;
            // w from the row's fourth number where the list reads one.
            if (c.bWithId ? c.nNumbers >= 4 || i == c.nLongRow : c.nNumbers == 4)
                w = number(i, 3);
            want.push_back({number(i, 0), number(i, 1), number(i, 2), w});
        }
        qvtest::WriteAllText(list, text);
        const qvtest::ProcessResult p =
            QvRun((c.bWithId ? idxyz : xyz) + " 'file=" + list + "' 'file=" + pts + "' value=0.5");
        EXPECT_EQ(p.exitCode, 0) << p.output;
        for (const std::string& s : c.shown)
            EXPECT_NE(p.output.find(s), std::string::npos) << s << "\n" << p.output;
        if (c.shown.empty()) {
            EXPECT_EQ(p.output.find("message"), std::string::npos) << p.output;
            EXPECT_EQ(p.output.find("status"), std::string::npos) << p.output;
        }
        const std::vector<std::uint8_t> b = qvtest::ReadAllBytes(pts);
        if (b.size() != 52u + 32u * want.size()) {
            ADD_FAILURE() << b.size() << " bytes written for " << want.size() << " records";
            continue;
        }
        std::int32_t n = 0;
        std::memcpy(&n, b.data(), 4);
        EXPECT_EQ(std::size_t(n), want.size());
        std::size_t r = 0;
        while (r < want.size() && std::memcmp(b.data() + 52 + 32 * r, want[r].data(), 32) == 0)
            ++r;
        EXPECT_EQ(r, want.size()) << "the first record that differs from its row";
    }
}

// qvrun within an address space its answers cannot fit in (an answers file
// of one line of 4 GiB, read under a limit of 512 MiB) says so on standard
// error and ends with status 1, nothing run, rather than crashing.
TEST(QvRunProgram, MemoryItCannotHaveIsAMessageAndAStatusNeverACrash)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit in a limited address space";
#endif
    qvtest::Scratch dir("qv_qvrun_memory");
    const std::string answers = dir.File("answers.txt");
    {
        // A file with a hole: no disk block is written.
        const int fd = ::open(answers.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(4) << 30), 0);
        ::close(fd);
    }
    const qvtest::ProcessResult p = qvtest::RunCommand("cd '" + dir.Path().string() + "' && ulimit -v 524288 && '" +
                                                       QV_QVRUN + "' --answers '" + answers + "' 32833");
    EXPECT_EQ(p.exitCode, 1) << p.output;
    EXPECT_NE(p.output.find("qvrun: not enough memory to start the command: nothing was run"), std::string::npos)
        << p.output;
    EXPECT_EQ(p.output.find("written "), std::string::npos) << p.output;
}

#endif

// Which message boxes report a failure: the warning and stop icons, and
// boxes of other types whose text names an error; results and questions
// are not failures.
TEST(QvRunDriver, FailureMessagesAreKnownByTheirIconOrTheirWords)
{
    struct Case {
        unsigned nType;
        const char* szText;
        bool bFailure;
    };
    const Case cases[] = {
        {MB_ICONEXCLAMATION, "No TIN Read! Please load a TIN first!", true},
        {MB_ICONHAND, "Failed to compare TIN/Points", true},
        {MB_OK, "Open points file error!\n", true},
        {MB_OK, "There is no Points in the subset area!\n", true},
        {MB_OK, "Can not allocate memory for points!\n", true},
        {MB_OKCANCEL, "Open control points file gcp.txt error!", true},
        {MB_ICONINFORMATION, "\"Cannot load DIB\"", true},
        {MB_OK, "Total hrs: 0 mins: 0, secs: 1", false},
        {MB_ICONINFORMATION, "mean: 0.100000 stddev: 0.200000 RMS: 0.300000", false},
        {MB_OK | MB_ICONINFORMATION, "triangles: 24\nmin: 0 0 0\nmax: 8 6 7", false},
        {MB_YESNOCANCEL | MB_ICONEXCLAMATION, "Save changes to site.tin?", false},
    };
    for (const Case& c : cases) {
        ShownEvent e;
        e.kind = "message";
        e.type = c.nType;
        e.text = c.szText;
        EXPECT_EQ(ReportsFailure(e), c.bFailure) << c.szText;
    }
    ShownEvent status;
    status.kind = "status";
    status.text = "Read points file error!";
    EXPECT_FALSE(ReportsFailure(status));
}

} // namespace
