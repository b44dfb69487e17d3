// Rasters the commands make from a raster lie on the map where the cells
// they came from lie. The image utilities (Subset's window, Sample Image's
// every Nth row and column, Scale Pixel Value, Difference Image): every
// output cell, placed by GDAL's reading of a GeoTIFF output or by the LAN
// header read back, finds the source cell it copies at its own map position,
// the source placed by the geotransform the test wrote. Every command that
// writes a raster made from a raster: GDAL reads the source's geotransform
// and coordinate system from its GeoTIFF output, the LAN header holds the
// geotransform rounded to floats.
#include "CommandTestSupport.h"
#include "HeadlessTestSupport.h"
#include "ImageTestSupport.h"

#include "erdasimg/ErdasImage.h"
#include "platform/ScriptedInteraction.h"

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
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
// The byte source of the image commands: room for the descriptor windows'
// corners (a margin of 8 to 17 pixels from every border).
constexpr int kByteCols = 40;
constexpr int kByteRows = 36;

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
        EXPECT_FALSE(g.IsTurned());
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
    // Rows running north and columns running west: no command takes map
    // positions from them, but a window of one still lies where its cells do.
    const double gtNorth[6] = {1000.0, 2.0, 0.0, 1976.0, 0.0, 2.0};
    const double gtWest[6] = {1032.0, -2.0, 0.0, 2000.0, 0.0, -2.0};
    const Source north = WriteGeoTiff(fx.File("north.tif"), gtNorth, SourceValue);
    const Source west = WriteGeoTiff(fx.File("west.tif"), gtWest, SourceValue);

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
    const std::string winNorth = WindowAnswer(north.path, 4, 3, 6, 6);
    const std::string winWest = WindowAnswer(west.path, 4, 3, 6, 6);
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
        {"Subset of a GeoTIFF whose rows run north", kSubset, &north,
         {"file=" + north.path, "file=" + fx.File("north_sub.tif"), winNorth}, fx.File("north_sub.tif"), 6, 6, same},
        {"Subset of a GeoTIFF whose columns run west", kSubset, &west,
         {"file=" + west.path, "file=" + fx.File("west_sub.tif"), winWest}, fx.File("west_sub.tif"), 6, 6, same},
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

// Sample Image by 3 of a GeoTIFF with 0.3 m cells: the LAN header's cell
// size is 0.9 as a float, the exact 0.3 times 3 rounded once, not the
// header's 0.3 as a float times 3 rounded again (0.90000004).
TEST(ImagePlacement, SampleScalesTheExactCellSize)
{
    CCommandFixture fx;
    const double gt[6] = {665000.0, 0.3, 0.0, 201950.0, 0.0, -0.3};
    const Source src = WriteGeoTiff(fx.File("fine.tif"), gt, SourceValue);
    const HeadlessResult r = qvtest::RunHeadless(kSample, {"file=" + src.path, "value=3"});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered << r.strStopped;
    const std::vector<std::uint8_t> bytes = qvtest::ReadAllBytes(fx.File("fine_S3.lan"));
    ASSERT_GE(bytes.size(), 128u);
    float cell[2];
    std::memcpy(cell, bytes.data() + 120, sizeof cell);
    EXPECT_EQ(cell[0], 0.9f);
    EXPECT_EQ(cell[1], -0.9f);
    ASSERT_NE(0.9f, static_cast<float>(static_cast<double>(0.3f) * 3.0));
}

