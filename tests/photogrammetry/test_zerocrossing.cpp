// Zero-crossing feature matching: the test bed's normal pair with zero
// crossings made by scipy, matched row by row and by the box search, against
// the truth; row profiles, the candidate rules, control features and their
// buckets on small hand-made rows; rasters that do not fit their images;
// the streams closed on every return; earlier ground points kept.
#include "photogrammetry/StereoPair.h"
#include "photogrammetry/StereoPairDumps.h"
#include "photogrammetry/ZeroCrossingRaster.h"

#include "NormalPairBed.h"
#include "QvTestSupport.h"
#include "WindowTestSupport.h"
#include "ZeroCrossingBed.h"
#include "platform/CLocale.h"
#include "platform/Interaction.h"
#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <filesystem>
#include <cmath>

using namespace qvtest;

namespace {

void ExpectInputs(qv::CScriptedUiGuard& g, const std::string& left, const std::string& right, int win,
                  const std::string& range = "55", const std::string& points = "", const std::string& thresh = "0.75")
{
    g->ExpectDialog("Inputs for matching", {{"Left Image:", left},
                                            {"Right Image:", right},
                                            {"Matched Points:", points},
                                            {"Target Window Width:", std::to_string(win)},
                                            {"Target Window Height:", std::to_string(win)},
                                            {"Max Disparity:", range},
                                            {"Match Threshold:", thresh}});
}

} // namespace

// ---- the normal pair ----------------------------------------------------------------------------

// Mutual matches of the row matcher and the accepted box searches of the
// Feature CC command lie within 1 px of the truth in at least 90 % of the
// cases the right photo sees.
TEST(ZeroCrossingCommands, NormalPairWithinOnePixel)
{
    const CNormalBed& nb = NormalBed();
    Scratch work("qvzx_normal");   // "GroundPts.log" goes to the working folder
    CCwdGuard cwd(work.Path());
    ASSERT_EQ(NormalBedZeroCrossings(), "");
    for (const bool bFeatureCC : {false, true}) {
        SCOPED_TRACE(bFeatureCC ? "Area (Feature CC)" : "Zero_Crossing Point");
        CStereoPair sp;
        qv::CScriptedUiGuard g;
        const std::string pts = nb.dir.File(bFeatureCC ? "featurecc.pts" : "zerox.pts");
        ExpectInputs(g, nb.files.m_strLeft, nb.files.m_strRight, bFeatureCC ? 19 : 11, bFeatureCC ? "55" : "20", pts);
        g->ExpectValue(bFeatureCC ? "Please input a value." : "Please input initial column offset", "-460");
        ASSERT_EQ(bFeatureCC ? sp.MatchFeatureCC() : sp.MatchZeroCrossingPoints(), 1);
        EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
        EXPECT_FALSE(sp.m_pLeftPhoto);   // unloaded
        EXPECT_EQ(sp.m_fpLeftZeroX, nullptr);
        ASSERT_TRUE(sp.m_pGroundPts);
        const CTruthScore s = ScoreGroundPoints(*sp.m_pGroundPts);
        ASSERT_GT(s.nSeen, 1000);
        EXPECT_GE(s.nWithin * 10, s.nSeen * 9);
        // Only Feature CC saves its points.
        EXPECT_EQ(std::filesystem::exists(pts), bFeatureCC);
    }
}

// ---- row profiles and the candidate rules ------------------------------------------------------

namespace {

// A row of n pixels with the given features (column, category).
RowProfile ProfileOf(int n, const std::vector<std::pair<int, int>>& features, int row = 15)
{
    RowProfile p;
    p.Resize(n);
    p.m_nRow = row;
    std::vector<std::uint8_t> bytes(std::size_t(n), 0);
    for (const auto& [c, cat] : features)
        bytes[std::size_t(c)] = static_cast<std::uint8_t>(cat);
    CStereoPair::BuildFeatureProfile(bytes.data(), n, p.Nodes(), &p.m_nFeatures);
    return p;
}

// The chain of a profile recomputed from its categories: every node's
// previous and next feature, and the feature count.
void ExpectChainHolds(const RowProfile& p)
{
    int nFeatures = 0;
    for (int i = 0; i < p.m_nPixels; ++i) {
        int prev = -1, next = -1;
        for (int j = i - 1; j >= 0 && prev < 0; --j)
            prev = p.m_vNodes[std::size_t(j)].category != 0.0f ? j : -1;
        for (int j = i + 1; j < p.m_nPixels && next < 0; ++j)
            next = p.m_vNodes[std::size_t(j)].category != 0.0f ? j : -1;
        EXPECT_EQ(p.m_vNodes[std::size_t(i)].prevFT, prev) << "node " << i;
        EXPECT_EQ(p.m_vNodes[std::size_t(i)].nextFT, next) << "node " << i;
        nFeatures += p.m_vNodes[std::size_t(i)].category != 0.0f;
    }
    EXPECT_EQ(p.m_nFeatures, nFeatures);
}

// Copies the w x w window of src around (sx, sy) into dst around (dx, dy).
void CopyWindow(const CBytes& src, int sx, int sy, CBytes& dst, int dx, int dy, int w = 9)
{
    for (int i = -w / 2; i <= w / 2; ++i)
        for (int j = -w / 2; j <= w / 2; ++j)
            dst.at(dx + j, dy + i) = src.at(sx + j, sy + i);
}

} // namespace

