// Estimate Region Disparity (Weighted Average, Transform) and the object-point
// exams (Remove NonGround Object Pts, Filter Object Pts), end to end on a
// label raster vectorised into a region file and control pairs made from a
// known map per region.
#include "CommandTestSupport.h"

#include "RegionBed.h"

#include "commands/CommandDriver.h"
#include "platform/CLocale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

using namespace qv;
using qvtest::CCommandFixture;

namespace {

constexpr int kAverage = 32900, kTransform = 32901, kRemove = 32907, kFilter = 32912;
constexpr const char* kPairTitle = "Please choose an match point pair file";

// One rectangle of the label raster (pixels c0 .. c1 - 1, r0 .. r1 - 1), its
// shape class and the map its control pairs follow:
// x' = a0 + a1 x + a2 y, y' = y + d.
struct Block {
    int c0, r0, c1, r1;
    int nClass;
    double a0, a1, a2, d;
};

constexpr int kW = 160, kH = 100;
// At the cell size 0.07 blocks 0 to 3 are 12.0 square units or more; block
// 4 (1,500 pixels, 7.35) is below. Block 1 is a class-2 object, block 2 a
// class-1 one. Every coefficient keeps the mapped points exact in six
// decimals.
const std::vector<Block> kBlocks = {
    {0, 0, 80, 50, 0, -7.5, 1.125, 0.0, 1.5},
    {80, 0, 160, 50, 2, 3.25, 0.875, 0.125, -2.25},
    {0, 50, 80, 100, 1, -12.0, 1.0, -0.25, 0.75},
    {80, 50, 130, 100, 0, 5.5, 1.25, 0.125, -1.0},
    {130, 50, 160, 100, 0, -3.0, 0.75, 0.0, 2.5},
};

// The label raster vectorised at cell size 0.07 with the blocks' classes, as
// a ".vec" file; the region index of every block.
std::vector<int> WriteRegions(const std::string& path, const std::vector<Block>& blocks)
{
    std::vector<std::int32_t> labels(std::size_t(kW * kH), 0);
    for (std::size_t b = 0; b < blocks.size(); ++b)
        for (int r = blocks[b].r0; r < blocks[b].r1; ++r)
            for (int c = blocks[b].c0; c < blocks[b].c1; ++c)
                labels[std::size_t(r * kW + c)] = std::int32_t(b);
    std::unique_ptr<CGeomPolygon> set = qvtest::VectoriseLabels(labels, kW, kH);
    set->m_dCellSize = 0.07;
    set->ComputeShapeMeasures();
    const std::vector<int> regionOf = qvtest::RegionOfLabel(*set, int(blocks.size()));
    for (std::size_t b = 0; b < blocks.size(); ++b)
        set->m_pPolygons[std::size_t(regionOf[b])].m_nClass = blocks[b].nClass;
    EXPECT_EQ(set->WriteVec(path), 1);
    return regionOf;
}

struct Pair {
    double lx, ly, rx, ry;
};

// The 3 x 3 grid of control points about a block's middle, in the order
// they are taken: the first three are not collinear, the first two, four
// and nine have their mean at the middle's column.
constexpr int kGrid[9][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}, {0, 0}, {0, -1}, {-1, 0}, {1, 0}, {0, 1}};

// nPerBlock[b] control pairs of block b (up to 9, on the grid above, half a
// pixel off the corners), mapped by its map.
std::vector<Pair> MakePairs(const std::vector<Block>& blocks, const std::vector<int>& nPerBlock)
{
    std::vector<Pair> pairs;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const Block& k = blocks[b];
        const double cx = (k.c0 + k.c1) / 2 + 0.5, cy = (k.r0 + k.r1) / 2 + 0.5;
        for (int i = 0; i < nPerBlock[b]; ++i) {
            const double x = cx + 10.0 * kGrid[i][0], y = cy + 10.0 * kGrid[i][1];
            pairs.push_back({x, y, k.a0 + k.a1 * x + k.a2 * y, y + k.d});
        }
    }
    return pairs;
}

// The match-pair line of a pair: id, left row, left column, right row,
// right column, score.
std::string PairLine(int id, const Pair& p, double score)
{
    return FormatC("%d, %f, %f, %f, %f, %f", id, p.ly, p.lx, p.ry, p.rx, score);
}

