// The README's "Try it" walkthroughs: qvsample writes a fresh (small) sample
// folder, every qvrun line of the README's section runs there as written,
// and each step's files are read back by the program's own readers (GDAL
// under its raster class for GeoTIFF and ASCII grids) and held against the
// sample's truth (target positions, drawn shapes), so the README stays true.
#include "erdasimg/ErdasImage.h"
#include "geometry/GeomPolygon.h"
#include "tin/TIN.h"
#include "tin/TINPoints.h"

#include "QvTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#if defined(QV_QVRUN) && defined(QV_QVSAMPLE)

namespace {

namespace fs = std::filesystem;

// The qvrun lines of a section of the README ("Try it" unless named), in
// order (indented code lines beginning with "qvrun ").
std::vector<std::string> ReadmeQvrunLines(const std::string& section = "Try it")
{
    std::ifstream in(fs::path(QV_TEST_DATA).parent_path().parent_path() / "README.md");
    std::vector<std::string> lines;
    std::string line;
    bool bInSection = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0)
            bInSection = line == "## " + section;
        const std::size_t first = line.find_first_not_of(' ');
        if (bInSection && first == 4 && line.compare(4, 6, "qvrun ") == 0)
            lines.push_back(line.substr(4));
    }
    return lines;
}

// The mean of band 0 of a raster read by the program's raster class (LAN
// itself, GeoTIFF and ASCII grids through GDAL); -1e30 when it cannot be read.
double RasterMean(const std::string& path, int* pCols, int* pRows, int* pBands)
{
    CErdasImage image;
    if (image.Open(path) < 0)
        return -1e30;
    const LanHeader& h = *image.GetHeader();
    *pCols = h.ICOLS;
    *pRows = h.IROWS;
    *pBands = h.NBANDS;
    double sum = 0.0;
    for (int r = 0; r < h.IROWS; ++r)
        for (int c = 0; c < h.ICOLS; ++c) {
            double v = 0.0;
            if (!image.GetPixel(0, r, c, &v))
                return -1e30;
            sum += v;
        }
    return sum / (double(h.ICOLS) * double(h.IROWS));
}

int LineCount(const std::string& path)
{
    std::ifstream in(path);
    int n = 0;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            ++n;
    return n;
}

// A photo's projection centre and focal length: lines 3 and 2 of its
// orientation file.
bool ReadOrientationCentre(const std::string& path, double* pX, double* pY, double* pZ, double* pFocal)
{
    std::ifstream in(path);
    std::string label;
    return static_cast<bool>(std::getline(in, label) && in >> *pFocal >> *pX >> *pY >> *pZ);
}

// The shift (dx, dy) in metres of a cross target drawn in a mosaic near its
// true ground position (tx, ty): the target's pattern (a bright 16 m plate
// with a dark cross of 2 m bars, 12 m long, on ground of middle grey) is
// correlated with the mosaic's cells within 10 m of each trial centre, for
// shifts up to 6 m in steps of 0.25 m. A mosaic cell (r, c) holds the ground
// at (XMAP + c XCELL, YMAP + r YCELL). False when a cell of the window is
// empty or outside the mosaic.
bool LocateTarget(const CErdasImage& mosaic, double tx, double ty, double* pDx, double* pDy)
{
    const LanHeader& h = *mosaic.GetHeader();
    const double xMap = h.XMAP, yMap = h.YMAP, xCell = h.XCELL, yCell = h.YCELL;
    const int c0 = static_cast<int>((tx - xMap) / xCell), r0 = static_cast<int>((ty - yMap) / yCell);
    const int nHalf = static_cast<int>(std::ceil(16.0 / xCell));
    struct Cell {
        double x, y, v;
    };
    std::vector<Cell> cells;
    for (int r = r0 - nHalf; r <= r0 + nHalf; ++r)
        for (int c = c0 - nHalf; c <= c0 + nHalf; ++c) {
            double v = 0.0;
            if (r < 0 || c < 0 || r >= h.IROWS || c >= h.ICOLS || !mosaic.GetPixel(0, r, c, &v) || v == 0.0)
                return false;
            cells.push_back({xMap + c * xCell, yMap + r * yCell, v});
        }
    auto pattern = [](double dx, double dy) {
        dx = std::fabs(dx);
        dy = std::fabs(dy);
        if ((dx <= 1.0 && dy <= 6.0) || (dy <= 1.0 && dx <= 6.0))
            return 20.0;
        return dx <= 8.0 && dy <= 8.0 ? 235.0 : 125.0;
    };
    double best = -2.0;
    for (double sx = -6.0; sx <= 6.0; sx += 0.25)
        for (double sy = -6.0; sy <= 6.0; sy += 0.25) {
            double n = 0, sm = 0, sv = 0, smm = 0, svv = 0, smv = 0;
            for (const Cell& cell : cells) {
                const double dx = cell.x - tx - sx, dy = cell.y - ty - sy;
                if (std::fabs(dx) > 10.0 || std::fabs(dy) > 10.0)
                    continue;
                const double m = pattern(dx, dy);
                n += 1;
                sm += m;
                sv += cell.v;
                smm += m * m;
                svv += cell.v * cell.v;
                smv += m * cell.v;
            }
            const double cov = smv - sm * sv / n, vm = smm - sm * sm / n, vv = svv - sv * sv / n;
            const double ncc = vm > 0 && vv > 0 ? cov / std::sqrt(vm * vv) : -1.0;
            if (ncc > best) {
                best = ncc;
                *pDx = sx;
                *pDy = sy;
            }
        }
    return best > 0.5;
}

