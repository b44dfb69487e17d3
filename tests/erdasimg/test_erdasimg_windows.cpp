// Raster windows, crops, samplers, gradients, 3 x 3 tests, template
// correlation, packed bitmaps and colour buffers.

#include "erdasimg/ErdasImage.h"

#include "dib/Dib.h"
#include "numerics/Geometry.h"
#include "platform/ScriptedInteraction.h"

#include "QvTestSupport.h"

#include <gtest/gtest.h>

#include <gdal.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void MakeImage(CErdasImage& img, int nPack, int nBands, int nCols, int nRows, bool bContiguous = false)
{
    LanHeader h = *img.GetHeader();
    h.IPACK = static_cast<std::uint16_t>(nPack);
    h.NBANDS = static_cast<std::uint16_t>(nBands);
    h.ICOLS = nCols;
    h.IROWS = nRows;
    ASSERT_EQ(img.CreateFromHeader(&h, bContiguous), 1);
}

// A byte image whose pixel (r, c) of band b is (b * 100 + r * nCols + c) mod 256.
void MakeNumbered(CErdasImage& img, int nBands, int nCols, int nRows)
{
    MakeImage(img, LAN_U8, nBands, nCols, nRows);
    for (int b = 0; b < nBands; ++b)
        for (int r = 0; r < nRows; ++r)
            for (int c = 0; c < nCols; ++c)
                img.SetPixel(b, r, c, (b * 100 + r * nCols + c) % 256);
}

double Pixel(const CErdasImage& img, int b, int r, int c)
{
    double v = -12345.0;
    EXPECT_TRUE(img.GetPixel(b, r, c, &v));
    return v;
}

double Bilinear(const CErdasImage& img, double r, double c, int b = 0)
{
    double v = -1.0;
    EXPECT_TRUE(img.GetPixelBilinear(b, r, c, &v));
    return v;
}

double Bicubic(const CErdasImage& img, double r, double c, int b = 0)
{
    double v = -1.0;
    EXPECT_TRUE(img.GetPixelBicubic(b, r, c, &v));
    return v;
}

class CTempDir {
public:
    CTempDir()
    {
        char tmpl[] = "/tmp/qv_windows_XXXXXX";
        const char* p = ::mkdtemp(tmpl);
        EXPECT_NE(p, nullptr);
        m_strPath = p ? p : "/tmp";
    }
    ~CTempDir() { std::system(("rm -rf '" + m_strPath + "'").c_str()); }
    std::string File(const std::string& name) const { return m_strPath + "/" + name; }

private:
    std::string m_strPath;
};

// The windows of a 3 x 3 block at every border and corner of a w x h image,
// one inside and one a pixel outside.
struct BorderWindow {
    const char* name;
    int x0, y0;      // top-left of a 3 x 3 window that still lies inside
    int dx, dy;      // the step that takes it one pixel out
};

std::vector<BorderWindow> BorderWindows(int w, int h)
{
    return {{"left", 0, h / 2, -1, 0},          {"right", w - 3, h / 2, 1, 0},   {"top", w / 2, 0, 0, -1},
            {"bottom", w / 2, h - 3, 0, 1},     {"top-left", 0, 0, -1, -1},      {"top-right", w - 3, 0, 1, -1},
            {"bottom-left", 0, h - 3, -1, 1},   {"bottom-right", w - 3, h - 3, 1, 1}};
}

} // namespace

// ---- windows ---------------------------------------------------------------------

TEST(ErdasWindows, EqualPixelCountReusesTheBufferOtherwiseItIsMadeAgain)
{
    CErdasImage img;
    MakeNumbered(img, 2, 12, 8);
    unsigned char** a = img.ExtractWindow(5, 9, 0, 3);   // 5 x 4
    ASSERT_NE(a, nullptr);
    unsigned char* pBand0 = a[0];
    unsigned char** b = img.ExtractWindow(0, 3, 0, 4);   // 4 x 5, same 20 pixels
    ASSERT_EQ(b, a);
    EXPECT_EQ(b[0], pBand0);
    EXPECT_EQ(img.m_szSub.cx, 4);
    EXPECT_EQ(img.m_szSub.cy, 5);
    // Contents follow the new shape: window row k, column j = pixel (k, j).
    for (int k = 0; k < 5; ++k)
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(b[0][k * 4 + j], Pixel(img, 0, k, j));
            EXPECT_EQ(b[1][k * 4 + j], Pixel(img, 1, k, j));
        }
    unsigned char** c = img.ExtractWindow(0, 5, 0, 3);   // 6 x 4 = 24 pixels
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c[0][23], Pixel(img, 0, 3, 5));
}

TEST(ErdasWindows, BufferIsMadeAgainWhenBandCountOrPixelSizeChange)
{
    // A buffer of one byte per pixel and one band would be overrun by a
    // window of the same pixel count with more bands or wider pixels.
    CErdasImage img;
    MakeNumbered(img, 1, 6, 6);
    ASSERT_NE(img.ExtractWindow(0, 3, 0, 3), nullptr);
    LanHeader h = *img.GetHeader();
    h.IPACK = LAN_F64;
    h.NBANDS = 3;
    img.FreeAll();
    ASSERT_EQ(img.CreateFromHeader(&h, false), 1);
    for (int b = 0; b < 3; ++b)
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 6; ++c)
                img.SetPixel(b, r, c, b * 1000.5 + r * 6 + c);
    // Same 16 pixels, but 3 bands of 8 bytes: ASan reports any overrun.
    unsigned char** w = img.ExtractWindow(2, 5, 2, 5);
    ASSERT_NE(w, nullptr);
    for (int b = 0; b < 3; ++b) {
        double v = 0.0;
        std::memcpy(&v, w[b] + 15 * 8, 8);
        EXPECT_EQ(v, b * 1000.5 + 5 * 6 + 5);
    }
}

