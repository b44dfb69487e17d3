// The DEM and grid conversions end to end, run headless as qvrun runs them,
// on generated DEMs, grids and points; outputs read back by GDAL and numpy.
#include "CommandTestSupport.h"
#include "ViewTestSupport.h"

#include "HeadlessTestSupport.h"
#include "commands/TopazGrid.h"
#include "erdasimg/ErdasImage.h"
#include "platform/CLocale.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace qv;
using qvtest::CCommandFixture;

namespace {

HeadlessResult Qv(int nId, const std::vector<std::string>& answers) { return qvtest::RunHeadless(nId, answers); }

std::vector<std::string> Messages(const HeadlessResult& r) { return qvtest::CommandMessages(r); }

// A one-band float DEM of cols x rows: value(r, c), origin (xmap, ymap), cells
// (xcell, ycell).
void WriteDem(const std::string& path, int cols, int rows, float xmap, float ymap, float xcell, float ycell,
              const std::function<double(int, int)>& value)
{
    CErdasImage img;
    LanHeader h = *img.GetHeader();
    h.IPACK = LAN_F32;
    h.ICOLS = cols;
    h.IROWS = rows;
    h.XMAP = xmap;
    h.YMAP = ymap;
    h.XCELL = xcell;
    h.YCELL = ycell;
    ASSERT_EQ(img.CreateFromHeader(&h, true), 1);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            img.SetPixel(0, r, c, value(r, c));
    ASSERT_GE(img.WriteImage(path), 0);
}

double TenByEight(int r, int c) { return r * 10 + c + 0.25; }

// Two triangles over [0, 10] x [0, 8] of the plane z = 2x + 3y + 1, as
// plane.tin in the fixture's folder; its path.
std::string WritePlaneTin(CCommandFixture& fx)
{
    auto P = [](int id, double x, double y) { return TinPoint{id, x, y, 2 * x + 3 * y + 1, 1.0}; };
    const std::string tin = fx.File("plane.tin");
    qvtest::WriteTinFile(tin, {P(0, 0, 0), P(1, 10, 0), P(2, 10, 8), P(0, 0, 0), P(2, 10, 8), P(3, 0, 8)});
    return tin;
}

// ---------------------------------------------------------------------------
// The 10 x 8 DEM: to an ASCII grid, to points and back to a DEM

TEST(DemConversions, TheTenByEightDemThroughGridPointsAndBack)
{
    CCommandFixture fx;
    const std::string dem = fx.File("dem.lan");
    WriteDem(dem, 10, 8, 10.0f, 20.0f, 1.0f, -1.0f, TenByEight);

    // The preset rectangle: the whole DEM, its lower-left corner 8 cells below the origin.
    HeadlessResult r = Qv(32793, {"file=" + dem, "file=" + fx.File("dem.asc"), "dialog=ok"});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    const std::string asc = qvtest::ReadAllText(fx.File("dem.asc"));
    EXPECT_EQ(asc.substr(0, asc.find("0.25")),
              "ncols 10\nnrows 8\nxllcorner 10\nyllcorner 12\ncellsize 1\nNODATA_value -4096\n");

    r = Qv(32798, {"file=" + dem, "file=" + fx.File("cells.pts"), "dialog=ok"});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    r = Qv(32799, {"file=" + fx.File("cells.pts"), "file=" + fx.File("back.dem")});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    EXPECT_TRUE(Messages(r).empty());

    const auto py = qvtest::RunPython(fx.Dir(), R"(
import sys, numpy as np
from osgeo import gdal
truth = np.array([[r * 10 + c + 0.25 for c in range(10)] for r in range(8)])
g = gdal.Open(sys.argv[1])
assert g.GetDriver().ShortName == 'AAIGrid'
assert g.GetGeoTransform() == (10.0, 1.0, 0.0, 20.0, 0.0, -1.0), g.GetGeoTransform()
assert (g.ReadAsArray() == truth).all()
assert g.GetRasterBand(1).GetNoDataValue() == -4096
b = open(sys.argv[2], 'rb').read()
n = int(np.frombuffer(b[:4], '<i4')[0]); h = np.frombuffer(b[4:52], '<f8')
a = np.frombuffer(b[52:], '<f8').reshape(-1, 4)
assert n == 80 and len(a) == 80
assert list(h) == [10.5, 19.5, 19.5, 12.5, 1.0, 1.0], h
assert tuple(a[0]) == (10.5, 19.5, 0.25, 1.0) and tuple(a[79]) == (19.5, 12.5, 79.25, 1.0)
assert (a[:, 2].reshape(8, 10) == truth).all() and (a[:, 3] == 1).all()
d = gdal.Open(sys.argv[3])
assert d.GetDriver().ShortName == 'GTiff'
assert d.GetGeoTransform() == (10.0, 1.0, 0.0, 20.0, 0.0, -1.0), d.GetGeoTransform()
assert d.RasterXSize == 10 and d.RasterYSize == 8
assert d.GetRasterBand(1).DataType == gdal.GDT_Float32
assert (d.ReadAsArray() == truth).all()
)", {fx.File("dem.asc"), fx.File("cells.pts"), fx.File("back.dem")});
    EXPECT_EQ(py.exitCode, 0) << py.output;
}

TEST(DemConversions, AWindowIsCutToTheDemAndCancelLeavesAnExistingOutputAlone)
{
    CCommandFixture fx;
    const std::string dem = fx.File("dem.lan");
    WriteDem(dem, 10, 8, 10.0f, 20.0f, 1.0f, -1.0f, TenByEight);

    // A window from column 7 and row 5 reaching far past the DEM: only the
    // cells after the first row and column are written.
    HeadlessResult r = Qv(32798, {"file=" + dem, "file=" + fx.File("w.pts"),
                                  "dialog=XStart=17;XEnd=40;YStart=-10;YEnd=15"});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    const auto b = qvtest::ReadAllBytes(fx.File("w.pts"));
    std::int32_t n = 0;
    std::memcpy(&n, b.data(), 4);
    ASSERT_EQ(n, 3 * 3);
    ASSERT_EQ(b.size(), 52u + 32u * 9);
    double first[4], last[4];
    std::memcpy(first, b.data() + 52, 32);
    std::memcpy(last, b.data() + 52 + 32 * 8, 32);
    EXPECT_EQ(first[2], TenByEight(5, 7));
    EXPECT_EQ(last[2], TenByEight(7, 9));
    EXPECT_EQ(first[0], 17.5);
    EXPECT_EQ(first[1], 14.5);

    r = Qv(32793, {"file=" + dem, "file=" + fx.File("w.asc"), "dialog=XStart=17;XEnd=40;YStart=-10;YEnd=15"});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    EXPECT_EQ(qvtest::ReadAllText(fx.File("w.asc")),
              "ncols 3\nnrows 3\nxllcorner 17\nyllcorner 12\ncellsize 1\nNODATA_value -4096\n"
              "57.25 58.25 59.25\n67.25 68.25 69.25\n77.25 78.25 79.25\n");

    // Cancel at the extent dialog: the existing outputs stay as they were.
    for (int id : {32793, 32798}) {
        const std::string out = fx.TextFile("old.out", "keep me");
        r = Qv(id, {"file=" + dem, "file=" + out, "dialog=cancel"});
        EXPECT_TRUE(r.Ok()) << r.strUnanswered;
        EXPECT_TRUE(Messages(r).empty());
        EXPECT_EQ(qvtest::ReadAllText(out), "keep me") << id;
    }
}

TEST(DemConversions, DemToAsciiGridEqualsGdalTranslateOfTheSameGeoTiff)
{
    CCommandFixture fx;
    const std::string dem = fx.File("dem.tif");
    WriteDem(dem, 12, 9, 1000.5f, 2000.25f, 0.5f, -0.5f, TenByEight);
    // The whole DEM (the preset), and the window of columns 3 to 7 and rows 2 to 5.
    HeadlessResult r = Qv(32793, {"file=" + dem, "file=" + fx.File("whole.asc"), "dialog=ok"});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    r = Qv(32793, {"file=" + dem, "file=" + fx.File("window.asc"),
                   "dialog=XStart=1002;XEnd=1004.5;YStart=1997;YEnd=1999"});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    for (const auto& [ref, srcwin] : {std::pair{"whole_gdal.asc", ""}, std::pair{"window_gdal.asc", "-srcwin 3 2 5 4 "}}) {
        const qvtest::ProcessResult p = qvtest::RunCommand("gdal_translate -q -of AAIGrid " + std::string(srcwin) + "'" +
                                                           dem + "' '" + fx.File(ref) + "'");
        ASSERT_EQ(p.exitCode, 0) << p.output;
    }
    const auto py = qvtest::RunPython(fx.Dir(), R"(
import sys, numpy as np
from osgeo import gdal
for ours, ref, shape in ((sys.argv[1], sys.argv[2], (9, 12)), (sys.argv[3], sys.argv[4], (4, 5))):
    a = gdal.OpenEx(ours, open_options=['DATATYPE=Float64'])
    b = gdal.OpenEx(ref, open_options=['DATATYPE=Float64'])
    assert a.GetGeoTransform() == b.GetGeoTransform(), (ours, a.GetGeoTransform(), b.GetGeoTransform())
    assert a.ReadAsArray().shape == shape and (a.ReadAsArray() == b.ReadAsArray()).all(), ours
)", {fx.File("whole.asc"), fx.File("whole_gdal.asc"), fx.File("window.asc"), fx.File("window_gdal.asc")});
    EXPECT_EQ(py.exitCode, 0) << py.output;
}

TEST(DemConversions, AsciiGridToDemAndBackGivesTheSameGrid)
{
    CCommandFixture fx;
    const std::string grid = "ncols 4\nnrows 3\nxllcorner 100.5\nyllcorner 200.25\ncellsize 2.5\nNODATA_value -4096\n"
                             "1 2.5 3 -4096\n1234.567891 6 7.125 8\n9 -10 11 12000\n";
    const std::string asc = fx.TextFile("g.asc", grid);
    HeadlessResult r = Qv(32869, {"file=" + asc, "file=" + fx.File("g.lan")});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    r = Qv(32793, {"file=" + fx.File("g.lan"), "file=" + fx.File("back.asc"), "dialog=ok"});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    EXPECT_EQ(qvtest::ReadAllText(fx.File("back.asc")), grid);
}

// A one-band float DEM of cols x rows placed exactly by g (a GeoTIFF keeps it).
void WriteExactDem(const std::string& path, int cols, int rows, const CMapGeometry& g,
                   const std::function<double(int, int)>& value)
{
    CErdasImage img;
    LanHeader h = *img.GetHeader();
    h.IPACK = LAN_F32;
    h.ICOLS = cols;
    h.IROWS = rows;
    ASSERT_EQ(img.CreateFromHeader(&h, true), 1);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            img.SetPixel(0, r, c, value(r, c));
    img.SetMapGeometry(g);
    ASSERT_GE(img.WriteImage(path), 0);
}

std::string Exact(double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// GDAL reads each grid; the DEM cell under every grid cell's centre (placed
// by the DEM's known geotransform, not by a read of the DEM) must hold the
// grid cell's value, and the grid's cells must have the DEM's sizes (to the
// grid's 10 significant digits, or to the relative tolerance given, for
// cells written as square whose height is a hair off their width).
// Arguments per grid: name, grid path, the DEM's geotransform (x0, dx, y0,
// dy), its columns and rows, the tolerance.
const char* const kGridOverDem = R"PY(
import sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
a = sys.argv[1:]
for i in range(0, len(a), 9):
    name, asc = a[i:i + 2]
    x0, dx, y0, dy = (float(v) for v in a[i + 2:i + 6])
    cols, rows = int(a[i + 6]), int(a[i + 7])
    tol = float(a[i + 8])
    dem = np.array([[r * 10 + c + 0.25 for c in range(cols)] for r in range(rows)])
    ds = gdal.OpenEx(asc, open_options=['DATATYPE=Float64'])
    gt = ds.GetGeoTransform()
    z = ds.ReadAsArray()
    problems = []
    if ds.GetDriver().ShortName != 'AAIGrid':
        problems.append('driver ' + ds.GetDriver().ShortName)
    # The grid holds its cell sizes to 10 significant digits.
    if abs(gt[1] - dx) > tol * abs(dx) or abs(gt[5] - dy) > tol * abs(dy):
        problems.append('cells %r x %r, the DEM\'s %r x %r' % (gt[1], gt[5], dx, dy))
    for r in range(z.shape[0]):
        for c in range(z.shape[1]):
            x = gt[0] + (c + 0.5) * gt[1]
            y = gt[3] + (r + 0.5) * gt[5]
            col, row = int(np.floor((x - x0) / dx)), int(np.floor((y - y0) / dy))
            if not (0 <= row < rows and 0 <= col < cols) or dem[row, col] != z[r, c]:
                problems.append('cell %d %d holds %r over DEM cell %d %d' % (r, c, z[r, c], row, col))
    print(('FAIL ' + name + ': ' + '; '.join(problems[:4])) if problems else ('OK ' + name))
)PY";

// Cells that are not square get dx and dy lines, and GDAL places every cell
// of the grid over the DEM cell it came from; cells square as far as a LAN
// header's floats tell keep the one cellsize line: a width and a height that
// round to the same float (even when they lie almost a float apart), or that
// lie within a float's rounding of each other (even when they round to two
// floats); a width and a height just beyond that, on two floats, are not
// square.
TEST(DemConversions, DemToAsciiGridWritesDxAndDyForCellsThatAreNotSquare)
{
    CCommandFixture fx;
    // Two cell heights a hair apart that round to two floats: they straddle
    // the midpoint between 0.1f and the next float.
    const double mid = (double(0.1f) + double(std::nextafter(0.1f, 1.0f))) / 2.0;
    double straddle = std::nextafter(mid, 1.0);
    if (float(straddle) == float(mid))
        straddle = std::nextafter(mid, 0.0);
    ASSERT_NE(float(straddle), float(mid));
    // Two widths 0.98 of a float's step apart around 0.1f: one float, yet
    // beyond the rounding tolerance (half a step at 0.1f is 0.8 of it).
    const double step = double(std::nextafter(0.1f, 1.0f)) - double(0.1f);
    const double onFloatLo = double(0.1f) - 0.49 * step, onFloatHi = double(0.1f) + 0.49 * step;
    ASSERT_EQ(float(onFloatLo), float(onFloatHi));
    // Widths around the midpoint between two floats, 0.9 and 1.1 of the
    // rounding tolerance apart.
    const double tol = std::ldexp(mid, -std::numeric_limits<float>::digits);
    const double nearLo = mid - 0.45 * tol, nearHi = mid + 0.45 * tol;
    const double farLo = mid - 0.55 * tol, farHi = mid + 0.55 * tol;
    ASSERT_NE(float(nearLo), float(nearHi));
    ASSERT_NE(float(farLo), float(farHi));
    struct Case {
        std::string name;
        std::string dem; // its file name
        CMapGeometry g;
        bool lanHeader;       // written through a LAN header of floats
        std::string dialog;   // the extent dialog's answer
        std::string cellLines; // expected between yllcorner and NODATA_value
        double cellTolerance = 1e-9; // of the grid's cell sizes against the DEM's
    };
    const std::vector<Case> cases = {
        {"lan_1x2", "a.lan", {10.0, 20.0, 1.0, -2.0}, true, "dialog=ok", "dx 1\ndy 2\n"},
        {"tif_1x2", "b.tif", {10.0, 20.0, 1.0, -2.0}, false, "dialog=ok", "dx 1\ndy 2\n"},
        // A window: the rows and columns after the first, placed by 2 m rows.
        {"tif_1x2_window", "b.tif", {10.0, 20.0, 1.0, -2.0}, false, "dialog=XStart=11;XEnd=14;YStart=14;YEnd=18",
         "dx 1\ndy 2\n"},
        {"tif_wide_far_east", "c.tif", {32500000.125, 5400000.5, 0.5, -0.25}, false, "dialog=ok",
         "dx 0.5\ndy 0.25\n"},
        {"tif_square", "d.tif", {665000.0, 201950.0, 0.5, -0.5}, false, "dialog=ok", "cellsize 0.5\n"},
        // A height a bit off the width, within a float's rounding.
        {"tif_square_to_a_float", "e.tif", {665000.0, 201950.0, 0.1, -std::nextafter(0.1, 1.0)}, false, "dialog=ok",
         "cellsize 0.1\n"},
        {"tif_square_straddling_a_float", "f.tif", {665000.0, 201950.0, mid, -straddle}, false, "dialog=ok",
         "cellsize 0.1000000052\n"},
        // The two edges of the rule, each held by one half of it alone.
        {"tif_square_on_one_float", "g.tif", {665000.0, 201950.0, onFloatLo, -onFloatHi}, false, "dialog=ok",
         "cellsize 0.09999999784\n", 1e-7},
        {"tif_square_within_the_tolerance", "h.tif", {665000.0, 201950.0, nearLo, -nearHi}, false, "dialog=ok",
         "cellsize 0.1000000025\n", 1e-7},
        {"tif_not_square_beyond_the_tolerance", "i.tif", {665000.0, 201950.0, farLo, -farHi}, false, "dialog=ok",
         "dx 0.1000000019\ndy 0.1000000085\n"},
    };
    std::vector<std::string> args;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dem = fx.File(c.dem);
        if (c.lanHeader)
            WriteDem(dem, 5, 4, float(c.g.dXMap), float(c.g.dYMap), float(c.g.dXCell), float(c.g.dYCell), TenByEight);
        else
            WriteExactDem(dem, 5, 4, c.g, TenByEight);
        const std::string asc = fx.File(c.name + ".asc");
        const HeadlessResult r = Qv(32793, {"file=" + dem, "file=" + asc, c.dialog});
        ASSERT_TRUE(r.Ok()) << r.strUnanswered;
        EXPECT_TRUE(Messages(r).empty());
        const std::string text = qvtest::ReadAllText(asc);
        const std::size_t at = text.find("\n", text.find("yllcorner ")) + 1;
        EXPECT_EQ(text.substr(at, text.find("NODATA_value") - at), c.cellLines) << text;
        args.insert(args.end(), {c.name, asc, Exact(c.g.dXMap), Exact(c.g.dXCell), Exact(c.g.dYMap),
                                 Exact(c.g.dYCell), "5", "4", Exact(c.cellTolerance)});
    }
    const auto py = qvtest::RunPython(fx.Dir(), kGridOverDem, args);
    ASSERT_EQ(py.exitCode, 0) << py.output;
    for (const auto& c : cases)
        EXPECT_NE(py.output.find("OK " + c.name + "\n"), std::string::npos) << py.output;
    EXPECT_EQ(py.output.find("FAIL"), std::string::npos) << py.output;
}

