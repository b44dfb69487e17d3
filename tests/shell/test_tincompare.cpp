// The comparisons of the TIN document's TIN with check points: the log, the
// statistics box against heights and statistics worked out here, refusals.
#include "platform/Interaction.h"
#include "platform/Runtime.h"
#include "shell/QuorvaneDoc.h"
#include "TinDocFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tindoc;

namespace {

struct CheckPoint {
    double x, y, z;
};

constexpr std::int32_t kCountOfPoints = std::numeric_limits<std::int32_t>::min();

// A points file: count (the number of points unless given), xmin, ymax, xmax,
// ymin, dx, dy, then x, y, z, w per point.
void WritePoints(const std::string& path, const std::vector<CheckPoint>& pts, const double bounds[4],
                 std::int32_t count = kCountOfPoints)
{
    std::vector<std::uint8_t> b;
    const std::int32_t n = count != kCountOfPoints ? count : static_cast<std::int32_t>(pts.size());
    PutBytes(b, &n, 4);
    const double header[6] = {bounds[0], bounds[1], bounds[2], bounds[3], 1.0, 1.0};
    PutBytes(b, header, sizeof header);
    for (const CheckPoint& p : pts) {
        const double r[4] = {p.x, p.y, p.z, 0.0};
        PutBytes(b, r, sizeof r);
    }
    qvtest::WriteAllBytes(path, b.data(), b.size());
}

// The square TIN's height at (x, y) from the barycentric weights of the
// triangle holding it (a second way to the planes' heights).
double SquareHeight(double x, double y)
{
    for (const auto& t : kSquareTris) {
        const Vertex& a = kSquare[static_cast<std::size_t>(t[0])];
        const Vertex& b = kSquare[static_cast<std::size_t>(t[1])];
        const Vertex& c = kSquare[static_cast<std::size_t>(t[2])];
        const double det = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
        const double l1 = ((b.y - c.y) * (x - c.x) + (c.x - b.x) * (y - c.y)) / det;
        const double l2 = ((c.y - a.y) * (x - c.x) + (a.x - c.x) * (y - c.y)) / det;
        const double l3 = 1.0 - l1 - l2;
        if (l1 >= -1e-12 && l2 >= -1e-12 && l3 >= -1e-12)
            return l1 * a.z + l2 * b.z + l3 * c.z;
    }
    return std::nan("");
}

// Two-pass statistics of the compared differences.
struct Stats {
    double min, max, mean, sd, rms;
};
Stats TwoPass(const std::vector<double>& d)
{
    Stats s{d[0], d[0], 0.0, 0.0, 0.0};
    for (double v : d) {
        s.min = std::min(s.min, v);
        s.max = std::max(s.max, v);
        s.mean += v / static_cast<double>(d.size());
        s.rms += v * v;
    }
    for (double v : d)
        s.sd += (v - s.mean) * (v - s.mean);
    s.sd = d.size() > 1 ? std::sqrt(s.sd / static_cast<double>(d.size() - 1)) : 0.0;
    s.rms = std::sqrt(s.rms / static_cast<double>(d.size()));
    return s;
}

// Numbers as a stream writes them in its general notation with 15 digits.
std::string Joined(const std::vector<double>& values)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(15);
    for (std::size_t i = 0; i < values.size(); ++i)
        out << (i ? ", " : "") << values[i];
    return out.str();
}

// The comma-separated numbers of a log line.
std::vector<double> Numbers(const std::string& line)
{
    std::vector<double> out;
    std::istringstream in(line);
    for (std::string t; std::getline(in, t, ',');)
        out.push_back(std::stod(t));
    return out;
}

// The summary line: n, min, max, mean, standard deviation, RMS.
void ExpectSummary(const std::string& line, int n, const Stats& s)
{
    const std::vector<double> sum = Numbers(line);
    ASSERT_EQ(sum.size(), 6u) << line;
    EXPECT_EQ(sum[0], n);
    EXPECT_NEAR(sum[1], s.min, 1e-12);
    EXPECT_NEAR(sum[2], s.max, 1e-12);
    EXPECT_NEAR(sum[3], s.mean, 1e-12);
    EXPECT_NEAR(sum[4], s.sd, 1e-12);
    EXPECT_NEAR(sum[5], s.rms, 1e-12);
}

