// Shape analysis: outlines split into straight sides and classified by their
// parallel pairs and right angles.

#include "imaging/ImgProcess.h"

#include "classification/ClassDefinition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

struct Corner {
    double x, y;
};

// A closed outline through the corners, each edge sampled at (about) unit
// steps, each corner once. Integer corners of axis-aligned edges give the
// pixel-corner rings of traced regions. With a wobble, the points between
// the corners move across their edge by up to that much.
std::vector<CPoint2D> Outline(const std::vector<Corner>& corners, double wobble = 0.0)
{
    std::vector<CPoint2D> pts;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Corner& a = corners[i];
        const Corner& b = corners[(i + 1) % corners.size()];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        const int steps = std::max(1, int(std::lround(len)));
        for (int k = 0; k < steps; ++k) {
            const double t = double(k) / steps;
            const double d = k == 0 ? 0.0 : wobble * std::sin(1.7 * double(pts.size()));
            pts.push_back(CPoint2D(a.x + t * (b.x - a.x) - d * (b.y - a.y) / len, a.y + t * (b.y - a.y) + d * (b.x - a.x) / len));
        }
    }
    return pts;
}

double LineDistance(const LineSegRecord& s, const CPoint2D& p)
{
    return (s.line[0] * p.x + s.line[1] * p.y - s.line[2]) / std::hypot(s.line[0], s.line[1]);
}

// Clockwise on the image (row 0 at the top), as traced outer rings run.
std::vector<Corner> Rect(double x0, double y0, double w, double h)
{
    return {{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}};
}

std::vector<Corner> Rotated(double cx, double cy, double w, double h, double degrees)
{
    const double t = degrees * std::numbers::pi / 180.0;
    std::vector<Corner> out;
    for (const Corner& c : Rect(-w / 2, -h / 2, w, h))
        out.push_back({cx + c.x * std::cos(t) - c.y * std::sin(t), cy + c.x * std::sin(t) + c.y * std::cos(t)});
    return out;
}

