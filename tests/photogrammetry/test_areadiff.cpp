// Area matching by difference and feature difference: the smallest-sum
// search against a brute-force numpy search at every edge, its ties and the
// correlation at the smallest sum; the command on the normal pair against
// the truth and the strict threshold at an exact correlation of 0.5; the
// feature share (8 of 10, 7 of 10), the walk's ends around the predicted
// column, the rows read, and the feature matcher on the normal pair with
// its real offset against the terrain.
#include "photogrammetry/StereoPair.h"

#include "BedPhotos.h"
#include "NormalPairBed.h"
#include "QvTestSupport.h"
#include "WindowTestSupport.h"
#include "ZeroCrossingBed.h"
#include "platform/Interaction.h"
#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <tuple>

using namespace qvtest;

namespace {

void ExpectInputs(qv::CScriptedUiGuard& g, const std::string& left, const std::string& right, int win,
                  const std::string& spacing, const std::string& range = "55", const std::string& thresh = "")
{
    std::vector<std::pair<std::string, std::string>> fields{{"Left Image:", left},
                                                            {"Right Image:", right},
                                                            {"Target Window Width:", std::to_string(win)},
                                                            {"Target Window Height:", std::to_string(win)},
                                                            {"Ground Spacing:", spacing},
                                                            {"Max Disparity:", range}};
    if (!thresh.empty())
        fields.push_back({"Match Threshold:", thresh});
    g->ExpectDialog("Inputs for matching", fields);
}

} // namespace

// ---- the smallest-sum search ---------------------------------------------------------------------

TEST(DifferenceSearch, EqualsBruteForceNumpy)
{
    Scratch dir("qvad_numpy");
    CBytes l = Texture(41, 29, 81), r = Texture(33, 21, 82);   // the right raster is smaller
    // Flat patches in both rasters give equal sums for several positions.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 14; ++x)
            r.at(x, y) = 128;
    for (int y = 9; y < 20; ++y)
        for (int x = 14; x < 27; ++x)
            l.at(x, y) = 128;
    CPairOf p(l, r);
    WriteAllBytes(dir.File("l.raw"), l.px.data(), l.px.size());
    WriteAllBytes(dir.File("r.raw"), r.px.data(), r.px.size());
    struct Case {
        double lx, ly, sx, sy;
        int w, h, a, b, c, d;
    };
    std::vector<Case> cases;
    const int sizes[][2] = {{7, 5}, {6, 4}, {1, 1}, {33, 21}};
    const double starts[][2] = {{0, 0}, {16.5, 10.7}, {32, 20}, {-3, 5}, {40, 30}, {3, 2}, {10, 4}};
    for (const auto& s : sizes)
        for (const auto& st : starts) {
            cases.push_back({20, 14, st[0], st[1], s[0], s[1], -4, -3, 6, 4});
            cases.push_back({20, 14, st[0], st[1], s[0], s[1], 26, 15, 38, 25});
            cases.push_back({20, 14, st[0], st[1], s[0], s[1], -5, 8, 40, 12});
            cases.push_back({20, 14, st[0], st[1], s[0], s[1], 0, 0, 13, 11});      // the flat patch: ties
            cases.push_back({2, 1, st[0], st[1], s[0], s[1], 0, 0, 32, 20});        // left window at the corner
            cases.push_back({40, 28, st[0], st[1], s[0], s[1], 0, 0, 32, 20});
        }
    std::ostringstream in;
    for (const Case& c : cases)
        in << c.lx << ' ' << c.ly << ' ' << c.sx << ' ' << c.sy << ' ' << c.w << ' ' << c.h << ' ' << c.a << ' ' << c.b
           << ' ' << c.c << ' ' << c.d << '\n';
    WriteAllText(dir.File("cases.txt"), in.str());
    const std::string script = NumpyWindowPeer() + R"(
out = []
for line in open(d + '/cases.txt'):
    t = line.split()
    lx, ly, sx, sy = map(float, t[0:4]); w, h, a, b, c, e = map(int, t[4:10])
    lw = win(L, lx, ly, w, h)
    best, bx, by = None, sx, sy
    if lw is not None:
        rw = win(R, sx, sy, w, h)
        if rw is not None:
            best = np.abs(lw - rw).sum()
        for y in range(b, e + 1):
            for x in range(a, c + 1):
                if x == sx and y == sy: continue
                rw = win(R, x, y, w, h)
                if rw is None: continue
                s = np.abs(lw - rw).sum()
                if best is None or s < best: best, bx, by = s, x, y
    if best is None:
        out.append('-1 %.17g %.17g 0' % (bx, by))
    else:
        out.append('%.17g %.17g %.17g %.17g' % (best, bx, by, cc(lw, win(R, bx, by, w, h))))
print('\n'.join(out))
)";
    const ProcessResult pr = RunPython(dir, script, {dir.Path().string()});
    ASSERT_EQ(pr.exitCode, 0) << pr.output;
    std::istringstream res(pr.output);
    int nTies = 0;
    for (const Case& c : cases) {
        double best = 0, bx = 0, by = 0, cc = 0;
        ASSERT_TRUE(res >> best >> bx >> by >> cc);
        SCOPED_TRACE(::testing::Message() << "left (" << c.lx << ", " << c.ly << ") start (" << c.sx << ", " << c.sy
                                          << ") window " << c.w << " x " << c.h << " box " << c.a << " " << c.b << " "
                                          << c.c << " " << c.d);
        for (const bool bWantCC : {true, false}) {
            CPoint2D pos(c.sx, c.sy);
            double got = -7.0;
            const int rect[4] = {c.a, c.b, c.c, c.d};
            EXPECT_EQ(p.pair.SearchRectMinSAD(c.lx, c.ly, &pos, c.w, c.h, rect, &got, bWantCC), best);
            EXPECT_EQ(pos.x, bx);
            EXPECT_EQ(pos.y, by);
            EXPECT_NEAR(got, bWantCC ? cc : 0.0, 1e-12);
        }
        nTies += c.a == 0 && c.c == 13 && best == 0.0;
    }
    EXPECT_GT(nTies, 0);   // the flat patch did give equal sums
}