TEST(ErdasWindows, EmptyWindowIsNullButTheRequestIsRecorded)
{
    CErdasImage img;
    MakeNumbered(img, 1, 10, 10);
    EXPECT_EQ(img.ExtractWindow(5, 4, 1, 3), nullptr);
    EXPECT_EQ(img.m_rcSub.x0, 5);
    EXPECT_EQ(img.m_rcSub.y0, 1);
    EXPECT_EQ(img.m_rcSub.x1, 4);
    EXPECT_EQ(img.m_rcSub.y1, 3);
    EXPECT_EQ(img.m_szSub.cx, 0);
    EXPECT_EQ(img.m_szSub.cy, 3);
    EXPECT_EQ(img.ExtractWindowBottomUp(0, 3, 2, 1, 0), nullptr);
    EXPECT_EQ(img.m_szSub.cy, 0);
}

TEST(ErdasWindows, EveryWindowFunctionAtTheBordersAndCorners)
{
    CErdasImage img;
    MakeNumbered(img, 3, 9, 7);
    for (const BorderWindow& bw : BorderWindows(9, 7)) {
        SCOPED_TRACE(bw.name);
        const int x0 = bw.x0, y0 = bw.y0;
        // Inside, touching the border: copied whole.
        unsigned char** w = img.ExtractWindow(x0, x0 + 2, y0, y0 + 2);
        ASSERT_NE(w, nullptr);
        for (int b = 0; b < 3; ++b)
            for (int k = 0; k < 9; ++k)
                EXPECT_EQ(w[b][k], Pixel(img, b, y0 + k / 3, x0 + k % 3));
        // Bottom-up: y counts from the bottom row.
        w = img.ExtractWindowBottomUp(x0, x0 + 2, y0, y0 + 2, 0);
        ASSERT_NE(w, nullptr);
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(w[1][k], Pixel(img, 1, 6 - y0 - k / 3, x0 + k % 3));
        w = img.ExtractWindowBottomUp(x0, x0 + 2, y0, y0 + 2, 1);
        ASSERT_NE(w, nullptr);
        for (int k = 0; k < 9; ++k)
            for (int b = 0; b < 3; ++b)
                EXPECT_EQ(w[0][3 * k + b], Pixel(img, b, 6 - y0 - k / 3, x0 + k % 3));
        CErdasImage crop;
        EXPECT_EQ(img.CropTo(x0, x0 + 2, y0, y0 + 2, true, &crop), 1);
        EXPECT_EQ(Pixel(crop, 2, 2, 2), Pixel(img, 2, y0 + 2, x0 + 2));
        crop.SetBands(nullptr);

        // One pixel out: nothing is read outside the image.
        const int ox = x0 + bw.dx, oy = y0 + bw.dy;
        EXPECT_EQ(img.ExtractWindow(ox, ox + 2, oy, oy + 2), nullptr);
        EXPECT_EQ(img.m_rcSub.x0, ox);
        EXPECT_EQ(img.ExtractWindowBottomUp(ox, ox + 2, oy, oy + 2, 0), nullptr);
        EXPECT_EQ(img.ExtractWindowBottomUp(ox, ox + 2, oy, oy + 2, 1), nullptr);
        EXPECT_EQ(img.CropTo(ox, ox + 2, oy, oy + 2, false, &crop), -1);
        std::vector<double> means, stds, ents;
        EXPECT_EQ(img.WindowMeanStd(ox + 1, oy + 1, 3, 3, &means, &stds), -1);
        EXPECT_EQ(img.WindowEntropy(ox + 1, oy + 1, 3, 3, &ents), -1);
        EXPECT_TRUE(means.empty() && ents.empty());
        EXPECT_EQ(img.WindowMeanStd(x0 + 1, y0 + 1, 3, 3, &means, &stds), 1);
        EXPECT_EQ(means.size(), 3u);
    }
}

TEST(ErdasWindows, BottomUpCountsRowsFromTheBottom)
{
    CErdasImage img;
    MakeNumbered(img, 1, 4, 10);
    unsigned char** w = img.ExtractWindowBottomUp(0, 0, 0, 1, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w[0][0], Pixel(img, 0, 9, 0));
    EXPECT_EQ(w[0][1], Pixel(img, 0, 8, 0));
    // Another mode with several bands copies nothing but keeps the bookkeeping.
    CErdasImage rgb;
    MakeNumbered(rgb, 3, 4, 4);
    ASSERT_NE(rgb.ExtractWindowBottomUp(0, 1, 0, 1, 0), nullptr);
    const unsigned char before = rgb.GetSubBands()[0][0];
    EXPECT_NE(rgb.ExtractWindowBottomUp(2, 3, 2, 3, 7), nullptr);
    EXPECT_EQ(rgb.GetSubBands()[0][0], before);
    EXPECT_EQ(rgb.m_rcSub.x0, 2);
}

TEST(ErdasWindows, CropBorrowsTheWindowWithShiftedOrigin)
{
    CErdasImage img;
    MakeNumbered(img, 2, 10, 8);
    img.GetHeader()->XSTART = 100;
    img.GetHeader()->YSTART = 50;
    img.GetHeader()->XMAP = 1000.0f;
    CErdasImage crop;
    ASSERT_EQ(img.CropTo(4, 6, 2, 3, true, &crop), 1);
    EXPECT_EQ(crop.GetSize().cx, 3);
    EXPECT_EQ(crop.GetSize().cy, 2);
    EXPECT_EQ(crop.GetOrigin().x, 104);
    EXPECT_EQ(crop.GetOrigin().y, 52);
    // The window's map origin is its own first cell's (cells 1 wide, -1 high).
    EXPECT_EQ(crop.GetHeader()->XMAP, 1004.0f);
    EXPECT_EQ(crop.GetHeader()->YMAP, -2.0f);
    EXPECT_EQ(crop.GetBands(), img.GetSubBands());
    EXPECT_FALSE(crop.OwnsBands());
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(Pixel(crop, 1, r, c), Pixel(img, 1, 2 + r, 4 + c));
    crop.SetBands(nullptr);
}

