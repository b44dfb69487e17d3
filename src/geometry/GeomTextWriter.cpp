#include "geometry/GeomTextWriter.h"

#include <charconv>
#include <cstdio>

#include "geometry/DumpFormat.h"

namespace qv {

namespace {
constexpr std::size_t kBlock = 1 << 20;
}

CGeomTextWriter::CGeomTextWriter(const std::string& path) : m_file(path) {}

bool CGeomTextWriter::Open()
{
    m_bOk = m_file.Create() && m_file.Stream() != nullptr;
    if (m_bOk)
        m_buffer.reserve(kBlock + 256);
    return m_bOk;
}

void CGeomTextWriter::Flush()
{
    if (m_bOk && !m_buffer.empty()
        && std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file.Stream()) != m_buffer.size())
        m_bOk = false;
    m_buffer.clear();
}

CGeomTextWriter& CGeomTextWriter::Put(std::string_view text)
{
    m_buffer.append(text);
    if (m_buffer.size() >= kBlock)
        Flush();
    return *this;
}

CGeomTextWriter& CGeomTextWriter::Put(char c)
{
    m_buffer.push_back(c);
    if (m_buffer.size() >= kBlock)
        Flush();
    return *this;
}

CGeomTextWriter& CGeomTextWriter::Int(long long v)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return Put(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

CGeomTextWriter& CGeomTextWriter::Num(double v)
{
    // to_chars with a precision writes as printf does in the C locale.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    return Put(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

CGeomTextWriter& CGeomTextWriter::DumpNum(double v) { return Put(FormatDumpDouble(v)); }

bool CGeomTextWriter::Commit()
{
    Flush();
    if (!m_bOk) {
        m_file.Abort();
        return false;
    }
    return m_file.Commit();
}

} // namespace qv
