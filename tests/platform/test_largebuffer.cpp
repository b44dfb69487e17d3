#include "platform/LargeBuffer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

using qv::ELargeBufferKind;
using qv::ELargeBufferMode;

// Restores the automatic road when a case ends.
class CModeScope {
public:
    explicit CModeScope(ELargeBufferMode e) : m_ePrevious(qv::SetLargeBufferMode(e)) {}
    ~CModeScope() { qv::SetLargeBufferMode(m_ePrevious); }

private:
    ELargeBufferMode m_ePrevious;
};

// True while the page holding p is mapped in this process.
bool PageIsMapped(const void* p)
{
    const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    void* a = reinterpret_cast<void*>(std::uintptr_t(p) & ~(page - 1));
    return ::msync(a, page, MS_ASYNC) == 0 || errno != ENOMEM;
}

// The "THPeligible" field of the mapping holding p in /proc/self/smaps;
// -1 when the kernel does not report it.
int HugePageEligible(const void* p)
{
    std::ifstream in("/proc/self/smaps");
    std::string line;
    bool inside = false;
    const std::uintptr_t a = std::uintptr_t(p);
    while (std::getline(in, line)) {
        unsigned long lo = 0, hi = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> lo >> dash >> hi && dash == '-' && line.find(':') > line.find(' ')) {
            inside = a >= lo && a < hi;
            continue;
        }
        if (inside && line.rfind("THPeligible:", 0) == 0)
            return std::stoi(line.substr(12));
    }
    return -1;
}

constexpr std::size_t kMiB = std::size_t(1) << 20;

// Every size class: empty, tiny, around a page, just below and at the
// threshold, spanning several huge pages with a ragged end, and large.
const std::size_t kSizes[] = {0,
                              1,
                              63,
                              4095,
                              4097,
                              qv::kLargeBufferThreshold - 1,
                              qv::kLargeBufferThreshold,
                              qv::kLargeBufferThreshold + 1,
                              3 * qv::kHugePageSize + 12345,
                              40 * kMiB};

ELargeBufferKind ExpectedKind(ELargeBufferMode e, std::size_t n)
{
    if (n < qv::kLargeBufferThreshold || e == ELargeBufferMode::HeapOnly)
        return ELargeBufferKind::Heap;
    if (e == ELargeBufferMode::Auto && qv::SystemHasHugePages())
        return ELargeBufferKind::HugeMapped;
    return ELargeBufferKind::Mapped;
}

void CheckEverySize(ELargeBufferMode eMode)
{
    CModeScope mode(eMode);
    for (const std::size_t n : kSizes) {
        SCOPED_TRACE("bytes " + std::to_string(n));
        auto* p = static_cast<unsigned char*>(qv::LargeAlloc(n));
        ASSERT_NE(p, nullptr);
        const ELargeBufferKind eKind = qv::LargeBufferKind(p);
        EXPECT_EQ(eKind, ExpectedKind(eMode, n));
        EXPECT_EQ(std::uintptr_t(p) % qv::kLargeBufferAlign, 0u);
        if (eKind == ELargeBufferKind::HugeMapped) {
            EXPECT_EQ(std::uintptr_t(p) % qv::kHugePageSize, 0u);
            const int eligible = HugePageEligible(p);
            if (eligible >= 0) {
                EXPECT_EQ(eligible, 1);
            }
        }
        // Zeroed as given, then usable over the whole range.
        std::size_t nonZero = 0;
        for (std::size_t i = 0; i < n; ++i)
            nonZero += p[i] != 0;
        EXPECT_EQ(nonZero, 0u);
        for (std::size_t i = 0; i < n; ++i)
            p[i] = static_cast<unsigned char>(i * 131u + 7u);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < n; ++i)
            wrong += p[i] != static_cast<unsigned char>(i * 131u + 7u);
        EXPECT_EQ(wrong, 0u);
#if defined(__SANITIZE_ADDRESS__)
        // The byte after the data and the header before it are off limits.
        EXPECT_TRUE(__asan_address_is_poisoned(p + n));
        EXPECT_TRUE(__asan_address_is_poisoned(p - 1));
        if (n > 0) {
            EXPECT_FALSE(__asan_address_is_poisoned(p + n - 1));
        }
#endif
        const bool bMapped = eKind != ELargeBufferKind::Heap;
        qv::LargeFree(p);
        // A mapped block may be kept for reuse (off limits while kept); it is
        // gone from the process once the kept blocks are released.
        if (bMapped) {
#if defined(__SANITIZE_ADDRESS__)
            if (PageIsMapped(p)) {
                EXPECT_TRUE(__asan_address_is_poisoned(p));
            }
#endif
            qv::LargeBufferReleaseKept();
            EXPECT_FALSE(PageIsMapped(p));
        }
    }
}

