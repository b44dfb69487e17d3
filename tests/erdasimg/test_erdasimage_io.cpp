// Raster files: LAN written and read by the image, GDAL reading what we
// write, and us reading what GDAL writes; malformed files refused.

#include "erdasimg/ErdasImage.h"
#include "erdasimg/GdalSupport.h"

#include "platform/ScriptedInteraction.h"

#include "QvTestSupport.h"

#include <gdal.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class RasterFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        qv::EnsureGdalRegistered();
        char tmpl[] = "/tmp/qv-erdasimg-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string Path(const std::string& name) const
    {
        const fs::path p = m_dir / name;
        fs::create_directories(p.parent_path());
        return p.string();
    }
    // Files in the folder tree, to catch leftovers of a failed write.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> v;
        for (const auto& e : fs::recursive_directory_iterator(m_dir))
            if (e.is_regular_file())
                v.push_back(e.path().filename().string());
        return v;
    }

    fs::path m_dir;
};

std::vector<unsigned char> ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
}

void WriteAll(const std::string& path, const void* p, std::size_t n)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(static_cast<const char*>(p), static_cast<std::streamsize>(n));
}

// A value of pixel (b, r, c) that uses the range of the pack's type.
double PatternValue(int nPack, int b, int r, int c)
{
    const int k = b * 131 + r * 17 + c * 5;
    switch (nPack) {
    case LAN_U16:
        return 40000 + k;
    case LAN_I16:
        return (k % 2 ? -1 : 1) * (30000 - k);
    case LAN_U32:
        return 4000000000.0 + k;
    case LAN_I32:
        return (k % 2 ? -1 : 1) * (2000000000.0 - k);
    case LAN_F32:
        return -1.25e-3 * (k + 1) + 1e6 * (k % 3);
    case LAN_F64:
        return std::ldexp(1.0 + k * 1e-9, k % 60 - 30) * (k % 2 ? -1 : 1);
    default:
        return (k * 7) % 256;
    }
}

void MakePattern(CErdasImage& img, int nPack, int nBands, int nCols, int nRows)
{
    LanHeader h = *img.GetHeader();
    h.IPACK = static_cast<std::uint16_t>(nPack);
    h.NBANDS = static_cast<std::uint16_t>(nBands);
    h.ICOLS = nCols;
    h.IROWS = nRows;
    ASSERT_EQ(img.CreateFromHeader(&h, false), 1);
    for (int b = 0; b < nBands; ++b)
        for (int r = 0; r < nRows; ++r)
            for (int c = 0; c < nCols; ++c)
                img.SetPixel(b, r, c, PatternValue(nPack, b, r, c));
}

bool SameBands(const CErdasImage& a, const CErdasImage& b)
{
    if (a.GetBandCount() != b.GetBandCount() || a.GetDataSize() != b.GetDataSize())
        return false;
    for (int i = 0; i < a.GetBandCount(); ++i)
        if (std::memcmp(a.GetBands()[i], b.GetBands()[i], static_cast<std::size_t>(a.GetDataSize())) != 0)
            return false;
    return true;
}

// Every band of a GDAL dataset read in its own type, band after band.
std::vector<unsigned char> GdalPixels(GDALDatasetH h, GDALDataType eType)
{
    const int nCols = GDALGetRasterXSize(h);
    const int nRows = GDALGetRasterYSize(h);
    const int nBands = GDALGetRasterCount(h);
    const int nBpp = GDALGetDataTypeSizeBytes(eType);
    std::vector<unsigned char> v(static_cast<std::size_t>(nCols) * nRows * nBands * nBpp);
    for (int b = 0; b < nBands; ++b)
        EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(h, b + 1), GF_Read, 0, 0, nCols, nRows,
                               v.data() + static_cast<std::size_t>(b) * nCols * nRows * nBpp, nCols, nRows, eType, 0, 0),
                  CE_None);
    return v;
}

std::vector<unsigned char> OurPixels(const CErdasImage& img)
{
    const auto n = static_cast<std::size_t>(img.GetDataSize());
    std::vector<unsigned char> v(n * img.GetBandCount());
    for (int b = 0; b < img.GetBandCount(); ++b)
        std::memcpy(v.data() + b * n, img.GetBands()[b], n);
    return v;
}

// Writes a dataset of the type with a pattern through the named driver
// (straight Create, or CreateCopy of an in-memory raster for drivers like
// PNG); returns GDAL's own reading of it.
std::vector<unsigned char> WriteWithGdal(const std::string& path, const char* driver, GDALDataType eType, int nBands,
                                         int nCols, int nRows, const double* gt = nullptr, char** options = nullptr)
{
    GDALDriverH hMem = GDALGetDriverByName("MEM");
    GDALDatasetH hSrc = GDALCreate(hMem, "", nCols, nRows, nBands, eType, nullptr);
    const int nPack = PackFromGdalType(eType);
    std::vector<double> row(static_cast<std::size_t>(nCols));
    for (int b = 0; b < nBands; ++b)
        for (int r = 0; r < nRows; ++r) {
            for (int c = 0; c < nCols; ++c)
                row[c] = PatternValue(nPack, b, r, c);
            if (eType == GDT_Int16)  // negative values too
                for (int c = 0; c < nCols; ++c)
                    row[c] = (c % 2 ? -1 : 1) * ((b * 1000 + r * 31 + c) % 32000);
            EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(hSrc, b + 1), GF_Write, 0, r, nCols, 1, row.data(), nCols, 1,
                                   GDT_Float64, 0, 0),
                      CE_None);
        }
    if (gt != nullptr)
        GDALSetGeoTransform(hSrc, const_cast<double*>(gt));
    GDALDriverH hDrv = GDALGetDriverByName(driver);
    EXPECT_NE(hDrv, nullptr);
    GDALDatasetH hDst = nullptr;
    if (GDALGetMetadataItem(hDrv, GDAL_DCAP_CREATE, nullptr) != nullptr) {
        hDst = GDALCreate(hDrv, path.c_str(), nCols, nRows, nBands, eType, options);
        EXPECT_NE(hDst, nullptr);
        std::vector<unsigned char> buf = GdalPixels(hSrc, eType);
        const int nBpp = GDALGetDataTypeSizeBytes(eType);
        for (int b = 0; b < nBands; ++b)
            EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(hDst, b + 1), GF_Write, 0, 0, nCols, nRows,
                                   buf.data() + static_cast<std::size_t>(b) * nCols * nRows * nBpp, nCols, nRows, eType,
                                   0, 0),
                      CE_None);
        if (gt != nullptr)
            GDALSetGeoTransform(hDst, const_cast<double*>(gt));
    } else {
        hDst = GDALCreateCopy(hDrv, path.c_str(), hSrc, FALSE, options, nullptr, nullptr);
        EXPECT_NE(hDst, nullptr);
    }
    GDALClose(hDst);
    GDALClose(hSrc);
    GDALDatasetH h = GDALOpen(path.c_str(), GA_ReadOnly);
    EXPECT_NE(h, nullptr);
    std::vector<unsigned char> v = GdalPixels(h, eType);
    GDALClose(h);
    return v;
}

} // namespace

TEST(RasterRoad, ExtensionOfTheFileNameOnly)
{
    struct Case {
        const char* path;
        bool lan;
    };
    const Case cases[] = {
        {"scene.lan", true},        {"scene.LAN", true},         {"x.Lan", true},
        {"x.b.lan", true},          {"/data.old/scene.lan", true}, {"scene.tif", false},
        {"x.lan.tif", false},       {"x", false},                {"/d.lan/x", false},
        {"d.lan/x", false},         {"D:\\data.lan\\scene", false}, {"lan", false},
        {"/a/.lan", true},          {"", false},                 {"scene.lanx", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsLanPath(c.path), c.lan) << c.path;
}

TEST(RasterTypes, PackAndGdalTypeTables)
{
    EXPECT_EQ(PackFromGdalType(GDT_Unknown), -1);
    EXPECT_EQ(PackFromGdalType(GDT_Byte), 0);
    for (int t = GDT_UInt16; t <= GDT_Float64; ++t)
        EXPECT_EQ(PackFromGdalType(t), t);
    EXPECT_EQ(PackFromGdalType(GDT_CInt16), -2);
    EXPECT_EQ(PackFromGdalType(GDT_CFloat64), -2);
    EXPECT_EQ(PackFromGdalType(GDT_Int64), -2);
    EXPECT_EQ(PackFromGdalType(GDT_UInt64), -2);
    EXPECT_EQ(GdalTypeFromPack(0), GDT_Byte);
    EXPECT_EQ(GdalTypeFromPack(1), GDT_Byte);
    for (int p = 2; p <= 7; ++p)
        EXPECT_EQ(GdalTypeFromPack(p), p);
}

TEST_F(RasterFiles, LanRoundTripOfEveryPackCodeIsExact)
{
    qv::CScriptedUiGuard ui;
    for (int nPack = 0; nPack <= 7; ++nPack) {
        for (int nBands : {1, 3}) {
            CErdasImage img;
            MakePattern(img, nPack, nBands, 7, 5);
            LanHeader* h = img.GetHeader();
            h->XSTART = -12;
            h->YSTART = 40;
            h->XMAP = 1234.5f;
            h->YMAP = -99.25f;
            h->XCELL = 0.5f;
            h->YCELL = -0.25f;
            h->NCLASS = 9;
            h->IAUTYP = 3;
            h->ACRE = 0.125f;
            h->reserved1[2] = 0x5a;
            h->reserved2[55] = 0xa5;
            h->reserved3[0] = 0x11;
            const std::string path = Path("a.b/img" + std::to_string(nPack) + "_" + std::to_string(nBands) + ".lan");
            ASSERT_EQ(img.WriteImage(path), 0);
            EXPECT_EQ(fs::file_size(path), 128u + 7u * 5u * nBands * BytesPerPixelForPack(nPack));

            CErdasImage back;
            ASSERT_EQ(back.Open(path), 1) << path;
            EXPECT_EQ(std::memcmp(back.GetHeader(), img.GetHeader(), 128), 0);
            EXPECT_EQ(back.GetBytesPerPixel(), BytesPerPixelForPack(nPack));
            EXPECT_TRUE(SameBands(img, back)) << path;
            EXPECT_EQ(back.GetFileName(), path);
        }
    }
    EXPECT_TRUE(ui->Messages().empty());
}

TEST_F(RasterFiles, LanLayoutIsBandInterleavedByLine)
{
    CErdasImage img;
    MakePattern(img, LAN_U8, 3, 2, 2);
    for (int b = 0; b < 3; ++b)
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c)
                img.SetPixel(b, r, c, 100 * r + 10 * b + c);
    const std::string path = Path("three.lan");
    ASSERT_EQ(img.WriteImage(path), 0);
    const std::vector<unsigned char> bytes = ReadAll(path);
    ASSERT_EQ(bytes.size(), 140u);
    const unsigned char expected[12] = {0, 1, 10, 11, 20, 21, 100, 101, 110, 111, 120, 121};
    EXPECT_EQ(std::memcmp(bytes.data() + 128, expected, 12), 0);
}

