// Run-length coded bitmaps: streams with a known picture, streams that leave
// their picture or their bytes, and the files and documents that carry them.
#include "dib/Dib.h"
#include "dib/DibDoc.h"
#include "DibFixtures.h"

#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace qv;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A run-length block: 40-byte header, a colour table of 2^bits entries
// (entry i: blue i, green 255 - i, red 3 i), then the stream.
PackedDib RunLengthDib(std::uint32_t compression, int width, int height, const Bytes& stream)
{
    // Any code other than the 8-bit run-length code gets 4 bits and so a 16-entry table.
    const int bits = compression == kDibRle8 ? 8 : 4;
    DibInfoHeader h;
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = static_cast<std::uint16_t>(bits);
    h.biCompression = compression;
    // The image size gives the stream's length. The refusal test later overwrites this field to
    // make it lie.
    h.biSizeImage = static_cast<std::uint32_t>(stream.size());
    const std::size_t colors = std::size_t{1} << bits;
    PackedDib dib(40 + 4 * colors);
    DibPutInfoHeader(dib.data(), h);
    for (std::size_t i = 0; i < colors; ++i) {
        dib[40 + 4 * i] = static_cast<std::uint8_t>(i);
        dib[40 + 4 * i + 1] = static_cast<std::uint8_t>(255 - i);
        // The cast wraps 3*i modulo 256 for 8-bit tables; the fourth byte of each entry stays 0
        // from the sized constructor.
        dib[40 + 4 * i + 2] = static_cast<std::uint8_t>(3 * i);
    }
    // The stream follows the colour table directly, with no gap.
    dib.insert(dib.end(), stream.begin(), stream.end());
    return dib;
}

struct Known {
    const char* name;
    std::uint32_t compression;
    int width;
    int height;
    Bytes stream;
    // Colour indices, stored rows in order (bottom row first); '.' is a
    // pixel the stream skips (index 0).
    std::vector<std::string> rows;
};

// '.' and '0' both give index 0, digits give their value, and 'a' to 'f' give 10 to 15, so 'c' is
// 12.
int IndexOf(char c) { return c == '.' ? 0 : (c <= '9' ? c - '0' : c - 'a' + 10); }

const std::vector<Known>& KnownStreams()
{
    // Tests below pick entries 0 and 2 by position. The first entry traces as follows. {3,9}
    // writes 999. {0,3,4,5,6,0} is a 3-byte literal 456 with one pad byte, to keep the count even.
    // {1,7} writes 7, which fills row 0. {0,0} ends the line, {7,2} fills row 1 with 2s, and {0,1}
    // ends the bitmap.
    static const std::vector<Known> k = {
        {"runs and an odd literal with its pad byte", kDibRle8, 7, 2,
         {3, 9, 0, 3, 4, 5, 6, 0, 1, 7, 0, 0, 7, 2, 0, 1},
         {"9994567", "2222222"}},
        {"end of line and end of bitmap skip pixels", kDibRle8, 5, 3,
         {2, 1, 0, 0, 0, 3, 7, 8, 9, 0, 0, 1},
         {"11...", "789..", "....."}},
        {"a delta moves right and up", kDibRle8, 6, 4,
         {1, 5, 0, 2, 3, 2, 2, 6, 0, 0, 6, 1},
         {"5.....", "......", "....66", "111111"}},
        {"a stream ending without its end mark", kDibRle8, 4, 2,
         {4, 3, 0, 0, 1, 2},
         {"3333", "2..."}},
        {"a lone last byte is padding", kDibRle8, 3, 1,
         {3, 4, 0},
         {"444"}},
        {"a delta to the end of the last row", kDibRle8, 3, 2,
         {1, 1, 0, 2, 2, 1},
         {"1..", "..."}},
        {"nibble runs alternate high and low", kDibRle4, 7, 2,
         {7, 0x3a, 0, 0, 4, 0x55, 2, 0xc6, 0, 0, 0, 1},
         {"3a3a3a3", "5555c6."}},
        {"odd nibble literals and their pad", kDibRle4, 9, 2,
         {0, 5, 0x12, 0x34, 0x50, 0, 4, 0xbc, 0, 0, 0, 3, 0xde, 0xf0, 2, 0x77, 0, 1},
         {"12345bcbc", "def77...."}},
        {"nibble delta", kDibRle4, 4, 3,
         {0, 2, 1, 1, 2, 0x9f, 0, 1},
         {"....", ".9f.", "...."}},
    };
    return k;
}

} // namespace

