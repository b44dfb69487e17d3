// Regions of a stored TIN: surface reduction against a literal regrowth of
// every seed, raised blocks removed or kept by their area, merging, plane-cut
// segmentation, surface smoothing and the region queries.
#include "tin/TIN.h"

#include "platform/RecordingPainter.h"
#include "platform/ScriptedInteraction.h"
#include "PlaneCutReference.h"
#include "TinModelUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>

using namespace tintest;
using tinmodel::Load;

namespace {

// Flat ground at 0 on a grid of cols x rows unit squares' corners, with
// raised blocks: {x0, y0, x1, y1, height} over the points they cover.
struct Block {
    double x0, y0, x1, y1, h;
};

std::vector<TinPoint> Terrain(int cols, int rows, const std::vector<Block>& blocks)
{
    return tinmodel::GridCorners(cols, rows, 1.0, [&](double x, double y) {
        double z = 0.0;
        for (const Block& b : blocks)
            if (x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1)
                z = std::max(z, b.h);
        return z;
    });
}

std::set<int> RemovedIds(const CTin& tin)
{
    std::set<int> out;
    for (int v = 0; v < tin.GetPointCount(); ++v)
        if (tin.GetVertex(v)->id == -1)
            out.insert(v);
    return out;
}

std::set<int> VerticesIn(const CTin& tin, const Block& b)
{
    std::set<int> out;
    for (int v = 0; v < tin.GetPointCount(); ++v) {
        const CTinVertex* p = tin.GetVertex(v);
        if (p->x >= b.x0 && p->x <= b.x1 && p->y >= b.y0 && p->y <= b.y1)
            out.insert(v);
    }
    return out;
}

TEST(TinSurfaceReduction, SmallBlocksGoLargeOnesStay)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    // Seeds are the steepest 5 % of the vertices: blocks of one height
    // (walls of 4.05 fall inside a histogram bin) are seeded alike.
    const Block small{5, 5, 7, 7, 4.05}, large{15, 10, 26, 21, 4.05}, joinA{5, 20, 6, 21, 3.05}, joinB{9, 20, 10, 21, 3.05},
        ridge{6, 20, 9, 20, 3.55}, level{6, 20, 9, 20, 3.05};
    struct Case {
        const char* name;
        std::vector<Block> blocks;
        double minArea;
        std::vector<Block> removed;
        std::size_t regions;
    };
    const std::vector<Case> cases = {
        {"small block", {small}, 10.0, {small}, 1},
        {"large block", {large}, 10.0, {}, 0},
        {"both", {small, large}, 10.0, {small}, 1},
        {"both, larger minimum", {small, large}, 200.0, {small, large}, 2},
        // Two blocks joined by a ridge at least as high as the seeds make
        // one region.
        {"joined blocks", {joinA, joinB, ridge}, 5.0, {joinA, joinB, ridge}, 1},
        {"blocks apart", {joinA, joinB}, 5.0, {joinA, joinB}, 2},
        // Together they cover 2 square metres; each alone 1.
        {"joined blocks, too large together", {joinA, joinB, level}, 1.5, {}, 0},
        {"blocks apart, each small enough", {joinA, joinB}, 1.5, {joinA, joinB}, 2},
    };
    for (const Case& c : cases) {
        CTin tin;
        ASSERT_EQ(Load(tin, Terrain(30, 25, c.blocks), dir), 0) << c.name;
        ASSERT_EQ(tin.SurfaceReduction(c.minArea), 1) << c.name;
        std::set<int> expected;
        for (const Block& b : c.removed) {
            const std::set<int> in = VerticesIn(tin, b);
            expected.insert(in.begin(), in.end());
        }
        EXPECT_EQ(RemovedIds(tin), expected) << c.name;
        EXPECT_EQ(tin.m_regions.size(), c.regions) << c.name;
    }
    // All slopes equal: one bin, its value the threshold, nothing steeper.
    CTin plane;
    ASSERT_EQ(Load(plane, tinmodel::GridCorners(8, 8, 1.0, [](double x, double) { return 2.0 * x; }), dir), 0);
    ASSERT_EQ(plane.SurfaceReduction(0.5), 1);
    EXPECT_TRUE(RemovedIds(plane).empty());
    EXPECT_TRUE(plane.m_regions.empty());
}

