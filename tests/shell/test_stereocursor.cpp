// The main view's stereo cursor on the test bed's normal pair, through the
// scripted backend: keys, wheel and typed values move the ground point and
// the crosses follow at the generator's own projections; the crosses moved
// in an image window give the cursor back by intersection; the refine keys
// write their pairs and fill the right window; match pairs shown as
// labelled points in two placed photo windows; closed windows and points
// that cannot be projected change nothing.
#include "shell/QuorvaneView.h"

#include "NormalPairBed.h"
#include "QvTestSupport.h"
#include "WindowTestSupport.h"
#include "platform/CLocale.h"
#include "platform/ScriptedInteraction.h"
#include "tin/TINPoints.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

using namespace qv;
using namespace qvtest;

namespace {

// A test-bed target seen by both photos, as a ground point.
CVec3 SeenTarget(int k = 0)
{
    const CNormalBed& nb = NormalBed();
    int found = 0;
    for (const CTarget& t : nb.bed.Targets()) {
        CVec3 P{t.m_P.x, t.m_P.y, nb.bed.Scene().Height(t.m_P.x, t.m_P.y)};
        double lc = 0, lr = 0, rc = 0, rr = 0;
        if (nb.pair.m_left.GroundToPixel(P, &lc, &lr) && nb.pair.m_right.GroundToPixel(P, &rc, &rr)
            && nb.pair.m_left.InRaster(lc, lr, 40) && nb.pair.m_right.InRaster(rc, rr, 40) && found++ == k)
            return P;
    }
    ADD_FAILURE() << "no target seen by both photos";
    return CVec3{};
}

// The generator's raster position of a ground point in the left or right photo.
CPoint2D Truth(bool bRight, const CPoint3D& p)
{
    const CTestPhoto& ph = bRight ? NormalBed().pair.m_right : NormalBed().pair.m_left;
    double c = 0, r = 0, x = 0, y = 0;
    EXPECT_TRUE(ph.GroundToPixel(CVec3{p.x, p.y, p.z}, &c, &r));
    ph.FrameToRaster(c, r, &x, &y);
    return CPoint2D(x, y);
}

CPoint2D Marker(const CImageWindowRef& w)
{
    const CDibDoc* d = w.Doc();
    if (!d || d->m_markerXY.size() != 2)
        return CPoint2D();
    return CPoint2D(d->m_markerXY[0], d->m_markerXY[1]);
}

struct StereoCursor : ::testing::Test {
    CScriptedUiGuard ui;
    CQuorvaneDoc doc;
    CQuorvaneView view{doc};
    CNormalPhotos photos;
    CStereoPair::CPhotoLoan loan{view.m_stereo, photos.left.get(), photos.right.get()};

    void SetUp() override
    {
        view.OnInitialUpdate();
        ASSERT_EQ(loan.Result(), 1);
        ASSERT_EQ(view.m_stereo.ComputeBaseline(), 1);
        view.m_pLeftView = view.OpenImageWindow(AppImageTemplate(), &photos.left->m_image);
        view.m_pRightView = view.OpenImageWindow(AppImageTemplate(), &photos.right->m_image);
        ASSERT_TRUE(view.m_pLeftView && view.m_pRightView);
        for (const CImageWindowRef* w : {&view.m_pLeftView, &view.m_pRightView}) {
            w->View()->m_bShowMarkers = 1;
            w->View()->SetClientSize(CDibSize{200, 160});
        }
        const CVec3 P = SeenTarget();
        view.m_stereo.m_ptExam = CPoint3D(P.x, P.y, P.z);
    }
    void ExpectCrossesAtCursor(double tol)
    {
        const CPoint3D& c = view.m_stereo.m_ptExam;
        for (bool bRight : {false, true}) {
            SCOPED_TRACE(bRight ? "right" : "left");
            const CPoint2D t = Truth(bRight, c), m = Marker(bRight ? view.m_pRightView : view.m_pLeftView);
            EXPECT_NEAR(m.x, t.x, tol);
            EXPECT_NEAR(m.y, t.y, tol);
        }
    }
};

} // namespace