TEST_F(RasterFiles, GdalLanDriverReadsWhatWeWrite)
{
    for (int nPack : {LAN_U8, LAN_U16}) {
        for (int nBands : {1, 3}) {
            CErdasImage img;
            MakePattern(img, nPack, nBands, 9, 6);
            LanHeader* h = img.GetHeader();
            h->XMAP = 5000.0f;
            h->YMAP = 8000.0f;
            h->XCELL = 2.0f;
            h->YCELL = -4.0f;
            const std::string path = Path("g" + std::to_string(nPack) + std::to_string(nBands) + ".lan");
            ASSERT_EQ(img.WriteImage(path), 0);

            GDALDatasetH hDs = GDALOpen(path.c_str(), GA_ReadOnly);
            ASSERT_NE(hDs, nullptr);
            EXPECT_STREQ(GDALGetDriverShortName(GDALGetDatasetDriver(hDs)), "LAN");
            EXPECT_EQ(GDALGetRasterXSize(hDs), 9);
            EXPECT_EQ(GDALGetRasterYSize(hDs), 6);
            ASSERT_EQ(GDALGetRasterCount(hDs), nBands);
            // GDAL's driver knows type 2 as signed 16-bit: the bits are ours.
            const GDALDataType eType = nPack == LAN_U8 ? GDT_Byte : GDT_Int16;
            EXPECT_EQ(GDALGetRasterDataType(GDALGetRasterBand(hDs, 1)), eType);
            EXPECT_EQ(GdalPixels(hDs, eType), OurPixels(img));

            // GDAL takes XMAP/YMAP as the centre of the first pixel and the
            // cell height as a magnitude, so its geotransform is that of our
            // header read by its rules.
            double gt[6];
            ASSERT_EQ(GDALGetGeoTransform(hDs, gt), CE_None);
            EXPECT_EQ(gt[1], h->XCELL);
            EXPECT_EQ(gt[5], -h->YCELL);
            EXPECT_EQ(gt[2], 0.0);
            EXPECT_EQ(gt[4], 0.0);
            EXPECT_EQ(gt[0], h->XMAP - 0.5 * h->XCELL);
            EXPECT_EQ(gt[3], h->YMAP - 0.5 * gt[5]);
            GDALClose(hDs);
        }
    }
}

TEST_F(RasterFiles, WeReadGdalWrittenLanWithGdalsPixels)
{
    qv::CScriptedUiGuard ui;
    for (GDALDataType eType : {GDT_Byte, GDT_Int16}) {
        for (int nBands : {1, 3}) {
            // A .gis name would go to GDAL first; its LAN magic sends it
            // to the image's own reader, as GDAL's LAN driver would claim it.
            for (const char* ext : {".lan", ".gis"}) {
                const std::string path = Path("gdal" + std::to_string(eType) + std::to_string(nBands) + ext);
                std::vector<unsigned char> gdal = WriteWithGdal(path, "LAN", eType, nBands, 11, 7);
                CErdasImage img;
                ASSERT_EQ(img.Open(path), 1) << path;
                EXPECT_EQ(img.GetPackType(), eType == GDT_Byte ? 0 : 2);
                EXPECT_EQ(img.GetBandCount(), nBands);
                EXPECT_EQ(img.GetSize().cx, 11);
                EXPECT_EQ(img.GetFileName(), path);  // read by the LAN road
                EXPECT_EQ(OurPixels(img), gdal) << path;
                if (eType == GDT_Int16) {
                    // Same bits; the image reads type 2 as unsigned.
                    double v = 0;
                    img.GetPixel(0, 0, 1, &v);
                    EXPECT_EQ(v, 65536.0 - 1.0);
                }
            }
        }
    }
    EXPECT_TRUE(ui->Messages().empty());
}

TEST_F(RasterFiles, WeReadGeoTiffOfEveryAcceptedTypeWithGdalsPixels)
{
    qv::CScriptedUiGuard ui;
    const double gt[6] = {-100.5, 2.0, 0.0, 300.25, 0.0, -2.0};
    for (int t = GDT_Byte; t <= GDT_Float64; ++t) {
        const auto eType = static_cast<GDALDataType>(t);
        for (int nBands : {1, 3}) {
            const std::string path = Path("t" + std::to_string(t) + "_" + std::to_string(nBands) + ".tif");
            std::vector<unsigned char> gdal = WriteWithGdal(path, "GTiff", eType, nBands, 13, 6, gt);
            CErdasImage img;
            img.GetHeader()->NCLASS = 77;  // not touched by a GDAL read
            ASSERT_EQ(img.Open(path), 1) << path;
            const LanHeader* h = img.GetHeader();
            EXPECT_EQ(h->IPACK, PackFromGdalType(t));
            EXPECT_EQ(img.GetBytesPerPixel(), GDALGetDataTypeSizeBytes(eType));
            EXPECT_EQ(h->NBANDS, nBands);
            EXPECT_EQ(h->ICOLS, 13);
            EXPECT_EQ(h->IROWS, 6);
            EXPECT_EQ(h->XMAP, -100.5f);
            EXPECT_EQ(h->XSTART, -100);  // truncated toward zero
            EXPECT_EQ(h->YMAP, 300.25f);
            EXPECT_EQ(h->YSTART, 300);
            EXPECT_EQ(h->XCELL, 2.0f);
            EXPECT_EQ(h->YCELL, -2.0f);
            EXPECT_EQ(h->NCLASS, 77);
            EXPECT_TRUE(img.GetFileName().empty());
            EXPECT_EQ(OurPixels(img), gdal) << path;
        }
    }
    EXPECT_TRUE(ui->Messages().empty());
}

TEST_F(RasterFiles, WeReadPngWithGdalsPixels)
{
    qv::CScriptedUiGuard ui;
    for (GDALDataType eType : {GDT_Byte, GDT_UInt16}) {
        for (int nBands : {1, 3}) {
            const std::string path = Path("p" + std::to_string(eType) + std::to_string(nBands) + ".png");
            std::vector<unsigned char> gdal = WriteWithGdal(path, "PNG", eType, nBands, 10, 9);
            CErdasImage img;
            ASSERT_EQ(img.Open(path), 1);
            EXPECT_EQ(img.GetPackType(), PackFromGdalType(eType));
            EXPECT_EQ(OurPixels(img), gdal);
            // Without a geotransform it is placed by nothing.
            EXPECT_EQ(img.GetHeader()->XCELL, 0.0f);
            EXPECT_EQ(img.GetHeader()->YCELL, 0.0f);
            EXPECT_FALSE(img.GetMapGeometry().bGeoTransform);
        }
    }
    EXPECT_TRUE(ui->Messages().empty());
}

TEST_F(RasterFiles, AllBandsAreReadInTheFirstBandsType)
{
    GDALDatasetH h = GDALCreate(GDALGetDriverByName("MEM"), "", 4, 3, 0, GDT_Byte, nullptr);
    GDALAddBand(h, GDT_Int16, nullptr);
    GDALAddBand(h, GDT_Byte, nullptr);
    ASSERT_EQ(GDALFillRaster(GDALGetRasterBand(h, 1), -300, 0), CE_None);
    ASSERT_EQ(GDALFillRaster(GDALGetRasterBand(h, 2), 200, 0), CE_None);
    CErdasImage img;
    EXPECT_EQ(img.ReadGdal(h), 1);
    GDALClose(h);
    EXPECT_EQ(img.GetPackType(), LAN_I16);
    EXPECT_EQ(img.GetBytesPerPixel(), 2);
    double v = 0;
    img.GetPixel(0, 2, 3, &v);
    EXPECT_EQ(v, -300.0);
    img.GetPixel(1, 2, 3, &v);
    EXPECT_EQ(v, 200.0);
}

TEST_F(RasterFiles, GdalDatasetsWithoutPackCodeAreRefused)
{
    qv::CScriptedUiGuard ui;
    for (GDALDataType eType : {GDT_CInt16, GDT_CInt32, GDT_CFloat32, GDT_CFloat64, GDT_Int64, GDT_UInt64}) {
        GDALDatasetH h = GDALCreate(GDALGetDriverByName("MEM"), "", 4, 3, 2, eType, nullptr);
        ASSERT_NE(h, nullptr);
        CErdasImage img;
        EXPECT_EQ(img.ReadGdal(h), ERDAS_ERR_FORMAT) << eType;
        EXPECT_EQ(img.GetBands(), nullptr);
        EXPECT_EQ(img.GetSize().cx, 1);  // header untouched
        GDALClose(h);
    }
    GDALDatasetH h = GDALCreate(GDALGetDriverByName("MEM"), "", 4, 3, 0, GDT_Byte, nullptr);
    CErdasImage img;
    EXPECT_EQ(img.ReadGdal(h), ERDAS_ERR_FORMAT);
    GDALClose(h);
    EXPECT_EQ(img.ReadGdal(nullptr), -1);

    // Through a file: the path is named in the message.
    const std::string path = Path("complex.tif");
    GDALDatasetH hT = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), 3, 3, 1, GDT_CFloat32, nullptr);
    GDALClose(hT);
    ui->Transcript();
    EXPECT_EQ(img.Open(path), ERDAS_ERR_FORMAT);
    ASSERT_FALSE(ui->Messages().empty());
    EXPECT_EQ(ui->Messages().back(), "Open file " + path + " error!");
}

