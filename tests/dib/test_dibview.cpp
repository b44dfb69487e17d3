// The image view's model: zoom and scroll arithmetic, drawing through the
// recording painter, the pixel read-out, keys, and copy and paste through
// the scripted backend's clipboard.
#include "dib/DibView.h"
#include "DibFixtures.h"

#include "platform/RecordingPainter.h"
#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace qv;
using qvtest::MakeDib;

namespace {

// A document holding a bitmap of the given size and depth.
struct ViewFixture {
    explicit ViewFixture(int w = 200, int h = 120, int bits = 8)
    {
        doc.SetDib(MakeDib(w, h, bits));
        doc.InitDibData();
        view.OnInitialUpdate();
    }
    CDibDoc doc;
    CDibView view{doc};
};

// Every DrawImage call of a painter.
std::vector<PaintCall> Images(const CRecordingPainter& p) { return p.CallsOf(PaintCall::kImage); }

struct ZoomCase {
    const char* name;
    int w, h;            // picture
    int cw, ch;          // client (0 x 0: no window yet)
    double zoomBefore;
    CDibPoint posBefore;
    void (CDibView::*command)();
    double zoomAfter;
    CDibSize totalAfter;
    CDibPoint posAfter;
};

TEST(DibViewZoom, CommandsPlaceScrollPositionsByTheirRules)
{
    // Expected values worked out by hand from the zoom rules.
    const ZoomCase cases[] = {
        // Zoom In: ((50 + 50) * 2 - 50, (30 + 30) * 2 - 30); the middle stays on image point (100, 60).
        {"in", 200, 120, 100, 60, 1.0, {50, 30}, &CDibView::OnZoomIn, 2.0, {400, 240}, {150, 90}},
        // Zoom Out: ((150 + 50) / 2 - 50, (90 + 30) / 2 - 30); the middle stays on (100, 60).
        {"out", 200, 120, 100, 60, 2.0, {150, 90}, &CDibView::OnZoomOut, 1.0, {200, 120}, {50, 30}},
        // Zoom Out to a picture smaller than the window: positions clamp to 0.
        {"out small", 200, 120, 300, 200, 2.0, {100, 40}, &CDibView::OnZoomOut, 1.0, {200, 120}, {0, 0}},
        // Zoom 1:5 from 2: positions scaled by the step (2), not by 5 / 2.
        {"1:5", 200, 120, 100, 60, 2.0, {150, 90}, &CDibView::OnZoom1to5, 5.0, {1000, 600}, {350, 210}},
        // Zoom 1:5 from 0.5 likewise: (10 + 50) * 2 - 50 = 70.
        {"1:5 from half", 400, 240, 100, 60, 0.5, {10, 20}, &CDibView::OnZoom1to5, 5.0, {2000, 1200}, {70, 70}},
        // Zoom 1:1 keeps the positions as far as the new range allows.
        {"1:1", 200, 120, 100, 60, 2.0, {150, 90}, &CDibView::OnZoom1to1, 1.0, {200, 120}, {100, 60}},
        {"1:1 in range", 200, 120, 100, 60, 2.0, {40, 20}, &CDibView::OnZoom1to1, 1.0, {200, 120}, {40, 20}},
        // Zoom In where the new width is below the client's: that axis goes to 0.
        {"in narrow", 40, 100, 100, 60, 1.0, {0, 20}, &CDibView::OnZoomIn, 2.0, {80, 200}, {0, 70}},
        // Without a window the positions go to the middle of the new size.
        {"in no window", 200, 120, 0, 0, 1.0, {0, 0}, &CDibView::OnZoomIn, 2.0, {400, 240}, {200, 120}},
    };
    for (const ZoomCase& c : cases) {
        ViewFixture f(c.w, c.h);
        if (c.cw || c.ch)
            f.view.SetClientSize({c.cw, c.ch});
        ASSERT_EQ(f.view.SetZoom(c.zoomBefore), 1) << c.name;
        f.view.ScrollToPosition(c.posBefore);
        ASSERT_EQ(f.view.GetScrollPosition(), c.posBefore) << c.name;
        (f.view.*c.command)();
        EXPECT_DOUBLE_EQ(f.view.m_dZoom, c.zoomAfter) << c.name;
        EXPECT_EQ(f.view.GetTotalSize(), c.totalAfter) << c.name;
        EXPECT_EQ(f.view.GetScrollPosition(), c.posAfter) << c.name;
    }
}

TEST(DibViewZoom, InAndOutKeepTheMiddleAndStepByTheFactor)
{
    ViewFixture f(300, 200);
    f.view.SetClientSize({120, 80});
    f.view.ScrollToPosition({70, 50});
    auto middle = [&] {
        const CDibPoint p = f.view.GetScrollPosition();
        const CDibSize c = f.view.GetClientSize();
        return std::pair<double, double>((p.x + c.cx / 2.0) / f.view.m_dZoom, (p.y + c.cy / 2.0) / f.view.m_dZoom);
    };
    const auto before = middle();
    f.view.OnZoomIn();
    f.view.OnZoomIn();
    EXPECT_DOUBLE_EQ(f.view.m_dZoom, 4.0);
    EXPECT_EQ(f.view.GetTotalSize(), (CDibSize{1200, 800}));
    auto after = middle();
    EXPECT_NEAR(after.first, before.first, 0.5);
    EXPECT_NEAR(after.second, before.second, 0.5);
    f.view.OnZoomOut();
    EXPECT_DOUBLE_EQ(f.view.m_dZoom, 2.0);
    after = middle();
    EXPECT_NEAR(after.first, before.first, 0.5);
    EXPECT_NEAR(after.second, before.second, 0.5);
    f.view.OnZoom1to5();
    EXPECT_DOUBLE_EQ(f.view.m_dZoom, 5.0);
}

TEST(DibViewZoom, ZoomIsBoundedSoNothingOverflows)
{
    CScriptedUiGuard g;
    ViewFixture f(64, 48);
    f.view.SetClientSize({50, 40});
    int repaints = 0;
    f.view.m_fnInvalidate = [&](bool) { ++repaints; };
    for (int i = 0; i < 40; ++i)
        f.view.OnZoomIn();
    EXPECT_LE(f.view.m_dZoom, CDibView::kMaxZoom);
    EXPECT_GE(f.view.m_dZoom, CDibView::kMaxZoom / 2);
    const double top = f.view.m_dZoom;
    f.view.OnZoomIn(); // refused: nothing changes, nothing repainted
    const int repaintsAtTop = repaints;
    f.view.OnZoomIn();
    EXPECT_DOUBLE_EQ(f.view.m_dZoom, top);
    EXPECT_EQ(repaints, repaintsAtTop);
    for (int i = 0; i < 80; ++i)
        f.view.OnZoomOut();
    EXPECT_GE(f.view.m_dZoom, CDibView::kMinZoom);
    EXPECT_GT(f.view.m_dZoom, 0.0);

    // SetZoom refuses what lies outside the limits and keeps the zoom.
    f.view.SetZoom(1.0);
    for (double bad : {0.0, -2.0, 1e9, std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(f.view.SetZoom(bad), 0) << bad;
        EXPECT_DOUBLE_EQ(f.view.m_dZoom, 1.0) << bad;
    }

    // A very wide picture: the scroll area never passes the limit.
    CDibDoc wide;
    wide.SetDocSize(3000000, 10);
    CDibView v(wide);
    v.OnInitialUpdate();
    v.SetClientSize({500, 400});
    for (int i = 0; i < 10; ++i)
        v.OnZoomIn();
    EXPECT_DOUBLE_EQ(v.m_dZoom, 4.0); // 12 million wide; 24 million would pass the limit
    EXPECT_LE(v.GetTotalSize().cx, CDibView::kMaxScrollExtent);
    v.ScrollToPosition({std::numeric_limits<int>::max(), 5});
    EXPECT_EQ(v.GetScrollPosition().x, 12000000 - 500);
    // The read-out at the far edge counts columns without overflow.
    EXPECT_EQ(v.ReadOutText({499, 0}), "(col:2999999, row:0)");
}

TEST(DibViewZoom, CenterOnPutsThePixelInTheMiddleWithinTheRange)
{
    ViewFixture f(200, 120);
    f.view.SetClientSize({100, 60});
    f.view.SetZoom(2.0);
    int scrolls = 0;
    f.view.m_fnScrollChanged = [&] { ++scrolls; };
    EXPECT_EQ(f.view.CenterOn(70, 40), 1);
    EXPECT_EQ(f.view.GetScrollPosition(), (CDibPoint{90, 50})); // 140 - 50, 80 - 30
    EXPECT_GE(scrolls, 1);
    f.view.CenterOn(5, 2); // near the corner: clamped to 0
    EXPECT_EQ(f.view.GetScrollPosition(), (CDibPoint{0, 0}));
    f.view.CenterOn(199, 119); // the far corner: clamped to size - client
    EXPECT_EQ(f.view.GetScrollPosition(), (CDibPoint{300, 180}));
}

// ---------------------------------------------------------------------------

struct DrawCase {
    double zoom;
    CDibPoint scroll;
    PaintRect src; // picture rows counted from the top, as the painter gets them
    PaintRect dst;
};

TEST(DibViewDraw, PaintsTheVisibleRowsClippedToThePicture)
{
    // Picture 40 x 30, client 50 x 40. Rows top = trunc(T / z) - 1, bottom =
    // trunc(B / z) + 1, columns likewise, then cut to the picture.
    const DrawCase cases[] = {
        // At (0, 0), zoom 1: left and top would be -1, right 51 and bottom 41: all cut.
        {1.0, {0, 0}, {0, 0, 40, 30}, {0, 0, 40, 30}},
        // Zoom 2 at (10, 6): columns 4 .. 31, rows 2 .. 24.
        {2.0, {10, 6}, {4, 2, 31, 24}, {8, 4, 62, 48}},
        // Zoom 2 at the far corner (30, 20): right and bottom are cut.
        {2.0, {30, 20}, {14, 9, 40, 30}, {28, 18, 80, 60}},
        // Zoom 3 at (7, 5): columns trunc(7/3)-1 = 1 .. trunc(57/3)+1 = 20, rows 0 .. 16.
        {3.0, {7, 5}, {1, 0, 20, 16}, {3, 0, 60, 48}},
        // Zoom 0.5: the whole picture.
        {0.5, {0, 0}, {0, 0, 40, 30}, {0, 0, 20, 15}},
    };
    for (const DrawCase& c : cases) {
        ViewFixture f(40, 30);
        f.view.SetClientSize({50, 40});
        f.view.SetZoom(c.zoom);
        f.view.ScrollToPosition(c.scroll);
        ASSERT_EQ(f.view.GetScrollPosition(), c.scroll) << c.zoom;
        CRecordingPainter painter;
        f.view.OnDraw(painter);
        const auto images = Images(painter);
        ASSERT_EQ(images.size(), 1u) << c.zoom;
        EXPECT_EQ(images[0].src, c.src) << c.zoom << " at " << c.scroll.x << "," << c.scroll.y;
        EXPECT_EQ(images[0].dst, c.dst) << c.zoom << " at " << c.scroll.x << "," << c.scroll.y;
    }
}

TEST(DibViewDraw, NoSourceRectangleEverLeavesThePicture)
{
    const int W = 37, H = 23;
    for (double z : {0.25, 0.5, 1.0, 1.5, 2.0, 3.0, 5.0, 8.0}) {
        ViewFixture f(W, H);
        f.view.SetClientSize({30, 20});
        ASSERT_EQ(f.view.SetZoom(z), 1);
        const CDibSize total = f.view.GetTotalSize();
        for (int x = 0; x <= total.cx; x += 7)
            for (int y = 0; y <= total.cy; y += 5) {
                f.view.ScrollToPosition({x, y});
                CRecordingPainter painter;
                f.view.OnDraw(painter);
                for (const PaintCall& c : Images(painter)) {
                    EXPECT_GE(c.src.left, 0);
                    EXPECT_GE(c.src.top, 0);
                    EXPECT_LE(c.src.right, W);
                    EXPECT_LE(c.src.bottom, H);
                    EXPECT_LT(c.src.left, c.src.right);
                    EXPECT_LT(c.src.top, c.src.bottom);
                }
            }
    }
    // A clip rectangle wholly outside the picture paints no pixels at all.
    ViewFixture f(W, H);
    CRecordingPainter painter;
    const PaintRect far{500, 500, 600, 600};
    f.view.OnDraw(painter, &far);
    EXPECT_TRUE(Images(painter).empty());
}

TEST(DibViewDraw, PrintingFillsThePageWidth)
{
    ViewFixture f(40, 30);
    PaintDeviceCaps caps;
    caps.m_nWidth = 800;
    caps.m_nHeight = 1100;
    caps.m_nDpiX = 300;
    caps.m_nDpiY = 600;
    caps.m_bPrinting = true;
    CRecordingPainter painter(caps);
    f.view.OnDraw(painter);
    const auto images = Images(painter);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].src, (PaintRect{0, 0, 40, 30}));
    EXPECT_EQ(images[0].dst, (PaintRect{0, 0, 800, 1200})); // 30 * 800 * 600 / (40 * 300)

