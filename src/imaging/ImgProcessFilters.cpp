// CImgProcess: kernels, separable passes, Gaussian smoothing and gradients.

#include "imaging/ImgProcess.h"

#include "imaging/ImgProcessInternal.h"

#include <cmath>
#include <new>

using qv::SeparablePass;

namespace {

// Largest half width of a kernel: the squared distance of its end tap
// still fits an int.
constexpr int kMaxHalfWidth = 46340;

// Allocates n taps into the kernel (earlier taps released). -2 without memory.
int AllocTaps(FilterKernel* pKernel, int n)
{
    pKernel->Release();
    pKernel->w = new (std::nothrow) double[static_cast<std::size_t>(n)];
    if (pKernel->w == nullptr)
        return IMGP_ERR_MEMORY;
    pKernel->n = n;
    return 1;
}

bool ValidKernel(const FilterKernel* pKernel)
{
    return pKernel != nullptr && pKernel->n > 0 && pKernel->n % 2 == 1 && pKernel->w != nullptr;
}

// Runs one kernel along rows (dir 1) or columns (dir 2) of every band.
int RunOneDirection(const CErdasImage* pSrc, const FilterKernel* pKernel, int nDir, CErdasImage* pDst)
{
    if (!ValidKernel(pKernel) || !qv::HasPixels(pSrc) || !qv::IsFloatImage(pDst) || pSrc == pDst)
        return IMGP_ERR_ARGUMENT;
    const CImageSize a = pSrc->GetSize();
    const CImageSize b = pDst->GetSize();
    // Source and destination must match in width, height and band count, because the engine writes
    // each source band into the same band of the destination; the destination must be a float
    // image distinct from the source. Direction 1 filters along rows, and any other value filters
    // along columns.
    if (a.cx != b.cx || a.cy != b.cy || pSrc->GetBandCount() != pDst->GetBandCount())
        return IMGP_ERR_ARGUMENT;
    const SeparablePass pass = nDir == 1 ? qv::MakePass(pKernel, nullptr) : qv::MakePass(nullptr, pKernel);
    return qv::RunSeparableBands(pSrc, pDst, &pass, 1, pSrc->GetBandCount());
}

} // namespace

// ---- kernels ----------------------------------------------------------------------------

int CImgProcess::GaussianKernel(double sigma, FilterKernel* pKernel)
{
    // The negated comparisons also reject a NaN sigma. The half width of 3 sigma is capped so that
    // the squared tap distance computed below stays within int.
    if (pKernel == nullptr || !(sigma > 0.0) || !(3.0 * sigma <= kMaxHalfWidth))
        return IMGP_ERR_ARGUMENT;
    // For example, sigma 1 gives nHalf 3 and seven taps, and sigma 0.4 gives ceil(1.2) = 2 and
    // five taps.
    const int nHalf = static_cast<int>(std::ceil(3.0 * sigma));
    const int n = 2 * nHalf + 1;
    const int r = AllocTaps(pKernel, n);
    if (r != 1)
        return r;
    const double dTwoVar = 2.0 * sigma * sigma;
    double dSum = 0.0;
    for (int i = 0; i < n; ++i) {
        const int d2 = (i - nHalf) * (i - nHalf);
        // A sigma so small that its variance is 0 leaves only the centre tap.
        pKernel->w[i] = d2 == 0 ? 1.0 : std::exp(-d2 / dTwoVar);
        dSum += pKernel->w[i];
    }
    // Dividing by the sum makes the taps add up to 1, so smoothing a flat area leaves its value
    // unchanged.
    for (int i = 0; i < n; ++i)
        pKernel->w[i] /= dSum;
    return 1;
}

int CImgProcess::LoGKernel(double sigma, FilterKernel* pKernel)
{
    const double dVar = sigma * sigma;
    // sigma^4 divides every tap: it must neither vanish nor overflow.
    if (!(dVar * dVar > 0.0) || !std::isfinite(dVar * dVar))
        return IMGP_ERR_ARGUMENT;
    // The Laplacian-of-Gaussian taps are built on the normalised Gaussian, so a failed Gaussian
    // leaves the kernel released and returns its code.
    const int r = GaussianKernel(sigma, pKernel);
    if (r != 1)
        return r;
    const int n = pKernel->n;
    const int nHalf = n / 2;
    double dSum = 0.0;
    for (int i = 0; i < n; ++i) {
        const int d2 = (i - nHalf) * (i - nHalf);
        // Each Gaussian tap is scaled by (d^2 - sigma^2) / sigma^4. For sigma 1, the centre tap
        // becomes -g[0] and the taps at distance 2 become 3 times their Gaussian value.
        pKernel->w[i] = pKernel->w[i] * (d2 - dVar) / (dVar * dVar);
        dSum += pKernel->w[i];
    }
    // Subtracting the mean tap makes the taps sum to exactly 0, so a flat area gives a zero
    // response.
    const double dMean = dSum / n;
    for (int i = 0; i < n; ++i)
        pKernel->w[i] -= dMean;
    return 1;
}

