#include "dib/DibDoc.h"

#include "platform/Interaction.h"
#include "platform/PathName.h"
#include "platform/RegularFile.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>

namespace qv {

namespace {

// Releases a block and its memory.
void FreeDib(PackedDib& dib) { PackedDib().swap(dib); }

struct FileCloser {
    void operator()(std::FILE* fp) const
    {
        if (fp)
            std::fclose(fp);
    }
};

// True when every byte the bitmap file writer takes from the block (header,
// colour table, and the rows or run-length data as the header gives them)
// lies within it. A block without the 40-byte header passes: the writer reads
// only its size word and writes nothing.
bool WriterStaysWithinBlock(const PackedDib& dib)
{
    if (dib.empty())
        return true;
    if (dib.size() < 4)
        return false;
    const std::uint32_t headerSize = static_cast<std::uint32_t>(dib[0]) | (static_cast<std::uint32_t>(dib[1]) << 8) |
                                     (static_cast<std::uint32_t>(dib[2]) << 16) |
                                     (static_cast<std::uint32_t>(dib[3]) << 24);
    if (headerSize != kDibInfoHeaderSize)
        return true;
    if (dib.size() < kDibInfoHeaderSize)
        return false;
    const DibInfoHeader h = DibGetInfoHeader(dib.data());
    std::uint64_t need = kDibInfoHeaderSize + std::uint64_t{DibPaletteSize(dib.data())};
    if (h.biCompression == kDibRle8 || h.biCompression == kDibRle4)
        need += h.biSizeImage;
    else if (h.biWidth >= 0 && h.biHeight >= 0)
        need += DibRowStride(h.biWidth, h.biBitCount) * static_cast<std::uint64_t>(h.biHeight);
    return need <= dib.size();
}

} // namespace

void CDibDoc::AddSourceFile(const std::string& path)
{
    if (path.empty())
        return;
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    m_sourceFiles.push_back(ec ? path : full.lexically_normal().string());
}

std::string CDibDoc::ProposedFileName() const
{
    return CutAtLastDotInName(FileNamePart(m_strTitle)) + ".bmp";
}

bool CDibDoc::OnNewDocument()
{
    // Only the base behaviour: a new document holds no bitmap.
    m_bModified = false;
    return true;
}

void CDibDoc::InitDibData()
{
    m_pPalette.reset();
    if (m_pDib.empty())
        return;
    // A negative width or height (a top-down bitmap) reads as a huge unsigned number.
    const auto width = static_cast<std::uint32_t>(DibWidth(m_pDib.data()));
    const auto height = static_cast<std::uint32_t>(DibHeight(m_pDib.data()));
    if (width > 2147483647u || height > 2147483647u) {
        FreeDib(m_pDib);
        AfxMessageBox(kDibTooLarge, MB_ICONINFORMATION);
        return;
    }
    m_sizeDoc = CDibSize{static_cast<int>(width), static_cast<int>(height)};
    std::unique_ptr<CPalette> palette(new (std::nothrow) CPalette);
    if (!palette) {
        FreeDib(m_pDib);
        return;
    }
    if (DibCreatePalette(m_pDib.data(), *palette))
        m_pPalette = std::move(palette);
}

bool CDibDoc::OnOpenDocument(const std::string& path)
{
    std::unique_ptr<std::FILE, FileCloser> fp(OpenRegularFile(path, "rb"));
    if (!fp) {
        AfxMessageBox(kFailedToOpenDocument, MB_ICONEXCLAMATION);
        return false;
    }
    {
        CWaitCursor wait;
        m_pDib = DibRead(fp.get());
        fp.reset();
        InitDibData();
    }
    if (m_pDib.empty()) {
        AfxMessageBox(kDibCannotLoad, MB_ICONINFORMATION);
        return false;
    }
    SetPathName(path);
    SetModifiedFlag(false);
    return true;
}

bool CDibDoc::OnSaveDocument(const std::string& path)
{
    int rc;
    {
        CWaitCursor wait;
        // A block shorter than its header says cannot be written whole.
        rc = WriterStaysWithinBlock(m_pDib) ? DibWrite(path, GetDib()) : 0;
    }
    if (rc == 0) {
        // No bitmap, or one this writer cannot store: the file stays as it was.
        AfxMessageBox(kDibCannotSave, MB_ICONINFORMATION);
        return false;
    }
    if (rc < 0) {
        AfxMessageBox(rc == -1 ? kInvalidFilename : kFailedToSaveDocument, MB_ICONEXCLAMATION);
        return false;
    }
    SetModifiedFlag(false);
    return true;
}

void CDibDoc::SetDib(PackedDib dib) { m_pDib = std::move(dib); }

void CDibDoc::ReplaceDib(PackedDib dib)
{
    FreeDib(m_pDib);
    m_pDib = std::move(dib);
}

int CDibDoc::BuildDibFromBands(int bands, int rows, int columns, const std::uint8_t* const* bandRows)
{
    if (bands < 1 || rows < 0 || columns < 0 || (rows > 0 && columns > 0 && !bandRows))
        return -1;
    if (rows > 0 && columns > 0)
        for (int b = 0; b < bands; ++b)
            if (!bandRows[b])
                return -1;
    const std::uint64_t stride = (static_cast<std::uint64_t>(columns) + 3) / 4 * 4;
    if (stride > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return -1;
    const std::uint64_t rowBytes = stride * static_cast<std::uint64_t>(rows);
    if (rowBytes > 0xFFFFFFFFu - kDibInfoHeaderSize - 1024)
        return -1;
    const std::size_t blockSize = static_cast<std::size_t>(kDibInfoHeaderSize + 1024 + rowBytes);

    // Keep the block when it already has this layout; otherwise a new one.
    const bool sameLayout = !m_pDib.empty() && m_pDib.size() == blockSize &&
                            DibGetInfoHeader(m_pDib.data()).biSize == kDibInfoHeaderSize && DibNumColors(m_pDib.data()) == 256 &&
                            static_cast<std::uint64_t>(DibWidth(m_pDib.data())) == stride &&
                            DibHeight(m_pDib.data()) == rows;
    if (!sameLayout) {
        FreeDib(m_pDib);
        try {
            m_pDib.resize(blockSize);
        } catch (const std::bad_alloc&) {
            FreeDib(m_pDib);
            return -2;
        }
    }

    std::uint8_t* dib = m_pDib.data();
    DibInfoHeader h;
    h.biWidth = static_cast<std::int32_t>(stride);
    h.biHeight = rows;
    h.biPlanes = 1;
    h.biBitCount = 8;
    h.biCompression = kDibRgb;
    h.biSizeImage = static_cast<std::uint32_t>(rowBytes);
    h.biXPelsPerMeter = 1;
    h.biYPelsPerMeter = 1;
    h.biClrUsed = 0;
    h.biClrImportant = 0;
    DibPutInfoHeader(dib, h);
    std::uint8_t* table = dib + kDibInfoHeaderSize;
    for (int i = 0; i < 256; ++i)
        std::memset(table + 4 * i, i, 4);

    std::uint8_t* bits = table + 1024;
    const std::size_t cols = static_cast<std::size_t>(columns);
    for (int b = 0; b < bands; ++b) {
        for (int r = 0; r < rows; ++r) {
            std::uint8_t* out = bits + static_cast<std::size_t>(rows - 1 - r) * stride;
            if (cols)
                std::memcpy(out, bandRows[b] + static_cast<std::size_t>(r) * cols, cols);
            std::memset(out + cols, 0, static_cast<std::size_t>(stride) - cols);
        }
    }
    return 1;
}

} // namespace qv
