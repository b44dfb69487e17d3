#include "imaging/Sirds.h"
#include "dib/Dib.h"
#include "platform/Runtime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

namespace {

// A packed bitmap: 40-byte header, grey colour table for 8 bits, rows bottom-up.
std::vector<std::uint8_t> MakeDib(int nWidth, int nHeight, int nBitCount)
{
    const std::size_t nColors = nBitCount <= 8 ? std::size_t(1) << nBitCount : 0;
    const std::size_t nStride = (static_cast<std::size_t>(nWidth) * nBitCount + 31) / 32 * 4;
    std::vector<std::uint8_t> dib(40 + nColors * 4 + nStride * static_cast<std::size_t>(nHeight), 0);
    auto put32 = [&](std::size_t off, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            dib[off + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, static_cast<std::uint32_t>(nWidth));
    put32(8, static_cast<std::uint32_t>(nHeight));
    dib[12] = 1;
    dib[14] = static_cast<std::uint8_t>(nBitCount);
    for (std::size_t i = 0; i < nColors; ++i)
        for (int c = 0; c < 3; ++c)
            dib[40 + i * 4 + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(i);
    return dib;
}

struct DibView {
    std::vector<std::uint8_t>& dib;
    int nWidth, nHeight, nBitCount;
    std::size_t Stride() const { return (static_cast<std::size_t>(nWidth) * nBitCount + 31) / 32 * 4; }
    std::size_t Offset() const { return 40 + (nBitCount == 8 ? 1024u : 0u); }
    // Stored row y (0 = first stored row), byte of pixel x (first channel for 24 bits).
    std::uint8_t* Pixel(int x, int y)
    {
        return dib.data() + Offset() + static_cast<std::size_t>(y) * Stride() +
               static_cast<std::size_t>(x) * static_cast<std::size_t>(nBitCount / 8);
    }
};

void FillDepth(std::vector<std::uint8_t>& dib, int w, int h, const std::function<std::uint8_t(int, int)>& fn)
{
    DibView v{dib, w, h, 8};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            *v.Pixel(x, y) = fn(x, y);
}

// Fraction of pixels x in [x0, x1) of stored row y that equal the pixel d to their right.
double RepeatFraction(DibView& v, int y, int x0, int x1, int d)
{
    int nSame = 0;
    for (int x = x0; x < x1; ++x)
        nSame += std::memcmp(v.Pixel(x, y), v.Pixel(x + d, y), static_cast<std::size_t>(v.nBitCount / 8)) == 0;
    return double(nSame) / (x1 - x0);
}

TEST(Sirds, SeparationRunsFromFarToNear)
{
    EXPECT_EQ(qv::SirdsSeparation(0), 135);
    EXPECT_EQ(qv::SirdsSeparation(255), 108);
}

TEST(Sirds, FlatDepthRepeatsWithItsSeparation)
{
    struct Case {
        int nDepth, nPeriod;
    };
    for (const Case c : {Case{0, 135}, Case{255, 108}}) {
        const int w = 400, h = 6;
        std::vector<std::uint8_t> depth = MakeDib(w, h, 8);
        FillDepth(depth, w, h, [&](int, int) { return static_cast<std::uint8_t>(c.nDepth); });
        std::vector<std::uint8_t> out = MakeDib(w, h, 8);
        ASSERT_EQ(qv::MakeSirds(depth, out), 0);
        DibView v{out, w, h, 8};
        for (int y = 0; y < h; ++y) {
            // Every pixel but the free ones at the right end copies the pixel one period on.
            EXPECT_EQ(RepeatFraction(v, y, 0, w - c.nPeriod, c.nPeriod), 1.0) << "depth " << c.nDepth << " row " << y;
            // A different period does not fit: the dots are random.
            EXPECT_LT(RepeatFraction(v, y, 0, w - c.nPeriod - 1, c.nPeriod + 1), 0.2);
        }
    }
}

TEST(Sirds, RaisedSquareShortensThePeriodInside)
{
    // Depth 0 everywhere, 255 in a wide band of columns: inside the band the
    // pattern repeats every 108 pixels, outside every 135.
    const int w = 900, h = 4, x0 = 300, x1 = 700;
    std::vector<std::uint8_t> depth = MakeDib(w, h, 8);
    FillDepth(depth, w, h, [&](int x, int) { return static_cast<std::uint8_t>(x >= x0 && x < x1 ? 255 : 0); });
    std::vector<std::uint8_t> out = MakeDib(w, h, 8);
    ASSERT_EQ(qv::MakeSirds(depth, out), 0);
    DibView v{out, w, h, 8};
    for (int y = 0; y < h; ++y) {
        // Links of pixels well inside the band: x - 54 .. x + 54 lie in the band.
        EXPECT_GT(RepeatFraction(v, y, x0 + 60, x1 - 60 - 108, 108), 0.95) << "row " << y;
        EXPECT_LT(RepeatFraction(v, y, x0 + 60, x1 - 60 - 135, 135), 0.2) << "row " << y;
        // Far left of the band the background period holds.
        EXPECT_EQ(RepeatFraction(v, y, 0, x0 - 140, 135), 1.0) << "row " << y;
    }
}

TEST(Sirds, OddSeparationsShiftWithTheRowParity)
{
    // Depth 0 (separation 135) except one column c at 255. The column hides
    // the centres within 22 pixels of it from one eye, so they link nothing.
    // Centre c - 23 still links; with s = 135 its pair is (x - 67, x + 68) on
    // even rows and (x - 68, x + 67) on odd rows, so (c - 90, c + 45) is
    // linked on even rows only and (c - 45, c + 90) on odd rows only.
    const int w = 500, h = 2, c = 250;
    std::vector<std::uint8_t> depth = MakeDib(w, h, 8);
    FillDepth(depth, w, h, [&](int x, int) { return static_cast<std::uint8_t>(x == c ? 255 : 0); });
    std::vector<std::uint8_t> out = MakeDib(w, h, 8);
    // A counting generator: every free pixel of a row gets its own value.
    int nNext = 0;
    qv::SetRandSource([&nNext] { return nNext++ % (qv::QV_RAND_MAX + 1); });
    const int nResult = qv::MakeSirds(depth, out);
    qv::SetRandSource({});
    ASSERT_EQ(nResult, 0);
    DibView v{out, w, h, 8};
    auto same = [&](int x0, int x1, int y) { return *v.Pixel(x0, y) == *v.Pixel(x1, y); };
    EXPECT_TRUE(same(c - 90, c + 45, 0));
    EXPECT_FALSE(same(c - 45, c + 90, 0));
    EXPECT_FALSE(same(c - 90, c + 45, 1));
    EXPECT_TRUE(same(c - 45, c + 90, 1));
    // The column itself links at its own separation, 108, on both rows.
    EXPECT_TRUE(same(c - 54, c + 54, 0));
    EXPECT_TRUE(same(c - 54, c + 54, 1));
    // A hidden centre: c - 10 on an even row would have linked (c - 77, c + 58).
    EXPECT_FALSE(same(c - 77, c + 58, 0));
    EXPECT_TRUE(same(c - 77 - 30, c + 58 - 30, 0)); // its visible neighbour c - 40 links
}

TEST(Sirds, NarrowRowHasNoLinks)
{
    const int w = 100, h = 3;
    std::vector<std::uint8_t> depth = MakeDib(w, h, 8);
    std::vector<std::uint8_t> out = MakeDib(w, h, 8);
    ASSERT_EQ(qv::MakeSirds(depth, out), 0);
    DibView v{out, w, h, 8};
    // Every pixel drew its own random value: runs of equal neighbours are rare.
    EXPECT_LT(RepeatFraction(v, 1, 0, w - 1, 1), 0.1);
}

TEST(Sirds, ColourOutputUsesFullIntensityChannels)
{
    const int w = 300, h = 3;
    std::vector<std::uint8_t> depth = MakeDib(w, h, 8);
    std::vector<std::uint8_t> out = MakeDib(w, h, 24);
    ASSERT_EQ(qv::MakeSirds(depth, out), 0);
    DibView v{out, w, h, 24};
    bool bSaw255 = false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const std::uint8_t b = v.Pixel(x, y)[c];
                EXPECT_TRUE(b == 0 || b == 255);
                bSaw255 |= b == 255;
            }
    EXPECT_TRUE(bSaw255);
    EXPECT_EQ(RepeatFraction(v, 0, 0, w - 135, 135), 1.0);
}

TEST(Sirds, RefusesWhatItCannotRead)
{
    std::vector<std::uint8_t> depth8 = MakeDib(200, 4, 8);
    std::vector<std::uint8_t> out8 = MakeDib(200, 4, 8);
    const std::vector<std::uint8_t> outBefore = out8;

    // A 24-bit depth map is not read as bytes.
    std::vector<std::uint8_t> depth24 = MakeDib(200, 4, 24);
    EXPECT_EQ(qv::MakeSirds(depth24, out8), -1);
    // A block shorter than its header says.
    std::vector<std::uint8_t> cut(depth8.begin(), depth8.end() - 10);
    EXPECT_EQ(qv::MakeSirds(cut, out8), -1);
    // A compressed bitmap.
    std::vector<std::uint8_t> rle = depth8;
    rle[16] = 1;
    EXPECT_EQ(qv::MakeSirds(rle, out8), -1);
    // A sound run-length bitmap, as depth or as output: its rows cannot be addressed.
    std::vector<std::uint8_t> runs(depth8.begin(), depth8.begin() + 40 + 1024);
    const std::uint8_t stream[] = {200, 7, 0, 0, 200, 9, 0, 0, 200, 7, 0, 0, 200, 9, 0, 1};
    runs.insert(runs.end(), std::begin(stream), std::end(stream));
    runs[16] = 1;
    runs[20] = sizeof stream;
    runs[21] = runs[22] = runs[23] = 0;
    ASSERT_EQ(qv::DibCheck(runs.data(), runs.size()), 1);
    EXPECT_EQ(qv::MakeSirds(runs, out8), -1);
    const std::vector<std::uint8_t> runsBefore = runs;
    EXPECT_EQ(qv::MakeSirds(depth8, runs), -2);
    EXPECT_EQ(runs, runsBefore);
    // Output of another size.
    std::vector<std::uint8_t> small = MakeDib(100, 4, 8);
    EXPECT_EQ(qv::MakeSirds(depth8, small), -2);
    EXPECT_EQ(out8, outBefore);

    // A 4-bit output stays as it was.
    std::vector<std::uint8_t> out4 = MakeDib(200, 4, 4);
    const std::vector<std::uint8_t> out4Before = out4;
    EXPECT_EQ(qv::MakeSirds(depth8, out4), 0);
    EXPECT_EQ(out4, out4Before);
}

} // namespace