TEST_F(RasterFiles, GdalReadFailureIsANegativeCodeNotSuccess)
{
    qv::CScriptedUiGuard ui;
    const std::string path = Path("broken.tif");
    char opt1[] = "COMPRESS=DEFLATE";
    char opt2[] = "TILED=YES";
    char* options[] = {opt1, opt2, nullptr};
    WriteWithGdal(path, "GTiff", GDT_Byte, 1, 64, 64, nullptr, options);
    // Overwrite the compressed tile with garbage.
    GDALDatasetH h = GDALOpen(path.c_str(), GA_ReadOnly);
    const char* off = GDALGetMetadataItem(GDALGetRasterBand(h, 1), "BLOCK_OFFSET_0_0", "TIFF");
    ASSERT_NE(off, nullptr);
    const long nOffset = std::atol(off);
    GDALClose(h);
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(nOffset);
        const char garbage[16] = {'\x7f', '\x01', '\x02', '\x03', '\x04', '\x05', '\x06', '\x07',
                                  '\x08', '\x09', '\x0a', '\x0b', '\x0c', '\x0d', '\x0e', '\x0f'};
        f.write(garbage, sizeof garbage);
    }
    // Read into an image that holds a placed raster: the broken one has no
    // geotransform, and nothing of the earlier raster's place stays (its
    // header is the broken raster's, placed nowhere).
    const std::string placed = Path("placed.tif");
    const double gt[6] = {500000.0, 2.0, 0.0, 4200000.0, 0.0, -2.0};
    WriteWithGdal(placed, "GTiff", GDT_Byte, 1, 8, 6, gt);
    CErdasImage img;
    ASSERT_EQ(img.Open(placed), 1);
    ASSERT_TRUE(img.GetMapGeometry().IsPlaceable());
    EXPECT_EQ(img.Open(path), ERDAS_ERR_GDAL_READ);
    EXPECT_EQ(img.GetBands(), nullptr);
    const LanHeader* hd = img.GetHeader();
    EXPECT_EQ(hd->XMAP, 0.0f);
    EXPECT_EQ(hd->YMAP, 0.0f);
    EXPECT_EQ(hd->XCELL, 0.0f);
    EXPECT_EQ(hd->YCELL, 0.0f);
    EXPECT_EQ(hd->XSTART, 0);
    EXPECT_EQ(hd->YSTART, 0);
    EXPECT_FALSE(img.GetMapGeometry().IsPlaceable());
    ASSERT_EQ(ui->Messages().size(), 1u);
    EXPECT_EQ(ui->Messages()[0], "Open file " + path + " error!");
}

TEST_F(RasterFiles, RoadByFileNameAndFallbackToLan)
{
    qv::CScriptedUiGuard ui;
    // A LAN file of a type GDAL's LAN driver declines, named .tif: GDAL
    // cannot open it, so it is read as LAN and its path is kept.
    CErdasImage src;
    MakePattern(src, LAN_I32, 2, 5, 4);
    const std::string lanPath = Path("real.lan");
    ASSERT_EQ(src.WriteImage(lanPath), 0);
    const std::string tifName = Path("x.tif");
    fs::copy_file(lanPath, tifName);
    CErdasImage a;
    ASSERT_EQ(a.Open(tifName), 1);
    EXPECT_EQ(a.GetFileName(), tifName);
    EXPECT_TRUE(SameBands(a, src));

    // An unsigned 16-bit LAN above 32767 under a .tif name: GDAL's driver
    // would read it signed; the image reads it itself.
    CErdasImage u16;
    MakePattern(u16, LAN_U16, 1, 3, 3);
    const std::string u16Path = Path("u16.TIF");
    const std::string u16Lan = Path("u16.lan");
    ASSERT_EQ(u16.WriteImage(u16Lan), 0);
    fs::copy_file(u16Lan, u16Path);
    CErdasImage b;
    ASSERT_EQ(b.Open(u16Path), 1);
    double v = 0;
    b.GetPixel(0, 0, 0, &v);
    EXPECT_EQ(v, 40000.0);

    // A folder name with ".lan" does not make its files LAN: a GeoTIFF
    // without extension there is read through GDAL.
    const std::string noExt = Path("dir.lan/scene");
    std::vector<unsigned char> gdal = WriteWithGdal(noExt, "GTiff", GDT_UInt16, 1, 4, 4);
    CErdasImage c;
    ASSERT_EQ(c.Open(noExt), 1);
    EXPECT_EQ(c.GetPackType(), LAN_U16);
    EXPECT_EQ(OurPixels(c), gdal);
    EXPECT_TRUE(c.GetFileName().empty());
    // And LAN data in such a file is still found.
    const std::string noExtLan = Path("dir.lan/lanscene");
    fs::copy_file(lanPath, noExtLan);
    CErdasImage d;
    ASSERT_EQ(d.Open(noExtLan), 1);
    EXPECT_TRUE(SameBands(d, src));
    EXPECT_TRUE(ui->Messages().empty());
}

TEST_F(RasterFiles, GeoTiffWriteOfEveryPackCodeReadsBackInGdal)
{
    for (int nPack = 0; nPack <= 7; ++nPack) {
        CErdasImage img;
        MakePattern(img, nPack, 3, 6, 5);
        const std::string path = Path("w" + std::to_string(nPack) + ".lan.tif");
        ASSERT_EQ(img.WriteImage(path), 1);
        GDALDatasetH h = GDALOpen(path.c_str(), GA_ReadOnly);
        ASSERT_NE(h, nullptr);
        EXPECT_STREQ(GDALGetDriverShortName(GDALGetDatasetDriver(h)), "GTiff");
        const auto eType = static_cast<GDALDataType>(GdalTypeFromPack(nPack));
        EXPECT_EQ(GDALGetRasterDataType(GDALGetRasterBand(h, 1)), eType);
        EXPECT_EQ(GDALGetRasterCount(h), 3);
        EXPECT_EQ(GdalPixels(h, eType), OurPixels(img));
        GDALClose(h);

        CErdasImage back;
        ASSERT_EQ(back.Open(path), 1);
        EXPECT_TRUE(SameBands(img, back));
    }
    // No extension, in a folder named like a LAN file: GeoTIFF.
    CErdasImage img;
    MakePattern(img, LAN_U8, 1, 3, 3);
    const std::string path = Path("out.lan/plain");
    ASSERT_EQ(img.WriteImage(path), 1);
    GDALDatasetH h = GDALOpen(path.c_str(), GA_ReadOnly);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(GDALGetDriverShortName(GDALGetDatasetDriver(h)), "GTiff");
    GDALClose(h);
}

// A raster saved as GeoTIFF keeps where it lies and its cell size: GDAL's
// Python reads the geotransform of the header, and our reader takes it back.
TEST_F(RasterFiles, GeoTiffCarriesTheHeadersGeotransform)
{
    struct Case {
        int nPack;
        float xmap, ymap, xcell, ycell;
        bool written; // false: a header without a usable cell size writes none
    };
    const Case cases[] = {
        {LAN_F32, 512000.5f, 4200128.0f, 0.5f, -0.5f, true},   // a DEM, north up
        {LAN_U8, -100.5f, 300.25f, 2.0f, -2.0f, true},
        {LAN_I16, 0.0f, 0.0f, 1.0f, -1.0f, true},               // the constructor's header
        {LAN_F64, 1.5f, -7.25f, 0.1f, 0.3f, true},              // south up, cells not powers of two
        {LAN_U8, 10.0f, 20.0f, 0.0f, -1.0f, false},
        {LAN_U8, 10.0f, 20.0f, std::numeric_limits<float>::infinity(), -1.0f, false},
    };
    qvtest::Scratch dir;
    std::string paths;
    int k = 0;
    for (const Case& c : cases) {
        CErdasImage img;
        MakePattern(img, c.nPack, 1, 4, 3);
        LanHeader* h = img.GetHeader();
        h->XMAP = c.xmap;
        h->YMAP = c.ymap;
        h->XCELL = c.xcell;
        h->YCELL = c.ycell;
        const std::string path = dir.File("gt" + std::to_string(k++) + ".dem");
        ASSERT_EQ(img.WriteImage(path), 1);
        paths += path + "\n";

        // Read back over a header that holds other values: a geotransform
        // replaces them, and without one nothing of them stays (the raster
        // is placed by nothing).
        CErdasImage back;
        back.GetHeader()->XMAP = 77.0f;
        back.GetHeader()->XCELL = 3.0f;
        back.GetHeader()->XSTART = 9;
        ASSERT_EQ(back.Open(path), 1);
        const LanHeader* b = back.GetHeader();
        if (c.written) {
            EXPECT_EQ(b->XMAP, c.xmap);
            EXPECT_EQ(b->YMAP, c.ymap);
            EXPECT_EQ(b->XCELL, c.xcell);
            EXPECT_EQ(b->YCELL, c.ycell);
            EXPECT_EQ(b->XSTART, static_cast<int>(c.xmap));
            EXPECT_EQ(b->YSTART, static_cast<int>(c.ymap));
        } else {
            EXPECT_EQ(b->XMAP, 0.0f);
            EXPECT_EQ(b->XCELL, 0.0f);
            EXPECT_EQ(b->XSTART, 0);
            EXPECT_FALSE(back.GetMapGeometry().bGeoTransform);
        }
        EXPECT_TRUE(SameBands(img, back));
    }
    qvtest::WriteAllText(dir.File("paths.txt"), paths);
    const qvtest::ProcessResult r = qvtest::RunPython(dir, R"(
import sys
from osgeo import gdal
for p in open(sys.argv[1]).read().split():
    ds = gdal.Open(p)
    gt = ds.GetGeoTransform(can_return_null=True)
    print('none' if gt is None else ' '.join(repr(v) for v in gt))
)", {dir.File("paths.txt")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream lines(r.output);
    for (const Case& c : cases) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        if (!c.written) {
            EXPECT_EQ(line, "none");
            continue;
        }
        std::istringstream in(line);
        double gt[6] = {};
        for (double& v : gt)
            in >> v;
        ASSERT_FALSE(in.fail()) << line;
        EXPECT_EQ(gt[0], double(c.xmap));
        EXPECT_EQ(gt[1], double(c.xcell));
        EXPECT_EQ(gt[2], 0.0);
        EXPECT_EQ(gt[3], double(c.ymap));
        EXPECT_EQ(gt[4], 0.0);
        EXPECT_EQ(gt[5], double(c.ycell));
    }
}

