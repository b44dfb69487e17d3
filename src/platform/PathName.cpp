/*
 * Splits a path at its last '/' so that every cut and extension lookup stays inside the file name.
 * IsSameFile and FindFileNoCase also ask the file system, and the latter compares names with an
 * ASCII-only case fold.
 */
#include "platform/PathName.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace qv {
namespace {

// The index where the file name begins: 0 without a '/', so "d/b.c" gives 2 and "b.c" gives 0.
size_t NameStart(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

bool EqualNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        // Only ASCII A to Z are folded; every other byte, UTF-8 included, must match exactly.
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<unsigned char>(cb - 'A' + 'a');
        if (ca != cb)
            return false;
    }
    return true;
}

} // namespace

std::string FileNamePart(const std::string& path) { return path.substr(NameStart(path)); }

std::string FolderPart(const std::string& path) { return path.substr(0, NameStart(path)); }

std::string CutAtFirstDotInName(const std::string& path)
{
    const size_t dot = path.find('.', NameStart(path));
    return dot == std::string::npos ? path : path.substr(0, dot);
}

std::string CutAtLastDotInName(const std::string& path)
{
    const size_t start = NameStart(path);
    // The dot is searched over the whole path, so in "d.x/f" it falls before start and the whole
    // path is returned.
    const size_t dot = path.find_last_of('.');
    return (dot == std::string::npos || dot < start) ? path : path.substr(0, dot);
}

std::string FileTitleOf(const std::string& path) { return FileNamePart(CutAtLastDotInName(path)); }

std::string FileExtOf(const std::string& path)
{
    const size_t start = NameStart(path);
    const size_t dot = path.find_last_of('.');
    return (dot == std::string::npos || dot < start) ? std::string() : path.substr(dot + 1);
}

bool IsSameFile(const std::string& a, const std::string& b)
{
    // Identical text counts as the same file even when no such file exists.
    if (a == b)
        return true;
    std::error_code ec;
    // The error-code overload does not throw; a missing path leaves equivalent false.
    return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, ec);
}

std::string FindFileNoCase(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (path.empty())
        return {};
    if (fs::is_regular_file(path, ec))
        return path;
    const std::string folder = FolderPart(path);
    const std::string name = FileNamePart(path);
    std::vector<std::string> hits;
    // An iteration error ends the loop and keeps the names already found.
    for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (EqualNoCase(entry, name) && it->is_regular_file(ec))
            hits.push_back(entry);
    }
    if (hits.empty())
        return {};
    // Sorting makes the pick among case variants independent of directory order.
    std::sort(hits.begin(), hits.end());
    // The folder is kept as written, so a bare name comes back without "./".
    return folder + hits.front();
}

} // namespace qv