TEST(LargeBuffer, EverySizeClassWithHugePagesWhereOffered)
{
    CheckEverySize(ELargeBufferMode::Auto);
}

TEST(LargeBuffer, EverySizeClassInSmallPages)
{
    CheckEverySize(ELargeBufferMode::SmallPages);
}

TEST(LargeBuffer, EverySizeClassFromTheHeap)
{
    CheckEverySize(ELargeBufferMode::HeapOnly);
}

// A released mapped block is kept for the next block of its length: that
// block comes back zeroed from LargeAlloc (the old content from
// LargeAllocUninitialised is allowed), a request of another length releases
// it, and a block above the keeping limit goes back at once.
TEST(LargeBuffer, ReusedBlocksAreZeroedAndKeptOnlyWithinLimits)
{
    for (const ELargeBufferMode e : {ELargeBufferMode::Auto, ELargeBufferMode::SmallPages}) {
        SCOPED_TRACE(e == ELargeBufferMode::Auto ? "auto" : "small pages");
        CModeScope mode(e);
        qv::LargeBufferReleaseKept();
        const std::size_t n = 3 * qv::kHugePageSize + 777;
        auto* p = static_cast<unsigned char*>(qv::LargeAllocUninitialised(n));
        ASSERT_NE(p, nullptr);
        std::memset(p, 0xEE, n);
        qv::LargeFree(p);
        // One byte fewer needs the same mapped length: the kept block comes back.
        auto* q = static_cast<unsigned char*>(qv::LargeAlloc(n - 1));
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q, p);
        std::size_t nonZero = 0;
        for (std::size_t i = 0; i < n - 1; ++i)
            nonZero += q[i] != 0;
        EXPECT_EQ(nonZero, 0u);
#if defined(__SANITIZE_ADDRESS__)
        EXPECT_TRUE(__asan_address_is_poisoned(q + n - 1));
#endif
        std::memset(q, 0x11, n - 1);
        qv::LargeFree(q);
        // A block without zeroing is usable over its whole range.
        auto* u = static_cast<unsigned char*>(qv::LargeAllocUninitialised(n));
        ASSERT_NE(u, nullptr);
        std::memset(u, 0x22, n);
        EXPECT_EQ(u[n - 1], 0x22);
        qv::LargeFree(u);
        // A request of another length releases what is kept (unless the
        // new mapping took over the same addresses).
        EXPECT_TRUE(PageIsMapped(u));
        const std::size_t nW = n + 3 * qv::kHugePageSize;
        auto* w = static_cast<unsigned char*>(qv::LargeAlloc(nW));
        ASSERT_NE(w, nullptr);
        if (u + qv::kHugePageSize <= w || u >= w + nW + qv::kHugePageSize) {
            EXPECT_FALSE(PageIsMapped(u));
        }
        qv::LargeFree(w);
        qv::LargeBufferReleaseKept();
        EXPECT_FALSE(PageIsMapped(w));
        // Above the limit a block is never kept.
        const std::size_t nBig = 80 * kMiB;
        auto* b = static_cast<unsigned char*>(qv::LargeAlloc(nBig));
        ASSERT_NE(b, nullptr);
        b[nBig - 1] = 1;
        qv::LargeFree(b);
        EXPECT_FALSE(PageIsMapped(b));
    }
}

// At most two released blocks are kept: a third releases the oldest.
TEST(LargeBuffer, AtMostTwoBlocksAreKept)
{
    CModeScope mode(ELargeBufferMode::SmallPages);
    qv::LargeBufferReleaseKept();
    const std::size_t n = qv::kLargeBufferThreshold;
    void* p[3];
    for (auto& x : p) {
        x = qv::LargeAlloc(n);
        ASSERT_NE(x, nullptr);
    }
    for (void* x : p)
        qv::LargeFree(x);
    EXPECT_FALSE(PageIsMapped(p[0]));
    qv::LargeBufferReleaseKept();
    EXPECT_FALSE(PageIsMapped(p[1]));
    EXPECT_FALSE(PageIsMapped(p[2]));
}

