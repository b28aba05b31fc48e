// Arbitrary bytes as a picture file: every decoder must answer with a
// picture or a message, never a crash, a hang or an access out of bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "picture_files/picture_files.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/polyarc-fuzz-" + std::to_string(getpid()) + ".img";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::ostringstream err, out;
  // A decoded picture is well formed: every band has rows x cols samples.
  auto check = [](const Image& image) {
    for (const Matrix& band : image.image_ptr)
      if (band.data.size() != static_cast<size_t>(band.rows) * static_cast<size_t>(band.cols)) __builtin_trap();
  };
  ImagePtr image = read_Image(path, 1, err);
  if (image) {
    check(*image);
    if (image->bands == 3) CVIPluminance(std::move(image), out, err);
  }
  // The same file read the way the program reads it: straight into its
  // luminance where the decoder can form it.
  bool luminance = false;
  image = read_Image_luminance(path, 1, err, luminance);
  if (image) {
    check(*image);
    if (luminance && image->bands != 1) __builtin_trap();
  }
  return 0;
}
