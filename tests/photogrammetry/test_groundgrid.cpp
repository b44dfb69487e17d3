// Ground-grid matching on the rendered pair s1p1-s1p2 started from a DEM 2 m
// too high (the terrain recovered to the height step, checked against the
// test bed's terrain and its own projections), the file as written (header,
// order, extent), a DEM accuracy of 0, an empty grid, refused outputs, a DEM
// that places no cell; and
// the space intersection of a match-pair file through the scripted backend.
#include "photogrammetry/StereoPair.h"

#include "BedPhotos.h"
#include "platform/CLocale.h"
#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

using namespace qvtest;
using qv::CScriptedUiGuard;

namespace {

struct CPointsFile {
    std::int32_t count = -1;
    double head[6] = {};   // xmin, ymax, xmax, ymin, dx, dy
    std::vector<std::array<double, 4>> recs;
};

// A points file read byte by byte.
CPointsFile ReadPoints(const std::string& path)
{
    CPointsFile f;
    const std::vector<std::uint8_t> b = ReadAllBytes(path);
    if (b.size() < 52)
        return f;
    std::memcpy(&f.count, b.data(), 4);
    std::memcpy(f.head, b.data() + 4, 48);
    for (std::size_t o = 52; o + 32 <= b.size(); o += 32) {
        std::array<double, 4> r;
        std::memcpy(r.data(), b.data() + o, 32);
        f.recs.push_back(r);
    }
    return f;
}

// The test bed's DEM 2 m too high, beside the rendered photos.
std::string ShiftedDem(const CRenderedBed& rb)
{
    static const std::string path = [&] {
        int cols = 0, rows = 0;
        std::vector<float> z = rb.bed.DemHeights(&cols, &rows);
        for (float& v : z)
            v += 2.0f;
        const DRect& e = rb.bed.GroundExtent();
        const std::string p = (rb.dir / "dem_plus2.lan").string();
        EXPECT_TRUE(WriteLanFloats(p, z, cols, rows, e.m_dX0, e.m_dY1, rb.bed.Options().m_dDemCell, -rb.bed.Options().m_dDemCell));
        return p;
    }();
    return path;
}

// The shifted DEM's height at a map point (the cell holding it).
double ShiftedDemHeight(const CRenderedBed& rb, double X, double Y)
{
    const DRect& e = rb.bed.GroundExtent();
    const double cell = rb.bed.Options().m_dDemCell;
    const int c = static_cast<int>((X - e.m_dX0) / cell), r = static_cast<int>((e.m_dY1 - Y) / cell);
    const double cx = e.m_dX0 + (c + 0.5) * cell, cy = e.m_dY1 - (r + 0.5) * cell;
    return static_cast<float>(rb.bed.Scene().Height(cx, cy)) + 2.0f;
}

// The pair s1p1-s1p2 ready for the grid: photos borrowed, DEM read, base
// line and area computed.
struct CGridPair {
    std::unique_ptr<CAerialPhoto> l, r;
    CStereoPair pair;
    CGridPair(const CRenderedBed& rb, double accuracy, const std::string& points, const std::string& dem)
        : l(rb.Photo(0)), r(rb.Photo(1))
    {
        EXPECT_EQ(pair.SetPhotos(l.get(), r.get()), 1);
        pair.m_strDem = dem;
        if (!dem.empty()) {
            EXPECT_EQ(pair.LoadDEM(), 1);
        }
        pair.m_strMatchedPoints = points;
        pair.m_dSpacingX = pair.m_dSpacingY = 10.0;
        pair.m_dDemAccuracy = accuracy;
        pair.m_nWinWidth = pair.m_nWinHeight = 15;
        EXPECT_EQ(pair.ComputeBaseline(), 1);
        EXPECT_EQ(pair.ComputeOverlapArea(), 1);
    }
    ~CGridPair() { pair.ForgetBorrowedPhotos(); }
};

} // namespace