// Every road that makes a raster from a raster's cells (a raster on its
// whole grid, every Nth cell, a window top down or bottom up) lies where the
// cells it came from lie: written as GeoTIFF and read back by GDAL, the
// centre of the first source cell each output cell covers falls, by the
// geotransform the test gave the source, mid-way in the source cell whose
// value it holds. North up far east, turned, rows
// running north, columns running west.
TEST(ErdasWindows, RastersMadeFromARasterLieWhereTheirCellsCameFrom)
{
    qvtest::Scratch dir;
    GDALAllRegister();
    const double geotransforms[][6] = {
        {32500000.125, 0.1, 0.0, 5600000.375, 0.0, -0.1},
        {665000.0, 2.0, 0.5, 201950.0, 0.3, -2.0},
        {1000.0, 2.0, 0.0, 1976.0, 0.0, 2.0},
        {1030.0, -2.0, 0.0, 1976.0, 0.0, -2.0},
    };
    enum class EMade { Whole, Sampled, Window, WindowBottomUp };
    constexpr int kCols = 10, kRows = 8;
    for (const auto& gt : geotransforms) {
        CErdasImage src;
        MakeImage(src, LAN_F64, 1, kCols, kRows);
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c)
                src.SetPixel(0, r, c, 100.0 * r + c);
        src.SetMapGeometry(CMapGeometry::FromGeoTransform(gt));
        double inv[6];
        ASSERT_TRUE(GDALInvGeoTransform(const_cast<double*>(gt), inv));
        for (const EMade made : {EMade::Whole, EMade::Sampled, EMade::Window, EMade::WindowBottomUp}) {
            SCOPED_TRACE(::testing::Message() << "geotransform " << gt[0] << " " << gt[2] << " " << gt[5] << ", road "
                                              << int(made));
            CErdasImage out;
            bool bBorrowed = false;
            switch (made) {
            case EMade::Whole:
                ASSERT_EQ(out.CreateFromImage(src, LAN_F32, 0, false), 1);
                for (int r = 0; r < kRows; ++r)
                    for (int c = 0; c < kCols; ++c)
                        out.SetPixel(0, r, c, 100.0 * r + c);
                break;
            case EMade::Sampled:
                ASSERT_EQ(out.CreateSampledFromImage(src, 3, false), 1);
                for (int r = 0; r < kRows / 3; ++r)
                    for (int c = 0; c < kCols / 3; ++c)
                        out.SetPixel(0, r, c, 100.0 * (3 * r) + 3 * c);
                break;
            case EMade::Window:
                ASSERT_EQ(src.CropTo(3, 7, 2, 5, true, &out), 1);
                bBorrowed = true;
                break;
            case EMade::WindowBottomUp:
                ASSERT_EQ(src.CropTo(3, 7, 2, 5, false, &out), 1);
                bBorrowed = true;
                break;
            }
            const std::string path = dir.File("out.tif");
            {
                qv::CScriptedUiGuard ui;
                EXPECT_EQ(out.WriteImage(path), 1);
            }
            if (bBorrowed)
                out.SetBands(nullptr);
            GDALDatasetH h = GDALOpen(path.c_str(), GA_ReadOnly);
            ASSERT_NE(h, nullptr);
            double og[6];
            ASSERT_EQ(GDALGetGeoTransform(h, og), CE_None);
            const int nCols = GDALGetRasterXSize(h), nRows = GDALGetRasterYSize(h);
            std::vector<double> v(std::size_t(nCols) * std::size_t(nRows));
            ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(h, 1), GF_Read, 0, 0, nCols, nRows, v.data(), nCols, nRows,
                                   GDT_Float64, 0, 0),
                      CE_None);
            GDALClose(h);
            int nWrong = 0;
            for (int r = 0; r < nRows; ++r)
                for (int c = 0; c < nCols; ++c) {
                    double X = 0.0, Y = 0.0, sc = 0.0, sr = 0.0;
                    // The centre of the first source cell the output cell
                    // covers (of the three by three for the sample).
                    const double f = made == EMade::Sampled ? 0.5 / 3.0 : 0.5;
                    GDALApplyGeoTransform(og, c + f, r + f, &X, &Y);
                    GDALApplyGeoTransform(inv, X, Y, &sc, &sr);
                    const double want = 100.0 * std::floor(sr) + std::floor(sc);
                    if (v[std::size_t(r) * std::size_t(nCols) + std::size_t(c)] != want && nWrong++ == 0)
                        ADD_FAILURE() << "cell (" << r << ", " << c << ") holds "
                                      << v[std::size_t(r) * std::size_t(nCols) + std::size_t(c)]
                                      << ", lies on source cell (" << sr << ", " << sc << ")";
                    // That centre lies mid-cell: the grids match, not only
                    // the cells found.
                    EXPECT_NEAR(sc - std::floor(sc), 0.5, 1e-6) << r << " " << c;
                    EXPECT_NEAR(sr - std::floor(sr), 0.5, 1e-6) << r << " " << c;
                }
            EXPECT_EQ(nWrong, 0);
        }
    }
}

