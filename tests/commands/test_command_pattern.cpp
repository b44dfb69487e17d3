// The handler pattern's shared pieces: output and input names, the refusal of
// an output that would replace an input, the timed run and its elapsed-time
// box, values asked once, multiple selection without a cap, status texts and
// the redraw after the TIN changed.
#include "CommandTestSupport.h"

#include "platform/PathName.h"
#include "platform/Runtime.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace qv;
using qvtest::CCommandFixture;

namespace {

TEST(OutputNames, CutInsideTheFileNameOnly)
{
    struct Case {
        const char* szInput;
        const char* szSuffix;
        bool bLastDot;
        const char* szOutput;
    };
    const Case cases[] = {
        // A dotted folder never sends the output to the parent folder.
        {"data.v2/site.tin", "_Diff.tin", false, "data.v2/site_Diff.tin"},
        {"/home/u/data.old/site.tin", "_Diff.tin", false, "/home/u/data.old/site_Diff.tin"},
        // A name without '.' gets the suffix appended, beside the input.
        {"/home/u/data.old/site", "_Diff.tin", false, "/home/u/data.old/site_Diff.tin"},
        {"site", "_Grd.pts", false, "site_Grd.pts"},
        // Several dots: the first of the name, or the last where a command says so.
        {"/x/site.2020.v1.tin", "_Diff.tin", false, "/x/site_Diff.tin"},
        {"/x/site.2020.v1.tin", ".pts", true, "/x/site.2020.v1.pts"},
        {"/x.y/site", ".pts", true, "/x.y/site.pts"},
        // A suffix equal to the input's own extension names the input itself
        // (refused by OutputReplacesInput, below).
        {"/x/site.tin", ".tin", false, "/x/site.tin"},
    };
    for (const Case& c : cases) {
        const std::string out =
            c.bLastDot ? OutputNameAtLastDot(c.szInput, c.szSuffix) : OutputName(c.szInput, c.szSuffix);
        EXPECT_EQ(out, c.szOutput) << c.szInput << " + " << c.szSuffix;
    }
}

TEST(OutputNames, AnOutputThatWouldReplaceAnInputIsRefusedWithAMessage)
{
    CCommandFixture fx;
    const std::string tin = fx.TinFile();
    std::filesystem::create_directory(fx.File("sub"));
    struct Case {
        std::string output;
        std::vector<std::string> inputs;
        bool bRefused;
    };
    const Case cases[] = {
        {OutputName(tin, ".tin"), {tin}, true},                // suffix equal to the input's extension
        {"./site.tin", {tin}, true},                             // the same file reached another way (current folder)
        {fx.File("sub/../site.tin"), {tin}, true},
        {OutputName(tin, "_Diff.tin"), {tin}, false},
        {fx.File("other.pts"), {"", fx.File("other.txt")}, false}, // empty inputs are skipped
        {fx.File("b.pts"), {fx.File("a.pts"), fx.File("b.pts")}, true}, // the same text, existing or not
    };
    for (const Case& c : cases) {
        const std::size_t start = fx.Ui().Transcript().size();
        bool bRefused = false;
        if (c.inputs.size() == 1)
            bRefused = OutputReplacesInput(c.output, {c.inputs[0]});
        else
            bRefused = OutputReplacesInput(c.output, {c.inputs[0], c.inputs[1]});
        EXPECT_EQ(bRefused, c.bRefused) << c.output;
        const auto& t = fx.Ui().Transcript();
        ASSERT_EQ(t.size() - start, c.bRefused ? 1u : 0u) << c.output;
        if (c.bRefused) {
            EXPECT_EQ(t.back().text, "Output file " + c.output + " would replace an input file!");
            EXPECT_EQ(t.back().type, MB_ICONEXCLAMATION);
        }
    }
}

TEST(InputNames, DerivedLikeOutputsAndFoundInEitherCase)
{
    CCommandFixture fx;
    std::filesystem::create_directory(fx.File("photos.v1"));
    fx.TextFile("photos.v1/left.orn", "ORIENTATION\n");
    fx.TextFile("photos.v1/right.ORN", "ORIENTATION\n");
    struct Case {
        std::string input;
        const char* szSuffix;
        std::string expected;
    };
    const Case cases[] = {
        {fx.File("photos.v1/left.lan"), ".ORN", fx.File("photos.v1/left.orn")},   // only the lower-case one exists
        {fx.File("photos.v1/right.lan"), ".orn", fx.File("photos.v1/right.ORN")}, // only the upper-case one
        {fx.File("photos.v1/third.x.lan"), ".ORN", fx.File("photos.v1/third.ORN")}, // none: the name as derived
        {fx.File("photos.v1/noext"), ".ini", fx.File("photos.v1/noext.ini")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DerivedInputName(c.input, c.szSuffix), c.expected) << c.input;
}

// ---------------------------------------------------------------------------
// Timed runs

TEST(TimedRun, ElapsedTimeBoxFollowsTheWorkWithTheClockReadOutsideTheWaitCursor)
{
    struct Case {
        std::int64_t nSpan;
        const char* szBox;
    };
    const Case cases[] = {
        {3 * 60 + 7, "Total hrs: 00 mins: 03, secs: 07"},
        {25 * 3600, "Total hrs: 01 mins: 00, secs: 00"},
        {0, "Total hrs: 00 mins: 00, secs: 00"},
    };
    for (const Case& c : cases) {
        CCommandFixture fx;
        std::vector<int> depthsAtClock;
        std::int64_t now = 1'000'000;
        SetClock([&] {
            depthsAtClock.push_back(WaitCursorDepth());
            const std::int64_t t = now;
            now += c.nSpan; // the second reading is the span later
            return t;
        });
        const std::size_t start = fx.Ui().Transcript().size();
        const int result = TimedRun([&] {
            EXPECT_EQ(WaitCursorDepth(), 1);
            return -3;
        });
        SetClock({});
        EXPECT_EQ(result, -3); // handed back after the box
        EXPECT_EQ(depthsAtClock, (std::vector<int>{0, 0}));
        std::vector<std::string> kinds;
        for (std::size_t i = start; i < fx.Ui().Transcript().size(); ++i)
            kinds.push_back(fx.Ui().Transcript()[i].kind + ":" + fx.Ui().Transcript()[i].text);
        EXPECT_EQ(kinds, (std::vector<std::string>{"wait:on", "wait:off", std::string("message:") + c.szBox}));
        EXPECT_EQ(fx.Ui().Transcript().back().type, MB_OK);
    }
}

TEST(TimedRun, WorkWithoutResultAndWorkThatThrowsLeaveTheCursorOff)
{
    CCommandFixture fx;
    int n = 0;
    TimedRun([&] { ++n; });
    EXPECT_EQ(n, 1);
    EXPECT_EQ(fx.Ui().Messages().size(), 1u);
    EXPECT_THROW(TimedRun([]() -> int { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_EQ(WaitCursorDepth(), 0);
    EXPECT_EQ(fx.Ui().Messages().size(), 1u); // no box for work that did not end
}

// ---------------------------------------------------------------------------
// Dialogs

TEST(Values, AskedOnceEndsOnCancelAndOnAValueOutsideItsRange)
{
    struct Case {
        const char* szTyped;
        int nButton;
        bool bGoesOn;
        double dAfter;
    };
    const Case cases[] = {
        {"2.5", IDOK, true, 2.5},
        {"-1", IDOK, false, -1.0}, // outside the range: the command ends silently
        {"7", IDCANCEL, false, 50.0},
    };
    for (const Case& c : cases) {
        CCommandFixture fx;
        fx.Ui().ExpectValue("Please input a value.", c.szTyped, c.nButton);
        double v = 50.0;
        CValueRule rule;
        rule.ends = [](double x) { return !(x > 0.0); };
        EXPECT_EQ(AskValue("Please input a value.", v, rule), c.bGoesOn) << c.szTyped;
        EXPECT_DOUBLE_EQ(v, c.dAfter);
        EXPECT_TRUE(fx.Ui().Failures().empty());
        EXPECT_TRUE(fx.Ui().Messages().empty());
    }
}

TEST(FileDialogs, MultipleSelectionHasNoCapOnTheNumberOfNames)
{
    CCommandFixture fx;
    std::vector<std::string> chosen;
    for (int i = 0; i < 300; ++i)
        chosen.push_back(fx.TextFile("grid_" + std::to_string(i) + ".pts", "x\n"));
    fx.Ui().ExpectFiles("Open", chosen);
    std::vector<std::string> got;
    ASSERT_TRUE(AskOpenFiles(got, kPointsFilter, {}, kMultiSelectFlags));
    EXPECT_EQ(got, chosen);
    const ShownEvent* shown = nullptr;
    for (const ShownEvent& e : fx.Ui().Transcript())
        if (e.kind == "file")
            shown = &e;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->type & kMultiSelectFlags, kMultiSelectFlags);
}

// ---------------------------------------------------------------------------
// Reports

TEST(Reports, StatusTextsGoToPaneZeroAndTheRedrawRepaintsAtOnceWithFocus)
{
    CCommandFixture fx;
    ASSERT_TRUE(fx.OpenTin(fx.TinFile()));
    ShowStatus(fx.View(), "Processing row = 3, col = 4...");
    EXPECT_EQ(fx.Ui().LastStatus(), "Processing row = 3, col = 4...");

    std::vector<std::string> calls;
    fx.View().m_fnInvalidate = [&](bool bNow) { calls.push_back(bNow ? "repaint now" : "repaint later"); };
    fx.View().m_fnSetFocus = [&] { calls.push_back("focus"); };
    RedrawAfterTinChange(fx.View(), false);
    EXPECT_FALSE(fx.Doc().IsModified());
    RedrawAfterTinChange(fx.View(), true);
    EXPECT_TRUE(fx.Doc().IsModified());
    EXPECT_EQ(calls, (std::vector<std::string>{"repaint now", "focus", "repaint now", "focus"}));
    fx.View().m_fnInvalidate = nullptr;
    fx.View().m_fnSetFocus = nullptr;
}

TEST(Reports, TheGuardPassesAWindowWithATinAndStopsAnEmptyOne)
{
    CCommandFixture fx;
    EXPECT_FALSE(CheckDocumentTin(fx.View()));
    EXPECT_EQ(fx.Ui().Messages(), std::vector<std::string>{kMsgNoTinRead});
    EXPECT_EQ(fx.Ui().Transcript().back().type, MB_ICONEXCLAMATION);
    ASSERT_TRUE(fx.OpenTin(fx.TinFile()));
    const std::size_t n = fx.Ui().Messages().size();
    EXPECT_TRUE(CheckDocumentTin(fx.View()));
    EXPECT_EQ(fx.Ui().Messages().size(), n);
}

} // namespace