std::string WritePairs(CCommandFixture& fx, const std::string& name, const std::vector<Pair>& pairs)
{
    std::string text;
    for (std::size_t i = 0; i < pairs.size(); ++i)
        text += PairLine(int(i), pairs[i], 0.75) + "\n";
    return fx.TextFile(name, text);
}

struct OutPair {
    int id;
    Pair p;
    double score;
};

std::vector<OutPair> ReadOutput(const std::string& path)
{
    std::vector<OutPair> out;
    std::istringstream in(qvtest::ReadAllText(path));
    std::string line;
    while (std::getline(in, line)) {
        OutPair o{};
        EXPECT_EQ(std::sscanf(line.c_str(), "%d, %lf, %lf, %lf, %lf, %lf", &o.id, &o.p.ly, &o.p.lx, &o.p.ry, &o.p.rx,
                              &o.score),
                  6)
            << line;
        out.push_back(o);
    }
    return out;
}

// The lines of a file after their id.
std::vector<std::string> LinesWithoutIds(const std::string& path)
{
    std::vector<std::string> out;
    std::istringstream in(qvtest::ReadAllText(path));
    std::string line;
    while (std::getline(in, line))
        out.push_back(line.substr(line.find(',')));
    return out;
}

// The pairs a region gives: one per vertex of its first ring, the vertex
// mapped by f, then its centroid mapped by f.
template <class F> void AppendRegion(const CGeomPolygon& set, int index, F f, std::vector<Pair>* out)
{
    int nTotal = 0;
    CPoint2D* pVertices = nullptr;
    const int nRing = set.GetPolygonVertices(index, &nTotal, &pVertices);
    const std::unique_ptr<CPoint2D[]> vertices(pVertices);
    ASSERT_GT(nRing, 3);
    for (int i = 0; i < nRing; ++i) {
        const CPoint2D v = vertices[std::size_t(i)];
        const CPoint2D r = f(v.x, v.y);
        out->push_back({v.x, v.y, r.x, r.y});
    }
    const CPoint2D c = set.m_pPolygons[std::size_t(index)].m_ptCentroid;
    const CPoint2D r = f(c.x, c.y);
    out->push_back({c.x, c.y, r.x, r.y});
}

void ExpectPairs(const std::vector<OutPair>& got, const std::vector<Pair>& expected, int firstId)
{
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].id, firstId + int(i));
        EXPECT_EQ(got[i].score, 0.0) << i;
        EXPECT_NEAR(got[i].p.lx, expected[i].lx, 1e-9) << i;
        EXPECT_NEAR(got[i].p.ly, expected[i].ly, 1e-9) << i;
        EXPECT_NEAR(got[i].p.rx, expected[i].rx, 1e-9) << i;
        EXPECT_NEAR(got[i].p.ry, expected[i].ry, 1e-9) << i;
    }
}

// The Weighted Average pairs of the blocks given control pairs: every
// region, in index order, moved by the mean shift of its pairs.
std::vector<Pair> ExpectedAverage(const std::string& vecPath, const std::vector<int>& regionOf,
                                  const std::vector<Block>& blocks, const std::vector<int>& nPerBlock)
{
    CGeomPolygon set;
    EXPECT_EQ(set.ReadVec(vecPath), 1);
    std::map<int, std::size_t> blockOfRegion;
    for (std::size_t b = 0; b < blocks.size(); ++b)
        blockOfRegion[regionOf[b]] = b;
    std::vector<Pair> out;
    for (const auto& [region, b] : blockOfRegion) {
        if (nPerBlock[b] == 0)
            continue;
        std::vector<int> only(blocks.size(), 0);
        only[b] = nPerBlock[b];
        double dx = 0.0, dy = 0.0;
        const std::vector<Pair> control = MakePairs(blocks, only);
        for (const Pair& p : control) {
            dx += (p.rx - p.lx) / double(control.size());
            dy += (p.ry - p.ly) / double(control.size());
        }
        AppendRegion(set, region, [&](double x, double y) { return CPoint2D(x + dx, y + dy); }, &out);
    }
    return out;
}

