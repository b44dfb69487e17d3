// The point-set utilities end to end, run headless as qvrun runs them, on
// generated points files; truths from numpy and shapely.
#include "CommandTestSupport.h"

#include "HeadlessTestSupport.h"
#include "commands/GridPoints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

using namespace qv;
using qvtest::CCommandFixture;

namespace {

// Runs the command with this menu id the way qvrun does, with no window, feeding the answers in
// order to its prompts; an answer is "file=", "files=", "dialog=" or "value=" followed by the
// reply.
HeadlessResult Qv(int nId, const std::vector<std::string>& answers) { return qvtest::RunHeadless(nId, answers); }

// Collects the messages the command showed during the headless run, in order, so a test can
// compare them with the exact text it expects.
std::vector<std::string> Messages(const HeadlessResult& r) { return qvtest::CommandMessages(r); }

// A points file is a 4-byte count, six doubles of header (48 bytes), then one 32-byte record of
// four doubles per point, so a file of n points is 52 + 32 n bytes long.
struct PtsFile {
    std::int32_t n = 0;
    double header[6] = {}; // xmin, ymax, xmax, ymin, dx, dy
    std::vector<TinPoint> points;
};

// The file is read whole. Under 52 bytes it records a failure and returns an empty PtsFile.
// Otherwise it checks the length against the count, but the loop reads as many whole records as
// the bytes hold, so a wrong count still yields the points that are there. For example, 116 bytes
// give two records at offsets 52 and 84; a trailing partial record is dropped. Each record's id
// becomes its index.
PtsFile ReadPts(const std::string& path)
{
    const auto b = qvtest::ReadAllBytes(path);
    PtsFile f;
    EXPECT_GE(b.size(), 52u) << path;
    if (b.size() < 52)
        return f;
    // The bytes are copied in the machine's own order; the Python helper reads them as
    // little-endian ('<i4', '<f8'), so both agree only on a little-endian host.
    std::memcpy(&f.n, b.data(), 4);
    std::memcpy(f.header, b.data() + 4, 48);
    EXPECT_EQ(b.size(), 52u + 32u * std::size_t(f.n)) << path;
    for (std::size_t i = 0; 52 + 32 * (i + 1) <= b.size(); ++i) {
        double v[4];
        std::memcpy(v, b.data() + 52 + 32 * i, 32);
        f.points.push_back(TinPoint{int(i), v[0], v[1], v[2], v[3]});
    }
    return f;
}

// A small deterministic generator of numbers in [0, 1).
struct CLcg {
    // The seed is fixed, so every run produces the same points and a failure can be repeated.
    std::uint64_t s = 12345;
    double Next()
    {
        // A 64-bit linear congruential step; the arithmetic wraps modulo 2^64 because the type is
        // unsigned.
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 53 bits over 2^53 give a double in [0, 1) with every value exactly
        // representable, so 1.0 itself is never returned.
        return double(s >> 11) / double(1ULL << 53);
    }
};

// Python mirror of ReadPts, prepended to each truth script: it returns the count, the six header
// doubles and an n x 4 array of x, y, z, w.
const char kReadPts[] = R"(
import numpy as np, sys
def read_pts(p):
    b = open(p, 'rb').read()
    n = int(np.frombuffer(b[:4], '<i4')[0])
    return n, np.frombuffer(b[4:52], '<f8'), np.frombuffer(b[52:52 + 32 * n], '<f8').reshape(n, 4)
)";

// ---------------------------------------------------------------------------
// Subset Points, Subset Points 2, Crop Out Points

