// CErdasImage: data model, buffers, header and pixel access.

#include "erdasimg/ErdasImage.h"

#include "erdasimg/PixelConvert.h"
#include "platform/Interaction.h"
#include "platform/LargeBuffer.h"
#include "platform/PathName.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

const char* const g_strImageFileFilter = "Image Files|*.tif;*.jpeg;*.lan;|All Files (*.*)|*.*||";
const char* const kOutOfMemoryText = "Out of memory.";

int BytesPerPixelForPack(int nPack)
{
    switch (nPack) {
    case LAN_U16:
    case LAN_I16:
        return 2;
    case LAN_U32:
    case LAN_I32:
    case LAN_F32:
        return 4;
    case LAN_F64:
        return 8;
    default:
        return 1;
    }
}

bool LanHeader::HasLanMagic() const
{
    return std::memcmp(HDWORD, "HEAD74", 6) == 0;
}

void LanHeader::SetLanMagic()
{
    std::memcpy(HDWORD, "HEAD74", 6);
}

CErdasImage::CErdasImage()
{
    m_Header.SetLanMagic();
    m_Header.IPACK = LAN_U8;
    m_Header.NBANDS = 1;
    m_Header.ICOLS = 1;
    m_Header.IROWS = 1;
    m_Header.MAPTYP = 1;
    m_Header.XCELL = 1.0f;
    m_Header.YCELL = -1.0f;
}

CErdasImage::~CErdasImage()
{
    FreeAll();
}

CErdasImage::CErdasImage(CErdasImage&& other) noexcept
{
    *this = std::move(other);
}

CErdasImage& CErdasImage::operator=(CErdasImage&& other) noexcept
{
    if (this == &other)
        return *this;
    FreeAll();
    m_bSubContiguous = other.m_bSubContiguous;
    m_dSum = other.m_dSum;
    m_dSumSq = other.m_dSumSq;
    m_nValid = other.m_nValid;
    m_ppBands = std::exchange(other.m_ppBands, nullptr);
    m_Header = other.m_Header;
    m_nBytesPerPixel = other.m_nBytesPerPixel;
    m_strFileName = std::move(other.m_strFileName);
    m_bContiguous = other.m_bContiguous;
    m_ppSub = std::exchange(other.m_ppSub, nullptr);
    m_szSub = other.m_szSub;
    m_rcSub = other.m_rcSub;
    m_ppOwnedBands = std::exchange(other.m_ppOwnedBands, nullptr);
    m_nOwnedBandCount = std::exchange(other.m_nOwnedBandCount, 0);
    m_nOwnedBandBytes = std::exchange(other.m_nOwnedBandBytes, 0);
    m_nSubBandCount = std::exchange(other.m_nSubBandCount, 0);
    m_nSubPixels = std::exchange(other.m_nSubPixels, 0);
    m_nSubBytesPerPixel = std::exchange(other.m_nSubBytesPerPixel, 0);
    m_bExactGeometry = std::exchange(other.m_bExactGeometry, false);
    m_exactGeometry = other.m_exactGeometry;
    m_vNoData = std::move(other.m_vNoData);
    other.m_vNoData.clear();
    return *this;
}

// ---- map geometry and no-data -------------------------------------------------------