// The shapes qvsample drew (its truth file): kind and outline corners.
struct DrawnShape {
    std::string kind;
    std::vector<CPoint2D> corners;   // a disc: its centre
};

std::vector<DrawnShape> ReadDrawnShapes(const std::string& path)
{
    std::vector<DrawnShape> shapes;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream ls(line);
        DrawnShape s;
        int grey = 0;
        ls >> s.kind >> grey;
        double x, y;
        while (ls >> x >> y)
            s.corners.emplace_back(x, y);
        shapes.push_back(s);
    }
    return shapes;
}

// The distinct vertices of a polygon's outline.
std::vector<CPoint2D> OutlinePoints(const CGeomPolygon& set, int poly)
{
    int total = 0;
    CPoint2D* v = nullptr;
    std::vector<CPoint2D> points;
    if (set.GetPolygonVertices(poly, &total, &v) > 0)
        for (int k = 0; k < total; ++k) {
            bool bSeen = false;
            for (const CPoint2D& p : points)
                bSeen = bSeen || (std::fabs(p.x - v[k].x) < 1e-6 && std::fabs(p.y - v[k].y) < 1e-6);
            if (!bSeen)
                points.push_back(v[k]);
        }
    delete[] v;
    return points;
}

double Distance(const CPoint2D& a, const CPoint2D& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The largest distance from a drawn corner to the nearest of the points.
double WorstCorner(const std::vector<CPoint2D>& drawn, const std::vector<CPoint2D>& points)
{
    double worst = 0.0;
    for (const CPoint2D& d : drawn) {
        double nearest = 1e300;
        for (const CPoint2D& p : points)
            nearest = std::min(nearest, Distance(d, p));
        worst = std::max(worst, nearest);
    }
    return worst;
}

CPoint2D Mean(const std::vector<CPoint2D>& points)
{
    CPoint2D m(0.0, 0.0);
    for (const CPoint2D& p : points) {
        m.x += p.x / double(points.size());
        m.y += p.y / double(points.size());
    }
    return m;
}

// What the slope filter of walkthrough 1 did to the buildings: each LiDAR
// point's height above the sample's terrain (dem.lan) before the filter
// (lidar.pts) and after it (lidar_filtered_filted.pts, the saved TIN's
// vertices, paired with the points by their x and y, which the filter keeps).
// A point more than 3 m above the terrain lies on a roof, one less than
// 0.5 m above it on the ground.
struct RoofPoint {
    double dInside;   // distance to the nearest ground point, up to 12 m
    double dKept;     // the part of its height above the terrain left after the filter
};
struct GroundPoint {
    double dAway;     // distance to the nearest roof point, up to 12 m
    double dRaised;   // how much the filter raised it (m)
};
struct SlopeFilterEffect {
    std::vector<RoofPoint> roofs;
    std::vector<GroundPoint> ground;
    // The points whose height the filter changed: all of them, those within
    // 2 m of the edge of the points' bounding box (the tile's edge), those of
    // these that lie on the ground, and the largest change among them (m).
    int nChanged = 0;
    int nChangedOnEdge = 0;
    int nGroundOnEdge = 0;
    double dLargestEdgeChange = 0.0;
};

SlopeFilterEffect ReadSlopeFilterEffect(const fs::path& folder)
{
    SlopeFilterEffect effect;
    CTinPoints before, after;
    CErdasImage terrain;
    if (before.Load((folder / "lidar.pts").string()) != 1
        || after.Load((folder / "lidar_filtered_filted.pts").string()) != 1
        || terrain.Open((folder / "dem.lan").string()) < 0)
        return effect;
    std::map<std::pair<double, double>, double> filtered;
    // The records are packed: their fields are copied, never bound by reference.
    for (int i = 0; i < after.GetCount(); ++i) {
        const double x = after.GetPoint(i)->x, y = after.GetPoint(i)->y;
        filtered[std::make_pair(x, y)] = after.GetPoint(i)->z;
    }
    struct Sample {
        double x, y, h, hAfter;
    };
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    for (int i = 0; i < before.GetCount(); ++i) {
        const double x = before.GetPoint(i)->x, y = before.GetPoint(i)->y;
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    std::vector<Sample> roofs, ground;
    for (int i = 0; i < before.GetCount(); ++i) {
        const double x = before.GetPoint(i)->x, y = before.GetPoint(i)->y, z = before.GetPoint(i)->z;
        double z0 = 0.0;
        const auto f = filtered.find(std::make_pair(x, y));
        if (f == filtered.end() || !terrain.GetPixelAtMap(0, x, y, &z0))
            continue;
        const Sample s{x, y, z - z0, f->second - z0};
        if (f->second != z) {
            ++effect.nChanged;
            if (std::min({x - x0, x1 - x, y - y0, y1 - y}) <= 2.0) {
                ++effect.nChangedOnEdge;
                effect.nGroundOnEdge += s.h < 0.5;
                effect.dLargestEdgeChange = std::max(effect.dLargestEdgeChange, std::fabs(f->second - z));
            }
        }
        if (s.h > 3.0)
            roofs.push_back(s);
        else if (s.h < 0.5)
            ground.push_back(s);
    }
    // The nearest point of a set within 12 m, found through 3 m buckets.
    constexpr double kBucket = 3.0, kReach = 12.0;
    auto key = [&](double x, double y) {
        return std::pair<long long, long long>(static_cast<long long>(std::floor(x / kBucket)),
                                               static_cast<long long>(std::floor(y / kBucket)));
    };
    using Buckets = std::map<std::pair<long long, long long>, std::vector<const Sample*>>;
    auto buckets = [&](const std::vector<Sample>& set) {
        Buckets b;
        for (const Sample& s : set)
            b[key(s.x, s.y)].push_back(&s);
        return b;
    };
    auto nearest = [&](const Buckets& b, const Sample& q) {
        const auto [kx, ky] = key(q.x, q.y);
        const long long n = static_cast<long long>(std::ceil(kReach / kBucket));
        double best = kReach;
        for (long long bx = kx - n; bx <= kx + n; ++bx)
            for (long long by = ky - n; by <= ky + n; ++by) {
                const auto it = b.find({bx, by});
                if (it != b.end())
                    for (const Sample* s : it->second)
                        best = std::min(best, std::hypot(s->x - q.x, s->y - q.y));
            }
        return best;
    };
    const auto groundBuckets = buckets(ground), roofBuckets = buckets(roofs);
    for (const Sample& s : roofs)
        effect.roofs.push_back({nearest(groundBuckets, s), s.hAfter / s.h});
    for (const Sample& s : ground)
        effect.ground.push_back({nearest(roofBuckets, s), s.hAfter - s.h});
    return effect;
}

// The median of the values that pass; NaN when none does.
template <class T, class Pass, class Value>
double MedianOf(const std::vector<T>& items, Pass pass, Value value)
{
    std::vector<double> v;
    for (const T& item : items)
        if (pass(item))
            v.push_back(value(item));
    if (v.empty())
        return std::nan("");
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

} // namespace

TEST(SampleWalkthroughs, TheReadmeQvrunLinesRunOnAFreshSampleFolder)
{
    const std::vector<std::string> lines = ReadmeQvrunLines();
    ASSERT_EQ(lines.size(), 14u) << "the README's Try it section changed: update this test's checks";
    // The examples of the section on qvrun run in the same folder after the
    // walkthroughs, on their files.
    const std::vector<std::string> examples = ReadmeQvrunLines("Running a command without a window");
    ASSERT_EQ(examples.size(), 3u) << "the README's qvrun examples changed: update this test";

    qvtest::Scratch dir("qvsample");
    const std::string folder = dir.File("sample");
    qvtest::ProcessResult p = qvtest::RunCommand(std::string("'") + QV_QVSAMPLE + "' --small '" + folder + "'");
    ASSERT_EQ(p.exitCode, 0) << p.output;
    ASSERT_TRUE(fs::exists(fs::path(folder) / "README.txt"));

    std::vector<std::string> all = lines;
    all.insert(all.end(), examples.begin(), examples.end());
    for (const std::string& line : all) {
        p = qvtest::RunCommand("cd '" + folder + "' && '" + QV_QVRUN + "' " + line.substr(6));
        ASSERT_EQ(p.exitCode, 0) << line << "\n" << p.output;
        EXPECT_EQ(p.output.find("message MB_ICONEXCLAMATION"), std::string::npos) << line << "\n" << p.output;
        // The examples that run a command plot its histogram or profile.
        if (line.find("--list") == std::string::npos
            && std::find(examples.begin(), examples.end(), line) != examples.end()) {
            EXPECT_NE(p.output.find("plot update points: "), std::string::npos) << line << "\n" << p.output;
        }
    }
    auto file = [&](const char* name) { return (fs::path(folder) / name).string(); };

    // 1. LiDAR: every text line is a point; the TINs read; the DEM and its
    // ASCII grid cover the same square with terrain heights.
    CTinPoints pts;
    ASSERT_EQ(pts.Load(file("lidar.pts")), 1);
    EXPECT_EQ(pts.GetCount(), LineCount(file("lidar.txt")));
    for (const char* tin : {"lidar.tin", "lidar_filtered.tin"}) {
        CTin t;
        ASSERT_EQ(t.ReadTinFile(file(tin)), 0) << tin;
        EXPECT_GT(t.GetTriangleCount(), pts.GetCount()) << tin;   // about two per point
    }
    CTinPoints filtered;
    ASSERT_EQ(filtered.Load(file("lidar_filtered_filted.pts")), 1);
    EXPECT_EQ(filtered.GetCount(), pts.GetCount());
    int cols = 0, rows = 0, bands = 0, gridCols = 0, gridRows = 0;
    const double demMean = RasterMean(file("lidar_dem.tif"), &cols, &rows, &bands);
    const double gridMean = RasterMean(file("lidar_dem.asc"), &gridCols, &gridRows, &bands);
    EXPECT_NEAR(cols, 501, 2);   // a 1000 m square in 2 m cells
    EXPECT_NEAR(rows, 501, 2);
    EXPECT_EQ(gridCols, cols);
    EXPECT_EQ(gridRows, rows);
    EXPECT_GT(demMean, 225.0);
    EXPECT_LT(demMean, 255.0);
    EXPECT_NEAR(gridMean, demMean, 1e-3);
    // The reduced set's points lie 7 m apart: the slope filter brings whole
    // roofs down, to about a third of their height.
    const SlopeFilterEffect effect = ReadSlopeFilterEffect(folder);
    ASSERT_GT(effect.roofs.size(), 100u);
    const double roofKept = MedianOf(effect.roofs, [](const RoofPoint&) { return true; },
                                     [](const RoofPoint& r) { return r.dKept; });
    EXPECT_GT(roofKept, 0.15);
    EXPECT_LT(roofKept, 0.5);

    // 2. Photos: the orthophoto covers the block's interior without a gap
    // and shows the ground where it is, so it was made through the exact
    // orientations beside the photos (the adjustment writes its start
    // orientations beside the project's own copies in block/).
    EXPECT_GT(LineCount(file("blockResult2.txt")), 20);
    EXPECT_TRUE(fs::exists(file("block/s1p1.orn")));
    CErdasImage mosaic;
    ASSERT_GE(mosaic.Open(file("ortho.lan")), 0);
    const LanHeader& oh = *mosaic.GetHeader();
    // The interior: the outermost photo centres widened by the middle part
    // of a photo that the mosaic takes (0.2 of a footprint side along the
    // strips, 0.3 across them), less 90 m at each side (the cut-out photo
    // s2p3 keeps a smaller middle part, 65 m short at the north-west corner).
    const double terrain = RasterMean(file("dem.lan"), &cols, &rows, &bands);
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300, side = 0.0;
    for (const char* photo : {"s1p1", "s1p2", "s1p3", "s2p1", "s2p2", "s2p3"}) {
        double X, Y, Z, f;
        ASSERT_TRUE(ReadOrientationCentre(file((std::string(photo) + ".orn").c_str()), &X, &Y, &Z, &f)) << photo;
        x0 = std::min(x0, X);
        x1 = std::max(x1, X);
        y0 = std::min(y0, Y);
        y1 = std::max(y1, Y);
        side = 230.0 * (Z - terrain) / f;
    }
    const double margin = 90.0;
    x0 -= 0.2 * side - margin;
    x1 += 0.2 * side - margin;
    y0 -= 0.3 * side - margin;
    y1 += 0.3 * side - margin;
    int nInterior = 0, nUncovered = 0;
    for (double y = y0; y <= y1; y += oh.XCELL)
        for (double x = x0; x <= x1; x += oh.XCELL) {
            const int c = static_cast<int>(std::floor((x - oh.XMAP) / oh.XCELL));
            const int r = static_cast<int>(std::floor((y - oh.YMAP) / oh.YCELL));
            double v = 0.0;
            ++nInterior;
            if (r < 0 || c < 0 || r >= oh.IROWS || c >= oh.ICOLS || !mosaic.GetPixel(0, r, c, &v) || v == 0.0)
                ++nUncovered;
        }
    EXPECT_GT(nInterior, 200000);
    EXPECT_EQ(nUncovered, 0) << "of " << nInterior << " cells in x " << x0 << " to " << x1 << ", y " << y0 << " to "
                             << y1;
    // Every target of the interior is found where it is, within 2 m, and
    // within 1.2 m on the mean (through the exact orientations: 1.0 m on the
    // mean, 1.6 m at worst, from the rounding to 2 m cells and 1 m pixels;
    // through the start orientations most targets lie 3 to 4.5 m off).
    std::ifstream truth(file("targets.txt"));
    std::string truthLine;
    std::vector<int> seen;
    int nFound = 0;
    double sumError = 0.0, worstError = 0.0;
    while (std::getline(truth, truthLine)) {
        std::istringstream ls(truthLine);
        int id = 0;
        double tx, ty;
        if (truthLine[0] == '#' || !(ls >> id >> tx >> ty) || std::count(seen.begin(), seen.end(), id) > 0)
            continue;
        seen.push_back(id);
        double dx = 0.0, dy = 0.0;
        if (tx < x0 || tx > x1 || ty < y0 || ty > y1)
            continue;
        ASSERT_TRUE(LocateTarget(mosaic, tx, ty, &dx, &dy)) << "target " << id;
        ++nFound;
        sumError += std::hypot(dx, dy);
        worstError = std::max(worstError, std::hypot(dx, dy));
        EXPECT_LE(std::hypot(dx, dy), 2.0) << "target " << id << " shifted by " << dx << ", " << dy << " m";
    }
    EXPECT_GT(nFound, 20);
    EXPECT_LT(sumError / std::max(nFound, 1), 1.2) << "mean shift of " << nFound << " targets; worst " << worstError;

    // 3. Stereo: the disparity raster has the left image's size; the ground
    // points lie on the terrain's heights.
    CErdasImage disparity;
    ASSERT_GE(disparity.Open(file("DisparityMap.lan")), 0);
    EXPECT_EQ(disparity.GetHeader()->ICOLS, 1150);
    EXPECT_EQ(disparity.GetHeader()->IROWS, 240);
    std::ifstream ground(file("DP_GroundPts.log"));
    int nGround = 0, nOnTerrain = 0;
    double x, y, z, w;
    while (ground >> x >> y >> z >> w) {
        ++nGround;
        nOnTerrain += z > 210.0 && z < 275.0;
    }
    EXPECT_GT(nGround, 100);
    EXPECT_GT(nOnTerrain, nGround * 9 / 10);
    // The two LAN rasters written again as GeoTIFF for a GIS: GDAL reads each
    // with the LAN file's pixels, pixel type and map origin and cell size.
    const qvtest::ProcessResult py = qvtest::RunPython(dir, R"(
import struct, sys, numpy as np
from osgeo import gdal
for lan, tif, kind in ((sys.argv[1], sys.argv[2], gdal.GDT_Int16), (sys.argv[3], sys.argv[4], gdal.GDT_Float32)):
    b = open(lan, 'rb').read()
    pack, bands = struct.unpack_from('<hh', b, 6)
    cols, rows = struct.unpack_from('<ii', b, 16)
    xmap, ymap, xcell, ycell = struct.unpack_from('<ffff', b, 112)
    assert bands == 1 and pack == {gdal.GDT_Int16: 3, gdal.GDT_Float32: 6}[kind], (lan, pack)
    pixels = np.frombuffer(b[128:], {3: '<i2', 6: '<f4'}[pack]).reshape(rows, cols)
    g = gdal.Open(tif)
    assert g.GetDriver().ShortName == 'GTiff', tif
    assert (g.RasterXSize, g.RasterYSize, g.RasterCount) == (cols, rows, 1), tif
    assert g.GetRasterBand(1).DataType == kind, tif
    assert g.GetGeoTransform() == (xmap, xcell, 0.0, ymap, 0.0, ycell), (tif, g.GetGeoTransform())
    assert (g.ReadAsArray() == pixels).all(), tif
    assert pixels.any(), lan
)",
                                                     {file("DisparityMap.lan"), file("DisparityMap.tif"),
                                                      file("normal_conj_col.lan"), file("normal_conj_col.tif")});
    EXPECT_EQ(py.exitCode, 0) << py.output;

    // 4. Images: every drawn shape is one region; the accepted shapes hold
    // the rectangles and not the disc; every rectangle has a fitted one
    // whose corners lie within 2 pixels of the drawn corners.
    const std::vector<DrawnShape> drawn = ReadDrawnShapes(file("shapes.txt"));
    ASSERT_EQ(drawn.size(), 6u);
    CErdasImage regionImage;
    ASSERT_GE(regionImage.Open(file("shapes_seg.lan")), 0);
    EXPECT_EQ(regionImage.GetBandCount(), 3);
    EXPECT_EQ(regionImage.GetHeader()->NCLASS, 7);   // the shapes and the background
    EXPECT_TRUE(fs::exists(file("shapes_seg.poly")));
    CGeomPolygon accepted, fitted;
    ASSERT_EQ(accepted.ReadVec(file("shapes_seg_obj.vec")), 1);
    ASSERT_EQ(fitted.ReadVec(file("shapes_seg_rect.vec")), 1);
    for (const DrawnShape& shape : drawn) {
        double bestAccepted = 1e300, bestFit = 1e300;
        for (int i = 0; i < accepted.m_nPolygons; ++i)
            if (shape.kind == "disc") {
                const std::vector<CPoint2D> outline = OutlinePoints(accepted, i);
                if (!outline.empty())
                    bestAccepted = std::min(bestAccepted, Distance(Mean(outline), shape.corners[0]));
            } else {
                bestAccepted = std::min(bestAccepted, WorstCorner(shape.corners, OutlinePoints(accepted, i)));
            }
        for (int i = 0; i < fitted.m_nPolygons; ++i) {
            const std::vector<CPoint2D> rect = OutlinePoints(fitted, i);
            if (rect.size() == 4)
                bestFit = std::min(bestFit, WorstCorner(shape.corners, rect));
        }
        if (shape.kind == "rectangle") {
            EXPECT_LE(bestAccepted, 2.0) << "rectangle at " << shape.corners[0].x << ", " << shape.corners[0].y;
            EXPECT_LE(bestFit, 2.0) << "rectangle at " << shape.corners[0].x << ", " << shape.corners[0].y;
        } else if (shape.kind == "disc") {
            EXPECT_GT(bestAccepted, 10.0) << "the disc was accepted";
        }
    }
}

// Walkthrough 1's lines up to the slope filter, on the full sample set: the
// buildings keep their roofs at full height from about 9 m inside their
// edges, the roofs' edges come down (to about half their height at the
// edge), the ground at their feet goes up, and the terrain away from them
// stays as it was, but for the ground along the tile's edge.
TEST(SampleWalkthroughs, TheSlopeFilterOfTheFullSetKeepsTheRoofsAndSlopesTheWalls)
{
    const std::vector<std::string> lines = ReadmeQvrunLines();
    ASSERT_GE(lines.size(), 3u);
    ASSERT_NE(lines[2].find("\"TIN > Slope Filter\""), std::string::npos) << lines[2];

    qvtest::Scratch dir("qvsample");
    const std::string folder = dir.File("sample");
    qvtest::ProcessResult p = qvtest::RunCommand(std::string("'") + QV_QVSAMPLE + "' '" + folder + "'");
    ASSERT_EQ(p.exitCode, 0) << p.output;
    for (std::size_t i = 0; i < 3; ++i) {
        p = qvtest::RunCommand("cd '" + folder + "' && '" + QV_QVRUN + "' " + lines[i].substr(6));
        ASSERT_EQ(p.exitCode, 0) << lines[i] << "\n" << p.output;
    }
    const SlopeFilterEffect effect = ReadSlopeFilterEffect(folder);
    ASSERT_GT(effect.roofs.size(), 1000u);
    auto inside = [](double d0, double d1) {
        return [d0, d1](const RoofPoint& r) { return r.dInside >= d0 && r.dInside < d1; };
    };
    auto kept = [](const RoofPoint& r) { return r.dKept; };
    EXPECT_GT(MedianOf(effect.roofs, inside(9.0, 1e9), kept), 0.95) << "roofs 9 m and more inside their edges";
    EXPECT_GT(MedianOf(effect.roofs, inside(6.0, 9.0), kept), 0.85) << "roofs 6 to 9 m inside their edges";
    // The slope reaches several metres into the roof: 3 to 6 m inside, a
    // roof has come down by a third.
    const double inner = MedianOf(effect.roofs, inside(3.0, 6.0), kept);
    EXPECT_GT(inner, 0.5) << "roofs 3 to 6 m inside their edges";
    EXPECT_LT(inner, 0.85) << "roofs 3 to 6 m inside their edges";
    const double edge = MedianOf(effect.roofs, inside(0.0, 3.0), kept);
    EXPECT_GT(edge, 0.3) << "roofs' edges";
    EXPECT_LT(edge, 0.6) << "roofs' edges";
    auto away = [](double d0, double d1) {
        return [d0, d1](const GroundPoint& g) { return g.dAway >= d0 && g.dAway < d1; };
    };
    auto raised = [](const GroundPoint& g) { return g.dRaised; };
    EXPECT_GT(MedianOf(effect.ground, away(0.0, 3.0), raised), 1.5) << "ground at the buildings' feet";
    EXPECT_NEAR(MedianOf(effect.ground, away(9.0, 1e9), raised), 0.0, 0.01) << "ground away from the buildings";
    // The long thin triangles along the tile's edge count as steep: some 60
    // of the 2,600 points the filter changes lie within 2 m of the edge,
    // nearly all on the ground, moved by up to 4 m.
    EXPECT_GT(effect.nChanged, 2300);
    EXPECT_LT(effect.nChanged, 2900);
    EXPECT_GT(effect.nChangedOnEdge, 45);
    EXPECT_LT(effect.nChangedOnEdge, 80);
    EXPECT_GT(effect.nGroundOnEdge, effect.nChangedOnEdge * 9 / 10);
    EXPECT_GT(effect.dLargestEdgeChange, 3.0);
    EXPECT_LT(effect.dLargestEdgeChange, 5.0);
}

#endif