TEST(SubsetPoints, WritesThePointsOfTheRectangleAboveTheWeightAsNumpyDoes)
{
    // 400 points spread over x 100..150 and y 200..240, with z in -5000..5000 and w in 0..1, so
    // the rectangle 110..130 x 215..230 holds part of them.
    CCommandFixture fx;
    CLcg rng;
    std::vector<TinPoint> pts;
    for (int i = 0; i < 400; ++i)
        pts.push_back({i, 100 + 50 * rng.Next(), 200 + 40 * rng.Next(), 1e4 * rng.Next() - 5e3, rng.Next()});
    // On the rectangle's border, and inside but below the threshold.
    pts.push_back({0, 110.0, 215.0, 1.0 / 3.0, 0.9});
    // A corner of the rectangle whose weight equals the threshold: both bounds are inclusive, so
    // it must be written, as "130, 230, 0.6666666666667, 0.25" at 13 significant digits.
    pts.push_back({0, 130.0, 230.0, 2.0 / 3.0, 0.25});
    // Inside the rectangle but 1e-12 under the threshold; its z of 7 lets the script check that ",
    // 7, " never appears in the output.
    pts.push_back({0, 120.0, 220.0, 7.0, 0.25 - 1e-12});
    qvtest::WritePointsFile(fx.File("in.pts"), pts);

    const HeadlessResult r =
        Qv(32783, {"file=" + fx.File("in.pts"), "file=" + fx.File("out.txt"),
                   "dialog=XStart=110;YStart=215;XEnd=130;YEnd=230;Min CorrCoeff=0.25"});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    EXPECT_TRUE(Messages(r).empty());

    // The truth keeps the input order and formats each kept record as four '%.13g' values joined
    // by ", ", one line each; m.sum() > 20 makes sure the comparison is not passed by an almost
    // empty selection.
    const auto py = qvtest::RunPython(fx.Dir(), std::string(kReadPts) + R"(
n, h, a = read_pts(sys.argv[1])
m = (a[:, 0] >= 110) & (a[:, 0] <= 130) & (a[:, 1] >= 215) & (a[:, 1] <= 230) & (a[:, 3] >= 0.25)
want = ''.join(', '.join('%.13g' % v for v in row) + '\n' for row in a[m])
got = open(sys.argv[2]).read()
assert m.sum() > 20 and got == want, (m.sum(), got[:200], want[:200])
assert '110, 215, 0.3333333333333, 0.9\n' in got and '130, 230, 0.6666666666667, 0.25\n' in got
assert ', 7, ' not in got
)", {fx.File("in.pts"), fx.File("out.txt")});
    EXPECT_EQ(py.exitCode, 0) << py.output;
}

TEST(SubsetPoints, RegionsGiveShapelysSelectionInRegionOrderAndCropOutKeepsTheRest)
{
    CCommandFixture fx;
    CLcg rng;
    std::vector<TinPoint> pts;
    for (int i = 0; i < 300; ++i) {
        // Away from whole numbers, so no point lies on a region's edge.
        const double x = std::floor(20 * rng.Next()) + 0.1 + 0.8 * rng.Next();
        const double y = std::floor(20 * rng.Next()) + 0.1 + 0.8 * rng.Next();
        // z is the point's index, so every record is distinct and each output line names the point
        // it came from.
        pts.push_back({i, x, y, double(i), 1.0});
    }
    qvtest::WritePointsFile(fx.File("in.pts"), pts);
    // A rectangle and a convex polygon that overlaps it.
    const std::string mask = fx.TextFile("regions.msk", "2\n0\n2\n2 3\n9 11\n1\n5\n6 6\n16 5\n18 15\n8 17\n6 6\n");

    // 32786 writes the points inside the regions as text; 32782 then writes the points outside
    // every region as a points file. The two runs read the same input and mask.
    HeadlessResult r = Qv(32786, {"file=" + fx.File("in.pts"), "file=" + mask, "file=" + fx.File("sub.txt")});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    r = Qv(32782, {"file=" + fx.File("in.pts"), "file=" + mask, "file=" + fx.File("kept.pts")});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    EXPECT_TRUE(Messages(r).empty());

    // Lines must come in blocks, one per region in mask order, each holding the points that
    // shapely says the region contains; order inside a block is not checked (both sides are
    // sorted). A point in the overlap appears once in each block, and the overlap assertion makes
    // sure such points exist. The kept file must equal the points outside both regions, in input
    // order.
    const auto py = qvtest::RunPython(fx.Dir(), std::string(kReadPts) + R"(
from shapely.geometry import Point, Polygon, box
n, h, a = read_pts(sys.argv[1])
regions = [box(2, 3, 9, 11), Polygon([(6, 6), (16, 5), (18, 15), (8, 17)])]
inside = [[i for i in range(n) if g.contains(Point(a[i, 0], a[i, 1]))] for g in regions]
lines = open(sys.argv[2]).read().splitlines()
assert len(lines) == sum(len(s) for s in inside), (len(lines), [len(s) for s in inside])
assert len(set(inside[0]) & set(inside[1])) > 0
pos = 0
for sel in inside:
    block = sorted(lines[pos:pos + len(sel)])
    pos += len(sel)
    want = sorted(', '.join('%.13g' % v for v in a[i]) for i in sel)
    assert block == want
kn, kh, k = read_pts(sys.argv[3])
rest = [i for i in range(n) if not any(g.contains(Point(a[i, 0], a[i, 1])) for g in regions)]
assert kn == len(rest) and (k == a[rest]).all()
)", {fx.File("in.pts"), fx.File("sub.txt"), fx.File("kept.pts")});
    EXPECT_EQ(py.exitCode, 0) << py.output;
}

