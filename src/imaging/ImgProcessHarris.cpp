// CImgProcess: Harris corners, in memory or through temporary rasters for
// images too large to hold all intermediate images at once.

#include "imaging/ImgProcess.h"

#include "imaging/ImgProcessInternal.h"
#include "platform/Dialogs.h"
#include "platform/RegularFile.h"

#include <climits>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <vector>

using qv::SeparablePass;

namespace {

// Size of one float plane from which the road through files is taken.
constexpr std::int64_t kFileRoadBytes = 524288000;

// Deletes an image made with new when it goes out of scope.
using ImagePtr = std::unique_ptr<CErdasImage>;

// A one-band image of the source's geometry in nPack, filtered from band 0
// of the source by one pass. 1, or the first failure's code.
int FilterBand0(const CErdasImage* pSrc, const SeparablePass& pass, int nPack, ImagePtr* pOut)
{
    CErdasImage* p = nullptr;
    // The 1 requests the one-band image described above, and FilterBand0 then runs the pass over
    // that single band only.
    int r = qv::MakeImage(*pSrc, nPack, 1, &p);
    if (r != 1)
        return r;
    // Ownership moves to pOut as soon as the image exists, so a failed pass can delete it by
    // resetting the pointer.
    pOut->reset(p);
    r = qv::RunSeparableBands(pSrc, p, &pass, 1, 1);
    if (r != 1)
        pOut->reset();
    return r;
}

// RowsOnly, ColumnsOnly and BothWays wrap a kernel as a pass along rows, along columns, or along
// rows then columns.
SeparablePass RowsOnly(const FilterKernel& k)
{
    return qv::MakePass(&k, nullptr);
}

SeparablePass ColumnsOnly(const FilterKernel& k)
{
    return qv::MakePass(nullptr, &k);
}

SeparablePass BothWays(const FilterKernel& k)
{
    return qv::MakePass(&k, &k);
}

// Checks a response road's arguments and builds its kernels: the central
// difference and the Gaussian of the parameters' sigma. 1 or a failure code.
int PrepareRoad(const CErdasImage* pImg, CErdasImage** ppR, const HarrisParams* pParams, int nOutPack, FilterKernel* pDiff,
                FilterKernel* pGauss)
{
    if (ppR == nullptr || pParams == nullptr || !qv::HasPixels(pImg) || !qv::IsFloatPack(nOutPack) || *ppR == pImg)
        return IMGP_ERR_ARGUMENT;
    const int r = CImgProcess::CentralDiffKernel(pDiff);
    // The difference kernel is built first. The Gaussian is then built from the parameters' sigma,
    // and an invalid sigma fails through GaussianKernel.
    return r != 1 ? r : CImgProcess::GaussianKernel(pParams->sigma, pGauss);
}

// The Gaussian smoothing of a one-band image after squaring it in place.
int SquareAndSmooth(CErdasImage* pImg, const FilterKernel& g, ImagePtr* pOut)
{
    // Squaring overwrites the image, so callers must finish any other use of the unsquared values
    // before this call.
    CImgProcess::SquareImage(pImg);
    return FilterBand0(pImg, BothWays(g), pImg->GetPackType(), pOut);
}

// A LAN file opened for reading band 0 of an image of R's plane geometry.
class CBand0Reader {
public:
    ~CBand0Reader()
    {
        if (m_pFile != nullptr)
            std::fclose(m_pFile);
    }
    // Reads and checks the header; false when the file is unreadable, not a
    // LAN raster or of another plane geometry than ref.
    bool ReadHeader(const std::string& strPath, const LanHeader& ref)
    {
        CErdasImage hdr;
        if (hdr.ReadHeaderFile(strPath) != 1)
            return false;
        m_header = *hdr.GetHeader();
        // A header that reads but lacks the LAN magic, has no band, or differs from ref in plane
        // geometry is refused, so later row offsets match the reference image.
        return m_header.HasLanMagic() && m_header.NBANDS >= 1 && qv::SamePlaneGeometry(m_header, ref);
    }
    // Opens the file and checks that it holds every row it announces.
    bool Open(const std::string& strPath)
    {
        m_pFile = qv::OpenRegularFile(strPath, "rb");
        if (m_pFile == nullptr)
            return false;
        struct stat st {};
        m_nRowBytes = static_cast<std::uint64_t>(m_header.ICOLS) * static_cast<std::uint64_t>(BytesPerPixelForPack(m_header.IPACK));
        std::uint64_t nData = 0;
        // The file must hold the 128-byte header plus all IROWS * NBANDS rows. Testing st_size
        // against 128 first keeps the unsigned subtraction from wrapping, and a size that
        // ImageBytes cannot compute also fails.
        if (::fstat(::fileno(m_pFile), &st) != 0
            || !qv::ImageBytes(m_header.IROWS, m_header.NBANDS, static_cast<std::int64_t>(m_nRowBytes), &nData)
            || static_cast<std::uint64_t>(st.st_size) < 128 || nData > static_cast<std::uint64_t>(st.st_size) - 128)
            return false;
        // One row of buffer is reused by every read, so a pointer returned by Row stays valid only
        // until the next Row call.
        m_buffer.resize(static_cast<std::size_t>(m_nRowBytes));
        return true;
    }
    // Band 0's row r (band-interleaved by line), or null on a failed read.
    const unsigned char* Row(int r)
    {
        // Rows are band-interleaved by line, with band 0 first in each group of NBANDS rows. For
        // example, 1000 float columns give 4000-byte rows, and row 2 of a 3-band file starts at
        // 128 + 2 * 3 * 4000 = 24128.
        const std::uint64_t nOffset = 128 + static_cast<std::uint64_t>(r) * m_header.NBANDS * m_nRowBytes;
        // Rows read in order from a one-band file need no seek.
        if (nOffset != m_nNext && ::fseeko(m_pFile, static_cast<off_t>(nOffset), SEEK_SET) != 0)
            return nullptr;
        if (std::fread(m_buffer.data(), 1, m_buffer.size(), m_pFile) != m_buffer.size()) {
            // After a short read the file position is unknown, so this sentinel matches no offset
            // and forces the next read to seek.
            m_nNext = ~std::uint64_t{0};
            return nullptr;
        }
        m_nNext = nOffset + m_nRowBytes;
        return m_buffer.data();
    }

private:
    std::FILE* m_pFile = nullptr;
    LanHeader m_header;
    std::uint64_t m_nRowBytes = 0;
    // Every data offset is at least 128, so the initial 0 never matches one and the first read
    // always seeks.
    std::uint64_t m_nNext = 0;   // file position after the last read (0: none yet)
    std::vector<unsigned char> m_buffer;
};

template <class T> bool IsStrictLocalMax(const T* pBand, int nCols, int nRows, int r, int c, T v)
{
    // Neighbours outside the raster are skipped, so edge and corner pixels are compared with fewer
    // neighbours.
    for (int dr = -1; dr <= 1; ++dr) {
        const int rr = r + dr;
        if (rr < 0 || rr >= nRows)
            continue;
        const T* row = pBand + static_cast<std::size_t>(rr) * static_cast<std::size_t>(nCols);
        for (int dc = -1; dc <= 1; ++dc) {
            const int cc = c + dc;
            if ((dr == 0 && dc == 0) || cc < 0 || cc >= nCols)
                continue;
            // The test is strict, so a tie with any neighbour, such as on a plateau, yields no
            // maximum. A NaN neighbour also fails the test.
            if (!(row[cc] < v))
                return false;
        }
    }
    return true;
}

// Calls found(row, column, value) for every corner of band 0, rows top first.
template <class T, class F> void ScanCorners(const CErdasImage* pR, double threshold, F&& found)
{
    const CImageSize sz = pR->GetSize();
    const T* pBand = reinterpret_cast<const T*>(pR->GetBands()[0]);
    for (int r = 0; r < sz.cy; ++r) {
        const T* row = pBand + static_cast<std::size_t>(r) * static_cast<std::size_t>(sz.cx);
        for (int c = 0; c < sz.cx; ++c) {
            const T v = row[c];
            // A value must exceed the threshold strictly and beat all its existing neighbours to
            // count as a corner.
            if (static_cast<double>(v) > threshold && IsStrictLocalMax(pBand, sz.cx, sz.cy, r, c, v))
                found(r, c, static_cast<double>(v));
        }
    }
}

template <class F> int ForEachCorner(const CErdasImage* pR, const HarrisParams* pParams, F&& found)
{
    if (pParams == nullptr || !qv::IsFloatImage(pR))
        return IMGP_ERR_ARGUMENT;
    // Any float pack other than F32 is read as double.
    if (pR->GetPackType() == LAN_F32)
        ScanCorners<float>(pR, pParams->threshold, found);
    else
        ScanCorners<double>(pR, pParams->threshold, found);
    return 1;
}

// Runs a response road and hands the response image to use(); the
// detection's result.
template <class F> int DetectCorners(CImgProcess& proc, const CErdasImage* pImg, const HarrisParams* pParams, F&& use)
{
    if (pImg == nullptr || pParams == nullptr)
        return IMGP_ERR_ARGUMENT;
    const CImageSize sz = pImg->GetSize();
    CErdasImage* pR = nullptr;
    // The road is chosen from the source's pixel count alone: large images go through temporary
    // files and the rest are processed in memory.
    const int r = CImgProcess::UsesFileRoad(sz.cx, sz.cy) ? proc.HarrisResponseTiled(pImg, &pR, pParams)
                                                          : proc.HarrisResponse(pImg, &pR, pParams);
    // pR starts null and each road deletes an image it made on failure, so a null pR marks a
    // failed road. That road's code is passed on when negative, and any other result becomes an
    // argument error.
    if (pR == nullptr)
        return r < 0 ? r : IMGP_ERR_ARGUMENT;
    ImagePtr response(pR);
    // The response file is a by-product: a failed write shows its message
    // and the detection goes on.
    response->WriteImage("cornerResponse.lan");
    // use() returns no result, so once a response image exists the detection returns 1.
    use(response.get());
    return 1;
}

} // namespace

