#include "dib/Dib.h"
#include "DibFixtures.h"

#include "platform/RecordingPainter.h"
#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

using namespace qv;
using qvtest::MakeBitmapFile;
using qvtest::MakeCoreDib;
using qvtest::MakeDib;

namespace fs = std::filesystem;

using qvtest::ReadAll;
using qvtest::WriteAll;
using DibFileTest = qvtest::DibFolderTest;

TEST(DibLayout, ColourCountsAndTableSizes)
{
    struct Case {
        PackedDib dib;
        int colors;
        std::uint32_t paletteBytes;
    };
    const Case cases[] = {
        {MakeDib(4, 2, 8), 256, 1024},   {MakeDib(4, 2, 8, 12), 12, 48}, {MakeDib(4, 2, 1), 2, 8},
        {MakeDib(4, 2, 4), 16, 64},      {MakeDib(4, 2, 24), 0, 0},      {MakeDib(4, 2, 24, 3), 3, 12},
        {MakeCoreDib(4, 2, 8), 256, 768}, {MakeCoreDib(4, 2, 24), 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DibNumColors(c.dib.data()), c.colors);
        EXPECT_EQ(DibPaletteSize(c.dib.data()), c.paletteBytes);
        const std::uint32_t headerSize = c.dib[0];
        EXPECT_EQ(DibFindBits(c.dib.data()), c.dib.data() + headerSize + c.paletteBytes);
        EXPECT_EQ(DibCheck(c.dib.data(), c.dib.size()), 1);
    }
    // The count is a 16-bit value: a colours-used field of 65536 reads as 0 colours.
    PackedDib wide = MakeDib(4, 1, 24);
    qvtest::Put32(wide, 32, 0x10000);
    EXPECT_EQ(DibNumColors(wide.data()), 0);

    EXPECT_EQ(DibRowStride(21, 8), 24u);
    EXPECT_EQ(DibRowStride(5, 24), 16u);
    EXPECT_EQ(DibRowStride(33, 1), 8u);
    EXPECT_EQ(DibRowStride(3, 4), 4u);
    const PackedDib core = MakeCoreDib(300, 7, 8);
    EXPECT_EQ(DibWidth(core.data()), 300);
    EXPECT_EQ(DibHeight(core.data()), 7);
}

TEST(DibLayout, PaletteFromColourTable)
{
    CPalette pal;
    const PackedDib rgb = MakeDib(3, 3, 24);
    EXPECT_FALSE(DibCreatePalette(rgb.data(), pal));
    EXPECT_FALSE(DibCreatePalette(nullptr, pal));

    const PackedDib grey = MakeDib(3, 3, 8, 5);
    ASSERT_TRUE(DibCreatePalette(grey.data(), pal));
    EXPECT_EQ(pal.m_nVersion, 0x300);
    ASSERT_EQ(pal.m_entries.size(), 5u);
    // Table entries are blue, green, red: the palette holds red, green, blue.
    EXPECT_EQ(pal.m_entries[4].red, 4);
    EXPECT_EQ(pal.m_entries[4].green, 0);
    EXPECT_EQ(pal.m_entries[4].blue, 255);
    EXPECT_EQ(pal.m_entries[4].flags, 0);

    const PackedDib core = MakeCoreDib(3, 3, 4);
    ASSERT_TRUE(DibCreatePalette(core.data(), pal));
    ASSERT_EQ(pal.m_entries.size(), 16u);
    EXPECT_EQ(pal.m_entries[9].red, 9);
}