TEST(SubsetPoints, AnEmptyRegionSelectionIsReportedAndWritesNothing)
{
    CCommandFixture fx;
    // A region far from the fixture's points, so the selection is empty.
    const std::string mask = fx.TextFile("far.msk", "1\n0\n2\n500 500\n600 600\n");
    const HeadlessResult r = Qv(32786, {"file=" + fx.PointsFile(), "file=" + mask, "file=" + fx.File("sub.txt")});
    EXPECT_EQ(Messages(r), std::vector<std::string>{"There is no Points in the subset area!\n"});
    // On an empty selection the command reports it and creates no output file at all, not even an
    // empty one.
    EXPECT_FALSE(std::filesystem::exists(fx.File("sub.txt")));
}

// ---------------------------------------------------------------------------
// Resample Points

TEST(ResamplePoints, WritesInputPointsAtMostOnePerSamplePosition)
{
    CCommandFixture fx;
    CLcg rng;
    std::vector<TinPoint> pts;
    for (int i = 0; i < 600; ++i)
        pts.push_back({i, 10 + 12 * rng.Next(), 5 + 9 * rng.Next(), rng.Next(), rng.Next()});
    // The input is written with spacing 1.5, and the check below measures cells at that spacing.
    qvtest::WritePointsFile(fx.File("in.pts"), pts, 1.5, 1.5);

    // 32775 thins the set with a cell size of 3, which also becomes the header spacing of the
    // output.
    const HeadlessResult r = Qv(32775, {"file=" + fx.File("in.pts"), "file=" + fx.File("thin.pts"),
                                        "dialog=Cell Size=3"});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    const PtsFile thin = ReadPts(fx.File("thin.pts"));
    EXPECT_EQ(thin.header[4], 3.0);
    EXPECT_EQ(thin.header[5], 3.0);
    ASSERT_GT(thin.points.size(), 20u);
    EXPECT_LT(thin.points.size(), pts.size());
    std::set<std::pair<int, int>> cells;
    for (const TinPoint& p : thin.points) {
        // Every output record must be an input record unchanged: resampling picks points, it never
        // averages or moves them.
        const bool bInput = std::any_of(pts.begin(), pts.end(), [&](const TinPoint& q) {
            return q.x == p.x && q.y == p.y && q.z == p.z && q.w == p.w;
        });
        EXPECT_TRUE(bInput) << p.x << " " << p.y;
        // The index cells of the file's spacing, from the set's extent.
        double xmin = 1e300, ymin = 1e300;
        for (const TinPoint& q : pts) {
            xmin = std::min(xmin, +q.x);
            ymin = std::min(ymin, +q.y);
        }
        // insert returns false for a cell already taken, which would mean two output points share
        // one sample position.
        EXPECT_TRUE(cells.insert({int((p.x - xmin) / 1.5), int((p.y - ymin) / 1.5)}).second)
            << "two points of one sample position";
    }
}

