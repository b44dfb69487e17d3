// The TIN menu's surface analysis commands, end to end through the view.
#include "CommandTestSupport.h"
#include "ViewTestSupport.h"

#include "PlaneCutReference.h"
#include "commands/CommandDriver.h"
#include "platform/CLocale.h"
#include "platform/Runtime.h"
#include "tin/Triangulate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

using namespace qv;
using qvtest::CCommandFixture;

namespace {

// The graph's elements as (x, y) pairs.
std::vector<std::vector<double>> GraphPoints(CQuorvaneView& view)
{
    std::vector<std::vector<double>> out;
    if (const auto* g = dynamic_cast<const CGraphModel*>(view.m_graph.Window()))
        for (const auto& e : g->Elements())
            out.push_back(e.xy);
    return out;
}

// ---------------------------------------------------------------------------
// TIN Points Z Histgram

TEST(TinZHistogram, CountsVertexHeightsInBinsOfATenthFromTheLowest)
{
    CCommandFixture fx;
    // Five vertices, two triangles; heights inside their bins (no rounding at a bound).
    const double z[] = {10.02, 10.05, 10.27, 10.31, 10.38};
    auto P = [&](int k, double x, double y) { return TinPoint{k, x, y, z[k], 1.0}; };
    qvtest::WriteTinFile(fx.File("heights.tin"),
                         {P(0, 0, 0), P(1, 4, 0), P(2, 4, 4), P(0, 0, 0), P(2, 4, 4), P(3, 0, 4),
                          P(1, 4, 0), P(4, 8, 2), P(2, 4, 4)});
    ASSERT_TRUE(fx.OpenTin(fx.File("heights.tin")));

    ASSERT_EQ(fx.Run(32833), ECommandRun::Ran);

    for (const ShownEvent& e : fx.CommandEvents()) {
        EXPECT_NE(e.kind, "message") << e.text;
        EXPECT_NE(e.kind, "file");
        EXPECT_NE(e.kind, "dialog");
        EXPECT_NE(e.kind, "wait");
    }
    EXPECT_TRUE(fx.Written().empty());
    const auto elements = GraphPoints(fx.View());
    ASSERT_EQ(elements.size(), 1u);
    // Bins start at 10.02: [10.02, 10.12) holds 2, [10.12, 10.22) none,
    // [10.22, 10.32) holds 2, [10.32, 10.42) holds 1.
    const std::vector<double> expected = {10.02, 2, 10.12, 0, 10.22, 2, 10.32, 1};
    ASSERT_EQ(elements[0].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(elements[0][i], expected[i], 1e-9) << i;
}

TEST(TinZHistogram, AHeightRangeTooLargeForItsBinsIsReported)
{
    CCommandFixture fx;
    const TinPoint a{0, 0, 0, 0.0, 1}, b{1, 1, 0, 1e12, 1}, c{2, 0, 1, 0.0, 1};
    qvtest::WriteTinFile(fx.File("spike.tin"), {a, b, c});
    ASSERT_TRUE(fx.OpenTin(fx.File("spike.tin")));
    ASSERT_EQ(fx.Run(32833), ECommandRun::Ran);
    const auto events = fx.CommandEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text, "HistogramThresh:Histogram has error!");
    EXPECT_EQ(events[0].type, MB_ICONEXCLAMATION);
    EXPECT_FALSE(fx.View().m_graph.IsCreated());
}

// ---------------------------------------------------------------------------
// Point Value Histgram

TEST(TinPointValueHistogram, HistogramsTheLastValueOfEachRow)
{
    struct Case {
        const char* szName;
        const char* szText;
        const char* szRefused; // typed first and refused by the prompt, or null
        const char* szValue;   // typed; nullptr: Cancel
        std::vector<double> expected; // centre, count, ...
        const char* szMessage; // the refusal
        const char* szStatus = nullptr;
    };
    const Case cases[] = {
        // id, x, y, z, w: the w. Width 0.5 from 1.0: {1.0, 1.2, 1.4} {1.6} {} {2.9}
        {"five", "0, 1, 2, 3, 1.0\n1, 1, 2, 3, 1.2\n2, 1, 2, 3, 1.6\n3, 1, 2, 3, 2.9\n4, 1, 2, 3, 1.4\n", nullptr,
         "0.5", {1.0, 3, 1.5, 1, 2.0, 0, 2.5, 1}, nullptr},
        // id, x, y, w (blank separated): the third number.
        {"four", "0 5 6 0.25\n1 5 6 0.75\n2 5 6 0.3\n", nullptr, "0.25", {0.25, 2, 0.5, 0, 0.75, 1}, nullptr},
        // Cancel keeps the width shown: 0.05.
        {"cancel", "0, 1, 2, 3, 0.0\n1, 1, 2, 3, 0.12\n", nullptr, nullptr, {0.0, 1, 0.05, 0, 0.1, 1}, nullptr},
        // A width of 0 is refused at the prompt, which says the least width
        // the values' range takes; Cancel there keeps 0.05.
        {"zero", "0, 1, 2, 3, 0.0\n1, 1, 2, 3, 0.12\n", "0", nullptr, {0.0, 1, 0.05, 0, 0.1, 1},
         "Please enter a number of at least 1.20001e-08."},
        // Values all alike: any width above 0.
        {"one value", "0, 1, 2, 3, 0.5\n1, 1, 2, 3, 0.5\n", "-1", "0.5", {0.5, 2}, "Please enter a number greater than 0."},
        // A value of -4096 is no value: left out, so bins of 0.5 from 1.0.
        {"no value", "0, 1, 2, 3, 1.0\n1, 1, 2, 3, -4096\n2, 1, 2, 3, 1.6\n", nullptr, "0.5", {1.0, 1, 1.5, 1},
         nullptr, "1 point with no value (-4096) was left out of the histogram."},
        // More than ten million bins over the range 0 .. 0.12 are refused.
        {"too many bins", "0, 1, 2, 3, 0.0\n1, 1, 2, 3, 0.12\n", "1e-9", "0.05", {0.0, 1, 0.05, 0, 0.1, 1},
         "Please enter a number of at least 1.20001e-08."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CCommandFixture fx;
        const std::string list = fx.TextFile(std::string(c.szName) + ".txt", c.szText);
        fx.Ui().ExpectFile("Open", list);
        if (c.szRefused)
            fx.Ui().ExpectValue("Please input the histogram bin interval", c.szRefused);
        fx.Ui().ExpectValue("Please input the histogram bin interval", c.szValue ? c.szValue : "9",
                            c.szValue ? IDOK : IDCANCEL);
        ASSERT_EQ(fx.Run(32910), ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        EXPECT_EQ(fx.Ui().Messages(), c.szMessage ? std::vector<std::string>{c.szMessage} : std::vector<std::string>{});
        EXPECT_EQ(fx.Ui().LastStatus(), c.szStatus ? c.szStatus : "");
        EXPECT_TRUE(fx.Written().empty());
        const auto elements = GraphPoints(fx.View());
        ASSERT_EQ(elements.size(), 1u);
        ASSERT_EQ(elements[0].size(), c.expected.size()) << ::testing::PrintToString(elements[0]);
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(elements[0][i], c.expected[i], 1e-9) << i;
        // The value dialog showed its default first, and the wait cursor was off at the end.
        const auto shown = fx.Ui().EventsOf("dialog");
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown[0].Field("1010"), "0.05");
        EXPECT_EQ(WaitCursorDepth(), 0);
    }
}

// Values spanning 0 .. 600000 take bins of at least 0.06, so the bin
// Cancel keeps (the preset 0.05) would give more than ten million bins: the
// command ends there with nothing plotted, and a run is told that it ended
// on that value.
TEST(TinPointValueHistogram, CancelOnAPresetBinTooNarrowForTheValuesEndsTheCommand)
{
    CCommandFixture fx;
    const std::string list = fx.TextFile("wide.txt", "0, 1, 2, 3, 0.0\n1, 1, 2, 3, 600000\n2, 1, 2, 3, 7\n");
    fx.Ui().ExpectFile("Open", list);
    fx.Ui().ExpectValue("Please input the histogram bin interval", "9", IDCANCEL);
    ASSERT_EQ(fx.Run(32910), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    EXPECT_TRUE(fx.Ui().Messages().empty()) << ::testing::PrintToString(fx.Ui().Messages());
    EXPECT_FALSE(fx.View().m_graph.IsCreated());
    EXPECT_TRUE(fx.Ui().EventsOf("plot").empty());
    EXPECT_TRUE(fx.Written().empty());
    EXPECT_EQ(WaitCursorDepth(), 0);

    HeadlessRun run;
    run.nId = 32910;
    for (const std::string& text : {"file=" + list, std::string("value=cancel")}) {
        Expectation e;
        std::string error;
        ASSERT_TRUE(ParseCommandAnswer(text, e, error)) << error;
        run.answers.push_back(e);
    }
    const HeadlessResult r = RunCommandHeadless(run);
    EXPECT_NE(r.strStopped.find("\"Please input the histogram bin interval\" (showing 0.05), on which the "
                                "command ends without a word"),
              std::string::npos)
        << r.strStopped;
    for (const ShownEvent& e : r.transcript)
        EXPECT_NE(e.kind, "plot") << e.text;
}

TEST(TinPointValueHistogram, AListThatCannotBeReadOrHoldsNoPointEndsTheCommand)
{
    struct Case {
        const char* szName;
        const char* szText; // nullptr: the file does not exist
        bool bMessage;
        bool bNoValue = false; // every value is -4096
        bool bStopped = false; // its first line is no row: nothing was read
    };
    const Case cases[] = {
        {"missing.txt", nullptr, true},
        {"empty.txt", "", false},
        {"words.txt", "x, y, z\n", true, false, true},
        {"no_value.txt", "0, 1, 2, -4096\n1, 1, 3, -4096\n", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CCommandFixture fx;
        const std::string path = c.szText ? fx.TextFile(c.szName, c.szText) : fx.File(c.szName);
        fx.Ui().ExpectFile("Open", path);
        ASSERT_EQ(fx.Run(32910), ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        std::vector<std::string> expected;
        if (c.bNoValue)
            expected.push_back("No point of " + path + " has a value: every value is -4096, the no-value mark!");
        else if (c.bStopped)
            expected.push_back("Reading " + path + " stopped at line 1, which is not a row of a whole-number id and "
                               "numbers separated by blanks or tabs: \"x, y, z\". No point was read before it.");
        else if (c.bMessage)
            expected.push_back(MsgOpenPointFile(path));
        EXPECT_EQ(fx.Ui().Messages(), expected);
        if (c.bMessage) {
            EXPECT_EQ(fx.Ui().EventsOf("message").back().type, MB_ICONEXCLAMATION);
        }
        EXPECT_FALSE(fx.View().m_graph.IsCreated());
        EXPECT_EQ(WaitCursorDepth(), 0);
    }
}

// A line of the list that is no row of numbers ends its reading: the
// command says where, with how many points it read before it, and draws
// the histogram of exactly those (the values after the stop lie far from
// them, so any of them read would add bins); a run of it is a reported
// failure (qvrun's status 6). A list whose first line is no row gives no
// histogram.
TEST(TinPointValueHistogram, AListWhoseReadingStoppedIsToldAndItsPointsBeforeTheStopAreCounted)
{
    struct Case {
        const char* szName;
        std::string text;
        std::string stopped;          // the message after "Reading <path> stopped at line "
        std::vector<double> expected; // centre, count, ...; empty: nothing plotted
    };
    const std::string after = "7, 1, 2, 3, 9.5\n8, 1, 2, 3, 12.5\n";
    const Case cases[] = {
        {"a comment after a short row, commas",
         "0, 1, 2, 3, 1.0\n1, 1, 2, 3, 1.2\n2, 1\n3, 1, 2, 3, 1.6\n4, 1, 2, 3, 2.9\n# strip 2\n" + after,
         "6, which is not a row of a whole-number id and numbers separated by commas: \"# strip 2\". The 4 points "
         "read before it were used; the rest of the list was not read.",
         {1.0, 2, 1.5, 1, 2.0, 0, 2.5, 1}},
        {"a decimal id, blanks", "0 1 2 1.0\n1 1 2 1.4\n2.5 1 2 9.5\n3 1 2 12.5\n",
         "3, which is not a row of a whole-number id and numbers separated by blanks or tabs: \"2.5 1 2 9.5\". The 2 "
         "points read before it were used; the rest of the list was not read.",
         {1.0, 2}},
        {"a header, nothing read", "id x y value\n0 1 2 1.0\n1 1 2 1.4\n",
         "1, which is not a row of a whole-number id and numbers separated by blanks or tabs: \"id x y value\". No "
         "point was read before it.",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CCommandFixture fx;
        const std::string list = fx.TextFile("values.txt", c.text);
        fx.Ui().ExpectFile("Open", list);
        if (!c.expected.empty())
            fx.Ui().ExpectValue("Please input the histogram bin interval", "0.5");
        ASSERT_EQ(fx.Run(32910), ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        EXPECT_TRUE(fx.Ui().QueueEmpty());
        const std::string message = "Reading " + list + " stopped at line " + c.stopped;
        EXPECT_EQ(fx.Ui().Messages(), std::vector<std::string>{message});
        const std::vector<ShownEvent> shown = fx.Ui().EventsOf("message");
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].type, MB_ICONEXCLAMATION);
        EXPECT_TRUE(ReportsFailure(shown[0]));
        EXPECT_EQ(WaitCursorDepth(), 0);
        if (c.expected.empty()) {
            EXPECT_FALSE(fx.View().m_graph.IsCreated());
            continue;
        }
        const auto elements = GraphPoints(fx.View());
        ASSERT_EQ(elements.size(), 1u);
        ASSERT_EQ(elements[0].size(), c.expected.size()) << ::testing::PrintToString(elements[0]);
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(elements[0][i], c.expected[i], 1e-9) << i;
    }
}

// The least width a refusal names is one the prompt takes: shown rounded
// up (1.16081e-06 over the range 0 .. 11.608, whose least width
// 1.16080011608e-06 shown to the nearest, 1.1608e-06, would be refused
// again), so typing the number shown draws the histogram; and the least
// width itself, typed exactly (0.5 over 0 .. 4999999.5, ten million bins),
// is taken.
TEST(TinPointValueHistogram, TheLeastWidthARefusalNamesIsTaken)
{
    struct Case {
        const char* szName;
        const char* szText;
        const char* szLeast; // shown by the refusal and typed
    };
    const Case cases[] = {
        {"rounded up", "0, 1, 2, 3, 0\n1, 1, 2, 3, 11.608\n2, 1, 2, 3, 5\n", "1.16081e-06"},
        {"exact", "0, 1, 2, 3, 0\n1, 1, 2, 3, 4999999.5\n2, 1, 2, 3, 5\n", "0.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CCommandFixture fx;
        const std::string list = fx.TextFile("range.txt", c.szText);
        fx.Ui().ExpectFile("Open", list);
        fx.Ui().ExpectValue("Please input the histogram bin interval", "0");
        fx.Ui().ExpectValue("Please input the histogram bin interval", c.szLeast);
        ASSERT_EQ(fx.Run(32910), ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        EXPECT_EQ(fx.Ui().Messages(),
                  std::vector<std::string>{std::string("Please enter a number of at least ") + c.szLeast + "."});
        EXPECT_TRUE(fx.Ui().QueueEmpty());
        const auto elements = GraphPoints(fx.View());
        ASSERT_EQ(elements.size(), 1u);
        // Centre and count of every bin: at most ten million bins, three points.
        ASSERT_FALSE(elements[0].empty());
        EXPECT_LE(elements[0].size(), 2u * 10000000u);
        double counted = 0.0;
        for (std::size_t i = 1; i < elements[0].size(); i += 2)
            counted += elements[0][i];
        EXPECT_EQ(counted, 3.0);
    }
}

TEST(TinPointValueHistogram, RunsHeadlessWithAnswersAsQvrunTakesThem)
{
    CCommandFixture fx;
    HeadlessRun run;
    run.nId = FindCommandEntry(std::string("TIN > Point Value Histgram"))->nId;
    for (const std::string& text : {"file=" + fx.IdPointsText(), std::string("value=0.5")}) {
        Expectation e;
        std::string error;
        ASSERT_TRUE(ParseCommandAnswer(text, e, error)) << error;
        run.answers.push_back(e);
    }
    const HeadlessResult r = RunCommandHeadless(run);
    EXPECT_TRUE(r.Ok()) << r.strUnanswered;
    // The fixture's 25 points have w = 0.1 k: 0 .. 2.4 in bins of 0.5, 5 each.
    std::string last;
    for (const ShownEvent& e : r.transcript)
        if (e.kind == "plot")
            last = e.text;
    EXPECT_EQ(last, "update points: 5");
}


// ---------------------------------------------------------------------------
// Ground filters: TIN Segmentation, Surface Reduction, Surface Smooth

namespace {

// A flat terrain of 20 x 20 vertices (spacing 1) at height 100 with two
// blocks raised by 5.05 (a slope just above a bin edge of the reduction's
// slope histogram), made by the triangulator; the vertices of the blocks.
struct BlockTerrain {
    std::string path;
    std::set<std::pair<double, double>> blocks;
    std::set<std::pair<double, double>> all;
};

BlockTerrain WriteBlockTerrain(CCommandFixture& fx, const std::string& name = "site.tin", int n = 20)
{
    BlockTerrain t;
    t.path = fx.File(name);
    auto inBlock = [](int i, int j) { return (i >= 4 && i <= 7 && j >= 4 && j <= 7) || (i >= 12 && i <= 14 && j >= 11 && j <= 15); };
    CTinPoints grid(n * n);
    int k = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i, ++k) {
            const bool b = inBlock(i, j);
            grid.SetPoint(k, i, j, b ? 105.05 : 100.0, 0.0, k);
            t.all.insert({double(i), double(j)});
            if (b)
                t.blocks.insert({double(i), double(j)});
        }
    triangulateio out{};
    EXPECT_TRUE(grid.Triangulate(nullptr, nullptr, &out));
    std::FILE* fp = std::fopen(t.path.c_str(), "wb");
    EXPECT_NE(fp, nullptr);
    EXPECT_EQ(grid.WriteTriangles(fp, &out), 0);
    std::fclose(fp);
    grid.FreeTriangulation(&out);
    return t;
}

// The x, y of every record of a points file (each once; a repeat fails).
std::set<std::pair<double, double>> PointsOf(const std::string& path)
{
    std::set<std::pair<double, double>> out;
    CTinPoints pts;
    if (pts.Load(path) < 0)
        return out;
    for (int i = 0; i < pts.GetCount(); ++i) {
        const double x = pts.GetPoint(i)->x, y = pts.GetPoint(i)->y; // packed records
        EXPECT_TRUE(out.insert({x, y}).second) << path;
    }
    return out;
}

struct GroundFilter {
    int nId;
    const char* szValue; // the value typed, nullptr: no dialog
    const char* szGround;
    const char* szNonGround;
};

const GroundFilter kFilters[] = {
    {32834, "30", "site_Grd.pts", "site_NonGrd.pts"},
    {32835, "100", "site_Grd.pts", "site_NonGrd.pts"},
    {32836, nullptr, "site_SmGrd.pts", "site_SmNonGrd.pts"},
};

std::vector<std::int32_t> Ids(const CTin& tin)
{
    std::vector<std::int32_t> ids;
    for (int v = 0; v < tin.GetPointCount(); ++v)
        ids.push_back(tin.GetVertex(v)->id);
    return ids;
}

} // namespace

TEST(TinGroundFilters, SplitEveryVertexOnceWithTheBlocksNonGround)
{
    for (const GroundFilter& f : kFilters) {
        SCOPED_TRACE(f.nId);
        CCommandFixture fx;
        const BlockTerrain t = WriteBlockTerrain(fx);
        ASSERT_TRUE(fx.OpenTin(t.path));
        // The clock is read before and after the work: the files must not be
        // there when the work ends (the elapsed box comes first).
        int nReads = 0;
        bool bFilesAtEnd = true;
        SetClock([&] {
            if (++nReads == 2)
                bFilesAtEnd = std::filesystem::exists(fx.File(f.szGround));
            return std::int64_t{1000} + (nReads == 2 ? 3725 : 0);
        });
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            if (f.szValue)
                fx.Ui().ExpectValue("Please input a value.", f.szValue);
            const std::vector<std::int32_t> before = Ids(*fx.Doc().GetTin());
            ASSERT_EQ(fx.Run(f.nId), ECommandRun::Ran);
            EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
            const auto events = fx.CommandEvents();
            std::vector<std::string> messages;
            for (const ShownEvent& e : events)
                if (e.kind == "message")
                    messages.push_back(e.text);
            ASSERT_FALSE(messages.empty());
            if (run == 0) {
                EXPECT_EQ(messages[0], "Total hrs: 01 mins: 02, secs: 05");
            }
            EXPECT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);

            const auto ground = PointsOf(fx.File(f.szGround));
            const auto nonGround = PointsOf(fx.File(f.szNonGround));
            EXPECT_EQ(ground.size() + nonGround.size(), t.all.size());
            std::set<std::pair<double, double>> both = ground;
            both.insert(nonGround.begin(), nonGround.end());
            EXPECT_EQ(both, t.all);
            for (const auto& b : t.blocks)
                EXPECT_TRUE(nonGround.count(b)) << b.first << " " << b.second;
            EXPECT_TRUE(ground.count({0.0, 0.0}));
            EXPECT_TRUE(ground.count({19.0, 0.0}));
            // The second run starts from the first one's ids: nothing comes back.
            const std::vector<std::int32_t> after = Ids(*fx.Doc().GetTin());
            for (std::size_t v = 0; v < after.size(); ++v)
                if (before[v] < 0) {
                    EXPECT_LT(after[v], 0) << v;
                }
            EXPECT_FALSE(fx.Doc().IsModified());
            EXPECT_EQ(WaitCursorDepth(), 0);
        }
        EXPECT_FALSE(bFilesAtEnd);
        SetClock({});
    }
}

TEST(TinGroundFilters, AFailedFilterChangesNoIdAndWritesNothing)
{
    // Surface Reduction needs at least 20 vertices; a TIN whose extent has
    // no area (all vertices on one line) leaves Surface Smooth nothing to tile;
    // a vertex a million kilometres below the rest gives TIN Segmentation
    // more cuts to the others than its labels can number.
    struct Case {
        int nId;
        std::vector<TinPoint> corners;
        const char* szMessage;
    };
    const TinPoint a{0, 0, 0, 1.0, 1}, b{1, 4, 0, 2.0, 1}, c{2, 4, 4, 3.0, 1}, d{3, 0, 4, 9.0, 1};
    const TinPoint e{0, 0, 0, 1.0, 1}, f{1, 1, 0, 5.0, 1}, g{2, 2, 0, 1.0, 1};
    std::vector<TinPoint> deep;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) {
            auto P = [](int x, int y) {
                return TinPoint{y * 6 + x, double(x), double(y), x == 2 && y == 2 ? -1e9 : 100.0 + x, 1};
            };
            deep.insert(deep.end(), {P(i, j), P(i + 1, j), P(i + 1, j + 1), P(i, j), P(i + 1, j + 1), P(i, j + 1)});
        }
    const Case cases[] = {
        {32835, {a, b, c, a, c, d}, "Failed to do the surface reduction!"},
        {32836, {e, f, g}, "Failed to do the surface smooth!"},
        {32834, deep, "Failed to do the TIN segmentation!"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.nId);
        CCommandFixture fx;
        qvtest::WriteTinFile(fx.File("small.tin"), k.corners);
        ASSERT_TRUE(fx.OpenTin(fx.File("small.tin")));
        const std::vector<std::int32_t> before = Ids(*fx.Doc().GetTin());
        if (k.nId == 32835)
            fx.Ui().ExpectValue("Please input a value.", "10000");
        if (k.nId == 32834)
            fx.Ui().ExpectValue("Please input a value.", "1");
        ASSERT_EQ(fx.Run(k.nId), ECommandRun::Ran);
        std::vector<std::string> messages;
        for (const ShownEvent& ev : fx.CommandEvents())
            if (ev.kind == "message")
                messages.push_back(ev.text);
        ASSERT_GE(messages.size(), 2u) << ::testing::PrintToString(messages);
        // The elapsed box right before the failure (the operation may have
        // said why before it).
        EXPECT_EQ(messages[messages.size() - 2].rfind("Total hrs: ", 0), 0u);
        EXPECT_EQ(messages.back(), k.szMessage);
        if (k.nId == 32834) {
            EXPECT_EQ(messages.front(),
                      "SegmentByPlaneCut: the cuts from -1e+09 in steps of 0.1 make more regions than there are "
                      "labels!");
        }
        EXPECT_EQ(fx.Ui().EventsOf("message").back().type, MB_ICONEXCLAMATION);
        EXPECT_EQ(Ids(*fx.Doc().GetTin()), before);
        EXPECT_TRUE(fx.Written().empty());
    }
}

// The command's files against the cuts taken one by one, on a rolling site
// with houses, as it is and with one point 60 m below the ground (where
// every cut up to the ground would split the site into itself), in two runs
// in a row on one window.
TEST(TinSegmentation, FilesAsTheCutsTakenOneByOneGive)
{
    for (bool outlier : {false, true}) {
        SCOPED_TRACE(outlier);
        CCommandFixture fx;
        const int n = 20;
        CTinPoints grid(n * n);
        for (int j = 0, k = 0; j < n; ++j)
            for (int i = 0; i < n; ++i, ++k) {
                const double x = 1.5 * i + 0.3 * std::sin(7.0 * k), y = 1.5 * j + 0.3 * std::cos(5.0 * k);
                const bool house = (x > 4 && x < 11 && y > 5 && y < 12) || (x > 18 && x < 26 && y > 16 && y < 25);
                double z = 100.0 + 2.0 * std::sin(x / 9.0) * std::cos(y / 7.0) + (house ? 6.0 + 0.1 * x : 0.0);
                if (outlier && k == 211)
                    z = 40.0;
                grid.SetPoint(k, x, y, z, 0.0, k);
            }
        const std::string path = fx.File("site.tin");
        triangulateio out{};
        ASSERT_TRUE(grid.Triangulate(nullptr, nullptr, &out));
        std::FILE* fp = std::fopen(path.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        ASSERT_EQ(grid.WriteTriangles(fp, &out), 0);
        std::fclose(fp);
        grid.FreeTriangulation(&out);
        ASSERT_TRUE(fx.OpenTin(path));
        // The same TIN read as the document reads it.
        CTin literal;
        fp = std::fopen(path.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        ASSERT_GE(literal.ReadTIN(fp), 0);
        ASSERT_EQ(std::fseek(fp, 4, SEEK_SET), 0);
        ASSERT_GE(literal.StoreTriangle(fp), 0);
        std::fclose(fp);
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            fx.Ui().ExpectValue("Please input a value.", "40");
            ASSERT_EQ(fx.Run(32834), ECommandRun::Ran);
            EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
            ASSERT_EQ(planecut::SegmentAndWrite(literal, 40.0, true, fx.File("literal_Grd.pts"),
                                                fx.File("literal_NonGrd.pts")),
                      1);
            for (const char* kind : {"Grd", "NonGrd"}) {
                EXPECT_EQ(qvtest::ReadAllBytes(fx.File(std::string("site_") + kind + ".pts")),
                          qvtest::ReadAllBytes(fx.File(std::string("literal_") + kind + ".pts")))
                    << kind;
            }
            EXPECT_GT(qvtest::ReadAllBytes(fx.File("site_NonGrd.pts")).size(), 52u + 32u * 20u);
        }
    }
}

TEST(TinClassification, RedrawsAndWritesNothing)
{
    CCommandFixture fx;
    ASSERT_TRUE(fx.OpenTin(fx.TinFile()));
    const std::vector<std::int32_t> before = Ids(*fx.Doc().GetTin());
    ASSERT_EQ(fx.Run(32830), ECommandRun::Ran);
    for (const ShownEvent& e : fx.CommandEvents())
        EXPECT_NE(e.kind, "message") << e.text;
    EXPECT_TRUE(fx.Written().empty());
    EXPECT_EQ(Ids(*fx.Doc().GetTin()), before);
    EXPECT_FALSE(fx.Doc().IsModified());
    EXPECT_EQ(WaitCursorDepth(), 0);
}

// ---------------------------------------------------------------------------
// Surface Fitting (RBF)

// A point whose z is -4096 has no height: it is left out of the fit and
// keeps -4096 in both files, the others as without it; pane 0 says how
// many were left out.
TEST(TinSurfaceFittingRbf, WritesTheHeightsAsReadAndZeroDifferences)
{
    for (const bool bVoids : {false, true}) {
        SCOPED_TRACE(bVoids);
        CCommandFixture fx;
        std::vector<TinPoint> pts;
        for (int k = 0; k < 30; ++k) {
            pts.push_back(TinPoint{0, 0.37 * k, std::fmod(1.9 * k, 7.0), 10.0 + std::sin(0.7 * k), 0.5 * k});
            if (bVoids && k % 10 == 4) // between the others, one at the place of the point before it
                pts.push_back(TinPoint{0, k == 14 ? 0.37 * k : 0.1 + 0.37 * k, 3.3, kNoHeight, 2.0});
        }
        const int n = int(pts.size());
        const std::string path = fx.File("scattered.pts");
        qvtest::WritePointsFile(path, pts);
        fx.Ui().ExpectFile("Open", path);
        ASSERT_EQ(fx.Run(32832), ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Messages().empty()) << ::testing::PrintToString(fx.Ui().Messages());
        EXPECT_EQ(fx.Ui().LastStatus(), bVoids ? "3 points with no height (z = -4096) were left out of the fit. "
                                                 "They keep z = -4096 in Interp_0.pts and Diff_0.pts."
                                               : "");
        EXPECT_EQ(fx.Written(), (std::vector<std::string>{"Diff_0.pts", "Interp_0.pts"}));
        CTinPoints interp, diff;
        ASSERT_EQ(interp.Load(fx.File("Interp_0.pts")), 1);
        ASSERT_EQ(diff.Load(fx.File("Diff_0.pts")), 1);
        ASSERT_EQ(interp.GetCount(), n);
        ASSERT_EQ(diff.GetCount(), n);
        for (int k = 0; k < n; ++k) {
            // Packed records: compared through copies.
            const TinPoint p = pts[std::size_t(k)], i = *interp.GetPoint(k), d = *diff.GetPoint(k);
            const double got[] = {i.x, i.y, i.z, i.w, d.x, d.y, d.z, d.w};
            const double want[] = {p.x, p.y, p.z, p.w, p.x, p.y, p.z == kNoHeight ? kNoHeight : 0.0, p.w};
            for (int m = 0; m < 8; ++m)
                EXPECT_EQ(got[m], want[m]) << k << " " << m;
        }
    }
}

TEST(TinSurfaceFittingRbf, PointsThatCannotBeFittedWriteNothing)
{
    struct Case {
        const char* szName;
        std::vector<TinPoint> pts;
        const char* szMessage; // nullptr: that no point has a height
    };
    const Case cases[] = {
        {"two", {{0, 0, 0, 1, 0}, {0, 1, 1, 2, 0}}, "Failed to fit the RBF surface!"},
        {"coincident", {{0, 0, 0, 1, 0}, {0, 1, 1, 2, 0}, {0, 1, 1, 3, 0}}, "Failed to fit the RBF surface!"},
        {"none", {}, "Read points file error!\n"},
        {"no_height", {{0, 0, 0, kNoHeight, 1}, {0, 1, 0, kNoHeight, 1}, {0, 0, 1, kNoHeight, 1}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CCommandFixture fx;
        const std::string path = fx.File(std::string(c.szName) + ".pts");
        qvtest::WritePointsFile(path, c.pts);
        fx.Ui().ExpectFile("Open", path);
        ASSERT_EQ(fx.Run(32832), ECommandRun::Ran);
        const std::string message =
            c.szMessage ? c.szMessage
                        : "No point of " + path + " has a height: every z is -4096, the no-height value! Nothing was "
                                                  "written.";
        EXPECT_EQ(fx.Ui().Messages(), std::vector<std::string>{message});
        EXPECT_TRUE(fx.Written().empty());
        EXPECT_EQ(WaitCursorDepth(), 0);
    }
}

// ---------------------------------------------------------------------------
// Both histograms against numpy.histogram on the same edges

TEST(TinHistograms, CountsEqualNumpysOnTheSameEdges)
{
    CCommandFixture fx;
    // 12 x 10 vertices with scattered heights; their w the same values.
    std::vector<double> z;
    std::uint32_t state = 12345;
    auto next = [&] { state = state * 1664525u + 1013904223u; return (state >> 8) / double(1u << 24); };
    CTinPoints grid(120);
    std::string text;
    for (int k = 0; k < 120; ++k) {
        z.push_back(250.0 + 3.7 * next());
        grid.SetPoint(k, k % 12, k / 12, z.back(), z.back(), k);
        text += FormatC("%d, %d, %d, %.17g, %.17g\n", k, k % 12, k / 12, z.back(), z.back());
    }
    triangulateio out{};
    ASSERT_TRUE(grid.Triangulate(nullptr, nullptr, &out));
    std::FILE* fp = std::fopen(fx.File("rough.tin").c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(grid.WriteTriangles(fp, &out), 0);
    std::fclose(fp);
    grid.FreeTriangulation(&out);
    const std::string list = fx.TextFile("values.txt", text);
    ASSERT_TRUE(fx.OpenTin(fx.File("rough.tin")));

    struct Case {
        int nId;
        double dWidth;
    };
    for (const Case& c : {Case{32833, 0.1}, Case{32910, 0.05}}) {
        SCOPED_TRACE(c.nId);
        if (c.nId == 32910) {
            fx.Ui().ExpectFile("Open", list);
            fx.Ui().ExpectValue("Please input the histogram bin interval", "7", IDCANCEL); // keeps 0.05
        }
        ASSERT_EQ(fx.Run(c.nId), ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty());
        const auto elements = GraphPoints(fx.View());
        ASSERT_FALSE(elements.empty());
        const std::vector<double>& xy = elements.back();
        ASSERT_GE(xy.size(), 4u);
        std::string script = "import sys, numpy as np\nz = np.array([";
        for (double v : z)
            script += FormatC("%.17g,", v);
        script += FormatC("])\nn = %d\nedges = z.min() + %.17g * np.arange(n + 1)\n"
                          "print(' '.join(str(c) for c in np.histogram(z, bins=edges)[0]))\n",
                          int(xy.size() / 2), c.dWidth);
        const qvtest::ProcessResult py = qvtest::RunPython(fx.Dir(), script);
        ASSERT_EQ(py.exitCode, 0) << py.output;
        std::istringstream in(py.output);
        double lowest = z[0];
        for (double v : z)
            lowest = std::min(lowest, v);
        for (std::size_t k = 0; k < xy.size() / 2; ++k) {
            int count = -1;
            in >> count;
            EXPECT_NEAR(xy[2 * k], lowest + c.dWidth * double(k), 1e-9) << k;
            EXPECT_EQ(xy[2 * k + 1], count) << k;
        }
    }
}

} // namespace