TEST(ZeroCrossingProfiles, BuildAndChain)
{
    struct Case {
        std::vector<std::pair<int, int>> features;
        int result;
    };
    const Case cases[] = {
        {{}, -1},
        {{{4, 255}}, -1},   // one feature
        {{{0, 1}, {9, 2}}, 1},
        {{{3, 255}, {4, 7}, {8, 255}}, 1},
    };
    for (const Case& c : cases) {
        RowProfile p;
        p.Resize(10);
        std::vector<std::uint8_t> bytes(10, 0);
        for (const auto& [col, cat] : c.features)
            bytes[std::size_t(col)] = static_cast<std::uint8_t>(cat);
        int count = -5;
        EXPECT_EQ(CStereoPair::BuildFeatureProfile(bytes.data(), 10, p.Nodes(), &count), c.result);
        p.m_nFeatures = count;
        EXPECT_EQ(count, int(c.features.size()));
        ExpectChainHolds(p);
        for (int i = 0; i < 10; ++i) {
            const FeatureNode& n = p.m_vNodes[std::size_t(i)];
            EXPECT_EQ(n.pos, i);
            EXPECT_EQ(n.category, float(bytes[std::size_t(i)]));
            EXPECT_EQ(n.matchPos, -1);
            EXPECT_EQ(n.score, -FLT_MAX);
            EXPECT_FALSE(n.control);
        }
    }
}

namespace {

// Left texture 120 x 30 and a right raster of another texture; the left
// feature at column 50 of row 15, windows 9 x 9.
struct CRuleBed {
    CBytes l = Texture(120, 30, 31);
    CBytes r = Texture(120, 30, 32);
    CBytes noisy;   // the left raster with a little noise: its windows correlate about 0.95
    CRuleBed()
    {
        noisy = l;
        std::mt19937 rng(33);
        std::uniform_int_distribution<int> u(-12, 12);
        for (auto& v : noisy.px)
            v = static_cast<std::uint8_t>(std::clamp(int(v) + u(rng), 0, 255));
    }
};

struct CRuleCase {
    const char* what;
    std::vector<std::pair<int, int>> copies;       // right columns holding the left window (exact)
    std::vector<std::pair<int, int>> noisyCopies;  // right columns holding the noisy window
    std::vector<std::pair<int, int>> features;     // right features (column, category)
    int offset, range;
    float heldScore;                               // preset score of right node 60
    int expected;                                  // the left feature's match
};

} // namespace

TEST(ZeroCrossingMatching, CandidateRules)
{
    const CRuleBed bed;
    const CRuleCase cases[] = {
        {"equal correlations: the later wins", {{40, 15}, {60, 15}}, {}, {{40, 255}, {60, 255}}, 0, 20, -FLT_MAX, 60},
        {"another category passed over", {{50, 15}}, {{60, 15}}, {{50, 128}, {60, 255}}, 0, 20, -FLT_MAX, 60},
        {"the first of the interval is a candidate", {{40, 15}}, {}, {{40, 255}, {45, 255}}, 0, 10, -FLT_MAX, 40},
        {"predicted column + range is not", {{60, 15}}, {}, {{45, 255}, {60, 255}}, 0, 10, -FLT_MAX, -1},
        {"offset moves the interval", {{30, 15}}, {}, {{30, 255}, {45, 255}}, -15, 10, -FLT_MAX, 30},
        {"held with an equal score", {{60, 15}}, {}, {{60, 255}}, 0, 20, 1.0f, -1},
        {"held with a lower score", {{60, 15}}, {}, {{60, 255}}, 0, 20, 0.99f, 60},
        {"below the threshold", {}, {}, {{60, 255}}, 0, 20, -FLT_MAX, -1},
        {"window leaving the right raster", {{4, 15}}, {}, {{2, 255}, {4, 255}}, -46, 10, -FLT_MAX, 4},
    };
    for (const CRuleCase& c : cases) {
        SCOPED_TRACE(c.what);
        CBytes r = bed.r;
        for (const auto& [x, y] : c.copies)
            CopyWindow(bed.l, 50, 15, r, x, y);
        for (const auto& [x, y] : c.noisyCopies)
            CopyWindow(bed.noisy, 50, 15, r, x, y);
        CPairOf p(bed.l, r);
        p.pair.m_nWinWidth = p.pair.m_nWinHeight = 9;
        p.pair.m_dMatchThresh = 0.75;
        RowProfile left = ProfileOf(120, {{50, 255}});   // one feature: the profile says -1, it is still matched
        RowProfile right = ProfileOf(120, c.features);
        if (right.m_vNodes[60].category != 0.0f)
            right.m_vNodes[60].score = c.heldScore;
        EXPECT_EQ(p.pair.MatchRowFeatures(&left, &right, c.offset, c.range, 2), 1);
        const FeatureNode& L = left.m_vNodes[50];
        EXPECT_EQ(L.matchPos, c.expected);
        if (c.expected >= 0) {
            EXPECT_EQ(right.m_vNodes[std::size_t(c.expected)].matchPos, 50);
            EXPECT_EQ(right.m_vNodes[std::size_t(c.expected)].score, L.score);
            EXPECT_GT(L.score, 0.75f);
        }
    }
}