// A, D, E, S step the cursor by the spacings; after each, both crosses
// stand at the generator's projections and each window is centred on its
// cross. The keys go on to the base view and leave the status bar alone.
TEST_F(StereoCursor, KeysMoveCursorAndCrossesFollow)
{
    const CPoint3D start = view.m_stereo.m_ptExam;
    view.m_stereo.m_dSpacingY = 2.0;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(view.OnKeyDown(kVkCursorXPlus, 1, 0));
    EXPECT_DOUBLE_EQ(view.m_stereo.m_ptExam.x, start.x + 3.0);
    EXPECT_EQ(view.m_stereo.m_ptExam.y, start.y);
    EXPECT_EQ(view.m_stereo.m_ptExam.z, start.z);
    ExpectCrossesAtCursor(1e-6);
    // Centred: the cross's pixel lies in the middle of the client area.
    const CDibView* lv = view.m_pLeftView.View();
    const CPoint2D m = Marker(view.m_pLeftView);
    EXPECT_NEAR(lv->GetScrollPosition().x + 100, int(m.x), 1);
    EXPECT_NEAR(lv->GetScrollPosition().y + 80, int(m.y), 1);

    struct Step {
        unsigned key;
        double dx, dy;
    } steps[] = {{kVkCursorXMinus, -1.0, 0.0}, {kVkCursorYPlus, 0.0, 2.0}, {kVkCursorYMinus, 0.0, -2.0}};
    for (const Step& s : steps) {
        const CPoint3D before = view.m_stereo.m_ptExam;
        EXPECT_TRUE(view.OnKeyDown(s.key, 1, 0));
        EXPECT_DOUBLE_EQ(view.m_stereo.m_ptExam.x, before.x + s.dx);
        EXPECT_DOUBLE_EQ(view.m_stereo.m_ptExam.y, before.y + s.dy);
        ExpectCrossesAtCursor(1e-6);
    }
    EXPECT_TRUE(ui->EventsOf("status").empty());
    EXPECT_TRUE(ui->Failures().empty());
}

// One wheel message one step, whatever its size; 0 nothing. The status
// bar shows the cursor with six decimals, and the crosses follow.
TEST_F(StereoCursor, WheelStepsZAndShowsTheCursor)
{
    view.m_stereo.m_ptExam = CPoint3D(SeenTarget().x, SeenTarget().y, 241.0);
    const double x = view.m_stereo.m_ptExam.x, y = view.m_stereo.m_ptExam.y;
    struct Case {
        int delta;
        double z;
    } cases[] = {{120, 241.06}, {480, 241.12}, {-120, 241.06}, {0, 241.06}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        EXPECT_TRUE(view.OnMouseWheel(0, c.delta, CDibPoint{5, 5}));
        EXPECT_NEAR(view.m_stereo.m_ptExam.z, c.z, 1e-9);
        ExpectCrossesAtCursor(1e-6);
    }
    char expected[200];
    std::snprintf(expected, sizeof expected, "(%.6f, %.6f, 241.060000)", x, y);
    EXPECT_EQ(ui->LastStatus(), expected);
    EXPECT_EQ(ui->EventsOf("status").size(), 3u); // none for the 0 delta
}

// G shows the X, Y, Z dialog filled with the cursor: OK moves it there,
// Cancel changes nothing and keeps the key from the base view.
TEST_F(StereoCursor, TypedCursor)
{
    const CPoint3D start = view.m_stereo.m_ptExam;
    const CPoint2D crossBefore = Marker(view.m_pLeftView);
    ui->ExpectDialog("Please Input XYZ", {}, IDCANCEL);
    EXPECT_FALSE(view.OnKeyDown(kVkCursorTyped, 1, 0));
    EXPECT_EQ(view.m_stereo.m_ptExam.x, start.x);
    EXPECT_EQ(view.m_stereo.m_ptExam.z, start.z);
    EXPECT_EQ(Marker(view.m_pLeftView).x, crossBefore.x);
    const ShownEvent* d = ui->LastDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_NEAR(std::stod(d->Field("X:")), start.x, 1e-3);
    EXPECT_NEAR(std::stod(d->Field("Z:")), start.z, 1e-3);

    const CVec3 P = SeenTarget(1);
    ui->ExpectDialog("Please Input XYZ",
                     {{"X", FormatC("%.6f", P.x)}, {"Y", FormatC("%.6f", P.y)}, {"Z", FormatC("%.6f", P.z)}});
    EXPECT_TRUE(view.OnKeyDown(kVkCursorTyped, 1, 0));
    EXPECT_NEAR(view.m_stereo.m_ptExam.x, P.x, 1e-6);
    EXPECT_NEAR(view.m_stereo.m_ptExam.z, P.z, 1e-6);
    ExpectCrossesAtCursor(1e-5);
    EXPECT_TRUE(ui->Failures().empty());
}

