// Image > ISODATA and Image > Wavelet Transform, end to end: the class image
// of a three-cluster byte raster (LAN and GeoTIFF) read by GDAL beside
// scikit-learn's KMeans, its name and folder, the refusals; the wavelet
// test's silence.
#include "CommandTestSupport.h"

#include "erdasimg/ErdasImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

using namespace qv;
using qvtest::CCommandFixture;

namespace {

constexpr int kIsodata = 32809;
constexpr int kWaveletTransform = 32819;

// Three bell-shaped clusters of grey values round 40, 120 and 200 (each
// within 15 of its apex, so no grey value lies near a class boundary; an
// apex of more than 1000 pixels seeds a class), scrambled over a 100-column
// raster.
std::vector<std::uint8_t> ThreeClusters(int* pRows)
{
    std::vector<std::uint8_t> px;
    for (const double apex : {40.0, 120.0, 200.0})
        for (int g = int(apex) - 15; g <= int(apex) + 15; ++g) {
            const auto n = std::size_t(std::lround(1200.0 * std::exp(-(g - apex) * (g - apex) / 50.0)));
            px.insert(px.end(), n, static_cast<std::uint8_t>(g));
        }
    while (px.size() % 100 != 0)
        px.push_back(120);
    const std::size_t n = px.size();
    std::size_t stride = 7919;
    while (std::gcd(stride, n) != 1)
        stride += 2;
    std::vector<std::uint8_t> scrambled(n);
    for (std::size_t i = 0; i < n; ++i)
        scrambled[(i * stride) % n] = px[i];
    *pRows = int(n / 100);
    return scrambled;
}

bool WriteRaster(const std::string& path, const std::vector<std::uint8_t>& px, int cols, int rows, int pack)
{
    CErdasImage img;
    LanHeader h = *img.GetHeader();
    h.IPACK = static_cast<std::uint16_t>(pack);
    h.NBANDS = 1;
    h.ICOLS = cols;
    h.IROWS = rows;
    h.XCELL = 1.0f;
    h.YCELL = -1.0f;
    if (img.CreateFromHeader(&h, false) != 1)
        return false;
    const std::size_t nBytes = pack == LAN_U16 ? 2 : 1;
    if (px.size() * nBytes != std::size_t(cols) * std::size_t(rows) * nBytes)
        return false;
    for (std::size_t i = 0; i < px.size(); ++i)
        std::memset(img.GetBands()[0] + i * nBytes, px[i], nBytes);
    return img.WriteImage(path) >= 0;
}

// GDAL reads the class image; scikit-learn's KMeans classifies the source
// (read by GDAL too) from the three apexes; the script prints the driver,
// the size and whether every label equals KMeans's (numbered from 1 by
// increasing centre).
constexpr const char kKMeansCheck[] = R"PY(
import sys, warnings
import numpy as np
from osgeo import gdal
from sklearn.cluster import KMeans
warnings.simplefilter("ignore")
for source, classes in zip(sys.argv[1::2], sys.argv[2::2]):
    src_ds = gdal.Open(source)
    src = src_ds.GetRasterBand(1).ReadAsArray()
    ds = gdal.Open(classes)
    cls = ds.GetRasterBand(1).ReadAsArray()
    km = KMeans(n_clusters=3, init=np.array([[40.0], [120.0], [200.0]]), n_init=1, max_iter=5, algorithm="lloyd")
    km.fit(src.reshape(-1, 1).astype(float))
    order = np.argsort(np.argsort(km.cluster_centers_[:, 0]))
    labels = (order[km.labels_] + 1).reshape(src.shape)
    print(ds.GetDriver().ShortName, ds.RasterXSize, ds.RasterYSize, bool((labels == cls).all()))
)PY";

TEST(IsodataCommand, ClassifiesLanAndGeoTiffIntoTheWorkingFolder)
{
    CCommandFixture fx;
    int rows = 0;
    const std::vector<std::uint8_t> px = ThreeClusters(&rows);
    std::filesystem::create_directories(fx.File("in.v2"));
    // A LAN file in a folder with a '.', whose name has two; a GeoTIFF.
    const std::string lan = fx.File("in.v2/scene.part.lan");
    const std::string tif = fx.File("in.v2/field.tif");
    ASSERT_TRUE(WriteRaster(lan, px, 100, rows, LAN_U8));
    ASSERT_TRUE(WriteRaster(tif, px, 100, rows, LAN_U8));

    std::vector<std::string> checks;
    std::string want;
    for (const auto& [input, output] : {std::pair<std::string, std::string>{lan, "scene_cls.lan"}, {tif, "field_cls.lan"}}) {
        SCOPED_TRACE(input);
        fx.Ui().ExpectFile("Choose a Image.", input);
        ASSERT_EQ(fx.Run(kIsodata), ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty());
        std::vector<std::string> written{"isoDataLog.txt", output};
        std::sort(written.begin(), written.end());
        EXPECT_EQ(fx.Written(), written);
        for (const ShownEvent& e : fx.CommandEvents())
            EXPECT_TRUE(e.kind != "message" && e.kind != "window") << e.kind << " " << e.text;
        EXPECT_EQ(qvtest::ReadAllText(fx.File("isoDataLog.txt")), "");
        checks.push_back(input);
        checks.push_back(fx.File(output));
        want += "LAN 100 " + std::to_string(rows) + " True\n";
    }
    const qvtest::ProcessResult py = qvtest::RunPython(fx.Dir(), kKMeansCheck, checks);
    ASSERT_EQ(py.exitCode, 0) << py.output;
    EXPECT_EQ(py.output, want);
}

TEST(IsodataCommand, RefusalsWriteNothing)
{
    CCommandFixture fx;
    // A file that cannot be read: the image's own message.
    fx.Ui().ExpectFile("Choose a Image.", fx.File("missing.lan"));
    fx.Ui().ExpectMessage("Open file " + fx.File("missing.lan") + " error!");
    ASSERT_EQ(fx.Run(kIsodata), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty());
    EXPECT_TRUE(fx.Written().empty());

    // Two bytes a pixel.
    const std::string wide = fx.File("wide.lan");
    ASSERT_TRUE(WriteRaster(wide, std::vector<std::uint8_t>(24, 7), 6, 4, LAN_U16));
    fx.Ui().ExpectFile("Choose a Image.", wide);
    fx.Ui().ExpectMessage("Data type is not supported!");
    ASSERT_EQ(fx.Run(kIsodata), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty());
    EXPECT_EQ(fx.Ui().EventsOf("message").back().text, "Data type is not supported!");
    EXPECT_EQ(fx.Ui().EventsOf("message").back().type, MB_ICONEXCLAMATION);
    EXPECT_TRUE(fx.Written().empty());
}

TEST(WaveletTransformCommand, RunsSilently)
{
    CCommandFixture fx;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(fx.Run(kWaveletTransform), ECommandRun::Ran);
        EXPECT_TRUE(fx.CommandEvents().empty());
        EXPECT_TRUE(fx.Written().empty());
    }
    EXPECT_FALSE(fx.View().m_pImageView);
}

} // namespace