// The profile dump: written only while the debug trace is on; scores of
// matches that are not positive columns show 0.
TEST(ZeroCrossingProfiles, Dump)
{
    Scratch dir("qvzx_dump");
    RowProfile p = ProfileOf(6, {{1, 255}, {4, 7}});
    p.m_vNodes[1].matchPos = 3;
    p.m_vNodes[1].score = 0.8125f;
    p.m_vNodes[4].matchPos = 0;
    p.m_vNodes[4].score = 0.5f;
    EXPECT_EQ(DumpFeatures(dir.File("f.log"), p), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("f.log")));
    qv::EnableTrace(true);
    const int r = DumpFeatures(dir.File("f.log"), p);
    qv::EnableTrace(false);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(ReadAllText(dir.File("f.log")), "%nPixel = 6  nFeatures = 2\n"
                                              "%pos category prevFT nextFT matchPos score\n"
                                              "0 0 -1 1 -1 0\n"
                                              "1 255 -1 4 3 0.8125\n"
                                              "2 0 1 4 -1 0\n"
                                              "3 0 1 4 -1 0\n"
                                              "4 7 1 -1 0 0\n"
                                              "5 0 4 -1 -1 0\n");
}

// Two left features choosing the same right feature: the right feature
// records the later, better one; the earlier keeps its one-way link.
TEST(ZeroCrossingMatching, LaterBetterLeftFeatureTakesTheRightOne)
{
    const CRuleBed bed;
    CBytes l = bed.l, r = bed.r;
    CopyWindow(bed.noisy, 50, 15, l, 30, 15);   // left 30: the noisy window
    CopyWindow(bed.l, 50, 15, r, 40, 15);       // right 40: the exact window
    CPairOf p(l, r);
    p.pair.m_nWinWidth = p.pair.m_nWinHeight = 9;
    RowProfile left = ProfileOf(120, {{30, 255}, {50, 255}});
    RowProfile right = ProfileOf(120, {{40, 255}});
    p.pair.MatchRowFeatures(&left, &right, 0, 20, 2);
    EXPECT_EQ(left.m_vNodes[30].matchPos, 40);
    EXPECT_EQ(left.m_vNodes[50].matchPos, 40);
    EXPECT_EQ(right.m_vNodes[40].matchPos, 50);
    EXPECT_EQ(right.m_vNodes[40].score, 1.0f);
    EXPECT_LT(left.m_vNodes[30].score, 1.0f);
    // A row matched with an invalid mode or out of range does nothing.
    RowProfile again = ProfileOf(120, {{50, 255}});
    EXPECT_EQ(p.pair.MatchRowFeatures(&again, &right, 0, 20, 3), 1);
    EXPECT_EQ(again.m_vNodes[50].matchPos, -1);
    EXPECT_EQ(p.pair.MatchFeatureByCC(&again, 50, &right, 200, 20, 0.75), -1);
    EXPECT_EQ(p.pair.MatchFeatureByCC(&again, 50, &right, -100, 20, 0.75), -1);
}

