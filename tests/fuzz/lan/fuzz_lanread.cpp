// Feeds arbitrary bytes, as a file named ".lan", to the image's LAN reader,
// its header-only reads and the addition of a LAN file. Whatever is accepted
// holds the file's header and exactly the file's pixel bytes in their band
// interleaving; nothing is read from beyond the file.
#include "erdasimg/ErdasImage.h"
#include "FuzzSupport.h"

#include <cmath>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = qvfuzz::ScratchPath(".lan");
    Require(qvfuzz::WriteFile(path, data, size));

    CErdasImage img;
    const int r = img.Open(path);
    Require(r == 1 || r < 0);
    // The header-only read takes exactly the files the reader takes, with their header.
    CErdasImage headerOnly;
    const int rh = headerOnly.OpenHeader(path);
    Require((rh == 1) == (r == 1) && headerOnly.GetBands() == nullptr);
    if (rh == 1)
        Require(std::memcmp(headerOnly.GetHeader(), data, sizeof(LanHeader)) == 0
                && headerOnly.GetBytesPerPixel() == BytesPerPixelForPack(headerOnly.GetHeader()->IPACK));
    if (r != 1) {
        Require(img.GetBands() == nullptr);
        return 0;
    }
    Require(size >= sizeof(LanHeader));
    Require(std::memcmp(img.GetHeader(), data, sizeof(LanHeader)) == 0);
    const LanHeader& h = *img.GetHeader();
    Require(h.ICOLS >= 1 && h.IROWS >= 1 && h.NBANDS >= 1);
    const std::size_t bpp = static_cast<std::size_t>(img.GetBytesPerPixel());
    Require(bpp == static_cast<std::size_t>(BytesPerPixelForPack(h.IPACK)));
    const std::size_t rowBytes = static_cast<std::size_t>(h.ICOLS) * bpp;
    const std::size_t bands = h.NBANDS;
    Require((size - sizeof(LanHeader)) / bands / rowBytes >= static_cast<std::size_t>(h.IROWS));
    // Band-interleaved by line: row r of band b is the file's (r bands + b)-th row.
    for (int row = 0; row < h.IROWS; ++row)
        for (std::size_t b = 0; b < bands; ++b) {
            const std::uint8_t* in = data + sizeof(LanHeader) + (static_cast<std::size_t>(row) * bands + b) * rowBytes;
            Require(std::memcmp(img.GetBands()[b] + static_cast<std::size_t>(row) * rowBytes, in, rowBytes) == 0);
        }
    // A pixel read agrees with the bytes.
    double v = -1.0;
    Require(img.GetPixel(0, 0, 0, &v));
    if (h.IPACK == LAN_U8 || bpp == 1)
        Require(v == data[sizeof(LanHeader)]);

    CErdasImage header;
    Require(header.ReadHeaderFile(path) == 1);
    Require(std::memcmp(header.GetHeader(), data, sizeof(LanHeader)) == 0);
    // Adding the file to itself (refused when a map field is NaN, as NaN
    // equals nothing): double images double, others stay.
    const int added = img.AddImageFile(path);
    Require(added == 1 || added == -1);
    if (added == 1 && h.IPACK == LAN_F64 && bpp == 8) {
        double a, b;
        std::memcpy(&a, data + sizeof(LanHeader), 8);
        std::memcpy(&b, img.GetBands()[0], 8);
        if (std::isfinite(a + a))
            Require(b == a + a);
    }
    return 0;
}
