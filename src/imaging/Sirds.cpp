/*
 * Builds the stereogram one row at a time, each row on its own: the row's depths are read, every
 * visible pixel x ties the pair of pixels placed s apart around it into one chain in same, and the
 * row is then painted right to left so that each chained pixel copies the pixel it links to and
 * each unlinked pixel gets a new random value. The only file-level state is the three constants;
 * pixel access goes through the Dib helpers.
 */
#include "imaging/Sirds.h"

#include "dib/Dib.h"
#include "platform/Runtime.h"

#include <new>
#include <vector>

namespace qv {

namespace {

constexpr double kMu = 1.0 / 3.0;    // depth of field, fraction of the viewing distance
constexpr int kEyeSeparation = 270;  // pixels
constexpr int kDepthRange = 255;

// An uncompressed bitmap with a 40-byte header whose rows lie inside its block
// (a sound run-length bitmap has no rows to address).
bool IsSoundInfoDib(std::span<const std::uint8_t> dib)
{
    return dib.size() >= kDibInfoHeaderSize && DibCheck(dib.data(), dib.size()) == 1 &&
           DibGetInfoHeader(dib.data()).biSize == kDibInfoHeaderSize &&
           DibGetInfoHeader(dib.data()).biCompression == kDibRgb && DibWidth(dib.data()) > 0 &&
           DibHeight(dib.data()) > 0;
}

} // namespace

int SirdsSeparation(int nDepth)
{
    // Worked value at depth 127: z is about 42.33, (255 - 42.33) * 270 / (510 - 42.33) is about
    // 122.78, and adding 0.5 before truncation gives 123.
    const double z = nDepth / 3.0; // mu * depth with mu = 1/3
    return static_cast<int>((kDepthRange - z) * kEyeSeparation / (2.0 * kDepthRange - z) + 0.5);
}

int MakeSirds(std::span<const std::uint8_t> depthDib, std::span<std::uint8_t> outDib)
{
    if (!IsSoundInfoDib(depthDib) || DibBitCount(depthDib.data()) != 8)
        return -1;
    if (!IsSoundInfoDib(outDib) || DibWidth(outDib.data()) != DibWidth(depthDib.data()) ||
        DibHeight(outDib.data()) != DibHeight(depthDib.data()))
        return -2;
    const std::uint8_t* pDepth = depthDib.data();
    std::uint8_t* pOut = outDib.data();
    const std::uint16_t nOutBits = DibBitCount(pOut);
    if (nOutBits != 8 && nOutBits != 24)
        return 0; // a format the pixel writer does not handle stays as it is

    const int nWidth = DibWidth(pDepth);
    const int nHeight = DibHeight(pDepth);
    std::vector<int> same;
    std::vector<std::uint8_t> depth;
    try {
        same.resize(static_cast<std::size_t>(nWidth));
        depth.resize(static_cast<std::size_t>(nWidth));
    } catch (const std::bad_alloc&) {
        // A failed allocation returns -2, the same code the header gives for an output that does
        // not match.
        return -2;
    }
    const bool bColor = nOutBits == 24;
    std::uint8_t p[3] = {0, 0, 0};
    for (int y = nHeight - 1; y >= 0; --y) {
        for (int x = 0; x < nWidth; ++x) {
            same[static_cast<std::size_t>(x)] = x;
            DibGetPixel(pDepth, x, y, p);
            depth[static_cast<std::size_t>(x)] = p[0];
        }

        for (int x = 0; x < nWidth; ++x) {
            const int z = depth[static_cast<std::size_t>(x)];
            const int s = SirdsSeparation(z);
            // For an odd separation the half-pixel falls on alternate sides on odd and even rows:
            // with s = 123, left = x - 62 on odd rows and x - 61 on even rows.
            int left = x - (s + (s & y & 1)) / 2;
            int right = left + s;
            // A pair with either end outside the row adds no link, so x stays free.
            if (left < 0 || right >= nWidth)
                continue;
            // Hidden-surface test: the rays to both eyes must pass above the
            // surface on either side.
            bool bVisible = true;
            int t = 1;
            float zt = 0.0f;
            // The ray height zt rises with t. The test stops once zt reaches 255, or once a
            // neighbour at distance t is not below zt. Running off either end of the row also
            // counts as hidden.
            do {
                zt = static_cast<float>(z) +
                     2.0f * (2.0f * kDepthRange - static_cast<float>(z) / 3.0f) * static_cast<float>(t) /
                         static_cast<float>(kMu * kEyeSeparation);
                bVisible = x - t >= 0 && x + t < nWidth && depth[static_cast<std::size_t>(x - t)] < zt &&
                           depth[static_cast<std::size_t>(x + t)] < zt;
                ++t;
            } while (bVisible && zt < static_cast<float>(kDepthRange));
            if (!bVisible)
                continue;
            // Links always point right. The walk keeps each chain in increasing order: it steps
            // along while the link is left of right, or slots right in before a link that lies
            // beyond it.
            int k = same[static_cast<std::size_t>(left)];
            while (k != left && k != right) {
                if (k < right) {
                    left = k;
                } else {
                    left = right;
                    right = k;
                }
                k = same[static_cast<std::size_t>(left)];
            }
            same[static_cast<std::size_t>(left)] = right;
        }

        // Right to left, because a link always points right and that pixel is already written in
        // this row.
        for (int x = nWidth - 1; x >= 0; --x) {
            const int link = same[static_cast<std::size_t>(x)];
            if (link == x) {
                if (bColor) {
                    for (int c = 0; c < 3; ++c)
                        p[c] = (Rand() % 2) ? 255 : 0; // full-intensity channels
                } else {
                    p[0] = static_cast<std::uint8_t>(Rand() % 256);
                }
            } else {
                DibGetPixel(pOut, link, y, p);
            }
            DibSetPixel(pOut, x, y, p);
        }
    }
    return 0;
}

} // namespace qv
