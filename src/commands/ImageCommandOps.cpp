/*
 * Pixel operations on CErdasImage rasters held in memory: subsampling by a whole factor, scaling
 * into signed 16-bit pixels, the per-pixel difference of two images, and a 3 x 3 contrast scan of
 * band 0. Each operation first checks its input (HasPixels and its own limits). It then has the
 * output image create its bands and translates that creation's code with MadeOrFailed. Only after
 * that does it write pixels band by band and row by row, with byte offsets computed in
 * std::size_t. The results are 1 on success, -1 for refused input or a failed creation, and -2
 * when the output's pixels cannot be had.
 */
#include "commands/ImageCommandOps.h"


#include <algorithm>
#include <cmath>
#include <cstring>

namespace qv {

namespace {

// Every operation calls this before touching GetBands(): a null band table, or any row, column or
// band count that is not positive, counts as an image without pixels.
bool HasPixels(const CErdasImage& img)
{
    const LanHeader& h = *img.GetHeader();
    return img.GetBands() != nullptr && h.ICOLS > 0 && h.IROWS > 0 && h.NBANDS > 0;
}

// The creation's code as the operations return it: -2 when the output's
// pixels cannot be had, else -1.
int MadeOrFailed(int r)
{
    // Any creation code other than 1 and -2 collapses to -1, so a return of 0 becomes -1 and
    // callers see only the three codes the header lists.
    return r == 1 ? 1 : (r == -2 ? -2 : -1);
}

// Each element is read and written through memcpy, so the byte buffers need no alignment for T.
// The cast back to T makes unsigned differences wrap: for bytes, 3 - 5 is computed as the int -2
// and stored as 254; for 16 bits it is stored as 65534.
template <class T>
void SubtractTyped(const unsigned char* pA, const unsigned char* pB, unsigned char* pOut, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        T a, b;
        std::memcpy(&a, pA + i * sizeof(T), sizeof(T));
        std::memcpy(&b, pB + i * sizeof(T), sizeof(T));
        const T d = static_cast<T>(a - b);
        std::memcpy(pOut + i * sizeof(T), &d, sizeof(T));
    }
}

} // namespace

// Example: a 10-row, 7-column image with factor 3 gives 3 rows and 2 columns, taken from input
// rows 0, 3, 6 and columns 0, 3; row 9 and column 6 are dropped by the integer division.
int SampleImage(const CErdasImage& in, int nFactor, CErdasImage* pOut)
{
    const LanHeader& h = *in.GetHeader();
    if (nFactor < 2 || !HasPixels(in))
        return -1;
    const int nRows = h.IROWS / nFactor;
    const int nCols = h.ICOLS / nFactor;
    if (nRows < 1 || nCols < 1)
        return -1;
    // Nothing is copied unless the bands were created; a failed creation returns its translated
    // code with the output untouched.
    if (const int r = MadeOrFailed(pOut->CreateSampledFromImage(in, nFactor, false)); r != 1)
        return r;

    // These are byte lengths: nInRow is one input row and nStep the distance between copied
    // pixels. With ICOLS 100, 2 bytes per pixel and factor 4, nInRow is 200 and nStep is 8, and
    // output row r reads from input byte 800 r of the band.
    const std::size_t nBpp = static_cast<std::size_t>(in.GetBytesPerPixel());
    const std::size_t nInRow = static_cast<std::size_t>(h.ICOLS) * nBpp;
    const std::size_t nStep = static_cast<std::size_t>(nFactor) * nBpp;
    for (int b = 0; b < h.NBANDS; ++b) {
        const unsigned char* pSrc = in.GetBands()[b];
        unsigned char* pDst = pOut->GetBands()[b];
        for (int r = 0; r < nRows; ++r) {
            const unsigned char* pRow = pSrc + static_cast<std::size_t>(r) * nFactor * nInRow;
            // Output rows are packed at nCols pixels each, the column count of the sampled header.
            unsigned char* pOutRow = pDst + static_cast<std::size_t>(r) * nCols * nBpp;
            // The 1-, 2- and 4-byte cases copy a fixed size; the default copies nBpp bytes and
            // gives the same result for any pixel size.
            switch (nBpp) {
            case 1:
                for (int c = 0; c < nCols; ++c)
                    pOutRow[c] = pRow[static_cast<std::size_t>(c) * nStep];
                break;
            case 2:
                for (int c = 0; c < nCols; ++c)
                    std::memcpy(pOutRow + 2 * std::size_t(c), pRow + std::size_t(c) * nStep, 2);
                break;
            case 4:
                for (int c = 0; c < nCols; ++c)
                    std::memcpy(pOutRow + 4 * std::size_t(c), pRow + std::size_t(c) * nStep, 4);
                break;
            default:
                for (int c = 0; c < nCols; ++c)
                    std::memcpy(pOutRow + nBpp * std::size_t(c), pRow + std::size_t(c) * nStep, nBpp);
                break;
            }
        }
    }
    return 1;
}