// The run through "Inputs for matching": every node lies 200 pixels plus
// half a window inside both rasters, the file holds the nodes column by
// column with their extent and spacing in the header, and the heights found
// from a DEM 2 m too high (accuracy 5) are the terrain's to the height step:
// the 2 m are gone (mean error within a quarter step), 65 % of the nodes lie
// within half a step, 97 % within one, all within two. (The windows start
// at whole pixels, so each may sit up to a pixel off its projection: about
// a quarter of the nodes pick a neighbour of the nearest height.)
TEST(GroundGrid, RecoversTheTerrainFromAShiftedDem)
{
    const CRenderedBed& rb = RenderedBed();
    Scratch dir("qvgg");
    const std::string points = dir.File("grid.pts");
    CStereoPair pair;
    {
        CScriptedUiGuard g;
        g->ExpectDialog("Inputs for matching", {{"Left Image:", rb.Lan(0)}, {"Right Image:", rb.Lan(1)},
                                                {"DEM(As Approx):", ShiftedDem(rb)}, {"Matched Points:", points},
                                                {"Ground Spacing:", "10"}, {"Accuracy of DEM:", "5"},
                                                {"Target Window Width:", "15"}, {"Target Window Height:", "15"}});
        ASSERT_EQ(pair.TestVLLSequence(), 1);
        EXPECT_TRUE(g->Failures().empty());
        EXPECT_FALSE(pair.m_pLeftPhoto);
    }
    const CPointsFile f = ReadPoints(points);
    ASSERT_EQ(f.count, static_cast<std::int32_t>(f.recs.size()));
    ASSERT_GT(f.count, 500);
    EXPECT_EQ(f.head[4], 10.0);
    EXPECT_EQ(f.head[5], 10.0);

    const CTestPhoto& tl = rb.bed.Photo(0);
    const CTestPhoto& tr = rb.bed.Photo(1);
    const double margin = 200.0 + 15 / 2;
    double xmin = 1e300, xmax = -1e300, ymin = 1e300, ymax = -1e300;
    int near = 0, within1 = 0, far = 0;
    double sumErr = 0.0;
    for (std::size_t k = 0; k < f.recs.size(); ++k) {
        const double X = f.recs[k][0], Y = f.recs[k][1], z = f.recs[k][2];
        xmin = std::min(xmin, X), xmax = std::max(xmax, X), ymin = std::min(ymin, Y), ymax = std::max(ymax, Y);
        if (k > 0) {
            const auto& p = f.recs[k - 1];
            EXPECT_TRUE(X > p[0] || (X == p[0] && Y > p[1])) << "record " << k;
        }
        // The node and its search, by the test bed's projections.
        const double Z = ShiftedDemHeight(rb, X, Y);
        double len[2];
        int side = 0;
        for (const CTestPhoto* t : {&tl, &tr}) {
            double c, r, c1, r1, c2, r2;
            ASSERT_TRUE(t->GroundToPixel(CVec3{X, Y, Z}, &c, &r));
            EXPECT_TRUE(c >= margin - 1e-6 && c <= t->m_nCols - margin + 1e-6 && r >= margin - 1e-6 && r <= t->m_nRows - margin + 1e-6);
            ASSERT_TRUE(t->GroundToPixel(CVec3{X, Y, Z + 5.0}, &c1, &r1));
            ASSERT_TRUE(t->GroundToPixel(CVec3{X, Y, Z - 5.0}, &c2, &r2));
            len[side++] = std::hypot(c1 - c2, r1 - r2);
        }
        const int n = std::max({static_cast<int>(len[0] + 0.5), static_cast<int>(len[1] + 0.5), 1});
        const double step = 10.0 / n;
        const double err = (z - rb.bed.Scene().Height(X, Y)) / step;
        sumErr += err;
        near += std::fabs(err) <= 0.5;
        within1 += std::fabs(err) <= 1.0;
        far += std::fabs(err) > 2.0;
        EXPECT_GT(f.recs[k][3], 0.0);
    }
    EXPECT_NEAR(sumErr / f.count, 0.0, 0.25);
    EXPECT_GE(near, f.count * 65 / 100);
    EXPECT_GE(within1, f.count * 97 / 100);
    EXPECT_EQ(far, 0);
    EXPECT_EQ(f.head[0], xmin);
    EXPECT_EQ(f.head[1], ymax);
    EXPECT_EQ(f.head[2], xmax);
    EXPECT_EQ(f.head[3], ymin);
    // The area now holds the records' extent.
    EXPECT_EQ(pair.m_dAreaXMin, xmin);
    EXPECT_EQ(pair.m_dAreaXMax, xmax);
    EXPECT_EQ(pair.m_dAreaYMin, ymin);
    EXPECT_EQ(pair.m_dAreaYMax, ymax);
}

