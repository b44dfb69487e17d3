// Rasters the image utilities make from part of a raster (Subset's window,
// Sample Image's every Nth row and column) or cell for cell from one (Scale
// Pixel Value, Difference Image) lie on the map where the cells they came
// from lie: every output cell, placed by GDAL's reading of a GeoTIFF output
// or by the LAN header read back, finds the source cell it copies at its own
// map position, the source placed by the geotransform the test wrote.
#include "CommandTestSupport.h"
#include "HeadlessTestSupport.h"
#include "ImageTestSupport.h"

#include "erdasimg/ErdasImage.h"
#include "platform/ScriptedInteraction.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace qv;
using qvtest::CCommandFixture;

namespace {

constexpr int kSubset = 32815;
constexpr int kSample = 32843;
constexpr int kScale = 32903;
constexpr int kDifference = 32847;

constexpr int kCols = 16;
constexpr int kRows = 12;

// Source cell (r, c) holds a value no other cell holds.
double SourceValue(int r, int c)
{
    return 100.0 * r + c + 1.0;
}

// A source raster: where the test put it (the geotransform GDAL reads for a
// GeoTIFF, the LAN header's floats for a LAN file, both exact here).
struct Source {
    std::string path;
    double gt[6];
};

// A 16 x 12 float GeoTIFF written through GDAL itself, cell (r, c) f(r, c).
Source WriteGeoTiff(const std::string& path, const double gt[6], const std::function<double(int, int)>& f)
{
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), kCols, kRows, 1, GDT_Float64, nullptr);
    EXPECT_NE(ds, nullptr) << path;
    if (ds == nullptr)
        return {path, {}};
    double g[6];
    std::copy(gt, gt + 6, g);
    EXPECT_EQ(GDALSetGeoTransform(ds, g), CE_None);
    std::vector<double> v(std::size_t(kCols) * kRows);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c)
            v[std::size_t(r) * kCols + std::size_t(c)] = f(r, c);
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, kCols, kRows, v.data(), kCols, kRows,
                           GDT_Float64, 0, 0),
              CE_None);
    GDALClose(ds);
    Source s{path, {}};
    std::copy(gt, gt + 6, s.gt);
    return s;
}

// A 16 x 12 float LAN file whose frame starts at column 5, row 7 and whose
// first cell's outer corner lies at (665000, 201950), cells 2 m.
Source WriteLan(const std::string& path)
{
    CErdasImage img = qvtest::MakeRaster(LAN_F32, kCols, kRows, SourceValue);
    img.GetHeader()->XSTART = 5;
    img.GetHeader()->YSTART = 7;
    img.SetMapGeometry({665000.0, 201950.0, 2.0, -2.0});
    qv::CScriptedUiGuard ui;
    EXPECT_EQ(img.WriteImage(path), 0) << path;
    return {path, {665000.0, 2.0, 0.0, 201950.0, 0.0, -2.0}};
}

// An output read back: its geotransform (GDAL's for a GeoTIFF, the map
// geometry CErdasImage reads from a LAN header) and band 1.
struct Placed {
    bool bRead = false;
    double gt[6] = {};
    int nCols = 0;
    int nRows = 0;
    std::vector<double> values;
};

Placed ReadPlaced(const std::string& path)
{
    Placed p;
    if (IsLanPath(path)) {
        qv::CScriptedUiGuard ui;
        CErdasImage img;
        if (img.Open(path) != 1)
            return p;
        const CMapGeometry g = img.GetMapGeometry();
        EXPECT_TRUE(g.bNorthUp);
        const double gt[6] = {g.dXMap, g.dXCell, 0.0, g.dYMap, 0.0, g.dYCell};
        std::copy(gt, gt + 6, p.gt);
        p.nCols = img.GetSize().cx;
        p.nRows = img.GetSize().cy;
        for (int r = 0; r < p.nRows; ++r)
            for (int c = 0; c < p.nCols; ++c) {
                double v = 0.0;
                img.GetPixel(0, r, c, &v);
                p.values.push_back(v);
            }
        p.bRead = true;
        return p;
    }
    GDALAllRegister();
    GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
    if (ds == nullptr)
        return p;
    EXPECT_STREQ(GDALGetDriverShortName(GDALGetDatasetDriver(ds)), "GTiff") << path;
    const bool bGeo = GDALGetGeoTransform(ds, p.gt) == CE_None;
    EXPECT_TRUE(bGeo) << path << " has no geotransform";
    p.nCols = GDALGetRasterXSize(ds);
    p.nRows = GDALGetRasterYSize(ds);
    p.values.resize(std::size_t(p.nCols) * std::size_t(p.nRows));
    p.bRead = bGeo && GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, p.nCols, p.nRows, p.values.data(), p.nCols,
                                   p.nRows, GDT_Float64, 0, 0) == CE_None;
    GDALClose(ds);
    return p;
}

// The frame window's answer for the extent dialog: columns x0 .. x0 + w - 1
// and rows y0 .. y0 + h - 1 of the source, in its pixel frame (which starts
// at the XSTART and YSTART its reader gives it).
std::string WindowAnswer(const std::string& src, int x0, int y0, int w, int h)
{
    qv::CScriptedUiGuard ui;
    CErdasImage img;
    EXPECT_EQ(img.Open(src), 1) << src;
    const std::int64_t fx = img.GetOrigin().x, fy = img.GetOrigin().y;
    std::ostringstream s;
    s << "dialog=XStart=" << fx + x0 << ";XEnd=" << fx + x0 + w - 1 << ";YStart=" << fy + y0
      << ";YEnd=" << fy + y0 + h - 1;
    return s.str();
}

} // namespace