// ---------------------------------------------------------------------------
// Merge Grid Points and Replace Grid Points

// Writes a grid file of nodes x0 + c dx, y0 + r dy (computed the way the
// numpy truth computes them), z and w from the callback.
void WriteGrid(const std::string& path, double x0, double y0, int cols, int rows, double dx, double dy,
               const std::function<std::pair<double, double>(int, int)>& zw)
{
    // Nodes are written row by row, x = x0 + c dx by multiplication rather than repeated sums, so
    // they match the numpy truth bit for bit; every id is 0.
    std::vector<TinPoint> pts;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const auto [z, w] = zw(r, c);
            pts.push_back({0, x0 + c * dx, y0 + r * dy, z, w});
        }
    qvtest::WritePointsFile(path, pts, dx, dy);
}

TEST(MergeGridPoints, ThreeHundredTenthSpacedGridsMergeAsNumpyDoes)
{
    CCommandFixture fx;
    CLcg rng;
    std::vector<std::string> paths;
    for (int k = 0; k < 300; ++k) {
        const std::string path = fx.File("g" + std::to_string(k) + ".pts");
        // Origins fall on a 0.1 lattice from (0.3, 0.7), 40 columns by 30 rows of choices, so the
        // 4 x 3 grids overlap heavily.
        const int c0 = int(40 * rng.Next()), r0 = int(30 * rng.Next());
        WriteGrid(path, 0.3 + 0.1 * c0, 0.7 + 0.1 * r0, 4, 3, 0.1, 0.1, [&](int r, int c) {
            // Few weights, so that ties between grids are common.
            return std::pair<double, double>{k * 100.0 + r * 10 + c, double(int(4 * rng.Next())) / 4};
        });
        paths.push_back(path);
    }
    // A grid whose spacing differs in the last digit, and one of a single node.
    WriteGrid(fx.File("odd.pts"), 0.3, 0.7, 3, 3, std::nextafter(0.1, 1.0), 0.1,
              [](int, int) { return std::pair<double, double>{-1, 99}; });
    // The truth below is built without this grid, so its weight-99 node at (0.3, 0.7) must not
    // reach the result, and no message is expected for it.
    WriteGrid(fx.File("single.pts"), 0.3, 0.7, 1, 1, 0.1, 0.1, [](int, int) { return std::pair<double, double>{-2, 99}; });
    paths.insert(paths.begin() + 150, fx.File("odd.pts"));
    // Inserting at 150 first and then at 10 keeps both odd grids in the middle of the list; the
    // second insert shifts odd.pts to position 151.
    paths.insert(paths.begin() + 10, fx.File("single.pts"));

    std::string list;
    for (const std::string& p : paths)
        list += (list.empty() ? "" : "|") + p;
    // 32812 asks for the output first, then the inputs as one '|'-separated list.
    const HeadlessResult r = Qv(32812, {"file=" + fx.File("merged.pts"), "files=" + list});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    EXPECT_EQ(Messages(r),
              std::vector<std::string>{fx.File("odd.pts") + ": The points spacing does not match, so won't be merged."});

    std::string sources;
    for (const std::string& p : paths)
        if (p != fx.File("odd.pts") && p != fx.File("single.pts"))
            sources += p + "\n";
    qvtest::WriteAllText(fx.File("sources.txt"), sources);
    // The truth spans the union of the header extents on a 0.1 lattice and keeps, at each node,
    // the record of strictly greater weight, so on a tie the earlier file wins. Every occupied
    // node must appear exactly once with that z and w, x must lie within 1e-9 of the lattice, and
    // the header spacing must stay 0.1.
    const auto py = qvtest::RunPython(fx.Dir(), std::string(kReadPts) + R"(
files = open(sys.argv[2]).read().split()
recs = [read_pts(f) for f in files]
x0 = min(h[0] for n, h, a in recs); y0 = min(h[3] for n, h, a in recs)
x1 = max(h[2] for n, h, a in recs); y1 = max(h[1] for n, h, a in recs)
cols = int(np.floor((x1 - x0) / 0.1 + 1e-6)) + 1; rows = int(np.floor((y1 - y0) / 0.1 + 1e-6)) + 1
z = np.full((rows, cols), -4096.0); w = np.full((rows, cols), -1.0)
for n, h, a in recs:
    for x, y, zz, ww in a:
        c = int(np.rint((x - x0) / 0.1)); r = int(np.rint((y - y0) / 0.1))
        if ww > w[r, c]:
            z[r, c] = zz; w[r, c] = ww
n, h, a = read_pts(sys.argv[1])
occ = z != -4096.0
assert n == occ.sum(), (n, occ.sum())
got = {(int(np.rint((x - x0) / 0.1)), int(np.rint((y - y0) / 0.1))): (zz, ww) for x, y, zz, ww in a}
assert len(got) == n
for (c, r), (zz, ww) in got.items():
    assert z[r, c] == zz and w[r, c] == ww, (r, c, zz, ww, z[r, c], w[r, c])
assert np.allclose(a[:, 0], x0 + np.rint((a[:, 0] - x0) / 0.1) * 0.1, atol=1e-9)
assert h[4] == 0.1 and h[5] == 0.1
)", {fx.File("merged.pts"), fx.File("sources.txt")});
    EXPECT_EQ(py.exitCode, 0) << py.output;
}

