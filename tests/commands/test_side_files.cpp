// GDAL's side file ("<name>.aux.xml") belongs to its own raster: a GeoTIFF or
// an ASCII grid a command writes over an earlier file takes the side file
// GDAL made for it and no other, as GDAL reads back, and the run's list of
// written files names the real files, with nothing hidden left beside them.
#include "CommandTestSupport.h"
#include "HeadlessTestSupport.h"

#include "commands/CommandDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace qv;
using qvtest::CCommandFixture;

namespace {

// Sources in src/: utm.tif (EPSG:32633, which the GeoTIFF keys hold) and
// ee.tif (EPSG:8857, which GDAL keeps in ee.tif.aux.xml); in out/, earlier
// files of the outputs' names that a GIS has looked at: each with a side
// file holding statistics and another coordinate system.
void MakeFiles(const CCommandFixture& fx, const std::vector<std::string>& earlier)
{
    std::filesystem::create_directories(fx.File("src"));
    std::filesystem::create_directories(fx.File("out"));
    std::vector<std::string> args{fx.Dir().Path().string()};
    args.insert(args.end(), earlier.begin(), earlier.end());
    const auto py = qvtest::RunPython(fx.Dir(), R"(
import sys, os, numpy as np
from osgeo import gdal, osr
gdal.UseExceptions()
root = sys.argv[1]
def make(path, epsg, value):
    d = gdal.GetDriverByName('GTiff').Create(path, 6, 4, 1, gdal.GDT_Float32)
    d.SetGeoTransform((500000.0, 10.0, 0.0, 5200000.0, 0.0, -10.0))
    s = osr.SpatialReference(); s.ImportFromEPSG(epsg); d.SetSpatialRef(s)
    d.GetRasterBand(1).WriteArray(np.full((4, 6), value, np.float32))
    d = None
make(root + '/src/utm.tif', 32633, 7.0)
make(root + '/src/ee.tif', 8857, 7.0)
assert os.path.exists(root + '/src/ee.tif.aux.xml') and not os.path.exists(root + '/src/utm.tif.aux.xml')
for name, epsg in ((n, 8857 if 'utm' in n else 32633) for n in sys.argv[2:]):
    p = root + '/out/' + name
    make(p, epsg, -50.0)
    d = gdal.Open(p)
    s = osr.SpatialReference(); s.ImportFromEPSG(epsg); d.SetSpatialRef(s)
    d.GetRasterBand(1).ComputeStatistics(False)
    d = None
    assert 'STATISTICS_MEAN' in open(p + '.aux.xml').read()
)", args);
    ASSERT_EQ(py.exitCode, 0) << py.output;
}

// GDAL's reading of each output: its coordinate system is the source's, and
// no statistics are there (the earlier file's were -50).
void ExpectGdalReads(const CCommandFixture& fx, const std::vector<std::pair<std::string, int>>& outputs)
{
    std::string args;
    for (const auto& [name, epsg] : outputs)
        args += (args.empty() ? "" : " ") + fx.File("out/" + name) + "=" + std::to_string(epsg);
    const auto py = qvtest::RunPython(fx.Dir(), R"(
import sys
from osgeo import gdal
gdal.UseExceptions()
for item in sys.argv[1].split():
    path, epsg = item.split('=')
    d = gdal.Open(path)
    assert d.GetSpatialRef().GetAuthorityCode(None) == epsg, (path, d.GetSpatialRef().GetAuthorityCode(None))
    md = d.GetRasterBand(1).GetMetadata()
    assert not any(k.startswith('STATISTICS_') for k in md), (path, md)
    assert (d.ReadAsArray() == 7).all(), path
)", {args});
    EXPECT_EQ(py.exitCode, 0) << py.output;
}

std::vector<std::string> Sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

TEST(GeoTiffSideFiles, AReplacedGeoTiffTakesItsOwnSideFileAndNoOther)
{
    CCommandFixture fx;
    MakeFiles(fx, {"ee.tif", "utm.tif"});
    const std::string out = fx.File("out");
    // Subset, whole image, through the driver qvrun runs on.
    HeadlessResult r = qvtest::RunHeadless(
        32815, {"file=" + fx.File("src/ee.tif"), "file=" + fx.File("out/ee.tif"), "dialog=ok"}, out);
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    EXPECT_TRUE(r.failures.empty());
    EXPECT_EQ(Sorted(r.written), (std::vector<std::string>{fx.File("out/ee.tif"), fx.File("out/ee.tif.aux.xml")}));
    r = qvtest::RunHeadless(
        32815, {"file=" + fx.File("src/utm.tif"), "file=" + fx.File("out/utm.tif"), "dialog=ok"}, out);
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    EXPECT_EQ(r.written, std::vector<std::string>{fx.File("out/utm.tif")});
    // The earlier side file of utm.tif is gone with it; nothing hidden is left.
    EXPECT_EQ(qvtest::FolderNames(out), (std::vector<std::string>{"ee.tif", "ee.tif.aux.xml", "utm.tif"}));
    ExpectGdalReads(fx, {{"ee.tif", 8857}, {"utm.tif", 32633}});
}

// The command fixture's list of written files names the real ones too.
TEST(GeoTiffSideFiles, TheFixturesWrittenFilesAreTheRealOnes)
{
    CCommandFixture fx;
    MakeFiles(fx, {"ee.tif"});
    fx.Ui().ExpectFile("Choose an Image to Subset", fx.File("src/ee.tif"));
    fx.Ui().ExpectFile("Choose the file to save to", fx.File("out/ee.tif"));
    fx.Ui().ExpectDialog("Input the extent for the image");
    ASSERT_EQ(fx.Run(32815), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Messages().empty());
    EXPECT_EQ(Sorted(fx.Written()), (std::vector<std::string>{"out/ee.tif", "out/ee.tif.aux.xml"}));
    EXPECT_EQ(qvtest::FolderNames(fx.File("out")), (std::vector<std::string>{"ee.tif", "ee.tif.aux.xml"}));
    ExpectGdalReads(fx, {{"ee.tif", 8857}});
}

// An ASCII grid GDAL has looked at keeps its statistics in a side file
// ("gdalinfo -stats"); a grid written over it takes none of them: the earlier
// side file goes with the earlier grid, and GDAL reads the new grid's own
// values.
TEST(AsciiGridSideFiles, AGridWrittenOverAnEarlierOneTakesNoneOfItsSideFile)
{
    CCommandFixture fx;
    std::filesystem::create_directories(fx.File("out"));
    const std::string grid = fx.File("out/grid.asc");
    const auto dems = qvtest::RunPython(fx.Dir(), R"(
import sys, numpy as np
from osgeo import gdal
gdal.UseExceptions()
def make(path, n, lo, hi):
    d = gdal.GetDriverByName('GTiff').Create(path, n, n, 1, gdal.GDT_Float32)
    d.SetGeoTransform((500000.0, 2.0, 0.0, 5200000.0, 0.0, -2.0))
    d.GetRasterBand(1).WriteArray(np.linspace(lo, hi, n * n, dtype=np.float32).reshape(n, n))
    d = None
make(sys.argv[1], 20, 211.25, 267.5)
make(sys.argv[2], 50, 230.5, 246.25)
)", {fx.File("first.tif"), fx.File("second.tif")});
    ASSERT_EQ(dems.exitCode, 0) << dems.output;

    HeadlessResult r = qvtest::RunHeadless(32793, {"file=" + fx.File("first.tif"), "file=" + grid, "dialog=ok"});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    const qvtest::ProcessResult stats = qvtest::RunCommand("gdalinfo -stats '" + grid + "'");
    ASSERT_EQ(stats.exitCode, 0) << stats.output;
    ASSERT_TRUE(std::filesystem::exists(grid + ".aux.xml")) << stats.output;

    r = qvtest::RunHeadless(32793, {"file=" + fx.File("second.tif"), "file=" + grid, "dialog=ok"});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered;
    EXPECT_TRUE(r.failures.empty());
    EXPECT_EQ(r.written, std::vector<std::string>{grid});
    EXPECT_EQ(qvtest::FolderNames(fx.File("out")), std::vector<std::string>{"grid.asc"});
    const auto py = qvtest::RunPython(fx.Dir(), R"(
import sys
from osgeo import gdal
gdal.UseExceptions()
d = gdal.Open(sys.argv[1])
b = d.GetRasterBand(1)
assert (d.RasterXSize, d.RasterYSize) == (50, 50), (d.RasterXSize, d.RasterYSize)
md = b.GetMetadata()
assert not any(k.startswith('STATISTICS_') for k in md), md
lo, hi, mean, sd = b.ComputeStatistics(False)
assert abs(lo - 230.5) < 1e-3 and abs(hi - 246.25) < 1e-3, (lo, hi)
)", {grid});
    EXPECT_EQ(py.exitCode, 0) << py.output;
}

} // namespace