// The window of a DEM whose cells are not square: rows are counted in the
// cell height, columns in the cell width. Each grid and points file is read
// back (GDAL reads the grids and the GeoTIFF DEMs; numpy the float LAN DEMs
// and the points files): it has exactly the rows and columns asked, and
// every cell or point lies over the DEM cell of its row and column, as the
// DEM's file places that cell, with that cell's value. Against the
// rectangle answered (its bounds on cell edges): every cell or point
// written lies inside it, and every cell of the DEM inside it is written.
const char* const kWindowOverDem = R"PY(
import sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
a = sys.argv[1:]
for i in range(0, len(a), 12):
    name, dem, asc, pts = a[i:i + 4]
    row0, col0, rows, cols = (int(v) for v in a[i + 4:i + 8])
    xs, ys, xe, ye = (float(v) for v in a[i + 8:i + 12])
    problems = []
    if dem.endswith('.lan'):
        b = open(dem, 'rb').read()
        dc, dr = np.frombuffer(b[16:24], '<i4')
        xmap, ymap, xcell, ycell = np.frombuffer(b[112:128], '<f4').astype(np.float64)
        dgt = (xmap, xcell, 0.0, ymap, 0.0, ycell)
        z = np.frombuffer(b[128:], '<f4').reshape(dr, dc).astype(np.float64)
    else:
        d = gdal.Open(dem)
        dgt = d.GetGeoTransform()
        z = d.ReadAsArray().astype(np.float64)
    want = z[row0:row0 + rows, col0:col0 + cols]
    # Where the DEM's file places the centre of its cell (r, c).
    def centre(r, c):
        return dgt[0] + (c + 0.5) * dgt[1], dgt[3] + (r + 0.5) * dgt[5]
    # The cells of the DEM inside the rectangle, by their centres.
    inside = set()
    for r in range(z.shape[0]):
        for c in range(z.shape[1]):
            x, y = centre(r, c)
            if xs < x < xe and ys < y < ye:
                inside.add((r, c))
    def against_rectangle(what, centres):
        got = set()
        for x, y in centres:
            if not (xs < x < xe and ys < y < ye):
                problems.append('%s at %r %r outside the rectangle' % (what, x, y))
            c, r = (x - dgt[0]) / dgt[1] - 0.5, (y - dgt[3]) / dgt[5] - 0.5
            got.add((int(round(r)), int(round(c))))
        if inside - got:
            problems.append('%s: %d cells inside the rectangle not written, %r ...'
                            % (what, len(inside - got), sorted(inside - got)[:3]))
    # The ASCII grid.
    g = gdal.OpenEx(asc, open_options=['DATATYPE=Float64'])
    gt = g.GetGeoTransform()
    v = g.ReadAsArray()
    against_rectangle('grid cell', [(gt[0] + (c + 0.5) * gt[1], gt[3] + (r + 0.5) * gt[5])
                                    for r in range(v.shape[0]) for c in range(v.shape[1])])
    if v.shape != (rows, cols):
        problems.append('grid of %r cells, asked %r' % (v.shape, (rows, cols)))
    else:
        for r in range(rows):
            for c in range(cols):
                x, y = gt[0] + (c + 0.5) * gt[1], gt[3] + (r + 0.5) * gt[5]
                cx, cy = centre(row0 + r, col0 + c)
                if abs(x - cx) > 1e-6 or abs(y - cy) > 1e-6 or v[r, c] != want[r, c]:
                    problems.append('grid cell %d %d at %r %r holds %r' % (r, c, x, y, v[r, c]))
    # The points file.
    b = open(pts, 'rb').read()
    n = int(np.frombuffer(b[:4], '<i4')[0])
    h = np.frombuffer(b[4:52], '<f8')
    p = np.frombuffer(b[52:], '<f8').reshape(-1, 4)
    against_rectangle('point', [(q[0], q[1]) for q in p])
    if n != rows * cols or len(p) != n:
        problems.append('%d points (%d records), asked %d' % (n, len(p), rows * cols))
    else:
        for k in range(n):
            r, c = divmod(k, cols)
            cx, cy = centre(row0 + r, col0 + c)
            if abs(p[k, 0] - cx) > 1e-6 or abs(p[k, 1] - cy) > 1e-6 or p[k, 2] != want[r, c] or p[k, 3] != 1:
                problems.append('point %d is %r' % (k, tuple(p[k])))
        first, last = centre(row0, col0), centre(row0 + rows - 1, col0 + cols - 1)
        head = (first[0], first[1], last[0], last[1], dgt[1], -dgt[5])
        if any(abs(u - w) > 1e-6 for u, w in zip(h, head)):
            problems.append('header %r, the window %r' % (tuple(h), head))
    print(('FAIL ' + name + ': ' + '; '.join(problems[:4])) if problems else ('OK ' + name))
)PY";