// Between control neighbours (mode 1): a control feature at the lower end
// of the interval can be a candidate, one at the upper end cannot; control
// left features are not matched.
TEST(ZeroCrossingMatching, BetweenControlNeighbours)
{
    const CRuleBed bed;
    struct Case {
        const char* what;
        int copyAt;
        int expected;
    };
    const Case cases[] = {{"control at the lower end", 45, 45}, {"control at the upper end", 65, -1},
                          {"plain feature between", 55, 55}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CBytes r = bed.r;
        CopyWindow(bed.l, 50, 15, r, c.copyAt, 15);
        CPairOf p(bed.l, r);
        p.pair.m_nWinWidth = p.pair.m_nWinHeight = 9;
        // Category 5 as the control features have.
        RowProfile left = ProfileOf(120, {{50, 5}, {70, 5}});
        RowProfile right = ProfileOf(120, {{30, 5}, {50, 255}, {55, 5}, {80, 5}});
        const CMatchPair lower(0, CPoint2D(90, 15), CPoint2D(45, 15), 1.0), upper(1, CPoint2D(100, 15), CPoint2D(65, 15), 1.0);
        const std::vector<CMatchPair> pairs{lower, upper};
        EXPECT_EQ(CStereoPair::InsertControlPairs(&left, &right, &pairs), 1);
        ExpectChainHolds(left);
        ExpectChainHolds(right);
        left.m_vNodes[70].control = true;   // a control left feature is skipped
        p.pair.m_dMatchThresh = 0.75;
        EXPECT_EQ(p.pair.MatchRowFeatures(&left, &right, 0, 30, 1), 1);
        EXPECT_EQ(left.m_vNodes[50].matchPos, c.expected);
        EXPECT_EQ(left.m_vNodes[70].matchPos, -1);
        EXPECT_EQ(p.pair.MatchFeatureBetweenNeighbours(&left, 50, &right, 200, 30, 0.75), 0);
        EXPECT_EQ(p.pair.MatchFeatureBetweenNeighbours(&left, 50, &right, -90, 30, 0.75), 0);
    }
}

// Control columns round half up (12.5 -> 13, -0.4 -> 0); a pair with a
// pixel outside its row is inserted into neither row.
TEST(ControlPairs, ColumnsAndChains)
{
    struct Case {
        double lx, rx;
        int lcol, rcol;   // -1: not inserted
    };
    const Case cases[] = {
        {12.5, 20.0, 13, 20}, {-0.4, 5.2, 0, 5}, {29.4, -0.4, 29, 0}, {12.49, 3.0, 12, 3},
        {30.0, 5.0, -1, -1},  {5.0, 29.6, -1, -1}, {-1.6, 5.0, -1, -1}, {std::nan(""), 5.0, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lx << " / " << c.rx);
        RowProfile left = ProfileOf(30, {{3, 255}, {13, 255}, {25, 9}});
        RowProfile right = ProfileOf(30, {{7, 255}});
        const std::vector<CMatchPair> pairs{CMatchPair(4, CPoint2D(c.lx, 2.0), CPoint2D(c.rx, 2.0), 0.9)};
        EXPECT_EQ(CStereoPair::InsertControlPairs(&left, &right, &pairs), 1);
        ExpectChainHolds(left);
        ExpectChainHolds(right);
        int nControls = 0;
        for (const RowProfile* prof : {&left, &right})
            for (const FeatureNode& n : prof->m_vNodes)
                nControls += n.control;
        EXPECT_EQ(nControls, c.lcol < 0 ? 0 : 2);
        if (c.lcol >= 0) {
            const FeatureNode& l = left.m_vNodes[std::size_t(c.lcol)];
            const FeatureNode& r = right.m_vNodes[std::size_t(c.rcol)];
            EXPECT_TRUE(l.control && r.control);
            EXPECT_EQ(l.category, 5.0f);
            EXPECT_EQ(l.matchPos, c.rcol);
            EXPECT_EQ(r.matchPos, c.lcol);
        }
    }
    EXPECT_EQ(CStereoPair::InsertControlPairs(nullptr, nullptr, nullptr), 0);
}