    // The overlays stay on the pixels they mark: at the picture's scale on
    // the page (20 across, 40 down), whatever the screen's zoom.
    f.view.SetZoom(2.0);
    f.view.m_bShowMarkers = 1;
    f.view.m_bNoPixelOffset = 1;
    f.doc.m_markerXY = {10.0, 5.0};
    f.doc.m_polylines = {{1.0, 2.0, 3.0, 12.0, 3.0}};
    f.doc.m_labels = {DibLabel{20.0, 10.0, "R"}};
    f.doc.m_pointXY = {30.0, 25.0};
    CRecordingPainter page(caps);
    f.view.OnDraw(page);
    const auto lines = page.CallsOf(PaintCall::kLine);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ((std::vector<int>{lines[0].x0, lines[0].y0, lines[0].x1, lines[0].y1}),
              (std::vector<int>{170, 200, 230, 200})); // the cross: trunc(8.5 * 20 + 0.5) ...
    EXPECT_EQ((std::vector<int>{lines[1].x0, lines[1].y0, lines[1].x1, lines[1].y1}),
              (std::vector<int>{200, 140, 200, 260}));
    EXPECT_EQ((std::vector<int>{lines[2].x0, lines[2].y0, lines[2].x1, lines[2].y1}),
              (std::vector<int>{40, 120, 240, 120}));
    const auto texts = page.CallsOf(PaintCall::kText);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ((std::pair<int, int>(texts[0].x0, texts[0].y0)), (std::pair<int, int>(400, 400)));
    const auto pixels = page.CallsOf(PaintCall::kPixel);
    ASSERT_EQ(pixels.size(), 1u);
    EXPECT_EQ((std::pair<int, int>(pixels[0].x0, pixels[0].y0)), (std::pair<int, int>(600, 1000)));
    // The screen's drawing keeps the zoom.
    CRecordingPainter screen;
    f.view.OnDraw(screen);
    EXPECT_EQ(screen.CallsOf(PaintCall::kLine)[2].x1, 24);
}