TEST(ShapeOutline, ClassesOfOutlines)
{
    const double extent[4] = {0.0, 0.0, 200.0, 200.0};
    const struct {
        const char* name;
        std::vector<Corner> corners;
        const double* extent;
        int cls;
    } cases[] = {
        // The 40-pixel sides face each other whole; the 20-pixel sides are too
        // short to pair; four right angles.
        {"rectangle 20 x 40", Rect(30, 30, 20, 40), extent, SHAPE_RECTANGULAR},
        {"rectangle 40 x 60", Rect(30, 30, 60, 40), extent, SHAPE_RECTANGULAR},
        {"square 40", Rect(50, 60, 40, 40), extent, SHAPE_RECTANGULAR},
        {"square 28: sides too short to pair", Rect(50, 60, 28, 28), extent, SHAPE_UNCLASSIFIED},
        {"rectangle 45 x 80 turned 30 degrees", Rotated(100, 100, 80, 45, 30), extent, SHAPE_RECTANGULAR},
        // Parallelograms: sides of 40 facing each other over 30 (they count,
        // and no angle is right) or over only 15 (ratio 0.375: they do not,
        // nor do the slanted sides, which face each other over a third).
        {"parallelogram, overlap 30", {{20, 20}, {60, 20}, {70, 50}, {30, 50}}, extent, SHAPE_PARALLEL},
        {"parallelogram, overlap 15", {{20, 20}, {60, 20}, {85, 50}, {45, 50}}, extent, SHAPE_UNCLASSIFIED},
        // Long slanted sides facing each other over 0.71 of their length make
        // up just under a quarter of the outline; the sides of 100 facing
        // over 40 (ratio 0.4) must not add theirs.
        {"parallelogram, sides facing over 0.4", {{20, 20}, {120, 20}, {180, 152}, {80, 152}}, extent,
         SHAPE_UNCLASSIFIED},
        {"triangle", {{20, 20}, {100, 20}, {60, 90}}, extent, SHAPE_UNCLASSIFIED},
        // A rectangle with its left side on the image border: that side pairs
        // with nothing, so only two right angles remain.
        {"rectangle on the left border", Rect(0, 50, 60, 40), extent, SHAPE_PARALLEL},
        {"the same without an extent", Rect(0, 50, 60, 40), nullptr, SHAPE_RECTANGULAR},
        // Top and left side on the border: one right angle, no parallel pair.
        {"rectangle in the corner", Rect(0, 0, 60, 40), extent, SHAPE_UNCLASSIFIED},
        {"rectangle from top to bottom", Rect(40, 0, 60, 200), extent, SHAPE_PARALLEL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CPoint2D> pts = Outline(c.corners);
        std::vector<LineSegRecord> segs;
        CImgProcess proc;
        EXPECT_EQ(proc.SegmentOutline(int(pts.size()), pts.data(), 1.0, &segs, c.extent), c.cls);
        EXPECT_EQ(segs.size(), c.corners.size());
    }
}

TEST(ShapeOutline, StraightensEverySegment)
{
    // A 70 x 50 rectangle whose vertices wobble by up to 0.3 across its sides.
    const std::vector<CPoint2D> wobbly = Outline(Rect(20, 20, 70, 50), 0.3);
    std::vector<CPoint2D> pts = wobbly;
    const int n = int(pts.size());
    std::vector<LineSegRecord> segs;
    CImgProcess proc;
    EXPECT_EQ(proc.SegmentOutline(n, pts.data(), 1.0, &segs, nullptr), SHAPE_RECTANGULAR);
    ASSERT_EQ(segs.size(), 4u);
    double moved = 0.0;
    for (const LineSegRecord& s : segs) {
        // Inner vertices of a run lie on its line (the shared end vertices
        // were last moved by the neighbouring segment).
        for (int k = 1; k + 1 < s.nPts; ++k) {
            const std::size_t i = std::size_t((s.start + k) % n);
            EXPECT_NEAR(LineDistance(s, pts[i]), 0.0, 1e-9);
            moved = std::max(moved, std::hypot(pts[i].x - wobbly[i].x, pts[i].y - wobbly[i].y));
        }
    }
    EXPECT_GT(moved, 0.2);

    // The outline-only form moves the vertices the same way.
    std::vector<CPoint2D> again = wobbly;
    EXPECT_EQ(proc.SegmentOutlineOnly(n, again.data(), 1.0), 1);
    for (int i = 0; i < n; ++i) {
        EXPECT_DOUBLE_EQ(again[std::size_t(i)].x, pts[std::size_t(i)].x) << i;
        EXPECT_DOUBLE_EQ(again[std::size_t(i)].y, pts[std::size_t(i)].y) << i;
    }
}

TEST(ShapeOutline, TolerancesAndDegenerateOutlines)
{
    std::vector<CPoint2D> pts = Outline(Rect(30, 30, 60, 40));
    std::vector<LineSegRecord> segs;
    CImgProcess proc;
    proc.m_dPerpTol = 0.0;   // no right angle is close enough now
    EXPECT_EQ(proc.SegmentOutline(int(pts.size()), pts.data(), 1.0, &segs, nullptr), SHAPE_PARALLEL);
    proc.m_dParallelTol = 0.0;   // nor is any pair parallel
    EXPECT_EQ(proc.ClassifyOutline(int(pts.size()), pts.data(), &segs, nullptr), SHAPE_UNCLASSIFIED);

    // One segment, or an outline too short to split, is class 0.
    CImgProcess plain;
    const std::vector<LineSegRecord> one = {segs.front()};
    EXPECT_EQ(plain.ClassifyOutline(int(pts.size()), pts.data(), &one, nullptr), SHAPE_UNCLASSIFIED);
    CPoint2D two[2] = {CPoint2D(0, 0), CPoint2D(50, 0)};
    EXPECT_EQ(plain.SegmentOutline(2, two, 1.0, &segs, nullptr), SHAPE_UNCLASSIFIED);
    EXPECT_TRUE(segs.empty());
}

} // namespace
