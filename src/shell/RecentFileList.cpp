/*
 * Keeps recent paths in a vector, newest first and capped at a fixed size. The settings are
 * reached only through callbacks the caller supplies: ReadList rebuilds the list from the numbered
 * keys, and WriteList also removes keys past the list's end. Add normalises a path and moves an
 * equal entry to the front. MenuText builds an entry's menu label, and a process-wide sink lets
 * other code add a path without holding the list.
 */
#include "shell/RecentFileList.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace qv {

namespace {

std::string NormalPath(const std::string& strPath)
{
    std::error_code ec;
    // Absolute and lexically normal, so "a/../b.txt" and "b.txt" in the same folder compare equal;
    // when absolute() fails the path is kept as given.
    std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(strPath), ec);
    if (ec)
        return strPath;
    return p.lexically_normal().string();
}

} // namespace

// A size below 1 becomes 1, so the list can always hold at least one entry.
CRecentFileList::CRecentFileList(int nSize) : m_nSize(std::max(nSize, 1)) {}

void CRecentFileList::Add(const std::string& strPath)
{
    if (strPath.empty())
        return;
    const std::string strNormal = NormalPath(strPath);
    // Entries are matched by exact string after normalising, so paths that differ only in letter
    // case stay separate.
    m_entries.erase(std::remove(m_entries.begin(), m_entries.end(), strNormal), m_entries.end());
    m_entries.insert(m_entries.begin(), strNormal);
    if (static_cast<int>(m_entries.size()) > m_nSize)
        m_entries.resize(static_cast<std::size_t>(m_nSize));
}

void CRecentFileList::Remove(int nIndex)
{
    if (nIndex >= 0 && nIndex < static_cast<int>(m_entries.size()))
        m_entries.erase(m_entries.begin() + nIndex);
}

void CRecentFileList::ReadList(const std::function<std::optional<std::string>(const std::string& key)>& fnRead)
{
    m_entries.clear();
    for (int i = 0; i < m_nSize; ++i) {
        const std::optional<std::string> value = fnRead(KeyName(i));
        if (!value || value->empty())
            break;
        // A duplicate read from the settings is skipped, but it does not end the list, so later
        // keys are still read.
        if (std::find(m_entries.begin(), m_entries.end(), *value) == m_entries.end())
            m_entries.push_back(*value);
    }
}

void CRecentFileList::WriteList(const std::function<void(const std::string& key, const std::string& value)>& fnWrite,
                                const std::function<void(const std::string& key)>& fnRemove) const
{
    for (int i = 0; i < m_nSize; ++i) {
        if (i < static_cast<int>(m_entries.size()))
            fnWrite(KeyName(i), m_entries[static_cast<std::size_t>(i)]);
        else
            fnRemove(KeyName(i));
    }
}

std::string CRecentFileList::MenuText(int nIndex) const
{
    if (nIndex < 0 || nIndex >= static_cast<int>(m_entries.size()))
        return {};
    std::string strName = m_entries[static_cast<std::size_t>(nIndex)];
    constexpr std::size_t kMaxShown = 40;
    if (strName.size() > kMaxShown) {
        const std::string strFile = std::filesystem::path(strName).filename().string();
        // The ".../" prefix is used only when the result is shorter than the full path; a
        // 50-character path ending in "x.dat" shows ".../x.dat".
        strName = strFile.size() + 4 < strName.size() ? ".../" + strFile : strFile;
    }
    // A '&' in a name must not become a mnemonic.
    std::string strEscaped;
    for (char c : strName) {
        if (c == '&')
            strEscaped += '&';
        strEscaped += c;
    }
    std::string strText = "&";
    // Numbers are 1-based, so entry 0 is shown as "&1 ...".
    strText += std::to_string(nIndex + 1);
    strText += ' ';
    strText += strEscaped;
    return strText;
}

namespace {

std::function<void(const std::string&)>& RecentFileSink()
{
    // A function-local static exists from first use, whatever order other statics are initialised
    // in.
    static std::function<void(const std::string&)> fn;
    return fn;
}

} // namespace

void SetRecentFileSink(std::function<void(const std::string&)> fnAdd) { RecentFileSink() = std::move(fnAdd); }

void AddToRecentFiles(const std::string& strPath)
{
    // Without a sink the call does nothing.
    if (RecentFileSink())
        RecentFileSink()(strPath);
}

} // namespace qv