// A DEM accuracy of 0 searches one height per node, the DEM's; without a
// DEM that is the mean height. The same nodes are written either way.
TEST(GroundGrid, ZeroAccuracyTriesTheStartHeight)
{
    const CRenderedBed& rb = RenderedBed();
    Scratch dir("qvgg");
    CGridPair g0(rb, 0.0, dir.File("a.pts"), ShiftedDem(rb));
    ASSERT_EQ(g0.pair.MatchGroundGrid(), 1);
    const CPointsFile f0 = ReadPoints(dir.File("a.pts"));
    ASSERT_GT(f0.count, 500);
    for (const auto& r : f0.recs)
        ASSERT_EQ(r[2], ShiftedDemHeight(rb, r[0], r[1]));
    CGridPair g1(rb, 0.0, dir.File("b.pts"), "");
    ASSERT_EQ(g1.pair.MatchGroundGrid(), 1);
    const CPointsFile f1 = ReadPoints(dir.File("b.pts"));
    ASSERT_GT(f1.count, 0);
    for (const auto& r : f1.recs)
        ASSERT_EQ(r[2], g1.pair.m_dMeanHeight);
}

// A grid of no usable node matches nothing: no file is written (not one of
// 0 points, which no reader takes), the message says so and the area is left
// as it was; an output that cannot be made or that names an input, and a
// grid whose nodes the memory cannot hold, are refused with their message,
// nothing is written and the area is left as it was.
TEST(GroundGrid, EmptyGridsAndRefusedOutputs)
{
    const CRenderedBed& rb = RenderedBed();
    Scratch dir("qvgg");
    {
        CGridPair g(rb, 5.0, dir.File("empty.pts"), "");
        g.pair.m_dAreaXMin += 1e5, g.pair.m_dAreaXMax += 1e5;
        const double a[4] = {g.pair.m_dAreaXMin, g.pair.m_dAreaYMin, g.pair.m_dAreaXMax, g.pair.m_dAreaYMax};
        CScriptedUiGuard ui;
        EXPECT_EQ(g.pair.MatchGroundGrid(), -1);
        EXPECT_EQ(ui->Messages(), std::vector<std::string>{kMsgNoMatchFound});
        EXPECT_FALSE(std::filesystem::exists(dir.File("empty.pts")));
        EXPECT_EQ(g.pair.m_dAreaXMin, a[0]);
        EXPECT_EQ(g.pair.m_dAreaYMax, a[3]);
    }
    struct Case {
        const char* what;
        std::string path;
        std::string message;
        double spacing = 10.0;
    };
    const std::string missing = dir.File("no/such/folder/grid.pts");
    const Case cases[] = {
        {"folder missing", missing, "Open file " + missing + " error!"},
        {"the DEM itself", ShiftedDem(rb), "Output file " + ShiftedDem(rb) + " would replace an input file!"},
        {"nodes the memory cannot hold", dir.File("dense.pts"), "Can not allocate memory for points!\n", 1e-9},
    };
    const std::vector<std::uint8_t> dem = ReadAllBytes(ShiftedDem(rb));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CGridPair g(rb, 5.0, c.path, ShiftedDem(rb));
        g.pair.m_dSpacingX = g.pair.m_dSpacingY = c.spacing;
        const double x0 = g.pair.m_dAreaXMin;
        CScriptedUiGuard ui;
        EXPECT_EQ(g.pair.MatchGroundGrid(), -1);
        ASSERT_EQ(ui->Messages().size(), 1u);
        EXPECT_EQ(ui->Messages()[0], c.message);
        EXPECT_EQ(g.pair.m_dAreaXMin, x0);
    }
    EXPECT_EQ(ReadAllBytes(ShiftedDem(rb)), dem);
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_FALSE(std::filesystem::exists(dir.File("dense.pts")));

    // Through the run: the grid's failure is -5, and the pair is unloaded.
    CStereoPair pair;
    CScriptedUiGuard ui;
    ui->ExpectDialog("Inputs for matching", {{"Left Image:", rb.Lan(0)}, {"Right Image:", rb.Lan(1)}, {"Matched Points:", missing}});
    EXPECT_EQ(pair.TestVLLSequence(), -5);
    EXPECT_FALSE(pair.m_pLeftPhoto);
}