TEST(ErdasWindows, WindowStatistics)
{
    CErdasImage img;
    MakeImage(img, LAN_U8, 1, 6, 6);
    // A 2 x 2 window of 10, 20, 30, 40 at columns 2..3, rows 1..2.
    img.SetPixel(0, 1, 2, 10);
    img.SetPixel(0, 1, 3, 20);
    img.SetPixel(0, 2, 2, 30);
    img.SetPixel(0, 2, 3, 40);
    std::vector<double> means, stds, ents;
    // x0 = (int)(3.4 - 1) = 2, y0 = (int)(2.9 - 1) = 1.
    ASSERT_EQ(img.WindowMeanStd(3.4, 2.9, 2, 2, &means, &stds), 1);
    EXPECT_DOUBLE_EQ(means[0], 25.0);
    EXPECT_NEAR(stds[0], std::sqrt(500.0 / 3.0), 1e-12);
    ASSERT_EQ(img.WindowEntropy(3.4, 2.9, 2, 2, &ents), 1);
    EXPECT_NEAR(ents[0], std::log(4.0), 1e-12);
}

// ---- sampling ----------------------------------------------------------------------

TEST(ErdasSampling, BilinearEqualsThePixelAtIntegerPositions)
{
    for (int nPack : {LAN_U8, LAN_I16, LAN_F32}) {
        CErdasImage img;
        MakeImage(img, nPack, 2, 7, 5);
        for (int b = 0; b < 2; ++b)
            for (int r = 0; r < 5; ++r)
                for (int c = 0; c < 7; ++c)
                    img.SetPixel(b, r, c, (r * 37 + c * 11 + b * 5) % 200);
        for (int b = 0; b < 2; ++b)
            for (int r = 0; r < 5; ++r)
                for (int c = 0; c < 7; ++c)
                    EXPECT_EQ(Bilinear(img, r, c, b), Pixel(img, b, r, c)) << nPack << " " << r << " " << c;
        // Halfway between four pixels: their mean.
        const double m = (Pixel(img, 0, 1, 2) + Pixel(img, 0, 1, 3) + Pixel(img, 0, 2, 2) + Pixel(img, 0, 2, 3)) / 4.0;
        EXPECT_DOUBLE_EQ(Bilinear(img, 1.5, 2.5), m);
    }
}

TEST(ErdasSampling, BilinearIsContinuousJustBelowWholePositions)
{
    // A position one step below a whole number weighs the pair around it,
    // not the next one: it reads (almost) the pixel at the whole number.
    for (int nPack : {LAN_U8, LAN_U16}) {
        CErdasImage img;
        MakeImage(img, nPack, 1, 7, 6);
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 7; ++c)
                img.SetPixel(0, r, c, (r * 41 + c * 17) % 200);
        for (int r = 1; r < 5; ++r)
            for (int c = 1; c < 6; ++c) {
                const double below = std::nextafter(double(r), 0.0), left = std::nextafter(double(c), 0.0);
                EXPECT_NEAR(Bilinear(img, below, c), Pixel(img, 0, r, c), 1e-9) << nPack << " " << r << " " << c;
                EXPECT_NEAR(Bilinear(img, r, left), Pixel(img, 0, r, c), 1e-9) << nPack << " " << r << " " << c;
                EXPECT_NEAR(Bilinear(img, below, left), Pixel(img, 0, r, c), 1e-9) << nPack << " " << r << " " << c;
            }
    }
}

TEST(ErdasSampling, BilinearMixesTheOutsideValuePastTheBorder)
{
    CErdasImage img;
    MakeImage(img, LAN_U8, 1, 6, 4);
    img.Fill(100);
    // Both rounded rows of -0.4 fall on row 0.
    EXPECT_DOUBLE_EQ(Bilinear(img, -0.4, 0.0), 100.0);
    // Past the last row and column half the samples are outside (215).
    struct Case {
        double r, c, expect;
    } cases[] = {
        {3.5, 2.0, 0.5 * 100 + 0.5 * 215},   // last row + 0.5
        {1.0, 5.5, 0.5 * 100 + 0.5 * 215},   // last column + 0.5
        {3.5, 5.5, 0.25 * 100 + 0.75 * 215}, // bottom-right corner
        {-2.5, 2.0, 215.0},                  // wholly above
        {1.0, -2.5, 215.0},                  // wholly left
        {-1.5, 2.0, 0.5 * 100 + 0.5 * 215},  // (int)(-1.0 + 0.5) is row 0: half inside
        {-1.0, -1.0, 215.0},                 // top-left corner, outside
        {1e300, 1.0, 215.0},
    };
    for (const Case& k : cases)
        EXPECT_DOUBLE_EQ(Bilinear(img, k.r, k.c), k.expect) << k.r << " " << k.c;
    // A band that does not exist reads as outside.
    EXPECT_DOUBLE_EQ(Bilinear(img, 1.0, 1.0, 3), 215.0);
}

TEST(ErdasSampling, BicubicReproducesALinearRamp)
{
    // f(c) = 3 c + 20 along columns: the kernel with a = -1 gives f at
    // col - 0.5 + t (1 - t)(1 - 2t), exact at integer and half positions.
    CErdasImage img;
    MakeImage(img, LAN_U8, 1, 40, 12);
    for (int r = 0; r < 12; ++r)
        for (int c = 0; c < 40; ++c)
            img.SetPixel(0, r, c, 3 * c + 20);
    for (double col = 4.0; col < 35.0; col += 0.125) {
        const double fc = col - std::floor(col);
        const double t = fc >= 0.5 ? fc - 0.5 : fc + 0.5;
        const double expect = 3.0 * (col - 0.5 + t * (1 - t) * (1 - 2 * t)) + 20.0;
        EXPECT_NEAR(Bicubic(img, 6.3, col), expect, 1e-9) << col;
        if (fc == 0.0 || fc == 0.5) {
            EXPECT_NEAR(Bicubic(img, 6.0, col), 3.0 * (col - 0.5) + 20.0, 1e-9) << col;
        }
    }
    // The same ramp along rows.
    CErdasImage rows;
    MakeImage(rows, LAN_U8, 1, 12, 40);
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 12; ++c)
            rows.SetPixel(0, r, c, 2 * r + 7);
    for (int r = 4; r < 35; ++r)
        EXPECT_NEAR(Bicubic(rows, r + 0.5, 6.0), 2.0 * r + 7.0, 1e-9);
}

