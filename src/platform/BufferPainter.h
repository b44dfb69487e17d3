// A painter that draws straight into a block of 32-bit pixels (0xFFRRGGBB,
// as Qt's 32-bit RGB images hold them): lines and single pixels at a few
// nanoseconds each, for drawings of millions of edges. Drawing positions are
// those of the surface; the block shows the part whose top-left corner is at
// the origin, and everything outside it is clipped.
//
// Lines: every pixel of the line from one end to the other, both ends
// included, one pixel per step along the longer axis, the other coordinate
// rounded to the nearest pixel (halves downward or rightward). A line paints
// the same pixels whichever end it starts from, and clipping never moves a
// pixel: the part of a line inside the block is the part of the whole line.
#pragma once

#include "platform/Painter.h"

#include <cstddef>
#include <cstdint>

namespace qv {

class CBufferPainter : public IPainter {
public:
    // bits: rows of nWidth pixels, nStride pixels apart; (nOriginX, nOriginY)
    // the drawing position of the block's first pixel.
    CBufferPainter(std::uint32_t* bits, int nWidth, int nHeight, std::size_t nStride, int nOriginX = 0, int nOriginY = 0);

    void Line(int x0, int y0, int x1, int y1, const PaintPen& pen) override;
    void Pixel(int x, int y, PaintColor color) override;
    // A cross of two lines.
    void Marker(int x, int y, int half, const PaintPen& pen) override;
    // Text and bitmaps are not drawn here.
    void Text(int, int, std::string_view, PaintColor, bool) override {}
    bool DrawImage(const PaintRect&, const PaintBitmap&, const PaintRect&) override { return false; }
    PaintDeviceCaps DeviceCaps() const override;

    static std::uint32_t Pack(PaintColor c)
    {
        return 0xFF000000u | (std::uint32_t(c.red) << 16) | (std::uint32_t(c.green) << 8) | std::uint32_t(c.blue);
    }

private:
    void Put(std::int64_t x, std::int64_t y, std::uint32_t c)
    {
        m_pBits[std::size_t(y - m_nOriginY) * m_nStride + std::size_t(x - m_nOriginX)] = c;
    }

    std::uint32_t* m_pBits;
    int m_nWidth, m_nHeight;
    std::size_t m_nStride;
    std::int64_t m_nOriginX, m_nOriginY;
};

} // namespace qv
