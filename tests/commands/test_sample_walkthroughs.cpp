// The README's "Try it" walkthroughs: qvsample writes a fresh (small) sample
// folder, every qvrun line of the README's section runs there as written,
// and each step's files are read back by the program's own readers (GDAL
// under its raster class for GeoTIFF and ASCII grids), so the README stays
// true.
#include "erdasimg/ErdasImage.h"
#include "geometry/GeomPolygon.h"
#include "tin/TIN.h"
#include "tin/TINPoints.h"

#include "QvTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if defined(QV_QVRUN) && defined(QV_QVSAMPLE)

namespace {

namespace fs = std::filesystem;

// The qvrun lines of the README's "Try it" section, in order (indented code
// lines beginning with "qvrun ").
std::vector<std::string> ReadmeQvrunLines()
{
    std::ifstream in(fs::path(QV_TEST_DATA).parent_path().parent_path() / "README.md");
    std::vector<std::string> lines;
    std::string line;
    bool bInSection = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0)
            bInSection = line == "## Try it";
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

} // namespace

TEST(SampleWalkthroughs, TheReadmeQvrunLinesRunOnAFreshSampleFolder)
{
    const std::vector<std::string> lines = ReadmeQvrunLines();
    ASSERT_EQ(lines.size(), 12u) << "the README's Try it section changed: update this test's checks";

    qvtest::Scratch dir("qvsample");
    const std::string folder = dir.File("sample");
    qvtest::ProcessResult p = qvtest::RunCommand(std::string("'") + QV_QVSAMPLE + "' --small '" + folder + "'");
    ASSERT_EQ(p.exitCode, 0) << p.output;
    ASSERT_TRUE(fs::exists(fs::path(folder) / "README.txt"));

    for (const std::string& line : lines) {
        p = qvtest::RunCommand("cd '" + folder + "' && '" + QV_QVRUN + "' " + line.substr(6));
        ASSERT_EQ(p.exitCode, 0) << line << "\n" << p.output;
        EXPECT_EQ(p.output.find("message MB_ICONEXCLAMATION"), std::string::npos) << line << "\n" << p.output;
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

    // 2. Photos: the adjustment's last round and the orthophoto, mostly covered.
    EXPECT_GT(LineCount(file("blockResult2.txt")), 20);
    const double orthoMean = RasterMean(file("ortho.lan"), &cols, &rows, &bands);
    EXPECT_GT(cols, 100);
    EXPECT_GT(rows, 100);
    EXPECT_GT(orthoMean, 40.0);   // the ground's greys, few empty cells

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

    // 4. Images: a colour region image, its outlines and the rectangles.
    RasterMean(file("regions_seg.lan"), &cols, &rows, &bands);
    EXPECT_EQ(bands, 3);
    EXPECT_TRUE(fs::exists(file("regions_seg.poly")));
    EXPECT_TRUE(fs::exists(file("regions_seg_obj.vec")));
    for (const char* vec : {"regions_seg.vec", "regions_seg_rect.vec"}) {
        CGeomPolygon set;
        ASSERT_EQ(set.ReadVec(file(vec)), 1) << vec;
        EXPECT_GT(set.m_nPolygons, 5) << vec;
    }
}

#endif
