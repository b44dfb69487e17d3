// CErdasImage: windows and crops, window statistics, gradients, 3 x 3 tests,
// template correlation, bitmaps and colour buffers.

#include "erdasimg/ErdasImage.h"
#include "erdasimg/GdalSupport.h"

#include "erdasimg/PixelConvert.h"
#include "platform/AtomicReplace.h"
#include "numerics/Geometry.h"
#include "numerics/Statistics.h"
#include "platform/Interaction.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <sys/stat.h>

namespace {

// Message shown by PrepareSubBuffer when the window buffer cannot be allocated. It follows the
// general out-of-memory text when the size check fails, and appears alone when AllocBands returns
// null.
constexpr const char* kAllocFailsText = "Allocate Memory for Image Fails";

// The inclusive window [x0, x1] x [y0, y1] as width and height in 64 bits.
void WindowSize(int x0, int x1, int y0, int y1, std::int64_t* pW, std::int64_t* pH)
{
    *pW = std::int64_t(x1) - std::int64_t(x0) + 1;
    *pH = std::int64_t(y1) - std::int64_t(y0) + 1;
}

// Saturates rather than wraps. For example, a width of 2^32 becomes INT_MAX, not 0. This lets
// m_szSub and window end coordinates stay ordered even for absurd requests.
int ClampToInt(std::int64_t v)
{
    return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
}

} // namespace

// ---- window buffer ----------------------------------------------------------------

unsigned char** CErdasImage::PrepareSubBuffer(std::int64_t nPixels, bool bContiguous)
{
    // Returns the window buffer m_ppSub, with one band per NBANDS, each holding nPixels pixels of
    // m_nBytesPerPixel bytes. A contiguous request cannot reuse a non-contiguous buffer, but a
    // non-contiguous request may reuse a contiguous one.
    const int nBands = m_Header.NBANDS;
    // Reused only when it holds exactly what the new window needs.
    if (m_ppSub != nullptr
        && (m_nSubPixels != nPixels || m_nSubBandCount != nBands || m_nSubBytesPerPixel != m_nBytesPerPixel
            || (bContiguous && !m_bSubContiguous))) {
        // Frees with the recorded band count and layout, not the current header. This way a header
        // changed since allocation still releases exactly what was allocated.
        FreeBands(&m_ppSub, m_nSubBandCount, m_bSubContiguous);
        m_nSubBandCount = 0;
        m_nSubPixels = 0;
        m_nSubBytesPerPixel = 0;
    }
    if (m_ppSub == nullptr) {
        // AllocBands takes an int pixel count. A 50000 x 50000 window is 2.5e9 pixels, which
        // exceeds INT_MAX and is refused with both messages.
        if (nPixels > INT_MAX) {
            qv::AfxMessageBox(kOutOfMemoryText, qv::MB_ICONEXCLAMATION);
            qv::AfxMessageBox(kAllocFailsText, qv::MB_ICONEXCLAMATION);
            return nullptr;
        }
        m_bSubContiguous = bContiguous;
        m_ppSub = AllocBands(nBands, 1, static_cast<int>(nPixels), m_nBytesPerPixel, bContiguous);
        if (m_ppSub == nullptr) {
            qv::AfxMessageBox(kAllocFailsText, qv::MB_ICONEXCLAMATION);
            return nullptr;
        }
        // The sizes are recorded only after a successful allocation. A failed call leaves them at
        // zero with m_ppSub null, so the next call allocates afresh.
        m_nSubBandCount = nBands;
        m_nSubPixels = nPixels;
        m_nSubBytesPerPixel = m_nBytesPerPixel;
    }
    return m_ppSub;
}

