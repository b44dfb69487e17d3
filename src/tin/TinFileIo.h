// Small file helpers shared by the point-set and TIN readers and writers.
#pragma once

#include "platform/AtomicReplace.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tinio {

// Bytes from the stream's current position to the end of the file, or -1
// when the stream is not a regular file (a pipe) and its size is unknown.
std::int64_t RemainingBytes(std::FILE* fp);

// Asks the system to map the pages of a fresh block that is about to be
// written whole, in one go rather than one page fault at a time. Only a
// hint: nothing happens where the system cannot do it.
void PrefaultForWrite(void* p, std::size_t n);

// Hands the memory freed blocks leave in the allocator's own pools back to
// the system (where the allocator can; a no-op elsewhere).
void ReleaseFreedMemory();

// Reads exactly n bytes; false on a short read.
bool ReadExact(std::FILE* fp, void* buffer, std::size_t n);
// Writes exactly n bytes; false on a short write.
bool WriteExact(std::FILE* fp, const void* buffer, std::size_t n);

// Fills the bytes of records [first, first + n) into out.
using RecordFiller = std::function<void(std::size_t first, std::size_t n, unsigned char* out)>;

// Writes count records of recordSize bytes each, as produced by fill, at the
// stream's position, in bounded chunks of about 2 MiB (never the whole output
// in memory). False on a short write.
bool WriteRecords(std::FILE* fp, std::size_t count, std::size_t recordSize, const RecordFiller& fill);

// Little-endian scalars of the file formats (the program only runs on
// little-endian machines, so these are plain copies).
void PutInt32(unsigned char* p, std::int32_t v);
void PutDouble(unsigned char* p, double v);
std::int32_t GetInt32(const unsigned char* p);
double GetDouble(const unsigned char* p);

// The 52-byte points-file header: count, xmin, ymax, xmax, ymin, dx, dy.
constexpr std::size_t kPointsHeaderSize = 52;
void PutPointsHeader(unsigned char* h, std::int32_t count, double xmin, double ymax, double xmax, double ymin, double dx,
                     double dy);

// A file written under a temporary name beside its target and renamed over
// it only when Commit succeeds, so that an existing file is never truncated
// before its replacement is whole. Without Commit the temporary file is
// removed and the target stays as it was.
class CReplaceBinaryFile {
public:
    CReplaceBinaryFile() = default;
    ~CReplaceBinaryFile();
    CReplaceBinaryFile(const CReplaceBinaryFile&) = delete;
    CReplaceBinaryFile& operator=(const CReplaceBinaryFile&) = delete;

    // Creates the temporary file for binary writing; null when it cannot be
    // made (missing folder, no permission).
    std::FILE* Open(const std::string& target);
    std::FILE* Get() const { return m_fp; }
    // Flushes, closes and renames over the target; false on any failure (the
    // temporary file is then removed).
    bool Commit();
    // Closes and removes the temporary file.
    void Discard();

private:
    std::unique_ptr<qv::CAtomicReplace> m_pFile;
    std::FILE* m_fp = nullptr;
};

// The message of points that cannot be held (a grid or raster whose size
// cannot be had).
inline constexpr const char kMsgNoMemoryForPoints[] = "Can not allocate memory for points!\n";

// The bytes of one record (x, y, z, w) of a points file.
constexpr std::size_t kPointRecordSize = 32;

// Whether a work that holds nBytesPerNode for each node of a grid of nCols x
// nRows (whole counts held as reals, of any size) can lay it out: no more
// nodes than a points file counts (2^31 - 1), and their bytes within the
// memory the process can still have (qv::MemoryRoom). The one rule of the
// matchers' grids, each giving what it holds per node. A grid without a node
// (a count below 1, or not a number) holds nothing and fits.
bool GridNodesFit(double nCols, double nRows, std::uint64_t nBytesPerNode);

// A points file written record by record: room for the header first, the
// records in chunks, then the header (count, the records' xmin, ymax, xmax,
// ymin, all 0 for none, and the cell size as both spacings); the file
// replaces its target only when whole.
class CPointsFileWriter {
public:
    // False when the temporary file cannot be made.
    bool Open(const std::string& path);
    // False when the count would leave the header's 32-bit range or a
    // write fails.
    bool Add(double x, double y, double z, double w);
    // Writes the header and renames over the target; false on any failure.
    bool Finish(double cell);
    // The same with the header's extent and spacings given.
    bool Finish(double xmin, double ymax, double xmax, double ymin, double dx, double dy);
    std::int32_t Count() const { return m_nCount; }

private:
    bool Flush();

    CReplaceBinaryFile m_file;
    std::FILE* m_fp = nullptr;
    std::vector<unsigned char> m_buffer;
    std::int32_t m_nCount = 0;
    double m_dXMin = 0.0, m_dXMax = 0.0, m_dYMin = 0.0, m_dYMax = 0.0;
};

} // namespace tinio
