// Bitmap files of the kinds GDAL's BMP driver reads but does not write
// (16 and 32 bits a pixel, run-length coded 8 and 4 bits a pixel), made by a
// small encoder here: an image window opens them and paints the pixels that
// GDAL reads from the same files.
#include "qt/QtPainter.h"

#include "dib/Dib.h"
#include "dib/DibDoc.h"
#include "platform/ScriptedInteraction.h"

#include "QvTestSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

using namespace qv;

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace {

using Bytes = std::vector<std::uint8_t>;
// Pixel values of a picture, stored rows in order (the bottom row first).
using Rows = std::vector<std::vector<std::uint32_t>>;

void Put16(Bytes& b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// The length of the run that starts at x: equal bytes, or for 4-bit pixels
// the two alternating nibbles of x and x + 1.
int RunAt(const std::vector<std::uint32_t>& row, std::size_t x, bool four, int limit)
{
    int n = 1;
    while (x + n < row.size() && n < limit) {
        const std::uint32_t want = (four && (n & 1)) ? row[x + 1] : row[x];
        if (row[x + n] != want)
            break;
        ++n;
    }
    return n;
}

// The run-length stream of 8-bit (four false) or 4-bit indices: runs of 3 or
// more as encoded runs, the rest as literals (3 or more, word-padded) or runs
// of one; an end of line after every row but the last, an end of bitmap after
// it. GDAL's BMP driver (3.6) starts an even-length run of two different
// nibbles with the low one, and reads a literal of 4 k + 1 nibbles one byte
// short; 4-bit streams made here avoid both, so that GDAL's reading is the
// format's. (Our decoder's answer for those is checked by known streams.)
Bytes EncodeRunLength(const Rows& rows, bool four)
{
    const int limit = four ? 254 : 255; // an even split keeps the nibble phase
    Bytes s;
    for (std::size_t y = 0; y < rows.size(); ++y) {
        const auto& row = rows[y];
        std::size_t x = 0;
        while (x < row.size()) {
            int run = RunAt(row, x, four, limit);
            if (four && run % 2 == 0 && x + 1 < row.size() && row[x + 1] != row[x])
                --run;
            if (run >= 3) {
                s.push_back(static_cast<std::uint8_t>(run));
                const std::uint32_t second = x + 1 < row.size() ? row[x + 1] : row[x];
                s.push_back(static_cast<std::uint8_t>(four ? (row[x] << 4) | second : row[x]));
                x += run;
                continue;
            }
            std::size_t n = 0;
            while (x + n < row.size() && n < 255 && RunAt(row, x + n, four, limit) < 3)
                ++n;
            if (four && n % 4 == 1 && n > 1)
                --n;
            if (n < 3) {
                for (std::size_t k = 0; k < n; ++k) {
                    s.push_back(1);
                    s.push_back(static_cast<std::uint8_t>(four ? row[x + k] << 4 : row[x + k]));
                }
            } else {
                s.push_back(0);
                s.push_back(static_cast<std::uint8_t>(n));
                const std::size_t bytes = four ? (n + 1) / 2 : n;
                for (std::size_t k = 0; k < bytes; ++k) {
                    if (!four) {
                        s.push_back(static_cast<std::uint8_t>(row[x + k]));
                    } else {
                        const std::uint32_t hi = row[x + 2 * k];
                        const std::uint32_t lo = 2 * k + 1 < n ? row[x + 2 * k + 1] : 0;
                        s.push_back(static_cast<std::uint8_t>((hi << 4) | lo));
                    }
                }
                if (bytes & 1)
                    s.push_back(0);
            }
            x += n;
        }
        s.push_back(0);
        s.push_back(y + 1 < rows.size() ? 0 : 1);
    }
    return s;
}

struct Fixture {
    std::string name;
    int bits;
    std::uint32_t compression;
    std::uint32_t colors; // colours used (0: the depth's default)
    std::uint32_t gap;    // bytes between colour table and rows, named by the pixel offset
    Rows rows;
};

// A bitmap file of the fixture: file header, 40-byte header, colour table
// (entry i: blue 255 - i, green 7 i, red 3 i + 1), then the rows or stream.
Bytes EncodeFile(const Fixture& f)
{
    const int height = static_cast<int>(f.rows.size());
    const int width = static_cast<int>(f.rows[0].size());
    const std::uint32_t entries = f.colors ? f.colors : (f.bits <= 8 ? 1u << f.bits : 0u);
    Bytes data;
    if (f.compression != kDibRgb) {
        data = EncodeRunLength(f.rows, f.compression == kDibRle4);
    } else {
        const std::size_t stride = DibRowStride(width, static_cast<unsigned>(f.bits));
        for (const auto& row : f.rows) {
            const std::size_t start = data.size();
            for (std::uint32_t v : row)
                (f.bits == 16 ? Put16 : Put32)(data, v);
            data.resize(start + stride, 0xA5); // padding bytes are junk
        }
    }
    Bytes b = {'B', 'M'};
    const std::uint32_t lead = 14 + 40 + 4 * entries;
    Put32(b, lead + f.gap + static_cast<std::uint32_t>(data.size()));
    Put32(b, 0);
    Put32(b, lead + f.gap);
    Put32(b, 40);
    Put32(b, static_cast<std::uint32_t>(width));
    Put32(b, static_cast<std::uint32_t>(height));
    Put16(b, 1);
    Put16(b, static_cast<std::uint32_t>(f.bits));
    Put32(b, f.compression);
    Put32(b, f.compression != kDibRgb ? static_cast<std::uint32_t>(data.size()) : 0);
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, f.colors);
    Put32(b, 0);
    for (std::uint32_t i = 0; i < entries; ++i) {
        b.push_back(static_cast<std::uint8_t>(255 - i));
        b.push_back(static_cast<std::uint8_t>(7 * i));
        b.push_back(static_cast<std::uint8_t>(3 * i + 1));
        b.push_back(0);
    }
    b.insert(b.end(), f.gap, 0x3C);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Rows MakeRows(int width, int height, std::uint32_t (*value)(int x, int y))
{
    Rows rows(static_cast<std::size_t>(height), std::vector<std::uint32_t>(static_cast<std::size_t>(width)));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = value(x, y);
    return rows;
}

std::vector<Fixture> Fixtures()
{
    std::vector<Fixture> v;
    // Every 5-bit level of each channel, bit 15 set here and there (unused).
    v.push_back({"c16", 16, kDibRgb, 0, 0, MakeRows(13, 5, [](int x, int y) {
                     const std::uint32_t r = (x * 7 + y * 3) % 32, g = (x * 5 + y * 11) % 32, b = (x * 3 + y * 13) % 32;
                     return ((x + y) % 3 == 0 ? 0x8000u : 0u) | (r << 10) | (g << 5) | b;
                 })});
    // 32 bits with every kind of unused byte, and once behind a gap.
    auto c32 = [](int x, int y) {
        const auto byte = [](int v) { return static_cast<std::uint32_t>(v) & 0xFFu; };
        return (byte(x * y * 37) << 24) | (byte(x * 41 + y) << 16) | (byte(y * 53 + x * 3) << 8) | byte(x * 29 + y * 7);
    };
    v.push_back({"c32", 32, kDibRgb, 0, 0, MakeRows(6, 4, c32)});
    v.push_back({"c32gap", 32, kDibRgb, 0, 10, MakeRows(3, 2, c32)});
    // Long runs (split at 255), literals of both parities, single pixels;
    // a colour table of 200 entries.
    v.push_back({"r8", 8, kDibRle8, 200, 0, MakeRows(300, 7, [](int x, int y) {
                     if ((x / 23 + y) % 3 != 0)
                         return static_cast<std::uint32_t>((x / (40 + 50 * y) + y * 9) % 200);
                     return static_cast<std::uint32_t>((x * 7 + y * 13) % 200);
                 })});
    v.push_back({"r8small", 8, kDibRle8, 0, 6, MakeRows(5, 3, [](int x, int y) {
                     return static_cast<std::uint32_t>(x < 3 ? 250 + y : x * 40 + y);
                 })});
    // Runs of one nibble and of two alternating ones, odd literals, odd width.
    v.push_back({"r4", 4, kDibRle4, 0, 0, MakeRows(37, 6, [](int x, int y) {
                     if (x < 9)
                         return static_cast<std::uint32_t>((y + 3) % 16);
                     if (x < 20)
                         return static_cast<std::uint32_t>(x % 2 ? 5 : 12 - y);
                     return static_cast<std::uint32_t>((x * 5 + y * 3 + x * x) % 16);
                 })});
    v.push_back({"r4thin", 4, kDibRle4, 12, 0, MakeRows(1, 3, [](int, int y) { return static_cast<std::uint32_t>(y * 5 % 12); })});
    return v;
}

class DibKinds : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        if (!QGuiApplication::instance())
            s_app = new QGuiApplication(argc, argv);
    }
    static QGuiApplication* s_app;
};
QGuiApplication* DibKinds::s_app = nullptr;

} // namespace

