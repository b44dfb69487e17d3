// Helpers of the image-operation tests: small rasters made in code, their
// bands as OpenCV matrices, and a working folder of the test's own.
#pragma once

#include "erdasimg/ErdasImage.h"
#include "QvTestSupport.h"

#include <opencv2/core.hpp>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace imgtest {

using ImagePtr = std::unique_ptr<CErdasImage>;

// A zeroed image of the size, pixel type and band count.
inline ImagePtr MakeRaster(int nCols, int nRows, int nPack = LAN_U8, int nBands = 1)
{
    auto p = std::make_unique<CErdasImage>();
    LanHeader h = *p->GetHeader();
    h.ICOLS = nCols;
    h.IROWS = nRows;
    h.IPACK = static_cast<std::uint16_t>(nPack);
    h.NBANDS = static_cast<std::uint16_t>(nBands);
    EXPECT_EQ(p->CreateFromHeader(&h, false), 1);
    return p;
}

// A deterministic texture of byte values: waves plus hashed noise.
inline double Texture(int b, int r, int c)
{
    const std::uint32_t h = (std::uint32_t(r) * 73856093u) ^ (std::uint32_t(c) * 19349663u) ^ (std::uint32_t(b) * 83492791u);
    const double v = 120.0 + 70.0 * std::sin(c * 0.37 + b) * std::cos(r * 0.23) + double(h % 41) - 20.0;
    return v < 0 ? 0 : (v > 255 ? 255 : std::floor(v));
}

template <class F> void Fill(CErdasImage& img, F&& f)
{
    const CImageSize sz = img.GetSize();
    for (int b = 0; b < img.GetBandCount(); ++b)
        for (int r = 0; r < sz.cy; ++r)
            for (int c = 0; c < sz.cx; ++c)
                img.SetPixel(b, r, c, f(b, r, c));
}

inline ImagePtr TextureRaster(int nCols, int nRows, int nPack = LAN_U8, int nBands = 1)
{
    ImagePtr p = MakeRaster(nCols, nRows, nPack, nBands);
    Fill(*p, Texture);
    return p;
}

inline double Pixel(const CErdasImage& img, int b, int r, int c)
{
    double v = 0.0;
    EXPECT_TRUE(img.GetPixel(b, r, c, &v));
    return v;
}

// OpenCV depth of a pack code.
inline int CvDepth(int nPack)
{
    switch (nPack) {
    case LAN_U16:
        return CV_16U;
    case LAN_I16:
        return CV_16S;
    case LAN_I32:
        return CV_32S;
    case LAN_F32:
        return CV_32F;
    case LAN_F64:
        return CV_64F;
    default:
        return CV_8U;
    }
}

// A copy of one band as a one-channel matrix of the image's type.
inline cv::Mat BandMat(const CErdasImage& img, int b)
{
    const CImageSize sz = img.GetSize();
    cv::Mat m(sz.cy, sz.cx, CV_MAKETYPE(CvDepth(img.GetPackType()), 1));
    std::memcpy(m.data, img.GetBands()[b], static_cast<std::size_t>(img.GetDataSize()));
    return m;
}

// Largest |a - b| over two matrices of one size, as doubles.
inline double MaxAbsDiff(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat da, db;
    a.convertTo(da, CV_64F);
    b.convertTo(db, CV_64F);
    return cv::norm(da, db, cv::NORM_INF);
}

inline double MaxAbs(const cv::Mat& a)
{
    cv::Mat d;
    a.convertTo(d, CV_64F);
    return cv::norm(d, cv::NORM_INF);
}

// True when both images hold the same bytes in every band.
inline bool SameBytes(const CErdasImage& a, const CErdasImage& b)
{
    if (!a.IsSameGeometry(b) || a.GetDataSize() != b.GetDataSize())
        return false;
    for (int i = 0; i < a.GetBandCount(); ++i)
        if (std::memcmp(a.GetBands()[i], b.GetBands()[i], static_cast<std::size_t>(a.GetDataSize())) != 0)
            return false;
    return true;
}

// The scratch folder becomes the working folder for the test's life (the
// operations write fixed-name files there).
class CWorkingFolder {
public:
    CWorkingFolder()
        : m_old(std::filesystem::current_path())
    {
        std::filesystem::current_path(m_scratch.Path());
    }
    ~CWorkingFolder() { std::filesystem::current_path(m_old); }
    const qvtest::Scratch& Scratch() const { return m_scratch; }
    std::string File(const std::string& name) const { return m_scratch.File(name); }

private:
    qvtest::Scratch m_scratch;
    std::filesystem::path m_old;
};

// The names of the files in a folder.
inline std::set<std::string> FolderNames(const std::filesystem::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

} // namespace imgtest