// Buckets: a single pair gives one bucket at the floor of its left y;
// bucket k holds the pairs whose left y rounds half up to firstRow + k;
// pairs whose row lies outside the left raster (y = 1e12, NaN, negative)
// are not bucketed, so no value of the file sizes the table.
TEST(ControlPairs, BucketsByLeftRow)
{
    struct Case {
        std::vector<double> ys;
        int result, firstRow, nRows;
        std::vector<int> rowOf;   // per pair the bucket's row, -1 not bucketed
    };
    const Case cases[] = {
        {{10.0}, 1, 10, 1, {10}},
        {{3.4, 5.6, 5.2, 3.6}, 1, 3, 4, {3, 6, 5, 4}},
        {{1e12, 7.0, std::nan(""), -3.0, -0.4}, 1, -1, 9, {-1, 7, -1, -1, 0}},
        {{1e12, 99.5}, 0, -1, 0, {-1, -1}},
        {{}, 0, -1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.ys));
        std::vector<CMatchPair> pairs;
        for (std::size_t i = 0; i < c.ys.size(); ++i)
            pairs.push_back(CMatchPair(int(i), CPoint2D(1.0, c.ys[i]), CPoint2D(2.0, c.ys[i]), 0.5));
        CMatchRowTable t;
        EXPECT_EQ(CStereoPair::BucketPairsByRow(&pairs, 100, &t), c.result);
        EXPECT_EQ(t.firstRow, c.firstRow);
        EXPECT_EQ(t.nRows, c.nRows);
        ASSERT_EQ(t.rows.size(), std::size_t(c.nRows));
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            int found = -1;
            for (int k = 0; k < t.nRows; ++k)
                for (const CMatchPair& q : t.rows[std::size_t(k)])
                    if (q.m_nId == int(i))
                        found = t.firstRow + k;
            EXPECT_EQ(found, c.rowOf[i]) << "pair " << i;
        }
        for (const auto& bucket : t.rows)
            EXPECT_TRUE(std::is_sorted(bucket.begin(), bucket.end()));
    }
    std::vector<CMatchPair> none;
    EXPECT_EQ(CStereoPair::OffsetMatchPairs(&none, CPoint2D(1, 1), CPoint2D(1, 1)), 0);
    std::vector<CMatchPair> one{CMatchPair(0, CPoint2D(10, 20), CPoint2D(30, 40), 1.0)};
    EXPECT_EQ(CStereoPair::OffsetMatchPairs(&one, CPoint2D(1, 2), CPoint2D(3, 4)), 1);
    EXPECT_EQ(one[0].m_ptLeft.x, 9.0);
    EXPECT_EQ(one[0].m_ptLeft.y, 18.0);
    EXPECT_EQ(one[0].m_ptRight.x, 27.0);
    EXPECT_EQ(one[0].m_ptRight.y, 36.0);
}

// The feature pixels of a rectangle of an open raster, cut to the raster,
// numbered in row order.
TEST(ZeroCrossingRasters, PointsOfARectangle)
{
    Scratch dir("qvzx_points");
    std::vector<std::uint8_t> px(7 * 5, 0);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{6, 0}, std::pair{3, 2}, std::pair{1, 4}, std::pair{6, 4}})
        px[std::size_t(y * 7 + x)] = 200;
    ASSERT_TRUE(WriteLanBytes(dir.File("z.lan"), px, 7, 5));
    std::FILE* fp = std::fopen(dir.File("z.lan").c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    LanHeader h;
    ASSERT_EQ(ReadZeroCrossingHeader(fp, &h), 1);
    struct Case {
        int rect[4];
        std::vector<std::pair<int, int>> expected;
    };
    const Case cases[] = {
        {{-3, -3, 10, 10}, {{0, 0}, {6, 0}, {3, 2}, {1, 4}, {6, 4}}},
        {{1, 1, 5, 4}, {{3, 2}, {1, 4}}},
        {{3, 2, 3, 2}, {{3, 2}}},
        {{4, 0, 2, 4}, {}},
    };
    for (const Case& c : cases) {
        CTinPoints pts;
        EXPECT_EQ(CStereoPair::ZeroCrossingsToPoints(fp, &h, c.rect, &pts), int(c.expected.size()));
        ASSERT_EQ(pts.GetCount(), int(c.expected.size()));
        for (int i = 0; i < pts.GetCount(); ++i) {
            const TinPoint p = *pts.GetPoint(i);
            EXPECT_EQ(p.id, i);
            EXPECT_EQ(+p.x, c.expected[std::size_t(i)].first);
            EXPECT_EQ(+p.y, c.expected[std::size_t(i)].second);
            EXPECT_EQ(+p.z, 0.0);
        }
    }
    std::fclose(fp);
}

// ---- the commands on small pairs ----------------------------------------------------------------