// Copies the inclusive window top-down into m_ppSub, band by band, with rows packed without
// padding. For example, x0=2, x1=5, y0=1, y1=3 gives a 4 x 3 window of 12 pixels per band. Returns
// m_ppSub, or null for an empty, outside or unallocatable window.
unsigned char** CErdasImage::ExtractWindow(int x0, int x1, int y0, int y1)
{
    std::int64_t w = 0, h = 0;
    WindowSize(x0, x1, y0, y1, &w, &h);
    // These are set before any check, so they describe the requested window even when null is
    // returned.
    m_szSub = {ClampToInt(w), ClampToInt(h)};
    m_rcSub = {x0, y0, x1, y1};
    // An inverted window such as x1 < x0 gives a width below 1 and yields null.
    if (w < 1 || h < 1)
        return nullptr;
    // A window that leaves the image has nothing to copy.
    if (!HasPixels() || x0 < 0 || y0 < 0 || x1 >= m_Header.ICOLS || y1 >= m_Header.IROWS)
        return nullptr;
    if (PrepareSubBuffer(w * h, false) == nullptr)
        return nullptr;
    const std::size_t nRowBytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(m_nBytesPerPixel);
    for (int b = 0; b < m_Header.NBANDS; ++b) {
        unsigned char* pDst = m_ppSub[b];
        // Each window row is a single memcpy of w pixels starting at image row y0 + k, column x0.
        for (int k = 0; k < h; ++k, pDst += nRowBytes)
            std::memcpy(pDst, m_ppBands[b] + PixelOffset(y0 + k, x0), nRowBytes);
    }
    return m_ppSub;
}

// Same window as ExtractWindow, but window row k comes from image row IROWS - 1 - y0 - k. For
// example, IROWS=100, y0=10 and h=3 copies rows 89, 88, 87. Mode 0 stores bands separately. Mode 1
// with several bands interleaves them into one contiguous block.
unsigned char** CErdasImage::ExtractWindowBottomUp(int x0, int x1, int y0, int y1, int nMode)
{
    std::int64_t w = 0, h = 0;
    WindowSize(x0, x1, y0, y1, &w, &h);
    m_szSub = {ClampToInt(w), ClampToInt(h)};
    m_rcSub = {x0, y0, x1, y1};
    if (w < 1 || h < 1)
        return nullptr;
    if (!HasPixels() || x0 < 0 || y0 < 0 || x1 >= m_Header.ICOLS || y1 >= m_Header.IROWS)
        return nullptr;
    const int nBands = m_Header.NBANDS;
    // With one band, mode 1 takes the band-separate path, whose layout is identical to an
    // interleaved one.
    const bool bInterleaved = nMode == 1 && nBands > 1;
    if (PrepareSubBuffer(w * h, bInterleaved) == nullptr)
        return nullptr;
    if (nMode != 0 && nMode != 1 && nBands > 1)
        return m_ppSub;
    const std::size_t nBpp = static_cast<std::size_t>(m_nBytesPerPixel);
    const std::size_t nRowBytes = static_cast<std::size_t>(w) * nBpp;
    // The image row that becomes window row 0.
    const int nTop = m_Header.IROWS - 1 - y0;
    if (!bInterleaved) {
        for (int b = 0; b < nBands; ++b) {
            unsigned char* pDst = m_ppSub[b];
            for (int k = 0; k < h; ++k, pDst += nRowBytes)
                std::memcpy(pDst, m_ppBands[b] + PixelOffset(nTop - k, x0), nRowBytes);
        }
        return m_ppSub;
    }
    // The contiguous buffer lets m_ppSub[0] span the whole window. Band b of pixel c in window row
    // k lands at byte ((k * w + c) * nBands + b) * nBpp.
    unsigned char* pDst = m_ppSub[0];
    for (int k = 0; k < h; ++k) {
        const std::size_t nSrc = PixelOffset(nTop - k, x0);
        for (std::size_t c = 0; c < static_cast<std::size_t>(w); ++c)
            for (int b = 0; b < nBands; ++b, pDst += nBpp)
                std::memcpy(pDst, m_ppBands[b] + nSrc + c * nBpp, nBpp);
    }
    return m_ppSub;
}