TEST(MergeGridPoints, NothingSoundToMergeWritesNothingAndAnOversizedGridIsRefused)
{
    CCommandFixture fx;
    // Zero spacing, a file shorter than its header, a missing file.
    WriteGrid(fx.File("flat.pts"), 0, 0, 3, 3, 0.0, 0.0, [](int, int) { return std::pair<double, double>{1, 1}; });
    qvtest::WriteAllText(fx.File("short.pts"), "abc");
    // Called directly: a zero spacing, a 3-byte file and a missing file leave nothing to merge, so
    // it returns 0 and writes no output.
    EXPECT_EQ(MergeGridPointsFiles(fx.File("m.pts"), {fx.File("flat.pts"), fx.File("short.pts"), fx.File("no.pts")}),
              0);
    EXPECT_FALSE(std::filesystem::exists(fx.File("m.pts")));

    // Inverted y bounds in a header are put in order; a header extent far
    // too large for the spacing is refused before anything is allocated.
    std::vector<TinPoint> one = {{0, 0, 0, 5, 1}, {0, 1e9, 1e9, 6, 1}};
    qvtest::WritePointsFile(fx.File("huge.pts"), one, 0.001, 0.001);
    fx.Ui().ExpectMessage("Can not allocate");
    EXPECT_EQ(MergeGridPointsFiles(fx.File("m.pts"), {fx.File("huge.pts")}), -1);
    EXPECT_EQ(fx.Ui().Messages(), std::vector<std::string>{kMsgNoMemoryForPoints});
    EXPECT_FALSE(std::filesystem::exists(fx.File("m.pts")));
}

