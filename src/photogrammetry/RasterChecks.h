// Checks the template and plate matchers make of the rasters they are given.
#pragma once

#include "erdasimg/ErdasImage.h"

namespace qv {

// True when the raster holds pixels for its header: bands, a positive size,
// and pixels of the size its pixel type has.
inline bool HasRasterPixels(const CErdasImage* pImg)
{
    return pImg != nullptr && pImg->GetBands() != nullptr && pImg->m_Header.ICOLS > 0 && pImg->m_Header.IROWS > 0
           && pImg->m_Header.NBANDS > 0 && pImg->GetBands()[0] != nullptr
           && pImg->GetBytesPerPixel() == BytesPerPixelForPack(pImg->GetPackType());
}

// True when the raster holds pixels of one byte each.
inline bool IsByteRaster(const CErdasImage* pImg)
{
    return HasRasterPixels(pImg) && pImg->GetBytesPerPixel() == 1;
}

} // namespace qv
