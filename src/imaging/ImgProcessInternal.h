// Pieces the CImgProcess source files share: output images, running the
// separable engine over bands, and temporary rasters.
#pragma once

#include "erdasimg/ErdasImage.h"
#include "imaging/ImgProcess.h"
#include "imaging/SeparableFilter.h"
#include "platform/InterruptCleanup.h"

#include <string>

namespace qv {

inline bool IsFloatPack(int nPack)
{
    return nPack == LAN_F32 || nPack == LAN_F64;
}

// True when the image holds bands of a float type.
bool IsFloatImage(const CErdasImage* pImg);
// True when the image holds bands of one byte per pixel.
bool IsByteImage(const CErdasImage* pImg);
// True when the image holds bands whose pixel size matches its pack code.
bool HasPixels(const CErdasImage* pImg);

// Makes *ppImg (new when null) a raster on src's grid
// (CErdasImage::CreateFromImage: src's header and exact map geometry) with
// the pixel type nPack and, when nBands > 0, that band count. 1, or the
// creation's code; on failure an image made here is deleted and the pointer
// nulled.
int MakeImage(const CErdasImage& src, int nPack, int nBands, CErdasImage** ppImg);

// A pass of a row kernel and a column kernel; null for the identity.
SeparablePass MakePass(const FilterKernel* pRow, const FilterKernel* pCol);

// Runs the passes over bands 0 .. nBands - 1 of src into the same bands of
// dst (both must hold them, of the same columns and rows). The engine's code.
int RunSeparableBands(const CErdasImage* pSrc, CErdasImage* pDst, const SeparablePass* pPasses, int nPasses, int nBands);

// Columns, rows and pixel type equal, and the same map geometry; the band
// counts may differ.
bool SamePlaneGeometry(const LanHeader& a, const LanHeader& b);

// A temporary LAN raster beside a source raster: the source's path up to
// the first '.' of its file name, a fixed part, a unique tail and ".lan"
// (a source without a name puts it in the working folder). The name is
// reserved when the file is written, so no other file is ever overwritten;
// the file is removed by Remove or when the object goes.
class CTempRaster {
public:
    CTempRaster(std::string strSourcePath, std::string strPart);
    ~CTempRaster();
    CTempRaster(const CTempRaster&) = delete;
    CTempRaster& operator=(const CTempRaster&) = delete;

    // Writes the image whole as a LAN raster under a new name (an earlier
    // file of this object is removed first). 1; -3 after "Write file <path>
    // error!" when it cannot be made or written (nothing is left behind).
    int Write(const CErdasImage& img);
    const std::string& Path() const { return m_strPath; }
    void Remove();

private:
    std::string m_strSource;
    std::string m_strPart;
    std::string m_strPath;
    CTempFileMark m_mark; // the file is removed should the process be interrupted
};

} // namespace qv