std::string StatsBox(const Stats& s)
{
    char box[128];
    std::snprintf(box, sizeof box, "mean: %f stddev: %f RMS: %f", s.mean, s.sd, s.rms);
    return box;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

class CompareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_tin = m_dir.File("site.tin");
        const std::vector<std::uint8_t> bytes = TinFileBytes(kSquare, kSquareTris);
        qvtest::WriteAllBytes(m_tin, bytes.data(), bytes.size());
        ASSERT_TRUE(m_doc.OnOpenDocument(m_tin));
        m_doc.SetPathName(m_tin);
        m_nOpenMessages = g->Messages().size();
        // The clock gives 1000 first, then 1000 + 1 h 2 min 5 s.
        m_nTicks = 0;
        qv::SetClock([this] { return m_nTicks++ == 0 ? std::int64_t{1000} : std::int64_t{1000 + 3725}; });
    }
    void TearDown() override { qv::SetClock({}); }
    std::vector<std::string> Shown() { return MessagesFrom(g.ui(), m_nOpenMessages); }

    qvtest::Scratch m_dir;
    qv::CScriptedUiGuard g;
    qv::CQuorvaneDoc m_doc;
    std::string m_tin;
    std::size_t m_nOpenMessages = 0;
    int m_nTicks = 0;
};

TEST_F(CompareTest, PointsInTheExtentAgainstIndependentHeightsAndStatistics)
{
    const std::vector<CheckPoint> pts = {
        {5.0, 5.0, 7.0},      // on the centre vertex: its z, 9
        {0.0, 0.0, 0.5},      // on a corner vertex: 1
        {5.0, 2.0, 3.0},      // inside (0, 1, 4)
        {8.0, 6.0, 2.25},     // inside (1, 2, 4)
        {20.0, 20.0, 1.0},    // outside the TIN
        {10.0, 5.0, 1.0},     // on the TIN's edge and on the extent's border x = XEnd
        {2.0, 8.0, std::nan("")}, // no usable height difference
        {10.5, 5.0, 1.0},     // beyond XEnd
        {3.0, 3.0, 1.5},
    };
    // ymax stored below ymin: swapped before the overlap test.
    const double bounds[4] = {0.0, 0.0, 20.0, 20.0};
    const std::string ptsPath = m_dir.File("check.pts");
    WritePoints(ptsPath, pts, bounds);
    g->ExpectDialog("Input the extent for the image", {{"XEnd", "10"}});
    EXPECT_EQ(m_doc.CompareTinWithPoints(ptsPath), 0);
    EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
    // The dialog offered the TIN's extent widened to whole numbers, cell size 1.
    const qv::ShownEvent* shown = g->LastDialog();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Field("XStart:"), "-1");
    EXPECT_EQ(shown->Field("YEnd:"), "11");
    EXPECT_EQ(shown->Field("Cell Size"), "1");

    std::vector<std::string> expected;
    std::vector<double> dz;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const CheckPoint& p = pts[i];
        if (p.x > 10.0 || p.y > 10.0 || std::isnan(p.z))
            continue;
        const double d = SquareHeight(p.x, p.y) - p.z;
        dz.push_back(d);
        expected.push_back(std::to_string(i) + ", " + Joined({p.x, p.y, p.z, d}));
    }
    ASSERT_EQ(dz.size(), 6u);
    const Stats s = TwoPass(dz);
    const std::vector<std::string> log = Lines(qvtest::ReadAllText(m_dir.File("site.log")));
    ASSERT_EQ(log.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Heights agree to rounding: compare the numbers, not the last digit.
        const std::vector<double> a = Numbers(log[i]), b = Numbers(expected[i]);
        ASSERT_EQ(a.size(), 5u) << log[i];
        for (std::size_t k = 0; k < 5; ++k)
            EXPECT_NEAR(a[k], b[k], 1e-12) << log[i];
    }
    EXPECT_EQ(log[0], "0, 5, 5, 7, 2");
    EXPECT_EQ(log[1], "1, 0, 0, 0.5, 0.5");
    ExpectSummary(log.back(), 6, s);
    // The elapsed time first, then the statistics.
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Total hrs: 01 mins: 02, secs: 05", StatsBox(s)}));
    const auto messages = g->EventsOf("message");
    EXPECT_EQ(messages.back().type & qv::MB_ICONMASK, qv::MB_ICONINFORMATION);
    EXPECT_EQ(messages[messages.size() - 2].type & qv::MB_ICONMASK, 0u);
    EXPECT_FALSE(m_doc.IsModified());
}

