// Packed device-independent bitmaps: one block holding the bitmap header, the
// colour table and the pixel rows, and the bitmap file (".bmp", ".dib") that
// carries such a block behind a 14-byte file header. The functions keep no
// state; a block is a PackedDib (an empty one stands for "no bitmap").
//
// Layout, little-endian:
//   header   40-byte information header, or 12-byte core header; its first
//            32-bit word is its own size and tells which one it is
//   colours  DibNumColors entries: blue, green, red, reserved after a 40-byte
//            header; blue, green, red after a core header
//   rows     the last picture row first (bottom-up), each row padded to a
//            multiple of 4 bytes: ((width x bit count + 31) / 32) x 4 bytes
#pragma once

#include "platform/Painter.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qv {

// A packed bitmap block, owned by whoever holds the vector.
using PackedDib = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kDibInfoHeaderSize = 40;
inline constexpr std::uint32_t kDibCoreHeaderSize = 12;
inline constexpr std::uint32_t kDibFileHeaderSize = 14;
inline constexpr std::uint16_t kDibFileType = 0x4D42; // "BM"

// Compression codes of the 40-byte header.
inline constexpr std::uint32_t kDibRgb = 0;  // none
inline constexpr std::uint32_t kDibRle8 = 1; // run-length, 8 bits a pixel
inline constexpr std::uint32_t kDibRle4 = 2; // run-length, 4 bits a pixel

// The 40-byte information header. Blocks are read and written field by field
// (little-endian, no alignment assumed); the struct documents the offsets.
struct DibInfoHeader {
    std::uint32_t biSize = kDibInfoHeaderSize;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0; // positive: rows stored bottom-up
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = kDibRgb;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};
static_assert(sizeof(DibInfoHeader) == 40);
static_assert(offsetof(DibInfoHeader, biWidth) == 4 && offsetof(DibInfoHeader, biHeight) == 8);
static_assert(offsetof(DibInfoHeader, biPlanes) == 12 && offsetof(DibInfoHeader, biBitCount) == 14);
static_assert(offsetof(DibInfoHeader, biCompression) == 16 && offsetof(DibInfoHeader, biSizeImage) == 20);
static_assert(offsetof(DibInfoHeader, biXPelsPerMeter) == 24 && offsetof(DibInfoHeader, biYPelsPerMeter) == 28);
static_assert(offsetof(DibInfoHeader, biClrUsed) == 32 && offsetof(DibInfoHeader, biClrImportant) == 36);

// The 12-byte core header.
struct DibCoreHeader {
    std::uint32_t bcSize = kDibCoreHeaderSize;
    std::uint16_t bcWidth = 0;
    std::uint16_t bcHeight = 0;
    std::uint16_t bcPlanes = 1;
    std::uint16_t bcBitCount = 0;
};
static_assert(sizeof(DibCoreHeader) == 12);
static_assert(offsetof(DibCoreHeader, bcWidth) == 4 && offsetof(DibCoreHeader, bcHeight) == 6);
static_assert(offsetof(DibCoreHeader, bcPlanes) == 8 && offsetof(DibCoreHeader, bcBitCount) == 10);

// Offsets of the 14-byte file header (it has no natural alignment, so it has no struct).
inline constexpr std::size_t kBfType = 0;    // u16 "BM"
inline constexpr std::size_t kBfSize = 2;    // u32 14 + packed size
inline constexpr std::size_t kBfOffBits = 10; // u32 offset of the pixel rows

// Header access. A block starts with a 40-byte or a 12-byte header.
DibInfoHeader DibGetInfoHeader(const std::uint8_t* dib); // a core header is widened
void DibPutInfoHeader(std::uint8_t* dib, const DibInfoHeader& h);

// Colour-table entries: the colours-used field of a 40-byte header when it is
// not 0, else 2, 16 or 256 for 1, 4 or 8 bits a pixel and 0 otherwise.
std::uint16_t DibNumColors(const std::uint8_t* dib);
// Colour-table size in bytes (4 bytes an entry after a 40-byte header, 3 after a core header).
std::uint32_t DibPaletteSize(const std::uint8_t* dib);
// The first stored pixel row: block + header size + colour-table size.
std::uint8_t* DibFindBits(std::uint8_t* dib);
const std::uint8_t* DibFindBits(const std::uint8_t* dib);
std::int32_t DibWidth(const std::uint8_t* dib);
std::int32_t DibHeight(const std::uint8_t* dib);
std::uint16_t DibBitCount(const std::uint8_t* dib);
// Bytes of one stored row: ((width x bit count + 31) / 32) x 4, for |width|.
std::uint64_t DibRowStride(std::int64_t width, unsigned bitCount);

