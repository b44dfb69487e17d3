#include "platform/ProcessMemory.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

namespace qv {
namespace {

std::function<std::uint64_t()> g_memoryRoom;

// A whole number at the start of text (after blanks); none for no digits.
std::optional<std::uint64_t> LeadingNumber(const std::string& text)
{
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p < '0' || *p > '9')
        return std::nullopt;
    return static_cast<std::uint64_t>(std::strtoull(p, nullptr, 10));
}

// The first line of a file; none when it cannot be read.
std::optional<std::string> FirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    return line;
}

// The number after "key" on the line of a "key value" file (/proc's status
// and meminfo, a control group's memory.stat), times nUnit.
std::optional<std::uint64_t> KeyedValue(const std::string& path, const std::string& key, std::uint64_t nUnit)
{
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0
            && (line[key.size()] == ' ' || line[key.size()] == '\t')) {
            const std::optional<std::uint64_t> v = LeadingNumber(line.substr(key.size()));
            if (v && *v <= UINT64_MAX / nUnit)
                return *v * nUnit;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::uint64_t Left(std::uint64_t limit, std::uint64_t used) { return limit > used ? limit - used : 0; }

void Bound(std::uint64_t& room, std::optional<std::uint64_t> v)
{
    if (v)
        room = std::min(room, *v);
}

// What a resource limit leaves beyond the part of it in use (a /proc/self/
// status line in kB); none without a limit.
std::optional<std::uint64_t> LimitLeft(int nResource, const char* szStatusKey)
{
    rlimit rl{};
    if (::getrlimit(nResource, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    const std::optional<std::uint64_t> used = KeyedValue("/proc/self/status", szStatusKey, 1024);
    return Left(static_cast<std::uint64_t>(rl.rlim_cur), used.value_or(0));
}

// What the memory limit of one control group leaves: the limit beyond the
// group's use less its file cache. None without a limit.
std::optional<std::uint64_t> GroupLeft(const std::string& dir, bool bV2)
{
    const std::optional<std::string> limitText = FirstLine(dir + (bV2 ? "/memory.max" : "/memory.limit_in_bytes"));
    const std::optional<std::string> usedText = FirstLine(dir + (bV2 ? "/memory.current" : "/memory.usage_in_bytes"));
    if (!limitText || !usedText)
        return std::nullopt;
    const std::optional<std::uint64_t> limit = LeadingNumber(*limitText);   // "max": none
    const std::optional<std::uint64_t> used = LeadingNumber(*usedText);
    // Version 1 writes "no limit" as the largest page-aligned count.
    if (!limit || !used || *limit >= (std::uint64_t(1) << 62))
        return std::nullopt;
    const std::string stat = dir + "/memory.stat";
    const std::uint64_t cache = KeyedValue(stat, bV2 ? "active_file" : "total_active_file", 1).value_or(0)
                                + KeyedValue(stat, bV2 ? "inactive_file" : "total_inactive_file", 1).value_or(0);
    return Left(*limit, Left(*used, cache));
}

// The least that the memory limits of this process's control group and of
// the groups above it leave.
void BoundByGroups(std::uint64_t& room)
{
    std::ifstream in("/proc/self/cgroup");
    for (std::string line; std::getline(in, line);) {
        // "id:controllers:path"; version 2 is "0::path".
        const std::size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos)
            continue;
        const std::string controllers = line.substr(a + 1, b - a - 1);
        std::string path = line.substr(b + 1);
        const bool bV2 = line.compare(0, a, "0") == 0 && controllers.empty();
        bool bMemory = false;
        for (std::size_t from = 0; !bV2 && from <= controllers.size();) {
            const std::size_t to = std::min(controllers.find(',', from), controllers.size());
            bMemory = bMemory || controllers.compare(from, to - from, "memory") == 0;
            from = to + 1;
        }
        if (!bV2 && !bMemory)
            continue;
        const std::string root = bV2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/memory";
        // The group and each group above it, the root's too.
        while (true) {
            while (path.size() > 1 && path.back() == '/')
                path.pop_back();
            Bound(room, GroupLeft(root + (path == "/" ? std::string() : path), bV2));
            const std::size_t slash = path.rfind('/');
            if (slash == std::string::npos || path == "/")
                break;
            path.resize(slash == 0 ? 1 : slash);
        }
    }
}

std::uint64_t MeasureMemoryRoom()
{
    std::uint64_t room = UINT64_MAX;
    const long nPages = ::sysconf(_SC_PHYS_PAGES), nPageSize = ::sysconf(_SC_PAGESIZE);
    if (nPages > 0 && nPageSize > 0 && std::uint64_t(nPages) <= UINT64_MAX / std::uint64_t(nPageSize))
        room = std::uint64_t(nPages) * std::uint64_t(nPageSize);
    Bound(room, KeyedValue("/proc/meminfo", "MemAvailable:", 1024));
    Bound(room, LimitLeft(RLIMIT_AS, "VmSize:"));
    Bound(room, LimitLeft(RLIMIT_DATA, "VmData:"));
    BoundByGroups(room);
    return room;
}

} // namespace

std::uint64_t MemoryRoom()
{
    if (g_memoryRoom)
        return g_memoryRoom();
    return MeasureMemoryRoom();
}

void SetMemoryRoom(std::function<std::uint64_t()> room) { g_memoryRoom = std::move(room); }

} // namespace qv
