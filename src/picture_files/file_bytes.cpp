/*
 * Appends a file to the caller's vector in 64 KiB pieces, so its size need not be known
 * beforehand; bytes already in the vector stay in front.
 */
#include "picture_files/file_bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace polyarc::detail {

bool read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& problem) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    problem = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  try {
    uint8_t chunk[65536];
    for (;;) {
      size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
      bytes.insert(bytes.end(), chunk, chunk + got);
      // A short count means end of file or a read error, which ferror tells apart below. A file of
      // exactly 65536 bytes takes a second, empty read.
      if (got < sizeof chunk) break;
    }
  } catch (const std::bad_alloc&) {
    problem = "out of memory reading the file";
    return false;
  }
  if (std::ferror(file.get())) {
    problem = std::string("read error: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace polyarc::detail