void ExpectNothingShown(CCommandFixture& fx)
{
    for (const ShownEvent& e : fx.CommandEvents())
        EXPECT_NE(e.kind, "message") << e.text;
    EXPECT_TRUE(fx.Ui().Failures().empty());
}

// Answers the two dialogs and runs the command.
void RunRegionCommand(CCommandFixture& fx, int nId, const std::string& pairs, const std::string& regions)
{
    fx.Ui().ExpectFile(kPairTitle, pairs);
    fx.Ui().ExpectFile("", regions);
    ASSERT_EQ(fx.Run(nId), ECommandRun::Ran);
}

// ---------------------------------------------------------------------------

#ifdef QV_QVRUN
TEST(RegionDisparityCommands, WeightedAverageMovesEveryOutlineByItsRegionsMeanShift)
{
    CCommandFixture fx;
    const std::string vec = fx.File("regions.vec");
    const std::vector<int> regionOf = WriteRegions(vec, kBlocks);
    // Blocks 2 and 4 have no control pairs and give none.
    const std::vector<int> n = {9, 4, 0, 9, 0};
    const std::string pairs = WritePairs(fx, "pairs.txt", MakePairs(kBlocks, n));

    const qvtest::ProcessResult p = qvtest::RunCommand(std::string("'") + QV_QVRUN +
                                                       "' 'Matching > Estimate Region Disparity > Weighted Average' "
                                                       "'file@match point pair=" + pairs + "' 'file=" + vec + "'");
    EXPECT_EQ(p.exitCode, 0) << p.output;
    EXPECT_EQ(p.output.find("message "), std::string::npos) << p.output;
    const std::string out = fx.File("regions_RegAve_MatchPair.txt");
    ASSERT_TRUE(std::filesystem::exists(out)) << p.output;
    ExpectPairs(ReadOutput(out), ExpectedAverage(vec, regionOf, kBlocks, n), 0);
}
#endif

TEST(RegionDisparityCommands, TransformMapsEveryEstimatedRegionButTheFirst)
{
    CCommandFixture fx;
    const std::string vec = fx.File("regions.vec");
    const std::vector<int> regionOf = WriteRegions(vec, kBlocks);
    // Block 4 has two pairs: too few for the fit, it takes their mean shift.
    const std::vector<int> n = {9, 9, 5, 3, 2};
    const std::string pairs = WritePairs(fx, "pairs.txt", MakePairs(kBlocks, n));
    RunRegionCommand(fx, kTransform, pairs, vec);
    ExpectNothingShown(fx);
    EXPECT_EQ(fx.Written(), std::vector<std::string>{"regions_RegTrans_MatchPair.txt"});

    CGeomPolygon set;
    ASSERT_EQ(set.ReadVec(vec), 1);
    std::vector<Pair> expected;
    for (int region = 1; region < set.m_nPolygons; ++region) {
        const std::size_t b = std::size_t(std::find(regionOf.begin(), regionOf.end(), region) - regionOf.begin());
        ASSERT_LT(b, kBlocks.size());
        const Block& k = kBlocks[b];
        if (n[b] >= 3) {
            AppendRegion(set, region,
                         [&](double x, double y) { return CPoint2D(k.a0 + k.a1 * x + k.a2 * y, y + k.d); }, &expected);
        } else {
            std::vector<int> only(kBlocks.size(), 0);
            only[b] = n[b];
            const std::vector<Pair> control = MakePairs(kBlocks, only);
            const double dx = (control[0].rx - control[0].lx + control[1].rx - control[1].lx) / 2;
            AppendRegion(set, region, [&](double x, double y) { return CPoint2D(x + dx, y + k.d); }, &expected);
        }
    }
    ExpectPairs(ReadOutput(fx.File("regions_RegTrans_MatchPair.txt")), expected, 0);
    // The regions stay with the stereo pair, estimated.
    ASSERT_TRUE(fx.View().m_stereo.m_pLeftRegions);
    EXPECT_EQ(fx.View().m_stereo.m_pLeftRegions->m_pPolygons[std::size_t(regionOf[3])].m_nMatchState, 3);
}