TEST(DibPixels, EdgesDepthsAndByteOrder)
{
    PackedDib grey = MakeDib(5, 3, 8);   // stride 8
    PackedDib rgb = MakeDib(5, 3, 24);   // stride 16
    std::uint8_t p[3] = {11, 22, 33};

    struct Case {
        PackedDib* dib;
        int x, y, expected;
    };
    PackedDib four = MakeDib(5, 3, 4);
    PackedDib mono = MakeDib(5, 3, 1);
    PackedDib rle = MakeDib(5, 3, 8, 0, kDibRle8);
    const Case cases[] = {
        {&grey, 0, 0, 1},  {&grey, 4, 2, 1},  {&grey, 5, 0, -1}, {&grey, -1, 0, -1}, {&grey, 0, 3, -1},
        {&grey, 0, -1, -1}, {&rgb, 4, 2, 3},  {&rgb, 5, 2, -1},  {&four, 0, 0, -2},  {&mono, 1, 1, -2},
        {&rle, 0, 0, -1},  {&four, 5, 0, -1},
    };
    for (const auto& c : cases) {
        std::uint8_t out[3] = {200, 201, 202};
        EXPECT_EQ(DibGetPixel(c.dib->data(), c.x, c.y, out), c.expected) << c.x << "," << c.y;
        if (c.expected < 0) {
            EXPECT_EQ(out[0], 200);
            EXPECT_EQ(DibSetPixel(c.dib->data(), c.x, c.y, p), c.expected);
        }
    }

    // 8 bits: byte y * stride + x of the rows.
    std::uint8_t out[3] = {};
    const std::uint8_t* gbits = DibFindBits(grey.data());
    ASSERT_EQ(DibGetPixel(grey.data(), 3, 2, out), 1);
    EXPECT_EQ(out[0], gbits[2 * 8 + 3]);
    ASSERT_EQ(DibSetPixel(grey.data(), 4, 2, p), 1);
    EXPECT_EQ(gbits[2 * 8 + 4], 11);
    EXPECT_EQ(gbits[2 * 8 + 5], static_cast<std::uint8_t>(((2 * 8 + 5) * 7 + 3) & 255)); // padding untouched

    // 24 bits: blue, green, red in the block, red, green, blue to the caller.
    std::uint8_t* cbits = DibFindBits(rgb.data());
    ASSERT_EQ(DibSetPixel(rgb.data(), 4, 1, p), 3);
    EXPECT_EQ(cbits[16 + 12], 33);
    EXPECT_EQ(cbits[16 + 13], 22);
    EXPECT_EQ(cbits[16 + 14], 11);
    ASSERT_EQ(DibGetPixel(rgb.data(), 4, 1, out), 3);
    EXPECT_EQ(out[0], 11);
    EXPECT_EQ(out[1], 22);
    EXPECT_EQ(out[2], 33);
}

// Core headers keep width, height and bit count at their own offsets; the
// smallest core block ends right after its one row.
TEST(DibPixels, CoreHeaderBitmaps)
{
    PackedDib grey = MakeCoreDib(5, 3, 8);
    std::uint8_t p[3] = {};
    ASSERT_EQ(DibGetPixel(grey.data(), 4, 2, p), 1);
    EXPECT_EQ(p[0], DibFindBits(grey.data())[2 * 8 + 4]);
    EXPECT_EQ(DibGetPixel(grey.data(), 5, 2, p), -1);

    PackedDib rgb = MakeCoreDib(1, 1, 24);
    ASSERT_EQ(rgb.size(), 16u);
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[rgb.size()]);
    std::copy(rgb.begin(), rgb.end(), exact.get());
    const std::uint8_t in[3] = {9, 8, 7};
    ASSERT_EQ(DibSetPixel(exact.get(), 0, 0, in), 3);
    EXPECT_EQ(exact[12], 7);
    EXPECT_EQ(exact[14], 9);
    EXPECT_EQ(DibGetPixel(exact.get(), 0, 1, p), -1);
    EXPECT_EQ(DibGetPixel(MakeCoreDib(8, 1, 4).data(), 0, 0, p), -2);
}

TEST_F(DibFileTest, SaveWritesHeaderAndStoresImageSize)
{
    const fs::path& dir = m_dir;
    PackedDib dib = MakeDib(5, 3, 8, 0);
    ASSERT_EQ(dib[20], 0); // image-size field 0
    const fs::path path = dir / "a.bmp";
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(DibSave(dib.data(), fp), 1);
    std::fclose(fp);
    EXPECT_EQ(DibGetInfoHeader(dib.data()).biSizeImage, 24u); // computed and left in the header

    const auto bytes = ReadAll(path);
    ASSERT_EQ(bytes.size(), 14 + dib.size());
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(bytes[2] | (bytes[3] << 8) | (bytes[4] << 16), static_cast<int>(14 + dib.size()));
    EXPECT_EQ(bytes[10] | (bytes[11] << 8), 14 + 40 + 1024);
    EXPECT_TRUE(std::equal(dib.begin(), dib.end(), bytes.begin() + 14));

    // Round trip through the reader gives the same block.
    EXPECT_EQ(DibReadMemory(bytes.data(), bytes.size()), dib);
    fp = std::fopen(path.c_str(), "rb");
    EXPECT_EQ(DibRead(fp), dib);
    std::fclose(fp);

    // A core header, no bitmap or a top-down one: nothing is written.
    PackedDib core = MakeCoreDib(4, 4, 8);
    PackedDib topDown = MakeDib(4, -4, 8);
    fp = std::fopen((dir / "b.bmp").c_str(), "wb");
    EXPECT_EQ(DibSave(core.data(), fp), 0);
    EXPECT_EQ(DibSave(nullptr, fp), 0);
    EXPECT_EQ(DibSave(topDown.data(), fp), 0);
    std::fclose(fp);
    EXPECT_EQ(fs::file_size(dir / "b.bmp"), 0u);
}