// Fills pDst with a w x h window of this image and returns 1, or -1 if pDst is null, is this
// image, or the window cannot be extracted. pDst == this is refused because the pixels come from
// this image's own m_ppSub buffer.
int CErdasImage::CropTo(int x0, int x1, int y0, int y1, bool bTopDown, CErdasImage* pDst)
{
    if (pDst == nullptr || pDst == this)
        return -1;
    unsigned char** ppSub = bTopDown ? ExtractWindow(x0, x1, y0, y1) : ExtractWindowBottomUp(x0, x1, y0, y1, 0);
    if (ppSub == nullptr)
        return -1;
    // Gives pDst the grid of a window whose origin is (x0, y0) and whose size is the inclusive
    // window's width and height.
    pDst->TakeGridOf(*this, x0, y0, 1, x1 - x0 + 1, y1 - y0 + 1);
    if (!bTopDown) {
        // Window row k is row IROWS - 1 - y0 - k: the window begins at the
        // far edge of that row and its rows run the other way.
        CMapGeometry g = GetMapGeometry().SubGrid(x0, std::int64_t{m_Header.IROWS} - y0, 1);
        // Only for grid geometry are the row rotation and cell height negated, so that the row
        // direction matches the reversed row order.
        if (GetMapGeometry().IsGrid()) {
            g.dXRot = -g.dXRot;
            g.dYCell = -g.dYCell;
        }
        pDst->SetMapGeometry(g);
    }
    // The window's cells are this image's, unchanged: so are their no-data values.
    pDst->m_vNoData = m_vNoData;
    // Copied because the handed-over bands hold m_nBytesPerPixel bytes per pixel.
    pDst->m_nBytesPerPixel = m_nBytesPerPixel;
    pDst->SetBands(ppSub);
    return 1;
}

// Centres a w x h window on (x, y). x0 is (x - w / 2) converted to int, with w / 2 an integer
// division. For example, x=10.7 and w=5 give 8.7, which becomes 8, so the window spans columns
// 8..12. Appends one mean and one standard deviation per band, without clearing the vectors.
// Returns -1 when the window does not lie inside the image.
int CErdasImage::WindowMeanStd(double x, double y, int w, int h, std::vector<double>* pMeans, std::vector<double>* pStds)
{
    int x0 = 0, y0 = 0;
    // The statistics take an int count: larger windows are refused.
    if (w < 1 || h < 1 || std::int64_t(w) * h > INT_MAX || !qv::TruncToInt(x - w / 2, &x0) || !qv::TruncToInt(y - h / 2, &y0)
        || ExtractWindow(x0, ClampToInt(std::int64_t(x0) + w - 1), y0, ClampToInt(std::int64_t(y0) + h - 1)) == nullptr)
        return -1;
    for (int b = 0; b < m_Header.NBANDS; ++b) {
        double dMean = 0.0, dStd = 0.0;
        // Reads the first w * h bytes of the band as the sample.
        MeanStdBytes(w * h, m_ppSub[b], &dMean, &dStd);
        if (pMeans != nullptr)
            pMeans->push_back(dMean);
        if (pStds != nullptr)
            pStds->push_back(dStd);
    }
    return 1;
}

// Uses the same centred window as WindowMeanStd, then appends one histogram entropy per band,
// without clearing pEntropies. Returns -1 if the window is refused.
int CErdasImage::WindowEntropy(double x, double y, int w, int h, std::vector<double>* pEntropies)
{
    int x0 = 0, y0 = 0;
    // The statistics take an int count: larger windows are refused.
    if (w < 1 || h < 1 || std::int64_t(w) * h > INT_MAX || !qv::TruncToInt(x - w / 2, &x0) || !qv::TruncToInt(y - h / 2, &y0)
        || ExtractWindow(x0, ClampToInt(std::int64_t(x0) + w - 1), y0, ClampToInt(std::int64_t(y0) + h - 1)) == nullptr)
        return -1;
    // Cannot overflow, since w * h <= INT_MAX was checked above.
    const int n = w * h;
    for (int b = 0; b < m_Header.NBANDS; ++b) {
        // Bins of width 1 over the fixed range 0..255.
        int counts[256] = {};
        const unsigned char* p = m_ppSub[b];
        // p[i] is an unsigned char, so the index always lies within 0..255.
        for (int i = 0; i < n; ++i)
            ++counts[p[i]];
        if (pEntropies != nullptr)
            pEntropies->push_back(Entropy(n, 256, counts));
    }
    return 1;
}

