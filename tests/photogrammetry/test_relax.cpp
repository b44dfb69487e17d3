// Relaxation matching: a random texture at one disparity holding a strip of
// period-12 stripes, where every stripe cell has several perfect candidates
// and the pair-wide histogram picks the true one; the choice among a
// pixel's candidates (the more frequent disparity, ties to the first); the
// histogram's normalisation; no candidate, no point; a clamped start
// without a bin.
#include "photogrammetry/StereoPair.h"

#include "BedPhotos.h"
#include "QvTestSupport.h"
#include "WindowTestSupport.h"
#include "platform/Interaction.h"
#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace qvtest;

namespace {

void ExpectInputs(qv::CScriptedUiGuard& g, const CPairFiles& f, const std::string& points, const std::string& range,
                  const std::string& thresh = "0.75", const std::string& spacing = "2")
{
    g->ExpectDialog("Inputs for matching", {{"Left Image:", f.left},
                                            {"Right Image:", f.right},
                                            {"Matched Points:", points},
                                            {"Target Window Width:", "11"},
                                            {"Target Window Height:", "11"},
                                            {"Ground Spacing:", spacing},
                                            {"Max Disparity:", range},
                                            {"Match Threshold:", thresh}});
}

// A left raster of texture with period-12 stripes in rows 40..79, columns
// 100..299, and the right raster shifted 20 columns (right x = left x - 20).
struct CStripeBed {
    CBytes l, r;
    CStripeBed()
    {
        l = Texture(400, 120, 41);
        PaintStripes(l, 100, 300, 40, 80, 42);
        r = ShiftedLeft(l, 20);
    }
};

// The left and right columns of a ground point, through the photos' models.
bool Columns(const CAerialPhoto& l, const CAerialPhoto& r, const TinPoint& p, double* pLeft, double* pRight,
             double* pRow)
{
    double lr = 0, rr = 0;
    return l.GroundToPixel(p.x, p.y, p.z, pLeft, &lr) == 1 && r.GroundToPixel(p.x, p.y, p.z, pRight, &rr) == 1
           && (*pRow = lr, std::fabs(lr - rr) < 1e-6);
}

} // namespace

// Every stripe cell has perfect candidates 12 columns apart; the disparity
// the texture makes most frequent wins for at least 99 % of them. Every
// point keeps its row, ids count from 0 and w is the chosen correlation.
TEST(Relaxation, StripesTakeThePairsDisparity)
{
    Scratch dir("qvrx_stripes");
    CCwdGuard cwd(dir.Path());
    const CStripeBed bed;
    const CPairFiles files(dir, bed.l, bed.r);
    CStereoPair sp;
    qv::CScriptedUiGuard g;
    ExpectInputs(g, files, dir.File("relax.pts"), "40", "0.75", "1");
    g->ExpectValue("Please input a value.", "-20");
    ASSERT_EQ(sp.MatchRelaxation(), 1);
    EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
    EXPECT_FALSE(sp.m_pLeftPhoto);
    ASSERT_TRUE(sp.m_pGroundPts);
    CAerialPhoto l, r;
    ASSERT_EQ(l.LoadOrientation(dir.File("left.orn")), 1);
    ASSERT_EQ(r.LoadOrientation(dir.File("right.orn")), 1);
    int nStripe = 0, nStripeRight = 0, nOther = 0, nOtherRight = 0;
    for (int i = 0; i < sp.m_pGroundPts->GetCount(); ++i) {
        const TinPoint p = *sp.m_pGroundPts->GetPoint(i);
        EXPECT_EQ(p.id, i);
        EXPECT_GT(+p.w, 0.75);
        double lc = 0, rc = 0, row = 0;
        ASSERT_TRUE(Columns(l, r, p, &lc, &rc, &row)) << "point " << i;
        const bool bRight = std::fabs(lc - rc - 20.0) < 1e-6;
        // Cells whose window lies wholly inside the stripes.
        if (lc >= 105 && lc <= 294 && row >= 45 && row <= 74) {
            ++nStripe;
            nStripeRight += bRight;
        } else {
            ++nOther;
            nOtherRight += bRight;
        }
    }
    ASSERT_GT(nStripe, 1000);
    EXPECT_GE(nStripeRight * 100, nStripe * 99);
    EXPECT_GE(nOtherRight * 100, nOther * 95);
    EXPECT_TRUE(std::filesystem::exists(dir.File("relax.pts")));
}