// Where a raster lies, kept exactly beside the header by a GDAL read, a
// grid import or SetMapGeometry, goes into the GeoTIFF written from it as
// long as the header still holds its rounding, and with it the coordinate
// system GDAL read; a LAN file holds the floats and no coordinate system.
TEST_F(RasterFiles, TheExactGeometryReachesTheGeoTiffUntilTheHeaderChanges)
{
    qv::CScriptedUiGuard ui;
    // An easting and a northing that floats hold only to 2 m and 0.5 m, in
    // the zone-prefixed UTM coordinate system they belong to.
    const double gt[6] = {32500000.5, 0.25, 0.0, 5600015.21, 0.0, -0.25};
    WriteWithGdal(Path("src.tif"), "GTiff", GDT_Float32, 1, 4, 3, gt);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    ASSERT_EQ(OSRImportFromEPSG(srs, 4647), OGRERR_NONE);
    {
        GDALDatasetH h = GDALOpen(Path("src.tif").c_str(), GA_Update);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(GDALSetSpatialRef(h, srs), CE_None);
        GDALClose(h);
    }
    std::ofstream(Path("src.asc")) << "ncols 4\nnrows 3\nxllcorner 32500000.5\nyllcorner 5600014.46\n"
                                      "cellsize 0.25\n1 2 3 4\n5 6 7 8\n9 10 11 12\n";
    const auto rounded = [](double v) { return double(float(v)); };
    struct Case {
        const char* szName;
        std::function<void(CErdasImage&)> make;
        double x, y, cell;
        // Whether the GeoTIFF is in the source's coordinate system (else in none).
        bool bSrs;
    } cases[] = {
        {"GDAL read", [&](CErdasImage& img) { ASSERT_EQ(img.Open(Path("src.tif")), 1); }, gt[0], gt[3], 0.25, true},
        {"copy of a GDAL read",
         [&](CErdasImage& img) {
             CErdasImage a;
             ASSERT_EQ(a.Open(Path("src.tif")), 1);
             ASSERT_EQ(a.CopyTo(&img), 1);
         },
         gt[0], gt[3], 0.25, true},
        {"moved GDAL read",
         [&](CErdasImage& img) {
             CErdasImage a;
             ASSERT_EQ(a.Open(Path("src.tif")), 1);
             img = std::move(a);
         },
         gt[0], gt[3], 0.25, true},
        {"a window of every second cell of a GDAL read",
         [&](CErdasImage& img) {
             CErdasImage a, half;
             ASSERT_EQ(a.Open(Path("src.tif")), 1);
             ASSERT_EQ(half.CreateSampledFromImage(a, 2, false), 1);
             CErdasImage window;
             ASSERT_EQ(half.CropTo(1, 1, 0, 0, true, &window), 1);
             ASSERT_EQ(img.CreateFromImage(window, -1, 0, false), 1);
             window.SetBands(nullptr);
         },
         gt[0] + 0.5, gt[3], 0.5, true},
        {"ASCII grid", [&](CErdasImage& img) { ASSERT_EQ(img.ReadAsciiGrid(Path("src.asc")), 1); }, 32500000.5,
         5600014.46 + 3 * 0.25, 0.25, false},
        {"header moved after the read",
         [&](CErdasImage& img) {
             ASSERT_EQ(img.Open(Path("src.tif")), 1);
             img.GetHeader()->XMAP += 8.0f;
         },
         rounded(gt[0]) + 8.0, rounded(gt[3]), 0.25, false},
        {"LAN file",
         [&](CErdasImage& img) {
             CErdasImage a;
             ASSERT_EQ(a.Open(Path("src.tif")), 1);
             a.SetMapGeometry({gt[0], gt[3], 0.1, -0.1});
             ASSERT_EQ(a.WriteImage(Path("src.lan")), 0);
             ASSERT_EQ(img.Open(Path("src.lan")), 1);
         },
         rounded(gt[0]), rounded(gt[3]), rounded(0.1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CErdasImage img;
        c.make(img);
        ASSERT_EQ(img.WriteImage(Path("out.tif")), 1);
        GDALDatasetH h = GDALOpen(Path("out.tif").c_str(), GA_ReadOnly);
        ASSERT_NE(h, nullptr);
        double out[6] = {};
        EXPECT_EQ(GDALGetGeoTransform(h, out), CE_None);
        OGRSpatialReferenceH outSrs = GDALGetSpatialRef(h);
        EXPECT_EQ(outSrs != nullptr && OSRIsSame(outSrs, srs), c.bSrs) << GDALGetProjectionRef(h);
        if (!c.bSrs) {
            EXPECT_STREQ(GDALGetProjectionRef(h), "");
        }
        GDALClose(h);
        EXPECT_EQ(out[0], c.x);
        EXPECT_EQ(out[3], c.y);
        EXPECT_EQ(out[1], c.cell);
        EXPECT_EQ(out[5], -c.cell);
    }
    OSRDestroySpatialReference(srs);
    EXPECT_TRUE(ui->Messages().empty());
}

// Each band's declared no-data value goes into the GeoTIFF written from it,
// as GDAL reads it back; a raster that declares none gets none.
TEST_F(RasterFiles, TheBandsNoDataValueReachesTheGeoTiffWrittenFromIt)
{
    qv::CScriptedUiGuard ui;
    struct Case {
        const char* szName;
        GDALDataType eType;
        bool bHas;
        double dNoData;
    } cases[] = {
        {"f32", GDT_Float32, true, -9999.0},
        {"i16", GDT_Int16, true, -32768.0},
        {"nan", GDT_Float64, true, std::numeric_limits<double>::quiet_NaN()},
        {"byte", GDT_Byte, true, 0.0},
        {"none", GDT_Float32, false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const std::string src = Path(std::string(c.szName) + ".tif");
        GDALDatasetH h = GDALCreate(GDALGetDriverByName("GTiff"), src.c_str(), 4, 3, 2, c.eType, nullptr);
        ASSERT_NE(h, nullptr);
        for (int b = 1; b <= 2; ++b) {
            if (c.bHas) {
                EXPECT_EQ(GDALSetRasterNoDataValue(GDALGetRasterBand(h, b), c.dNoData), CE_None);
            }
            EXPECT_EQ(GDALFillRaster(GDALGetRasterBand(h, b), 1.0, 0.0), CE_None);
        }
        GDALClose(h);
        CErdasImage img;
        ASSERT_EQ(img.Open(src), 1);
        const std::string out = Path(std::string(c.szName) + "_out.tif");
        ASSERT_EQ(img.WriteImage(out), 1);
        h = GDALOpen(out.c_str(), GA_ReadOnly);
        ASSERT_NE(h, nullptr);
        for (int b = 1; b <= 2; ++b) {
            int bHas = 0;
            const double v = GDALGetRasterNoDataValue(GDALGetRasterBand(h, b), &bHas);
            EXPECT_EQ(bHas != 0, c.bHas) << "band " << b;
            if (c.bHas && bHas) {
                EXPECT_TRUE(std::isnan(c.dNoData) ? std::isnan(v) : v == c.dNoData) << "band " << b << ": " << v;
            }
        }
        GDALClose(h);
    }
    EXPECT_TRUE(ui->Messages().empty());
}

// A raster whose cells are copied unchanged from another (a window, every
// Nth cell) keeps the no-data value each source band declares, and a
// GeoTIFF written from it declares it, as GDAL reads back; a raster whose
// values are made anew (CreateFromImage) declares none until a maker
// declares its own (SetNoDataValue).
TEST_F(RasterFiles, CopiedCellsKeepTheirNoDataValueAndMadeOnesDeclareTheirOwn)
{
    qv::CScriptedUiGuard ui;
    // Band 1 declares -9999, band 2 nothing (a GeoTIFF's declaration is the
    // whole file's: these are checked on the images).
    CErdasImage in;
    LanHeader hd = *in.GetHeader();
    hd.IPACK = LAN_F32;
    hd.NBANDS = 2;
    hd.ICOLS = 8;
    hd.IROWS = 6;
    ASSERT_EQ(in.CreateFromHeader(&hd, false), 1);
    in.SetMapGeometry({500000.0, 5200000.0, 2.0, -2.0});
    ASSERT_TRUE(in.SetNoDataValue(0, -9999.0));

    struct Case {
        const char* szName;
        std::function<void(CErdasImage&)> make;
        double dBand1;        // band 1's no-data value, or 0 for none
    };
    const Case cases[] = {
        {"window", [&](CErdasImage& out) { ASSERT_EQ(in.CropTo(1, 5, 2, 4, true, &out), 1); }, -9999.0},
        {"bottom-up window", [&](CErdasImage& out) { ASSERT_EQ(in.CropTo(0, 3, 0, 2, false, &out), 1); }, -9999.0},
        {"every 2nd cell", [&](CErdasImage& out) { ASSERT_EQ(out.CreateSampledFromImage(in, 2, false), 1); },
         -9999.0},
        {"every 2nd cell of itself", [&](CErdasImage& out) {
             ASSERT_EQ(in.CopyTo(&out), 1);
             ASSERT_EQ(out.CreateSampledFromImage(out, 2, false), 1);
         }, -9999.0},
        {"made from it", [&](CErdasImage& out) { ASSERT_EQ(out.CreateFromImage(in, -1, 0, false), 1); }, 0.0},
        {"made, declaring its own", [&](CErdasImage& out) {
             ASSERT_EQ(out.CreateFromImage(in, -1, 0, false), 1);
             EXPECT_TRUE(out.SetNoDataValue(0, -4096.0));
             EXPECT_FALSE(out.SetNoDataValue(2, -4096.0)); // no third band
             EXPECT_FALSE(out.SetNoDataValue(-1, -4096.0));
         }, -4096.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CErdasImage out;
        c.make(out);
        for (const double v : {-9999.0, -4096.0}) {
            EXPECT_EQ(out.IsNoDataValue(0, v), v == c.dBand1) << v;
            EXPECT_FALSE(out.IsNoDataValue(1, v)) << v;
        }
        const std::string path = Path(std::string(c.szName) + ".tif");
        ASSERT_EQ(out.WriteImage(path), 1);
        GDALDatasetH h = GDALOpen(path.c_str(), GA_ReadOnly);
        ASSERT_NE(h, nullptr);
        int bHas = 0;
        const double v = GDALGetRasterNoDataValue(GDALGetRasterBand(h, 1), &bHas);
        EXPECT_EQ(bHas != 0, c.dBand1 != 0.0);
        if (c.dBand1 != 0.0 && bHas) {
            EXPECT_EQ(v, c.dBand1);
        }
        GDALClose(h);
        // A window's bands are the source's window buffer.
        if (std::string(c.szName).find("window") != std::string::npos)
            out.SetBands(nullptr);
    }
    EXPECT_TRUE(ui->Messages().empty());
}

// A GeoTIFF written over an earlier file takes the side file GDAL made for
// it ("<name>.aux.xml": a coordinate system its keys cannot hold) and no
// other: GDAL reads it back in the source's coordinate system, without the
// earlier file's coordinate system or statistics, and nothing hidden is
// left beside it; a LAN file written over an earlier one leaves no side
// file of that one either.
TEST_F(RasterFiles, AReplacedRasterTakesItsOwnSideFileAndNoOther)
{
    qv::CScriptedUiGuard ui;
    const auto makeSource = [&](const std::string& path, int nEpsg) {
        GDALDatasetH d = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), 5, 4, 1, GDT_Float32, nullptr);
        ASSERT_NE(d, nullptr);
        const double gt[6] = {500000.0, 10.0, 0.0, 5200000.0, 0.0, -10.0};
        ASSERT_EQ(GDALSetGeoTransform(d, const_cast<double*>(gt)), CE_None);
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        ASSERT_EQ(OSRImportFromEPSG(srs, nEpsg), OGRERR_NONE);
        ASSERT_EQ(GDALSetSpatialRef(d, srs), CE_None);
        OSRDestroySpatialReference(srs);
        ASSERT_EQ(GDALFillRaster(GDALGetRasterBand(d, 1), 7.0, 0.0), CE_None);
        GDALClose(d);
    };
    // An earlier file that a GIS has looked at: its side file holds its
    // coordinate system (EPSG:8857 needs one) and its statistics.
    const auto makeEarlier = [&](const std::string& path) {
        makeSource(path, 8857);
        GDALDatasetH d = GDALOpen(path.c_str(), GA_ReadOnly);
        ASSERT_NE(d, nullptr);
        double dMin = 0, dMax = 0, dMean = 0, dStd = 0;
        ASSERT_EQ(GDALComputeRasterStatistics(GDALGetRasterBand(d, 1), FALSE, &dMin, &dMax, &dMean, &dStd, nullptr,
                                              nullptr),
                  CE_None);
        GDALClose(d);
        ASSERT_TRUE(fs::exists(path + ".aux.xml"));
    };
    makeSource(Path("src/utm.tif"), 32633);
    makeSource(Path("src/ee.tif"), 8857);
    ASSERT_TRUE(fs::exists(Path("src/ee.tif.aux.xml"))) << "GDAL keeps EPSG:8857 in a side file";
    ASSERT_FALSE(fs::exists(Path("src/utm.tif.aux.xml")));

    const struct {
        const char* szSource;
        const char* szOut;
        int nEpsg;         // the output's coordinate system as GDAL reads it, 0 for a LAN file
        bool bSideFile;    // the output has a side file
    } cases[] = {
        {"src/ee.tif", "out/ee.tif", 8857, true},
        {"src/utm.tif", "out/utm.tif", 32633, false},
        {"src/ee.tif", "out/ee.lan", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szOut);
        const std::string out = Path(c.szOut);
        if (fs::path(out).extension() == ".lan") {
            makeEarlier(Path("out/earlier.tif"));
            fs::rename(Path("out/earlier.tif"), out);
            fs::rename(Path("out/earlier.tif.aux.xml"), out + ".aux.xml");
        } else {
            makeEarlier(out);
        }
        CErdasImage img;
        ASSERT_EQ(img.Open(Path(c.szSource)), 1);
        ASSERT_GE(img.WriteImage(out), 0);
        EXPECT_EQ(fs::exists(out + ".aux.xml"), c.bSideFile);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(fs::path(out).parent_path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        std::vector<std::string> want{fs::path(out).filename().string()};
        if (c.bSideFile)
            want.push_back(want[0] + ".aux.xml");
        EXPECT_EQ(names, want);
        if (c.nEpsg != 0) {
            GDALDatasetH d = GDALOpen(out.c_str(), GA_ReadOnly);
            ASSERT_NE(d, nullptr);
            OGRSpatialReferenceH got = GDALGetSpatialRef(d);
            ASSERT_NE(got, nullptr);
            OGRSpatialReferenceH want = OSRNewSpatialReference(nullptr);
            ASSERT_EQ(OSRImportFromEPSG(want, c.nEpsg), OGRERR_NONE);
            EXPECT_TRUE(OSRIsSame(got, want));
            OSRDestroySpatialReference(want);
            EXPECT_EQ(GDALGetMetadataItem(GDALGetRasterBand(d, 1), "STATISTICS_MEAN", nullptr), nullptr);
            GDALClose(d);
        }
        fs::remove_all(fs::path(out).parent_path());
    }
    EXPECT_TRUE(ui->Messages().empty());
}

// Map look-ups place the cells of a GeoTIFF exactly: 0.1 m cells at an
// easting of 32,500,000.125 and a northing of 5,600,000.125, where floats
// are 2 m and 0.5 m apart. Every cell centre gives the value GDAL reads in
// the cell its own geotransform puts the position in; the extent is exact.
TEST_F(RasterFiles, MapLookUpsPlaceFineCellsWhereTheGeoTiffSays)
{
    const double gt[6] = {32500000.125, 0.1, 0.0, 5600000.125, 0.0, -0.1};
    const int nCols = 12, nRows = 3;
    const std::vector<unsigned char> gdalPixels =
        WriteWithGdal(Path("fine.tif"), "GTiff", GDT_Float64, 1, nCols, nRows, gt);
    GDALDatasetH h = GDALOpen(Path("fine.tif").c_str(), GA_ReadOnly);
    ASSERT_NE(h, nullptr);
    double fileGt[6] = {}, inv[6] = {};
    ASSERT_EQ(GDALGetGeoTransform(h, fileGt), CE_None);
    GDALClose(h);
    ASSERT_TRUE(GDALInvGeoTransform(fileGt, inv));

    CErdasImage img;
    ASSERT_EQ(img.Open(Path("fine.tif")), 1);
    for (int r = 0; r < nRows; ++r)
        for (int c = 0; c < nCols; ++c) {
            const double X = gt[0] + (c + 0.5) * gt[1], Y = gt[3] + (r + 0.5) * gt[5];
            double px = 0.0, ln = 0.0;
            GDALApplyGeoTransform(inv, X, Y, &px, &ln);
            const auto i = static_cast<std::size_t>(std::floor(ln)) * nCols + static_cast<std::size_t>(std::floor(px));
            double want = 0.0;
            std::memcpy(&want, gdalPixels.data() + i * sizeof(double), sizeof(double));
            double v = -1.0;
            EXPECT_TRUE(img.GetPixelAtMap(0, X, Y, &v)) << "cell " << r << " " << c;
            EXPECT_EQ(v, want) << "cell " << r << " " << c;
        }
    DRect all(0.0, 0.0, 1e9, 1e8);
    ASSERT_EQ(img.ClipRectToMapExtent(&all), 1);
    EXPECT_EQ(all.m_dX0, gt[0]);
    EXPECT_EQ(all.m_dY1, gt[3]);
    EXPECT_EQ(all.m_dX1, gt[0] + nCols * gt[1]);
    EXPECT_EQ(all.m_dY0, gt[3] + nRows * gt[5]);
}

// A geotransform that places no cell (rotation terms, rows running north or
// columns west, a zero or undefined cell size or origin, row and column
// steps that are parallel) is read, its pixels too, but the raster gives no
// map position, no map extent, and the refusal message naming the cause that
// holds; a GeoTIFF written from it, or from a raster made from it, carries
// its geotransform whenever that places cells at all (a turned grid, rows
// north, columns west: as they are), none for a zero or undefined term or
// parallel steps; a raster made from it never gets an undefined origin. A
// north-up one beside them gives all of these.
TEST_F(RasterFiles, AGeotransformThatPlacesNoCellGivesNoMapPosition)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* szName;
        double gt[6];
        bool bPlaceable;
        bool bWritten;
        const char* szCause;
    } cases[] = {
        {"north up", {1000.0, 1.0, 0.0, 2000.0, 0.0, -1.0}, true, true, ""},
        {"rotated", {1000.0, 1.0, 0.2, 2000.0, 0.1, -1.0}, false, true, "turned: its geotransform has rotation terms"},
        {"row term only", {1000.0, 1.0, 0.0, 2000.0, 1e-9, -1.0}, false, true,
         "turned: its geotransform has rotation terms"},
        {"rows running north", {1000.0, 1.0, 0.0, 1997.0, 0.0, 1.0}, false, true, "its rows run north"},
        {"columns running west", {1004.0, -1.0, 0.0, 2000.0, 0.0, -1.0}, false, true, "its columns run west"},
        {"rows north and columns west", {1004.0, -1.0, 0.0, 1997.0, 0.0, 1.0}, false, true,
         "its rows run north and its columns west"},
        {"zero row size", {1000.0, 1.0, 0.0, 2000.0, 0.0, 0.0}, false, false, "a zero or undefined cell size"},
        {"zero column size", {1000.0, 0.0, 0.0, 2000.0, 0.0, -1.0}, false, false, "a zero or undefined cell size"},
        {"NaN cell size", {1000.0, nan, 0.0, 2000.0, 0.0, -1.0}, false, false, "a zero or undefined cell size"},
        {"infinite cell size", {1000.0, 1.0, 0.0, 2000.0, 0.0, -inf}, false, false, "a zero or undefined cell size"},
        {"NaN origin", {nan, 1.0, 0.0, 2000.0, 0.0, -1.0}, false, false, "an undefined map origin"},
        {"NaN northing", {1000.0, 1.0, 0.0, nan, 0.0, -1.0}, false, false, "an undefined map origin"},
        {"parallel steps", {1000.0, 1.0, 1.0, 2000.0, 1.0, 1.0}, false, false,
         "turned: its geotransform has rotation terms"},
        {"NaN row term", {1000.0, 1.0, 0.0, 2000.0, nan, -1.0}, false, false,
         "turned: its geotransform has rotation terms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // A dataset in memory holds any geotransform (a GeoTIFF drops some).
        GDALDatasetH hMem = GDALCreate(GDALGetDriverByName("MEM"), "", 4, 3, 1, GDT_Float32, nullptr);
        ASSERT_NE(hMem, nullptr);
        const float values[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
        ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(hMem, 1), GF_Write, 0, 0, 4, 3, const_cast<float*>(values), 4, 3,
                               GDT_Float32, 0, 0),
                  CE_None);
        ASSERT_EQ(GDALSetGeoTransform(hMem, const_cast<double*>(c.gt)), CE_None);
        const std::string path = "raster in memory";
        qv::CScriptedUiGuard ui;
        CErdasImage img;
        ASSERT_EQ(img.ReadGdal(hMem), 1);
        EXPECT_EQ(OurPixels(img), GdalPixels(hMem, GDT_Float32));
        GDALClose(hMem);
        EXPECT_EQ(img.GetMapGeometry().IsPlaceable(), c.bPlaceable);
        // A turned grid keeps no cell size in the header, so that a LAN file
        // written from it places no cell either; a raster made from the image
        // keeps the whole geotransform (NaN terms as they are), with the
        // header's origin a number wherever the source's is, and a GeoTIFF
        // written from it carries that geotransform exactly when the
        // source's does.
        if (c.gt[2] != 0.0 || c.gt[4] != 0.0) {
            EXPECT_EQ(img.GetHeader()->XCELL, 0.0f);
            EXPECT_EQ(img.GetHeader()->YCELL, 0.0f);
            CErdasImage made;
            ASSERT_EQ(made.CreateFromImage(img, LAN_F64, 0, false), 1);
            double gt[6];
            made.GetMapGeometry().ToGeoTransform(gt);
            for (int i = 0; i < 6; ++i)
                EXPECT_TRUE(gt[i] == c.gt[i] || (std::isnan(gt[i]) && std::isnan(c.gt[i]))) << i << ": " << gt[i];
            EXPECT_FALSE(made.GetMapGeometry().IsPlaceable());
            EXPECT_TRUE(std::isfinite(made.GetHeader()->XMAP) && std::isfinite(made.GetHeader()->YMAP))
                << made.GetHeader()->XMAP << " " << made.GetHeader()->YMAP;
            ASSERT_EQ(made.WriteImage(Path("made.tif")), 1);
            GDALDatasetH hMade = GDALOpen(Path("made.tif").c_str(), GA_ReadOnly);
            ASSERT_NE(hMade, nullptr);
            double madeGt[6] = {};
            EXPECT_EQ(GDALGetGeoTransform(hMade, madeGt) == CE_None, c.bWritten);
            GDALClose(hMade);
        }
        // The centre of cell (1, 2) as a north-up grid of these cells would have it.
        double v = -1.0;
        EXPECT_EQ(img.GetPixelAtMap(0, 1002.5, 1998.5, &v), c.bPlaceable);
        DRect r(0.0, 0.0, 5000.0, 5000.0);
        EXPECT_EQ(img.ClipRectToMapExtent(&r), c.bPlaceable ? 1 : -1);
        EXPECT_EQ(img.CheckMapGeometry(path), c.bPlaceable);
        EXPECT_EQ(ui->Messages(), c.bPlaceable ? std::vector<std::string>{}
                                               : std::vector<std::string>{path + " has no north-up map geometry ("
                                                                          + c.szCause + ")!"});
        ASSERT_EQ(img.WriteImage(Path("out.tif")), 1);
        GDALDatasetH h = GDALOpen(Path("out.tif").c_str(), GA_ReadOnly);
        ASSERT_NE(h, nullptr);
        double out[6] = {};
        EXPECT_EQ(GDALGetGeoTransform(h, out) == CE_None, c.bWritten);
        if (c.bWritten) {
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(out[i], c.gt[i]) << i;
        }
        GDALClose(h);
    }
}

// A GeoTIFF GDAL does not place (no geotransform: GDAL's pixel space;
// ground control points only; written with a zero cell width, which GDAL
// keeps as a single control point) has no geometry, whatever the image
// object held before: read into an image that held a placed raster in a
// coordinate system, it keeps nothing of it (origin, cell sizes and frame
// origin 0), gives no map position or extent, is refused for "no
// geotransform", and no raster made from it (the same grid, every second
// cell, windows either way up, a copy) is placed: a GeoTIFF written from any
// carries no geotransform and no coordinate system, a LAN file the origin
// and cell sizes 0, which its reader refuses in turn. A header-only read
// gives the same.
TEST_F(RasterFiles, ARasterGdalDoesNotPlaceIsPlacedByNothing)
{
    qv::CScriptedUiGuard ui;
    const std::string placed = Path("placed.tif");
    {
        const double gt[6] = {665000.0, 2.0, 0.0, 201950.0, 0.0, -2.0};
        WriteWithGdal(placed, "GTiff", GDT_Byte, 1, 6, 4, gt);
        GDALDatasetH h = GDALOpen(placed.c_str(), GA_Update);
        ASSERT_NE(h, nullptr);
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        ASSERT_EQ(OSRImportFromEPSG(srs, 32632), OGRERR_NONE);
        EXPECT_EQ(GDALSetSpatialRef(h, srs), CE_None);
        OSRDestroySpatialReference(srs);
        GDALClose(h);
    }
    struct Case {
        const char* szName;
        std::function<void(GDALDatasetH)> georeference;
    } cases[] = {
        {"pixel space", [](GDALDatasetH) {}},
        {"control points only",
         [](GDALDatasetH h) {
             GDAL_GCP gcps[3];
             GDALInitGCPs(3, gcps);
             const double px[3][4] = {{0, 0, 665000, 201950}, {6, 0, 665012, 201950}, {0, 4, 665000, 201942}};
             for (int i = 0; i < 3; ++i) {
                 gcps[i].dfGCPPixel = px[i][0];
                 gcps[i].dfGCPLine = px[i][1];
                 gcps[i].dfGCPX = px[i][2];
                 gcps[i].dfGCPY = px[i][3];
             }
             OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
             EXPECT_EQ(OSRImportFromEPSG(srs, 32632), OGRERR_NONE);
             EXPECT_EQ(GDALSetGCPs2(h, 3, gcps, srs), CE_None);
             OSRDestroySpatialReference(srs);
             GDALDeinitGCPs(3, gcps);
         }},
        {"zero cell width",
         [](GDALDatasetH h) {
             double gt[6] = {665000.0, 0.0, 0.0, 201950.0, 0.0, -2.0};
             EXPECT_EQ(GDALSetGeoTransform(h, gt), CE_None);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const std::string path = Path("unplaced.tif");
        GDALDatasetH hSrc = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), 6, 4, 1, GDT_Byte, nullptr);
        ASSERT_NE(hSrc, nullptr);
        c.georeference(hSrc);
        EXPECT_EQ(GDALFillRaster(GDALGetRasterBand(hSrc, 1), 7.0, 0.0), CE_None);
        GDALClose(hSrc);
        hSrc = GDALOpen(path.c_str(), GA_ReadOnly);
        ASSERT_NE(hSrc, nullptr);
        double gdalGt[6];
        ASSERT_NE(GDALGetGeoTransform(hSrc, gdalGt), CE_None) << "GDAL places it";
        GDALClose(hSrc);

        CErdasImage img;
        ASSERT_EQ(img.Open(placed), 1);
        ASSERT_TRUE(img.CheckMapGeometry(placed));
        ASSERT_FALSE(img.GetMapGeometry().strSrs.empty());
        ASSERT_EQ(img.Open(path), 1);
        CErdasImage header;
        ASSERT_EQ(header.Open(placed), 1);
        ASSERT_EQ(header.OpenHeader(path), 1);
        for (const CErdasImage* p : {&img, &header}) {
            const LanHeader& h = *p->GetHeader();
            EXPECT_EQ(std::vector<float>({h.XMAP, h.YMAP, h.XCELL, h.YCELL}), std::vector<float>(4, 0.0f));
            EXPECT_EQ(h.XSTART, 0);
            EXPECT_EQ(h.YSTART, 0);
            const CMapGeometry g = p->GetMapGeometry();
            EXPECT_FALSE(g.bGeoTransform);
            EXPECT_FALSE(g.IsGrid());
            EXPECT_TRUE(g.strSrs.empty());
        }
        double v = -1.0;
        EXPECT_FALSE(img.GetPixelAtMap(0, 0.5, -0.5, &v));
        EXPECT_FALSE(img.GetPixelAtMap(0, 665001.0, 201949.0, &v));
        DRect r(-1e9, -1e9, 1e9, 1e9);
        EXPECT_EQ(img.ClipRectToMapExtent(&r), -1);
        EXPECT_FALSE(img.CheckMapGeometry(path));
        ASSERT_FALSE(ui->Messages().empty());
        EXPECT_EQ(ui->Messages().back(), path + " has no north-up map geometry (no geotransform)!");

        // Rasters made from it, each written as a GeoTIFF.
        std::vector<std::pair<std::string, CErdasImage>> made;
        made.emplace_back("itself", CErdasImage());
        ASSERT_EQ(img.CopyTo(&made.back().second), 1);
        made.emplace_back("same grid", CErdasImage());
        ASSERT_EQ(made.back().second.CreateFromImage(img, LAN_F32, 0, false), 1);
        made.emplace_back("every second cell", CErdasImage());
        ASSERT_EQ(made.back().second.CreateSampledFromImage(img, 2, false), 1);
        for (const bool bTopDown : {true, false}) {
            made.emplace_back(bTopDown ? "window" : "bottom-up window", CErdasImage());
            ASSERT_EQ(img.CropTo(1, 3, 1, 2, bTopDown, &made.back().second), 1);
        }
        for (auto& [name, m] : made) {
            SCOPED_TRACE(name);
            EXPECT_FALSE(m.GetMapGeometry().bGeoTransform);
            const std::string out = Path("made.tif");
            ASSERT_EQ(m.WriteImage(out), 1);
            if (!m.OwnsBands())
                m.SetBands(nullptr);
            GDALDatasetH h = GDALOpen(out.c_str(), GA_ReadOnly);
            ASSERT_NE(h, nullptr);
            double gt[6] = {};
            EXPECT_NE(GDALGetGeoTransform(h, gt), CE_None) << gt[0] << " " << gt[1] << " " << gt[3] << " " << gt[5];
            EXPECT_STREQ(GDALGetProjectionRef(h), "");
            GDALClose(h);
        }
        // A LAN file holds origin and cell sizes 0, and places no cell.
        const std::string lan = Path("unplaced.lan");
        ASSERT_EQ(img.WriteImage(lan), 0);
        const std::vector<unsigned char> bytes = ReadAll(lan);
        ASSERT_GE(bytes.size(), 128u);
        EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 112, bytes.begin() + 128), std::vector<unsigned char>(16, 0));
        CErdasImage back;
        ASSERT_EQ(back.Open(lan), 1);
        EXPECT_FALSE(back.CheckMapGeometry(lan));
        ASSERT_FALSE(ui->Messages().empty());
        EXPECT_EQ(ui->Messages().back(), lan + " has no north-up map geometry (a zero or undefined cell size)!");
    }
}

