// The TIN window's view: scroll area and zoom keys, drawing (culled drawing
// against stroking every triangle), printing, the graph window's plots, log
// windows and the image windows and templates the view keeps.
#include "QvTestSupport.h"
#include "ViewTestSupport.h"

#include "erdasimg/ErdasImage.h"
#include "platform/RecordingPainter.h"
#include "platform/ScriptedInteraction.h"
#include "shell/QuorvaneView.h"
#include "tin/TIN.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace qv;

namespace {

// Fixture for the view tests: m_dir is a scratch folder for the TIN and image files, and m_ui is
// the scripted interaction whose events (status texts, wait cursor, plots, windows, message boxes)
// the tests read back; tests that install their own UI with SetUi hand m_ui back before they end.
class ViewTest : public ::testing::Test {
protected:
    // A document holding the TIN of the corners.
    std::unique_ptr<CQuorvaneDoc> OpenTin(const std::vector<TinPoint>& corners, const std::string& name = "site.tin")
    {
        // The file goes into the scratch folder under the given name, so a test that opens two
        // documents passes two names (small.tin and large.tin below); with one name the second
        // write would replace the first file.
        const std::string path = m_dir.File(name);
        qvtest::WriteTinFile(path, corners);
        auto doc = std::make_unique<CQuorvaneDoc>();
        // EXPECT rather than ASSERT because a gtest ASSERT cannot be used in a function that
        // returns a value; the document is returned even if the open failed, and the caller's own
        // checks then fail.
        EXPECT_TRUE(doc->OnOpenDocument(path));
        return doc;
    }

    qvtest::Scratch m_dir{"qv_view"};
    CScriptedUiGuard m_ui;
};

// Presses a key of the view n times.
void Keys(CQuorvaneView& view, unsigned key, int n)
{
    // Every press must be handled (OnKeyDown returns true); each zoom-in press doubles the scale,
    // so three presses give 1 x 2 x 2 x 2 = 8, as the zoom test checks.
    for (int i = 0; i < n; ++i)
        EXPECT_TRUE(view.OnKeyDown(key, 1, 0));
}

// The picture the TIN's own drawing gives: every triangle stroked in red.
qvtest::CRasterPainter FullPicture(const CTin& tin, double scale, int w, int h, int ox, int oy)
{
    // The raster is as large as the view's client and starts at the view's scroll origin (ox, oy),
    // so this picture and the view's compare pixel for pixel.
    qvtest::CRasterPainter ref(w, h, ox, oy);
    // DrawTin strokes every triangle, with no culling, in the same one-pixel red pen the view uses
    // for edges; any pixel that differs comes from a triangle the view skipped or drew in the
    // wrong place.
    tin.DrawTin(&ref, scale, PaintPen{PaintRgb(255, 0, 0), 1});
    return ref;
}

} // namespace

// ---------------------------------------------------------------------------
// Scroll area and zoom

TEST_F(ViewTest, NewDocumentHasA100By100AreaAndDrawsNothing)
{
    CQuorvaneDoc doc;
    doc.OnNewDocument();
    CQuorvaneView view(doc);
    view.OnInitialUpdate();
    // A new document holds no TIN, so there is no extent and the scroll area falls back to 100 x
    // 100.
    EXPECT_EQ(view.GetTotalSize(), (CDibSize{100, 100}));
    EXPECT_EQ(view.m_pTinExtent, nullptr);
    EXPECT_EQ(view.m_pStatusBar, &Ui());
    CRecordingPainter dc;
    view.OnDraw(dc);
    // With no TIN nothing is drawn and no wait-cursor event is raised at all.
    EXPECT_TRUE(dc.Calls().empty());
    EXPECT_TRUE(m_ui->EventsOf("wait").empty());
}

TEST_F(ViewTest, ScrollAreaIsTheExtentAtTheScaleAndAtLeastOnePixel)
{
    // Each side is cols or rows times spacing times scale: 3 x 7.5 x 2 = 45 and 2 x 7.5 x 2 = 30;
    // a side under one pixel becomes 100 on its own, so 40 x 1 x 0.5 gives 20 wide but 1 x 1 x 0.5
    // = 0.5 gives 100 high.
    struct Case {
        int cols, rows;
        double spacing, scale;
        CDibSize total;
    } cases[] = {
        {10, 5, 10.0, 1.0, {100, 50}},
        {3, 2, 7.5, 2.0, {45, 30}},
        {10, 5, 10.0, 0.004, {100, 100}}, // 0.4 and 0.2 pixels: both become 100
        {1, 1, 0.5, 1.0, {100, 100}},     // narrower than one pixel
        {40, 1, 1.0, 0.5, {20, 100}},
    };
    for (const Case& c : cases) {
        // The grid starts at (1000, 2000), so the area must come from the extent's width and
        // height, not from its coordinates.
        auto doc = OpenTin(qvtest::JitteredGridTin(c.cols, c.rows, c.spacing, 1000.0, 2000.0));
        CQuorvaneView view(*doc);
        // The scale is set before OnInitialUpdate, which sizes the scroll area from the scale it
        // finds.
        view.m_dScale = c.scale;
        view.OnInitialUpdate();
        ASSERT_NE(view.m_pTinExtent, nullptr);
        // The view holds a pointer to the extent object of the document's TIN, so comparing
        // pointers shows it keeps no copy of its own.
        EXPECT_EQ(view.m_pTinExtent, doc->GetTin()->GetExtent());
        EXPECT_EQ(view.GetTotalSize(), c.total) << c.cols << "x" << c.rows << " at " << c.scale;
    }
}