// Equal smallest sums: the start wins when its window lies inside the
// right raster, else the first position in row-then-column order.
TEST(DifferenceSearch, Ties)
{
    const CBytes l{30, 20, std::vector<std::uint8_t>(600, 90)};
    const CBytes r{30, 20, std::vector<std::uint8_t>(600, 100)};
    CPairOf p(l, r);
    struct Case {
        double sx, sy;
        double ex, ey;
    };
    const Case cases[] = {{15, 10, 15, 10}, {15.5, 10, 15.5, 10}, {1, 10, 5, 8}, {29, 1, 5, 8}};
    for (const Case& c : cases) {
        CPoint2D pos(c.sx, c.sy);
        const int rect[4] = {5, 8, 20, 12};
        double cc = 0.0;
        EXPECT_EQ(p.pair.SearchRectMinSAD(10, 10, &pos, 5, 5, rect, &cc, true), 250.0);
        EXPECT_EQ(pos.x, c.ex) << c.sx << ", " << c.sy;
        EXPECT_EQ(pos.y, c.ey) << c.sx << ", " << c.sy;
        EXPECT_EQ(cc, 1.0);   // two flat windows
    }
    // No left window: nothing is scored, the start stays.
    CPoint2D pos(12, 9);
    const int rect[4] = {5, 8, 20, 12};
    double cc = 3.0;
    EXPECT_EQ(p.pair.SearchRectMinSAD(1, 1, &pos, 5, 5, rect, &cc, true), -1.0);
    EXPECT_EQ(pos.x, 12.0);
    EXPECT_EQ(cc, 0.0);
}

// ---- Area (Difference) ----------------------------------------------------------------------------

