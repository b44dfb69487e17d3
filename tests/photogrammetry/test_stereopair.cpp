// The stereo pair: the matching run driven through the scripted backend
// (Cancel, loading and its failures, presets), the base line and the overlap
// area against the test bed's own centres, the clip to a DEM, photo
// ownership, output names, progress and the diagnostic dumps.
#include "photogrammetry/StereoPair.h"
#include "photogrammetry/StereoPairDumps.h"

#include "QvTestSupport.h"
#include "TestBed.h"
#include "platform/CLocale.h"
#include "platform/Interaction.h"
#include "platform/PathName.h"
#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace qvtest;
using qv::CScriptedUiGuard;
using qv::IDCANCEL;

namespace {

// A small block: the geometry of the default one with 300-pixel frames, so
// rendering costs little.
CTestBedOptions SmallBed()
{
    CTestBedOptions o;
    o.m_nFramePixels = 300;
    return o;
}

// The overlap rectangle {xmin, ymin, xmax, ymax} computed here from the
// formula: a rectangle of the base frame (x from (0.5 - p)/(1 - p) b to
// 0.5/(1 - p) b, y within 0.5/(1 - p) b), turned by the base's direction,
// bounded, moved to the left centre and put on the spacing grid.
std::vector<double> OverlapFromFormula(double Xs, double Ys, double Bx, double By, double dx, double dy)
{
    const double p = 0.6, b = std::hypot(Bx, By), t = std::atan2(By, Bx);
    const double xs[2] = {(0.5 - p) / (1 - p) * b, 0.5 / (1 - p) * b};
    const double ys[2] = {-0.5 / (1 - p) * b, 0.5 / (1 - p) * b};
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    for (double x : xs)
        for (double y : ys) {
            const double gx = x * std::cos(t) - y * std::sin(t), gy = x * std::sin(t) + y * std::cos(t);
            x0 = std::min(x0, gx), x1 = std::max(x1, gx), y0 = std::min(y0, gy), y1 = std::max(y1, gy);
        }
    const double nc = std::trunc((x1 - x0) / dx), nr = std::trunc((y1 - y0) / dy);
    const double xmin = std::trunc(std::trunc(x0 + Xs) / dx) * dx, ymin = std::trunc(std::trunc(y0 + Ys) / dy) * dy;
    return {xmin, ymin, xmin + nc * dx, ymin + nr * dy};
}

std::vector<double> AreaOf(const CStereoPair& s)
{
    return {s.m_dAreaXMin, s.m_dAreaYMin, s.m_dAreaXMax, s.m_dAreaYMax};
}

// A photo oriented at a projection centre (f 153, nadir).
std::unique_ptr<CAerialPhoto> PhotoAt(double Xs, double Ys, double Zs)
{
    auto p = std::make_unique<CAerialPhoto>();
    const double v[9] = {153.0, 0.0, 0.0, Xs, Ys, Zs, 0.0, 0.0, 0.0};
    p->SetOrientation(v);
    return p;
}

// The answer of "Inputs for matching" naming a pair of the test bed.
void ExpectInputs(CScriptedUiGuard& g, const std::string& left, const std::string& right, const std::string& dem = "",
                  const std::string& points = "", int button = qv::IDOK)
{
    g->ExpectDialog("Inputs for matching", {{"Left Image:", left}, {"Right Image:", right}, {"DEM(As Approx):", dem},
                                            {"Matched Points:", points}, {"Ground Spacing:", "2"}},
                    button);
}

// The photos of the small block written once for the tests of this file.
class StereoPairBed : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_pBed = new CTestBed(SmallBed());
        s_pDir = new Scratch("qvsp_bed");
        for (int i : {0, 1, 4})
            s_lan[i] = s_pBed->WritePhoto(i, s_pDir->Path().string());
        s_dem = s_pBed->WriteDem(s_pDir->Path().string());
    }
    static void TearDownTestSuite()
    {
        delete s_pDir;
        delete s_pBed;
        s_pDir = nullptr;
        s_pBed = nullptr;
    }
    static const CTestBed& Bed() { return *s_pBed; }
    static std::string Lan(int i) { return s_lan[i]; }
    static std::string Dem() { return s_dem; }

    static CTestBed* s_pBed;
    static Scratch* s_pDir;
    static std::string s_lan[6];
    static std::string s_dem;
};

