// CImgProcess: construction, and the shared pieces of its source files
// (output images, bands through the separable engine, temporary rasters).

#include "imaging/ImgProcess.h"

#include "imaging/ImgProcessInternal.h"
#include "platform/Interaction.h"
#include "platform/PathName.h"

#include <numbers>
#include <csignal>
#include <pthread.h>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <unistd.h>
#include <utility>
#include <vector>

// Both angle tolerances start at pi / 18 radians (10 degrees), and the output pixel type starts at
// LAN_F32.
CImgProcess::CImgProcess()
    : m_dParallelTol(std::numbers::pi / 18.0)
    , m_dPerpTol(std::numbers::pi / 18.0)
    , m_nOutPack(LAN_F32)
{
}

CImgProcess::~CImgProcess()
{
    // Each stored shape owns a vertex array made with new[], so it is released here and the
    // pointer is set to null.
    for (RegionPolygon& shape : m_shapes) {
        delete[] shape.m_pVertices;
        shape.m_pVertices = nullptr;
    }
}

int CImgProcess::SetOutPack(int nPack)
{
    // The value is stored as given, and the call always returns 1.
    m_nOutPack = nPack;
    return 1;
}

namespace qv {

bool HasPixels(const CErdasImage* pImg)
{
    // An image counts as having pixels only with band pointers, positive columns and rows, at
    // least one band, and a bytes-per-pixel that matches its pack type; a header whose stored
    // width disagrees with its type is refused.
    if (pImg == nullptr || pImg->GetBands() == nullptr)
        return false;
    const CImageSize sz = pImg->GetSize();
    return sz.cx > 0 && sz.cy > 0 && pImg->GetBandCount() > 0
           && pImg->GetBytesPerPixel() == BytesPerPixelForPack(pImg->GetPackType());
}

bool IsFloatImage(const CErdasImage* pImg)
{
    return HasPixels(pImg) && IsFloatPack(pImg->GetPackType());
}

bool IsByteImage(const CErdasImage* pImg)
{
    // The byte test checks the stored width of 1 rather than a particular pack type.
    return HasPixels(pImg) && pImg->GetBytesPerPixel() == 1;
}

int MakeImage(const CErdasImage& src, int nPack, int nBands, CErdasImage** ppImg)
{
    if (ppImg == nullptr)
        return IMGP_ERR_ARGUMENT;
    // bMade records whether this call allocated the image, so a failed creation deletes only an
    // image made here and never one the caller passed in.
    bool bMade = false;
    if (*ppImg == nullptr) {
        *ppImg = new (std::nothrow) CErdasImage;
        if (*ppImg == nullptr)
            return IMGP_ERR_MEMORY;
        bMade = true;
    }
    const int r = (*ppImg)->CreateFromImage(src, nPack, nBands, false);
    if (r != 1 && bMade) {
        delete *ppImg;
        *ppImg = nullptr;
    }
    return r;
}

SeparablePass MakePass(const FilterKernel* pRow, const FilterKernel* pCol)
{
    SeparablePass p;
    // A null kernel leaves that direction's fields of the pass at their defaults.
    if (pRow != nullptr) {
        p.pRow = pRow->w;
        p.nRow = pRow->n;
    }
    if (pCol != nullptr) {
        p.pCol = pCol->w;
        p.nCol = pCol->n;
    }
    return p;
}

int RunSeparableBands(const CErdasImage* pSrc, CErdasImage* pDst, const SeparablePass* pPasses, int nPasses, int nBands)
{
    // Only the first nBands bands are filtered; an nBands of 0 or below filters nothing and
    // returns 1.
    if (!HasPixels(pSrc) || !HasPixels(pDst) || nBands > pSrc->GetBandCount() || nBands > pDst->GetBandCount())
        return IMGP_ERR_ARGUMENT;
    const CImageSize sz = pSrc->GetSize();
    const CImageSize szDst = pDst->GetSize();
    if (sz.cx != szDst.cx || sz.cy != szDst.cy)
        return IMGP_ERR_ARGUMENT;
    SeparablePlane plane;
    plane.eSrc = SampleTypeForPack(pSrc->GetPackType());
    plane.eDst = SampleTypeForPack(pDst->GetPackType());
    // The stride is computed in size_t so that large rasters cannot overflow int: 100 columns of
    // LAN_F32 at 4 bytes give 400 bytes.
    plane.nSrcStride = static_cast<std::size_t>(sz.cx) * static_cast<std::size_t>(pSrc->GetBytesPerPixel());
    plane.nDstStride = static_cast<std::size_t>(sz.cx) * static_cast<std::size_t>(pDst->GetBytesPerPixel());
    plane.nCols = sz.cx;
    plane.nRows = sz.cy;
    // Every band reuses the same plane geometry, and the first failing band returns at once,
    // leaving earlier bands already written.
    for (int b = 0; b < nBands; ++b) {
        plane.pSrc = pSrc->GetBands()[b];
        plane.pDst = pDst->GetBands()[b];
        const int r = RunSeparable(plane, pPasses, nPasses);
        if (r != 1)
            return r;
    }
    return 1;
}

bool SamePlaneGeometry(const LanHeader& a, const LanHeader& b)
{
    // The cell sizes and map origins are compared for exact equality.
    return a.ICOLS == b.ICOLS && a.IROWS == b.IROWS && a.IPACK == b.IPACK && a.XCELL == b.XCELL && a.YCELL == b.YCELL
           && a.XMAP == b.XMAP && a.YMAP == b.YMAP;
}

// ---- temporary rasters ---------------------------------------------------------------

CTempRaster::CTempRaster(std::string strSourcePath, std::string strPart)
    : m_strSource(std::move(strSourcePath))
    , m_strPart(std::move(strPart))
{
}

CTempRaster::~CTempRaster()
{
    Remove();
}

void CTempRaster::Remove()
{
    if (!m_strPath.empty())
        ::unlink(m_strPath.c_str());
    m_mark.Clear();
    m_strPath.clear();
}

int CTempRaster::Write(const CErdasImage& img)
{
    // Removing first deletes a raster this object wrote earlier, before a new name is made.
    Remove();
    static constexpr char kTail[] = "XXXXXX.lan";
    const std::string strTemplate = CutAtFirstDotInName(m_strSource) + m_strPart + kTail;
    // mkstemps rewrites the name in place, so it needs a writable, null-terminated copy of the
    // template.
    std::vector<char> name(strTemplate.begin(), strTemplate.end());
    name.push_back('\0');
    // mkstemps makes the file with a name no other file has (O_EXCL); an
    // interruption waits until the name is marked for removal.
    sigset_t interrupts, previous;
    sigemptyset(&interrupts);
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&interrupts, nSignal);
    pthread_sigmask(SIG_BLOCK, &interrupts, &previous);
    // A suffix length of 4 keeps ".lan" and replaces the six X characters before it.
    const int fd = ::mkstemps(name.data(), 4);
    if (fd >= 0)
        m_mark.Mark(name.data());
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // The error message shows the created name, or the template when no file was made.
    const std::string strShown = fd >= 0 ? std::string(name.data()) : strTemplate;
    bool bOk = fd >= 0;
    if (bOk) {
        m_strPath = name.data();
        std::FILE* pFile = ::fdopen(fd, "wb");
        // No stream owns the descriptor yet, so it is closed directly.
        if (pFile == nullptr) {
            ::close(fd);
            bOk = false;
        } else {
            // 4 << 20 gives a 4194304-byte buffer; it outlives the stream because fclose runs
            // inside this block.
            std::vector<char> streamBuffer(std::size_t{4} << 20);
            std::setvbuf(pFile, streamBuffer.data(), _IOFBF, streamBuffer.size());
            bOk = img.WriteLan(pFile) == 0;
            // fflush and fclose run even after a failed write, so the file is always closed, and
            // any failure clears bOk.
            bOk = std::fflush(pFile) == 0 && bOk;
            bOk = std::fclose(pFile) == 0 && bOk;
        }
    }
    // On failure the partly written file is unlinked before the message is shown and -3 is
    // returned.
    if (!bOk) {
        Remove();
        AfxMessageBox("Write file " + strShown + " error!", MB_ICONEXCLAMATION);
        return IMGP_ERR_TEMPFILE;
    }
    return 1;
}

} // namespace qv
