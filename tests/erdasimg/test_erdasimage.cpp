// The raster image in memory: header layout, buffers, pixel types and access.

#include "erdasimg/ErdasImage.h"

#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// A fresh image of the given geometry with zeroed bands.
void MakeImage(CErdasImage& img, int nPack, int nBands, int nCols, int nRows, bool bContiguous = false)
{
    LanHeader h = *img.GetHeader();
    h.IPACK = static_cast<std::uint16_t>(nPack);
    h.NBANDS = static_cast<std::uint16_t>(nBands);
    h.ICOLS = nCols;
    h.IROWS = nRows;
    ASSERT_EQ(img.CreateFromHeader(&h, bContiguous), 1);
}

double Pixel(const CErdasImage& img, int b, int r, int c)
{
    double v = -12345.0;
    EXPECT_TRUE(img.GetPixel(b, r, c, &v));
    return v;
}

} // namespace

TEST(ErdasImageModel, NewImageIsOneByteOnePixelWithoutBuffers)
{
    CErdasImage img;
    EXPECT_EQ(img.GetSize().cx, 1);
    EXPECT_EQ(img.GetSize().cy, 1);
    EXPECT_EQ(img.GetBandCount(), 1);
    EXPECT_EQ(img.GetPackType(), 0);
    EXPECT_EQ(img.GetBytesPerPixel(), 1);
    EXPECT_EQ(img.GetHeader()->XCELL, 1.0f);
    EXPECT_EQ(img.GetHeader()->YCELL, -1.0f);
    EXPECT_EQ(img.GetHeader()->MAPTYP, 1);
    EXPECT_TRUE(img.GetHeader()->HasLanMagic());
    EXPECT_EQ(img.GetBands(), nullptr);
    EXPECT_EQ(img.GetSubBands(), nullptr);
    EXPECT_EQ(img.m_dSum, -1.0);
    EXPECT_EQ(img.m_dSumSq, -1.0);
    // Reserved bytes are zero.
    unsigned char raw[128];
    EXPECT_EQ(img.CopyHeaderTo(raw), 1);
    for (int i : {10, 15, 32, 87, 92, 105})
        EXPECT_EQ(raw[i], 0) << i;
    EXPECT_EQ(std::memcmp(raw, "HEAD74", 6), 0);
}

TEST(ErdasImageModel, BytesPerPixelByPackCode)
{
    const int expected[] = {1, 1, 2, 2, 4, 4, 4, 8, 1, 1};
    const int packs[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 65535};
    CErdasImage img;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(img.SetBytesPerPixelForPack(packs[i]), expected[i]) << packs[i];
}

TEST(ErdasImageModel, CreateFromHeaderRefusesEmptySizeAndKeepsHeader)
{
    CErdasImage img;
    LanHeader h = *img.GetHeader();
    h.ICOLS = 0;
    h.IROWS = 5;
    EXPECT_EQ(img.CreateFromHeader(&h, false), -1);
    EXPECT_EQ(img.GetHeader()->ICOLS, 0);
    EXPECT_EQ(img.GetBands(), nullptr);
    h.ICOLS = 3;
    h.IROWS = -1;
    EXPECT_EQ(img.CreateFromHeader(&h, true), -1);
}

TEST(ErdasImageModel, CreateFromHeaderZeroFillsBothLayouts)
{
    for (bool bContiguous : {false, true}) {
        CErdasImage img;
        MakeImage(img, LAN_F64, 3, 4, 5, bContiguous);
        EXPECT_EQ(img.GetBytesPerPixel(), 8);
        EXPECT_EQ(img.GetDataSize(), 4 * 5 * 8);
        for (int b = 0; b < 3; ++b)
            for (int i = 0; i < 4 * 5 * 8; ++i)
                ASSERT_EQ(img.GetBands()[b][i], 0);
        if (bContiguous) {
            EXPECT_EQ(img.GetBands()[1], img.GetBands()[0] + 160);
            EXPECT_EQ(img.GetBands()[2], img.GetBands()[0] + 320);
        }
        // A second CreateFromHeader replaces the bands without leaking them.
        MakeImage(img, LAN_U8, 1, 2, 2, !bContiguous);
        EXPECT_EQ(img.GetDataSize(), 4);
    }
}