// An arrow key in the left window moves its cross one pixel; the cursor
// becomes the intersection of both crosses' rays (its projections land on
// the crosses again), the right cross stays, the status bar shows it.
TEST_F(StereoCursor, ArrowsGiveTheIntersection)
{
    view.OnKeyDown(kVkCursorXPlus, 1, 0); // crosses at the cursor
    const CPoint2D left0 = Marker(view.m_pLeftView), right0 = Marker(view.m_pRightView);
    const double z0 = view.m_stereo.m_ptExam.z;
    EXPECT_TRUE(view.m_pLeftView.View()->OnKeyDown(VK_RIGHT, 1, 0));
    EXPECT_DOUBLE_EQ(Marker(view.m_pLeftView).x, left0.x + 1.0);
    EXPECT_EQ(Marker(view.m_pRightView).x, right0.x);
    EXPECT_EQ(Marker(view.m_pRightView).y, right0.y);
    const CPoint3D& c = view.m_stereo.m_ptExam;
    // One more pixel of parallax: the point rises.
    EXPECT_GT(c.z, z0 + 0.1);
    for (bool bRight : {false, true}) {
        const CPoint2D t = Truth(bRight, c), m = Marker(bRight ? view.m_pRightView : view.m_pLeftView);
        EXPECT_NEAR(t.x, m.x, 1e-3);
        EXPECT_NEAR(t.y, m.y, 1e-3);
    }
    EXPECT_EQ(ui->LastStatus(), FormatC("(%f, %f, %f)", c.x, c.y, c.z));
}

// Closed windows are never used; a point that cannot be projected moves no
// cross; the cursor itself still follows the keys.
TEST_F(StereoCursor, ClosedWindowsAndFailedProjections)
{
    view.OnKeyDown(kVkCursorXPlus, 1, 0);
    const CPoint2D left0 = Marker(view.m_pLeftView);
    // D puts the cursor at the left projection centre: no projection.
    view.m_stereo.m_ptExam = CPoint3D(photos.left->m_dXs - 1.0, photos.left->m_dYs, photos.left->m_dZs);
    view.OnKeyDown(kVkCursorXPlus, 1, 0);
    EXPECT_EQ(view.m_stereo.m_ptExam.x, photos.left->m_dXs);
    EXPECT_EQ(Marker(view.m_pLeftView).x, left0.x);
    EXPECT_EQ(Marker(view.m_pLeftView).y, left0.y);

    view.m_pRightView.Window()->Close();
    const double x = view.m_stereo.m_ptExam.x;
    EXPECT_TRUE(view.OnKeyDown(kVkCursorXPlus, 1, 0));
    EXPECT_TRUE(view.OnMouseWheel(0, 120, CDibPoint{}));
    EXPECT_DOUBLE_EQ(view.m_stereo.m_ptExam.x, x + 1.0);
    EXPECT_EQ(Marker(view.m_pLeftView).x, left0.x);
    // The left window's arrows: no intersection without the right window.
    const CPoint3D before = view.m_stereo.m_ptExam;
    EXPECT_TRUE(view.m_pLeftView.View()->OnKeyDown(VK_LEFT, 1, 0));
    EXPECT_EQ(view.m_stereo.m_ptExam.x, before.x);
    EXPECT_EQ(view.m_stereo.m_ptExam.z, before.z);
    // Without photos the keys still move the cursor and nothing else.
    view.m_stereo.ForgetBorrowedPhotos();
    EXPECT_TRUE(view.OnKeyDown(kVkCursorYPlus, 1, 0));
    EXPECT_DOUBLE_EQ(view.m_stereo.m_ptExam.y, before.y + 1.0);
    EXPECT_EQ(view.RefineProjectedPairs('C'), 0);
}