CTestBed* StereoPairBed::s_pBed = nullptr;
Scratch* StereoPairBed::s_pDir = nullptr;
std::string StereoPairBed::s_lan[6];
std::string StereoPairBed::s_dem;

} // namespace

// The Part's example and its neighbours, on photos placed by hand.
TEST(StereoPair, OverlapAreaOfPhotosPlacedByHand)
{
    struct Case {
        double Xs, Ys, Bx, By, spacing;
        std::vector<double> want;
    };
    const Case cases[] = {
        {100, 200, 100, 0, 1.0, {75, 75, 225, 325}},
        {100, 200, 100, 0, 2.0, {74, 74, 224, 324}},
        {-100, -200, 100, 0, 1.0, {-125, -325, 25, -75}},
        {-100, -200, 100, 0, 2.0, {-124, -324, 26, -74}},
        {100, 200, 0, 100, 1.0, {-25, 175, 225, 325}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "centre (" << c.Xs << ", " << c.Ys << ") base (" << c.Bx << ", " << c.By
                                          << ") spacing " << c.spacing);
        const auto left = PhotoAt(c.Xs, c.Ys, 1000.0);
        const auto right = PhotoAt(c.Xs + c.Bx, c.Ys + c.By, 1000.0);
        CStereoPair pair;
        ASSERT_EQ(pair.SetPhotos(left.get(), right.get()), 1);
        pair.m_dSpacingX = pair.m_dSpacingY = c.spacing;
        ASSERT_EQ(pair.ComputeBaseline(), 1);
        ASSERT_EQ(pair.ComputeOverlapArea(), 1);
        EXPECT_EQ(AreaOf(pair), c.want);
        // Mean height: 1000 - 100 x 153 / (0.4 x 220).
        EXPECT_NEAR(pair.m_dMeanHeight, 1000.0 - 100.0 * 153.0 / 88.0, 1e-9);
    }
    CStereoPair none;
    EXPECT_EQ(none.ComputeBaseline(), -1);
    const auto a = PhotoAt(0, 0, 0), b = PhotoAt(1, 0, 0);
    CStereoPair zero;
    zero.SetPhotos(a.get(), b.get());
    zero.m_dSpacingX = 0.0;
    EXPECT_EQ(zero.ComputeOverlapArea(), -1);
}

