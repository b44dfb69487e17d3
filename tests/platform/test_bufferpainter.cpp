// The pixel-block painter: lines against the ideal line, both directions,
// clipping that keeps every pixel where the whole line puts it, far ends.
#include "platform/BufferPainter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <utility>
#include <vector>

using namespace qv;

namespace {

// Red pen shared by every line drawn here; the far-ends test reads back the word it stores as
// 0xFFFF0000.
constexpr PaintPen kRed{PaintRgb(255, 0, 0), 1};

// Owns a zeroed w by h pixel buffer whose pixel (0,0) stands for drawing position (ox, oy), so a
// Block can act as a window onto a larger drawing.
struct Block {
    Block(int w, int h, int ox = 0, int oy = 0) : w(w), h(h), ox(ox), oy(oy), px(std::size_t(w) * h, 0u) {}
    // Each call builds a new painter over the same storage, with a row stride of w pixels; px must
    // not be resized while a painter is in use.
    CBufferPainter Painter() { return CBufferPainter(px.data(), w, h, std::size_t(w), ox, oy); }
    // Painted pixels as drawing positions.
    std::set<std::pair<int, int>> Painted() const
    {
        // A std::set orders by x, then y, and the far-ends test relies on that order to walk the
        // pixels column by column.
        std::set<std::pair<int, int>> s;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (px[std::size_t(y) * w + x])
                    s.insert({x + ox, y + oy});
        return s;
    }
    int w, h, ox, oy;
    std::vector<std::uint32_t> px;
};

} // namespace

TEST(BufferPainter, LinesFollowTheIdealLineAndDoNotDependOnTheirDirection)
{
    // A fixed seed keeps the 3000 random lines the same on every run, so a failure printed by the
    // assertions can be reproduced.
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> pos(0, 63);
    for (int i = 0; i < 3000; ++i) {
        const int x0 = pos(rng), y0 = pos(rng), x1 = pos(rng), y1 = pos(rng);
        // Both blocks are fresh each round, so a pixel left over from an earlier line cannot hide
        // a difference.
        Block forward(64, 64), backward(64, 64);
        forward.Painter().Line(x0, y0, x1, y1, kRed);
        backward.Painter().Line(x1, y1, x0, y0, kRed);
        const auto s = forward.Painted();
        ASSERT_EQ(s, backward.Painted()) << x0 << "," << y0 << " - " << x1 << "," << y1;
        const int dx = x1 - x0, dy = y1 - y0;
        // One pixel per step along the longer axis, counting both ends: (0,0) to (5,2) gives n = 5
        // and 6 pixels.
        const int n = std::max(std::abs(dx), std::abs(dy));
        ASSERT_EQ(int(s.size()), n + 1);
        ASSERT_TRUE(s.count({x0, y0}) && s.count({x1, y1}));
        for (const auto& [x, y] : s) {
            // Within half a pixel of the ideal line along the shorter axis.
            if (std::abs(dx) >= std::abs(dy) && dx != 0) {
                // When the ideal y falls exactly halfway, as in (0,0)-(4,1) at x = 2, either row
                // is within 0.5; the equality with the reversed line above is what fixes a single
                // choice.
                ASSERT_LE(std::fabs(y - (y0 + double(x - x0) * dy / dx)), 0.5);
            } else if (dy != 0) {
                ASSERT_LE(std::fabs(x - (x0 + double(y - y0) * dx / dy)), 0.5);
            }
        }
    }
}

TEST(BufferPainter, ClippingKeepsEveryPixelWhereTheWholeLinePutsIt)
{
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> pos(-150, 300);
    // Covers -150..300 on both axes, so every random end lands inside and this block holds the
    // unclipped line.
    Block whole(451, 451, -150, -150);
    for (int i = 0; i < 1500; ++i) {
        const int x0 = pos(rng), y0 = pos(rng), x1 = pos(rng), y1 = pos(rng);
        // The whole block is reused across rounds and must be cleared, whereas the window is
        // rebuilt each round.
        std::fill(whole.px.begin(), whole.px.end(), 0u);
        Block window(60, 50, 70, 45);
        whole.Painter().Line(x0, y0, x1, y1, kRed);
        window.Painter().Line(x0, y0, x1, y1, kRed);
        for (int y = 0; y < window.h; ++y)
            for (int x = 0; x < window.w; ++x)
                ASSERT_EQ(window.px[std::size_t(y) * window.w + x],
                          whole.px[std::size_t(y + 45 + 150) * whole.w + std::size_t(x + 70 + 150)])
                    << x0 << "," << y0 << " - " << x1 << "," << y1 << " at " << x << "," << y;
    }
}

TEST(BufferPainter, FarEndsCrossTheBlockWithoutWalkingTheWholeLine)
{
    // Ends a billion pixels away: the part inside is one unbroken run from
    // edge to edge (time would tell if the whole line were walked).
    Block b(50, 40);
    // The slope is 1600000001/2000000000, just over 0.8, so at x = 0 the ideal y is exactly 0.5, a
    // tie. The 1e-6 below absorbs the double rounding in the expected formula.
    b.Painter().Line(-1000000000, -800000000, 1000000000, 800000001, kRed);
    const auto s = b.Painted();
    ASSERT_FALSE(s.empty());
    // Starting at -1 requires the first painted column to be x = 0. With |dx| > |dy| each column
    // has one pixel, so the x values must rise by exactly one with no gaps.
    int prevX = -1;
    for (const auto& [x, y] : s) {
        EXPECT_EQ(x, prevX + 1);
        prevX = x;
        EXPECT_LE(std::fabs(y - (-800000000 + (x + 1000000000.0) * 1600000001.0 / 2000000000.0)), 0.5 + 1e-6);
    }
    // Covers drawing positions 10..13 on both axes.
    Block single(4, 4, 10, 10);
    CBufferPainter p = single.Painter();
    // A line whose ends coincide paints one pixel: (11,12) is buffer (1,2), index 2*4+1.
    p.Line(11, 12, 11, 12, kRed); // a point
    p.Pixel(13, 10, PaintRgb(0, 0, 255));
    // x = 14 is one past the right edge at 13.
    p.Pixel(14, 10, PaintRgb(0, 0, 255)); // outside: nothing
    // These words fix the stored layout: PaintRgb(255,0,0) becomes 0xFFFF0000 and
    // PaintRgb(0,0,255) becomes 0xFF0000FF.
    EXPECT_EQ(single.px[2 * 4 + 1], 0xFFFF0000u);
    EXPECT_EQ(single.px[0 * 4 + 3], 0xFF0000FFu);
    // Exactly two pixels are set, so the out-of-range Pixel call wrote nowhere in the buffer.
    EXPECT_EQ(single.Painted().size(), 2u);
}
