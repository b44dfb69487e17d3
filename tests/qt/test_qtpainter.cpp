// The Qt painter, and our bitmap files against Qt's own image reader and writer.
#include "qt/QtPainter.h"

#include "dib/Dib.h"
#include "dib/DibDoc.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <filesystem>

using namespace qv;
namespace fs = std::filesystem;

// Fontconfig keeps a few blocks of its first font lookup for the life of the
// process; that is the library's cache, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace {

// Picture value of channel b at (column x, row y from the top).
std::uint8_t Pattern(int x, int y, int b) { return static_cast<std::uint8_t>(x * 13 + y * 31 + b * 71 + (x * y) % 7); }

// A 40-byte-header block whose picture follows Pattern; 8-bit ones get a
// colour table that is not grey, so index and colour differ.
PackedDib MakePicture(int width, int height, int bits)
{
    const int colors = bits <= 8 ? (1 << bits) : 0;
    const std::uint64_t stride = DibRowStride(width, static_cast<unsigned>(bits));
    // The block holds the 40-byte header, then 4 bytes per colour entry, then height rows of
    // DibRowStride bytes each. Filling with 0xCD leaves junk in the row padding, and in the 1- and
    // 4-bit bytes before the loops below set each pixel's bits.
    PackedDib dib(40 + 4 * colors + stride * height, 0xCD); // padding bytes are junk
    DibInfoHeader h;
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = static_cast<std::uint16_t>(bits);
    DibPutInfoHeader(dib.data(), h);
    for (int i = 0; i < colors; ++i) {
        // Entries are stored blue, green, red, reserved. Red is i, green is 3i cut to a byte, and
        // blue is 255 - i, so no entry is a grey where index and colour could agree.
        dib[40 + 4 * i] = static_cast<std::uint8_t>(255 - i);   // blue
        dib[40 + 4 * i + 1] = static_cast<std::uint8_t>(i * 3); // green
        dib[40 + 4 * i + 2] = static_cast<std::uint8_t>(i);     // red
        dib[40 + 4 * i + 3] = 0;
    }
    std::uint8_t* rows = DibFindBits(dib.data());
    for (int y = 0; y < height; ++y) {
        // Stored rows run bottom-up: with height 7, picture row 0 is stored row 6.
        std::uint8_t* row = rows + (height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            // 24-bit pixels are stored blue, green, red, so channel 0 of Pattern ends up as red,
            // matching Expected.
            if (bits == 24) {
                row[3 * x] = Pattern(x, y, 2);
                row[3 * x + 1] = Pattern(x, y, 1);
                row[3 * x + 2] = Pattern(x, y, 0);
            } else if (bits == 8) {
                row[x] = Pattern(x, y, 0);
            } else if (bits == 4) {
                // Two pixels per byte, even columns in the high nibble: x = 3 goes to the low
                // nibble of byte 1, keeping its high nibble.
                const std::uint8_t v = Pattern(x, y, 0) & 0x0F;
                row[x / 2] = (x & 1) ? static_cast<std::uint8_t>((row[x / 2] & 0xF0) | v)
                                     : static_cast<std::uint8_t>((row[x / 2] & 0x0F) | (v << 4));
            } else if (bits == 1) {
                const int v = Pattern(x, y, 0) & 1;
                // The leftmost pixel takes the top bit: x = 9 lands in byte 1 under mask 0x40.
                const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (x % 8));
                row[x / 8] = static_cast<std::uint8_t>(v ? (row[x / 8] | mask) : (row[x / 8] & ~mask));
            }
        }
    }
    return dib;
}

// The colour the picture shows at (x, y).
QRgb Expected(const PackedDib& dib, int x, int y)
{
    // Expected rebuilds the colour from the header's bit count rather than from a parameter, so it
    // reads 12-byte core headers the wrong way.
    const int bits = DibBitCount(dib.data());
    if (bits == 24)
        return qRgb(Pattern(x, y, 0), Pattern(x, y, 1), Pattern(x, y, 2));
    // The index is cut to a byte by Pattern, then masked exactly as MakePicture masks it. Its
    // table entry is read back from blue-green-red order into qRgb(red, green, blue).
    int index = Pattern(x, y, 0);
    if (bits == 4)
        index &= 0x0F;
    if (bits == 1)
        index &= 1;
    const std::uint8_t* e = dib.data() + 40 + 4 * index;
    return qRgb(e[2], e[1], e[0]);
}

class QtPainterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // These are static because QGuiApplication keeps the argc and argv it is given, so they
        // must outlive it.
        static int argc = 1;
        static char name[] = "test_qtpainter";
        static char* argv[] = {name, nullptr};
        // Only one application object may exist per process, so an existing one is reused.
        if (!QGuiApplication::instance())
            s_app = new QGuiApplication(argc, argv);
    }
    void SetUp() override
    {
        // The process id and test name make each test's folder distinct across parallel runs and
        // tests.
        m_dir = fs::temp_directory_path() / ("qv_qtpainter_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        // The error_code overload keeps a failed removal from throwing in TearDown.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    static QGuiApplication* s_app;
    fs::path m_dir;
};
QGuiApplication* QtPainterTest::s_app = nullptr;

QImage Canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    // A background the checks compare against to tell untouched pixels from painted ones.
    img.fill(qRgb(1, 2, 3));
    return img;
}

} // namespace

TEST_F(QtPainterTest, QtReadsWhatWeWrite)
{
    for (int bits : {8, 24}) {
        SCOPED_TRACE(bits);
        const int w = 13, h = 7;
        PackedDib dib = MakePicture(w, h, bits);
        const fs::path path = m_dir / "ours.bmp";
        ASSERT_EQ(DibWrite(path.string(), dib.data()), 1);
        const QImage img(QString::fromStdString(path.string()));
        ASSERT_FALSE(img.isNull());
        ASSERT_EQ(img.width(), w);
        ASSERT_EQ(img.height(), h);
        // Our 8-bit file must come back as an indexed image with its full 256-entry table, not as
        // converted colours.
        if (bits == 8) {
            ASSERT_EQ(img.format(), QImage::Format_Indexed8);
            ASSERT_EQ(img.colorCount(), 256);
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (bits == 8) {
                    // Comparing the index as well as the colour proves Qt read the indices
                    // themselves.
                    ASSERT_EQ(img.pixelIndex(x, y), Pattern(x, y, 0)) << x << "," << y;
                }
                // The mask drops the alpha byte that QImage::pixel fills in, leaving only red,
                // green and blue.
                ASSERT_EQ(img.pixel(x, y) & 0xFFFFFF, Expected(dib, x, y) & 0xFFFFFF) << x << "," << y;
            }
    }
}

TEST_F(QtPainterTest, WeReadWhatQtWrites)
{
    const int w = 11, h = 6;
    // An identity grey table, so each index equals its grey level and the 8-bit DIB's byte can be
    // checked against Pattern directly.
    QImage grey(w, h, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < 256; ++i)
        table.push_back(qRgb(i, i, i));
    grey.setColorTable(table);
    QImage rgb(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            grey.setPixel(x, y, Pattern(x, y, 0));
            rgb.setPixel(x, y, qRgb(Pattern(x, y, 0), Pattern(x, y, 1), Pattern(x, y, 2)));
        }
    struct Case {
        const QImage* img;
        int bits;
    };
    for (const Case c : {Case{&grey, 8}, Case{&rgb, 24}}) {
        SCOPED_TRACE(c.bits);
        const fs::path path = m_dir / "qt.bmp";
        // Qt stores the grey image with its table and the RGB32 image as 24-bit pixels, as the
        // bit-count check below requires.
        ASSERT_TRUE(c.img->save(QString::fromStdString(path.string()), "BMP"));
        std::FILE* fp = std::fopen(path.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        const PackedDib dib = DibRead(fp);
        std::fclose(fp);
        ASSERT_FALSE(dib.empty());
        ASSERT_EQ(DibBitCount(dib.data()), c.bits);
        ASSERT_EQ(DibWidth(dib.data()), w);
        ASSERT_EQ(DibHeight(dib.data()), h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t p[3];
                // DibGetPixel counts rows from the bottom and returns the bytes per pixel: 1 (the
                // index) at 8 bits, 3 at 24 bits. The loop expects the 24-bit bytes red first, as
                // Pattern's channels 0, 1, 2.
                ASSERT_EQ(DibGetPixel(dib.data(), x, h - 1 - y, p), c.bits / 8);
                for (int b = 0; b < c.bits / 8; ++b)
                    ASSERT_EQ(p[b], Pattern(x, y, b)) << x << "," << y;
            }
        // And through the image document.
        CDibDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(path.string()));
        EXPECT_EQ(doc.GetDocSize(), (CDibSize{w, h}));
        // Only the indexed file should give the document a palette.
        EXPECT_EQ(doc.GetPalette() != nullptr, c.bits == 8);
    }
}

