// Whole-file reading and big-endian numbers for the decoders of our own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace polyarc::detail {

// Reads the whole file at `path` into `bytes`. On failure returns false with
// the reason in `problem`; `bytes` may then hold part of the file.
bool read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& problem);

inline uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

inline uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace polyarc::detail
