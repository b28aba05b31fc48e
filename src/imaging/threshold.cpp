/*
 * Turns band 0 of a picture into 0 and 255 in place, leaving other bands alone. binarize drives
 * the rest: it takes the level given or one computed from the histogram, thresholds, then inverts
 * if asked. A picture without bands passes through unchanged.
 */
#include "imaging/threshold.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace polyarc::detail {

Image& threshold_image(Image& image, unsigned int level) {
  // Wraps rather than clamps: 256 becomes 0 and 300 becomes 44.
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
  // The tail short of a block: of 70 samples, the last 6.
  for (; i < n; ++i) s[i] = s[i] > threshold ? 255 : 0;
  return image;
}

unsigned otsu_level(const Image& image) {
  if (image.image_ptr.empty()) return kThresholdLevel;
  std::array<uint64_t, 256> histogram{};
  for (uint8_t s : image.image_ptr[0].data) ++histogram[s];
  double total = 0, total_sum = 0;
  for (int v = 0; v < 256; ++v) {
    total += static_cast<double>(histogram[v]);
    total_sum += static_cast<double>(histogram[v]) * v;
  }
  // Between-class variance times total^2: w0 w1 (mu0 - mu1)^2, with the
  // class sums in place of the means to keep one division.
  double best = 0;
  unsigned level = kThresholdLevel;
  double low_count = 0, low_sum = 0;
  // Stops at 254, since 255 would leave no upper class.
  for (int t = 0; t < 255; ++t) {
    low_count += static_cast<double>(histogram[t]);
    low_sum += static_cast<double>(histogram[t]) * t;
    const double high_count = total - low_count;
    // An empty class would make the division below 0 by 0.
    if (low_count == 0 || high_count == 0) continue;
    // Two samples of 10 and two of 20, at t = 10: 20 * 2 - 40 * 2 = -40, so between is 1600 / 4 =
    // 400.
    const double spread = low_sum * high_count - (total_sum - low_sum) * low_count;  // w0 w1 (mu0 - mu1)
    const double between = spread * spread / (low_count * high_count);
    if (between > best) {
      best = between;
      level = static_cast<unsigned>(t);
    }
  }
  return level;
}

Image& invert_image(Image& image) {
  if (image.image_ptr.empty()) return image;
  for (uint8_t& s : image.image_ptr[0].data) s = static_cast<uint8_t>(255 - s);
  return image;
}

unsigned binarize(Image& luminance, unsigned level, bool otsu, bool invert) {
  // Must come before thresholding, which overwrites the grays the histogram counts.
  if (otsu) level = otsu_level(luminance);
  threshold_image(luminance, level);
  if (invert) invert_image(luminance);
  return level;
}

}  // namespace polyarc::detail
