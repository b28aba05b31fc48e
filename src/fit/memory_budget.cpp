#include "fit/memory_budget.h"

#include <unistd.h>

#include <cstdio>
#include <limits>

uint64_t memory_budget() {
  // What the system can give now without swapping, as the kernel estimates
  // it; the physical memory where that cannot be read.
  if (std::FILE* meminfo = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    unsigned long long kib = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, meminfo) != nullptr)
      found = std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
    std::fclose(meminfo);
    if (found) return kib > std::numeric_limits<uint64_t>::max() / 1024 ? std::numeric_limits<uint64_t>::max()
                                                                          : uint64_t{kib} * 1024;
  }
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return std::numeric_limits<uint64_t>::max();
  const uint64_t p = static_cast<uint64_t>(pages);
  const uint64_t s = static_cast<uint64_t>(page_size);
  if (p > std::numeric_limits<uint64_t>::max() / s) return std::numeric_limits<uint64_t>::max();
  return p * s;
}
