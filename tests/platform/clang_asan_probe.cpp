// Built with clang by clang_asan_check.sh, apart from the project's GCC
// build. With AddressSanitizer: takes a 4 MiB mapped block of LargeAlloc and
// writes its last byte ("inside") or the byte after it ("over"). Without a
// sanitizer ("retry"): under a limit of the address space, two released
// blocks are kept, and a block the limit leaves no room for must still be
// had (the kept ones given back first).
#include "platform/LargeBuffer.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <sys/resource.h>

namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;

// The process's address space in bytes (VmSize), 0 when unknown.
std::size_t AddressSpace()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoul(line.substr(7)) * 1024;
    return 0;
}

int Retry()
{
    qv::SetLargeBufferMode(qv::ELargeBufferMode::SmallPages);
    void* a = qv::LargeAlloc(40 * kMiB);
    void* b = qv::LargeAlloc(40 * kMiB);
    if (a == nullptr || b == nullptr) {
        std::fprintf(stderr, "no blocks to keep\n");
        return 3;
    }
    qv::LargeFree(a);
    qv::LargeFree(b);
    // Room for 10 MiB more than the kept blocks: a block of 30 MiB from the
    // heap fits only once they are given back.
    const rlimit limit{AddressSpace() + 10 * kMiB, RLIM_INFINITY};
    if (limit.rlim_cur == 10 * kMiB || ::setrlimit(RLIMIT_AS, &limit) != 0) {
        std::fprintf(stderr, "the address space cannot be limited\n");
        return 3;
    }
    qv::SetLargeBufferMode(qv::ELargeBufferMode::HeapOnly);
    void* c = qv::LargeAlloc(30 * kMiB);
    if (c == nullptr) {
        std::printf("a block of 30 MiB was refused while 80 MiB were kept\n");
        return 1;
    }
    std::printf("the kept blocks were given back for a block of 30 MiB\n");
    qv::LargeFree(c);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "retry") == 0)
        return Retry();
    const bool bOver = argc > 1 && std::strcmp(argv[1], "over") == 0;
    const std::size_t n = qv::kLargeBufferThreshold;
    auto* p = static_cast<volatile unsigned char*>(qv::LargeAlloc(n));
    if (p == nullptr || qv::LargeBufferKind(const_cast<unsigned char*>(p)) == qv::ELargeBufferKind::Heap) {
        std::fprintf(stderr, "no mapped block of %zu bytes\n", n);
        return 3;
    }
    std::printf("a mapped block of %zu bytes; writing byte %zu\n", n, bOver ? n : n - 1);
    std::fflush(stdout);
    p[bOver ? n : n - 1] = 1;
    qv::LargeFree(const_cast<unsigned char*>(p));
    return 0;
}
