// Image > Create Orthophoto, Bundle Adjustment and Space Resection: the
// test bed's block over its DEM (grid from the test's own footprints, cells
// equal to the photo pixels seen at their corners, targets where the truth
// puts them), the two-box mosaic, insets, many photos, the refusals; the
// bundle adjustment of the exact block and its range messages from faulty
// files; the resection's checks.
#include "CommandTestSupport.h"
#include "FlatPhotos.h"
#include "TestBed.h"

#include "BundleTruth.h"

#include "erdasimg/ErdasImage.h"
#include "numerics/Points.h"
#include "platform/CLocale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using qvtest::CCommandFixture;
using qvtest::CFlatPhoto;

namespace {

constexpr int kOrthophoto = 32873;
constexpr int kBundle = 32915;
constexpr int kResection = 32875;

constexpr const char kDemTitle[] = "Please select a DEM";
constexpr const char kPhotosTitle[] = "Please select images to create ortho";
constexpr const char kExtentCaption[] = "Input the extent for the image";
constexpr const char kSaveTitle[] = "Please input the ortho photo name";

// Runs Create Orthophoto: the DEM, the photos, the extent (fields left as
// shown when empty) and, when given, the output name.
void RunOrtho(CCommandFixture& fx, const std::string& dem, const std::vector<std::string>& photos,
              std::vector<std::pair<std::string, std::string>> extent, const std::string& out)
{
    fx.Ui().ExpectFile(kDemTitle, dem);
    fx.Ui().ExpectFiles(kPhotosTitle, photos);
    fx.Ui().ExpectDialog(kExtentCaption, std::move(extent));
    if (!out.empty())
        fx.Ui().ExpectFile(kSaveTitle, out);
    EXPECT_EQ(fx.Run(kOrthophoto), qv::ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
}

std::vector<std::pair<std::string, std::string>> Extent(double x0, double y0, double x1, double y1, double s)
{
    return {{"XStart", qv::FormatC("%.6f", x0)},
            {"YStart", qv::FormatC("%.6f", y0)},
            {"XEnd", qv::FormatC("%.6f", x1)},
            {"YEnd", qv::FormatC("%.6f", y1)},
            {"Cell Size", qv::FormatC("%.6f", s)}};
}

// The footprint box of a test bed photo at height Z with the insets m
// (left, right, top, bottom), by the test's own projection.
DRect Footprint(const qvtest::CTestPhoto& p, const double m[4], double Z)
{
    const double cA = p.m_nXStart + p.m_nCols * m[0], cB = p.m_nXStart + p.m_nCols * (1.0 - m[1]);
    const double rA = p.m_nYStart + p.m_nRows * m[2], rB = p.m_nYStart + p.m_nRows * (1.0 - m[3]);
    DRect b(1e300, 1e300, -1e300, -1e300);
    for (const auto& [c, r] : {std::pair{cA, rA}, {cA, rB}, {cB, rB}, {cB, rA}}) {
        double X, Y;
        EXPECT_TRUE(p.PixelToGroundAtZ(c, r, Z, &X, &Y));
        b.m_dX0 = std::min(b.m_dX0, X), b.m_dX1 = std::max(b.m_dX1, X);
        b.m_dY0 = std::min(b.m_dY0, Y), b.m_dY1 = std::max(b.m_dY1, Y);
    }
    return b;
}

bool Inside(const qvtest::CTestPhoto& p, const double m[4], double Z, double X, double Y)
{
    // The inset rectangle of frame pixels, seen from the ground point.
    double c, r;
    if (!p.GroundToPixel({X, Y, Z}, &c, &r))
        return false;
    return c >= p.m_nXStart + p.m_nCols * m[0] && c <= p.m_nXStart + p.m_nCols * (1.0 - m[1])
           && r >= p.m_nYStart + p.m_nRows * m[2] && r <= p.m_nYStart + p.m_nRows * (1.0 - m[3]);
}

// The test bed block on 400-pixel frames (cells of about 2.8 m on the
// ground), its photos and DEM written once.
struct CSmallBlock {
    qvtest::CTestBedOptions o = [] {
        qvtest::CTestBedOptions x;
        x.m_nFramePixels = 400;
        return x;
    }();
    qvtest::CTestBed bed{o};
    qvtest::Scratch dir{"qv_ortho_block"};
    qvtest::CBlockFiles files = bed.WriteBlock(dir.Path().string());
    std::vector<std::vector<std::uint8_t>> pixels;
    CErdasImage dem;

    CSmallBlock()
    {
        for (int i = 0; i < bed.PhotoCount(); ++i)
            pixels.push_back(bed.RenderPhoto(i));
        dem.Open(files.m_strDem);
    }
    double DemAt(double X, double Y) const
    {
        double z = 0.0;
        return dem.GetPixelAtMap(0, X, Y, &z) ? z : 0.0;
    }
};

const CSmallBlock& Block()
{
    static const CSmallBlock b;
    return b;
}

} // namespace

TEST(OrthophotoCommand, SixPhotosOverTheDemMakeTheMosaicOfTheirFootprints)
{
    const CSmallBlock& blk = Block();
    const qvtest::CTestBed& bed = blk.bed;
    const double m[4] = {0.3, 0.3, 0.2, 0.2};
    const DRect& E = bed.GroundExtent();
    const double s = 3.0;
    CCommandFixture fx;
    RunOrtho(fx, blk.files.m_strDem, blk.files.m_vLan, Extent(E.m_dX0, E.m_dY0, E.m_dX1, E.m_dY1, s),
             fx.File("ortho.lan"));
    EXPECT_TRUE(fx.Ui().Messages().empty());
    ASSERT_EQ(fx.Written(), std::vector<std::string>{"ortho.lan"});

    // The grid: the union of the footprint boxes at the DEM height under
    // each centre, clipped to the extent.
    DRect O(1e300, 1e300, -1e300, -1e300);
    for (const qvtest::CTestPhoto& p : bed.Photos()) {
        const DRect b = Footprint(p, m, blk.DemAt(p.m_C.x, p.m_C.y));
        O.m_dX0 = std::min(O.m_dX0, std::max(b.m_dX0, E.m_dX0));
        O.m_dY0 = std::min(O.m_dY0, std::max(b.m_dY0, E.m_dY0));
        O.m_dX1 = std::max(O.m_dX1, std::min(b.m_dX1, E.m_dX1));
        O.m_dY1 = std::max(O.m_dY1, std::min(b.m_dY1, E.m_dY1));
    }
    CErdasImage out;
    ASSERT_EQ(out.Open(fx.File("ortho.lan")), 1);
    const LanHeader& h = *out.GetHeader();
    EXPECT_NEAR(h.XMAP, O.m_dX0, 0.1);   // single precision at 666000
    EXPECT_NEAR(h.YMAP, O.m_dY1, 0.1);
    EXPECT_EQ(h.XCELL, 3.0f);
    EXPECT_EQ(h.YCELL, -3.0f);
    EXPECT_EQ(h.ICOLS, int(std::trunc((O.m_dX1 - O.m_dX0) / s)));
    EXPECT_EQ(h.IROWS, int(std::trunc((O.m_dY1 - O.m_dY0) / s)));
    EXPECT_EQ(h.NBANDS, 1);
    EXPECT_EQ(h.XSTART, 0);
    EXPECT_EQ(h.YSTART, 0);

    // Every tenth cell: the pixel of the last photo whose inset footprint
    // holds the cell's corner, seen at the DEM height there (position
    // truncated), or 0 where no photo does. A cell on a footprint's edge or
    // a pixel border may go either way.
    const unsigned char* px = out.GetBands()[0];
    int nCompared = 0, nEqual = 0, nCovered = 0;
    for (int r = 0; r < h.IROWS; r += 3)
        for (int c = 0; c < h.ICOLS; c += 3) {
            const double X = h.XMAP + c * s, Y = h.YMAP - r * s, Z = blk.DemAt(X, Y);
            int expect = 0;
            for (int i = bed.PhotoCount() - 1; i >= 0; --i) {
                const qvtest::CTestPhoto& p = bed.Photo(i);
                const double mm[4] = {0.3, 0.3, 0.2, 0.2};
                if (!Inside(p, mm, Z, X, Y))
                    continue;
                double col, row;
                p.GroundToPixel({X, Y, Z}, &col, &row);
                const int rc = int(std::floor(col - p.m_nXStart)), rr = int(std::floor(row - p.m_nYStart));
                expect = blk.pixels[std::size_t(i)][std::size_t(rr) * std::size_t(p.m_nCols) + std::size_t(rc)];
                ++nCovered;
                break;
            }
            ++nCompared;
            nEqual += px[std::size_t(r) * std::size_t(h.ICOLS) + std::size_t(c)] == expect;
        }
    EXPECT_GT(nCovered, nCompared / 2);
    EXPECT_GE(nEqual, nCompared * 98 / 100) << nEqual << " of " << nCompared;
}

TEST(OrthophotoCommand, TargetsStandWhereTheTruthPutsThem)
{
    const CSmallBlock& blk = Block();
    const qvtest::CTestBed& bed = blk.bed;
    // One metre cells over the middle of the block.
    const DRect& E = bed.GroundExtent();
    const double cx = (E.m_dX0 + E.m_dX1) / 2.0, cy = (E.m_dY0 + E.m_dY1) / 2.0;
    const DRect R(cx - 300.0, cy - 250.0, cx + 300.0, cy + 250.0);
    CCommandFixture fx;
    RunOrtho(fx, blk.files.m_strDem, blk.files.m_vLan, Extent(R.m_dX0, R.m_dY0, R.m_dX1, R.m_dY1, 1.0),
             fx.File("ortho.tif"));
    CErdasImage out;
    ASSERT_EQ(out.Open(fx.File("ortho.tif")), 1);
    const LanHeader& h = *out.GetHeader();
    const unsigned char* px = out.GetBands()[0];
    // The centroid of the darkness within 7 m of each target (inside its
    // bright plate): the cross is symmetric, so it stands at the target's
    // centre.
    const double gsd = bed.Photo(0).m_dGroundPixel;
    int n = 0;
    for (const qvtest::CTarget& t : bed.Targets()) {
        const int c0 = int((t.m_P.x - h.XMAP) / h.XCELL), r0 = int((t.m_P.y - h.YMAP) / h.YCELL);
        if (c0 < 10 || r0 < 10 || c0 >= h.ICOLS - 10 || r0 >= h.IROWS - 10)
            continue;
        double sx = 0.0, sy = 0.0, sw = 0.0;
        for (int r = r0 - 7; r <= r0 + 7; ++r)
            for (int c = c0 - 7; c <= c0 + 7; ++c) {
                const double v = px[std::size_t(r) * std::size_t(h.ICOLS) + std::size_t(c)];
                // Weighted by darkness below the plate's grey.
                const double w = std::max(0.0, 200.0 - v);
                sx += w * (h.XMAP + c * h.XCELL);
                sy += w * (h.YMAP + r * h.YCELL);
                sw += w;
            }
        ASSERT_GT(sw, 0.0) << "target " << t.m_nId;
        EXPECT_NEAR(sx / sw, t.m_P.x, gsd) << "target " << t.m_nId;
        EXPECT_NEAR(sy / sw, t.m_P.y, gsd) << "target " << t.m_nId;
        ++n;
    }
    EXPECT_GE(n, 4);
}

// Vertical photos of 400 x 200 pixels over flat ground at height 0, one
// metre a pixel: with insets the middle 160 x 120 m of each.
TEST(OrthophotoCommand, TwoBoxesMakeOneGridWithTheSecondPhotoOnTop)
{
    CCommandFixture fx;
    const std::string dem = qvtest::WriteFlatDem(fx.File("flat.dem"), -300.0, 300.0, 300, 300, 2.0);
    CFlatPhoto a, b;
    a.nCols = b.nCols = 400;
    a.nRows = b.nRows = 200;
    a.X = 20.0, a.Y = 20.0, a.nGrey = 50;    // inset box [-60, 100] x [-40, 80]
    b.X = 140.0, b.Y = 70.0, b.nGrey = 200;  // [60, 220] x [10, 130]
    a.Write(fx.File("a"));
    b.Write(fx.File("b"));
    // Clipped to [0, 160] x [0, 90]: [0, 100] x [0, 80] and [60, 160] x [10, 90].
    // The photos are typed without extension: the dialog gives them ".lan".
    RunOrtho(fx, dem, {fx.File("a"), fx.File("b")}, Extent(0.0, 0.0, 160.0, 90.0, 1.0), fx.File("ortho.lan"));
    EXPECT_TRUE(fx.Ui().Messages().empty()) << ::testing::PrintToString(fx.Ui().Messages());
    CErdasImage out;
    ASSERT_EQ(out.Open(fx.File("ortho.lan")), 1);
    const LanHeader& h = *out.GetHeader();
    EXPECT_EQ(h.ICOLS, 160);
    EXPECT_EQ(h.IROWS, 90);
    EXPECT_EQ(h.XMAP, 0.0f);
    EXPECT_EQ(h.YMAP, 90.0f);
    // Cell (c, r) shows the ground at its corner (c, 90 - r).
    const auto at = [&](double X, double Y) {
        return int(out.GetBands()[0][std::size_t(90.0 - Y) * 160 + std::size_t(X)]);
    };
    EXPECT_EQ(at(30.0, 40.0), 50);    // the first photo only
    EXPECT_EQ(at(80.0, 40.0), 200);   // the overlap: the second photo stands
    EXPECT_EQ(at(130.0, 40.0), 200);  // the second only
    EXPECT_EQ(at(30.0, 86.0), 0);     // neither
    EXPECT_EQ(at(130.0, 5.0), 0);
}

TEST(OrthophotoCommand, InsetsOnlyWhenSeveralPhotosAreSelected)
{
    CCommandFixture fx;
    const std::string dem = qvtest::WriteFlatDem(fx.File("flat.dem"), -300.0, 300.0, 300, 300, 2.0);
    CFlatPhoto a, b;
    a.nCols = b.nCols = 400;
    a.nRows = b.nRows = 200;
    a.X = 20.0, a.Y = 20.0;
    b.X = 20.0, b.Y = 20.0;
    const std::string pa = a.Write(fx.File("a")), pb = b.Write(fx.File("b"));
    struct Case {
        std::vector<std::string> photos;
        double x0, y1, w, hgt;   // the footprint box
    };
    // One photo: the whole raster, 400 x 200 m; two: the middle 0.4 x 0.6 of it.
    for (const Case& c : {Case{{pa}, -180.0, 120.0, 400.0, 200.0}, Case{{pa, pb}, -60.0, 80.0, 160.0, 120.0}}) {
        SCOPED_TRACE(c.photos.size());
        std::filesystem::remove(fx.File("ortho.lan"));
        RunOrtho(fx, dem, c.photos, Extent(-250.0, -250.0, 250.0, 250.0, 3.0), fx.File("ortho.lan"));
        CErdasImage out;
        ASSERT_EQ(out.Open(fx.File("ortho.lan")), 1);
        const LanHeader& h = *out.GetHeader();
        EXPECT_NEAR(h.XMAP, c.x0, 1e-4);
        EXPECT_NEAR(h.YMAP, c.y1, 1e-4);
        EXPECT_EQ(h.ICOLS, int(c.w / 3.0));   // truncated: 133 of 133.3, 53 of 53.3
        EXPECT_EQ(h.IROWS, int(c.hgt / 3.0));
    }
}

TEST(OrthophotoCommand, ThreeHundredPhotosAreAllUsed)
{
    CCommandFixture fx;
    const std::string dem = qvtest::WriteFlatDem(fx.File("flat.dem"), -100.0, 100.0, 1600, 100, 2.0);
    std::vector<std::string> photos;
    for (int k = 0; k < 300; ++k) {
        CFlatPhoto p;
        p.nCols = 20, p.nRows = 10;   // insets: the middle 8 x 6 m
        p.X = 10.0 * k, p.Y = 0.0;
        p.nGrey = static_cast<std::uint8_t>(1 + k % 250);
        photos.push_back(p.Write(fx.File("p" + std::to_string(k))));
    }
    RunOrtho(fx, dem, photos, Extent(-50.0, -50.0, 3050.0, 50.0, 1.0), fx.File("ortho.lan"));
    CErdasImage out;
    ASSERT_EQ(out.Open(fx.File("ortho.lan")), 1);
    const LanHeader& h = *out.GetHeader();
    // From the first photo's box to the last one's: [-4, 2994] x [-3, 3].
    EXPECT_NEAR(h.XMAP, -4.0, 1e-4);
    EXPECT_EQ(h.ICOLS, 2998);
    // The last photo's cells.
    const int c = int(2990.0 - h.XMAP), r = int(h.YMAP - 0.0);
    EXPECT_EQ(out.GetBands()[0][std::size_t(r) * std::size_t(h.ICOLS) + std::size_t(c)], 1 + 299 % 250);
}

// A rectangle beside the photo's footprint is refused at OK (here then
// cancelled); a photo without its orientation leaves nothing to make, said
// before the rectangle is asked; a grid narrower than a cell is said once
// the name is chosen. Nothing is written.
TEST(OrthophotoCommand, DroppedPhotosAndGridsThatCannotBeMade)
{
    constexpr const char kNoPhoto[] =
        "No photo can be used: none has a readable orientation file, a readable raster and a footprint on the "
        "ground!";
    struct Case {
        const char* what;
        bool bOrientation;                   // the photo's .orn is there
        double x0, y0, x1, y1;               // the extent
        int nExtent;                         // showings of the extent dialog (the second cancelled)
        bool bSave;                          // the save dialog is shown
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"outside the extent", true, 500.0, 500.0, 600.0, 600.0, 2, false,
         {"The rectangle meets no photo's footprint!"}},
        {"reversed", true, 100.0, -100.0, -100.0, 100.0, 2, false, {"The rectangle meets no photo's footprint!"}},
        {"no orientation file", false, -100.0, -100.0, 100.0, 100.0, 0, false, {kNoPhoto}},
        {"narrower than a cell", true, 0.0, 0.0, 0.5, 50.0, 1, true, {"Cannot create the orthophoto grid!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Messages are answered as they come and recorded.
        CCommandFixture fx;
        const std::string dem = qvtest::WriteFlatDem(fx.File("flat.dem"), -300.0, 300.0, 300, 300, 2.0);
        const std::string photo = CFlatPhoto{}.Write(fx.File("a"));
        if (!c.bOrientation)
            std::filesystem::remove(fx.File("a.orn"));
        fx.Ui().ExpectFile(kDemTitle, dem);
        fx.Ui().ExpectFiles(kPhotosTitle, {photo});
        if (c.nExtent > 0)
            fx.Ui().ExpectDialog(kExtentCaption, Extent(c.x0, c.y0, c.x1, c.y1, 1.0));
        if (c.nExtent > 1)
            fx.Ui().ExpectDialog(kExtentCaption, {}, qv::IDCANCEL);
        if (c.bSave)
            fx.Ui().ExpectFile(kSaveTitle, fx.File("ortho.lan"));
        EXPECT_EQ(fx.Run(kOrthophoto), qv::ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        EXPECT_EQ(fx.Ui().Messages(), c.messages);
        EXPECT_TRUE(fx.Written().empty()) << ::testing::PrintToString(fx.Written());
    }
}

// A photo whose raster cannot be read is dropped after the reader's
// message, before the rectangle is asked; with no other photo nothing is
// left to make.
TEST(OrthophotoCommand, UnreadablePhotoRasterIsDroppedAfterItsMessage)
{
    CCommandFixture fx;
    const std::string dem = qvtest::WriteFlatDem(fx.File("flat.dem"), -300.0, 300.0, 300, 300, 2.0);
    CFlatPhoto a;
    const std::string pa = a.Write(fx.File("a"));
    std::filesystem::resize_file(pa, 200);   // fewer pixels than its header says
    fx.Ui().ExpectFile(kDemTitle, dem);
    fx.Ui().ExpectFiles(kPhotosTitle, {pa});
    EXPECT_EQ(fx.Run(kOrthophoto), qv::ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    EXPECT_EQ(fx.Ui().Messages(),
              (std::vector<std::string>{"Open file " + pa + " error!",
                                        "No photo can be used: none has a readable orientation file, a readable "
                                        "raster and a footprint on the ground!"}));
    EXPECT_TRUE(fx.Written().empty());
}

// A GeoTIFF DEM of 0.1 m cells at an easting of 32,500,000.125 (floats are
// 2 m apart there, 0.5 m at its northing): every orthophoto cell takes its
// height from the DEM cell its corner lies in, as GDAL reads the DEM. The
// corners lie on the DEM cells' centres; each DEM cell's height sends the
// ray to its own photo column (the photo's value is its column), so a cell
// taken from a neighbour shows another value. A 32-bit float DEM is read
// row by row, a 64-bit one cell by cell; the mosaic is a GeoTIFF too, in the
// DEM's coordinate system (zone-prefixed UTM, EPSG:4647).
TEST(OrthophotoCommand, FineCellsOfAZonePrefixedDemGiveTheHeightOfTheCellTheCornerLiesIn)
{
    const double x0 = 32500000.125, y1 = 5600000.125, cell = 0.1;
    const int nCols = 12, nRows = 3;
    // A vertical photo 5 m west of the DEM, 1000 m up, one metre a pixel at
    // height 0; pixel value = column.
    CFlatPhoto cam;
    cam.nCols = 256;
    cam.nRows = 64;
    cam.X = x0 - 5.0;
    cam.Y = y1 - 0.15;
    cam.Z = 1000.0;
    const qvtest::CTestPhoto truth = cam.Photo("a");
    // The height that puts the centre of DEM cell (r, c) on the middle of
    // photo column 128 + n + 0.5, n different for every cell.
    std::string heights;
    for (int r = 0; r < nRows; ++r)
        for (int c = 0; c < nCols; ++c) {
            const double n = 20.0 + 3.0 * (r * nCols + c);
            const double D = x0 + (c + 0.5) * cell - cam.X;
            heights += qv::FormatC("%.17g ", cam.Z - cam.dFocal / cam.dPixel * D / (n + 0.5));
        }
    for (const char* szType : {"Float32", "Float64"}) {
        SCOPED_TRACE(szType);
        CCommandFixture fx;
        std::vector<std::uint8_t> columns(std::size_t(cam.nCols) * std::size_t(cam.nRows));
        for (std::size_t i = 0; i < columns.size(); ++i)
            columns[i] = static_cast<std::uint8_t>(i % std::size_t(cam.nCols));
        const std::string photo = fx.File("a.lan");
        ASSERT_TRUE(qvtest::WriteLanBytes(photo, columns, cam.nCols, cam.nRows));
        ASSERT_TRUE(qvtest::WriteTextFile(fx.File("a.orn"), truth.OrientationText(photo, "a")));
        const auto made = qvtest::RunPython(fx.Dir(), R"(
import sys, numpy as np
from osgeo import gdal, osr
z = np.array([float(v) for v in sys.argv[3].split()]).reshape(3, 12)
d = gdal.GetDriverByName('GTiff').Create(sys.argv[1], 12, 3, 1, getattr(gdal, 'GDT_' + sys.argv[2]))
d.SetGeoTransform((32500000.125, 0.1, 0.0, 5600000.125, 0.0, -0.1))
cs = osr.SpatialReference()
cs.ImportFromEPSG(4647)
d.SetSpatialRef(cs)
d.GetRasterBand(1).WriteArray(z)
)", {fx.File("dem.tif"), szType, heights});
        ASSERT_EQ(made.exitCode, 0) << made.output;

        // The mosaic's corners on the DEM cells' centres.
        RunOrtho(fx, fx.File("dem.tif"), {photo},
                 Extent(x0 + cell / 2, y1 - cell / 2 - nRows * cell - cell / 2, x0 + cell / 2 + nCols * cell + cell / 2,
                        y1 - cell / 2, cell),
                 fx.File("ortho.tif"));
        EXPECT_TRUE(fx.Ui().Messages().empty()) << ::testing::PrintToString(fx.Ui().Messages());
        // GDAL's reading: per mosaic cell, its corner as the mosaic's file
        // places it, the DEM cell that corner lies in and its height, and the
        // mosaic's value.
        const auto read = qvtest::RunPython(fx.Dir(), R"(
import sys, math
from osgeo import gdal
o = gdal.Open(sys.argv[1]); d = gdal.Open(sys.argv[2])
og, dg = o.GetGeoTransform(), d.GetGeoTransform()
assert o.GetSpatialRef() is not None and o.GetSpatialRef().IsSame(d.GetSpatialRef()), o.GetProjection()
inv = gdal.InvGeoTransform(dg)
v, z = o.ReadAsArray(), d.ReadAsArray()
print(o.RasterXSize, o.RasterYSize)
for r in range(o.RasterYSize):
    for c in range(o.RasterXSize):
        X, Y = og[0] + c * og[1], og[3] + r * og[5]
        px, ln = gdal.ApplyGeoTransform(inv, X, Y)
        px, ln = int(math.floor(px)), int(math.floor(ln))
        print('%.17g %.17g %d %d %.17g %d' % (X, Y, ln, px, z[ln, px], v[r, c]))
)", {fx.File("ortho.tif"), fx.File("dem.tif")});
        ASSERT_EQ(read.exitCode, 0) << read.output;
        std::istringstream in(read.output);
        int cols = 0, rows = 0;
        in >> cols >> rows;
        EXPECT_EQ(cols, nCols);
        EXPECT_EQ(rows, nRows);
        for (int k = 0; k < cols * rows; ++k) {
            double X = 0, Y = 0, Z = 0;
            int r = -1, c = -1, v = -1;
            in >> X >> Y >> r >> c >> Z >> v;
            ASSERT_FALSE(in.fail()) << read.output;
            EXPECT_EQ(r * nCols + c, k) << "the corner lies on the centre of its own DEM cell";
            double col = 0, row = 0;
            ASSERT_TRUE(truth.GroundToPixel({X, Y, Z}, &col, &row));
            EXPECT_EQ(v, static_cast<int>(std::floor(col))) << "mosaic cell " << k << " at " << X << " " << Y;
        }
    }
}

// ---------------------------------------------------------------------------
// Bundle Adjustment

TEST(BundleAdjustmentCommand, ExactBlockGivesTheTruthInFilesNamedByTheStem)
{
    const qvtest::CTestBed bed;
    qvtest::CProjectOptions o;
    o.m_dCentreOffset = 1.0;
    o.m_dAngleOffsetDeg = 0.1;
    const qvtest::CTestProject truth = bed.MakeProject(o);
    CCommandFixture fx;
    std::filesystem::create_directory(fx.File("proj"));
    const qvtest::CProjectFiles files = truth.Write(fx.File("proj"), "blk.a");
    fx.Ui().SetStrictMessages(true);
    fx.Ui().ExpectFile("Choose a Project File.", files.m_strProject);
    EXPECT_EQ(fx.Run(kBundle), qv::ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    EXPECT_TRUE(fx.Ui().Messages().empty());
    // The results in the working folder under the stem "blk".
    for (const char* name : {"blkResultInit.txt", "blkBundleMat0.txt", "blkSolution0.txt", "blkResult0.txt",
                             "blkResult2.txt", "blk_PassPt.txt"})
        EXPECT_TRUE(std::filesystem::exists(fx.File(name))) << name;
    EXPECT_FALSE(std::filesystem::exists(fx.File("proj/blkResult2.txt")));

    // Result2: per photo its strip and name, then omega, phi, kappa (rad),
    // Xs, Ys, Zs with six decimals: the truth to the last printed digit.
    std::FILE* fp = std::fopen(fx.File("blkResult2.txt").c_str(), "r");
    ASSERT_NE(fp, nullptr);
    for (std::size_t k = 0; k < truth.m_vTruth.size(); ++k) {
        int strip = -1;
        char name[512] = {};
        double v[6];
        ASSERT_EQ(std::fscanf(fp, " Strip: %d, PhotoName: %511s", &strip, name), 2) << k;
        ASSERT_EQ(std::fscanf(fp, " %lf, %lf, %lf, %lf, %lf, %lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 6);
        double e[6];
        qvtest::BedExterior(truth.m_vTruth[k], e);
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(v[j], e[j], 5e-7 + 1e-7) << "photo " << k << " angle " << j;
            EXPECT_NEAR(v[3 + j], e[3 + j], 5e-7 + 1e-4) << "photo " << k << " centre " << j;
        }
    }
    std::fclose(fp);
}

TEST(BundleAdjustmentCommand, EachFaultyFileGivesItsRangeMessage)
{
    const qvtest::CTestBed bed;
    qvtest::CProjectOptions o;
    o.m_dTerrainSpacing = 250.0;
    struct Case {
        const char* what;
        int nControl;
        std::function<void(const qvtest::CProjectFiles&)> spoil;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"camera file missing", 5, [](const auto& f) { std::filesystem::remove(f.m_strCamera); },
         {"Open camera calibration file error!", "Read Camera Calibration File Error!"}},
        {"camera file cut short", 5, [](const auto& f) { qvtest::WriteTextFile(f.m_strCamera, "cam x\nf\n"); },
         {"Read Camera Calibration File Error!"}},
        {"ground point file missing", 5, [](const auto& f) { std::filesystem::remove(f.m_strGpt); },
         {"Read GPT File Error!"}},
        {"ground point file cut short", 5, [](const auto& f) { qvtest::WriteTextFile(f.m_strGpt, "gpt\n3\n"); },
         {"Read GPT File Error!"}},
        {"project file cut short", 5, [](const auto& f) { qvtest::WriteTextFile(f.m_strProject, "prj info\n"); },
         {"Read Project File Error!"}},
        // Without control points the block floats: the system is singular.
        {"no control point", 0, [](const auto&) {}, {"Bundle adjustment failed!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        o.m_nControl = c.nControl;
        const qvtest::CTestProject truth = bed.MakeProject(o);
        CCommandFixture fx;
        const qvtest::CProjectFiles files = truth.Write(fx.Dir().Path().string(), "blk");
        c.spoil(files);
        fx.Ui().SetStrictMessages(true);
        fx.Ui().ExpectFile("Choose a Project File.", files.m_strProject);
        for (const std::string& msg : c.messages)
            fx.Ui().ExpectMessage(msg);
        EXPECT_EQ(fx.Run(kBundle), qv::ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        EXPECT_EQ(fx.Ui().Messages(), c.messages);
        for (const qv::ShownEvent& e : fx.Ui().EventsOf("message"))
            if (e.text != "Open camera calibration file error!") {
                EXPECT_EQ(e.type, qv::MB_ICONEXCLAMATION);
            }
        if (c.nControl > 0) {
            // A reader's failure writes nothing.
            EXPECT_TRUE(fx.Written().empty()) << ::testing::PrintToString(fx.Written());
        }
    }
}

// ---------------------------------------------------------------------------
// Space Resection

TEST(SpaceResectionCommand, ChecksItsInputsAndComputesNothing)
{
    struct Case {
        const char* what;
        bool bIni;
        bool bShortImage;
        std::vector<std::string> messages;
        bool bAsksControl;
    };
    const Case cases[] = {
        {"photo and .ini", true, false, {}, true},
        {"no .ini", false, false, {"Open Initial Orientation Parameters File error!"}, false},
        {"unreadable photo", true, true, {"Open file %s error!", "Open Image error!"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCommandFixture fx;
        fx.Ui().SetStrictMessages(true);
        const std::string lan = CFlatPhoto{}.Write(fx.File("photo"), ".ini");
        if (!c.bIni)
            std::filesystem::remove(fx.File("photo.ini"));
        if (c.bShortImage)
            std::filesystem::resize_file(lan, 200);
        const std::string gcp = fx.TextFile("gcp.txt", "gcp\n0\n0\n");
        std::vector<std::string> messages;
        for (const std::string& m : c.messages)
            messages.push_back(m == "Open file %s error!" ? "Open file " + lan + " error!" : m);
        fx.Ui().ExpectFile("Please select a image", lan);
        for (const std::string& m : messages)
            fx.Ui().ExpectMessage(m);
        if (c.bAsksControl)
            fx.Ui().ExpectFile("Please choose a Ground Control Point file", gcp);
        EXPECT_EQ(fx.Run(kResection), qv::ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        EXPECT_EQ(fx.Ui().Messages(), messages);
        EXPECT_TRUE(fx.Written().empty()) << ::testing::PrintToString(fx.Written());
        // Nothing but the dialogs and the messages.
        for (const qv::ShownEvent& e : fx.CommandEvents())
            EXPECT_TRUE(e.kind == "file" || e.kind == "message" || e.kind == "wait") << e.kind << " " << e.text;
    }
}
