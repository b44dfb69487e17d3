// The plain images of the graph-based segmentation: one value of type T per
// pixel, rows top first, with a table of row pointers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace qv {

// One colour pixel: three packed bytes.
struct SegRgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};
static_assert(sizeof(SegRgb) == 3, "colour pixels are three packed bytes");

inline bool operator==(const SegRgb& a, const SegRgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// What every segmentation image has, whatever its pixel type: the caller may
// hold a grey or a colour input, and delete either, through this type.
class SegImageBase {
public:
    virtual ~SegImageBase() = default;
    SegImageBase(const SegImageBase&) = delete;
    SegImageBase& operator=(const SegImageBase&) = delete;

    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    // Bytes of one pixel and the pixel block (null when it could not be had).
    virtual std::size_t PixelBytes() const = 0;
    virtual const void* Bytes() const = 0;

    // 1 grey (one byte a pixel), 3 colour (three bytes a pixel): what the
    // segmentation reads the pixels as. Set by the caller; a byte image
    // starts as 1, a colour image as 3, any other as 0.
    int m_nType = 0;

protected:
    SegImageBase() = default;

    int m_nWidth = 0;
    int m_nHeight = 0;
};

template <typename T>
class SegImage : public SegImageBase {
public:
    // A width x height image, its pixels zero when bZero is set. When the
    // size is negative or cannot be had the image is 0 x 0 without pixels
    // (IsValid() false).
    SegImage(int nWidth, int nHeight, bool bZero = true)
    {
        m_nType = sizeof(T) == 1 ? 1 : sizeof(T) == 3 ? 3 : 0;
        if (nWidth < 0 || nHeight < 0)
            return;
        const auto nPixels = static_cast<std::uint64_t>(nWidth) * static_cast<std::uint64_t>(nHeight);
        if (nPixels > static_cast<std::uint64_t>(PTRDIFF_MAX) / sizeof(T))
            return;
        T* pData = bZero ? new (std::nothrow) T[static_cast<std::size_t>(nPixels)]()
                         : new (std::nothrow) T[static_cast<std::size_t>(nPixels)];
        T** ppRows = new (std::nothrow) T*[static_cast<std::size_t>(nHeight)];
        if (!pData || !ppRows) {
            delete[] pData;
            delete[] ppRows;
            return;
        }
        for (int y = 0; y < nHeight; ++y)
            ppRows[y] = pData + static_cast<std::size_t>(y) * static_cast<std::size_t>(nWidth);
        m_pData = pData;
        m_ppRows = ppRows;
        m_nWidth = nWidth;
        m_nHeight = nHeight;
    }
    ~SegImage() override
    {
        delete[] m_pData;
        delete[] m_ppRows;
    }

    bool IsValid() const { return m_pData != nullptr; }
    std::size_t PixelBytes() const override { return sizeof(T); }
    const void* Bytes() const override { return m_pData; }

    T& At(int x, int y) { return m_ppRows[y][x]; }
    const T& At(int x, int y) const { return m_ppRows[y][x]; }

    T* m_pData = nullptr;   // width x height values, row after row
    T** m_ppRows = nullptr; // row y starts at m_pData + y x width
};

} // namespace qv