TEST(ReplaceGridPoints, PatchesTheTenthSpacedGridWithOnNodeRecordsOfTheRectangle)
{
    CCommandFixture fx;
    const std::string first = fx.File("first.pts"), second = fx.File("second.pts");
    // The first grid is 30 x 20 nodes from (0.3, 0.7) with z = 100 r + c and weight 0.5.
    WriteGrid(first, 0.3, 0.7, 30, 20, 0.1, 0.1, [](int r, int c) { return std::pair<double, double>{r * 100.0 + c, 0.5}; });
    // The second grid: on the first grid's nodes (computed by sums of 0.1)
    // and between them (ignored), partly outside the rectangle.
    std::vector<TinPoint> patch;
    // Accumulating 0.1 drifts from x0 + c dx by rounding, so the command must accept nodes within
    // a tolerance; the truth uses 1e-6. Column 8 starts at 0.3 + 0.8, the first grid's x of column
    // 8.
    double y = 0.7 + 0.5;
    for (int r = 5; r < 15; ++r, y += 0.1) {
        double x = 0.3 + 0.8;
        for (int c = 8; c < 25; ++c, x += 0.1) {
            patch.push_back({0, x, y, -(r * 100.0 + c), 0.1});
            // Points halfway between nodes, with z 9999 and the higher weight 9, must be ignored
            // because they lie on no node.
            patch.push_back({0, x + 0.05, y, 9999.0, 9.0});
        }
    }
    qvtest::WritePointsFile(second, patch, 0.1, 0.1);

    // The result is written back into the first file. The rectangle spans first-grid columns
    // 9.5..22.5 and rows 3..13.5, so with the patch's rows 5..14 and columns 8..24 it replaces
    // rows 5..13 and columns 10..22, 117 nodes. The patch's weight 0.1 is below 0.5, so
    // replacement ignores weight.
    const HeadlessResult r =
        Qv(32814, {"file=" + first, "file=" + second, "dialog=XStart=1.25;YStart=1;XEnd=2.55;YEnd=2.05"});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    EXPECT_TRUE(Messages(r).empty());

    const auto py = qvtest::RunPython(fx.Dir(), std::string(kReadPts) + R"(
n, h, a = read_pts(sys.argv[1])
pn, ph, p = read_pts(sys.argv[2])
z = np.array([[r * 100.0 + c for c in range(30)] for r in range(20)])
for x, y, zz, ww in p:
    if not (1.25 <= x <= 2.55 and 1 <= y <= 2.05):
        continue
    u = (x - 0.3) / 0.1; v = (y - 0.7) / 0.1
    if abs(u - np.rint(u)) <= 1e-6 and abs(v - np.rint(v)) <= 1e-6:
        z[int(np.rint(v)), int(np.rint(u))] = zz
assert n == 600, n
got = np.full((20, 30), np.nan)
for x, y, zz, ww in a:
    got[int(np.rint((y - 0.7) / 0.1)), int(np.rint((x - 0.3) / 0.1))] = zz
assert (got == z).all(), np.argwhere(got != z)[:5]
assert (z < 0).sum() > 50
)", {first, second});
    EXPECT_EQ(py.exitCode, 0) << py.output;
}

// A record whose z is -4096 has no height: in a merge of grids it never
// hides the height another grid has at its node (of equal weights the first
// file's record would otherwise win), and a patch without a height leaves
// the first grid's height in place. The result holds every node a grid
// gives a height.
TEST(MergeGridPoints, ARecordWithoutAHeightNeverHidesAHeight)
{
    CCommandFixture fx;
    // 3 x 3 nodes of spacing 1; the first grid has no height at (1, 1) and
    // (2, 0), as DEM to Points(.pts) writes a void (w 1).
    const auto voids = [](int r, int c) { return (r == 1 && c == 1) || (r == 0 && c == 2); };
    // Spacing 1 from (10, 20) makes int(x) - 10 and int(y) - 20 the column and row, as the checks
    // below use.
    WriteGrid(fx.File("a.pts"), 10, 20, 3, 3, 1, 1, [&](int r, int c) {
        return std::pair<double, double>{voids(r, c) ? kNoHeight : 100.0 + 3 * r + c, 1.0};
    });
    WriteGrid(fx.File("b.pts"), 10, 20, 3, 3, 1, 1,
              [](int r, int c) { return std::pair<double, double>{200.0 + 3 * r + c, 1.0}; });
    // Equal weights, so a, listed first, wins at each node except at its voids, where b's height
    // must show through.
    HeadlessResult r = Qv(32812, {"file=" + fx.File("merged.pts"), "files=" + fx.File("a.pts") + "|" + fx.File("b.pts")});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    EXPECT_TRUE(Messages(r).empty());
    PtsFile merged = ReadPts(fx.File("merged.pts"));
    ASSERT_EQ(merged.n, 9);
    for (const TinPoint& p : merged.points) {
        const int row = int(p.y) - 20, col = int(p.x) - 10;
        EXPECT_EQ(+p.z, (voids(row, col) ? 200.0 : 100.0) + 3 * row + col) << row << " " << col;
    }

    // Patching b with a: a's voids leave b's heights, a's heights replace them.
    r = Qv(32814, {"file=" + fx.File("b.pts"), "file=" + fx.File("a.pts"), "dialog=XStart=9;YStart=19;XEnd=13;YEnd=23"});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    EXPECT_TRUE(Messages(r).empty());
    const PtsFile patched = ReadPts(fx.File("b.pts"));
    ASSERT_EQ(patched.n, 9);
    for (const TinPoint& p : patched.points) {
        const int row = int(p.y) - 20, col = int(p.x) - 10;
        EXPECT_EQ(+p.z, (voids(row, col) ? 200.0 : 100.0) + 3 * row + col) << row << " " << col;
    }
}