TEST_F(ViewTest, UpAndDownDoubleAndHalveTheScaleAtTheSameRelativePosition)
{
    // The grid is 40 x 5 = 200 units wide and 30 x 5 = 150 high, so 200 x 150 pixels at scale 1.
    auto doc = OpenTin(qvtest::JitteredGridTin(40, 30, 5.0, 0.0, 0.0)); // 200 x 150
    CQuorvaneView view(*doc);
    int nInvalidated = 0;
    // The hook counts repaint requests; each zoom key that changes the scale makes exactly one.
    view.m_fnInvalidate = [&](bool) { ++nInvalidated; };
    view.SetClientSize(CDibSize{100, 80});
    view.OnInitialUpdate();
    // With a 100 x 80 client in a 200 x 150 area, (50, 35) lies inside the scrollable range, so it
    // is kept as given.
    view.ScrollToPosition(CDibPoint{50, 35});

    Keys(view, kVkZoomIn, 3);
    // Three doublings take the scale from 1 to 8 and the area to 200 x 8 = 1600 by 150 x 8 = 1200.
    EXPECT_EQ(view.m_dScale, 8.0);
    EXPECT_EQ(view.GetTotalSize(), (CDibSize{1600, 1200}));
    // trunc(width x (pos / old width)) at every step: 50 -> 100 -> 200 -> 400,
    // 35 -> 70 -> 140 -> 280.
    EXPECT_EQ(view.GetScrollPosition(), (CDibPoint{400, 280}));
    EXPECT_EQ(nInvalidated, 3);

    // Halving traces the same path back: 400 -> 200 -> 100 -> 50 and 280 -> 140 -> 70 -> 35, with
    // nothing lost to truncation because every position on the way is even.
    Keys(view, kVkZoomOut, 3);
    EXPECT_EQ(view.m_dScale, 1.0);
    EXPECT_EQ(view.GetTotalSize(), (CDibSize{200, 150}));
    EXPECT_EQ(view.GetScrollPosition(), (CDibPoint{50, 35}));

    // Other keys change nothing here and go on to the base view.
    EXPECT_TRUE(view.OnKeyDown('Q', 1, 0));
    // 'Q' is passed on unhandled here and leaves the scale at 1.
    EXPECT_EQ(view.m_dScale, 1.0);
}

TEST_F(ViewTest, ZoomKeysWithoutAnExtentChangeOnlyTheScale)
{
    CQuorvaneDoc doc;
    CQuorvaneView view(doc);
    view.OnInitialUpdate();
    // Without a TIN the keys still change m_dScale (1 x 2 x 2 / 2 = 2), but with no extent the
    // area stays at the 100 x 100 default.
    Keys(view, kVkZoomIn, 2);
    Keys(view, kVkZoomOut, 1);
    EXPECT_EQ(view.m_dScale, 2.0);
    EXPECT_EQ(view.GetTotalSize(), (CDibSize{100, 100}));
}

TEST_F(ViewTest, ZoomStaysWithinTheScrollLimitAndComesBackExactly)
{
    auto doc = OpenTin(qvtest::JitteredGridTin(40, 30, 5.0, 0.0, 0.0)); // 200 x 150
    CQuorvaneView view(*doc);
    view.OnInitialUpdate();
    // Forty presses would ask for 200 x 2^40 pixels; a press that would take the width past
    // kMaxScrollExtent is refused, so the width never exceeds it.
    for (int i = 0; i < 40; ++i) {
        view.OnKeyDown(kVkZoomIn, 1, 0);
        ASSERT_LE(view.GetTotalSize().cx, CScrollView::kMaxScrollExtent);
    }
    // 200 x 2^16 = 13107200 fits, 200 x 2^17 does not.
    EXPECT_EQ(view.m_dScale, 65536.0);
    EXPECT_EQ(view.GetTotalSize().cx, 13107200);
    // Sixty halvings from 2^16 reach 2^-44; once the area drops below a pixel it shows as 100 x
    // 100, while the scale keeps halving.
    Keys(view, kVkZoomOut, 60);
    EXPECT_EQ(view.m_dScale, 0x1p-44);
    EXPECT_EQ(view.GetTotalSize(), (CDibSize{100, 100}));
    // Because every scale is a power of two, 44 doublings return to exactly 1.0 with no rounding,
    // and the area to 200 x 150.
    Keys(view, kVkZoomIn, 44);
    EXPECT_EQ(view.m_dScale, 1.0);
    EXPECT_EQ(view.GetTotalSize(), (CDibSize{200, 150}));
}

TEST_F(ViewTest, TheScrollAreaFollowsTheTinTheDocumentHoldsNow)
{
    auto doc = OpenTin(qvtest::JitteredGridTin(40, 30, 5.0, 0.0, 0.0)); // 200 x 150
    CQuorvaneView view(*doc);
    view.OnInitialUpdate();
    // The document reads another TIN: its old TIN is gone.
    const std::string other = m_dir.File("other.tin");
    qvtest::WriteTinFile(other, qvtest::JitteredGridTin(10, 60, 5.0, 0.0, 0.0)); // 50 x 300
    // Opening another file replaces the TIN, so the extent pointer the view took at
    // OnInitialUpdate refers to the old TIN; OnUpdate must fetch the extent again before anything
    // is drawn or zoomed.
    ASSERT_TRUE(doc->OnOpenDocument(other));
    view.OnUpdate();
    EXPECT_EQ(view.GetTotalSize(), (CDibSize{50, 300}));
    EXPECT_EQ(view.m_pTinExtent, doc->GetTin()->GetExtent());
    Keys(view, kVkZoomIn, 1);
    // Zooming now starts from the new 50 x 300 extent: doubled, 100 x 600.
    EXPECT_EQ(view.GetTotalSize(), (CDibSize{100, 600}));
}

// ---------------------------------------------------------------------------
// Drawing