TEST(StereoPair, ClipAreaToDem)
{
    Scratch dir("qvsp");
    // A 20 x 20 DEM with cells of 1 covering x 0..20, y 0..20.
    const std::string dem = dir.File("dem.lan");
    ASSERT_TRUE(WriteLanFloats(dem, std::vector<float>(400, 240.0f), 20, 20, 0.0, 20.0, 1.0, -1.0));
    struct Case {
        std::vector<double> area;
        double spacing;
        int result;
        std::vector<double> want;
    };
    const Case cases[] = {
        {{0.5, 0.5, 10.5, 10.5}, 1.0, 1, {1, 1, 10, 10}},
        {{-5, -5, 30, 30}, 1.0, 1, {0, 0, 20, 20}},
        {{-5.5, 3.2, 30, 17.9}, 2.0, 1, {0, 4, 20, 16}},
        {{10.2, 10.2, 10.8, 10.8}, 1.0, -1, {10.2, 10.2, 10.8, 10.8}},   // nothing left on the grid
        {{30, 30, 40, 40}, 1.0, -1, {30, 30, 40, 40}},                   // outside the DEM
    };
    CStereoPair pair;
    EXPECT_EQ(pair.ClipAreaToDEM(), -1);   // no DEM
    EXPECT_EQ(pair.LoadDEM(), -1);         // no DEM path
    pair.m_strDem = dem;
    ASSERT_EQ(pair.LoadDEM(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.area[0] << ".." << c.area[2] << " spacing " << c.spacing);
        pair.m_dAreaXMin = c.area[0], pair.m_dAreaYMin = c.area[1];
        pair.m_dAreaXMax = c.area[2], pair.m_dAreaYMax = c.area[3];
        pair.m_dSpacingX = pair.m_dSpacingY = c.spacing;
        EXPECT_EQ(pair.ClipAreaToDEM(), c.result);
        EXPECT_EQ(AreaOf(pair), c.want);
    }
    // A DEM that cannot be opened: its message, and no DEM held.
    CScriptedUiGuard g;
    pair.m_strDem = dir.File("nothing.lan");
    EXPECT_EQ(pair.LoadDEM(), -1);
    EXPECT_EQ(pair.m_pDEM, nullptr);
    ASSERT_FALSE(g->Messages().empty());
    EXPECT_EQ(g->Messages().back(), "Open " + dir.File("nothing.lan") + " error!");
}

// The run on the test bed's pairs: the base line and the area equal what
// the test computes from the bed's own projection centres.
TEST_F(StereoPairBed, RunOnTheTestBedPairs)
{
    struct Case {
        int left, right;
    };
    for (const Case c : {Case{0, 1}, Case{1, 4}}) {
        SCOPED_TRACE(Bed().Photo(c.left).m_strName + " / " + Bed().Photo(c.right).m_strName);
        CScriptedUiGuard g;
        ExpectInputs(g, Lan(c.left), Lan(c.right), Dem());
        CStereoPair pair;
        int nWork = 0;
        const int r = pair.RunMatchCommand(CStereoPair::CMatchRunEntry(0.5, 55), [&] {
            ++nWork;
            const CVec3& L = Bed().Photo(c.left).m_C;
            const CVec3& R = Bed().Photo(c.right).m_C;
            EXPECT_NEAR(pair.m_dBaseX, R.x - L.x, 1e-6);
            EXPECT_NEAR(pair.m_dBaseY, R.y - L.y, 1e-6);
            EXPECT_NEAR(pair.m_dBaseZ, R.z - L.z, 1e-6);
            const double b = std::hypot(R.x - L.x, R.y - L.y);
            EXPECT_NEAR(pair.m_dMeanHeight, L.z - b * Bed().Camera().m_dFocal / (0.4 * 220.0), 1e-6);
            EXPECT_EQ(AreaOf(pair), OverlapFromFormula(L.x, L.y, R.x - L.x, R.y - L.y, 2.0, 2.0));
            // The area lies on the spacing grid and the headers are the rasters'.
            EXPECT_EQ(std::fmod(pair.m_dAreaXMin, 2.0), 0.0);
            EXPECT_EQ(pair.m_pLeftHeader, pair.m_pLeftPhoto->m_image.GetHeader());
            EXPECT_EQ(pair.m_pRightHeader->ICOLS, Bed().Photo(c.right).m_nCols);
            EXPECT_NE(pair.m_pDEM, nullptr);
            EXPECT_EQ(qv::WaitCursorDepth(), 1);
            return 7;
        });
        EXPECT_EQ(r, 7);
        EXPECT_EQ(nWork, 1);
        // Unloaded at the end; the dialog's values kept.
        EXPECT_EQ(pair.m_pLeftPhoto, nullptr);
        EXPECT_EQ(pair.m_pDEM, nullptr);
        EXPECT_EQ(pair.m_pLeftHeader, nullptr);
        EXPECT_EQ(pair.m_dMatchThresh, 0.5);
        EXPECT_EQ(pair.m_nSearchRange, 55);
        EXPECT_EQ(pair.m_dSpacingY, 2.0);
        EXPECT_EQ(pair.m_strLeftImage, Lan(c.left));
        // The orientation file beside each typed image (".orn" found for ".ORN").
        EXPECT_EQ(pair.m_strLeftOrn, qv::CutAtLastDotInName(Lan(c.left)) + ".orn");
        EXPECT_EQ(qv::WaitCursorDepth(), 0);
        EXPECT_TRUE(g->Failures().empty());
    }
}