TEST_F(DibKinds, WindowsPaintWhatGdalReadsFromTheFiles)
{
    qvtest::Scratch dir;
    const std::vector<Fixture> fixtures = Fixtures();
    std::vector<std::string> paths;
    for (const Fixture& f : fixtures) {
        paths.push_back(dir.File(f.name + ".bmp"));
        const Bytes file = EncodeFile(f);
        qvtest::WriteAllBytes(paths.back(), file.data(), file.size());
    }
    // GDAL's reading: per file its size, then red, green, blue of every
    // pixel, rows from the top.
    const qvtest::ProcessResult gdal = qvtest::RunPython(dir, R"(
import sys
from osgeo import gdal
gdal.UseExceptions()
for p in sys.argv[1:]:
    ds = gdal.Open(p)
    assert ds.GetDriver().ShortName == 'BMP'
    w, h = ds.RasterXSize, ds.RasterYSize
    out = [w, h]
    if ds.RasterCount == 1:
        band = ds.GetRasterBand(1)
        table = band.GetColorTable()
        for row in band.ReadAsArray().tolist():
            for i in row:
                out += list(table.GetColorEntry(i)[:3])
    else:
        planes = [ds.GetRasterBand(b + 1).ReadAsArray().tolist() for b in range(3)]
        for y in range(h):
            for x in range(w):
                out += [planes[b][y][x] for b in range(3)]
    print(' '.join(map(str, out)))
)", paths);
    ASSERT_EQ(gdal.exitCode, 0) << gdal.output;
    std::istringstream lines(gdal.output);

    CScriptedUiGuard ui;
    for (std::size_t k = 0; k < fixtures.size(); ++k) {
        const Fixture& f = fixtures[k];
        SCOPED_TRACE(f.name);
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream in(line);
        int w = 0, h = 0;
        in >> w >> h;
        ASSERT_EQ(w, static_cast<int>(f.rows[0].size()));
        ASSERT_EQ(h, static_cast<int>(f.rows.size()));

        CDibDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(paths[k]));
        const std::uint8_t* dib = doc.GetDib();
        ASSERT_NE(dib, nullptr);
        EXPECT_EQ(doc.GetDocSize().cx, w);
        EXPECT_EQ(doc.GetDocSize().cy, h);
        // Our own pixel helpers address 8- and 24-bit rows only.
        std::uint8_t p[3];
        EXPECT_EQ(DibGetPixel(dib, 0, 0, p), f.compression != kDibRgb ? -1 : -2);

        QImage canvas(w, h, QImage::Format_RGB32);
        canvas.fill(qRgb(1, 2, 3));
        {
            QPainter qp(&canvas);
            CQtPainter painter(qp);
            ASSERT_TRUE(DibPaint(painter, {0, 0, w, h}, dib, {0, 0, w, h}, doc.GetPalette()));
        }
        // The clipboard's upright copy holds the same picture.
        const QImage copy = PaintBitmapToQImage(DibPaintBitmap(dib));
        ASSERT_EQ(copy.width(), w);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int r = -1, g = -1, b = -1;
                in >> r >> g >> b;
                ASSERT_FALSE(in.fail());
                const QRgb want = qRgb(r, g, b) & 0xFFFFFF;
                ASSERT_EQ(canvas.pixel(x, y) & 0xFFFFFF, want) << x << "," << y;
                ASSERT_EQ(copy.pixel(x, y) & 0xFFFFFF, want) << x << "," << y;
            }
    }
    EXPECT_TRUE(ui->Messages().empty());
}
