/*
 * Compares a byte count with physical memory, measured once as page count times page size; when
 * that cannot be read or overflows, every size passes.
 */
#include "erdasimg/PixelConvert.h"

#include <unistd.h>

namespace qv {

bool MemoryCanHold(std::uint64_t nBytes)
{
    static const std::uint64_t s_nPhysical = [] {
        const long nPages = ::sysconf(_SC_PHYS_PAGES);
        const long nPageSize = ::sysconf(_SC_PAGESIZE);
        std::uint64_t n = 0;
        if (nPages <= 0 || nPageSize <= 0
            || !MulU64(static_cast<std::uint64_t>(nPages), static_cast<std::uint64_t>(nPageSize), &n))
            return ~std::uint64_t{0};
        return n;
    }();
    return nBytes <= s_nPhysical;
}

} // namespace qv