TEST(ErdasImageModel, AllocBandsRefusesImpossibleSizesWithMessage)
{
    qv::CScriptedUiGuard ui;
    // Overflowing and larger-than-memory sizes give null and the out-of-memory message.
    EXPECT_EQ(CErdasImage::AllocBands(65535, 2147483647, 2147483647, 8, true), nullptr);
    EXPECT_EQ(CErdasImage::AllocBands(3, 1000000, 1000000, 8, false), nullptr);
    ASSERT_EQ(ui->Messages().size(), 2u);
    EXPECT_EQ(ui->Messages()[0], kOutOfMemoryText);
    EXPECT_EQ(ui->Transcript()[0].type & qv::MB_ICONMASK, qv::MB_ICONEXCLAMATION);

    CErdasImage img;
    LanHeader h = *img.GetHeader();
    h.NBANDS = 4;
    h.IPACK = LAN_F64;
    h.ICOLS = 2000000000;
    h.IROWS = 2000000000;
    EXPECT_EQ(img.CreateFromHeader(&h, true), -2);
    EXPECT_EQ(img.GetBands(), nullptr);
}

TEST(ErdasImageModel, FreeBandsNullsThePointer)
{
    unsigned char** pp = CErdasImage::AllocBands(2, 3, 3, 2, false);
    ASSERT_NE(pp, nullptr);
    EXPECT_EQ(CErdasImage::FreeBands(&pp, 2, false), 0);
    EXPECT_EQ(pp, nullptr);
    EXPECT_EQ(CErdasImage::FreeBands(&pp, 2, false), 0);
}

TEST(ErdasImageModel, BorrowedBandsAreNeverFreedByTheImage)
{
    // A foreign band set: the image must not free it, detached or not.
    std::vector<unsigned char> a(6, 7);
    std::vector<unsigned char> b(6, 9);
    unsigned char* foreign[2] = {a.data(), b.data()};
    {
        CErdasImage img;
        MakeImage(img, LAN_U8, 2, 3, 2);
        unsigned char** own = img.GetBands();
        img.GetBands()[0][0] = 42;
        img.SetBands(foreign);
        EXPECT_FALSE(img.OwnsBands());
        EXPECT_EQ(Pixel(img, 1, 1, 2), 9.0);
        // Planting the image's own set back makes it current again.
        img.SetBands(own);
        EXPECT_TRUE(img.OwnsBands());
        EXPECT_EQ(Pixel(img, 0, 0, 0), 42.0);
        img.SetBands(foreign);
        // Destroyed while still holding the foreign set: its own set is
        // released once, the foreign one not at all.
    }
    {
        CErdasImage img;
        img.SetBands(foreign);
        img.FreeAll();
        EXPECT_EQ(img.GetBands(), nullptr);
        img.SetBands(foreign);
        img.SetBands(nullptr);
    }
    EXPECT_EQ(a[0], 7);
    EXPECT_EQ(b[5], 9);
}

TEST(ErdasImageModel, MoveTransfersOwnership)
{
    CErdasImage a;
    MakeImage(a, LAN_I16, 2, 3, 3);
    a.SetPixel(1, 2, 2, -7);
    CErdasImage b(std::move(a));
    EXPECT_EQ(a.GetBands(), nullptr);
    EXPECT_EQ(Pixel(b, 1, 2, 2), -7.0);
    CErdasImage c;
    c = std::move(b);
    EXPECT_EQ(Pixel(c, 1, 2, 2), -7.0);
}

TEST(ErdasImagePixels, SetPixelWrapsIntegersAndHasDefinedResultsForAnyDouble)
{
    struct Case {
        int nPack;
        double dIn;
        double dOut;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {LAN_U8, 255.9, 255},        {LAN_U8, 256.0, 0},          {LAN_U8, -0.5, 0},
        {LAN_U8, -1.0, 255},         {LAN_U8, 300.0, 44},         {LAN_U8, nan, 0},
        {LAN_U8, inf, 255},          {LAN_U8, -inf, 0},           {LAN_U8, 1e30, 255},
        {LAN_U8, -1e30, 0},          {LAN_U4, 17.0, 17},          {9, 257.0, 1},
        {LAN_U16, 65536.0, 0},       {LAN_U16, -1.0, 65535},      {LAN_U16, 1234.99, 1234},
        {LAN_I16, 40000.0, -25536},  {LAN_I16, -32768.0, -32768}, {LAN_I16, nan, 0},
        {LAN_U32, 4294967295.0, 4294967295.0},                    {LAN_U32, -1.0, 4294967295.0},
        {LAN_U32, 4294967296.5, 0},  {LAN_I32, -5.9, -5},         {LAN_I32, 3e9, -1294967296},
        {LAN_I32, -inf, 0},          {LAN_F64, 0.1, 0.1},         {LAN_F64, -inf, -inf},
        {LAN_F32, 0.1, static_cast<double>(0.1f)},
        {LAN_F32, 1e300, inf},       {LAN_F32, -1e39, -inf},
        {LAN_F32, static_cast<double>(FLT_MAX) * (1.0 + 0x1p-30), static_cast<double>(FLT_MAX)},
        {LAN_F32, 0x1p128 - 0x1p103, inf},  // halfway rounds to even: infinity
    };
    for (const Case& c : cases) {
        CErdasImage img;
        MakeImage(img, c.nPack, 1, 2, 2);
        EXPECT_TRUE(img.SetPixel(0, 1, 1, c.dIn));
        EXPECT_EQ(Pixel(img, 0, 1, 1), c.dOut) << "pack " << c.nPack << " value " << c.dIn;
        EXPECT_EQ(Pixel(img, 0, 1, 0), 0.0);
    }
    CErdasImage img;
    MakeImage(img, LAN_F32, 1, 1, 1);
    img.SetPixel(0, 0, 0, nan);
    EXPECT_TRUE(std::isnan(Pixel(img, 0, 0, 0)));
}