// The status text: six decimals, the final ", " closed by ")", cut at 119
// characters however long the numbers.
TEST(StereoCursorStatus, TextOfValues)
{
    CScriptedUiGuard ui;
    CQuorvaneDoc doc;
    CQuorvaneView view(doc);
    view.OnInitialUpdate();
    struct Case {
        std::vector<double> v;
        std::string text;
    } cases[] = {{{1.0, -2.5, 241.06}, "(1.000000, -2.500000, 241.060000)"},
                 {{0.1234567}, "(0.123457)"},
                 {{1e200, 0.0, 0.0}, FormatC("(%f, %f, %f)", 1e200, 0.0, 0.0).substr(0, 119)}};
    for (const Case& c : cases) {
        EXPECT_EQ(view.ShowStatusValues(int(c.v.size()), c.v.data()), 1);
        EXPECT_EQ(ui->LastStatus(), c.text);
    }
    const int ints[] = {3, -4};
    view.ShowStatusInts(2, ints);
    EXPECT_EQ(ui->LastStatus(), "(3, -4)");
}

// C and L refine the photos' projected pairs: the accepted pairs go to
// "MatchPtPair_PtMatch.txt" in the current folder, the right window shows
// the refined right positions, the cursor stays. A right set shorter than
// the left one refines nothing and copies only the points both hold; with no
// pair accepted no file is written.
TEST_F(StereoCursor, RefineKeysWritePairsAndFillTheRightWindow)
{
    Scratch dir("qv_stereocursor");
    CCwdGuard here(dir.Path());
    CTinPoints ground;
    for (int k = 0; k < 4; ++k) {
        const CVec3 P = SeenTarget(k);
        const TinPoint p{100 + k, P.x, P.y, P.z, 0.0};
        ground.AddPoint(&p);
    }
    ASSERT_EQ(photos.left->ProjectPointsToImage(&ground), 1);
    ASSERT_EQ(photos.right->ProjectPointsToImage(&ground), 1);
    const CPoint3D cursor = view.m_stereo.m_ptExam;
    struct Case {
        unsigned key;
        std::size_t nPairsAfter;
    } cases[] = {{kVkRefineCorr, 4}, {kVkRefineLsq, 8}};
    for (const Case& c : cases) {
        EXPECT_TRUE(view.OnKeyDown(c.key, 1, 0));
        EXPECT_EQ(view.m_stereo.m_ptExam.x, cursor.x);
        EXPECT_EQ(photos.right->m_nSearchHalfHeight, 5);
        ASSERT_EQ(view.m_stereo.m_vecPairs.size(), c.nPairsAfter);
        std::vector<CMatchPair> read;
        ASSERT_EQ(CStereoPair::ReadMatchPairs((dir.Path() / kRefinedPairsFile).string(), &read), 1);
        ASSERT_EQ(read.size(), c.nPairsAfter);
        const std::vector<double>& pts = view.m_pRightView.Doc()->m_pointXY;
        ASSERT_EQ(pts.size(), 8u);
        for (int k = 0; k < 4; ++k) {
            const TinPoint* r = photos.right->m_pProjected->GetPoint(k);
            const double rx = r->x, ry = r->y;
            EXPECT_EQ(pts[2 * std::size_t(k)], rx);
            EXPECT_EQ(pts[2 * std::size_t(k) + 1], ry);
            // The refined right position lies on the target's true position.
            const CVec3 P = SeenTarget(k);
            const CPoint2D truth = Truth(true, CPoint3D(P.x, P.y, P.z));
            EXPECT_NEAR(rx, truth.x, 1.0);
            EXPECT_NEAR(ry, truth.y, 1.0);
        }
    }
    EXPECT_EQ(WaitCursorDepth(), 0);

    // A right set that lost its last two points: nothing refined, two points shown.
    std::filesystem::remove(dir.Path() / kRefinedPairsFile);
    view.m_stereo.m_vecPairs.clear();
    CTinPoints shortGround;
    for (int k = 0; k < 2; ++k) {
        const TinPoint* p = ground.GetPoint(k);
        shortGround.AddPoint(p);
    }
    ASSERT_EQ(photos.right->ProjectPointsToImage(&shortGround), 1);
    EXPECT_TRUE(view.OnKeyDown(kVkRefineCorr, 1, 0));
    EXPECT_TRUE(view.m_stereo.m_vecPairs.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / kRefinedPairsFile));
    EXPECT_EQ(view.m_pRightView.Doc()->m_pointXY.size(), 4u);
    // Without a right set: the window is emptied, nothing else happens.
    photos.right->m_pProjected.reset();
    EXPECT_TRUE(view.OnKeyDown(kVkRefineLsq, 1, 0));
    EXPECT_TRUE(view.m_pRightView.Doc()->m_pointXY.empty());
    EXPECT_TRUE(ui->Failures().empty());
}

