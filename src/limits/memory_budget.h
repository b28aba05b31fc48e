// How much memory the program may plan for.
#pragma once

#include <cstdint>

namespace polyarc::detail {

// Bytes of memory the decoders, the fitting and the searches may plan for,
// read afresh at each call: the least of the memory available now
// (MemAvailable, else the machine's physical memory), of what the
// process's address-space and data limits (RLIMIT_AS, RLIMIT_DATA) leave
// beyond what it already uses, and of what its cgroup's memory.max leaves
// beyond the group's current use. Unbounded when none of them can be told.
uint64_t memory_budget();

}  // namespace polyarc::detail