TEST(ReplaceGridPoints, AnUnreadableSecondFileLeavesTheFirstAsItWas)
{
    CCommandFixture fx;
    const std::string first = fx.PointsFile();
    // The first file's bytes are kept to prove that a failed replace never rewrites it.
    const auto before = qvtest::ReadAllBytes(first);
    qvtest::WriteAllText(fx.File("bad.pts"), "x");
    const HeadlessResult r = Qv(32814, {"file=" + first, "file=" + fx.File("bad.pts"), "dialog=ok"});
    EXPECT_EQ(Messages(r), std::vector<std::string>{"Read points file " + fx.File("bad.pts") + " error!\n"});
    EXPECT_EQ(qvtest::ReadAllBytes(first), before);
}

// ---------------------------------------------------------------------------
// View/Change Points Head

TEST(ChangePointsHead, RewritesOnlyDxAndDyAndKeepsAnUneditedSpacingExactly)
{
    CCommandFixture fx;
    const std::string path = fx.File("grid.pts");
    WriteGrid(path, 0.3, 0.7, 5, 4, 0.1, 0.2, [](int r, int c) { return std::pair<double, double>{r + c * 0.5, 1}; });
    const auto before = qvtest::ReadAllBytes(path);

    // With "ok" the shown spacing 0.1 is written to both dx and dy, so dy changes from 0.2 to 0.1.
    // Returning from 0.25 to 0.1 must give exactly 0.1 again.
    struct Case {
        const char* szAnswer;
        double dSpacing;
    } cases[] = {{"dialog=ok", 0.1}, {"dialog=Cell Size=0.25", 0.25}, {"dialog=Cell Size=0.1", 0.1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szAnswer);
        const HeadlessResult r = Qv(32813, {"file=" + path, c.szAnswer});
        ASSERT_TRUE(r.Ok()) << r.strUnanswered;
        const auto after = qvtest::ReadAllBytes(path);
        ASSERT_EQ(after.size(), before.size());
        double dx, dy;
        // dx and dy are the fifth and sixth header doubles, at bytes 36 and 44; bytes 0..35 and
        // from 52 on must stay as they were.
        std::memcpy(&dx, after.data() + 36, 8);
        std::memcpy(&dy, after.data() + 44, 8);
        EXPECT_EQ(dx, c.dSpacing);
        EXPECT_EQ(dy, c.dSpacing);
        EXPECT_TRUE(std::equal(after.begin(), after.begin() + 36, before.begin()));
        EXPECT_TRUE(std::equal(after.begin() + 52, after.end(), before.begin() + 52));
    }

    // Cancel leaves the file alone; a file shorter than its header is refused.
    const auto kept = qvtest::ReadAllBytes(path);
    EXPECT_TRUE(Qv(32813, {"file=" + path, "dialog=cancel"}).Ok());
    EXPECT_EQ(qvtest::ReadAllBytes(path), kept);
    qvtest::WriteAllText(fx.File("short.pts"), "0123456789");
    // A 10-byte file is shorter than its 52-byte header: it is reported and left untouched.
    const HeadlessResult r = Qv(32813, {"file=" + fx.File("short.pts")});
    EXPECT_EQ(Messages(r), std::vector<std::string>{"Open file " + fx.File("short.pts") + " error!"});
    EXPECT_EQ(qvtest::ReadAllText(fx.File("short.pts")), "0123456789");
}