// A GeoTIFF that GDAL writes with both cell sizes 0 ((x, 0, 0, y, 0, 0)), or
// with a zero row size, keeps that geotransform when read back: it is
// refused for its cell size, not for a missing geotransform (a zero column
// size with rows running south is read as a control point, above).
TEST_F(RasterFiles, AGeoTiffOfZeroCellSizesKeepsItsGeotransform)
{
    qv::CScriptedUiGuard ui;
    const double cases[][6] = {{665000.0, 0.0, 0.0, 201950.0, 0.0, 0.0}, {665000.0, 2.0, 0.0, 201950.0, 0.0, 0.0}};
    for (const auto& gt : cases) {
        SCOPED_TRACE(gt[1]);
        const std::string path = Path("zero.tif");
        WriteWithGdal(path, "GTiff", GDT_Byte, 1, 6, 4, gt);
        GDALDatasetH h = GDALOpen(path.c_str(), GA_ReadOnly);
        ASSERT_NE(h, nullptr);
        double read[6] = {};
        ASSERT_EQ(GDALGetGeoTransform(h, read), CE_None) << "GDAL drops it";
        GDALClose(h);
        EXPECT_EQ(std::vector<double>(read, read + 6), std::vector<double>(gt, gt + 6));
        CErdasImage img;
        ASSERT_EQ(img.Open(path), 1);
        EXPECT_TRUE(img.GetMapGeometry().bGeoTransform);
        EXPECT_FALSE(img.CheckMapGeometry(path));
        ASSERT_FALSE(ui->Messages().empty());
        EXPECT_EQ(ui->Messages().back(), path + " has no north-up map geometry (a zero or undefined cell size)!");
    }
}