// ---- gradients ---------------------------------------------------------------------

int CErdasImage::GradientRounded(int nBand, double dRow, double dCol, double* pGx, double* pGy) const
{
    // Central differences of the rounded samples one step left and right, and one step up and
    // down. For example, l=10 and r=14 give Gx=2. Each neighbour is preset to the centre value, so
    // a read that leaves it unchanged counts that side as flat.
    double c = 0.0;
    GetPixelRounded(nBand, dRow, dCol, &c);
    double l = c, r = c, t = c, b = c;
    GetPixelRounded(nBand, dRow, dCol - 1.0, &l);
    GetPixelRounded(nBand, dRow, dCol + 1.0, &r);
    GetPixelRounded(nBand, dRow - 1.0, dCol, &t);
    GetPixelRounded(nBand, dRow + 1.0, dCol, &b);
    *pGx = (r - l) / 2.0;
    *pGy = (b - t) / 2.0;
    return 0;
}

int CErdasImage::GradientBicubic(int nBand, double dRow, double dCol, double* pGx, double* pGy) const
{
    // Same central differences, taken from bicubic samples. The centre itself is not read.
    double l, r, t, b;
    GetPixelBicubic(nBand, dRow, dCol - 1.0, &l);
    GetPixelBicubic(nBand, dRow, dCol + 1.0, &r);
    GetPixelBicubic(nBand, dRow - 1.0, dCol, &t);
    GetPixelBicubic(nBand, dRow + 1.0, dCol, &b);
    *pGx = (r - l) / 2.0;
    *pGy = (b - t) / 2.0;
    return 0;
}

// ---- 3 x 3 tests -------------------------------------------------------------------

bool CErdasImage::IsFlat3x3(int nBand, int nRow, int nCol) const
{
    // True only when all nine cells of the 3 x 3 block equal the value at (nRow, nCol). That cell
    // is the block's top-left corner, not its centre, since i and j run 0..2.
    double c = 0.0;
    if (nBand < 0 || nBand >= m_Header.NBANDS || !GetPixel(nBand, nRow, nCol, &c))
        return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double v = -1.0;
            // Skips the read when nRow + i or nCol + j would exceed INT_MAX.
            if (nRow <= INT_MAX - i && nCol <= INT_MAX - j)
                GetPixel(nBand, nRow + i, nCol + j, &v);
            if (v != c)
                return false;
        }
    return true;
}

// Strict maximum: any readable neighbour equal to or above the centre fails. For example, centre 5
// with a neighbour 5 gives false. Neighbours GetPixel cannot read are ignored, so edge pixels are
// compared only with in-image neighbours.
bool CErdasImage::IsLocalMax3x3(int nBand, int nRow, int nCol) const
{
    double c = 0.0;
    if (nBand < 0 || nBand >= m_Header.NBANDS || !GetPixel(nBand, nRow, nCol, &c))
        return false;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j) {
            double v = 0.0;
            // The centre lies inside, so its neighbours' indices cannot overflow.
            if ((i != 0 || j != 0) && GetPixel(nBand, nRow + i, nCol + j, &v) && !(v < c))
                return false;
        }
    return true;
}