TEST_F(ViewTest, DrawsTheEdgesRedThenTheSelectionGreenUnderTheWaitCursor)
{
    auto doc = OpenTin(qvtest::JitteredGridTin(4, 3, 10.0, 0.0, 0.0));
    // Triangles 2 and 5 are marked selected by their index in the TIN.
    doc->GetTin()->m_selected = {2, 5};
    CQuorvaneView view(*doc);
    view.OnInitialUpdate();
    // Wait events are counted first so that only this draw's on/off pair is checked.
    const std::size_t nWaitsBefore = m_ui->EventsOf("wait").size();
    CRecordingPainter dc;
    view.OnDraw(dc);
    const auto lines = dc.CallsOf(PaintCall::kLine);
    ASSERT_FALSE(lines.empty());
    const PaintPen red{PaintRgb(255, 0, 0), 1}, green{PaintRgb(0, 255, 0), 1};
    std::size_t nRed = 0;
    // Red lines must come first as one run; its length is counted here, and every line after it
    // must be green.
    while (nRed < lines.size() && lines[nRed].pen == red)
        ++nRed;
    // Two selected triangles of three sides each give six green lines.
    ASSERT_EQ(lines.size() - nRed, 6u); // the two selected outlines, after every edge
    for (std::size_t i = nRed; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].pen, green);
    // The selection's outline is the triangle's: corner 0, 1, 2, 0.
    const CTin& tin = *doc->GetTin();
    const CTinTriangle* t = tin.GetTriangle(2);
    const CTinVertex* v0 = tin.GetVertex(t->m_nVertex[0]);
    // At scale 1 with no scroll, a vertex maps to x minus the TIN's minimum x and to maximum y
    // minus y (y grows downward on screen), truncated to int.
    EXPECT_EQ(lines[nRed].x0, int(v0->x - tin.m_dMinX));
    EXPECT_EQ(lines[nRed].y0, int(tin.m_dMaxY - v0->y));
    // The third side ends where the first began, which closes the outline.
    EXPECT_EQ(lines[nRed + 2].x1, lines[nRed].x0);

    const auto waits = m_ui->EventsOf("wait");
    ASSERT_EQ(waits.size(), nWaitsBefore + 2);
    EXPECT_EQ(waits[nWaitsBefore].text, "on");
    EXPECT_EQ(waits[nWaitsBefore + 1].text, "off");

    // A view told not to draw the document's TIN draws nothing.
    view.m_bDrawTin = 0;
    CRecordingPainter none;
    view.OnDraw(none);
    EXPECT_TRUE(none.Calls().empty());
}

TEST_F(ViewTest, DrawingWhatIsInViewGivesThePictureOfEveryTriangleStroked)
{
    // The grid is 60 x 3 = 180 by 40 x 3 = 120 units, starting at (500, 800).
    auto doc = OpenTin(qvtest::JitteredGridTin(60, 40, 3.0, 500.0, 800.0)); // 180 x 120
    const CTin& tin = *doc->GetTin();
    struct Case {
        double scale;
        CDibSize client;
        CDibPoint scroll;
        bool bGrid; // the triangles are found through the grid
    } cases[] = {
        {1.0, {400, 300}, {0, 0}, false},        // the whole TIN in view
        {0.5, {60, 40}, {0, 0}, false},
        {4.0, {120, 90}, {0, 0}, true},          // the north-west corner
        {4.0, {120, 90}, {300, 200}, true},      // the middle
        {4.0, {120, 90}, {600, 390}, true},      // the south-east end of the range
        {16.0, {64, 48}, {1503, 977}, true},     // deep inside, cells much larger than the view
        {2.0, {200, 150}, {80, 45}, false},      // a quarter and more of the cells in view
    };
    // The reference picture is drawn at the scroll position the view reports after
    // ScrollToPosition, so both pictures share one origin.
    for (const Case& c : cases) {
        CQuorvaneView view(*doc);
        view.m_dScale = c.scale;
        view.SetClientSize(c.client);
        view.OnInitialUpdate();
        view.ScrollToPosition(c.scroll);
        const CDibPoint at = view.GetScrollPosition();
        qvtest::CRasterPainter got(c.client.cx, c.client.cy, at.x, at.y);
        view.OnDraw(got);
        const qvtest::CRasterPainter want = FullPicture(tin, c.scale, c.client.cx, c.client.cy, at.x, at.y);
        // At least one red pixel, so the comparison below can never pass on two blank pictures.
        EXPECT_GT(want.Count(PaintRgb(255, 0, 0)), 0);
        EXPECT_EQ(got.Pixels(), want.Pixels()) << "scale " << c.scale << " at " << at.x << ", " << at.y;
        // The cases at scales 1, 0.5 and 2 stroke the whole TIN; at 4 and 16 the view finds its
        // triangles through the grid.
        EXPECT_EQ(view.LastDrawStats().bWholeTin, !c.bGrid) << "scale " << c.scale;
        // Culled drawing never strokes more lines than stroking every triangle does.
        EXPECT_LE(got.Lines(), want.Lines());
    }
}

TEST_F(ViewTest, DrawingAtOneToOneVisitsTheViewNotTheTin)
{
    // Two TINs of the same density, the second covering nine times the area.
    auto small = OpenTin(qvtest::JitteredGridTin(50, 50, 2.0, 0.0, 0.0, 3), "small.tin");
    // 150 / 50 = 3 squares for each one along each side gives nine times the area at the same
    // spacing.
    auto large = OpenTin(qvtest::JitteredGridTin(150, 150, 2.0, 0.0, 0.0, 3), "large.tin");
    std::int64_t visited[2] = {0, 0}, drawn[2] = {0, 0};
    int k = 0;
    for (CQuorvaneDoc* doc : {small.get(), large.get()}) {
        CQuorvaneView view(*doc);
        view.SetClientSize(CDibSize{40, 30});
        view.OnInitialUpdate();
        // The same client size and scroll position in both, so the same patch of equal density is
        // in view.
        view.ScrollToPosition(CDibPoint{30, 40});
        CRecordingPainter dc;
        view.OnDraw(dc);
        visited[k] = view.LastDrawStats().nVisited;
        drawn[k] = view.LastDrawStats().nTriangles;
        ++k;
    }
    // About (40 / 2 + 2) x (30 / 2 + 2) squares of two triangles are in view;
    // each triangle lies in a few grid cells.
    EXPECT_LT(drawn[0], 1500);
    // The large TIN has 150 x 150 squares of two triangles, 45000 triangles; visiting under a
    // fifth of them shows the draw does not walk the whole TIN.
    EXPECT_LT(visited[1], 45000 / 5);
    // Drawn and visited counts for the large TIN stay within a tenth of the small one's: the cost
    // follows what is in view, not the size of the TIN.
    EXPECT_LE(drawn[1], drawn[0] + drawn[0] / 10);
    EXPECT_LE(visited[1], visited[0] + visited[0] / 10);
    EXPECT_GE(visited[1], visited[0] - visited[0] / 10);
}