TEST(ObjectPointExams, DeleteThePairsOfObjectAndSmallRegionsAndKeepTheRestAsTheyCame)
{
    // Constant shifts, so no pair is an outlier of its region.
    std::vector<Block> blocks = kBlocks;
    for (Block& b : blocks) {
        b.a1 = 1.0;
        b.a2 = 0.0;
    }
    struct Case {
        int nId;
        const char* szOutput;
        std::set<int> keptBlocks;
    };
    const Case cases[] = {
        {kRemove, "pairs_Obj_Deleted.txt", {0, 2, 3, 4}},   // class 2 goes
        {kFilter, "pairs_Obj_Filtered.txt", {0, 3}},        // classes 1 and 2 and block 4 (7.35) go
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szOutput);
        CCommandFixture fx;
        const std::string vec = fx.File("regions.vec");
        WriteRegions(vec, blocks);
        const std::vector<int> n = {9, 9, 9, 9, 9};
        const std::vector<Pair> input = MakePairs(blocks, n);
        const std::string pairs = WritePairs(fx, "pairs.txt", input);
        RunRegionCommand(fx, c.nId, pairs, vec);
        ExpectNothingShown(fx);
        ASSERT_EQ(fx.Written(), std::vector<std::string>{c.szOutput});

        std::vector<std::string> expected;
        for (std::size_t i = 0; i < input.size(); ++i)
            if (c.keptBlocks.count(int(i / 9)))
                expected.push_back(PairLine(0, input[i], 0.75).substr(1));
        EXPECT_EQ(LinesWithoutIds(fx.File(c.szOutput)), expected);
        const std::vector<OutPair> out = ReadOutput(fx.File(c.szOutput));
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(out[i].id, int(i));
    }
}

TEST(RegionDisparityCommands, OutputsAreNamedAfterTheirInputAndTheListGrowsRunAfterRun)
{
    const std::vector<int> n = {9, 9, 9, 9, 9};
    struct Case {
        int nId;
        const char* szOutput;
    };
    for (const Case& c : {Case{kRemove, "pairs_Obj_Deleted.txt"}, Case{kFilter, "pairs_Obj_Filtered.txt"},
                          Case{kAverage, "regions_RegAve_MatchPair.txt"},
                          Case{kTransform, "regions_RegTrans_MatchPair.txt"}}) {
        CCommandFixture fx;
        const std::string vec = fx.File("regions.vec");
        WriteRegions(vec, kBlocks);
        const std::string pairs = WritePairs(fx, "pairs.txt", MakePairs(kBlocks, n));
        RunRegionCommand(fx, c.nId, pairs, vec);
        EXPECT_EQ(fx.Written(), std::vector<std::string>{c.szOutput});
    }

    // Weighted Average twice on one view, then with another region file.
    CCommandFixture fx;
    const std::string vec = fx.File("regions.vec");
    const std::vector<int> regionOf = WriteRegions(vec, kBlocks);
    const std::string pairs = WritePairs(fx, "pairs.txt", MakePairs(kBlocks, n));
    const std::string out = fx.File("regions_RegAve_MatchPair.txt");
    RunRegionCommand(fx, kAverage, pairs, vec);
    const std::vector<OutPair> first = ReadOutput(out);
    ASSERT_FALSE(first.empty());
    RunRegionCommand(fx, kAverage, pairs, vec);
    std::vector<Pair> twice;
    for (const OutPair& o : first)
        twice.push_back(o.p);
    for (const OutPair& o : first)
        twice.push_back(o.p);
    ExpectPairs(ReadOutput(out), twice, 0);

    // Two wide bands: their outlines follow the list as it stood.
    const std::vector<Block> bands = {{0, 0, 160, 50, 0, 2.0, 1.0, 0.0, 0.5}, {0, 50, 160, 100, 0, -4.0, 1.0, 0.0, 1.5}};
    const std::string vec2 = fx.File("bands.vec");
    const std::vector<int> bandOf = WriteRegions(vec2, bands);
    RunRegionCommand(fx, kAverage, pairs, vec2);
    EXPECT_EQ(fx.Written(), std::vector<std::string>{"bands_RegAve_MatchPair.txt"});
    const std::vector<OutPair> third = ReadOutput(fx.File("bands_RegAve_MatchPair.txt"));
    ASSERT_GT(third.size(), twice.size());
    for (std::size_t i = 0; i < twice.size(); ++i)
        EXPECT_EQ(third[i].id, int(i));
    // The control pairs of the band's blocks, shifted by their mean.
    CGeomPolygon set;
    ASSERT_EQ(set.ReadVec(vec2), 1);
    const std::vector<Pair> control = MakePairs(kBlocks, n);
    std::vector<Pair> expected;
    for (int region = 0; region < set.m_nPolygons; ++region) {
        const int band = bandOf[0] == region ? 0 : 1;
        double dx = 0.0, dy = 0.0;
        int count = 0;
        for (const Pair& p : control)
            if ((p.ly < 50.0) == (band == 0)) {
                dx += p.rx - p.lx;
                dy += p.ry - p.ly;
                ++count;
            }
        AppendRegion(set, region, [&](double x, double y) { return CPoint2D(x + dx / count, y + dy / count); },
                     &expected);
    }
    const std::vector<OutPair> added(third.begin() + std::ptrdiff_t(twice.size()), third.end());
    ASSERT_EQ(added.size(), expected.size());
    for (std::size_t i = 0; i < added.size(); ++i) {
        EXPECT_EQ(added[i].id, int(twice.size() + i));
        EXPECT_NEAR(added[i].p.lx, expected[i].lx, 1e-9) << i;
        EXPECT_NEAR(added[i].p.ly, expected[i].ly, 1e-9) << i;
        EXPECT_NEAR(added[i].p.rx, expected[i].rx, 1e-6) << i;
        EXPECT_NEAR(added[i].p.ry, expected[i].ry, 1e-6) << i;
    }
}