int CImgProcess::CentralDiffKernel(FilterKernel* pKernel)
{
    if (pKernel == nullptr)
        return IMGP_ERR_ARGUMENT;
    const int r = AllocTaps(pKernel, 3);
    if (r != 1)
        return r;
    // Three taps give half the difference between the two neighbours of each sample; the centre
    // sample itself has weight 0.
    pKernel->w[0] = -0.5;
    pKernel->w[1] = 0.0;
    pKernel->w[2] = 0.5;
    return 1;
}

int CImgProcess::MakeKernel(int nType, double sigma, FilterKernel* pKernel)
{
    if (pKernel == nullptr)
        return IMGP_ERR_ARGUMENT;
    // The kernel is released before dispatch, so a failed build leaves it without taps.
    pKernel->Release();
    if (nType == 0)
        return GaussianKernel(sigma, pKernel);
    if (nType == 1)
        return LoGKernel(sigma, pKernel);
    return 1;
}

// ---- separable passes ---------------------------------------------------------------------

int CImgProcess::ConvolveRows(const CErdasImage* pSrc, const FilterKernel* pKernel, CErdasImage* pDst)
{
    return RunOneDirection(pSrc, pKernel, 1, pDst);
}

int CImgProcess::ConvolveColumns(const CErdasImage* pSrc, const FilterKernel* pKernel, CErdasImage* pDst)
{
    return RunOneDirection(pSrc, pKernel, 2, pDst);
}

int CImgProcess::ConvolveColumnsInPlace(CErdasImage* pImg, const FilterKernel* pKernel)
{
    // Unlike RunOneDirection, this accepts the same image as source and destination, and it
    // filters columns of every band.
    if (!ValidKernel(pKernel) || !qv::IsFloatImage(pImg))
        return IMGP_ERR_ARGUMENT;
    const SeparablePass pass = qv::MakePass(nullptr, pKernel);
    return qv::RunSeparableBands(pImg, pImg, &pass, 1, pImg->GetBandCount());
}

int CImgProcess::Convolve1D(const CErdasImage* pSrc, const FilterKernel* pKernel, int nDir, int nOutPack,
                            CErdasImage** ppDst)
{
    if (ppDst == nullptr || (nDir != 1 && nDir != 2) || !qv::IsFloatPack(nOutPack) || !ValidKernel(pKernel)
        || !qv::HasPixels(pSrc) || *ppDst == pSrc)
        return IMGP_ERR_ARGUMENT;
    // Only an image this call created is deleted on failure; an image passed in by the caller
    // stays with the caller.
    const bool bMade = *ppDst == nullptr;
    int r = qv::MakeImage(*pSrc, nOutPack, 0, ppDst);
    if (r != 1)
        return r;
    r = RunOneDirection(pSrc, pKernel, nDir, *ppDst);
    if (r != 1 && bMade) {
        delete *ppDst;
        *ppDst = nullptr;
    }
    return r;
}

int CImgProcess::ConvolveSeparable(const CErdasImage* pSrc, const FilterKernel* pKernel, int nOutPack,
                                   CErdasImage** ppDst)
{
    if (ppDst == nullptr || !qv::IsFloatPack(nOutPack) || !ValidKernel(pKernel) || !qv::HasPixels(pSrc)
        || *ppDst == pSrc)
        return IMGP_ERR_ARGUMENT;
    const bool bMade = *ppDst == nullptr;
    int r = qv::MakeImage(*pSrc, nOutPack, 0, ppDst);
    if (r != 1)
        return r;
    const SeparablePass pass = qv::MakePass(pKernel, pKernel);
    r = qv::RunSeparableBands(pSrc, *ppDst, &pass, 1, pSrc->GetBandCount());
    if (r != 1 && bMade) {
        delete *ppDst;
        *ppDst = nullptr;
    }
    return r;
}