TEST_F(ViewTest, PrintingDrawsTheSamePictureFromThePagesCorner)
{
    auto doc = OpenTin(qvtest::JitteredGridTin(30, 20, 4.0, 0.0, 0.0)); // 120 x 80
    doc->GetTin()->m_selected = {7};
    CQuorvaneView view(*doc);
    view.m_dScale = 2.0;
    view.SetClientSize(CDibSize{100, 70});
    view.OnInitialUpdate();
    // OnPrint draws from the page's corner whatever the screen's scroll position, so its picture
    // is compared with an unscrolled view of the page's size.
    view.ScrollToPosition(CDibPoint{60, 30}); // the screen is scrolled; the page is not
    qvtest::CRasterPainter page(300, 200);
    view.OnPrint(page, PaintRect{0, 0, 300, 200});
    CQuorvaneView screen(*doc);
    screen.m_dScale = 2.0;
    screen.SetClientSize(CDibSize{300, 200});
    screen.OnInitialUpdate();
    qvtest::CRasterPainter shown(300, 200);
    screen.OnDraw(shown);
    EXPECT_EQ(page.Pixels(), shown.Pixels());
    // Triangle 7 appears in green on the page, so printing draws the selection as well as the
    // edges.
    EXPECT_GT(page.Count(PaintRgb(0, 255, 0)), 0);
}

// ---------------------------------------------------------------------------
// The graph window

namespace {

const CGraphModel& GraphOf(const CQuorvaneView& view)
{
    // The view holds the graph behind IGraphWindow; the cast to the model the scripted UI makes
    // throws std::bad_cast if the window is of any other type.
    return dynamic_cast<const CGraphModel&>(*view.m_graph.Window());
}

std::vector<std::string> Plots(CScriptedInteraction& ui)
{
    // Collects the text of each "plot" event, in the order they were raised.
    std::vector<std::string> out;
    for (const auto& e : ui.EventsOf("plot"))
        out.push_back(e.text);
    return out;
}

} // namespace

TEST_F(ViewTest, HistogramsCreateTheGraphOverTheViewAndClearItEachTime)
{
    CQuorvaneDoc doc;
    CQuorvaneView view(doc);
    // Sized before any plot: the graph made later covers the whole 640 x 480 client.
    view.OnSize(640, 480);
    int nCreated = 0;
    view.m_fnGraphCreated = [&](IGraphWindow&) { ++nCreated; };
    const double x[3] = {0.5, 1.5, 2.5};
    const int counts[3] = {4, 9, 2};
    // A plot that succeeds returns 1; the graph window is created on the first plot, not before.
    EXPECT_EQ(view.PlotHistogram(0, 3, x, counts), 1);
    ASSERT_TRUE(view.m_graph.IsCreated());
    EXPECT_EQ(nCreated, 1);
    EXPECT_EQ(view.m_graph.GetWindowName(), "Data Graph");
    EXPECT_EQ(view.m_graph.GetDlgCtrlID(), 100);
    EXPECT_EQ(view.m_graph.GetWindowRect(), (PaintRect{0, 0, 640, 480}));
    EXPECT_TRUE(view.m_graph.IsVisible());
    const CGraphModel& g = GraphOf(view);
    ASSERT_EQ(g.Elements().size(), 1u);
    // MakeColor(255, 0, 0) shows as 0x0000ff in the plot log: red sits in the low byte of the
    // color value.
    EXPECT_EQ(g.Elements()[0].nColor, MakeColor(255, 0, 0));
    EXPECT_EQ(g.Elements()[0].nStyle, 8);
    // Each x is paired with its count, flattened into x, y, x, y.
    EXPECT_EQ(g.Elements()[0].xy, (std::vector<double>{0.5, 4, 1.5, 9, 2.5, 2}));
    EXPECT_EQ(g.PlotAreaColor(), MakeColor(255, 255, 255));
    EXPECT_EQ(Plots(m_ui.ui()), (std::vector<std::string>{"add element 0", "element 0 color 0x0000ff",
                                                          "element 0 style 8", "update points: 3"}));

    // A second histogram clears the graph first; the window is not made again.
    const int counts2[2] = {1, 1};
    EXPECT_EQ(view.PlotHistogram(0, 2, x, counts2), 1);
    EXPECT_EQ(nCreated, 1);
    const auto plots = Plots(m_ui.ui());
    // The first histogram left four plot events, so the second one's start at index 4, with
    // "reset".
    EXPECT_EQ(std::vector<std::string>(plots.begin() + 4, plots.end()),
              (std::vector<std::string>{"reset", "add element 0", "element 0 color 0x0000ff", "element 0 style 8",
                                        "update points: 2"}));
    // One window event in all: the graph window was made once and reused.
    EXPECT_EQ(m_ui->EventsOf("window").size(), 1u);

    // Resizing the view resizes the graph.
    view.OnSize(300, 200);
    EXPECT_EQ(view.m_graph.GetWindowRect(), (PaintRect{0, 0, 300, 200}));
}