TEST(ErdasSampling, BicubicConstantBordersAndClamp)
{
    for (int nPack : {LAN_U8, LAN_U16}) {
        CErdasImage img;
        MakeImage(img, nPack, 1, 10, 10);
        img.Fill(50);
        EXPECT_NEAR(Bicubic(img, 5.0, 5.0), 50.0, 1e-12);
        EXPECT_NEAR(Bicubic(img, 4.3, 6.8), 50.0, 1e-12);
        // Near a border the outside value 215 comes in; the weights stay 1.
        const double v = Bicubic(img, 9.9, 5.0);
        EXPECT_GT(v, 50.0);
        EXPECT_LE(v, 255.0);
        // Far outside every sample is 215.
        EXPECT_NEAR(Bicubic(img, -50.0, -50.0), 215.0, 1e-12);
        EXPECT_NEAR(Bicubic(img, 5.0, 1e12), 215.0, 1e-12);
    }
    // Above 255 is clamped: a bright image next to the outside value.
    CErdasImage bright;
    MakeImage(bright, LAN_U16, 1, 6, 6);
    bright.Fill(1000);
    EXPECT_EQ(Bicubic(bright, 3.0, 3.0), 255.0);
    CErdasImage dark;
    MakeImage(dark, LAN_F32, 1, 6, 6);
    dark.Fill(-100);
    EXPECT_EQ(Bicubic(dark, 3.0, 3.0), 0.0);
}

TEST(ErdasSampling, SamplersAtEveryBorderAndCornerAgreeWithTheSlowPath)
{
    // The byte fast path and the general path (a 16-bit copy) must agree
    // everywhere, also where samples leave the image.
    CErdasImage a, b;
    MakeImage(a, LAN_U8, 1, 9, 7);
    MakeImage(b, LAN_U16, 1, 9, 7);
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 9; ++c) {
            a.SetPixel(0, r, c, (r * 29 + c * 13) % 251);
            b.SetPixel(0, r, c, (r * 29 + c * 13) % 251);
        }
    for (double r = -2.75; r <= 8.75; r += 0.25)
        for (double c = -2.75; c <= 10.75; c += 0.25) {
            EXPECT_DOUBLE_EQ(Bilinear(a, r, c), Bilinear(b, r, c)) << r << " " << c;
            EXPECT_DOUBLE_EQ(Bicubic(a, r, c), Bicubic(b, r, c)) << r << " " << c;
        }
}

// ---- gradients ---------------------------------------------------------------------

TEST(ErdasGradients, KnownRamp)
{
    // f = 2 c + 3 r.
    CErdasImage img;
    MakeImage(img, LAN_U8, 1, 20, 20);
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 20; ++c)
            img.SetPixel(0, r, c, 2 * c + 3 * r);
    double gx = 0.0, gy = 0.0;
    EXPECT_EQ(img.GradientRounded(0, 8.0, 9.0, &gx, &gy), 0);
    EXPECT_DOUBLE_EQ(gx, 2.0);
    EXPECT_DOUBLE_EQ(gy, 3.0);
    img.GradientBilinear(0, 8.25, 9.5, &gx, &gy);
    EXPECT_DOUBLE_EQ(gx, 2.0);
    EXPECT_DOUBLE_EQ(gy, 3.0);
    // One-sided differences are halved like the central ones.
    img.GradientBilinearBackward(0, 8.0, 9.0, &gx, &gy);
    EXPECT_DOUBLE_EQ(gx, 1.0);
    EXPECT_DOUBLE_EQ(gy, 1.5);
    img.GradientBilinearForward(0, 8.0, 9.0, &gx, &gy);
    EXPECT_DOUBLE_EQ(gx, 1.0);
    EXPECT_DOUBLE_EQ(gy, 1.5);
    img.GradientBicubic(0, 8.0, 9.0, &gx, &gy);
    EXPECT_NEAR(gx, 2.0, 1e-9);
    EXPECT_NEAR(gy, 3.0, 1e-9);
}

TEST(ErdasGradients, RoundedGradientAtTheBorders)
{
    CErdasImage img;
    MakeImage(img, LAN_U8, 1, 5, 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c)
            img.SetPixel(0, r, c, 2 * c + 3 * r);
    struct Case {
        double r, c, gx, gy;
    } cases[] = {
        {0, 0, 1.0, 1.5},    // top-left: the outside neighbours take the centre
        {0, 4, 1.0, 1.5},    // top-right
        {3, 0, 1.0, 1.5},    // bottom-left
        {3, 4, 1.0, 1.5},    // bottom-right
        {1, 0, 1.0, 3.0},    // left
        {2, 4, 1.0, 3.0},    // right
        {0, 2, 2.0, 1.5},    // top
        {3, 2, 2.0, 1.5},    // bottom
        {-5, -5, 0.0, 0.0},  // all outside: the centre's 0.0 everywhere
    };
    for (const Case& k : cases) {
        double gx = -1, gy = -1;
        img.GradientRounded(0, k.r, k.c, &gx, &gy);
        EXPECT_DOUBLE_EQ(gx, k.gx) << k.r << " " << k.c;
        EXPECT_DOUBLE_EQ(gy, k.gy) << k.r << " " << k.c;
    }
    // Bilinear gradients mix the outside value in: right of the last column.
    double gx = 0, gy = 0;
    img.GradientBilinear(0, 1.0, 4.0, &gx, &gy);
    EXPECT_DOUBLE_EQ(gx, (215.0 - Pixel(img, 0, 1, 3)) / 2.0);
}