// Candidates at disparities 5 (0.95) and 12 (0.80) where 12 is the more
// frequent: disparity 12 and w 0.80; equally frequent bins keep the first
// candidate; a candidate without a bin counts nothing; a record without
// candidates gives no point.
TEST(Relaxation, ChoiceAmongCandidates)
{
    CBytes b = Texture(120, 40, 43);
    CPairOf p(b, b);
    MakeNadir(*p.left, 1000.0, 2000.0, 900.0, 153.0, 1.0, 0.0, 0.0);
    MakeNadir(*p.right, 1010.0, 2000.0, 900.0, 153.0, 1.0, 0.0, 0.0);
    ASSERT_EQ(p.pair.ComputeBaseline(), 1);
    CRelaxCandidate rec;
    rec.m_ptLeft = CPoint2D(60, 20);
    rec.m_vRights = {CPoint2D(55, 20), CPoint2D(48, 20)};   // disparities 5 and 12
    rec.m_vCCs = {0.95, 0.80};
    struct Case {
        double bin5, bin12;
        int nFirst, expected;
        double value;
    };
    // Bins from disparity nFirst on: 20 bins.
    const Case cases[] = {
        {3, 7, 0, 1, 7}, {7, 3, 0, 0, 7}, {5, 5, 0, 0, 5}, {0, 0, 0, 0, 0}, {4, 9, 6, 1, 9},   // 5 has no bin
        {4, 9, -13, 0, 4},                                                                   // 12 has no bin
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bin5 << " / " << c.bin12 << " from " << c.nFirst);
        std::vector<double> bins(20, 0.0);
        if (5 - c.nFirst >= 0 && 5 - c.nFirst < 20)
            bins[std::size_t(5 - c.nFirst)] = c.bin5;
        if (12 - c.nFirst >= 0 && 12 - c.nFirst < 20)
            bins[std::size_t(12 - c.nFirst)] = c.bin12;
        int k = -1;
        EXPECT_EQ(CStereoPair::BestRelaxCandidate(rec, bins.data(), c.nFirst, 20, &k), c.value);
        EXPECT_EQ(k, c.expected);
        CTinPoints out;
        EXPECT_EQ(p.pair.AssignRelaxCandidates({rec, CRelaxCandidate()}, bins.data(), c.nFirst, 20, &out), 1);
        ASSERT_EQ(out.GetCount(), 1);
        EXPECT_EQ(+out.GetPoint(0)->w, rec.m_vCCs[std::size_t(c.expected)]);
        EXPECT_EQ(out.GetPoint(0)->id, 0);
    }
    int k = 9;
    EXPECT_EQ(CStereoPair::BestRelaxCandidate(CRelaxCandidate(), nullptr, 0, 0, &k), 0.0);
    EXPECT_EQ(k, 9);
}

TEST(Relaxation, NormaliseHistogram)
{
    struct Case {
        std::vector<double> bins;
        int first, last, result;
        std::vector<double> after;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0, 2, 0, {0, 0, 0}},
        {{1, 3, 0, 4}, 0, 3, 1, {0.125, 0.375, 0, 0.5}},
        {{9, 1, 3, 9}, 1, 2, 1, {9, 0.25, 0.75, 9}},
        {{2, 2}, 1, 0, 0, {2, 2}},
    };
    for (const Case& c : cases) {
        std::vector<double> b = c.bins;
        EXPECT_EQ(CStereoPair::NormaliseHistogram(b.data(), c.first, c.last), c.result);
        EXPECT_EQ(b, c.after);
    }
}

// No candidate above the threshold anywhere: no point, no file, and the run
// says so (-5, kMsgNoMatchFound). A column
// offset beyond the range pushes the clamped start of the leftmost columns
// to a disparity no rectangle reaches: that candidate (a perfect one here,
// the rasters being equal) has no bin and gives no point.
TEST(Relaxation, NoCandidateNoPoint)
{
    Scratch dir("qvrx_none");
    CCwdGuard cwd(dir.Path());
    struct Case {
        const char* what;
        int shift;   // right x = left x - shift; -1: an unrelated right raster
        const char* offset;
        const char* range;
        const char* thresh;
    };
    // Offset -100, range 10, columns 5 + 4 i: column 93 searches nothing but
    // its start, clamped to column 5 (disparity 88, where the rasters agree);
    // the rectangles reach disparities 90 to 110 only.
    const Case cases[] = {
        {"unrelated rasters", -1, "-20", "40", "0.97"},
        {"start clamped out of the bins", 88, "-100", "10", "0.97"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CBytes l = Texture(160, 40, 44);
        CBytes r = Texture(160, 40, 45);
        if (c.shift >= 0)
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x + c.shift < 160; ++x)
                    r.at(x, y) = l.at(x + c.shift, y);
        const CPairFiles files(dir, l, r);
        CStereoPair sp;
        qv::CScriptedUiGuard g;
        ExpectInputs(g, files, dir.File("none.pts"), c.range, c.thresh);
        g->ExpectValue("Please input a value.", c.offset);
        ASSERT_EQ(sp.MatchRelaxation(), -5);
        EXPECT_EQ(g->Messages(), std::vector<std::string>{kMsgNoMatchFound});
        EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
        ASSERT_TRUE(sp.m_pGroundPts);
        EXPECT_EQ(sp.m_pGroundPts->GetCount(), 0);
        EXPECT_FALSE(std::filesystem::exists(dir.File("none.pts")));
    }
}