TEST(DibViewDraw, OverlaysFollowTheirDrawingRules)
{
    ViewFixture f(40, 30);
    f.view.SetClientSize({200, 200});
    f.view.SetZoom(2.0);
    f.doc.m_markerXY = {10.0, 5.0};
    f.doc.m_pointXY = {3.0, 4.0, 7.25, 1.0};
    f.doc.m_labels = {DibLabel{2.5, 3.5, "A"}, DibLabel{20.0, 1.0, "right"}};

    // Markers hidden by default; points red at the pixel centre; labels red, transparent.
    CRecordingPainter p1;
    f.view.OnDraw(p1);
    EXPECT_TRUE(p1.CallsOf(PaintCall::kLine).empty());
    auto pixels = p1.CallsOf(PaintCall::kPixel);
    ASSERT_EQ(pixels.size(), 2u);
    EXPECT_EQ((std::pair<int, int>(pixels[0].x0, pixels[0].y0)), (std::pair<int, int>(7, 9)));   // (3.5, 4.5) * 2
    EXPECT_EQ((std::pair<int, int>(pixels[1].x0, pixels[1].y0)), (std::pair<int, int>(15, 3)));  // (7.75, 1.5) * 2
    EXPECT_EQ(pixels[0].color, PaintRgb(255, 0, 0));
    auto texts = p1.CallsOf(PaintCall::kText);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "A");
    EXPECT_EQ((std::pair<int, int>(texts[0].x0, texts[0].y0)), (std::pair<int, int>(5, 7)));
    EXPECT_EQ(texts[1].text, "right");
    EXPECT_EQ(texts[0].color, PaintRgb(255, 0, 0));
    EXPECT_TRUE(texts[0].transparent);

    // Markers shown: a cross three image pixels long each way.
    f.view.m_bShowMarkers = 1;
    CRecordingPainter p2;
    f.view.OnDraw(p2);
    auto lines = p2.CallsOf(PaintCall::kLine);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ((std::vector<int>{lines[0].x0, lines[0].y0, lines[0].x1, lines[0].y1}),
              (std::vector<int>{17, 10, 23, 10})); // trunc(8.5 * 2 + 0.5), trunc(11.5 * 2 + 0.5)
    EXPECT_EQ((std::vector<int>{lines[1].x0, lines[1].y0, lines[1].x1, lines[1].y1}),
              (std::vector<int>{20, 7, 20, 13}));
    EXPECT_EQ(lines[0].pen, (PaintPen{PaintRgb(255, 0, 0), 1}));
    // The bitmap comes first, the points last.
    ASSERT_FALSE(p2.Calls().empty());
    EXPECT_EQ(Images(p2).size(), 1u);
    EXPECT_EQ(p2.Calls().back().kind, PaintCall::kPixel);

    // One polyline turns the points cyan; its segments use its pen. Pixel
    // corners without the offset.
    f.view.m_bShowMarkers = 0;
    f.view.m_bNoPixelOffset = 1;
    f.doc.m_polylines = {{2.0, 1.0, 1.0, 5.0, 1.0, 5.0, 4.0}, // blue, two segments
                         {1.0, 3.0, 3.0},                       // one vertex: skipped
                         {7.0, 0.0, 0.0, 1.0, 1.0},             // no such pen: the default pen
                         {0.0, 2.0, 2.0, 4.0, 4.0, 9.0}};       // a stray value after the pairs
    CRecordingPainter p3;
    f.view.OnDraw(p3);
    lines = p3.CallsOf(PaintCall::kLine);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ((std::vector<int>{lines[0].x0, lines[0].y0, lines[0].x1, lines[0].y1}), (std::vector<int>{2, 2, 10, 2}));
    EXPECT_EQ((std::vector<int>{lines[1].x0, lines[1].y0, lines[1].x1, lines[1].y1}), (std::vector<int>{10, 2, 10, 8}));
    EXPECT_EQ(lines[0].pen, g_overlayPens[2]);
    EXPECT_EQ(lines[2].pen, (PaintPen{PaintRgb(0, 0, 0), 1}));
    EXPECT_EQ((std::vector<int>{lines[3].x0, lines[3].y0, lines[3].x1, lines[3].y1}), (std::vector<int>{4, 4, 8, 8}));
    EXPECT_EQ(lines[3].pen, g_overlayPens[0]);
    pixels = p3.CallsOf(PaintCall::kPixel);
    ASSERT_EQ(pixels.size(), 2u);
    EXPECT_EQ(pixels[0].color, PaintRgb(0, 255, 255));
    EXPECT_EQ((std::pair<int, int>(pixels[0].x0, pixels[0].y0)), (std::pair<int, int>(6, 8)));

    // L hides the labels; points and polylines stay.
    EXPECT_TRUE(f.view.OnKeyDown(VK_L, 1, 0));
    EXPECT_EQ(f.view.m_bShowLabels, 0);
    CRecordingPainter p4;
    f.view.OnDraw(p4);
    EXPECT_TRUE(p4.CallsOf(PaintCall::kText).empty());
    EXPECT_EQ(p4.CallsOf(PaintCall::kLine).size(), 4u);
    EXPECT_EQ(p4.CallsOf(PaintCall::kPixel).size(), 2u);
    f.view.OnKeyDown(VK_L, 1, 0);
    EXPECT_EQ(f.view.m_bShowLabels, 1);
}