// Surface reduction as written: every seed in ascending height that is still
// unlabelled grows its region again, however large.
void LiteralReduction(CTin& tin, double minArea)
{
    ASSERT_EQ(tin.CalcPointSlopes(), 1);
    double threshold = 0.0;
    ASSERT_EQ(tin.SlopeThreshold(0.1, 0.05, &threshold), 1);
    std::vector<SlopeRecord> records;
    for (int v = 0; v < tin.GetPointCount(); ++v)
        if (tin.m_pSlopes[std::size_t(v)] > threshold)
            records.push_back({tin.GetVertex(v)->z, tin.m_pSlopes[std::size_t(v)], v});
    std::stable_sort(records.begin(), records.end(), CompareSlopeRecordZ);
    ASSERT_EQ(tin.ResetLabels(-1), 1);
    ASSERT_EQ(tin.CalcTrianglesArea(), 1);
    int label = 0;
    for (const SlopeRecord& r : records) {
        if (tin.m_pLabels[std::size_t(r.vertex)] != -1)
            continue;
        CTinRegion region;
        ASSERT_EQ(tin.GrowRegion(r.vertex, r.z, label, &region), 1);
        if (tin.RegionArea(&region) >= minArea) {
            for (int m : region.m_members)
                tin.m_pLabels[std::size_t(m)] = -1;
        } else {
            tin.m_regions.push_back(region);
            ++label;
        }
    }
    tin.MarkRegionPointsRemoved();
}

TEST(TinSurfaceReduction, SameResultsAsGrowingEverySeedAgain)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    std::mt19937 rng(2024);
    for (int trial = 0; trial < 12; ++trial) {
        // Rolling ground in steps of a quarter metre (ties between seeds),
        // buildings of many sizes, some touching, and noise.
        std::uniform_real_distribution<double> pos(0.0, 40.0), size(0.5, 8.0), height(1.0, 8.0), noise(0.0, 1.0);
        std::vector<Block> blocks;
        for (int b = 0; b < 10; ++b) {
            const double x = pos(rng), y = pos(rng);
            blocks.push_back({x, y, x + size(rng), y + size(rng), std::round(height(rng) * 4.0) / 4.0});
        }
        std::vector<TinPoint> c = tinmodel::GridCorners(41, 41, 1.0, [&](double x, double y) {
            double z = std::round((1.5 * std::sin(x / 7.0) + std::cos(y / 5.0)) * 4.0) / 4.0;
            for (const Block& b : blocks)
                if (x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1)
                    z = std::max(z, b.h);
            return z;
        });
        std::vector<double> jitter(41 * 41);
        for (double& j : jitter)
            j = noise(rng) < 0.1 ? 0.25 : 0.0;
        for (TinPoint& p : c)
            p.z += jitter[std::size_t(p.id)];
        const double minArea = std::vector<double>{2.0, 6.0, 15.0, 40.0}[std::size_t(trial % 4)];
        CTin fast, literal;
        ASSERT_EQ(Load(fast, c, dir), 0);
        ASSERT_EQ(Load(literal, c, dir), 0);
        ASSERT_EQ(fast.SurfaceReduction(minArea), 1);
        LiteralReduction(literal, minArea);
        ASSERT_EQ(fast.m_regions.size(), literal.m_regions.size()) << trial;
        for (std::size_t r = 0; r < fast.m_regions.size(); ++r) {
            EXPECT_EQ(fast.m_regions[r].m_nLabel, literal.m_regions[r].m_nLabel);
            EXPECT_EQ(fast.m_regions[r].m_dHeight, literal.m_regions[r].m_dHeight);
            EXPECT_EQ(fast.m_regions[r].m_dArea, literal.m_regions[r].m_dArea);
            EXPECT_EQ(fast.m_regions[r].m_members, literal.m_regions[r].m_members);
        }
        EXPECT_EQ(fast.m_pLabels, literal.m_pLabels) << trial;
        EXPECT_EQ(RemovedIds(fast), RemovedIds(literal)) << trial;
        // The trial must exercise both kinds of region.
        EXPECT_FALSE(literal.m_regions.empty()) << trial;
    }
}

TEST(TinRegionGrowing, TakesOverOtherLabelsAndSplitsAboveACut)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    // A plateau at 5 with two peaks at 10.
    const Block plateau{2, 2, 12, 12, 5.0}, peakA{4, 4, 5, 5, 10.0}, peakB{9, 9, 10, 10, 10.0};
    CTin tin;
    ASSERT_EQ(Load(tin, Terrain(15, 15, {plateau, peakA, peakB}), dir), 0);
    ASSERT_EQ(tin.BuildVertexNeighbours(), 1);
    ASSERT_EQ(tin.ResetLabels(-1), 1);
    int label = -1;
    ASSERT_EQ(tin.LabelRegionsAbove(3.0, &label), 1);
    ASSERT_EQ(tin.m_regions.size(), 1u);
    EXPECT_EQ(label, 0);
    EXPECT_EQ(std::set<int>(tin.m_regions[0].m_members.begin(), tin.m_regions[0].m_members.end()), VerticesIn(tin, plateau));
    ASSERT_EQ(tin.SplitRegionAbove(0, 6.0, &label), 1);
    ASSERT_EQ(tin.m_regions.size(), 3u);
    EXPECT_EQ(label, 2);
    EXPECT_EQ(std::set<int>(tin.m_regions[1].m_members.begin(), tin.m_regions[1].m_members.end()), VerticesIn(tin, peakA));
    EXPECT_EQ(tin.m_regions[2].m_dHeight, 6.0);
    // The peaks' vertices were taken over; the plateau keeps listing them.
    const int peakVertex = *VerticesIn(tin, peakA).begin();
    EXPECT_EQ(tin.m_pLabels[std::size_t(peakVertex)], 1);
    EXPECT_EQ(tin.m_regions[0].m_members.size(), VerticesIn(tin, plateau).size());

    ASSERT_EQ(tin.CalcTrianglesArea(), 1);
    ASSERT_EQ(tin.CalcRegionAreas(), 1);
    EXPECT_DOUBLE_EQ(tin.m_regions[1].m_dArea, 1.0);
    // The plateau's triangles that touch a peak no longer carry its label.
    // (16 triangles touch a block of 2 x 2 vertices.)
    EXPECT_DOUBLE_EQ(tin.m_regions[0].m_dArea, 100.0 - 2.0 * 8.0);

    // Boundary: members with a neighbour below the region's height.
    ASSERT_EQ(tin.FindRegionBoundary(&tin.m_regions[1]), 1);
    EXPECT_EQ(tin.m_regions[1].m_boundary.size(), 4u);
    ASSERT_EQ(tin.FindRegionBoundary(&tin.m_regions[0]), 1);
    EXPECT_EQ(tin.m_regions[0].m_boundary.size(), 40u);
}

