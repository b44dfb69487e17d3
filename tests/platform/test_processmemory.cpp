// The memory the process can still have: bounded by the machine, by a limit
// of the address space or the data size set on the process (each in a child
// process, so that the limit ends with it), and replaceable by tests.
#include "platform/ProcessMemory.h"

#include "QvTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;

// A /proc/self/status value in bytes (its lines are in kB); 0 when missing.
std::uint64_t StatusBytes(const std::string& key)
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0)
            return std::stoull(line.substr(key.size())) * 1024;
    return 0;
}

} // namespace

TEST(ProcessMemory, TheRoomIsWithinThePhysicalMemory)
{
    const std::uint64_t physical = std::uint64_t(::sysconf(_SC_PHYS_PAGES)) * std::uint64_t(::sysconf(_SC_PAGESIZE));
    const std::uint64_t room = qv::MemoryRoom();
    EXPECT_GT(room, 0u);
    EXPECT_LE(room, physical);
}

// Under a limit of 256 MiB beyond what the process has of the limited kind,
// the room is what the limit leaves: at most 256 MiB, and no less than a
// little below it (the measure's own reading takes some) unless the machine
// had less to give before.
TEST(ProcessMemory, ALimitOfTheAddressSpaceOrTheDataSizeBoundsTheRoom)
{
    struct Limit {
        int nResource;
        const char* szName;
        const char* szUsed;
    };
    for (const Limit& l : {Limit{RLIMIT_AS, "RLIMIT_AS", "VmSize:"}, Limit{RLIMIT_DATA, "RLIMIT_DATA", "VmData:"}}) {
        SCOPED_TRACE(l.szName);
        // 0 within the bounds; 1 above the limit, 2 far below it, 3 no limit set.
        const int r = qvtest::RunInChild([&] {
            const std::uint64_t before = qv::MemoryRoom();
            const rlimit rl{static_cast<rlim_t>(StatusBytes(l.szUsed) + 256 * kMiB), RLIM_INFINITY};
            if (::setrlimit(l.nResource, &rl) != 0)
                return 3;
            const std::uint64_t room = qv::MemoryRoom();
            if (room > 256 * kMiB)
                return 1;
            return room >= std::min(before, 240 * kMiB) ? 0 : 2;
        });
        EXPECT_EQ(r, 0);
    }
}

TEST(ProcessMemory, TestsCanReplaceTheMeasure)
{
    qv::SetMemoryRoom([] { return std::uint64_t(12345); });
    EXPECT_EQ(qv::MemoryRoom(), 12345u);
    qv::SetMemoryRoom({});
    EXPECT_GT(qv::MemoryRoom(), 12345u);
}