TEST(DibRunLength, KnownStreamsDecodeToTheirPictures)
{
    for (const Known& c : KnownStreams()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.rows.size(), static_cast<std::size_t>(c.height));
        // Bytes past each picture's width must stay 0, which shows the decoder never writes past
        // its width.
        const std::size_t stride = 12; // wider than every picture: the stride is the caller's
        Bytes out(stride * c.height, 0);
        ASSERT_EQ(DibDecodeRle(c.stream.data(), c.stream.size(), c.compression, c.width, c.height, out.data(), stride), 1);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < static_cast<int>(stride); ++x)
                ASSERT_EQ(out[y * stride + x], x < c.width ? IndexOf(c.rows[y][x]) : 0) << x << "," << y;
        // A check alone gives the same answer.
        EXPECT_EQ(DibDecodeRle(c.stream.data(), c.stream.size(), c.compression, c.width, c.height, nullptr, 0), 1);

        // The file carrying it is read whole and written back the same.
        const PackedDib dib = RunLengthDib(c.compression, c.width, c.height, c.stream);
        EXPECT_EQ(DibCheck(dib.data(), dib.size()), 1);
        const Bytes file = qvtest::MakeBitmapFile(dib);
        PackedDib back = DibReadMemory(file.data(), file.size());
        ASSERT_EQ(back, dib);
        std::uint8_t p[3];
        // Compressed rows have no fixed position per pixel, so pixel access returns -1.
        EXPECT_EQ(DibGetPixel(back.data(), 0, 0, p), -1); // compressed rows are not addressed
        std::FILE* fp = std::tmpfile();
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(DibSave(back.data(), fp), 1);
        // The saved file is exactly as long as the one it was read from.
        EXPECT_EQ(static_cast<std::size_t>(std::ftell(fp)), file.size());
        std::fclose(fp);

        const PaintBitmap bm = DibPaintBitmap(back.data());
        EXPECT_EQ(bm.m_nCompression, static_cast<int>(c.compression));
        EXPECT_EQ(bm.m_nBitsSize, c.stream.size());
        // The paint description points into the block itself, just after the header and colour
        // table.
        EXPECT_EQ(bm.m_pBits, back.data() + 40 + DibPaletteSize(back.data()));
    }
    // A stream behind a gap that the pixel offset names is found there.
    const Known& first = KnownStreams()[0];
    const PackedDib dib = RunLengthDib(first.compression, first.width, first.height, first.stream);
    // The 6 here puts a gap before the stream that the pixel offset accounts for; the block read
    // back has no gap.
    const Bytes gap = qvtest::MakeBitmapFile(dib, 6);
    EXPECT_EQ(DibReadMemory(gap.data(), gap.size()), dib);
}