TEST_F(QtPainterTest, DrawsBitmapsUprightAtEveryDepth)
{
    // Both palette depths packed below a byte, plus 8 bits and 24 bits, each drawn 1:1.
    for (int bits : {1, 4, 8, 24}) {
        SCOPED_TRACE(bits);
        const int w = 9, h = 5;
        const PackedDib dib = MakePicture(w, h, bits);
        QImage canvas = Canvas(w, h);
        {
            QPainter qp(&canvas);
            CQtPainter painter(qp);
            // A full-size 1:1 copy; the checks below prove the bottom-up rows come out upright,
            // with row 0 at the top.
            ASSERT_TRUE(DibPaint(painter, {0, 0, w, h}, dib.data(), {0, 0, w, h}, nullptr));
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(canvas.pixel(x, y) & 0xFFFFFF, Expected(dib, x, y) & 0xFFFFFF) << x << "," << y;
    }
}

TEST_F(QtPainterTest, StretchRepeatsWholePixels)
{
    const int w = 6, h = 4, z = 3;
    for (int bits : {8, 24}) {
        SCOPED_TRACE(bits);
        const PackedDib dib = MakePicture(w, h, bits);
        // Each source pixel must become a solid 3 by 3 block: canvas pixel (7, 5) shows source
        // pixel (2, 1).
        QImage canvas = Canvas(w * z, h * z);
        {
            QPainter qp(&canvas);
            CQtPainter painter(qp);
            // The view's rectangles: rows counted from the bitmap's bottom.
            ASSERT_TRUE(DibPaint(painter, {0, 0, w * z, h * z}, dib.data(), {0, 0, w, h}, nullptr));
        }
        for (int y = 0; y < h * z; ++y)
            for (int x = 0; x < w * z; ++x)
                ASSERT_EQ(canvas.pixel(x, y) & 0xFFFFFF, Expected(dib, x / z, y / z) & 0xFFFFFF) << x << "," << y;
    }
    // A source reaching one pixel past every edge, as the view asks for a
    // scrolled window: the picture lands where it belongs, nothing outside.
    const PackedDib dib = MakePicture(w, h, 8);
    // A 16 by 12 canvas: the 12 by 8 picture at zoom 2, plus a 2-device-pixel margin on every
    // side.
    QImage canvas = Canvas((w + 2) * 2, (h + 2) * 2);
    {
        QPainter qp(&canvas);
        qp.translate(2, 2); // picture pixel (0, 0) at device (2, 2)
        // Rectangles read as left, top, right, bottom. The destination, -2..14 by -2..10, is 16 by
        // 12 device pixels for a source 8 by 6 pixels wide and high, which is zoom 2. The source's
        // rows are written as h minus the image row, so rows -1..h+1 become -1..5.
        CQtPainter painter(qp);
        // image columns -1 .. w + 1, rows -1 .. h + 1 at zoom 2
        DibPaint(painter, {-2, -2, (w + 1) * 2, (h + 1) * 2}, dib.data(), {-1, h - (h + 1), w + 1, h - (-1)}, nullptr);
    }
    // The picture starts at device (2, 2), so device (x + 2, y + 2) shows source pixel (x / 2, y /
    // 2).
    for (int y = 0; y < h * 2; ++y)
        for (int x = 0; x < w * 2; ++x)
            ASSERT_EQ(canvas.pixel(x + 2, y + 2) & 0xFFFFFF, Expected(dib, x / 2, y / 2) & 0xFFFFFF) << x << "," << y;
    // The corners (0, 0) and (15, 11) lie outside the picture's device range of 2..13 by 2..9 and
    // must keep the background.
    EXPECT_EQ(canvas.pixel(0, 0) & 0xFFFFFF, qRgb(1, 2, 3) & 0xFFFFFF);
    EXPECT_EQ(canvas.pixel(canvas.width() - 1, canvas.height() - 1) & 0xFFFFFF, qRgb(1, 2, 3) & 0xFFFFFF);
}

TEST_F(QtPainterTest, SharesTheBitmapBytes)
{
    for (int bits : {8, 24}) {
        const PackedDib dib = MakePicture(8, 3, bits);
        const PaintBitmap bm = DibPaintBitmap(dib.data());
        const QImage img = WrapPaintBitmap(bm);
        ASSERT_FALSE(img.isNull());
        // The same address means the QImage is built over the DIB's own bytes, with no copy.
        EXPECT_EQ(img.constBits(), bm.m_pBits) << bits;
    }
    // A core header's 3-byte colour entries leave the rows unaligned: copied.
    PackedDib core(12 + 3 * 256 + 4 * 2);
    // Core header fields: size at offset 0, 16-bit width at 4 (3), height at 6 (2), planes at 8
    // (1), bit count at 10 (8).
    core[0] = 12;
    core[4] = 3;
    core[6] = 2;
    core[8] = 1;
    core[10] = 8;
    for (int i = 0; i < 256; ++i)
        core[12 + 3 * i + 2] = static_cast<std::uint8_t>(i); // red ramp
    DibFindBits(core.data())[1] = 200;                        // stored row 0 = bottom row, column 1
    QImage canvas = Canvas(3, 2);
    {
        QPainter qp(&canvas);
        CQtPainter painter(qp);
        ASSERT_TRUE(DibPaint(painter, {0, 0, 3, 2}, core.data(), {0, 0, 3, 2}, nullptr));
    }
    // The stored bottom row is canvas row 1, where column 1 shows entry 200; the top row's zero
    // bytes show entry 0, black.
    EXPECT_EQ(canvas.pixel(1, 1) & 0xFFFFFF, qRgb(200, 0, 0) & 0xFFFFFF);
    EXPECT_EQ(canvas.pixel(1, 0) & 0xFFFFFF, 0u);
}

TEST_F(QtPainterTest, LinesPixelsMarkersAndText)
{
    QImage canvas = Canvas(60, 40);
    {
        QPainter qp(&canvas);
        CQtPainter painter(qp);
        // Both endpoints are checked below, so a line covers its last pixel, from x 2 to 12.
        painter.Line(2, 3, 12, 3, PaintPen{PaintRgb(0, 255, 0), 1});
        painter.Pixel(30, 30, PaintRgb(0, 255, 255));
        // A cross with arms of 3 covers 17..23 along row 20 and column 20; the diagonal pixel (21,
        // 21) stays untouched.
        painter.Marker(20, 20, 3, PaintPen{PaintRgb(255, 0, 0), 1});
        painter.Text(35, 5, "Ab", PaintRgb(255, 0, 0), true);
        EXPECT_FALSE(painter.DeviceCaps().m_bPrinting);
        EXPECT_EQ(painter.DeviceCaps().m_nWidth, 60);
        // An empty PaintBitmap cannot be drawn, and DrawImage reports that with false.
        EXPECT_FALSE(painter.DrawImage({0, 0, 1, 1}, PaintBitmap{}, {0, 0, 1, 1}));
    }
    EXPECT_EQ(canvas.pixel(2, 3) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(canvas.pixel(12, 3) & 0xFFFFFF, 0x00FF00u);
    // The pixel just below the line must be untouched, showing the pen is one pixel wide.
    EXPECT_EQ(canvas.pixel(7, 4) & 0xFFFFFF, qRgb(1, 2, 3) & 0xFFFFFF);
    EXPECT_EQ(canvas.pixel(30, 30) & 0xFFFFFF, 0x00FFFFu);
    EXPECT_EQ(canvas.pixel(29, 30) & 0xFFFFFF, qRgb(1, 2, 3) & 0xFFFFFF);
    for (int d = -3; d <= 3; ++d) {
        EXPECT_EQ(canvas.pixel(20 + d, 20) & 0xFFFFFF, 0xFF0000u);
        EXPECT_EQ(canvas.pixel(20, 20 + d) & 0xFFFFFF, 0xFF0000u);
    }
    EXPECT_EQ(canvas.pixel(21, 21) & 0xFFFFFF, qRgb(1, 2, 3) & 0xFFFFFF);
    // Text: some red glyph pixels below and right of its corner, none above it.
    int red = 0;
    // Any non-background pixel in columns 35..59 counts as glyph. None may sit above y = 5, so the
    // given point is the text's top edge, not its baseline.
    for (int y = 0; y < 40; ++y)
        for (int x = 35; x < 60; ++x)
            if ((canvas.pixel(x, y) & 0xFFFFFF) != (qRgb(1, 2, 3) & 0xFFFFFF)) {
                ++red;
                EXPECT_GE(y, 5);
            }
    EXPECT_GT(red, 0);
}

TEST_F(QtPainterTest, QImagesBecomePackedBitmaps)
{
    QImage rgb(5, 3, QImage::Format_RGB32);
    QImage grey(7, 2, QImage::Format_Indexed8);
    grey.setColorTable({qRgb(0, 0, 0), qRgb(10, 20, 30), qRgb(255, 255, 255)});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            rgb.setPixel(x, y, qRgb(Pattern(x, y, 0), Pattern(x, y, 1), Pattern(x, y, 2)));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 7; ++x)
            grey.setPixel(x, y, static_cast<uint>((x + y) % 3));

    const PackedDib a = PackedDibFromQImage(rgb);
    ASSERT_EQ(DibCheck(a.data(), a.size()), 1);
    EXPECT_EQ(DibBitCount(a.data()), 24);
    std::uint8_t p[3];
    ASSERT_EQ(DibGetPixel(a.data(), 4, 0, p), 3); // bottom row
    EXPECT_EQ(p[0], Pattern(4, 2, 0));
    EXPECT_EQ(p[2], Pattern(4, 2, 2));

    const PackedDib b = PackedDibFromQImage(grey);
    ASSERT_EQ(DibCheck(b.data(), b.size()), 1);
    EXPECT_EQ(DibNumColors(b.data()), 3);
    ASSERT_EQ(DibGetPixel(b.data(), 6, 1, p), 1); // top row, column 6
    EXPECT_EQ(p[0], (6 + 0) % 3);
    EXPECT_EQ(b[40 + 4 + 2], 10); // red of entry 1

    // And back to an upright QImage.
    const QImage back = PaintBitmapToQImage(DibPaintBitmap(a.data()));
    EXPECT_EQ(back.pixel(3, 1) & 0xFFFFFF, rgb.pixel(3, 1) & 0xFFFFFF);
    EXPECT_TRUE(PackedDibFromQImage(QImage()).empty());
}

TEST_F(QtPainterTest, LinesHandedOverTogetherPaintWhatOneByOneDoes)
{
    // Random lines (some of no length, some far outside), two pens taking
    // turns in runs, a pixel and a marker between them: the painter's batches
    // must give the picture of drawing every line on its own.
    std::uint32_t seed = 12345;
    // A linear congruential step from a fixed seed gives the same lines on every run. It drops the
    // low 8 bits, whose periods are short.
    auto next = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
    };
    struct L {
        int x0, y0, x1, y1;
        PaintPen pen;
    };
    const PaintPen pens[2] = {{PaintRgb(255, 0, 0), 1}, {PaintRgb(0, 255, 0), 1}};
    std::vector<L> lines;
    for (int i = 0; i < 20000; ++i) {
        // Start points run from -20..119 by -20..99, past every edge of the 100 by 80 canvas.
        const int x0 = next(140) - 20, y0 = next(120) - 20;
        const bool tiny = next(3) == 0;
        // About one line in three ends within one pixel of its start, sometimes on it, giving
        // zero-length lines. The rest end in -50..149 by -40..139.
        const int x1 = tiny ? x0 + next(3) - 1 : next(200) - 50, y1 = tiny ? y0 + next(3) - 1 : next(180) - 40;
        // The pen changes every 37 lines, so runs of one colour alternate.
        lines.push_back({x0, y0, x1, y1, pens[(i / 37) % 2]});
    }
    QImage batched = Canvas(100, 80), single = Canvas(100, 80);
    {
        QPainter qp(&batched);
        CQtPainter painter(qp);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            painter.Line(lines[i].x0, lines[i].y0, lines[i].x1, lines[i].y1, lines[i].pen);
            if (i == 5000)
                painter.Pixel(50, 40, PaintRgb(0, 0, 255));
            if (i == 9000)
                painter.Marker(30, 30, 4, PaintPen{PaintRgb(255, 255, 0), 1});
        }
    }
    {
        QPainter qp(&single);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // The reference draws each line on its own with a one-pixel square-capped pen. The
            // Pixel becomes a 1 by 1 fill, and the arm-4 Marker becomes two lines spanning 26..34.
            QPen pen(QColor(lines[i].pen.color.red, lines[i].pen.color.green, lines[i].pen.color.blue));
            pen.setWidth(1);
            pen.setCapStyle(Qt::SquareCap);
            qp.setPen(pen);
            qp.drawLine(lines[i].x0, lines[i].y0, lines[i].x1, lines[i].y1);
            if (i == 5000)
                qp.fillRect(50, 40, 1, 1, QColor(0, 0, 255));
            if (i == 9000) {
                QPen m(QColor(255, 255, 0));
                m.setWidth(1);
                m.setCapStyle(Qt::SquareCap);
                qp.setPen(m);
                qp.drawLine(26, 30, 34, 30);
                qp.drawLine(30, 26, 30, 34);
            }
        }
    }
    // QImage equality compares size, format and every pixel, so any pixel where batching differs
    // fails the test.
    EXPECT_TRUE(batched == single);
}