TEST(DibFile, ReadRefusesWhatIsNotABitmap)
{
    const auto good = MakeBitmapFile(MakeDib(5, 3, 8));
    ASSERT_FALSE(DibReadMemory(good.data(), good.size()).empty());

    auto notBm = good;
    notBm[0] = 'X';
    EXPECT_TRUE(DibReadMemory(notBm.data(), notBm.size()).empty());
    EXPECT_TRUE(DibReadMemory(good.data(), 13).empty());
    EXPECT_TRUE(DibReadMemory(good.data(), 0).empty());
    EXPECT_TRUE(DibReadMemory(nullptr, 10).empty());
    EXPECT_TRUE(DibRead(nullptr).empty());
}

// Crafted headers: every case must be refused, within the file's bytes.
TEST(DibFile, ReadRefusesMalformedBitmaps)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
    };
    std::vector<Case> cases;
    const auto base = MakeBitmapFile(MakeDib(7, 5, 8));
    const auto base24 = MakeBitmapFile(MakeDib(7, 5, 24));
    auto with = [](std::vector<std::uint8_t> f, std::size_t at, std::uint32_t v) {
        qvtest::Put32(f, at, v);
        return f;
    };
    auto with16 = [](std::vector<std::uint8_t> f, std::size_t at, std::uint16_t v) {
        f[at] = v & 0xFF;
        f[at + 1] = v >> 8;
        return f;
    };
    cases.push_back({"rows cut short", std::vector<std::uint8_t>(base.begin(), base.end() - 1)});
    cases.push_back({"colour table cut short", std::vector<std::uint8_t>(base.begin(), base.begin() + 14 + 40 + 100)});
    cases.push_back({"header cut short", std::vector<std::uint8_t>(base.begin(), base.begin() + 14 + 30)});
    cases.push_back({"huge width", with(base, 14 + 4, 0x7FFFFFFF)});
    cases.push_back({"huge height", with(base, 14 + 8, 0x7FFFFFFF)});
    cases.push_back({"huge both", with(with(base24, 14 + 4, 0x7FFFFFFF), 14 + 8, 0x7FFFFFFF)});
    cases.push_back({"most negative height", with(base, 14 + 8, 0x80000000)});
    cases.push_back({"most negative width", with(base, 14 + 4, 0x80000000)});
    cases.push_back({"colours used above 2^bits", with(base, 14 + 32, 257)});
    cases.push_back({"colours used huge", with(base, 14 + 32, 0xFFFFFFFF)});
    cases.push_back({"colours used huge on 24 bits", with(base24, 14 + 32, 0x00FFFFFF)});
    for (std::uint32_t size : {0u, 4u, 39u, 41u, 56u, 64u, 108u, 124u, 0xFFFFFFFFu})
        cases.push_back({"header size", with(base, 14, size)});
    for (std::uint16_t bits : {0, 2, 3, 48, 0xFFFF})
        cases.push_back({"bit count", with16(base, 14 + 14, bits)});
    // Run-length coding needs its image size; it codes 8-bit pixels (1) or
    // 4-bit ones (2) only. Bit fields (3) and the rest are not read.
    for (std::uint32_t comp : {1u, 2u, 3u, 4u, 5u, 0xFFFFFFFFu})
        cases.push_back({"compression", with(base, 14 + 16, comp)});
    cases.push_back({"8-bit run-length coding of 4-bit pixels", with(with(MakeBitmapFile(MakeDib(7, 5, 4)), 14 + 16, 1), 14 + 20, 8)});
    cases.push_back({"run-length coding of 24-bit pixels", with(with(base24, 14 + 16, 1), 14 + 20, 8)});
    for (unsigned bits : {16u, 32u}) {
        cases.push_back({"bit fields", with(MakeBitmapFile(MakeDib(7, 5, static_cast<int>(bits))), 14 + 16, 3)});
        // A core header knows 1, 4, 8 and 24 bits only.
        auto core = MakeBitmapFile(MakeCoreDib(4, 4, 24));
        cases.push_back({"core header of 16 or 32 bits", with16(core, 14 + 10, static_cast<std::uint16_t>(bits))});
    }
    // A core header of 0xFFFF x 0xFFFF pixels in a small file.
    {
        auto core = MakeBitmapFile(MakeCoreDib(4, 4, 8));
        core = with16(core, 14 + 4, 0xFFFF);
        core = with16(core, 14 + 6, 0xFFFF);
        cases.push_back({"huge core", core});
    }

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(DibReadMemory(c.file.data(), c.file.size()).empty());
        // And from a file: the same answer.
        std::FILE* fp = std::tmpfile();
        ASSERT_NE(fp, nullptr);
        std::fwrite(c.file.data(), 1, c.file.size(), fp);
        std::rewind(fp);
        EXPECT_TRUE(DibRead(fp).empty());
        std::fclose(fp);
        // The block alone is refused as a clipboard bitmap too.
        if (c.file.size() > 14) {
            EXPECT_TRUE(DibCopyGlobal(c.file.data() + 14, c.file.size() - 14).empty());
        }
    }
}