TEST(DemConversions, DemWindowsCountRowsInTheCellHeightAndColumnsInTheCellWidth)
{
    CCommandFixture fx;
    // 30 x 20 cells, 2 m wide and 1 m tall, and 1 m wide and 2 m tall; a
    // GeoTIFF placed exactly at an ordinary UTM northing, a LAN file at
    // positions its header's floats hold.
    const auto value = [](int r, int c) { return r * 100 + c + 0.25; };
    struct Dem {
        const char* szFile;
        double x0, y0, cx, cy;
    };
    const Dem wide_tif{"wide.tif", 665000.25, 5432100.5, 2.0, 1.0}, wide_lan{"wide.lan", 665000.0, 5432100.0, 2.0, 1.0};
    const Dem tall_tif{"tall.tif", 665000.25, 5432100.5, 1.0, 2.0}, tall_lan{"tall.lan", 665000.0, 5432100.0, 1.0, 2.0};
    for (const Dem* d : {&wide_tif, &wide_lan, &tall_tif, &tall_lan}) {
        const std::string path = fx.File(d->szFile);
        if (std::string(d->szFile).ends_with(".lan"))
            WriteDem(path, 30, 20, float(d->x0), float(d->y0), float(d->cx), float(-d->cy), value);
        else
            WriteExactDem(path, 30, 20, {d->x0, d->y0, d->cx, -d->cy}, value);
    }
    // The rectangle of rows r0 .. r1 and columns c0 .. c1 of a DEM (either
    // may lie past the DEM, and a fraction stands for a bound inside a
    // cell), as map bounds: XStart, YStart, XEnd, YEnd.
    struct Rect {
        double r0, r1, c0, c1;
    };
    const auto bounds = [](const Dem& d, const Rect& k) {
        return std::array<double, 4>{d.x0 + k.c0 * d.cx, d.y0 - (k.r1 + 1) * d.cy, d.x0 + (k.c1 + 1) * d.cx,
                                     d.y0 - k.r0 * d.cy};
    };
    const auto dialog = [&](const Dem& d, const Rect& k) {
        const auto b = bounds(d, k);
        return FormatC("dialog=XStart=%.17g;XEnd=%.17g;YStart=%.17g;YEnd=%.17g", b[0], b[2], b[1], b[3]);
    };
    const Rect kWhole{0, 19, 0, 29};
    struct Case {
        std::string name;
        const Dem& dem;
        Rect rect;
        bool bPreset;                // answered with the preset rectangle (the whole DEM)
        int row0, col0, rows, cols;  // the window expected; no rows: the rectangle is refused
    };
    const std::vector<Case> cases = {
        {"wide_tif_whole", wide_tif, kWhole, true, 0, 0, 20, 30},
        {"wide_lan_whole", wide_lan, kWhole, true, 0, 0, 20, 30},
        {"tall_tif_whole", tall_tif, kWhole, true, 0, 0, 20, 30},
        {"tall_lan_whole", tall_lan, kWhole, true, 0, 0, 20, 30},
        {"wide_tif_rows_12_to_18", wide_tif, {12, 18, 3, 10}, false, 12, 3, 7, 8},
        {"wide_lan_rows_12_to_18", wide_lan, {12, 18, 3, 10}, false, 12, 3, 7, 8},
        {"tall_tif_rows_2_to_5", tall_tif, {2, 5, 3, 10}, false, 2, 3, 4, 8},
        {"tall_lan_rows_2_to_5", tall_lan, {2, 5, 3, 10}, false, 2, 3, 4, 8},
        // Past an edge of the DEM: the cells of the DEM the rectangle covers.
        {"tall_tif_past_the_south_and_east", tall_tif, {15, 40, 25, 60}, false, 15, 25, 5, 5},
        {"wide_lan_past_the_south_and_east", wide_lan, {15, 40, 25, 60}, false, 15, 25, 5, 5},
        {"wide_tif_3_m_past_the_north", wide_tif, {-3, 3, 2, 5}, false, 0, 2, 4, 4},
        {"tall_lan_past_the_north", tall_lan, {-3, 3, 2, 5}, false, 0, 2, 4, 4},
        {"wide_lan_4_m_past_the_west", wide_lan, {2, 5, -2, 3}, false, 2, 0, 4, 4},
        {"tall_tif_past_the_west", tall_tif, {2, 5, -7, 0}, false, 2, 0, 4, 1},
        {"wide_tif_past_the_south", wide_tif, {17, 25, 1, 4}, false, 17, 1, 3, 4},
        {"tall_lan_past_the_east", tall_lan, {1, 3, 27, 35}, false, 1, 27, 3, 3},
        {"wide_lan_past_the_north_west", wide_lan, {-5, 1, -9, 2}, false, 0, 0, 2, 3},
        // Past the top or left edge, the far bound off the cell edges: the
        // cells from that edge to the far bound.
        {"wide_tif_past_the_north_to_a_part_row", wide_tif, {-2.5, 3.1, 2, 5}, false, 0, 2, 4, 4},
        {"tall_lan_past_the_west_to_a_part_column", tall_lan, {2, 5, -1.5, 2.2}, false, 2, 0, 4, 3},
        // Less than one cell past the top or left edge: the cells counted
        // from that edge too (3 whole cells of its 3.3, not 4 of the
        // rectangle's 4.1).
        {"wide_lan_part_of_a_row_past_the_north", wide_lan, {-0.8, 2.3, 2, 5}, false, 0, 2, 3, 4},
        {"tall_tif_part_of_a_column_past_the_west", tall_tif, {2, 5, -0.8, 2.3}, false, 2, 0, 4, 3},
        {"tall_tif_past_every_edge", tall_tif, {-6, 27, -3, 31}, false, 0, 0, 20, 30},
        // Wholly outside, beyond each edge: refused, nothing written.
        {"wide_tif_north_of_the_dem", wide_tif, {-9, -1, 2, 5}, false, 0, 0, 0, 0},
        {"wide_lan_south_of_the_dem", wide_lan, {20, 25, 2, 5}, false, 0, 0, 0, 0},
        {"tall_tif_west_of_the_dem", tall_tif, {2, 5, -4, -1}, false, 0, 0, 0, 0},
        {"tall_lan_east_of_the_dem", tall_lan, {2, 5, 30, 31}, false, 0, 0, 0, 0},
    };
    std::vector<std::string> args;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dem = fx.File(c.dem.szFile), asc = fx.File(c.name + ".asc"), pts = fx.File(c.name + ".pts");
        const std::string answer = c.bPreset ? "dialog=ok" : dialog(c.dem, c.rect);
        if (c.rows == 0) {
            // The rectangle is refused at OK and the dialog shown again;
            // Cancel there ends the command with nothing written.
            for (const auto& [nId, out] : {std::pair{32793, asc}, std::pair{32798, pts}}) {
                const HeadlessResult r = Qv(nId, {"file=" + dem, "file=" + out, answer, "dialog=cancel"});
                EXPECT_TRUE(r.Ok()) << r.strUnanswered << r.strStopped;
                EXPECT_EQ(Messages(r), std::vector<std::string>{"The rectangle holds no cell of " + dem + "!"});
                EXPECT_TRUE(r.written.empty()) << ::testing::PrintToString(r.written);
                EXPECT_FALSE(std::filesystem::exists(out)) << nId;
            }
            continue;
        }
        for (const auto& [nId, out] : {std::pair{32793, asc}, std::pair{32798, pts}}) {
            const HeadlessResult r = Qv(nId, {"file=" + dem, "file=" + out, answer});
            ASSERT_TRUE(r.Ok()) << r.strUnanswered;
            EXPECT_TRUE(Messages(r).empty());
        }
        // The grid's own count lines, as asked.
        const std::string text = qvtest::ReadAllText(asc);
        EXPECT_EQ(text.substr(0, text.find("xllcorner")),
                  FormatC("ncols %d\nnrows %d\n", c.cols, c.rows));
        const auto b = bounds(c.dem, c.rect);
        args.insert(args.end(), {c.name, dem, asc, pts, std::to_string(c.row0), std::to_string(c.col0),
                                 std::to_string(c.rows), std::to_string(c.cols), Exact(b[0]), Exact(b[1]),
                                 Exact(b[2]), Exact(b[3])});
    }
    const auto py = qvtest::RunPython(fx.Dir(), kWindowOverDem, args);
    ASSERT_EQ(py.exitCode, 0) << py.output;
    for (const Case& c : cases) {
        if (c.rows > 0) {
            EXPECT_NE(py.output.find("OK " + c.name + "\n"), std::string::npos) << py.output;
        }
    }
    EXPECT_EQ(py.output.find("FAIL"), std::string::npos) << py.output;
}