// Scans band 0's bytes in row order and returns on the first neighbour with enough relative
// contrast. It returns 1 when the neighbour is brighter by more than dThreshold of the neighbour's
// value. For example, c=100 and n=150 give 50/150 = 0.33, which exceeds 0.3. It returns 2 when the
// neighbour is darker by more than dThreshold of the centre. It returns 0 otherwise.
int CErdasImage::TestContrast3x3(int x, int y, double dThreshold) const
{
    // Border pixels are excluded so that all nine cells lie inside the image.
    if (!HasPixels() || x < 1 || y < 1 || x >= m_Header.ICOLS - 1 || y >= m_Header.IROWS - 1)
        return 0;
    const std::size_t nCols = static_cast<std::size_t>(m_Header.ICOLS);
    const unsigned char* p = m_ppBands[0];
    const double c = p[static_cast<std::size_t>(y) * nCols + static_cast<std::size_t>(x)];
    for (int r = y - 1; r <= y + 1; ++r)
        for (int k = x - 1; k <= x + 1; ++k) {
            const double n = p[static_cast<std::size_t>(r) * nCols + static_cast<std::size_t>(k)];
            // n > c guarantees n > 0, and n < c on the next test guarantees c > 0, so neither
            // division is by zero.
            if (n > c && (n - c) / n > dThreshold)
                return 1;
            if (n < c && (c - n) / c > dThreshold)
                return 2;
        }
    return 0;
}

// Searches rings of radius 1 to nRadius around (*pX, *pY), nearest ring first. For each column
// offset dx it tests the two rows at vertical distance sqrt(k^2 - dx^2), widened by half a cell.
// The first hit overwrites *pX and *pY and returns TestContrast3x3's code. With no hit, it returns
// 0 and leaves them unchanged.
int CErdasImage::FindContrastPoint(int* pX, int* pY, int nRadius, double dThreshold) const
{
    const int x = *pX, y = *pY;
    for (int k = 1; k <= nRadius; ++k)
        for (int dx = -k; dx <= k; ++dx) {
            const double h = std::sqrt(double(k) * k - double(dx) * dx);
            const std::int64_t nx = std::int64_t(x) + dx;
            const double yy[2] = {y - h - 0.5, y + h + 0.5};
            for (double v : yy) {
                int ny = 0;
                // Positions beyond the int range are outside the image too.
                if (nx < INT_MIN || nx > INT_MAX || !qv::TruncToInt(v, &ny))
                    continue;
                const int r = TestContrast3x3(static_cast<int>(nx), ny, dThreshold);
                if (r > 0) {
                    *pX = static_cast<int>(nx);
                    *pY = ny;
                    return r;
                }
            }
        }
    return 0;
}

// ---- template correlation ------------------------------------------------------------

double CErdasImage::CorrelationAt(const CErdasImage* pSearch, int x, int y) const
{
    // This image is the template. Its band 0 bytes are compared with the same-sized patch of
    // pSearch's band 0 centred on (x, y). For example, a 5-wide template at x=10 starts at column
    // 8. Returns 0.0 when the patch leaves the search image.
    const int w = m_Header.ICOLS, h = m_Header.IROWS;
    if (pSearch == nullptr || !HasPixels() || !pSearch->HasPixels())
        return 0.0;
    const std::int64_t x0 = std::int64_t(x) - w / 2;
    const std::int64_t y0 = std::int64_t(y) - h / 2;
    if (x0 < 0 || y0 < 0 || x0 + w > pSearch->m_Header.ICOLS || y0 + h > pSearch->m_Header.IROWS)
        return 0.0;
    // Byte sums are exact in integers; a 64-bit sum of products cannot overflow here.
    const std::size_t nSearchCols = static_cast<std::size_t>(pSearch->m_Header.ICOLS);
    const unsigned char* pT = m_ppBands[0];
    const unsigned char* pS = pSearch->m_ppBands[0] + static_cast<std::size_t>(y0) * nSearchCols + static_cast<std::size_t>(x0);
    std::uint64_t ss = 0, sss = 0, sts = 0;
    for (int r = 0; r < h; ++r, pT += w, pS += nSearchCols) {
        std::uint32_t rs = 0, rss = 0, rts = 0;   // one row: at most 2^31 / 65025 pixels wide
        // 32768 pixels of at most 255 * 255 = 65025 sum to about 2.13e9, below 2^32. Wider rows
        // accumulate directly in 64 bits.
        if (w <= 32768) {
            for (int c = 0; c < w; ++c) {
                const std::uint32_t s = pS[c];
                rs += s;
                rss += s * s;
                rts += std::uint32_t(pT[c]) * s;
            }
            ss += rs;
            sss += rss;
            sts += rts;
        } else {
            for (int c = 0; c < w; ++c) {
                const std::uint64_t s = pS[c];
                ss += s;
                sss += s * s;
                sts += std::uint64_t(pT[c]) * s;
            }
        }
    }
    const double n = double(w) * double(h);
    // The template's own sums come from m_dSum and m_dSumSq, not from its pixels. They must
    // therefore match its current band 0 before this call.
    return CorrCoefFromSums(m_dSum, m_dSumSq, double(ss), double(sss), double(sts), n);
}

