/*
 * Implements the stream helpers, scalar packing and grid fit check declared in the header, plus
 * its two writers. CReplaceBinaryFile owns a qv::CAtomicReplace and lends out its stream; Commit,
 * Discard and the destructor all drop it, so the stream pointer is good only until one of them
 * runs. CPointsFileWriter writes through that file. Open writes a zeroed 52-byte header, Add
 * buffers 32-byte records and flushes every 32768 of them, and Finish flushes, seeks back to write
 * the real header, then commits.
 */
#include "tin/TinFileIo.h"

#include "erdasimg/PixelConvert.h"
#include "platform/ProcessMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <fcntl.h>
#include <sys/mman.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

namespace tinio {

std::int64_t RemainingBytes(std::FILE* fp)
{
    struct stat st;
    if (!fp || fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    const off_t pos = ftello(fp);
    if (pos < 0)
        return -1;
    // A position past the end, as after seeking beyond it, gives 0 rather than a negative count.
    const std::int64_t rest = std::int64_t(st.st_size) - std::int64_t(pos);
    return rest < 0 ? 0 : rest;
}

void PrefaultForWrite(void* p, std::size_t n)
{
#ifdef MADV_POPULATE_WRITE
    // Whole pages inside the block only: the pages at its ends may be
    // shared with other allocations.
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, p = 0x1010 and n = 0x3000 give a = 0x2000 and e = 0x4000, so only the
    // two pages between are populated.
    const std::uintptr_t a = (std::uintptr_t(p) + page - 1) & ~(page - 1);
    const std::uintptr_t e = (std::uintptr_t(p) + n) & ~(page - 1);
    if (p && page > 0 && e > a)
        madvise(reinterpret_cast<void*>(a), e - a, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)n;
#endif
}

void ReleaseFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

bool ReadExact(std::FILE* fp, void* buffer, std::size_t n)
{
    // A zero count succeeds without touching the stream, so a null buffer is accepted then.
    return n == 0 || std::fread(buffer, 1, n, fp) == n;
}

bool WriteExact(std::FILE* fp, const void* buffer, std::size_t n)
{
    return n == 0 || std::fwrite(buffer, 1, n, fp) == n;
}

bool WriteRecords(std::FILE* fp, std::size_t count, std::size_t recordSize, const RecordFiller& fill)
{
    constexpr std::size_t kChunkBytes = std::size_t(1) << 21;
    if (!fp || recordSize == 0)
        return false;
    // Records of 32 bytes give 65536 per chunk; a record larger than 2 MiB still gets one per
    // chunk.
    const std::size_t perChunk = std::max<std::size_t>(1, kChunkBytes / recordSize);
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[perChunk * recordSize]);
    if (!buffer)
        return false;
    for (std::size_t i = 0; i < count;) {
        const std::size_t n = std::min(perChunk, count - i);
        // The buffer is reused across chunks, so any byte fill does not write goes out as the
        // previous chunk left it.
        fill(i, n, buffer.get());
        if (!WriteExact(fp, buffer.get(), n * recordSize))
            return false;
        i += n;
    }
    return true;
}

void PutInt32(unsigned char* p, std::int32_t v) { std::memcpy(p, &v, 4); }
void PutDouble(unsigned char* p, double v) { std::memcpy(p, &v, 8); }
std::int32_t GetInt32(const unsigned char* p)
{
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void PutPointsHeader(unsigned char* h, std::int32_t count, double xmin, double ymax, double xmax, double ymin, double dx,
                     double dy)
{
    // Count at offset 0, then six doubles at 4, 12, …, 44, ending at byte 52; the doubles are
    // unaligned, hence memcpy.
    PutInt32(h, count);
    PutDouble(h + 4, xmin);
    PutDouble(h + 12, ymax);
    PutDouble(h + 20, xmax);
    PutDouble(h + 28, ymin);
    PutDouble(h + 36, dx);
    PutDouble(h + 44, dy);
}

double GetDouble(const unsigned char* p)
{
    double v;
    std::memcpy(&v, p, 8);
    return v;
}

CReplaceBinaryFile::~CReplaceBinaryFile()
{
    Discard();
}

std::FILE* CReplaceBinaryFile::Open(const std::string& target)
{
    // Reopening abandons any uncommitted temporary file first.
    Discard();
    if (target.empty())
        return nullptr;
    auto file = std::make_unique<qv::CAtomicReplace>(target);
    if (!file->Create() || file->Stream() == nullptr)
        return nullptr;
    m_fp = file->Stream();
    m_pFile = std::move(file);
    return m_fp;
}

bool CReplaceBinaryFile::Commit()
{
    if (!m_pFile)
        return false;
    const bool ok = m_pFile->Commit();
    // The file is dropped whether or not Commit succeeded, so a second Commit returns false.
    m_pFile.reset();
    m_fp = nullptr;
    return ok;
}

void CReplaceBinaryFile::Discard()
{
    m_pFile.reset(); // removes the temporary file
    m_fp = nullptr;
}

// ---- points files written record by record ---------------------------------------------

namespace {
// Records gathered before one write.
constexpr std::size_t kPointChunkRecords = 1 << 15;
} // namespace

bool CPointsFileWriter::Open(const std::string& path)
{
    m_fp = m_file.Open(path);
    if (!m_fp)
        return false;
    // Zeros hold the header's place so records start at byte 52; Finish overwrites them.
    const unsigned char zero[kPointsHeaderSize] = {};
    m_buffer.reserve(kPointChunkRecords * kPointRecordSize);
    return WriteExact(m_fp, zero, sizeof zero);
}

bool CPointsFileWriter::Add(double x, double y, double z, double w)
{
    // The header stores the count as int32.
    if (!m_fp || m_nCount == INT32_MAX)
        return false;
    unsigned char rec[kPointRecordSize];
    PutDouble(rec, x);
    PutDouble(rec + 8, y);
    PutDouble(rec + 16, z);
    PutDouble(rec + 24, w);
    m_buffer.insert(m_buffer.end(), rec, rec + kPointRecordSize);
    // The first point seeds the extent so the zero initial bounds take no part; with no points
    // they stay 0.
    if (m_nCount == 0) {
        m_dXMin = m_dXMax = x;
        m_dYMin = m_dYMax = y;
    } else {
        m_dXMin = std::min(m_dXMin, x);
        m_dXMax = std::max(m_dXMax, x);
        m_dYMin = std::min(m_dYMin, y);
        m_dYMax = std::max(m_dYMax, y);
    }
    ++m_nCount;
    // Add's result is Flush's once the buffer reaches 32768 records.
    return m_buffer.size() < kPointChunkRecords * kPointRecordSize || Flush();
}

bool CPointsFileWriter::Finish(double cell)
{
    return Finish(m_dXMin, m_dYMax, m_dXMax, m_dYMin, cell, cell);
}

bool CPointsFileWriter::Finish(double xmin, double ymax, double xmax, double ymin, double dx, double dy)
{
    // Flushing before the seek puts buffered records at the end; on any failure nothing is
    // committed and the temporary file is left for Discard or the destructor.
    if (!m_fp || !Flush() || std::fseek(m_fp, 0, SEEK_SET) != 0)
        return false;
    unsigned char h[kPointsHeaderSize];
    PutPointsHeader(h, m_nCount, xmin, ymax, xmax, ymin, dx, dy);
    return WriteExact(m_fp, h, sizeof h) && m_file.Commit();
}

bool CPointsFileWriter::Flush()
{
    const bool ok = WriteExact(m_fp, m_buffer.data(), m_buffer.size());
    // Cleared even after a failed write.
    m_buffer.clear();
    return ok;
}

bool GridNodesFit(double nCols, double nRows, std::uint64_t nBytesPerNode)
{
    // NaN fails both comparisons, so it counts as no node.
    if (!(nCols >= 1.0) || !(nRows >= 1.0))
        return true;
    const double nNodes = nCols * nRows;
    std::uint64_t nBytes = 0;
    // 50000 x 50000 = 2.5e9 nodes fails the int32 bound before any byte count; 40000 x 40000 at 8
    // bytes needs 12.8e9 bytes of qv::MemoryRoom.
    return nNodes <= double(INT32_MAX)
           && qv::MulU64(static_cast<std::uint64_t>(nNodes), nBytesPerNode, &nBytes) && nBytes <= qv::MemoryRoom();
}

} // namespace tinio