TEST_F(CompareTest, RefusalsAndTheirCodes)
{
    const double bounds[4] = {0.0, 10.0, 10.0, 0.0};
    const std::vector<CheckPoint> one = {{3.0, 3.0, 1.0}};
    struct Case {
        const char* name;
        std::function<std::string()> make; // writes the points file, returns its path
        bool bDialog;                      // the extent dialog is shown (and answered)
        int nButton;
        int nResult;
        std::vector<std::string> messages;
    };
    const std::string missing = m_dir.File("missing.pts");
    const Case cases[] = {
        {"missing", [&] { return missing; }, false, qv::IDOK, -1, {"Open file error!\n"}},
        {"count beyond the file",
         [&] {
             WritePoints(m_dir.File("long.pts"), one, bounds, 2);
             return m_dir.File("long.pts");
         },
         false, qv::IDOK, -1, {"Read points file error!\n"}},
        {"negative count",
         [&] {
             WritePoints(m_dir.File("neg.pts"), one, bounds, -5);
             return m_dir.File("neg.pts");
         },
         false, qv::IDOK, -1, {"Read points file error!\n"}},
        {"short header",
         [&] {
             qvtest::WriteAllText(m_dir.File("short.pts"), "abc");
             return m_dir.File("short.pts");
         },
         false, qv::IDOK, -1, {"Read points file error!\n"}},
        {"cancelled",
         [&] {
             WritePoints(m_dir.File("c.pts"), one, bounds);
             return m_dir.File("c.pts");
         },
         true, qv::IDCANCEL, -2, {}},
    };
    for (const Case& c : cases) {
        const std::size_t before = g->Messages().size();
        const std::string path = c.make();
        if (c.bDialog)
            g->Expect({"dialog", "Input the extent", c.nButton});
        EXPECT_EQ(m_doc.CompareTinWithPoints(path), c.nResult) << c.name;
        EXPECT_EQ(MessagesFrom(g.ui(), before), c.messages) << c.name;
        EXPECT_TRUE(g->QueueEmpty()) << c.name;
        EXPECT_FALSE(fs::exists(m_dir.File("site.log"))) << c.name;
    }
    EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
}

// An extent beside the points' header extent (beside the TIN too, or on
// it), or one it meets that holds no point on the TIN, would compare
// nothing: it is refused at OK with its cause, and the dialog stays open
// for a corrected extent, which compares.
TEST_F(CompareTest, AnExtentBesideThePointsIsRefusedAtOk)
{
    const double far[4] = {100.0, 120.0, 120.0, 100.0};
    const std::string path = m_dir.File("far.pts");
    WritePoints(path, {{110.0, 110.0, 1.0}, {105.0, 105.0, 2.0}}, far);
    const std::string refused = "The rectangle holds no point of " + path + "!";
    // The TIN's extent offered, -1 .. 11, lies beside the points; so does
    // [20, 30] x [20, 30], beside the TIN too. Cancel ends with -2.
    g->ExpectDialog("Input the extent");
    g->ExpectDialog("Input the extent", {{"XStart:", "20"}, {"XEnd", "30"}, {"YStart:", "20"}, {"YEnd:", "30"}});
    g->ExpectDialog("Input the extent", {}, qv::IDCANCEL);
    EXPECT_EQ(m_doc.CompareTinWithPoints(path), -2);
    EXPECT_EQ(Shown(), (std::vector<std::string>{refused, refused}));
    const auto messages = g->EventsOf("message");
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().Field("refused"), "XStart:");
    EXPECT_TRUE(g->QueueEmpty());
    EXPECT_FALSE(fs::exists(m_dir.File("site.log")));

    // Refused, then corrected: a TIN reaching the points compares them.
    const std::size_t before = g->Messages().size();
    const std::string both = m_dir.File("both.pts");
    const double wide[4] = {4.0, 110.0, 110.0, 4.0};
    WritePoints(both, {{110.0, 110.0, 1.0}, {4.0, 4.0, 2.0}}, wide);
    g->ExpectDialog("Input the extent", {{"XStart:", "20"}, {"XEnd", "30"}, {"YStart:", "20"}, {"YEnd:", "30"}});
    g->ExpectDialog("Input the extent", {{"XStart:", "-1"}, {"XEnd", "11"}, {"YStart:", "-1"}, {"YEnd:", "11"}});
    EXPECT_EQ(m_doc.CompareTinWithPoints(both), 0);
    EXPECT_EQ(MessagesFrom(g.ui(), before).front(), "The rectangle holds no point of " + both + " on the TIN!");
    EXPECT_EQ(Lines(qvtest::ReadAllText(m_dir.File("site.log"))).size(), 2u);
    EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
}