namespace {

// A pair of LAN images (right = left shifted 8 columns: right x = left x -
// 8) with nadir orientation files, in a scratch folder.
struct CShiftPair {
    CBytes l, r;
    CPairFiles files;
    std::string left, right;
    CShiftPair(const Scratch& dir, int cols = 120, int rows = 60)
        : l(Texture(cols, rows, 71)), r(ShiftedLeft(l, 8)), files(dir, l, r), left(files.left), right(files.right)
    {
    }
};

// A zero-crossing raster of one band: header (pixel type, bands, size),
// then the bytes given (which may be fewer than the header claims).
void WriteZeroX(const std::string& path, int ipack, int nbands, int cols, int rows, std::size_t nBytes)
{
    LanHeader h;
    h.SetLanMagic();
    h.IPACK = static_cast<std::uint16_t>(ipack);
    h.NBANDS = static_cast<std::uint16_t>(nbands);
    h.ICOLS = cols;
    h.IROWS = rows;
    std::vector<std::uint8_t> bytes(sizeof h + nBytes, 0);
    std::memcpy(bytes.data(), &h, sizeof h);
    for (std::size_t i = 0; i < nBytes; i += 7)
        bytes[sizeof h + i] = 255;
    WriteAllBytes(path, bytes.data(), bytes.size());
}

enum EZeroXCommand { ZX_POINTS, ZX_OBJECTS, ZX_FEATURECC, ZX_INVARIANT };

int RunZeroX(CStereoPair& sp, EZeroXCommand c)
{
    switch (c) {
    case ZX_POINTS:
        return sp.MatchZeroCrossingPoints();
    case ZX_OBJECTS:
        return sp.MatchFeaturePointsWithObjects();
    case ZX_FEATURECC:
        return sp.MatchFeatureCC();
    case ZX_INVARIANT:
        return sp.MatchZeroCrossingInvariant();
    }
    return 0;
}

// The value prompts of a command that runs to its end.
void ExpectPrompts(qv::CScriptedUiGuard& g, EZeroXCommand c)
{
    if (c == ZX_POINTS || c == ZX_INVARIANT)
        g->ExpectValue("Please input initial column offset", "-8");
    else
        g->ExpectValue("Please input a value.", "-8");
    if (c == ZX_INVARIANT) {
        g->ExpectValue("Please input max row disparity", "1");
        g->ExpectValue("Please input invariant factor", "1.3");
    }
}

} // namespace

// A zero-crossing raster that is missing, not one byte per pixel, not the
// size of its image or shorter than its header says is refused with the
// command's message and -1 (before loading when its header tells, after it
// otherwise); the streams are closed whatever the result, -2 included. Area
// (Feature CC) reads only the left raster.
TEST(ZeroCrossingCommands, RastersThatDoNotFit)
{
    Scratch dir("qvzx_fit");
    CCwdGuard cwd(dir.Path());
    const CShiftPair files(dir);
    const std::size_t n = 120 * 60;
    struct Fault {
        const char* what;
        bool bRight;
        int ipack, nbands, cols, rows;
        std::size_t nBytes;
        bool bMissing, bBeforeLoad;
    };
    const Fault faults[] = {
        {"missing", true, 0, 1, 120, 60, n, true, true},
        {"16-bit pixels", true, 2, 1, 120, 60, 2 * n, false, true},
        {"narrower than its image", true, 0, 1, 119, 60, n, false, false},
        {"more rows than its image", false, 0, 1, 120, 61, n + 120, false, false},
        {"shorter than its header", true, 0, 1, 120, 60, n - 1, false, true},
        {"no rows", false, 0, 1, 120, 0, 0, false, true},
    };
    for (const Fault& f : faults)
        for (const EZeroXCommand c : {ZX_POINTS, ZX_OBJECTS, ZX_FEATURECC, ZX_INVARIANT}) {
            SCOPED_TRACE(::testing::Message() << (f.bRight ? "right " : "left ") << f.what << ", command " << int(c));
            WriteZeroX(dir.File("left_0X.lan"), 0, 1, 120, 60, n);
            WriteZeroX(dir.File("right_0X.lan"), 0, 1, 120, 60, n);
            const std::string bad = dir.File(f.bRight ? "right_0X.lan" : "left_0X.lan");
            if (f.bMissing)
                std::filesystem::remove(bad);
            else
                WriteZeroX(bad, f.ipack, f.nbands, f.cols, f.rows, f.nBytes);
            const bool bRefused = !(c == ZX_FEATURECC && f.bRight);
            CStereoPair sp;
            qv::CScriptedUiGuard g;
            ExpectInputs(g, files.left, files.right, 9);
            if (!bRefused)
                ExpectPrompts(g, c);
            EXPECT_EQ(RunZeroX(sp, c), bRefused ? -1 : 1);
            EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
            EXPECT_TRUE(g->QueueEmpty());
            if (bRefused) {
                EXPECT_EQ(g->Messages(), std::vector<std::string>{c == ZX_INVARIANT ? "Open Zero-crossing file(s) error!"
                                                                                    : "Open file Zero-crossing file(s) error!"});
                // Refused before loading: no photo was loaded.
                EXPECT_EQ(bool(sp.m_pLeftPhoto), !f.bBeforeLoad && c == ZX_INVARIANT);
            }
            EXPECT_EQ(sp.m_fpLeftZeroX, nullptr);
            EXPECT_EQ(sp.m_fpRightZeroX, nullptr);
        }
    // A raster of two bands of the image's size is read (band 0); a pair
    // that cannot be loaded (-2) closes the streams too.
    WriteZeroX(dir.File("left_0X.lan"), 1, 2, 120, 60, 2 * n);
    for (const bool bLoadFails : {false, true}) {
        SCOPED_TRACE(bLoadFails ? "right image missing" : "two bands");
        if (bLoadFails)
            std::filesystem::remove(files.right);
        CStereoPair sp;
        qv::CScriptedUiGuard g;
        ExpectInputs(g, files.left, files.right, 9);
        if (!bLoadFails)
            ExpectPrompts(g, ZX_POINTS);
        EXPECT_EQ(sp.MatchZeroCrossingPoints(), bLoadFails ? -2 : 1);
        EXPECT_TRUE(g->QueueEmpty());
        if (bLoadFails) {
            ASSERT_FALSE(g->Messages().empty());
            EXPECT_EQ(g->Messages().back(), "Open Right Image error!");
        }
        EXPECT_EQ(sp.m_fpLeftZeroX, nullptr);
        EXPECT_EQ(sp.m_fpRightZeroX, nullptr);
    }
}