TEST(ErdasImagePixels, AnImageWithoutPixelsAnswersWithoutCrashing)
{
    // A failed read leaves a header without bands; callers that ignore the
    // result must not crash on it.
    CErdasImage img;
    img.SetSize(100, 100);
    double v = 215.0;
    EXPECT_FALSE(img.GetPixel(0, 5, 5, &v));
    EXPECT_EQ(v, 215.0);
    EXPECT_FALSE(img.SetPixel(0, 5, 5, 1.0));
    EXPECT_EQ(img.Fill(3.0), 1);
    unsigned char* p = nullptr;
    EXPECT_EQ(img.GetRowCopy(0, 0, &p), -1);
    EXPECT_EQ(p, nullptr);
    unsigned char buf[100];
    EXPECT_EQ(img.GetRow(0, 0, buf), -1);
    EXPECT_EQ(img.GetColumn(0, 0, buf), -1);
    EXPECT_EQ(img.SetColumn(0, 0, buf), -1);
    p = buf;
    EXPECT_EQ(img.GetRowPtr(0, 0, &p), -1);
    EXPECT_EQ(p, nullptr);
    std::vector<double> vals;
    img.SamplePoints(0, {CPoint2D(1, 1)}, vals);
    EXPECT_EQ(vals, std::vector<double>{0.0});
    img.ComputeSums();
    EXPECT_EQ(img.m_dSum, 0.0);
}

TEST(ErdasImagePixels, GetPixelOutsideLeavesTheOutputAlone)
{
    CErdasImage img;
    MakeImage(img, LAN_U8, 1, 3, 2);
    for (auto [r, c] : {std::pair{-1, 0}, {2, 0}, {0, -1}, {0, 3}}) {
        double v = 215.0;
        EXPECT_FALSE(img.GetPixel(0, r, c, &v));
        EXPECT_EQ(v, 215.0);
    }
}

TEST(ErdasImagePixels, RoundedAndMapAccess)
{
    CErdasImage img;
    MakeImage(img, LAN_U8, 1, 20, 20);
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 20; ++c)
            img.SetPixel(0, r, c, r * 10 + c % 10);
    double v = -1;
    EXPECT_TRUE(img.GetPixelRounded(0, -1.2, 0.0, &v));   // (int)(-0.7) = 0
    EXPECT_EQ(v, 0.0);
    EXPECT_FALSE(img.GetPixelRounded(0, -1.6, 0.0, &v));  // row -1
    EXPECT_FALSE(img.GetPixelRounded(1, 1.0, 1.0, &v));
    EXPECT_FALSE(img.GetPixelRounded(-1, 1.0, 1.0, &v));
    EXPECT_TRUE(img.GetPixelRounded(0, 2.4, 3.5, &v));
    EXPECT_EQ(v, 24.0);
    // Positions beyond the int range are outside, not undefined.
    EXPECT_FALSE(img.GetPixelRounded(0, 1e20, 0.0, &v));
    EXPECT_FALSE(img.GetPixelRounded(0, std::nan(""), 0.0, &v));

    img.GetHeader()->YMAP = 100.0f;
    img.GetHeader()->XMAP = 0.0f;
    EXPECT_TRUE(img.GetPixelAtMap(0, 3.7, 90.0, &v));
    EXPECT_EQ(v, 103.0);  // row 10, column 3
    EXPECT_TRUE(img.GetPixelAtMap(0, 0.0, 100.5, &v));
    EXPECT_EQ(v, 0.0);    // -(int)(-0.5) = 0
    EXPECT_FALSE(img.GetPixelAtMap(0, 0.0, 100000.0, &v));
    img.GetHeader()->XCELL = 0.0f;
    EXPECT_FALSE(img.GetPixelAtMap(0, 5.0, 90.0, &v));

    std::vector<CPoint2D> pts = {CPoint2D(3.4, 2.6), CPoint2D(-3.0, 1.0), CPoint2D(1e300, 0.0)};
    std::vector<double> vals = {99.0};
    EXPECT_EQ(img.SamplePoints(0, pts, vals), 1);
    ASSERT_EQ(vals.size(), 4u);
    EXPECT_EQ(vals[1], 33.0);
    EXPECT_EQ(vals[2], 0.0);
    EXPECT_EQ(vals[3], 0.0);
}