// Checks a block that came from outside (a file, the clipboard) before it is
// used: header size 40 or 12; bit count 1, 4, 8 or 24, with a 40-byte header
// also 16 (5-5-5) or 32 (blue, green, red, unused); no compression, or
// run-length coded 8-bit (compression 1) or 4-bit (compression 2) pixels;
// colours used at most 2^bits; header + colour table + rows within the
// block's size. Run-length rows are the image-size field's bytes (not 0),
// and their stream must stay within its picture and its bytes
// (DibDecodeRle). A negative width or height passes when its rows fit (the
// document refuses such pictures with its own message). 1 when sound, -1 when not.
int DibCheck(const std::uint8_t* dib, std::size_t size);

// Decodes a run-length stream of `size` bytes (compression kDibRle8 or
// kDibRle4) of a picture width x rows pixels into one colour index a byte:
// stored row y (0 = the first stored row, the bottom one) at out + y x
// outStride. Pixels the stream skips (end of line, delta, end of bitmap, an
// early end) are not written: the caller clears out first. With out null the
// stream is only checked. 1 when sound; -1 when a run or a move leaves its
// row or the picture's rows, or a command needs bytes past the stream.
int DibDecodeRle(const std::uint8_t* stream, std::size_t size, std::uint32_t compression, std::uint64_t width,
                 std::uint64_t rows, std::uint8_t* out, std::size_t outStride);

// A 5-bit channel of a 16-bit (5-5-5) pixel on the 8-bit scale: v x 255 / 31, rounded.
std::uint8_t DibScale5(unsigned v);

// Builds a logical palette from the colour table; false when there is none.
bool DibCreatePalette(const std::uint8_t* dib, CPalette& palette);

// Paints the bitmap: when dst and src are the same rectangle the pixels are
// copied unscaled with src in picture rows from the top; otherwise src counts
// rows from the bitmap's bottom (left, rows from the bottom, right, top row
// from the bottom) and is stretched onto dst. False without a bitmap, or what
// the painter answers.
bool DibPaint(IPainter& dc, const PaintRect& dst, const std::uint8_t* dib, const PaintRect& src,
              const CPalette* palette);
// The painter's description of a bitmap block (no copy): rows, or the
// run-length stream with its size for a compressed block.
PaintBitmap DibPaintBitmap(const std::uint8_t* dib);

// A checked copy of a block handed over by the clipboard: empty when the
// handle is null or the block is not a sound bitmap.
PackedDib DibCopyGlobal(const void* block, std::size_t size);

// Pixel (x, y), y counting stored rows (0 = the first stored row, the bottom
// picture row of a bottom-up bitmap). 8 bits: p[0], returns 1. 24 bits:
// p = red, green, blue, returns 3. -1 outside the bitmap or for a compressed
// one (p untouched), -2 for any other bit count (1, 4, 16, 32: the painters
// decode those). Blocks with a core header are addressed through the core
// header's fields.
int DibGetPixel(const std::uint8_t* dib, int x, int y, std::uint8_t p[3]);
int DibSetPixel(std::uint8_t* dib, int x, int y, const std::uint8_t p[3]);

// Writes the bitmap file to an open file: the 14-byte file header, then the
// block. Needs a 40-byte header; stores the computed image size into the
// header of an uncompressed block. 1 when written, 0 when nothing was written
// (no bitmap, a core header, a negative size), -1 when the file refused the bytes.
int DibSave(std::uint8_t* dib, std::FILE* fp);

// Reads a bitmap file from an open file (from its current position to its
// end): the new block, or an empty one when the file is not a sound bitmap.
// The block holds header, colour table and rows; rows are taken from the
// file header's pixel offset when that lies past the colour table and the
// rows fit there, otherwise directly after the colour table.
PackedDib DibRead(std::FILE* fp);
// The same from a file image in memory.
PackedDib DibReadMemory(const std::uint8_t* data, std::size_t size);

// Writes the bitmap file at path without ever emptying an existing file: the
// bytes go to a temporary file beside it, which then replaces it. 1 when
// written; 0 when nothing was written (as DibSave; the file is untouched);
// -1 when the temporary file cannot be created or the existing file may not
// be written; -2 when writing or replacing failed (the file is untouched).
int DibWrite(const std::string& path, std::uint8_t* dib);

} // namespace qv
