// Helpers shared by the fuzz targets: a check that aborts (libFuzzer reports
// it with the input), and a scratch file on tmpfs that each input is written
// to, for readers that take a path.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace qvfuzz {

inline void RequireAt(bool ok, const char* file, int line, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
        std::abort();
    }
}

// Require(condition): the check of a target; a failure names its line.
#define Require(...) ::qvfuzz::RequireAt(static_cast<bool>(__VA_ARGS__), __FILE__, __LINE__, #__VA_ARGS__)

// A path of this process's own on /dev/shm (the temporary folder when there
// is no /dev/shm), with the given suffix.
inline std::string ScratchPath(const char* suffix)
{
    static const std::string dir = [] {
        const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(base) + "/qv-fuzz-" + std::to_string(::getpid());
    }();
    return dir + suffix;
}

// Writes the input to the path whole; false when it could not.
inline bool WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp)
        return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, fp) == size;
    return std::fclose(fp) == 0 && ok;
}

// A stream over the input in memory: a FILE without a file descriptor, so
// readers take the road for streams of unknown size. Null for no bytes.
inline std::FILE* MemoryStream(const std::uint8_t* data, std::size_t size)
{
    return size ? ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb") : nullptr;
}

} // namespace qvfuzz
