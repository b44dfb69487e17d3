/*
 * Writes text through a qv::CAtomicReplace temporary: Write records any short write, and Commit
 * renames the temporary over the target only when no write failed, aborting it otherwise.
 * AppendFixed formats numbers with std::to_chars, which does not depend on the locale.
 */
#include "numerics/ReplaceFile.h"

#include <charconv>
#include <cmath>

CReplaceFile::~CReplaceFile() { Discard(); }

bool CReplaceFile::Open(const char* path)
{
    // A second Open drops the earlier temporary, so its text never reaches the target.
    Discard();
    if (path == nullptr || *path == '\0')
        return false;
    auto file = std::make_unique<qv::CAtomicReplace>(path);
    if (!file->Create() || file->Stream() == nullptr)
        return false;
    m_fp = file->Stream();
    m_pFile = std::move(file);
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
    if (!m_pFile)
        return false;
    bool ok = false;
    if (m_bFailed)
        m_pFile->Abort();
    else
        ok = m_pFile->Commit();
    // Either way the object ends closed, and a later Write does nothing.
    m_pFile.reset();
    m_fp = nullptr;
    return ok;
}

void CReplaceFile::Discard()
{
    m_pFile.reset(); // removes the temporary file
    m_fp = nullptr;
}

void AppendFixed(std::string& out, double v, int prec)
{
    if (std::isnan(v)) {
        // NaN and infinities are spelled as printf spells them.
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