// ---- bitmaps ---------------------------------------------------------------------------

namespace {

// Writes in host byte order.
void PutU16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }
void PutU32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
void PutI32(std::uint8_t* p, std::int32_t v) { std::memcpy(p, &v, 4); }

// Pixels per metre of a cell size in map units (metres); 0 for a zero or
// unusable cell size.
std::int32_t PixelsPerMetre(float fCell)
{
    if (fCell == 0.0f || std::isnan(fCell))
        return 0;
    return qv::TruncToIntSaturated(1000000.0 / static_cast<double>(fCell));
}

// The packed bitmap of nBands (1 to 3) bands of an image, read as bytes.
std::vector<std::uint8_t> MakeDib(const LanHeader& h, unsigned char* const* ppBands, int nBands)
{
    // Builds a packed device-independent bitmap: a 40-byte BITMAPINFOHEADER, a grey palette for
    // one or two bands, then bottom-up pixel rows. Returns an empty vector on bad input or when
    // memory runs out.
    std::vector<std::uint8_t> dib;
    if (ppBands == nullptr || nBands < 1 || h.ICOLS < 1 || h.IROWS < 1)
        return dib;
    constexpr std::size_t kHeader = 40;
    // Width rounded up to a multiple of 4 pixels. For example, ICOLS=10 gives 12. This keeps each
    // row a multiple of 4 bytes at both 8 and 24 bits per pixel.
    const std::int64_t nPadded = (std::int64_t(h.ICOLS) + 3) / 4 * 4;
    // Three bands make a 24-bit bitmap without a palette. Otherwise there are 256 four-byte
    // palette entries.
    const std::size_t nPalette = nBands == 3 ? 0 : 256 * 4;
    std::uint64_t nImage = 0;
    // The image size must fit the 32-bit size field written at offset 20.
    if (nPadded > INT_MAX || !qv::ImageBytes(h.IROWS, nPadded, nBands, &nImage) || nImage > 0xFFFFFFFFull
        || !qv::MemoryCanHold(nImage + kHeader + nPalette)) {
        qv::AfxMessageBox(kOutOfMemoryText, qv::MB_ICONEXCLAMATION);
        return dib;
    }
    try {
        // Every pixel byte starts white, so the padding columns are white.
        dib.assign(kHeader + nPalette + static_cast<std::size_t>(nImage), 255);
    } catch (const std::bad_alloc&) {
        qv::AfxMessageBox(kOutOfMemoryText, qv::MB_ICONEXCLAMATION);
        return {};
    }
    std::uint8_t* p = dib.data();
    PutU32(p + 0, 40);
    // The header width is the padded width, so the padding columns are part of the picture.
    PutI32(p + 4, static_cast<std::int32_t>(nPadded));
    PutI32(p + 8, h.IROWS);
    PutU16(p + 12, 1);
    PutU16(p + 14, static_cast<std::uint16_t>(8 * nBands));
    PutU32(p + 16, 0);
    PutU32(p + 20, static_cast<std::uint32_t>(nImage));
    PutI32(p + 24, PixelsPerMetre(h.XCELL));
    PutI32(p + 28, PixelsPerMetre(h.YCELL));
    PutU32(p + 32, 0);
    PutU32(p + 36, 0);
    // Entry i of the palette is grey level i, written to all four bytes.
    for (std::size_t i = 0; i < nPalette / 4; ++i)
        std::memset(p + kHeader + 4 * i, static_cast<int>(i), 4);
    // Two bands have no display form: the bitmap stays white.
    if (nBands == 2)
        return dib;
    std::uint8_t* pBits = p + kHeader + nPalette;
    const auto nCols = static_cast<std::size_t>(h.ICOLS);
    const std::size_t nStride = static_cast<std::size_t>(nPadded) * static_cast<std::size_t>(nBands);
    for (int r = 0; r < h.IROWS; ++r) {
        // Stored rows run bottom-up.
        std::uint8_t* pRow = pBits + static_cast<std::size_t>(h.IROWS - 1 - r) * nStride;
        const std::size_t nSrc = static_cast<std::size_t>(r) * nCols;
        if (nBands == 1) {
            std::memcpy(pRow, ppBands[0] + nSrc, nCols);
            continue;
        }
        // 24-bit bitmap pixels are stored blue, green, red. Band 0 therefore shows as blue, and
        // band 2 as red.
        for (std::size_t c = 0; c < nCols; ++c)
            for (int b = 0; b < 3; ++b)
                pRow[3 * c + std::size_t(b)] = ppBands[b][nSrc + c];
    }
    return dib;
}

} // namespace

