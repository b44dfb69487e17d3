// Voids of a DEM through the commands that copy or convert its cells: a
// cell the DEM's band declares no-data stays no height through Subset, DEM
// to ASCII Grid, DEM to Points(.pts) and Points(.pts) to DEM, and a grid of
// points with a hole (a lake) gives a GeoTIFF whose empty cells GDAL takes
// for no-data; every output read back by GDAL and numpy.
#include "CommandTestSupport.h"

#include "HeadlessTestSupport.h"
#include "tin/TINPoints.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace qv;
using qvtest::CCommandFixture;

namespace {

HeadlessResult Qv(int nId, const std::vector<std::string>& answers) { return qvtest::RunHeadless(nId, answers); }

// A UTM DEM of 30 x 20 one-metre cells, heights -7 to 9, whose band
// declares -9999 as no-data and holds it at (row 10, column 10), (3, 4) and
// (19, 29).
void WriteVoidDem(const CCommandFixture& fx, const std::string& path)
{
    const auto py = qvtest::RunPython(fx.Dir(), R"(
import sys, numpy as np
from osgeo import gdal, osr
gdal.UseExceptions()
d = gdal.GetDriverByName('GTiff').Create(sys.argv[1], 30, 20, 1, gdal.GDT_Float32)
d.SetGeoTransform((500000.0, 1.0, 0.0, 5200020.0, 0.0, -1.0))
s = osr.SpatialReference(); s.ImportFromEPSG(32633); d.SetSpatialRef(s)
a = (np.arange(600, dtype=np.float32).reshape(20, 30) % 17) - 7
a[10, 10] = a[3, 4] = a[19, 29] = -9999
d.GetRasterBand(1).SetNoDataValue(-9999)
d.GetRasterBand(1).WriteArray(a)
)", {path});
    ASSERT_EQ(py.exitCode, 0) << py.output;
}

// Subset keeps the band's no-data value, so DEM to ASCII Grid writes the
// void as no height (-4096) from the window as it does from the whole DEM.
TEST(DemVoids, AVoidStaysNoHeightThroughASubsetAndItsAsciiGrid)
{
    CCommandFixture fx;
    const std::string dem = fx.File("dem.tif");
    WriteVoidDem(fx, dem);
    // The window's columns and rows in the image frame (from XSTART and
    // YSTART, which GDAL's read puts at the map origin): columns 2 to 20,
    // rows 2 to 12, the voids at (10, 10) and (3, 4) inside.
    HeadlessResult r = Qv(32815, {"file=" + dem, "file=" + fx.File("sub.tif"),
                                  "dialog=XStart=500002;YStart=5200022;XEnd=500020;YEnd=5200032"});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    EXPECT_TRUE(qvtest::CommandMessages(r).empty());
    for (const char* szDem : {"sub.tif", "dem.tif"}) {
        r = Qv(32793, {"file=" + fx.File(szDem), "file=" + fx.File(std::string(szDem) + ".asc"), "dialog=ok"});
        ASSERT_TRUE(r.Ok()) << r.strUnanswered;
        EXPECT_TRUE(qvtest::CommandMessages(r).empty()) << szDem;
    }
    const auto py = qvtest::RunPython(fx.Dir(), R"(
import sys, numpy as np
from osgeo import gdal
gdal.UseExceptions()
dem, sub, sub_asc, dem_asc = (gdal.Open(p) for p in sys.argv[1:5])
assert sub.GetRasterBand(1).GetNoDataValue() == -9999, sub.GetRasterBand(1).GetNoDataValue()
assert sub.GetGeoTransform() == (500002.0, 1.0, 0.0, 5200018.0, 0.0, -1.0), sub.GetGeoTransform()
assert sub.GetSpatialRef().GetAuthorityCode(None) == '32633'
want_mask = dem.GetRasterBand(1).GetMaskBand().ReadAsArray()[2:13, 2:21]
want = dem.ReadAsArray()[2:13, 2:21]
assert (want_mask == 0).sum() == 2  # (10, 10) and (3, 4)
for d in (sub, sub_asc):
    m = d.GetRasterBand(1).GetMaskBand().ReadAsArray()
    assert (m == want_mask).all(), m
    assert (d.ReadAsArray()[m != 0] == want[m != 0]).all()
assert sub_asc.GetRasterBand(1).GetNoDataValue() == -4096
assert sub_asc.ReadAsArray()[8, 8] == sub_asc.ReadAsArray()[1, 2] == -4096
# The whole DEM's grid holds the same no-height cells.
assert (dem_asc.GetRasterBand(1).GetMaskBand().ReadAsArray() == dem.GetRasterBand(1).GetMaskBand().ReadAsArray()).all()
)", {dem, fx.File("sub.tif"), fx.File("sub.tif.asc"), fx.File("dem.tif.asc")});
    EXPECT_EQ(py.exitCode, 0) << py.output;
}

// DEM to Points(.pts) writes a void as the no-height value -4096 (every
// cell still gives a record, w 1), and Points(.pts) to DEM gives it back as
// a cell its GeoTIFF declares no-data; a LAN DEM holds -4096 and declares
// nothing, as before.
TEST(DemVoids, AVoidStaysNoHeightThroughThePointsFileAndBack)
{
    CCommandFixture fx;
    const std::string dem = fx.File("dem.tif");
    WriteVoidDem(fx, dem);
    HeadlessResult r = Qv(32798, {"file=" + dem, "file=" + fx.File("dem.pts"), "dialog=ok"});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    EXPECT_TRUE(qvtest::CommandMessages(r).empty());
    for (const char* szOut : {"back.tif", "back.lan"}) {
        r = Qv(32799, {"file=" + fx.File("dem.pts"), "file=" + fx.File(szOut)});
        ASSERT_TRUE(r.Ok()) << r.strUnanswered;
        EXPECT_TRUE(qvtest::CommandMessages(r).empty()) << szOut;
    }
    const auto py = qvtest::RunPython(fx.Dir(), R"(
import sys, numpy as np
from osgeo import gdal
gdal.UseExceptions()
dem = gdal.Open(sys.argv[1])
a = dem.ReadAsArray().astype(np.float64)
voids = dem.GetRasterBand(1).GetMaskBand().ReadAsArray() == 0
assert voids.sum() == 3
b = open(sys.argv[2], 'rb').read()
n = int(np.frombuffer(b[:4], '<i4')[0])
rec = np.frombuffer(b[52:], '<f8').reshape(-1, 4)
assert n == 600 and len(rec) == 600
z = rec[:, 2].reshape(20, 30)
assert (z[voids] == -4096).all(), z[voids]
assert (z[~voids] == a[~voids]).all()
assert (rec[:, 3] == 1).all()
back = gdal.Open(sys.argv[3])
band = back.GetRasterBand(1)
assert band.GetNoDataValue() == -4096, band.GetNoDataValue()
assert back.GetGeoTransform() == dem.GetGeoTransform(), back.GetGeoTransform()
assert ((band.GetMaskBand().ReadAsArray() == 0) == voids).all()
assert (back.ReadAsArray()[~voids] == a[~voids]).all()
mn, mx, mean, sd = band.ComputeStatistics(False)
assert (mn, mx) == (a[~voids].min(), a[~voids].max()), (mn, mx)
# The LAN DEM: -4096 in the void cells, no declaration (the format has none).
lan = open(sys.argv[4], 'rb').read()
v = np.frombuffer(lan[128:], '<f4').reshape(20, 30)
assert (v[voids] == -4096).all() and (v[~voids] == a[~voids]).all()
)", {dem, fx.File("dem.pts"), fx.File("back.tif"), fx.File("back.lan")});
    EXPECT_EQ(py.exitCode, 0) << py.output;
}

// A regular grid of points with a lake (nodes no point reaches): the
// GeoTIFF's empty cells hold -4096 and are declared no-data, so GDAL's
// statistics are those of the heights.
TEST(DemVoids, ALakeInAPointsGridIsNoDataInTheGeoTiff)
{
    CCommandFixture fx;
    std::vector<TinPoint> points;
    int id = 0;
    for (int j = 0; j < 40; ++j)
        for (int i = 0; i < 50; ++i) {
            const bool bLake = (i - 25) * (i - 25) + (j - 20) * (j - 20) < 100;
            if (!bLake)
                points.push_back({id++, 665000.0 + 2.0 * i, 5201000.0 - 2.0 * j, -7.0 + 0.01 * (i * 40 + j) / 1.05,
                                  1.0});
        }
    qvtest::WritePointsFile(fx.File("lake.pts"), points, 2.0, 2.0);
    const HeadlessResult r = Qv(32799, {"file=" + fx.File("lake.pts"), "file=" + fx.File("lake.dem")});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    EXPECT_TRUE(qvtest::CommandMessages(r).empty());
    const auto py = qvtest::RunPython(fx.Dir(), R"(
import sys, numpy as np
from osgeo import gdal
gdal.UseExceptions()
d = gdal.Open(sys.argv[1])
band = d.GetRasterBand(1)
assert band.GetNoDataValue() == -4096, band.GetNoDataValue()
i, j = np.meshgrid(np.arange(50), np.arange(40))
lake = (i - 25) ** 2 + (j - 20) ** 2 < 100
assert ((band.GetMaskBand().ReadAsArray() == 0) == lake).all()
a = d.ReadAsArray()
assert (a[lake] == -4096).all()
mn, mx, mean, sd = band.ComputeStatistics(False)
h = a[~lake].astype(np.float64)
assert mn == h.min() and mx == h.max() and mn > -8, (mn, mx)
assert abs(mean - h.mean()) < 1e-4, (mean, h.mean())
)", {fx.File("lake.dem")});
    EXPECT_EQ(py.exitCode, 0) << py.output;
}

// A point without a height sets no pixel: a later record with z -4096 at
// a node leaves the height an earlier one gave it (the later of two points
// in one pixel wins only with a height).
TEST(DemVoids, APointWithoutAHeightLeavesThePixelsHeight)
{
    CCommandFixture fx;
    std::vector<TinPoint> points;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            points.push_back({0, 665000.0 + 2.0 * c, 5201000.0 - 2.0 * r, 300.0 + 4 * r + c, 1.0});
    points.push_back({0, 665002.0, 5200998.0, kNoHeight, 1.0}); // (row 1, column 1) again
    points.push_back({0, 665006.0, 5200996.0, 99.0, 1.0});      // (row 2, column 3) again, with a height
    qvtest::WritePointsFile(fx.File("grid.pts"), points, 2.0, 2.0);
    const HeadlessResult r = Qv(32799, {"file=" + fx.File("grid.pts"), "file=" + fx.File("grid.tif")});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    EXPECT_TRUE(qvtest::CommandMessages(r).empty());
    const auto py = qvtest::RunPython(fx.Dir(), R"(
import sys, numpy as np
from osgeo import gdal
gdal.UseExceptions()
d = gdal.Open(sys.argv[1])
assert (d.GetRasterBand(1).GetMaskBand().ReadAsArray() != 0).all()
want = 300.0 + 4 * np.arange(3)[:, None] + np.arange(4)[None, :]
want[2, 3] = 99.0
assert (d.ReadAsArray() == want).all(), d.ReadAsArray()
)", {fx.File("grid.tif")});
    EXPECT_EQ(py.exitCode, 0) << py.output;
}

// The lake road: a 2 km UTM DEM whose lake is declared no-data, through DEM
// to Points(.pts), Create TIN and Create DEM. The lake's records (z -4096)
// are left out of the TIN, which spans the lake from its shore, so the DEM
// made from it has no cell below the real heights: read by GDAL, its heights
// lie within the real ones and the lake holds heights of its shore.
TEST(DemVoids, TheLakeRoadThroughATinSpansTheLakeFromItsShore)
{
    CCommandFixture fx;
    const std::string dem = fx.File("lake.tif");
    const auto made = qvtest::RunPython(fx.Dir(), R"(
import sys, numpy as np
from osgeo import gdal, osr
gdal.UseExceptions()
n, cell = 100, 20.0
d = gdal.GetDriverByName('GTiff').Create(sys.argv[1], n, n, 1, gdal.GDT_Float32)
d.SetGeoTransform((500000.0, cell, 0.0, 5202000.0, 0.0, -cell))
s = osr.SpatialReference(); s.ImportFromEPSG(32633); d.SetSpatialRef(s)
j, i = np.mgrid[0:n, 0:n]
a = (666 + 60 * np.sin(i / 15.0) * np.cos(j / 21.0) + 0.4 * (i - j)).astype(np.float32)
lake = (i - 55) ** 2 + (j - 45) ** 2 < 18 ** 2
a[lake] = -32768
d.GetRasterBand(1).SetNoDataValue(-32768)
d.GetRasterBand(1).WriteArray(a)
print(int(lake.sum()))
)", {dem});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const int nLake = std::stoi(made.output);
    ASSERT_GT(nLake, 900);

    HeadlessResult r = Qv(32798, {"file=" + dem, "file=" + fx.File("lake.pts"), "dialog=ok"});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    EXPECT_TRUE(qvtest::CommandMessages(r).empty());
    r = Qv(32781, {"file=" + fx.File("lake.pts"), "file=" + fx.File("lake.tin")});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    EXPECT_TRUE(qvtest::CommandMessages(r).empty());
    EXPECT_EQ(qvtest::CommandTexts(r, "status"),
              std::vector<std::string>{std::to_string(nLake) +
                                       " points with no height (z = -4096) were left out of the TIN."});
    r = Qv(32802, {"file=" + fx.File("lake.tin"), "file=" + fx.File("back.tif"),
                   "dialog=XStart=500000;XEnd=502000;YStart=5200000;YEnd=5202000;Cell Size=20"});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    EXPECT_TRUE(r.failures.empty()) << ::testing::PrintToString(r.failures);

    // Cells outside the TIN hold Create DEM's fill, 230; every other cell
    // lies on a triangle of real heights.
    const auto py = qvtest::RunPython(fx.Dir(), R"(
import sys, numpy as np
from osgeo import gdal
gdal.UseExceptions()
src, back = gdal.Open(sys.argv[1]), gdal.Open(sys.argv[2])
assert back.GetGeoTransform() == src.GetGeoTransform(), back.GetGeoTransform()
a = src.ReadAsArray().astype(np.float64)
lake = src.GetRasterBand(1).GetMaskBand().ReadAsArray() == 0
real = a[~lake]
b = back.ReadAsArray().astype(np.float64)
inside = b != 230.0
# The TIN spans the lake: every lake cell lies inside it.
assert inside[lake].all(), (~inside[lake]).sum()
# No crater: no cell inside the TIN below (or above) the real heights.
assert b[inside].min() >= real.min() - 1e-3, (b[inside].min(), real.min())
assert b[inside].max() <= real.max() + 1e-3, (b[inside].max(), real.max())
# The lake takes heights of its shore (the real cells within three of it).
near = np.zeros_like(lake)
for dj in range(-3, 4):
    for di in range(-3, 4):
        near |= np.roll(np.roll(lake, dj, 0), di, 1)
shore = near & ~lake
assert b[lake].min() >= a[shore].min() - 1e-3 and b[lake].max() <= a[shore].max() + 1e-3
# Off the lake the DEM gives the heights back at the cell centres (points).
assert np.abs(b - a)[inside & ~lake].max() < 1e-3
mn, mx, mean, sd = back.GetRasterBand(1).ComputeStatistics(False)
assert abs(mean - real.mean()) < 5, (mean, real.mean())
)", {dem, fx.File("back.tif")});
    EXPECT_EQ(py.exitCode, 0) << py.output;
}

// A points file with no height anywhere leaves nothing to triangulate:
// Create TIN fails with its message and writes nothing.
TEST(DemVoids, CreateTinOfPointsWithoutAHeightFails)
{
    CCommandFixture fx;
    std::vector<TinPoint> points;
    for (int k = 0; k < 6; ++k)
        points.push_back({k, 10.0 * (k % 3), 10.0 * (k / 3), kNoHeight, 1.0});
    const std::string pts = fx.File("void.pts");
    qvtest::WritePointsFile(pts, points, 10.0, 10.0);
    const HeadlessResult r = Qv(32781, {"file=" + pts, "file=" + fx.File("void.tin")});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    EXPECT_EQ(r.failures, std::vector<std::string>{"No point of " + pts +
                                                   " has a height: every z is -4096, the no-height value! No TIN "
                                                   "was written."});
    EXPECT_FALSE(std::filesystem::exists(fx.File("void.tin")));
}

} // namespace
