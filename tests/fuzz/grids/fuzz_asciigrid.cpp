// Feeds arbitrary bytes to the ASCII grid reader as a file: it either
// refuses the file with its failure code, leaving the image as it was, or
// gives a sound one-band double image.
#include "FuzzGridSupport.h"


using namespace fuzzgrid;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = ScratchFile("grid.asc");
    WriteFile(path, data, size);
    CErdasImage img;
    const int r = img.ReadAsciiGrid(path);
    Require(r == 1 || r == -3 || r == -4);
    if (r == 1)
        CheckGrid(img, LAN_F64);
    else
        Require(img.GetHeader()->ICOLS == 1 && img.GetHeader()->IROWS == 1 && img.GetBands() == nullptr);
    return 0;
}