// Uses at most three bands. A two-band image gives an all-white bitmap, and bands beyond the third
// are ignored.
std::vector<std::uint8_t> CErdasImage::CreateDib() const
{
    if (!HasPixels())
        return {};
    return MakeDib(m_Header, m_ppBands, std::min<int>(m_Header.NBANDS, 3));
}

std::vector<std::uint8_t> CErdasImage::CreateGrayDib() const
{
    if (!HasPixels())
        return {};
    return MakeDib(m_Header, m_ppBands, 1);
}

// ---- colour buffers ---------------------------------------------------------------------

int CErdasImage::GetRgbBuffer(std::uint8_t* pOut) const
{
    if (pOut == nullptr || !HasPixels())
        return -1;
    const int n = std::min<int>(m_Header.NBANDS, 3);
    const std::size_t nPixels = static_cast<std::size_t>(m_Header.IROWS) * static_cast<std::size_t>(m_Header.ICOLS);
    for (int b = 0; b < n; ++b) {
        const unsigned char* pBand = m_ppBands[b];
        for (std::size_t i = 0; i < nPixels; ++i)
            pOut[std::size_t(n) * i + std::size_t(b)] = pBand[i];
    }
    return 1;
}

// The reverse layout, covering every band and the full pixel size. pIn holds NBANDS values of
// m_nBytesPerPixel bytes per pixel, with the bands of each pixel adjacent.
int CErdasImage::SetFromRgbBuffer(const std::uint8_t* pIn)
{
    if (pIn == nullptr || !HasPixels())
        return -1;
    const std::size_t n = m_Header.NBANDS;
    const std::size_t nBpp = static_cast<std::size_t>(m_nBytesPerPixel);
    const std::size_t nPixels = static_cast<std::size_t>(m_Header.IROWS) * static_cast<std::size_t>(m_Header.ICOLS);
    for (std::size_t b = 0; b < n; ++b) {
        unsigned char* pBand = m_ppBands[b];
        for (std::size_t i = 0; i < nPixels; ++i)
            std::memcpy(pBand + i * nBpp, pIn + (i * n + b) * nBpp, nBpp);
    }
    return 1;
}

// A LAN path writes the buffer straight to the file as three bands and leaves the image unchanged.
// Any other path first copies the buffer into this image's bands, then writes the image.
int CErdasImage::WriteRgb(const std::string& strPath, const std::uint8_t* pBuffer)
{
    if (IsLanPath(strPath))
        return WriteLanRgb(strPath, pBuffer);
    SetFromRgbBuffer(pBuffer);
    return WriteImage(strPath);
}