// The corner threshold rule accepts whole values from -INT_MAX to INT_MAX.
qv::CValueRule CornerThresholdRule() { return qv::WholeValueRule(-INT_MAX, INT_MAX); }

bool CImgProcess::UsesFileRoad(int nCols, int nRows)
{
    // The test compares one 4-byte float plane with the file-road size. For example, 16384 x 8000
    // pixels give 131072000 * 4 = 524288000 bytes, exactly the limit, so that image takes the file
    // road.
    return static_cast<std::int64_t>(nCols) * static_cast<std::int64_t>(nRows) * 4 >= kFileRoadBytes;
}

int CImgProcess::HarrisCorners(const CErdasImage* pImg, std::vector<CPoint2D>* pCorners, const HarrisParams* pParams)
{
    if (pCorners == nullptr)
        return IMGP_ERR_ARGUMENT;
    // Corners are appended to pCorners, whose earlier contents are kept.
    return DetectCorners(*this, pImg, pParams, [&](const CErdasImage* pR) { ExtractCornerPoints(pR, pParams, pCorners); });
}

int CImgProcess::HarrisFeatures(const CErdasImage* pImg, std::vector<FeaturePoint>* pFeatures, const HarrisParams* pParams)
{
    if (pFeatures == nullptr)
        return IMGP_ERR_ARGUMENT;
    return DetectCorners(*this, pImg, pParams,
                         [&](const CErdasImage* pR) { ExtractCornerFeatures(pR, pParams, pFeatures); });
}