// A grid of cells that are not square, through ASCII Grid to DEM and back
// through DEM to ASCII Grid, comes back as it was, both cell sizes kept.
TEST(DemConversions, ADxDyGridToDemAndBackKeepsBothCellSizes)
{
    CCommandFixture fx;
    const std::vector<std::string> grids = {
        "ncols 5\nnrows 4\nxllcorner 10\nyllcorner 12\ndx 1\ndy 2\nNODATA_value -4096\n"
        "0.25 1.25 2.25 3.25 4.25\n10.25 11.25 12.25 13.25 14.25\n20.25 21.25 -4096 23.25 24.25\n"
        "30.25 31.25 32.25 33.25 34.25\n",
        "ncols 3\nnrows 2\nxllcorner 500000.5\nyllcorner 4000000.25\ndx 0.5\ndy 2\nNODATA_value -4096\n"
        "1 2 3\n4 5 -4096\n",
    };
    for (std::size_t i = 0; i < grids.size(); ++i) {
        for (const std::string dem : {"g.lan", "g.tif"}) {
            SCOPED_TRACE(std::to_string(i) + " " + dem);
            const std::string asc = fx.TextFile("g" + std::to_string(i) + ".asc", grids[i]);
            HeadlessResult r = Qv(32869, {"file=" + asc, "file=" + fx.File(dem)});
            ASSERT_TRUE(r.Ok()) << r.strUnanswered;
            r = Qv(32793, {"file=" + fx.File(dem), "file=" + fx.File("back.asc"), "dialog=ok"});
            ASSERT_TRUE(r.Ok()) << r.strUnanswered;
            EXPECT_TRUE(Messages(r).empty());
            EXPECT_EQ(qvtest::ReadAllText(fx.File("back.asc")), grids[i]);
        }
    }
}

TEST(DemConversions, PointsToDemTakesTheLastPointOfAPixelAndTheSpacingsMagnitude)
{
    CCommandFixture fx;
    // A negative dy in the header; two points in one pixel; pixels no point reaches.
    qvtest::WritePointsFile(fx.File("p.pts"),
                            {{0, 0, 0, 1, 1}, {0, 2, 0, 2, 1}, {0, 2, 2, 3, 1}, {0, 2.2, 1.9, 4, 1}, {0, 0, 4, 5, 1}},
                            1.0, -1.0);
    const HeadlessResult r = Qv(32799, {"file=" + fx.File("p.pts"), "file=" + fx.File("p.dem")});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    const auto py = qvtest::RunPython(fx.Dir(), R"(
import sys, numpy as np
from osgeo import gdal
d = gdal.Open(sys.argv[1])
assert d.GetGeoTransform() == (-0.5, 1.0, 0.0, 4.5, 0.0, -1.0), d.GetGeoTransform()
a = d.ReadAsArray()
want = np.full((5, 3), -4096.0)
want[4, 0] = 1; want[4, 2] = 2; want[2, 2] = 4; want[0, 0] = 5
assert (a == want).all(), a
)", {fx.File("p.dem")});
    EXPECT_EQ(py.exitCode, 0) << py.output;
}

// ---------------------------------------------------------------------------
// ASCII grids in: to a DEM and to TOPAZ

TEST(DemConversions, AsciiGridToDemEqualsGdalsReadingOfTheGrid)
{
    CCommandFixture fx;
    const std::string grid = fx.TextFile("g.asc", "ncols 4\nnrows 3\nxllcorner 100\nyllcorner 200\ncellsize 2.5\n"
                                                  "NODATA_value -9999\n1 2.5 3 4\n-9999 6 7.125 8\n9 10 11 12e3\n");
    const HeadlessResult r = Qv(32869, {"file=" + grid, "file=" + fx.File("g.tif")});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    const auto py = qvtest::RunPython(fx.Dir(), R"(
import sys, numpy as np
from osgeo import gdal
g = gdal.Open(sys.argv[1]); d = gdal.Open(sys.argv[2])
assert d.GetGeoTransform() == g.GetGeoTransform(), (d.GetGeoTransform(), g.GetGeoTransform())
assert d.GetRasterBand(1).DataType == gdal.GDT_Float64
assert (d.ReadAsArray() == g.ReadAsArray().astype(np.float64)).all()
)", {grid, fx.File("g.tif")});
    EXPECT_EQ(py.exitCode, 0) << py.output;

    const HeadlessResult bad = Qv(32869, {"file=" + fx.TextFile("bad.asc", "hello\n"), "file=" + fx.File("b.lan")});
    EXPECT_EQ(Messages(bad), std::vector<std::string>{"Conversion from ASCII Grid to DEM failed"});
    EXPECT_FALSE(std::filesystem::exists(fx.File("b.lan")));
}