// The cell that holds a map position: each index the distance from the
// origin in cells, truncated toward zero, so that a position less than one
// cell west of or north of the grid counts in its first column or row, and
// one a whole cell or more outside gets an index outside (the raster's size
// is not looked at). Grids that are not placed with rows running south and
// columns east, or not at all, give no cell.
TEST(ErdasImagePixels, MapToCellTruncatesTowardZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Origin (1000, 2000), cells 2 wide and 4 high: rows and columns differ.
    const CMapGeometry g{1000.0, 2000.0, 2.0, -4.0};
    struct Case {
        const char* szName;
        CMapGeometry geometry;
        double dX, dY;
        bool bCell;
        int nRow, nCol;
    } cases[] = {
        {"first cell", g, 1001.0, 1999.0, true, 0, 0},
        {"inside", g, 1005.5, 1990.0, true, 2, 2},
        {"on the corner of cell (2, 2)", g, 1004.0, 1992.0, true, 2, 2},
        {"half a cell west", g, 999.0, 1990.0, true, 2, 0},
        {"a hair less than a cell west", g, 998.0 + 1e-9, 1990.0, true, 2, 0},
        {"a whole cell west", g, 998.0, 1990.0, true, 2, -1},
        {"a cell and a half west", g, 997.0, 1990.0, true, 2, -1},
        {"three quarters of a cell north", g, 1005.5, 2003.0, true, 0, 2},
        {"a whole cell north", g, 1005.5, 2004.0, true, -1, 2},
        {"north-west, less than a cell each way", g, 998.5, 2001.0, true, 0, 0},
        {"east and south, size not looked at", g, 1201.0, 1599.0, true, 100, 100},
        {"beyond the int range", g, 1e12, 1990.0, false, 0, 0},
        {"NaN position", g, nan, 1990.0, false, 0, 0},
        {"rows running north", {1000.0, 2000.0, 2.0, 4.0}, 1001.0, 2001.0, false, 0, 0},
        {"columns running west", {1000.0, 2000.0, -2.0, -4.0}, 999.0, 1999.0, false, 0, 0},
        {"turned", {1000.0, 2000.0, 2.0, -4.0, 0.5, 0.0}, 1001.0, 1999.0, false, 0, 0},
        {"zero cell", {1000.0, 2000.0, 0.0, -4.0}, 1001.0, 1999.0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        int nRow = -7, nCol = -7;
        EXPECT_EQ(qv::MapToCell(c.geometry, c.dX, c.dY, &nRow, &nCol), c.bCell);
        if (c.bCell) {
            EXPECT_EQ(nRow, c.nRow);
            EXPECT_EQ(nCol, c.nCol);
        }
    }
}

TEST(ErdasImagePixels, AllBandsFillRowsAndColumns)
{
    CErdasImage img;
    MakeImage(img, LAN_I32, 3, 4, 3);
    const double in[3] = {-1, 2, 70000};
    img.SetPixelAllBands(2, 3, in);
    double out[3] = {0, 0, 0};
    img.GetPixelAllBands(2, 3, out);
    EXPECT_EQ(out[0], -1.0);
    EXPECT_EQ(out[2], 70000.0);

    img.Fill(-3.0);
    EXPECT_EQ(Pixel(img, 2, 1, 1), -3.0);
    for (int c = 0; c < 4; ++c)
        img.SetPixel(1, 1, c, c * 11);
    unsigned char* row = nullptr;
    ASSERT_EQ(img.GetRowCopy(1, 1, &row), 1);
    std::int32_t v;
    std::memcpy(&v, row + 12, 4);
    EXPECT_EQ(v, 33);
    delete[] row;
    unsigned char* p = nullptr;
    img.GetRowPtr(1, 1, &p);
    EXPECT_EQ(p, img.GetBands()[1] + 16);
    EXPECT_EQ(img.GetRow(0, 0, nullptr), -1);

    std::int32_t col[3] = {5, 6, 7};
    img.SetColumn(2, 0, reinterpret_cast<unsigned char*>(col));
    EXPECT_EQ(Pixel(img, 0, 2, 2), 7.0);
    std::int32_t back[3] = {};
    img.GetColumn(2, 0, reinterpret_cast<unsigned char*>(back));
    EXPECT_EQ(back[1], 6);

    CErdasImage f;
    MakeImage(f, LAN_F32, 1, 3, 3);
    f.Fill(0.25);
    EXPECT_EQ(Pixel(f, 0, 2, 2), 0.25);
}

TEST(ErdasImagePixels, SumsCopyAndAdd)
{
    CErdasImage img;
    MakeImage(img, LAN_U8, 1, 2, 2);
    img.SetPixel(0, 0, 0, 1);
    img.SetPixel(0, 0, 1, 2);
    img.SetPixel(0, 1, 0, 3);
    img.SetPixel(0, 1, 1, 2);
    img.ComputeSums();
    EXPECT_EQ(img.m_dSum, 8.0);
    EXPECT_EQ(img.m_dSumSq, 18.0);
    img.ComputeSumsExcluding(2);
    EXPECT_EQ(img.m_nValid, 2);
    EXPECT_EQ(img.m_dSum, 4.0);

    CErdasImage a;
    MakeImage(a, LAN_F32, 2, 3, 2);
    a.Fill(1.5);
    CErdasImage b;
    ASSERT_EQ(a.CopyTo(&b), 1);
    EXPECT_TRUE(a.IsSameGeometry(b));
    EXPECT_EQ(a.AddImage(b), 1);
    EXPECT_EQ(Pixel(a, 1, 1, 2), 3.0);
    EXPECT_EQ(Pixel(b, 1, 1, 2), 1.5);
    b.GetHeader()->XMAP = std::nextafter(0.0f, 1.0f);
    EXPECT_FALSE(a.IsSameGeometry(b));
    EXPECT_EQ(a.AddImage(b), -1);

    // Integer images are left unchanged by AddImage.
    CErdasImage c;
    MakeImage(c, LAN_U8, 1, 2, 2);
    c.Fill(5);
    EXPECT_EQ(c.AddImage(img), 1);
    EXPECT_EQ(Pixel(c, 0, 0, 0), 5.0);
}

TEST(ErdasImageExtent, ClipRectToMapExtent)
{
    CErdasImage img;
    MakeImage(img, LAN_U8, 1, 10, 5);
    LanHeader* h = img.GetHeader();
    h->XMAP = 100.0f;
    h->YMAP = 50.0f;
    h->XCELL = 2.0f;
    h->YCELL = -2.0f;  // extent x 100..120, y 40..50
    DRect r(90.0, 45.0, 110.0, 60.0);
    EXPECT_EQ(img.ClipRectToMapExtent(&r), 1);
    EXPECT_EQ(r.m_dX0, 100.0);
    EXPECT_EQ(r.m_dY0, 45.0);
    EXPECT_EQ(r.m_dX1, 110.0);
    EXPECT_EQ(r.m_dY1, 50.0);
    DRect edge(120.0, 40.0, 130.0, 45.0);  // touches the right edge only
    EXPECT_EQ(img.ClipRectToMapExtent(&edge), 1);
    EXPECT_EQ(edge.m_dX0, edge.m_dX1);
    DRect outside(121.0, 40.0, 130.0, 45.0);
    EXPECT_EQ(img.ClipRectToMapExtent(&outside), -1);
}

TEST(ErdasImageExtent, ClipRectToImageUsesTheGlobalFrame)
{
    CErdasImage img;
    MakeImage(img, LAN_U8, 1, 10, 5);
    img.GetHeader()->XSTART = 100;
    img.GetHeader()->YSTART = 20;
    int rc[4] = {90, 22, 200, 30};
    EXPECT_EQ(img.ClipRectToImage(rc), 1);
    EXPECT_EQ(rc[0], 100);
    EXPECT_EQ(rc[1], 22);
    EXPECT_EQ(rc[2], 109);
    EXPECT_EQ(rc[3], 24);
    int far[4] = {0, 0, 50, 10};
    EXPECT_EQ(img.ClipRectToImage(far), -1);
    // No overflow at the edge of the int range.
    img.GetHeader()->XSTART = std::numeric_limits<int>::max() - 2;
    int big[4] = {0, 20, std::numeric_limits<int>::max(), 20};
    EXPECT_EQ(img.ClipRectToImage(big), 1);
    EXPECT_EQ(big[2], std::numeric_limits<int>::max());
}
