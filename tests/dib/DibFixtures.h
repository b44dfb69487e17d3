// Bitmap blocks and files made in code for the bitmap tests.
#pragma once

#include "dib/Dib.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace qvtest {

// A 40-byte-header block of the given size and depth with a grey colour
// table of `colors` entries (0: the depth's default) and pixel byte k of the
// rows set to (k * 7 + 3) & 255, so that every byte differs from its neighbours.
inline qv::PackedDib MakeDib(int width, int height, int bits, std::uint32_t clrUsed = 0, std::uint32_t compression = 0)
{
    qv::DibInfoHeader h;
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = static_cast<std::uint16_t>(bits);
    h.biCompression = compression;
    h.biClrUsed = clrUsed;
    const std::uint32_t colors = clrUsed ? clrUsed : (bits <= 8 ? (1u << bits) : 0u);
    const std::uint64_t stride = qv::DibRowStride(width, static_cast<unsigned>(bits));
    const std::uint64_t rows = stride * static_cast<std::uint64_t>(height < 0 ? -height : height);
    qv::PackedDib dib(40 + 4 * colors + rows);
    qv::DibPutInfoHeader(dib.data(), h);
    for (std::uint32_t i = 0; i < colors; ++i) {
        const auto g = static_cast<std::uint8_t>(colors > 1 ? i * 255 / (colors - 1) : 0);
        dib[40 + 4 * i] = g;                                  // blue
        dib[40 + 4 * i + 1] = static_cast<std::uint8_t>(255 - g); // green
        dib[40 + 4 * i + 2] = static_cast<std::uint8_t>(i);   // red
    }
    std::uint8_t* bits8 = dib.data() + 40 + 4 * colors;
    for (std::uint64_t k = 0; k < rows; ++k)
        bits8[k] = static_cast<std::uint8_t>((k * 7 + 3) & 255);
    return dib;
}

// A 12-byte core-header block (3-byte colour entries).
inline qv::PackedDib MakeCoreDib(int width, int height, int bits)
{
    const std::uint32_t colors = bits <= 8 ? (1u << bits) : 0u;
    const std::uint64_t stride = qv::DibRowStride(width, static_cast<unsigned>(bits));
    qv::PackedDib dib(12 + 3 * colors + stride * static_cast<std::uint64_t>(height));
    qv::DibCoreHeader h;
    h.bcWidth = static_cast<std::uint16_t>(width);
    h.bcHeight = static_cast<std::uint16_t>(height);
    h.bcBitCount = static_cast<std::uint16_t>(bits);
    std::uint8_t* p = dib.data();
    auto put16 = [&](std::size_t at, std::uint16_t v) { p[at] = v & 0xFF; p[at + 1] = v >> 8; };
    p[0] = 12;
    put16(4, h.bcWidth);
    put16(6, h.bcHeight);
    put16(8, 1);
    put16(10, h.bcBitCount);
    for (std::uint32_t i = 0; i < colors; ++i)
        p[12 + 3 * i] = p[12 + 3 * i + 1] = p[12 + 3 * i + 2] = static_cast<std::uint8_t>(i);
    for (std::size_t k = 12 + 3 * colors; k < dib.size(); ++k)
        p[k] = static_cast<std::uint8_t>(k);
    return dib;
}

// A bitmap file image: file header (pixel offset right after the colour
// table, unless `gap` bytes are put between) and the block.
inline std::vector<std::uint8_t> MakeBitmapFile(const qv::PackedDib& dib, std::uint32_t gap = 0)
{
    const std::uint32_t headerSize = dib[0] | (dib[1] << 8);
    const std::uint32_t lead = headerSize + qv::DibPaletteSize(dib.data());
    std::vector<std::uint8_t> file(14 + dib.size() + gap, 0xEE);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<std::uint32_t>(file.size()));
    file[6] = file[7] = file[8] = file[9] = 0;
    put32(10, 14 + lead + gap);
    std::memcpy(file.data() + 14, dib.data(), lead);
    std::memcpy(file.data() + 14 + lead + gap, dib.data() + lead, dib.size() - lead);
    return file;
}

inline void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::vector<std::uint8_t> ReadAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A test with a fresh folder of its own, removed afterwards.
class DibFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = std::filesystem::temp_directory_path() /
                ("qv_dib_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    std::filesystem::path m_dir;
};

} // namespace qvtest