// Writes a LAN file from an interleaved buffer of 3 bytes per pixel, with row r starting at r *
// ICOLS * 3. Each row is stored as three band rows in turn. The write goes through CAtomicReplace:
// Create, writes, then Commit. Every failed step calls Abort and returns -1.
int CErdasImage::WriteLanRgb(const std::string& strPath, const std::uint8_t* pBuffer) const
{
    if (pBuffer == nullptr || m_Header.ICOLS < 1 || m_Header.IROWS < 1)
        return -1;
    // The file says three bands; the image keeps its own band count.
    LanHeader h = m_Header;
    h.NBANDS = 3;
    qv::CAtomicReplace file(strPath);
    // GDAL reads LAN files too: an earlier file's side file does not outlive it.
    file.SetSideFileSuffix(qv::kGdalSideFileSuffix);
    if (!file.Create())
        return -1;
    std::FILE* fp = file.Stream();
    // The header is written as its raw sizeof(LanHeader) bytes.
    if (fp == nullptr || std::fwrite(&h, sizeof h, 1, fp) != 1) {
        file.Abort();
        return -1;
    }
    const auto nCols = static_cast<std::size_t>(m_Header.ICOLS);
    std::vector<std::uint8_t> row;
    try {
        row.resize(nCols);
    } catch (const std::bad_alloc&) {
        file.Abort();
        return -1;
    }
    for (int r = 0; r < m_Header.IROWS; ++r) {
        // Each file row is split into three band rows by taking every third byte, at offset b.
        const std::uint8_t* pSrc = pBuffer + static_cast<std::size_t>(r) * nCols * 3;
        for (std::size_t b = 0; b < 3; ++b) {
            for (std::size_t c = 0; c < nCols; ++c)
                row[c] = pSrc[3 * c + b];
            if (std::fwrite(row.data(), 1, nCols, fp) != nCols) {
                file.Abort();
                return -1;
            }
        }
    }
    if (!file.Commit())
        return -1;
    return 1;
}

// Reads a LAN header into this image's m_Header, then the band rows of each image row. The first
// min(NBANDS, 3) bands are interleaved into pOut. Extra bands are still read so that the file
// position stays on the next row. For example, NBANDS=4 reads four band rows per row and stores
// three.
int CErdasImage::ReadLanRgb(std::FILE* pFile, std::uint8_t* pOut)
{
    if (pFile == nullptr || pOut == nullptr || ReadHeader(pFile) != 1)
        return -1;
    const LanHeader& h = m_Header;
    if (h.ICOLS < 1 || h.IROWS < 1 || h.NBANDS < 1)
        return -1;
    const int n = std::min<int>(h.NBANDS, 3);
    const auto nCols = static_cast<std::size_t>(h.ICOLS);
    // The rows must be in the file before a row buffer is sized by its header.
    std::uint64_t nNeed = 0;
    struct stat st {};
    // nNeed counts one byte per value, matching the byte rows read below.
    if (!qv::ImageBytes(h.IROWS, h.ICOLS, h.NBANDS, &nNeed))
        return -1;
    // The size check applies only to regular files. Other streams rely on fread returning a short
    // count.
    if (::fstat(::fileno(pFile), &st) == 0 && S_ISREG(st.st_mode)) {
        const long nPos = std::ftell(pFile);
        if (nPos < 0 || static_cast<std::uint64_t>(st.st_size) < static_cast<std::uint64_t>(nPos)
            || static_cast<std::uint64_t>(st.st_size) - static_cast<std::uint64_t>(nPos) < nNeed)
            return -1;
    }
    std::vector<std::uint8_t> row;
    try {
        row.resize(nCols);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (int r = 0; r < h.IROWS; ++r) {
        std::uint8_t* pDst = pOut + static_cast<std::size_t>(r) * nCols * static_cast<std::size_t>(n);
        for (int b = 0; b < h.NBANDS; ++b) {
            if (std::fread(row.data(), 1, nCols, pFile) != nCols)
                return -1;
            if (b >= n)
                continue;
            for (std::size_t c = 0; c < nCols; ++c)
                pDst[std::size_t(n) * c + std::size_t(b)] = row[c];
        }
    }
    return 1;
}