TEST_F(ViewTest, PlotsIntoNewOrGivenElements)
{
    CQuorvaneDoc doc;
    CQuorvaneView view(doc);
    const double a[4] = {0, 1, 2, 3};
    const std::uint8_t row[3] = {10, 20, 255};
    // -1 twice in a fresh graph: elements 0 and 1.
    EXPECT_EQ(view.PlotXY(-1, 0, 2, a, long(MakeColor(0, 0, 255)), false, 0.0), 1);
    // With the flag set, each y is flipped about 10.0 (1 becomes 9, 3 becomes 7), and the second
    // argument, 5, is taken as the element's style.
    EXPECT_EQ(view.PlotXY(-1, 5, 2, a, long(MakeColor(0, 128, 0)), true, 10.0), 1);
    // A number not below the element count: a new element (2).
    EXPECT_EQ(view.PlotByteRow(7, 3, 100.0, row, 0, long(MakeColor(1, 2, 3))), 1);
    // An existing number: its points are appended.
    const std::vector<double> v = {5, 6, 7, 8, 9};
    // Element 0 exists, so its points are appended after the first two pairs and its color is
    // replaced by the new one.
    EXPECT_EQ(view.PlotXYVector(0, 0, 9, v, long(MakeColor(9, 9, 9)), false), 1);

    const auto& e = GraphOf(view).Elements();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].xy, (std::vector<double>{0, 1, 2, 3, 5, 6, 7, 8})); // only the two whole pairs of v
    EXPECT_EQ(e[0].nColor, MakeColor(9, 9, 9));
    EXPECT_EQ(e[1].xy, (std::vector<double>{0, 9, 2, 7}));             // y flipped about 10
    EXPECT_EQ(e[1].nStyle, 5);
    EXPECT_EQ(e[1].nColor, MakeColor(0, 128, 0));
    EXPECT_EQ(e[2].xy, (std::vector<double>{100, 10, 101, 20, 102, 255}));
    EXPECT_EQ(e[2].nColor, MakeColor(1, 2, 3));

    // With reset the graph starts again from element 0.
    EXPECT_EQ(view.PlotXYVector(-1, 0, 1, v, 0, true), 1);
    ASSERT_EQ(GraphOf(view).Elements().size(), 1u);
    EXPECT_EQ(GraphOf(view).Elements()[0].xy, (std::vector<double>{5, 6}));
}

TEST_F(ViewTest, EveryPlotReportsAGraphThatCannotBeCreated)
{
    class CNoGraphUi : public CScriptedInteraction {
    public:
        // A UI whose graph creation always fails, which drives every plot call down its failure
        // path.
        std::unique_ptr<IGraphWindow> CreateGraphWindow() override { return nullptr; }
    };
    CNoGraphUi ui;
    SetUi(&ui);
    CQuorvaneDoc doc;
    CQuorvaneView view(doc);
    const double xy[2] = {1, 2};
    const int n[1] = {1};
    const std::uint8_t b[1] = {1};
    // Each plot call returns -1 and shows one exclamation box, so the four calls give four boxes
    // and leave no graph window behind.
    EXPECT_EQ(view.PlotHistogram(0, 1, xy, n), -1);
    EXPECT_EQ(view.PlotByteRow(-1, 1, 0.0, b, 0, 0), -1);
    EXPECT_EQ(view.PlotXY(-1, 0, 1, xy, 0, false, 0.0), -1);
    EXPECT_EQ(view.PlotXYVector(-1, 0, 1, std::vector<double>{1, 2}, 0, true), -1);
    EXPECT_FALSE(view.m_graph.IsCreated());
    const auto boxes = ui.EventsOf("message");
    ASSERT_EQ(boxes.size(), 4u);
    for (const auto& m : boxes) {
        EXPECT_EQ(m.text, "Can not create the graph window! Please register NTGraph.ocx");
        EXPECT_EQ(m.type & MB_ICONMASK, MB_ICONEXCLAMATION);
    }
    // The local ui is destroyed at the end of the test, so the fixture's UI is put back before
    // that.
    SetUi(&m_ui.ui());
}

TEST(NTGraph, ArrayHelpersAndElementNumbers)
{
    CScriptedUiGuard ui;
    CNTGraph graph;
    // Before Create there is no window, and plotting is ignored.
    graph.PlotXY(1, 1, 0); // no window yet: nothing
    ASSERT_TRUE(graph.Create(CNTGraph::kWindowName, PaintRect{0, 0, 10, 10}, CNTGraph::kChildId));
    const int iy[3] = {3, 4, 5};
    const float fy[2] = {0.5f, 1.5f};
    const double dy[6] = {7, -1, 8, -1, 9, -1};
    const double dx[3] = {0.25, 0.5, 0.75};
    // Integer values are placed at x = 0, 1, 2 by their index.
    graph.PlotIntArray(0, 3, iy);
    graph.PlotFloatArray(1, 2, fy);
    // Element 3 gets only 7, 8 and 9 from dy, at x 0, 1, 2, and element 2 is made empty on the
    // way.
    graph.PlotDoubleArray(3, 3, dy); // elements up to 3 are made
    // Paired arrays append to element 1 after its two float points.
    graph.PlotXYArrays(1, 3, dx, iy);
    graph.PlotXY(5, 5, -2);          // a negative element names nothing
    // SetElement chooses element 2, so the color and style that follow apply to it.
    graph.SetElement(2);
    graph.SetElementColor(long(MakeColor(4, 5, 6)));
    graph.SetElementStyle(9);
    const auto& e = dynamic_cast<const CGraphModel&>(*graph.Window()).Elements();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(graph.GetElementCount(), 4);
    EXPECT_EQ(e[0].xy, (std::vector<double>{0, 3, 1, 4, 2, 5}));
    EXPECT_EQ(e[1].xy, (std::vector<double>{0, 0.5, 1, 1.5, 0.25, 3, 0.5, 4, 0.75, 5}));
    EXPECT_TRUE(e[2].xy.empty());
    EXPECT_EQ(e[2].nColor, MakeColor(4, 5, 6));
    EXPECT_EQ(e[2].nStyle, 9);
    EXPECT_EQ(e[3].xy, (std::vector<double>{0, 7, 1, 8, 2, 9}));
    graph.ResetPlot();
    EXPECT_EQ(graph.GetElementCount(), 0);
}

// ---------------------------------------------------------------------------
// Log windows