// ---- 3 x 3 tests -------------------------------------------------------------------

TEST(ErdasLocalTests, FlatAndLocalMaximum)
{
    CErdasImage img;
    MakeImage(img, LAN_F32, 1, 6, 5);
    img.Fill(7);
    EXPECT_TRUE(img.IsFlat3x3(0, 0, 0));
    EXPECT_TRUE(img.IsFlat3x3(0, 2, 3));
    EXPECT_FALSE(img.IsFlat3x3(0, 4, 1));   // last row: the rows below count -1.0
    EXPECT_FALSE(img.IsFlat3x3(0, 1, 5));   // last column
    EXPECT_FALSE(img.IsFlat3x3(0, -1, 0));
    EXPECT_FALSE(img.IsFlat3x3(0, 2147483647, 2147483647));
    img.Fill(-1);
    EXPECT_TRUE(img.IsFlat3x3(0, 4, 5));    // -1.0 everywhere, outside included
    img.Fill(7);
    img.SetPixel(0, 3, 4, 6);
    EXPECT_FALSE(img.IsFlat3x3(0, 2, 3));

    img.Fill(0);
    const std::pair<int, int> kPos[] = {{0, 0}, {0, 5}, {4, 0}, {4, 5}, {2, 0}, {0, 3}};
    for (auto [r, c] : kPos) {
        img.SetPixel(0, r, c, 9);
        EXPECT_TRUE(img.IsLocalMax3x3(0, r, c)) << r << " " << c;
        img.SetPixel(0, r, c, 0);
        EXPECT_FALSE(img.IsLocalMax3x3(0, r, c)) << r << " " << c;   // equal neighbours
    }
    EXPECT_FALSE(img.IsLocalMax3x3(0, 5, 0));
}

TEST(ErdasLocalTests, ContrastTest)
{
    struct Case {
        int centre, neighbour;
        double threshold;
        int expect;
    } cases[] = {
        {100, 150, 0.3, 1},   // (150 - 100) / 150 = 0.33
        {100, 200, 0.5, 0},   // exactly 0.5 does not count
        {100, 201, 0.5, 1},
        {100, 60, 0.3, 2},    // (100 - 60) / 100 = 0.4
        {100, 70, 0.3, 0},    // exactly 0.3 does not count
        {0, 0, 0.0, 0},       // flat black: no division by zero
        {100, 100, 0.0, 0},
    };
    for (const Case& k : cases) {
        CErdasImage img;
        MakeImage(img, LAN_U8, 1, 5, 5);
        img.Fill(k.centre);
        img.SetPixel(0, 3, 1, k.neighbour);
        EXPECT_EQ(img.TestContrast3x3(2, 2, k.threshold), k.expect) << k.centre << " " << k.neighbour;
    }
    // The first pixel in row order decides.
    CErdasImage img;
    MakeImage(img, LAN_U8, 1, 5, 5);
    img.Fill(100);
    img.SetPixel(0, 1, 3, 20);    // darker, row 1
    img.SetPixel(0, 3, 1, 250);   // brighter, row 3
    EXPECT_EQ(img.TestContrast3x3(2, 2, 0.3), 2);
}

TEST(ErdasLocalTests, ContrastAtTheBordersAndTheRingSearch)
{
    CErdasImage img;
    MakeImage(img, LAN_U8, 1, 7, 6);
    img.Fill(100);
    // A bright edge pixel would pass at a border centre if the block were
    // read past the image; the test refuses such centres.
    const std::pair<int, int> kBorder[] = {{0, 3}, {6, 3}, {3, 0}, {3, 5}, {0, 0}, {6, 0}, {0, 5}, {6, 5}, {-1, -1}, {7, 6}};
    for (auto [x, y] : kBorder)
        EXPECT_EQ(img.TestContrast3x3(x, y, 0.1), 0) << x << " " << y;
    img.SetPixel(0, 4, 5, 250);
    // From (1, 1) the ring search reaches a centre next to the bright pixel.
    int x = 1, y = 1;
    const int r = img.FindContrastPoint(&x, &y, 4, 0.3);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(img.TestContrast3x3(x, y, 0.3), 1);
    EXPECT_LE(std::abs(x - 5), 1);
    EXPECT_LE(std::abs(y - 4), 1);
    // A start in a corner searches rings that leave the image: skipped.
    img.Fill(100);
    x = 0;
    y = 0;
    EXPECT_EQ(img.FindContrastPoint(&x, &y, 3, 0.3), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    x = 6;
    y = 5;
    EXPECT_EQ(img.FindContrastPoint(&x, &y, 10, 0.3), 0);
    EXPECT_EQ(x, 6);
}

// ---- template correlation ------------------------------------------------------------

TEST(ErdasCorrelation, TemplateAgainstSearchWindows)
{
    CErdasImage search;
    MakeImage(search, LAN_U8, 1, 30, 25);
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 30; ++c)
            search.SetPixel(0, r, c, (r * r * 7 + c * 31 + r * c) % 256);
    // Template: the 5 x 3 window centred on (12, 9).
    CErdasImage tmpl;
    ASSERT_NE(search.ExtractWindow(10, 14, 8, 10), nullptr);
    MakeImage(tmpl, LAN_U8, 1, 5, 3);
    std::memcpy(tmpl.GetBands()[0], search.GetSubBands()[0], 15);
    tmpl.ComputeSums();
    EXPECT_NEAR(tmpl.CorrelationAt(&search, 12, 9), 1.0, 1e-12);
    // Against the byte-window helper at every position whose window fits.
    for (int y = 1; y < 24; ++y)
        for (int x = 2; x < 28; ++x) {
            ASSERT_NE(search.ExtractWindow(x - 2, x + 2, y - 1, y + 1), nullptr);
            const double expect = CorrCoefBytes(tmpl.GetBands()[0], search.GetSubBands()[0], 15);
            EXPECT_NEAR(tmpl.CorrelationAt(&search, x, y), expect, 1e-12) << x << " " << y;
        }
    // Windows leaving the search image at every border and corner give 0.
    const std::pair<int, int> kOut[] = {{1, 10}, {28, 10}, {15, 0}, {15, 24}, {1, 0}, {28, 0}, {1, 24}, {28, 24}, {-100, -100}};
    for (auto [x, y] : kOut)
        EXPECT_EQ(tmpl.CorrelationAt(&search, x, y), 0.0) << x << " " << y;
    EXPECT_EQ(tmpl.CorrelationAt(nullptr, 12, 9), 0.0);
}

