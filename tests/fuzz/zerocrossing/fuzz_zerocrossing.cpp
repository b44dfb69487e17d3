// Feeds arbitrary bytes to the zero-crossing raster reader: a header it
// accepts describes one byte per pixel and rows the file holds, every row
// reads back the file's bytes, and no read reaches outside the raster.
#include "photogrammetry/ZeroCrossingRaster.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::FILE* fp = size ? ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb") : std::tmpfile();
    Require(fp != nullptr);
    LanHeader h;
    std::memset(&h, 0xA5, sizeof h);
    const LanHeader before = h;
    const int r = ReadZeroCrossingHeader(fp, &h);
    Require(r == 1 || r == -1);
    LanHeader fileHeader{};
    if (size >= sizeof fileHeader)
        std::memcpy(&fileHeader, data, sizeof fileHeader);
    const std::int64_t nLine = std::int64_t(fileHeader.ICOLS) * fileHeader.NBANDS;
    const bool bFits = size >= sizeof fileHeader && (fileHeader.IPACK == 0 || fileHeader.IPACK == 1)
                       && fileHeader.NBANDS >= 1 && fileHeader.ICOLS >= 1 && fileHeader.IROWS >= 1
                       && fileHeader.IROWS <= (std::int64_t(size) - 128) / nLine;
    Require((r == 1) == bFits);
    if (r != 1) {
        Require(std::memcmp(&h, &before, sizeof h) == 0);
        std::fclose(fp);
        return 0;
    }
    Require(std::memcmp(&h, data, sizeof h) == 0);
    std::vector<std::uint8_t> row(std::size_t(h.ICOLS) + 1);
    for (int y = 0; y < h.IROWS; ++y) {
        Require(ReadZeroCrossingRow(fp, h, y, 0, h.ICOLS, row.data()));
        Require(std::memcmp(row.data(), data + 128 + std::int64_t(y) * nLine, std::size_t(h.ICOLS)) == 0);
        // A part of the row, and places outside the raster.
        const int c0 = y % h.ICOLS;
        Require(ReadZeroCrossingRow(fp, h, y, c0, h.ICOLS - c0, row.data()));
        Require(std::memcmp(row.data(), data + 128 + std::int64_t(y) * nLine + c0, std::size_t(h.ICOLS - c0)) == 0);
        Require(!ReadZeroCrossingRow(fp, h, y, c0, h.ICOLS - c0 + 1, row.data()));
        Require(!ReadZeroCrossingRow(fp, h, y, -1, 1, row.data()));
    }
    Require(!ReadZeroCrossingRow(fp, h, -1, 0, 1, row.data()));
    Require(!ReadZeroCrossingRow(fp, h, h.IROWS, 0, 1, row.data()));
    std::fclose(fp);
    return 0;
}