// The invariant command on a pair shifted by 8 columns: the pairs whose
// best-to-second ratio passes the factor are right, stay in the pair's
// vector after earlier ones, and are written to "_0XInv_MatchPair.txt";
// the photos stay loaded.
TEST(ZeroCrossingCommands, InvariantRatio)
{
    Scratch dir("qvzx_inv");
    CCwdGuard cwd(dir.Path());
    const CShiftPair files(dir);
    ASSERT_EQ(WriteZeroCrossings(dir, {files.left, files.right}), "");
    CStereoPair sp;
    sp.m_vecPairs.push_back(CMatchPair(77, CPoint2D(1, 2), CPoint2D(3, 4), 0.5));   // an earlier pair
    qv::CScriptedUiGuard g;
    ExpectInputs(g, files.left, files.right, 9);
    // A row range below 0 holds no partner: refused at its prompt, asked again.
    g->ExpectValue("Please input initial column offset", "-8");
    g->ExpectValue("Please input max row disparity", "-1");
    g->ExpectValue("Please input max row disparity", "1");
    g->ExpectValue("Please input invariant factor", "1.3");
    ASSERT_EQ(sp.MatchZeroCrossingInvariant(), 1);
    EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
    EXPECT_EQ(g->Messages(), std::vector<std::string>{"Please enter an integer of 0 or more."});
    EXPECT_TRUE(sp.m_pLeftPhoto);
    EXPECT_EQ(sp.m_pRightPhoto->m_nSearchHalfHeight, 1);
    EXPECT_EQ(sp.m_dInvariantFactor, 1.3);
    ASSERT_GT(sp.m_vecPairs.size(), 50u);
    EXPECT_EQ(sp.m_vecPairs[0].m_nId, 77);
    int nRight = 0;
    for (std::size_t i = 1; i < sp.m_vecPairs.size(); ++i) {
        const CMatchPair& m = sp.m_vecPairs[i];
        EXPECT_EQ(m.m_nId, int(i) - 1);
        EXPECT_GT(m.m_dScore, 1.3);
        nRight += m.m_ptRight.x == m.m_ptLeft.x - 8 && m.m_ptRight.y == m.m_ptLeft.y;
    }
    EXPECT_GE(nRight * 100, int(sp.m_vecPairs.size() - 1) * 98);
    std::vector<CMatchPair> read;
    ASSERT_EQ(CStereoPair::ReadMatchPairs(dir.File("left_0XInv_MatchPair.txt"), &read), 1);
    EXPECT_EQ(read.size(), sp.m_vecPairs.size());
}