TEST(ImagePlacement, OutputCellsLieWhereTheSourceCellsTheyCopyLie)
{
    CCommandFixture fx;
    // North up at the example's place, and far east with cells of 0.1 m,
    // where a 32-bit float holds the easting only to 2 m.
    const double gtNear[6] = {665000.0, 2.0, 0.0, 201950.0, 0.0, -2.0};
    const double gtFar[6] = {32500000.125, 0.1, 0.0, 5400000.35, 0.0, -0.1};
    const Source near = WriteGeoTiff(fx.File("near.tif"), gtNear, SourceValue);
    const Source far = WriteGeoTiff(fx.File("far.tif"), gtFar, SourceValue);
    const Source ones = WriteGeoTiff(fx.File("ones.tif"), gtFar, [](int, int) { return 1.0; });
    const Source lan = WriteLan(fx.File("frame.lan"));

    struct Case {
        std::string name;
        int nId;
        const Source* pSrc;
        std::vector<std::string> answers;
        std::string out;
        // The output's size.
        int nCols, nRows;
        // The output value of a source cell's value.
        std::function<double(double)> value;
    };
    const auto same = [](double v) { return v; };
    const std::string win = WindowAnswer(near.path, 4, 3, 6, 6);
    const std::string winLan = WindowAnswer(lan.path, 4, 3, 6, 6);
    const std::string winFar = WindowAnswer(far.path, 4, 3, 6, 6);
    const std::vector<Case> cases = {
        {"Subset of a GeoTIFF to GeoTIFF", kSubset, &near, {"file=" + near.path, "file=" + fx.File("near_sub.tif"), win},
         fx.File("near_sub.tif"), 6, 6, same},
        {"Subset of a GeoTIFF to LAN", kSubset, &near, {"file=" + near.path, "file=" + fx.File("near_sub.lan"), win},
         fx.File("near_sub.lan"), 6, 6, same},
        {"Subset of a LAN file to GeoTIFF", kSubset, &lan, {"file=" + lan.path, "file=" + fx.File("lan_sub.tif"), winLan},
         fx.File("lan_sub.tif"), 6, 6, same},
        {"Subset of a LAN file to LAN", kSubset, &lan, {"file=" + lan.path, "file=" + fx.File("lan_sub.lan"), winLan},
         fx.File("lan_sub.lan"), 6, 6, same},
        {"Subset far east to GeoTIFF", kSubset, &far, {"file=" + far.path, "file=" + fx.File("far_sub.tif"), winFar},
         fx.File("far_sub.tif"), 6, 6, same},
        {"Sample of a GeoTIFF", kSample, &near, {"file=" + near.path, "value=3"}, fx.File("near_S3.lan"), 5, 4, same},
        {"Sample of a LAN file", kSample, &lan, {"file=" + lan.path, "value=3"}, fx.File("frame_S3.lan"), 5, 4, same},
        {"Scale far east to GeoTIFF", kScale, &far, {"file=" + far.path, "value=1", "file=" + fx.File("far_scaled.tif")},
         fx.File("far_scaled.tif"), kCols, kRows, same},
        {"Difference far east to GeoTIFF", kDifference, &far,
         {"file=" + far.path, "file=" + ones.path, "file=" + fx.File("far_diff.tif")}, fx.File("far_diff.tif"), kCols,
         kRows, [](double v) { return v - 1.0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HeadlessResult r = qvtest::RunHeadless(c.nId, c.answers);
        ASSERT_TRUE(r.Ok()) << r.strUnanswered << r.strStopped;
        EXPECT_TRUE(qvtest::CommandMessages(r).empty()) << ::testing::PrintToString(qvtest::CommandMessages(r));
        ASSERT_NE(std::find(r.written.begin(), r.written.end(), c.out), r.written.end())
            << ::testing::PrintToString(r.written);

        const Placed p = ReadPlaced(c.out);
        ASSERT_TRUE(p.bRead) << c.out;
        ASSERT_EQ(p.nCols, c.nCols);
        ASSERT_EQ(p.nRows, c.nRows);
        EXPECT_EQ(p.gt[2], 0.0);
        EXPECT_EQ(p.gt[4], 0.0);
        // Every output cell at the centre of the first source cell it covers
        // (its own centre when it is one source cell): the source cell found
        // there by the source's geotransform is the one it holds.
        const double* s = c.pSrc->gt;
        int nWrong = 0;
        std::string first;
        for (int row = 0; row < p.nRows; ++row)
            for (int col = 0; col < p.nCols; ++col) {
                const double x = p.gt[0] + col * p.gt[1] + 0.5 * s[1];
                const double y = p.gt[3] + row * p.gt[5] + 0.5 * s[5];
                const double sc = std::floor((x - s[0]) / s[1]), sr = std::floor((y - s[3]) / s[5]);
                const double got = p.values[std::size_t(row) * std::size_t(p.nCols) + std::size_t(col)];
                const bool bInside = sc >= 0 && sc < kCols && sr >= 0 && sr < kRows;
                if (!bInside || got != c.value(SourceValue(int(sr), int(sc)))) {
                    if (nWrong++ == 0) {
                        std::ostringstream m;
                        m.precision(12);
                        m << "cell (" << row << ", " << col << ") holds " << got << " and lies on source cell (" << sr
                          << ", " << sc << ")";
                        first = m.str();
                    }
                }
            }
        EXPECT_EQ(nWrong, 0) << first << "; output geotransform " << p.gt[0] << " " << p.gt[1] << " " << p.gt[3] << " "
                             << p.gt[5];
    }
}
