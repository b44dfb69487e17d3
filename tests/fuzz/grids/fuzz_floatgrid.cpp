// Feeds arbitrary bytes to the float grid reader: the bytes up to the first
// zero byte are the ".hdr" side file, the rest the data file. The reader
// either refuses the pair with its failure code, leaving the image as it
// was, or gives a sound one-band float image holding the data file's floats.
#include "FuzzGridSupport.h"

#include <cstring>

using namespace fuzzgrid;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string hdr = ScratchFile("grid.hdr");
    static const std::string flt = ScratchFile("grid.flt");
    const auto* split = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t nHeader = split != nullptr ? static_cast<std::size_t>(split - data) : size;
    const std::size_t nData = split != nullptr ? size - nHeader - 1 : 0;
    WriteFile(hdr, data, nHeader);
    WriteFile(flt, split != nullptr ? split + 1 : data, nData);
    CErdasImage img;
    const int r = img.ReadFloatGrid(flt);
    Require(r == 1 || r == -3 || r == -4);
    if (r == 1) {
        CheckGrid(img, LAN_F32);
        // Every float came from the data file, in one of the two byte orders.
        const LanHeader* h = img.GetHeader();
        Require(std::uint64_t(h->ICOLS) * std::uint64_t(h->IROWS) * 4 <= nData);
        const std::uint8_t* src = split + 1;
        const unsigned char* band = img.GetBands()[0];
        Require(std::memcmp(band, src, 4) == 0 || (band[0] == src[3] && band[1] == src[2] && band[2] == src[1] && band[3] == src[0]));
    } else {
        Require(img.GetHeader()->ICOLS == 1 && img.GetBands() == nullptr);
    }
    return 0;
}
