#include "platform/LargeBuffer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

// AddressSanitizer: GCC defines __SANITIZE_ADDRESS__, clang answers
// __has_feature(address_sanitizer).
#if defined(__SANITIZE_ADDRESS__)
#define QV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_ASAN 1
#endif
#endif

#if defined(QV_ASAN)
#include <sanitizer/asan_interface.h>
#define QV_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QV_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
// A poisoned page after the data, so that an overrun of a block of whole
// pages is reported too.
#define QV_TAIL_PAGES 1
#else
#define QV_TAIL_PAGES 0
#define QV_POISON(p, n) ((void)(p), (void)(n))
#define QV_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace qv {

namespace {

// The record kept in the 64 bytes just before every block's data.
struct CBlockHeader {
    std::uint64_t nMagic;
    std::uint32_t nKind; // ELargeBufferKind
    std::uint32_t nPad;
    void* pBase;          // what the heap or the mapping returned
    std::size_t nLength;  // bytes of the mapping (0 for the heap)
    std::size_t nBytes;   // bytes asked for
};
static_assert(sizeof(CBlockHeader) <= kLargeBufferAlign);

constexpr std::uint64_t kMagic = 0x51564C4152474542ull; // "QVLARGEB"

std::atomic<int> g_eMode{static_cast<int>(ELargeBufferMode::Auto)};

std::size_t PageSize() noexcept
{
    static const std::size_t s_nPage = [] {
        const long n = ::sysconf(_SC_PAGESIZE);
        return n > 0 ? static_cast<std::size_t>(n) : std::size_t(4096);
    }();
    return s_nPage;
}

// Rounds up to a multiple of a power of two; false on overflow.
bool RoundUp(std::size_t n, std::size_t align, std::size_t* pOut) noexcept
{
    if (n > static_cast<std::size_t>(-1) - (align - 1))
        return false;
    *pOut = (n + align - 1) & ~(align - 1);
    return true;
}

CBlockHeader* HeaderOf(const void* p) noexcept
{
    return reinterpret_cast<CBlockHeader*>(const_cast<unsigned char*>(static_cast<const unsigned char*>(p))
                                           - kLargeBufferAlign);
}

void WriteHeader(unsigned char* pData, ELargeBufferKind eKind, void* pBase, std::size_t nLength, std::size_t nBytes) noexcept
{
    CBlockHeader h{kMagic, static_cast<std::uint32_t>(eKind), 0, pBase, nLength, nBytes};
    std::memcpy(pData - kLargeBufferAlign, &h, sizeof h);
}

// A heap block (zeroed with bZero): the data kLargeBufferAlign-aligned with
// room for the header before it.
void* HeapAlloc(std::size_t nBytes, bool bZero) noexcept
{
    std::size_t nTotal = 0;
    if (!RoundUp(nBytes, kLargeBufferAlign, &nTotal) || nTotal > static_cast<std::size_t>(-1) - 2 * kLargeBufferAlign)
        return nullptr;
    nTotal += 2 * kLargeBufferAlign;
    auto* pBase = static_cast<unsigned char*>(bZero ? std::calloc(nTotal, 1) : std::malloc(nTotal));
    if (pBase == nullptr)
        return nullptr;
    const std::uintptr_t a = (reinterpret_cast<std::uintptr_t>(pBase) + 2 * kLargeBufferAlign - 1) & ~(kLargeBufferAlign - 1);
    unsigned char* pData = pBase + (a - reinterpret_cast<std::uintptr_t>(pBase));
    WriteHeader(pData, ELargeBufferKind::Heap, pBase, 0, nBytes);
    QV_POISON(pBase, static_cast<std::size_t>(pData - pBase));
    QV_POISON(pData + nBytes, nTotal - static_cast<std::size_t>(pData - pBase) - nBytes);
    return pData;
}

// Recently released mappings, kept for a next block of the same length: a
// command run again (or one raster after another of one size) gets memory
// whose pages are already there instead of faulting them in anew (zeroed with
// one pass where zeroed memory is asked for). Only blocks up to
// kCacheMaxLength are kept, at most kCacheSlots of them, and every request of
// another length releases them all first, so the cache never holds memory
// while a block of a different size is made.
constexpr std::size_t kCacheSlots = 2;
constexpr std::size_t kCacheMaxLength = std::size_t(64) << 20;

struct CCachedMap {
    void* pBase;
    std::size_t nLength; // bytes of the mapping (the header page and the data)
    bool bHuge;
};

std::atomic_flag g_cacheLock = ATOMIC_FLAG_INIT;
std::atomic<std::size_t> g_nFreshMappings{0};
CCachedMap g_cache[kCacheSlots] = {};
std::size_t g_nCached = 0;

struct CCacheLock {
    CCacheLock() noexcept
    {
        while (g_cacheLock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~CCacheLock() { g_cacheLock.clear(std::memory_order_release); }
    CCacheLock(const CCacheLock&) = delete;
    CCacheLock& operator=(const CCacheLock&) = delete;
};

void UnmapCached(const CCachedMap& c) noexcept
{
    QV_UNPOISON(c.pBase, c.nLength);
    ::munmap(c.pBase, c.nLength);
}

// A kept mapping of nLength bytes of the kind (the one kept last), or null;
// every kept mapping of another length or kind is released, one more of
// this length and kind stays kept.
void* TakeCached(std::size_t nLength, bool bHuge) noexcept
{
    CCachedMap found{nullptr, 0, false};
    CCachedMap drop[kCacheSlots];
    std::size_t nDrop = 0;
    {
        CCacheLock lock;
        std::size_t nKeep = 0;
        for (std::size_t k = g_nCached; k-- > 0;) {
            const bool bFits = g_cache[k].nLength == nLength && g_cache[k].bHuge == bHuge;
            if (bFits && found.pBase == nullptr)
                found = g_cache[k];
            else if (!bFits)
                drop[nDrop++] = g_cache[k];
        }
        // The others of this length and kind keep their order.
        for (std::size_t i = 0; i < g_nCached; ++i) {
            const bool bFits = g_cache[i].nLength == nLength && g_cache[i].bHuge == bHuge;
            if (bFits && g_cache[i].pBase != found.pBase)
                g_cache[nKeep++] = g_cache[i];
        }
        g_nCached = nKeep;
    }
    for (std::size_t i = 0; i < nDrop; ++i)
        UnmapCached(drop[i]);
    return found.pBase;
}

// Keeps a released mapping; false when it is not kept (the caller unmaps it).
bool PutCached(void* pBase, std::size_t nLength, bool bHuge) noexcept
{
    if (nLength > kCacheMaxLength)
        return false;
    // A kept block is poisoned whole before another thread can take it: a
    // use after release is reported, and a taker's unpoisoning comes after.
    QV_POISON(pBase, nLength);
    CCachedMap drop{nullptr, 0, false};
    {
        CCacheLock lock;
        if (g_nCached == kCacheSlots) {
            drop = g_cache[0];
            for (std::size_t i = 1; i < kCacheSlots; ++i)
                g_cache[i - 1] = g_cache[i];
            --g_nCached;
        }
        g_cache[g_nCached++] = CCachedMap{pBase, nLength, bHuge};
    }
    if (drop.pBase != nullptr)
        UnmapCached(drop);
    return true;
}

// A mapping with one page before the data for the header; with bHuge the
// data starts on a 2 MiB boundary, spans whole huge pages and is advised for
// huge pages. A fresh mapping is zeroed by the system; a kept one is zeroed
// here only with bZero.
void* MapAlloc(std::size_t nBytes, bool bHuge, bool bZero) noexcept
{
    const std::size_t nPage = PageSize();
    std::size_t nData = 0;
    if (!RoundUp(std::max<std::size_t>(nBytes, 1) + QV_TAIL_PAGES * nPage, nPage, &nData))
        return nullptr;
    // A huge-page block takes whole huge pages: a last 2 MiB only partly
    // used would otherwise be touched one small page at a time, which costs
    // far more than the unused part of a huge page.
    if (bHuge && !RoundUp(nData, kHugePageSize, &nData))
        return nullptr;
    if (nData > static_cast<std::size_t>(-1) - nPage)
        return nullptr;
    if (void* pCached = TakeCached(nPage + nData, bHuge)) {
        // The data of a kept block starts one page into it, and was left with
        // what its last owner wrote: the asked-for bytes are zeroed again
        // where zeroed memory is asked for.
        auto* pBase = static_cast<unsigned char*>(pCached);
        unsigned char* pData = pBase + nPage;
        QV_UNPOISON(pBase, nPage + nData);
        if (bZero)
            std::memset(pData, 0, nBytes);
        WriteHeader(pData, bHuge ? ELargeBufferKind::HugeMapped : ELargeBufferKind::Mapped, pBase, nPage + nData,
                    nBytes);
        QV_POISON(pBase, nPage);
        QV_POISON(pData + nBytes, nData - nBytes);
        return pData;
    }
    const std::size_t nSlack = bHuge ? kHugePageSize : 0;
    if (nData > static_cast<std::size_t>(-1) - nPage - nSlack)
        return nullptr;
    const std::size_t nMap = nPage + nData + nSlack;
    void* pMap = ::mmap(nullptr, nMap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pMap == MAP_FAILED)
        return nullptr;
    g_nFreshMappings.fetch_add(1, std::memory_order_relaxed);
    auto* pBase = static_cast<unsigned char*>(pMap);
    unsigned char* pData = pBase + nPage;
    if (bHuge) {
        const std::uintptr_t a = (reinterpret_cast<std::uintptr_t>(pData) + kHugePageSize - 1) & ~(kHugePageSize - 1);
        pData = pBase + (a - reinterpret_cast<std::uintptr_t>(pBase));
        // Give back what lies before the header page and after the data.
        unsigned char* pKeep = pData - nPage;
        if (pKeep > pBase)
            ::munmap(pBase, static_cast<std::size_t>(pKeep - pBase));
        unsigned char* pEnd = pData + nData;
        unsigned char* pMapEnd = pBase + nMap;
        if (pMapEnd > pEnd)
            ::munmap(pEnd, static_cast<std::size_t>(pMapEnd - pEnd));
        pBase = pKeep;
        // Advice only: a system without huge pages refuses it, and the
        // block works the same in small pages.
        (void)::madvise(pData, nData, MADV_HUGEPAGE);
    }
    const std::size_t nLength = nPage + nData;
    WriteHeader(pData, bHuge ? ELargeBufferKind::HugeMapped : ELargeBufferKind::Mapped, pBase, nLength, nBytes);
    QV_POISON(pBase, nPage);
    QV_POISON(pData + nBytes, nData - nBytes);
    return pData;
}

bool ReadHugePagesSetting() noexcept
{
    try {
        std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
        std::string text;
        if (!std::getline(in, text))
            return false;
        return text.find("[always]") != std::string::npos || text.find("[madvise]") != std::string::npos;
    } catch (...) {
        return false;
    }
}

} // namespace

bool SystemHasHugePages() noexcept
{
    static const bool s_bHuge = ReadHugePagesSetting() && PageSize() < kHugePageSize;
    return s_bHuge;
}

ELargeBufferMode SetLargeBufferMode(ELargeBufferMode eMode) noexcept
{
    return static_cast<ELargeBufferMode>(g_eMode.exchange(static_cast<int>(eMode)));
}

namespace {

void* TryAllocBlock(std::size_t nBytes, bool bZero) noexcept
{
    if (nBytes >= kLargeBufferThreshold) {
        const auto eMode = static_cast<ELargeBufferMode>(g_eMode.load(std::memory_order_relaxed));
        if (eMode != ELargeBufferMode::HeapOnly) {
            const bool bHuge = eMode == ELargeBufferMode::Auto && SystemHasHugePages();
            if (void* p = MapAlloc(nBytes, bHuge, bZero))
                return p;
        }
    }
    return HeapAlloc(nBytes, bZero);
}

// Gives every kept mapping back; how many there were.
std::size_t ReleaseKept() noexcept
{
    CCachedMap drop[kCacheSlots];
    std::size_t nDrop = 0;
    {
        CCacheLock lock;
        for (std::size_t i = 0; i < g_nCached; ++i)
            drop[nDrop++] = g_cache[i];
        g_nCached = 0;
    }
    for (std::size_t i = 0; i < nDrop; ++i)
        UnmapCached(drop[i]);
    return nDrop;
}

void* AllocBlock(std::size_t nBytes, bool bZero) noexcept
{
    // No system gives more than half the address space to one block.
    if (nBytes > static_cast<std::size_t>(PTRDIFF_MAX) / 2)
        return nullptr;
    if (void* p = TryAllocBlock(nBytes, bZero))
        return p;
    // The memory of the kept mappings may be what is missing: they go back
    // to the system, and the block is tried once more.
    if (ReleaseKept() == 0)
        return nullptr;
    return TryAllocBlock(nBytes, bZero);
}

} // namespace

void* LargeAlloc(std::size_t nBytes) noexcept
{
    return AllocBlock(nBytes, true);
}

void* LargeAllocUninitialised(std::size_t nBytes) noexcept
{
    void* p = AllocBlock(nBytes, false);
#if defined(QV_ASAN)
    // A pattern rather than zeros, so that a caller reading bytes it never
    // wrote shows up in the sanitizer builds' tests.
    if (p != nullptr)
        std::memset(p, 0xA5, nBytes);
#endif
    return p;
}

void LargeBufferReleaseKept() noexcept
{
    ReleaseKept();
}

std::size_t LargeBufferFreshMappings() noexcept
{
    return g_nFreshMappings.load(std::memory_order_relaxed);
}

void LargeFree(void* p) noexcept
{
    if (p == nullptr)
        return;
    CBlockHeader* pHeader = HeaderOf(p);
    QV_UNPOISON(pHeader, sizeof(CBlockHeader));
    CBlockHeader h;
    std::memcpy(&h, pHeader, sizeof h);
    if (h.nMagic != kMagic)
        std::abort(); // not a block of LargeAlloc, or one freed twice
    std::memset(pHeader, 0, sizeof h);
    if (h.nKind == static_cast<std::uint32_t>(ELargeBufferKind::Heap)) {
        // The poisoned ends are unpoisoned before the heap takes the block back.
        auto* pData = static_cast<unsigned char*>(p);
        auto* pBase = static_cast<unsigned char*>(h.pBase);
        QV_UNPOISON(pBase, static_cast<std::size_t>(pData - pBase));
        std::size_t nTotal = 0;
        RoundUp(h.nBytes, kLargeBufferAlign, &nTotal);
        QV_UNPOISON(pData + h.nBytes, nTotal + 2 * kLargeBufferAlign - static_cast<std::size_t>(pData - pBase) - h.nBytes);
        std::free(pBase);
        return;
    }
    if (PutCached(h.pBase, h.nLength, h.nKind == static_cast<std::uint32_t>(ELargeBufferKind::HugeMapped)))
        return;
    QV_UNPOISON(h.pBase, h.nLength);
    ::munmap(h.pBase, h.nLength);
}

ELargeBufferKind LargeBufferKind(const void* p) noexcept
{
    CBlockHeader* pHeader = HeaderOf(p);
    QV_UNPOISON(pHeader, sizeof(CBlockHeader));
    std::uint32_t nKind = 0;
    std::memcpy(&nKind, reinterpret_cast<const unsigned char*>(pHeader) + offsetof(CBlockHeader, nKind), sizeof nKind);
    QV_POISON(pHeader, sizeof(CBlockHeader));
    return static_cast<ELargeBufferKind>(nKind);
}

} // namespace qv