TEST(TinPlaneCut, SplitsLargeRegionsUpToTheTop)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    const Block plateau{2, 2, 12, 12, 5.0}, peakA{4, 4, 5, 5, 10.0}, peakB{9, 9, 10, 10, 10.0};
    struct Case {
        double zMax;
        std::vector<Block> regions;
        double height;
    };
    // Cut at 3: the plateau, too large; cut again at 6: the two peaks.
    const Case cases[] = {{20.0, {peakA, peakB}, 6.0}, {2.0, {plateau}, 3.0}};
    for (const Case& c : cases) {
        CTin tin;
        ASSERT_EQ(Load(tin, Terrain(15, 15, {plateau, peakA, peakB}), dir), 0);
        ASSERT_EQ(tin.SegmentByPlaneCut(0.0, c.zMax, 3.0, 5.0), 1);
        ASSERT_EQ(tin.m_regions.size(), c.regions.size()) << c.zMax;
        for (std::size_t r = 0; r < c.regions.size(); ++r) {
            const CTinRegion& got = tin.m_regions[r];
            EXPECT_EQ(std::set<int>(got.m_members.begin(), got.m_members.end()), VerticesIn(tin, c.regions[r]));
            EXPECT_EQ(got.m_dHeight, c.height);
        }
    }
    // A step lost in rounding against the heights must not split a region
    // into itself over and over.
    CTin far;
    ASSERT_EQ(Load(far, tinmodel::GridCorners(6, 6, 1.0, [](double, double) { return 1e17; }), dir), 0);
    ASSERT_EQ(far.SegmentByPlaneCut(1e17, 2e17, 1.0, 1.0), 1);
    EXPECT_EQ(far.m_regions.size(), 1u);

    CTin tin;
    ASSERT_EQ(Load(tin, Terrain(15, 15, {plateau}), dir), 0);
    const std::size_t before = ui->Messages().size();
    for (double step : {0.0, -1.0, std::nan("")})
        EXPECT_EQ(tin.SegmentByPlaneCut(0.0, 10.0, step, 5.0), -1);
    EXPECT_EQ(ui->Messages().size(), before + 3);
    EXPECT_TRUE(tin.m_regions.empty());
}

// Scattered points about 1.5 apart on a cols x rows field, triangulated,
// heights from z(x, y); then the heights of some points set apart (by
// their number).
std::vector<TinPoint> Site(int cols, int rows, const std::function<double(double, double)>& z,
                           const std::vector<std::pair<int, double>>& set = {})
{
    std::mt19937 rng(86);
    std::uniform_real_distribution<double> jitter(-0.5, 0.5);
    std::vector<TinPoint> pts;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            const double x = 1.5 * i + jitter(rng), y = 1.5 * j + jitter(rng);
            pts.push_back({int(pts.size()), x, y, z(x, y), 1.0});
        }
    for (const auto& [k, h] : set)
        pts[std::size_t(k)].z = h;
    return tinmodel::DelaunayCorners(pts);
}

// Rolling ground about 100 with raised blocks of several heights and sizes
// (two of them touching) and noise of a few centimetres.
double Town(double x, double y)
{
    static const Block blocks[] = {{4, 4, 10, 9, 106.2},   {12, 3, 14, 5, 103.1},   {20, 20, 29, 27, 108.75},
                                   {22, 18, 25, 20, 104.4}, {5, 24, 6.5, 25.5, 109}, {27, 6, 33, 12, 102.35}};
    double z = 100.0 + 2.0 * std::sin(x / 9.0) * std::cos(y / 7.0) + 0.04 * std::sin(13.0 * x + 7.0 * y);
    for (const Block& b : blocks)
        if (x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1)
            z = std::max(z, b.h + 0.05 * std::cos(3.0 * x));
    return z;
}