TEST(DibViewDraw, OverlaysWithoutABitmapAndFarAwayCoordinatesStayInRange)
{
    CDibDoc doc;
    doc.SetDocSize(100, 100);
    CDibView view(doc);
    view.OnInitialUpdate();
    view.SetClientSize({100, 100});
    view.m_bShowMarkers = 1;
    doc.m_markerXY = {5.0, 5.0}; // markers need a bitmap
    doc.m_polylines = {{1.0, 10.0, 10.0, 1e300, 10.0}, {1.0, std::nan(""), 0.0, 5.0, 5.0}};
    doc.m_pointXY = {1e18, 3.0, -1e12, 4.0, std::nan(""), 2.0, 20.0, 20.0};
    doc.m_labels = {DibLabel{1e15, 1.0, "far"}, DibLabel{4.0, 4.0, "near"}};
    CRecordingPainter painter;
    view.OnDraw(painter);
    EXPECT_TRUE(Images(painter).empty());
    const auto lines = painter.CallsOf(PaintCall::kLine);
    // The far segment is cut where nothing can be seen; the one with a NaN vertex is left out.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].x0, 10);
    EXPECT_EQ(lines[0].y0, 10);
    EXPECT_GT(lines[0].x1, 1000);
    EXPECT_LT(lines[0].x1, 1 << 22);
    const auto pixels = painter.CallsOf(PaintCall::kPixel);
    ASSERT_EQ(pixels.size(), 1u);
    EXPECT_EQ(pixels[0].x0, 20); // (20 + 0.5) * 1
    const auto texts = painter.CallsOf(PaintCall::kText);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "near");
}