// A DEM whose cells cannot be placed (a LAN header of zero cell width): the
// pair's DEM load for clipping refuses it, and the grid matching refuses one
// the pair holds, each with the message naming the file, writing nothing.
TEST(GroundGrid, ADemThatPlacesNoCellIsRefused)
{
    const CRenderedBed& rb = RenderedBed();
    Scratch dir("qvgg_noplace");
    const DRect& e = rb.bed.GroundExtent();
    const std::string zero = dir.File("zero.lan");
    ASSERT_TRUE(WriteLanFloats(zero, std::vector<float>(4, 240.0f), 2, 2, e.m_dX0, e.m_dY1, 0.0, -2.0));
    const std::string points = dir.File("grid.pts");
    const std::vector<std::string> message = {zero + " has no north-up map geometry (a zero or undefined "
                                                     "cell size)!"};
    CGridPair g(rb, 5.0, points, "");
    g.pair.m_strDem = zero;
    {
        CScriptedUiGuard ui;
        EXPECT_EQ(g.pair.LoadDEM(), -1);
        EXPECT_EQ(ui->Messages(), message);
        EXPECT_FALSE(g.pair.m_pDEM);
    }
    g.pair.m_pDEM = std::make_unique<CErdasImage>();
    ASSERT_EQ(g.pair.m_pDEM->Open(zero), 1);
    {
        CScriptedUiGuard ui;
        EXPECT_EQ(g.pair.MatchGroundGrid(), -1);
        EXPECT_EQ(ui->Messages(), message);
    }
    EXPECT_FALSE(std::filesystem::exists(points));
}

// The space intersection of a match-pair file of the targets seen in
// s1p1 and s1p2 (raster positions, six decimals): a points file beside it
// holds the targets' ground positions; Cancel and a pair file that would be
// overwritten by its own output are refused.
TEST(SpaceIntersection, MatchPairFileGivesTheTargets)
{
    const CRenderedBed& rb = RenderedBed();
    Scratch dir("qvsi");
    std::string text;
    std::vector<CVec3> truth;
    int id = 0;
    for (const CTargetObs& a : rb.bed.ObserveTargets(0))
        for (const CTargetObs& b : rb.bed.ObserveTargets(1))
            if (a.m_nTarget == b.m_nTarget) {
                text += qv::FormatC("%d, %f, %f, %f, %f, %f\n", id, a.m_dRasterRow, a.m_dRasterCol, b.m_dRasterRow,
                                    b.m_dRasterCol, 0.5 + 0.01 * id);
                truth.push_back(a.m_P);
                ++id;
            }
    ASSERT_GE(truth.size(), 4u);
    const std::string pairs = dir.File("targets.pairs.txt");
    WriteAllText(pairs, text);
    auto inputs = [&](CScriptedUiGuard& g) {
        g->ExpectDialog("Inputs for matching", {{"Left Image:", rb.Lan(0)}, {"Right Image:", rb.Lan(1)}});
    };
    CStereoPair pair;
    {
        CScriptedUiGuard g;
        inputs(g);
        g->ExpectFile("Please choose an match point pair file", pairs);
        ASSERT_EQ(pair.SpaceIntersectPairFile(), 1);
        EXPECT_TRUE(g->Failures().empty());
    }
    EXPECT_TRUE(pair.m_pLeftPhoto);
    EXPECT_TRUE(pair.m_bOwnPhotos);
    const CPointsFile f = ReadPoints(dir.File("targets.pairs.pts"));
    ASSERT_EQ(f.count, static_cast<std::int32_t>(truth.size()));
    for (std::size_t k = 0; k < truth.size(); ++k) {
        EXPECT_NEAR(f.recs[k][0], truth[k].x, 1e-3);
        EXPECT_NEAR(f.recs[k][1], truth[k].y, 1e-3);
        EXPECT_NEAR(f.recs[k][2], truth[k].z, 1e-3);
        EXPECT_NEAR(f.recs[k][3], 0.5 + 0.01 * k, 1e-9);
    }
    {
        CScriptedUiGuard g;
        inputs(g);
        g->ExpectFile("Please choose an match point pair file", "", qv::IDCANCEL);
        EXPECT_EQ(pair.SpaceIntersectPairFile(), -1);
    }
    // A pair file named like its output.
    const std::string own = dir.File("own.pts");
    WriteAllText(own, text);
    {
        CScriptedUiGuard g;
        inputs(g);
        g->ExpectFile("Please choose an match point pair file", own);
        EXPECT_EQ(pair.SpaceIntersectPairFile(), -5);
        ASSERT_FALSE(g->Messages().empty());
        EXPECT_EQ(g->Messages().back(), "Output file " + own + " would replace an input file!");
    }
    EXPECT_EQ(ReadAllText(own), text);
}

