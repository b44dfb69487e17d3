// The TIN menu's comparisons of TINs with check points: the batch through
// qvrun against numpy's statistics and shapely's selection, the batch's odd
// lists and entries, and the comparisons of the window's TIN.
#include "CommandTestSupport.h"

#include "commands/CommandDriver.h"
#include "commands/TinComparison.h"
#include "platform/CLocale.h"
#include "shell/RecentFileList.h"
#include "tin/TIN.h"
#include "tin/Triangulate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

using namespace qv;
using qvtest::CCommandFixture;

namespace {

// The tilted plane of the TIN: heights are exact on it everywhere.
double Plane(double x, double y) { return 3.0 + 0.5 * x + 0.25 * y; }

// A TIN of the plane over x 0..10, y 0..8 on a grid of spacing 2, made as
// Create TIN makes it (the triangulator, then the TIN writer).
void WritePlaneTin(const std::string& path)
{
    CTinPoints grid(6 * 5);
    int k = 0;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 6; ++i, ++k)
            grid.SetPoint(k, 2.0 * i, 2.0 * j, Plane(2.0 * i, 2.0 * j), 0.0, k);
    triangulateio out{};
    ASSERT_TRUE(grid.Triangulate(nullptr, nullptr, &out));
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(grid.WriteTriangles(fp, &out), 0);
    std::fclose(fp);
    grid.FreeTriangulation(&out);
}

struct CheckPoint {
    double x, y, offset; // the point's z is the plane's height minus the offset
};

// On vertices, on edges (grid lines), inside triangles and outside the TIN.
const std::vector<CheckPoint> kCheckPoints = {
    {2.0, 4.0, 0.3},    {10.0, 8.0, -0.2},  {0.0, 0.0, 0.125}, // vertices (two on the hull's corners)
    {3.0, 4.0, 0.15},   {6.0, 5.0, -0.4},   {10.0, 3.0, 0.05}, // edges (the last on the hull)
    {1.3, 2.7, 0.55},   {7.1, 6.3, 0.05},   {4.4, 1.2, -0.25}, {8.9, 0.6, 0.7}, {5.5, 7.9, -0.05},
    {12.0, 3.0, 0.9},   {-1.0, 2.0, 0.1},   {4.0, 8.5, 0.2},   // outside
};

void WriteCheckPoints(const std::string& path)
{
    std::vector<TinPoint> pts;
    for (const CheckPoint& c : kCheckPoints)
        pts.push_back(TinPoint{0, c.x, c.y, Plane(c.x, c.y) - c.offset, 1.0});
    qvtest::WritePointsFile(path, pts);
}

std::string Json(const std::vector<CheckPoint>& pts)
{
    std::string s = "[";
    for (const CheckPoint& c : pts)
        s += FormatC("[%.17g, %.17g, %.17g],", c.x, c.y, c.offset);
    s.back() = ']';
    return s;
}

std::vector<std::string> Split(const std::string& text, char sep)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

std::vector<double> Numbers(const std::string& line)
{
    std::vector<double> v;
    for (const std::string& item : Split(line, ',')) {
        double d = 0.0;
        EXPECT_TRUE(ParseDoubleC(item.c_str(), d)) << line;
        v.push_back(d);
    }
    return v;
}

// The mask of the batch: a rectangle whose corners are truncated to whole
// numbers, and a convex polygon (a closed ring) that overlaps it.
constexpr const char kMask[] = "2\n"
                               "0 2\n0.7 1.9\n6.95 6.2\n"
                               "1 5\n3.5 0.5\n9.5 0.5\n9.5 7.5\n3.5 5.5\n3.5 0.5\n";

