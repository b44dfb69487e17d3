// The TIN menu's creating, filtering and smoothing commands, end to end:
// Create TIN through qvrun against an independent Delaunay triangulation,
// the filters on the window's TIN, the batch list and the differential.
#include "CommandTestSupport.h"
#include "ViewTestSupport.h"

#include "commands/CommandDriver.h"
#include "commands/TinCreation.h"
#include "tin/TIN.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>

using namespace qv;
using qvtest::CCommandFixture;

namespace {

// Random points in general position over [x0, x0 + 100) x [y0, y0 + 100).
std::vector<TinPoint> RandomPoints(int n, unsigned seed, double x0 = 0.0, double y0 = 0.0)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 100.0);
    std::vector<TinPoint> pts;
    for (int k = 0; k < n; ++k) {
        const double x = x0 + u(rng), y = y0 + u(rng);
        pts.push_back(TinPoint{k, x, y, 0.05 * u(rng), 0.01 * k});
    }
    return pts;
}

// The corner records of a TIN file, in file order.
std::vector<TinPoint> ReadCorners(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = qvtest::ReadAllBytes(path);
    std::vector<TinPoint> corners;
    if (bytes.size() < 4)
        return corners;
    std::int32_t n = 0;
    std::memcpy(&n, bytes.data(), 4);
    if (n < 0 || bytes.size() != 4 + std::size_t(n) * 3 * sizeof(TinPoint))
        return corners;
    corners.resize(std::size_t(n) * 3);
    std::memcpy(corners.data(), bytes.data() + 4, corners.size() * sizeof(TinPoint));
    return corners;
}

// The messages the last command showed (opening the TIN shows its own).
std::vector<std::string> CommandMessages(const CCommandFixture& fx)
{
    std::vector<std::string> out;
    for (const ShownEvent& e : fx.CommandEvents())
        if (e.kind == "message")
            out.push_back(e.text);
    return out;
}

#ifdef QV_QVRUN
qvtest::ProcessResult QvRun(const std::string& args)
{
    return qvtest::RunCommand(std::string("'") + QV_QVRUN + "' " + args + " 2>&1");
}

// Compares a TIN file with the Delaunay triangulation scipy's Qhull makes of
// the same points (coordinates centred first; of points at one position the
// earliest in the file), and checks every corner record against its point
// and every triangle's turn.
constexpr const char kDelaunayCheck[] = R"(
import sys
import numpy as np
from scipy.spatial import Delaunay
pts_path, tin_path = sys.argv[1], sys.argv[2]
raw = open(pts_path, 'rb').read()
n = int(np.frombuffer(raw[:4], '<i4')[0])
pts = np.frombuffer(raw[52:52 + 32 * n], '<f8').reshape(n, 4)
tin = open(tin_path, 'rb').read()
nt = int(np.frombuffer(tin[:4], '<i4')[0])
assert len(tin) == 4 + 108 * nt, 'size'
rec = np.frombuffer(tin[4:], np.dtype([('id', '<i4'), ('x', '<f8'), ('y', '<f8'), ('z', '<f8'), ('w', '<f8')]))
ids = rec['id'].reshape(nt, 3)
assert ids.min() >= 0 and ids.max() < n, 'ids'
for f, c in (('x', 0), ('y', 1), ('z', 2), ('w', 3)):
    assert np.array_equal(rec[f], pts[rec['id'], c]), 'record ' + f
x, y = pts[:, 0][ids], pts[:, 1][ids]
cross = (x[:, 1] - x[:, 0]) * (y[:, 2] - y[:, 0]) - (y[:, 1] - y[:, 0]) * (x[:, 2] - x[:, 0])
assert (cross > 0).all(), 'clockwise or flat triangle'
_, first = np.unique(pts[:, :2], axis=0, return_index=True)
kept = np.sort(first)
xy = pts[kept, :2]
d = Delaunay(xy - xy.mean(axis=0))
ref = {tuple(sorted(kept[s])) for s in d.simplices}
ours = {tuple(sorted(t)) for t in ids.tolist()}
assert len(ours) == nt, 'repeated triangle'
if ours != ref:
    print('differ: %d ours only, %d reference only' % (len(ours - ref), len(ref - ours)))
    sys.exit(1)
print('ok %d' % nt)
)";