// ---------------------------------------------------------------------------

TEST(DibViewReadOut, TextsOfPixelsEdgesAndFormats)
{
    struct Case {
        int bits;
        CDibPoint client;
        const char* text;
    };
    // MakeDib fills pixel byte k of the rows with (k * 7 + 3) & 255; a 10 x 6
    // picture: 8-bit stride 12, 24-bit stride 32. Picture row r is stored row 5 - r.
    const Case cases[] = {
        {8, {0, 0}, "(col:0, row:0) (167)"},          // byte 5 * 12 = 60: 423 & 255
        {8, {3, 5}, "(col:3, row:5) (24)"},           // byte 3: 24
        {24, {0, 0}, "(col:0, row:0) (113,106,99)"},  // bytes 160, 161, 162: blue 99, green 106, red 113
        {8, {10, 2}, "(col:10, row:2)(Out of range)"},
        {8, {2, 6}, "(col:2, row:6)(Out of range)"},
        {4, {1, 1}, "(col:1, row:1)(Format not supported)"},
    };
    for (const Case& c : cases) {
        ViewFixture f(10, 6, c.bits);
        f.view.SetClientSize({10, 6});
        EXPECT_EQ(f.view.ReadOutText(c.client), c.text) << c.bits;
    }

    // Scroll and zoom: client (7, 9) at (13, 11) with zoom 2 is image (10, 10).
    ViewFixture f(40, 30);
    f.view.SetClientSize({20, 20});
    f.view.SetZoom(2.0);
    f.view.ScrollToPosition({13, 11});
    EXPECT_EQ(f.view.ReadOutText({7, 9}).rfind("(col:10, row:10) (", 0), 0u);
}

