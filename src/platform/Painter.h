// The painter seam: everything the models draw (TIN edges, bitmaps, overlay
// crosses, points, polylines and labels) goes through IPainter, so that the
// Qt widgets, the printer and the tests all draw the same way.
//
// Coordinates are device pixels of the surface being painted (the caller has
// already applied zoom and scrolling), x to the right and y down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qv {

// A colour as red, green, blue.
struct PaintColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const PaintColor&, const PaintColor&) = default;
};

inline constexpr PaintColor PaintRgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return PaintColor{r, g, b}; }

// A solid pen.
struct PaintPen {
    PaintColor color;
    int width = 1;
    friend bool operator==(const PaintPen&, const PaintPen&) = default;
};

// A rectangle of whole pixels: left and top inclusive, right and bottom exclusive.
struct PaintRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    friend bool operator==(const PaintRect&, const PaintRect&) = default;
};

// One entry of a logical palette.
struct PaletteEntry {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t flags = 0;
};

// A logical palette built from a bitmap's colour table. Painters of true-colour
// surfaces ignore it; it is kept because the documents hand one out.
struct CPalette {
    std::uint16_t m_nVersion = 0x300;
    std::vector<PaletteEntry> m_entries;
};

// A bitmap as the painter sees it: pixel rows in storage order, the last image
// row first (bottom-up), each row m_nStride bytes. m_pColors points at the
// colour table (blue, green, red[, reserved]); m_nColorEntrySize is 4 after a
// 40-byte header and 3 after a 12-byte one. With m_nCompression 1 or 2,
// m_pBits holds instead a run-length stream of m_nBitsSize bytes that codes
// the rows of 8-bit or 4-bit colour indices. The bytes stay owned by the
// caller and must outlive the call.
struct PaintBitmap {
    const std::uint8_t* m_pBits = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nBitCount = 0;    // 1, 4, 8, 16 (5-5-5), 24 (blue, green, red) or 32 (blue, green, red, unused)
    std::size_t m_nStride = 0;
    const std::uint8_t* m_pColors = nullptr;
    int m_nColors = 0;
    int m_nColorEntrySize = 4;
    int m_nCompression = 0;     // 0 plain rows; 1 run-length 8-bit, 2 run-length 4-bit
    std::size_t m_nBitsSize = 0; // bytes at m_pBits
};

// What a surface offers; printers report their page in device pixels and
// their resolution in dots per inch.
struct PaintDeviceCaps {
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nDpiX = 96;
    int m_nDpiY = 96;
    bool m_bPrinting = false;
};

class IPainter {
public:
    virtual ~IPainter() = default;

    // A straight line from (x0, y0) to (x1, y1), both ends drawn.
    virtual void Line(int x0, int y0, int x1, int y1, const PaintPen& pen) = 0;
    // One device pixel.
    virtual void Pixel(int x, int y, PaintColor color) = 0;
    // A cross marker centred on (x, y), reaching half pixels to each side.
    virtual void Marker(int x, int y, int half, const PaintPen& pen) = 0;
    // Text with its top-left corner at (x, y) in the surface's current font;
    // with a transparent background only the glyphs are drawn.
    virtual void Text(int x, int y, std::string_view text, PaintColor color, bool transparent) = 0;
    // Copies the source rectangle of the bitmap (image pixels, rows counted
    // from the top of the picture) onto the destination rectangle, stretched
    // or shrunk by dropping or repeating whole pixels (no blending). Parts of
    // the source outside the picture draw nothing. False when the bitmap's
    // format cannot be drawn.
    virtual bool DrawImage(const PaintRect& dst, const PaintBitmap& bitmap, const PaintRect& src) = 0;
    // Selects a logical palette for the following drawing calls (null
    // deselects it). True-colour surfaces ignore palettes.
    virtual void SelectPalette(const CPalette* palette, bool background) { (void)palette; (void)background; }
    // The surface's size and resolution.
    virtual PaintDeviceCaps DeviceCaps() const { return {}; }
};

} // namespace qv