// ASCII Grid to DEM and back: a GeoTIFF declares the grid's no-data value,
// so its no-data cells come back as no-data (-4096); a LAN DEM has no place
// for one, and its -9999 cells come back as heights.
TEST(DemConversions, AsciiGridToDemAndBackKeepsNoDataCellsThroughAGeoTiff)
{
    CCommandFixture fx;
    const std::string head = "ncols 3\nnrows 2\nxllcorner 10\nyllcorner 20\ncellsize 1\n";
    const std::string asc = fx.TextFile("g.asc", head + "NODATA_value -9999\n1 -9999 3\n-9999 5.5 6\n");
    const std::pair<const char*, std::string> cases[] = {
        {"g.tif", head + "NODATA_value -4096\n1 -4096 3\n-4096 5.5 6\n"},
        {"g.lan", head + "NODATA_value -4096\n1 -9999 3\n-9999 5.5 6\n"},
    };
    for (const auto& [szDem, back] : cases) {
        SCOPED_TRACE(szDem);
        HeadlessResult r = Qv(32869, {"file=" + asc, "file=" + fx.File(szDem)});
        ASSERT_TRUE(r.Ok()) << r.strUnanswered;
        EXPECT_TRUE(Messages(r).empty());
        const std::string out = fx.File(std::string(szDem) + ".asc");
        r = Qv(32793, {"file=" + fx.File(szDem), "file=" + out, "dialog=ok"});
        ASSERT_TRUE(r.Ok()) << r.strUnanswered;
        EXPECT_EQ(qvtest::ReadAllText(out), back);
    }
    // GDAL: the GeoTIFF declares -9999, and masks the same cells as the grid
    // and the grid written back from it.
    const auto py = qvtest::RunPython(fx.Dir(), R"(
import sys
from osgeo import gdal
gdal.UseExceptions()
src, tif, back = (gdal.Open(p) for p in sys.argv[1:4])
assert tif.GetRasterBand(1).GetNoDataValue() == -9999, tif.GetRasterBand(1).GetNoDataValue()
m = [d.GetRasterBand(1).GetMaskBand().ReadAsArray().tolist() for d in (src, tif, back)]
assert m[0] == m[1] == m[2] == [[255, 0, 255], [0, 255, 255]], m
)", {asc, fx.File("g.tif"), fx.File("g.tif.asc")});
    EXPECT_EQ(py.exitCode, 0) << py.output;
}

TEST(DemConversions, TopazWritesTheGridsValuesInItsFolderAsNumpyFormatsThem)
{
    CCommandFixture fx;
    std::filesystem::create_directories(fx.File("basin.v1"));
    struct Case {
        const char* szName;
        std::string text;
        int nValues;
    } cases[] = {
        {"full", "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n12.5 -9999 3\n4 5 "
                 "1e-7\n", 6},
        // No NODATA_value line, keywords in another order and case.
        {"short header", "NROWS 2\nncols 3\ncellsize 30\nxllcenter 5\nyllcenter 6\n1 2 3\n4 5 6.123456789\n", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const std::string grid = fx.TextFile("basin.v1/dem grid.asc", c.text);
        const HeadlessResult r = Qv(32817, {"file=" + grid});
        ASSERT_TRUE(r.Ok()) << r.strUnanswered;
        EXPECT_TRUE(Messages(r).empty());
        const std::string out = fx.File("basin.v1/DEDNM.INP");
        const auto py = qvtest::RunPython(fx.Dir(), R"(
import sys, numpy as np
text = open(sys.argv[1]).read().splitlines()
values = np.loadtxt(text[int(sys.argv[3]):]).ravel()
want = ''.join('%f\n' % v for v in values)
got = open(sys.argv[2]).read()
assert got == want, (got, want)
)", {grid, out, std::to_string(c.text.find("NODATA") != std::string::npos ? 6 : 5)});
        EXPECT_EQ(py.exitCode, 0) << py.output;
    }
    EXPECT_EQ(qvtest::ReadAllText(fx.File("basin.v1/DEDNM.INP")),
              "1.000000\n2.000000\n3.000000\n4.000000\n5.000000\n6.123457\n");

    // A grid shorter than its header, a value that is no number, a header
    // without ncols: the message, and the previous DEDNM.INP stays.
    for (const char* text : {"ncols 3\nnrows 2\n1 2 3\n4 5\n", "ncols 2\nnrows 1\n1 x\n", "nrows 1\n1 2\n"}) {
        SCOPED_TRACE(text);
        const HeadlessResult r = Qv(32817, {"file=" + fx.TextFile("basin.v1/bad.asc", text)});
        EXPECT_EQ(Messages(r), std::vector<std::string>{"Conversion from ASCII Grid to TOPAZ failed"});
        EXPECT_EQ(qvtest::ReadAllText(fx.File("basin.v1/DEDNM.INP")),
                  "1.000000\n2.000000\n3.000000\n4.000000\n5.000000\n6.123457\n");
    }
    const HeadlessResult missing = Qv(32817, {"file=" + fx.File("none.asc")});
    EXPECT_EQ(Messages(missing), std::vector<std::string>{"Open file " + fx.File("none.asc") + " error!"});
}

// A pipe is refused before it is opened: a writer feeding header lines
// without end is never read from, and DEDNM.INP is not written.
TEST(DemConversions, TopazRefusesAPipeBeforeReadingIt)
{
    CCommandFixture fx;
    HeadlessResult r;
    bool bOpened = false;
    const std::size_t nWritten = qvtest::FeedPipeWhileReading(
        fx.File("endless.asc"), "ncols 1\n", [&] { r = Qv(32817, {"file=" + fx.File("endless.asc")}); }, &bOpened);
    EXPECT_EQ(Messages(r), std::vector<std::string>{"Conversion from ASCII Grid to TOPAZ failed"});
    EXPECT_FALSE(bOpened);
    EXPECT_EQ(nWritten, 0u);
    EXPECT_FALSE(std::filesystem::exists(fx.File("DEDNM.INP")));
}

// A pipe without a writer is refused before it is opened (opening it would
// wait for a writer for ever; the feeder only writes once the pipe has been
// opened, and so ends that wait), and no DEM is written.
TEST(DemConversions, AsciiGridToDemRefusesAPipeBeforeOpeningIt)
{
    CCommandFixture fx;
    HeadlessResult r;
    bool bOpened = false;
    qvtest::FeedPipeWhileReading(
        fx.File("endless.asc"), "ncols 1\n", [&] { r = Qv(32869, {"file=" + fx.File("endless.asc"), "file=" + fx.File("d.tif")}); },
        &bOpened);
    EXPECT_EQ(Messages(r), std::vector<std::string>{"Conversion from ASCII Grid to DEM failed"});
    EXPECT_FALSE(bOpened);
    EXPECT_FALSE(std::filesystem::exists(fx.File("d.tif")));
}

// ---------------------------------------------------------------------------
// DEMs made: flat, and sampled from a TIN

TEST(DemConversions, FlatDemOfThePresetIsTwoByTwoZeros)
{
    CCommandFixture fx;
    HeadlessResult r = Qv(32842, {"dialog=ok", "file=" + fx.File("flat.dem")});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    r = Qv(32842, {"dialog=XStart=0;XEnd=3;YStart=0;YEnd=2;Cell Size=0.5;Z Value=7.5", "file=" + fx.File("z.lan")});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    const auto py = qvtest::RunPython(fx.Dir(), R"(
import sys, numpy as np
from osgeo import gdal
d = gdal.Open(sys.argv[1])
assert d.GetDriver().ShortName == 'GTiff'
assert d.GetGeoTransform() == (-1.0, 1.0, 0.0, 1.0, 0.0, -1.0), d.GetGeoTransform()
assert (d.ReadAsArray() == np.zeros((2, 2))).all()
)", {fx.File("flat.dem")});
    EXPECT_EQ(py.exitCode, 0) << py.output;
    // GDAL reads no float LAN file: the program's own reader does.
    CErdasImage z;
    ASSERT_EQ(z.Open(fx.File("z.lan")), 1);
    EXPECT_EQ(z.GetSize().cx, 6);
    EXPECT_EQ(z.GetSize().cy, 4);
    EXPECT_EQ(z.GetHeader()->XMAP, 0.0f);
    EXPECT_EQ(z.GetHeader()->YMAP, 2.0f);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 6; ++col) {
            double v = 0;
            EXPECT_TRUE(z.GetPixel(0, row, col, &v));
            EXPECT_EQ(v, 7.5);
        }
}