namespace {

// The header fields that hold g. The header has no rotation terms: a turned
// grid's cell sizes are kept as 0, so that a LAN file written from it (which
// carries nothing else of g) places no cell either; no geotransform is all
// four 0 (CMapGeometry::None), and places no cell in a LAN file as well.
void PutGeometry(const CMapGeometry& g, LanHeader* pHeader)
{
    const bool bTurned = g.IsTurned();
    pHeader->XMAP = qv::DoubleToFloat(g.dXMap);
    pHeader->YMAP = qv::DoubleToFloat(g.dYMap);
    pHeader->XCELL = bTurned ? 0.0f : qv::DoubleToFloat(g.dXCell);
    pHeader->YCELL = bTurned ? 0.0f : qv::DoubleToFloat(g.dYCell);
}

int ClampToInt(std::int64_t v)
{
    return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

bool SameFloat(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

bool IsLanPath(const std::string& strPath)
{
    // Only the file-name part counts: a '.' in a folder name is no extension.
    // Letters are compared in either case (ASCII: | 0x20 folds A-Z only).
    const std::string ext = qv::FileExtOf(strPath);
    return ext.size() == 3 && (ext[0] | 0x20) == 'l' && (ext[1] | 0x20) == 'a' && (ext[2] | 0x20) == 'n';
}

CMapGeometry CMapGeometry::FromGeoTransform(const double gt[6])
{
    return {gt[0], gt[3], gt[1], gt[5], gt[2], gt[4]};
}

CMapGeometry CMapGeometry::None()
{
    CMapGeometry g(0.0, 0.0, 0.0, 0.0);
    g.bGeoTransform = false;
    return g;
}

void CMapGeometry::ToGeoTransform(double gt[6]) const
{
    gt[0] = dXMap;
    gt[1] = dXCell;
    gt[2] = dXRot;
    gt[3] = dYMap;
    gt[4] = dYRot;
    gt[5] = dYCell;
}

bool CMapGeometry::IsTurned() const
{
    return !(dXRot == 0.0 && dYRot == 0.0);
}

bool CMapGeometry::IsGrid() const
{
    if (!bGeoTransform)
        return false;
    if (!std::isfinite(dXMap) || !std::isfinite(dYMap) || !std::isfinite(dXCell) || !std::isfinite(dYCell)
        || !std::isfinite(dXRot) || !std::isfinite(dYRot))
        return false;
    if (!IsTurned())
        return dXCell != 0.0 && dYCell != 0.0;
    // A turned cell has an area when its two sides are not parallel.
    return dXCell * dYCell != dXRot * dYRot;
}

bool CMapGeometry::IsAxisAligned() const
{
    return !IsTurned() && IsGrid();
}

bool CMapGeometry::IsPlaceable() const
{
    // Rows running north or columns running west are refused rather than
    // read the wrong way round: the DEM windows cut by map extent, the grids
    // and points written from them and the first-cell rule all take rows from
    // north to south and columns from west to east.
    return IsAxisAligned() && dXCell > 0.0 && dYCell < 0.0;
}

CMapGeometry CMapGeometry::SubGrid(std::int64_t x0, std::int64_t y0, int nStep) const
{
    if (!IsGrid())
        return *this;
    const double x = static_cast<double>(x0), y = static_cast<double>(y0), n = nStep;
    CMapGeometry s = *this;
    s.dXMap = dXMap + x * dXCell + y * dXRot;
    s.dYMap = dYMap + x * dYRot + y * dYCell;
    s.dXCell = dXCell * n;
    s.dYCell = dYCell * n;
    s.dXRot = dXRot * n;
    s.dYRot = dYRot * n;
    return s;
}

CMapGeometry MapGeometryForPath(const CMapGeometry& g, const std::string& strPath)
{
    if (!IsLanPath(strPath))
        return g;
    LanHeader h;
    PutGeometry(g, &h);
    return {h.XMAP, h.YMAP, h.XCELL, h.YCELL};
}

std::string MsgNoMapGeometry(const std::string& strPath, const CMapGeometry& g)
{
    const char* szCause = "its columns run west";
    if (!g.bGeoTransform)
        szCause = "no geotransform";
    else if (g.IsTurned())
        szCause = "turned: its geotransform has rotation terms";
    else if (!std::isfinite(g.dXCell) || !std::isfinite(g.dYCell) || g.dXCell == 0.0 || g.dYCell == 0.0)
        szCause = "a zero or undefined cell size";
    else if (!std::isfinite(g.dXMap) || !std::isfinite(g.dYMap))
        szCause = "an undefined map origin";
    else if (g.dYCell > 0.0 && g.dXCell < 0.0)
        szCause = "its rows run north and its columns west";
    else if (g.dYCell > 0.0)
        szCause = "its rows run north";
    return strPath + " has no north-up map geometry (" + szCause + ")!";
}

bool qv::MapToCell(const CMapGeometry& g, double dX, double dY, int* pRow, int* pCol)
{
    return g.IsPlaceable() && qv::TruncToInt((dY - g.dYMap) / g.dYCell, pRow)
           && qv::TruncToInt((dX - g.dXMap) / g.dXCell, pCol);
}

void CErdasImage::SetMapGeometry(const CMapGeometry& g)
{
    PutGeometry(g, &m_Header);
    m_exactGeometry = g;
    m_bExactGeometry = true;
}

const CMapGeometry* CErdasImage::ExactGeometry() const
{
    if (!m_bExactGeometry)
        return nullptr;
    LanHeader rounded;
    PutGeometry(m_exactGeometry, &rounded);
    if (SameFloat(rounded.XMAP, m_Header.XMAP) && SameFloat(rounded.YMAP, m_Header.YMAP)
        && SameFloat(rounded.XCELL, m_Header.XCELL) && SameFloat(rounded.YCELL, m_Header.YCELL))
        return &m_exactGeometry;
    return nullptr;
}

CMapGeometry CErdasImage::GetMapGeometry() const
{
    if (const CMapGeometry* pExact = ExactGeometry())
        return *pExact;
    return {m_Header.XMAP, m_Header.YMAP, m_Header.XCELL, m_Header.YCELL};
}

bool CErdasImage::CheckMapGeometry(const std::string& strPath) const
{
    if (GetMapGeometry().IsPlaceable())
        return true;
    qv::AfxMessageBox(MsgNoMapGeometry(strPath, GetMapGeometry()), qv::MB_ICONEXCLAMATION);
    return false;
}

bool CErdasImage::IsNoDataValue(int nBand, double v) const
{
    if (nBand < 0 || static_cast<std::size_t>(nBand) >= m_vNoData.size() || !m_vNoData[std::size_t(nBand)].first)
        return false;
    const double dNoData = m_vNoData[std::size_t(nBand)].second;
    if (std::isnan(dNoData))
        return std::isnan(v);
    // A float band holds the no-data value rounded to a float; one beyond
    // the float range is no value of the band.
    if (m_Header.IPACK == LAN_F32) {
        if (std::isfinite(dNoData) && std::fabs(dNoData) > double(std::numeric_limits<float>::max()))
            return false;
        return static_cast<float>(v) == static_cast<float>(dNoData);
    }
    return v == dNoData;
}

bool CErdasImage::SetNoDataValue(int nBand, double dValue)
{
    if (nBand < 0 || nBand >= int{m_Header.NBANDS})
        return false;
    if (m_vNoData.size() < std::size_t(m_Header.NBANDS))
        m_vNoData.resize(std::size_t(m_Header.NBANDS), {false, 0.0});
    m_vNoData[std::size_t(nBand)] = {true, dValue};
    return true;
}

void CErdasImage::ForgetGeoDetail()
{
    m_bExactGeometry = false;
    m_vNoData.clear();
}

// ---- buffers -------------------------------------------------------------------

unsigned char** CErdasImage::AllocBands(int nBands, int nRows, int nCols, int nBytesPerPixel, bool bContiguous,
                                        EBandFill eFill)
{
    std::uint64_t nBandBytes = 0;
    std::uint64_t nTotal = 0;
    if (nBands < 1 || !qv::ImageBytes(nRows, nCols, nBytesPerPixel, &nBandBytes)
        || !qv::MulU64(nBandBytes, static_cast<std::uint64_t>(nBands), &nTotal) || !qv::MemoryCanHold(nTotal)) {
        qv::AfxMessageBox(kOutOfMemoryText, qv::MB_ICONEXCLAMATION);
        return nullptr;
    }
    auto** ppBands = new (std::nothrow) unsigned char*[static_cast<std::size_t>(nBands)];
    if (ppBands == nullptr) {
        qv::AfxMessageBox(kOutOfMemoryText, qv::MB_ICONEXCLAMATION);
        return nullptr;
    }
    for (int b = 0; b < nBands; ++b)
        ppBands[b] = nullptr;

    // Zeroed blocks (large fresh ones are mappings in huge pages, zeroed by
    // the system as they are first touched), or blocks left as they come.
    const auto alloc = eFill == EBandFill::Unset ? &qv::LargeAllocUninitialised : &qv::LargeAlloc;
    const std::size_t nAlloc = nTotal > 0 ? static_cast<std::size_t>(bContiguous ? nTotal : nBandBytes) : 1;
    bool bOk = true;
    if (bContiguous) {
        auto* pBlock = static_cast<unsigned char*>(alloc(nAlloc));
        if (pBlock == nullptr) {
            bOk = false;
        } else {
            for (int b = 0; b < nBands; ++b)
                ppBands[b] = pBlock + static_cast<std::size_t>(b) * static_cast<std::size_t>(nBandBytes);
        }
    } else {
        for (int b = 0; b < nBands && bOk; ++b) {
            ppBands[b] = static_cast<unsigned char*>(alloc(nBandBytes > 0 ? static_cast<std::size_t>(nBandBytes) : 1));
            bOk = ppBands[b] != nullptr;
        }
    }
    if (!bOk) {
        FreeBands(&ppBands, nBands, bContiguous);
        qv::AfxMessageBox(kOutOfMemoryText, qv::MB_ICONEXCLAMATION);
        return nullptr;
    }
    return ppBands;
}

int CErdasImage::FreeBands(unsigned char*** pppBands, int nBands, bool bContiguous)
{
    if (pppBands == nullptr || *pppBands == nullptr)
        return 0;
    unsigned char** ppBands = *pppBands;
    if (bContiguous) {
        if (nBands > 0)
            qv::LargeFree(ppBands[0]);
    } else {
        for (int b = 0; b < nBands; ++b)
            qv::LargeFree(ppBands[b]);
    }
    delete[] ppBands;
    *pppBands = nullptr;
    return 0;
}

void CErdasImage::ReleaseBands()
{
    if (m_ppBands == m_ppOwnedBands)
        m_ppBands = nullptr;
    FreeBands(&m_ppOwnedBands, m_nOwnedBandCount, m_bContiguous);
    m_nOwnedBandCount = 0;
    m_nOwnedBandBytes = 0;
    // A borrowed set is not the image's to free: it is only dropped.
    m_ppBands = nullptr;
}

int CErdasImage::FreeAll()
{
    ReleaseBands();
    FreeBands(&m_ppSub, m_nSubBandCount, m_bSubContiguous);
    m_nSubBandCount = 0;
    m_nSubPixels = 0;
    m_nSubBytesPerPixel = 0;
    return 1;
}

bool CErdasImage::AllocOwnBands(bool bContiguous, EBandFill eFill)
{
    const int nBands = m_Header.NBANDS;
    unsigned char** ppBands = AllocBands(nBands, m_Header.IROWS, m_Header.ICOLS, m_nBytesPerPixel, bContiguous, eFill);
    if (ppBands == nullptr)
        return false;
    m_ppOwnedBands = ppBands;
    m_ppBands = ppBands;
    m_nOwnedBandCount = nBands;
    m_nOwnedBandBytes = static_cast<std::uint64_t>(GetDataSize());
    m_bContiguous = bContiguous;
    return true;
}

bool CErdasImage::BandsCoverHeader() const
{
    if (m_ppBands == nullptr || m_Header.NBANDS < 1 || m_Header.ICOLS < 0 || m_Header.IROWS < 0)
        return false;
    if (m_ppBands != m_ppOwnedBands)
        return true;
    std::uint64_t nBytes = 0;
    return m_Header.NBANDS <= m_nOwnedBandCount && qv::ImageBytes(m_Header.IROWS, m_Header.ICOLS, m_nBytesPerPixel, &nBytes)
           && nBytes <= m_nOwnedBandBytes;
}

int CErdasImage::CreateFromHeader(const LanHeader* pHeader, bool bContiguous, EBandFill eFill)
{
    if (pHeader != &m_Header) {
        std::memcpy(static_cast<void*>(&m_Header), pHeader, sizeof(LanHeader));
        ForgetGeoDetail();
    } else {
        m_vNoData.clear();
    }
    if (m_Header.ICOLS < 1 || m_Header.IROWS < 1)
        return -1;
    SetBytesPerPixelForPack(m_Header.IPACK);
    // Buffers the image already owns are released rather than lost.
    ReleaseBands();
    if (!AllocOwnBands(bContiguous, eFill))
        return -2;
    return 1;
}

void CErdasImage::TakeGridOf(const CErdasImage& src, std::int64_t x0, std::int64_t y0, int nStep, int nCols, int nRows)
{
    // Both are read before anything is written: src may be this image.
    const CMapGeometry g = src.GetMapGeometry().SubGrid(x0, y0, nStep);
    LanHeader h = src.m_Header;
    h.ICOLS = nCols;
    h.IROWS = nRows;
    h.XSTART = ClampToInt(std::int64_t{h.XSTART} + x0);
    h.YSTART = ClampToInt(std::int64_t{h.YSTART} + y0);
    m_Header = h;
    m_vNoData.clear();
    SetMapGeometry(g);
}

int CErdasImage::CreateFromImage(const CErdasImage& src, int nPack, int nBands, bool bContiguous, EBandFill eFill)
{
    const LanHeader& hs = src.m_Header;
    const auto nP = static_cast<std::uint16_t>(nPack < 0 ? int{hs.IPACK} : nPack);
    const auto nB = static_cast<std::uint16_t>(nBands > 0 ? nBands : int{hs.NBANDS});
    TakeGridOf(src, 0, 0, 1, hs.ICOLS, hs.IROWS);
    m_Header.IPACK = nP;
    m_Header.NBANDS = nB;
    return CreateFromHeader(&m_Header, bContiguous, eFill);
}

int CErdasImage::CreateSampledFromImage(const CErdasImage& src, int nStep, bool bContiguous, EBandFill eFill)
{
    if (nStep < 1)
        return -1;
    const int nCols = src.m_Header.ICOLS / nStep, nRows = src.m_Header.IROWS / nStep;
    if (nCols < 1 || nRows < 1)
        return -1;
    // Read before anything is written: src may be this image.
    std::vector<std::pair<bool, double>> noData = src.m_vNoData;
    TakeGridOf(src, 0, 0, nStep, nCols, nRows);
    const int r = CreateFromHeader(&m_Header, bContiguous, eFill);
    // The cells are src's, copied unchanged: so are their no-data values.
    if (r == 1)
        m_vNoData = std::move(noData);
    return r;
}

int CErdasImage::CopyTo(CErdasImage* pDst) const
{
    if (pDst == nullptr || pDst == this)
        return -1;
    const int r = pDst->CreateFromHeader(&m_Header, false);
    if (r != 1)
        return r;
    pDst->m_bExactGeometry = m_bExactGeometry;
    pDst->m_exactGeometry = m_exactGeometry;
    pDst->m_vNoData = m_vNoData;
    if (m_ppBands != nullptr) {
        const auto nBytes = static_cast<std::size_t>(std::min(GetDataSize(), pDst->GetDataSize()));
        for (int b = 0; b < m_Header.NBANDS; ++b)
            std::memcpy(pDst->m_ppBands[b], m_ppBands[b], nBytes);
    }
    return 1;
}

int CErdasImage::CopyHeaderTo(void* pBuffer128) const
{
    std::memcpy(pBuffer128, &m_Header, sizeof(LanHeader));
    return 1;
}

int CErdasImage::SetBands(unsigned char** ppBands)
{
    m_ppBands = ppBands;
    return 0;
}

int CErdasImage::SetSize(int nCols, int nRows)
{
    m_Header.ICOLS = nCols;
    m_Header.IROWS = nRows;
    return 0;
}

int CErdasImage::SetBytesPerPixel(int n)
{
    m_nBytesPerPixel = n;
    return 1;
}

int CErdasImage::SetBytesPerPixelForPack(int nPack)
{
    m_nBytesPerPixel = BytesPerPixelForPack(nPack);
    return m_nBytesPerPixel;
}

std::int64_t CErdasImage::GetDataSize() const
{
    std::uint64_t n = 0;
    if (!qv::ImageBytes(m_Header.IROWS, m_Header.ICOLS, m_nBytesPerPixel, &n)
        || n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return 0;
    return static_cast<std::int64_t>(n);
}

// ---- pixel access --------------------------------------------------------------

bool CErdasImage::GetPixel(int nBand, int nRow, int nCol, double* pValue) const
{
    // An image without pixels (a failed read) has nothing to give.
    if (nRow < 0 || nRow >= m_Header.IROWS || nCol < 0 || nCol >= m_Header.ICOLS || m_ppBands == nullptr)
        return false;
    const unsigned char* p = m_ppBands[nBand] + PixelOffset(nRow, nCol);
    *pValue = qv::LoadPixel(p, m_Header.IPACK);
    return true;
}

bool CErdasImage::SetPixel(int nBand, int nRow, int nCol, double dValue)
{
    if (m_ppBands == nullptr)
        return false;
    unsigned char* p = m_ppBands[nBand] + PixelOffset(nRow, nCol);
    qv::StorePixel(p, m_Header.IPACK, dValue);
    return true;
}

bool CErdasImage::GetPixelAllBands(int nRow, int nCol, double* pValues) const
{
    for (int b = 0; b < m_Header.NBANDS; ++b)
        GetPixel(b, nRow, nCol, &pValues[b]);
    return true;
}

bool CErdasImage::SetPixelAllBands(int nRow, int nCol, const double* pValues)
{
    for (int b = 0; b < m_Header.NBANDS; ++b)
        SetPixel(b, nRow, nCol, pValues[b]);
    return true;
}

bool CErdasImage::GetPixelRounded(int nBand, double dRow, double dCol, double* pValue) const
{
    if (nBand < 0 || nBand >= m_Header.NBANDS)
        return false;
    int nRow = 0;
    int nCol = 0;
    // A position beyond the int range is outside the image.
    if (!qv::TruncToInt(dRow + 0.5, &nRow) || !qv::TruncToInt(dCol + 0.5, &nCol))
        return false;
    return GetPixel(nBand, nRow, nCol, pValue);
}

bool CErdasImage::GetPixelAtMap(int nBand, double dX, double dY, double* pValue) const
{
    int nRow = 0;
    int nCol = 0;
    // Called once per map position: the exact geometry is not copied.
    const CMapGeometry* pExact = ExactGeometry();
    const bool bCell = pExact != nullptr ? qv::MapToCell(*pExact, dX, dY, &nRow, &nCol)
                                         : qv::MapToCell(GetMapGeometry(), dX, dY, &nRow, &nCol);
    return bCell && GetPixel(nBand, nRow, nCol, pValue);
}

int CErdasImage::SamplePoints(int nBand, const std::vector<CPoint2D>& points, std::vector<double>& values) const
{
    values.reserve(values.size() + points.size());
    for (const CPoint2D& pt : points) {
        double v = 0.0;
        int nRow = 0;
        int nCol = 0;
        if (qv::TruncToInt(pt.y + 0.5, &nRow) && qv::TruncToInt(pt.x + 0.5, &nCol))
            GetPixel(nBand, nRow, nCol, &v);
        values.push_back(v);
    }
    return 1;
}

int CErdasImage::Fill(double dValue)
{
    if (m_ppBands == nullptr)
        return 1;
    unsigned char sample[8] = {};
    qv::StorePixel(sample, m_Header.IPACK, dValue);
    const auto nBytes = static_cast<std::size_t>(GetDataSize());
    const auto nBpp = static_cast<std::size_t>(m_nBytesPerPixel);
    for (int b = 0; b < m_Header.NBANDS; ++b) {
        unsigned char* p = m_ppBands[b];
        if (nBpp == 1) {
            std::memset(p, sample[0], nBytes);
            continue;
        }
        for (std::size_t i = 0; i + nBpp <= nBytes; i += nBpp)
            std::memcpy(p + i, sample, nBpp);
    }
    return 1;
}

// ---- rows and columns ---------------------------------------------------------------

int CErdasImage::GetRowCopy(int nRow, int nBand, unsigned char** ppBuffer) const
{
    if (m_ppBands == nullptr)
        return -1;
    if (*ppBuffer == nullptr)
        *ppBuffer = new (std::nothrow) unsigned char[RowBytes() > 0 ? RowBytes() : 1];
    if (*ppBuffer == nullptr)
        return -1;
    std::memcpy(*ppBuffer, m_ppBands[nBand] + PixelOffset(nRow, 0), RowBytes());
    return 1;
}

int CErdasImage::GetRow(int nRow, int nBand, unsigned char* pBuffer) const
{
    if (pBuffer == nullptr || m_ppBands == nullptr)
        return -1;
    std::memcpy(pBuffer, m_ppBands[nBand] + PixelOffset(nRow, 0), RowBytes());
    return 1;
}

int CErdasImage::GetRowPtr(int nRow, int nBand, unsigned char** ppRow) const
{
    if (m_ppBands == nullptr) {
        *ppRow = nullptr;
        return -1;
    }
    *ppRow = m_ppBands[nBand] + PixelOffset(nRow, 0);
    return 1;
}

int CErdasImage::GetColumn(int nCol, int nBand, unsigned char* pBuffer) const
{
    if (m_ppBands == nullptr)
        return -1;
    const auto nBpp = static_cast<std::size_t>(m_nBytesPerPixel);
    for (int r = 0; r < m_Header.IROWS; ++r)
        std::memcpy(pBuffer + static_cast<std::size_t>(r) * nBpp, m_ppBands[nBand] + PixelOffset(r, nCol), nBpp);
    return 1;
}

int CErdasImage::SetColumn(int nCol, int nBand, const unsigned char* pBuffer)
{
    if (m_ppBands == nullptr)
        return -1;
    const auto nBpp = static_cast<std::size_t>(m_nBytesPerPixel);
    for (int r = 0; r < m_Header.IROWS; ++r)
        std::memcpy(m_ppBands[nBand] + PixelOffset(r, nCol), pBuffer + static_cast<std::size_t>(r) * nBpp, nBpp);
    return 1;
}

// ---- sums, comparison and extents ----------------------------------------------------

int CErdasImage::ComputeSums()
{
    double dSum = 0.0;
    double dSumSq = 0.0;
    std::uint64_t n = 0;
    if (m_ppBands != nullptr && qv::ImageBytes(m_Header.IROWS, m_Header.ICOLS, 1, &n)) {
        const unsigned char* p = m_ppBands[0];
        for (std::uint64_t i = 0; i < n; ++i) {
            const double v = p[i];
            dSum += v;
            dSumSq += v * v;
        }
    }
    m_dSum = dSum;
    m_dSumSq = dSumSq;
    return 0;
}

int CErdasImage::ComputeSumsExcluding(int nValue)
{
    double dSum = 0.0;
    double dSumSq = 0.0;
    int nValid = 0;
    std::uint64_t n = 0;
    if (m_ppBands != nullptr && qv::ImageBytes(m_Header.IROWS, m_Header.ICOLS, 1, &n)) {
        const unsigned char* p = m_ppBands[0];
        for (std::uint64_t i = 0; i < n; ++i) {
            if (p[i] == nValue)
                continue;
            const double v = p[i];
            dSum += v;
            dSumSq += v * v;
            ++nValid;
        }
    }
    m_dSum = dSum;
    m_dSumSq = dSumSq;
    m_nValid = nValid;
    return 0;
}

bool CErdasImage::IsSameGeometry(const CErdasImage& other) const
{
    const LanHeader& a = m_Header;
    const LanHeader& b = other.m_Header;
    return a.NBANDS == b.NBANDS && a.ICOLS == b.ICOLS && a.IROWS == b.IROWS && a.IPACK == b.IPACK && a.XCELL == b.XCELL
           && a.YCELL == b.YCELL && a.XMAP == b.XMAP && a.YMAP == b.YMAP;
}

int CErdasImage::AddImage(const CErdasImage& other)
{
    if (!IsSameGeometry(other))
        return -1;
    if (m_ppBands == nullptr || other.m_ppBands == nullptr)
        return 1;
    const auto nPixels = static_cast<std::size_t>(GetDataSize()) / static_cast<std::size_t>(m_nBytesPerPixel);
    for (int b = 0; b < m_Header.NBANDS; ++b) {
        if (m_Header.IPACK == LAN_F32 && m_nBytesPerPixel == 4) {
            auto* pDst = reinterpret_cast<float*>(m_ppBands[b]);
            const auto* pSrc = reinterpret_cast<const float*>(other.m_ppBands[b]);
            for (std::size_t i = 0; i < nPixels; ++i)
                pDst[i] = qv::DoubleToFloat(static_cast<double>(pDst[i]) + static_cast<double>(pSrc[i]));
        } else if (m_Header.IPACK == LAN_F64 && m_nBytesPerPixel == 8) {
            auto* pDst = reinterpret_cast<double*>(m_ppBands[b]);
            const auto* pSrc = reinterpret_cast<const double*>(other.m_ppBands[b]);
            for (std::size_t i = 0; i < nPixels; ++i)
                pDst[i] += pSrc[i];
        }
    }
    return 1;
}

int CErdasImage::ClipRectToMapExtent(DRect* pRect) const
{
    const CMapGeometry g = GetMapGeometry();
    if (!g.IsPlaceable())
        return -1;
    double dX0 = g.dXMap;
    double dX1 = g.dXMap + static_cast<double>(m_Header.ICOLS) * g.dXCell;
    double dY0 = g.dYMap;
    double dY1 = g.dYMap + static_cast<double>(m_Header.IROWS) * g.dYCell;
    if (dX0 > dX1)
        std::swap(dX0, dX1);
    if (dY0 > dY1)
        std::swap(dY0, dY1);
    if (pRect->m_dX0 < dX0)
        pRect->m_dX0 = dX0;
    if (pRect->m_dX1 > dX1)
        pRect->m_dX1 = dX1;
    if (pRect->m_dY0 < dY0)
        pRect->m_dY0 = dY0;
    if (pRect->m_dY1 > dY1)
        pRect->m_dY1 = dY1;
    if (pRect->m_dX0 > pRect->m_dX1 || pRect->m_dY0 > pRect->m_dY1)
        return -1;
    return 1;
}

int CErdasImage::ClipRectToImage(int rect[4]) const
{
    // In 64 bits: XSTART + ICOLS - 1 may pass the int range.
    const std::int64_t nX0 = m_Header.XSTART;
    const std::int64_t nY0 = m_Header.YSTART;
    const std::int64_t nX1 = nX0 + m_Header.ICOLS - 1;
    const std::int64_t nY1 = nY0 + m_Header.IROWS - 1;
    // Each side moves only when it lies outside.
    const std::int64_t x0 = rect[0] < nX0 ? nX0 : rect[0];
    const std::int64_t y0 = rect[1] < nY0 ? nY0 : rect[1];
    const std::int64_t x1 = rect[2] > nX1 ? nX1 : rect[2];
    const std::int64_t y1 = rect[3] > nY1 ? nY1 : rect[3];
    const std::int64_t lo = std::numeric_limits<int>::min();
    const std::int64_t hi = std::numeric_limits<int>::max();
    rect[0] = static_cast<int>(std::clamp(x0, lo, hi));
    rect[1] = static_cast<int>(std::clamp(y0, lo, hi));
    rect[2] = static_cast<int>(std::clamp(x1, lo, hi));
    rect[3] = static_cast<int>(std::clamp(y1, lo, hi));
    return (x0 > x1 || y0 > y1) ? -1 : 1;
}
