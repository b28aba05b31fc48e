// How much memory the program may plan for.
#pragma once

#include <cstdint>

// Bytes of memory the fitting and the searches may plan for: the memory
// available now (MemAvailable), else the machine's physical memory
// (unbounded when neither can be told).
uint64_t memory_budget();