int CImgProcess::HarrisResponse(const CErdasImage* pImg, CErdasImage** ppR, const HarrisParams* pParams)
{
    FilterKernel diff;
    FilterKernel gauss;
    int r = PrepareRoad(pImg, ppR, pParams, m_nOutPack, &diff, &gauss);
    if (r != 1)
        return r;

    // Only band 0 makes the response: only band 0 is filtered.
    ImagePtr gx;
    ImagePtr gy;
    ImagePtr gxy;
    // The || chain stops at the first failure, so the y gradient is not computed when the x
    // gradient fails, and r holds the failing code.
    if ((r = FilterBand0(pImg, RowsOnly(diff), m_nOutPack, &gx)) != 1
        || (r = FilterBand0(pImg, ColumnsOnly(diff), m_nOutPack, &gy)) != 1)
        return r;
    CErdasImage* pProduct = nullptr;
    // The product must come before squaring, because SquareAndSmooth overwrites the gradients in
    // place.
    if ((r = MultiplyImages(gx.get(), gy.get(), &pProduct)) != 1)
        return r;
    gxy.reset(pProduct);
    ImagePtr sxx;
    ImagePtr syy;
    ImagePtr sxy;
    if ((r = SquareAndSmooth(gx.get(), gauss, &sxx)) != 1)
        return r;
    // Each intermediate image is released right after its last use, so fewer full-size planes are
    // alive at the same time.
    gx.reset();
    if ((r = SquareAndSmooth(gy.get(), gauss, &syy)) != 1)
        return r;
    gy.reset();
    if ((r = FilterBand0(gxy.get(), BothWays(gauss), m_nOutPack, &sxy)) != 1)
        return r;
    gxy.reset();

    // Only a response image created here is deleted on failure; one supplied by the caller is left
    // to the caller.
    const bool bMade = *ppR == nullptr;
    if ((r = qv::MakeImage(*pImg, m_nOutPack, 0, ppR)) != 1)
        return r;
    r = CornerResponse(sxx.get(), syy.get(), sxy.get(), *ppR, pParams);
    if (r != 1 && bMade) {
        delete *ppR;
        *ppR = nullptr;
    }
    return r;
}

