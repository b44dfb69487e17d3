// CImgProcess: ring and block descriptors of points of a byte image.

#include "imaging/ImgProcess.h"

#include "imaging/ImgProcessInternal.h"
#include "numerics/NumericCast.h"

#include <cstddef>

namespace {

// Band 0 rows of the w x w window centred on the truncated position, or
// false when the position or the window leaves the raster.
bool WindowRows(const CErdasImage* pImg, double x, double y, int h, const unsigned char** ppRows)
{
    int cx = 0;
    int cy = 0;
    if (!qv::TruncToInt(x, &cx) || !qv::TruncToInt(y, &cy))
        return false;
    const CImageSize sz = pImg->GetSize();
    if (cx < h || cy < h || cx > sz.cx - 1 - h || cy > sz.cy - 1 - h)
        return false;
    const unsigned char* pBand = pImg->GetBands()[0];
    for (int i = 0; i <= 2 * h; ++i)
        ppRows[i] = pBand + static_cast<std::size_t>(cy - h + i) * static_cast<std::size_t>(sz.cx) + static_cast<std::size_t>(cx - h);
    return true;
}

double WindowMean(const unsigned char* const* W, int w)
{
    double dSum = 0.0;
    for (int i = 0; i < w; ++i)
        for (int j = 0; j < w; ++j)
            dSum += W[i][j];
    return dSum / (static_cast<double>(w) * w);
}

// Sets the position and the builders' scale and response.
void SetPlace(FeaturePoint* pFp, double x, double y)
{
    pFp->m_dX = x;
    pFp->m_dY = y;
    pFp->m_dScale = 1.0;
    pFp->m_dResponse = 0.0;
}

// Divides the values from index nFrom on by the mean; a mean of 0 (an
// all-black window) leaves them as they are.
void Normalise(FeaturePoint* pFp, std::size_t nFrom, double dMean)
{
    if (dMean == 0.0)
        return;
    for (std::size_t i = nFrom; i < pFp->m_descriptor.size(); ++i)
        pFp->m_descriptor[i] /= dMean;
}

// The block means of the block descriptor: first row, first column, rows,
// columns of the 17 x 17 window; four rings of eight, each circling the
// centre clockwise from above and right of it.
struct BlockSpec {
    int r0, c0, rows, cols;
};
constexpr BlockSpec kBlocks[32] = {
    {6, 8, 1, 2},  {6, 10, 2, 1}, {8, 10, 2, 1}, {10, 9, 1, 2}, {10, 7, 1, 2}, {9, 6, 2, 1},  {7, 6, 2, 1},  {6, 6, 1, 2},
    {5, 8, 1, 3},  {5, 11, 3, 1}, {8, 11, 3, 1}, {11, 9, 1, 3}, {11, 6, 1, 3}, {9, 5, 3, 1},  {6, 5, 3, 1},  {5, 5, 1, 3},
    {3, 8, 2, 4},  {4, 12, 4, 2}, {8, 12, 4, 2}, {12, 9, 2, 4}, {12, 5, 2, 4}, {9, 3, 4, 2},  {5, 3, 4, 2},  {3, 4, 2, 4},
    {0, 8, 3, 6},  {2, 14, 6, 3}, {8, 14, 6, 3}, {14, 9, 3, 6}, {14, 3, 3, 6}, {9, 0, 6, 3},  {3, 0, 6, 3},  {0, 2, 3, 6},
};

using Builder = int (*)(const CErdasImage*, double, double, int, FeaturePoint*, bool);

// The list builders: every point inside the margin gets a new feature.
int BuildList(const CErdasImage* pImg, const std::vector<CPoint2D>* pPoints, int w, std::vector<FeaturePoint>* pOut,
              bool bNormalise, Builder build)
{
    const CImageSize sz = pImg->GetSize();
    if (sz.cx < w || sz.cy < w)
        return 0;
    int nId = 0;
    for (const CPoint2D& pt : *pPoints) {
        int x = 0;
        int y = 0;
        if (!qv::TruncToInt(pt.x, &x) || !qv::TruncToInt(pt.y, &y) || x < w || x >= sz.cx - w || y < w || y >= sz.cy - w)
            continue;
        FeaturePoint fp;
        if (build(pImg, pt.x, pt.y, w, &fp, bNormalise) != 1)
            continue;
        fp.m_nId = nId++;
        pOut->push_back(std::move(fp));
    }
    return 1;
}

} // namespace