// A line of the pair file that is no row of numbers ends its reading: the
// command says where, with the pairs read before it, and intersects
// exactly those (the targets after the stop would add points). A file
// whose first line is no row gives no point, which is said too, and no
// points file.
TEST(SpaceIntersection, APairFileWhoseReadingStoppedIsToldAndItsPairsBeforeTheStopAreIntersected)
{
    const CRenderedBed& rb = RenderedBed();
    Scratch dir("qvsi_stop");
    std::vector<std::string> lines, blankLines;
    std::vector<CVec3> truth;
    for (const CTargetObs& a : rb.bed.ObserveTargets(0))
        for (const CTargetObs& b : rb.bed.ObserveTargets(1))
            if (a.m_nTarget == b.m_nTarget) {
                const int id = int(lines.size());
                const double v[5] = {a.m_dRasterRow, a.m_dRasterCol, b.m_dRasterRow, b.m_dRasterCol, 0.5 + 0.01 * id};
                std::string comma = std::to_string(id), blank = comma;
                for (const double x : v) {
                    comma += qv::FormatC(", %f", x);
                    blank += qv::FormatC(" %f", x);
                }
                lines.push_back(comma + "\n");
                blankLines.push_back(blank + "\n");
                truth.push_back(a.m_P);
            }
    ASSERT_GE(truth.size(), 5u);
    // The lines with text in place of line nAt + 1.
    auto with = [](const std::vector<std::string>& rows, std::size_t nAt, const std::string& stop) {
        std::string text;
        for (std::size_t i = 0; i < rows.size(); ++i)
            text += (i == nAt ? stop : "") + rows[i];
        return text;
    };
    struct Case {
        const char* szName;
        std::string text;
        std::size_t nRead;
        std::string stopped; // the message after "Reading <path> stopped at line "
    };
    const Case cases[] = {
        {"a comment, commas", with(lines, 3, "# strip 2\n"), 3,
         "4, which is not a row of a whole-number id and numbers separated by commas: \"# strip 2\". The 3 pairs read "
         "before it were used; the rest of the list was not read."},
        {"nan, blanks", with(blankLines, 2, "9 nan 1 2 3 0.5\n"), 2,
         "3, which is not a row of a whole-number id and numbers separated by blanks or tabs: \"9 nan 1 2 3 0.5\". "
         "The 2 pairs read before it were used; the rest of the list was not read."},
        {"a header", with(blankLines, 0, "id lrow lcol rrow rcol score\n"), 0,
         "1, which is not a row of a whole-number id and numbers separated by blanks or tabs: \"id lrow lcol rrow "
         "rcol score\". No pair was read before it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const std::string pairs = dir.File("targets.txt");
        const std::string points = dir.File("targets.pts");
        std::filesystem::remove(points);
        WriteAllText(pairs, c.text);
        CStereoPair pair;
        CScriptedUiGuard g;
        g->ExpectDialog("Inputs for matching", {{"Left Image:", rb.Lan(0)}, {"Right Image:", rb.Lan(1)}});
        g->ExpectFile("Please choose an match point pair file", pairs);
        ASSERT_EQ(pair.SpaceIntersectPairFile(), 1);
        EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
        EXPECT_EQ(g->Messages(), std::vector<std::string>{"Reading " + pairs + " stopped at line " + c.stopped});
        for (const qv::ShownEvent& e : g->EventsOf("message"))
            EXPECT_EQ(e.type & qv::MB_ICONMASK, qv::MB_ICONEXCLAMATION);
        if (c.nRead == 0) {
            EXPECT_FALSE(std::filesystem::exists(points));
            continue;
        }
        const CPointsFile f = ReadPoints(points);
        ASSERT_EQ(f.count, static_cast<std::int32_t>(c.nRead));
        ASSERT_EQ(f.recs.size(), c.nRead);
        for (std::size_t k = 0; k < c.nRead; ++k) {
            EXPECT_NEAR(f.recs[k][0], truth[k].x, 1e-3);
            EXPECT_NEAR(f.recs[k][1], truth[k].y, 1e-3);
            EXPECT_NEAR(f.recs[k][2], truth[k].z, 1e-3);
            EXPECT_NEAR(f.recs[k][3], 0.5 + 0.01 * double(k), 1e-9);
        }
    }
}