int CImgProcess::HarrisResponseTiled(const CErdasImage* pImg, CErdasImage** ppR, const HarrisParams* pParams)
{
    FilterKernel diff;
    FilterKernel gauss;
    int r = PrepareRoad(pImg, ppR, pParams, m_nOutPack, &diff, &gauss);
    if (r != 1)
        return r;

    // The temporary rasters take their names from the source's file name plus a suffix, so each
    // intermediate has its own file.
    const std::string strSource = pImg->GetFileName();
    qv::CTempRaster gradX(strSource, "_GradX");
    qv::CTempRaster gradY(strSource, "_GradY");
    qv::CTempRaster smoothX2(strSource, "_SmoothX2");
    qv::CTempRaster smoothY2(strSource, "_SmoothY2");
    qv::CTempRaster smoothProduct(strSource, "_SmoothProduct");

    // One gradient at a time: written, squared, smoothed, written.
    const SeparablePass gradients[2] = {RowsOnly(diff), ColumnsOnly(diff)};
    qv::CTempRaster* gradFiles[2] = {&gradX, &gradY};
    qv::CTempRaster* smoothFiles[2] = {&smoothX2, &smoothY2};
    for (int i = 0; i < 2; ++i) {
        ImagePtr grad;
        ImagePtr smooth;
        if ((r = FilterBand0(pImg, gradients[i], m_nOutPack, &grad)) != 1)
            return r;
        // The gradient is written before SquareAndSmooth squares it in place, so the file keeps
        // the unsquared values that the product needs later.
        if (gradFiles[i]->Write(*grad) != 1)
            return IMGP_ERR_TEMPFILE;
        if ((r = SquareAndSmooth(grad.get(), gauss, &smooth)) != 1)
            return r;
        grad.reset();
        if (smoothFiles[i]->Write(*smooth) != 1)
            return IMGP_ERR_TEMPFILE;
    }

    {
        // The product of the two gradients, read row by row from their files.
        CErdasImage* pProduct = nullptr;
        // The one-band product image is created first. MultiplyImageFiles then fills it through
        // pProduct, which still points at the image owned by product.
        if ((r = qv::MakeImage(*pImg, m_nOutPack, 1, &pProduct)) != 1)
            return r;
        ImagePtr product(pProduct);
        // Any failure code from the file product is reported as a temporary-file error.
        if (MultiplyImageFiles(gradX.Path(), gradY.Path(), &pProduct) != 1)
            return IMGP_ERR_TEMPFILE;
        // The gradient files are removed once their product exists; only the three smoothed files
        // are needed from here on.
        gradX.Remove();
        gradY.Remove();
        ImagePtr smooth;
        if ((r = FilterBand0(product.get(), BothWays(gauss), m_nOutPack, &smooth)) != 1)
            return r;
        product.reset();
        if (smoothProduct.Write(*smooth) != 1)
            return IMGP_ERR_TEMPFILE;
    }

    const bool bMade = *ppR == nullptr;
    if ((r = qv::MakeImage(*pImg, m_nOutPack, 0, ppR)) != 1)
        return r;
    // The response is computed row by row from the three smoothed files into the response image's
    // band 0.
    if (CornerResponseFromFiles(smoothX2.Path(), smoothY2.Path(), smoothProduct.Path(), *ppR, pParams) != 1) {
        if (bMade) {
            delete *ppR;
            *ppR = nullptr;
        }
        return IMGP_ERR_TEMPFILE;
    }
    return 1;
}