namespace {

// Log windows the user can close; counts the live ones.
class CClosableLogUi : public CScriptedInteraction {
public:
    // A log window model whose open state a test flips, as a user closing the window would.
    class CWindow : public CLogWindowModel {
    public:
        // The shared counter goes up when a window is made and down when it is freed, so m_nLive
        // counts the windows not yet freed.
        explicit CWindow(int& live) : m_live(live) { ++m_live; }
        ~CWindow() override { --m_live; }
        bool IsOpen() const override { return m_bOpen; }
        bool m_bOpen = true;

    private:
        // Refers to the UI's m_nLive, so the UI must outlive every window it makes.
        int& m_live;
    };
    std::unique_ptr<ILogWindow> CreateLogWindow() override
    {
        auto w = std::make_unique<CWindow>(m_nLive);
        // Raw pointers kept so the test can close windows the view owns; an entry must not be
        // touched after the view frees that window.
        m_made.push_back(w.get());
        return w;
    }
    int m_nLive = 0;
    std::vector<CWindow*> m_made;
};

} // namespace

TEST_F(ViewTest, LogWindowsStayOpenUntilClosedAndAreFreed)
{
    CClosableLogUi ui;
    SetUi(&ui);
    {
        CQuorvaneDoc doc;
        CQuorvaneView view(doc);
        CLogWnd* first = view.NewLogWindow();
        ASSERT_NE(first, nullptr);
        // AppendText adds no newline of its own; the caller's text is kept as given.
        first->AppendText("row 1\n");
        first->AppendText("row 2");
        EXPECT_EQ(first->GetText(), "row 1\nrow 2");
        EXPECT_EQ(first->Window()->GetText(), "row 1\nrow 2");
        CLogWnd* second = view.NewLogWindow();
        // The newest log window becomes the view's current one.
        EXPECT_EQ(view.m_pLogWnd, second);
        EXPECT_EQ(view.LogWindows(), (std::vector<CLogWnd*>{first, second}));
        EXPECT_EQ(ui.m_nLive, 2);
        second->SetText("x");
        // SetText replaces the whole text, so an empty string clears it.
        second->SetText("");
        EXPECT_EQ(second->Window()->GetText(), "");

        // The user closes the first: it is freed and never written again.
        ui.m_made[0]->m_bOpen = false;
        // Asking for the list drops the closed window and frees it, as the live count falling to 1
        // shows.
        EXPECT_EQ(view.LogWindows(), (std::vector<CLogWnd*>{second}));
        EXPECT_EQ(ui.m_nLive, 1);
        // The current one, closed, keeps no text.
        ui.m_made[1]->m_bOpen = false;
        // Text written to a closed current window is dropped.
        second->AppendText("lost");
        EXPECT_EQ(second->GetText(), "");
        CLogWnd* third = view.NewLogWindow();
        // The closed second window is freed when the third is made, so one window is live.
        EXPECT_EQ(view.LogWindows(), (std::vector<CLogWnd*>{third}));
        EXPECT_EQ(ui.m_nLive, 1);
    }
    // The view's destructor freed every window still open.
    EXPECT_EQ(ui.m_nLive, 0); // the view freed the rest
    SetUi(&m_ui.ui());
}

// ---------------------------------------------------------------------------
// Image windows and templates

TEST_F(ViewTest, ClosedImageWindowsAreNeverUsedAndOwnTemplatesCloseWithTheView)
{
    CImageWindowRef left, child;
    {
        CQuorvaneDoc doc;
        CQuorvaneView view(doc);
        // Two templates the view makes and owns itself.
        view.m_pLeftTemplate = view.MakeImageTemplate();
        view.m_pRightTemplate = view.MakeImageTemplate();
        left = view.OpenImageWindow(*view.m_pLeftTemplate, nullptr);
        CImageWindowRef right = view.OpenImageWindow(*view.m_pRightTemplate, nullptr);
        // A window from the application's template, which the view does not own.
        child = view.OpenImageWindow(AppImageTemplate(), nullptr);
        ASSERT_TRUE(left && right && child);
        left.Window()->SetTitle("frame L");
        right.Window()->SetTitle("frame R");
        child.Window()->SetTitle("child");

        // Closing the window makes the handle test false and its Window() null.
        view.m_pImageView = child;
        child.Window()->Close(); // the user closes it
        EXPECT_FALSE(view.m_pImageView);
        EXPECT_EQ(view.m_pImageView.Window(), nullptr);
        // child now names a new window, "child 2", from the application's template.
        child = view.OpenImageWindow(AppImageTemplate(), nullptr);
        child.Window()->SetTitle("child 2");
    }
    // The view closed its own templates' windows (left first) but not the
    // application's window; the handles it gave out are closed.
    std::vector<std::string> closed;
    for (const auto& e : m_ui->EventsOf("window"))
        if (e.text == "close")
            closed.push_back(e.title);
    // "child" was closed by the user; at destruction the view closed its own templates' windows,
    // left then right, and left "child 2" open.
    EXPECT_EQ(closed, (std::vector<std::string>{"child", "frame L", "frame R"}));
    EXPECT_FALSE(left);
    EXPECT_FALSE(child); // the view kept its handle; the window itself stays the framework's
}