// A line of the pair file that is no row of numbers ends its reading: the
// command says where, with the pairs read before it, and works on exactly
// those. The stop follows the pairs of blocks 0 to 2, so the pairs of
// blocks 3 and 4 (which both exams keep and the average gives regions
// for) are not read. A file whose first line is no row says so and ends
// the command, nothing written.
TEST(ObjectPointExams, APairFileWhoseReadingStoppedIsToldAndItsPairsBeforeTheStopAreUsed)
{
    std::vector<Block> blocks = kBlocks;
    for (Block& b : blocks) {
        b.a1 = 1.0;
        b.a2 = 0.0;
    }
    const std::vector<Pair> input = MakePairs(blocks, {9, 9, 9, 9, 9});
    std::string lines;
    for (std::size_t i = 0; i < input.size(); ++i)
        lines += (i == 27 ? "# strip 2\n" : "") + PairLine(int(i), input[i], 0.75) + "\n";
    const std::string stopped =
        "28, which is not a row of a whole-number id and numbers separated by commas: \"# strip 2\". The 27 control "
        "pairs read before it were used; the rest of the list was not read.";
    struct Case {
        const char* szName;
        int nId;
        std::string text;
        std::string stopped;  // the message after "Reading <path> stopped at line "
        const char* szOutput; // nullptr: nothing written
        std::set<int> keptBlocks;
    };
    const Case cases[] = {
        {"Remove NonGround Object Pts", kRemove, lines, stopped, "pairs_Obj_Deleted.txt", {0, 2}},
        {"Filter Object Pts", kFilter, lines, stopped, "pairs_Obj_Filtered.txt", {0}},
        {"Weighted Average", kAverage, lines, stopped, "regions_RegAve_MatchPair.txt", {}},
        {"a header", kRemove, "id lrow lcol rrow rcol score\n" + lines,
         "1, which is not a row of a whole-number id and numbers separated by blanks or tabs: \"id lrow lcol rrow "
         "rcol score\". No control pair was read before it.",
         nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CCommandFixture fx;
        const std::string vec = fx.File("regions.vec");
        const std::vector<int> regionOf = WriteRegions(vec, blocks);
        const std::string pairs = fx.TextFile("pairs.txt", c.text);
        if (c.szOutput) {
            RunRegionCommand(fx, c.nId, pairs, vec);
        } else {
            fx.Ui().ExpectFile(kPairTitle, pairs);
            ASSERT_EQ(fx.Run(c.nId), ECommandRun::Ran);
        }
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        EXPECT_TRUE(fx.Ui().QueueEmpty());
        std::vector<std::string> shown;
        for (const ShownEvent& e : fx.CommandEvents())
            if (e.kind == "message") {
                shown.push_back(e.text);
                EXPECT_EQ(e.type, unsigned(MB_ICONEXCLAMATION));
                EXPECT_TRUE(ReportsFailure(e));
            }
        EXPECT_EQ(shown, std::vector<std::string>{"Reading " + pairs + " stopped at line " + c.stopped});
        if (!c.szOutput) {
            EXPECT_TRUE(fx.Written().empty());
            continue;
        }
        ASSERT_EQ(fx.Written(), std::vector<std::string>{c.szOutput});
        if (c.nId == kAverage) {
            ExpectPairs(ReadOutput(fx.File(c.szOutput)), ExpectedAverage(vec, regionOf, blocks, {9, 9, 9, 0, 0}), 0);
            continue;
        }
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < 27; ++i)
            if (c.keptBlocks.count(int(i / 9)))
                expected.push_back(PairLine(0, input[i], 0.75).substr(1));
        EXPECT_EQ(LinesWithoutIds(fx.File(c.szOutput)), expected);
    }
}