int CImgProcess::CornerResponse(const CErdasImage* pSxx, const CErdasImage* pSyy, const CErdasImage* pSxy, CErdasImage* pR,
                                const HarrisParams* pParams)
{
    if (pParams == nullptr || !qv::IsFloatImage(pR) || !qv::IsFloatImage(pSxx) || !qv::IsFloatImage(pSyy)
        || !qv::IsFloatImage(pSxy))
        return IMGP_ERR_ARGUMENT;
    const LanHeader& h = *pR->GetHeader();
    if (!qv::SamePlaneGeometry(*pSxx->GetHeader(), h) || !qv::SamePlaneGeometry(*pSyy->GetHeader(), h)
        || !qv::SamePlaneGeometry(*pSxy->GetHeader(), h))
        return IMGP_ERR_ARGUMENT;
    // Only band 0 is combined: n values of each plane are passed to the per-pixel response with
    // the parameters' k.
    const std::size_t n = static_cast<std::size_t>(h.ICOLS) * static_cast<std::size_t>(h.IROWS);
    const unsigned char* a = pSxx->GetBands()[0];
    const unsigned char* b = pSyy->GetBands()[0];
    const unsigned char* c = pSxy->GetBands()[0];
    unsigned char* out = pR->GetBands()[0];
    // The pack of pR decides whether all four planes are read as float or as double.
    if (h.IPACK == LAN_F32)
        qv::HarrisResponseF32(reinterpret_cast<const float*>(a), reinterpret_cast<const float*>(b),
                              reinterpret_cast<const float*>(c), reinterpret_cast<float*>(out), n, pParams->k);
    else
        qv::HarrisResponseF64(reinterpret_cast<const double*>(a), reinterpret_cast<const double*>(b),
                              reinterpret_cast<const double*>(c), reinterpret_cast<double*>(out), n, pParams->k);
    return 1;
}

int CImgProcess::CornerResponseFromFiles(const std::string& strSxx, const std::string& strSyy, const std::string& strSxy,
                                         CErdasImage* pR, const HarrisParams* pParams)
{
    if (pParams == nullptr || !qv::IsFloatImage(pR))
        return IMGP_ERR_ARGUMENT;
    const LanHeader& h = *pR->GetHeader();
    CBand0Reader files[3];
    const std::string* paths[3] = {&strSxx, &strSyy, &strSxy};
    for (int i = 0; i < 3; ++i)
        if (!files[i].ReadHeader(*paths[i], h) || !files[i].Open(*paths[i]))
            return -1;
    const auto nCols = static_cast<std::size_t>(h.ICOLS);
    const std::size_t nRowBytes = nCols * static_cast<std::size_t>(pR->GetBytesPerPixel());
    for (int r = 0; r < h.IROWS; ++r) {
        const unsigned char* a = files[0].Row(r);
        // Each read runs only if the previous one succeeded, so the first failed row read in any
        // file ends the call with -1.
        const unsigned char* b = a != nullptr ? files[1].Row(r) : nullptr;
        const unsigned char* c = b != nullptr ? files[2].Row(r) : nullptr;
        if (c == nullptr)
            return -1;
        // Output row r is placed at r * nRowBytes in band 0, which treats band 0 of pR as one
        // contiguous plane.
        unsigned char* out = pR->GetBands()[0] + static_cast<std::size_t>(r) * nRowBytes;
        if (h.IPACK == LAN_F32)
            qv::HarrisResponseF32(reinterpret_cast<const float*>(a), reinterpret_cast<const float*>(b),
                                  reinterpret_cast<const float*>(c), reinterpret_cast<float*>(out), nCols, pParams->k);
        else
            qv::HarrisResponseF64(reinterpret_cast<const double*>(a), reinterpret_cast<const double*>(b),
                                  reinterpret_cast<const double*>(c), reinterpret_cast<double*>(out), nCols, pParams->k);
    }
    return 1;
}

int CImgProcess::SquareImage(CErdasImage* pImg)
{
    if (!qv::IsFloatImage(pImg))
        return IMGP_ERR_ARGUMENT;
    const CImageSize sz = pImg->GetSize();
    const std::size_t n = static_cast<std::size_t>(sz.cx) * static_cast<std::size_t>(sz.cy);
    // Every band is squared in place as a plane of cx * cy values.
    for (int b = 0; b < pImg->GetBandCount(); ++b) {
        unsigned char* p = pImg->GetBands()[b];
        if (pImg->GetPackType() == LAN_F32)
            qv::MultiplyF32(reinterpret_cast<float*>(p), reinterpret_cast<float*>(p), reinterpret_cast<float*>(p), n);
        else
            qv::MultiplyF64(reinterpret_cast<double*>(p), reinterpret_cast<double*>(p), reinterpret_cast<double*>(p), n);
    }
    return 1;
}

