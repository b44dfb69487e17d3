#include "numerics/ReplaceFile.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

CReplaceFile::~CReplaceFile() { Discard(); }

bool CReplaceFile::Open(const char* path)
{
    Discard();
    if (path == nullptr || *path == '\0')
        return false;
    m_strTarget = path;
    m_strTemp = m_strTarget + ".tmpXXXXXX";
    const int fd = ::mkstemp(m_strTemp.data());
    if (fd < 0) {
        m_strTemp.clear();
        return false;
    }
    // The new file keeps the permissions of the one it replaces.
    struct stat st {};
    const mode_t mode = ::stat(path, &st) == 0 ? (st.st_mode & 07777) : 0644;
    (void)::fchmod(fd, mode);
    m_fp = ::fdopen(fd, "w");
    if (m_fp == nullptr) {
        ::close(fd);
        ::unlink(m_strTemp.c_str());
        m_strTemp.clear();
        return false;
    }
    m_bFailed = false;
    return true;
}

void CReplaceFile::Write(std::string_view text)
{
    if (m_fp == nullptr || text.empty())
        return;
    if (std::fwrite(text.data(), 1, text.size(), m_fp) != text.size())
        m_bFailed = true;
}

bool CReplaceFile::Commit()
{
    if (m_fp == nullptr)
        return false;
    bool ok = !m_bFailed && std::fflush(m_fp) == 0 && !std::ferror(m_fp);
    ok = (std::fclose(m_fp) == 0) && ok;
    m_fp = nullptr;
    if (ok)
        ok = std::rename(m_strTemp.c_str(), m_strTarget.c_str()) == 0;
    if (!ok)
        ::unlink(m_strTemp.c_str());
    m_strTemp.clear();
    return ok;
}

void CReplaceFile::Discard()
{
    if (m_fp != nullptr) {
        std::fclose(m_fp);
        m_fp = nullptr;
    }
    if (!m_strTemp.empty()) {
        ::unlink(m_strTemp.c_str());
        m_strTemp.clear();
    }
}

void AppendFixed(std::string& out, double v, int prec)
{
    if (std::isnan(v)) {
        out += std::signbit(v) ? "-nan" : "nan";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-inf" : "inf";
        return;
    }
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, prec);
    out.append(buf, res.ptr);
}
