#include "platform/BufferPainter.h"

#include <algorithm>
#include <utility>

namespace qv {

namespace {

__extension__ typedef __int128 i128; // products of two 33-bit values

i128 FloorDiv(i128 n, i128 d) // d > 0 or d < 0
{
    i128 q = n / d;
    if ((n % d != 0) && ((n < 0) != (d < 0)))
        --q;
    return q;
}

i128 CeilDiv(i128 n, i128 d) { return -FloorDiv(-n, d); }

} // namespace

CBufferPainter::CBufferPainter(std::uint32_t* bits, int nWidth, int nHeight, std::size_t nStride, int nOriginX,
                               int nOriginY)
    : m_pBits(bits), m_nWidth(std::max(nWidth, 0)), m_nHeight(std::max(nHeight, 0)), m_nStride(nStride),
      m_nOriginX(nOriginX), m_nOriginY(nOriginY)
{
}

PaintDeviceCaps CBufferPainter::DeviceCaps() const
{
    PaintDeviceCaps caps;
    caps.m_nWidth = m_nWidth;
    caps.m_nHeight = m_nHeight;
    return caps;
}

void CBufferPainter::Pixel(int x, int y, PaintColor color)
{
    if (x >= m_nOriginX && x < m_nOriginX + m_nWidth && y >= m_nOriginY && y < m_nOriginY + m_nHeight)
        Put(x, y, Pack(color));
}

void CBufferPainter::Marker(int x, int y, int half, const PaintPen& pen)
{
    Line(x - half, y, x + half, y, pen);
    Line(x, y - half, x, y + half, pen);
}

void CBufferPainter::Line(int ax, int ay, int bx, int by, const PaintPen& pen)
{
    if (!m_pBits || m_nWidth == 0 || m_nHeight == 0)
        return;
    const std::uint32_t c = Pack(pen.color);
    std::int64_t dx = std::int64_t{bx} - ax, dy = std::int64_t{by} - ay;
    if (dx == 0 && dy == 0) {
        Pixel(ax, ay, pen.color);
        return;
    }
    // u runs along the longer axis, v along the other; the line is walked
    // from its lower u, so that both directions give the same pixels.
    const bool bXMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    std::int64_t u0 = bXMajor ? ax : ay, v0 = bXMajor ? ay : ax;
    std::int64_t u1 = bXMajor ? bx : by, v1 = bXMajor ? by : bx;
    if (u0 > u1) {
        std::swap(u0, u1);
        std::swap(v0, v1);
    }
    const std::int64_t du = u1 - u0, dv = v1 - v0;
    const std::int64_t uLo = bXMajor ? m_nOriginX : m_nOriginY, uHi = uLo + (bXMajor ? m_nWidth : m_nHeight);
    const std::int64_t vLo = bXMajor ? m_nOriginY : m_nOriginX, vHi = vLo + (bXMajor ? m_nHeight : m_nWidth);
    const std::int64_t step = 2 * dv, span = 2 * du;
    // v(u) = v0 + floor((2 (u - u0) dv + du) / (2 du)), walked with the
    // remainder r of that division.
    auto walk = [&](std::int64_t uFrom, std::int64_t uTo, std::int64_t v, std::int64_t r) {
        for (std::int64_t u = uFrom; u <= uTo; ++u) {
            if (bXMajor)
                Put(u, v, c);
            else
                Put(v, u, c);
            r += step;
            if (r >= span) {
                r -= span;
                ++v;
            } else if (r < 0) {
                r += span;
                --v;
            }
        }
    };
    if (u0 >= uLo && u1 < uHi && std::min(v0, v1) >= vLo && std::max(v0, v1) < vHi) {
        walk(u0, u1, v0, du); // wholly inside
        return;
    }
    i128 a = std::max(u0, uLo), b = std::min(u1, uHi - 1);
    if (a > b)
        return;
    const i128 du2 = i128(2) * du;
    if (dv == 0) {
        if (v0 < vLo || v0 >= vHi)
            return;
    } else {
        // The u where vLo <= v(u) <= vHi - 1.
        const i128 lowEdge = du2 * (vLo - v0) - du;      // v(u) >= vLo  <=>  2 (u - u0) dv >= lowEdge
        const i128 highEdge = du2 * (vHi - v0) - du - 1; // v(u) <= vHi-1 <=> 2 (u - u0) dv <= highEdge
        const i128 dv2 = i128(2) * dv;
        if (dv > 0) {
            a = std::max(a, u0 + CeilDiv(lowEdge, dv2));
            b = std::min(b, u0 + FloorDiv(highEdge, dv2));
        } else {
            a = std::max(a, u0 + CeilDiv(highEdge, dv2));
            b = std::min(b, u0 + FloorDiv(lowEdge, dv2));
        }
        if (a > b)
            return;
    }
    const i128 n = i128(2) * (a - u0) * dv + du;
    const i128 q = FloorDiv(n, du2);
    walk(static_cast<std::int64_t>(a), static_cast<std::int64_t>(b), static_cast<std::int64_t>(v0 + q),
         static_cast<std::int64_t>(n - q * du2)); // 0 <= r < 2 du
}

} // namespace qv