// A check point on the rectangle's border lies in it: a rectangle whose only
// point lies exactly on its XStart (XEnd, YStart, YEnd) is taken at OK and
// the point compared.
TEST_F(CompareTest, APointOnTheExtentsBorderIsCompared)
{
    const double bounds[4] = {0.0, 10.0, 10.0, 0.0};
    const std::string path = m_dir.File("edge.pts");
    // (4, 4) on the TIN's edge from (0, 0) to (5, 5); (8, 1) away from every
    // rectangle below.
    WritePoints(path, {{8.0, 1.0, 1.0}, {4.0, 4.0, 2.0}}, bounds);
    const std::vector<std::vector<std::pair<std::string, std::string>>> rectangles = {
        {{"XStart:", "4"}, {"XEnd", "6"}, {"YStart:", "3"}, {"YEnd:", "5"}},
        {{"XStart:", "2"}, {"XEnd", "4"}, {"YStart:", "3"}, {"YEnd:", "5"}},
        {{"XStart:", "3"}, {"XEnd", "5"}, {"YStart:", "4"}, {"YEnd:", "6"}},
        {{"XStart:", "3"}, {"XEnd", "5"}, {"YStart:", "2"}, {"YEnd:", "4"}},
    };
    for (const auto& typed : rectangles) {
        SCOPED_TRACE(typed[0].second + " " + typed[1].second + " " + typed[2].second + " " + typed[3].second);
        fs::remove(m_dir.File("site.log"));
        const std::size_t before = g->Messages().size();
        g->ExpectDialog("Input the extent", typed);
        EXPECT_EQ(m_doc.CompareTinWithPoints(path), 0);
        EXPECT_TRUE(g->QueueEmpty());
        const std::vector<std::string> shown = MessagesFrom(g.ui(), before);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front().rfind("Total hrs: ", 0), 0u) << shown.front();
        const std::vector<std::string> log = Lines(qvtest::ReadAllText(m_dir.File("site.log")));
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0], "1, " + Joined({4.0, 4.0, 2.0, SquareHeight(4.0, 4.0) - 2.0}));
    }
    EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
}

// An extent the points' header meets but that holds no point on the TIN
// would compare nothing: it is refused at OK with its cause (the dialog
// stays open for another; here it is then cancelled) and no log is
// written. A corrected extent compares. Points in the mask's regions that
// all lie off the TIN are said to compare nothing, with no log.
TEST_F(CompareTest, NoPointInsideTheTinIsSaidAndWritesNoLog)
{
    const double bounds[4] = {-5.0, 12.0, 12.0, -5.0};
    const std::string path = m_dir.File("outside.pts");
    WritePoints(path, {{-3.0, -3.0, 1.0}, {11.0, 11.0, 2.0}, {4.0, 4.0, 1.0}}, bounds);
    const std::string refused = "The rectangle holds no point of " + path + " on the TIN!";
    // The TIN's extent offered holds (4, 4); the rectangles asked do not.
    g->ExpectDialog("Input the extent", {{"XEnd", "3"}});
    g->ExpectDialog("Input the extent", {{"XStart:", "4.5"}, {"XEnd", "12"}});
    g->ExpectDialog("Input the extent", {}, qv::IDCANCEL);
    EXPECT_EQ(m_doc.CompareTinWithPoints(path), -2);
    EXPECT_EQ(Shown(), (std::vector<std::string>{refused, refused}));
    EXPECT_TRUE(g->QueueEmpty());
    EXPECT_FALSE(fs::exists(m_dir.File("site.log")));

    // Refused, then corrected: (4, 4) alone is compared.
    const std::size_t before = g->Messages().size();
    g->ExpectDialog("Input the extent", {{"XEnd", "3"}});
    g->ExpectDialog("Input the extent", {{"XEnd", "4"}});
    EXPECT_EQ(m_doc.CompareTinWithPoints(path), 0);
    EXPECT_EQ(MessagesFrom(g.ui(), before).front(), refused);
    EXPECT_EQ(Lines(qvtest::ReadAllText(m_dir.File("site.log"))).size(), 2u);
    fs::remove(m_dir.File("site.log"));

    const std::string away = m_dir.File("away.msk");
    qvtest::WriteAllText(away, "1\n0 2\n10.5 10.5\n11.5 11.5\n");
    const std::size_t atMask = g->Messages().size();
    g->ExpectFile("", away);
    EXPECT_EQ(m_doc.CompareTinWithPointsInMask(path), -5);
    EXPECT_EQ(MessagesFrom(g.ui(), atMask),
              std::vector<std::string>{"No point was compared: none lies on the TIN!"});
    EXPECT_FALSE(fs::exists(m_dir.File("site.log")));
    EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
}

