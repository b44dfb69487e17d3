#include "tin/TinFileIo.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <fcntl.h>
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
    const std::int64_t rest = std::int64_t(st.st_size) - std::int64_t(pos);
    return rest < 0 ? 0 : rest;
}

bool ReadExact(std::FILE* fp, void* buffer, std::size_t n)
{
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
    const std::size_t perChunk = std::max<std::size_t>(1, kChunkBytes / recordSize);
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[perChunk * recordSize]);
    if (!buffer)
        return false;
    for (std::size_t i = 0; i < count;) {
        const std::size_t n = std::min(perChunk, count - i);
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
    Discard();
    if (target.empty())
        return nullptr;
    m_strTarget = target;
    std::string tmpl = target + ".XXXXXX";
    const int fd = mkstemp(tmpl.data());
    if (fd < 0)
        return nullptr;
    // mkstemp makes the file private; give it the mode the target has, or
    // the mode a newly created file would get.
    struct stat st;
    mode_t mode;
    if (stat(target.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0) {
        // Not fatal: the file is still written whole.
    }
    m_fp = fdopen(fd, "wb");
    if (!m_fp) {
        close(fd);
        unlink(tmpl.c_str());
        return nullptr;
    }
    m_strTemp = tmpl;
    return m_fp;
}

bool CReplaceBinaryFile::Commit()
{
    if (!m_fp)
        return false;
    bool ok = std::fflush(m_fp) == 0 && !std::ferror(m_fp);
    ok = (std::fclose(m_fp) == 0) && ok;
    m_fp = nullptr;
    if (ok && std::rename(m_strTemp.c_str(), m_strTarget.c_str()) == 0) {
        m_strTemp.clear();
        return true;
    }
    unlink(m_strTemp.c_str());
    m_strTemp.clear();
    return false;
}

void CReplaceBinaryFile::Discard()
{
    if (m_fp) {
        std::fclose(m_fp);
        m_fp = nullptr;
    }
    if (!m_strTemp.empty()) {
        unlink(m_strTemp.c_str());
        m_strTemp.clear();
    }
}

} // namespace tinio