TEST_F(ViewTest, ImageWindowsShowTheImageOrTheBandsWithTheViewAsOwner)
{
    // A 3-band image of 7 x 5 pixels.
    CErdasImage img;
    // Band b, row r, column c hold 10 x b + 7 x r + c.
    ASSERT_TRUE(qvtest::MakeByteImage(img, 7, 5, 3, [](int b, int r, int c) { return double(10 * b + r * 7 + c); }));
    {
        CImageWindowRef photo, empty, patch;
        CQuorvaneDoc doc;
        CQuorvaneView view(doc);
        photo = view.OpenImageWindow(AppImageTemplate(), &img);
        empty = view.OpenImageWindow(AppImageTemplate(), nullptr);
        const std::uint8_t rowsData[21 * 21] = {};
        std::vector<const std::uint8_t*> rows(21);
        for (int r = 0; r < 21; ++r)
            rows[std::size_t(r)] = rowsData + 21 * r;
        const std::uint8_t* bands[1] = {rowsData};
        // One band of 21 x 21 bytes, with the raster file's path recorded as the patch's source.
        patch = view.OpenBandsWindow(AppImageTemplate(), 1, 21, 21, bands, "/data/photo.lan");
        ASSERT_TRUE(photo && empty && patch);

        // The photo's bitmap, as the image makes it, sized as the image.
        ASSERT_NE(photo.Doc()->GetDib(), nullptr);
        EXPECT_EQ(photo.Doc()->GetDibBlock(), img.CreateDib());
        // The view is as wide as the bitmap's rows, which may exceed the image's 7 columns, and as
        // high as its 5 rows.
        EXPECT_EQ(photo.View()->GetTotalSize(), (CDibSize{DibWidth(photo.Doc()->GetDib()), 5}));
        EXPECT_EQ(photo.View()->m_pOwnerView, &view);
        // Without an image: no bitmap, a 100 x 100 area.
        EXPECT_EQ(empty.Doc()->GetDib(), nullptr);
        EXPECT_EQ(empty.View()->GetTotalSize(), (CDibSize{100, 100}));
        // A patch of raw bytes: 24 x 21 (rows padded to four bytes).
        ASSERT_NE(patch.Doc()->GetDib(), nullptr);
        // 21 bytes per row rounded up to a multiple of four gives 24.
        EXPECT_EQ(patch.View()->GetTotalSize(), (CDibSize{24, 21}));
        EXPECT_EQ(patch.View()->m_pOwnerView, &view);
        // The raster the bands were cut from is the patch's source.
        EXPECT_EQ(patch.Doc()->GetSourceFiles(), std::vector<std::string>{"/data/photo.lan"});
        EXPECT_TRUE(empty.Doc()->GetSourceFiles().empty());

        // Closed, a window is never used again.
        empty.Window()->Close();
        // A closed handle gives a null document and view.
        EXPECT_EQ(empty.Doc(), nullptr);
        EXPECT_EQ(empty.View(), nullptr);
    }
}

// ---------------------------------------------------------------------------
// Raw images

namespace {

// A LAN file of bytes: the header, then the bands of every row.
std::vector<std::uint8_t> LanBytes(int cols, int rows, int bands)
{
    // Starts from a default image's header so the fields not set here keep their defaults.
    LanHeader h = *CErdasImage().GetHeader();
    h.SetLanMagic();
    h.IPACK = LAN_U8;
    h.NBANDS = static_cast<std::uint16_t>(bands);
    h.ICOLS = cols;
    h.IROWS = rows;
    std::vector<std::uint8_t> bytes(sizeof h);
    std::memcpy(bytes.data(), &h, sizeof h);
    // Rows come one after another, each holding every band's row in turn; 61 x b + 17 x r + 5 x c
    // + 3, cut to a byte, gives each band, row and column its own value.
    for (int r = 0; r < rows; ++r)
        for (int b = 0; b < bands; ++b)
            for (int c = 0; c < cols; ++c)
                bytes.push_back(static_cast<std::uint8_t>(61 * b + 17 * r + 5 * c + 3));
    return bytes;
}

} // namespace

TEST_F(ViewTest, ReadImageObjectGivesTheFirstThreeBandsInterleavedAsGdalReadsThem)
{
    CQuorvaneDoc doc;
    CQuorvaneView view(doc);
    const int cols = 13, rows = 7;
    std::string paths;
    std::vector<std::vector<std::uint8_t>> read;
    for (int bands : {1, 3, 4}) {
        const std::string path = m_dir.File("img" + std::to_string(bands) + ".lan");
        const auto bytes = LanBytes(cols, rows, bands);
        qvtest::WriteAllBytes(path, bytes.data(), bytes.size());
        paths += path + "\n";

        std::uint8_t* buf = nullptr;
        ASSERT_EQ(view.ReadImageObject(path, &buf), 1) << bands;
        ASSERT_NE(buf, nullptr);
        // Only min(bands, 3) bands are read: 13 x 7 x 3 = 273 bytes for three and for four bands,
        // 91 for one.
        const std::size_t n = std::size_t(cols) * rows * std::size_t(std::min(bands, 3));
        read.emplace_back(buf, buf + n);
        // The block holds columns x rows x bands bytes; past the three
        // bands read it stays zero.
        for (std::size_t i = n; i < std::size_t(cols) * rows * std::size_t(bands); ++i)
            EXPECT_EQ(buf[i], 0) << i;

        // A buffer given is filled in place.
        std::vector<std::uint8_t> mine(std::size_t(cols) * rows * std::size_t(bands), 0xEE);
        // A non-null pointer is written into in place and left pointing where it did.
        std::uint8_t* given = mine.data();
        ASSERT_EQ(view.ReadImageObject(path, &given), 1);
        EXPECT_EQ(given, mine.data());
        EXPECT_TRUE(std::equal(buf, buf + n, mine.begin()));
        // A block the function allocated is freed with delete[].
        delete[] buf;
    }
    // The 4-bit code and a code the format does not define read as bytes
    // too: the same bytes as the three bands above.
    for (int pack : {int(LAN_U4), 8, 999}) {
        auto bytes = LanBytes(cols, rows, 3);
        LanHeader h;
        std::memcpy(&h, bytes.data(), sizeof h);
        h.IPACK = static_cast<std::uint16_t>(pack);
        std::memcpy(bytes.data(), &h, sizeof h);
        const std::string path = m_dir.File("pack.lan");
        qvtest::WriteAllBytes(path, bytes.data(), bytes.size());
        std::vector<std::uint8_t> mine(std::size_t(cols) * rows * 3, 0xEE);
        std::uint8_t* given = mine.data();
        ASSERT_EQ(view.ReadImageObject(path, &given), 1) << pack;
        // read.at(1) is the three-band result from the loop above.
        EXPECT_EQ(mine, read.at(1)) << pack;
    }
    // None of the good files raised a message box.
    EXPECT_TRUE(m_ui->Messages().empty());

    qvtest::WriteAllText(m_dir.File("paths.txt"), paths);
    // GDAL reads the same files with pixel spacing n, line spacing n x width and band spacing 1,
    // the layout ReadImageObject returns, and prints the driver's short name and the bytes in hex.
    const qvtest::ProcessResult r = qvtest::RunPython(m_dir, R"(
import sys
from osgeo import gdal
for p in open(sys.argv[1]).read().split():
    ds = gdal.Open(p)
    n = min(ds.RasterCount, 3)
    data = ds.ReadRaster(0, 0, ds.RasterXSize, ds.RasterYSize, band_list=list(range(1, n + 1)),
                         buf_pixel_space=n, buf_line_space=n * ds.RasterXSize, buf_band_space=1)
    print(ds.GetDriver().ShortName, data.hex())
)", {m_dir.File("paths.txt")});
    // A failed script would leave no lines to parse, so its exit code is checked first, with its
    // output shown on failure.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream lines(r.output);
    // The paths were written in the order 1, 3, 4 bands, so GDAL's lines pair up with read.
    for (const auto& ours : read) {
        std::string driver, hex;
        ASSERT_TRUE(lines >> driver >> hex) << r.output;
        EXPECT_EQ(driver, "LAN");
        std::string mine;
        for (std::uint8_t v : ours) {
            char two[3];
            // Two lower-case hex digits per byte, as Python's bytes.hex() prints them.
            std::snprintf(two, sizeof two, "%02x", v);
            mine += two;
        }
        EXPECT_EQ(hex, mine);
    }
}