TEST(DemConversions, ARasterThatCannotBeHadIsRefusedBeforeAnythingIsWritten)
{
    CCommandFixture fx;
    qvtest::WritePointsFile(fx.File("flat.pts"), {{0, 0, 0, 1, 1}, {0, 5, 5, 2, 1}}, 0.0, 1.0);
    qvtest::WritePointsFile(fx.File("dense.pts"), {{0, 0, 0, 1, 1}, {0, 2e5, 2e5, 2, 1}}, 1.0, 1.0);
    struct Case {
        int nId;
        std::vector<std::string> answers;
        std::string message;
    } cases[] = {
        // Refused at OK of the extent dialog (then cancelled there): no file is asked.
        {32842, {"dialog=XStart=0;XEnd=1e7;YStart=0;YEnd=1;Cell Size=0.001", "dialog=cancel"},
         "The rectangle holds 10000000000 x 1000 cells of 0.001, more than a DEM can hold (2147483647 columns or "
         "rows)!"},
        {32842, {"dialog=XStart=0;XEnd=2e9;YStart=0;YEnd=2e9;Cell Size=1", "dialog=cancel"},
         "The rectangle holds 2000000000 x 2000000000 cells of 1: a DEM of 15258789062500 MB, more than the memory "
         "can hold!"},
        {32799, {"file=" + fx.File("flat.pts"), "file=" + fx.File("a.dem")}, "Can not allocate memory for points!\n"},
        {32799, {"file=" + fx.File("dense.pts"), "file=" + fx.File("a.dem")}, "Can not allocate memory for points!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers.front());
        const HeadlessResult r = Qv(c.nId, c.answers);
        EXPECT_TRUE(r.Ok()) << r.strUnanswered;
        EXPECT_EQ(Messages(r), std::vector<std::string>{c.message});
        EXPECT_FALSE(std::filesystem::exists(fx.File("a.dem")));
    }
}

TEST(DemConversions, CreateDemSamplesThePlaneAndFillsUncoveredCells)
{
    CCommandFixture fx;
    WritePlaneTin(fx);

    HeadlessResult r = Qv(32802, {"file=" + fx.File("plane.tin"), "file=" + fx.File("plane.dem"),
                                  "dialog=XStart=-2;XEnd=12;YStart=-2;YEnd=10;Cell Size=1"});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    bool bElapsed = false;
    for (const std::string& m : Messages(r))
        bElapsed = bElapsed || m.rfind("Total hrs: ", 0) == 0;
    EXPECT_TRUE(bElapsed);
    const auto py = qvtest::RunPython(fx.Dir(), R"(
import sys, numpy as np
from osgeo import gdal
d = gdal.Open(sys.argv[1])
assert d.GetGeoTransform() == (-2.0, 1.0, 0.0, 10.0, 0.0, -1.0), d.GetGeoTransform()
a = d.ReadAsArray()
assert a.shape == (12, 14)
x = -2 + 0.5 + np.arange(14)[None, :]; y = 10 - 0.5 - np.arange(12)[:, None]
covered = (x > 0) & (x < 10) & (y > 0) & (y < 8)
plane = (2 * x + 3 * y + 1).astype(np.float32)
assert np.abs(a - plane)[covered].max() < 1e-4
assert (a[~covered] == 230.0).all()
)", {fx.File("plane.dem")});
    EXPECT_EQ(py.exitCode, 0) << py.output;

    // Cancel at the extent dialog writes nothing; an output that cannot be
    // written ends with the command's message.
    r = Qv(32802, {"file=" + fx.File("plane.tin"), "file=" + fx.File("c.dem"), "dialog=cancel"});
    EXPECT_TRUE(r.Ok()) << r.strUnanswered;
    EXPECT_FALSE(std::filesystem::exists(fx.File("c.dem")));
    r = Qv(32802, {"file=" + fx.File("plane.tin"), "file=" + fx.File("none/c.dem"), "dialog=ok"});
    const auto msgs = Messages(r);
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs.back(), "Failed to create the DEM!");
}