// ---------------------------------------------------------------------------
// Text conversions

TEST(TextPointsToBin, AsksTheCellSizeAgainUntilPositiveAndWritesItAsSpacing)
{
    CCommandFixture fx;
    const std::string text = fx.TextFile("xyz.txt", "1.5 2.5 3\n4 5.25 6\n");
    // 0 and -1 are refused and asked again; 0.5 is the first positive answer and becomes the
    // spacing.
    const HeadlessResult r = Qv(32787, {"file=" + text, "file=" + fx.File("xyz.pts"), "value=0", "value=-1",
                                        "value=0.5"});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    const PtsFile f = ReadPts(fx.File("xyz.pts"));
    EXPECT_EQ(f.header[4], 0.5);
    EXPECT_EQ(f.header[5], 0.5);
    ASSERT_EQ(f.points.size(), 2u);
    EXPECT_EQ(f.points[1].y, 5.25);

    // Cancel at the re-asked value goes on with the value shown.
    const HeadlessResult cancelled = Qv(32787, {"file=" + text, "file=" + fx.File("c.pts"), "value=cancel"});
    ASSERT_TRUE(cancelled.Ok()) << cancelled.strUnanswered;
    // With the prompt cancelled, the conversion still runs and writes a spacing of 1.0.
    EXPECT_EQ(ReadPts(fx.File("c.pts")).header[4], 1.0);

    // 32828 converts the fixture's text of points with ids; it holds 25 points.
    const HeadlessResult idr = Qv(32828, {"file=" + fx.IdPointsText(), "file=" + fx.File("id.pts"), "value=2"});
    ASSERT_TRUE(idr.Ok()) << idr.strUnanswered;
    EXPECT_EQ(ReadPts(fx.File("id.pts")).points.size(), 25u);

    const HeadlessResult bad = Qv(32787, {"file=" + fx.File("missing.txt"), "file=" + fx.File("m.pts"), "value=1"});
    EXPECT_EQ(Messages(bad), std::vector<std::string>{"Failed to convert text file to binary"});
}

// ---------------------------------------------------------------------------
// Outputs that cannot be written

TEST(PointUtilities, AnOutputThatCannotBeWrittenIsReported)
{
    CCommandFixture fx;
    // The folder does not exist, so every command's output file fails to open.
    const std::string nowhere = fx.File("no_such_folder/out");
    struct Case {
        int nId;
        std::vector<std::string> answers;
    } cases[] = {
        {32775, {"file=" + fx.PointsFile(), "file=" + nowhere + ".pts", "dialog=ok"}},
        {32782, {"file=" + fx.PointsFile(), "file=" + fx.MaskFile(), "file=" + nowhere + ".pts"}},
        {32783, {"file=" + fx.PointsFile(), "file=" + nowhere + ".txt", "dialog=ok"}},
        {32786, {"file=" + fx.PointsFile(), "file=" + fx.MaskFile(), "file=" + nowhere + ".txt"}},
        {32812, {"file=" + nowhere + ".pts", "files=" + fx.PointsFile()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nId);
        const HeadlessResult r = Qv(c.nId, c.answers);
        // The output's place among the answers: first for 32812, third for 32782 and 32786 (after
        // the points and the mask), second for the rest; substr(5) strips "file=".
        const std::string out = c.answers[c.nId == 32812 ? 0 : c.nId == 32782 || c.nId == 32786 ? 2 : 1].substr(5);
        EXPECT_EQ(Messages(r), std::vector<std::string>{"Write file " + out + " error!"});
        // A failed write must leave no file recorded as written.
        EXPECT_TRUE(r.written.empty());
    }
}

} // namespace