int CImgProcess::ConvolveToFile(const CErdasImage* pSrc, const FilterKernel* pKernel, int nDir, int nOutPack,
                                const std::string& strPath)
{
    CErdasImage* pOut = nullptr;
    // On failure Convolve1D has already deleted and nulled any image it made, so this delete
    // releases nothing or a null pointer.
    const int r = Convolve1D(pSrc, pKernel, nDir, nOutPack, &pOut);
    if (r != 1) {
        delete pOut;
        return r;
    }
    // The write's own result is returned, so a write failure is reported after the convolution has
    // succeeded.
    const int w = pOut->WriteImage(strPath);
    delete pOut;
    return w;
}

// ---- smoothing and gradients ------------------------------------------------------------------

int CImgProcess::GaussianSmooth(const CErdasImage* pSrc, double sigma, CErdasImage** ppDst)
{
    if (ppDst == nullptr || !qv::HasPixels(pSrc) || *ppDst == pSrc)
        return IMGP_ERR_ARGUMENT;
    FilterKernel kernel;
    int r = GaussianKernel(sigma, &kernel);
    if (r != 1)
        return r;
    // The output is double only for a double source; every other pack, byte included, is smoothed
    // into float.
    const int nPack = pSrc->GetPackType() == LAN_F64 ? LAN_F64 : LAN_F32;
    const bool bMade = *ppDst == nullptr;
    r = qv::MakeImage(*pSrc, nPack, 0, ppDst);
    if (r != 1)
        return r;
    // Rows, then columns of the row results: one pass of the engine.
    const SeparablePass pass = qv::MakePass(&kernel, &kernel);
    r = qv::RunSeparableBands(pSrc, *ppDst, &pass, 1, pSrc->GetBandCount());
    if (r != 1 && bMade) {
        delete *ppDst;
        *ppDst = nullptr;
    }
    return r;
}

int CImgProcess::ComputeGradient(const CErdasImage* pSrc, int nOutPack, CErdasImage** ppMagnitude)
{
    // The magnitude is made in m_nOutPack from gradients of nOutPack.
    if (ppMagnitude == nullptr || nOutPack != m_nOutPack || !qv::IsFloatPack(nOutPack) || !qv::HasPixels(pSrc))
        return IMGP_ERR_ARGUMENT;
    FilterKernel kernel;
    int r = CentralDiffKernel(&kernel);
    if (r != 1)
        return r;
    CErdasImage* pGx = nullptr;
    // Direction 1 gives the derivative along rows, that is the x gradient, and direction 2, below,
    // gives the y gradient.
    r = Convolve1D(pSrc, &kernel, 1, nOutPack, &pGx);
    if (r != 1)
        return r;
    // The gradient files are a by-product: a failed write shows its message
    // and the computation goes on.
    pGx->WriteImage("GradientX.lan");
    CErdasImage* pGy = nullptr;
    r = Convolve1D(pSrc, &kernel, 2, nOutPack, &pGy);
    if (r != 1) {
        delete pGx;
        return r;
    }
    pGy->WriteImage("GradientY.lan");
    // The magnitude is formed per pixel from the two gradients, and both gradient images are
    // deleted whatever the result.
    r = GradientMagnitude(pGx, pGy, ppMagnitude);
    delete pGx;
    delete pGy;
    return r;
}

int CImgProcess::GradientMagnitude(const CErdasImage* pGx, const CErdasImage* pGy, CErdasImage** ppMag)
{
    if (ppMag == nullptr || !qv::IsFloatImage(pGx) || !qv::IsFloatImage(pGy) || !pGx->IsSameGeometry(*pGy)
        || pGx->GetPackType() != m_nOutPack || *ppMag == pGx || *ppMag == pGy)
        return IMGP_ERR_ARGUMENT;
    const int r = qv::MakeImage(*pGx, m_nOutPack, 0, ppMag);
    if (r != 1)
        return r;
    const CImageSize sz = pGx->GetSize();
    // Each band is handled as one contiguous plane of cx * cy values.
    const std::size_t n = static_cast<std::size_t>(sz.cx) * static_cast<std::size_t>(sz.cy);
    for (int b = 0; b < pGx->GetBandCount(); ++b) {
        const unsigned char* a = pGx->GetBands()[b];
        const unsigned char* c = pGy->GetBands()[b];
        unsigned char* out = (*ppMag)->GetBands()[b];
        if (m_nOutPack == LAN_F32)
            qv::MagnitudeF32(reinterpret_cast<const float*>(a), reinterpret_cast<const float*>(c),
                             reinterpret_cast<float*>(out), n);
        else
            qv::MagnitudeF64(reinterpret_cast<const double*>(a), reinterpret_cast<const double*>(c),
                             reinterpret_cast<double*>(out), n);
    }
    return 1;
}
