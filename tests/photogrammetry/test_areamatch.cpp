// Grid area matching and the two-way check: the test bed's normal pair
// against its per-pixel truth and terrain; the searched columns and rows,
// the threshold, numbering and outputs on small synthetic pairs; a
// repeated-texture strip and an occluding box for the two-way check; the
// entropy gate; grid steps that are not positive numbers.
#include "photogrammetry/StereoPair.h"

#include "NormalPairBed.h"
#include "QvTestSupport.h"
#include "WindowTestSupport.h"
#include "platform/CLocale.h"
#include "platform/Interaction.h"
#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace qvtest;

namespace {

struct CInputs {
    std::string left, right, points;
    int win = 9;
    std::string spacing = "48";
    std::string thresh = "0.75";
};

void ExpectInputs(qv::CScriptedUiGuard& g, const CInputs& in)
{
    g->ExpectDialog("Inputs for matching", {{"Left Image:", in.left},
                                            {"Right Image:", in.right},
                                            {"Matched Points:", in.points},
                                            {"Target Window Width:", std::to_string(in.win)},
                                            {"Target Window Height:", std::to_string(in.win)},
                                            {"Ground Spacing:", in.spacing},
                                            {"Match Threshold:", in.thresh}});
}

} // namespace

// The normal pair matched on a 12 m grid with 19 x 19 windows: accepted
// cells whose ground point the right photo sees lie within 1 px of the
// truth (95 %, mean error at most 0.35 px), their ground points within 1.7 m
// of the terrain; pairs and points are numbered in the order found.
TEST(AreaMatching, NormalPairAgainstTheTruth)
{
    const CNormalBed& nb = NormalBed();
    Scratch work("qvarea_truth");   // "GroundPts.log" goes to the working folder
    CCwdGuard cwd(work.Path());
    CStereoPair sp;
    std::vector<CMatchPair> pairs;
    CTinPoints points;
    const std::string pts = nb.dir.File("area.pts");
    {
        qv::CScriptedUiGuard g;
        CInputs in{nb.files.m_strLeft, nb.files.m_strRight, pts, 19, "12", "0.75"};
        ExpectInputs(g, in);
        g->ExpectValue("Please input a value.", "-460");
        ASSERT_EQ(sp.MatchAreaCC(&pairs, &points, true), 1);
        EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
    }
    EXPECT_EQ(sp.m_nColOffset, -460);
    EXPECT_TRUE(sp.m_bOwnPhotos);
    ASSERT_TRUE(sp.m_pLeftPhoto);
    ASSERT_GT(pairs.size(), 3000u);
    const int cols = nb.pair.Cols();
    int nSeen = 0, nWithin = 0;
    double sumErr = 0.0;
    std::size_t iPoint = 0;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const CMatchPair& m = pairs[i];
        ASSERT_EQ(m.m_nId, int(i));
        if (i > 0) {   // rows top to bottom, columns left to right
            const CMatchPair& prev = pairs[i - 1];
            ASSERT_TRUE(prev.m_ptLeft.y < m.m_ptLeft.y || (prev.m_ptLeft.y == m.m_ptLeft.y && prev.m_ptLeft.x < m.m_ptLeft.x));
        }
        EXPECT_GT(m.m_dScore, 0.75);
        // The ground point of the pair, when its rays met.
        const TinPoint* gp = iPoint < std::size_t(points.GetCount()) ? points.GetPoint(int(iPoint)) : nullptr;
        const bool bHasPoint = gp != nullptr && gp->id == m.m_nId;
        if (bHasPoint) {
            const double w = gp->w;
            EXPECT_EQ(w, m.m_dScore);
            ++iPoint;
        }
        const std::size_t k = std::size_t(m.m_ptLeft.y) * std::size_t(cols) + std::size_t(m.m_ptLeft.x);
        if (nb.pair.m_vMask[k] != NORMAL_SEEN)
            continue;
        ++nSeen;
        const double err = std::hypot(m.m_ptRight.x - nb.pair.m_vConjCol[k], m.m_ptRight.y - nb.pair.m_vConjRow[k]);
        sumErr += err;
        if (err <= 1.0) {
            ++nWithin;
            ASSERT_TRUE(bHasPoint) << "pair " << i;
            const double X = gp->x, Y = gp->y, Z = gp->z;
            EXPECT_LE(std::fabs(Z - nb.bed.Scene().Height(X, Y)), 1.7) << "pair " << i;
        }
    }
    EXPECT_EQ(iPoint, std::size_t(points.GetCount()));
    ASSERT_GT(nSeen, 3000);
    EXPECT_GE(nWithin, nSeen * 95 / 100);
    EXPECT_LE(sumErr / nSeen, 0.35);
    // The outputs: the points file and the pair file.
    std::unique_ptr<CTinPoints> saved = std::make_unique<CTinPoints>();
    std::FILE* fp = std::fopen(pts.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(saved->ReadBinary(fp), 1);
    std::fclose(fp);
    EXPECT_EQ(saved->GetCount(), points.GetCount());
    std::vector<CMatchPair> read;
    ASSERT_EQ(CStereoPair::ReadMatchPairs(nb.dir.File("normal_left_GridMatchPair.txt"), &read), 1);
    EXPECT_EQ(read.size(), pairs.size());
}