namespace {

// A 40 x 36 byte GeoTIFF through GDAL itself: a ramp with a checkerboard of
// 4 x 4 blocks, so that the feature and segmentation commands find something;
// in the coordinate system of the EPSG code nEpsg (none for 0).
std::string WriteByteGeoTiff(const std::string& path, const double gt[6], int nEpsg = 0)
{
    GDALAllRegister();
    GDALDatasetH ds =
        GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), kByteCols, kByteRows, 1, GDT_Byte, nullptr);
    EXPECT_NE(ds, nullptr) << path;
    if (ds == nullptr)
        return path;
    double g[6];
    std::copy(gt, gt + 6, g);
    EXPECT_EQ(GDALSetGeoTransform(ds, g), CE_None);
    if (nEpsg != 0) {
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        EXPECT_EQ(OSRImportFromEPSG(srs, nEpsg), OGRERR_NONE);
        EXPECT_EQ(GDALSetSpatialRef(ds, srs), CE_None);
        OSRDestroySpatialReference(srs);
    }
    std::vector<std::uint8_t> v(std::size_t(kByteCols) * kByteRows);
    for (int r = 0; r < kByteRows; ++r)
        for (int c = 0; c < kByteCols; ++c)
            v[std::size_t(r) * kByteCols + std::size_t(c)] =
                std::uint8_t((3 * c + 5 * r) % 256 + 40 * ((r / 4 + c / 4) % 2));
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, kByteCols, kByteRows, v.data(), kByteCols,
                           kByteRows, GDT_Byte, 0, 0),
              CE_None);
    GDALClose(ds);
    return path;
}

bool IsRasterOutput(const std::string& path)
{
    const std::string ext = std::filesystem::path(path).extension().string();
    return ext == ".lan" || ext == ".tif" || path.ends_with("qov");
}

} // namespace

