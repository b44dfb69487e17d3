// Feeds arbitrary bytes to the bitmap file reader (from memory and through a
// FILE), the clipboard check, the run-length decoder and the document;
// whatever is accepted must be a sound block whose pixels, palette, stream
// and file round trip all work, and whose bytes are the file's.
#include "dib/Dib.h"
#include "dib/DibDoc.h"
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::uint32_t Load32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }

// The run-length decoder on its own: the first bytes give compression, width
// and rows, the rest is the stream. Checking and decoding agree; a decoded
// picture holds indices of the pixel size only.
void FuzzDecoder(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return;
    const std::uint32_t compression = (data[0] & 1) ? qv::kDibRle8 : qv::kDibRle4;
    const std::uint64_t width = data[1] % 64;
    const std::uint64_t rows = data[2] % 16;
    const std::uint8_t* stream = data + 3;
    const std::size_t n = size - 3;
    const std::size_t stride = width + 3;
    std::vector<std::uint8_t> out(stride * rows + 1, 0);
    const int checked = qv::DibDecodeRle(stream, n, compression, width, rows, nullptr, 0);
    const int decoded = qv::DibDecodeRle(stream, n, compression, width, rows, out.data(), stride);
    Require(checked == decoded && (checked == 1 || checked == -1));
    for (std::uint64_t y = 0; y < rows; ++y)
        for (std::uint64_t x = width; x < stride; ++x)
            Require(out[y * stride + x] == 0); // nothing written past a row
    if (compression == qv::kDibRle4)
        for (std::uint8_t v : out)
            Require(v < 16);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzDecoder(data, size);
    qv::PackedDib dib = qv::DibReadMemory(data, size);

    // The FILE road must give the same answer.
    if (std::FILE* fp = qvfuzz::MemoryStream(data, size)) {
        const qv::PackedDib viaFile = qv::DibRead(fp);
        std::fclose(fp);
        Require(viaFile == dib);
    }

    // A block handed over by the clipboard.
    if (size > qv::kDibFileHeaderSize) {
        const qv::PackedDib pasted = qv::DibCopyGlobal(data + qv::kDibFileHeaderSize, size - qv::kDibFileHeaderSize);
        Require(pasted.empty() || qv::DibCheck(pasted.data(), pasted.size()) == 1);
    }

    if (dib.empty())
        return 0;
    Require(qv::DibCheck(dib.data(), dib.size()) == 1);
    // Header and colour table are the file's own bytes, right after its header.
    const std::size_t lead = dib[0] + qv::DibPaletteSize(dib.data());
    Require(size >= qv::kDibFileHeaderSize + lead && std::memcmp(dib.data(), data + qv::kDibFileHeaderSize, lead) == 0);
    // The rows follow the colour table or lie where the pixel offset says.
    const std::size_t rowBytes = dib.size() - lead;
    const std::size_t direct = qv::kDibFileHeaderSize + lead;
    const std::uint32_t offBits = Load32(data + 10);
    const bool atDirect = std::memcmp(dib.data() + lead, data + direct, rowBytes) == 0;
    const bool atOffset = offBits > direct && offBits <= size && rowBytes <= size - offBits &&
                          std::memcmp(dib.data() + lead, data + offBits, rowBytes) == 0;
    Require(atDirect || atOffset);

    const int w = qv::DibWidth(dib.data());
    const int h = qv::DibHeight(dib.data());
    const qv::PaintBitmap bm = qv::DibPaintBitmap(dib.data());
    if (bm.m_nCompression != 0) {
        // A stream the reader took decodes within its picture.
        Require(bm.m_pBits + bm.m_nBitsSize <= dib.data() + dib.size());
        const std::uint64_t aw = static_cast<std::uint64_t>(w < 0 ? -static_cast<std::int64_t>(w) : w);
        const std::uint64_t ah = static_cast<std::uint64_t>(h < 0 ? -static_cast<std::int64_t>(h) : h);
        if (aw * ah <= (std::uint64_t{1} << 20)) {
            std::vector<std::uint8_t> picture(aw * ah + 1, 0);
            Require(qv::DibDecodeRle(bm.m_pBits, bm.m_nBitsSize, static_cast<std::uint32_t>(bm.m_nCompression), aw, ah,
                                     picture.data(), aw) == 1);
        }
    } else {
        Require(bm.m_pBits + bm.m_nBitsSize <= dib.data() + dib.size());
    }
    if (dib[0] == qv::kDibInfoHeaderSize && w > 0 && h > 0) {
        std::uint8_t p[3] = {1, 2, 3};
        const int xs[] = {0, w / 2, w - 1, w, -1};
        const int ys[] = {0, h / 2, h - 1, h, -1};
        for (int x : xs)
            for (int y : ys)
                if (qv::DibGetPixel(dib.data(), x, y, p) > 0)
                    qv::DibSetPixel(dib.data(), x, y, p);
    }
    qv::CPalette pal;
    qv::DibCreatePalette(dib.data(), pal);

    // Save and read back: the same block.
    char* buf = nullptr;
    std::size_t len = 0;
    std::FILE* out = ::open_memstream(&buf, &len);
    Require(out != nullptr);
    const int saved = qv::DibSave(dib.data(), out);
    std::fclose(out);
    if (saved == 1) {
        const qv::PackedDib back = qv::DibReadMemory(reinterpret_cast<const std::uint8_t*>(buf), len);
        Require(back == dib);
    }
    std::free(buf);

    // The document takes it (messages go to the quiet backend).
    qv::CDibDoc doc;
    doc.SetDib(std::move(dib));
    doc.InitDibData();
    if (doc.GetDib()) {
        Require(doc.GetDocSize().cx >= 0 && doc.GetDocSize().cy >= 0);
    }
    return 0;
}