// The normal pair on a 16 m grid: cells whose correlation at the smallest
// sum passes 0.5 lie within 1 px of the truth in at least 90 % of the
// cases; the threshold 0.5 is preset, the offset not kept.
TEST(AreaDifference, NormalPairWithinOnePixel)
{
    const CNormalBed& nb = NormalBed();
    Scratch work("qvad_normal");
    CCwdGuard cwd(work.Path());
    CStereoPair sp;
    sp.m_nColOffset = 17;
    qv::CScriptedUiGuard g;
    const std::string pts = work.File("diff.pts");
    g->ExpectDialog("Inputs for matching", {{"Left Image:", nb.files.m_strLeft},
                                            {"Right Image:", nb.files.m_strRight},
                                            {"Matched Points:", pts},
                                            {"Target Window Width:", "11"},
                                            {"Target Window Height:", "11"},
                                            {"Ground Spacing:", "16"},
                                            {"Max Disparity:", "20"}});
    g->ExpectValue("Please input a value.", "-460");
    ASSERT_EQ(sp.MatchAreaDifference(), 1);
    EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
    EXPECT_EQ(sp.m_dMatchThresh, 0.5);
    EXPECT_EQ(sp.m_nColOffset, 17);
    EXPECT_FALSE(sp.m_pLeftPhoto);
    ASSERT_TRUE(sp.m_pGroundPts);
    const CTruthScore s = ScoreGroundPoints(*sp.m_pGroundPts);
    ASSERT_GT(s.nSeen, 2000);
    EXPECT_GE(s.nWithin * 10, s.nSeen * 9);
    for (int i = 0; i < sp.m_pGroundPts->GetCount(); ++i) {
        EXPECT_EQ(sp.m_pGroundPts->GetPoint(i)->id, i);
        EXPECT_GT(+sp.m_pGroundPts->GetPoint(i)->w, 0.5);
    }
    CTinPoints saved;
    ASSERT_EQ(saved.Load(pts), 1);
    EXPECT_EQ(saved.GetCount(), sp.m_pGroundPts->GetCount());
}

// One grid cell whose smallest sum lies where the correlation is exactly
// 0.5 (3 x 3 windows, the right one a permutation of the left's columns): 0.5
// is rejected (the run, having no point, says so: -5), a threshold just
// below accepts it with w 0.5.
TEST(AreaDifference, ThresholdIsStrict)
{
    Scratch dir("qvad_half");
    CCwdGuard cwd(dir.Path());
    CBytes l{3, 5, std::vector<std::uint8_t>(15, 100)};
    CBytes r{40, 5, std::vector<std::uint8_t>(200, 0)};
    const int cols[3] = {100, 110, 120}, perm[3] = {100, 120, 110};
    for (int y = 1; y <= 3; ++y)
        for (int j = 0; j < 3; ++j) {
            l.at(j, y) = static_cast<std::uint8_t>(cols[j]);
            r.at(20 + j, y) = static_cast<std::uint8_t>(perm[j]);
        }
    const CPairFiles files(dir, l, r);
    struct Case {
        const char* thresh;
        int points;
    };
    const Case cases[] = {{"", 0}, {"0.4999", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thresh);
        CStereoPair sp;
        qv::CScriptedUiGuard g;
        ExpectInputs(g, files.left, files.right, 3, "1", "55", c.thresh);
        g->ExpectValue("Please input a value.", "0");
        ASSERT_EQ(sp.MatchAreaDifference(), c.points ? 1 : -5);
        EXPECT_EQ(g->Messages(), c.points ? std::vector<std::string>{} : std::vector<std::string>{kMsgNoMatchFound});
        EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
        ASSERT_TRUE(sp.m_pGroundPts);
        ASSERT_EQ(sp.m_pGroundPts->GetCount(), c.points);
        if (c.points) {
            EXPECT_EQ(+sp.m_pGroundPts->GetPoint(0)->w, 0.5);
        }
    }
}

// ---- feature difference -----------------------------------------------------------------------------

namespace {

// Zero-crossing rasters 80 x 30: ten left features in the 7 x 7 window
// around (30, 15) (its centre the only one on row 15), and in the right
// raster the same pattern around (cx, 15) with only `kept` of them.
struct CFeatureWindows {
    CBytes l{80, 30, std::vector<std::uint8_t>(2400, 0)};
    CBytes r{80, 30, std::vector<std::uint8_t>(2400, 0)};
    CFeatureWindows(int cx, int kept)
    {
        const int off[10][2] = {{0, 0}, {-3, -3}, {2, -3}, {-1, -2}, {3, -1}, {-2, 1}, {1, 1}, {-3, 2}, {0, 3}, {3, 3}};
        for (int i = 0; i < 10; ++i) {
            l.at(30 + off[i][0], 15 + off[i][1]) = 255;
            if (i < kept)
                r.at(cx + off[i][0], 15 + off[i][1]) = 255;
        }
        // Right-only features and another category do not agree.
        r.at(cx - 2, 15 - 2) = 255;
        r.at(cx + 2, 15 + 2) = 128;
    }
};

} // namespace