// The left column 100 (window 9, step 96 pixels) with the default offset
// -10 and range 55 searches the right columns 35 to 145 on rows ly - 1 to
// ly + 1: a copy of its window there is found, one column or row beyond is
// not (and a run that finds no pair says so, -5, and writes nothing). A
// best score equal to the threshold is not a match: a threshold of 1, which
// no correlation can pass, is refused at OK of the inputs.
TEST(AreaMatching, SearchedColumnsRowsAndThreshold)
{
    Scratch dir("qvam_cols");
    CCwdGuard cwd(dir.Path());
    const CBytes l = Texture(200, 40, 51);
    struct Case {
        int x, y;              // where the copy of the left window around (100, 5) lies
        std::string thresh;
        bool found;
    };
    const Case cases[] = {
        {35, 5, "0.75", true},   {145, 5, "0.75", true}, {34, 5, "0.75", false}, {146, 5, "0.75", false},
        {35, 4, "0.75", true},   {145, 6, "0.75", true}, {90, 7, "0.75", false}, {90, 5, "1", false},
        {90, 5, "0.9999999", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "copy at (" << c.x << ", " << c.y << ") threshold " << c.thresh);
        CBytes r = Texture(200, 40, 52);
        for (int i = -4; i <= 4; ++i)
            for (int j = -4; j <= 4; ++j)
                r.at(c.x + j, c.y + i) = l.at(100 + j, 5 + i);
        const CPairFiles files(dir, l, r);
        CStereoPair sp;
        qv::CScriptedUiGuard g;
        sp.m_pStatusBar = &g.ui();
        CInputs in{files.left, files.right, ""};
        in.thresh = c.thresh;
        ExpectInputs(g, in);
        g->ExpectValue("Please input a value.", "-10");
        std::vector<CMatchPair> pairs;
        const int nResult = sp.MatchAreaCC(&pairs, nullptr, true);
        if (c.thresh == "1") {
            EXPECT_EQ(nResult, -1);
            EXPECT_EQ(g->Messages(),
                      std::vector<std::string>{"A correlation is at most 1: the Match Threshold must be below 1!"});
            EXPECT_EQ(g->Failures().size(), 1u);
            EXPECT_FALSE(std::filesystem::exists(dir.File("left_GridMatchPair.txt")));
            continue;
        }
        EXPECT_EQ(nResult, pairs.empty() ? -5 : 1);
        EXPECT_EQ(g->Messages().empty(), !pairs.empty());
        EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
        EXPECT_EQ(g->LastStatus(), "Done 0% ...");   // one grid row
        bool bFound = false;
        for (const CMatchPair& m : pairs) {
            EXPECT_EQ(m.m_ptLeft.y, 5.0);
            if (m.m_ptLeft.x == 100 && m.m_ptRight.x == c.x && m.m_ptRight.y == c.y) {
                bFound = true;
                EXPECT_EQ(m.m_dScore, 1.0);
            }
        }
        EXPECT_EQ(bFound, c.found);
        EXPECT_EQ(std::filesystem::exists(dir.File("left_GridMatchPair.txt")), !pairs.empty());
        std::filesystem::remove(dir.File("left_GridMatchPair.txt"));
    }
}

