// Our bitmap files against GDAL's BMP driver, both ways.
#include "dib/Dib.h"
#include "DibFixtures.h"

#include <gtest/gtest.h>

#include <gdal_priv.h>

#include <filesystem>
#include <memory>

using namespace qv;
namespace fs = std::filesystem;

namespace {

// Closing through GDALClose, when a pointer goes out of scope, ends the dataset, so a file GDAL
// wrote is complete once its pointer is destroyed.
struct DatasetCloser {
    void operator()(GDALDataset* ds) const { GDALClose(ds); }
};
using DatasetPtr = std::unique_ptr<GDALDataset, DatasetCloser>;

class DibGdal : public qvtest::DibFolderTest {
protected:
    // Drivers are registered once per suite, before any Open or driver lookup.
    static void SetUpTestSuite() { GDALAllRegister(); }
};

// Picture value of band b at (column x, row y from the top) for the test patterns.
std::uint8_t Pattern(int x, int y, int b) { return static_cast<std::uint8_t>(x * 13 + y * 31 + b * 71 + (x * y) % 7); }

} // namespace

TEST_F(DibGdal, GdalReadsWhatWeWrite)
{
    struct Case {
        int width, height, bits;
    };
    // Odd widths, so every row carries padding.
    for (const Case c : {Case{13, 7, 8}, Case{7, 5, 24}, Case{1, 1, 8}, Case{30, 3, 24}}) {
        SCOPED_TRACE(c.bits);
        PackedDib dib = qvtest::MakeDib(c.width, c.height, c.bits);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const std::uint8_t p[3] = {Pattern(x, y, 0), Pattern(x, y, 1), Pattern(x, y, 2)};
                // GDAL counts rows from the top, while stored rows run bottom first, so pattern
                // row y goes to stored row height-1-y. GDAL band b+1 is compared with p[b].
                ASSERT_GT(DibSetPixel(dib.data(), x, c.height - 1 - y, p), 0);
            }
        const fs::path path = m_dir / ("ours" + std::to_string(c.width) + ".bmp");
        ASSERT_EQ(DibWrite(path.string(), dib.data()), 1);

        DatasetPtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
        ASSERT_TRUE(ds);
        EXPECT_STREQ(ds->GetDriver()->GetDescription(), "BMP");
        ASSERT_EQ(ds->GetRasterXSize(), c.width);
        ASSERT_EQ(ds->GetRasterYSize(), c.height);
        // An 8-bit file reads as one palette band, a 24-bit file as three.
        const int bands = c.bits == 8 ? 1 : 3;
        ASSERT_EQ(ds->GetRasterCount(), bands);
        for (int b = 0; b < bands; ++b) {
            std::vector<std::uint8_t> got(static_cast<std::size_t>(c.width) * c.height);
            // Reads a whole band into a width*height buffer, top row first, with no padding.
            ASSERT_EQ(ds->GetRasterBand(b + 1)->RasterIO(GF_Read, 0, 0, c.width, c.height, got.data(), c.width,
                                                         c.height, GDT_Byte, 0, 0),
                      CE_None);
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x)
                    ASSERT_EQ(got[y * c.width + x], Pattern(x, y, b)) << x << "," << y << " band " << b;
        }
        if (c.bits == 8) {
            // The colour table comes through as written.
            const GDALColorTable* table = ds->GetRasterBand(1)->GetColorTable();
            ASSERT_NE(table, nullptr);
            ASSERT_EQ(table->GetColorEntryCount(), 256);
            for (int i : {0, 17, 255}) {
                const GDALColorEntry* e = table->GetColorEntry(i);
                const std::uint8_t* q = dib.data() + 40 + 4 * i;
                // GDAL entries are red, green, blue in c1..c3, while a stored table entry is blue,
                // green, red, so c1 matches q[2].
                EXPECT_EQ(e->c1, q[2]);
                EXPECT_EQ(e->c2, q[1]);
                EXPECT_EQ(e->c3, q[0]);
            }
        }
    }
}

TEST_F(DibGdal, WeReadWhatGdalWrites)
{
    GDALDriver* bmp = GetGDALDriverManager()->GetDriverByName("BMP");
    ASSERT_NE(bmp, nullptr);
    for (int bands : {1, 3}) {
        SCOPED_TRACE(bands);
        const int width = 11, height = 6;
        const fs::path path = m_dir / ("gdal" + std::to_string(bands) + ".bmp");
        {
            DatasetPtr ds(bmp->Create(path.c_str(), width, height, bands, GDT_Byte, nullptr));
            ASSERT_TRUE(ds);
            for (int b = 0; b < bands; ++b) {
                std::vector<std::uint8_t> data(static_cast<std::size_t>(width) * height);
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        data[y * width + x] = Pattern(x, y, b);
                ASSERT_EQ(ds->GetRasterBand(b + 1)->RasterIO(GF_Write, 0, 0, width, height, data.data(), width,
                                                             height, GDT_Byte, 0, 0),
                          CE_None);
            }
        }
        std::FILE* fp = std::fopen(path.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        const PackedDib dib = DibRead(fp);
        std::fclose(fp);
        ASSERT_FALSE(dib.empty());
        ASSERT_EQ(DibWidth(dib.data()), width);
        ASSERT_EQ(DibHeight(dib.data()), height);
        // One band must come back as 8 bits and three bands as 24.
        ASSERT_EQ(DibBitCount(dib.data()), bands == 1 ? 8 : 24);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t p[3];
                // The value returned is the number of bytes in the pixel, which matches the band
                // count; rows are flipped as in the writing test.
                ASSERT_EQ(DibGetPixel(dib.data(), x, height - 1 - y, p), bands);
                for (int b = 0; b < bands; ++b)
                    ASSERT_EQ(p[b], Pattern(x, y, b)) << x << "," << y;
            }
    }
}