std::uint64_t Bits(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Every region field and every label the same, doubles to the bit.
void ExpectSameRegions(const CTin& got, const CTin& want)
{
    ASSERT_EQ(got.m_regions.size(), want.m_regions.size());
    for (std::size_t r = 0; r < got.m_regions.size(); ++r) {
        const CTinRegion &a = got.m_regions[r], &b = want.m_regions[r];
        EXPECT_EQ(a.m_nLabel, b.m_nLabel) << r;
        EXPECT_EQ(Bits(a.m_dHeight), Bits(b.m_dHeight)) << r << ": " << a.m_dHeight << " against " << b.m_dHeight;
        EXPECT_EQ(Bits(a.m_dArea), Bits(b.m_dArea)) << r;
        EXPECT_EQ(a.m_members, b.m_members) << r;
        EXPECT_EQ(a.m_boundary, b.m_boundary) << r;
    }
    EXPECT_EQ(got.m_pLabels, want.m_pLabels);
}

TEST(TinPlaneCut, SameRegionsLabelsAndFilesAsCuttingStepByStep)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    const int kCols = 20, kRows = 18;
    auto steps = [](double scale) {
        return [scale](double x, double y) { return std::round(Town(x, y) * scale) / scale; };
    };
    // A trench of points far below across the whole field and along its
    // top and bottom rows, cutting it into two large parts above it; and
    // one that stops halfway.
    std::vector<std::pair<int, double>> trench, halfTrench;
    for (int j = 0; j < kRows; ++j)
        for (int i = 0; i < kCols; ++i)
            if (i == 11 || i == 12 || j == 0 || j == kRows - 1)
                (j < kRows / 2 ? halfTrench : trench).push_back({j * kCols + i, 45.0 - 0.001 * j});
    trench.insert(trench.end(), halfTrench.begin(), halfTrench.end());
    const double k2p50 = 1125899906842624.0;
    struct Case {
        const char* name;
        std::function<double(double, double)> z;
        std::vector<std::pair<int, double>> set;
        double minArea;
        int runs = 1;        // runs in a row on the same TIN
        bool reduce = false; // surface reduction first (its regions stay)
    };
    const std::vector<Case> cases = {
        {"clean", Town, {}, 40.0},
        {"clean, small regions", Town, {}, 4.0},
        {"one point far below", Town, {{300, 40.0}}, 40.0},
        {"one point far below, small regions", Town, {{300, 40.0}}, 4.0},
        {"one point far below, nothing small enough", Town, {{300, 40.0}}, 1e6},
        {"two points far below at two depths", Town, {{17, 40.0}, {400, 70.0}}, 40.0},
        {"a trench far below", Town, trench, 40.0},
        {"half a trench", Town, halfTrench, 40.0},
        // Terraces a metre apart: cuts within a terrace keep whole regions.
        {"terraces", steps(1.0), {}, 30.0},
        {"terraces above a point far below", steps(1.0), {{0, 40.0}}, 30.0},
        // Up through zero, where the tenths' sums pass many binades.
        {"about zero", [](double x, double y) { return Town(x, y) - 101.0; }, {{250, -60.0}}, 25.0},
        // Near 2^50 a tenth is rounded to an eighth and, above it, lost:
        // the cuts stop at 2^50.
        {"where the step is lost",
         [&](double x, double y) { return k2p50 - 106.0 + std::round(Town(x, y) * 4.0) / 4.0; },
         {{260, k2p50 - 100.0}},
         25.0},
        {"run twice", Town, {{300, 60.0}}, 40.0, 2},
        {"after surface reduction", Town, {{300, 60.0}}, 40.0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TinPoint> corners = Site(kCols, kRows, c.z, c.set);
        CTin engine, literal;
        ASSERT_EQ(Load(engine, corners, dir), 0);
        ASSERT_EQ(Load(literal, corners, dir), 0);
        if (c.reduce) {
            ASSERT_EQ(engine.SurfaceReduction(15.0), 1);
            ASSERT_EQ(literal.SurfaceReduction(15.0), 1);
            ASSERT_FALSE(literal.m_regions.empty());
        }
        for (int run = 0; run < c.runs; ++run) {
            SCOPED_TRACE(run);
            const std::string g1 = dir.File("engine_Grd.pts"), n1 = dir.File("engine_NonGrd.pts");
            const std::string g2 = dir.File("literal_Grd.pts"), n2 = dir.File("literal_NonGrd.pts");
            const std::size_t before = ui->Messages().size();
            ASSERT_EQ(planecut::SegmentAndWrite(literal, c.minArea, true, g2, n2), 1);
            ASSERT_EQ(planecut::SegmentAndWrite(engine, c.minArea, false, g1, n1), 1);
            // (A points file of no point is reported, by both.)
            EXPECT_EQ((ui->Messages().size() - before) % 2, 0u);
            ExpectSameRegions(engine, literal);
            const std::vector<unsigned char> ground = ReadBytes(g2), nonGround = ReadBytes(n2);
            EXPECT_EQ(ReadBytes(g1), ground);
            EXPECT_EQ(ReadBytes(n1), nonGround);
            for (int v = 0; v < literal.GetPointCount(); ++v)
                ASSERT_EQ(engine.GetVertex(v)->id, literal.GetVertex(v)->id) << v;
        }
    }

    // The same cuts with the highest one below the top of the TIN, where
    // the cutting ends early: above the points far below (while every
    // region is still cut into itself) and within the ground.
    const std::vector<TinPoint> corners = Site(kCols, kRows, Town, {{300, 40.0}, {301, 70.0}});
    for (double zMax : {50.0, 70.0, 70.05, 99.0, 101.5, 104.0}) {
        SCOPED_TRACE(zMax);
        CTin engine, literal;
        ASSERT_EQ(Load(engine, corners, dir), 0);
        ASSERT_EQ(Load(literal, corners, dir), 0);
        ASSERT_EQ(planecut::StepByStep(literal, 40.0, zMax, 0.1, 30.0), 1);
        ASSERT_EQ(engine.SegmentByPlaneCut(40.0, zMax, 0.1, 30.0), 1);
        ExpectSameRegions(engine, literal);
    }
}

// Regions and labels left from before (surface reduction's objects, an
// earlier run's regions, labels of dropped regions, regions grown anywhere)
// take part in the cuts: regions of the same label count each other's
// triangles, a vertex of the label being grown stops the growing, regions
// overlap and take each other's vertices. The results stay those of the
// cuts taken one by one.
TEST(TinPlaneCut, SameResultsAfterRegionsAndLabelsLeftFromBefore)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    std::mt19937 rng(8686);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto terraces = [](double x, double y) { return std::round(Town(x, y) * 2.0) / 2.0; };
    for (int trial = 0; trial < 48; ++trial) {
        SCOPED_TRACE(trial);
        const int kind = trial % 4;
        const std::vector<TinPoint> corners = Site(14, 13, trial % 2 ? terraces : Town, {{40, 94.0}});
        CTin engine, literal;
        ASSERT_EQ(Load(engine, corners, dir), 0);
        ASSERT_EQ(Load(literal, corners, dir), 0);
        const int n = engine.GetPointCount();
        std::uniform_int_distribution<int> vertex(0, n - 1);
        const double minArea = 3.0 + 30.0 * unit(rng);
        for (CTin* tin : {&engine, &literal}) {
            ASSERT_EQ(tin->BuildVertexNeighbours(), 1);
            ASSERT_EQ(tin->ResetLabels(-1), 1);
        }
        if (kind == 0) {
            // Objects of surface reduction.
            const double area = 2.0 + 20.0 * unit(rng);
            ASSERT_EQ(engine.SurfaceReduction(area), 1);
            ASSERT_EQ(literal.SurfaceReduction(area), 1);
        } else if (kind == 1) {
            // An earlier run's regions and labels, or its labels alone (its
            // regions all dropped as flat).
            const double area = 3.0 + 30.0 * unit(rng);
            ASSERT_EQ(planecut::StepByStep(engine, 94.0, 200.0, 0.1, area), 1);
            ASSERT_EQ(planecut::StepByStep(literal, 94.0, 200.0, 0.1, area), 1);
            if (trial % 8 == 1) {
                engine.m_regions.clear();
                literal.m_regions.clear();
            }
        } else {
            // Labels of small numbers, which the cuts give again, on many
            // vertices; then (kind 3) regions grown anywhere under them.
            std::uniform_int_distribution<int> label(0, kind == 2 ? 60 : 8);
            for (int k = 0; k < n / 2; ++k) {
                const std::size_t v = std::size_t(vertex(rng));
                engine.m_pLabels[v] = literal.m_pLabels[v] = label(rng);
            }
            for (int k = 0; kind == 3 && k < 6; ++k) {
                const int seed = vertex(rng), own = label(rng);
                const double cut = engine.GetVertex(seed)->z - 3.0 * unit(rng);
                for (CTin* tin : {&engine, &literal}) {
                    CTinRegion region;
                    ASSERT_EQ(tin->GrowRegion(seed, cut, own, &region), 1);
                    tin->m_regions.push_back(region);
                }
            }
        }
        ASSERT_EQ(planecut::StepByStep(literal, 94.0, literal.GetExtent()[5], 0.1, minArea), 1);
        ASSERT_EQ(engine.SegmentByPlaneCut(94.0, engine.GetExtent()[5], 0.1, minArea), 1);
        ExpectSameRegions(engine, literal);
        if (HasFailure())
            break;
    }
}