// Match pairs shown in two photo windows placed side by side: with two
// pairs each is a point labelled 0 and 1 in both; with one pair the windows
// open bare; without a photo nothing opens.
TEST_F(StereoCursor, ShowMatchedPairs)
{
    ui->SetClientArea(1280, 1024);
    const std::vector<CMatchPair> two = {CMatchPair(7, CPoint2D(10.5, 20.0), CPoint2D(4.5, 20.0), 0.9),
                                         CMatchPair(9, CPoint2D(30.0, 40.0), CPoint2D(22.0, 41.0), 0.8)};
    EXPECT_EQ(view.ShowMatchedPairs(photos.left.get(), photos.right.get(), two), 1);
    CDibDoc* l = view.m_pLeftView.Doc();
    CDibDoc* r = view.m_pRightView.Doc();
    ASSERT_TRUE(l && r);
    EXPECT_EQ(l->GetTitle(), "Left Photo");
    EXPECT_EQ(r->GetTitle(), "Right Photo");
    EXPECT_EQ(view.m_pRightView.View()->m_nPaneSlot, 1);
    EXPECT_EQ(view.m_pLeftView.View()->m_nPaneSlot, 0);
    EXPECT_EQ(l->GetDocSize().cy, photos.left->m_image.GetHeader()->IROWS);
    EXPECT_EQ(l->m_pointXY, (std::vector<double>{10.5, 20.0, 30.0, 40.0}));
    EXPECT_EQ(r->m_pointXY, (std::vector<double>{4.5, 20.0, 22.0, 41.0}));
    ASSERT_EQ(l->m_labels.size(), 2u);
    ASSERT_EQ(r->m_labels.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(l->m_labels[i].text, std::to_string(i));
        EXPECT_EQ(r->m_labels[i].text, std::to_string(i));
        EXPECT_EQ(r->m_labels[i].x, two[i].m_ptRight.x);
        EXPECT_EQ(l->m_labels[i].y, two[i].m_ptLeft.y);
    }
    EXPECT_EQ(view.m_pLeftView.Window()->GetFramePlace(), (CFramePlace{10, 160, 426, 512}));
    EXPECT_EQ(view.m_pRightView.Window()->GetFramePlace(), (CFramePlace{446, 160, 426, 512}));
    std::vector<ShownEvent> places;
    for (const ShownEvent& e : ui->EventsOf("window"))
        if (e.text == "place")
            places.push_back(e);
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[1].title, "Right Photo");
    EXPECT_EQ(places[1].Field("x"), "446");
    EXPECT_EQ(places[1].Field("cy"), "512");

    EXPECT_EQ(view.ShowMatchedPairs(photos.left.get(), photos.right.get(), {two[0]}), 1);
    EXPECT_TRUE(view.m_pLeftView.Doc()->m_pointXY.empty());
    EXPECT_TRUE(view.m_pRightView.Doc()->m_labels.empty());

    const CImageWindowRef before = view.m_pLeftView;
    EXPECT_EQ(view.ShowMatchedPairs(nullptr, photos.right.get(), two), 0);
    EXPECT_EQ(view.ShowMatchedPairs(photos.left.get(), nullptr, two), 0);
    EXPECT_EQ(view.m_pLeftView.Window(), before.Window());
}