// A ground pixel size that is not a positive number ends the command with
// its message before matching; nothing is written.
TEST(AreaMatching, GridStepsThatAreNotPositive)
{
    Scratch dir("qvam_steps");
    const CBytes l = Texture(120, 40, 53), r = Texture(120, 40, 54);
    for (const double gsd : {0.0, -0.5}) {
        SCOPED_TRACE(::testing::Message() << "ground pixel " << gsd);
        const CPairFiles files(dir, l, r, gsd);
        CStereoPair sp;
        qv::CScriptedUiGuard g;
        ExpectInputs(g, {files.left, files.right, ""});
        std::vector<CMatchPair> pairs;
        EXPECT_EQ(sp.MatchAreaCC(&pairs, nullptr, true), -4);
        const auto msgs = g->Messages();
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_NE(msgs[0].find("must be positive numbers"), std::string::npos);
        EXPECT_TRUE(pairs.empty());
        EXPECT_FALSE(std::filesystem::exists(dir.File("left_GridMatchPair.txt")));
    }
}

// A points file that cannot be written is reported and fails the run, which
// then writes none of its files; the pairs and their ground points stay in
// memory.
TEST(AreaMatching, UnwritablePointsFileIsReported)
{
    Scratch dir("qvam_unwritable");
    CCwdGuard cwd(dir.Path());
    const CBytes l = Texture(200, 40, 55);
    CBytes r = l;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            r.at(x, y) = l.at(std::min(x + 10, 199), y);
    const CPairFiles files(dir, l, r);
    const std::string pts = dir.File("no_such_folder/points.pts");
    CStereoPair sp;
    qv::CScriptedUiGuard g;
    CInputs in{files.left, files.right, pts};
    in.spacing = "10";
    ExpectInputs(g, in);
    g->ExpectValue("Please input a value.", "-10");
    std::vector<CMatchPair> pairs;
    CTinPoints points;
    // The run's files are put in place together: with the points file
    // failing, the run fails and writes neither the pair file nor the log.
    ASSERT_EQ(sp.MatchAreaCC(&pairs, &points, true), -5);
    ASSERT_FALSE(pairs.empty());
    EXPECT_EQ(points.GetCount(), int(pairs.size()));
    EXPECT_EQ(g->Messages(), std::vector<std::string>{"Write file " + pts + " error!"});
    EXPECT_FALSE(std::filesystem::exists(dir.File("left_GridMatchPair.txt")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("GroundPts.log")));
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(entry.path().filename().string().find(".qvtmp"), std::string::npos) << entry.path();
}

TEST(AreaMatching, BackMatchWithinOnePixel)
{
    struct Case {
        double dx, dy;
        bool kept;
    };
    const Case cases[] = {{0, 0, true},    {1.0, 1.0, true},  {-1.0, -1.0, true}, {1.5, 0, false},
                          {0, 1.5, false}, {0, -1.5, false},  {1.0000001, 0, false}};
    for (const Case& c : cases) {
        const CPoint2D left(100.0, 50.0), back(100.0 + c.dx, 50.0 + c.dy);
        EXPECT_EQ(CStereoPair::BackMatchAgrees(left, back), c.kept) << c.dx << ", " << c.dy;
    }
}

namespace {

// A left raster and its right raster shifted 20 columns (right x = left x
// - 20). Rows 80 to 119, columns 100 to 299 of the left raster hold a
// texture repeated every 12 columns (so a search finds equal windows a
// period apart), and the right raster has a foreign box at columns 200 to
// 259, rows 20 to 59 that hides what the left one shows there.
struct CTwoWayBed {
    CBytes l, r;
    CTwoWayBed()
    {
        l = Texture(400, 200, 61);
        PaintStripes(l, 100, 300, 80, 120, 62);
        r = ShiftedLeft(l, 20);
        const CBytes box = Texture(60, 40, 64);
        for (int y = 20; y < 60; ++y)
            for (int x = 200; x < 260; ++x)
                r.at(x, y) = box.at(x - 200, y - 20);
    }
    static bool Correct(const CMatchPair& m)
    {
        return std::fabs(m.m_ptRight.x - (m.m_ptLeft.x - 20)) <= 1.0 && std::fabs(m.m_ptRight.y - m.m_ptLeft.y) <= 1.0;
    }
};

} // namespace