TEST_F(RasterFiles, FailedWritesLeaveTheExistingFileAlone)
{
    qv::CScriptedUiGuard ui;
    const char precious[] = "precious content";
    CErdasImage empty;  // no pixels: cannot be written whole
    for (const char* name : {"keep.lan", "keep.tif"}) {
        const std::string path = Path(name);
        WriteAll(path, precious, sizeof precious);
        EXPECT_LT(empty.WriteImage(path), 0) << name;
        EXPECT_EQ(ReadAll(path).size(), sizeof precious);
        EXPECT_EQ(std::memcmp(ReadAll(path).data(), precious, sizeof precious), 0);
        ASSERT_FALSE(ui->Messages().empty());
        EXPECT_EQ(ui->Messages().back(), "Write file " + path + " error!");
    }
    // An image whose header asks for more bands than it holds.
    CErdasImage img;
    MakePattern(img, LAN_U8, 1, 4, 4);
    img.GetHeader()->NBANDS = 2;
    EXPECT_EQ(img.WriteImage(Path("keep.lan")), -1);
    img.GetHeader()->NBANDS = 1;
    // A missing folder.
    EXPECT_EQ(img.WriteImage(Path("x") + "/no/such/dir/out.lan"), -1);
    EXPECT_LT(img.WriteImage(Path("x") + "/no/such/dir/out.tif"), 0);
    // No temporary files stay behind.
    for (const std::string& f : Files())
        EXPECT_TRUE(f == "keep.lan" || f == "keep.tif") << f;

    // A successful write replaces the file whole.
    ASSERT_EQ(img.WriteImage(Path("keep.lan")), 0);
    EXPECT_EQ(fs::file_size(Path("keep.lan")), 128u + 16u);
    ASSERT_EQ(img.WriteImage(Path("keep.tif")), 1);
    CErdasImage back;
    ASSERT_EQ(back.Open(Path("keep.tif")), 1);
    EXPECT_TRUE(SameBands(img, back));
    EXPECT_EQ(Files().size(), 2u);
}