TEST(RegionDisparityCommands, FailuresAreReportedWithTheirMessages)
{
    const std::vector<int> n = {9, 9, 9, 9, 9};
    struct Case {
        const char* szName;
        int nId;
        // Prepares the inputs; returns the message expected ("" for none).
        std::function<std::string(CCommandFixture&, std::string& pairs, std::string& vec)> prepare;
        bool bSecondDialog;
    };
    const Case cases[] = {
        {"missing pair file", kAverage,
         [](CCommandFixture& fx, std::string& pairs, std::string&) {
             pairs = fx.File("none.txt");
             return "Open match point file " + pairs + " error!";
         },
         false},
        {"pair file without pairs", kRemove,
         [](CCommandFixture& fx, std::string& pairs, std::string&) {
             pairs = fx.TextFile("empty.txt", "");
             return std::string();
         },
         false},
        {"region file that is no region file", kTransform,
         [](CCommandFixture& fx, std::string&, std::string& vec) {
             vec = fx.TextFile("bad.vec", "3\nnot a region file\n");
             return "Open vector file " + vec + " error!";
         },
         true},
        {"output that cannot be written", kFilter,
         [](CCommandFixture& fx, std::string&, std::string&) {
             std::filesystem::create_directory(fx.File("pairs_Obj_Filtered.txt"));
             return "Write file " + fx.File("pairs_Obj_Filtered.txt") + " error!";
         },
         true},
        {"output over the pair file", kAverage,
         [](CCommandFixture& fx, std::string& pairs, std::string&) {
             const std::string over = fx.File("regions_RegAve_MatchPair.txt");
             std::filesystem::copy_file(pairs, over);
             pairs = over;
             return "Output file " + over + " would replace an input file!";
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CCommandFixture fx;
        std::string vec = fx.File("regions.vec");
        WriteRegions(vec, kBlocks);
        std::string pairs = WritePairs(fx, "pairs.txt", MakePairs(kBlocks, n));
        const std::string message = c.prepare(fx, pairs, vec);
        const auto before = qvtest::StampFiles(fx.Dir().Path());
        fx.Ui().ExpectFile(kPairTitle, pairs);
        if (c.bSecondDialog)
            fx.Ui().ExpectFile("", vec);
        ASSERT_EQ(fx.Run(c.nId), ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty());
        EXPECT_TRUE(fx.Ui().QueueEmpty());
        std::vector<std::string> shown;
        for (const ShownEvent& e : fx.CommandEvents())
            if (e.kind == "message") {
                shown.push_back(e.text);
                EXPECT_EQ(e.type, unsigned(MB_ICONEXCLAMATION));
            }
        EXPECT_EQ(shown, message.empty() ? std::vector<std::string>{} : std::vector<std::string>{message});
        EXPECT_TRUE(qvtest::ChangedFiles(before, qvtest::StampFiles(fx.Dir().Path())).empty());
    }
}

} // namespace
