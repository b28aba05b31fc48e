#include "imaging/threshold.h"

#include <cstddef>

Image& threshold_image(Image& image, unsigned int level) {
  const auto threshold = static_cast<uint8_t>(level % 256);
  if (image.image_ptr.empty()) return image;
  std::vector<uint8_t>& band = image.image_ptr[0].data;
  uint8_t* s = band.data();
  const size_t n = band.size();
  size_t i = 0;
  // Blocks of a fixed size, which the compiler turns into vector compares.
  constexpr size_t kBlock = 32;
  for (; i + kBlock <= n; i += kBlock)
    for (size_t k = i; k < i + kBlock; ++k) s[k] = s[k] > threshold ? 255 : 0;
  for (; i < n; ++i) s[i] = s[i] > threshold ? 255 : 0;
  return image;
}