int CImgProcess::RingDescriptor(const CErdasImage* pImg, double x, double y, int w, FeaturePoint* pFp, bool bNormalise)
{
    if (pFp == nullptr || w < 1 || w % 2 == 0 || !qv::IsByteImage(pImg))
        return IMGP_ERR_ARGUMENT;
    const int h = w / 2;
    std::vector<const unsigned char*> rows(static_cast<std::size_t>(w));
    if (!WindowRows(pImg, x, y, h, rows.data()))
        return IMGP_ERR_ARGUMENT;
    const unsigned char* const* W = rows.data();
    const double dMean = bNormalise ? WindowMean(W, w) : 0.0;
    SetPlace(pFp, x, y);
    const std::size_t nFrom = pFp->m_descriptor.size();
    std::vector<double>& d = pFp->m_descriptor;
    d.reserve(nFrom + static_cast<std::size_t>(w) * static_cast<std::size_t>(w) - 1);
    auto diff = [W](int r, int c, int rn, int cn) { return static_cast<double>(W[r][c]) - static_cast<double>(W[rn][cn]); };
    for (int r = 1; r <= h; ++r) {
        const int lo = h - r;
        const int hi = h + r;
        // Right side, bottom to top: corners step diagonally inwards, side pixels left.
        d.push_back(diff(hi, hi, hi - 1, hi - 1));
        for (int row = hi - 1; row > lo; --row)
            d.push_back(diff(row, hi, row, hi - 1));
        d.push_back(diff(lo, hi, lo + 1, hi - 1));
        // Top side, right to left: each pixel minus the one below it.
        for (int col = hi - 1; col > lo; --col)
            d.push_back(diff(lo, col, lo + 1, col));
        // Left side, top to bottom.
        d.push_back(diff(lo, lo, lo + 1, lo + 1));
        for (int row = lo + 1; row < hi; ++row)
            d.push_back(diff(row, lo, row, lo + 1));
        d.push_back(diff(hi, lo, hi - 1, lo + 1));
        // Bottom side, left to right: each pixel minus the one above it.
        for (int col = lo + 1; col < hi; ++col)
            d.push_back(diff(hi, col, hi - 1, col));
    }
    if (bNormalise)
        Normalise(pFp, nFrom, dMean);
    return 1;
}

int CImgProcess::ComputeRingDescriptors(const CErdasImage* pImg, const std::vector<CPoint2D>* pPoints, int w,
                                        std::vector<FeaturePoint>* pOut, bool bNormalise)
{
    if (pPoints == nullptr || pOut == nullptr || w < 1 || w % 2 == 0 || !qv::IsByteImage(pImg))
        return IMGP_ERR_ARGUMENT;
    return BuildList(pImg, pPoints, w, pOut, bNormalise, &RingDescriptor);
}

int CImgProcess::BlockMean(const unsigned char* const* ppWindow, int nRow0, int nCol0, int nRows, int nCols)
{
    if (ppWindow == nullptr || nRows < 1 || nCols < 1)
        return 0;
    double dSum = 0.0;
    for (int r = nRow0; r < nRow0 + nRows; ++r)
        for (int c = nCol0; c < nCol0 + nCols; ++c)
            dSum += ppWindow[r][c];
    return static_cast<int>(dSum / (static_cast<double>(nRows) * nCols) + 0.5);
}

int CImgProcess::BlockDescriptor(const CErdasImage* pImg, double x, double y, int /*w*/, FeaturePoint* pFp, bool bNormalise)
{
    constexpr int kSize = 17;
    if (pFp == nullptr || !qv::IsByteImage(pImg))
        return IMGP_ERR_ARGUMENT;
    const unsigned char* W[kSize];
    if (!WindowRows(pImg, x, y, kSize / 2, W))
        return IMGP_ERR_ARGUMENT;
    const double dMean = bNormalise ? WindowMean(W, kSize) : 0.0;
    SetPlace(pFp, x, y);
    const std::size_t nFrom = pFp->m_descriptor.size();
    std::vector<double>& d = pFp->m_descriptor;
    // The centre, then its neighbours clockwise from the one above.
    static constexpr int kNeighbours[9][2] = {{8, 8}, {7, 8}, {7, 9}, {8, 9}, {9, 9}, {9, 8}, {9, 7}, {8, 7}, {7, 7}};
    for (const auto& rc : kNeighbours)
        d.push_back(W[rc[0]][rc[1]]);
    for (const BlockSpec& b : kBlocks)
        d.push_back(BlockMean(W, b.r0, b.c0, b.rows, b.cols));
    if (bNormalise)
        Normalise(pFp, nFrom, dMean);
    return 1;
}

int CImgProcess::ComputeBlockDescriptors(const CErdasImage* pImg, const std::vector<CPoint2D>* pPoints, int w,
                                         std::vector<FeaturePoint>* pOut, bool bNormalise)
{
    // The 17 x 17 window reaches 8 pixels from its centre.
    if (pPoints == nullptr || pOut == nullptr || w < 8 || !qv::IsByteImage(pImg))
        return IMGP_ERR_ARGUMENT;
    return BuildList(pImg, pPoints, w, pOut, bNormalise, &BlockDescriptor);
}
