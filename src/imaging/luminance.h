// The luminance of a picture: the table the decoders and the library share.
#pragma once

#include <cstdint>

namespace polyarc::detail {

// 0.587 G + 0.299 R + 0.114 B, green plus red first, then blue, in double;
// truncated, not rounded. The products are looked up: each entry is the
// very double the product gives, so the sums are the same to the last bit.
struct LuminanceWeights {
  double red[256];
  double green[256];
  double blue[256];
  uint8_t gray[256];  // of(v, v, v), for the gray pixels most drawings hold

  uint8_t of(uint8_t r, uint8_t g, uint8_t b) const {
    if (r == g && g == b) return gray[r];
    double sum = green[g] + red[r];
    sum = sum + blue[b];
    return static_cast<uint8_t>(sum);
  }
};

// The one table, filled on first use.
const LuminanceWeights& luminance_weights();

}  // namespace polyarc::detail
