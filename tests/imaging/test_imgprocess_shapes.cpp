// Shape analysis: outlines split into straight sides and classified by their
// parallel pairs and right angles.

#include "imaging/ImgProcess.h"

#include "classification/ClassDefinition.h"
#include "geometry/GeomPolygon.h"
#include "platform/CLocale.h"
#include "platform/Interaction.h"
#include "platform/ScriptedInteraction.h"

#include "QvTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <numbers>
#include <sstream>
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

// ---- regions drawn by scikit-image, vectorised and analysed ----------------------------------

// Draws the shapes with skimage.draw (polygon, disk) into a byte image of
// the given size (background 0) and writes it raw to the path. A shape line
// is "rect value row col height width" (exactly height x width pixels),
// "turned value centre-row centre-col height width degrees" or "disc value
// centre-row centre-col radius".
const char* kDrawScript = R"PY(
import sys
import numpy as np
from skimage.draw import polygon, disk
rows, cols, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
img = np.zeros((rows, cols), np.uint8)
for line in sys.argv[4].split(";"):
    f = line.split()
    v = int(f[1])
    a = [float(x) for x in f[2:]]
    if f[0] == "rect":
        r0, c0, h, w = a
        # polygon() takes the pixels whose centres lie inside or on the outline.
        rr, cc = polygon([r0, r0, r0 + h - 1, r0 + h - 1], [c0, c0 + w - 1, c0 + w - 1, c0], img.shape)
    elif f[0] == "turned":
        cr, cc0, h, w, deg = a
        t = np.radians(deg)
        p = np.array([[-h / 2, -w / 2], [-h / 2, w / 2], [h / 2, w / 2], [h / 2, -w / 2]])
        p = p @ np.array([[np.cos(t), -np.sin(t)], [np.sin(t), np.cos(t)]]).T
        rr, cc = polygon(p[:, 0] + cr, p[:, 1] + cc0, img.shape)
    else:
        rr, cc = disk((a[0], a[1]), a[2], shape=img.shape)
    img[rr, cc] = v
img.tofile(path)
for v in np.unique(img):
    print(int(v), int((img == v).sum()))
)PY";

struct DrawnRegions {
    std::unique_ptr<CGeomPolygon> geom;
    std::map<int, long> pixels;   // pixel count by grey value
};

// Draws, reads back, vectorises and measures the regions.
DrawnRegions DrawRegions(const qvtest::Scratch& dir, int rows, int cols, const std::string& shapes, double cell)
{
    DrawnRegions out;
    const std::string raw = dir.File("regions.raw");
    const qvtest::ProcessResult r =
        qvtest::RunPython(dir, kDrawScript, {std::to_string(rows), std::to_string(cols), raw, shapes});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::istringstream in(r.output);
    int value = 0;
    long count = 0;
    while (in >> value >> count)
        out.pixels[value] = count;
    const std::vector<std::uint8_t> bytes = qvtest::ReadAllBytes(raw);
    EXPECT_EQ(bytes.size(), std::size_t(rows) * std::size_t(cols));
    auto* img = new CErdasImage;
    LanHeader h = *img->GetHeader();
    h.ICOLS = cols;
    h.IROWS = rows;
    EXPECT_EQ(img->CreateFromHeader(&h, false), 1);
    std::copy_n(bytes.begin(), std::min(bytes.size(), std::size_t(rows) * std::size_t(cols)), img->GetBands()[0]);
    out.geom = std::make_unique<CGeomPolygon>(img);
    EXPECT_EQ(out.geom->BuildTopology(), 1);
    out.geom->m_dCellSize = cell;
    out.geom->ComputeShapeMeasures();
    out.geom->ComputeExtent();
    return out;
}

// Signed area of a stored shape's ring (positive clockwise on the image).
double RingArea(const RegionPolygon& s)
{
    double a = 0.0;
    for (int i = 0; i < s.m_nVertices; ++i) {
        const CPoint2D& p = s.m_pVertices[i];
        const CPoint2D& q = s.m_pVertices[(i + 1) % s.m_nVertices];
        a += p.x * q.y - q.x * p.y;
    }
    return a / 2.0;
}

