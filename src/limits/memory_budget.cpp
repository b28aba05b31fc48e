#include "limits/memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace polyarc::detail {

namespace {

constexpr uint64_t kUnbounded = std::numeric_limits<uint64_t>::max();

// What the system can give now without swapping, as the kernel estimates
// it; the physical memory where that cannot be read.
uint64_t available_memory() {
  if (std::FILE* meminfo = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    unsigned long long kib = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, meminfo) != nullptr)
      found = std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
    std::fclose(meminfo);
    if (found) return kib > kUnbounded / 1024 ? kUnbounded : uint64_t{kib} * 1024;
  }
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return kUnbounded;
  const uint64_t p = static_cast<uint64_t>(pages);
  const uint64_t s = static_cast<uint64_t>(page_size);
  if (p > kUnbounded / s) return kUnbounded;
  return p * s;
}

// `limit` less `used`, 0 when nothing is left.
uint64_t left(uint64_t limit, uint64_t used) { return limit > used ? limit - used : 0; }

// The soft limit of `resource` less `used` bytes.
uint64_t rlimit_left(int resource, uint64_t used) {
  struct rlimit rl {};
  if (getrlimit(resource, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return kUnbounded;
  return left(static_cast<uint64_t>(rl.rlim_cur), used);
}

// The process's address space and its data (heap, anonymous mappings and
// data segment), in bytes, as /proc/self/statm counts them.
bool process_usage(uint64_t& address_space, uint64_t& data) {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return false;
  unsigned long long size = 0, resident = 0, shared = 0, text = 0, lib = 0, data_pages = 0;
  const bool read = std::fscanf(statm, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text, &lib,
                                &data_pages) == 6;
  std::fclose(statm);
  if (!read) return false;
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  address_space = uint64_t{size} * page;
  data = uint64_t{data_pages} * page;
  return true;
}

// One number from a cgroup file: kUnbounded for "max" or a missing file.
uint64_t cgroup_value(const std::string& file) {
  std::FILE* f = std::fopen(file.c_str(), "r");
  if (f == nullptr) return kUnbounded;
  char text[64] = "";
  const bool read = std::fgets(text, sizeof text, f) != nullptr;
  std::fclose(f);
  unsigned long long value = 0;
  if (!read || std::sscanf(text, "%llu", &value) != 1) return kUnbounded;
  return value;
}

// The least, over the group at `group` (below `root`) and the groups above
// it, of the file `limit` less the file `usage`.
uint64_t cgroup_left(const std::string& root, std::string group, const char* limit, const char* usage) {
  uint64_t least = kUnbounded;
  for (;;) {
    const std::string folder = root + (group == "/" ? std::string() : group);
    const uint64_t most = cgroup_value(folder + "/" + limit);
    if (most != kUnbounded) {
      const uint64_t used = cgroup_value(folder + "/" + usage);
      least = std::min(least, left(most, used == kUnbounded ? 0 : used));
    }
    if (group == "/") return least;
    const size_t slash = group.rfind('/');
    group = slash == 0 || slash == std::string::npos ? "/" : group.substr(0, slash);
  }
}

// What the memory cgroups the process is in still allow: memory.max less
// memory.current (version 2), or memory.limit_in_bytes less
// memory.usage_in_bytes (version 1), the least over the group and the
// groups above it.
uint64_t cgroups_left() {
  std::FILE* f = std::fopen("/proc/self/cgroup", "r");
  if (f == nullptr) return kUnbounded;
  uint64_t least = kUnbounded;
  char line[4096];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t first = text.find(':'), second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos || second + 1 >= text.size() || text[second + 1] != '/') continue;
    const std::string controllers = text.substr(first + 1, second - first - 1), group = text.substr(second + 1);
    if (controllers.empty())
      least = std::min(least, cgroup_left("/sys/fs/cgroup", group, "memory.max", "memory.current"));
    else if (controllers == "memory" || controllers.starts_with("memory,") ||
             controllers.find(",memory") != std::string::npos)
      least = std::min(least, cgroup_left("/sys/fs/cgroup/memory", group, "memory.limit_in_bytes",
                                          "memory.usage_in_bytes"));
  }
  std::fclose(f);
  return least;
}

}  // namespace

uint64_t memory_budget() {
  uint64_t budget = available_memory();
  uint64_t address_space = 0, data = 0;
  if (process_usage(address_space, data)) {
    budget = std::min(budget, rlimit_left(RLIMIT_AS, address_space));
    budget = std::min(budget, rlimit_left(RLIMIT_DATA, data));
  }
  return std::min(budget, cgroups_left());
}

}  // namespace polyarc::detail