// 8 of 10 left feature pixels found gives 0.8, 7 of 10 gives 0.7; pixels
// that are background in both windows do not count; the walks run around
// the start s (the left column plus the offset), a right feature at s +
// range or s - range lying outside them, however far s is from the left
// column; the left row is kept.
TEST(FeatureDifference, ShareAndWalk)
{
    struct Case {
        int cx, kept, range;
        double startX;
        double share, foundX;
    };
    const Case cases[] = {
        {39, 8, 10, 30, 0.8, 39},   {39, 7, 10, 30, 0.7, 39},   {40, 10, 10, 30, 0.0, 30},
        {21, 10, 10, 30, 1.0, 21},  {20, 10, 10, 30, 0.0, 30},  {16, 10, 10, 25.5, 1.0, 16},
        {15, 10, 10, 25.5, 0.0, 25.5}, {39, 10, 10, 39, 1.0, 39}, {45, 10, 20, 33, 1.0, 45},
        // Starts further from the left column (30) than the range.
        {55, 10, 10, 60, 1.0, 55},  {50, 10, 10, 60, 0.0, 60},  {45, 10, 10, 60, 0.0, 60},
        {16, 10, 5, 12, 1.0, 16},   {17, 10, 5, 12, 0.0, 12},   {21, 10, 5, 12, 0.0, 12},
    };
    const double exclude = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "right pattern at " << c.cx << " with " << c.kept << " features, range "
                                          << c.range << ", start " << c.startX);
        const CFeatureWindows fw(c.cx, c.kept);
        CPairOf p(fw.l, fw.r);
        RowProfile right;
        right.Resize(80);
        right.m_nRow = 15;
        CStereoPair::BuildFeatureProfile(&fw.r.px[15 * 80], 80, right.Nodes(), &right.m_nFeatures);
        CPoint2D pos(c.startX, 15);
        EXPECT_NEAR(p.pair.SearchFeatureWindow(30, 15, &pos, &right, 7, 7, unsigned(c.range), &exclude), c.share, 1e-15);
        EXPECT_EQ(pos.x, c.foundX);
        EXPECT_EQ(pos.y, 15.0);
    }
    // The counts themselves: every equal byte without an exclude value.
    const CFeatureWindows fw(39, 8);
    CPairOf p(fw.l, fw.r);
    EXPECT_EQ(p.pair.WindowEqualCount(30, 15, 39, 15, true, 7, 7, &exclude), 8.0);
    EXPECT_EQ(p.pair.WindowEqualCount(30, 15, 39, 15, false, 7, 7, nullptr), 8.0 + 49 - 10 - 2);
    EXPECT_EQ(p.pair.WindowEqualCount(30, 15, 78, 15, false, 7, 7, &exclude), -1.0);   // leaves the raster
    // A left window without features: no share.
    CPoint2D pos(39, 15);
    RowProfile right;
    right.Resize(80);
    CStereoPair::BuildFeatureProfile(&fw.r.px[15 * 80], 80, right.Nodes(), &right.m_nFeatures);
    EXPECT_EQ(p.pair.SearchFeatureWindow(60, 15, &pos, &right, 7, 7, 30, &exclude), 0.0);
}