// Small grids drawn as pictures, where a region that is cut into itself
// has neighbours that carry its label from before, or that were kept out of
// it so and taken later by another region: they count in its area, or join
// it at its next cut, while no copy of it has them; or where its copy's
// area is exactly the minimum. Each run cuts from the lowest to the highest
// vertex and drops the flat regions, as the command does; the regions and
// labels after every run are those of the cuts taken one by one.
TEST(TinPlaneCut, SameResultsBesideVerticesOfTheCopysLabel)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    struct Before {
        std::string marks; // its members: the vertices of these marks
        int label;
        double height;
    };
    struct Run {
        double step, minArea;
    };
    struct Case {
        const char* name;
        std::vector<std::string> rows; // top row first, a unit apart
        std::map<char, double> heights;
        std::map<char, int> labels;  // labels from before, the others -1
        std::vector<Before> regions; // regions from before
        std::vector<Run> runs;
        std::vector<int> last; // the labels of the regions left
    };
    const std::vector<Case> cases = {
        // The first run leaves the plateau and the ridge q beside it as one
        // region of label 2; the rows of ground under 0.2 and under 0.3 keep
        // labels 0 and 1. The second run, with a smaller minimum, cuts the
        // plateau into itself under labels 0, 1, 2 and 3: the first three
        // count the triangles they share with the ground or the ridge of
        // their label (areas 9.5, 6 and 6 > 5); the last has the plateau's 4
        // alone.
        {"a second run with a smaller minimum area",
         {"........", "........", "........", "..PPPq..", "..PPPq..", "..PPPq..", "..lll...", "o......."},
         {{'o', 0.0}, {'.', 0.15}, {'l', 0.25}, {'q', 0.35}, {'P', 10.0}},
         {},
         {},
         {{0.1, 7.0}, {0.1, 5.0}},
         {3}},
        // The plateau with u, cut at 1 under label 0, stops at m (label 0);
        // cut at 2 under label 1 it takes m in place of u and stops at w
        // (label 1), which lies exactly at its next cut, 3, and joins the
        // region cut there. (A vertex exactly at the next cut beside a copy
        // always carries the copy's label, so either test alone turns it
        // away.)
        {"a vertex of the copy's label at its next cut",
         {"........", "..PPP...", ".uPPPmw.", "..PPP...", "........"},
         {{'.', 0.0}, {'P', 10.0}, {'u', 1.5}, {'m', 10.0}, {'w', 3.0}},
         {{'m', 0}, {'w', 1}},
         {},
         {{1.0, 3.0}},
         {9}},
        // Two regions from before: the plateau, cut at 2 under label 0,
        // stops at w (label 0); the tower T, listed with x, cut at 7 under
        // label 1, takes w. Cut at 3, the plateau takes w and the tower back.
        {"a vertex kept out of the copy, then taken by a region cut higher",
         {".........", "..PPP.TT.", "..PPPwTT.", "..PPP....", "x........"},
         {{'.', 0.0}, {'x', 0.0}, {'P', 5.0}, {'w', 9.0}, {'T', 9.5}},
         {{'P', 7}, {'T', 8}, {'x', 8}, {'w', 0}},
         {{"P", 7, 1.0}, {"Tx", 8, 6.0}},
         {{1.0, 0.5}},
         {1, 8}},
        // Cut at 1 under label 0 the plateau counts the triangle it shares
        // with a (area 4.5 > 4); cut at 2 under label 1 it has exactly the
        // minimum, 4, and is kept.
        {"a copy of exactly the minimum area",
         {"......", ".PPP..", ".PPPa.", ".PPP..", "......"},
         {{'.', 0.0}, {'a', 0.0}, {'P', 10.0}},
         {{'a', 0}},
         {},
         {{1.0, 4.0}},
         {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int rows = int(c.rows.size()), cols = int(c.rows[0].size());
        auto at = [&](double x, double y) { return c.rows[std::size_t(rows - 1 - int(y))][std::size_t(x)]; };
        const std::vector<TinPoint> corners =
            tinmodel::GridCorners(cols, rows, 1.0, [&](double x, double y) { return c.heights.at(at(x, y)); });
        CTin engine, literal;
        ASSERT_EQ(Load(engine, corners, dir), 0);
        ASSERT_EQ(Load(literal, corners, dir), 0);
        for (CTin* tin : {&engine, &literal}) {
            ASSERT_EQ(tin->BuildVertexNeighbours(), 1);
            ASSERT_EQ(tin->ResetLabels(-1), 1);
            for (const Before& b : c.regions) {
                CTinRegion region;
                region.m_nLabel = b.label;
                region.m_dHeight = b.height;
                tin->m_regions.push_back(region);
            }
            for (int v = 0; v < tin->GetPointCount(); ++v) {
                const char mark = at(tin->GetVertex(v)->x, tin->GetVertex(v)->y);
                if (const auto label = c.labels.find(mark); label != c.labels.end())
                    tin->m_pLabels[std::size_t(v)] = label->second;
                for (std::size_t r = 0; r < c.regions.size(); ++r)
                    if (c.regions[r].marks.find(mark) != std::string::npos)
                        tin->m_regions[r].m_members.push_back(v);
            }
        }
        for (std::size_t run = 0; run < c.runs.size(); ++run) {
            SCOPED_TRACE(run);
            const double* ext = literal.GetExtent();
            ASSERT_EQ(planecut::StepByStep(literal, ext[4], ext[5], c.runs[run].step, c.runs[run].minArea), 1);
            ASSERT_EQ(engine.SegmentByPlaneCut(ext[4], ext[5], c.runs[run].step, c.runs[run].minArea), 1);
            ASSERT_EQ(literal.RemoveFlatRegions(0.0), 1);
            ASSERT_EQ(engine.RemoveFlatRegions(0.0), 1);
            ExpectSameRegions(engine, literal);
        }
        std::vector<int> last;
        for (const CTinRegion& r : literal.m_regions)
            last.push_back(r.m_nLabel);
        EXPECT_EQ(last, c.last);
    }
}

// Far enough below, the tenths from the lowest point number more regions
// than an int32 label can tell apart: refused with a message, where the
// cuts one by one would have run for days.
TEST(TinPlaneCut, MoreCutsThanLabelsAreRefused)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    CTin near, far;
    ASSERT_EQ(Load(near, Site(12, 12, Town, {{30, -1e8}}), dir), 0);
    ASSERT_EQ(Load(far, Site(12, 12, Town, {{30, -1e9}}), dir), 0);
    const std::size_t before = ui->Messages().size();
    // A hundred million metres below: some 10^9 cuts, labels to spare.
    ASSERT_EQ(near.SegmentByPlaneCut(-1e8, near.GetExtent()[5], 0.1, 40.0), 1);
    EXPECT_EQ(ui->Messages().size(), before);
    ASSERT_FALSE(near.m_regions.empty());
    EXPECT_GT(near.m_regions.back().m_nLabel, 999'000'000);
    EXPECT_EQ(far.SegmentByPlaneCut(-1e9, far.GetExtent()[5], 0.1, 40.0), -1);
    ASSERT_EQ(ui->Messages().size(), before + 1);
    EXPECT_NE(ui->Messages().back().find("more regions than there are labels"), std::string::npos);
}