TEST(TinPtsCompareBatch, LogsAgreeWithNumpyOverShapelysSelection)
{
    CCommandFixture fx;
    const std::string tin = fx.File("plane.tin");
    WritePlaneTin(tin);
    const std::string pts = fx.File("check.pts");
    WriteCheckPoints(pts);
    const std::string mask = fx.TextFile("blocks.msk", kMask);
    const std::string list = fx.TextFile("runs.txt", pts + "\n lidar\n\n" + tin + " " + mask + "\n");

    // The truth: shapely selects (boundaries included, the rectangle's
    // corners truncated, a point in both regions twice); numpy's statistics
    // over the selected points that lie on the TIN.
    const std::string script = "import json, sys, math\n"
                               "import numpy as np\n"
                               "from shapely.geometry import Point, Polygon, box\n"
                               "pts = json.loads(sys.argv[1])\n"
                               "regions = [box(math.trunc(0.7), math.trunc(1.9), math.trunc(6.95), math.trunc(6.2)),\n"
                               "           Polygon([(3.5, 0.5), (9.5, 0.5), (9.5, 7.5), (3.5, 5.5)])]\n"
                               "tin = box(0, 0, 10, 8)\n"
                               "sel = [i for r in regions for i, p in enumerate(pts) if r.covers(Point(p[0], p[1]))]\n"
                               "on = [i for i in sel if tin.covers(Point(pts[i][0], pts[i][1]))]\n"
                               "d = np.array([pts[i][2] for i in on])\n"
                               "print(' '.join(str(i) for i in sorted(on)))\n"
                               "print('%d %.17g %.17g %.17g %.17g %.17g' % (len(d), d.min(), d.max(), d.mean(),\n"
                               "      d.std(ddof=1), math.sqrt((d * d).mean())))\n";
    const qvtest::ProcessResult py = qvtest::RunPython(fx.Dir(), script, {Json(kCheckPoints)});
    ASSERT_EQ(py.exitCode, 0) << py.output;
    const std::vector<std::string> truth = Split(py.output, '\n');
    ASSERT_EQ(truth.size(), 2u) << py.output;
    std::multiset<int> expectedOn;
    for (const std::string& w : Split(truth[0], ' '))
        expectedOn.insert(std::stoi(w));
    std::vector<double> stats;
    for (const std::string& w : Split(truth[1], ' '))
        stats.push_back(std::stod(w));
    ASSERT_EQ(stats.size(), 6u);
    // The fixture is meant to hold points in both regions and outside the TIN.
    ASSERT_GT(expectedOn.size(), std::set<int>(expectedOn.begin(), expectedOn.end()).size());

#ifdef QV_QVRUN
    const qvtest::ProcessResult run = qvtest::RunCommand(std::string("'") + QV_QVRUN + "' --dir '" +
                                                         fx.Dir().Path().string() +
                                                         "' 'TIN > TIN/Pts Compare(Batch)' 'file=" + list + "'");
    ASSERT_EQ(run.exitCode, 0) << run.output;
#else
    fx.Ui().ExpectFile("Open", list);
    ASSERT_EQ(fx.Run(32789), ECommandRun::Ran);
    ASSERT_TRUE(fx.Ui().Failures().empty());
#endif

    // The per-TIN log: one line per selected point on the TIN, then the statistics.
    const std::vector<std::string> lines = Split(qvtest::ReadAllText(fx.File("plane_lidar.log")), '\n');
    ASSERT_EQ(lines.size(), expectedOn.size() + 1);
    std::multiset<int> gotOn;
    for (std::size_t l = 0; l + 1 < lines.size(); ++l) {
        // "x, y, z, h ,d"
        ASSERT_NE(lines[l].find(" ,"), std::string::npos) << lines[l];
        const std::vector<double> v = Numbers(lines[l]);
        ASSERT_EQ(v.size(), 5u) << lines[l];
        int found = -1;
        for (std::size_t i = 0; i < kCheckPoints.size(); ++i)
            if (kCheckPoints[i].x == v[0] && kCheckPoints[i].y == v[1])
                found = int(i);
        ASSERT_GE(found, 0) << lines[l];
        gotOn.insert(found);
        EXPECT_NEAR(v[3], Plane(v[0], v[1]), 1e-9) << lines[l];
        EXPECT_NEAR(v[4], kCheckPoints[std::size_t(found)].offset, 1e-9) << lines[l];
    }
    EXPECT_EQ(gotOn, expectedOn);
    const std::vector<double> last = Numbers(lines.back());
    ASSERT_EQ(last.size(), 6u);
    for (std::size_t k = 0; k < 6; ++k)
        EXPECT_NEAR(last[k], stats[k], 1e-9) << k;

    // The summary: TIN and mask as listed, then "%d" and five "%f".
    const std::vector<std::string> summary = Split(qvtest::ReadAllText(list + ".log"), '\n');
    ASSERT_EQ(summary.size(), 1u);
    ASSERT_EQ(summary[0].rfind(tin + ", " + mask + ", ", 0), 0u) << summary[0];
    const std::vector<double> fields = Numbers(summary[0].substr(tin.size() + mask.size() + 4));
    ASSERT_EQ(fields.size(), 6u);
    EXPECT_EQ(fields[0], stats[0]);
    for (std::size_t k = 1; k < 6; ++k)
        EXPECT_NEAR(fields[k], stats[k], 5e-7) << k;
}