int CImgProcess::MultiplyImages(const CErdasImage* pA, const CErdasImage* pB, CErdasImage** ppOut)
{
    if (ppOut == nullptr || !qv::IsFloatImage(pA) || !qv::IsFloatImage(pB) || !pA->IsSameGeometry(*pB)
        || pA->GetPackType() != m_nOutPack || *ppOut == pA || *ppOut == pB)
        return IMGP_ERR_ARGUMENT;
    const int r = qv::MakeImage(*pA, m_nOutPack, 0, ppOut);
    if (r != 1)
        return r;
    const CImageSize sz = pA->GetSize();
    const std::size_t n = static_cast<std::size_t>(sz.cx) * static_cast<std::size_t>(sz.cy);
    // Only band 0 of each input is multiplied, into band 0 of the output.
    const unsigned char* a = pA->GetBands()[0];
    const unsigned char* b = pB->GetBands()[0];
    unsigned char* out = (*ppOut)->GetBands()[0];
    if (m_nOutPack == LAN_F32)
        qv::MultiplyF32(reinterpret_cast<const float*>(a), reinterpret_cast<const float*>(b), reinterpret_cast<float*>(out), n);
    else
        qv::MultiplyF64(reinterpret_cast<const double*>(a), reinterpret_cast<const double*>(b),
                        reinterpret_cast<double*>(out), n);
    return 1;
}

int CImgProcess::MultiplyImageFiles(const std::string& strA, const std::string& strB, CErdasImage** ppOut)
{
    // The output image must already exist as a float image, because this call fills it instead of
    // creating it.
    if (ppOut == nullptr || !qv::IsFloatImage(*ppOut))
        return -1;
    CErdasImage* pOut = *ppOut;
    const LanHeader& h = *pOut->GetHeader();
    CBand0Reader fileA;
    CBand0Reader fileB;
    // The error codes tell the failures apart: -1 for a bad output or header A, -2 for header B,
    // -3 for opening or reading A, and -4 for opening or reading B.
    if (!fileA.ReadHeader(strA, h))
        return -1;
    if (!fileB.ReadHeader(strB, h))
        return -2;
    if (!fileA.Open(strA))
        return -3;
    if (!fileB.Open(strB))
        return -4;
    const auto nCols = static_cast<std::size_t>(h.ICOLS);
    const std::size_t nRowBytes = nCols * static_cast<std::size_t>(pOut->GetBytesPerPixel());
    for (int r = 0; r < h.IROWS; ++r) {
        const unsigned char* a = fileA.Row(r);
        if (a == nullptr)
            return -3;
        const unsigned char* b = fileB.Row(r);
        if (b == nullptr)
            return -4;
        unsigned char* out = pOut->GetBands()[0] + static_cast<std::size_t>(r) * nRowBytes;
        if (h.IPACK == LAN_F32)
            qv::MultiplyF32(reinterpret_cast<const float*>(a), reinterpret_cast<const float*>(b), reinterpret_cast<float*>(out),
                            nCols);
        else
            qv::MultiplyF64(reinterpret_cast<const double*>(a), reinterpret_cast<const double*>(b),
                            reinterpret_cast<double*>(out), nCols);
    }
    return 1;
}

int CImgProcess::ExtractCornerPoints(const CErdasImage* pR, const HarrisParams* pParams, std::vector<CPoint2D>* pCorners)
{
    if (pCorners == nullptr)
        return IMGP_ERR_ARGUMENT;
    // Each point is stored as (column, row), that is x then y, and appended in scan order.
    return ForEachCorner(pR, pParams, [&](int r, int c, double) { pCorners->emplace_back(c, r); });
}

int CImgProcess::ExtractCornerFeatures(const CErdasImage* pR, const HarrisParams* pParams,
                                       std::vector<FeaturePoint>* pFeatures)
{
    if (pFeatures == nullptr)
        return IMGP_ERR_ARGUMENT;
    // Ids start at 0 on each call and follow the scan order, top rows first. Each feature's
    // descriptor holds only its response value.
    int nId = 0;
    return ForEachCorner(pR, pParams, [&](int r, int c, double v) {
        FeaturePoint fp;
        fp.m_nId = nId++;
        fp.m_dX = c;
        fp.m_dY = r;
        fp.m_descriptor.push_back(v);
        pFeatures->push_back(std::move(fp));
    });
}