// A rectangle and cell size refused at OK of Create DEM's and Generate Flat
// DEM's extent dialog name the field their cause lies in (the field the
// dialog focuses, named by the refusal in the transcript): a cell that
// lays out a grid whose centres all miss the TIN the rectangle holds, or
// too many cells, is the cell size's; a rectangle beside the TIN, or one
// too large for any cell, the rectangle's.
TEST(DemConversions, ARefusedExtentNamesTheFieldOfItsCause)
{
    CCommandFixture fx;
    // Over [0, 10] x [0, 8].
    const std::string tin = WritePlaneTin(fx);
    struct Case {
        int nId;
        const char* szTyped;
        std::string message;
        const char* szField;
    };
    const Case cases[] = {
        {32802, "XStart=20;XEnd=30", "The rectangle holds no part of " + tin + "!", "XStart:"},
        // One cell of 20 from (-1, 9): its centre (9, -1) lies below the TIN.
        {32802, "XStart=-1;XEnd=11;YStart=-1;YEnd=9;Cell Size=20",
         "The cell size 20 is larger than the rectangle (12 x 10): no cell's centre lies on " + tin + "!",
         "Cell Size"},
        // The rectangle holds the TIN's corner [0, 1] x [0, 1]; the centres'
        // rows lie at 1 - 5, 1 - 15 and 1 - 25.
        {32802, "XStart=-20;XEnd=1;YStart=-20;YEnd=1;Cell Size=10",
         "No cell of 10 has its centre on " + tin + ": a smaller cell size is needed for the part of it the "
         "rectangle holds!",
         "Cell Size"},
        // Too many cells even over the TIN's extent: the cell size's cause.
        {32802, "Cell Size=1e-30",
         "The rectangle holds 1.2e+31 x 1e+31 cells of 1e-30, more than a DEM can hold (2147483647 columns or "
         "rows)!",
         "Cell Size"},
        // Cells of 1 that would fit over the TIN's extent: the rectangle's.
        {32802, "XStart=-1e9;XEnd=1e9;YStart=-1e9;YEnd=1e9",
         "The rectangle holds 2000000000 x 2000000000 cells of 1: a DEM of 15258789062500 MB, more than the "
         "memory can hold!",
         "XStart:"},
        {32842, "Cell Size=5", "The rectangle holds no cell of 5: its width and height must be at least half a cell!",
         "Cell Size"},
        {32842, "Cell Size=1e-30",
         "The rectangle holds 2e+30 x 2e+30 cells of 1e-30, more than a DEM can hold (2147483647 columns or rows)!",
         "Cell Size"},
        // No cell the field holds divides 1e308 into few enough columns.
        {32842, "XEnd=1e308",
         "The rectangle holds 1e+308 x 2 cells of 1, more than a DEM can hold (2147483647 columns or rows)!",
         "XStart:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szTyped);
        std::vector<std::string> answers;
        if (c.nId == 32802)
            answers = {"file=" + tin, "file=" + fx.File("a.dem")};
        answers.push_back(std::string("dialog=") + c.szTyped);
        answers.push_back("dialog=cancel");
        const HeadlessResult r = Qv(c.nId, answers);
        EXPECT_TRUE(r.Ok()) << r.strUnanswered;
        const ShownEvent* refusal = nullptr;
        for (std::size_t i = r.nCommandStart; i < r.transcript.size(); ++i)
            if (r.transcript[i].kind == "message" && r.transcript[i].type == MB_ICONEXCLAMATION)
                refusal = &r.transcript[i];
        ASSERT_NE(refusal, nullptr);
        EXPECT_EQ(refusal->text, c.message);
        EXPECT_EQ(refusal->Field("refused"), c.szField);
        EXPECT_FALSE(std::filesystem::exists(fx.File("a.dem")));
    }
}

// The edges of what the extent dialog takes: a row of Create DEM's cells
// whose centres lie on the TIN's bottom (top) edge, a column on its right
// edge; a flat DEM one cell wide, 0.6 and half a cell wide (one cell each).
// Each is taken and its DEM written as GDAL reads it.
TEST(DemConversions, TheEdgesOfTheExtentRefusalsAreTaken)
{
    CCommandFixture fx;
    // The plane z = 2x + 3y + 1 over [0, 10] x [0, 8].
    const std::string tin = WritePlaneTin(fx);
    struct Case {
        const char* szName;
        int nId;
        const char* szTyped;
        const char* szHeld; // the DEM as GDAL reads it: its rows, each a list
    };
    const Case cases[] = {
        // Centres (1, 0), (3, 0) ... (9, 0).
        {"a row on the bottom edge", 32802, "XStart=0;XEnd=10;YStart=-1;YEnd=1;Cell Size=2",
         "[[3.0, 7.0, 11.0, 15.0, 19.0]]"},
        // Centres (1, 8) ... (9, 8).
        {"a row on the top edge", 32802, "XStart=0;XEnd=10;YStart=7;YEnd=9;Cell Size=2",
         "[[27.0, 31.0, 35.0, 39.0, 43.0]]"},
        // Centres (10, 7), (10, 5), (10, 3), (10, 1).
        {"a column on the right edge", 32802, "XStart=9;XEnd=11;YStart=0;YEnd=8;Cell Size=2",
         "[[42.0], [36.0], [30.0], [24.0]]"},
        {"a flat DEM one cell wide", 32842, "XStart=0;XEnd=2;YStart=0;YEnd=2;Cell Size=2;Z Value=5", "[[5.0]]"},
        {"a flat DEM 0.6 of a cell wide", 32842, "XStart=0;XEnd=1.2;YStart=0;YEnd=2;Cell Size=2;Z Value=5",
         "[[5.0]]"},
        {"a flat DEM half a cell wide", 32842, "XStart=0;XEnd=1;YStart=0;YEnd=2;Cell Size=2;Z Value=5", "[[5.0]]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const std::string dem = fx.File("edge.tif");
        std::filesystem::remove(dem);
        const std::vector<std::string> answers =
            c.nId == 32802 ? std::vector<std::string>{"file=" + tin, "file=" + dem, std::string("dialog=") + c.szTyped}
                           : std::vector<std::string>{std::string("dialog=") + c.szTyped, "file=" + dem};
        const HeadlessResult r = Qv(c.nId, answers);
        EXPECT_TRUE(r.Ok()) << r.strUnanswered << r.strStopped;
        for (const std::string& m : Messages(r))
            EXPECT_EQ(m.rfind("The ", 0), std::string::npos) << m;
        if (!std::filesystem::exists(dem)) {
            ADD_FAILURE() << "no DEM written";
            continue;
        }
        const auto py = qvtest::RunPython(fx.Dir(), R"(
import sys
from osgeo import gdal
print(gdal.Open(sys.argv[1]).ReadAsArray().tolist())
)", {dem});
        EXPECT_EQ(py.exitCode, 0) << py.output;
        EXPECT_EQ(py.output, std::string(c.szHeld) + "\n");
    }
}

// The cell size typed into the extent dialog (a 32-bit float field) is the
// GeoTIFF's cell size as GDAL reads it: the decimal typed, not the float's
// binary neighbour, up to six significant digits; more digits as the float
// rounds them (its shortest decimal).
TEST(DemConversions, CreateDemAndFlatDemHoldTheCellSizeAsTyped)
{
    CCommandFixture fx;
    auto P = [](int id, double x, double y) { return TinPoint{id, x, y, x + y, 1.0}; };
    qvtest::WriteTinFile(fx.File("plane.tin"),
                         {P(0, 0, 0), P(1, 10, 0), P(2, 10, 8), P(0, 0, 0), P(2, 10, 8), P(3, 0, 8)});
    struct Case {
        const char* szTyped;
        const char* szHeld; // the cell size in the GeoTIFF, as Python prints it
    };
    const Case cases[] = {{"0.7", "0.7"}, {"0.1", "0.1"}, {"2.5e-3", "0.0025"}, {"1.23457", "1.23457"},
                          {"0.123456789", "0.12345679"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szTyped);
        const std::string cell = std::string("Cell Size=") + c.szTyped;
        HeadlessResult r = Qv(32802, {"file=" + fx.File("plane.tin"), "file=" + fx.File("tin.tif"),
                                      "dialog=XStart=0;XEnd=2;YStart=0;YEnd=2;" + cell});
        ASSERT_TRUE(r.Ok()) << r.strUnanswered;
        r = Qv(32842, {"dialog=" + cell, "file=" + fx.File("flat.tif")});
        ASSERT_TRUE(r.Ok()) << r.strUnanswered;
        const auto py = qvtest::RunPython(fx.Dir(), R"(
import sys
from osgeo import gdal
for f in sys.argv[1:]:
    gt = gdal.Open(f).GetGeoTransform()
    print(repr(gt[1]), repr(-gt[5]))
)", {fx.File("tin.tif"), fx.File("flat.tif")});
        ASSERT_EQ(py.exitCode, 0) << py.output;
        const std::string held = std::string(c.szHeld) + " " + c.szHeld + "\n";
        EXPECT_EQ(py.output, held + held);
    }
}

// ---------------------------------------------------------------------------
// Where a DEM's heights lie: a tilted plane through Create DEM and on to DEM
// to ASCII Grid, at map coordinates a 32-bit float does not hold

TEST(DemConversions, CreateDemAndTheAsciiGridPutThePlaneWhereTheirFilesSay)
{
    CCommandFixture fx;
    struct Case {
        const char* szName;
        double x0, y0;       // lower-left corner of the TIN's 60 x 60 box
        double xs, ye, cell; // XStart and YEnd typed in Create DEM's extent dialog
        double w, h;         // the typed extent's width and height
    } cases[] = {
        // A zone-prefixed easting (floats 2 m apart there), a fractional
        // extent on ordinary UTM (northings near 1e7: floats 1 m apart),
        // and an easting near 1.2e8 (floats 8 m apart).
        {"zone", 32499990.0, 5599990.0, 32500000.5, 5600015.25, 1.0, 20.0, 15.0},
        {"utm", 499990.0, 9999970.0, 500000.37, 9999987.71, 0.5, 10.0, 7.5},
        {"far", 119999990.0, 4999990.0, 120000003.0, 5000020.375, 2.0, 30.0, 24.0},
        // Corners that need 11 significant digits (32500000.125 and
        // 5600007.5625): 10 put them 5 mm and 0.5 mm off.
        {"fine", 32499990.0, 5599990.0, 32500000.125, 5600015.0625, 0.125, 10.0, 7.5},
    };
    std::string list;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // z = 100 + 0.3 (x - x0) + 0.2 (y - y0): a metre east is 0.3 m higher.
        auto P = [&c](int id, double x, double y) {
            return TinPoint{id, x, y, 100.0 + 0.3 * (x - c.x0) + 0.2 * (y - c.y0), 1.0};
        };
        const double x1 = c.x0 + 60.0, y1 = c.y0 + 60.0;
        const std::string tin = fx.File(std::string(c.szName) + ".tin");
        qvtest::WriteTinFile(tin, {P(0, c.x0, c.y0), P(1, x1, c.y0), P(2, x1, y1), P(0, c.x0, c.y0), P(2, x1, y1),
                                   P(3, c.x0, y1)});
        const std::string extent = FormatC("dialog=XStart=%.17g;XEnd=%.17g;YStart=%.17g;YEnd=%.17g;Cell Size=%g", c.xs,
                                           c.xs + c.w, c.ye - c.h, c.ye, c.cell);
        // GeoTIFF (.dem) and LAN: each DEM, and the ASCII grid of the whole DEM.
        for (const char* szSuffix : {".dem", ".lan"}) {
            const std::string dem = fx.File(std::string(c.szName) + szSuffix);
            HeadlessResult r = Qv(32802, {"file=" + tin, "file=" + dem, extent});
            ASSERT_TRUE(r.Ok()) << r.strUnanswered;
            const std::string asc = dem + ".asc";
            r = Qv(32793, {"file=" + dem, "file=" + asc, "dialog=ok"});
            ASSERT_TRUE(r.Ok()) << r.strUnanswered;
            const bool bTiff = std::string(szSuffix) == ".dem";
            if (bTiff) {
                // The extent dialog shows where the GeoTIFF lies, not its float rounding.
                std::string xStart;
                for (const ShownEvent& e : r.transcript)
                    if (e.title == "Input the extent for the image")
                        xStart = e.Field("XStart:");
                EXPECT_EQ(xStart, FormatC("%.15g", c.xs));
            }
            for (const std::string& f : {dem, asc})
                list += FormatC("%s %.17g %.17g %d %.17g %.17g\n", f.c_str(), c.x0, c.y0, bTiff ? 1 : 0, c.xs, c.ye);
        }
    }
    // A GeoTIFF of another program, its cells 0.1 wide in double precision:
    // the grid of the whole DEM has every row and column of it.
    const auto made = qvtest::RunPython(fx.Dir(), R"(
import sys, numpy as np
from osgeo import gdal
gt = (500000.37, 0.1, 0.0, 9999987.71, 0.0, -0.1)
x = gt[0] + (np.arange(21)[None, :] + 0.5) * gt[1]; y = gt[3] + (np.arange(22)[:, None] + 0.5) * gt[5]
d = gdal.GetDriverByName('GTiff').Create(sys.argv[1], 21, 22, 1, gdal.GDT_Float64)
d.SetGeoTransform(gt)
d.GetRasterBand(1).WriteArray(100 + 0.3 * (x - 499990.0) + 0.2 * (y - 9999970.0))
d = None
)", {fx.File("other.tif")});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const HeadlessResult r = Qv(32793, {"file=" + fx.File("other.tif"), "file=" + fx.File("other.tif.asc"), "dialog=ok"});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    for (const char* szName : {"other.tif", "other.tif.asc"})
        list += fx.File(szName) + " 499990 9999970 1 500000.37 9999987.71\n";
    qvtest::WriteAllText(fx.File("list.txt"), list);
    // Every cell's height against the plane at the cell's centre as the file
    // states it: GDAL reads the GeoTIFFs and the grids; numpy reads the float
    // LAN files (GDAL does not), by the header's fields.
    const auto py = qvtest::RunPython(fx.Dir(), R"(
import sys, numpy as np
from osgeo import gdal
shapes, bad = {}, []
for line in open(sys.argv[1]).read().splitlines():
    path, x0, y0, exact, xs, ye = line.split()
    x0, y0, xs, ye = float(x0), float(y0), float(xs), float(ye)
    if path.endswith('.lan'):
        b = open(path, 'rb').read()
        cols, rows = np.frombuffer(b[16:24], '<i4')
        xmap, ymap, xcell, ycell = np.frombuffer(b[112:128], '<f4').astype(np.float64)
        gt = (xmap, xcell, 0.0, ymap, 0.0, ycell)
        a = np.frombuffer(b[128:], '<f4').reshape(rows, cols).astype(np.float64)
    else:
        d = gdal.OpenEx(path, open_options=['DATATYPE=Float64'] if path.endswith('.asc') else [])
        gt = d.GetGeoTransform()
        a = d.ReadAsArray().astype(np.float64)
    assert gt[2] == 0 and gt[4] == 0, (path, gt)
    x = gt[0] + (np.arange(a.shape[1])[None, :] + 0.5) * gt[1]
    y = gt[3] + (np.arange(a.shape[0])[:, None] + 0.5) * gt[5]
    err = np.abs(a - (100 + 0.3 * (x - x0) + 0.2 * (y - y0))).max()
    if err >= 1e-3:
        bad.append('%s: heights off the plane by up to %.4f m' % (path, err))
    if exact == '1' and (abs(gt[0] - xs) > 1e-6 or abs(gt[3] - ye) > 1e-6):
        bad.append('%s: origin %r %r, typed %r %r' % (path, gt[0], gt[3], xs, ye))
    # The grid of the whole DEM has every row and column of it.
    key = path[:-4] if path.endswith('.asc') else path
    if shapes.setdefault(key, a.shape) != a.shape:
        bad.append('%s: %r cells, the DEM %r' % (path, a.shape, shapes[key]))
assert not bad, '\n'.join(bad)
)", {fx.File("list.txt")});
    EXPECT_EQ(py.exitCode, 0) << py.output;
}

TEST(DemConversions, DemToAsciiGridWritesTheBandsNoDataCellsAsNoData)
{
    CCommandFixture fx;
    // GeoTIFFs whose band declares a no-data value of several kinds (NaN,
    // an integer type's, and through a VRT one that a float holds only
    // rounded), one that declares none, and a LAN DEM (the format declares none): -9999 cells
    // in the last two are heights.
    const auto made = qvtest::RunPython(fx.Dir(), R"(
import sys, numpy as np
from osgeo import gdal
a = (np.arange(20, dtype=np.float64).reshape(4, 5) - 6) / 4
for name, dtype, nodata in (('f32', gdal.GDT_Float32, -9999.0), ('tenth', gdal.GDT_Float32, 0.1),
                            ('nan', gdal.GDT_Float64, float('nan')), ('i16', gdal.GDT_Int16, -32768.0),
                            ('plain', gdal.GDT_Float32, None)):
    v = a.copy() if dtype != gdal.GDT_Int16 else np.round(a * 4)
    v[0, 0] = v[2, 3] = v[3, 4] = -9999.0 if nodata is None else nodata
    d = gdal.GetDriverByName('GTiff').Create(sys.argv[1] + '/' + name + '.tif', 5, 4, 1, dtype)
    d.SetGeoTransform((1000.0, 0.5, 0.0, 2000.0, 0.0, -0.5))
    if nodata is not None:
        d.GetRasterBand(1).SetNoDataValue(nodata)
    d.GetRasterBand(1).WriteArray(v)
    d = None
# A declaration GDAL does not round to the band's type: a VRT's.
open(sys.argv[1] + '/tenth.vrt', 'w').write(
    '<VRTDataset rasterXSize="5" rasterYSize="4"><GeoTransform>1000, 0.5, 0, 2000, 0, -0.5</GeoTransform>'
    '<VRTRasterBand dataType="Float32" band="1"><NoDataValue>0.1</NoDataValue><SimpleSource>'
    '<SourceFilename relativeToVRT="1">tenth.tif</SourceFilename><SourceBand>1</SourceBand>'
    '</SimpleSource></VRTRasterBand></VRTDataset>')
)", {fx.Dir().Path().string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    WriteDem(fx.File("lan.lan"), 5, 4, 1000.0f, 2000.0f, 0.5f, -0.5f,
             [](int r, int c) { return (r == 2 && c == 3) ? -9999.0 : (r * 5 + c - 6) / 4.0; });

    std::string list;
    for (const char* szName : {"f32.tif", "tenth.vrt", "nan.tif", "i16.tif", "plain.tif", "lan.lan"}) {
        const std::string asc = fx.File(std::string(szName) + ".asc");
        const HeadlessResult r = Qv(32793, {"file=" + fx.File(szName), "file=" + asc, "dialog=ok"});
        ASSERT_TRUE(r.Ok()) << r.strUnanswered;
        EXPECT_TRUE(Messages(r).empty()) << szName;
        list += fx.File(szName) + " " + asc + "\n";
    }
    qvtest::WriteAllText(fx.File("list.txt"), list);
    // GDAL's own no-data mask of each DEM (the LAN DEM: read by its header)
    // against its mask of the grid, and the values elsewhere.
    const auto py = qvtest::RunPython(fx.Dir(), R"(
import sys, numpy as np
from osgeo import gdal
for line in open(sys.argv[1]).read().splitlines():
    dem, asc = line.split()
    if dem.endswith('.lan'):
        b = open(dem, 'rb').read()
        v = np.frombuffer(b[128:], '<f4').reshape(4, 5).astype(np.float64)
        m = np.full(v.shape, 255)
    else:
        d = gdal.Open(dem)
        v = d.ReadAsArray().astype(np.float64)
        m = d.GetRasterBand(1).GetMaskBand().ReadAsArray()
    g = gdal.OpenEx(asc, open_options=['DATATYPE=Float64'])
    assert g.GetRasterBand(1).GetNoDataValue() == -4096, asc
    gm = g.GetRasterBand(1).GetMaskBand().ReadAsArray()
    assert (gm == m).all(), (dem, m, gm)
    assert (g.ReadAsArray()[m != 0] == v[m != 0]).all(), (dem, v, g.ReadAsArray())
    assert (m == 0).sum() == (0 if ('plain' in dem or dem.endswith('.lan')) else 3), (dem, m)
)", {fx.File("list.txt")});
    EXPECT_EQ(py.exitCode, 0) << py.output;
}