TEST(DibFile, TopDownBitmapIsReadForTheDocumentToRefuse)
{
    const auto file = MakeBitmapFile(MakeDib(7, -5, 8));
    const PackedDib dib = DibReadMemory(file.data(), file.size());
    ASSERT_FALSE(dib.empty());
    EXPECT_EQ(DibHeight(dib.data()), -5);
    std::uint8_t p[3];
    EXPECT_EQ(DibGetPixel(dib.data(), 0, 0, p), -1); // no row is addressable
}

TEST(DibFile, PixelOffsetPastTheColourTableIsHonoured)
{
    const PackedDib dib = MakeDib(6, 4, 8);
    // A gap of 20 bytes between colour table and rows: rows are taken where the
    // file header says they are.
    const auto gap = MakeBitmapFile(dib, 20);
    EXPECT_EQ(DibReadMemory(gap.data(), gap.size()), dib);
    // A pixel offset of 0 or inside the colour table: rows follow the table.
    for (std::uint32_t off : {0u, 14u + 40u, 0xFFFFFFFFu}) {
        auto f = MakeBitmapFile(dib);
        qvtest::Put32(f, 10, off);
        EXPECT_EQ(DibReadMemory(f.data(), f.size()), dib) << off;
    }
    // Trailing bytes after the rows are not part of the block.
    auto longer = MakeBitmapFile(dib);
    longer.resize(longer.size() + 33, 0x55);
    EXPECT_EQ(DibReadMemory(longer.data(), longer.size()), dib);
    // Core header with its 3-byte colour entries.
    const PackedDib core = MakeCoreDib(5, 3, 4);
    const auto coreFile = MakeBitmapFile(core);
    EXPECT_EQ(DibReadMemory(coreFile.data(), coreFile.size()), core);
}

// Random damage to valid files: whatever the reader accepts is a sound block
// whose pixels can all be addressed.
TEST(DibFile, DamagedFilesNeverReadPastTheirEnd)
{
    std::mt19937 rng(12345);
    const std::vector<std::vector<std::uint8_t>> seeds = {
        MakeBitmapFile(MakeDib(9, 4, 8)), MakeBitmapFile(MakeDib(3, 5, 24)), MakeBitmapFile(MakeDib(17, 2, 1)),
        MakeBitmapFile(MakeDib(6, 3, 4, 5)), MakeBitmapFile(MakeCoreDib(5, 3, 8))};
    for (int iter = 0; iter < 4000; ++iter) {
        auto f = seeds[iter % seeds.size()];
        const int hits = 1 + static_cast<int>(rng() % 4);
        for (int h = 0; h < hits; ++h) {
            const std::size_t at = rng() % std::min<std::size_t>(f.size(), 60);
            f[at] = static_cast<std::uint8_t>(rng());
        }
        if (rng() % 4 == 0)
            f.resize(rng() % f.size());
        // Exact-size heap copy so the sanitizer sees any over-read.
        std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[f.size() + 1]);
        std::copy(f.begin(), f.end(), exact.get());
        const PackedDib dib = DibReadMemory(exact.get(), f.size());
        if (dib.empty())
            continue;
        ASSERT_EQ(DibCheck(dib.data(), dib.size()), 1);
        const int w = DibWidth(dib.data()), h = DibHeight(dib.data());
        std::uint8_t p[3];
        if (dib[0] == 40 && w > 0 && h > 0) {
            DibGetPixel(dib.data(), w - 1, h - 1, p);
            DibGetPixel(dib.data(), 0, 0, p);
        }
    }
}