TEST(TinRegionQueries, FlatRegionsLowPointsRemovalAndDrawing)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    // A flat mesa at 5 (no steep member), a sharp peak at 8 and a pit.
    std::vector<TinPoint> c = Terrain(12, 12, {{1, 1, 3, 3, 5.0}, {8, 8, 8, 8, 8.0}});
    for (TinPoint& p : c)
        if (p.x == 8 && p.y == 2)
            p.z = -3.0;
    CTin tin;
    ASSERT_EQ(Load(tin, c, dir), 0);
    ASSERT_EQ(tin.BuildVertexNeighbours(), 1);
    ASSERT_EQ(tin.ResetLabels(-1), 1);
    int label = -1;
    ASSERT_EQ(tin.LabelRegionsAbove(4.0, &label), 1);
    ASSERT_EQ(tin.m_regions.size(), 2u);
    ASSERT_EQ(tin.CalcPointSlopes(), 1);
    // The mesa's inner vertex is flat, its rim steep: flat only if no
    // member is steeper than the limit.
    ASSERT_EQ(tin.RemoveFlatRegions(100.0), 1);
    EXPECT_TRUE(tin.m_regions.empty());
    label = -1;
    ASSERT_EQ(tin.ResetLabels(-1), 1);
    ASSERT_EQ(tin.LabelRegionsAbove(4.0, &label), 1);
    ASSERT_EQ(tin.RemoveFlatRegions(6.0), 1);
    ASSERT_EQ(tin.m_regions.size(), 1u);
    EXPECT_EQ(tin.m_regions[0].m_nLabel, 1); // the peak, order kept

    // Steep vertices that nothing undercuts: the pit, and the ground at
    // the foot of the mesa and the peak; found by brute force over the
    // triangles.
    std::vector<int> expected;
    for (int v = 0; v < tin.GetPointCount(); ++v) {
        bool undercut = false;
        for (int t = 0; t < tin.GetTriangleCount(); ++t) {
            const int* k = tin.GetTriangle(t)->m_nVertex;
            if (k[0] == v || k[1] == v || k[2] == v)
                for (int j = 0; j < 3; ++j)
                    undercut = undercut || tin.GetVertex(k[j])->z < tin.GetVertex(v)->z;
        }
        if (tin.m_pSlopes[std::size_t(v)] > 1.0 && !undercut)
            expected.push_back(v);
    }
    std::vector<int> low{99};
    ASSERT_EQ(tin.FindSteepLowPoints(1.0, &low), 1);
    EXPECT_EQ(low, expected);
    const int pit = *VerticesIn(tin, {8, 2, 8, 2, 0}).begin();
    EXPECT_NE(std::find(low.begin(), low.end(), pit), low.end());
    EXPECT_TRUE(tin.IsLocalMinimum(pit));
    EXPECT_FALSE(tin.IsLocalMinimum(pit + 1));
    low = {pit};

    ASSERT_EQ(tin.MarkPointsRemoved(&low), 1);
    EXPECT_EQ(tin.GetVertex(pit)->id, -1);
    ASSERT_EQ(tin.MarkRegionPointsRemoved(), 1);
    EXPECT_EQ(tin.GetVertex(tin.m_regions[0].m_members[0])->id, -1);

    // Drawing: the selected triangle's outline, then every member's edges
    // to neighbours of its own label (a single-vertex region has none).
    qv::CRecordingPainter painter;
    tin.m_selected = {0};
    ASSERT_EQ(tin.DrawSelection(&painter, 10.0), 1);
    const auto lines = painter.CallsOf(qv::PaintCall::kLine);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].x0, 0);
    EXPECT_EQ(lines[0].y0, 110);
    EXPECT_EQ(lines[0].x1, 10);
    EXPECT_EQ(lines[0].y1, 110);
}