namespace {

struct MalformedLan {
    const char* what;
    std::vector<unsigned char> bytes;
};

std::vector<unsigned char> LanBytes(LanHeader h, std::size_t nData)
{
    std::vector<unsigned char> v(sizeof h + nData, 0x3c);
    std::memcpy(v.data(), &h, sizeof h);
    return v;
}

std::vector<MalformedLan> MalformedFiles()
{
    CErdasImage proto;
    LanHeader good = *proto.GetHeader();
    good.ICOLS = 10;
    good.IROWS = 10;
    good.NBANDS = 3;
    good.IPACK = LAN_U16;
    std::vector<MalformedLan> v;
    v.push_back({"empty file", {}});
    std::vector<unsigned char> shortHeader = LanBytes(good, 0);
    shortHeader.resize(100);
    v.push_back({"short header", shortHeader});
    LanHeader h = good;
    // The magic is not what refuses a file: its sizes are.
    std::memcpy(h.HDWORD, "HEADER", 6);
    h.IROWS = 11;
    v.push_back({"other magic, rows beyond the file", LanBytes(h, 600)});
    h = good;
    h.NBANDS = 0;
    v.push_back({"zero bands", LanBytes(h, 600)});
    h = good;
    h.ICOLS = -10;
    v.push_back({"negative columns", LanBytes(h, 600)});
    h = good;
    h.IROWS = -1;
    v.push_back({"negative rows", LanBytes(h, 600)});
    h = good;
    h.ICOLS = 0;
    v.push_back({"zero columns", LanBytes(h, 600)});
    h = good;
    h.ICOLS = 2000000000;
    h.IROWS = 2000000000;
    h.NBANDS = 65535;
    h.IPACK = LAN_F64;
    v.push_back({"huge sizes", LanBytes(h, 600)});
    h = good;
    h.ICOLS = 1 << 30;
    h.IROWS = 1 << 30;
    h.NBANDS = 1;
    v.push_back({"sizes beyond the file", LanBytes(h, 600)});
    v.push_back({"truncated by one byte", LanBytes(good, 599)});
    // Found by fuzzing: 27181 bands of 9216 x 1024 in 152 bytes. Under a
    // name other than .lan it once went to GDAL's LAN driver, which took
    // gigabytes for its bands before anything looked at the file's size.
    h = good;
    h.NBANDS = 27181;
    h.ICOLS = 9216;
    h.IROWS = 1024;
    v.push_back({"many bands in a 152-byte file", LanBytes(h, 24)});
    return v;
}

} // namespace

TEST_F(RasterFiles, MalformedLanFilesAreRefusedAndTheImageKept)
{
    for (const MalformedLan& m : MalformedFiles()) {
        for (const char* ext : {".lan", ".tif"}) {
            qv::CScriptedUiGuard ui;
            const std::string path = Path(std::string("bad") + ext);
            WriteAll(path, m.bytes.data(), m.bytes.size());
            CErdasImage img;
            MakePattern(img, LAN_U8, 1, 2, 2);
            img.SetPixel(0, 1, 1, 77);
            EXPECT_EQ(img.Open(path), ERDAS_ERR_FORMAT) << m.what << ext;
            ASSERT_EQ(ui->Messages().size(), 1u) << m.what << ext;
            EXPECT_EQ(ui->Messages()[0], "Open file " + path + " error!");
            EXPECT_EQ(ui->Transcript()[0].type & qv::MB_ICONMASK, qv::MB_ICONEXCLAMATION);
            // The image still holds what it held.
            EXPECT_EQ(img.GetSize().cx, 2);
            double v = 0;
            ASSERT_TRUE(img.GetPixel(0, 1, 1, &v));
            EXPECT_EQ(v, 77.0);
        }
    }
    // The same data one byte longer is fine.
    CErdasImage proto;
    LanHeader good = *proto.GetHeader();
    good.ICOLS = 10;
    good.IROWS = 10;
    good.NBANDS = 3;
    good.IPACK = LAN_U16;
    const std::vector<unsigned char> ok = LanBytes(good, 600);
    WriteAll(Path("ok.lan"), ok.data(), ok.size());
    CErdasImage img;
    EXPECT_EQ(img.Open(Path("ok.lan")), 1);
    double v = 0;
    img.GetPixel(2, 9, 9, &v);
    EXPECT_EQ(v, 0x3c3c);
}