TEST(DibViewReadOut, GoesToTheWindowsPartOrToPaneZeroWithoutABitmap)
{
    CScriptedUiGuard g;
    ViewFixture f(10, 6);
    f.view.SetClientSize({10, 6});
    f.view.m_nPaneSlot = 1; // the right window of a stereo pair
    f.view.OnMouseMove(0, {3, 5});
    auto parts = g->EventsOf("statuspart");
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].type, 1u);
    EXPECT_EQ(parts[0].text, "(col:3, row:5) (24)");
    EXPECT_TRUE(g->EventsOf("status").empty());

    CDibDoc empty;
    CDibView view(empty);
    view.OnMouseMove(0, {4, 2});
    EXPECT_EQ(g->LastStatus(), "(col:4, row:2)");
    EXPECT_EQ(g->EventsOf("statuspart").size(), 1u);
}

class CountingOwner : public IDibViewOwner {
public:
    void OnImageCursorMoved(CDibView& view) override
    {
        ++nCalls;
        last = {view.GetDocument()->m_markerXY[0], view.GetDocument()->m_markerXY[1]};
    }
    int nCalls = 0;
    std::pair<double, double> last;
};

TEST(DibViewKeys, ArrowsMoveTheFirstMarkerAndTellTheOwner)
{
    ViewFixture f(40, 30);
    CountingOwner owner;
    f.view.m_pOwnerView = &owner;
    // Without markers nothing moves, nothing is sent, the key goes no further.
    for (unsigned key : {VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN})
        EXPECT_FALSE(f.view.OnKeyDown(key, 1, 0));
    EXPECT_EQ(owner.nCalls, 0);

    f.doc.m_markerXY = {10.0, 20.0, 30.0, 40.0};
    struct Step {
        unsigned key;
        unsigned repeat;
        double x, y;
    };
    const Step steps[] = {{VK_RIGHT, 3, 13.0, 20.0}, {VK_DOWN, 1, 13.0, 21.0}, {VK_LEFT, 5, 8.0, 21.0},
                          {VK_UP, 2, 8.0, 19.0}};
    int n = 0;
    for (const Step& s : steps) {
        EXPECT_TRUE(f.view.OnKeyDown(s.key, s.repeat, 0));
        ++n;
        EXPECT_EQ(owner.nCalls, n);
        // The owner hears of the move after it is made.
        EXPECT_EQ(owner.last, (std::pair<double, double>(s.x, s.y)));
    }
    EXPECT_EQ(f.doc.m_markerXY[2], 30.0);
    EXPECT_EQ(f.doc.m_markerXY[3], 40.0);

    // Without an owner the marker still moves.
    f.view.m_pOwnerView = nullptr;
    f.view.OnKeyDown(VK_RIGHT, 1, 0);
    EXPECT_EQ(f.doc.m_markerXY[0], 9.0);
    EXPECT_EQ(owner.nCalls, n);
    // Other keys go on unchanged.
    EXPECT_TRUE(f.view.OnKeyDown('X', 1, 0));
}