// A point whose z is -4096 has no height and is never compared: a
// rectangle, or mask regions, holding only such points on the TIN compare
// nothing, and the refusal and the message say why.
TEST_F(CompareTest, PointsWithoutAHeightOnTheTinCompareNothing)
{
    const double bounds[4] = {0.0, 10.0, 10.0, 0.0};
    const std::string path = m_dir.File("void.pts");
    WritePoints(path, {{4.0, 4.0, -4096.0}, {6.0, 6.0, 3.0}}, bounds);
    g->ExpectDialog("Input the extent", {{"XEnd", "5"}});
    g->ExpectDialog("Input the extent", {}, qv::IDCANCEL);
    EXPECT_EQ(m_doc.CompareTinWithPoints(path), -2);
    EXPECT_EQ(Shown(), std::vector<std::string>{"The rectangle holds no point of " + path + " with a height on the TIN!"});

    const std::string mask = m_dir.File("four.msk");
    qvtest::WriteAllText(mask, "1\n0 2\n3.5 3.5\n4.5 4.5\n");
    const std::size_t atMask = g->Messages().size();
    g->ExpectFile("", mask);
    EXPECT_EQ(m_doc.CompareTinWithPointsInMask(path), -5);
    EXPECT_EQ(MessagesFrom(g.ui(), atMask),
              std::vector<std::string>{"No point was compared: none with a height lies on the TIN!"});
    EXPECT_EQ(g->LastStatus(), "1 check point with no height (z = -4096) was not compared.");
    EXPECT_FALSE(fs::exists(m_dir.File("site.log")));
    EXPECT_TRUE(g->QueueEmpty());
    EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
}

TEST_F(CompareTest, ALogThatCannotBeWrittenIsReportedAndTheResultsStillShown)
{
    const double bounds[4] = {0.0, 10.0, 10.0, 0.0};
    // The log's place is taken by a folder.
    fs::create_directories(m_dir.Path() / "site.log");
    const std::string path = m_dir.File("check.pts");
    WritePoints(path, {{5.0, 5.0, 8.0}}, bounds);
    g->ExpectDialog("Input the extent");
    EXPECT_EQ(m_doc.CompareTinWithPoints(path), 0);
    const std::vector<std::string> shown = Shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], "Write file " + m_dir.File("site.log") + " error!");
    EXPECT_EQ(shown[2], "mean: 1.000000 stddev: 0.000000 RMS: 1.000000");

    // A log that would replace the points file it describes is refused.
    qv::CQuorvaneDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(m_tin));
    doc.SetPathName(m_dir.File("check.tin"));
    const std::string clash = m_dir.File("check.log");
    WritePoints(clash, {{5.0, 5.0, 8.0}}, bounds);
    const std::vector<std::uint8_t> before = qvtest::ReadAllBytes(clash);
    const std::size_t nBefore = g->Messages().size();
    g->ExpectDialog("Input the extent");
    EXPECT_EQ(doc.CompareTinWithPoints(clash), 0);
    const std::vector<std::string> after = MessagesFrom(g.ui(), nBefore);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), "Write file " + clash + " error!");
    EXPECT_EQ(qvtest::ReadAllBytes(clash), before);
}

