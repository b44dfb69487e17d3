/*
 * Handles packed bitmap blocks: a 40-byte or 12-byte (core) header, a colour table, then pixel
 * rows or a run-length stream. ReadBitmapFile reads a bitmap file from a file or memory through
 * IByteSource. It checks every size against the length before it allocates, then runs DibCheck on
 * the assembled block. DibCheck checks header fields and sizes, and walks run-length streams
 * through DibDecodeRle without output. PrepareSave builds the 14-byte file header for DibSave and
 * DibWrite; DibWrite goes through CReplaceFile and commits at the end. All multi-byte fields are
 * little-endian.
 */
#include "dib/Dib.h"

#include "numerics/ReplaceFile.h"
#include "platform/Interaction.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

#include <sys/types.h>
#include <unistd.h>

namespace qv {

namespace {

std::uint16_t LoadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t LoadU32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::int32_t LoadI32(const std::uint8_t* p) { return static_cast<std::int32_t>(LoadU32(p)); }
void StoreU16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void StoreU32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void StoreI32(std::uint8_t* p, std::int32_t v) { StoreU32(p, static_cast<std::uint32_t>(v)); }

// A header whose first word is the core size uses the 12-byte layout. Any other header is read
// with the 40-byte field offsets.
bool IsCore(const std::uint8_t* dib) { return LoadU32(dib) == kDibCoreHeaderSize; }

// Where the pixel of column x, stored row y lies in the rows.
struct PixelAddress {
    // Byte offset from the first pixel row.
    std::size_t offset = 0;
    // Bits per pixel: 8 or 24 after LocatePixel succeeds.
    unsigned bits = 0;
};

// The header fields a block from outside must have: bit count 1, 4, 8 or 24
// (a 40-byte header also 16 or 32); no compression, or run-length coding of
// 8-bit (compression 1) or 4-bit (compression 2) pixels; at most 2^bits
// colours (and few enough for the 16-bit count).
bool HeaderFieldsOk(const std::uint8_t* dib)
{
    const unsigned bits = DibBitCount(dib);
    if (IsCore(dib))
        return bits == 1 || bits == 4 || bits == 8 || bits == 24;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    const std::uint32_t compression = LoadU32(dib + 16);
    if (compression != kDibRgb && !(compression == kDibRle8 && bits == 8) && !(compression == kDibRle4 && bits == 4))
        return false;
    // For example, an 8-bit header with a used-colour count of 300 fails here. For 24 or 32 bits
    // the 0xFFFF cap is the one that applies.
    const std::uint64_t used = LoadU32(dib + 32);
    if (used > (std::uint64_t{1} << bits) || used > 0xFFFF)
        return false;
    return true;
}

// True for a 40-byte header that announces run-length coded rows.
bool IsRunLength(const std::uint8_t* dib)
{
    if (IsCore(dib))
        return false;
    const std::uint32_t compression = LoadU32(dib + 16);
    return compression == kDibRle8 || compression == kDibRle4;
}

std::uint64_t AbsRows(const std::uint8_t* dib)
{
    // Widening to long long before llabs lets a height of -2147483648 become 2147483648 without
    // overflow.
    return static_cast<std::uint64_t>(std::llabs(static_cast<long long>(DibHeight(dib))));
}

std::uint64_t AbsWidth(const std::uint8_t* dib)
{
    return static_cast<std::uint64_t>(std::llabs(static_cast<long long>(DibWidth(dib))));
}

// Bytes of pixel data after the colour table of a header that passed
// HeaderFieldsOk, if they fit in `room`: the run-length stream's size (its
// image-size field, which such a header must give), or stride x rows.
bool PixelDataBytes(const std::uint8_t* dib, std::uint64_t room, std::uint64_t& bytes)
{
    if (IsRunLength(dib)) {
        bytes = LoadU32(dib + 20);
        // A zero image size is rejected because the stream's length is known only from that field.
        return bytes != 0 && bytes <= room;
    }
    const std::uint64_t stride = DibRowStride(DibWidth(dib), DibBitCount(dib));
    const std::uint64_t rows = AbsRows(dib);
    // Division guards the product: with stride 4 and room 10, three rows fail because 3 > 10/4. A
    // zero width gives stride 0 and 0 bytes.
    if (stride != 0 && rows > room / stride)
        return false;
    bytes = stride * rows;
    return true;
}

// Returns -1 for a position outside width × height or for a compressed block, -2 for bit counts
// other than 8 and 24, and 1 with the address. y counts stored rows, in the order they lie in the
// block.
int LocatePixel(const std::uint8_t* dib, int x, int y, PixelAddress& at)
{
    // A core header has its own field offsets and no compression field.
    const bool core = IsCore(dib);
    const std::int32_t width = core ? LoadU16(dib + 4) : LoadI32(dib + 4);
    const std::int32_t height = core ? LoadU16(dib + 6) : LoadI32(dib + 8);
    const unsigned bits = core ? LoadU16(dib + 10) : LoadU16(dib + 14);
    const std::uint32_t compression = core ? kDibRgb : LoadU32(dib + 16);
    if (x < 0 || y < 0 || x >= width || y >= height || compression != kDibRgb)
        return -1;
    if (bits != 8 && bits != 24)
        return -2;
    const std::uint64_t stride = DibRowStride(width, bits);
    // Example: width 10 at 24 bits gives a stride of 32 bytes, so pixel (3, 2) lies at 2×32 + 3×3
    // = 73.
    at.offset = static_cast<std::size_t>(static_cast<std::uint64_t>(y) * stride +
                                         static_cast<std::uint64_t>(x) * (bits / 8));
    at.bits = bits;
    return 1;
}

// Reads bytes at an offset of a file image; false when they are not all there.
class IByteSource {
public:
    virtual ~IByteSource() = default;
    // The offset is counted from the start of the bitmap image. It returns true only when all n
    // bytes were read.
    virtual bool ReadAt(std::uint64_t offset, std::uint8_t* dst, std::size_t n) = 0;
};

class CMemorySource : public IByteSource {
public:
    CMemorySource(const std::uint8_t* p, std::size_t n) : m_p(p), m_n(n) {}
    bool ReadAt(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override
    {
        // offset is checked first, so m_n - offset cannot wrap.
        if (offset > m_n || n > m_n - offset)
            return false;
        if (n)
            std::memcpy(dst, m_p + offset, n);
        return true;
    }

private:
    const std::uint8_t* m_p;
    std::size_t m_n;
};

class CFileSource : public IByteSource {
public:
    CFileSource(std::FILE* fp, std::uint64_t start) : m_fp(fp), m_nStart(start) {}
    bool ReadAt(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override
    {
        // The offset is shifted by where the bitmap started in the stream. fseeko needs the
        // position to fit in off_t.
        const std::uint64_t pos = m_nStart + offset;
        if (pos > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
            return false;
        if (fseeko(m_fp, static_cast<off_t>(pos), SEEK_SET) != 0)
            return false;
        return std::fread(dst, 1, n, m_fp) == n;
    }

private:
    std::FILE* m_fp;
    std::uint64_t m_nStart;
};

// Reads a bitmap file of `length` bytes: header checked against the length
// before anything is allocated.
PackedDib ReadBitmapFile(IByteSource& src, std::uint64_t length)
{
    std::uint8_t fileHeader[kDibFileHeaderSize];
    // length must cover the file header and the info header's size word, which is read next.
    if (length < kDibFileHeaderSize + 4 || !src.ReadAt(0, fileHeader, sizeof fileHeader))
        return {};
    if (LoadU16(fileHeader + kBfType) != kDibFileType)
        return {};
    const std::uint64_t offBits = LoadU32(fileHeader + kBfOffBits);

    // The header's first word is its size: 40 or 12, nothing else.
    std::uint8_t sizeWord[4];
    if (!src.ReadAt(kDibFileHeaderSize, sizeWord, 4))
        return {};
    const std::uint32_t headerSize = LoadU32(sizeWord);
    if (headerSize != kDibInfoHeaderSize && headerSize != kDibCoreHeaderSize)
        return {};
    std::uint8_t header[kDibInfoHeaderSize] = {};
    // The subtraction cannot wrap because length is at least 18. The zeroed buffer leaves the
    // unused 28 bytes zero behind a core header.
    if (length - kDibFileHeaderSize < headerSize || !src.ReadAt(kDibFileHeaderSize, header, headerSize))
        return {};
    if (!HeaderFieldsOk(header))
        return {};
    // Colour table and rows (or run-length stream) must lie inside the file
    // before anything is allocated.
    const std::uint64_t fileRest = length - kDibFileHeaderSize;
    const std::uint64_t paletteSize = DibPaletteSize(header);
    if (headerSize + paletteSize > fileRest)
        return {};
    std::uint64_t rowBytes = 0;
    if (!PixelDataBytes(header, fileRest - headerSize - paletteSize, rowBytes))
        return {};
    // The offset of the rows when they follow the colour table with no gap.
    const std::uint64_t direct = kDibFileHeaderSize + headerSize + paletteSize;
    const std::uint64_t blockSize = headerSize + paletteSize + rowBytes;
    // Matters where size_t is 32 bits.
    if (blockSize > std::numeric_limits<std::size_t>::max())
        return {};

    PackedDib dib;
    try {
        // Allocation failure is reported as an empty block, like every other refusal.
        dib.resize(static_cast<std::size_t>(blockSize));
    } catch (const std::bad_alloc&) {
        return {};
    } catch (const std::length_error&) {
        return {};
    }
    std::memcpy(dib.data(), header, headerSize);
    if (!src.ReadAt(kDibFileHeaderSize + headerSize, dib.data() + headerSize, static_cast<std::size_t>(paletteSize)))
        return {};
    // Rows start at the file's pixel offset when that lies past the colour
    // table and the rows fit there; otherwise right after the colour table.
    std::uint64_t rowsAt = direct;
    // Example: direct is 14+40+1024 = 1078. An offBits of 2000 in a 3000-byte file with 800 row
    // bytes is used; an offBits past the end falls back to 1078.
    if (offBits > direct && offBits <= length && rowBytes <= length - offBits)
        rowsAt = offBits;
    if (!src.ReadAt(rowsAt, dib.data() + headerSize + paletteSize, static_cast<std::size_t>(rowBytes)))
        return {};
    // A run-length stream must stay within its rows and its bytes.
    if (DibCheck(dib.data(), dib.size()) != 1)
        return {};
    return dib;
}

// Fills the file header for a block and stores the computed image size of
// an uncompressed block into its header. The number of block bytes the file
// carries, or 0 when this block cannot be written (none, a core header, a
// negative size, a file past 4 GiB).
std::uint64_t PrepareSave(std::uint8_t* dib, std::uint8_t fileHeader[kDibFileHeaderSize])
{
    // Only 40-byte headers are saved. The block's own image-size field is overwritten for
    // uncompressed data, so the caller's block changes.
    if (!dib || LoadU32(dib) != kDibInfoHeaderSize)
        return 0;
    std::uint64_t dibSize = kDibInfoHeaderSize + std::uint64_t{DibPaletteSize(dib)};
    const std::uint32_t compression = LoadU32(dib + 16);
    if (compression == kDibRle8 || compression == kDibRle4) {
        dibSize += LoadU32(dib + 20);
    } else {
        const std::int32_t width = LoadI32(dib + 4);
        const std::int32_t height = LoadI32(dib + 8);
        if (width < 0 || height < 0)
            return 0;
        // Example: width 10, 24 bits, height 5 gives 32 × 5 = 160 bytes of rows.
        const std::uint64_t rows = DibRowStride(width, LoadU16(dib + 14)) * static_cast<std::uint64_t>(height);
        if (rows > 0xFFFFFFFFu)
            return 0;
        StoreU32(dib + 20, static_cast<std::uint32_t>(rows));
        dibSize += rows;
    }
    // The file size must fit the header's 32-bit size field.
    if (dibSize + kDibFileHeaderSize > 0xFFFFFFFFu)
        return 0;
    std::memset(fileHeader, 0, kDibFileHeaderSize);
    StoreU16(fileHeader + kBfType, kDibFileType);
    StoreU32(fileHeader + kBfSize, static_cast<std::uint32_t>(kDibFileHeaderSize + dibSize));
    // The rows are written directly after the colour table, so the pixel offset is always the
    // packed one.
    StoreU32(fileHeader + kBfOffBits, kDibFileHeaderSize + kDibInfoHeaderSize + DibPaletteSize(dib));
    return dibSize;
}

} // namespace

DibInfoHeader DibGetInfoHeader(const std::uint8_t* dib)
{
    DibInfoHeader h;
    // A core header's fields are widened. The 40-byte-only fields keep DibInfoHeader's defaults.
    if (IsCore(dib)) {
        h.biSize = kDibCoreHeaderSize;
        h.biWidth = LoadU16(dib + 4);
        h.biHeight = LoadU16(dib + 6);
        h.biPlanes = LoadU16(dib + 8);
        h.biBitCount = LoadU16(dib + 10);
        return h;
    }
    h.biSize = LoadU32(dib);
    h.biWidth = LoadI32(dib + 4);
    h.biHeight = LoadI32(dib + 8);
    h.biPlanes = LoadU16(dib + 12);
    h.biBitCount = LoadU16(dib + 14);
    h.biCompression = LoadU32(dib + 16);
    h.biSizeImage = LoadU32(dib + 20);
    h.biXPelsPerMeter = LoadI32(dib + 24);
    h.biYPelsPerMeter = LoadI32(dib + 28);
    h.biClrUsed = LoadU32(dib + 32);
    h.biClrImportant = LoadU32(dib + 36);
    return h;
}

void DibPutInfoHeader(std::uint8_t* dib, const DibInfoHeader& h)
{
    // The size word is always 40, so the block takes the 40-byte layout whatever it held before.
    StoreU32(dib, kDibInfoHeaderSize);
    StoreI32(dib + 4, h.biWidth);
    StoreI32(dib + 8, h.biHeight);
    StoreU16(dib + 12, h.biPlanes);
    StoreU16(dib + 14, h.biBitCount);
    StoreU32(dib + 16, h.biCompression);
    StoreU32(dib + 20, h.biSizeImage);
    StoreI32(dib + 24, h.biXPelsPerMeter);
    StoreI32(dib + 28, h.biYPelsPerMeter);
    StoreU32(dib + 32, h.biClrUsed);
    StoreU32(dib + 36, h.biClrImportant);
}

std::uint16_t DibNumColors(const std::uint8_t* dib)
{
    unsigned bits;
    if (IsCore(dib)) {
        bits = LoadU16(dib + 10);
    } else {
        // A nonzero used-colour count wins. A core header has no such field and goes by bit count
        // alone.
        const std::uint32_t used = LoadU32(dib + 32);
        if (used != 0)
            return static_cast<std::uint16_t>(used);
        bits = LoadU16(dib + 14);
    }
    switch (bits) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    // Above 8 bits there is no colour table.
    default: return 0;
    }
}

std::uint32_t DibPaletteSize(const std::uint8_t* dib)
{
    // Core table entries take 3 bytes, 40-byte header entries 4.
    return static_cast<std::uint32_t>(DibNumColors(dib)) * (IsCore(dib) ? 3u : 4u);
}

// The rows follow the header and colour table directly. This is the packed layout that
// ReadBitmapFile and PrepareSave produce.
std::uint8_t* DibFindBits(std::uint8_t* dib) { return dib + LoadU32(dib) + DibPaletteSize(dib); }
const std::uint8_t* DibFindBits(const std::uint8_t* dib) { return dib + LoadU32(dib) + DibPaletteSize(dib); }

std::int32_t DibWidth(const std::uint8_t* dib) { return IsCore(dib) ? LoadU16(dib + 4) : LoadI32(dib + 4); }
std::int32_t DibHeight(const std::uint8_t* dib) { return IsCore(dib) ? LoadU16(dib + 6) : LoadI32(dib + 8); }
std::uint16_t DibBitCount(const std::uint8_t* dib) { return IsCore(dib) ? LoadU16(dib + 10) : LoadU16(dib + 14); }

std::uint64_t DibRowStride(std::int64_t width, unsigned bitCount)
{
    const std::uint64_t w = static_cast<std::uint64_t>(width < 0 ? -width : width);
    // Rows are padded to whole 32-bit words. Width 10 at 8 bits gives (80+31)/32 = 3 words, 12
    // bytes; width 1 at 1 bit gives 4 bytes.
    return (w * bitCount + 31) / 32 * 4;
}

// Returns -1 for a block that is too short or malformed. A run-length block returns the result of
// walking its stream; any other block returns 1. The pixel bytes themselves are not inspected.
int DibCheck(const std::uint8_t* dib, std::size_t size)
{
    if (!dib || size < 4)
        return -1;
    const std::uint32_t headerSize = LoadU32(dib);
    if ((headerSize != kDibInfoHeaderSize && headerSize != kDibCoreHeaderSize) || size < headerSize)
        return -1;
    if (!HeaderFieldsOk(dib))
        return -1;
    const std::uint64_t paletteSize = DibPaletteSize(dib);
    // size ≥ headerSize was checked above, so the subtraction cannot wrap.
    if (paletteSize > size - headerSize)
        return -1;
    std::uint64_t dataBytes = 0;
    if (!PixelDataBytes(dib, size - headerSize - paletteSize, dataBytes))
        return -1;
    if (IsRunLength(dib))
        return DibDecodeRle(dib + headerSize + paletteSize, static_cast<std::size_t>(dataBytes), LoadU32(dib + 16),
                            AbsWidth(dib), AbsRows(dib), nullptr, 0);
    return 1;
}

// Decodes an 8-bit or 4-bit run-length stream into out, one byte per pixel even for 4-bit data,
// with stored row y at out + y × outStride. A null out only checks the stream. Returns 1 at end of
// bitmap or when fewer than two bytes remain, and -1 when a command leaves the picture or runs
// past the stream.
int DibDecodeRle(const std::uint8_t* stream, std::size_t size, std::uint32_t compression, std::uint64_t width,
                 std::uint64_t rows, std::uint8_t* out, std::size_t outStride)
{
    if ((compression != kDibRle8 && compression != kDibRle4) || (!stream && size != 0))
        return -1;
    const bool four = compression == kDibRle4;
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::size_t i = 0;
    // Pixels of a run land in (x .. x + n - 1, y), which must be in the picture.
    auto fits = [&](std::uint64_t n) { return y < rows && n <= width && x <= width - n; };
    // Every command is two bytes at least; a lone last byte is padding.
    while (size - i >= 2) {
        const unsigned count = stream[i];
        const unsigned code = stream[i + 1];
        i += 2;
        if (count > 0) {
            // An encoded run: count pixels of one byte, or of its two nibbles in turn.
            if (!fits(count))
                return -1;
            if (out) {
                std::uint8_t* p = out + y * outStride + x;
                if (!four) {
                    std::memset(p, static_cast<int>(code), count);
                } else {
                    // A run alternates the high and low nibble: count 5 of 0xAB gives A, B, A, B,
                    // A.
                    const std::uint8_t pair[2] = {static_cast<std::uint8_t>(code >> 4), static_cast<std::uint8_t>(code & 0x0F)};
                    for (unsigned k = 0; k < count; ++k)
                        p[k] = pair[k & 1];
                }
            }
            x += count;
            continue;
        }
        switch (code) {
        case 0: // end of line
            x = 0;
            // y may reach rows, one past the last row. A later run there fails fits, and a second
            // end of line fails here.
            if (++y > rows)
                return -1;
            break;
        case 1: // end of bitmap
            return 1;
        case 2: // delta: move right and up
            if (size - i < 2)
                return -1;
            x += stream[i];
            y += stream[i + 1];
            i += 2;
            // A delta may leave x at width or y at rows. Only a later run is refused there.
            if (x > width || y > rows)
                return -1;
            break;
        default: { // code pixels given one by one, padded to a whole word
            // For 4-bit data, 5 pixels take 3 bytes. The odd byte count is then padded by one
            // byte, which min keeps within the stream.
            const std::size_t bytes = four ? (code + 1) / 2 : code;
            if (size - i < bytes || !fits(code))
                return -1;
            if (out) {
                std::uint8_t* p = out + y * outStride + x;
                const std::uint8_t* q = stream + i;
                if (!four) {
                    std::memcpy(p, q, code);
                } else {
                    for (unsigned k = 0; k < code; ++k)
                        p[k] = (k & 1) ? (q[k / 2] & 0x0F) : (q[k / 2] >> 4);
                }
            }
            x += code;
            i += bytes;
            i += std::min<std::size_t>(bytes & 1, size - i);
            break;
        }
        }
    }
    // A stream that ends without an end-of-bitmap command is accepted.
    return 1;
}

std::uint8_t DibScale5(unsigned v)
{
    // Spreads 5 bits over 0..255 with rounding: 31 gives 7920/31 = 255, and 16 gives 4095/31 =
    // 132.
    return static_cast<std::uint8_t>(((v & 31u) * 255u + 15u) / 31u);
}

bool DibCreatePalette(const std::uint8_t* dib, CPalette& palette)
{
    if (!dib)
        return false;
    const unsigned n = DibNumColors(dib);
    if (n == 0)
        return false;
    const bool core = IsCore(dib);
    const std::uint8_t* table = dib + LoadU32(dib);
    const unsigned entrySize = core ? 3 : 4;
    try {
        // The palette is changed only after this point. A failed assign returns false and may
        // leave m_nVersion already set.
        palette.m_nVersion = 0x300;
        palette.m_entries.assign(n, PaletteEntry{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (unsigned i = 0; i < n; ++i) {
        const std::uint8_t* e = table + i * entrySize;
        // Bitmap colour tables store blue, green, red, so the bytes are taken in reverse order.
        palette.m_entries[i] = PaletteEntry{e[2], e[1], e[0], 0};
    }
    return true;
}

// The result points into dib, which must outlive it. A 40-byte header with a coding other than
// none or run-length gets bit count 0. Only run-length blocks carry a compression value and the
// image-size field as their byte count.
PaintBitmap DibPaintBitmap(const std::uint8_t* dib)
{
    PaintBitmap bm;
    if (!dib)
        return bm;
    const bool core = IsCore(dib);
    bm.m_nWidth = DibWidth(dib);
    bm.m_nHeight = DibHeight(dib);
    bm.m_nBitCount = DibBitCount(dib);
    bm.m_nStride = static_cast<std::size_t>(DibRowStride(bm.m_nWidth, DibBitCount(dib)));
    if (IsRunLength(dib)) {
        bm.m_nCompression = static_cast<int>(LoadU32(dib + 16));
        bm.m_nBitsSize = LoadU32(dib + 20);
    } else if (!core && LoadU32(dib + 16) != kDibRgb) {
        bm.m_nBitCount = 0; // a coding no painter knows
    } else {
        bm.m_nBitsSize = static_cast<std::size_t>(bm.m_nStride * AbsRows(dib));
    }
    bm.m_nColors = DibNumColors(dib);
    bm.m_nColorEntrySize = core ? 3 : 4;
    bm.m_pColors = bm.m_nColors ? dib + LoadU32(dib) : nullptr;
    bm.m_pBits = DibFindBits(dib);
    return bm;
}

bool DibPaint(IPainter& dc, const PaintRect& dst, const std::uint8_t* dib, const PaintRect& src,
              const CPalette* palette)
{
    if (!dib)
        return false;
    // The palette is selected only for the draw and released afterwards, whatever the result.
    if (palette)
        dc.SelectPalette(palette, true);
    const PaintBitmap bm = DibPaintBitmap(dib);
    const int height = bm.m_nHeight;
    bool ok;
    if (dst == src) {
        // Unscaled copy; the source row from the bitmap's bottom is what the
        // trace reports.
        const long long ySrc = static_cast<long long>(height) - src.top - (src.bottom - src.top);
        if (TraceEnabled())
            TraceText("SetDIBToDevice() " + std::to_string(ySrc) + "\n");
        // The unscaled copy takes dst's size from src's top-left corner.
        const PaintRect from{src.left, src.top, src.left + dst.Width(), src.top + dst.Height()};
        ok = dc.DrawImage(dst, bm, from);
    } else {
        // src counts rows from the bitmap's bottom: turn it into rows from the top.
        const PaintRect from{src.left, height - src.bottom, src.right, height - src.top};
        ok = dc.DrawImage(dst, bm, from);
    }
    if (palette)
        dc.SelectPalette(nullptr, true);
    return ok;
}

PackedDib DibCopyGlobal(const void* block, std::size_t size)
{
    if (!block || size == 0)
        return {};
    const auto* p = static_cast<const std::uint8_t*>(block);
    // The block is copied only after DibCheck accepts it.
    if (DibCheck(p, size) != 1)
        return {};
    try {
        return PackedDib(p, p + size);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// For an 8-bit pixel the index goes to p[0] and 1 is returned. For 24 bits the stored blue, green,
// red go to p as red, green, blue and 3 is returned. Otherwise LocatePixel's code is returned.
int DibGetPixel(const std::uint8_t* dib, int x, int y, std::uint8_t p[3])
{
    PixelAddress at;
    const int code = LocatePixel(dib, x, y, at);
    if (code != 1)
        return code;
    const std::uint8_t* q = DibFindBits(dib) + at.offset;
    if (at.bits == 8) {
        p[0] = q[0];
        return 1;
    }
    p[0] = q[2];
    p[1] = q[1];
    p[2] = q[0];
    return 3;
}

int DibSetPixel(std::uint8_t* dib, int x, int y, const std::uint8_t p[3])
{
    PixelAddress at;
    const int code = LocatePixel(dib, x, y, at);
    if (code != 1)
        return code;
    std::uint8_t* q = DibFindBits(dib) + at.offset;
    if (at.bits == 8) {
        q[0] = p[0];
        return 1;
    }
    // p is red, green, blue and is stored as blue, green, red.
    q[2] = p[0];
    q[1] = p[1];
    q[0] = p[2];
    return 3;
}

int DibSave(std::uint8_t* dib, std::FILE* fp)
{
    std::uint8_t fileHeader[kDibFileHeaderSize];
    const std::uint64_t dibSize = PrepareSave(dib, fileHeader);
    // 0 means PrepareSave refused the block, and nothing is written.
    if (dibSize == 0)
        return 0;
    if (!fp || std::fwrite(fileHeader, 1, sizeof fileHeader, fp) != sizeof fileHeader)
        return -1;
    if (std::fwrite(dib, 1, static_cast<std::size_t>(dibSize), fp) != dibSize)
        return -1;
    return 1;
}

PackedDib DibRead(std::FILE* fp)
{
    if (!fp)
        return {};
    // The bitmap runs from the current position to the end of the stream, and all its offsets
    // count from that start.
    const off_t start = ftello(fp);
    if (start < 0 || fseeko(fp, 0, SEEK_END) != 0)
        return {};
    const off_t end = ftello(fp);
    if (end < start)
        return {};
    CFileSource src(fp, static_cast<std::uint64_t>(start));
    return ReadBitmapFile(src, static_cast<std::uint64_t>(end - start));
}

PackedDib DibReadMemory(const std::uint8_t* data, std::size_t size)
{
    if (!data)
        return {};
    CMemorySource src(data, size);
    return ReadBitmapFile(src, size);
}

// Returns 0 for a block PrepareSave refuses, -1 when the file cannot be opened or may not be
// written, and otherwise 1 or -2 as Commit succeeds or not. The two Write results are not checked
// here.
int DibWrite(const std::string& path, std::uint8_t* dib)
{
    std::uint8_t fileHeader[kDibFileHeaderSize];
    const std::uint64_t dibSize = PrepareSave(dib, fileHeader);
    if (dibSize == 0)
        return 0;
    // A file the user may not write stays as it is, as if it could not be opened.
    if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0)
        return -1;
    CReplaceFile file;
    if (!file.Open(path.c_str()))
        return -1;
    file.Write(std::string_view(reinterpret_cast<const char*>(fileHeader), sizeof fileHeader));
    file.Write(std::string_view(reinterpret_cast<const char*>(dib), static_cast<std::size_t>(dibSize)));
    return file.Commit() ? 1 : -2;
}

} // namespace qv