// A divisor of 1 is accepted and only truncates and clamps the values into 16 bits. Values are
// read through GetPixel as doubles, so any input pixel type works. The output is written directly
// as packed 2-byte pixels, with k counting the pixels of one band in row-major order.
int ScalePixelValues(const CErdasImage& in, int nDivisor, CErdasImage* pOut)
{
    if (nDivisor < 1 || !HasPixels(in))
        return -1;
    if (const int r = MadeOrFailed(pOut->CreateFromImage(in, LAN_I16, 0, false)); r != 1)
        return r;
    const LanHeader& out = *pOut->GetHeader();
    const double f = nDivisor;
    for (int b = 0; b < out.NBANDS; ++b) {
        unsigned char* pDst = pOut->GetBands()[b];
        std::size_t k = 0;
        for (int r = 0; r < out.IROWS; ++r)
            for (int c = 0; c < out.ICOLS; ++c, ++k) {
                double v = 0.0;
                in.GetPixel(b, r, c, &v);
                // Truncation goes toward zero: -7 / 2 gives -3 and 7 / 2 gives 3. NaN is replaced
                // before the clamp because std::clamp passes NaN through and converting NaN to an
                // integer is undefined. Infinities clamp to the ends, and 100000 / 1 gives 32767.
                double q = std::trunc(v / f);
                if (std::isnan(q))
                    q = 0.0;
                const auto s = static_cast<std::int16_t>(std::clamp(q, -32768.0, 32767.0));
                std::memcpy(pDst + 2 * k, &s, 2);
            }
    }
    return 1;
}

// Signed packs use the unsigned type of their width: two's complement subtraction gives the same
// bits, and unsigned arithmetic has no signed overflow. Every other code is subtracted as single
// bytes.
void DifferencePixels(int nPack, const unsigned char* pA, const unsigned char* pB, unsigned char* pOut, std::size_t n)
{
    switch (nPack) {
    case LAN_U16:
    case LAN_I16:
        SubtractTyped<std::uint16_t>(pA, pB, pOut, n);
        break;
    case LAN_U32:
    case LAN_I32:
        SubtractTyped<std::uint32_t>(pA, pB, pOut, n);
        break;
    case LAN_F32:
        SubtractTyped<float>(pA, pB, pOut, n);
        break;
    case LAN_F64:
        SubtractTyped<double>(pA, pB, pOut, n);
        break;
    default:
        SubtractTyped<std::uint8_t>(pA, pB, pOut, n);
        break;
    }
}

// Only a's extents are walked, so b's extra bands, rows and columns are ignored. Row r of a band
// starts at r times each image's own row length, so b's extra columns are skipped rather than
// shifting later rows. Example: with a 4 columns wide, b 6 columns wide and 1 byte per pixel, row
// 2 reads a at byte 8 and b at byte 12.
int DifferenceImages(const CErdasImage& a, const CErdasImage& b, CErdasImage* pOut)
{
    const LanHeader& ha = *a.GetHeader();
    const LanHeader& hb = *b.GetHeader();
    if (ha.IPACK != hb.IPACK || !HasPixels(a) || !HasPixels(b) || hb.NBANDS < ha.NBANDS || hb.IROWS < ha.IROWS
        || hb.ICOLS < ha.ICOLS)
        return -1;
    // Every output pixel of every band is written below (the output has a's
    // header, and each row gets ICOLS pixels of the pack's own size), so the
    // bands need not be zeroed first where a's pixel size is its pack's.
    const std::size_t nBpp = static_cast<std::size_t>(a.GetBytesPerPixel());
    const bool bWritesAll = a.GetBytesPerPixel() == BytesPerPixelForPack(ha.IPACK);
    if (const int r = MadeOrFailed(pOut->CreateFromImage(
            a, -1, 0, false, bWritesAll ? CErdasImage::EBandFill::Unset : CErdasImage::EBandFill::Zeroed));
        r != 1)
        return r;
    const std::size_t nRowA = static_cast<std::size_t>(ha.ICOLS) * nBpp;
    const std::size_t nRowB = static_cast<std::size_t>(hb.ICOLS) * nBpp;
    for (int k = 0; k < ha.NBANDS; ++k)
        for (int r = 0; r < ha.IROWS; ++r)
            DifferencePixels(ha.IPACK, a.GetBands()[k] + r * nRowA, b.GetBands()[k] + r * nRowB,
                             pOut->GetBands()[k] + r * nRowA, static_cast<std::size_t>(ha.ICOLS));
    return 1;
}

