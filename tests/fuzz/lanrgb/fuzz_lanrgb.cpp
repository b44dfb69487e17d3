// Feeds arbitrary bytes to the reader of a LAN file into a colour buffer,
// from a file and from a stream of unknown size. The buffer is sized from
// the header as a caller would, never beyond the input; on success it holds
// the first three bands' rows of the file, pixel-interleaved.
#include "erdasimg/ErdasImage.h"
#include "FuzzSupport.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// sized: the stream is a regular file, whose size the reader checks before
// it writes a pixel.
void Check(std::FILE* fp, const std::uint8_t* data, std::size_t size, bool sized)
{
    LanHeader h;
    if (size >= sizeof h)
        std::memcpy(&h, data, sizeof h);
    const std::size_t n = std::min<std::size_t>(h.NBANDS, 3);
    std::uint64_t need = 0;
    if (h.ICOLS > 0 && h.IROWS > 0)
        need = std::uint64_t(h.ICOLS) * std::uint64_t(h.IROWS) * n;
    // The caller's buffer has the header's size. From a file the reader
    // refuses a header the file cannot fill before it writes, so a buffer of
    // the file's size stands in for larger ones; a stream of unknown size
    // gets the full buffer, where that is a sane size.
    if (!sized && need > (std::uint64_t{1} << 22))
        return;
    const std::uint64_t room = sized ? std::min<std::uint64_t>(need, size) : need;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(room) + 1, 0xEE);
    CErdasImage img;
    const int r = img.ReadLanRgb(fp, out.data());
    Require(r == 1 || r == -1);
    if (r != 1)
        return;
    Require(size >= sizeof h && std::memcmp(img.GetHeader(), data, sizeof h) == 0);
    Require(need + 1 == out.size());
    const std::size_t cols = static_cast<std::size_t>(h.ICOLS);
    for (std::size_t row = 0; row < static_cast<std::size_t>(h.IROWS); ++row)
        for (std::size_t b = 0; b < n; ++b)
            for (std::size_t c = 0; c < cols; ++c)
                Require(out[(row * cols + c) * n + b] == data[sizeof h + (row * h.NBANDS + b) * cols + c]);
    Require(out.back() == 0xEE);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = qvfuzz::ScratchPath(".lan");
    Require(qvfuzz::WriteFile(path, data, size));
    if (std::FILE* fp = std::fopen(path.c_str(), "rb")) {
        Check(fp, data, size, true);
        std::fclose(fp);
    }
    if (std::FILE* fp = qvfuzz::MemoryStream(data, size)) {
        Check(fp, data, size, false);
        std::fclose(fp);
    }
    return 0;
}
