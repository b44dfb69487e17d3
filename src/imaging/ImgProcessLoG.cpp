// CImgProcess: the Laplacian of Gaussian, its zero crossings and the list of
// marked pixels.

#include "imaging/ImgProcess.h"

#include "imaging/ImgProcessInternal.h"
#include "platform/AtomicReplace.h"

#include <charconv>
#include <cstdint>
#include <string>

using qv::SeparablePass;

namespace {

// The Gaussian and its second derivative for sigma; 1 or the builders' code.
int BuildLoGKernels(double sigma, FilterKernel* pG, FilterKernel* pD)
{
    // A code other than 1 from the Gaussian is returned as is and the second-derivative kernel is
    // then not built; both kernels must be ready before any pass runs.
    const int r = CImgProcess::GaussianKernel(sigma, pG);
    return r != 1 ? r : CImgProcess::LoGKernel(sigma, pD);
}

// dst must be a float image of src's size and band count, and not src.
bool ValidLoGTarget(const CErdasImage* pSrc, const CErdasImage* pDst)
{
    // Rejects a source without pixels, a destination that is not float, and one image passed as
    // both, so the passes always read from an image other than the one they write.
    if (!qv::HasPixels(pSrc) || !qv::IsFloatImage(pDst) || pSrc == pDst)
        return false;
    const CImageSize a = pSrc->GetSize();
    const CImageSize b = pDst->GetSize();
    return a.cx == b.cx && a.cy == b.cy && pSrc->GetBandCount() == pDst->GetBandCount();
}

// The Laplacian's two passes: the second derivative across rows (the
// Gaussian along rows, the derivative along columns), then along rows.
SeparablePass AcrossRows(const FilterKernel& g, const FilterKernel& d)
{
    // MakePass takes the row kernel first, so here g smooths along each row and d differentiates
    // down the columns; AlongRows swaps the two, and the Laplacian is the sum of the two second
    // derivatives.
    return qv::MakePass(&g, &d);
}

SeparablePass AlongRows(const FilterKernel& g, const FilterKernel& d)
{
    return qv::MakePass(&d, &g);
}

// Writes 255 for each pixel at a sign change and 0 elsewhere; a negative pixel is never marked.
// For v = 1 and threshold 3, t = -2, so a neighbour must be below -2; for v = 5 and threshold 2, t
// clamps to 0, so any negative neighbour marks it.
template <class T>
void DetectZeroCrossings(int nCols, int nRows, const T* pBand, unsigned char* pOut, double threshold)
{
    // Rows are packed back to back, nCols samples each, in both the input band and the output.
    const auto nStride = static_cast<std::size_t>(nCols);
    for (int r = 0; r < nRows; ++r) {
        // Rows and columns past the edge repeat the edge.
        const T* up = pBand + static_cast<std::size_t>(r > 0 ? r - 1 : 0) * nStride;
        const T* cur = pBand + static_cast<std::size_t>(r) * nStride;
        const T* dn = pBand + static_cast<std::size_t>(r < nRows - 1 ? r + 1 : r) * nStride;
        unsigned char* out = pOut + static_cast<std::size_t>(r) * nStride;
        for (int c = 0; c < nCols; ++c) {
            // At the left edge cl = c, so the left neighbour is the pixel itself; cr does the same
            // at the right edge.
            const int cl = c > 0 ? c - 1 : 0;
            const int cr = c < nCols - 1 ? c + 1 : c;
            const double v = cur[c];
            unsigned char mark = 0;
            if (v > 0.0) {
                // Some neighbour negative and more than the threshold below v.
                double t = v - threshold;
                if (t > 0.0)
                    t = 0.0;
                const double nb[8] = {up[cl], up[c], up[cr], cur[cl], cur[cr], dn[cl], dn[c], dn[cr]};
                for (double x : nb)
                    if (x < t) {
                        mark = 255;
                        break;
                    }
            } else if (v == 0.0) {
                // Opposite neighbours of unlike sign, more than twice the
                // threshold apart; the sign of the first one decides.
                const double pairs[4][2] = {{up[cl], dn[cr]}, {up[c], dn[c]}, {up[cr], dn[cl]}, {cur[cl], cur[cr]}};
                for (const auto& pr : pairs) {
                    const double a = pr[0];
                    const double b = pr[1];
                    // With threshold 0.5 and a = -1, b must exceed 0; with a = -3, b need only
                    // exceed -2, so it may still be negative.
                    if ((a < 0.0 && b > a + 2.0 * threshold) || (a > 0.0 && b < a - 2.0 * threshold)) {
                        mark = 255;
                        break;
                    }
                }
            }
            out[c] = mark;
        }
    }
}

} // namespace

// Both passes go to the engine in one call over every band, with no file in between.
int CImgProcess::LaplacianOfGaussian(const CErdasImage* pSrc, double sigma, CErdasImage* pDst)
{
    if (!ValidLoGTarget(pSrc, pDst))
        return IMGP_ERR_ARGUMENT;
    FilterKernel g;
    FilterKernel d;
    const int r = BuildLoGKernels(sigma, &g, &d);
    if (r != 1)
        return r;
    const SeparablePass passes[2] = {AcrossRows(g, d), AlongRows(g, d)};
    return qv::RunSeparableBands(pSrc, pDst, passes, 2, pSrc->GetBandCount());
}

