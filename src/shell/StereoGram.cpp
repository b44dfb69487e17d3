/*
 * Builds a random-dot stereogram from an 8-bit depth bitmap: it copies the headers and colour
 * table, zeroes the pixel bytes, and lets MakeSirds fill them. Also derives the output file name.
 */
#include "shell/StereoGram.h"

#include "imaging/Sirds.h"
#include "platform/PathName.h"

#include <algorithm>

namespace qv {

int MakeStereoGramDib(const PackedDib& depth, PackedDib& out)
{
    out.clear();
    if (depth.empty() || DibCheck(depth.data(), depth.size()) != 1 || DibBitCount(depth.data()) != 8)
        return -1;
    PackedDib copy(depth);
    const std::size_t nBitsOffset = static_cast<std::size_t>(DibFindBits(copy.data()) - copy.data());
    std::fill(copy.begin() + static_cast<std::ptrdiff_t>(nBitsOffset), copy.end(), std::uint8_t{0});
    const int nResult = MakeSirds(depth, copy);
    // out was cleared at the start, so on any failure it stays empty.
    if (nResult < 0)
        return -1;
    out = std::move(copy);
    return 0;
}

std::string StereoGramOutputName(const std::string& depthPath)
{
    return FileTitleOf(depthPath) + "_SRD.bmp";
}

} // namespace qv
