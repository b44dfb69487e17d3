// The raster's memory check with a small limit, so that grids whose header
// asks for much memory take the allocation-failure road instead of
// exhausting the fuzzer's memory.
#include "erdasimg/PixelConvert.h"

namespace qv {

bool MemoryCanHold(std::uint64_t nBytes)
{
    return nBytes <= (std::uint64_t{16} << 20);
}

} // namespace qv