TEST(TinCreate, ThroughQvrunEqualsAnIndependentDelaunayTriangulation)
{
    CCommandFixture fx;
    struct Case {
        const char* szName;
        double x0, y0;
    };
    // Near the origin, and far from it as survey coordinates are.
    for (const Case& c : {Case{"near", 0.0, 0.0}, Case{"far", 512345.0, 5412345.0}}) {
        SCOPED_TRACE(c.szName);
        std::vector<TinPoint> pts = RandomPoints(400, 7, c.x0, c.y0);
        // Later points at the position of earlier ones, with other heights:
        // the earliest is the vertex.
        for (int k : {3, 150, 3}) {
            TinPoint p = pts[std::size_t(k)];
            p.z += 10.0;
            pts.push_back(p);
        }
        const std::string ptsPath = fx.File(std::string(c.szName) + ".pts");
        const std::string tinPath = fx.File(std::string(c.szName) + ".tin");
        qvtest::WritePointsFile(ptsPath, pts);

        const qvtest::ProcessResult p =
            QvRun("'TIN > Create TIN' 'file=" + ptsPath + "' 'file=" + fx.File(c.szName) + "'");
        ASSERT_EQ(p.exitCode, 0) << p.output;
        // Nothing shown but the two file dialogs; the save dialog's default
        // extension made the name.
        EXPECT_EQ(p.output.find("message"), std::string::npos) << p.output;
        EXPECT_NE(p.output.find("written " + tinPath), std::string::npos) << p.output;

        const qvtest::ProcessResult check = qvtest::RunPython(fx.Dir(), kDelaunayCheck, {ptsPath, tinPath});
        EXPECT_EQ(check.exitCode, 0) << check.output;
    }
}

