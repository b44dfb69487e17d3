// Small rasters for the template, matching and plate tests: byte images
// made from a function of (column, row), and a smooth texture whose values
// are known between the pixels.
#pragma once

#include "erdasimg/ErdasImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace qvtest {

// A one-band byte raster of cols x rows whose pixel (c, r) holds f(c, r)
// rounded and clamped to 0..255.
template <class F> CErdasImage ByteImage(int nCols, int nRows, F f)
{
    LanHeader h;
    h.SetLanMagic();
    h.IPACK = LAN_U8;
    h.NBANDS = 1;
    h.ICOLS = nCols;
    h.IROWS = nRows;
    h.XCELL = 1.0f;
    h.YCELL = -1.0f;
    CErdasImage img;
    img.CreateFromHeader(&h, false);
    for (int r = 0; r < nRows; ++r)
        for (int c = 0; c < nCols; ++c) {
            const double v = std::clamp(std::round(f(double(c), double(r))), 0.0, 255.0);
            img.m_ppBands[0][std::size_t(r) * std::size_t(nCols) + std::size_t(c)] = static_cast<unsigned char>(v);
        }
    return img;
}

// Band 0 of a byte raster, row-major.
inline std::vector<unsigned char> Pixels(const CErdasImage& img)
{
    const std::size_t n = std::size_t(img.m_Header.ICOLS) * std::size_t(img.m_Header.IROWS);
    return std::vector<unsigned char>(img.m_ppBands[0], img.m_ppBands[0] + n);
}

// A smooth grey texture (wavelengths of 13 pixels and more) around 128.
inline double SmoothTexture(double x, double y)
{
    constexpr double k2Pi = 6.283185307179586;
    return 128.0 + 40.0 * std::sin(k2Pi * x / 17.0 + 0.3) * std::cos(k2Pi * y / 23.0)
           + 30.0 * std::sin(k2Pi * (x + y) / 29.0 + 1.0) + 20.0 * std::cos(k2Pi * (x - 0.5 * y) / 13.0);
}

} // namespace qvtest
