// The TIN menu's surface analysis commands, end to end through the view.
#include "CommandTestSupport.h"
#include "ViewTestSupport.h"

#include "commands/CommandDriver.h"

#include <gtest/gtest.h>

#include <cmath>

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
        const char* szValue; // typed; nullptr: Cancel
        std::vector<double> expected; // centre, count, ...
    };
    const Case cases[] = {
        // id, x, y, z, w: the w. Width 0.5 from 1.0: {1.0, 1.2, 1.4} {1.6} {} {2.9}
        {"five", "0, 1, 2, 3, 1.0\n1, 1, 2, 3, 1.2\n2, 1, 2, 3, 1.6\n3, 1, 2, 3, 2.9\n4, 1, 2, 3, 1.4\n", "0.5",
         {1.0, 3, 1.5, 1, 2.0, 0, 2.5, 1}},
        // id, x, y, w (blank separated): the third number.
        {"four", "0 5 6 0.25\n1 5 6 0.75\n2 5 6 0.3\n", "0.25", {0.25, 2, 0.5, 0, 0.75, 1}},
        // Cancel keeps the width shown: 0.05.
        {"cancel", "0, 1, 2, 3, 0.0\n1, 1, 2, 3, 0.12\n", nullptr, {0.0, 1, 0.05, 0, 0.1, 1}},
        // A width of 0 gives an empty plot.
        {"zero", "0, 1, 2, 3, 0.0\n1, 1, 2, 3, 0.12\n", "0", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CCommandFixture fx;
        const std::string list = fx.TextFile(std::string(c.szName) + ".txt", c.szText);
        fx.Ui().ExpectFile("Open", list);
        fx.Ui().ExpectValue("Please input the histogram bin interval", c.szValue ? c.szValue : "9",
                            c.szValue ? IDOK : IDCANCEL);
        ASSERT_EQ(fx.Run(32910), ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        EXPECT_TRUE(fx.Ui().Messages().empty());
        EXPECT_TRUE(fx.Written().empty());
        const auto elements = GraphPoints(fx.View());
        ASSERT_EQ(elements.size(), 1u);
        ASSERT_EQ(elements[0].size(), c.expected.size()) << ::testing::PrintToString(elements[0]);
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(elements[0][i], c.expected[i], 1e-9) << i;
        // The value dialog showed its default, and the wait cursor was off at the end.
        const ShownEvent* value = fx.Ui().LastDialog();
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->Field("1010"), "0.05");
        EXPECT_EQ(WaitCursorDepth(), 0);
    }
}

TEST(TinPointValueHistogram, AListThatCannotBeReadOrHoldsNoPointEndsTheCommand)
{
    struct Case {
        const char* szName;
        const char* szText; // nullptr: the file does not exist
        bool bMessage;
    };
    const Case cases[] = {
        {"missing.txt", nullptr, true},
        {"empty.txt", "", false},
        {"words.txt", "x, y, z\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CCommandFixture fx;
        const std::string path = c.szText ? fx.TextFile(c.szName, c.szText) : fx.File(c.szName);
        fx.Ui().ExpectFile("Open", path);
        ASSERT_EQ(fx.Run(32910), ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        std::vector<std::string> expected;
        if (c.bMessage)
            expected.push_back(MsgOpenPointFile(path));
        EXPECT_EQ(fx.Ui().Messages(), expected);
        if (c.bMessage) {
            EXPECT_EQ(fx.Ui().EventsOf("message").back().type, MB_ICONEXCLAMATION);
        }
        EXPECT_FALSE(fx.View().m_graph.IsCreated());
        EXPECT_EQ(WaitCursorDepth(), 0);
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

} // namespace