TEST(DibRunLength, StreamsLeavingTheirPictureOrBytesAreRefused)
{
    struct Case {
        const char* name;
        std::uint32_t compression;
        int width;
        int height;
        Bytes stream;
    };
    const Case cases[] = {
        {"run past the row's end", kDibRle8, 4, 2, {5, 1, 0, 1}},
        {"second run past the row's end", kDibRle8, 4, 2, {3, 1, 2, 1, 0, 1}},
        {"literal past the row's end", kDibRle8, 4, 2, {0, 5, 1, 2, 3, 4, 5, 0}},
        {"run after the last row", kDibRle8, 4, 2, {1, 1, 0, 0, 1, 1, 0, 0, 1, 1}},
        {"end of line past the last row", kDibRle8, 4, 1, {0, 0, 0, 0, 0, 1}},
        {"delta past the row's end", kDibRle8, 4, 2, {0, 2, 5, 0, 0, 1}},
        {"delta past the last row", kDibRle8, 4, 2, {0, 2, 0, 3, 0, 1}},
        {"delta then a run past the row", kDibRle8, 4, 2, {0, 2, 3, 0, 2, 1}},
        {"delta without its bytes", kDibRle8, 4, 2, {0, 2, 1}},
        {"literal without its bytes", kDibRle8, 8, 2, {0, 6, 1, 2, 3}},
        {"nibble run past the row's end", kDibRle4, 5, 1, {6, 0x11, 0, 1}},
        {"nibble literal past the row's end", kDibRle4, 5, 1, {0, 7, 0x12, 0x34, 0x56, 0x70}},
        {"nibble literal without its bytes", kDibRle4, 9, 1, {0, 7, 0x12, 0x34}},
        {"huge run in a one-pixel picture", kDibRle8, 1, 1, {255, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each stream fails the bare decoder, the block check, the copy and the file read alike.
        // For example, {0,2,5,0} moves 5 right in a 4-wide row, past its end. A delta that lands
        // exactly on the width is allowed, as in the last-row entry of the known streams.
        EXPECT_EQ(DibDecodeRle(c.stream.data(), c.stream.size(), c.compression, c.width, c.height, nullptr, 0), -1);
        const PackedDib dib = RunLengthDib(c.compression, c.width, c.height, c.stream);
        EXPECT_EQ(DibCheck(dib.data(), dib.size()), -1);
        EXPECT_TRUE(DibCopyGlobal(dib.data(), dib.size()).empty());
        const Bytes file = qvtest::MakeBitmapFile(dib);
        EXPECT_TRUE(DibReadMemory(file.data(), file.size()).empty());
    }

    // The image size must give the stream, within the file.
    const Known& good = KnownStreams()[0];
    PackedDib dib = RunLengthDib(good.compression, good.width, good.height, good.stream);
    for (std::uint32_t size : {0u, static_cast<std::uint32_t>(good.stream.size() + 1), 0xFFFFFFFFu}) {
        // The sizes tried are zero, one byte more than the stream holds, and the largest 32-bit
        // value. Each overwrites the same field in place.
        qvtest::Put32(dib, 20, size);
        const Bytes file = qvtest::MakeBitmapFile(dib);
        EXPECT_TRUE(DibReadMemory(file.data(), file.size()).empty()) << size;
        EXPECT_EQ(DibCheck(dib.data(), dib.size()), -1) << size;
    }
    // Any other compression code is no stream.
    const Bytes s = good.stream;
    // Only the two run-length codes name a stream; other codes are refused by the decoder.
    EXPECT_EQ(DibDecodeRle(s.data(), s.size(), kDibRgb, 7, 2, nullptr, 0), -1);
    EXPECT_EQ(DibDecodeRle(s.data(), s.size(), 3, 7, 2, nullptr, 0), -1);
}

// A document refuses a corrupt stream as it refuses any unreadable file.
using DibRunLengthFiles = qvtest::DibFolderTest;

TEST_F(DibRunLengthFiles, DocumentRefusesCorruptStreamsAndOpensSoundOnes)
{
    // A run of 4 nibbles in a 3-wide row goes past the row's end.
    const Bytes corrupt = qvtest::MakeBitmapFile(RunLengthDib(kDibRle4, 3, 2, {4, 0x12, 0, 1}));
    // The delta stream, 6 by 4 at 8 bits, with a 256-entry table.
    const Known& sound = KnownStreams()[2];
    const PackedDib soundDib = RunLengthDib(sound.compression, sound.width, sound.height, sound.stream);
    const Bytes good = qvtest::MakeBitmapFile(soundDib);
    qvtest::WriteAll(m_dir / "bad.bmp", corrupt);
    qvtest::WriteAll(m_dir / "good.bmp", good);

    CScriptedUiGuard ui;
    CDibDoc bad;
    EXPECT_FALSE(bad.OnOpenDocument((m_dir / "bad.bmp").string()));
    EXPECT_EQ(bad.GetDib(), nullptr);
    EXPECT_EQ(ui->Messages(), std::vector<std::string>{kDibCannotLoad});

    CDibDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument((m_dir / "good.bmp").string()));
    ASSERT_NE(doc.GetDib(), nullptr);
    EXPECT_EQ(doc.GetDocSize().cx, sound.width);
    EXPECT_EQ(doc.GetDocSize().cy, sound.height);
    ASSERT_NE(doc.GetPalette(), nullptr);
    EXPECT_EQ(doc.GetPalette()->m_entries.size(), 256u);
    // Saved again, the file is what was read.
    ASSERT_TRUE(doc.OnSaveDocument((m_dir / "again.bmp").string()));
    // Saving writes the run-length stream as it was read, without decoding it, so the bytes match
    // the source file.
    EXPECT_EQ(qvtest::ReadAll(m_dir / "again.bmp"), good);
    // The only message is the one from the refused file; the sound open and the save add none.
    EXPECT_EQ(ui->Messages().size(), 1u);
}
