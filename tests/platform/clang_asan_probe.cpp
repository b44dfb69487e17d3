// Built with clang and AddressSanitizer by clang_asan_check.sh, apart from the
// project's GCC build: takes a 4 MiB mapped block of LargeAlloc and writes its
// last byte ("inside") or the byte after it ("over").
#include "platform/LargeBuffer.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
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