TEST_F(CompareTest, MaskCountsAPointOncePerRegion)
{
    const double bounds[4] = {0.0, 10.0, 20.0, 0.0};
    const std::vector<CheckPoint> pts = {{2.0, 2.0, 1.0}, {5.0, 5.0, 9.5}, {8.0, 3.0, 2.0}, {20.0, 1.0, 0.0}};
    const std::string path = m_dir.File("check.pts");
    WritePoints(path, pts, bounds);
    // Two rectangles overlapping around the centre; the second also holds (8, 3).
    const std::string mask = m_dir.File("area.msk");
    qvtest::WriteAllText(mask, "2\n0 2\n1 1\n6 6\n0 2\n4 2\n9 7\n");
    g->ExpectFile("", mask);
    EXPECT_EQ(m_doc.CompareTinWithPointsInMask(path), 0);
    EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
    const auto files = g->EventsOf("file");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].Field("filter"), "Mask Files (*.msk)|*.msk|All Files (*.*)|*.*|");
    EXPECT_EQ(files[0].Field("defext"), "msk");

    // First region: (2, 2) and (5, 5); second: (5, 5) and (8, 3). Within a
    // region the order is the index's, so the lines are compared as a set.
    const std::vector<std::pair<double, double>> expected = {{2.0, 2.0}, {5.0, 5.0}, {5.0, 5.0}, {8.0, 3.0}};
    std::vector<double> dz;
    std::vector<std::vector<double>> want, got;
    for (const auto& [x, y] : expected) {
        double z = 0.0;
        for (const CheckPoint& p : pts)
            if (p.x == x && p.y == y)
                z = p.z;
        dz.push_back(SquareHeight(x, y) - z);
        want.push_back({x, y, dz.back()});
    }
    const std::vector<std::string> lines = Lines(qvtest::ReadAllText(m_dir.File("site.log")));
    ASSERT_EQ(lines.size(), expected.size() + 1);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        got.push_back(Numbers(lines[i]));
        ASSERT_EQ(got.back().size(), 3u) << lines[i];
    }
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i][0], want[i][0]);
        EXPECT_EQ(got[i][1], want[i][1]);
        EXPECT_NEAR(got[i][2], want[i][2], 1e-12);
    }
    const Stats s = TwoPass(dz);
    ExpectSummary(lines.back(), 4, s);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Total hrs: 01 mins: 02, secs: 05", StatsBox(s)}));
}

TEST_F(CompareTest, MaskRefusals)
{
    const double bounds[4] = {0.0, 10.0, 10.0, 0.0};
    const std::string path = m_dir.File("check.pts");
    WritePoints(path, {{2.0, 2.0, 1.0}}, bounds);
    const std::string empty = m_dir.File("empty.msk");
    qvtest::WriteAllText(empty, "0\n");
    const std::string away = m_dir.File("away.msk");
    qvtest::WriteAllText(away, "1\n0 2\n7 7\n9 9\n");
    struct Case {
        const char* name;
        std::string pts;
        std::string mask; // empty: the dialog is cancelled
        bool bAsked;
        int nResult;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"unreadable points", m_dir.File("nothing.pts"), {}, false, -1, {"Read points file error!\n"}},
        {"cancelled", path, {}, true, -1, {}},
        {"no region", path, empty, true, -2, {"Read region file error!\n"}},
        {"missing mask", path, m_dir.File("gone.msk"), true, -2, {"Read region file error!\n"}},
        {"no point inside", path, away, true, -3, {"There is no Points in the comparing area!\n"}},
    };
    for (const Case& c : cases) {
        const std::size_t before = g->Messages().size();
        if (c.bAsked)
            g->ExpectFile("", c.mask, c.mask.empty() ? qv::IDCANCEL : qv::IDOK);
        EXPECT_EQ(m_doc.CompareTinWithPointsInMask(c.pts), c.nResult) << c.name;
        EXPECT_EQ(MessagesFrom(g.ui(), before), c.messages) << c.name;
        EXPECT_TRUE(g->QueueEmpty()) << c.name;
        EXPECT_FALSE(fs::exists(m_dir.File("site.log"))) << c.name;
    }
}

} // namespace