// Feature + Object on the normal pair: the control pairs of the left
// image's "_MatchPair.txt" become ground points after the points already
// held (ids continuing), a pair at y = 1e12 sizes nothing, the control
// features give their own ground points (w -FLT_MAX), the matches lie
// within 1 px of the truth, and the points go to "_PtObj_Match.pts".
TEST(ZeroCrossingCommands, FeatureObjectKeepsEarlierPoints)
{
    const CNormalBed& nb = NormalBed();
    ASSERT_EQ(NormalBedZeroCrossings(), "");
    Scratch work("qvzx_object");
    CCwdGuard cwd(work.Path());
    double tc = 0, tr = 0;
    ASSERT_TRUE(nb.Truth(600, 21, &tc, &tr));
    const std::string pairFile = nb.dir.File("normal_left_MatchPair.txt");
    const std::vector<CMatchPair> control{CMatchPair(0, CPoint2D(600, 21), CPoint2D(tc, tr), 0.9),
                                          CMatchPair(1, CPoint2D(600, 1e12), CPoint2D(140, 1e12), 0.5)};
    ASSERT_EQ(CStereoPair::WriteMatchPairs(pairFile, control), 1);
    CStereoPair sp;
    sp.m_pGroundPts = std::make_unique<CTinPoints>();
    for (int i = 0; i < 3; ++i) {
        const TinPoint p{i, 100.0 + i, 200.0, 300.0, 0.25};
        sp.m_pGroundPts->AddPoint(&p);
    }
    qv::CScriptedUiGuard g;
    ExpectInputs(g, nb.files.m_strLeft, nb.files.m_strRight, 11, "20");
    g->ExpectValue("Please input a value.", "-460");
    ASSERT_EQ(sp.MatchFeaturePointsWithObjects(), 1);
    EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
    std::filesystem::remove(pairFile);
    const CTinPoints& pts = *sp.m_pGroundPts;
    for (int i = 0; i < 3; ++i) {
        const TinPoint p = *pts.GetPoint(i);
        EXPECT_EQ(p.id, i);
        EXPECT_EQ(+p.x, 100.0 + i);
        EXPECT_EQ(+p.w, 0.25);
    }
    // The control pair's ground point, id 3, on the terrain.
    const TinPoint c0 = *pts.GetPoint(3);
    EXPECT_EQ(c0.id, 3);
    EXPECT_EQ(+c0.w, 0.9);
    EXPECT_LE(std::fabs(c0.z - nb.bed.Scene().Height(c0.x, c0.y)), 0.5);
    // The control features of row 21 give a point with w -FLT_MAX.
    int nControl = 0;
    for (int i = 4; i < pts.GetCount(); ++i)
        nControl += pts.GetPoint(i)->w == -FLT_MAX;
    EXPECT_EQ(nControl, 1);
    const CTruthScore s = ScoreGroundPoints(pts, 5);
    ASSERT_GT(s.nSeen, 1000);
    EXPECT_GE(s.nWithin * 10, s.nSeen * 9);
    EXPECT_EQ(sp.m_strMatchedPoints, nb.dir.File("normal_left_PtObj_Match.pts"));
    CTinPoints saved;
    ASSERT_EQ(saved.Load(sp.m_strMatchedPoints), 1);
    EXPECT_EQ(saved.GetCount(), pts.GetCount());
    std::filesystem::remove(sp.m_strMatchedPoints);
}

// Feature + Object reads its control list a line a pair, whatever the
// separator: in a blank-separated list a short row (skipped) and a long one
// (its extra numbers not read) leave every later pair whole, and a line
// that is no pair ends the reading, which the command tells with the pairs
// it went on with. The control pairs' ground points come first, each with
// its own pair's score.
TEST(ZeroCrossingCommands, FeatureObjectReadsItsControlListALineAPair)
{
    Scratch dir("qvzx_control");
    CCwdGuard cwd(dir.Path());
    const CShiftPair files(dir);
    ASSERT_EQ(WriteZeroCrossings(dir, {files.left, files.right}), "");
    const std::string control = dir.File("left_MatchPair.txt");
    WriteAllText(control, "0 20 30 20 22 0.9\n"
                          "1 25 40\n"
                          "2 30 50 30 42 0.7 99 98\n"
                          "3 35 60 35 52 0.5\n"
                          "# end of the control pairs\n"
                          "4 40 70 40 62 0.3\n");
    CStereoPair sp;
    qv::CScriptedUiGuard g;
    ExpectInputs(g, files.left, files.right, 9);
    ExpectPrompts(g, ZX_OBJECTS);
    ASSERT_EQ(sp.MatchFeaturePointsWithObjects(), 1);
    EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
    EXPECT_EQ(g->Messages(),
              std::vector<std::string>{"Reading " + control + " stopped at line 5, which is not a row of a "
                                       "whole-number id and numbers separated by blanks or tabs: \"# end of the "
                                       "control pairs\". The 3 control pairs read before it were used; the rest of "
                                       "the list was not read."});
    for (const qv::ShownEvent& e : g->EventsOf("message"))
        EXPECT_EQ(e.type & qv::MB_ICONMASK, qv::MB_ICONEXCLAMATION);
    // The three control pairs' ground points, each with its pair's score.
    ASSERT_GE(sp.m_pGroundPts->GetCount(), 3);
    const double want[3] = {0.9, 0.7, 0.5};
    for (int i = 0; i < 3; ++i) {
        const TinPoint p = *sp.m_pGroundPts->GetPoint(i);
        EXPECT_EQ(p.id, i);
        EXPECT_EQ(+p.w, want[i]) << i;
    }
}