TEST_F(ViewTest, ReadImageObjectRefusesABadFileBeforeAllocating)
{
    CQuorvaneDoc doc;
    CQuorvaneView view(doc);
    const auto good = LanBytes(9, 6, 3);
    // Copies good (or from, when given) and overwrites the header's columns, rows, bands and pixel
    // code; the data after the header is left as it was.
    auto header = [&](int cols, int rows, int bands, int pack = LAN_U8, const std::vector<std::uint8_t>& from = {}) {
        std::vector<std::uint8_t> b = from.empty() ? good : from;
        LanHeader h;
        std::memcpy(&h, b.data(), sizeof h);
        h.ICOLS = cols;
        h.IROWS = rows;
        h.NBANDS = static_cast<std::uint16_t>(bands);
        h.IPACK = static_cast<std::uint16_t>(pack);
        std::memcpy(b.data(), &h, sizeof h);
        return b;
    };
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"truncated by one byte", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
        {"header only", std::vector<std::uint8_t>(good.begin(), good.begin() + 128)},
        {"short header", std::vector<std::uint8_t>(good.begin(), good.begin() + 100)},
        {"one row more than it holds", header(9, 7, 3)},
        // 2^31 - 1 squared times 3 bands: a block no machine has.
        {"huge", header(2147483647, 2147483647, 3)},
        {"four bands claimed, three held", header(9, 6, 4)},
        {"no columns", header(0, 6, 3)},
        {"negative rows", header(9, -6, 3)},
        {"no bands", header(9, 6, 0)},
    };
    // Pixels wider than a byte, all of them in the file: not bytes.
    const auto held = LanBytes(9, 24, 3);
    // held has 9 x 24 x 3 bytes of data; claiming 24 / size rows of pixels size bytes wide fills
    // exactly those bytes (12 rows at 2 bytes, 3 rows at 8), so only the pixel type can cause the
    // refusal.
    const std::pair<int, int> wide[] = {{LAN_U16, 2}, {LAN_I16, 2}, {LAN_U32, 4},
                                        {LAN_I32, 4}, {LAN_F32, 4}, {LAN_F64, 8}};
    for (const auto& [pack, size] : wide)
        cases.push_back({"pixel type " + std::to_string(pack), header(9, 24 / size, 3, pack, held)});
    for (const Case& c : cases) {
        const std::string path = m_dir.File("bad.lan");
        qvtest::WriteAllBytes(path, c.bytes.data(), c.bytes.size());
        const std::size_t before = m_ui->Messages().size();
        std::uint8_t* buf = nullptr;
        // A refused file leaves a null pointer null and raises one exclamation box naming the
        // file.
        EXPECT_EQ(view.ReadImageObject(path, &buf), -1) << c.name;
        EXPECT_EQ(buf, nullptr) << c.name;
        const auto boxes = m_ui->EventsOf("message");
        ASSERT_EQ(boxes.size(), before + 1) << c.name;
        EXPECT_EQ(boxes.back().text, "Open file " + path + " error!") << c.name;
        EXPECT_EQ(boxes.back().type & MB_ICONMASK, MB_ICONEXCLAMATION);

        // A buffer given is left as it was.
        std::vector<std::uint8_t> mine(std::max<std::size_t>(c.bytes.size(), 9 * 6 * 3), 0xEE);
        std::uint8_t* given = mine.data();
        EXPECT_EQ(view.ReadImageObject(path, &given), -1) << c.name;
        EXPECT_EQ(given, mine.data());
        // Every byte is still 0xEE: nothing was written before the refusal.
        EXPECT_EQ(std::count(mine.begin(), mine.end(), 0xEE), std::ptrdiff_t(mine.size())) << c.name;
    }
    // No file, or a folder.
    for (const std::string& path : {m_dir.File("missing.lan"), m_dir.Path().string()}) {
        const std::size_t before = m_ui->Messages().size();
        std::uint8_t* buf = nullptr;
        EXPECT_EQ(view.ReadImageObject(path, &buf), -1);
        EXPECT_EQ(buf, nullptr);
        const auto texts = m_ui->Messages();
        ASSERT_EQ(texts.size(), before + 1);
        EXPECT_EQ(texts.back(), "Open file " + path + " error!");
    }
}
