// Reading the TIN file of a document.
#include "shell/QuorvaneDoc.h"

#include "platform/Interaction.h"

#include <cstdint>
#include <cstring>

namespace qv {

namespace {

constexpr std::int64_t kTinRecordBytes = 36; // one corner record
constexpr std::int64_t kTinTriangleBytes = 3 * kTinRecordBytes;

std::int64_t FileSize(std::FILE* fp)
{
    const long pos = std::ftell(fp);
    if (pos < 0 || std::fseek(fp, 0, SEEK_END) != 0)
        return -1;
    const long size = std::ftell(fp);
    std::fseek(fp, pos, SEEK_SET);
    return size;
}

} // namespace

// Checks the triangle count against the file's real size and reads it. The
// triangles themselves are built by the TIN model once it is wired in here.
int ReadTinDocumentFile(const std::string& /*strPath*/, std::FILE* fp, std::shared_ptr<CTin>& pTin)
{
    pTin.reset();
    unsigned char head[4];
    if (std::fread(head, 1, sizeof head, fp) != sizeof head) {
        AfxMessageBox("ReadTIN: Read TIN error!");
        return -2;
    }
    std::int32_t nTriangles = 0;
    std::memcpy(&nTriangles, head, sizeof nTriangles); // little-endian file, little-endian host
    const std::int64_t nSize = FileSize(fp);
    if (nTriangles < 0 || nSize < 0 || (nSize - 4) / kTinTriangleBytes < nTriangles) {
        AfxMessageBox("ReadTIN: Read TIN error!");
        return -2;
    }
    SetStatusText("Done reading TIN.");
    return nTriangles;
}

} // namespace qv