const RegionPolygon* RegionOfKey(const CGeomPolygon& geom, int key)
{
    for (int i = 0; i < geom.m_nPolygons; ++i)
        if (geom.m_pPolygons[std::size_t(i)].m_dwKey == std::uint32_t(key))
            return &geom.m_pPolygons[std::size_t(i)];
    return nullptr;
}

TEST(ShapeAnalysis, ClassesOfDrawnRegions)
{
    // expected class of a stored shape; -1: the region is not examined
    // (background, or outside the size filter), -2: examined and dropped.
    struct Drawn {
        int key;
        const char* shape;
        int expected;
    };
    const struct {
        const char* name;
        int rows, cols;
        double cell;
        std::vector<Drawn> regions;
    } cases[] = {
        {"cell size 1",
         300,
         400,
         1.0,
         {
             {10, "rect 10 20 20 36 60", SHAPE_RECTANGULAR},
             {20, "turned 20 70 210 40 70 30", SHAPE_RECTANGULAR},
             // A square has no preferred axis: it is measured along x and y.
             {30, "rect 30 20 300 40 40", SHAPE_RECTANGULAR},
             // Discs: their arcs split into sides too short to pair. (A disc of
             // radius 20 is at the limit: its quarter arcs lie within the
             // segment tolerance of a line, and whether one of them is split
             // again depends on ties in the merge order.)
             {40, "disc 40 150 50 25", -2},
             {45, "disc 45 150 330 15", -2},
             // Area 5000 is inside the filter, 5050 outside.
             {50, "rect 50 120 120 50 100", SHAPE_RECTANGULAR},
             {60, "rect 60 200 250 50 101", -1},
             // Its left side lies on the image border and pairs with nothing.
             {70, "rect 70 200 0 40 70", SHAPE_PARALLEL},
             {0, "", -1},
         }},
        // Areas in ground units: 640 pixels of 0.125 x 0.125 make exactly 10.
        {"cell size 0.125",
         120,
         160,
         0.125,
         {
             {10, "rect 10 20 20 20 32", SHAPE_RECTANGULAR},
             {20, "rect 20 70 60 20 31", -1},
             // 11 pixels are 1.375 units across: below the width of the filter.
             {30, "rect 30 95 20 11 60", -1},
             {0, "", -1},
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::Scratch dir("qv_shapes");
        std::string shapes;
        for (const Drawn& d : c.regions)
            if (*d.shape)
                shapes += (shapes.empty() ? "" : ";") + std::string(d.shape);
        DrawnRegions drawn = DrawRegions(dir, c.rows, c.cols, shapes, c.cell);
        ASSERT_EQ(drawn.geom->m_nPolygons, int(c.regions.size()));

        qv::CScriptedUiGuard ui;
        CImgProcess proc;
        const std::string vec = dir.File("shapes_obj.vec");
        {
            // With the trace on, the segment extraction leaves its diagnostic
            // files in the working folder.
            const std::filesystem::path old = std::filesystem::current_path();
            std::filesystem::current_path(dir.Path());
            qv::EnableTrace(true);
            const int r = proc.AnalyzeShapes(drawn.geom.get(), vec);
            qv::EnableTrace(false);
            std::filesystem::current_path(old);
            ASSERT_EQ(r, 1);
        }

        std::map<int, const RegionPolygon*> stored;
        for (const RegionPolygon& s : proc.m_shapes)
            stored[int(s.m_dwKey)] = &s;
        std::size_t nExpected = 0;
        std::map<int, int> traceIds;   // the region indices traced, in index order
        for (const Drawn& d : c.regions) {
            SCOPED_TRACE(d.key);
            const RegionPolygon* region = RegionOfKey(*drawn.geom, d.key);
            ASSERT_NE(region, nullptr);
            if (d.expected > 0) {
                ++nExpected;
                traceIds[region->m_nId] = 1;
                ASSERT_EQ(stored.count(d.key), 1u);
                const RegionPolygon& s = *stored[d.key];
                EXPECT_EQ(s.m_nClass, d.expected);
                EXPECT_EQ(region->m_nClass, d.expected);
                // Measured again from the stored, straightened outline.
                EXPECT_NEAR(s.m_dArea, RingArea(s) * c.cell * c.cell, 1e-9 * s.m_dArea);
                EXPECT_NEAR(s.m_dArea, double(drawn.pixels[d.key]) * c.cell * c.cell, 0.02 * s.m_dArea);
                EXPECT_GE(s.m_segments.size(), 4u);
            } else {
                EXPECT_EQ(stored.count(d.key), 0u);
                EXPECT_EQ(region->m_nClass, SHAPE_UNCLASSIFIED);
                // Examined regions keep their outline segments.
                EXPECT_EQ(region->m_segments.empty(), d.expected == -1);
            }
        }
        EXPECT_EQ(proc.m_shapes.size(), nExpected);
        std::string trace, traced;
        for (const auto& [id, one] : traceIds)
            trace += std::to_string(id) + "\n";
        for (const qv::ShownEvent& e : ui->EventsOf("trace"))
            traced += e.text;
        EXPECT_EQ(traced, trace);

        // The vector file holds the stored shapes with their classes.
        CGeomPolygon back;
        ASSERT_EQ(back.ReadVec(vec), 1);
        ASSERT_EQ(back.m_nPolygons, int(nExpected));
        for (int i = 0; i < back.m_nPolygons; ++i) {
            const RegionPolygon& r = back.m_pPolygons[std::size_t(i)];
            EXPECT_EQ(r.m_nClass, proc.m_shapes[std::size_t(i)].m_nClass);
            EXPECT_EQ(r.m_dwKey, proc.m_shapes[std::size_t(i)].m_dwKey);
        }

        // A second run on the same object appends the same shapes again.
        ASSERT_EQ(proc.AnalyzeShapes(drawn.geom.get(), vec), 1);
        ASSERT_EQ(proc.m_shapes.size(), 2 * nExpected);
        for (std::size_t i = 0; i < nExpected; ++i) {
            EXPECT_EQ(proc.m_shapes[i + nExpected].m_dwKey, proc.m_shapes[i].m_dwKey);
            EXPECT_EQ(proc.m_shapes[i + nExpected].m_nClass, proc.m_shapes[i].m_nClass);
        }
    }
}

TEST(ShapeAnalysis, ShapeRingsAndShapeFile)
{
    qvtest::Scratch dir("qv_shapes");
    // A 40 x 50 block with a hole of 6 x 6 pixels, and a disc.
    DrawnRegions drawn = DrawRegions(dir, 100, 120, "rect 10 20 20 40 50;rect 30 30 30 6 6;disc 20 70 90 15", 1.0);
    CImgProcess proc;
    ASSERT_EQ(proc.AnalyzeShapes(drawn.geom.get(), dir.File("a.vec")), 1);
    ASSERT_EQ(proc.m_shapes.size(), 1u);
    const RegionPolygon& s = proc.m_shapes[0];
    ASSERT_EQ(RegionOfKey(*drawn.geom, 10)->m_nVertices, 180 + 24);
    EXPECT_EQ(s.m_nVertices, 180);   // the first ring only

    std::vector<std::vector<double>> rings = {{-1.0}};
    ASSERT_EQ(proc.GetShapeRings(&rings), 1);
    ASSERT_EQ(rings.size(), 2u);
    ASSERT_EQ(rings[1].size(), 1u + 2u * 180u);
    EXPECT_EQ(rings[1][0], double(SHAPE_RECTANGULAR));
    EXPECT_EQ(rings[1][1], s.m_pVertices[0].x);
    EXPECT_EQ(rings[1][360], s.m_pVertices[179].y);

    const std::string path = dir.File("shapes.txt");
    ASSERT_EQ(proc.WriteShapes(path), 1);
    const std::string text = qvtest::ReadAllText(path);
    const std::string head = std::to_string(s.m_nId) + " 10\n" + qv::FormatC("%f, %f\n", s.m_pVertices[0].x, s.m_pVertices[0].y);
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 181);

    // A file that cannot be written: the message, -1, and nothing else changed.
    qv::CScriptedUiGuard ui;
    const std::string bad = dir.File("no_such_folder/shapes.txt");
    EXPECT_EQ(proc.WriteShapes(bad), -1);
    EXPECT_EQ(ui->Messages(), std::vector<std::string>{"Write file " + bad + " error!"});
}

} // namespace