// Decided from the pack type's size alone, not from the bytes the image stores per pixel.
bool IsByteRaster(const CErdasImage& img)
{
    return BytesPerPixelForPack(img.GetPackType()) == 1;
}

// The type check comes first, so a raster that is not of bytes returns -1 even when it is empty. A
// byte raster without pixels, or with fewer than 3 rows or 3 columns, returns 1 with nothing
// appended. Points are appended after whatever pXY already holds.
int FindContrastPoints(const CErdasImage& img, double threshold, std::vector<double>* pXY)
{
    if (!IsByteRaster(img))
        return -1;
    const LanHeader& h = *img.GetHeader();
    if (!HasPixels(img) || h.IROWS < 3 || h.ICOLS < 3)
        return 1;

    // For each centre value v the least brighter value n with (n - v) / n
    // above the threshold (256: none) and the greatest darker value with
    // (v - n) / v above it (-1: none), in the test's own arithmetic. The
    // ratios grow with the distance from v, so a pixel passes exactly when
    // the largest of its block reaches the first or the smallest the second.
    int brighter[256], darker[256];
    // Example with threshold 0.5 and v = 100: the first n above 100 with (n - 100) / n > 0.5 is
    // 201 (200 gives exactly 0.5), and the first n below it with (100 - n) / 100 > 0.5 is 49. For
    // v = 0 the darker loop never runs and leaves -1, so the ratio never divides by 0.
    for (int v = 0; v < 256; ++v) {
        brighter[v] = 256;
        for (int n = v + 1; n < 256; ++n)
            if ((double(n) - double(v)) / double(n) > threshold) {
                brighter[v] = n;
                break;
            }
        darker[v] = -1;
        for (int n = v - 1; n >= 0; --n)
            if ((double(v) - double(n)) / double(v) > threshold) {
                darker[v] = n;
                break;
            }
    }

    const std::size_t nCols = static_cast<std::size_t>(h.ICOLS);
    const unsigned char* p = img.GetBands()[0];
    // For the current row, colMax and colMin hold each column's maximum and minimum over the rows
    // above, at and below. Combining three neighbouring columns then gives the 3 x 3 block without
    // rereading nine pixels per centre.
    std::vector<unsigned char> colMax(nCols), colMin(nCols);
    for (int r = 1; r < h.IROWS - 1; ++r) {
        const unsigned char* a = p + (static_cast<std::size_t>(r) - 1) * nCols;
        const unsigned char* m = a + nCols;
        const unsigned char* z = m + nCols;
        for (std::size_t c = 0; c < nCols; ++c) {
            colMax[c] = std::max(std::max(a[c], m[c]), z[c]);
            colMin[c] = std::min(std::min(a[c], m[c]), z[c]);
        }
        // Columns 0 and ICOLS - 1 are never tested, just as the outer loop skips rows 0 and IROWS
        // - 1.
        for (std::size_t c = 1; c + 1 < nCols; ++c) {
            const int hi = std::max(std::max(colMax[c - 1], colMax[c]), colMax[c + 1]);
            const int lo = std::min(std::min(colMin[c - 1], colMin[c]), colMin[c + 1]);
            const int v = m[c];
            // The block includes the centre itself. The centre can never reach brighter[v], which
            // is above v, or darker[v], which is below v, so including it changes no result.
            if (hi >= brighter[v] || lo <= darker[v]) {
                pXY->push_back(static_cast<double>(c));
                pXY->push_back(static_cast<double>(r));
            }
        }
    }
    return 1;
}

} // namespace qv
