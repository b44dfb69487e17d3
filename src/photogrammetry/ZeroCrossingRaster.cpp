#include "photogrammetry/ZeroCrossingRaster.h"

#include <sys/types.h>

#include <cstdint>

namespace {

constexpr std::int64_t kHeaderBytes = 128;

// The bytes of one line of all bands, 0 for a header that cannot be read.
std::int64_t LineBytes(const LanHeader& h)
{
    if ((h.IPACK != 0 && h.IPACK != 1) || h.NBANDS < 1 || h.ICOLS < 1 || h.IROWS < 1)
        return 0;
    return std::int64_t(h.ICOLS) * std::int64_t(h.NBANDS);
}

} // namespace

int ReadZeroCrossingHeader(std::FILE* fp, LanHeader* pHeader)
{
    if (fp == nullptr || pHeader == nullptr || ::fseeko(fp, 0, SEEK_END) != 0)
        return -1;
    const std::int64_t nSize = ::ftello(fp);
    LanHeader h;
    if (nSize < kHeaderBytes || ::fseeko(fp, 0, SEEK_SET) != 0 || std::fread(&h, sizeof h, 1, fp) != 1)
        return -1;
    // Columns x bands (below 2^47) times rows, compared without overflow.
    const std::int64_t nLine = LineBytes(h);
    if (nLine == 0 || std::int64_t(h.IROWS) > (nSize - kHeaderBytes) / nLine)
        return -1;
    *pHeader = h;
    return 1;
}

bool ReadZeroCrossingRow(std::FILE* fp, const LanHeader& header, int r, int c0, int n, std::uint8_t* pOut)
{
    const std::int64_t nLine = LineBytes(header);
    if (fp == nullptr || pOut == nullptr || nLine == 0 || r < 0 || r >= header.IROWS || c0 < 0 || n < 0
        || std::int64_t(c0) + n > header.ICOLS)
        return false;
    if (n == 0)
        return true;
    // The row's place in 64 bits (for a header that was not checked too).
    if (r > 0 && nLine > (INT64_MAX - kHeaderBytes - header.ICOLS) / r)
        return false;
    const std::int64_t nAt = kHeaderBytes + std::int64_t(r) * nLine + c0;
    return ::fseeko(fp, static_cast<off_t>(nAt), SEEK_SET) == 0
           && std::fread(pOut, 1, static_cast<std::size_t>(n), fp) == static_cast<std::size_t>(n);
}
