// Shared helpers of the TIN engine tests: scratch folders and raw file bytes.
#pragma once

#include "tin/TINPoints.h"

#include "QvTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tintest {

// A fresh folder under the system's temporary folder, named after the test
// and the process, removed afterwards.
class ScratchDir : public qvtest::Scratch {
public:
    ScratchDir() : qvtest::Scratch("qv_tin") {}
};

inline std::vector<unsigned char> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Little-endian appenders and readers for building and checking files. The
// vector is grown, then copied into (an insert of a range at -O3 draws a
// false -Wstringop-overflow from GCC 12).
inline void PutRaw(std::vector<unsigned char>& b, const void* p, std::size_t n)
{
    const std::size_t at = b.size();
    b.resize(at + n);
    std::memcpy(b.data() + at, p, n);
}
inline void Put(std::vector<unsigned char>& b, std::int32_t v)
{
    PutRaw(b, &v, 4);
}
inline void Put(std::vector<unsigned char>& b, double v)
{
    PutRaw(b, &v, 8);
}
inline void Put(std::vector<unsigned char>& b, const TinPoint& p)
{
    Put(b, p.id);
    Put(b, p.x);
    Put(b, p.y);
    Put(b, p.z);
    Put(b, p.w);
}
inline std::int32_t GetI(const std::vector<unsigned char>& b, std::size_t at)
{
    std::int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
inline double GetD(const std::vector<unsigned char>& b, std::size_t at)
{
    double v;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}

// A TIN file of the given corner records (three per triangle).
inline std::vector<unsigned char> TinBytes(const std::vector<TinPoint>& corners)
{
    std::vector<unsigned char> b;
    Put(b, std::int32_t(corners.size() / 3));
    for (const TinPoint& p : corners)
        Put(b, p);
    return b;
}

} // namespace tintest