// ---------------------------------------------------------------------------
// The TOPAZ reader on its own

TEST(TopazGrid, ReportsEachKindOfBadGrid)
{
    struct Case {
        const char* szText;
        int nResult;
    } cases[] = {
        {"ncols 2\nnrows 2\n1 2\n3 4\n", 1},
        {"ncols 2\nnrows 2\nNODATA_value x\n1 2\n3 4\n", -1},
        {"ncols 2\nfoo 3\nnrows 2\n1 2\n3 4\n", -1},
        {"ncols 0\nnrows 2\n", -1},
        {"ncols 2.5\nnrows 2\n1 2 3 4 5\n", -1},
        {"ncols 2\nnrows 2\n1 2\n3\n", -2},
        {"ncols 2\nnrows 2\n", -2},
        {"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szText);
        std::FILE* in = fmemopen(const_cast<char*>(c.szText), std::strlen(c.szText), "rb");
        if (std::strlen(c.szText) == 0)
            in = std::tmpfile();
        ASSERT_NE(in, nullptr);
        std::FILE* out = std::tmpfile();
        EXPECT_EQ(WriteTopazDem(in, out), c.nResult);
        std::fclose(in);
        std::fclose(out);
    }
}

} // namespace

namespace {

// ---------------------------------------------------------------------------
// Create DEM(from points)

TEST(CreateDemFromPoints, RunsItsThreeStepsAndACancelInTheMiddleStillRunsTheThird)
{
    CCommandFixture fx;
    const std::string text = fx.TextFile("xyz.txt", "0 0 1\n8 0 17\n0 6 19\n8 6 35\n");
    // All three steps: text to points, points to TIN, TIN to DEM (z = 2x + 3y + 1).
    HeadlessResult r = Qv(32845, {"file=" + text, "file=" + fx.File("xyz.pts"), "value=1",
                                  "file=" + fx.File("xyz.pts"), "file=" + fx.File("xyz.tin"),
                                  "file=" + fx.File("xyz.tin"), "file=" + fx.File("xyz.dem"),
                                  "dialog=XStart=0;XEnd=8;YStart=0;YEnd=6;Cell Size=2"});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    const auto py = qvtest::RunPython(fx.Dir(), R"(
import sys, numpy as np
from osgeo import gdal
a = gdal.Open(sys.argv[1]).ReadAsArray()
x = 1 + 2 * np.arange(4)[None, :]; y = 5 - 2 * np.arange(3)[:, None]
assert np.abs(a - (2 * x + 3 * y + 1)).max() < 1e-4, a
)", {fx.File("xyz.dem")});
    EXPECT_EQ(py.exitCode, 0) << py.output;

    // Cancel at Create TIN's save dialog: no TIN, but Create DEM still asks
    // and samples the TIN chosen there.
    std::filesystem::remove(fx.File("xyz.dem"));
    r = Qv(32845, {"file=" + text, "file=" + fx.File("again.pts"), "value=1", "file=" + fx.File("again.pts"),
                   "file=cancel", "file=" + fx.File("xyz.tin"), "file=" + fx.File("xyz.dem"), "dialog=ok"});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    EXPECT_TRUE(std::filesystem::exists(fx.File("again.pts")));
    EXPECT_TRUE(std::filesystem::exists(fx.File("xyz.dem")));
}

} // namespace