TEST(ErdasCorrelation, FlatWindows)
{
    CErdasImage search, tmpl;
    MakeImage(search, LAN_U8, 1, 10, 10);
    search.Fill(40);
    MakeImage(tmpl, LAN_U8, 1, 3, 3);
    tmpl.Fill(90);
    tmpl.ComputeSums();
    EXPECT_EQ(tmpl.CorrelationAt(&search, 5, 5), 1.0);
    search.SetPixel(0, 5, 5, 41);
    EXPECT_EQ(tmpl.CorrelationAt(&search, 5, 5), 0.0);
}

// ---- bitmaps -------------------------------------------------------------------------

namespace {

std::uint32_t U32(const std::vector<std::uint8_t>& d, std::size_t at)
{
    std::uint32_t v;
    std::memcpy(&v, d.data() + at, 4);
    return v;
}

std::int32_t I32(const std::vector<std::uint8_t>& d, std::size_t at)
{
    std::int32_t v;
    std::memcpy(&v, d.data() + at, 4);
    return v;
}

} // namespace

TEST(ErdasDib, GreyBitmapOfFiveByTwoHasStrideEightAndWhitePadding)
{
    CErdasImage img;
    MakeImage(img, LAN_U8, 1, 5, 2);
    img.GetHeader()->XCELL = 2.0f;
    img.GetHeader()->YCELL = -0.5f;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 5; ++c)
            img.SetPixel(0, r, c, 10 * r + c);
    const std::vector<std::uint8_t> dib = img.CreateDib();
    ASSERT_EQ(dib.size(), 40u + 1024u + 16u);
    EXPECT_EQ(U32(dib, 0), 40u);
    EXPECT_EQ(I32(dib, 4), 8);     // width padded to 8
    EXPECT_EQ(I32(dib, 8), 2);
    std::uint16_t planes, bits;
    std::memcpy(&planes, dib.data() + 12, 2);
    std::memcpy(&bits, dib.data() + 14, 2);
    EXPECT_EQ(planes, 1);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(U32(dib, 16), 0u);
    EXPECT_EQ(U32(dib, 20), 16u);
    EXPECT_EQ(I32(dib, 24), 500000);
    EXPECT_EQ(I32(dib, 28), -2000000);
    EXPECT_EQ(U32(dib, 32), 0u);
    EXPECT_EQ(U32(dib, 36), 0u);
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ(dib[40 + 4 * i + k], i);
    // Read back by the bitmap helpers: stored row 0 is the bottom row.
    ASSERT_EQ(qv::DibCheck(dib.data(), dib.size()), 1);
    EXPECT_EQ(qv::DibRowStride(qv::DibWidth(dib.data()), 8), 8u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) {
            std::uint8_t p[3] = {};
            ASSERT_EQ(qv::DibGetPixel(dib.data(), x, y, p), 1);
            EXPECT_EQ(p[0], x < 5 ? 10 * (1 - y) + x : 255) << x << " " << y;
        }
    EXPECT_EQ(img.CreateGrayDib(), dib);
}

TEST(ErdasDib, ColourTwoBandAndCellSizes)
{
    CErdasImage img;
    MakeImage(img, LAN_U8, 4, 3, 2);
    for (int b = 0; b < 4; ++b)
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
                img.SetPixel(b, r, c, 50 * b + 10 * r + c);
    img.GetHeader()->XCELL = 0.0f;   // no division by zero
    img.GetHeader()->YCELL = 1e-9f;  // beyond the int range: saturated
    const std::vector<std::uint8_t> dib = img.CreateDib();
    ASSERT_EQ(dib.size(), 40u + 2u * 4u * 3u);
    EXPECT_EQ(I32(dib, 4), 4);
    EXPECT_EQ(dib[14], 24);
    EXPECT_EQ(I32(dib, 24), 0);
    EXPECT_EQ(I32(dib, 28), 2147483647);
    ASSERT_EQ(qv::DibCheck(dib.data(), dib.size()), 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            std::uint8_t p[3] = {};
            ASSERT_EQ(qv::DibGetPixel(dib.data(), x, y, p), 3);
            // DibGetPixel gives red, green, blue: band 2, 1, 0.
            for (int b = 0; b < 3; ++b)
                EXPECT_EQ(p[2 - b], x < 3 ? 50 * b + 10 * (1 - y) + x : 255);
        }
    // The grey form takes band 0 only.
    const std::vector<std::uint8_t> grey = img.CreateGrayDib();
    EXPECT_EQ(grey[14], 8);

    CErdasImage two;
    MakeImage(two, LAN_U8, 2, 5, 3);
    const std::vector<std::uint8_t> d2 = two.CreateDib();
    ASSERT_EQ(d2.size(), 40u + 1024u + 3u * 8u * 2u);
    EXPECT_EQ(d2[14], 16);
    for (std::size_t i = 40 + 1024; i < d2.size(); ++i)
        ASSERT_EQ(d2[i], 255);
    CErdasImage none;
    EXPECT_TRUE(none.CreateDib().empty());
}