TEST_F(DibFileTest, WriteReplacesWholeFilesOnly)
{
    const fs::path& dir = m_dir;
    const fs::path path = dir / "keep.bmp";
    const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    WriteAll(path, old);

    // Nothing to write: the existing file stays as it was.
    PackedDib core = MakeCoreDib(4, 4, 8);
    EXPECT_EQ(DibWrite(path.string(), core.data()), 0);
    EXPECT_EQ(DibWrite(path.string(), nullptr), 0);
    EXPECT_EQ(ReadAll(path), old);

    // A folder that does not exist: the temporary file cannot be made.
    PackedDib dib = MakeDib(5, 3, 24);
    EXPECT_EQ(DibWrite((dir / "missing" / "x.bmp").string(), dib.data()), -1);

    // A file the user may not write is left alone (root may write anything).
    if (::geteuid() != 0) {
        fs::permissions(path, fs::perms::owner_read);
        EXPECT_EQ(DibWrite(path.string(), dib.data()), -1);
        EXPECT_EQ(ReadAll(path), old);
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    }

    // A successful write replaces the file whole and leaves nothing beside it.
    ASSERT_EQ(DibWrite(path.string(), dib.data()), 1);
    const auto bytes = ReadAll(path);
    EXPECT_EQ(DibReadMemory(bytes.data(), bytes.size()), dib);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(DibPaint, RectanglesReachThePainter)
{
    CScriptedUiGuard g;
    CRecordingPainter painter;
    const PackedDib dib = MakeDib(10, 8, 8);
    CPalette pal;
    ASSERT_TRUE(DibCreatePalette(dib.data(), pal));

    EXPECT_FALSE(DibPaint(painter, {0, 0, 10, 8}, nullptr, {0, 0, 10, 8}, &pal));
    EXPECT_TRUE(painter.Calls().empty());

    // Equal rectangles: unscaled copy; src already counts rows from the top.
    EnableTrace(true);
    EXPECT_TRUE(DibPaint(painter, {2, 1, 6, 4}, dib.data(), {2, 1, 6, 4}, &pal));
    EnableTrace(false);
    auto images = painter.CallsOf(PaintCall::kImage);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].dst, (PaintRect{2, 1, 6, 4}));
    EXPECT_EQ(images[0].src, (PaintRect{2, 1, 6, 4}));
    EXPECT_EQ(images[0].bitmap.m_nWidth, 10);
    EXPECT_EQ(images[0].bitmap.m_nStride, 12u);
    EXPECT_EQ(images[0].bitmap.m_pBits, DibFindBits(dib.data()));
    bool traced = false;
    for (const auto& e : g->Transcript())
        traced = traced || (e.kind == "trace" && e.text == "SetDIBToDevice() 4\n"); // 8 - 1 - 3
    EXPECT_TRUE(traced);
    // The palette is selected as a background palette and put back.
    const auto pals = painter.CallsOf(PaintCall::kPalette);
    ASSERT_EQ(pals.size(), 2u);
    EXPECT_EQ(pals[0].palette, &pal);
    EXPECT_TRUE(pals[0].transparent);
    EXPECT_EQ(pals[1].palette, nullptr);

    // Stretched: src rows count from the bitmap's bottom (as the view computes
    // them: left, H - bottom, right, H - top).
    painter.Clear();
    EXPECT_TRUE(DibPaint(painter, {0, 0, 40, 24}, dib.data(), {0, 8 - 6, 10, 8 - 0}, nullptr));
    images = painter.CallsOf(PaintCall::kImage);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].src, (PaintRect{0, 0, 10, 6}));
    EXPECT_TRUE(painter.CallsOf(PaintCall::kPalette).empty());

    painter.SetImageResult(false);
    EXPECT_FALSE(DibPaint(painter, {0, 0, 5, 5}, dib.data(), {0, 0, 10, 8}, nullptr));
}

TEST(DibClipboard, CopyIsWholeAndChecked)
{
    const PackedDib dib = MakeDib(3, 3, 24);
    const PackedDib copy = DibCopyGlobal(dib.data(), dib.size());
    EXPECT_EQ(copy, dib);
    EXPECT_NE(copy.data(), dib.data());
    EXPECT_TRUE(DibCopyGlobal(nullptr, 100).empty());
    EXPECT_TRUE(DibCopyGlobal(dib.data(), dib.size() - 1).empty()); // rows would run past the block
}