// Every command that writes a raster made from a raster, at an ordinary UTM
// northing with 0.25 m cells (in UTM zone 32, EPSG:32632), at a
// zone-prefixed easting with 0.1 m cells (in zone-prefixed UTM, EPSG:4647)
// and at that easting in no coordinate system: GDAL reads the source's
// geotransform (a window's, for Subset; the cells twice as large, for
// Sample) and the source's coordinate system (none for none) from each
// GeoTIFF written, and each LAN file's header holds the geotransform as the
// format can, rounded to 32-bit floats.
TEST(ImagePlacement, EveryRasterMadeFromARasterKeepsTheSourceGeotransform)
{
    struct Geo {
        const char* szName;
        double gt[6];
        int nEpsg;
    };
    const Geo geos[] = {
        {"UTM northing, 0.25 m cells", {512345.25, 0.25, 0.0, 5432109.75, 0.0, -0.25}, 32632},
        {"zone-prefixed easting, 0.1 m cells", {32500000.125, 0.1, 0.0, 5600000.375, 0.0, -0.1}, 4647},
        {"no coordinate system", {32500000.125, 0.1, 0.0, 5600000.375, 0.0, -0.1}, 0},
    };
    for (const Geo& geo : geos) {
        SCOPED_TRACE(geo.szName);
        CCommandFixture fx;
        const std::string src = WriteByteGeoTiff(fx.File("src.tif"), geo.gt, geo.nEpsg);
        const std::string second = WriteByteGeoTiff(fx.File("second.tif"), geo.gt, geo.nEpsg);
        struct Case {
            const char* szName;
            int nId;
            std::vector<std::string> answers;
            // The raster files it writes, and where in the source's grid
            // they begin (window) and the cells they take (step).
            std::vector<std::string> outputs;
            int x0 = 0, y0 = 0, nStep = 1;
        };
        const std::vector<Case> cases = {
            {"Gaussian Smooth", 32881, {"file=" + src, "value=1", "file=" + fx.File("smooth.tif")}, {"smooth.tif"}},
            {"Gradient Image",
             32882,
             {"file=" + src, "file=" + fx.File("gradient.tif")},
             {"gradient.tif", "GradientX.lan", "GradientY.lan"}},
            {"Zero Crossing", 32839, {"file=" + src, "value=1", "value=0"}, {"src_LoG.lan", "src_0X.lan"}},
            {"Harris Corner", 32876, {"file=" + src, "value=1", "value=10"}, {"cornerResponse.lan"}},
            {"Structural Feature", 32885, {"file=" + src, "value=10", "value=7"}, {"cornerResponse.lan"}},
            {"Spiral Descriptor", 32891, {"file=" + src, "value=10", "value=8"}, {"cornerResponse.lan"}},
            {"Segmention",
             32822,
             {"dialog=Input Image=" + src + ";Output Image=" + fx.File("segments.tif")},
             {"segments.tif"}},
            {"ISODATA", 32809, {"file=" + src}, {"src_cls.lan"}},
            {"Entropy Map", 32908, {"file=" + src, "value=5"}, {"src_EntropyMap.lan"}},
            {"Subset", 32815, {"file=" + src, "file=" + fx.File("subset.tif"), WindowAnswer(src, 4, 3, 6, 5)},
             {"subset.tif"}, 4, 3, 1},
            {"Sample Image", kSample, {"file=" + src, "value=2"}, {"src_S2.lan"}, 0, 0, 2},
            {"Scale Pixel Value", kScale, {"file=" + src, "value=2", "file=" + fx.File("scaled.tif")}, {"scaled.tif"}},
            {"Difference Image",
             kDifference,
             {"file=" + src, "file=" + second, "file=" + fx.File("diff.tif")},
             {"diff.tif"}},
            {"I/O Test", 32777, {"file=" + src}, {"src.tifqov"}},
        };
        // Each output is kept under a name of its own (fixed names recur) and
        // checked at the end: "<copy>|<x0>|<y0>|<step>".
        std::filesystem::create_directory(fx.File("kept"));
        std::vector<std::string> specs;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.szName);
            const HeadlessResult r = qvtest::RunHeadless(c.nId, c.answers);
            EXPECT_TRUE(r.Ok()) << r.strUnanswered << r.strStopped;
            EXPECT_TRUE(qvtest::CommandMessages(r).empty()) << ::testing::PrintToString(qvtest::CommandMessages(r));
            std::vector<std::string> rasters;
            for (const std::string& w : r.written)
                if (IsRasterOutput(w))
                    rasters.push_back(std::filesystem::path(w).filename().string());
            std::sort(rasters.begin(), rasters.end());
            std::vector<std::string> want = c.outputs;
            std::sort(want.begin(), want.end());
            EXPECT_EQ(rasters, want);
            for (const std::string& name : rasters) {
                const std::string kept = fx.File("kept/" + std::to_string(specs.size()) + "_" + name);
                std::filesystem::copy_file(fx.File(name), kept);
                specs.push_back(kept + "|" + std::to_string(c.x0) + "|" + std::to_string(c.y0) + "|"
                                + std::to_string(c.nStep));
            }
        }
        specs.insert(specs.begin(), src);
        const auto py = qvtest::RunPython(fx.Dir(), R"(
import sys, struct
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
s = gdal.Open(sys.argv[1])
src, srs = s.GetGeoTransform(), s.GetSpatialRef()
bad = []
for item in sys.argv[2:]:
    path, x0, y0, n = item.rsplit('|', 3)
    x0, y0, n = int(x0), int(y0), int(n)
    X, Y = gdal.ApplyGeoTransform(src, x0, y0)
    want = (X, src[1] * n, src[2] * n, Y, src[4] * n, src[5] * n)
    if path.endswith('.lan'):
        got = struct.unpack('<4f', open(path, 'rb').read(128)[112:128])
        exp = tuple(float(np.float32(v)) for v in (want[0], want[3], want[1], want[5]))
        if got != exp:
            bad.append((path, got, exp))
    else:
        d = gdal.Open(path)
        got = d.GetGeoTransform(can_return_null=True)
        if d.GetDriver().ShortName != 'GTiff' or got != want:
            bad.append((path, d.GetDriver().ShortName, got, want))
        cs = d.GetSpatialRef()
        if (cs is None) != (srs is None) or (cs is not None and not cs.IsSame(srs)):
            bad.append((path, d.GetProjection(), s.GetProjection()))
assert not bad, bad
)", specs);
        EXPECT_EQ(py.exitCode, 0) << py.output;
    }
}