TEST(TinSurfaceSmooth, MarksOnlyWhatLiesFarFromTheFittedSurface)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    auto plane = [](double x, double y) { return 100.0 + 0.3 * x - 0.2 * y; };
    struct Case {
        const char* name;
        double spike;   // added at (7, 7)
        bool removeIds; // all ids -1 but four
        std::size_t regions;
    };
    const Case cases[] = {
        {"a plane", 0.0, false, 0},
        {"a spike", 25.0, false, 1},
        // Fewer than five live vertices: the tile's fit fails and it is
        // skipped.
        {"dead tile", 25.0, true, 0},
    };
    for (const Case& c : cases) {
        std::vector<TinPoint> corners = tinmodel::GridCorners(15, 15, 2.0, plane);
        for (TinPoint& p : corners) {
            if (p.x == 14 && p.y == 14)
                p.z += c.spike;
            if (c.removeIds && p.id > 3)
                p.id = -1;
        }
        CTin tin;
        ASSERT_EQ(Load(tin, corners, dir), 0) << c.name;
        // An earlier region: the tiles' labels follow its label.
        tin.m_regions.push_back(CTinRegion{});
        tin.m_regions.back().m_nLabel = 6;
        ASSERT_EQ(tin.SurfaceSmooth(0.1, 1.0, 5.0), 1) << c.name;
        ASSERT_EQ(tin.m_regions.size(), 1 + c.regions) << c.name;
        if (c.regions == 1) {
            EXPECT_EQ(tin.m_regions[1].m_nLabel, 7);
            ASSERT_EQ(tin.m_regions[1].m_members.size(), 1u);
            const CTinVertex* v = tin.GetVertex(tin.m_regions[1].m_members[0]);
            EXPECT_EQ(v->x, 14.0);
            EXPECT_EQ(v->y, 14.0);
        }
        // Heights are not changed.
        EXPECT_EQ(tin.GetVertex(0)->z, plane(0.0, 0.0));
    }
    // A sliver extent (a millimetre by a thousand kilometres) gets tiles in
    // proportion to its vertices, each vertex in one of them.
    std::vector<TinPoint> sliver;
    for (int i = 0; i < 20; ++i) {
        const double y = i * 5e4;
        sliver.insert(sliver.end(), {{3 * i, 0.0, y, 1, 1}, {3 * i + 1, 1e-3, y, 2, 1}, {3 * i + 2, 0.0, y + 5e4, 3, 1}});
    }
    CTin thin;
    ASSERT_EQ(Load(thin, sliver, dir), 0);
    std::vector<std::vector<std::int32_t>> tiles;
    int rows = 0, cols = 0;
    ASSERT_GT(thin.BuildTiles(2000, &tiles, &rows, &cols), 0);
    EXPECT_LE(tiles.size(), std::size_t(4 * thin.GetPointCount() + 16));
    std::size_t listed = 0;
    for (const auto& t : tiles)
        listed += t.size();
    EXPECT_EQ(listed, std::size_t(thin.GetPointCount()));
    EXPECT_EQ(thin.SurfaceSmooth(0.1, 1.0, 5.0), 1);

    // Points on one line have no area to cut into tiles: refused with a
    // message rather than divided by zero.
    CTin line;
    ASSERT_EQ(Load(line, {{0, 0, 0, 1, 1}, {1, 1, 0, 2, 1}, {2, 2, 0, 3, 1}, {2, 2, 0, 3, 1}, {3, 3, 0, 4, 1}, {1, 1, 0, 2, 1}}, dir), 0);
    const std::size_t before = ui->Messages().size();
    EXPECT_EQ(line.SurfaceSmooth(0.1, 1.0, 5.0), -1);
    EXPECT_EQ(ui->Messages().size(), before + 1);
    EXPECT_TRUE(line.m_regions.empty());
}

} // namespace
