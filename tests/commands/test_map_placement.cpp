// Rasters whose geotransform places no cell on the map (a turned grid, a
// zero or undefined cell size): every command that takes map positions from
// one refuses it with a message naming the file and writes nothing; Show
// Image still shows it.
#include "CommandTestSupport.h"

#include "dib/Dib.h"
#include "dib/DibDoc.h"
#include "erdasimg/ErdasImage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qv;
using qvtest::CCommandFixture;

namespace {

constexpr int kDemToAsciiGrid = 32793;
constexpr int kDemToPoints = 32798;
constexpr int kOrthophoto = 32873;
constexpr int kShowImage = 32868;

// 4 x 3 float GeoTIFFs in the folder, one per geotransform:
// <name>.tif for name in rotated, zerorow, nancell.
void WriteUnplaceableRasters(const qvtest::Scratch& dir)
{
    const auto made = qvtest::RunPython(dir, R"(
import sys, numpy as np
from osgeo import gdal
for name, gt in (('rotated', (1000.0, 1.0, 0.2, 2000.0, 0.1, -1.0)),
                 ('zerorow', (1000.0, 1.0, 0.0, 2000.0, 0.0, 0.0)),
                 ('nancell', (1000.0, float('nan'), 0.0, 2000.0, 0.0, -1.0))):
    d = gdal.GetDriverByName('GTiff').Create(sys.argv[1] + '/' + name + '.tif', 4, 3, 1, gdal.GDT_Float32)
    d.SetGeoTransform(gt)
    d.GetRasterBand(1).WriteArray(np.arange(12, dtype=np.float32).reshape(3, 4) * 10)
    d = None
    # What GDAL reads back (a NaN cell size makes its origin NaN too).
    g = gdal.Open(sys.argv[1] + '/' + name + '.tif').GetGeoTransform()
    assert repr(g[1:]) == repr(gt[1:]), (name, g)
)", {dir.Path().string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
}

} // namespace

TEST(MapPlacement, CommandsTakingMapPositionsRefuseARasterThatCannotBePlaced)
{
    struct Command {
        const char* szName;
        int nId;
        // The file dialogs before the DEM is read: the DEM's first, then the
        // output's (empty: none).
        const char* szOutput;
    };
    const Command commands[] = {
        {"DEM to ASCII Grid", kDemToAsciiGrid, "out.asc"},
        {"DEM to Points", kDemToPoints, "out.pts"},
        {"Create Orthophoto", kOrthophoto, ""},
    };
    for (const char* szRaster : {"rotated", "zerorow", "nancell"}) {
        for (const Command& c : commands) {
            SCOPED_TRACE(std::string(szRaster) + " through " + c.szName);
            CCommandFixture fx;
            WriteUnplaceableRasters(fx.Dir());
            const std::string dem = fx.File(std::string(szRaster) + ".tif");
            fx.Ui().ExpectFile("", dem);
            if (*c.szOutput != '\0')
                fx.Ui().ExpectFile("", fx.File(c.szOutput));
            ASSERT_EQ(fx.Run(c.nId), ECommandRun::Ran);
            EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
            EXPECT_EQ(fx.Ui().Messages(),
                      std::vector<std::string>{dem + " has no north-up map geometry (rotated, or a zero or undefined "
                                                     "cell size)!"});
            EXPECT_TRUE(fx.Written().empty()) << ::testing::PrintToString(fx.Written());
        }
        // Shown as an image it is the raster it always was.
        SCOPED_TRACE(std::string(szRaster) + " through Show Image");
        CCommandFixture fx;
        WriteUnplaceableRasters(fx.Dir());
        fx.Ui().ExpectFile("Please choose an image", fx.File(std::string(szRaster) + ".tif"));
        ASSERT_EQ(fx.Run(kShowImage), ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        EXPECT_TRUE(fx.Ui().Messages().empty()) << ::testing::PrintToString(fx.Ui().Messages());
        CImageWindowRef wnd = fx.View().m_pImageView;
        ASSERT_TRUE(wnd);
        ASSERT_NE(wnd.Doc()->GetDib(), nullptr);
        EXPECT_EQ(DibWidth(wnd.Doc()->GetDib()), 4);
        EXPECT_EQ(std::abs(DibHeight(wnd.Doc()->GetDib())), 3);
    }
}
