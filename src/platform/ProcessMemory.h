// The memory this process can still be given, which the checks of a work's
// size compare against before anything is laid out (the matchers' grids:
// tinio::GridNodesFit). Every use goes through here, so tests can replace the
// measure.
#pragma once

#include <cstdint>
#include <functional>

namespace qv {

// The bytes this process can still have, measured at each call: the least
// of what its limits leave (the address space, RLIMIT_AS, beyond its size,
// VmSize; the data size, RLIMIT_DATA, beyond VmData), what the memory limits
// of its control group and of every group above it leave (cgroup v2
// memory.max, v1 memory.limit_in_bytes, beyond the group's use less its file
// cache, which the system gives back on demand), and the memory the machine
// has available (MemAvailable). At most the physical memory; that alone
// where nothing else can be read.
std::uint64_t MemoryRoom();

// Replaces the measure; an empty function restores the real one.
void SetMemoryRoom(std::function<std::uint64_t()> room);

} // namespace qv
