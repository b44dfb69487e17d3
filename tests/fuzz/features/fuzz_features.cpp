// Feeds arbitrary bytes to the feature-point file reader and to the readers
// of the intermediate Harris rasters. The first byte picks the reader.
//  - Feature file: what is accepted must be whole (ids 0, 1, ... appended
//    after what the list held, one descriptor length) and must survive a
//    write and a second read with the same shape; what is refused appends
//    nothing.
//  - Intermediate rasters: the bytes are a LAN file (written to /dev/shm)
//    read against a small output image; nothing may be read past the file
//    or the image.
#include "imaging/ImgProcess.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Require(bool ok)
{
    if (!ok)
        std::abort();
}

void FuzzFeatureFile(const std::uint8_t* data, std::size_t size)
{
    std::FILE* fp = size > 0 ? ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb") : nullptr;
    if (fp == nullptr)
        return;
    std::vector<FeaturePoint> list(1);
    const int r = CImgProcess::ReadFeatureStream(fp, &list);
    std::fclose(fp);
    if (r != 1) {
        Require(r == -1 && list.size() == 1);
        return;
    }
    Require(list.size() >= 2);
    const std::size_t nLength = list[1].m_descriptor.size();
    Require(nLength >= 1);
    for (std::size_t i = 1; i < list.size(); ++i) {
        Require(list[i].m_nId == static_cast<int>(i - 1));
        Require(list[i].m_descriptor.size() == nLength);
    }

    // Written and read again: the same count and length.
    list.erase(list.begin());
    char* buf = nullptr;
    std::size_t len = 0;
    std::FILE* out = ::open_memstream(&buf, &len);
    Require(out != nullptr);
    const int w = CImgProcess::WriteFeatureStream(out, &list);
    std::fclose(out);
    Require(w == 1);
    std::FILE* in = ::fmemopen(buf, len, "rb");
    Require(in != nullptr);
    std::vector<FeaturePoint> back;
    Require(CImgProcess::ReadFeatureStream(in, &back) == 1);
    std::fclose(in);
    std::free(buf);
    Require(back.size() == list.size());
    for (std::size_t i = 0; i < back.size(); ++i)
        Require(back[i].m_descriptor.size() == nLength);
}

void FuzzRasterReaders(const std::uint8_t* data, std::size_t size)
{
    static const std::string s_path = "/dev/shm/qv_fuzz_features_" + std::to_string(::getpid()) + ".lan";
    std::FILE* fp = std::fopen(s_path.c_str(), "wb");
    Require(fp != nullptr);
    Require(size == 0 || std::fwrite(data, 1, size, fp) == size);
    std::fclose(fp);

    // Output images of the geometry of the seeds: 5 x 4, default map geometry.
    for (int nPack : {LAN_F32, LAN_F64}) {
        CErdasImage out;
        LanHeader h = *out.GetHeader();
        h.ICOLS = 5;
        h.IROWS = 4;
        h.IPACK = static_cast<std::uint16_t>(nPack);
        h.NBANDS = 2;
        Require(out.CreateFromHeader(&h, false) == 1);
        CErdasImage* pOut = &out;
        const int m = CImgProcess::MultiplyImageFiles(s_path, s_path, &pOut);
        Require(m == 1 || (m >= -4 && m <= -1));
        HarrisParams p;
        const int c = CImgProcess::CornerResponseFromFiles(s_path, s_path, s_path, &out, &p);
        Require(c == 1 || c == -1);
    }
    ::unlink(s_path.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0)
        FuzzFeatureFile(data + 1, size - 1);
    else
        FuzzRasterReaders(data + 1, size - 1);
    return 0;
}