// Cancel: the command ends with -1 before any file is read or written, and
// the pair keeps every value it had, the entry's presets included.
TEST_F(StereoPairBed, CancelLeavesThePairAsItWas)
{
    CScriptedUiGuard g;
    CStereoPair pair;
    const auto l = PhotoAt(1, 2, 3), r = PhotoAt(4, 5, 6);
    pair.SetPhotos(l.get(), r.get());
    pair.m_dMatchThresh = 0.66;
    pair.m_nSearchRange = 21;
    pair.m_strMatchedPoints = "/somewhere/out.pts";
    ExpectInputs(g, Lan(0), Lan(1), Dem(), s_pDir->File("out.pts"), IDCANCEL);
    bool bWorked = false;
    const int result = pair.RunMatchCommand(CStereoPair::CMatchRunEntry(15.0, 12).OwnPhotos(), [&] {
        bWorked = true;
        return 1;
    });
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(bWorked);
    // The dialog showed the presets.
    ASSERT_NE(g->LastDialog(), nullptr);
    EXPECT_EQ(g->LastDialog()->Field("Match Threshold:"), "15");
    EXPECT_EQ(g->LastDialog()->Field("Max Disparity:"), "12");
    EXPECT_EQ(pair.m_dMatchThresh, 0.66);
    EXPECT_EQ(pair.m_nSearchRange, 21);
    EXPECT_FALSE(pair.m_bOwnPhotos);
    EXPECT_EQ(pair.m_strMatchedPoints, "/somewhere/out.pts");
    EXPECT_EQ(pair.m_strLeftImage, l->m_strImagePath);
    EXPECT_EQ(pair.m_dSpacingX, 1.0);
    EXPECT_EQ(pair.m_pLeftPhoto.get(), l.get());
    EXPECT_EQ(pair.m_pDEM, nullptr);
    EXPECT_FALSE(std::filesystem::exists(s_pDir->File("out.pts")));
    EXPECT_EQ(qv::WaitCursorDepth(), 0);
    EXPECT_TRUE(g->Failures().empty());
}

