// Feeds arbitrary bytes to the bitmap file reader (from memory and through a
// FILE), the clipboard check and the document; whatever is accepted must be
// a sound block whose pixels, palette and file round trip all work.
#include "dib/Dib.h"
#include "dib/DibDoc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Require(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qv::PackedDib dib = qv::DibReadMemory(data, size);

    // The FILE road must give the same answer.
    if (size > 0) {
        std::FILE* fp = ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
        Require(fp != nullptr);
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

    const int w = qv::DibWidth(dib.data());
    const int h = qv::DibHeight(dib.data());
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
    const qv::PaintBitmap bm = qv::DibPaintBitmap(dib.data());
    (void)bm;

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