TEST_F(RasterFiles, LanFilesWithAnotherMagicAreReadBySizes)
{
    qv::CScriptedUiGuard ui;
    CErdasImage src;
    MakePattern(src, LAN_U16, 3, 7, 5);
    const LanHeader written = *src.GetHeader();
    ASSERT_EQ(src.WriteImage(Path("src.lan")), 0);
    const std::vector<unsigned char> bytes = ReadAll(Path("src.lan"));
    ASSERT_EQ(bytes.size(), 128u + 3u * 7u * 5u * 2u);
    // "HEADER" is the older LAN magic, which GDAL's own driver also claims;
    // the others are words no program wrote on purpose.
    const char* magics[] = {"HEADER", "XXXXXX", "head74", "\0\0\0\0\0\0"};
    int k = 0;
    for (const char* magic : magics) {
        for (const char* ext : {".lan", ".tif"}) {
            std::vector<unsigned char> file = bytes;
            std::memcpy(file.data(), magic, 6);
            const std::string path = Path("m" + std::to_string(k++) + ext);
            WriteAll(path, file.data(), file.size());
            CErdasImage img;
            ASSERT_EQ(img.Open(path), 1) << path;
            EXPECT_EQ(img.GetFileName(), path);  // read by the LAN road
            EXPECT_EQ(std::memcmp(img.GetHeader()->HDWORD, magic, 6), 0);
            EXPECT_EQ(img.GetPackType(), LAN_U16);
            EXPECT_EQ(img.GetSize().cx, written.ICOLS);
            EXPECT_EQ(img.GetSize().cy, written.IROWS);
            EXPECT_TRUE(SameBands(img, src)) << path;
            double v = 0;
            ASSERT_TRUE(img.GetPixel(2, 4, 6, &v));
            EXPECT_EQ(v, PatternValue(LAN_U16, 2, 4, 6));
        }
    }
    EXPECT_TRUE(ui->Messages().empty());
}

TEST_F(RasterFiles, OpenFailuresAndMessages)
{
    qv::CScriptedUiGuard ui;
    CErdasImage img;
    EXPECT_EQ(img.Open(""), -1);
    EXPECT_TRUE(ui->Messages().empty());
    const std::string missing = Path("missing.lan");
    EXPECT_EQ(img.Open(missing), -1);
    const std::string missingTif = Path("missing.tif");
    EXPECT_EQ(img.Open(missingTif), -1);
    // A folder is no raster of either kind.
    Path("folder.tif/x");
    EXPECT_LT(img.Open(m_dir / "folder.tif"), 0);
    ASSERT_EQ(ui->Messages().size(), 3u);
    EXPECT_EQ(ui->Messages()[0], "Open file " + missing + " error!");
    EXPECT_EQ(ui->Messages()[1], "Open file " + missingTif + " error!");
}

TEST_F(RasterFiles, HeaderOnlyReads)
{
    qv::CScriptedUiGuard ui;
    CErdasImage src;
    MakePattern(src, LAN_F32, 2, 3, 4);
    src.GetHeader()->XMAP = 17.0f;
    const std::string path = Path("h.lan");
    ASSERT_EQ(src.WriteImage(path), 0);
    CErdasImage img;
    EXPECT_EQ(img.ReadHeaderFile(path), 1);
    EXPECT_EQ(img.GetHeader()->XMAP, 17.0f);
    EXPECT_EQ(img.GetBands(), nullptr);
    EXPECT_EQ(img.GetBytesPerPixel(), 1);  // not touched
    EXPECT_TRUE(ui->Messages().empty());

    WriteAll(Path("short.lan"), "HEAD74", 6);
    EXPECT_EQ(img.ReadHeaderFile(Path("short.lan")), -1);
    EXPECT_EQ(img.GetHeader()->XMAP, 17.0f);
    EXPECT_EQ(img.ReadHeaderFile(Path("none.lan")), -1);
    ASSERT_EQ(ui->Messages().size(), 2u);
    EXPECT_EQ(ui->Messages()[1], "Open file " + Path("none.lan") + " error!");
}

TEST_F(RasterFiles, AddImageFile)
{
    qv::CScriptedUiGuard ui;
    CErdasImage a;
    MakePattern(a, LAN_F64, 3, 4, 2);
    const std::string path = Path("add.lan");
    ASSERT_EQ(a.WriteImage(path), 0);
    CErdasImage sum;
    ASSERT_EQ(sum.Open(path), 1);
    EXPECT_EQ(sum.AddImageFile(path), 1);
    for (int b = 0; b < 3; ++b) {
        double v = 0;
        sum.GetPixel(b, 1, 3, &v);
        EXPECT_EQ(v, 2.0 * PatternValue(LAN_F64, b, 1, 3));
    }
    CErdasImage f;
    MakePattern(f, LAN_F32, 1, 4, 2);
    const std::string fpath = Path("addf.lan");
    ASSERT_EQ(f.WriteImage(fpath), 0);
    EXPECT_EQ(f.AddImageFile(fpath), 1);
    double v = 0;
    f.GetPixel(0, 1, 2, &v);
    EXPECT_EQ(static_cast<float>(v), static_cast<float>(2 * PatternValue(LAN_F32, 0, 1, 2)));

    // Other geometry, or a truncated file: -1 and nothing added.
    EXPECT_EQ(sum.AddImageFile(fpath), -1);
    const std::vector<unsigned char> bytes = ReadAll(path);
    WriteAll(Path("cut.lan"), bytes.data(), bytes.size() - 1);
    CErdasImage before;
    ASSERT_EQ(before.Open(path), 1);
    EXPECT_EQ(before.AddImageFile(Path("cut.lan")), -1);
    CErdasImage again;
    ASSERT_EQ(again.Open(path), 1);
    EXPECT_TRUE(SameBands(before, again));
    ASSERT_EQ(ui->Messages().size(), 1u);
    EXPECT_EQ(ui->Messages()[0], "Open file " + Path("cut.lan") + " error!");
}

TEST_F(RasterFiles, GdalTalkGoesToTheTraceNotTheConsole)
{
    qv::CScriptedUiGuard ui;
    qv::EnableTrace(true);
    CErdasImage img;
    MakePattern(img, LAN_U8, 1, 3, 3);
    const std::string path = Path("t.tif");
    ASSERT_EQ(img.WriteImage(path), 1);
    CErdasImage back;
    ASSERT_EQ(back.Open(path), 1);
    EXPECT_EQ(back.Open(Path("none.png")), -1);
    qv::EnableTrace(false);
    std::string trace;
    for (const qv::ShownEvent& e : ui->Transcript())
        if (e.kind == "trace")
            trace += e.text;
    EXPECT_NE(trace.find("Driver: GTiff/GeoTIFF\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Driver GTiff supports Create() method.\n"), std::string::npos) << trace;
}

TEST_F(RasterFiles, MissingGeoTiffDriverIsAMessageNotAnExit)
{
    qv::CScriptedUiGuard ui;
    CErdasImage img;
    MakePattern(img, LAN_U8, 1, 2, 2);
    GDALDriverH hDriver = GDALGetDriverByName("GTiff");
    ASSERT_NE(hDriver, nullptr);
    GDALDeregisterDriver(hDriver);
    const std::string path = Path("nodriver.tif");
    const int r = img.WriteImage(path);
    GDALRegisterDriver(hDriver);
    EXPECT_EQ(r, -1);
    EXPECT_FALSE(fs::exists(path));
    ASSERT_EQ(ui->Messages().size(), 1u);
    EXPECT_EQ(ui->Messages()[0], "Write file " + path + " error!");
    EXPECT_EQ(img.WriteImage(path), 1);
}

TEST_F(RasterFiles, GeotransformBeyondTheIntRangeSaturatesTheOrigin)
{
    struct Case {
        double x;
        double y;
        int xstart;
        int ystart;
        float xmap;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {1e12, -1e12, std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 1e12f},
        {1e300, -1e300, std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), inf},
        {-2.9, 2.9, -2, 2, -2.9f},
    };
    for (const Case& c : cases) {
        GDALDatasetH h = GDALCreate(GDALGetDriverByName("MEM"), "", 2, 2, 1, GDT_Byte, nullptr);
        double gt[6] = {c.x, 1.0, 0.0, c.y, 0.0, -1.0};
        ASSERT_EQ(GDALSetGeoTransform(h, gt), CE_None);
        CErdasImage img;
        EXPECT_EQ(img.ReadGdal(h), 1);
        GDALClose(h);
        EXPECT_EQ(img.GetHeader()->XSTART, c.xstart) << c.x;
        EXPECT_EQ(img.GetHeader()->YSTART, c.ystart) << c.y;
        EXPECT_EQ(img.GetHeader()->XMAP, c.xmap);
    }
}

TEST_F(RasterFiles, ReplacingKeepsLinksAndRespectsReadOnlyFiles)
{
    qv::CScriptedUiGuard ui;
    CErdasImage img;
    MakePattern(img, LAN_U8, 1, 3, 3);
    // Writing through a symbolic link replaces the file it names.
    const std::string real = Path("real/target.lan");
    WriteAll(real, "old", 3);
    const std::string link = Path("link.lan");
    fs::create_symlink(real, link);
    ASSERT_EQ(img.WriteImage(link), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::file_size(real), 128u + 9u);

    // A file that cannot be written: its folder is a regular file (this
    // binds the super-user too, who ignores permissions), or, for other
    // users, the file is read-only and keeps its bytes.
    const std::string plain = Path("plain");
    WriteAll(plain, "old", 3);
    const std::string under = plain + "/image.lan";
    EXPECT_EQ(img.WriteImage(under), -1);
    EXPECT_EQ(ui->Messages().back(), "Write file " + under + " error!");
    EXPECT_EQ(fs::file_size(plain), 3u);
    if (::geteuid() != 0) {
        const std::string locked = Path("locked.lan");
        WriteAll(locked, "old", 3);
        fs::permissions(locked, fs::perms::owner_read);
        EXPECT_EQ(img.WriteImage(locked), -1);
        EXPECT_EQ(fs::file_size(locked), 3u);
        EXPECT_EQ(ui->Messages().back(), "Write file " + locked + " error!");
    }
}