// Two released blocks of one length are both taken again without a fresh
// mapping: taking the one leaves the other kept.
TEST(LargeBuffer, BothKeptBlocksOfOneLengthAreReused)
{
    for (const ELargeBufferMode e : {ELargeBufferMode::Auto, ELargeBufferMode::SmallPages}) {
        SCOPED_TRACE(e == ELargeBufferMode::Auto ? "auto" : "small pages");
        CModeScope mode(e);
        qv::LargeBufferReleaseKept();
        const std::size_t n = qv::kLargeBufferThreshold + 4096;
        void* a = qv::LargeAlloc(n);
        void* b = qv::LargeAlloc(n);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        qv::LargeFree(a);
        qv::LargeFree(b);
        const std::size_t nFresh = qv::LargeBufferFreshMappings();
        void* c = qv::LargeAlloc(n);
        void* d = qv::LargeAlloc(n);
        EXPECT_EQ(qv::LargeBufferFreshMappings(), nFresh);
        EXPECT_TRUE((c == a && d == b) || (c == b && d == a)) << a << " " << b << " " << c << " " << d;
        qv::LargeFree(c);
        qv::LargeFree(d);
        qv::LargeBufferReleaseKept();
    }
}

TEST(LargeBuffer, LiveBlocksAreDistinctAndKeepTheirContent)
{
    // Blocks of every road side by side, each filled with its own value.
    std::vector<std::pair<unsigned char*, std::size_t>> blocks;
    for (const ELargeBufferMode e : {ELargeBufferMode::Auto, ELargeBufferMode::SmallPages, ELargeBufferMode::HeapOnly}) {
        CModeScope mode(e);
        for (const std::size_t n : {std::size_t(0), std::size_t(100), qv::kLargeBufferThreshold + 4096}) {
            auto* p = static_cast<unsigned char*>(qv::LargeAlloc(n));
            ASSERT_NE(p, nullptr);
            for (const auto& b : blocks)
                EXPECT_NE(b.first, p);
            std::memset(p, int(blocks.size() + 1), n);
            blocks.emplace_back(p, n);
        }
    }
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        const auto [p, n] = blocks[k];
        for (std::size_t i = 0; i < n; i += 4093)
            ASSERT_EQ(p[i], static_cast<unsigned char>(k + 1));
    }
    // Freed in an order other than made: each block knows its own road.
    for (std::size_t k = 0; k < blocks.size(); k += 2)
        qv::LargeFree(blocks[k].first);
    for (std::size_t k = 1; k < blocks.size(); k += 2)
        qv::LargeFree(blocks[k].first);
    qv::LargeFree(nullptr);
}

TEST(LargeBuffer, SizesBeyondTheAddressSpaceGiveNull)
{
    for (const std::size_t n : {std::size_t(-1), std::size_t(-1) - 4096, std::size_t(PTRDIFF_MAX) / 2 + 1})
        EXPECT_EQ(qv::LargeAlloc(n), nullptr) << n;
    EXPECT_EQ(qv::MakeLargeArray<double>(std::size_t(-1) / 4), nullptr);
    EXPECT_THROW(qv::CLargeAllocator<double>().allocate(std::size_t(-1) / 4), std::bad_array_new_length);
}

TEST(LargeBuffer, VectorGrowsAcrossTheThreshold)
{
    // Growth moves the elements from heap blocks into mapped ones.
    std::vector<std::int64_t, qv::CLargeAllocator<std::int64_t>> v;
    const std::size_t n = 3 * qv::kLargeBufferThreshold / sizeof(std::int64_t);
    for (std::size_t i = 0; i < n; ++i)
        v.push_back(std::int64_t(i) * 3 - 7);
    EXPECT_NE(qv::LargeBufferKind(v.data()), ELargeBufferKind::Heap);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < n; ++i)
        wrong += v[i] != std::int64_t(i) * 3 - 7;
    EXPECT_EQ(wrong, 0u);
    // Shrunk and grown again, the new elements are zero, not the old values.
    v.resize(10);
    v.resize(n);
    EXPECT_EQ(v[10], 0);
    EXPECT_EQ(v[n - 1], 0);
}

TEST(LargeBuffer, ArrayIsZeroedAndReleasedByItsOwner)
{
    const std::size_t n = qv::kLargeBufferThreshold / sizeof(float) + 3;
    qv::LargeArray<float> a = qv::MakeLargeArray<float>(n);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a[0], 0.0f);
    EXPECT_EQ(a[n - 1], 0.0f);
    a[n - 1] = 2.5f;
    EXPECT_EQ(a[n - 1], 2.5f);
}

} // namespace