TEST(TinPtsCompareBatch, EntriesThatCannotBeComparedAreSkippedAndTheRestGoOn)
{
    CCommandFixture fx;
    // Folders and names long enough for paths beyond 300 characters.
    const std::filesystem::path deep = fx.Dir().Path() / std::string(120, 'd') / std::string(120, 'e');
    std::filesystem::create_directories(deep);
    const std::string tin = (deep / (std::string(70, 't') + ".v1.tin")).string();
    ASSERT_GT(tin.size(), 300u);
    WritePlaneTin(tin);
    const std::string pts = (deep / (std::string(70, 'p') + ".pts")).string();
    WriteCheckPoints(pts);
    const std::string mask = (deep / (std::string(70, 'm') + ".msk")).string();
    qvtest::WriteAllText(mask, kMask);
    const std::string noRegion = fx.TextFile("none.msk", "0\n");
    const std::string missingTin = fx.File("missing.tin");
    const std::string missingMask = fx.File("missing.msk");
    const std::string label = std::string(40, 'L'); // labels are not limited either

    const std::string list = fx.TextFile("runs.txt", pts + " " + label + "\n" +
                                                         missingTin + " " + mask + "\n" +
                                                         tin + " " + missingMask + "\n" +
                                                         tin + " " + mask + "\n" +
                                                         tin + "\n" + noRegion + "\n" +
                                                         tin); // an odd item at the end is not an entry
    fx.Ui().ExpectFile("Open", list);
    ASSERT_EQ(fx.Run(32789), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    // Only the missing TIN is reported; the missing mask is skipped silently
    // (every TIN read shows its extent box).
    std::vector<std::string> shown;
    for (const std::string& m : fx.Ui().Messages())
        if (m.rfind("triangles: 40\n", 0) != 0)
            shown.push_back(m);
    EXPECT_EQ(shown, std::vector<std::string>{"Open file " + missingTin + " error!"});
    EXPECT_EQ(WaitCursorDepth(), 0);

    // The same TIN twice: both lines in the summary, the second log replaces the first.
    const std::vector<std::string> summary = Split(qvtest::ReadAllText(list + ".log"), '\n');
    ASSERT_EQ(summary.size(), 2u);
    EXPECT_EQ(summary[0].rfind(tin + ", " + mask + ", ", 0), 0u);
    EXPECT_EQ(summary[1], tin + ", " + noRegion + ", 0, 0.000000, 0.000000, 0.000000, 0.000000, 0.000000");
    const std::string log = (deep / (std::string(70, 't') + "_" + label + ".log")).string();
    EXPECT_EQ(qvtest::ReadAllText(log), "0, 0, 0, 0, 0, 0\n");
    EXPECT_EQ(fx.Written().size(), 2u) << ::testing::PrintToString(fx.Written());
}

TEST(TinPtsCompareBatch, ListsWithoutAComparableFirstEntry)
{
    struct Case {
        const char* szName;
        std::string text;
        const char* szMessage; // nullptr: none
        bool bSummary;         // an (empty) summary log is written
    };
    CCommandFixture fx;
    const std::string pts = fx.File("check.pts");
    WriteCheckPoints(pts);
    const Case cases[] = {
        {"only_first.txt", pts + " lidar\n", nullptr, true},
        {"empty.txt", "\n \n", "Read points file error!\n", false},
        {"one_item.txt", pts + "\n", "Read points file error!\n", false},
        {"bad_points.txt", fx.File("nothing.pts") + " lidar\n", "Read points file error!\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const std::string list = fx.TextFile(c.szName, c.text);
        fx.Ui().ExpectFile("Open", list);
        const std::size_t before = fx.Ui().Messages().size();
        ASSERT_EQ(fx.Run(32789), ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty());
        const std::vector<std::string> all = fx.Ui().Messages();
        const std::vector<std::string> shown(all.begin() + std::ptrdiff_t(before), all.end());
        EXPECT_EQ(shown, c.szMessage ? std::vector<std::string>{c.szMessage} : std::vector<std::string>{});
        if (c.szMessage) {
            EXPECT_EQ(fx.Ui().EventsOf("message").back().type, MB_OK);
        }
        EXPECT_EQ(std::filesystem::exists(list + ".log"), c.bSummary);
        if (c.bSummary) {
            EXPECT_EQ(qvtest::ReadAllText(list + ".log"), "");
        }
        EXPECT_EQ(fx.Written().size(), c.bSummary ? 1u : 0u);
        EXPECT_EQ(WaitCursorDepth(), 0);
    }
}

// ---------------------------------------------------------------------------
// The comparisons of the window's TIN

TEST(TinPointsComparing, AnEmptyWindowLoadsTheTinWithoutDrawingIt)
{
    struct Case {
        int nId;
        bool bCancel; // cancel the extent (or mask) dialog
    };
    for (const Case& c : {Case{32773, false}, Case{32773, true}, Case{32780, true}}) {
        SCOPED_TRACE(c.nId);
        CCommandFixture fx;
        std::vector<std::string> recent;
        SetRecentFileSink([&](const std::string& p) { recent.push_back(p); });
        const std::string tin = fx.File("plane.tin");
        WritePlaneTin(tin);
        const std::string pts = fx.File("check.pts");
        WriteCheckPoints(pts);

        fx.Ui().ExpectFile("Open", tin);
        fx.Ui().ExpectFile("Choose a Points Set.", pts);
        if (c.nId == 32773)
            fx.Ui().ExpectDialog("Input the extent for the image", {}, c.bCancel ? IDCANCEL : IDOK);
        else
            fx.Ui().ExpectFile("Open", fx.MaskFile(), IDCANCEL);
        ASSERT_EQ(fx.Run(c.nId), ECommandRun::Ran);
        SetRecentFileSink({});
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());

        EXPECT_EQ(fx.Doc().GetTriangleCount(), 40);
        EXPECT_EQ(fx.Doc().GetPathName(), tin);
        EXPECT_EQ(fx.Doc().GetTitle(), "plane.tin");
        EXPECT_EQ(recent, std::vector<std::string>{tin});
        EXPECT_EQ(fx.View().m_bDrawTin, 0);
        EXPECT_FALSE(fx.Doc().IsModified());
        const std::vector<ShownEvent> messages = fx.Ui().EventsOf("message");
        ASSERT_FALSE(messages.empty());
        if (c.bCancel) {
            EXPECT_EQ(messages.back().text, "Failed to compare TIN/Points");
            EXPECT_EQ(messages.back().type, MB_ICONHAND);
            EXPECT_TRUE(fx.Written().empty());
        } else {
            EXPECT_EQ(messages.back().text.rfind("mean: ", 0), 0u) << messages.back().text;
            EXPECT_EQ(fx.Written(), std::vector<std::string>{"plane.log"});
        }
        EXPECT_EQ(WaitCursorDepth(), 0);
    }
}

// A check point whose z is -4096 has no height: each comparison leaves it
// out, so a list that holds one besides the others writes the logs the
// list without it writes (the point's line, its count and its difference
// are nowhere), and pane 0 says how many were not compared.
TEST(TinPointsComparing, ACheckPointWithoutAHeightIsNotCompared)
{
    struct Case {
        int nId;
        const char* szStatus; // the status text, <pts> standing for the points file
    };
    const Case cases[] = {
        {32773, "1 check point with no height (z = -4096) was not compared."},
        {32780, "1 check point with no height (z = -4096) was not compared."},
        {32789, "1 point of <pts> with no height (z = -4096) was compared with no TIN."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nId);
        CCommandFixture fx;
        const std::string tin = fx.File("plane.tin");
        WritePlaneTin(tin);
        const std::string mask = fx.TextFile("blocks.msk", kMask);
        // The same points, and then with a point without a height at the end:
        // on the TIN, inside the extent and in one region of the mask.
        std::vector<TinPoint> pts;
        for (const CheckPoint& p : kCheckPoints)
            pts.push_back(TinPoint{0, p.x, p.y, Plane(p.x, p.y) - p.offset, 1.0});
        const std::string plain = fx.File("plain.pts");
        qvtest::WritePointsFile(plain, pts);
        pts.push_back(TinPoint{0, 1.5, 5.0, kNoHeight, 1.0});
        const std::string withVoid = fx.File("void.pts");
        qvtest::WritePointsFile(withVoid, pts);

        if (c.nId != 32789) {
            ASSERT_TRUE(fx.OpenTin(tin));
        }
        std::vector<std::string> logs;
        std::vector<std::string> status;
        for (const std::string& check : {plain, withVoid}) {
            const std::size_t before = fx.Ui().EventsOf("status").size();
            const std::string list = fx.TextFile("runs.txt", check + " lidar\n" + tin + " " + mask + "\n");
            if (c.nId == 32789) {
                fx.Ui().ExpectFile("Open", list);
            } else {
                fx.Ui().ExpectFile("Choose a Points Set.", check);
                if (c.nId == 32773)
                    fx.Ui().ExpectDialog("Input the extent for the image");
                else
                    fx.Ui().ExpectFile("Open", mask);
            }
            ASSERT_EQ(fx.Run(c.nId), ECommandRun::Ran);
            EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
            if (c.nId == 32789) {
                logs.push_back(qvtest::ReadAllText(fx.File("plane_lidar.log")));
                // The summary names the mask, not the points: the same too.
                logs.push_back(qvtest::ReadAllText(list + ".log"));
            } else {
                logs.push_back(qvtest::ReadAllText(fx.File("plane.log")));
                EXPECT_EQ(fx.Ui().EventsOf("message").back().text.rfind("mean: ", 0), 0u);
            }
            const std::vector<ShownEvent> shown = fx.Ui().EventsOf("status");
            for (std::size_t k = before; k < shown.size(); ++k)
                status.push_back(shown[k].text);
        }
        ASSERT_EQ(logs.size() % 2, 0u);
        const std::size_t half = logs.size() / 2;
        for (std::size_t k = 0; k < half; ++k) {
            ASSERT_FALSE(logs[k].empty());
            EXPECT_EQ(logs[k + half], logs[k]);
        }
        // The last line counts the compared points: the points on the TIN but
        // the one without a height.
        const std::vector<std::string> lines = Split(logs[0], '\n');
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(Numbers(lines.back()).at(0), double(lines.size() - 1));
        std::string want = c.szStatus;
        const std::size_t at = want.find("<pts>");
        if (at != std::string::npos)
            want.replace(at, 5, withVoid);
        EXPECT_EQ(status, std::vector<std::string>{want});
        EXPECT_EQ(WaitCursorDepth(), 0);
    }
}

TEST(TinPointsComparing, AWindowWithItsTinGoesStraightToThePoints)
{
    CCommandFixture fx;
    const std::string tin = fx.File("plane.tin");
    WritePlaneTin(tin);
    ASSERT_TRUE(fx.OpenTin(tin));
    const std::string pts = fx.File("check.pts");
    WriteCheckPoints(pts);
    fx.Ui().ExpectFile("Choose a Points Set.", pts);
    fx.Ui().ExpectDialog("Input the extent for the image");
    ASSERT_EQ(fx.Run(32773), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    EXPECT_EQ(fx.View().m_bDrawTin, 1);
    EXPECT_EQ(fx.Written(), std::vector<std::string>{"plane.log"});
}

} // namespace
