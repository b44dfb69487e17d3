// Zeroed memory for large buffers (raster bands, matrices, a TIN's arrays,
// grids): blocks from kLargeBufferThreshold up are anonymous mappings whose
// data starts on a 2 MiB boundary and spans whole 2 MiB pages (up to 2 MiB
// more than asked for), advised to the system as
// candidates for transparent huge pages, so that a fresh buffer is touched in
// 2 MiB pages rather than one 4 KiB page fault at a time. The mapping comes
// zeroed from the system, so zeroing costs nothing extra. Smaller blocks, and
// every block where mapping fails, come from the heap (zeroed there).
//
// A released mapping of up to 64 MiB may be kept (two at most, a third
// pushing out the oldest) for a next block of the same mapped length, whose
// pages are then already there; a kept block is zeroed again when LargeAlloc
// reuses it. Taking one kept block leaves another of the same length kept;
// a request for a mapped block of another length releases every kept one;
// larger blocks go back to the system at once. When a block cannot be had,
// the kept mappings are given back and it is tried once more.
//
// Under AddressSanitizer the bytes around a block's data are poisoned, so an
// overrun of a mapped block is reported as it is for a heap block, and a kept
// block is poisoned whole until it is reused.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

namespace qv {

constexpr std::size_t kHugePageSize = std::size_t(2) << 20;
// Blocks of this many bytes and more are mapped.
constexpr std::size_t kLargeBufferThreshold = std::size_t(4) << 20;
// The least alignment of every block's data (a cache line).
constexpr std::size_t kLargeBufferAlign = 64;

// How blocks from the threshold up are made.
enum class ELargeBufferMode {
    Auto,        // mapped and advised for huge pages where the system offers them
    SmallPages,  // mapped, never advised (the road of a system without huge pages)
    HeapOnly,    // from the heap (the road when mapping fails)
};

// The road one block took.
enum class ELargeBufferKind {
    Heap,
    Mapped,     // mapped in ordinary pages
    HugeMapped, // mapped on a 2 MiB boundary and advised for huge pages
};

// nBytes zeroed bytes; null when they cannot be had. LargeAlloc(0) gives a
// distinct block too. Release with LargeFree.
void* LargeAlloc(std::size_t nBytes) noexcept;
// As LargeAlloc, but the bytes are left as they come (a reused block keeps
// what its last owner wrote): only for a buffer its caller writes whole
// before anything reads it.
void* LargeAllocUninitialised(std::size_t nBytes) noexcept;
// Releases a block of LargeAlloc or LargeAllocUninitialised; null is ignored.
void LargeFree(void* p) noexcept;
// Gives every kept released block back to the system now.
void LargeBufferReleaseKept() noexcept;
// How many mappings were made from the system so far (a block taken from
// the kept ones makes none): for tests of the keeping.
std::size_t LargeBufferFreshMappings() noexcept;
// The road a live block of LargeAlloc took.
ELargeBufferKind LargeBufferKind(const void* p) noexcept;

// True when the system offers transparent huge pages to advised mappings
// (its setting is "always" or "madvise").
bool SystemHasHugePages() noexcept;
// The road of large blocks made from now on (Auto at start; tests force the
// others). Returns the previous mode.
ELargeBufferMode SetLargeBufferMode(ELargeBufferMode eMode) noexcept;

struct CLargeFree {
    void operator()(void* p) const noexcept { LargeFree(p); }
};

// An owned zeroed array of trivially constructible elements.
template <class T>
using LargeArray = std::unique_ptr<T[], CLargeFree>;

// n zeroed elements, or null when they cannot be had (the byte count is
// checked for overflow).
template <class T>
LargeArray<T> MakeLargeArray(std::size_t n) noexcept
{
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
    if (n > static_cast<std::size_t>(-1) / sizeof(T))
        return LargeArray<T>();
    return LargeArray<T>(static_cast<T*>(LargeAlloc(n * sizeof(T))));
}

// A standard allocator over LargeAlloc, for containers whose element arrays
// grow large. Elements are constructed as usual (a resized vector's new
// elements are value-initialised, even where memory held others before).
template <class T>
struct CLargeAllocator {
    using value_type = T;
    CLargeAllocator() noexcept = default;
    template <class U>
    CLargeAllocator(const CLargeAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        if (n > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        void* p = LargeAlloc(n * sizeof(T));
        if (p == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { LargeFree(p); }
    template <class U>
    bool operator==(const CLargeAllocator<U>&) const noexcept
    {
        return true;
    }
};

} // namespace qv