// ---------------------------------------------------------------------------

TEST(DibViewClipboard, CopyAndPasteRoundTripTheBitmap)
{
    CScriptedUiGuard g;
    ViewFixture source(24, 16, 24);
    EXPECT_TRUE(source.view.CanEditCopy());
    EXPECT_FALSE(source.view.CanEditPaste());
    source.view.OnEditCopy();
    EXPECT_EQ(g->Clipboard(), source.doc.GetDibBlock());
    EXPECT_TRUE(source.view.CanEditPaste());

    CDibDoc target;
    CDibView view(target);
    view.OnInitialUpdate();
    view.SetClientSize({50, 50});
    view.SetZoom(2.0);
    EXPECT_FALSE(view.CanEditCopy());
    int updates = 0;
    view.m_fnUpdateAllViews = [&] { ++updates; };
    view.OnEditPaste();
    ASSERT_NE(target.GetDib(), nullptr);
    EXPECT_EQ(target.GetDibBlock(), source.doc.GetDibBlock());
    EXPECT_TRUE(target.IsModified());
    EXPECT_EQ(target.GetDocSize(), (CDibSize{24, 16}));
    // The scroll area is the picture's size even at zoom 2.
    EXPECT_DOUBLE_EQ(view.m_dZoom, 2.0);
    EXPECT_EQ(view.GetTotalSize(), (CDibSize{24, 16}));
    EXPECT_EQ(updates, 1);
    // Both ran under the wait cursor.
    const auto waits = g->EventsOf("wait");
    ASSERT_EQ(waits.size(), 4u);
    EXPECT_EQ(waits[0].text, "on");
    EXPECT_EQ(waits[3].text, "off");
}

TEST(DibViewClipboard, UnavailableOrUnsoundClipboardChangesNothing)
{
    CScriptedUiGuard g;
    ViewFixture f(8, 8);
    const PackedDib before = f.doc.GetDibBlock();

    // Another program holds the clipboard: copy and paste do nothing.
    g->SetClipboardAvailable(false);
    f.view.OnEditCopy();
    EXPECT_TRUE(g->Clipboard().empty());
    g->SetClipboardAvailable(true);

    // A block whose rows are missing is refused before it is used.
    PackedDib cut = MakeDib(30, 30, 8);
    cut.resize(cut.size() - 100);
    ASSERT_TRUE(g->SetClipboardDib(cut));
    f.view.OnEditPaste();
    EXPECT_EQ(f.doc.GetDibBlock(), before);
    EXPECT_FALSE(f.doc.IsModified());

    // A top-down picture is dropped by the document with its message.
    ASSERT_TRUE(g->SetClipboardDib(MakeDib(6, -4, 8)));
    f.view.OnEditPaste();
    EXPECT_EQ(f.doc.GetDib(), nullptr);
    EXPECT_EQ(g->Messages(), (std::vector<std::string>{kDibTooLarge}));
}

} // namespace