TEST(TinCreate, PointsThatGiveNoTinAreReportedAndNothingIsWritten)
{
    struct Case {
        const char* szName;
        std::vector<TinPoint> pts; // empty with szBytes: raw bytes instead
        const char* szBytes;
        const char* szMessage;
    };
    const Case cases[] = {
        {"two_distinct", {{0, 0, 0, 1, 0}, {1, 5, 0, 1, 0}, {2, 0, 0, 2, 0}, {3, 5, 0, 3, 0}}, nullptr,
         "Read points file error!\n"},
        {"collinear", {{0, 0, 0, 1, 0}, {1, 1, 1, 1, 0}, {2, 2, 2, 1, 0}, {3, 7, 7, 1, 0}}, nullptr,
         "Read points file error!\n"},
        {"nan", {{0, 0, 0, 1, 0}, {1, 1, 0, 1, 0}, {2, std::nan(""), 1, 1, 0}, {3, 0, 1, 1, 0}}, nullptr,
         "Read points file error!\n"},
        {"short", {}, "\x7f\x7f\x7f\x7f 52 bytes are not here", "Read points file error!\n"},
        {"empty", {}, "", "Read points file error!\n"},
        {"missing", {}, nullptr, "Open points file error!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CCommandFixture fx;
        const std::string ptsPath = fx.File(std::string(c.szName) + ".pts");
        if (!c.pts.empty())
            qvtest::WritePointsFile(ptsPath, c.pts);
        else if (c.szBytes)
            qvtest::WriteAllText(ptsPath, c.szBytes);
        // An existing TIN of that name stays as it was.
        const std::string tinPath = fx.TinFile("out.tin");
        const std::vector<std::uint8_t> before = qvtest::ReadAllBytes(tinPath);

        fx.Ui().ExpectFile("Open", ptsPath);
        fx.Ui().ExpectFile("Save As", tinPath);
        ASSERT_EQ(fx.Run(32781), ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        EXPECT_EQ(fx.Ui().Messages(), std::vector<std::string>{c.szMessage});
        EXPECT_EQ(fx.Ui().EventsOf("message").back().type, unsigned(MB_OK));
        EXPECT_TRUE(fx.Written().empty()) << ::testing::PrintToString(fx.Written());
        EXPECT_EQ(qvtest::ReadAllBytes(tinPath), before);
        EXPECT_EQ(WaitCursorDepth(), 0);
    }
}
#endif

TEST(TinCreate, LeavesTheWindowsTinAloneAndRefusesToWriteOverThePoints)
{
    CCommandFixture fx;
    ASSERT_TRUE(fx.OpenTin(fx.TinFile()));
    const int nBefore = fx.Doc().GetTin()->GetTriangleCount();
    fx.Ui().ExpectFile("Open", fx.PointsFile());
    fx.Ui().ExpectFile("Save As", fx.File("grid.tin"));
    ASSERT_EQ(fx.Run(32781), ECommandRun::Ran);
    EXPECT_TRUE(CommandMessages(fx).empty());
    EXPECT_EQ(fx.Written(), std::vector<std::string>{"grid.tin"});
    // 25 points on a 5 x 5 grid: 32 triangles, whichever diagonals.
    EXPECT_EQ(ReadCorners(fx.File("grid.tin")).size(), 32u * 3);
    EXPECT_EQ(fx.Doc().GetTin()->GetTriangleCount(), nBefore);
    EXPECT_FALSE(fx.Doc().IsModified());

    const std::vector<std::uint8_t> points = qvtest::ReadAllBytes(fx.PointsFile());
    fx.Ui().ExpectFile("Open", fx.PointsFile());
    fx.Ui().ExpectFile("Save As", fx.PointsFile());
    ASSERT_EQ(fx.Run(32781), ECommandRun::Ran);
    ASSERT_EQ(CommandMessages(fx).size(), 1u);
    EXPECT_EQ(CommandMessages(fx)[0], "Output file " + fx.PointsFile() + " would replace an input file!");
    EXPECT_EQ(qvtest::ReadAllBytes(fx.PointsFile()), points);
}

// ---------------------------------------------------------------------------
// Slope Filter and Smooth

// A flat 9 x 9 grid (spacing 1) at height 0 whose centre vertex is a
// spike of height h, triangulated through Create TIN.
std::string SpikeTin(CCommandFixture& fx, const std::string& name, double h)
{
    std::vector<TinPoint> pts;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> jitter(-0.1, 0.1);
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 9; ++i) {
            const double z = (i == 4 && j == 4) ? h : 0.0;
            pts.push_back(TinPoint{j * 9 + i, i + jitter(rng), j + jitter(rng), z, 1.0});
        }
    const std::string ptsPath = fx.File(name + ".pts"), tinPath = fx.File(name + ".tin");
    qvtest::WritePointsFile(ptsPath, pts);
    EXPECT_EQ(CreateTinFromPointsFile(ptsPath, tinPath), ECreateTin::Done);
    return tinPath;
}

std::vector<double> Heights(const CTin& tin)
{
    std::vector<double> z;
    for (int i = 0; tin.GetVertex(i); ++i)
        z.push_back(tin.GetVertex(i)->z);
    return z;
}

TEST(TinSlopeFilter, ASpikeIsFlattenedAndTheDocumentMarkedModified)
{
    struct Case {
        const char* szName;
        double dSpike;
        int nPasses; // of RunSlopeFilterPasses on the same TIN
    };
    // A spike (and a pit) goes in the first pass, the second changes
    // nothing; below the minimum elevation nothing changes in the first.
    const Case cases[] = {{"spike", 8.0, 2}, {"pit", -8.0, 2}, {"low", 0.5, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CCommandFixture fx;
        const std::string tin = SpikeTin(fx, c.szName, c.dSpike);
        ASSERT_TRUE(fx.OpenTin(tin));
        fx.Ui().ExpectDialog("Input Slope Filter Parameters", {{"(For Points Output) Points Interval", "2.5"}});
        ASSERT_EQ(fx.Run(32778), ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        EXPECT_TRUE(CommandMessages(fx).empty());
        const ShownEvent* dlg = fx.Ui().LastDialog();
        ASSERT_NE(dlg, nullptr);
        EXPECT_TRUE(fx.Doc().IsModified());
        EXPECT_TRUE(fx.Written().empty());
        // Flattened to its neighbours' height, or (below the minimum
        // elevation) left standing.
        int nRaised = 0;
        for (double z : Heights(*fx.Doc().GetTin())) {
            EXPECT_TRUE(z == 0.0 || z == 0.5) << z;
            nRaised += z != 0.0;
        }
        EXPECT_EQ(nRaised, c.nPasses == 1 ? 1 : 0);
        // The points interval is the spacing of a points file made from the TIN.
        ASSERT_GT(fx.Doc().GetTin()->WritePointsFile(fx.File("out.pts"), 0), 0);
        const std::vector<std::uint8_t> header = qvtest::ReadAllBytes(fx.File("out.pts"));
        ASSERT_GE(header.size(), 52u);
        double dx = 0, dy = 0;
        std::memcpy(&dx, header.data() + 36, 8);
        std::memcpy(&dy, header.data() + 44, 8);
        EXPECT_EQ(dx, 2.5);
        EXPECT_EQ(dy, 2.5);

        CTin fresh;
        ASSERT_EQ(fresh.ReadTinFile(tin), 0);
        ASSERT_EQ(fresh.IndexTinFile(tin), 0);
        EXPECT_EQ(RunSlopeFilterPasses(fresh, 30.0, 1.0), c.nPasses);
    }
}

TEST(TinSlopeFilter, StopsAfterThreePassesOnATinThatKeepsChanging)
{
    CCommandFixture fx;
    // Rough random heights on a steep surface: every pass finds spikes.
    std::vector<TinPoint> pts = RandomPoints(200, 11);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (TinPoint& p : pts)
        p.z = 30.0 * u(rng);
    qvtest::WritePointsFile(fx.File("rough.pts"), pts);
    ASSERT_EQ(CreateTinFromPointsFile(fx.File("rough.pts"), fx.File("rough.tin")), ECreateTin::Done);

    auto filtered = [&](int nPasses) {
        CTin tin;
        EXPECT_EQ(tin.ReadTinFile(fx.File("rough.tin")), 0);
        EXPECT_EQ(tin.IndexTinFile(fx.File("rough.tin")), 0);
        for (int k = 0; k < nPasses; ++k)
            EXPECT_GT(tin.SlopeFilter(30.0, 1.0), 0) << k;
        return Heights(tin);
    };
    const std::vector<double> three = filtered(3);
    ASSERT_NE(three, filtered(4)); // a fourth pass would still change it

    ASSERT_TRUE(fx.OpenTin(fx.File("rough.tin")));
    fx.Ui().ExpectDialog("Input Slope Filter Parameters");
    ASSERT_EQ(fx.Run(32778), ECommandRun::Ran);
    EXPECT_EQ(Heights(*fx.Doc().GetTin()), three);
}

TEST(TinSlopeFilter, CancelChangesNothing)
{
    CCommandFixture fx;
    ASSERT_TRUE(fx.OpenTin(SpikeTin(fx, "spike", 8.0)));
    const std::vector<double> before = Heights(*fx.Doc().GetTin());
    fx.Ui().ExpectDialog("Input Slope Filter Parameters", {}, IDCANCEL);
    ASSERT_EQ(fx.Run(32778), ECommandRun::Ran);
    EXPECT_EQ(Heights(*fx.Doc().GetTin()), before);
    EXPECT_FALSE(fx.Doc().IsModified());
}

TEST(TinSmooth, EveryHeightBecomesTheMeanOfItselfAndItsDistanceWeightedNeighbours)
{
    CCommandFixture fx;
    // Two triangles over a square: a and c are shared, b and d are not.
    const TinPoint a{0, 0, 0, 0.0, 1}, b{1, 4, 0, 3.0, 1}, c{2, 4, 3, 6.0, 1}, d{3, 0, 3, 1.0, 1};
    qvtest::WriteTinFile(fx.File("square.tin"), {a, b, c, a, c, d});
    ASSERT_TRUE(fx.OpenTin(fx.File("square.tin")));
    ASSERT_EQ(fx.Run(32779), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().EventsOf("dialog").empty());
    EXPECT_TRUE(CommandMessages(fx).empty());
    EXPECT_TRUE(fx.Doc().IsModified());

    // Each triangle a vertex belongs to counts its other two corners.
    auto smoothed = [](const TinPoint& v, std::vector<TinPoint> around) {
        double sum = 0, weight = 0;
        for (const TinPoint& u : around) {
            const double dist = std::sqrt((u.x - v.x) * (u.x - v.x) + (u.y - v.y) * (u.y - v.y) +
                                          (u.z - v.z) * (u.z - v.z));
            sum += u.z / dist;
            weight += 1 / dist;
        }
        return (sum / weight + v.z) / 2;
    };
    std::map<std::int32_t, double> expected = {
        {0, smoothed(a, {b, c, c, d})},
        {1, smoothed(b, {a, c})},
        {2, smoothed(c, {a, b, a, d})},
        {3, smoothed(d, {a, c})},
    };
    const CTin& tin = *fx.Doc().GetTin();
    int n = 0;
    for (int i = 0; tin.GetVertex(i); ++i, ++n)
        EXPECT_NEAR(tin.GetVertex(i)->z, expected.at(tin.GetVertex(i)->id), 1e-12) << i;
    EXPECT_EQ(n, 4);
}

// ---------------------------------------------------------------------------
// Filter (Batch)

TEST(TinFilterBatch, AMissingInputIsReportedAndTheOtherPairsRun)
{
    CCommandFixture fx;
    const std::string in = SpikeTin(fx, "spike", 8.0);
    // A long name: the list's names are not cut at any length.
    std::filesystem::create_directories(fx.File(std::string(200, 'd')));
    const std::string longName = fx.File(std::string(200, 'd') + "/" + std::string(100, 'o') + ".tin");
    const std::string missing = fx.File("missing.tin");
    const std::string list = fx.TextFile(
        "batch.txt", missing + "\t" + fx.File("never.tin") + "\r\n\n" + in + "\n   " + longName + "\n");
    const std::string answers = fx.TextFile("answers.txt", "dialog=Maximum Slope=30;Minimum Elevation=1\n"
                                                           "file=" + list + "\n");
#ifdef QV_QVRUN
    // The other pairs run, yet the run reports the failure (status 6).
    const qvtest::ProcessResult p = QvRun("--answers '" + answers + "' 'TIN > Filter (Batch)'");
    EXPECT_EQ(p.exitCode, 6) << p.output;
    EXPECT_NE(p.output.find("message MB_ICONEXCLAMATION \"Open file " + missing + " error!\""),
              std::string::npos)
        << p.output;
    EXPECT_EQ(p.output.find("never.tin"), std::string::npos) << p.output;
#else
    (void)answers;
    fx.Ui().ExpectDialog("Input Slope Filter Parameters");
    fx.Ui().ExpectFile("Open", list);
    ASSERT_EQ(fx.Run(32788), ECommandRun::Ran);
    EXPECT_EQ(CommandMessages(fx), std::vector<std::string>{"Open file " + missing + " error!"});
#endif
    EXPECT_FALSE(std::filesystem::exists(fx.File("never.tin")));

    // The output: three cycles of slope filtering and one smoothing each.
    CTin expected;
    ASSERT_EQ(expected.ReadTinFile(in), 0);
    ASSERT_EQ(expected.IndexTinFile(in), 0);
    for (int k = 0; k < 3; ++k) {
        RunSlopeFilterPasses(expected, 30.0, 1.0);
        expected.SmoothTin();
    }
    CTin got;
    ASSERT_EQ(got.ReadTinFile(longName), 0);
    ASSERT_EQ(got.IndexTinFile(longName), 0);
    EXPECT_EQ(Heights(got), Heights(expected));
    EXPECT_EQ(got.GetTriangleCount(), expected.GetTriangleCount());
}

TEST(TinFilterBatch, AnEmptyListDoesNothing)
{
    CCommandFixture fx;
    const std::string list = fx.TextFile("empty.txt", "\n\n");
    fx.Ui().ExpectDialog("Input Slope Filter Parameters");
    fx.Ui().ExpectFile("Open", list);
    ASSERT_EQ(fx.Run(32788), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    EXPECT_TRUE(CommandMessages(fx).empty());
    EXPECT_TRUE(fx.Written().empty());
    EXPECT_EQ(WaitCursorDepth(), 0);
}

TEST(TinFilterBatch, ListPairsAreTakenAtWhiteSpaceTwoByTwo)
{
    CCommandFixture fx;
    const std::string list = fx.TextFile("pairs.txt", "a.tin\tb.tin\r\n\nc.tin\n  d.tin e.tin\n");
    std::vector<std::pair<std::string, std::string>> pairs;
    ASSERT_TRUE(ReadBatchPairs(list, pairs));
    const std::vector<std::pair<std::string, std::string>> expected = {{"a.tin", "b.tin"}, {"c.tin", "d.tin"}};
    EXPECT_EQ(pairs, expected);
    EXPECT_FALSE(ReadBatchPairs(fx.File("none.txt"), pairs));
}

// ---------------------------------------------------------------------------
// TIN Differential

TEST(TinDifferential, WritesTheTinBesideTheDocumentUnderItsStem)
{
    CCommandFixture fx;
    // A '.' in the folder name does not cut; the file name's first '.' does.
    std::filesystem::create_directories(fx.File("data.v2"));
    const std::string tin = fx.File("data.v2/site.north.tin");
    std::filesystem::copy_file(fx.TinFile(), tin);
    const std::string out = fx.File("data.v2/site_Diff.tin");
#ifdef QV_QVRUN
    const qvtest::ProcessResult p = QvRun("--tin '" + tin + "' 'TIN > TIN Differential'");
    EXPECT_EQ(p.exitCode, 0) << p.output;
    const std::size_t run = p.output.find("run 32831");
    ASSERT_NE(run, std::string::npos) << p.output;
    EXPECT_EQ(p.output.find("message", run), std::string::npos) << p.output;
    EXPECT_NE(p.output.find("written " + out), std::string::npos) << p.output;
#endif
    std::filesystem::remove(out);
    ASSERT_TRUE(fx.OpenTin(tin));
    ASSERT_EQ(fx.Run(32831), ECommandRun::Ran);
    EXPECT_TRUE(CommandMessages(fx).empty());
    EXPECT_FALSE(fx.Doc().IsModified());
    EXPECT_EQ(fx.Written(), std::vector<std::string>{"data.v2/site_Diff.tin"});
    // The same triangles and corners as the document's TIN.
    const std::vector<TinPoint> a = ReadCorners(tin), b = ReadCorners(out);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(TinPoint)), 0);
}

} // namespace