// Gives the same result as LaplacianOfGaussian, with the first pass held in a temporary LAN file
// between two engine calls; temp removes its file when it leaves scope, on every return path.
int CImgProcess::LaplacianOfGaussianViaTempFile(const CErdasImage* pSrc, double sigma, CErdasImage* pDst)
{
    if (!ValidLoGTarget(pSrc, pDst))
        return IMGP_ERR_ARGUMENT;
    FilterKernel g;
    FilterKernel d;
    int r = BuildLoGKernels(sigma, &g, &d);
    if (r != 1)
        return r;
    const int nBands = pSrc->GetBandCount();
    const SeparablePass first = AcrossRows(g, d);
    r = qv::RunSeparableBands(pSrc, pDst, &first, 1, nBands);
    if (r != 1)
        return r;
    qv::CTempRaster temp(pSrc->GetFileName(), "_temp");
    if (temp.Write(*pDst) != 1) {
        // Zeroing keeps dst from being handed back holding only the first pass.
        pDst->Fill(0.0);
        return IMGP_ERR_TEMPFILE;
    }
    const SeparablePass second = AlongRows(g, d);
    // The second pass reads src again, so overwriting dst loses nothing: the first pass is already
    // in the file.
    r = qv::RunSeparableBands(pSrc, pDst, &second, 1, nBands);
    if (r != 1)
        return r;
    // temp still exists here; its file goes only when the function returns.
    if (pDst->AddImageFile(temp.Path()) != 1) {
        pDst->Fill(0.0);
        return IMGP_ERR_TEMPFILE;
    }
    return 1;
}

int CImgProcess::ZeroCrossings(const CErdasImage* pLog, CErdasImage* pDst, double threshold)
{
    // Only band 0 of each image is used and band counts are not compared; dst must be one byte per
    // pixel, with the same columns and rows.
    if (!qv::IsFloatImage(pLog) || !qv::HasPixels(pDst) || pDst->GetPackType() != LAN_U8)
        return IMGP_ERR_ARGUMENT;
    const CImageSize a = pLog->GetSize();
    const CImageSize b = pDst->GetSize();
    if (a.cx != b.cx || a.cy != b.cy)
        return IMGP_ERR_ARGUMENT;
    const unsigned char* pBand = pLog->GetBands()[0];
    unsigned char* pOut = pDst->GetBands()[0];
    if (pLog->GetPackType() == LAN_F32)
        return ZeroCrossingsF32(a.cx, a.cy, reinterpret_cast<const float*>(pBand), pOut, threshold);
    // Any float pack that is not LAN_F32 is read as doubles.
    return ZeroCrossingsF64(a.cx, a.cy, reinterpret_cast<const double*>(pBand), pOut, threshold);
}

int CImgProcess::ZeroCrossingsF32(int nCols, int nRows, const float* pBand, unsigned char* pOut, double threshold)
{
    DetectZeroCrossings(nCols, nRows, pBand, pOut, threshold);
    return 1;
}

int CImgProcess::ZeroCrossingsF64(int nCols, int nRows, const double* pBand, unsigned char* pOut, double threshold)
{
    DetectZeroCrossings(nCols, nRows, pBand, pOut, threshold);
    return 1;
}

// Writes one line "number, column, row" per pixel above 0, numbering on across bands; a pack other
// than U8, F32 or F64 commits a file with no lines. -1 leaves the target untouched when the file
// cannot be made, written or committed.
int CImgProcess::WriteNonZeroPixels(const std::string& strPath, const CErdasImage* pImage)
{
    if (!qv::HasPixels(pImage))
        return -1;
    qv::CAtomicReplace file(strPath);
    std::FILE* pFile = file.Create() ? file.Stream() : nullptr;
    if (pFile == nullptr)
        return -1;
    const CImageSize sz = pImage->GetSize();
    const int nPack = pImage->GetPackType();
    const bool bKnown = nPack == LAN_U8 || nPack == LAN_F32 || nPack == LAN_F64;
    std::string text;
    text.reserve(1 << 16);
    bool bOk = true;
    std::int64_t nNumber = 0;   // a large image can mark more pixels than an int counts
    auto append = [&text](std::int64_t v) {
        char buf[24];
        // 24 chars hold any int64 in decimal, which needs at most 20 with the sign.
        const auto res = std::to_chars(buf, buf + sizeof buf, v);
        text.append(buf, res.ptr);
    };
    for (int b = 0; b < pImage->GetBandCount() && bKnown && bOk; ++b) {
        const unsigned char* pBand = pImage->GetBands()[b];
        for (int r = 0; r < sz.cy && bOk; ++r) {
            const std::size_t nRow = static_cast<std::size_t>(r) * static_cast<std::size_t>(sz.cx);
            for (int c = 0; c < sz.cx; ++c) {
                const std::size_t i = nRow + static_cast<std::size_t>(c);
                double v = 0.0;
                if (nPack == LAN_U8)
                    v = pBand[i];
                else if (nPack == LAN_F32)
                    v = reinterpret_cast<const float*>(pBand)[i];
                else
                    v = reinterpret_cast<const double*>(pBand)[i];
                // The negated test also skips NaN.
                if (!(v > 0.0))
                    continue;
                append(nNumber++);
                text += ", ";
                append(c);
                text += ", ";
                append(r);
                text += '\n';
            }
            // Flushing after whole rows keeps the buffer near 64 KiB plus one row's text.
            if (text.size() >= (1u << 16)) {
                bOk = std::fwrite(text.data(), 1, text.size(), pFile) == text.size();
                text.clear();
            }
        }
    }
    if (bOk && !text.empty())
        bOk = std::fwrite(text.data(), 1, text.size(), pFile) == text.size();
    if (!bOk || !file.Commit()) {
        file.Abort();
        return -1;
    }
    return 1;
}