// Each file the pair needs, missing in turn: its message, -2, nothing
// unloaded, and the work never runs.
TEST_F(StereoPairBed, LoadFailuresNameTheirItem)
{
    Scratch dir("qvsp");
    // Copies of the pair's files, so that one can be missing.
    auto copy = [&](const std::string& from, const std::string& name) {
        std::filesystem::copy_file(from, dir.File(name));
        return dir.File(name);
    };
    const std::string left = copy(Lan(0), "a.lan"), right = copy(Lan(1), "b.lan");
    copy(qv::CutAtLastDotInName(Lan(0)) + ".orn", "a.orn");
    copy(qv::CutAtLastDotInName(Lan(1)) + ".orn", "b.orn");
    const std::string dem = copy(Dem(), "d.lan");
    struct Case {
        const char* missing;
        const char* item;
        bool bLeftOriented;
    };
    const Case cases[] = {
        {"a.orn", "Left Orientation Parameters File", false},
        {"b.orn", "Right Orientation Parameters File", true},
        {"a.lan", "Left Image", true},
        {"b.lan", "Right Image", true},
        {"d.lan", "DEM File", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        const std::string hidden = dir.File(std::string("hidden_") + c.missing);
        std::filesystem::rename(dir.File(c.missing), hidden);
        CScriptedUiGuard g;
        ExpectInputs(g, left, right, dem);
        CStereoPair pair;
        bool bWorked = false;
        EXPECT_EQ(pair.RunMatchCommand(CStereoPair::CMatchRunEntry(), [&] {
            bWorked = true;
            return 1;
        }),
                  -2);
        EXPECT_FALSE(bWorked);
        ASSERT_FALSE(g->Messages().empty());
        EXPECT_EQ(g->Messages().back(), std::string("Open ") + c.item + " error!");
        // The photos made so far stay in the pair.
        ASSERT_NE(pair.m_pLeftPhoto, nullptr);
        ASSERT_NE(pair.m_pRightPhoto, nullptr);
        EXPECT_EQ(std::fabs(pair.m_pLeftPhoto->m_dXs - Bed().Photo(0).m_C.x) < 1e-3, c.bLeftOriented);
        EXPECT_EQ(pair.m_pDEM, nullptr);
        EXPECT_EQ(qv::WaitCursorDepth(), 0);
        std::filesystem::rename(hidden, dir.File(c.missing));
    }
}

// The second command shows the paths of the first; an empty DEM path drops
// the DEM an earlier command left loaded; an image chosen by Browse brings
// its orientation file.
TEST_F(StereoPairBed, PresetsAndTheDemAcrossCommands)
{
    CScriptedUiGuard g;
    CStereoPair pair;
    const std::string points = s_pDir->File("m.pts");
    ExpectInputs(g, Lan(0), Lan(1), Dem(), points);
    EXPECT_EQ(pair.RunMatchCommand(CStereoPair::CMatchRunEntry().KeepLoaded(), [] { return 1; }), 1);
    ASSERT_NE(pair.m_pDEM, nullptr);
    ASSERT_NE(pair.m_pLeftPhoto, nullptr);
    EXPECT_TRUE(pair.m_pLeftPhoto.IsOwned());

    // Second command: the right image by Browse, the rest as preset.
    g->Expect({.kind = "dialog", .match = "Inputs for matching", .browse = {1003}});
    g->ExpectFile("", Lan(4));
    EXPECT_EQ(pair.RunMatchCommand(CStereoPair::CMatchRunEntry().KeepLoaded(), [] { return 1; }), 1);
    ASSERT_EQ(g->EventsOf("dialog").size(), 2u);
    EXPECT_EQ(g->EventsOf("dialog")[1].Field("Left Image:"), Lan(0));
    EXPECT_EQ(g->EventsOf("dialog")[1].Field("Matched Points:"), points);
    EXPECT_EQ(g->EventsOf("dialog")[1].Field("DEM(As Approx):"), "");
    EXPECT_EQ(pair.m_pDEM, nullptr);
    EXPECT_EQ(pair.m_strRightImage, Lan(4));
    EXPECT_NEAR(pair.m_pRightPhoto->m_dXs, Bed().Photo(4).m_C.x, 1e-6);
    EXPECT_TRUE(g->Failures().empty());
}

// Photos lent to the pair stay their owner's: neither unloading, replacing,
// a loan's end nor the pair's end frees them, whatever m_bOwnPhotos says.
TEST_F(StereoPairBed, BorrowedPhotosStayTheLenders)
{
    auto l = PhotoAt(1, 2, 3), r = PhotoAt(4, 5, 6);
    l->m_strImagePath = Lan(0);
    r->m_strImagePath = Lan(1);
    {
        CStereoPair pair;
        pair.m_bOwnPhotos = true;
        ASSERT_EQ(pair.SetPhotos(l.get(), r.get()), 1);
        EXPECT_FALSE(pair.m_pLeftPhoto.IsOwned());
        EXPECT_EQ(pair.m_strRightImage, Lan(1));
        EXPECT_EQ(pair.m_strRightOrn, qv::CutAtLastDotInName(Lan(1)) + ".orn");
        // Their rasters opened into the lent photos.
        EXPECT_EQ(pair.LoadImages(), 1);
        EXPECT_NE(l->m_image.m_ppBands, nullptr);
        EXPECT_EQ(pair.FreeImages(true, false), 1);
        EXPECT_EQ(l->m_image.m_ppBands, nullptr);
        EXPECT_NE(r->m_image.m_ppBands, nullptr);
        // Unloading forgets them.
        EXPECT_EQ(pair.UnloadPair(), 1);
        EXPECT_EQ(pair.m_pLeftPhoto, nullptr);
        EXPECT_EQ(l->m_dXs, 1.0);
        // Replaced by photos of the pair's own.
        pair.SetPhotos(l.get(), r.get());
        CScriptedUiGuard g;
        ExpectInputs(g, Lan(0), Lan(1));
        EXPECT_EQ(pair.RunMatchCommand(CStereoPair::CMatchRunEntry().KeepLoaded(), [] { return 1; }), 1);
        EXPECT_TRUE(pair.m_pLeftPhoto.IsOwned());
        EXPECT_NE(pair.m_pLeftPhoto.get(), l.get());
        // Lent again for the pair's remaining life: the pair ends with them set.
        pair.SetPhotos(l.get(), r.get());
    }
    EXPECT_EQ(r->m_dYs, 5.0);
    {
        CStereoPair pair;
        {
            const CStereoPair::CPhotoLoan loan(pair, l.get(), r.get());
            EXPECT_EQ(loan.Result(), 1);
            EXPECT_EQ(pair.m_pLeftPhoto.get(), l.get());
            EXPECT_EQ(pair.ComputeBaseline(), 1);
        }
        EXPECT_EQ(pair.m_pLeftPhoto, nullptr);
        EXPECT_EQ(pair.m_pLeftHeader, nullptr);
        // The lender's photos go first; the pair never touches them again.
        l.reset();
        r.reset();
        EXPECT_EQ(pair.ComputeBaseline(), -1);
        EXPECT_EQ(pair.LoadImages(), -1);
    }
    // A photo of the pair's own lent back to it stays owned.
    CStereoPair pair;
    pair.m_pLeftPhoto.Own(PhotoAt(0, 0, 0));
    pair.m_pRightPhoto.Own(PhotoAt(1, 0, 0));
    CAerialPhoto* own = pair.m_pLeftPhoto.get();
    pair.SetPhotos(own, pair.m_pRightPhoto.get());
    EXPECT_TRUE(pair.m_pLeftPhoto.IsOwned());
    EXPECT_EQ(pair.m_pLeftPhoto.get(), own);
    EXPECT_EQ(pair.SetPhotos(nullptr, own), -1);
}

TEST_F(StereoPairBed, InputsFromPhotosKeepTheImages)
{
    auto l = PhotoAt(1, 2, 3), r = PhotoAt(4, 5, 6);
    l->m_strImagePath = Lan(0);
    r->m_strImagePath = Lan(1);
    CScriptedUiGuard g;
    CStereoPair pair;
    EXPECT_EQ(pair.InputMatchParamsFromPhotos(), -1);   // no photos, no dialog
    pair.SetPhotos(l.get(), r.get());
    pair.m_dMatchThresh = 0.3;
    g->ExpectDialog("Inputs for matching", {{"Matched Points:", "/x/y.pts"}, {"Match Threshold:", "0.9"},
                                            {"Target Window Width:", "15"}, {"DEM(As Approx):", Dem()}});
    EXPECT_EQ(pair.InputMatchParamsFromPhotos(), 1);
    EXPECT_EQ(g->LastDialog()->Field("Left Image:"), Lan(0));
    EXPECT_EQ(pair.m_strMatchedPoints, "/x/y.pts");
    EXPECT_EQ(pair.m_strDem, Dem());
    EXPECT_EQ(pair.m_nWinWidth, 15);
    EXPECT_EQ(pair.m_dMatchThresh, 0.3);
    // The image edits cannot be typed into.
    g->ExpectDialog("Inputs for matching", {{"Left Image:", "/other.lan"}});
    pair.InputMatchParamsFromPhotos();
    EXPECT_FALSE(g->Failures().empty());
    EXPECT_EQ(pair.m_strLeftImage, Lan(0));
}

TEST(StereoPair, OutputNamesCutInsideTheFileName)
{
    struct Case {
        const char* left;
        const char* want;
    };
    const Case cases[] = {
        {"/data/run.2/left.epi.lan", "/data/run.2/left.epi_GridMatchPair.txt"},
        {"/data/run.2/left", "/data/run.2/left_GridMatchPair.txt"},
        {"left.lan", "left_GridMatchPair.txt"},
    };
    CStereoPair pair;
    for (const Case& c : cases) {
        pair.m_strLeftImage = c.left;
        EXPECT_EQ(pair.OutputName("_GridMatchPair.txt"), c.want);
    }
    CScriptedUiGuard g;
    pair.m_strLeftImage = "/data/left.lan";
    pair.m_strRightOrn = "/data/right.ORN";
    EXPECT_TRUE(pair.CheckOutputName("/data/left_GridMatchPair.txt"));
    EXPECT_TRUE(g->Messages().empty());
    EXPECT_FALSE(pair.CheckOutputName("/data/right.ORN"));
    EXPECT_EQ(g->Messages(), std::vector<std::string>{"Output file /data/right.ORN would replace an input file!"});
}

TEST(StereoPair, ProgressGoesToTheGivenStatusBar)
{
    CScriptedUiGuard g;
    CStereoPair pair;
    pair.ShowProgress("Done 10% ...");
    EXPECT_TRUE(g->EventsOf("status").empty());
    pair.m_pStatusBar = &g.ui();
    pair.ShowProgress("Done 20% ...");
    EXPECT_EQ(g->LastStatus(), "Done 20% ...");
}

// The point lists are results, written whatever the trace; the pair dumps
// are diagnostics, written only while the debug trace is on.
TEST(StereoPair, PointListsAlwaysDumpsUnderTheTrace)
{
    Scratch dir("qvsp");
    CTinPoints set;
    std::vector<TinPoint> vec;
    std::string want;
    for (int i = 0; i < 5; ++i) {
        const TinPoint p{i, 666964.123456789 + i, 201572.5, 241.0 / 3.0, -0.25 * i};
        set.AddPoint(&p);
        vec.push_back(p);
        if (i % 2 == 0)
            want += qv::FormatC("%.15g %.15g %.15g %.15g\n", +p.x, +p.y, +p.z, +p.w);
    }
    const std::vector<int> spans = {3, 10, 20, 24, 7};
    EXPECT_EQ(DumpPointSet(dir.File("a.log"), &set, 2), 1);
    EXPECT_EQ(DumpTinPointVector(dir.File("b.log"), vec, 2), 1);
    EXPECT_EQ(DumpPointSet(dir.File("c.log"), nullptr, 1), 0);
    EXPECT_EQ(DumpPointSet(dir.File("no/folder/f.log"), &set, 1), -1);
    EXPECT_EQ(DumpIntPairs(dir.File("d.log"), spans), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("d.log")));
    qv::EnableTrace(true);
    EXPECT_EQ(DumpIntPairs(dir.File("d.log"), spans), 1);
    EXPECT_EQ(DumpSpanPairs(dir.File("e.log"), spans, 100, 50), 1);
    qv::EnableTrace(false);
    EXPECT_EQ(ReadAllText(dir.File("a.log")), want);
    EXPECT_EQ(ReadAllText(dir.File("b.log")), want);
    EXPECT_FALSE(std::filesystem::exists(dir.File("c.log")));
    EXPECT_EQ(ReadAllText(dir.File("d.log")), "3 10 7\n20 24 4\n");
    EXPECT_EQ(ReadAllText(dir.File("e.log")), "103 60 43\n120 74 46\n");
}