// The two-way check drops the ambiguous and occluded forward pairs and keeps
// the right ones; the photos are back in their places; the points go to
// "_TwoWay.pts" or to the output path already set.
TEST(AreaMatching, TwoWayCheckDropsWrongPairs)
{
    Scratch dir("qvam_twoway");
    CCwdGuard cwd(dir.Path());
    const CTwoWayBed bed;
    const CPairFiles files(dir, bed.l, bed.r);
    for (const bool bPathSet : {false, true}) {
        SCOPED_TRACE(bPathSet ? "output path set" : "no output path");
        CStereoPair sp;
        std::vector<CMatchPair> forward, twoWay;
        qv::CScriptedUiGuard g;
        CInputs in{files.left, files.right, bPathSet ? dir.File("mine.pts") : ""};
        in.win = 11;
        in.spacing = "3";   // 6 pixels
        ExpectInputs(g, in);
        g->ExpectValue("Please input a value.", "-23");
        ASSERT_EQ(sp.MatchTwoWay(&forward, &twoWay, true, true, true), 1);
        EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
        // The photos in their places, the pair loaded.
        ASSERT_TRUE(sp.m_pLeftPhoto);
        EXPECT_EQ(sp.m_pLeftPhoto->m_strImagePath, files.left);
        EXPECT_EQ(sp.m_pRightPhoto->m_strImagePath, files.right);
        int nWrong = 0, nWrongDropped = 0, nKeptCorrect = 0;
        std::size_t k = 0;
        for (const CMatchPair& m : forward) {
            const bool kept = k < twoWay.size() && twoWay[k].m_nId == m.m_nId;
            k += kept;
            if (!CTwoWayBed::Correct(m)) {
                ++nWrong;
                nWrongDropped += !kept;
            }
            nKeptCorrect += kept && CTwoWayBed::Correct(m);
        }
        EXPECT_EQ(k, twoWay.size());
        ASSERT_GT(nWrong, 30);
        EXPECT_GE(nWrongDropped * 10, nWrong * 8);
        ASSERT_GT(twoWay.size(), 500u);
        EXPECT_GE(nKeptCorrect * 100, int(twoWay.size()) * 99);
        // Outputs.
        std::vector<CMatchPair> read;
        ASSERT_EQ(CStereoPair::ReadMatchPairs(dir.File("left_GridMatchPair2Way.txt"), &read), 1);
        EXPECT_EQ(read.size(), twoWay.size());
        const std::string pts = bPathSet ? dir.File("mine.pts") : dir.File("left_TwoWay.pts");
        EXPECT_EQ(sp.m_strMatchedPoints, pts);
        EXPECT_TRUE(std::filesystem::exists(pts));
        ASSERT_TRUE(sp.m_pGroundPts);
        EXPECT_EQ(sp.m_pGroundPts->GetCount(), int(twoWay.size()));
        std::filesystem::remove(dir.File("left_TwoWay.pts"));
    }
}

// The entropy gate on windows of whole-count histograms: 20 grey values
// each 21 times in a 20 x 21 window have an entropy of ln 20 (below 3.0),
// 21 values each 20 times in 21 x 20 of ln 21 (above).
TEST(AreaMatching, EntropyGate)
{
    Scratch dir("qvam_entropy");
    CCwdGuard cwd(dir.Path());
    struct Case {
        int k, w, h;
        bool kept;
    };
    const Case cases[] = {{20, 20, 21, false}, {21, 21, 20, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.k << " grey values");
        CBytes l{300, 120, std::vector<std::uint8_t>(300 * 120)};
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 300; ++x)
                l.at(x, y) = static_cast<std::uint8_t>(20 + 10 * ((x + 3 * y) % c.k));
        CBytes r = l;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 300; ++x)
                r.at(x, y) = l.at(std::min(x + 20, 299), y);
        const CPairFiles files(dir, l, r);
        std::size_t kept[2] = {};
        for (const bool bGate : {false, true}) {
            CStereoPair sp;
            std::vector<CMatchPair> forward, twoWay;
            qv::CScriptedUiGuard g;
            g->ExpectDialog("Inputs for matching", {{"Left Image:", files.left},
                                                    {"Right Image:", files.right},
                                                    {"Target Window Width:", std::to_string(c.w)},
                                                    {"Target Window Height:", std::to_string(c.h)},
                                                    {"Ground Spacing:", "10"}});
            g->ExpectValue("Please input a value.", "-20");
            // A run that confirms no pair says so: -5.
            const int r = sp.MatchTwoWay(&forward, &twoWay, false, false, bGate);
            EXPECT_EQ(r, twoWay.empty() ? -5 : 1);
            EXPECT_EQ(g->Messages().empty(), !twoWay.empty());
            kept[bGate] = twoWay.size();
        }
        ASSERT_GT(kept[0], 20u);
        EXPECT_EQ(kept[1], c.kept ? kept[0] : 0u);
    }
}
