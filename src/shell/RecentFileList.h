// The recent-file list of the File menu: most recent first, at most a fixed
// number of entries, kept in the settings under "Recent File List" with the
// keys "File1", "File2", ...
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class CRecentFileList {
public:
    static constexpr const char* kSection = "Recent File List";
    static constexpr const char* kEntryFormat = "File"; // followed by 1, 2, ...

    explicit CRecentFileList(int nSize);

    int GetSize() const { return m_nSize; }
    const std::vector<std::string>& Entries() const { return m_entries; }

    // Puts the path first (made absolute and normal); an equal entry further
    // down is removed and the oldest entry drops off a full list.
    void Add(const std::string& strPath);
    void Remove(int nIndex);
    void Clear() { m_entries.clear(); }

    // Reads the entries through a lookup of "File1" ... "FileN"; a missing
    // or empty key ends the list.
    void ReadList(const std::function<std::optional<std::string>(const std::string& key)>& fnRead);
    // Writes "File1" ... "FileN"; entries beyond the list are written empty
    // through fnRemove so that no stale name survives.
    void WriteList(const std::function<void(const std::string& key, const std::string& value)>& fnWrite,
                   const std::function<void(const std::string& key)>& fnRemove) const;

    // The menu text of entry i: "&1 name" with the path shortened to its file
    // name when it is long.
    std::string MenuText(int nIndex) const;

    static std::string KeyName(int nIndex) { return kEntryFormat + std::to_string(nIndex + 1); }

private:
    int m_nSize;
    std::vector<std::string> m_entries;
};

// The application's recent-file list as reached by code that opens a
// document itself (a comparison that loads its TIN into an empty window):
// the application sets the sink at start-up; without one nothing is added.
void SetRecentFileSink(std::function<void(const std::string&)> fnAdd);
void AddToRecentFiles(const std::string& strPath);

} // namespace qv