// With 200 rows the command reads rows 2 to 197: zero-crossing rasters that
// match in every row (the right one shifted by 8 columns) give ground points
// on exactly those rows; a share of 0.75 or less gives none.
TEST(FeatureDifference, RowsReadAndShares)
{
    Scratch dir("qvad_rows");
    CCwdGuard cwd(dir.Path());
    CBytes l{60, 200, std::vector<std::uint8_t>(12000, 0)};
    std::mt19937 rng(91);
    std::bernoulli_distribution on(0.15);
    for (auto& v : l.px)
        v = on(rng) ? 255 : 0;
    CBytes r = l;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 60; ++x)
            r.at(x, y) = x + 8 < 60 ? l.at(x + 8, y) : 0;
    const CPairFiles files(dir, l, r);
    CStereoPair sp;
    qv::CScriptedUiGuard g;
    ExpectInputs(g, files.left, files.right, 5, "1", "12");
    g->ExpectValue("Please input a value.", "-8");
    ASSERT_EQ(sp.MatchFeatureDifference(), 1);
    EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
    ASSERT_TRUE(sp.m_pGroundPts);
    CAerialPhoto left;
    ASSERT_EQ(left.LoadOrientation(dir.File("left.orn")), 1);
    std::set<int> rows;
    for (int i = 0; i < sp.m_pGroundPts->GetCount(); ++i) {
        const TinPoint t = *sp.m_pGroundPts->GetPoint(i);
        EXPECT_EQ(t.id, i);
        EXPECT_GT(+t.w, 0.75);
        double col = 0, row = 0;
        ASSERT_EQ(left.GroundToPixel(t.x, t.y, t.z, &col, &row), 1);
        rows.insert(static_cast<int>(std::lround(row)));
    }
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(*rows.begin(), 2);
    EXPECT_EQ(*rows.rbegin(), 197);
    EXPECT_EQ(rows.size(), 196u);
}

// The normal pair's zero-crossing rasters chosen as the images, with the
// pair's own column offset (-460), far beyond the range (20): the walks stay
// around the predicted column, so the points lie on the terrain. At least
// 98 % of them within 1 px of the true conjugate, at most 1 % more than
// 10 m off the terrain, none more than 100 m: a wrong feature inside the
// range is at most the range plus the relief's spread of disparities (some
// 30 px, 50 m) off. Walks bounded around the left column ran the 480
// columns from the prediction to the left column and took far features at
// full share (measured: 95.7 % within 1 px, 4.2 % more than 10 m off, the
// farthest 344 km).
TEST(FeatureDifference, NormalPairOnTheTerrain)
{
    const CNormalBed& nb = NormalBed();
    ASSERT_EQ(NormalBedZeroCrossings(), "");
    Scratch work("qvad_featdiff");
    CCwdGuard cwd(work.Path());
    // The zero-crossing rasters beside copies of their photos' orientation files.
    const std::string left = work.File("left_0X.lan"), right = work.File("right_0X.lan");
    namespace fs = std::filesystem;
    for (const auto& [image, orn, to] : {std::tuple{nb.files.m_strLeft, nb.files.m_strLeftOrn, left},
                                         std::tuple{nb.files.m_strRight, nb.files.m_strRightOrn, right}}) {
        fs::copy_file(fs::path(image).replace_extension().string() + "_0X.lan", to);
        fs::copy_file(orn, fs::path(to).replace_extension(".orn"));
    }
    CStereoPair sp;
    qv::CScriptedUiGuard g;
    ExpectInputs(g, left, right, 11, "1", "20");
    g->ExpectValue("Please input a value.", "-460");
    ASSERT_EQ(sp.MatchFeatureDifference(), 1);
    EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
    ASSERT_TRUE(sp.m_pGroundPts);
    const CTinPoints& pts = *sp.m_pGroundPts;
    const int n = pts.GetCount();
    ASSERT_GT(n, 10000);
    // Every point against the truth: its right position against the true
    // conjugate of its left one, its height against the terrain's.
    int nWithin = 0, nOff = 0;
    double dzMax = 0.0;
    for (int i = 0; i < n; ++i) {
        const TinPoint p = *pts.GetPoint(i);
        const CVec3 P{p.x, p.y, p.z};
        double lc = 0, lr = 0, rc = 0, rr = 0, tc = 0, tr = 0;
        nWithin += nb.pair.m_left.GroundToPixel(P, &lc, &lr) && nb.pair.m_right.GroundToPixel(P, &rc, &rr)
                   && nb.Truth(lc, lr, &tc, &tr) && std::fabs(rc - tc) <= 1.0 && std::fabs(rr - tr) <= 1.0;
        const double dz = std::fabs(p.z - nb.bed.Scene().Height(p.x, p.y));
        nOff += dz > 10.0;
        dzMax = std::max(dzMax, dz);
    }
    EXPECT_GE(nWithin * 100, n * 98) << nWithin << " of " << n;
    EXPECT_LE(nOff * 100, n) << nOff << " of " << n;
    EXPECT_LT(dzMax, 100.0);
}