TEST(ErdasDib, GdalReadsTheBitmapsAsTheyAreMeant)
{
    // GDAL's BMP driver as the independent reader: grey with its palette and
    // white padding columns, and colour with band 0 in the blue byte.
    GDALAllRegister();
    CTempDir dir;
    for (const int nBands : {1, 3}) {
        SCOPED_TRACE(nBands);
        CErdasImage img;
        MakeNumbered(img, nBands, 5, 3);
        std::vector<std::uint8_t> dib = img.CreateDib();
        ASSERT_FALSE(dib.empty());
        const std::string path = dir.File("dib" + std::to_string(nBands) + ".bmp");
        ASSERT_EQ(qv::DibWrite(path, dib.data()), 1);
        GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
        ASSERT_NE(ds, nullptr);
        ASSERT_EQ(GDALGetRasterXSize(ds), 8);   // padded to a multiple of 4
        ASSERT_EQ(GDALGetRasterYSize(ds), 3);
        ASSERT_EQ(GDALGetRasterCount(ds), nBands);
        // GDAL numbers colour bands red, green, blue: band 2, 1, 0 of the image.
        for (int k = 0; k < nBands; ++k) {
            const int b = nBands == 1 ? 0 : 2 - k;
            GDALRasterBandH band = GDALGetRasterBand(ds, k + 1);
            std::vector<std::uint8_t> got(8 * 3);
            ASSERT_EQ(GDALRasterIO(band, GF_Read, 0, 0, 8, 3, got.data(), 8, 3, GDT_Byte, 0, 0), CE_None);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 8; ++c)
                    EXPECT_EQ(got[std::size_t(r * 8 + c)], c < 5 ? Pixel(img, b, r, c) : 255.0) << b << " " << r << " " << c;
            if (nBands == 1) {
                GDALColorTableH table = GDALGetRasterColorTable(band);
                ASSERT_NE(table, nullptr);
                ASSERT_EQ(GDALGetColorEntryCount(table), 256);
                for (int i : {0, 77, 255}) {
                    const GDALColorEntry* e = GDALGetColorEntry(table, i);
                    EXPECT_EQ(e->c1, i);
                    EXPECT_EQ(e->c2, i);
                    EXPECT_EQ(e->c3, i);
                }
            }
        }
        GDALClose(ds);
    }
}

// ---- colour buffers --------------------------------------------------------------------

TEST(ErdasRgb, BufferRoundTripAndThreeBandLan)
{
    CErdasImage img;
    MakeNumbered(img, 3, 7, 4);
    std::vector<std::uint8_t> buf(7 * 4 * 3);
    ASSERT_EQ(img.GetRgbBuffer(buf.data()), 1);
    EXPECT_EQ(buf[3 * (2 * 7 + 0) + 1], Pixel(img, 1, 2, 0));
    CErdasImage copy;
    MakeImage(copy, LAN_U8, 3, 7, 4);
    ASSERT_EQ(copy.SetFromRgbBuffer(buf.data()), 1);
    for (int b = 0; b < 3; ++b)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 7; ++c)
                ASSERT_EQ(Pixel(copy, b, r, c), Pixel(img, b, r, c));

    // A one-band image writes a three-band LAN file and stays one band.
    CTempDir dir;
    CErdasImage grey;
    MakeImage(grey, LAN_U8, 1, 7, 4);
    const std::string path = dir.File("rgb.lan");
    ASSERT_EQ(grey.WriteLanRgb(path, buf.data()), 1);
    EXPECT_EQ(grey.GetBandCount(), 1);
    CErdasImage back;
    ASSERT_EQ(back.Open(path), 1);
    ASSERT_EQ(back.GetBandCount(), 3);
    for (int b = 0; b < 3; ++b)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 7; ++c)
                ASSERT_EQ(Pixel(back, b, r, c), Pixel(img, b, r, c));
    // ReadLanRgb gives the buffer back.
    std::FILE* fp = std::fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    CErdasImage reader;
    std::vector<std::uint8_t> again(buf.size());
    EXPECT_EQ(reader.ReadLanRgb(fp, again.data()), 1);
    std::fclose(fp);
    EXPECT_EQ(again, buf);
    // WriteRgb takes the LAN road for ".lan" and GDAL otherwise.
    const std::string tif = dir.File("rgb.tif");
    EXPECT_EQ(copy.WriteRgb(tif, buf.data()), 1);
    CErdasImage viaGdal;
    ASSERT_EQ(viaGdal.Open(tif), 1);
    EXPECT_EQ(Pixel(viaGdal, 2, 3, 6), Pixel(img, 2, 3, 6));
    // A folder that does not exist: -1 and no message.
    qv::CScriptedUiGuard ui;
    EXPECT_EQ(grey.WriteLanRgb(dir.File("missing/x.lan"), buf.data()), -1);
    EXPECT_TRUE(ui->Messages().empty());
}

TEST(ErdasRgb, ReadLanRgbRefusesATruncatedFile)
{
    CTempDir dir;
    CErdasImage img;
    MakeNumbered(img, 3, 5, 5);
    const std::string path = dir.File("t.lan");
    ASSERT_EQ(img.WriteImage(path), 0);
    ASSERT_EQ(::truncate(path.c_str(), 128 + 5 * 5 * 3 - 1), 0);
    std::FILE* fp = std::fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    std::vector<std::uint8_t> out(5 * 5 * 3);
    CErdasImage reader;
    EXPECT_EQ(reader.ReadLanRgb(fp, out.data()), -1);
    std::fclose(fp);
}
